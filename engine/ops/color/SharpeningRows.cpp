// Sharpening row kernels (see SharpeningRows.h). The plain forms are the
// arithmetic as written; the AVX2 forms repeat it lane by lane:
//   - the box running sums are chains along a row, so the row pass runs four
//     rows per double vector (two such groups side by side to overlap the
//     chains), with 4 x 4 transposes of the samples going in and out;
//   - the column pass runs its chains across columns, four per vector;
//   - sum / (2r + 1) rounded to float is taken from a product with the
//     reciprocal whenever that product cannot round to a different float
//     (see QuotientToFloat); the true division decides the rare rest;
//   - the local extremes along the rows scan each window tap by tap with
//     both running values in registers and one load for both; down the
//     columns, blocks of 2r outputs share their work (a running choice up
//     from the block's end, one down from the next block's start, the two
//     met per output), which keeps every window's order: the choice takes
//     the later sample only when strictly beyond the earlier, so it is
//     associative and any grouping that keeps the order gives the same
//     bits, zeros' signs included.
#pragma GCC optimize("O3")
#include "engine/ops/color/SharpeningRows.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <immintrin.h>

namespace Nv::IC::sharpening {

namespace {

constexpr float kLumaR = 0.288047f, kLumaG = 0.711861f, kLumaB = 0.000092f;
// Columns per strip of the plain column pass.
constexpr int32_t kStrip = 512;

// --- plain forms -----------------------------------------------------------

void LumaPlain(const float* rgb, float* out, int32_t n) {
    for (int32_t x = 0; x < n; ++x) out[x] = kLumaR * rgb[3 * x] + kLumaG * rgb[3 * x + 1] + kLumaB * rgb[3 * x + 2];
}

// The blur's sums stay within the range of positive normal floats.
ICPP_ALWAYS_INLINE float ClampBlur(float v) {
    v = v > FLT_MIN ? v : FLT_MIN;  // NaN takes the lower bound
    return v < FLT_MAX ? v : FLT_MAX;
}

ICPP_ALWAYS_INLINE float TapSum(const float* p, ptrdiff_t step, const float* taps, int32_t n) {
    float acc = taps[0] * p[0];
    for (int32_t m = 1; m < n; ++m) acc = acc + taps[m] * p[m * step];
    return acc;
}

void DetailPlain(const float* luma, ptrdiff_t stride, const float* taps, int32_t n, float* column, float* out,
                 int32_t w) {
    const int32_t r = n / 2;
    const float* top = luma - r * stride - r;
    for (int32_t x = 0; x < w + 2 * r; ++x) column[x] = ClampBlur(TapSum(top + x, stride, taps, n));
    for (int32_t x = 0; x < w; ++x) out[x] = luma[x] - ClampBlur(TapSum(column + x, 1, taps, n));
}

ICPP_ALWAYS_INLINE void BoxRowPlain(const float* in, float* out, int32_t w, int32_t r) {
    const double d = double(2 * r + 1);
    double v = 0.0;
    for (int32_t k = -r; k <= r; ++k) v = v + double(in[k]);
    out[0] = float(v / d);
    for (int32_t i = 1; i < w; ++i) {
        v = (v - double(in[i - r - 1])) + double(in[i + r]);
        out[i] = float(v / d);
    }
}

void BoxRowsPlain(const float* in, ptrdiff_t inStride, float* out, ptrdiff_t outStride, int32_t w, int32_t rows,
                  int32_t r) {
    if (w <= 0) return;
    for (int32_t j = 0; j < rows; ++j) BoxRowPlain(in + j * inStride, out + j * outStride, w, r);
}

void BoxColumnsPlain(const float* in, ptrdiff_t inStride, float* out, ptrdiff_t outStride, int32_t w, int32_t h,
                     int32_t r) {
    const double d = double(2 * r + 1);
    double sum[kStrip];
    for (int32_t x0 = 0; x0 < w; x0 += kStrip) {
        const int32_t m = std::min(kStrip, w - x0);
        std::fill(sum, sum + m, 0.0);
        for (int32_t k = -r; k <= r; ++k) {
            const float* row = in + k * inStride + x0;
            for (int32_t i = 0; i < m; ++i) sum[i] = sum[i] + double(row[i]);
        }
        for (int32_t y = 0; y < h; ++y) {
            if (y > 0) {
                const float* leave = in + (y - 1 - r) * inStride + x0;
                const float* enter = in + (y + r) * inStride + x0;
                for (int32_t i = 0; i < m; ++i) sum[i] = (sum[i] - double(leave[i])) + double(enter[i]);
            }
            float* o = out + y * outStride + x0;
            for (int32_t i = 0; i < m; ++i) o[i] = float(sum[i] / d);
        }
    }
}

ICPP_ALWAYS_INLINE void CoringSample(const float* detail, const float* mean, float level, float* strong,
                                     float* weak, int32_t x) {
    // Unordered comparisons (NaN) count as strong: the detail passes.
    const float a = std::fabs(detail[x]) < level ? 0.0f : 1.0f;
    strong[x] = a;
    weak[x] = (1.0f - a) * mean[x];
}

void CoringPlain(const float* detail, const float* mean, float level, float* strong, float* weak, int32_t n) {
    for (int32_t x = 0; x < n; ++x) CoringSample(detail, mean, level, strong, weak, x);
}

ICPP_ALWAYS_INLINE void FinishSample(const FinishRow& row, int32_t x) {
    const float l = row.luma[x];
    const float e = row.strong != nullptr ? row.strong[x] * row.detail[x] + row.weak[x] : row.detail[x];
    float s = 1.0f * l + row.amount * e;
    if (row.lo != nullptr) {
        const float c = std::min(std::max(s, row.lo[x]), row.hi[x]);
        s = row.strength * c + (1.0f - row.strength) * s;
    }
    // Luma 0 (a black pixel) has no defined gain: it stays as it is.
    const float q = s / l;
    const float gain = std::fabs(q) <= FLT_MAX ? q : 1.0f;
    row.out[3 * x] = row.rgb[3 * x] * gain;
    row.out[3 * x + 1] = row.rgb[3 * x + 1] * gain;
    row.out[3 * x + 2] = row.rgb[3 * x + 2] * gain;
}

void FinishPlain(const FinishRow& row, int32_t n) {
    for (int32_t x = 0; x < n; ++x) FinishSample(row, x);
}

// The rank filters' scans of n samples step apart: from the neutral value,
// a sample taken only when strictly smaller (larger).
ICPP_ALWAYS_INLINE float Least(const float* p, ptrdiff_t step, int32_t n) {
    float v = FLT_MAX;
    for (int32_t k = 0; k < n; ++k) v = p[k * step] < v ? p[k * step] : v;
    return v;
}

ICPP_ALWAYS_INLINE float Most(const float* p, ptrdiff_t step, int32_t n) {
    float v = -FLT_MAX;
    for (int32_t k = 0; k < n; ++k) v = p[k * step] > v ? p[k * step] : v;
    return v;
}

// Per output from x on: the least of the window at a, the most of the one
// at b (rows: one row for both; columns: the two row-pass planes).
ICPP_ALWAYS_INLINE void ExtremesTail(const float* a, const float* b, ptrdiff_t step, int32_t n, float* lo,
                                     float* hi, int32_t x, int32_t w) {
    for (; x < w; ++x) {
        lo[x] = Least(a + x, step, n);
        hi[x] = Most(b + x, step, n);
    }
}

void ExtremeRowsPlain(const float* in, ptrdiff_t inStride, float* rowLo, float* rowHi, ptrdiff_t rowStride,
                      int32_t w, int32_t rows, int32_t r) {
    for (int32_t j = 0; j < rows; ++j) {
        const float* p = in + j * inStride - r;
        ExtremesTail(p, p, 1, 2 * r + 1, rowLo + j * rowStride, rowHi + j * rowStride, 0, w);
    }
}

void ExtremeColumnsPlain(const float* rowLo, const float* rowHi, ptrdiff_t rowStride, float* lo, float* hi,
                         ptrdiff_t outStride, int32_t w, int32_t h, int32_t r) {
    for (int32_t y = 0; y < h; ++y)
        ExtremesTail(rowLo + y * rowStride, rowHi + y * rowStride, rowStride, 2 * r + 1, lo + y * outStride,
                     hi + y * outStride, 0, w);
}

// --- AVX2 forms ------------------------------------------------------------

// float(s / d) for four sums of floats and an odd d. q = s x (1 / d) lies
// within three units in the last place of the correctly rounded quotient,
// so both round to the same float unless one of them lies near a float
// rounding boundary: a double whose 29 low mantissa bits are 0x10000000
// (the guard is 16 units on either side), where the true division decides.
// Below 2^-126 the float boundaries lie elsewhere, but there none can be
// near: a sum of floats is a multiple of 2^-149, so its quotient by an odd d
// stays at least 2^-149 / (2d) from every boundary (k + 1/2) 2^-149, far
// more than the product's error. Infinities and NaN come out of the product
// as out of the division.
ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE __m128 QuotientToFloat(__m256d s, __m256d d, __m256d inv) {
    __m256d q = _mm256_mul_pd(s, inv);
    // Even 32-bit lanes hold the low words: (low 29 bits - boundary + 16)
    // mod 2^29 below 33 means near.
    const __m256i off = _mm256_and_si256(_mm256_sub_epi32(_mm256_castpd_si256(q), _mm256_set1_epi32(0x10000000 - 16)),
                                         _mm256_set1_epi32(0x1FFFFFFF));
    const __m256i nearBoundary = _mm256_cmpgt_epi32(_mm256_set1_epi32(33), off);
    if ((_mm256_movemask_ps(_mm256_castsi256_ps(nearBoundary)) & 0x55) != 0) q = _mm256_div_pd(s, d);
    return _mm256_cvtpd_ps(q);
}

// The samples of one column of four rows as doubles.
ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE __m256d Column4(const float* in, ptrdiff_t stride, ptrdiff_t x) {
    return _mm256_cvtps_pd(_mm_setr_ps(in[x], in[stride + x], in[2 * stride + x], in[3 * stride + x]));
}

ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE void StoreColumn4(float* out, ptrdiff_t stride, ptrdiff_t x, __m128 v) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    for (int j = 0; j < 4; ++j) out[j * stride + x] = lanes[j];
}

// Four columns x .. x+3 of four rows, as four vectors of one column each.
ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE void LoadBlock(const float* in, ptrdiff_t stride, ptrdiff_t x, __m128 c[4]) {
    c[0] = _mm_loadu_ps(in + x);
    c[1] = _mm_loadu_ps(in + stride + x);
    c[2] = _mm_loadu_ps(in + 2 * stride + x);
    c[3] = _mm_loadu_ps(in + 3 * stride + x);
    _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
}

// G groups of four rows, their chains interleaved.
template <int G>
ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE void BoxRowGroups(const float* in, ptrdiff_t is, float* out, ptrdiff_t os,
                                                      int32_t w, int32_t r) {
    const __m256d d = _mm256_set1_pd(double(2 * r + 1));
    const __m256d inv = _mm256_set1_pd(1.0 / double(2 * r + 1));
    __m256d sum[G];
    for (int g = 0; g < G; ++g) {
        const float* p = in + 4 * g * is;
        sum[g] = _mm256_setzero_pd();
        for (int32_t k = -r; k <= r; ++k) sum[g] = _mm256_add_pd(sum[g], Column4(p, is, k));
        StoreColumn4(out + 4 * g * os, os, 0, QuotientToFloat(sum[g], d, inv));
    }
    const ptrdiff_t back = r + 1, ahead = r;
    int32_t i = 1;
    for (; i + 4 <= w; i += 4) {
        for (int g = 0; g < G; ++g) {
            const float* p = in + 4 * g * is;
            __m128 leave[4], enter[4], q[4];
            LoadBlock(p, is, i - back, leave);
            LoadBlock(p, is, i + ahead, enter);
            for (int c = 0; c < 4; ++c) {
                sum[g] = _mm256_add_pd(_mm256_sub_pd(sum[g], _mm256_cvtps_pd(leave[c])), _mm256_cvtps_pd(enter[c]));
                q[c] = QuotientToFloat(sum[g], d, inv);
            }
            _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
            float* o = out + 4 * g * os + i;
            _mm_storeu_ps(o, q[0]);
            _mm_storeu_ps(o + os, q[1]);
            _mm_storeu_ps(o + 2 * os, q[2]);
            _mm_storeu_ps(o + 3 * os, q[3]);
        }
    }
    for (; i < w; ++i)
        for (int g = 0; g < G; ++g) {
            const float* p = in + 4 * g * is;
            sum[g] = _mm256_add_pd(_mm256_sub_pd(sum[g], Column4(p, is, i - back)), Column4(p, is, i + ahead));
            StoreColumn4(out + 4 * g * os, os, i, QuotientToFloat(sum[g], d, inv));
        }
}

ICPP_TARGET_AVX2 void BoxRowsAvx2(const float* in, ptrdiff_t inStride, float* out, ptrdiff_t outStride, int32_t w,
                                  int32_t rows, int32_t r) {
    if (w <= 0) return;
    int32_t j = 0;
    for (; j + 8 <= rows; j += 8) BoxRowGroups<2>(in + j * inStride, inStride, out + j * outStride, outStride, w, r);
    for (; j + 4 <= rows; j += 4) BoxRowGroups<1>(in + j * inStride, inStride, out + j * outStride, outStride, w, r);
    for (; j < rows; ++j) BoxRowPlain(in + j * inStride, out + j * outStride, w, r);
}

// Counts of ones in windows of 2r + 1 <= 15 samples, eight outputs at a
// time (float sums of 0 and 1 are exact), turned into means by a table of
// the 2r + 2 possible quotients.
ICPP_TARGET_AVX2 void MaskRowsAvx2(const float* in, ptrdiff_t inStride, float* out, ptrdiff_t outStride,
                                   int32_t w, int32_t rows, int32_t r) {
    if (w <= 0) return;
    const int32_t n = 2 * r + 1;
    if (n > 15) {
        BoxRowsAvx2(in, inStride, out, outStride, w, rows, r);
        return;
    }
    alignas(32) float table[16] = {};
    for (int32_t k = 0; k <= n; ++k) table[k] = float(double(k) / double(n));
    const __m256 low = _mm256_load_ps(table), high = _mm256_load_ps(table + 8);
    const __m256i seven = _mm256_set1_epi32(7);
    for (int32_t j = 0; j < rows; ++j) {
        const float* p = in + j * inStride;
        float* o = out + j * outStride;
        int32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            __m256 c = _mm256_loadu_ps(p + x - r);
            for (int32_t k = -r + 1; k <= r; ++k) c = _mm256_add_ps(c, _mm256_loadu_ps(p + x + k));
            const __m256i count = _mm256_cvttps_epi32(c);
            const __m256 mean = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, count),
                                                 _mm256_permutevar8x32_ps(high, count),
                                                 _mm256_castsi256_ps(_mm256_cmpgt_epi32(count, seven)));
            _mm256_storeu_ps(o + x, mean);
        }
        for (; x < w; ++x) {
            float c = 0.0f;
            for (int32_t k = -r; k <= r; ++k) c += p[x + k];
            o[x] = table[int32_t(c)];
        }
    }
}

