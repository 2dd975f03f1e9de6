#include "engine/foundation/icpp/ICPPDct.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#include <immintrin.h>

#pragma GCC optimize("O3")
// The 256-bit helpers below are always inlined into the AVX2 copies and
// never called across a boundary, so the ABI note about returning them
// without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Nv::IC::DCT {
namespace {

// Four columns of a block side by side (eight in the AVX2 copy of the
// 16-point passes); the operators act lane by lane with the same IEEE
// single-precision rounding as scalar code, and the build never fuses a
// multiply with an add, so every width gives the same bits.
using V = __m128;
using W = __m256;

ICPP_ALWAYS_INLINE V Load(const float* p) { return _mm_loadu_ps(p); }
ICPP_ALWAYS_INLINE void Store(float* p, V v) { _mm_storeu_ps(p, v); }
ICPP_ALWAYS_INLINE V Splat(float c) { return _mm_set1_ps(c); }

// The generic passes below name their vector type T; Splat and the loads
// and stores are picked by it.
template <class T>
ICPP_ALWAYS_INLINE T SplatOf(float c) {
    if constexpr (sizeof(T) == 16) return _mm_set1_ps(c);
    else return T{c, c, c, c, c, c, c, c};
}
template <class T>
ICPP_ALWAYS_INLINE T LoadOf(const float* p) {
    if constexpr (sizeof(T) == 16) return _mm_loadu_ps(p);
    else {
        T v;
        __builtin_memcpy(&v, p, sizeof(T));
        return v;
    }
}
template <class T>
ICPP_ALWAYS_INLINE void StoreOf(float* p, T v) {
    __builtin_memcpy(p, &v, sizeof(T));
}

// Constants of the 8-point passes. The 16-point even part is the 8-point
// transform divided by sqrt(2); it runs the same operations with the
// final scale factors divided by sqrt(2).
struct Scale8 {
    float dc;    // 1/sqrt(8)
    float c2;    // cos(pi/8)/2
    float s2;    // sin(pi/8)/2
    float odd;   // 1/sqrt(8)
    float half;  // inverse: final 1/sqrt(2)
    float j;     // inverse: 0.25
    float m;     // inverse: 1/sqrt(8)
};
constexpr Scale8 kScale8{0.35355338f, 0.46193975f, 0.19134171f, 0.35355338f, 0.70710677f, 0.25f, 0.35355338f};
constexpr Scale8 kScale16Even{0.25f, 0.32664075f, 0.13529903f, 0.25f, 0.5f, 0.17677669f, 0.25f};

constexpr float kR2 = 1.4142135f;   // sqrt(2)
constexpr float kC1 = 1.3870399f;   // sqrt(2) cos(pi/16)
constexpr float kS1 = 0.27589938f;  // sqrt(2) sin(pi/16)
constexpr float kC3 = 1.1758755f;   // sqrt(2) cos(3 pi/16)
constexpr float kS3 = 0.78569496f;  // sqrt(2) sin(3 pi/16)
constexpr float kC6 = 1.306563f;    // sqrt(2) cos(pi/8)
constexpr float kS6 = 0.5411961f;   // sqrt(2) sin(pi/8)
constexpr float kInvR2 = 0.70710677f;

// 8-point forward pass on x[0..7] (in place).
template <const Scale8& S, class V = __m128>
ICPP_ALWAYS_INLINE void Fwd8(V* x) {
    const V e = x[0] + x[7], f = x[3] + x[4], g = x[1] + x[6], h = x[2] + x[5];
    const V d0 = x[0] - x[7], d3 = x[3] - x[4], d1 = x[1] - x[6], d2 = x[2] - x[5];
    const V dc = SplatOf<V>(S.dc), c2 = SplatOf<V>(S.c2), s2 = SplatOf<V>(S.s2), odd = SplatOf<V>(S.odd);
    const V ef = e - f, gh = g - h;
    x[0] = (e + f + (g + h)) * dc;
    x[4] = (e + f - (g + h)) * dc;
    x[2] = c2 * ef + s2 * gh;
    x[6] = s2 * ef - c2 * gh;
    const V p = SplatOf<V>(kC1) * d0 + SplatOf<V>(kS1) * d3;
    const V q = SplatOf<V>(kC3) * d1 + SplatOf<V>(kS3) * d2;
    const V s = SplatOf<V>(kC3) * d2 - SplatOf<V>(kS3) * d1;
    const V t = SplatOf<V>(kS1) * d0 - SplatOf<V>(kC1) * d3;
    x[1] = (p + q) * odd;
    x[7] = (s + t) * odd;
    const V p2 = (p - q) * odd, s2b = (s - t) * odd;
    x[3] = (p2 - s2b) * SplatOf<V>(kInvR2);
    x[5] = (p2 + s2b) * SplatOf<V>(kInvR2);
}

// 8-point inverse pass on X[0..7] (in place).
template <const Scale8& S, class V = __m128>
ICPP_ALWAYS_INLINE void Inv8(V* x) {
    const V r2 = SplatOf<V>(kR2);
    const V f = r2 * x[0], g = r2 * x[4];
    const V h = r2 * (SplatOf<V>(kC6) * x[2] + SplatOf<V>(kS6) * x[6]);
    const V e = r2 * (SplatOf<V>(kS6) * x[2] - SplatOf<V>(kC6) * x[6]);
    const V k = SplatOf<V>(kC1) * x[1] + SplatOf<V>(kS1) * x[7];
    const V l = SplatOf<V>(kC3) * x[3] + SplatOf<V>(kS3) * x[5];
    const V d = SplatOf<V>(kC3) * x[5] - SplatOf<V>(kS3) * x[3];
    const V c = SplatOf<V>(kC1) * x[7] - SplatOf<V>(kS1) * x[1];
    const V q = SplatOf<V>(0.35355338f), half = SplatOf<V>(S.half);
    const V jj = (f + g + h) * SplatOf<V>(S.j), mm = (k + l) * SplatOf<V>(S.m);
    const V n = (f - g + (k - l)) * q, o = (e - (d + c)) * q;
    const V hh = (f + g - h) * q, pp = (d - c) * SplatOf<V>(0.5f);
    const V ff = (f - g - (k - l)) * q, ee = (e + (d + c)) * q;
    x[0] = jj + mm;
    x[7] = jj - mm;
    x[1] = (n + o) * half;
    x[2] = (n - o) * half;
    x[3] = (hh + pp) * half;
    x[4] = (hh - pp) * half;
    x[5] = (ff - ee) * half;
    x[6] = (ee + ff) * half;
}

// Odd part of the 16-point transform: y(k) = sum over i of M(k, i) o(i),
// M(k, i) = cos(pi (2i + 1)(2k + 1) / 32) / sqrt(8). The matrix is
// symmetric, so the inverse uses it unchanged.
constexpr float kOdd16[8][8] = {
    {0.351850927f, 0.338329494f, 0.311806262f, 0.273300469f, 0.224291891f, 0.166663915f, 0.102631129f, 0.0346542932f},
    {0.338329494f, 0.224291891f, 0.0346542932f, -0.166663915f, -0.311806262f, -0.351850927f, -0.273300469f, -0.102631129f},
    {0.311806262f, 0.0346542932f, -0.273300469f, -0.338329494f, -0.102631129f, 0.224291891f, 0.351850927f, 0.166663915f},
    {0.273300469f, -0.166663915f, -0.338329494f, 0.0346542932f, 0.351850927f, 0.102631129f, -0.311806262f, -0.224291891f},
    {0.224291891f, -0.311806262f, -0.102631129f, 0.351850927f, -0.0346542932f, -0.338329494f, 0.166663915f, 0.273300469f},
    {0.166663915f, -0.351850927f, 0.224291891f, 0.102631129f, -0.338329494f, 0.273300469f, 0.0346542932f, -0.311806262f},
    {0.102631129f, -0.273300469f, 0.351850927f, -0.311806262f, 0.166663915f, 0.0346542932f, -0.224291891f, 0.338329494f},
    {0.0346542932f, -0.102631129f, 0.166663915f, -0.224291891f, 0.273300469f, -0.311806262f, 0.338329494f, -0.351850927f},
};

template <class V>
ICPP_ALWAYS_INLINE void Odd16(const V* o, V* y) {
    for (int k = 0; k < 8; ++k) {
        V acc = SplatOf<V>(kOdd16[k][0]) * o[0];
        for (int i = 1; i < 8; ++i) acc = acc + SplatOf<V>(kOdd16[k][i]) * o[i];
        y[k] = acc;
    }
}

// 16-point forward pass on x[0..15] (in place).
template <class V>
ICPP_ALWAYS_INLINE void Fwd16(V* x) {
    V e[8], o[8], y[8];
    for (int i = 0; i < 8; ++i) {
        e[i] = x[i] + x[15 - i];
        o[i] = x[i] - x[15 - i];
    }
    Fwd8<kScale16Even, V>(e);
    Odd16(o, y);
    for (int k = 0; k < 8; ++k) {
        x[2 * k] = e[k];
        x[2 * k + 1] = y[k];
    }
}

// 16-point inverse pass on X[0..15] (in place).
template <class V>
ICPP_ALWAYS_INLINE void Inv16(V* x) {
    V e[8], c[8], o[8];
    for (int k = 0; k < 8; ++k) {
        e[k] = x[2 * k];
        c[k] = x[2 * k + 1];
    }
    Inv8<kScale16Even, V>(e);
    Odd16(c, o);
    for (int i = 0; i < 8; ++i) {
        x[i] = e[i] + o[i];
        x[15 - i] = e[i] - o[i];
    }
}

// 4 x 4 transpose of four row vectors.
inline void Transpose4(V& a, V& b, V& c, V& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }

// Transposes the 4 x 4 blocks (bi, bj) and (bj, bi) of a block whose rows
// are `stride` floats apart into each other (a diagonal block into itself).
inline void SwapBlocks(float* base, int stride, int bi, int bj) {
    float* p = base + 4 * bi * stride + 4 * bj;
    float* q = base + 4 * bj * stride + 4 * bi;
    V a0 = Load(p), a1 = Load(p + stride), a2 = Load(p + 2 * stride), a3 = Load(p + 3 * stride);
    V b0 = Load(q), b1 = Load(q + stride), b2 = Load(q + 2 * stride), b3 = Load(q + 3 * stride);
    Transpose4(a0, a1, a2, a3);
    Transpose4(b0, b1, b2, b3);
    Store(q, a0), Store(q + stride, a1), Store(q + 2 * stride, a2), Store(q + 3 * stride, a3);
    Store(p, b0), Store(p + stride, b1), Store(p + 2 * stride, b2), Store(p + 3 * stride, b3);
}

// The 8 x 8 forms keep the whole block in sixteen registers: two column
// groups of four, each an array of eight rows.
template <bool Forward>
inline void Block8(const float* src, float* dst) {
    V l[8], r[8];
    for (int i = 0; i < 8; ++i) {
        l[i] = Load(src + 8 * i);
        r[i] = Load(src + 8 * i + 4);
    }
    Forward ? Fwd8<kScale8>(l) : Inv8<kScale8>(l);
    Forward ? Fwd8<kScale8>(r) : Inv8<kScale8>(r);
    // Transpose: the top-left and bottom-right quarters in place, the other
    // two exchanged.
    Transpose4(l[0], l[1], l[2], l[3]);
    Transpose4(r[4], r[5], r[6], r[7]);
    Transpose4(r[0], r[1], r[2], r[3]);
    Transpose4(l[4], l[5], l[6], l[7]);
    for (int i = 0; i < 4; ++i) {
        const V t = r[i];
        r[i] = l[4 + i];
        l[4 + i] = t;
    }
    Forward ? Fwd8<kScale8>(l) : Inv8<kScale8>(l);
    Forward ? Fwd8<kScale8>(r) : Inv8<kScale8>(r);
    for (int i = 0; i < 8; ++i) {
        Store(dst + 8 * i, l[i]);
        Store(dst + 8 * i + 4, r[i]);
    }
}

// One 16-point pass down every column, sizeof(T) / 4 columns at a time.
template <bool Forward, class T>
ICPP_ALWAYS_INLINE void ColumnPass16(const float* src, float* dst) {
    constexpr int kLanes = int(sizeof(T) / sizeof(float));
    for (int g = 0; g < 16 / kLanes; ++g) {
        T x[16];
        for (int i = 0; i < 16; ++i) x[i] = LoadOf<T>(src + 16 * i + kLanes * g);
        Forward ? Fwd16<T>(x) : Inv16<T>(x);
        for (int i = 0; i < 16; ++i) StoreOf<T>(dst + 16 * i + kLanes * g, x[i]);
    }
}

template <bool Forward, class T>
ICPP_ALWAYS_INLINE void Block16(const float* src, float* dst) {
    ColumnPass16<Forward, T>(src, dst);
    transpose16x16(dst, 16);
    ColumnPass16<Forward, T>(dst, dst);
}

template <bool Forward>
void Block16Baseline(const float* src, float* dst) {
    Block16<Forward, V>(src, dst);
}

template <bool Forward>
ICPP_TARGET_AVX2 void Block16Avx2(const float* src, float* dst) {
    Block16<Forward, W>(src, dst);
}

}  // namespace

