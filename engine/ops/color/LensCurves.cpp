// Lens-profile curves to pixel curves; optical centre; polynomial units.
#include "engine/ops/color/LensCurves.h"

#include "engine/foundation/Settings.h"

#include <cmath>

namespace Nv::IC {

namespace {

// Rejects NaN, both infinities, zero and every negative pitch.
bool UsablePitch(double pitch) { return std::isfinite(pitch) && pitch > 0.0; }

}  // namespace

// E.g. a raw width of 6000 and an x offset of 12.5 give cx = 3012.5.
Point2D LensOpticalCentre(const Settings& settings) {
    const Geometry& g = settings.mGeometry;
    return Point2D{double(g.mRawWidth) * 0.5 + g.mPrincipalPoint[0],
                   double(g.mRawHeight) * 0.5 + g.mPrincipalPoint[1]};
}

bool LensShiftCurveToPixels(const std::vector<Point2D>& profilePoints, double pixelPitch,
                            std::vector<Point2D>& out) {
    // Cleared before the pitch check, so a false answer leaves out empty rather than holding
    // earlier points.
    out.clear();
    if (!UsablePitch(pixelPitch)) return false;
    out.reserve(profilePoints.size());
    for (const Point2D& p : profilePoints) out.push_back(Point2D{p.x / pixelPitch, p.y / pixelPitch});
    return true;
}

bool LensFalloffCurveToPixels(const std::vector<Point2D>& profilePoints, double pixelPitch,
                              std::vector<Point2D>& out) {
    out.clear();
    if (!UsablePitch(pixelPitch)) return false;
    out.reserve(profilePoints.size() + 1);
    out.push_back(Point2D{0.0, 0.0});
    // Only the radius is scaled; the falloff value is already in stops.
    for (const Point2D& p : profilePoints) out.push_back(Point2D{p.x / pixelPitch, p.y});
    return true;
}

bool NormalizePolynomialCoefficients(std::vector<float>& coefficients, int32_t activeWidth) {
    // Indices 0 and 1 hold ax and bx, 3 and 4 hold ay and by, and 2 and 5 stay. E.g. W = 6000
    // divides ax by 36,000,000 and bx by 6000.
    if (coefficients.size() < 6 || activeWidth < 1) return false;
    // The square in 64 bits: wide sensors would overflow a 32-bit product.
    const float w = float(activeWidth);
    const float w2 = float(int64_t(activeWidth) * int64_t(activeWidth));
    coefficients[0] /= w2;
    coefficients[1] /= w;
    coefficients[3] /= w2;
    coefficients[4] /= w;
    return true;
}

}  // namespace Nv::IC