// V vectors of four columns from x, their chains down the rows side by side.
template <int V>
ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE void BoxColumnBlock(const float* in, ptrdiff_t is, float* out, ptrdiff_t os,
                                                        int32_t x, int32_t h, int32_t r) {
    const __m256d d = _mm256_set1_pd(double(2 * r + 1));
    const __m256d inv = _mm256_set1_pd(1.0 / double(2 * r + 1));
    __m256d sum[V];
    for (int v = 0; v < V; ++v) sum[v] = _mm256_setzero_pd();
    for (int32_t k = -r; k <= r; ++k) {
        const float* row = in + k * is + x;
        for (int v = 0; v < V; ++v) sum[v] = _mm256_add_pd(sum[v], _mm256_cvtps_pd(_mm_loadu_ps(row + 4 * v)));
    }
    for (int32_t y = 0; y < h; ++y) {
        if (y > 0) {
            const float* leave = in + (y - 1 - r) * is + x;
            const float* enter = in + (y + r) * is + x;
            for (int v = 0; v < V; ++v)
                sum[v] = _mm256_add_pd(_mm256_sub_pd(sum[v], _mm256_cvtps_pd(_mm_loadu_ps(leave + 4 * v))),
                                       _mm256_cvtps_pd(_mm_loadu_ps(enter + 4 * v)));
        }
        float* o = out + y * os + x;
        for (int v = 0; v < V; ++v) _mm_storeu_ps(o + 4 * v, QuotientToFloat(sum[v], d, inv));
    }
}

