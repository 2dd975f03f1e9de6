/*
 * Types 27 to 29: a built-in colour matrix, two readout-zone grids and a gain of the software gain
 * times 1.065. The BQE and ALE classes only get their own profile ids here.
 */
#include "engine/sensor/RawImageRepIMX211.h"

namespace Nv::IC {

namespace {

constexpr float kBuiltInMatrix[9] = {
    1.192574f, -0.199954f, 0.00738f,   //
    -0.017726f, 1.128646f, -0.11092f,  //
    0.027774f, -0.172654f, 1.14488f,
};

}  // namespace

// Any null output pointer writes nothing and gives false. Edges are active-area pixels, so two
// edges per axis bound one zone (mode 0) and three edges bound two zones (mode 1, four zones in
// all). Other modes give false.
bool CIMX211ImageRep::GetZoneGrid(int mode, int* nx, int* xs, int* ny, int* ys) const {
    if (!nx || !xs || !ny || !ys) return false;
    if (mode == 0) {
        *nx = *ny = 2;
        xs[0] = 0, xs[1] = 11608;
        ys[0] = 0, ys[1] = 8708;
        return true;
    }
    if (mode == 1) {
        *nx = *ny = 3;
        xs[0] = 0, xs[1] = 5816, xs[2] = 11608;
        ys[0] = 0, ys[1] = 4356, ys[2] = 8708;
        return true;
    }
    return false;
}

// Tag 262 and IsMonochrome are not consulted; the built-in matrix still goes through the
// correction when it is enabled.
std::vector<float> CIMX211ImageRep::GetMatrix() const {
    std::vector<float> m(std::begin(kBuiltInMatrix), std::end(kBuiltInMatrix));
    ApplyColorCorrection(m);
    return m;
}

float CIMX211ImageRep::GetGain() const { return GetSoftwareGain() * 1.065f; }

uint32_t CIMX211ImageRep::GetTransformHash() const { return 0x3A38376F; }

uint32_t CIMX211BQEImageRep::GetTransformHash() const { return 0xD2134D54; }

uint32_t CIMX211ALEImageRep::GetTransformHash() const { return 0x7E10D32E; }

}  // namespace Nv::IC
