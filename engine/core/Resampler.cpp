// CResampler: construction, setters, loading a geometry and the derived
// state (canvas transform, warp region, canvas box). The point maps live in
// GeometryModelMaps.cpp, the distortion table in GeometryModelTable.cpp, the
// box computations in GeometryModelCircum.cpp.
#include "engine/core/Resampler.h"

#include "engine/core/GeometryModel.h"
#include "engine/core/GeometryModelMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Nv::IC {

using GeometryDetail::TruncToInt;

namespace {

constexpr double kDegreesToRadians = 0.0174532925;
constexpr double kCorrectionTolerance = 1e-14;
constexpr double kHalfPi = 1.5707963267948966;

bool NearlySame(const GeometricCorrection& a, const GeometricCorrection& b) {
    const double va[12] = {a.h, a.c, a.xp, a.yp, a.k0, a.k1, a.k2, a.k3, a.p1, a.p2, a.b1, a.b2};
    const double vb[12] = {b.h, b.c, b.xp, b.yp, b.k0, b.k1, b.k2, b.k3, b.p1, b.p2, b.b1, b.b2};
    for (int i = 0; i < 12; ++i)
        if (!(std::fabs(va[i] - vb[i]) < kCorrectionTolerance)) return false;
    return true;
}

// A raw size from the geometry's float fields: truncated, never negative.
int RawExtent(float v) { return std::max(0, TruncToInt(double(v))); }

}  // namespace

void CResampler::FreeDeleter::operator()(unsigned char* p) const { std::free(p); }

CResampler::CResampler() : mTableStorage(nullptr) {}

CResampler::CResampler(int width, int height) : CResampler() { Reset(width, height); }

CResampler::~CResampler() { ReleaseTable(); }

void CResampler::Reset(int width, int height) {
    mRawWidth = std::max(width, 0);
    mRawHeight = std::max(height, 0);
    mRawCentreX = float(mRawWidth) * 0.5f;
    mRawCentreY = float(mRawHeight) * 0.5f;
    mScaleRaw = mScaleWarp = mScaleView = mScaleDecimate = 1.0;
    mTheta = 0.0;
    ResetKeystone();
    mCanvasDx = mCanvasDy = 0.0;
    mCanvasWidth = mCanvasHeight = 0.0;
    mGeoCurrent = false;
}

void CResampler::ResetKeystone() {
    mKeystoneH = mKeystoneV = mKeystoneStretch = mKeystoneSensorScale = 0.0;
    mGeoCurrent = false;
}

void CResampler::SetTheta(double radians) {
    mTheta = radians;
    mGeoCurrent = false;
}

void CResampler::SetScaleRaw(double scale) {
    mScaleRaw = scale;
    mGeoCurrent = false;
}

void CResampler::SetScaleView(double scale) {
    mScaleView = scale;
    mGeoCurrent = false;
}

void CResampler::SetScaleDecimate(double scale) {
    mScaleDecimate = scale;
    mGeoCurrent = false;
}

void CResampler::SetRawPixelSize(float width, float height) {
    mRawPixelWidth = width;
    mRawPixelHeight = height;
    mGeoCurrent = false;
}

void CResampler::SetGeometricCorrection(const GeometricCorrection& correction) {
    if (NearlySame(correction, mCorrection)) return;
    mCorrection = correction;
    mCorrectionValid = IsValidGeometricCorrection(correction);
    mTableCurrent = false;
    // The warp region and the canvas follow the calibration, and the table
    // is only rebuilt inside UpdateGeo: without this the next map would read
    // a table built for another calibration, or none at all.
    mGeoCurrent = false;
}