ICPP_TARGET_AVX2 void BoxColumnsAvx2(const float* in, ptrdiff_t inStride, float* out, ptrdiff_t outStride,
                                     int32_t w, int32_t h, int32_t r) {
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) BoxColumnBlock<4>(in, inStride, out, outStride, x, h, r);
    for (; x + 4 <= w; x += 4) BoxColumnBlock<1>(in, inStride, out, outStride, x, h, r);
    if (x < w) BoxColumnsPlain(in + x, inStride, out + x, outStride, w - x, h, r);
}

// N taps known here (held in registers), or n taps broadcast as they are
// used when N is 0.
template <int N>
ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE __m256 TapSum8(const float* p, ptrdiff_t step, const __m256* fixed,
                                                   const float* taps, int32_t n) {
    const int32_t count = N > 0 ? N : n;
    auto tap = [&](int32_t m) ICPP_TARGET_AVX2 { return N > 0 ? fixed[m] : _mm256_set1_ps(taps[m]); };
    __m256 acc = _mm256_mul_ps(tap(0), _mm256_loadu_ps(p));
    for (int32_t m = 1; m < count; ++m) acc = _mm256_add_ps(acc, _mm256_mul_ps(tap(m), _mm256_loadu_ps(p + m * step)));
    // max(acc, FLT_MIN) keeps acc only when above (NaN: FLT_MIN), min(., FLT_MAX)
    // only when below: ClampBlur's choices.
    return _mm256_min_ps(_mm256_max_ps(acc, _mm256_set1_ps(FLT_MIN)), _mm256_set1_ps(FLT_MAX));
}

