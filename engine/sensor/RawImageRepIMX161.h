#pragma once
// The sensor of type 25: base colour matrix, no readout zones.
#include "engine/sensor/RawImageRep.h"

namespace Nv::IC {

class CIMX161ImageRep : public CRawImageRep {
public:
    using CRawImageRep::CRawImageRep;
    float GetGain() const override;
    uint32_t GetTransformHash() const override;
};

}  // namespace Nv::IC
