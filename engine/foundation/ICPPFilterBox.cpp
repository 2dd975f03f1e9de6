// Box filters (see ICPPFilterBox.h for the contract and the rounding).
//
// Work per sample is constant in the radius. The horizontal running sum is a
// chain along the row. For 16-bit samples it is an integer chain, and since
// integer sums do not depend on their order, the AVX2 path forms it eight
// samples at a time as a prefix sum of the window differences. For float and
// double samples the contract's order is kept: four rows run side by side so
// that their chains overlap. Every other loop (both radius-1 forms, the
// vertical running sums) runs across output pixels and vectorises: the
// vertical sums of a strip of columns live in a stack array, updated row by
// row.
#include "engine/foundation/ICPPFilterBox.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#include <algorithm>
#include <cstdint>

#include <immintrin.h>

#pragma GCC optimize("O3")

namespace Nv::IC::ICPP {
namespace {

using detail::Plane;

constexpr int32_t kMaxRadius = 32767;
// Columns (samples) per strip of the vertical running sums.
constexpr int32_t kStrip = 4096;

// floor(s / d) for d in 1 .. 65535 and s <= 65535 d (a sum of d samples),
// exactly, in operations that vectorise. The float estimate is within one of
// the quotient (relative error below 2^-22 on a quotient below 65536), and
// the remainder, which then lies in -d .. 2d - 1, corrects it.
struct ExactDivider {
    uint32_t d;
    float inv;
    explicit ExactDivider(uint32_t divisor) : d(divisor), inv(float(1.0 / double(divisor))) {}
    ICPP_ALWAYS_INLINE uint32_t operator()(uint32_t s) const {
        int32_t q = int32_t(float(s) * inv);
        const int32_t r = int32_t(s - uint32_t(q) * d);
        q += int32_t(r >= int32_t(d)) - int32_t(r < 0);
        return uint32_t(q);
    }
};

// --- radius 1: explicit three-sample means across output pixels -----------

ICPP_ALWAYS_INLINE uint16_t Mean3(uint16_t a, uint16_t b, uint16_t c) {
    return uint16_t((uint32_t(a) + b + c + 1u) / 3u);
}
ICPP_ALWAYS_INLINE float Mean3(float a, float b, float c) {
    return float((((0.0 + double(a)) + double(b)) + double(c)) / 3.0);
}
ICPP_ALWAYS_INLINE double Mean3(double a, double b, double c) {
    return (((0.0 + a) + b) + c) / 3.0;
}

// out[i] = Mean3(a[i], b[i], c[i]) for n samples.
template <class T>
ICPP_ALWAYS_INLINE void Mean3Row(const T* __restrict a, const T* __restrict b, const T* __restrict c,
                                 T* __restrict out, int64_t n) {
    for (int64_t i = 0; i < n; ++i) out[i] = Mean3(a[i], b[i], c[i]);
}

// --- running sums along rows ---------------------------------------------

// 16-bit: per channel an integer sum; the step adds the entering sample and
// removes the leaving one modulo 2^32, which is exact since every window sum
// lies below 2^32.
template <int N>
ICPP_ALWAYS_INLINE void RunRow16u(const uint16_t* in, uint16_t* __restrict out, int32_t w, int32_t r,
                                  const ExactDivider& div) {
    uint32_t sum[N] = {};
    for (int32_t k = -r; k <= r; ++k)
        for (int c = 0; c < N; ++c) sum[c] += in[k * N + c];
    for (int c = 0; c < N; ++c) out[c] = uint16_t(div(sum[c]));
    const int64_t back = int64_t(r + 1) * N, ahead = int64_t(r) * N;
    for (int64_t i = N; i < int64_t(w) * N; i += N) {
        for (int c = 0; c < N; ++c) {
            sum[c] += uint32_t(in[i + c + ahead]) - uint32_t(in[i + c - back]);
            out[i + c] = uint16_t(div(sum[c]));
        }
    }
}

// The same row, eight samples per step. With D(i) = in[i + r N] -
// in[i - (r + 1) N], the sums obey S(i) = S(i - N) + D(i): each vector of
// differences is prefix-summed at stride N in two or three shift-and-add
// steps, then the sums of the previous vector enter through one permutation
// (lane j takes the previous lane 8 - N + j mod N, the last sum of its
// channel). The quotient is the ExactDivider's, lane by lane.
template <int N>
ICPP_TARGET_AVX2 void RunRow16uAvx2(const uint16_t* in, uint16_t* __restrict out, int32_t w, int32_t r,
                                    const ExactDivider& div) {
    static_assert(N == 1 || N == 3, "strides 1 and 3 only");
    uint32_t first[N] = {};
    for (int32_t k = -r; k <= r; ++k)
        for (int c = 0; c < N; ++c) first[c] += in[k * N + c];
    for (int c = 0; c < N; ++c) out[c] = uint16_t(div(first[c]));

    const int64_t n = int64_t(w) * N;
    const int64_t back = int64_t(r + 1) * N, ahead = int64_t(r) * N;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Shift by s lanes toward the top: index j - s, lanes below s cleared.
    const __m256i shiftA = _mm256_sub_epi32(lane, _mm256_set1_epi32(N));
    const __m256i maskA = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(N - 1));
    const __m256i shiftB = _mm256_sub_epi32(lane, _mm256_set1_epi32(2 * N));
    const __m256i maskB = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(2 * N - 1));
    const __m256i shiftC = _mm256_sub_epi32(lane, _mm256_set1_epi32(4 * N));
    const __m256i maskC = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(4 * N - 1));
    const __m256i carryIndex =
        N == 1 ? _mm256_set1_epi32(7) : _mm256_setr_epi32(5, 6, 7, 5, 6, 7, 5, 6);
    const __m256 inv2 = _mm256_set1_ps(2.0f * div.inv);
    const __m256i d = _mm256_set1_epi32(int32_t(div.d));
    const __m256i dm1 = _mm256_set1_epi32(int32_t(div.d) - 1);
    const __m256i zero = _mm256_setzero_si256();

    // Lanes 8 - N .. 7 hold the sums of flat samples 0 .. N-1.
    alignas(32) uint32_t seed[8] = {};
    for (int c = 0; c < N; ++c) seed[8 - N + c] = first[c];
    __m256i prev = _mm256_load_si256(reinterpret_cast<const __m256i*>(seed));
    int64_t i = N;
    for (; i + 8 <= n; i += 8) {
        const __m256i enter =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + ahead)));
        const __m256i leave =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i - back)));
        __m256i x = _mm256_sub_epi32(enter, leave);
        x = _mm256_add_epi32(x, _mm256_and_si256(_mm256_permutevar8x32_epi32(x, shiftA), maskA));
        x = _mm256_add_epi32(x, _mm256_and_si256(_mm256_permutevar8x32_epi32(x, shiftB), maskB));
        if constexpr (N == 1) x = _mm256_add_epi32(x, _mm256_and_si256(_mm256_permutevar8x32_epi32(x, shiftC), maskC));
        const __m256i sum = _mm256_add_epi32(x, _mm256_permutevar8x32_epi32(prev, carryIndex));
        prev = sum;
        // Quotient estimate from sum / 2 (below 2^31, so a signed
        // conversion serves), then the remainder's correction.
        __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(sum, 1)), inv2));
        const __m256i rem = _mm256_sub_epi32(sum, _mm256_mullo_epi32(q, d));
        q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rem, dm1));
        q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(zero, rem));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(q, q), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
    }
    // The remaining samples continue, one at a time, from the last sums of
    // flat samples i - N .. i - 1 (i need not start a pixel).
    alignas(32) uint32_t last[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(last), prev);
    uint32_t sum[N];
    for (int k = 0; k < N; ++k) sum[(i - N + k) % N] = last[8 - N + k];
    for (; i < n; ++i) {
        uint32_t& s = sum[i % N];
        s += uint32_t(in[i + ahead]) - uint32_t(in[i - back]);
        out[i] = uint16_t(div(s));
    }
}