template <int N>
ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE void DetailTaps(const float* luma, ptrdiff_t stride, const float* taps, int32_t n,
                                                    float* column, float* out, int32_t w) {
    __m256 fixed[N > 0 ? N : 1];
    for (int m = 0; m < N; ++m) fixed[m] = _mm256_set1_ps(taps[m]);
    const int32_t r = n / 2;
    const float* top = luma - r * stride - r;
    const int32_t wc = w + 2 * r;
    int32_t x = 0;
    for (; x + 8 <= wc; x += 8) _mm256_storeu_ps(column + x, TapSum8<N>(top + x, stride, fixed, taps, n));
    for (; x < wc; ++x) column[x] = ClampBlur(TapSum(top + x, stride, taps, n));
    x = 0;
    for (; x + 8 <= w; x += 8)
        _mm256_storeu_ps(out + x,
                         _mm256_sub_ps(_mm256_loadu_ps(luma + x), TapSum8<N>(column + x, 1, fixed, taps, n)));
    for (; x < w; ++x) out[x] = luma[x] - ClampBlur(TapSum(column + x, 1, taps, n));
}

ICPP_TARGET_AVX2 void DetailAvx2(const float* luma, ptrdiff_t stride, const float* taps, int32_t n, float* column,
                                 float* out, int32_t w) {
    switch (n) {
        case 3: DetailTaps<3>(luma, stride, taps, n, column, out, w); break;
        case 5: DetailTaps<5>(luma, stride, taps, n, column, out, w); break;
        case 7: DetailTaps<7>(luma, stride, taps, n, column, out, w); break;
        default: DetailTaps<0>(luma, stride, taps, n, column, out, w); break;
    }
}

