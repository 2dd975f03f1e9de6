// Sharpening: configuration from the settings and the per-tile pipeline
// (luma, unsharp mask, coring, halo suppression, gain on the three channels).
// Pixel loops are written for the vectoriser; no float reassociation is
// allowed (-ffp-contract=off, no -ffast-math), so the results stay the same.
#pragma GCC optimize("O3")
#include "engine/ops/color/ImgOpSharpening.h"

#include "engine/foundation/ICPPFilterMinMax.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPP.h"
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/ops/color/SharpeningFusedTile.h"
#include "engine/ops/color/SharpeningRows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Nv::IC {

namespace {

// The Gaussian primitive takes radii up to 255.
constexpr double kMaxKernelSize = 511.0;
// The smallest padding reported, whatever the configuration.
constexpr int32_t kMinPadding = 10;

const float* FloatRow(const CImageBuffer& image, int32_t y) {
    return reinterpret_cast<const float*>(image.GetInnerTopLeft(0, y));
}
float* FloatRowW(CImageBuffer& image, int32_t y) { return reinterpret_cast<float*>(image.GetInnerTopLeft(0, y)); }

// S becomes strength x clamp(S, lo, hi) + (1 - strength) x S, lo and hi the
// extremes of L over the (2K + 1)^2 window around each pixel. L has K valid
// pixels around S's inner region.
void SuppressHalos(const CImgOpSharpening& op, const CImageBuffer& L, CImageBuffer& S, int32_t K, float strength,
                   uint8_t*& cursor, uint8_t* end) {
    const int32_t w = S.GetInnerWidth(), h = S.GetInnerHeight();
    CImageBuffer lo = op.AllocateCImageFromMemPool(w, h, 0, ePixelFormat_Gray32F, cursor, end);
    CImageBuffer hi = op.AllocateCImageFromMemPool(w, h, 0, ePixelFormat_Gray32F, cursor, end);
    CImageBuffer scratch = op.AllocateCImageFromMemPool(w, h, K, ePixelFormat_Gray32F, cursor, end);
    ICPP::FilterMin_32f_C1R(&L, &lo, &scratch, uint16_t(K));
    ICPP::FilterMax_32f_C1R(&L, &hi, &scratch, uint16_t(K));
    const float keep = 1.0f - strength;
    for (int32_t y = 0; y < h; ++y) {
        const float* pl = FloatRow(lo, y);
        const float* ph = FloatRow(hi, y);
        float* ps = FloatRowW(S, y);
        for (int32_t x = 0; x < w; ++x) {
            const float s = ps[x];
            const float c = std::min(std::max(s, pl[x]), ph[x]);
            ps[x] = strength * c + keep * s;
        }
    }
}

void SharpenTile(const CImgOpSharpening& op, CImageBuffer& src, CImageBuffer& dst, ProcessParameters* parameters) {
    const SharpeningConfig& cfg = op.GetConfig();
    const int32_t kr = cfg.kernelRadius, cr = cfg.coringRadius, K = cfg.haloRadius;
    const int32_t m = op.GetNeighbourhood();
    // Every tile starts from the whole scratch memory; nothing survives it.
    uint8_t* cursor = parameters->mScratch;
    uint8_t* const end = parameters->mScratch != nullptr ? parameters->mScratch + parameters->mScratchSize : nullptr;

    const SRegion tile = src.GetInnerRegion();
    src.ShrinkInnerRegion(-m);
    CImageBuffer L = op.CalculateLumaF32(src, parameters->mSettings, cursor, end);
    src.SetInnerRegion(tile);

    L.ShrinkInnerRegion(kr);
    CImageBuffer G = op.GaussianFilterF32(L, cfg, cursor, end);
    CImageBuffer D =
        op.AllocateCImageFromMemPool(L.GetInnerWidth(), L.GetInnerHeight(), 0, ePixelFormat_Gray32F, cursor, end);
    ICPP::Sub_32f_C3R(&L, &G, &D);

    L.ShrinkInnerRegion(2 * cr);
    D.ShrinkInnerRegion(2 * cr);
    G.ShrinkInnerRegion(2 * cr);
    CImageBuffer E = cr > 0 ? op.GuidedFilterF32(D, cr, cfg.threshold * cfg.noiseFactor, cursor, end) : D;
    CImageBuffer S = op.WeightSum(L, 1.0f, E, cfg.amount, cursor, end);

    if (K > 0) {
        S.ShrinkInnerRegion(K);
        L.ShrinkInnerRegion(K);
        SuppressHalos(op, L, S, K, cfg.haloStrength, cursor, end);
    }
    op.GainHighFrequency(src, dst, L, S);
}

}  // namespace

namespace {

// The fused path only pays with the AVX2 kernels; without them the filter
// members run.
const sharpening::RowKernels* FusedKernels() {
    return ICPP::detail::CpuHasAvx2() ? &sharpening::Avx2RowKernels() : nullptr;
}

}  // namespace

CImgOpSharpening::CImgOpSharpening() : mKernels(FusedKernels()) {}

