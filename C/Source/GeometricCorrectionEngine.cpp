// The core calibration record copied field by field into the engine's.
#include "C/Source/GeometricCorrectionEngine.h"

namespace Nv::OstrelC {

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
