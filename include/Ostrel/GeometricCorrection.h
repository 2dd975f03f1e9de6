#pragma once
// GeometricCorrection: the client's form of a metric camera calibration.
//
// The same values as the core's calibration record, in the order in which a
// calibration is usually quoted: pixel pitch h and focal length c (mm), the
// principal point xp, yp (mm), the radial terms k0 .. k3 (k0 the radial
// scale, 1.0 for an uncompensated calibration), the decentring terms p1, p2,
// the skew terms b1, b2 and the orientation in degrees in which the
// calibration was measured. A calibration is present only when h > 0.
// Nothing here checks the values against the recipe's published ranges.
// A default record holds no calibration (h = -1.0, k0 = 1.0, all else 0),
// as the core's default record does.
#include <cstdint>
#include <string>

#include "Ostrel/Export.h"

namespace Nv::Ostrel {

struct OSTREL_EXPORT GeometricCorrection {
    double h = -1.0; // no calibration until one is given
    double c = 0.0;
    double xp = 0.0;
    double yp = 0.0;
    double k0 = 1.0;
    double k1 = 0.0;
    double k2 = 0.0;
    double k3 = 0.0;
    double p1 = 0.0;
    double p2 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    int32_t orientation = 0;

    // Seven lines for display, each ended by "\n", numbers in the stream's
    // default format (six significant digits):
    //   Principal Point :[xp, yp]
    //   Radial Distortion :[k0, k1, k2, k3]
    //   Decenter Distortion :[p1, p2]
    //   Skew :[b1, b2]
    //   Focal length :c
    //   Pixel pitch :h
    //   Orientation :orientation
    std::string ToString() const;
};

} // namespace Nv::Ostrel
