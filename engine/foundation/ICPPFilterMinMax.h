#pragma once
// Minimum and maximum (rank) filters of an engine image's inner region.
//
// Separable forms, FilterMin_T_CNR / FilterMax_T_CNR and their one-radius
// wrappers: the same two passes and the same padding as the box filters
// (ICPPFilterBox.h): pass 1 writes scratch rows -ry .. h-1+ry from source
// columns -rx .. w-1+rx, pass 2 writes the destination's w x h inner region
// only. Source and destination may be one image; the scratch image differs
// from both. Each pass scans its 2r + 1 samples from the left (top) end,
// starting from the neutral value (maximum: -3.40282347e38 or 0; minimum:
// 3.40282347e38 or 65535), and a sample replaces the running value only when
// it is strictly larger (smaller). So NaN samples never win, the neutral
// value comes out of a window with nothing beyond it (all NaN or infinite
// the wrong way), and between +0 and -0 the first one met stays.
// A negative ry means ry = rx; rx below 1 copies the source's inner region
// to the destination unchanged.
//
// Windowed signed 16-bit forms, FilterMin_16s_C1R / FilterMax_16s_C1R: no
// scratch image; dst(x, y) is the minimum (maximum) of source rows
// y - ay .. y - ay + mh - 1 and columns x - ax .. x - ax + mw - 1, so anchor
// {0, 0} puts the pixel at the window's top-left. The source needs ax columns
// left, mw - 1 - ax right, ay rows above and mh - 1 - ay rows below; source
// and destination must be different images. An anchor outside the mask
// (ax not in 0 .. mw-1 or ay not in 0 .. mh-1) copies the source.
//
// Padding, scratch size and sample types are not checked. Any tiling works
// when every tile has the padding above.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/icpp/ICPPTypes.h"

#include "Ostrel/Export.h"

#include <cstdint>

namespace Nv::IC::ICPP {

// Instances: <float, 1> (format 14) and <unsigned short, 1> (formats 13, 1).
template <class T, int N>
void FilterMax_T_CNR(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx, int32_t ry);
template <class T, int N>
void FilterMin_T_CNR(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx, int32_t ry);
extern template void FilterMax_T_CNR<float, 1>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t);
extern template void FilterMax_T_CNR<unsigned short, 1>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t,
                                                        int32_t);
extern template void FilterMin_T_CNR<float, 1>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t);
extern template void FilterMin_T_CNR<unsigned short, 1>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t,
                                                        int32_t);

// ry = rx = r.
void FilterMax_32f_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, uint16_t r);
OSTREL_EXPORT void FilterMin_32f_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, uint16_t r);
// Unsigned 16-bit, ry = rx = r.
void FilterMax_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, uint16_t r);
void FilterMin_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, uint16_t r);

// Signed 16-bit samples (in a 2-byte format), mask {mw, mh}, anchor {ax, ay}.
void FilterMin_16s_C1R(CImageBuffer* src, CImageBuffer* dst, IppiSize mask, IppiPoint anchor);
void FilterMax_16s_C1R(CImageBuffer* src, CImageBuffer* dst, IppiSize mask, IppiPoint anchor);

}  // namespace Nv::IC::ICPP
