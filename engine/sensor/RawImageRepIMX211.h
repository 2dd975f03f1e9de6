#pragma once
// The sensor family of types 27, 28 and 29: a built-in colour matrix and a
// readout-zone grid shared by every later family.
#include "engine/sensor/RawImageRep.h"

namespace Nv::IC {

// Type 27.
class CIMX211ImageRep : public CRawImageRep {
public:
    using CRawImageRep::CRawImageRep;
    // Mode 0: one zone {0, 11608} x {0, 8708}; mode 1: 2 x 2 zones
    // {0, 5816, 11608} x {0, 4356, 8708}; the same edges whatever the
    // capture's active size.
    bool GetZoneGrid(int mode, int* nx, int* xs, int* ny, int* ys) const override;
    // The built-in matrix (rows sum to 1), times the correction when enabled;
    // neither tag 262 nor the monochrome flag plays a part.
    std::vector<float> GetMatrix() const override;
    float GetGain() const override;
    uint32_t GetTransformHash() const override;
};

// Type 28.
class CIMX211BQEImageRep : public CIMX211ImageRep {
public:
    using CIMX211ImageRep::CIMX211ImageRep;
    uint32_t GetTransformHash() const override;
};

// Type 29, monochrome.
class CIMX211ALEImageRep : public CIMX211ImageRep {
public:
    using CIMX211ImageRep::CIMX211ImageRep;
    bool IsMonochrome() const override { return true; }
    uint32_t GetTransformHash() const override;
};

}  // namespace Nv::IC
