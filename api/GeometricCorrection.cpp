// The public calibration record: its text form and the conversions to and
// from the core's record.
#include "Ostrel/GeometricCorrection.h"

#include <sstream>

#include "api/GeometricCorrectionConvert.h"
#include "api/PublicCallGuard.h"

namespace Nv::Ostrel {

// The lines come in a fixed order. Numbers use the stream's default formatting of six significant
// digits, so a k1 of 0.000123456789 prints as 0.000123457.
std::string GeometricCorrection::ToString() const {
    return GuardPublicCall([&] {
        std::ostringstream out;
        out << "Principal Point :[" << xp << ", " << yp << "]\n";
        out << "Radial Distortion :[" << k0 << ", " << k1 << ", " << k2 << ", " << k3 << "]\n";
        out << "Decenter Distortion :[" << p1 << ", " << p2 << "]\n";
        out << "Skew :[" << b1 << ", " << b2 << "]\n";
        out << "Focal length :" << c << "\n";
        out << "Pixel pitch :" << h << "\n";
        out << "Orientation :" << orientation << "\n";
        return out.str();
    });
}

// Copies field by field, matched by name. ConvertToCGeometricCorrection below holds the same list
// in the other direction, so a field added to either record needs both functions changed.
GeometricCorrection ConvertFromCGeometricCorrection(const Nv::OstrelC::GeometricCorrection& core) {
    GeometricCorrection out;
    out.h = core.h;
    out.c = core.c;
    out.xp = core.xp;
    out.yp = core.yp;
    out.k0 = core.k0;
    out.k1 = core.k1;
    out.k2 = core.k2;
    out.k3 = core.k3;
    out.p1 = core.p1;
    out.p2 = core.p2;
    out.b1 = core.b1;
    out.b2 = core.b2;
    out.orientation = core.orientation;
    return out;
}

// Plain copies of each field, so converting to the core record and back returns an equal public
// record.
Nv::OstrelC::GeometricCorrection ConvertToCGeometricCorrection(const GeometricCorrection& correction) {
    Nv::OstrelC::GeometricCorrection out;
    out.h = correction.h;
    out.c = correction.c;
    out.xp = correction.xp;
    out.yp = correction.yp;
    out.k0 = correction.k0;
    out.k1 = correction.k1;
    out.k2 = correction.k2;
    out.k3 = correction.k3;
    out.p1 = correction.p1;
    out.p2 = correction.p2;
    out.b1 = correction.b1;
    out.b2 = correction.b2;
    out.orientation = correction.orientation;
    return out;
}

} // namespace Nv::Ostrel