CImgOpSharpening::CImgOpSharpening(const Settings* settings) : mKernels(FusedKernels()) {
    const Settings defaults;
    const Settings& s = settings != nullptr ? *settings : defaults;
    const float p = s.mScale;
    mConfig.amount = s.mSharpenAmount * p;
    mConfig.threshold = s.mSharpenThreshold * p;
    mConfig.haloStrength = s.mSharpenHaloSuppression * p;

    // Kernel: about four sigmas wide, odd, at least 3 taps.
    const float r = s.mSharpenRadius * p;
    mConfig.kernelSize = 3;
    mConfig.kernelRadius = 1;
    mConfig.sigma = 0.0f;
    if (r > 0.0f) {
        mConfig.sigma = r;
        const int32_t n = int32_t(std::min(std::floor(4.0 * double(r) + 0.5), kMaxKernelSize));
        const int32_t size = n % 2 == 0 ? n + 1 : n;
        if (size >= 3) {
            mConfig.kernelSize = size;
            mConfig.kernelRadius = (size - 1) / 2;
        }
    }
    // In pixels of the processed image; they do not follow the scale.
    mConfig.coringRadius = s.mSharpenThreshold > 0.01f ? 4 : 0;
    mConfig.haloRadius = s.mSharpenHaloSuppression > 0.01f ? 4 : 0;

    // Noise of the luma at 18 % grey (11796.3 of 65535) under the white
    // balance, less what the luma noise reduction has already removed.
    const double gr = 0.288047 * double(s.mWhiteBalance[0]);
    const double gg = 0.711861 * double(s.mWhiteBalance[1]);
    const double gb = 0.000092 * double(s.mWhiteBalance[2]);
    const double k = std::sqrt(gr * gr + gg * gg + gb * gb);
    const double l = double(s.mLumaNoiseReduction);
    const double q = 1.3 * ((1.0 - l) + 0.1 * l);
    const double a = double(s.mReadNoise), b = double(s.mShotNoise);
    mConfig.noiseFactor = float(q * k * std::sqrt(a * a + 11796.3 * b));
    mConfig.shotNoiseSlope = s.mShotNoise;
    mConfig.readNoise = s.mReadNoise;

    // The chain must keep every sample a tile reads valid.
    mPaddingX = mPaddingY = std::max(kMinPadding, GetNeighbourhood());
}

CImgOpSharpening::~CImgOpSharpening() = default;

std::string CImgOpSharpening::GetName() { return "Sharpening"; }
void CImgOpSharpening::GetPadding(int& horizontal, int& vertical) {
    horizontal = mPaddingX;
    vertical = mPaddingY;
}
SRegion CImgOpSharpening::GetMiniTileSize() { return SRegion{0, 0, 128, 128}; }
EPixelFormat CImgOpSharpening::GetOutputFormat() { return ePixelFormat_RGB32F; }
HistogramStage CImgOpSharpening::GetOperationalHistogram() { return HistogramStageSharpening; }
const SharpeningConfig& CImgOpSharpening::GetConfig() const { return mConfig; }
int32_t CImgOpSharpening::GetNeighbourhood() const {
    return mConfig.haloRadius + 2 * mConfig.coringRadius + mConfig.kernelRadius;
}

void CImgOpSharpening::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    const SRegion tile = source.GetInnerRegion();
    auto fallBack = [&](const char* text) {
        source.SetInnerRegion(tile);
        if (source.GetPixelFormat() == destination.GetPixelFormat()) {
            const SRegion whole{0, 0, std::min(tile.width, destination.GetInnerWidth()),
                                std::min(tile.height, destination.GetInnerHeight())};
            destination.CopyRect(source, whole);
        }
        std::printf("%s", text);
        std::fflush(stdout);
        // The copy keeps the band readable, but the tile is not sharpened:
        // the run must not pass it off as finished.
        if (parameters != nullptr) parameters->SetFailed();
    };
    try {
        if (parameters == nullptr || parameters->mSettings == nullptr)
            throw std::runtime_error("Sharpening: no processing parameters");
        if (source.GetPixelFormat() != ePixelFormat_RGB32F || destination.GetPixelFormat() != ePixelFormat_RGB32F ||
            destination.GetInnerWidth() != tile.width || destination.GetInnerHeight() != tile.height)
            throw std::runtime_error("Sharpening: source and destination must be float RGB tiles of one size");
        // NaN counts as no amount.
        if (!(std::fabs(parameters->mSettings->mSharpenAmount) >= 0.001f)) {
            destination.CopyRect(source);
            return;
        }
        if (mKernels == nullptr || !sharpening::SharpenTileFused(*this, *mKernels, source, destination, parameters))
            SharpenTile(*this, source, destination, parameters);
    } catch (const std::exception& e) {
        fallBack(e.what());
    } catch (const char* text) {
        fallBack(text != nullptr ? text : "Sharpening: failed");
    } catch (...) {
        fallBack("Sharpening: failed");
    }
}

void CImgOpSharpening::GainHighFrequency(const CImageBuffer& src, CImageBuffer& dst, const CImageBuffer& L,
                                         const CImageBuffer& S) const {
    const int32_t w = src.GetInnerWidth(), h = src.GetInnerHeight();
    for (int32_t y = 0; y < h; ++y) {
        const float* in = FloatRow(src, y);
        const float* pl = FloatRow(L, y);
        const float* ps = FloatRow(S, y);
        float* out = FloatRowW(dst, y);
        for (int32_t x = 0; x < w; ++x) {
            // Luma 0 (a black pixel) has no defined gain: it stays as it is.
            const float q = ps[x] / pl[x];
            const float gain = std::fabs(q) <= FLT_MAX ? q : 1.0f;
            out[3 * x] = in[3 * x] * gain;
            out[3 * x + 1] = in[3 * x + 1] * gain;
            out[3 * x + 2] = in[3 * x + 2] * gain;
        }
    }
}

}  // namespace Nv::IC