void CResampler::SetResamplerSettings(Geometry& g) {
    Reset(RawExtent(g.mRawWidth), RawExtent(g.mRawHeight));
    SetGeometricCorrection(g.mCorrection);
    SetTheta(double(g.mRotation) * kDegreesToRadians);
    mGeometry = g;

    // A warp scale that is not a positive number would collapse the warp
    // space (and make warp to raw divide by zero): it counts as 1.
    const double warpScale = (std::isfinite(g.mFocalRatio) && g.mFocalRatio > 0.0) ? g.mFocalRatio : 1.0;
    // The first pass only needs the canvas size; its table would be thrown
    // away when the final warp scale moves the warp region.
    UpdateGeoImpl(warpScale == 1.0);

    SRegion& crop = g.mCrop;
    crop.left = std::max(crop.left, 0);
    crop.top = std::max(crop.top, 0);
    crop.width = std::min(crop.width, TruncToInt(mCanvasWidth));
    crop.height = std::min(crop.height, TruncToInt(mCanvasHeight));
    mGeometry.mCrop = crop;

    // The output size gives the scale only against a crop that has an
    // extent; an empty crop would make the scale infinite.
    double viewScale = 1.0;
    if (std::isfinite(g.mOutputScale) && g.mOutputScale > 1e-14)
        viewScale = g.mOutputScale;
    else if (g.mOutputWidth > 0 && crop.width > 0)
        viewScale = double(g.mOutputWidth) / double(crop.width);
    else if (g.mOutputHeight > 0 && crop.height > 0)
        viewScale = double(g.mOutputHeight) / double(crop.height);
    SetScaleView(viewScale);

    mScaleWarp = warpScale;
    mGeoCurrent = false;
    UpdateGeo();
}

void CResampler::UpdateGeo() { UpdateGeoImpl(true); }

void CResampler::UpdateGeoImpl(bool buildTable) {
    mM11 = std::cos(mTheta);
    mM12 = std::sin(mTheta);
    mM21 = -mM12;
    mM22 = mM11;
    mQ1 = mQ2 = 0.0;
    mInvScaleView = mScaleView > 0.0 ? 1.0 / mScaleView : 0.0;
    mCanvasDx = mCanvasDy = 0.0;
    mGeoCurrent = true;  // the steps below map points

    const int mode = mGeometry.mCanvasClip;
    const CRegionD rawBox{mRawWidth / 2.0, mRawHeight / 2.0, double(mRawWidth), double(mRawHeight)};
    CRegionD corrected;
    GetCorrectedRegion(rawBox, mode == 1 || mode == 3, corrected);
    double x0 = corrected.left(), x1 = corrected.right(), y0 = corrected.top(), y1 = corrected.bottom();
    if (mode == 3) {
        x0 = corrected.cx - mRawWidth / 2.0;
        x1 = corrected.cx + mRawWidth / 2.0;
        y0 = corrected.cy - mRawHeight / 2.0;
        y1 = corrected.cy + mRawHeight / 2.0;
    }
    if (!(x0 == mWarpX0 && x1 == mWarpX1 && y0 == mWarpY0 && y1 == mWarpY1)) mTableCurrent = false;
    mWarpX0 = x0;
    mWarpX1 = x1;
    mWarpY0 = y0;
    mWarpY1 = y1;

    if (buildTable)
        UpdateGeometricCorrectionLUT();
    else if (!mTableCurrent)
        ReleaseTable();  // never look up a table laid out for another region

    CRegionD canvas;
    if (mode == 1) {
        const CRegionD box{double(float(mRawWidth) * 0.5f), double(float(mRawHeight) * 0.5f), double(mRawWidth),
                           double(mRawHeight)};
        canvas = BoxCircum(eRaw2Canvas, box, nullptr, true);
    } else {
        canvas = BoxCircum(eWarp2Canvas, GetWarpRegion(), nullptr, true);
    }
    mCanvasWidth = canvas.width;
    mCanvasHeight = canvas.height;
    mCanvasDx = canvas.left();
    mCanvasDy = canvas.top();
}

double CResampler::GetCanvasWidth() {
    EnsureGeo();
    return mCanvasWidth;
}

double CResampler::GetCanvasHeight() {
    EnsureGeo();
    return mCanvasHeight;
}

CRegionD CResampler::GetCanvasRegion() {
    EnsureGeo();
    return CRegionD{mCanvasWidth / 2.0, mCanvasHeight / 2.0, mCanvasWidth, mCanvasHeight};
}

CRegionD CResampler::GetWarpRegion() {
    EnsureGeo();
    return CRegionD::FromSides(mWarpX0, mWarpY0, mWarpX1, mWarpY1);
}

CRegionD CResampler::GetRawRegion() const {
    return CRegionD{mRawWidth * 0.5, mRawHeight * 0.5, double(mRawWidth), double(mRawHeight)};
}

int CResampler::complexity() const {
    if (mCorrectionValid) return 3;
    const double t = std::fabs(mTheta);
    if (t < 1e-10) return 0;
    const double quarters = t / kHalfPi;
    if (std::fabs(quarters - std::round(quarters)) <= 1e-8) return 1;
    return 2;
}

}  // namespace Nv::IC
