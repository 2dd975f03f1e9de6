#pragma once
// Box (mean) filters: every inner pixel of the destination becomes the mean
// of the (2 rx + 1) x (2 ry + 1) source pixels centred on it.
//
// Separable, through a caller-owned scratch image of the same sample type:
//   pass 1 (rows): scratch(x, y) = mean of src(x - rx .. x + rx, y) for
//     x = 0 .. w-1 and y = -ry .. h-1+ry, so the source needs rx columns and
//     ry rows of padding and the scratch image the source's inner size with
//     at least ry rows of padding above and below;
//   pass 2 (columns): dst(x, y) = mean of scratch(x, y - ry .. y + ry) for
//     the w x h inner region only; the destination's padding is never
//     written.
// w x h is the source's inner size. Source and destination may be the same
// image (pass 2 starts after pass 1 has read the whole source); the scratch
// image must differ from both. Any tiling works when every tile has the
// padding above; a scratch image belongs to one call at a time.
//
// Rounding, which fixes every output bit:
//   radius 1 along a pass: ((0 + left) + centre) + right in double, then
//     16u: (sum + 1) / 3 truncated (the rounded mean); float: sum / 3;
//   radius above 1: a running sum in double (the window's first sum taken
//     from the left end; then, per step, the leaving sample subtracted before
//     the entering one is added), divided by 2r + 1: 16u truncated (the
//     floored mean), 32f rounded to float, 64f as it is;
//   radius 0 (ry only): pass 2 copies the scratch rows.
// 16-bit sums are whole numbers below 2^32, which double holds exactly, so
// the 16u filters compute them in integers with the same results.
//
// A negative ry means ry = rx. rx below 1, or a radius above 32767 (the
// divisor 2r + 1 must stay a 16-bit value), copies the source's inner region
// to the destination unchanged. Nothing else is checked: padding, scratch
// size and sample types are the caller's.
#include "engine/foundation/ImageBuffer.h"

#include "Ostrel/Export.h"

#include <cstdint>

namespace Nv::IC::ICPP {

// One channel, unsigned 16-bit samples (formats 13 or 1).
void FilterBox_16u_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx, int32_t ry);
// One channel, float (format 14); ry = rx = r.
void FilterBox_32f_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t r);
// One channel, double (an image of format 20, 8 bytes per pixel); ry = rx = r.
OSTREL_EXPORT void FilterBox_64f_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t r);

// N interleaved channels filtered independently. Instances: <unsigned
// short, 3> (format 3) and <float, 3> (format 4).
template <class T, int N>
void FilterBox_T_CNR(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx, int32_t ry);
extern template void FilterBox_T_CNR<unsigned short, 3>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t,
                                                        int32_t);
extern template void FilterBox_T_CNR<float, 3>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t);

// The three-channel forms with ry = rx = r.
OSTREL_EXPORT void FilterBox_16u_C3R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t r);
void FilterBox_32f_C3R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t r);

}  // namespace Nv::IC::ICPP