// Float and double: R rows at once, each with its own sums in the order the
// contract fixes.
template <class T, int N, int R>
ICPP_ALWAYS_INLINE void RunRowsFloat(const Plane<const T>& s, const Plane<T>& t, int32_t y0, int32_t r,
                                     double d) {
    const T* in[R];
    T* out[R];
    double sum[R][N];
    for (int j = 0; j < R; ++j) {
        in[j] = s.Row(y0 + j);
        out[j] = t.Row(y0 + j);
        for (int c = 0; c < N; ++c) {
            double v = 0.0;
            for (int32_t k = -r; k <= r; ++k) v = v + double(in[j][k * N + c]);
            sum[j][c] = v;
            out[j][c] = T(v / d);
        }
    }
    const int64_t n = int64_t(s.width) * N;
    const int64_t back = int64_t(r + 1) * N, ahead = int64_t(r) * N;
    for (int64_t i = N; i < n; i += N)
        for (int j = 0; j < R; ++j)
            for (int c = 0; c < N; ++c) {
                sum[j][c] = (sum[j][c] - double(in[j][i + c - back])) + double(in[j][i + c + ahead]);
                out[j][i + c] = T(sum[j][c] / d);
            }
}

// --- the two passes --------------------------------------------------------

// Pass 1: source rows -ry .. h-1+ry into the same scratch rows.
template <class T, int N, bool Avx2>
ICPP_ALWAYS_INLINE void HorizontalPass(const Plane<const T>& s, const Plane<T>& t, int32_t rx, int32_t ry) {
    const int32_t y0 = -ry, y1 = s.height + ry;
    const int64_t n = int64_t(s.width) * N;
    if (rx == 1) {
        for (int32_t y = y0; y < y1; ++y) {
            const T* in = s.Row(y);
            Mean3Row<T>(in - N, in, in + N, t.Row(y), n);
        }
        return;
    }
    if constexpr (sizeof(T) == 2) {
        const ExactDivider div(uint32_t(2 * rx + 1));
        // Rows of a few vectors are not worth the vector set-up.
        const bool vector = Avx2 && n >= 32;
        for (int32_t y = y0; y < y1; ++y) {
            if (vector) RunRow16uAvx2<N>(s.Row(y), t.Row(y), s.width, rx, div);
            else RunRow16u<N>(s.Row(y), t.Row(y), s.width, rx, div);
        }
    } else {
        const double d = double(2 * rx + 1);
        int32_t y = y0;
        for (; y + 4 <= y1; y += 4) RunRowsFloat<T, N, 4>(s, t, y, rx, d);
        for (; y < y1; ++y) RunRowsFloat<T, N, 1>(s, t, y, rx, d);
    }
}

