#pragma once
// Shared arithmetic of the proxy's collapse kernels (internal to the
// CImgOpCreateBaseProxy sources).
//
// Kernels address the mosaic in absolute buffer coordinates, so a collapsed
// pixel depends only on the block it stands for and never on the tile that
// computes it. Every reference outside the source extent is moved back
// inside without changing its Bayer colour:
//   - before the first row or column (only row or column -1 is ever asked
//     for): mirrored, so -1 reads 1;
//   - past the last row or column: the last row or column of the same
//     parity.
// An extent of one row or column has no second parity; such references fall
// back to row or column 0, so nothing outside the buffer is ever read.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/Settings.h"

#include <cstddef>
#include <cstdint>

namespace Nv::IC::proxy {

// Index inside 0 .. extent - 1 of the same parity as i (see above).
inline int64_t SameColour(int64_t i, int64_t extent) {
    if (i < 0) i = -i;
    if (i >= extent) i = extent - 1 - ((extent - 1 - i) & 1);
    if (i < 0) i = 0;
    return i;
}

// The mosaic behind a collapse-region view: absolute rows of the buffer,
// the extent (right and bottom edge of the region) and the region's origin.
struct Mosaic {
    explicit Mosaic(const CImageBuffer& region)
        : data(reinterpret_cast<const uint16_t*>(region.GetDataPtr())),
          stride(region.GetStride() / ptrdiff_t(sizeof(uint16_t))),
          left(region.GetInnerOffsetLeft()),
          top(region.GetInnerOffsetTop()),
          width(int64_t(region.GetInnerOffsetLeft()) + region.GetInnerWidth()),
          height(int64_t(region.GetInnerOffsetTop()) + region.GetInnerHeight()) {}

    bool Empty() const { return data == nullptr || width < 1 || height < 1; }
    const uint16_t* Row(int64_t y) const { return data + SameColour(y, height) * stride; }
    int64_t Col(int64_t x) const { return SameColour(x, width); }

    const uint16_t* data;
    ptrdiff_t stride;
    int64_t left, top;     // collapse origin (xs, ys)
    int64_t width, height; // source extent from the buffer's first column and row
};

// Black level and white-balance gains as the kernels apply them: the gains
// times 1024 in single precision, truncated (a gain that is not above 0
// gives 0). Products are formed in 64 bits, so any gain is exact.
struct Levels {
    explicit Levels(const Settings& s)
        : black(s.mBlackLevel),
          red(Scaled(s.mWhiteBalance[0])),
          green(Scaled(s.mWhiteBalance[1])),
          blue(Scaled(s.mWhiteBalance[2])) {}

    static uint32_t Scaled(float gain) {
        const float v = gain * 1024.0f;
        if (!(v > 0.0f)) return 0;
        return v < 4294967296.0f ? uint32_t(v) : 0xFFFFFFFFu;
    }
    // max(0, v - black) x gain / 1024, limited to 65535.
    // Written without branches so that the kernels' loops stay straight.
    static uint16_t Apply(int64_t v, int64_t black, uint32_t gain) {
        const int64_t x = v - black;
        const uint64_t y = (uint64_t(x > 0 ? x : 0) * gain) >> 10;
        return uint16_t(y < 65535u ? y : 65535u);
    }
    void Store(uint16_t* out, int64_t r, int64_t g, int64_t b) const {
        out[0] = Apply(r, black, red);
        out[1] = Apply(g, black, green);
        out[2] = Apply(b, black, blue);
    }

    int64_t black;
    uint32_t red, green, blue;
};

// The clip mark of one collapsed pixel: 8 when the block's count of
// saturated samples exceeds the warning count. A negative count, or one
// larger than the block holds, never marks (and nothing is counted).
struct ClipRule {
    ClipRule(const Settings& s, int32_t blockSamples)
        : limit(s.mClipWarning), active(s.mClipWarning >= 0 && s.mClipWarning <= blockSamples) {}
    uint8_t Mark(int32_t count) const { return active && count > limit ? uint8_t(8) : uint8_t(0); }

    int32_t limit;
    bool active;
};

constexpr uint16_t kSaturated = 65535;

// Row y of a collapsed image (format 3) or mask (format 12).
inline uint16_t* CollapsedRow(CImageBuffer& image, int32_t y) {
    return reinterpret_cast<uint16_t*>(image.GetInnerTopLeft(0, y));
}
inline uint8_t* MaskRow(CImageBuffer& mask, int32_t y) {
    return mask.GetDataPtr() != nullptr ? mask.GetInnerTopLeft(0, y) : nullptr;
}

}  // namespace Nv::IC::proxy
