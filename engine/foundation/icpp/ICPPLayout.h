#pragma once
// Fill, blend, transposition and planar / interleaved copies.
//
// Inner regions only, except the blending branch of MixBuffers, which works
// on the whole buffers (padding included). No padding is read. Transposition
// and the planar copies need distinct source and destination images; the
// caller sizes the destination (transposed size; planes matching the
// interleaved image).
#include "engine/foundation/ImageBuffer.h"

namespace Nv::IC::ICPP {

// Every sample of every flat inner row (channels x inner width) = value.
// Instances: unsigned short, float.
template <class T>
void Set_T_C1R(T value, CImageBuffer* image);
extern template void Set_T_C1R<unsigned short>(unsigned short, CImageBuffer*);
extern template void Set_T_C1R<float>(float, CImageBuffer*);

// 16-bit blend of a and b into dst: t above 0.99 copies b's inner region,
// t below 0.01 copies a's (CImageBuffer::CopyRect); otherwise, over the
// whole buffers (dst's full height and width, each image from its data
// pointer with its own stride), dst = a (1 - t) + b t in float, truncated.
// Instance: unsigned short.
template <class T>
void MixBuffers(const CImageBuffer* a, const CImageBuffer* b, CImageBuffer* dst, float t);
extern template void MixBuffers<unsigned short>(const CImageBuffer*, const CImageBuffer*, CImageBuffer*, float);

// Source pixel (column x, row y) -> destination (column y, row x); the
// destination holds h columns and w rows of the source's w x h.
void Transpose_16u_C3R(const CImageBuffer* src, CImageBuffer* dst);
void Transpose_32f_C1R(const CImageBuffer* src, CImageBuffer* dst);

// Sample k of each source pixel goes to plane k (extent: src); all three
// planes are stepped with plane0's row stride.
void Copy_32f_C3P3R(const CImageBuffer* src, CImageBuffer* plane0, CImageBuffer* plane1, CImageBuffer* plane2);
// Plane k gives sample k of each destination pixel (extent: plane0); all
// three planes are stepped with plane0's row stride.
void Copy_32f_P3C3R(const CImageBuffer* plane0, const CImageBuffer* plane1, const CImageBuffer* plane2,
                    CImageBuffer* dst);

}  // namespace Nv::IC::ICPP
