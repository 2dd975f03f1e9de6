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

#include "Ostrel/Export.h"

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

    // The record's form in a processing-recipe file (its "geometricCorrection"
    // object).
    //
    // The JSON type: the library defines these for nlohmann::json only, the
    // type of the nlohmann JSON for Modern C++ release the library was built
    // with, under that release's default settings. A client calls them with
    // that same nlohmann::json, from the same release (it includes
    // <nlohmann/json.hpp> itself; this header does not). Any other type has
    // no definition and does not link. The library's symbols name its JSON
    // type with the ABI namespace of that release and settings, so the type
    // of another release, or of the same release with other settings
    // (JSON_DIAGNOSTICS, for one), does not link either.
    //
    // toJSON replaces j with an object of twelve members: "xp", "yp", "k1",
    // "k2", "k3", "p1", "p2", "b1", "b2", "c" and "h" as numbers and
    // "orientation" as an integer. k0 is not written: it describes a
    // compensation, not the calibration. Values are written as they are, so
    // a NaN or an infinity is stored in j, and nlohmann prints it as null,
    // which fromJSON refuses.
    //
    // fromJSON reads such an object into the record and returns true. It
    // requires the eleven numbers (a boolean reads as 0 or 1) and takes an
    // absent "orientation" as 0; other members are ignored and k0 becomes
    // 1.0. A member of the wrong JSON type, a number that is not finite, an
    // orientation beyond a 32-bit integer, a missing number or a j that is
    // not an object throws Nv::Ostrel::SdkException (<Ostrel/SdkException.h>)
    // with code 21 (InvalidConfigurationInput) and the text "JSON Parsing
    // Error: " followed by what is wrong, e.g. "the geometric correction lacks
    // its member 'h'", as ConvertConfig::Deserialize reports a recipe holding
    // that object; the record is then left as it was.
    //
    // Both throw nothing but SdkException: running out of memory gives code
    // 13 (ProcessingFailed). Every failure is also recorded as the calling
    // thread's latest error (LatestErrorCode, LatestErrorDescription). One
    // limit is nlohmann's own: its destructor of a filled object or array
    // takes memory and ends the program when it gets none, so toJSON, which
    // destroys j's old value, is best given an empty j.
    template <class Json>
    OSTREL_EXPORT void toJSON(Json& j) const;
    template <class Json>
    OSTREL_EXPORT bool fromJSON(const Json& j);
};

static_assert(std::is_trivially_copyable_v<GeometricCorrection>, "passed by value through the flat interface");
static_assert(std::is_standard_layout_v<GeometricCorrection>, "passed by value through the flat interface");

} // namespace Nv::OstrelC
