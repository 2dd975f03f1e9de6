#pragma once
// Separable Gaussian blur and its kernel builder.
//
// FilterGauss_T_C1R / _C3R(src, dst, scratch, rx, ry, sigma): the vertical
// pass (2 ry + 1 taps) runs first, from src into scratch over src's inner
// region widened by rx columns on each side; the horizontal pass (2 rx + 1
// taps) then runs from scratch into dst's inner region. Both passes are the
// float-kernel filters of ICPPFilterKernel.h (single precision, taps summed
// in order, sums saturated into T), so for integer T the intermediate is
// saturated and truncated too.
//   - Padding read: src rows -ry .. h-1+ry and columns -rx .. w-1+rx.
//   - scratch: the source's inner size with at least rx columns of padding
//     on each side, distinct from src and dst; src and dst may be the same
//     image (dst is first written by the horizontal pass).
//   - sigma > 0 serves both axes; otherwise (0, negative, NaN) each axis uses
//     0.6 x its own radius.
//   - Radii outside 0 .. 255 copy the source's inner region unchanged; a
//     radius of 0 is the identity kernel {1}.
// Any tiling works when each tile has the padding above; a scratch image
// belongs to one call.
#include "engine/foundation/ImageBuffer.h"

#include <cstdint>

namespace Nv::IC::ICPP {

template <class T>
void FilterGauss_T_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t radiusX,
                       int32_t radiusY, float sigma);
template <class T>
void FilterGauss_T_C3R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t radiusX,
                       int32_t radiusY, float sigma);
extern template void FilterGauss_T_C1R<short>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t,
                                              float);
extern template void FilterGauss_T_C1R<unsigned short>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t,
                                                       int32_t, float);
extern template void FilterGauss_T_C1R<float>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t,
                                              float);
extern template void FilterGauss_T_C3R<unsigned short>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t,
                                                       int32_t, float);
extern template void FilterGauss_T_C3R<float>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t,
                                              float);

}  // namespace Nv::IC::ICPP

// kernel[i + r] = exp(-i^2 / (2 sigma^2)) for i = -r .. r (exponent in
// double), then every value times float(1 / double sum of the stored
// values), in single precision. r < 0 writes nothing. A sigma that is not
// above 0 (or NaN) gives the limit of a vanishing sigma: 1 at the centre, 0
// elsewhere.
void GetGaussianKernel(float* kernel, int32_t radius, double sigma);
