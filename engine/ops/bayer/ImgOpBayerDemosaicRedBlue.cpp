// CImgOpBayerDemosaicRedBlue: RGB16 with green complete (the green pass's
// output, padding 10, even region origins) to white-balanced RGB16, in
// chunks of 64 x 128. The pixel work is in DemosaicRedBlueKernel.
#include "engine/ops/bayer/ImgOpBayerDemosaicRedBlue.h"

#include "engine/foundation/Settings.h"
#include "engine/ops/bayer/DemosaicRedBlueKernel.h"
#include "engine/ops/bayer/DemosaicRedBlueSite.h"
#include "engine/ops/bayer/DemosaicPrefetch.h"
#include "engine/ops/bayer/DemosaicScratchSlots.h"
#include "engine/ops/bayer/DemosaicSignalLevel.h"

#include <algorithm>
#include <cstdio>

namespace Nv::IC {
namespace {

// Float adapter over F with three channels per pixel. g reads channel 1 (green); target and own
// are channel indices. For blue at a red site, target = 2 and own = 0.
struct DirsTargetSite {
    const float* c;
    const SDemosaicDirs* d;
    int32_t target, own;
    float g(int dy, int dx) const { return c[(*d)(dy, dx) + 1]; }
    float t(int dy, int dx) const { return c[(*d)(dy, dx) + target]; }
    float o(int dy, int dx) const { return c[(*d)(dy, dx) + own]; }
};

// channel is 0 or 2 and picks red or blue at the four neighbours of a green site.
struct DirsGreenSite {
    const float* centre;
    const SDemosaicDirs* d;
    int32_t channel;
    float G(int dy, int dx) const { return centre[(*d)(dy, dx) + 1]; }
    float c(int dy, int dx) const { return centre[(*d)(dy, dx) + channel]; }
};

// A gain that is 0, negative or NaN fails the test and gives 0. For example, numerator 2 with gain
// 0.5 gives 4.
float SumFactor(float numerator, float gain) { return gain > 0.0f ? numerator / gain : 0.0f; }

}  // namespace

CImgOpBayerDemosaicRedBlue::CImgOpBayerDemosaicRedBlue() = default;
CImgOpBayerDemosaicRedBlue::~CImgOpBayerDemosaicRedBlue() = default;

// The gains are stored unchanged, and the weight offset is reset to 1. The noise values are kept
// for the compensation step.
void CImgOpBayerDemosaicRedBlue::SetParameters(Settings* settings) {
    if (settings == nullptr) return;
    for (int c = 0; c < 3; ++c) mGain[c] = settings->mWhiteBalance[c];
    mSignalLevel = Demosaic::RedBluePassSignalLevel(settings->mReadNoise, settings->mShotNoise);
    mWeightOffset = 1.0f;
    mReadNoise = settings->mReadNoise;
    mShotNoise = settings->mShotNoise;
}

// An odd origin is moved one pixel back and the size grows by 2, so red stays at even rows and
// columns. For example, left 5 and width 20 become left 4 and width 22.
SRegion CImgOpBayerDemosaicRedBlue::GetSrcROI(SRegion region) {
    SRegion r = CImageOperationBase::GetSrcROI(region);
    if (r.left & 1) {
        r.left -= 1;
        r.width += 2;
    }
    if (r.top & 1) {
        r.top -= 1;
        r.height += 2;
    }
    return r;
}

void CImgOpBayerDemosaicRedBlue::Run_tiled(CImageBuffer& source, CImageBuffer& destination,
                                           ProcessParameters* parameters) {
    Guarded(parameters, [&] {
        // Slot 1 holds the colour planes F and slot 4 the auxiliary block.
        DemosaicScratchSlots scratch(parameters, {1, 4});
        // The whole band in one call: Run cuts it into chunks wider than
        // the base's 64 x 64 tiles (the results do not depend on the cut).
        // A requested output histogram counts the band's pixels, as the
        // base's tiling counts every tile that did not fail.
        Run(source, destination, parameters);
        if (parameters == nullptr || !parameters->HasFailed())
            CountOperationHistogram(source, destination, parameters);
    });
}

void CImgOpBayerDemosaicRedBlue::Run(CImageBuffer& source, CImageBuffer& destination,
                                     ProcessParameters* parameters) {
    using Demosaic::RedBlueLayout;
    const int32_t W = source.GetInnerWidth(), H = source.GetInnerHeight();
    if (W <= 0 || H <= 0) return;
    // Unlike the green pass, which checks only the sample size, this pass requires the source
    // format to be RGB16 exactly.
    if (source.GetPixelFormat() != ePixelFormat_RGB16 || destination.GetPixelFormat() != ePixelFormat_RGB16) {
        std::printf("CImgOpBayerDemosaicRedBlue: unsupported pixel format");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    CImageBuffer fallbackColour, fallbackAux;
    CImageBuffer& colour = ScratchImage(parameters, 1, fallbackColour);
    CImageBuffer& aux = ScratchImage(parameters, 4, fallbackAux);
    // Each row holds kStride floats (Gray32F), so the row count is the number of floats divided by
    // the row length.
    colour.SetMinimumCapacity(RedBlueLayout::kStride,
                              int32_t(Demosaic::kColourWorkspaceFloats / RedBlueLayout::kStride),
                              ePixelFormat_Gray32F, 0);
    aux.SetMinimumCapacity(RedBlueLayout::kStride, int32_t(Demosaic::kAuxWorkspaceFloats / RedBlueLayout::kStride),
                           ePixelFormat_Gray32F, 0);
    auto* F = reinterpret_cast<float*>(colour.GetDataPtr());
    auto* auxPlanes = reinterpret_cast<float*>(aux.GetDataPtr());

    // These parameters carry only the gains, T and weight offset that loading and estimation use.
    // The sum factors and compensation values are filled in by GGblurCompensation.
    Demosaic::SRedBlueParams p;
    for (int c = 0; c < 3; ++c) p.gain[c] = mGain[c];
    p.T = mSignalLevel;
    p.weightOffset = mWeightOffset;

    for (int32_t y = 0; y < H; y += Demosaic::kChunk) {
        const int32_t h = std::min(Demosaic::kChunk, H - y);
        for (int32_t x = 0; x < W; x += Demosaic::kChunkWidth) {
            const int32_t w = std::min(Demosaic::kChunkWidth, W - x);
            Demosaic::PrefetchTileToTheRight(source, x, y, w, h, kPadding);
            const auto* src = reinterpret_cast<const uint16_t*>(source.GetInnerTopLeft(x, y));
            // F and the auxiliary planes are reused by every chunk, so load, estimate, compensate
            // and store must all finish for one chunk before the next chunk starts.
            Demosaic::LoadRedBlueChunk(src, source.GetStride() / 2, w, h, F, p);
            Demosaic::EstimateRedBlueChunk(F, auxPlanes, w, h, p);
            GGblurCompensation(F, auxPlanes, w, h);
            auto* dst = reinterpret_cast<uint16_t*>(destination.GetInnerTopLeft(x, y));
            Demosaic::StoreRedBlueChunk(F, w, h, dst, destination.GetStride() / 2);
        }
    }
}

void CImgOpBayerDemosaicRedBlue::GGblurCompensation(float* colourPlanes, float* auxPlanes, int32_t width,
                                                    int32_t height) const {
    Demosaic::SRedBlueParams p;
    for (int c = 0; c < 3; ++c) p.gain[c] = mGain[c];
    // Gains (2, 1, 1.5) give sum factors 0.5, 2 and 0.667.
    p.sumFactor[0] = SumFactor(1.0f, mGain[0]);
    p.sumFactor[1] = SumFactor(2.0f, mGain[1]);
    p.sumFactor[2] = SumFactor(1.0f, mGain[2]);
    p.T = mSignalLevel;
    p.compensation.T = mSignalLevel;
    // A read noise below 0 (or NaN) adds no detail.
    p.compensation.readNoise = mReadNoise > 0.0f ? mReadNoise : 0.0f;
    Demosaic::CompensateRedBlueChunk(colourPlanes, auxPlanes, width, height, p);
}

// The caller chooses target and own. Target 0 with own 2 estimates red at a blue site; swapping
// them estimates blue at a red site.
float CImgOpBayerDemosaicRedBlue::EstimateRedAtBlue(const float* centre, const SDirs& dirs, int32_t target,
                                                    int32_t own) const {
    return Demosaic::EstimateTargetAtSite(DirsTargetSite{centre, &dirs, target, own}, mSignalLevel, mWeightOffset);
}

float CImgOpBayerDemosaicRedBlue::EstimateColourFromColourSumRatio(const float* centre, const SDirs& dirs,
                                                                   int32_t channel) const {
    const DirsGreenSite site{centre, &dirs, channel};
    // The gradients depend only on green, so they are computed once per site and then used for the
    // chosen channel.
    return Demosaic::EstimateColourAtGreenSite(site, Demosaic::GreenSiteGradients(site), mSignalLevel);
}

}  // namespace Nv::IC
