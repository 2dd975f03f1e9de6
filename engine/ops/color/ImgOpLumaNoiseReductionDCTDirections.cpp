// Direction finding of the luma noise reduction: for each candidate
// direction, how much the luma differs from itself shifted along it (the
// box mean of the squared difference); the least different direction is the
// one structures run along.
#include "engine/ops/color/ImgOpLumaNoiseReductionDCT.h"

#include "engine/foundation/ICPPFilterBox.h"
#include "engine/foundation/icpp/ICPP.h"
#include "engine/foundation/icpp/ICPPCommon.h"

#include <algorithm>
#include <cstddef>

#include <immintrin.h>

#pragma GCC optimize("O3")

namespace Nv::IC {

namespace {
constexpr int kAlignment = 32;

// One direction's measure in a single sweep, the AVX2 copy of the separate
// steps (squared difference, box mean, weight, axis bias, running minimum).
// Every sample goes through the same IEEE operations in the same order as in
// those steps: the squared difference in single precision, the box sums in
// double precision as running sums (the first window summed from zero, then
// leaving sample off and entering sample on), each mean divided and rounded
// to single precision, so the result is the same to the bit. The row sums,
// a chain along each row, run four rows side by side in the four lanes of a
// double vector (the samples reach the lanes through 4 x 4 transposes); the
// column sums run across the columns.
struct MeasureSweep {
    const float* luma;   // the region's top-left; read r (+ the shift) around it
    ptrdiff_t lumaStride;
    int dx, dy;          // the shifted copy: luma at (x + dx, y + dy)
    int width, height;   // the region
    int r;               // box radius, at least 2
    bool scale;          // multiply by weight
    float weight;
    bool axis;           // add negBias
    float negBias;
    bool first;          // the first direction sets instead of comparing
    unsigned char direction;
    unsigned char* index;
    ptrdiff_t indexStride;
    float* least;
    ptrdiff_t leastStride;
    // Scratch: the row means (height + 2 r rows of `rowStride` floats), the
    // transposed squared differences and means of four rows, the column
    // sums.
    float* rowMeans;
    ptrdiff_t rowStride;
    float* lanesIn;   // two blocks of (width + 2 r) x 4
    float* lanesOut;  // two blocks of width x 4
    double* columnSums;
};

ICPP_ALWAYS_INLINE float SquaredDifference(float a, float b) {
    const float d = a - b;
    return d * d;
}

// Row means of rows y of the region (one row, scalar).
ICPP_ALWAYS_INLINE void RowMeansScalar(const MeasureSweep& m, int y, double divisor) {
    const float* a = m.luma + ptrdiff_t(y) * m.lumaStride;
    const float* b = a + ptrdiff_t(m.dy) * m.lumaStride + m.dx;
    float* out = m.rowMeans + ptrdiff_t(y + m.r) * m.rowStride;
    const int r = m.r;
    double v = 0.0;
    for (int k = -r; k <= r; ++k) v = v + double(SquaredDifference(a[k], b[k]));
    out[0] = float(v / divisor);
    for (int i = 1; i < m.width; ++i) {
        v = (v - double(SquaredDifference(a[i - r - 1], b[i - r - 1]))) + double(SquaredDifference(a[i + r], b[i + r]));
        out[i] = float(v / divisor);
    }
}

// Row means of rows y .. y + 4 G - 1, four rows in the lanes of each of G
// vectors (two chains side by side hide the latency of the additions).
template <int G>
ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE void RowMeans(const MeasureSweep& m, int y, __m256d divisor) {
    const int r = m.r, width = m.width, n = width + 2 * r;
    const ptrdiff_t lumaStride = m.lumaStride, shift = ptrdiff_t(m.dy) * lumaStride + m.dx;
    float* const lanesIn = m.lanesIn;
    float* const lanesOut = m.lanesOut;
    const ptrdiff_t inStep = ptrdiff_t(n) * 4, outStep = ptrdiff_t(width) * 4;
    for (int g = 0; g < G; ++g) {
        const float* a[4];
        const float* b[4];
        for (int j = 0; j < 4; ++j) {
            a[j] = m.luma + ptrdiff_t(y + 4 * g + j) * lumaStride - r;
            b[j] = a[j] + shift;
        }
        float* lanes = lanesIn + g * inStep;
        int x = 0;
        for (; x + 4 <= n; x += 4) {
            __m128 s[4];
            for (int j = 0; j < 4; ++j) {
                const __m128 d = _mm_sub_ps(_mm_loadu_ps(a[j] + x), _mm_loadu_ps(b[j] + x));
                s[j] = _mm_mul_ps(d, d);
            }
            _MM_TRANSPOSE4_PS(s[0], s[1], s[2], s[3]);
            for (int k = 0; k < 4; ++k) _mm_store_ps(lanes + 4 * (x + k), s[k]);
        }
        for (; x < n; ++x)
            for (int j = 0; j < 4; ++j) lanes[4 * x + j] = SquaredDifference(a[j][x], b[j][x]);
    }

    // Window of sample i: lanes entries i .. i + 2 r.
    __m256d v[G];
    for (int g = 0; g < G; ++g) {
        const float* lanes = lanesIn + g * inStep;
        v[g] = _mm256_setzero_pd();
        for (int k = 0; k <= 2 * r; ++k) v[g] = _mm256_add_pd(v[g], _mm256_cvtps_pd(_mm_load_ps(lanes + 4 * k)));
        _mm_store_ps(lanesOut + g * outStep, _mm256_cvtpd_ps(_mm256_div_pd(v[g], divisor)));
    }
    for (int i = 1; i < width; ++i) {
        for (int g = 0; g < G; ++g) {
            const float* lanes = lanesIn + g * inStep;
            const __m256d leave = _mm256_cvtps_pd(_mm_load_ps(lanes + 4 * (i - 1)));
            const __m256d enter = _mm256_cvtps_pd(_mm_load_ps(lanes + 4 * (i + 2 * r)));
            v[g] = _mm256_add_pd(_mm256_sub_pd(v[g], leave), enter);
            _mm_store_ps(lanesOut + g * outStep + 4 * i, _mm256_cvtpd_ps(_mm256_div_pd(v[g], divisor)));
        }
    }

    for (int g = 0; g < G; ++g) {
        const float* out = lanesOut + g * outStep;
        float* rows[4];
        for (int j = 0; j < 4; ++j) rows[j] = m.rowMeans + ptrdiff_t(y + 4 * g + j + r) * m.rowStride;
        int i = 0;
        for (; i + 4 <= width; i += 4) {
            __m128 c0 = _mm_load_ps(out + 4 * i), c1 = _mm_load_ps(out + 4 * i + 4);
            __m128 c2 = _mm_load_ps(out + 4 * i + 8), c3 = _mm_load_ps(out + 4 * i + 12);
            _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
            _mm_storeu_ps(rows[0] + i, c0);
            _mm_storeu_ps(rows[1] + i, c1);
            _mm_storeu_ps(rows[2] + i, c2);
            _mm_storeu_ps(rows[3] + i, c3);
        }
        for (; i < width; ++i)
            for (int j = 0; j < 4; ++j) rows[j][i] = out[4 * i + j];
    }
}

// The measure of one column sample (its double sum given) into the minimum.
ICPP_ALWAYS_INLINE void UpdateOne(const MeasureSweep& m, double sum, double divisor, unsigned char* idx, float* least) {
    float v = float(sum / divisor);
    if (m.scale) v = v * m.weight;
    if (m.axis) v = v + m.negBias;
    if (m.first) {
        *idx = 0;
        *least = v;
    } else if (v < *least) {
        *idx = m.direction;
        *least = v;
    }
}

ICPP_TARGET_AVX2 void SweepAvx2(const MeasureSweep& m) {
    const int r = m.r, w = m.width, h = m.height;
    const double divisor = double(2 * r + 1);
    const __m256d vDivisor = _mm256_set1_pd(divisor);
    int y = -r;
    for (; y + 8 <= h + r; y += 8) RowMeans<2>(m, y, vDivisor);
    for (; y + 4 <= h + r; y += 4) RowMeans<1>(m, y, vDivisor);
    for (; y < h + r; ++y) RowMeansScalar(m, y, divisor);

    // Column sums: the first window from zero, then running.
    auto rowOf = [&](int yy) { return m.rowMeans + ptrdiff_t(yy + r) * m.rowStride; };
    double* sums = m.columnSums;
    const __m256 vWeight = _mm256_set1_ps(m.weight), vBias = _mm256_set1_ps(m.negBias);
    const __m128i vDirection = _mm_set1_epi8(static_cast<char>(m.direction));
    // Locals, so the stores below cannot make the compiler reload them.
    const bool first = m.first, scale = m.scale, axis = m.axis;
    unsigned char* const indexBase = m.index;
    float* const leastBase = m.least;
    const ptrdiff_t indexStride = m.indexStride, leastStride = m.leastStride;
    for (int i = 0; i < w; ++i) sums[i] = 0.0;
    for (int k = -r; k <= r; ++k) {
        const float* t = rowOf(k);
        int i = 0;
        for (; i + 4 <= w; i += 4)
            _mm256_storeu_pd(sums + i, _mm256_add_pd(_mm256_loadu_pd(sums + i), _mm256_cvtps_pd(_mm_loadu_ps(t + i))));
        for (; i < w; ++i) sums[i] = sums[i] + double(t[i]);
    }
    for (int yy = 0; yy < h; ++yy) {
        const float* leave = rowOf(yy - 1 - r);
        const float* enter = rowOf(yy + r);
        unsigned char* idx = indexBase + ptrdiff_t(yy) * indexStride;
        float* least = leastBase + ptrdiff_t(yy) * leastStride;
        int i = 0;
        for (; i + 8 <= w; i += 8) {
            __m256d s0 = _mm256_loadu_pd(sums + i), s1 = _mm256_loadu_pd(sums + i + 4);
            if (yy > 0) {
                s0 = _mm256_add_pd(_mm256_sub_pd(s0, _mm256_cvtps_pd(_mm_loadu_ps(leave + i))),
                                   _mm256_cvtps_pd(_mm_loadu_ps(enter + i)));
                s1 = _mm256_add_pd(_mm256_sub_pd(s1, _mm256_cvtps_pd(_mm_loadu_ps(leave + i + 4))),
                                   _mm256_cvtps_pd(_mm_loadu_ps(enter + i + 4)));
                _mm256_storeu_pd(sums + i, s0);
                _mm256_storeu_pd(sums + i + 4, s1);
            }
            __m256 v = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_div_pd(s1, vDivisor)),
                                       _mm256_cvtpd_ps(_mm256_div_pd(s0, vDivisor)));
            if (scale) v = _mm256_mul_ps(v, vWeight);
            if (axis) v = _mm256_add_ps(v, vBias);
            if (first) {
                _mm256_storeu_ps(least + i, v);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(idx + i), _mm_setzero_si128());
            } else {
                const __m256 old = _mm256_loadu_ps(least + i);
                const __m256 better = _mm256_cmp_ps(v, old, _CMP_LT_OQ);
                _mm256_storeu_ps(least + i, _mm256_blendv_ps(old, v, better));
                // Eight comparison masks (all ones or zero) narrowed to bytes.
                const __m256i mask32 = _mm256_castps_si256(better);
                const __m128i mask16 =
                    _mm_packs_epi32(_mm256_castsi256_si128(mask32), _mm256_extracti128_si256(mask32, 1));
                const __m128i mask8 = _mm_packs_epi16(mask16, mask16);
                const __m128i old8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(idx + i));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(idx + i), _mm_blendv_epi8(old8, vDirection, mask8));
            }
        }
        for (; i < w; ++i) {
            if (yy > 0) sums[i] = (sums[i] - double(leave[i])) + double(enter[i]);
            UpdateOne(m, sums[i], divisor, idx + i, least + i);
        }
    }
}

}  // namespace

