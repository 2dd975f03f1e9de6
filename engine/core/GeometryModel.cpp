// Calibration test and the single-point conversions of GeometryModel.h.
#include "engine/core/GeometryModel.h"

#include <cmath>

namespace Nv::IC {

namespace {

bool InRange(double value, float lo, float hi) {
    const float v = float(value);
    return v >= lo && v <= hi;
}

Point2D MapOnce(Geometry& geometry, Point2D p, resampler_dir_t dir) {
    CResampler resampler;
    resampler.SetResamplerSettings(geometry);
    resampler.p2p(dir, &p.x, &p.y);
    return p;
}

}  // namespace

bool IsValidGeometricCorrection(const GeometricCorrection& c) {
    constexpr float kRadial = 0.001f;
    return InRange(c.c, 23.0f, 1000.0f) && InRange(c.h, 0.001f, 0.01f) && InRange(c.xp, -30.0f, 30.0f) &&
           InRange(c.yp, -30.0f, 30.0f) && InRange(c.k1, -kRadial, kRadial) && InRange(c.k2, -kRadial, kRadial) &&
           InRange(c.k3, -kRadial, kRadial) && InRange(c.p1, -kRadial, kRadial) && InRange(c.p2, -kRadial, kRadial) &&
           InRange(c.b1, -1.0f, 1.0f) && InRange(c.b2, -1.0f, 1.0f) && std::isfinite(c.k0);
}

Point2D View2Raw(Geometry& geometry, Point2D view) { return MapOnce(geometry, view, eView2Raw); }
Point2D Raw2View(Geometry& geometry, Point2D raw) { return MapOnce(geometry, raw, eRaw2View); }
Point2D Canvas2Raw(Geometry& geometry, Point2D canvas) { return MapOnce(geometry, canvas, eCanvas2Raw); }
Point2D Raw2Canvas(Geometry& geometry, Point2D raw) { return MapOnce(geometry, raw, eRaw2Canvas); }

}  // namespace Nv::IC
