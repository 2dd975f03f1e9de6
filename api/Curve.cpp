// Curve: n zeroed samples.
#include "Ostrel/Curve.h"

#include <stdexcept>

namespace Nv::Ostrel {

Curve::Curve(int n) {
    if (n < 0) throw std::length_error("Curve: negative sample count");
    x.assign(static_cast<size_t>(n), 0.0);
    y.assign(static_cast<size_t>(n), 0.0);
}

} // namespace Nv::Ostrel
