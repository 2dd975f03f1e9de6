/*
 * Type 25: the gain is the software gain times 1.065, and the profile id is fixed.
 */
#include "engine/sensor/RawImageRepIMX161.h"

namespace Nv::IC {

float CIMX161ImageRep::GetGain() const { return GetSoftwareGain() * 1.065f; }

uint32_t CIMX161ImageRep::GetTransformHash() const { return 0xBCCB27B4; }

}  // namespace Nv::IC
