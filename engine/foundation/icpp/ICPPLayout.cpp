/*
 * Provides fills, a two-image blend, transposition and interleaved/planar conversions for image
 * buffers. Each routine builds row views with detail::InnerPlane, or detail::WholePlane for the
 * blend, and walks them row by row with its own stride. Transposition goes through one shared
 * tiled template.
 */
#include "engine/foundation/icpp/ICPPLayout.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#include <algorithm>
#include <cstdint>

#pragma GCC optimize("O3")

namespace Nv::IC::ICPP {
namespace {

// Square tiles keep both the rows read and the rows written in cache.
constexpr int32_t kTransposeTile = 32;

// Walks the source in 32 x 32 tiles, reading each source row in order and scattering pixel x of it
// to destination row x at column y, all C samples together. For a width of 70, the column tiles
// are 0..31, 32..63 and 64..69.
template <class T, int C>
void TransposeInner(const CImageBuffer* src, CImageBuffer* dst) {
    const auto s = detail::InnerPlane<const T>(src);
    const auto d = detail::InnerPlane<T>(dst);
    for (int32_t y0 = 0; y0 < s.height; y0 += kTransposeTile) {
        const int32_t y1 = std::min(s.height, y0 + kTransposeTile);
        for (int32_t x0 = 0; x0 < s.width; x0 += kTransposeTile) {
            const int32_t x1 = std::min(s.width, x0 + kTransposeTile);
            for (int32_t y = y0; y < y1; ++y) {
                const T* in = s.Row(y);
                for (int32_t x = x0; x < x1; ++x) {
                    T* out = d.Row(x) + ptrdiff_t(y) * C;
                    for (int c = 0; c < C; ++c) out[c] = in[ptrdiff_t(x) * C + c];
                }
            }
        }
    }
}

}  // namespace

// Each row gets FlatWidth samples, so every channel of a multi-channel image gets the same value.
template <class T>
void Set_T_C1R(T value, CImageBuffer* image) {
    const auto p = detail::InnerPlane<T>(image);
    const int64_t n = p.FlatWidth();
    for (int32_t y = 0; y < p.height; ++y) std::fill_n(p.Row(y), n, value);
}
template void Set_T_C1R<unsigned short>(unsigned short, CImageBuffer*);
template void Set_T_C1R<float>(float, CImageBuffer*);

template <class T>
void MixBuffers(const CImageBuffer* a, const CImageBuffer* b, CImageBuffer* dst, float t) {
    // The blend runs only for t from 0.01 to 0.99 inclusive. The two early returns copy inner
    // regions only, while the blend covers whole buffers.
    if (t > 0.99f) {
        dst->CopyRect(b);
        return;
    }
    if (t < 0.01f) {
        dst->CopyRect(a);
        return;
    }
    // Weights u and t sum to 1. For example, t = 0.25, a = 1000 and b = 2000 give 750 + 500 =
    // 1250.
    const float u = 1.0f - t;
    const auto pa = detail::WholePlane<const T>(a);
    const auto pb = detail::WholePlane<const T>(b);
    const auto pd = detail::WholePlane<T>(dst);
    const int64_t n = pd.FlatWidth();
    for (int32_t y = 0; y < pd.height; ++y) {
        const T* ra = pa.Row(y);
        const T* rb = pb.Row(y);
        T* rd = pd.Row(y);
        for (int64_t i = 0; i < n; ++i) rd[i] = detail::SaturateToU16(float(ra[i]) * u + float(rb[i]) * t);
    }
}
template void MixBuffers<unsigned short>(const CImageBuffer*, const CImageBuffer*, CImageBuffer*, float);

void Transpose_16u_C3R(const CImageBuffer* src, CImageBuffer* dst) {
    TransposeInner<uint16_t, 3>(src, dst);
}

void Transpose_32f_C1R(const CImageBuffer* src, CImageBuffer* dst) {
    TransposeInner<float, 1>(src, dst);
}

// Only src's inner extent is used. Plane 0's inner width and height are not checked against it.
void Copy_32f_C3P3R(const CImageBuffer* src, CImageBuffer* plane0, CImageBuffer* plane1, CImageBuffer* plane2) {
    const auto s = detail::InnerPlane<const float>(src);
    const auto p0 = detail::InnerPlane<float>(plane0);
    float* const b1 = reinterpret_cast<float*>(plane1->GetInnerTopLeft());
    float* const b2 = reinterpret_cast<float*>(plane2->GetInnerTopLeft());
    for (int32_t y = 0; y < s.height; ++y) {
        const float* in = s.Row(y);
        float* o0 = p0.Row(y);
        // p0.stride is added to a float pointer, so it counts floats. Planes 1 and 2 must
        // therefore have the same row layout as plane 0.
        float* o1 = b1 + y * p0.stride;
        float* o2 = b2 + y * p0.stride;
        for (int32_t x = 0; x < s.width; ++x) {
            o0[x] = in[3 * x + 0];
            o1[x] = in[3 * x + 1];
            o2[x] = in[3 * x + 2];
        }
    }
}

void Copy_32f_P3C3R(const CImageBuffer* plane0, const CImageBuffer* plane1, const CImageBuffer* plane2,
                    CImageBuffer* dst) {
    const auto p0 = detail::InnerPlane<const float>(plane0);
    const float* const b1 = reinterpret_cast<const float*>(plane1->GetInnerTopLeft());
    const float* const b2 = reinterpret_cast<const float*>(plane2->GetInnerTopLeft());
    const auto d = detail::InnerPlane<float>(dst);
    for (int32_t y = 0; y < p0.height; ++y) {
        const float* i0 = p0.Row(y);
        const float* i1 = b1 + y * p0.stride;
        const float* i2 = b2 + y * p0.stride;
        float* out = d.Row(y);
        for (int32_t x = 0; x < p0.width; ++x) {
            out[3 * x + 0] = i0[x];
            out[3 * x + 1] = i1[x];
            out[3 * x + 2] = i2[x];
        }
    }
}

}  // namespace Nv::IC::ICPP
