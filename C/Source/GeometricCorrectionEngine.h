#pragma once
// The core calibration record in the engine's form. The engine keeps the same
// twelve doubles in the order h, c, xp, yp, k0 .. b2 and has no orientation;
// copying by name keeps every caller from copying them positionally.
#include "C/Source/GeometricCorrection.h"
#include "engine/foundation/Settings.h"

namespace Nv::OstrelC {

// The same calibration in the engine's record; the orientation is dropped.
Nv::IC::GeometricCorrection ToEngineCorrection(const GeometricCorrection& correction);

} // namespace Nv::OstrelC
