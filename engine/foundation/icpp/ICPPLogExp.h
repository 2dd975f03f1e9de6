#pragma once
// Fixed-point base-2 logarithm and exponential of 16-bit samples, and their
// image forms.
//
// A log value is 4.12 fixed point: bits 15..12 the integer part (0..15),
// bits 11..0 the fraction in 1/4096. Both helpers use integer multiplies and
// shifts only (unsigned 32-bit products, every ">> 16" rounding down), so
// every machine and vector width gives the same bits.
//
// Image forms: 16-bit one-channel images, inner regions only; no padding is
// read; any tiling works since every sample is independent.
#include "engine/foundation/ImageBuffer.h"

#include <cstdint>

namespace Nv::IC::ICPP {

// 2^(a / 4096) as an integer, 1..65522; monotone non-decreasing. Below
// 0x1000 the fraction is lost (the result is 1).
constexpr uint16_t exp2_16u(uint16_t a) {
    const uint32_t n = uint32_t(a) >> 12;
    const uint32_t x = (uint32_t(a) & 0x0FFFu) << 4;  // fraction in 1/65536
    const uint32_t x2 = (x * x) >> 16;
    const uint32_t x3 = (x * x2) >> 16;
    // Cubic for 65536 x (2^fraction - 1); the coefficients sum to 65533.
    const uint32_t p = ((x * 45607u) >> 16) + ((x2 * 14741u) >> 16) + ((x3 * 5185u) >> 16);
    return uint16_t((1u << n) + ((p << n) >> 16));
}

// 4096 x log2(v) within 5 units, for v in 1..65535. The input 0 lies outside
// the logarithm's domain and is answered as for 1 (0).
constexpr uint16_t log2_16u(uint16_t v) {
    uint32_t m = v == 0 ? 1u : v;
    int32_t e = 15;
    // Normalise the mantissa into 32768..65535 in fixed stages.
    if (m <= 255u) { m <<= 8; e -= 8; }
    if (m <= 4095u) { m <<= 4; e -= 4; }
    if (m <= 16383u) { m <<= 2; e -= 2; }
    if (m < 32768u) { m <<= 1; e -= 1; }
    const uint32_t y = 2u * m - 65536u;  // mantissa fraction in 1/65536
    const uint32_t y2 = (y * y) >> 16;
    const uint32_t y3 = (y * y2) >> 16;
    // Cubic for 4096 x log2(1 + fraction); the coefficients give 32768 at a
    // mantissa of 2, so after >> 3 the fraction lies in 0..4095.
    const int32_t f = (int32_t((y * 46597u) >> 16) - int32_t((y2 * 19037u) >> 16) + int32_t((y3 * 5208u) >> 16)) >> 3;
    return uint16_t((e << 12) + f);
}

// (a + b) / 2 rounded down, the sum formed in 32 bits.
constexpr uint16_t avg_16u(uint16_t a, uint16_t b) {
    return uint16_t((uint32_t(a) + uint32_t(b)) >> 1);
}

// 65535 for values of 65535 or more and for NaN; 0 for values of 0 or less;
// otherwise the value itself (not rounded).
constexpr float ClampTo16u(float v) {
    if (!(v < 65535.0f)) return 65535.0f;
    if (v <= 0.0f) return 0.0f;
    return v;
}

constexpr int ClampTo16u(int v) {
    return v < 0 ? 0 : (v > 65535 ? 65535 : v);
}

// dst = log2_16u(avg_16u(s, 2 x offset modulo 65536)): the 4.12 log of
// (s + 2 offset) / 2. Extent: src's inner region.
void ConvertLinearToLog(const CImageBuffer* src, CImageBuffer* dst, int offset);

// In place: v = exp2_16u(v) over the inner region.
void ConvertLogToLinear(CImageBuffer* image);

}  // namespace Nv::IC::ICPP
