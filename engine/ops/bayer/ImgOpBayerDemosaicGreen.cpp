// CImgOpBayerDemosaicGreen: Bayer mosaic (16-bit, one sample per pixel,
// padding 8) to black-subtracted RGB16 with green complete; regions
// starting on even coordinates, in chunks of 64 x 128. The pixel work is in DemosaicGreenKernel.
#include "engine/ops/bayer/ImgOpBayerDemosaicGreen.h"

#include "engine/foundation/Settings.h"
#include "engine/ops/bayer/DemosaicGreenKernel.h"
#include "engine/ops/bayer/DemosaicGreenSite.h"
#include "engine/ops/bayer/DemosaicPrefetch.h"
#include "engine/ops/bayer/DemosaicScratchSlots.h"
#include "engine/ops/bayer/DemosaicSignalLevel.h"

#include <algorithm>
#include <cstdio>

namespace Nv::IC {
namespace {

// Adapter that gives the site templates the mosaic sample at (dy, dx) from the site, using the
// offsets in dirs. f is dereferenced only by At and the direction accessors built on it, so a
// DirsSite built without factors must be used only through operator().
struct DirsSite {
    const uint16_t* c;
    const SDemosaicDirs* d;
    const Demosaic::SClassifierFactors* f = nullptr;  // for the site differences
    int32_t operator()(int dy, int dx) const { return c[(*d)(dy, dx)]; }
    // Each direction accessor recomputes the whole SSiteDifferences and keeps one field, so
    // reading several directions of one (qy, qx) repeats that work.
    Demosaic::SSiteDifferences At(int qy, int qx) const { return Demosaic::SiteDifferences(*this, qy, qx, *f); }
    int32_t Left(int qy, int qx) const { return At(qy, qx).left; }
    int32_t Right(int qy, int qx) const { return At(qy, qx).right; }
    int32_t Up(int qy, int qx) const { return At(qy, qx).up; }
    int32_t Down(int qy, int qx) const { return At(qy, qx).down; }
    int32_t AcrossH(int qy, int qx) const { return At(qy, qx).acrossH; }
    int32_t AcrossV(int qy, int qx) const { return At(qy, qx).acrossV; }
};

// Adapter over M, which has three samples per pixel. G reads a pixel's green, C adds own to reach
// the site's colour, and O subtracts it to reach the other colour. With own = 1 (blue site), C
// reads channel 2 and O channel 0; with own = -1, C reads red and O blue.
struct DirsMSite {
    const uint16_t* c;  // the site's green sample
    const SDemosaicDirs* d;
    ptrdiff_t own;      // from a pixel's green to the site's colour
    int32_t G(int dy, int dx) const { return c[(*d)(dy, dx)]; }
    int32_t C(int dy, int dx) const { return c[(*d)(dy, dx) + own]; }
    int32_t O(int dy, int dx) const { return c[(*d)(dy, dx) - own]; }
};

}  // namespace

CImgOpBayerDemosaicGreen::CImgOpBayerDemosaicGreen() = default;
CImgOpBayerDemosaicGreen::~CImgOpBayerDemosaicGreen() = default;

// A null settings pointer keeps the previous values. The defaults (read noise 5, shot noise 1)
// give T = 50 * (1 + sqrt(4 * 25 / 100 + 1)) = 50 * (1 + sqrt 2) = 120.71, the initial
// mSignalLevel.
void CImgOpBayerDemosaicGreen::SetParameters(Settings* settings) {
    if (settings == nullptr) return;
    const float green = settings->mWhiteBalance[1];
    mRedRatio = Demosaic::SanitizeRatio(settings->mWhiteBalance[0] / green);
    mBlueRatio = Demosaic::SanitizeRatio(settings->mWhiteBalance[2] / green);
    mSignalLevel = Demosaic::GreenPassSignalLevel(settings->mReadNoise, settings->mShotNoise);
    mBlackLevel = Demosaic::BlackLevel(settings->mBlackLevel);
}

void CImgOpBayerDemosaicGreen::Run_tiled(CImageBuffer& source, CImageBuffer& destination,
                                         ProcessParameters* parameters) {
    Guarded(parameters, [&] {
        // The scratch object lives until the lambda returns. The workspace that Run grows is then
        // freed, and slot 4 gets its previous image back.
        DemosaicScratchSlots scratch(parameters, {4});
        // The whole band in one call: Run cuts it into chunks wider than
        // the base's 64 x 64 tiles (the results do not depend on the cut).
        // A requested output histogram counts the band's pixels, as the
        // base's tiling counts every tile that did not fail.
        Run(source, destination, parameters);
        // A band whose Run set the failure flag adds nothing to the histogram.
        if (parameters == nullptr || !parameters->HasFailed())
            CountOperationHistogram(source, destination, parameters);
    });
}

void CImgOpBayerDemosaicGreen::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    const int32_t W = source.GetInnerWidth(), H = source.GetInnerHeight();
    // An empty region returns without marking failure.
    if (W <= 0 || H <= 0) return;
    if (source.GetPixelByteSize() != 2 || destination.GetPixelFormat() != ePixelFormat_RGB16) {
        std::printf("CImgOpBayerDemosaicGreen: unsupported pixel format");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    // Used only when the call has no scratch slot, for example when Run is called directly. Its
    // storage then lasts for this call only.
    CImageBuffer fallback;
    CImageBuffer& scratch = ScratchImage(parameters, 4, fallback);
    // The workspace as rows of 256 bytes (a one-channel 8-bit layout).
    scratch.SetMinimumCapacity(256, int32_t((Demosaic::kGreenWorkspaceBytes + 255) / 256), ePixelFormat_Gray8, 0);
    unsigned char* workspace = scratch.GetDataPtr();
    // Chunk sizes are even, so every chunk starts on even coordinates and keeps red at even rows
    // and columns. A width of 300 gives chunks at 0, 128 and 256 with widths 128, 128 and 44.
    for (int32_t y = 0; y < H; y += Demosaic::kChunk) {
        const int32_t h = std::min(Demosaic::kChunk, H - y);
        for (int32_t x = 0; x < W; x += Demosaic::kChunkWidth) {
            const int32_t w = std::min(Demosaic::kChunkWidth, W - x);
            Demosaic::PrefetchTileToTheRight(source, x, y, w, h, kPadding);
            // DemosaicGreen fills the shared workspace and ImproveGreenEstimation reads it back,
            // so the two calls must stay in this order within each chunk.
            DemosaicGreen(source, x, y, w, h, workspace);
            ImproveGreenEstimation(workspace, destination, x, y, w, h);
        }
    }
}

void CImgOpBayerDemosaicGreen::DemosaicGreen(const CImageBuffer& source, int32_t x, int32_t y, int32_t width,
                                             int32_t height, unsigned char* workspace) const {
    Demosaic::SGreenParams p;
    p.zRed = mRedRatio;
    p.zBlue = mBlueRatio;
    p.T = mSignalLevel;
    p.K = mBlackLevel;
    // The classifier factors are built per chunk from the ratios and black level that
    // SetParameters stored.
    p.red = Demosaic::MakeClassifierFactors(mRedRatio, mBlackLevel);
    p.blue = Demosaic::MakeClassifierFactors(mBlueRatio, mBlackLevel);
    const auto* src = reinterpret_cast<const uint16_t*>(source.GetInnerTopLeft(x, y));
    // The stride is halved to count 16-bit samples instead of bytes.
    Demosaic::DemosaicGreenChunk(src, source.GetStride() / 2, width, height, workspace, p);
}

void CImgOpBayerDemosaicGreen::ImproveGreenEstimation(unsigned char* workspace, CImageBuffer& destination, int32_t x,
                                                      int32_t y, int32_t width, int32_t height) const {
    auto* dst = reinterpret_cast<uint16_t*>(destination.GetInnerTopLeft(x, y));
    Demosaic::ImproveGreenChunk(workspace, width, height, dst, destination.GetStride() / 2);
}

int32_t CImgOpBayerDemosaicGreen::DetermineEdgeDirectionTypeWithWB(const uint16_t* centre, const SDirs& dirs,
                                                                   float z) const {
    // z comes from the caller, so it is sanitised here rather than in SetParameters.
    const auto f = Demosaic::MakeClassifierFactors(Demosaic::SanitizeRatio(z), mBlackLevel);
    return Demosaic::ClassifyEdgeDirection(DirsSite{centre, &dirs, &f}, f);
}

float CImgOpBayerDemosaicGreen::EstimateGreenFromColourSumRatioWithWB(const uint16_t* centre, const SDirs& dirs,
                                                                      int32_t type, float z) const {
    // Built without classifier factors; only the sample accessor is available to the estimate.
    return Demosaic::EstimateGreenAtSite(DirsSite{centre, &dirs}, type, Demosaic::SanitizeRatio(z), mSignalLevel,
                                         mBlackLevel);
}

uint16_t CImgOpBayerDemosaicGreen::estimateGBlend_x8(const uint16_t* centreGreen, const SDirs& dirs,
                                                     bool blueSite) const {
    return uint16_t(Demosaic::BlendGreenAtSite(DirsMSite{centreGreen, &dirs, blueSite ? 1 : -1}));
}

}  // namespace Nv::IC
