// The aperture distance of a lens curve and the nearest-aperture pick.
#include "engine/core/LensProfile.h"

#include <cmath>

namespace Nv::IC {

namespace {

// The first curve of the smallest distance; NaN distances never win.
template <class Curve>
bool PickNearest(const std::vector<Curve>& curves, float aperture, float focalLength, float focusDistance,
                 const Curve** out) {
    // A null out or an empty list fails before any distance is computed, so *out keeps its old
    // value.
    if (!out || curves.empty()) return false;
    const Curve* chosen = nullptr;
    // best is read only after chosen is set, so this starting value never takes part in a
    // comparison.
    float best = 0.0f;
    for (const Curve& curve : curves) {
        const float distance = curve.GetDistance(aperture, focalLength, focusDistance);
        // Skipped here because the !chosen test below would otherwise let a NaN distance become
        // the first pick.
        if (std::isnan(distance)) continue;
        // Strict less-than keeps the earlier curve on a tie: with curves at 4 and 8 and a shot at
        // 6, both distances are 2, and the curve at 4 wins.
        if (!chosen || distance < best) {
            chosen = &curve;
            best = distance;
        }
    }
    // Reached when every distance was NaN, as with a NaN shot aperture.
    if (!chosen) return false;
    *out = chosen;
    return true;
}

}  // namespace

float CLensCorrectionCurveBase::GetDistance(float aperture, float /*focalLength*/, float /*focusDistance*/) const {
    // The distance is symmetric: a shot at 5.6 is 2.4 from a curve at 8, and also 2.4 from a curve
    // at 3.2.
    return std::fabs(aperture - mAperture);
}

bool CLensProfile::GetLightFalloffCorrectionCurve(float aperture, float focalLength, float focusDistance,
                                                  const CLensLightFalloffCurve** out) const {
    return PickNearest(mLightFalloff, aperture, focalLength, focusDistance, out);
}

bool CLensProfile::GetLensChromaticAberrationCurves(float aperture, float focalLength, float focusDistance,
                                                    const CLensChromaticAberrationCurve** out) const {
    return PickNearest(mChromaticAberration, aperture, focalLength, focusDistance, out);
}

}  // namespace Nv::IC
