// Vector loops of the calibration passes; see CalibrationKernels.h.
#include "engine/sensor/CalibrationKernels.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#include <algorithm>
#include <cstring>

// The vector helpers are always inlined into their callers, so no vector
// value ever crosses a function boundary whose ABI could differ.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Nv::IC {

namespace {

// Forcing every body below inline means each one is compiled twice: once inside its AVX2 wrapper
// and once inside its plain wrapper.
#define CAL_INLINE inline __attribute__((always_inline))
// Only the wrappers carrying this attribute may use AVX2 instructions, and the public entry points
// call them only after HasAvx2() reports support.
#define CAL_AVX2 __attribute__((target("avx2")))

// Eight 32-bit lanes (32 bytes), matching kLanes; VU16 holds the same eight samples at 16 bits.
typedef int32_t VI __attribute__((vector_size(32)));
typedef uint16_t VU16 __attribute__((vector_size(16)));
constexpr int kLanes = 8;

bool HasAvx2() { return Nv::IC::ICPP::detail::CpuHasAvx2(); }

// The memcpy lets p be unaligned. Widening from unsigned 16 bits zero-extends, so 65535 stays
// 65535 in its lane.
CAL_INLINE VI Load(const uint16_t* p) {
    VU16 u;
    std::memcpy(&u, p, sizeof u);
    return __builtin_convertvector(u, VI);
}

CAL_INLINE VI LoadI(const int32_t* p) {
    VI v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Each lane is clamped to 0..65535 before narrowing, because the conversion alone would wrap: -5
// becomes 0 and 70000 becomes 65535.
CAL_INLINE void Store(uint16_t* p, const VI& in) {
    VI v = in;
    const VI zero = VI{}, top = VI{} + 65535;
    v = v < zero ? zero : v;
    v = v > top ? top : v;
    const VU16 u = __builtin_convertvector(v, VU16);
    std::memcpy(p, &u, sizeof u);
}

// Scalar twin of Store, used by the tail loops so both paths give the same samples.
CAL_INLINE uint16_t Saturate(int64_t v) { return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// --- gains --------------------------------------------------------------------

CAL_INLINE void GainsBody(uint16_t* s, const int32_t* g, int64_t n, int32_t black) {
    int64_t i = 0;
    // Only whole groups of eight go through here; for n = 13, one vector step covers 0..7 and the
    // scalar loop does 8..12.
    for (; i + kLanes <= n; i += kLanes) {
        // Q13 gain where 8192 means 1.0, and +4096 rounds before the shift. For s = 1100, black =
        // 100, g = 12288: 1000 x 12288 + 4096 = 12292096, >> 13 gives 1500, plus 100 gives 1600.
        const VI r = (((Load(s + i) - black) * LoadI(g + i) + 4096) >> 13) + black;
        Store(s + i, r);
    }
    for (; i < n; ++i) s[i] = Saturate((((int32_t(s[i]) - black) * g[i] + 4096) >> 13) + black);
}
CAL_AVX2 void GainsAvx2(uint16_t* s, const int32_t* g, int64_t n, int32_t black) { GainsBody(s, g, n, black); }
void GainsBase(uint16_t* s, const int32_t* g, int64_t n, int32_t black) { GainsBody(s, g, n, black); }

// --- clamp --------------------------------------------------------------------

template <bool kVertical>
CAL_INLINE void ClampBody(uint16_t* s, int64_t n, int32_t even, int32_t odd, const int32_t* v) {
    // i always advances by 8, so lane 0 always sits on an even index, matching the tail's (i & 1)
    // choice.
    const VI level = {even, odd, even, odd, even, odd, even, odd};
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        VI r = Load(s + i) + level;
        // kVertical is fixed at compile time, so the variant built for a null v never loads from
        // it.
        if constexpr (kVertical) r = r + LoadI(v + i);
        Store(s + i, r);
    }
    // The tail sums in 64 bits before saturating.
    for (; i < n; ++i) s[i] = Saturate(int64_t(s[i]) + ((i & 1) ? odd : even) + (kVertical ? v[i] : 0));
}
CAL_AVX2 void ClampAvx2(uint16_t* s, int64_t n, int32_t even, int32_t odd, const int32_t* v) {
    // A null v selects the body that never reads it.
    if (v) ClampBody<true>(s, n, even, odd, v);
    else ClampBody<false>(s, n, even, odd, v);
}
void ClampBase(uint16_t* s, int64_t n, int32_t even, int32_t odd, const int32_t* v) {
    if (v) ClampBody<true>(s, n, even, odd, v);
    else ClampBody<false>(s, n, even, odd, v);
}

// --- line gain ------------------------------------------------------------------

CAL_INLINE void ScaleBody(uint16_t* s, int64_t n, int32_t gain, int32_t black) {
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const VI v = Load(s + i);
        // Q14 gain where 16384 means 1.0, with a flooring shift. For v = 300, black = 100, gain =
        // 8192: 200 x 8192 >> 14 = 100, giving 200.
        const VI scaled = black + (((v - black) * gain) >> 14);
        // The scaled value is computed in every lane but kept only where v > black; the other
        // lanes store v unchanged.
        Store(s + i, v > black ? scaled : v);
    }
    for (; i < n; ++i)
        if (s[i] > black) s[i] = Saturate(black + (((int32_t(s[i]) - black) * gain) >> 14));
}
CAL_AVX2 void ScaleAvx2(uint16_t* s, int64_t n, int32_t gain, int32_t black) { ScaleBody(s, n, gain, black); }
void ScaleBase(uint16_t* s, int64_t n, int32_t gain, int32_t black) { ScaleBody(s, n, gain, black); }

}  // namespace

// The 32-bit lanes are used only when narrow is true and black is within 0..65535; otherwise every
// sample takes the 64-bit rule.
void ApplyGains(uint16_t* s, const int32_t* gains, int64_t n, int64_t black, bool narrow) {
    // (s - black) x g + 4096 stays inside 32 bits for |g| <= 32767 and a
    // black level of 0 .. 65535.
    if (!narrow || black < 0 || black > 65535) {
        for (int64_t i = 0; i < n; ++i) s[i] = ApplyCalibrationGain(s[i], gains[i], black);
        return;
    }
    // The range check above makes int32_t(black) exact.
    if (HasAvx2()) GainsAvx2(s, gains, n, int32_t(black));
    else GainsBase(s, gains, n, int32_t(black));
}

void AddClamp(uint16_t* s, int64_t n, int32_t even, int32_t odd, const int32_t* vertical) {
    if (n <= 0) return;
    if (HasAvx2()) ClampAvx2(s, n, even, odd, vertical);
    else ClampBase(s, n, even, odd, vertical);
}

void ScaleAboveBlack(uint16_t* s, int64_t n, int32_t gain, int64_t black) {
    if (n <= 0 || black >= 65535) return;  // no sample lies above such a level
    // Clamping keeps (s - black) x gain below 2^31, since 65535 x 32767 < 2147483647. A negative
    // gain becomes 0, which drops samples above black to black.
    gain = std::clamp(gain, 0, 32767);
    if (HasAvx2()) ScaleAvx2(s, n, gain, int32_t(black));
    else ScaleBase(s, n, gain, int32_t(black));
}

}  // namespace Nv::IC
