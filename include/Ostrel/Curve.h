#pragma once
// Curve: a sampled tone curve, the abscissae in x and the curve's values in
// y, both of the same length.
#include <vector>

#include "Ostrel/Export.h"

namespace Nv::Ostrel {

struct OSTREL_EXPORT Curve {
    std::vector<double> x;
    std::vector<double> y;

    // n samples, all 0.0 (n = 0: two empty vectors). A negative n throws
    // SdkException code 21 "Failed to generate LUT"; samples that cannot be
    // allocated code 13.
    explicit Curve(int n);
};

} // namespace Nv::Ostrel
