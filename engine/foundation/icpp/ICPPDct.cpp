#include "engine/foundation/icpp/ICPPDct.h"

#include <xmmintrin.h>

#pragma GCC optimize("O3")

namespace Nv::IC::DCT {
namespace {

// Four columns of a block side by side; the operators act lane by lane with
// the same IEEE single-precision rounding as scalar code.
using V = __m128;

inline V Load(const float* p) { return _mm_loadu_ps(p); }
inline void Store(float* p, V v) { _mm_storeu_ps(p, v); }
inline V Splat(float c) { return _mm_set1_ps(c); }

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
template <const Scale8& S>
inline void Fwd8(V* x) {
    const V e = x[0] + x[7], f = x[3] + x[4], g = x[1] + x[6], h = x[2] + x[5];
    const V d0 = x[0] - x[7], d3 = x[3] - x[4], d1 = x[1] - x[6], d2 = x[2] - x[5];
    const V dc = Splat(S.dc), c2 = Splat(S.c2), s2 = Splat(S.s2), odd = Splat(S.odd);
    const V ef = e - f, gh = g - h;
    x[0] = (e + f + (g + h)) * dc;
    x[4] = (e + f - (g + h)) * dc;
    x[2] = c2 * ef + s2 * gh;
    x[6] = s2 * ef - c2 * gh;
    const V p = Splat(kC1) * d0 + Splat(kS1) * d3;
    const V q = Splat(kC3) * d1 + Splat(kS3) * d2;
    const V s = Splat(kC3) * d2 - Splat(kS3) * d1;
    const V t = Splat(kS1) * d0 - Splat(kC1) * d3;
    x[1] = (p + q) * odd;
    x[7] = (s + t) * odd;
    const V p2 = (p - q) * odd, s2b = (s - t) * odd;
    x[3] = (p2 - s2b) * Splat(kInvR2);
    x[5] = (p2 + s2b) * Splat(kInvR2);
}

// 8-point inverse pass on X[0..7] (in place).
template <const Scale8& S>
inline void Inv8(V* x) {
    const V r2 = Splat(kR2);
    const V f = r2 * x[0], g = r2 * x[4];
    const V h = r2 * (Splat(kC6) * x[2] + Splat(kS6) * x[6]);
    const V e = r2 * (Splat(kS6) * x[2] - Splat(kC6) * x[6]);
    const V k = Splat(kC1) * x[1] + Splat(kS1) * x[7];
    const V l = Splat(kC3) * x[3] + Splat(kS3) * x[5];
    const V d = Splat(kC3) * x[5] - Splat(kS3) * x[3];
    const V c = Splat(kC1) * x[7] - Splat(kS1) * x[1];
    const V q = Splat(0.35355338f), half = Splat(S.half);
    const V jj = (f + g + h) * Splat(S.j), mm = (k + l) * Splat(S.m);
    const V n = (f - g + (k - l)) * q, o = (e - (d + c)) * q;
    const V hh = (f + g - h) * q, pp = (d - c) * Splat(0.5f);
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

inline void Odd16(const V* o, V* y) {
    for (int k = 0; k < 8; ++k) {
        V acc = Splat(kOdd16[k][0]) * o[0];
        for (int i = 1; i < 8; ++i) acc = acc + Splat(kOdd16[k][i]) * o[i];
        y[k] = acc;
    }
}

// 16-point forward pass on x[0..15] (in place).
inline void Fwd16(V* x) {
    V e[8], o[8], y[8];
    for (int i = 0; i < 8; ++i) {
        e[i] = x[i] + x[15 - i];
        o[i] = x[i] - x[15 - i];
    }
    Fwd8<kScale16Even>(e);
    Odd16(o, y);
    for (int k = 0; k < 8; ++k) {
        x[2 * k] = e[k];
        x[2 * k + 1] = y[k];
    }
}

// 16-point inverse pass on X[0..15] (in place).
inline void Inv16(V* x) {
    V e[8], c[8], o[8];
    for (int k = 0; k < 8; ++k) {
        e[k] = x[2 * k];
        c[k] = x[2 * k + 1];
    }
    Inv8<kScale16Even>(e);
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

template <bool Forward>
inline void ColumnPass16(const float* src, float* dst) {
    for (int g = 0; g < 4; ++g) {
        V x[16];
        for (int i = 0; i < 16; ++i) x[i] = Load(src + 16 * i + 4 * g);
        Forward ? Fwd16(x) : Inv16(x);
        for (int i = 0; i < 16; ++i) Store(dst + 16 * i + 4 * g, x[i]);
    }
}

template <bool Forward>
inline void Block16(const float* src, float* dst) {
    ColumnPass16<Forward>(src, dst);
    transpose16x16(dst, 16);
    ColumnPass16<Forward>(dst, dst);
}

}  // namespace

void fDCT8x8_transposed(const float* src, float* dst) { Block8<true>(src, dst); }
void iDCT8x8_transposed(const float* src, float* dst) { Block8<false>(src, dst); }
void fDCT16x16_transposed(const float* src, float* dst) { Block16<true>(src, dst); }
void iDCT16x16_transposed(const float* src, float* dst) { Block16<false>(src, dst); }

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