// Eight RGB pixels split into their channels: lane k of each output holds
// pixel k.
ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE void Deinterleave8(const float* rgb, __m256& r, __m256& g, __m256& b) {
    const __m256 v0 = _mm256_loadu_ps(rgb), v1 = _mm256_loadu_ps(rgb + 8), v2 = _mm256_loadu_ps(rgb + 16);
    // Samples 0..23: channel c of pixel k is sample 3k + c, in vector
    // (3k + c) / 8 at lane (3k + c) % 8. Two blends gather each channel's
    // eight samples (in a rotated lane order) and one permutation sorts them.
    const __m256 tr = _mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x92), v2, 0x24);
    const __m256 tg = _mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x24), v2, 0x49);
    const __m256 tb = _mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x49), v2, 0x92);
    r = _mm256_permutevar8x32_ps(tr, _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    g = _mm256_permutevar8x32_ps(tg, _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
    b = _mm256_permutevar8x32_ps(tb, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
}

ICPP_TARGET_AVX2 void LumaAvx2(const float* rgb, float* out, int32_t n) {
    const __m256 cr = _mm256_set1_ps(kLumaR), cg = _mm256_set1_ps(kLumaG), cb = _mm256_set1_ps(kLumaB);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256 r, g, b;
        Deinterleave8(rgb + 3 * x, r, g, b);
        const __m256 y =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(cr, r), _mm256_mul_ps(cg, g)), _mm256_mul_ps(cb, b));
        _mm256_storeu_ps(out + x, y);
    }
    if (x < n) LumaPlain(rgb + 3 * x, out + x, n - x);
}

