#pragma once
// Small value helpers shared by the white-balance operation's source files.
#include <algorithm>
#include <cstdint>

namespace Nv::IC::WhiteBalanceSupport {

struct Triple {
    float r, g, b;
};

// Divides the triple by its smallest component and caps each at `cap`.
// A triple whose smallest component is not positive cannot be normalised
// and is left as it is (false).
inline bool NormaliseToMin(Triple& t, float cap) {
    const float m = std::min(t.r, std::min(t.g, t.b));
    if (!(m > 0.0f)) return false;
    t.r = std::min(t.r / m, cap);
    t.g = std::min(t.g / m, cap);
    t.b = std::min(t.b / m, cap);
    return true;
}

// trunc(v) as an int when it fits; NaN and values out of range fail.
inline bool TruncToInt(double v, int32_t& out) {
    if (!(v > -2147483648.0 && v < 2147483648.0)) return false;
    out = int32_t(v);
    return true;
}

inline bool InChromaticityTriangle(float x, float y) {
    return x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f && x + y <= 1.0f;
}

}  // namespace Nv::IC::WhiteBalanceSupport
