// Light-falloff (vignetting) correction from a radial curve in stops.
// Pixel loops are written for the vectoriser; no float reassociation is
// allowed (-ffp-contract=off, no -ffast-math), so the results stay the same.
#pragma GCC optimize("O3")
#include "engine/ops/color/ImgOpLensLightFalloff.h"

#include "engine/foundation/Settings.h"
#include "engine/ops/color/LensCurves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace Nv::IC {

namespace {

// Abscissae per curve evaluation, kept on the stack.
constexpr int32_t kBatch = 64;

}  // namespace

CImgOpLensLightFalloff::CImgOpLensLightFalloff() = default;
CImgOpLensLightFalloff::~CImgOpLensLightFalloff() = default;

std::string CImgOpLensLightFalloff::GetName() { return "LensLightFalloff"; }
bool CImgOpLensLightFalloff::OutputsInSrc() { return true; }
EPixelFormat CImgOpLensLightFalloff::GetOutputFormat() { return ePixelFormat_RGB16; }
HistogramStage CImgOpLensLightFalloff::GetOperationalHistogram() { return HistogramStageLightFalloff; }
const CSpline& CImgOpLensLightFalloff::GetSpline() const { return mFalloff; }
Point2D CImgOpLensLightFalloff::GetCentre() const { return Point2D{mCentreX, mCentreY}; }

bool CImgOpLensLightFalloff::LightFalloffModel(const std::vector<Point2D>& profileFalloff, double pixelPitch,
                                               std::vector<Point2D>& falloff) {
    return LensFalloffCurveToPixels(profileFalloff, pixelPitch, falloff);
}

void CImgOpLensLightFalloff::SetParameters(Settings* settings) {
    if (settings == nullptr) return;
    mFalloff.SetXY(settings->mLightFalloffCurve, kLensCurveSplineFlags);
    const Point2D centre = LensOpticalCentre(*settings);
    mCentreX = centre.x;
    mCentreY = centre.y;
}

void CImgOpLensLightFalloff::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    (void)destination;
    ApplyLensLightFalloff_REF(source, mFalloff, parameters);
}

void CImgOpLensLightFalloff::ApplyLensLightFalloff_REF(CImageBuffer& image, const CSpline& falloff,
                                                       ProcessParameters* parameters) const {
    if (parameters == nullptr || parameters->mSettings == nullptr || parameters->mTileRegion == nullptr) {
        std::printf("LensLightFalloff: no processing parameters\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    if (image.GetPixelFormat() != ePixelFormat_RGB16) {
        std::printf("LensLightFalloff: unsupported pixel format %d\n", int(image.GetPixelFormat()));
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const float s = parameters->mSettings->mScale;
    if (!(s > 0.0f)) {
        std::printf("LensLightFalloff: invalid processing scale\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const float g = 1.0f / s;
    const float cx = float(mCentreX), cy = float(mCentreY);
    const int32_t left = parameters->mTileRegion->left, top = parameters->mTileRegion->top;
    const int32_t w = image.GetInnerWidth(), h = image.GetInnerHeight();

    float radius[kBatch];
    float stops[kBatch];
    float gains[3 * kBatch];
    for (int32_t r = 0; r < h; ++r) {
        const float dy = float(top + r) * g - cy;
        auto* row = reinterpret_cast<uint16_t*>(image.GetInnerTopLeft(0, r));
        // The batch form of the curve evaluates in single precision, the
        // single-value form in double: wide rows are cut into batches too,
        // so that a pixel's gain does not depend on the tile width.
        for (int32_t c0 = 0; c0 < w; c0 += kBatch) {
            const int32_t n = std::min(kBatch, w - c0);
            for (int32_t k = 0; k < n; ++k) {
                const float dx = float(left + c0 + k) * g - cx;
                radius[k] = std::sqrt(dx * dx + dy * dy);
            }
            falloff.GetYf(n, radius, stops);
            // A gain of 65535 already saturates every non-zero sample; the
            // limit keeps 0 x gain from becoming NaN.
            for (int32_t k = 0; k < n; ++k) {
                const float gain = std::min(std::exp2f(-stops[k]), 65535.0f);
                gains[3 * k] = gains[3 * k + 1] = gains[3 * k + 2] = gain;
            }
            uint16_t* samples = row + 3 * c0;
            for (int32_t k = 0; k < 3 * n; ++k)
                samples[k] = uint16_t(std::min(65535.0f, float(samples[k]) * gains[k]));
        }
    }
}

}  // namespace Nv::IC
