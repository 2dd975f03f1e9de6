/*
 * Element-wise arithmetic over engine images, built on two row templates. Binary applies a
 * two-argument lambda across rows of a and b into out; Unary applies a one-argument lambda from
 * src into dst. Both take the row count and per-row element count from one plane, so the other
 * images must be at least that large. Squaring of 16-bit samples and the three-channel constant
 * multiply have their own loops.
 */
#include "engine/foundation/icpp/ICPPArithmetic.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#pragma GCC optimize("O3")

namespace Nv::IC::ICPP {
namespace {

using detail::InnerPlane;

// out[i] = op(a[i], b[i]) over flat rows of `extent`. When out is a itself
// (the in-place forms) the loop runs on one pointer, which the compiler can
// vectorise without an overlap test.
template <class T, class Op>
void Binary(const CImageBuffer* a, const CImageBuffer* b, CImageBuffer* out, const CImageBuffer* extent, Op op) {
    const auto pa = InnerPlane<const T>(a);
    const auto pb = InnerPlane<const T>(b);
    const auto po = InnerPlane<T>(out);
    const auto pe = InnerPlane<const T>(extent);
    // Rows and the per-row element count come from extent alone. Every caller here passes the
    // destination, and channels enter only through FlatWidth.
    const int64_t n = pe.FlatWidth();
    for (int32_t y = 0; y < pe.height; ++y) {
        const T* ra = pa.Row(y);
        const T* rb = pb.Row(y);
        T* ro = po.Row(y);
        // When out aliases a but not b, the update reads and writes through one restrict pointer.
        // If out, a and b are all the same row, the general loop runs instead.
        if (ro == ra && ro != rb) {
            T* __restrict io = ro;
            const T* __restrict in = rb;
            for (int64_t i = 0; i < n; ++i) io[i] = op(io[i], in[i]);
        } else {
            for (int64_t i = 0; i < n; ++i) ro[i] = op(ra[i], rb[i]);
        }
    }
}

template <class T, class Op>
void Unary(const CImageBuffer* src, CImageBuffer* dst, Op op) {
    const auto ps = InnerPlane<const T>(src);
    const auto pd = InnerPlane<T>(dst);
    const int64_t n = pd.FlatWidth();
    for (int32_t y = 0; y < pd.height; ++y) {
        const T* rs = ps.Row(y);
        T* rd = pd.Row(y);
        // In place, the loop works on the single row pointer; distinct rows take the
        // restrict-qualified path.
        if (rs == rd) {
            for (int64_t i = 0; i < n; ++i) rd[i] = op(rd[i]);
        } else {
            const T* __restrict in = rs;
            T* __restrict out = rd;
            for (int64_t i = 0; i < n; ++i) out[i] = op(in[i]);
        }
    }
}

}  // namespace

void Sqr_16u_C1RSfs(const CImageBuffer* src, CImageBuffer* dst, uint32_t shift) {
    const auto ps = InnerPlane<const uint16_t>(src);
    const auto pd = InnerPlane<uint16_t>(dst);
    for (int32_t y = 0; y < pd.height; ++y) {
        const uint16_t* in = ps.Row(y);
        uint16_t* out = pd.Row(y);
        // Shifting a 32-bit value by 32 or more is undefined in C++, so such shifts write zeros
        // instead.
        if (shift > 31) {
            for (int32_t x = 0; x < ps.width; ++x) out[x] = 0;
            continue;
        }
        for (int32_t x = 0; x < ps.width; ++x) {
            const uint32_t s = in[x];
            // The square always fits in 32 bits (65535² < 2³²), and after the shift only the low
            // 16 bits are kept. For example, 1000 with shift 8 gives 1000000 >> 8 = 3906, while
            // 300 with shift 0 gives 90000, which is stored as 24464.
            out[x] = uint16_t((s * s) >> shift);
        }
    }
}

void Sqr_32f_C3R(const CImageBuffer* src, CImageBuffer* dst) {
    Unary<float>(src, dst, [](float v) { return v * v; });
}

void Sqr_32f_C3IR(CImageBuffer* image) {
    Unary<float>(image, image, [](float v) { return v * v; });
}

void SqrDif_32f_C1R(const CImageBuffer* a, const CImageBuffer* b, CImageBuffer* dst) {
    Binary<float>(a, b, dst, dst, [](float x, float y) {
        const float d = x - y;
        return d * d;
    });
}

void Max_16u_C1IR(const CImageBuffer* src, CImageBuffer* srcdst) {
    // srcdst is both a and out, so Binary's in-place branch runs; on a tie the destination value
    // is kept.
    Binary<uint16_t>(srcdst, src, srcdst, srcdst, [](uint16_t d, uint16_t s) { return d < s ? s : d; });
}

void Min_16u_C1IR(const CImageBuffer* src, CImageBuffer* srcdst) {
    Binary<uint16_t>(srcdst, src, srcdst, srcdst, [](uint16_t d, uint16_t s) { return s < d ? s : d; });
}

void Add_32f_C1IR(const CImageBuffer* src, CImageBuffer* srcdst) {
    Binary<float>(srcdst, src, srcdst, srcdst, [](float d, float s) { return d + s; });
}

void Sub_32f_C1IR(const CImageBuffer* src, CImageBuffer* srcdst) {
    Binary<float>(srcdst, src, srcdst, srcdst, [](float d, float s) { return d - s; });
}

void Sub_32f_C3R(const CImageBuffer* a, const CImageBuffer* b, CImageBuffer* dst) {
    Binary<float>(a, b, dst, dst, [](float x, float y) { return x - y; });
}

void Mul_32f_C1IR(const CImageBuffer* src, CImageBuffer* srcdst) {
    Binary<float>(srcdst, src, srcdst, srcdst, [](float d, float s) { return d * s; });
}

void Div_32f_C1IR(const CImageBuffer* src, CImageBuffer* srcdst) {
    Binary<float>(srcdst, src, srcdst, srcdst, [](float d, float s) { return d / s; });
}

void AddC_32f_C1IR(float c, CImageBuffer* image) {
    Unary<float>(image, image, [c](float v) { return v + c; });
}

void MulC_32f_C1IR(float c, CImageBuffer* image) {
    Unary<float>(image, image, [c](float v) { return v * c; });
}

void MulC_32f_C1R(float c, const CImageBuffer* src, CImageBuffer* dst) {
    Unary<float>(src, dst, [c](float v) { return v * c; });
}

void MulC_32f_C3R(float c0, float c1, float c2, const CImageBuffer* src, CImageBuffer* dst) {
    // Unlike the other functions, this walks WholePlane rather than InnerPlane, using dst's width
    // in pixels and three floats per pixel.
    const auto ps = detail::WholePlane<const float>(src);
    const auto pd = detail::WholePlane<float>(dst);
    for (int32_t y = 0; y < pd.height; ++y) {
        const float* in = ps.Row(y);
        float* out = pd.Row(y);
        for (int32_t x = 0; x < pd.width; ++x) {
            out[3 * x + 0] = in[3 * x + 0] * c0;
            out[3 * x + 1] = in[3 * x + 1] * c1;
            out[3 * x + 2] = in[3 * x + 2] * c2;
        }
    }
}

}  // namespace Nv::IC::ICPP