// Vertical running sums of one strip of columns [x0, x0 + m) (flat samples).
template <class T>
ICPP_ALWAYS_INLINE void RunColumns(const Plane<const T>& t, const Plane<T>& d, int64_t x0, int32_t m, int32_t r) {
    if constexpr (sizeof(T) == 2) {
        const ExactDivider div(uint32_t(2 * r + 1));
        uint32_t sum[kStrip];
        std::fill(sum, sum + m, 0u);
        for (int32_t k = -r; k <= r; ++k) {
            const T* __restrict in = t.Row(k) + x0;
            for (int32_t i = 0; i < m; ++i) sum[i] += in[i];
        }
        for (int32_t y = 0; y < t.height; ++y) {
            if (y > 0) {
                const T* __restrict leave = t.Row(y - 1 - r) + x0;
                const T* __restrict enter = t.Row(y + r) + x0;
                for (int32_t i = 0; i < m; ++i) sum[i] += uint32_t(enter[i]) - uint32_t(leave[i]);
            }
            T* __restrict out = d.Row(y) + x0;
            for (int32_t i = 0; i < m; ++i) out[i] = T(div(sum[i]));
        }
    } else {
        const double n = double(2 * r + 1);
        double sum[kStrip];
        std::fill(sum, sum + m, 0.0);
        for (int32_t k = -r; k <= r; ++k) {
            const T* __restrict in = t.Row(k) + x0;
            for (int32_t i = 0; i < m; ++i) sum[i] = sum[i] + double(in[i]);
        }
        for (int32_t y = 0; y < t.height; ++y) {
            if (y > 0) {
                const T* __restrict leave = t.Row(y - 1 - r) + x0;
                const T* __restrict enter = t.Row(y + r) + x0;
                for (int32_t i = 0; i < m; ++i) sum[i] = (sum[i] - double(leave[i])) + double(enter[i]);
            }
            T* __restrict out = d.Row(y) + x0;
            for (int32_t i = 0; i < m; ++i) out[i] = T(sum[i] / n);
        }
    }
}

