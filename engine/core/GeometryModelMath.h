#pragma once
// Small numeric helpers shared by the geometry model's source files.
#include <cmath>

namespace Nv::IC::GeometryDetail {

// Truncation toward zero that stays defined for NaN (0) and for values
// beyond the int range (limited to +-2^30, far beyond any image, so that
// loops up to the result cannot overflow).
inline int TruncToInt(double v) {
    constexpr double kLimit = 1073741824.0;
    if (!(v == v)) return 0;
    if (v > kLimit) return int(kLimit);
    if (v < -kLimit) return -int(kLimit);
    return int(v);
}

// v limited to [lo, hi] for either order of the bounds; NaN stays NaN.
inline double Limit(double v, double a, double b) {
    const double lo = a < b ? a : b, hi = a < b ? b : a;
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

}  // namespace Nv::IC::GeometryDetail
