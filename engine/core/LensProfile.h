#pragma once
// Lens profiles: the measured light-falloff and lateral chromatic-aberration
// curves of one lens, and the pick of the curve for a shot.
//
// - A curve was measured at one aperture (f-number) and focal length, and
//   carries a focus term focal length / (focus distance - focal length) (0
//   for focus at infinity). Only the aperture takes part in the pick; the
//   focal length and focus term are kept for diagnostics.
// - Falloff points: x the distance from the optical centre in the length
//   unit of the sensor pixel pitch, y the brightness relative to the centre
//   as a base-2 logarithm (0 or below).
// - Chromatic-aberration points: x as above, y the radial displacement of
//   the red (blue) channel at that distance, in the unit of x.
// - A profile is identified by the lens make and model ids that a capture
//   reports; its curves keep the order of the profile text.
//
// The pick: the first curve whose aperture is nearest the shot's wins (a
// later curve replaces it only when strictly nearer); a distance that is not
// a number never wins, so a shot aperture that is not a number picks nothing.
//
// Plain values; a profile is read-only once it is in the database.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/foundation/Spline.h"

namespace Nv::IC {

class CLensCorrectionCurveBase {
public:
    float GetAperture() const { return mAperture; }
    void SetAperture(float aperture) { mAperture = aperture; }
    float GetFocalLength() const { return mFocalLength; }
    void SetFocalLength(float focalLength) { mFocalLength = focalLength; }
    // The focus term, not the focus distance itself.
    float GetFocusDistance() const { return mFocusTerm; }
    void SetScale(float focusTerm) { mFocusTerm = focusTerm; }

    // |aperture - the curve's aperture|; the focal length and focus distance
    // of the shot take no part.
    float GetDistance(float aperture, float focalLength, float focusDistance) const;

private:
    float mAperture = 0.0f;
    float mFocalLength = 0.0f;
    float mFocusTerm = 0.0f;
};

struct SLensLightFalloffAberration {
    std::vector<Point2D> falloff;
};

struct SChromaticAberrationFalloffAberration {
    std::vector<Point2D> redShift;
    std::vector<Point2D> blueShift;
};

template <class Payload>
class CLensCorrectionCurve : public CLensCorrectionCurveBase {
public:
    const Payload& GetData() const { return mData; }
    Payload& GetData() { return mData; }
    void SetData(Payload data) { mData = std::move(data); }

private:
    Payload mData;
};

using CLensLightFalloffCurve = CLensCorrectionCurve<SLensLightFalloffAberration>;
using CLensChromaticAberrationCurve = CLensCorrectionCurve<SChromaticAberrationFalloffAberration>;

class CLensProfile {
public:
    uint32_t GetMakeID() const { return mMakeID; }
    void SetMakeID(uint32_t id) { mMakeID = id; }
    uint32_t GetModelID() const { return mModelID; }
    void SetModelID(uint32_t id) { mModelID = id; }

    const std::vector<CLensLightFalloffCurve>& GetLensLightFalloffCurves() const { return mLightFalloff; }
    void SetLensLightFalloffCurves(std::vector<CLensLightFalloffCurve> curves) { mLightFalloff = std::move(curves); }
    const std::vector<CLensChromaticAberrationCurve>& GetLensChromaticAberrationCurveList() const {
        return mChromaticAberration;
    }
    void SetLensChromaticAberrationCurves(std::vector<CLensChromaticAberrationCurve> curves) {
        mChromaticAberration = std::move(curves);
    }

    // The curve nearest the shot's aperture (see the pick above); false, out
    // unchanged, when out is null, there is no curve or none qualifies.
    bool GetLightFalloffCorrectionCurve(float aperture, float focalLength, float focusDistance,
                                        const CLensLightFalloffCurve** out) const;
    bool GetLensChromaticAberrationCurves(float aperture, float focalLength, float focusDistance,
                                          const CLensChromaticAberrationCurve** out) const;

private:
    uint32_t mMakeID = 0;
    uint32_t mModelID = 0;
    std::vector<CLensLightFalloffCurve> mLightFalloff;
    std::vector<CLensChromaticAberrationCurve> mChromaticAberration;
};

}  // namespace Nv::IC
