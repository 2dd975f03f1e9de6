#pragma once
// Internal: the one-dimensional float-kernel passes shared by the kernel
// filters and the separable Gaussian. They work on planes (ICPPCommon.h) so
// the Gaussian can run them over a region widened into the padding without
// touching the caller's image records.
#include "engine/foundation/icpp/ICPPCommon.h"

namespace Nv::IC::ICPP::detail {

// dst(x, y) = sum over m = 0 .. n-1 of kernel[m] x src(x + first + m, y), per
// channel (neighbours C samples apart), over src.width x src.height pixels.
// Products and sum in single precision in the order m = 0, 1, ...; the sum is
// saturated into T (see ICPPFilterKernel.h).
template <class T, int C>
void FloatRowPass(const Plane<const T>& src, const Plane<T>& dst, const float* kernel, int32_t n, int32_t first);

// dst(x, y) = sum over m = 0 .. n-1 of kernel[m] x src(x, y + first + m),
// same order and saturation.
template <class T, int C>
void FloatColPass(const Plane<const T>& src, const Plane<T>& dst, const float* kernel, int32_t n, int32_t first);

}  // namespace Nv::IC::ICPP::detail