// Pass 2: scratch rows y - ry .. y + ry into destination row y.
template <class T, int N>
ICPP_ALWAYS_INLINE void VerticalPass(const Plane<const T>& t, const Plane<T>& d, int32_t ry) {
    const int64_t n = int64_t(t.width) * N;
    if (ry == 1) {
        for (int32_t y = 0; y < t.height; ++y) Mean3Row<T>(t.Row(y - 1), t.Row(y), t.Row(y + 1), d.Row(y), n);
        return;
    }
    for (int64_t x0 = 0; x0 < n; x0 += kStrip) RunColumns<T>(t, d, x0, int32_t(std::min<int64_t>(kStrip, n - x0)), ry);
}

template <class T, int N, bool Avx2>
ICPP_ALWAYS_INLINE void Box(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx,
                            int32_t ry) {
    // Planes from the sample type alone: the 64f images have a format
    // without channels.
    Plane<const T> s;
    s.data = reinterpret_cast<const T*>(src->GetInnerTopLeft());
    s.stride = src->GetStride() / ptrdiff_t(sizeof(T));
    s.width = src->GetInnerWidth();
    s.height = src->GetInnerHeight();
    Plane<T> t;
    t.data = reinterpret_cast<T*>(scratch->GetInnerTopLeft());
    t.stride = scratch->GetStride() / ptrdiff_t(sizeof(T));
    t.width = s.width;
    t.height = s.height;
    Plane<T> d;
    d.data = reinterpret_cast<T*>(dst->GetInnerTopLeft());
    d.stride = dst->GetStride() / ptrdiff_t(sizeof(T));
    HorizontalPass<T, N, Avx2>(s, t, rx, ry);
    Plane<const T> tc;
    tc.data = t.data;
    tc.stride = t.stride;
    tc.width = t.width;
    tc.height = t.height;
    VerticalPass<T, N>(tc, d, ry);
}

template <class T, int N>
void BoxPlain(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx, int32_t ry) {
    Box<T, N, false>(src, dst, scratch, rx, ry);
}

template <class T, int N>
ICPP_TARGET_AVX2 void BoxAvx2(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx,
                              int32_t ry) {
    Box<T, N, true>(src, dst, scratch, rx, ry);
}

template <class T, int N>
void BoxFilter(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx, int32_t ry) {
    if (ry < 0) ry = rx;
    if (rx < 1 || rx > kMaxRadius || ry > kMaxRadius) {
        dst->CopyRect(src);
        return;
    }
    if (src->GetInnerWidth() <= 0 || src->GetInnerHeight() <= 0) return;
    if (detail::CpuHasAvx2()) BoxAvx2<T, N>(src, dst, scratch, rx, ry);
    else BoxPlain<T, N>(src, dst, scratch, rx, ry);
}

}  // namespace

void FilterBox_16u_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx, int32_t ry) {
    BoxFilter<uint16_t, 1>(src, dst, scratch, rx, ry);
}

void FilterBox_32f_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t r) {
    BoxFilter<float, 1>(src, dst, scratch, r, r);
}

void FilterBox_64f_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t r) {
    BoxFilter<double, 1>(src, dst, scratch, r, r);
}

template <class T, int N>
void FilterBox_T_CNR(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx, int32_t ry) {
    BoxFilter<T, N>(src, dst, scratch, rx, ry);
}

template void FilterBox_T_CNR<unsigned short, 3>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t);
template void FilterBox_T_CNR<float, 3>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t);

void FilterBox_16u_C3R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t r) {
    FilterBox_T_CNR<unsigned short, 3>(src, dst, scratch, r, -1);
}

void FilterBox_32f_C3R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t r) {
    FilterBox_T_CNR<float, 3>(src, dst, scratch, r, -1);
}

}  // namespace Nv::IC::ICPP