ICPP_TARGET_AVX2 void CoringAvx2(const float* detail, const float* mean, float level, float* strong, float* weak,
                                 int32_t n) {
    const __m256 lv = _mm256_set1_ps(level), one = _mm256_set1_ps(1.0f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256 d = _mm256_and_ps(_mm256_loadu_ps(detail + x), absMask);
        const __m256 a = _mm256_andnot_ps(_mm256_cmp_ps(d, lv, _CMP_LT_OQ), one);
        _mm256_storeu_ps(strong + x, a);
        _mm256_storeu_ps(weak + x, _mm256_mul_ps(_mm256_sub_ps(one, a), _mm256_loadu_ps(mean + x)));
    }
    for (; x < n; ++x) CoringSample(detail, mean, level, strong, weak, x);
}

ICPP_TARGET_AVX2 void FinishAvx2(const FinishRow& row, int32_t n) {
    const __m256 one = _mm256_set1_ps(1.0f), amount = _mm256_set1_ps(row.amount);
    const __m256 strength = _mm256_set1_ps(row.strength), keep = _mm256_set1_ps(1.0f - row.strength);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 fltMax = _mm256_set1_ps(FLT_MAX);
    // The gain of pixels 0..7 spread over their 24 samples.
    const __m256i spread0 = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2);
    const __m256i spread1 = _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5);
    const __m256i spread2 = _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7);
    // The output goes to a frame far larger than the caches and is read
    // again only by the next operation: an aligned row is written past the
    // caches, without first reading its lines in. The caller fences the
    // streamed stores (once per tile) before other threads may read them.
    const bool stream = (reinterpret_cast<uintptr_t>(row.out) & 31) == 0;
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256 l = _mm256_loadu_ps(row.luma + x);
        __m256 e = _mm256_loadu_ps(row.detail + x);
        if (row.strong != nullptr)
            e = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(row.strong + x), e), _mm256_loadu_ps(row.weak + x));
        __m256 s = _mm256_add_ps(_mm256_mul_ps(one, l), _mm256_mul_ps(amount, e));
        if (row.lo != nullptr) {
            // max(lo, s) keeps s unless lo > s; min(hi, .) takes hi only when
            // hi < .: the choices of std::max(s, lo) and std::min(., hi),
            // NaN included.
            const __m256 c = _mm256_min_ps(_mm256_loadu_ps(row.hi + x), _mm256_max_ps(_mm256_loadu_ps(row.lo + x), s));
            s = _mm256_add_ps(_mm256_mul_ps(strength, c), _mm256_mul_ps(keep, s));
        }
        const __m256 q = _mm256_div_ps(s, l);
        const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(q, absMask), fltMax, _CMP_LE_OQ);
        const __m256 gain = _mm256_blendv_ps(one, q, finite);
        const float* in = row.rgb + 3 * x;
        float* o = row.out + 3 * x;
        const __m256 o0 = _mm256_mul_ps(_mm256_loadu_ps(in), _mm256_permutevar8x32_ps(gain, spread0));
        const __m256 o1 = _mm256_mul_ps(_mm256_loadu_ps(in + 8), _mm256_permutevar8x32_ps(gain, spread1));
        const __m256 o2 = _mm256_mul_ps(_mm256_loadu_ps(in + 16), _mm256_permutevar8x32_ps(gain, spread2));
        if (stream) {
            _mm256_stream_ps(o, o0);
            _mm256_stream_ps(o + 8, o1);
            _mm256_stream_ps(o + 16, o2);
        } else {
            _mm256_storeu_ps(o, o0);
            _mm256_storeu_ps(o + 8, o1);
            _mm256_storeu_ps(o + 16, o2);
        }
    }
    for (; x < n; ++x) FinishSample(row, x);
}

