#pragma once
// Pieces shared by the two noise reductions of the colour chain: the luma
// weights they split pixels with, the noise-model reference level, the
// scoped ownership of a task's scratch-image slots and the float round trip
// of a band, tile by tile.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ImageOperation.h"
#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/icpp/ICPP.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace Nv::IC {

// Luma = 0.299 R + 0.587 G + 0.114 B on the 16-bit scale.
inline constexpr float kNoiseReductionLumaWeights[3] = {0.299f, 0.587f, 0.114f};

// The noise figures are taken at 18 % grey: 0.18 x 65535 and its square.
inline constexpr float kNoiseReferenceSignal = 11796.301f;
inline constexpr float kNoiseReferenceSignalSquared = 139152720.0f;

// The first `count` scratch-image slots of a task hold new empty images for
// the lifetime of this object; on every way out (exceptions included) the
// images are freed and the slots cleared again, so no operation ever sees
// another one's scratch images.
class NoiseReductionScratchSlots {
public:
    NoiseReductionScratchSlots(ProcessParameters* parameters, int count) : mParameters(parameters) {
        for (int k = 0; k < count && k < 5; ++k) {
            mImages[k] = std::make_unique<CImageBuffer>();
            mParameters->mScratchImages[k] = mImages[k].get();
        }
    }
    ~NoiseReductionScratchSlots() {
        for (CImageBuffer*& slot : mParameters->mScratchImages) slot = nullptr;
    }
    NoiseReductionScratchSlots(const NoiseReductionScratchSlots&) = delete;
    NoiseReductionScratchSlots& operator=(const NoiseReductionScratchSlots&) = delete;

private:
    ProcessParameters* mParameters;
    std::unique_ptr<CImageBuffer> mImages[5];
};

// True when `image`'s storage holds `margin` pixels on every side of its
// inner region, so a view grown by the margin stays inside the storage.
inline bool NoiseReductionHasMargin(const CImageBuffer& image, int margin) {
    const SRegion r = image.GetInnerRegion();
    return r.left - margin >= 0 && r.top - margin >= 0 && int64_t(r.left) + r.width + margin <= image.GetWidth() &&
           int64_t(r.top) + r.height + margin <= image.GetHeight();
}

// The checks both noise reductions make before touching a band: parameters
// given, SetParameters called, 16-bit RGB on both sides, a destination at
// least as large as the band. Prints why and returns false when the band
// must be left as it was, setting the task's failure flag; an empty band
// also returns false, silently and without failing.
inline bool NoiseReductionBandUsable(const char* name, bool configured, const CImageBuffer& source,
                                     const CImageBuffer& destination, ProcessParameters* parameters) {
    if (parameters == nullptr) {
        std::printf("%s: no processing parameters, band left as it was\n", name);
        return false;
    }
    if (!configured) {
        std::printf("%s: run before SetParameters, band left as it was\n", name);
        parameters->SetFailed();
        return false;
    }
    if (source.GetPixelFormat() != ePixelFormat_RGB16 || destination.GetPixelFormat() != ePixelFormat_RGB16) {
        std::printf("%s: source and destination must be 16-bit RGB, band left as it was\n", name);
        parameters->SetFailed();
        return false;
    }
    const int w = source.GetInnerWidth(), h = source.GetInnerHeight();
    if (w <= 0 || h <= 0) return false;
    if (destination.GetInnerWidth() < w || destination.GetInnerHeight() < h) {
        std::printf("%s: destination smaller than the band, band left as it was\n", name);
        parameters->SetFailed();
        return false;
    }
    return true;
}

// Runs `op`'s tiles over the band as floats on the 0..65535 scale, walked by
// the base tiling (same order, same tile origins): each tile with `pad`
// pixels of its surroundings is converted to float, run into a float result
// of the tile's size, and that goes back to 16 bits into the tile's place in
// destination's inner region. Only the tile and its surroundings are ever in
// float, so the working set stays in the caches and no band-sized memory is
// touched for the first time per run; the 16 <-> 32 bit conversions are
// exact per pixel, so the bytes are those of a band-wide round trip. A tile
// that fails is left as it was and ends the band: the task's flag already
// fails the run, so the band's remaining tiles would be filtered for
// nothing. Allocation failures throw.
inline void NoiseReductionOnFloatBand(CImageOperationBase& op, CImageBuffer& source, CImageBuffer& destination,
                                      int pad, ProcessParameters* parameters) {
    constexpr int kAlignment = 32;
    CImageBuffer sourceFloat, resultFloat;
    op.ForEachTile(source.GetInnerWidth(), source.GetInnerHeight(), parameters,
                   [&](int32_t x, int32_t y, int32_t w, int32_t h) {
                       // Capacity is kept from tile to tile: the first tile
                       // is the largest, so only it allocates.
                       sourceFloat.SetFormatEx(w, h, pad, ePixelFormat_RGB32F, kAlignment);
                       resultFloat.SetFormatEx(w, h, 0, ePixelFormat_RGB32F, kAlignment);
                       {
                           CImageBuffer grown;
                           grown.SetReference(&source, true);
                           grown.ShiftInnerRegion(x, y);
                           grown.SetInnerDim(w, h);
                           grown.ShrinkInnerRegion(-pad);
                           CImageBuffer whole;
                           whole.SetReference(&sourceFloat, false);
                           ICPP::Convert_16u_32f(&grown, &whole, 1.0f);
                       }
                       if (!op.RunGuarded(sourceFloat, resultFloat, parameters)) return false;
                       CImageBuffer target;
                       target.SetReference(&destination, true);
                       target.ShiftInnerRegion(x, y);
                       target.SetInnerDim(w, h);
                       ICPP::Convert_32f_16u(&resultFloat, &target, 1.0f);
                       return true;
                   });
}

}  // namespace Nv::IC
