// Calibration test and the single-point conversions of GeometryModel.h.
#include "engine/core/GeometryModel.h"
#include "engine/foundation/ValueRange.h"

#include <cmath>

namespace Nv::IC {

namespace {

// Both ends are inclusive. The value is narrowed to float before comparing, so a double just past
// an end may round onto it and pass.
bool InRange(double value, const ValueRange& range) {
    const float v = float(value);
    return v >= range.minimum && v <= range.maximum;
}

// Each call builds and loads its own CResampler, so no map state carries over from one conversion
// to the next, even for the same geometry.
Point2D MapOnce(Geometry& geometry, Point2D p, resampler_dir_t dir) {
    CResampler resampler;
    resampler.SetResamplerSettings(geometry);
    resampler.p2p(dir, &p.x, &p.y);
    return p;
}

}  // namespace

bool IsValidGeometricCorrection(const GeometricCorrection& c) {
    const ValueRange& shift = kGeometricCorrectionShiftRange;
    const ValueRange& terms = kGeometricCorrectionPolinomRange;
    const ValueRange& affinity = kGeometricCorrectionAffinityRange;
    return InRange(c.c, kGeometricCorrectionFocalLengthRange) && InRange(c.h, kGeometricCorrectionPixelPitchRange) &&
           InRange(c.xp, shift) && InRange(c.yp, shift) && InRange(c.k1, terms) && InRange(c.k2, terms) &&
           InRange(c.k3, terms) && InRange(c.p1, terms) && InRange(c.p2, terms) && InRange(c.b1, affinity) &&
           InRange(c.b2, affinity) && std::isfinite(c.k0);
}

// The four conversions differ only in the direction handed to MapOnce. Each reverse pair inverts
// only as far as the two resampler maps invert each other.
Point2D View2Raw(Geometry& geometry, Point2D view) { return MapOnce(geometry, view, eView2Raw); }
Point2D Raw2View(Geometry& geometry, Point2D raw) { return MapOnce(geometry, raw, eRaw2View); }
Point2D Canvas2Raw(Geometry& geometry, Point2D canvas) { return MapOnce(geometry, canvas, eCanvas2Raw); }
Point2D Raw2Canvas(Geometry& geometry, Point2D raw) { return MapOnce(geometry, raw, eRaw2Canvas); }

}  // namespace Nv::IC