// The row scans of ExtremesTail with the running values in registers, eight
// outputs per vector and V vectors side by side, one load for both values.
// minps(s, v) is s < v ? s : v and maxps(s, v) is s > v ? s : v: the plain
// choices, NaN and zeros included.
template <int V>
ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE void ExtremeRowBlock(const float* p, int32_t n, float* lo, float* hi,
                                                         int32_t x) {
    __m256 l[V], u[V];
    for (int v = 0; v < V; ++v) {
        l[v] = _mm256_set1_ps(FLT_MAX);
        u[v] = _mm256_set1_ps(-FLT_MAX);
    }
    for (int32_t k = 0; k < n; ++k)
        for (int v = 0; v < V; ++v) {
            const __m256 s = _mm256_loadu_ps(p + x + k + 8 * v);
            l[v] = _mm256_min_ps(s, l[v]);
            u[v] = _mm256_max_ps(s, u[v]);
        }
    for (int v = 0; v < V; ++v) {
        _mm256_storeu_ps(lo + x + 8 * v, l[v]);
        _mm256_storeu_ps(hi + x + 8 * v, u[v]);
    }
}

ICPP_TARGET_AVX2 void ExtremeRowsAvx2(const float* in, ptrdiff_t inStride, float* rowLo, float* rowHi,
                                      ptrdiff_t rowStride, int32_t w, int32_t rows, int32_t r) {
    const int32_t n = 2 * r + 1;
    for (int32_t j = 0; j < rows; ++j) {
        const float* p = in + j * inStride - r;
        float* lo = rowLo + j * rowStride;
        float* hi = rowHi + j * rowStride;
        int32_t x = 0;
        for (; x + 16 <= w; x += 16) ExtremeRowBlock<2>(p, n, lo, hi, x);
        for (; x + 8 <= w; x += 8) ExtremeRowBlock<1>(p, n, lo, hi, x);
        ExtremesTail(p, p, 1, n, lo, hi, x, w);
    }
}

// The column choices: Pick(earlier, later) keeps the earlier sample unless
// the later one is strictly beyond it.
struct PickLeast {
    ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE static __m256 Pick(__m256 earlier, __m256 later) {
        return _mm256_min_ps(later, earlier);
    }
    static constexpr float kNeutral = FLT_MAX;
};
struct PickMost {
    ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE static __m256 Pick(__m256 earlier, __m256 later) {
        return _mm256_max_ps(later, earlier);
    }
    static constexpr float kNeutral = -FLT_MAX;
};

// A sample as the scan from the neutral value would see it.
template <class P>
ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE __m256 LoadTaken(const float* p) {
    return P::Pick(_mm256_set1_ps(P::kNeutral), _mm256_loadu_ps(p));
}

