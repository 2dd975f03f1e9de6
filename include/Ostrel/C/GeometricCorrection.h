#pragma once
// GeometricCorrection: the metric camera calibration of the core, the
// photogrammetric parameter set measured for one camera and lens.
//
// - Units: xp, yp, c and h in millimetres (photogrammetric axes, y up),
//   k1 .. k3 radial terms of r^2, r^4, r^6 with r in millimetres, p1, p2
//   decentring terms, b1, b2 affinity and shear terms.
// - k0 is a radial scale: 1.0 for an uncompensated calibration; a
//   temperature/pressure compensation sets it to compensated c / calibrated c.
// - A calibration is present only when the pixel pitch h is positive; the
//   default record (h = -1.0) means "none given", which lets a run fall
//   through to the next source of a calibration.
// - orientation: the capture orientation in degrees (0, 90, 180, 270 or -90)
//   in which the calibration was measured.
//
// The record is plain data passed by value through the recipes and the flat
// interface, so its field order is fixed. (The processing engine keeps the
// same twelve doubles in another order; the library converts by name.)
#include <cstdint>
#include <type_traits>

namespace Nv::OstrelC {

struct GeometricCorrection {
    double xp = 0.0; // principal point offset
    double yp = 0.0;
    double k0 = 1.0; // radial scale
    double k1 = 0.0; // radial distortion
    double k2 = 0.0;
    double k3 = 0.0;
    double p1 = 0.0; // decentring distortion
    double p2 = 0.0;
    double b1 = 0.0; // affinity and shear
    double b2 = 0.0;
    double c = 0.0;  // principal distance (focal length)
    double h = -1.0; // pixel pitch; <= 0 (or NaN): no calibration
    int32_t orientation = 0;

    // True when the record holds a calibration (h > 0).
    bool IsPresent() const { return h > 0.0; }

    // The principal point in pixels (xp / h, yp / h). Without a calibration
    // there is no pixel scale: returns false and leaves x and y unchanged.
    bool GetPrincipalPointPixels(double& x, double& y) const
    {
        if (!IsPresent()) return false;
        x = xp / h;
        y = yp / h;
        return true;
    }

    // The record's form in a processing-recipe file. The library defines
    // them for its own JSON type only; they are not part of the flat
    // interface.
    template <class Json>
    void toJSON(Json& j) const;
    template <class Json>
    bool fromJSON(const Json& j);
};

static_assert(std::is_trivially_copyable_v<GeometricCorrection>, "passed by value through the flat interface");
static_assert(std::is_standard_layout_v<GeometricCorrection>, "passed by value through the flat interface");

} // namespace Nv::OstrelC
