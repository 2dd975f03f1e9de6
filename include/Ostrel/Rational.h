#pragma once
// Rational: a signed fraction, as RATIONAL and SRATIONAL tags hold it and as
// the GPS altitude and the inertial angles are given.
#include <string>

#include "Ostrel/Export.h"

namespace Nv::Ostrel {

struct OSTREL_EXPORT Rational {
    int numerator = 0;
    int denominator = 0;

    // numerator / denominator in double arithmetic (a zero denominator gives
    // an infinity, or not-a-number for 0 / 0).
    double DoubleValue() const;

    // "1 / 3": both numbers as decimal ints.
    std::string ToString() const;
};

} // namespace Nv::Ostrel
