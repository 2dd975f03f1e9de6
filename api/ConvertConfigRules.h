#pragma once
// The value rules shared by the recipe's setters: clamping into a published
// range and the "counts as a change" test that sets an enabled flag.
#include <algorithm>
#include <cmath>

#include "Ostrel/ValueTypes.h"

namespace Nv::Ostrel::detail {

// max(minimum, min(maximum, x)) in the range's own type.
inline float Clamp(float x, const FloatRange& r) { return std::max(r.minimum, std::min(r.maximum, x)); }
inline double Clamp(double x, const DoubleRange& r) { return std::max(r.minimum, std::min(r.maximum, x)); }
inline int Clamp(int x, const IntRange& r) { return std::max(r.minimum, std::min(r.maximum, x)); }

// Whether x counts as a change against the range's default: the difference
// exceeds a ten-thousandth of x itself, in double precision. The tolerance
// is relative to x, so every negative x counts, and x = 0 counts only where
// the default is not 0.
inline bool Differs(float x, const FloatRange& r) {
    const double value = x;
    return std::fabs(value - double(r.defaultValue)) > 0.0001 * value;
}

} // namespace Nv::Ostrel::detail
