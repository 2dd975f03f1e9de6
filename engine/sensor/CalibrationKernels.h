#pragma once
// The per-sample loops of the calibration passes, eight samples at a time
// (with AVX2 when the processor has it, chosen at run time), each giving the
// same samples as its plain formula:
//   ApplyGains      s = clamp((((s - black) x g + 4096) >> 13) + black)    8192 = 1.0
//   AddClamp        s = clamp(s + level(k) + vertical[k]), level alternating
//                   between `even` and `odd` from s[0] on
//   ScaleAboveBlack s = s > black ? min(black + (((s - black) x g) >> 14), 65535) : s
// Results are clamped to 0..65535. Gains of any size are allowed; the fast
// 32-bit lanes are used only where no product can overflow them.
#include <cstdint>

namespace Nv::IC {

// The gain rule for one sample, in 64 bits.
inline uint16_t ApplyCalibrationGain(int64_t v, int64_t gain, int64_t black) {
    const int64_t r = ((((v - black) * gain + 4096) >> 13) + black);
    return static_cast<uint16_t>(r < 0 ? 0 : r > 65535 ? 65535 : r);
}

// `narrow`: every gain lies in -32767 .. 32767 (the caller knows it from
// making them); otherwise the samples are done in 64 bits.
void ApplyGains(uint16_t* s, const int32_t* gains, int64_t n, int64_t black, bool narrow);
// `vertical` may be null (no per-column term).
void AddClamp(uint16_t* s, int64_t n, int32_t even, int32_t odd, const int32_t* vertical);
// gain 0 .. 32767 (16384 = 1.0), black >= 0.
void ScaleAboveBlack(uint16_t* s, int64_t n, int32_t gain, int64_t black);

}  // namespace Nv::IC