void ImgOpLumaNoiseReductionDCT::DetermineDirectionalMeasures(CImageBuffer& index, CImageBuffer& minimum,
                                                              CImageBuffer& luma, CImageBuffer& difference,
                                                              CImageBuffer& measure, CImageBuffer& temporary) const {
    const int r = mBoxRadius;
    const int w = index.GetInnerWidth(), h = index.GetInnerHeight();
    // The fused sweep keeps all its planes in one image of at most 2^30
    // floats (the row means, the transposed rows and the column sums);
    // anything larger takes the plain steps.
    const ptrdiff_t rowStride = (ptrdiff_t(w) + 7) / 8 * 8;
    const ptrdiff_t meansFloats = rowStride * (ptrdiff_t(h) + 2 * r);
    const ptrdiff_t lanesInFloats = (2 * (ptrdiff_t(w) + 2 * r) + 8) * 4;
    const ptrdiff_t lanesOutFloats = (2 * ptrdiff_t(w) + 8) * 4;
    const ptrdiff_t sumFloats = 2 * (ptrdiff_t(w) + 8);
    const ptrdiff_t total = meansFloats + lanesInFloats + lanesOutFloats + sumFloats;
    if (ICPP::detail::CpuHasAvx2() && r >= 2 && w > 0 && h > 0 && total <= (ptrdiff_t(1) << 30)) {
        temporary.SetFormatEx(int(total), 1, 0, ePixelFormat_Gray32F, 64);
        float* base = reinterpret_cast<float*>(temporary.GetInnerTopLeft());
        MeasureSweep m{};
        m.luma = reinterpret_cast<const float*>(luma.GetInnerTopLeft());
        m.lumaStride = luma.GetStride() / ptrdiff_t(sizeof(float));
        m.width = w;
        m.height = h;
        m.r = r;
        m.index = index.GetInnerTopLeft();
        m.indexStride = index.GetStride();
        m.least = reinterpret_cast<float*>(minimum.GetInnerTopLeft());
        m.leastStride = minimum.GetStride() / ptrdiff_t(sizeof(float));
        m.rowMeans = base;
        m.rowStride = rowStride;
        m.lanesIn = base + meansFloats;
        m.lanesOut = m.lanesIn + lanesInFloats;
        m.columnSums = reinterpret_cast<double*>(m.lanesOut + lanesOutFloats);
        for (size_t e = 0; e < mPatchShifts.size(); ++e) {
            const patchShift_t& shift = mPatchShifts[e];
            m.dx = shift.dx;
            m.dy = shift.dy;
            m.scale = shift.weight != 1.0f;
            m.weight = shift.weight;
            m.axis = shift.dx == 0 || shift.dy == 0;
            m.negBias = -mAxisBias;
            m.first = e == 0;
            m.direction = static_cast<unsigned char>(e);
            SweepAvx2(m);
        }
        return;
    }
    for (size_t e = 0; e < mPatchShifts.size(); ++e) {
        const patchShift_t& shift = mPatchShifts[e];
        // The reference view shows at (x, y) the luma at (x + dx, y + dy).
        CImageBuffer around(luma), reference(luma), squared(difference);
        reference.ShiftInnerRegion(shift.dx, shift.dy);
        for (CImageBuffer* p : {&around, &reference, &squared}) p->ShrinkInnerRegion(-r);
        ICPP::SqrDif_32f_C1R(&around, &reference, &squared);
        FilterBox(difference, measure, temporary, r);
        if (shift.weight != 1.0f) ICPP::MulC_32f_C1IR(shift.weight, &measure);
        if (shift.dx == 0 || shift.dy == 0) ICPP::AddC_32f_C1IR(-mAxisBias, &measure);
        if (e == 0) {
            index.FillInner(0);
            minimum.CopyRect(&measure);
        } else {
            UpdateDirectionalMeasures(index, minimum, measure, static_cast<unsigned char>(e));
        }
    }
}

