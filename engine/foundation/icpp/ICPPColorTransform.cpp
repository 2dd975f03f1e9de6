/*
 * Converts 16-bit RGB pixels to log-domain YCoCg floats and back, and reduces three-channel float
 * or 16-bit pixels to one robust luma sample. The conversions view both images' inner regions as
 * sample planes and walk them row by row, reading three samples per pixel. The inline helpers
 * supply the per-channel log, clamp and inverse steps and the luma formula. No state is kept
 * between calls.
 */
#include "engine/foundation/icpp/ICPPColorTransform.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#pragma GCC optimize("O3")

namespace Nv::IC::ICPP {
namespace {

// Adding 1024 keeps the log argument at 1024 or more, so x = 0 gives log2(1024) / 16 = 0.625. The
// min caps every input from 64511 up at 65535, just under a log of 1.
inline float LogChannel(uint16_t x) {
    return std::log2(float(std::min<int32_t>(int32_t(x) + 1024, 65535))) * 0.0625f;
}

inline float Clamp01(float v) {
    // NaN becomes 0, like any value below the range.
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// 2^(16 l) - 1024 for a clamped log; a log below 0.625 gives a negative
// difference, stored as 0.
inline uint16_t LinearChannel(float l) {
    // At the top of the clamped range, l = 1 gives exp2(16) - 1024 = 64512, which is inside the
    // 16-bit range and so kept.
    return detail::SaturateToU16(std::exp2(16.0f * l) - 1024.0f);
}

// Halving both pair sums and then the total equals (r + 2g + b + 4) / 4. For example, r = g = b =
// 1 gives (1.5 + 1.5 + 1) / 2 = 2.
inline double LumaOf(double r, double g, double b) {
    return (((r + g) + 1.0) * 0.5 + ((b + g) + 1.0) * 0.5 + 1.0) * 0.5;
}

// Clamping to the largest finite float before narrowing keeps a huge double from becoming
// infinity. NaN fails both tests and passes through as NaN.
inline float LumaToFloat(double l) {
    if (l < 0.0) return 0.0f;
    if (l > 3.4028234663852886e38) return 3.4028235e38f;
    return float(l);
}

}  // namespace

void ConvertRGBToYCoCg(const CImageBuffer* src, CImageBuffer* dst) {
    const auto s = detail::InnerPlane<const uint16_t>(src);
    const auto d = detail::InnerPlane<float>(dst);
    for (int32_t y = 0; y < s.height; ++y) {
        const uint16_t* in = s.Row(y);
        float* out = d.Row(y);
        for (int32_t x = 0; x < s.width; ++x, in += 3, out += 3) {
            const float lr = LogChannel(in[0]), lg = LogChannel(in[1]), lb = LogChannel(in[2]);
            // Oc is the red-blue difference, and t = lB + Oc/2 is the midpoint of the red and blue
            // logs. For a black pixel, all logs are 0.625, so Oc = Gc = 0 and Y = 0.625.
            const float oc = lr - lb;
            const float t = lb + 0.5f * oc;
            const float gc = lg - t;
            out[0] = t + 0.5f * gc;
            out[1] = oc;
            out[2] = gc;
        }
    }
}

void ConvertYCoCgToRGB(const CImageBuffer* src, CImageBuffer* dst) {
    const auto s = detail::InnerPlane<const float>(src);
    const auto d = detail::InnerPlane<uint16_t>(dst);
    for (int32_t y = 0; y < s.height; ++y) {
        const float* in = s.Row(y);
        uint16_t* out = d.Row(y);
        for (int32_t x = 0; x < s.width; ++x, in += 3, out += 3) {
            // Undoes the forward steps in reverse order: t = Y - Gc/2 recovers the red-blue
            // midpoint, then g, b and r follow. Red is rebuilt from the already clamped blue.
            const float t = in[0] - 0.5f * in[2];
            const float g = Clamp01(in[2] + t);
            const float b = Clamp01(t - 0.5f * in[1]);
            const float r = Clamp01(in[1] + b);
            out[0] = LinearChannel(r);
            out[1] = LinearChannel(g);
            out[2] = LinearChannel(b);
        }
    }
}

template <>
void ConvertToRobustLuma<float, float>(const CImageBuffer* src, CImageBuffer* dst) {
    const auto s = detail::InnerPlane<const float>(src);
    const auto d = detail::InnerPlane<float>(dst);
    for (int32_t y = 0; y < d.height; ++y) {
        const float* in = s.Row(y);
        float* out = d.Row(y);
        // The input pointer steps three floats per pixel while the output is indexed by x, so each
        // C3 row becomes a C1 row.
        for (int32_t x = 0; x < s.width; ++x, in += 3)
            out[x] = LumaToFloat(LumaOf(double(in[0]), double(in[1]), double(in[2])));
    }
}

template <>
void ConvertToRobustLuma<unsigned short, unsigned short>(const CImageBuffer* src, CImageBuffer* dst) {
    const auto s = detail::InnerPlane<const uint16_t>(src);
    const auto d = detail::InnerPlane<uint16_t>(dst);
    for (int32_t y = 0; y < d.height; ++y) {
        const uint16_t* in = s.Row(y);
        uint16_t* out = d.Row(y);
        // For 16-bit samples the double expression is exact and equals
        // (R + 2G + B + 4) / 4, truncated; only 65536 needs the clamp.
        for (int32_t x = 0; x < s.width; ++x) {
            // The largest sum, 4 x 65535 + 4 = 262144, fits easily in 32 bits. For example, R = 1,
            // G = 2, B = 3 gives 12 >> 2 = 3.
            const uint32_t l = (uint32_t(in[3 * x]) + 2u * in[3 * x + 1] + in[3 * x + 2] + 4u) >> 2;
            out[x] = uint16_t(l < 65535u ? l : 65535u);
        }
    }
}

// The two functions below give plain names to the two specialisations.
void ConvertToRobustLuma_32f(const CImageBuffer* src, CImageBuffer* dst) {
    ConvertToRobustLuma<float, float>(src, dst);
}

void ConvertToRobustLuma_16u(const CImageBuffer* src, CImageBuffer* dst) {
    ConvertToRobustLuma<unsigned short, unsigned short>(src, dst);
}

}  // namespace Nv::IC::ICPP
