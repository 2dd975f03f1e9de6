// CImgOpThreshold: highlight and shadow bits in the overlay mask.
#include "engine/ops/color/ImgOpThreshold.h"

#include "engine/foundation/Settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#pragma GCC optimize("O3")

namespace Nv::IC {

namespace {

// The mask covers the whole rectangle `region` of the source (in the
// source's coordinates, which the mask shares).
bool MaskCovers(const CImageBuffer& mask, const SRegion& region) {
    return mask.GetDataPtr() != nullptr && mask.GetPixelFormat() == ePixelFormat_Gray8 && region.top >= 0 &&
           region.left >= 0 && int64_t(region.top) + region.height <= mask.GetHeight() &&
           int64_t(region.left) + region.width <= mask.GetWidth();
}

// The levels as limits on a pixel's largest sample, kept inside the
// 16-bit range so that the pixel loop compares plain 32-bit values:
// highlight when max > high, shadow when max < low.
struct Limits {
    int32_t high;
    int32_t low;
};

Limits LimitsOf(const Settings& settings) {
    // Formed in 64 bits: any level, however large, gives a defined limit.
    const int64_t over = int64_t(settings.mOverLevel) * 256;
    const int64_t under = int64_t(settings.mUnderLevel) * 256;
    Limits limits;
    limits.high = over < 0 ? 65535 : int32_t(std::min<int64_t>(over, 65535));
    limits.low = int32_t(std::clamp<int64_t>(under, 0, 65536));
    return limits;
}

}  // namespace

void CImgOpThreshold::Run_tiled(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    const bool usable = parameters != nullptr && parameters->mSettings != nullptr &&
                        source.GetPixelFormat() == ePixelFormat_RGB16 &&
                        MaskCovers(parameters->mOverlayMask, source.GetInnerRegion());
    if (!usable && source.GetInnerWidth() > 0 && source.GetInnerHeight() > 0) {
        // Reported once for the band; no tile of it is marked, not even
        // those a too small mask would hold.
        std::printf("Threshold: no overlay mask for the image");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    CImageOperationBase::Run_tiled(source, destination, parameters);
}

void CImgOpThreshold::Run(CImageBuffer& source, CImageBuffer&, ProcessParameters* parameters) {
    if (parameters == nullptr || parameters->mSettings == nullptr) return;
    if (source.GetPixelFormat() != ePixelFormat_RGB16) return;
    const SRegion tile = source.GetInnerRegion();
    if (tile.width <= 0 || tile.height <= 0) return;
    const CImageBuffer& mask = parameters->mOverlayMask;
    if (!MaskCovers(mask, tile)) return;

    const Limits limits = LimitsOf(*parameters->mSettings);
    for (int32_t y = 0; y < tile.height; ++y) {
        const auto* __restrict in = reinterpret_cast<const uint16_t*>(source.GetInnerTopLeft(0, y));
        uint8_t* __restrict bits =
            mask.GetDataPtr() + int64_t(tile.top + y) * mask.GetStride() + tile.left;
        for (int32_t x = 0; x < tile.width; ++x) {
            const int32_t largest = std::max<int32_t>(in[3 * x], std::max<int32_t>(in[3 * x + 1], in[3 * x + 2]));
            const uint8_t mark = uint8_t((largest > limits.high ? kHighlightBit : 0) |
                                         (largest < limits.low ? kShadowBit : 0));
            bits[x] = uint8_t(bits[x] | mark);
        }
    }
}

}  // namespace Nv::IC