void ImgOpLumaNoiseReductionDCT::UpdateDirectionalMeasures(CImageBuffer& index, CImageBuffer& minimum,
                                                           const CImageBuffer& measure,
                                                           unsigned char direction) const {
    const int w = index.GetInnerWidth(), h = index.GetInnerHeight();
    const __m128i vDirection = _mm_set1_epi8(static_cast<char>(direction));
    for (int y = 0; y < h; ++y) {
        unsigned char* __restrict idx = index.GetInnerTopLeft(0, y);
        float* __restrict least = reinterpret_cast<float*>(minimum.GetInnerTopLeft(0, y));
        const float* __restrict m = reinterpret_cast<const float*>(measure.GetInnerTopLeft(0, y));
        int x = 0;
        // Sixteen pixels at a time: four float comparisons packed into one
        // byte mask for the index.
        for (; x + 16 <= w; x += 16) {
            __m128i masks[4];
            for (int k = 0; k < 4; ++k) {
                const __m128 mv = _mm_loadu_ps(m + x + 4 * k);
                const __m128 lv = _mm_loadu_ps(least + x + 4 * k);
                const __m128 better = _mm_cmplt_ps(mv, lv);
                _mm_storeu_ps(least + x + 4 * k, _mm_or_ps(_mm_and_ps(better, mv), _mm_andnot_ps(better, lv)));
                masks[k] = _mm_castps_si128(better);
            }
            const __m128i mask = _mm_packs_epi16(_mm_packs_epi32(masks[0], masks[1]), _mm_packs_epi32(masks[2], masks[3]));
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(idx + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + x),
                             _mm_or_si128(_mm_and_si128(mask, vDirection), _mm_andnot_si128(mask, old)));
        }
        for (; x < w; ++x) {
            // Strictly less: ties keep the earlier direction.
            if (m[x] < least[x]) {
                idx[x] = direction;
                least[x] = m[x];
            }
        }
    }
}

void ImgOpLumaNoiseReductionDCT::FilterBox(const CImageBuffer& source, CImageBuffer& destination,
                                           CImageBuffer& temporary, int radius) const {
    temporary.SetFormatEx(source.GetInnerWidth(), source.GetInnerHeight(), radius, ePixelFormat_Gray32F, kAlignment);
    ICPP::FilterBox_32f_C1R(&source, &destination, &temporary, radius);
}

}  // namespace Nv::IC
