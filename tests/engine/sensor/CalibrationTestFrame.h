#pragma once
// A 16-bit sensor frame for the calibration tests: its own pixels (rows of a
// 32-byte multiple, so there is padding right of the frame for odd widths)
// and the bitmap descriptor over them.
#include "engine/foundation/BitmapImageRep.h"

#include <cstdint>
#include <vector>

namespace sensor_test {

class TestFrame {
public:
    TestFrame(uint32_t frameWidth, uint32_t frameHeight, uint32_t left, uint32_t top, uint32_t width,
              uint32_t height, uint16_t fill = 0)
        : stride(((frameWidth * 2 + 31) & ~31u) / 2), pixels(size_t(stride) * frameHeight, fill) {
        bitmap = Nv::IC::NvBitmapImageRep(reinterpret_cast<unsigned char*>(pixels.data()), frameWidth, frameHeight,
                                          top, left, width, height, 0, 0, width, height, 16, 1, false, false,
                                          stride * 2, 0);
    }
    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;

    uint16_t& At(uint32_t x, uint32_t y) { return pixels[size_t(y) * stride + x]; }
    // Active-area coordinates.
    uint16_t& Active(uint32_t x, uint32_t y) {
        return At(bitmap.GetActiveOffsetLeft() + x, bitmap.GetActiveOffsetTop() + y);
    }

    uint32_t stride;  // samples per row
    std::vector<uint16_t> pixels;
    Nv::IC::NvBitmapImageRep bitmap;
};

}  // namespace sensor_test
