// A run's settings from its geometry, and the last checks before a run: the
// geometry model turns the requested output into the sensor region the run
// needs and its processing scale; validation refuses what cannot be
// processed, brings normalised polynomial coefficients into pixel units and
// derives the lens-correction curves of the mounted lens from the lens
// database (a correction that cannot be derived is switched off, so its
// operation stays out of the chain).
#include "engine/core/PreviewGenerator.h"

#include "engine/core/GeometryModelMath.h"
#include "engine/core/ImgOpResampling.h"
#include "engine/ops/bayer/ImgOpCreateBaseProxy.h"
#include "engine/ops/color/ImgOpFixChromaticAberration.h"
#include "engine/ops/color/ImgOpLensLightFalloff.h"
#include "engine/ops/color/LensCurves.h"
#include "engine/sensor/RawImageRep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Nv::IC {

namespace {

int32_t FloorToMultiple(int32_t v, int32_t m) {
    const int32_t q = v / m;
    return (v % m != 0 && v < 0 ? q - 1 : q) * m;
}

// The proxy collapses whole decimation blocks of Bayer quads: the region
// starts on a block row and an even column and spans whole quads, with one
// more quad when the crop's extent is odd.
int32_t AlignedExtent(int32_t extent, int32_t cropExtent) {
    return FloorToMultiple(extent - 1, 2) + (cropExtent % 2 != 0 ? 4 : 2);
}

struct LensIds {
    float aperture = 0.0f;
    double pitch = 0.0;
    const CLensProfile* profile = nullptr;
};

LensIds FindLens(const CRawImageRep* rep, const CLensDatabase& lenses) {
    LensIds ids;
    if (rep == nullptr) return ids;
    double fNumber = 1.0;
    rep->GetFNumber(fNumber);
    ids.aperture = float(fNumber);
    ids.pitch = rep->GetSensorPixelPitch();
    lenses.GetLensProfile(rep->GetLensMakeID(), rep->GetLensModelID(), &ids.profile);
    return ids;
}

bool LightFalloffCurve(const LensIds& lens, std::vector<Point2D>& out) {
    const CLensLightFalloffCurve* curve = nullptr;
    if (lens.profile == nullptr || !lens.profile->GetLightFalloffCorrectionCurve(lens.aperture, 0.0f, 0.0f, &curve))
        return false;
    return CImgOpLensLightFalloff::LightFalloffModel(curve->GetData().falloff, lens.pitch, out);
}

bool ChromaticAberrationCurves(const LensIds& lens, std::vector<Point2D>& red, std::vector<Point2D>& blue) {
    const CLensChromaticAberrationCurve* curve = nullptr;
    if (lens.profile == nullptr ||
        !lens.profile->GetLensChromaticAberrationCurves(lens.aperture, 0.0f, 0.0f, &curve))
        return false;
    return CImgOpFixChromaticAberration::ChromaticAberrationModel(curve->GetData().redShift,
                                                                  curve->GetData().blueShift, lens.pitch, red, blue);
}

}  // namespace

void CPreviewGenerator::SettingsToSettings(Settings& settings) {
    if (settings.mCacheBuildingRun) return;

    mResampler.SetResamplerSettings(settings.mGeometry);
    SRegion crop = settings.mGeometry.mCrop;
    CImgOpResampling resampling(&mResampler, &settings);
    resampling.CalcSrcROI(&settings.mSourceRegion, &crop);
    settings.mScale = float(mResampler.GetScaleView());

    if (settings.mScale > 0.0f && settings.mScale <= 0.5f) {
        SRegion& r = settings.mSourceRegion;
        const int32_t f = CImgOpCreateBaseProxy::GetDecimationFactor(settings.mScale);
        r.top = FloorToMultiple(r.top, 2 * f);
        r.left = FloorToMultiple(r.left, 2);
        r.width = AlignedExtent(r.width, crop.width);
        r.height = AlignedExtent(r.height, crop.height);
        // The rounding must not reach past the sensor: rows and columns
        // beyond it do not exist to be decoded.
        const double d = mResampler.GetScaleDecimate();
        const int32_t rawWidth = GeometryDetail::TruncToInt(double(settings.mGeometry.mRawWidth) * d);
        const int32_t rawHeight = GeometryDetail::TruncToInt(double(settings.mGeometry.mRawHeight) * d);
        r.width = std::max(0, std::min(r.width, rawWidth - r.left));
        r.height = std::max(0, std::min(r.height, rawHeight - r.top));
    }
}

bool CPreviewGenerator::ValidateSettings(Settings* settings) {
    if (settings == nullptr) {
        std::printf("ValidateSettings: no settings\n");
        return false;
    }
    Settings& s = *settings;
    // Written as "not above 0" so that a NaN scale is refused too.
    if (!(s.mScale > 0.0f) || !std::isfinite(s.mScale) || s.mSourceRegion.width <= 0 ||
        s.mSourceRegion.height <= 0) {
        std::printf("ValidateSettings: scale %g or source region %dx%d cannot be processed\n", double(s.mScale),
                    int(s.mSourceRegion.width), int(s.mSourceRegion.height));
        return false;
    }

    if (s.mPolynomialNormalized) {
        const int32_t width = mRawImageRep ? int32_t(mRawImageRep->GetActiveWidth()) : 0;
        if (NormalizePolynomialCoefficients(s.mPolynomialCoefficients, width)) {
            // The coefficients are now in pixels; a second validation of the
            // same settings must not divide them again.
            s.mPolynomialNormalized = false;
        } else if (s.mPolynomial) {
            std::printf("ValidateSettings: normalised polynomial needs six coefficients and an active width\n");
            return false;
        }
    }

    if (s.mLightFalloff || s.mChromaticAberration) {
        const LensIds lens = FindLens(mRawImageRep.get(), mLensDatabase);
        if (s.mLightFalloff && !LightFalloffCurve(lens, s.mLightFalloffCurve)) {
            s.mLightFalloff = false;
            s.mLightFalloffCurve.clear();
        }
        if (s.mChromaticAberration && !ChromaticAberrationCurves(lens, s.mRedShiftCurve, s.mBlueShiftCurve)) {
            s.mChromaticAberration = false;
            s.mRedShiftCurve.clear();
            s.mBlueShiftCurve.clear();
        }
    }
    return true;
}

std::pair<float, float> CPreviewGenerator::CanvasSize(Geometry& geometry) {
    mResampler.SetResamplerSettings(geometry);
    return {float(mResampler.GetCanvasWidth()), float(mResampler.GetCanvasHeight())};
}

}  // namespace Nv::IC
