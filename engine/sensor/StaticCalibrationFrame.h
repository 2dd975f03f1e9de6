#pragma once
// SCalibrationFrame: the 16-bit sensor frame of an NvBitmapImageRep as the
// calibration steps address it: frame pixel (x, y) and the active area
// {left, top, width, height} inside the frame, rows `stride` samples apart.
//
// The bitmap's description is checked once, here, before any step indexes
// it: one 16-bit sample per pixel, rows holding the whole bitmap width, the
// frame inside the bitmap and the active area inside the frame. A step that
// stays within the frame (or the active area) can then never reach outside
// the pixels.
#include "engine/foundation/BitmapImageRep.h"

#include <cstddef>
#include <cstdint>

namespace Nv::IC {

struct SCalibrationFrame {
    uint16_t* origin = nullptr;  // frame pixel (0, 0)
    ptrdiff_t stride = 0;        // samples from one row to the next
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t activeLeft = 0;
    int32_t activeTop = 0;
    int32_t activeWidth = 0;
    int32_t activeHeight = 0;

    uint16_t* At(int64_t x, int64_t y) const { return origin + y * stride + x; }
    // Sample 0 of active row y.
    uint16_t* ActiveRow(int64_t y) const { return At(activeLeft, activeTop + y); }
};

// The bitmap has pixel memory to calibrate.
inline bool HasCalibrationPixels(const NvBitmapImageRep* bitmap) {
    return bitmap && bitmap->GetBitmapData() != nullptr;
}

// Fills `frame` from the bitmap; false (frame untouched) when the bitmap has
// no pixels or a description that does not hold together.
inline bool GetCalibrationFrame(const NvBitmapImageRep* bitmap, SCalibrationFrame& frame) {
    if (!HasCalibrationPixels(bitmap)) return false;
    const NvBitmapImageRep& b = *bitmap;
    const uint64_t wide = b.GetPixelsWide(), high = b.GetPixelsHigh();
    if (b.GetSamplesPerPixel() != 1 || b.GetBitsPerPixel() != 16 || b.GetIsPlanar()) return false;
    if (uint64_t{b.GetBytesPerRow()} < 2 * wide) return false;
    if (uint64_t{b.GetFrameOffsetLeft()} + b.GetFrameWidth() > wide) return false;
    if (uint64_t{b.GetFrameOffsetTop()} + b.GetFrameHeight() > high) return false;
    if (uint64_t{b.GetActiveOffsetLeft()} + b.GetActiveWidth() > b.GetFrameWidth()) return false;
    if (uint64_t{b.GetActiveOffsetTop()} + b.GetActiveHeight() > b.GetFrameHeight()) return false;
    if (b.GetFrameWidth() > 0x7FFFFFFFu || b.GetFrameHeight() > 0x7FFFFFFFu) return false;

    frame.stride = static_cast<ptrdiff_t>(b.GetBytesPerRow() / 2);
    frame.origin = reinterpret_cast<uint16_t*>(b.GetBitmapData()) +
                   static_cast<ptrdiff_t>(b.GetFrameOffsetTop()) * frame.stride + b.GetFrameOffsetLeft();
    frame.frameWidth = static_cast<int32_t>(b.GetFrameWidth());
    frame.frameHeight = static_cast<int32_t>(b.GetFrameHeight());
    frame.activeLeft = static_cast<int32_t>(b.GetActiveOffsetLeft());
    frame.activeTop = static_cast<int32_t>(b.GetActiveOffsetTop());
    frame.activeWidth = static_cast<int32_t>(b.GetActiveWidth());
    frame.activeHeight = static_cast<int32_t>(b.GetActiveHeight());
    return true;
}

}  // namespace Nv::IC
