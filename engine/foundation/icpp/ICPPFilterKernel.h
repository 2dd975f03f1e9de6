#pragma once
// Convolution of an image's inner region with a caller-owned kernel:
// general 2-D kernels with a divisor, one-dimensional integer kernels along
// rows or columns, one-dimensional float kernels, and the fixed 3 x 3
// binomial blur.
//
// Kernels are applied as correlations: coefficient k multiplies the k-th
// pixel of the window counted from its left or top end. Output covers the
// source's inner w x h from the destination's inner top-left. Nothing here
// synthesises borders: a filter reaching r columns and s rows to each side
// reads source inner coordinates -r .. w-1+r and -s .. h-1+s from the
// padding, which the caller provides. Source and destination are different
// images. Any tiling works as long as each tile has that padding.
//
// Invalid arguments (anchor outside the kernel, null kernel, integer divisor
// below 1, a float divisor that stays below 1e-14 in magnitude) make a filter
// copy the source's inner region into the destination unchanged.
//
// Centring: the window of the centred members starts n/2 before the pixel
// (kw/2 and kh/2 for the 2-D ones), whatever the anchor; only the float row
// filter starts it at x - anchor. Kernel lengths are odd in every caller; an
// even length n reads exactly n taps (never kernel[n]).
//
// Saturation of float sums: 16u clamps to 0 .. 65535 and truncates; 16s
// clamps to -32768 .. 32767 and truncates; 32f clamps to 1.17549435e-38 ..
// 3.40282347e38 (so zero and negative sums come out as the smallest normal
// float); a NaN sum becomes the lower bound.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/icpp/ICPPTypes.h"

#include "Ostrel/Export.h"

#include <cstdint>

namespace Nv::IC::ICPP {

// 2-D integer kernel (row-major kh x kw): S = sum of kernel x sample in 64
// bits, f = 65536 / divisor (integer), v = (S x f) / 65536 truncated,
// clamped to 0..65535. A one-row kernel of odd width (anchor row 0) goes to
// FilterRow_T_C1R, else a one-column kernel of odd height (anchor column 0)
// to FilterCol_T_C1R.
OSTREL_EXPORT void Filter_16u_C1R(const CImageBuffer* src, CImageBuffer* dst, const int32_t* kernel,
                                  IppiSize kernelSize, IppiPoint anchor, int32_t divisor);
// 2-D float kernel; S accumulated in double, dst = float(S / divisor). A
// divisor below 1e-14 in magnitude is replaced by itself plus the kernel sum.
OSTREL_EXPORT void Filter_32f_C1R(const CImageBuffer* src, CImageBuffer* dst, const float* kernel,
                                  IppiSize kernelSize, IppiPoint anchor, float divisor);

// One-dimensional integer kernels, T = unsigned short or short. General
// rule: S in 64 bits, v = (S x f) / F truncated with F = 65536 (unsigned) or
// 32768 (signed) and f = F / divisor. Five taps with a power-of-two divisor:
// S shifted right arithmetically (a floor division).
template <class T>
void FilterRow_T_C1R(const CImageBuffer* src, CImageBuffer* dst, const int32_t* kernel, int32_t length,
                     int32_t anchor, int32_t divisor);
template <class T>
void FilterCol_T_C1R(const CImageBuffer* src, CImageBuffer* dst, const int32_t* kernel, int32_t length,
                     int32_t anchor, int32_t divisor);
extern template OSTREL_EXPORT void FilterRow_T_C1R<unsigned short>(const CImageBuffer*, CImageBuffer*,
                                                                   const int32_t*, int32_t, int32_t, int32_t);
extern template OSTREL_EXPORT void FilterRow_T_C1R<short>(const CImageBuffer*, CImageBuffer*, const int32_t*,
                                                          int32_t, int32_t, int32_t);
extern template OSTREL_EXPORT void FilterCol_T_C1R<unsigned short>(const CImageBuffer*, CImageBuffer*,
                                                                   const int32_t*, int32_t, int32_t, int32_t);
extern template OSTREL_EXPORT void FilterCol_T_C1R<short>(const CImageBuffer*, CImageBuffer*, const int32_t*,
                                                          int32_t, int32_t, int32_t);

// One-dimensional float kernels (no divisor: the kernel carries its
// normalisation). C1: T = short, unsigned short, float; C3: T = unsigned
// short, float (the three samples of a pixel filtered independently).
template <class T>
void FilterRow32f_T_C1R(const CImageBuffer* src, CImageBuffer* dst, const float* kernel, int32_t length,
                        int32_t anchor);
template <class T>
void FilterCol32f_T_C1R(const CImageBuffer* src, CImageBuffer* dst, const float* kernel, int32_t length,
                        int32_t anchor);
template <class T>
void FilterRow32f_T_C3R(const CImageBuffer* src, CImageBuffer* dst, const float* kernel, int32_t length,
                        int32_t anchor);
template <class T>
void FilterCol32f_T_C3R(const CImageBuffer* src, CImageBuffer* dst, const float* kernel, int32_t length,
                        int32_t anchor);
#define ICPP_DECLARE_FLOAT_FILTER(Name, T) \
    extern template void Name<T>(const CImageBuffer*, CImageBuffer*, const float*, int32_t, int32_t);
ICPP_DECLARE_FLOAT_FILTER(FilterRow32f_T_C1R, short)
ICPP_DECLARE_FLOAT_FILTER(FilterRow32f_T_C1R, unsigned short)
ICPP_DECLARE_FLOAT_FILTER(FilterRow32f_T_C1R, float)
ICPP_DECLARE_FLOAT_FILTER(FilterCol32f_T_C1R, short)
ICPP_DECLARE_FLOAT_FILTER(FilterCol32f_T_C1R, unsigned short)
ICPP_DECLARE_FLOAT_FILTER(FilterCol32f_T_C1R, float)
ICPP_DECLARE_FLOAT_FILTER(FilterRow32f_T_C3R, unsigned short)
ICPP_DECLARE_FLOAT_FILTER(FilterRow32f_T_C3R, float)
ICPP_DECLARE_FLOAT_FILTER(FilterCol32f_T_C3R, unsigned short)
ICPP_DECLARE_FLOAT_FILTER(FilterCol32f_T_C3R, float)
#undef ICPP_DECLARE_FLOAT_FILTER

// 3 x 3 binomial blur (1 2 1 / 2 4 2 / 1 2 1, 32-bit sums). C1 rounds
// ((sum + 8) >> 4); C3 truncates (sum >> 4). Reads one pixel of padding on
// every side; no checks.
OSTREL_EXPORT void FilterGauss3x3_16u_C1R(const CImageBuffer* src, CImageBuffer* dst);
OSTREL_EXPORT void FilterGauss3x3_16u_C3R(const CImageBuffer* src, CImageBuffer* dst);

}  // namespace Nv::IC::ICPP