// One extreme of B outputs down eight columns (output rows 0 .. B-1),
// windows of B + 1 rows. A sample the scan from the neutral value would never
// take (NaN, or nothing beyond the neutral value) becomes the neutral value
// as it is loaded; then the scan from the neutral value is the plain choice
// over the window's samples, and the block's outputs share it: output t is
// the choice over the block's rows t .. B-1 (a running choice up from the
// block's end) met with the choice over the next block's rows 0 .. t (one
// running down).
template <int B, class P>
ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE void ExtremeColumnBlock(const float* in, ptrdiff_t is, float* out,
                                                            ptrdiff_t os) {
    __m256 up[B];
    up[B - 1] = LoadTaken<P>(in + (B - 1) * is);
    for (int t = B - 2; t >= 0; --t) up[t] = P::Pick(LoadTaken<P>(in + t * is), up[t + 1]);
    __m256 down = LoadTaken<P>(in + B * is);
    _mm256_storeu_ps(out, P::Pick(up[0], down));
    for (int t = 1; t < B; ++t) {
        down = P::Pick(down, LoadTaken<P>(in + (B + t) * is));
        _mm256_storeu_ps(out + t * os, P::Pick(up[t], down));
    }
}

// Blocks of B output rows, each across the whole width, so that the 2B rows
// a block reads stay in the nearest cache; the last rows and columns scan
// their windows.
template <int B>
ICPP_TARGET_AVX2 void ExtremeColumnsBlocked(const float* rowLo, const float* rowHi, ptrdiff_t rowStride, float* lo,
                                            float* hi, ptrdiff_t outStride, int32_t w, int32_t h) {
    const int32_t wide = w - w % 8;
    int32_t y = 0;
    for (; y + B <= h; y += B)
        for (int32_t x = 0; x < wide; x += 8) {
            ExtremeColumnBlock<B, PickLeast>(rowLo + y * rowStride + x, rowStride, lo + y * outStride + x, outStride);
            ExtremeColumnBlock<B, PickMost>(rowHi + y * rowStride + x, rowStride, hi + y * outStride + x, outStride);
        }
    for (; y < h; ++y)
        for (int32_t x = 0; x < wide; x += 8) {
            __m256 l = _mm256_set1_ps(FLT_MAX), u = _mm256_set1_ps(-FLT_MAX);
            for (int k = 0; k <= B; ++k) {
                l = PickLeast::Pick(l, _mm256_loadu_ps(rowLo + (y + k) * rowStride + x));
                u = PickMost::Pick(u, _mm256_loadu_ps(rowHi + (y + k) * rowStride + x));
            }
            _mm256_storeu_ps(lo + y * outStride + x, l);
            _mm256_storeu_ps(hi + y * outStride + x, u);
        }
    if (wide < w)
        for (int32_t j = 0; j < h; ++j)
            ExtremesTail(rowLo + j * rowStride, rowHi + j * rowStride, rowStride, B + 1, lo + j * outStride,
                         hi + j * outStride, wide, w);
}

ICPP_TARGET_AVX2 void ExtremeColumnsAvx2(const float* rowLo, const float* rowHi, ptrdiff_t rowStride, float* lo,
                                         float* hi, ptrdiff_t outStride, int32_t w, int32_t h, int32_t r) {
    switch (r) {
        case 1: ExtremeColumnsBlocked<2>(rowLo, rowHi, rowStride, lo, hi, outStride, w, h); break;
        case 2: ExtremeColumnsBlocked<4>(rowLo, rowHi, rowStride, lo, hi, outStride, w, h); break;
        case 3: ExtremeColumnsBlocked<6>(rowLo, rowHi, rowStride, lo, hi, outStride, w, h); break;
        case 4: ExtremeColumnsBlocked<8>(rowLo, rowHi, rowStride, lo, hi, outStride, w, h); break;
        default: ExtremeColumnsPlain(rowLo, rowHi, rowStride, lo, hi, outStride, w, h, r); break;
    }
}

const RowKernels kPlain{LumaPlain,   DetailPlain, BoxRowsPlain,     BoxColumnsPlain,    BoxRowsPlain,
                        CoringPlain, FinishPlain, ExtremeRowsPlain, ExtremeColumnsPlain};
const RowKernels kAvx2{LumaAvx2,   DetailAvx2, BoxRowsAvx2,     BoxColumnsAvx2,    MaskRowsAvx2,
                       CoringAvx2, FinishAvx2, ExtremeRowsAvx2, ExtremeColumnsAvx2};

}  // namespace

const RowKernels& PlainRowKernels() { return kPlain; }
const RowKernels& Avx2RowKernels() { return kAvx2; }

}  // namespace Nv::IC::sharpening
