#pragma once
// Value types shared by the image primitives of Nv::IC::ICPP: kernel and mask
// sizes and anchors, passed by value.
#include <cstdint>

namespace Nv::IC::ICPP {

struct IppiSize {
    int32_t width;
    int32_t height;
};

struct IppiPoint {
    int32_t x;
    int32_t y;
};

}  // namespace Nv::IC::ICPP
