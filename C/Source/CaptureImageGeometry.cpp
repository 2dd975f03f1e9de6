// The geometric correction of a run: which calibration applies (the recipe's
// own, the image's user calibration, or the one in the file's metadata), its
// temperature and pressure compensation, its turn into the output
// orientation and the range check, written into the run's settings.
#include <cmath>
#include <cstdio>

#include "C/Source/CalibrationCompensation.h"
#include "C/Source/CaptureImage.h"
#include "C/Source/GeometricCorrectionEngine.h"
#include "engine/core/GeometryModel.h"
#include "engine/foundation/Settings.h"

namespace Nv::OstrelC {

namespace {

// The calibration turned into the output frame (y down, rotated by the
// orientation it was measured in); k0 .. k3, c and h stay.
GeometricCorrection Turned(const GeometricCorrection& g, int orientation)
{
    GeometricCorrection t = g;
    switch (orientation) {
    case 90:
        t.xp = -g.yp, t.yp = -g.xp, t.p1 = -g.p2, t.p2 = g.p1, t.b1 = -g.b2, t.b2 = g.b1;
        break;
    case 180:
        t.xp = -g.xp, t.yp = g.yp, t.p1 = -g.p2, t.p2 = -g.p1, t.b1 = -g.b2, t.b2 = -g.b1;
        break;
    case 270:
    case -90:
        t.xp = g.yp, t.yp = g.xp, t.p1 = g.p2, t.p2 = -g.p1, t.b1 = g.b2, t.b2 = -g.b1;
        break;
    default:
        t.yp = -g.yp;
        break;
    }
    t.orientation = 0;
    return t;
}

}  // namespace

bool CaptureImage::IsGeometricCalibrationInFinalOrientation(const GeometricCorrection& correction)
{
    // |xp| cut to an integer exceeds 10 exactly when |xp| >= 11; comparing
    // the double keeps the test defined for every value.
    return std::fabs(correction.xp) >= 11.0;
}

ErrorCode CaptureImage::CollectGeometricCorrection(IceProcessSetup setup, Nv::IC::Settings& settings, float& scale)
{
    scale = 1.0f;
    const bool correct = setup.geometricCorrectionEnabled;
    if (!correct && !setup.lightFalloffCorrectionEnabled && !setup.chromaticAberrationCorrectionEnabled)
        return ErrorCode::Success;
    settings.mGeometricCorrection = correct;

    GeometricCorrection g;
    CompensationSet set;
    if (setup.geometricCorrection.IsPresent()) {
        g = setup.geometricCorrection;  // the recipe's own comes without a compensation
    } else if (m_UserCalibration.IsPresent()) {
        g = m_UserCalibration;
        if (setup.geometricCorrectionCompensationEnabled && m_CompensationSet.valid) set = m_CompensationSet;
    } else {
        LoadCalibrationAndCompensationFromImage(g, set);
    }
    if (!g.IsPresent()) return correct ? ErrorCode::NotInitialized : ErrorCode::Success;

    const int orientation = IsGeometricCalibrationInFinalOrientation(g) ? Orientation() : g.orientation;
    GeometricCorrection turned = Turned(g, orientation);
    Nv::IC::Geometry& geometry = settings.mGeometry;
    geometry.mPrincipalPoint[0] = turned.xp / turned.h;
    geometry.mPrincipalPoint[1] = turned.yp / turned.h;
    if (!correct) return ErrorCode::Success;

    if (setup.geometricCorrectionCompensationEnabled && set.valid) {
        const GeometricCorrection r = CCalibrationCompensation::CalculateCompensatedCalibration(
            this, set, turned, setup.geometricCompensationPressure);
        scale = float(set.nominalFocalLength / r.c);
        geometry.mCorrection = ToEngineCorrection(r);
        geometry.mFocalRatio = scale;
        std::printf("Geomcorr princ: %g : %g\n", r.xp, r.yp);
        std::printf("Geomcorr ks: %g : %g : %g\n", r.k1, r.k2, r.k3);
        std::printf("Geomcorr ps: %g : %g\n", r.p1, r.p2);
        std::printf("Geomcorr bs: %g : %g\n", r.b1, r.b2);
        std::printf("Geomcorr c,h: %g : %g\n", r.c, r.h);
        std::printf("Geomcorr optic: %g : %g\n", geometry.mPrincipalPoint[0], geometry.mPrincipalPoint[1]);
        std::printf("Geomcorr ena: %d\n", int(correct));
        // Every warp position is scaled by it: a compensated focal length of
        // 0 or a missing nominal one cannot be applied.
        if (!std::isfinite(scale) || scale <= 0.0f) return ErrorCode::UnsupportedImageFormat;
    } else {
        Nv::IC::GeometricCorrection engine = ToEngineCorrection(turned);
        engine.k0 = Nv::IC::GeometricCorrection{}.k0;
        geometry.mCorrection = engine;
    }
    if (!Nv::IC::IsValidGeometricCorrection(geometry.mCorrection)) return ErrorCode::UnsupportedImageFormat;
    return ErrorCode::Success;
}

}  // namespace Nv::OstrelC
