#pragma once
// Noise-model values of the demosaicing passes.
//
// The 20 dB signal level T is the signal at which the noise model (variance
// a^2 + b S) gives a signal-to-noise ratio of 10:
// T = 50 (b + sqrt(4 a^2 / 100 + b^2)). The estimates divide by multiples of
// T, so a level that is not above 0 (a = b = 0, or NaN) is taken as one code
// value.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Nv::IC::Demosaic {

inline float FloorSignalLevel(float T) { return T > 0.0f ? T : 1.0f; }

// Green pass: single precision, capped at 65536.
inline float GreenPassSignalLevel(float a, float b) {
    const float T = 50.0f * (b + std::sqrt(4.0f * (a * a) / 100.0f + b * b));
    return FloorSignalLevel(T > 65536.0f ? 65536.0f : T);
}

// Red/blue pass: the radicand in double precision, the root in single
// precision, capped at 65535.
inline float RedBluePassSignalLevel(float a, float b) {
    const double radicand = 4.0 * (double(a) * double(a)) / 100.000001 + double(b) * double(b);
    const float T = 50.0f * (b + std::sqrt(float(radicand)));
    return FloorSignalLevel(T > 65535.0f ? 65535.0f : T);
}

// The black level on the 16-bit scale as a float, limited to +-65535 so that
// the classifier's fixed-point offsets stay in range.
inline float BlackLevel(int32_t level) { return float(std::clamp<int32_t>(level, -65535, 65535)); }

}  // namespace Nv::IC::Demosaic
