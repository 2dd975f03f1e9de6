#pragma once
// Lens-profile curves in pixel units, and the lens geometry shared by the
// chromatic-aberration and light-falloff operations.
//
// A lens profile measures its curves in sensor length units (the radius from
// the optical centre, and for chromatic aberration also the radial shift).
// The operations work in full-resolution pixels, so the settings validation
// converts the profile's point lists with the sensor's pixel pitch (same
// length unit) before a run:
//   - shift curves: radius and shift both divided by the pitch;
//   - falloff curve: the radius divided, the falloff (stops) kept, and the
//     point (0, 0) put first so that the centre always gets the gain 1.
// A pitch that is not a positive finite number would turn every point into
// an infinity or NaN; the conversion then delivers empty lists (which keep
// the operations out of the chain) and answers false.
//
// The optical centre is the middle of the active area moved by the
// principal-point offset of the geometric calibration, in full-resolution
// pixels and double precision.
//
// Stateless free functions; safe on any thread.

#include "Ostrel/Export.h"
#include "engine/foundation/Spline.h"

#include <cstdint>
#include <vector>

namespace Nv::IC {

struct Settings;

// The end conditions the lens operations load their curves with: knots
// sorted by x, straight-line continuation with the end slopes beyond the
// first and the last knot.
inline constexpr uint32_t kLensCurveSplineFlags = 80;

// cx = active width x 0.5 + principal-point offset x, likewise cy.
OSTREL_EXPORT Point2D LensOpticalCentre(const Settings& settings);

// out is emptied, then receives the converted points in the given order.
// False, with out left empty, for a pitch that is not positive and finite.
OSTREL_EXPORT bool LensShiftCurveToPixels(const std::vector<Point2D>& profilePoints, double pixelPitch,
                                          std::vector<Point2D>& out);
OSTREL_EXPORT bool LensFalloffCurveToPixels(const std::vector<Point2D>& profilePoints, double pixelPitch,
                                            std::vector<Point2D>& out);

// Normalised polynomial coefficients (X and Y in units of the active width
// W) to pixel units: ax and ay divided by W x W, bx and by by W; cx and cy
// stay. Only the first six values are touched; a list with fewer is left as
// it is, as is any list for a width below 1. False when nothing was changed.
OSTREL_EXPORT bool NormalizePolynomialCoefficients(std::vector<float>& coefficients, int32_t activeWidth);

}  // namespace Nv::IC
