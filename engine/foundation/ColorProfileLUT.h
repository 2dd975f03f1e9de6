#pragma once
// Handle of one 3-D colour lookup table of 16-bit RGB nodes (red slowest,
// blue fastest). The handle owns nothing: the table lives in a sensor
// profile or in a slot of the colour-table cache.

#include <cstdint>

namespace Nv::IC {

struct ColorProfileLUT {
    uint16_t* mData = nullptr;  // first sample of the table
    uint32_t mByteSize = 0;     // bytes of the table (the cache's item size)
    uint32_t mMaxA = 0;         // grid maximum of the red axis
    uint32_t mMaxB = 0;         // grid maximum of the green axis
    uint32_t mMaxC = 0;         // grid maximum of the blue axis
};

}  // namespace Nv::IC
