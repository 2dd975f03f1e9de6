#pragma once
// Conversions between the public calibration record and the core's. Each
// field goes to the field of the same name (the two records order them
// differently); plain copies, so the two functions are exact inverses, for
// negative zeros and NaN payloads too.
#include "C/Source/GeometricCorrection.h"
#include "Ostrel/GeometricCorrection.h"

namespace Nv::Ostrel {

GeometricCorrection ConvertFromCGeometricCorrection(const Nv::OstrelC::GeometricCorrection& core);
Nv::OstrelC::GeometricCorrection ConvertToCGeometricCorrection(const GeometricCorrection& correction);

} // namespace Nv::Ostrel