void fDCT8x8_transposed(const float* src, float* dst) { Block8<true>(src, dst); }
void iDCT8x8_transposed(const float* src, float* dst) { Block8<false>(src, dst); }
void fDCT16x16_transposed(const float* src, float* dst) {
    if (ICPP::detail::CpuHasAvx2()) Block16Avx2<true>(src, dst);
    else Block16Baseline<true>(src, dst);
}
void iDCT16x16_transposed(const float* src, float* dst) {
    if (ICPP::detail::CpuHasAvx2()) Block16Avx2<false>(src, dst);
    else Block16Baseline<false>(src, dst);
}
Transform16x16 Transforms16x16_transposed(bool avx2) {
    if (avx2) return {&Block16Avx2<true>, &Block16Avx2<false>};
    return {&Block16Baseline<true>, &Block16Baseline<false>};
}

void transpose8x8(float* src, float* dst, int srcStride, int dstStride) {
    // All sixteen rows are read before anything is written, so src == dst
    // works in place.
    V a[8], b[8];
    for (int i = 0; i < 8; ++i) {
        a[i] = Load(src + i * srcStride);
        b[i] = Load(src + i * srcStride + 4);
    }
    Transpose4(a[0], a[1], a[2], a[3]);
    Transpose4(b[0], b[1], b[2], b[3]);
    Transpose4(a[4], a[5], a[6], a[7]);
    Transpose4(b[4], b[5], b[6], b[7]);
    for (int i = 0; i < 4; ++i) {
        Store(dst + i * dstStride, a[i]);
        Store(dst + i * dstStride + 4, a[4 + i]);
        Store(dst + (4 + i) * dstStride, b[i]);
        Store(dst + (4 + i) * dstStride + 4, b[4 + i]);
    }
}

void transpose8x8(float* block) { transpose8x8(block, block, 8, 8); }

void transpose16x16(float* block, int stride) {
    for (int bi = 0; bi < 4; ++bi)
        for (int bj = bi; bj < 4; ++bj) SwapBlocks(block, stride, bi, bj);
}

}  // namespace Nv::IC::DCT
