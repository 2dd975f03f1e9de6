// The principal point of a calibration in pixels, and the calibration in the
// engine's field order.
#include "C/Source/GeometricCorrection.h"

namespace Nv::OstrelC {

bool GeometricCorrection::GetPrincipalPointPixels(double& x, double& y) const
{
    if (!IsPresent())
        return false;
    x = xp / h;
    y = yp / h;
    return true;
}

Nv::IC::GeometricCorrection ToEngineCorrection(const GeometricCorrection& correction)
{
    Nv::IC::GeometricCorrection engine;
    engine.h = correction.h;
    engine.c = correction.c;
    engine.xp = correction.xp;
    engine.yp = correction.yp;
    engine.k0 = correction.k0;
    engine.k1 = correction.k1;
    engine.k2 = correction.k2;
    engine.k3 = correction.k3;
    engine.p1 = correction.p1;
    engine.p2 = correction.p2;
    engine.b1 = correction.b1;
    engine.b2 = correction.b2;
    return engine;
}

} // namespace Nv::OstrelC
