#pragma once
// Sample-type conversions over flat rows (channels x inner width samples by
// inner height rows; extent = dst's inner region). Source and destination
// are distinct images; no padding is read; any tiling works.
//
// A scale of exactly 1 converts without a multiplication; any other scale
// gives v = float(s) x scale in single precision (a 32-bit sample is first
// rounded to the nearest float). Saturation into the destination:
//   16u: below 0 and NaN give 0, above 65535 gives 65535, else truncation;
//   32u: below 0 and NaN give 0, 2^32 or more gives 4294967295, else
//        truncation;
//   32f: clamped to +-3.4028235e38 (an infinity becomes the largest finite
//        float of its sign; NaN stays NaN).
#include "engine/foundation/ImageBuffer.h"

namespace Nv::IC::ICPP {

// Instances: <unsigned short, float>, <float, unsigned short>,
// <unsigned short, unsigned int>, <unsigned int, unsigned short>.
template <class S, class D>
void Convert(const CImageBuffer* src, CImageBuffer* dst, float scale);
extern template void Convert<unsigned short, float>(const CImageBuffer*, CImageBuffer*, float);
extern template void Convert<float, unsigned short>(const CImageBuffer*, CImageBuffer*, float);
extern template void Convert<unsigned short, unsigned int>(const CImageBuffer*, CImageBuffer*, float);
extern template void Convert<unsigned int, unsigned short>(const CImageBuffer*, CImageBuffer*, float);

void Convert_16u_32f(const CImageBuffer* src, CImageBuffer* dst, float scale);
void Convert_32f_16u(const CImageBuffer* src, CImageBuffer* dst, float scale);
void Convert_16u_32u(const CImageBuffer* src, CImageBuffer* dst);
void Convert_32u_16u(const CImageBuffer* src, CImageBuffer* dst);

}  // namespace Nv::IC::ICPP
