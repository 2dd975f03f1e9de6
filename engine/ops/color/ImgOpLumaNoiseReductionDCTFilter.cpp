// The block filter of the luma noise reduction: gather a block along its
// direction, shrink its DCT coefficients, and add the filtered block back
// with its weight and window to the pixels it came from.
#include "engine/ops/color/ImgOpLumaNoiseReductionDCT.h"

#include "engine/foundation/icpp/ICPP.h"
#include "engine/foundation/icpp/ICPPCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <immintrin.h>

#pragma GCC optimize("O3")

namespace Nv::IC {

namespace {

// Slot indices of ProcessParameters::mScratchImages ([0] is slot 1).
constexpr int kSlotIndex = 1;     // slot 2: direction index (8-bit)
constexpr int kSlotPlanes = 2;    // slot 3: weight sum, difference, box measure, minimum measure
constexpr int kSlotBoxTemp = 3;   // slot 4: the box filter's temporary image
constexpr int kSlotBlock = 4;     // slot 5: the block workspace

constexpr int kAlignment = 32;

// Floor of v / 2 (an arithmetic shift in C++20).
inline int HalfDown(int v) { return v >> 1; }

// Pixels a block of one direction touches, relative to its corner.
struct Extent {
    int left = 0, right = 0, top = 0, bottom = 0;  // inclusive
};

Extent BlockExtent(const ImgOpLumaNoiseReductionDCT::tiltInfo_t& tilt, bool transposed, int n) {
    Extent e{0, n - 1, 0, n - 1};
    for (int j = 0; j < n; ++j) {
        const int lo = HalfDown(tilt.step * (tilt.offsets[j] + 0));
        const int hi = HalfDown(tilt.step * (tilt.offsets[j] + n - 1));
        if (transposed) {
            e.top = std::min(e.top, lo);
            e.bottom = std::max(e.bottom, hi);
        } else {
            e.left = std::min(e.left, lo);
            e.right = std::max(e.right, hi);
        }
    }
    return e;
}

// What the blocks of one filter call share.
struct BlockContext {
    const float* luma;
    ptrdiff_t lumaStride;
    float* out;
    int outStride;
    float* weights;
    int weightStride;
    const unsigned char* index;  // direction at each corner; null: direction 0
    ptrdiff_t indexStride;
    float* blockA;
    float* blockB;
    float threshold;
    float blockWeight;             // K / N
    DCT::Transform16x16 dct16;     // the 16 x 16 pair of the chosen path
};

// AVX2 copies of the per-block steps, eight samples per vector. Every
// sample goes through the same operations as in the plain forms, and sums
// keep their order, so the bits are the same.

// Eight running sums of |x| over positions modulo 8, joined pairwise.
ICPP_TARGET_AVX2 float AbsSumAvx2(const float* block, int count) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 acc = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= count; i += 8) acc = _mm256_add_ps(acc, _mm256_and_ps(_mm256_loadu_ps(block + i), absMask));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, acc);
    // The tail (fewer than eight) starts at a multiple of 8: lane k.
    for (int k = 0; i + k < count; ++k) lanes[k] += std::fabs(block[i + k]);
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

// c x min(max((2 / t) |c| - 1.5, 0), 1) for every coefficient; count is a
// multiple of 8.
ICPP_TARGET_AVX2 void ShrinkAvx2(const float* coefficients, float* result, float scale, int count) {
    const __m256 vScale = _mm256_set1_ps(scale), vHalf3 = _mm256_set1_ps(1.5f);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    for (int i = 0; i < count; i += 8) {
        const __m256 c = _mm256_loadu_ps(coefficients + i);
        const __m256 g = _mm256_sub_ps(_mm256_mul_ps(vScale, _mm256_and_ps(c, absMask)), vHalf3);
        // max and min in this operand order give what the plain form gives
        // for a NaN g (the second operand).
        const __m256 f = _mm256_min_ps(_mm256_max_ps(g, zero), one);
        _mm256_storeu_ps(result + i, _mm256_mul_ps(c, f));
    }
}

// The whole-pixel, row-wise form of a 16 x 16 block: row i goes back to
// the contiguous run at offsets[i]; u = (w window[i]) window[k].
ICPP_TARGET_AVX2 void AttenuateRows16Avx2(const float* block, float* weights, int weightStride, float* sums,
                                          int sumStride, const signed char* offsets, const float* window, float w) {
    const __m256 window0 = _mm256_loadu_ps(window), window1 = _mm256_loadu_ps(window + 8);
    for (int i = 0; i < 16; ++i) {
        if (window[i] == 0.0f) continue;
        const __m256 wi = _mm256_set1_ps(w * window[i]);
        const float* in = block + i * 16;
        float* s = sums + ptrdiff_t(i) * sumStride + offsets[i];
        float* q = weights + ptrdiff_t(i) * weightStride + offsets[i];
        const __m256 u0 = _mm256_mul_ps(wi, window0), u1 = _mm256_mul_ps(wi, window1);
        _mm256_storeu_ps(s, _mm256_add_ps(_mm256_loadu_ps(s), _mm256_mul_ps(_mm256_loadu_ps(in), u0)));
        _mm256_storeu_ps(s + 8, _mm256_add_ps(_mm256_loadu_ps(s + 8), _mm256_mul_ps(_mm256_loadu_ps(in + 8), u1)));
        _mm256_storeu_ps(q, _mm256_add_ps(_mm256_loadu_ps(q), u0));
        _mm256_storeu_ps(q + 8, _mm256_add_ps(_mm256_loadu_ps(q + 8), u1));
    }
}

// The baseline forms of the per-block steps.

float AbsSumPlain(const float* block, int count) {
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int k = 0; k < 8; ++k) lanes[k] += std::fabs(block[i + k]);
    for (; i < count; ++i) lanes[i % 8] += std::fabs(block[i]);
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

// Four at a time: the compiler does not turn the two limits into vector
// code by itself.
void ShrinkPlain(const float* coefficients, float* result, float scale, int count) {
    const __m128 vScale = _mm_set1_ps(scale), vHalf3 = _mm_set1_ps(1.5f);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 c = _mm_loadu_ps(coefficients + i);
        const __m128 g = _mm_sub_ps(_mm_mul_ps(vScale, _mm_and_ps(c, absMask)), vHalf3);
        const __m128 f = _mm_min_ps(_mm_max_ps(g, zero), one);
        _mm_storeu_ps(result + i, _mm_mul_ps(c, f));
    }
    for (; i < count; ++i) {
        const float c = coefficients[i];
        const float g = scale * std::fabs(c) - 1.5f;
        float f = g > 0.0f ? g : 0.0f;
        f = f < 1.0f ? f : 1.0f;
        result[i] = c * f;
    }
}

// The per-block steps with the path given: `wide` runs the AVX2 copies (the
// caller has checked the processor once), otherwise the baseline forms.

float AbsSum(const float* block, int count, bool wide) {
    return wide ? AbsSumAvx2(block, count) : AbsSumPlain(block, count);
}

// Every coefficient c becomes c x g limited to [0, 1] (removed, shrunk
// linearly, kept), g = (2 / t) |c| - 1.5; then the DC term is put back.
void Shrink(const float* coefficients, float* result, float threshold, int count, bool wide) {
    if (count <= 0) return;
    const float scale = 2.0f / threshold;
    if (wide && count % 8 == 0) ShrinkAvx2(coefficients, result, scale, count);
    else ShrinkPlain(coefficients, result, scale, count);
    result[0] = coefficients[0];
}

void Attenuate(const ImgOpLumaNoiseReductionDCT& op, const float* block, float* weights, int weightStride,
               float* sums, int sumStride, unsigned char direction, int blockSize, float weight, bool wide) {
    const int n = blockSize;
    const float* window =
        n == 8 ? ImgOpLumaNoiseReductionDCT::mWindowFunction8 : ImgOpLumaNoiseReductionDCT::mWindowFunction16;
    const ImgOpLumaNoiseReductionDCT::tiltInfo_t& tilt = op.mTilts[direction];
    const bool transposed = op.mPatchShifts[direction].transposed;
    const int step = tilt.step;
    // Half-pixel blocks put every pixel in twice: each sample at half weight.
    const float w = step == 1 ? weight * 0.5f : weight;
    if (wide && n == 16 && step == 2 && !transposed) {
        AttenuateRows16Avx2(block, weights, weightStride, sums, sumStride, tilt.offsets, window, w);
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (window[i] == 0.0f) continue;
        const float wi = w * window[i];
        const float* in = block + i * n;
        if (!transposed) {
            float* sumRow = sums + ptrdiff_t(i) * sumStride;
            float* weightRow = weights + ptrdiff_t(i) * weightStride;
            if (step == 2) {
                // Whole pixels: the row goes back to one contiguous run.
                float* s = sumRow + tilt.offsets[i];
                float* q = weightRow + tilt.offsets[i];
                for (int k = 0; k < n; ++k) {
                    const float u = wi * window[k];
                    s[k] += in[k] * u;
                    q[k] += u;
                }
            } else {
                for (int k = 0; k < n; ++k) {
                    const float u = wi * window[k];
                    const int x = HalfDown(step * (tilt.offsets[i] + k));
                    sumRow[x] += in[k] * u;
                    weightRow[x] += u;
                }
            }
        } else {
            for (int k = 0; k < n; ++k) {
                const float u = wi * window[k];
                const int y = HalfDown(step * (i + tilt.offsets[k]));
                sums[ptrdiff_t(y) * sumStride + k] += in[k] * u;
                weights[ptrdiff_t(y) * weightStride + k] += u;
            }
        }
    }
}

// One block with its corner at (cx, cy): gather along its direction,
// shrink its coefficients, add it back with its weight. Wide: the AVX2
// path, chosen once per filter call.
template <int N, bool Wide>
void FilterBlock(const ImgOpLumaNoiseReductionDCT& op, const BlockContext& c, int cx, int cy) {
    const unsigned char d = c.index != nullptr ? c.index[ptrdiff_t(cy) * c.indexStride + cx] : 0;
    const ImgOpLumaNoiseReductionDCT::tiltInfo_t& tilt = op.mTilts[d];
    const bool transposed = op.mPatchShifts[d].transposed;
    const float* corner = c.luma + ptrdiff_t(cy) * c.lumaStride + cx;
    float* const a = c.blockA;
    float* const b = c.blockB;
    // Gather.
    if (tilt.step == 1) {
        CopyBlock_NxNhalf<N>(corner, int(c.lumaStride), a, tilt.offsets, transposed);
    } else if (!transposed) {
        for (int r = 0; r < N; ++r)
            std::memcpy(a + r * N, corner + ptrdiff_t(r) * c.lumaStride + tilt.offsets[r], sizeof(float) * N);
    } else {
        for (int r = 0; r < N; ++r)
            for (int k = 0; k < N; ++k) a[r * N + k] = corner[ptrdiff_t(r + tilt.offsets[k]) * c.lumaStride + k];
    }
    // Shrink: coefficients into a, the filtered block into b.
    if constexpr (N == 16) c.dct16.forward(a, b);
    else DCT::fDCT8x8_transposed(a, b);
    Shrink(b, a, c.threshold * tilt.thresholdFactor, N * N, Wide);
    // Flat blocks (little AC energy left) count most.
    const float weight = c.blockWeight / ((AbsSum(a, N * N, Wide) + c.blockWeight) - std::fabs(a[0]));
    if constexpr (N == 16) c.dct16.inverse(a, b);
    else DCT::iDCT8x8_transposed(a, b);
    // Aggregate.
    Attenuate(op, b, c.weights + ptrdiff_t(cy) * c.weightStride + cx, c.weightStride,
              c.out + ptrdiff_t(cy) * c.outStride + cx, c.outStride, d, N, weight, Wide);
}

}  // namespace

float ImgOpLumaNoiseReductionDCT::absSum(const float* block, int n) {
    // Eight running sums side by side (one per position modulo 8), joined
    // pairwise: a fixed order, so the same bits on every machine, that the
    // compiler can keep in vector registers.
    return AbsSum(block, n * n, ICPP::detail::CpuHasAvx2());
}

template <int N>
void CopyBlock_NxNhalf(const float* src, int stride, float* dst, const signed char* offsets, bool transposed) {
    if (!transposed) {
        for (int i = 0; i < N; ++i) {
            const float* row = src + ptrdiff_t(i) * stride;
            for (int j = 0; j < N; ++j) dst[i * N + j] = row[HalfDown(j + offsets[i])];
        }
    } else {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) dst[i * N + j] = src[ptrdiff_t(HalfDown(i + offsets[j])) * stride + j];
    }
}
template void CopyBlock_NxNhalf<8>(const float*, int, float*, const signed char*, bool);
template void CopyBlock_NxNhalf<16>(const float*, int, float*, const signed char*, bool);

void ImgOpLumaNoiseReductionDCT::AdjustDCTCoefficients(const float* coefficients, float* result, float threshold,
                                                       int count) const {
    Shrink(coefficients, result, threshold, count, ICPP::detail::CpuHasAvx2());
}

void ImgOpLumaNoiseReductionDCT::AttenuateResult_NxN(const float* block, float* weights, int weightStride,
                                                     float* sums, int sumStride, unsigned char direction,
                                                     int blockSize, float weight) const {
    Attenuate(*this, block, weights, weightStride, sums, sumStride, direction, blockSize, weight,
              ICPP::detail::CpuHasAvx2());
}

void ImgOpLumaNoiseReductionDCT::ApplyDCTFilter(CImageBuffer& luma, CImageBuffer& out, ProcessParameters* parameters,
                                                float threshold, int blockSize, int originX, int originY) const {
    const int n = blockSize;
    if (n != 8 && n != 16) {
        std::printf("Nv::IC::ImgOpLumaNoiseReductionDCT unsupported block size (%d x %d)", n, n);
        // Nothing filtered: the stabilised luma goes back as it came.
        out.CopyRect(&luma);
        return;
    }
    CImageBuffer* const* slots = parameters->mScratchImages;
    const int w = luma.GetInnerWidth(), h = luma.GetInnerHeight();
    if (w <= 0 || h <= 0) return;
    const int half = n / 2;
    const int border = 2 * n;

    // Corner range (relative to the inner region, inclusive): every block
    // that touches the region, and with the sheared directions also those
    // whose shear brings them in from up to half a block further out.
    const int grow = mPoorSnr ? half : 0;
    const int xLo = 1 - n - grow, xHi = w - 1 + grow;
    const int yLo = 1 - n, yHi = h - 1;
    Extent reach{};
    for (size_t d = 0; d < mTilts.size(); ++d) {
        const Extent e = BlockExtent(mTilts[d], mPatchShifts[d].transposed, n);
        reach.left = std::min(reach.left, xLo + e.left);
        reach.right = std::max(reach.right, xHi + e.right);
        reach.top = std::min(reach.top, yLo + e.top);
        reach.bottom = std::max(reach.bottom, yHi + e.bottom);
    }
    if (-reach.left > border || reach.right - (w - 1) > border || -reach.top > border ||
        reach.bottom - (h - 1) > border) {
        std::printf("Nv::IC::ImgOpLumaNoiseReductionDCT: blocks reach beyond the work planes, not filtered\n");
        out.CopyRect(&luma);
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }

    // Weight sum, squared difference, box measure and minimum measure, each
    // with 2 N of margin; the block workspace holds a block and its
    // transform.
    CImageBuffer planes[4];
    InitWorkBuffers(planes, 4, *slots[kSlotPlanes], w + 2 * border, h + 2 * border);
    for (CImageBuffer& p : planes) p.ShrinkInnerRegion(border);
    CImageBuffer& weightSum = planes[0];
    slots[kSlotBlock]->SetFormatEx(2 * n * n, 1, 0, ePixelFormat_Gray32F, 64);
    float* const blockA = reinterpret_cast<float*>(slots[kSlotBlock]->GetInnerTopLeft());
    float* const blockB = blockA + n * n;

    const unsigned char* index = nullptr;
    ptrdiff_t indexStride = 0;
    if (mPoorSnr) {
        CImageBuffer& indexImage = *slots[kSlotIndex];
        indexImage.SetFormatEx(w + 2 * border, h + 2 * border, 0, ePixelFormat_Gray8, kAlignment);
        CImageBuffer idx, minimum(planes[3]), lumaAround(luma), difference(planes[1]), measure(planes[2]);
        idx.SetReference(&indexImage, false);
        idx.SetInnerRegion(border, border, w, h);
        // Only where block centres fall: the corners run from 1 - N - N / 2
        // to W - 1 + N / 2 across and from 1 - N to H - 1 down, so their
        // centres cover columns 1 - N .. W + N - 1 and rows 1 - N / 2 ..
        // H - 1 + N / 2 (a measure depends only on the luma around its
        // pixel, so a smaller region changes no value).
        for (CImageBuffer* p : {&idx, &minimum, &lumaAround, &difference, &measure}) {
            p->ShrinkInnerRegion(-n, 0);
            p->ShiftInnerRegion(0, 1 - half);
            p->SetInnerDim(w + 2 * n, h + n - 1);
        }
        DetermineDirectionalMeasures(idx, minimum, lumaAround, difference, measure, *slots[kSlotBoxTemp]);
        // Read at a block's corner, the index gives the direction at its
        // centre.
        index = indexImage.GetInnerTopLeft(border + half, border + half);
        indexStride = indexImage.GetStride();
    }

    // Every pixel the blocks reach starts with a tiny weight on its own
    // noisy value, so a pixel no block covers keeps it.
    {
        CImageBuffer weightArea(weightSum), outArea(out), lumaArea(luma);
        for (CImageBuffer* p : {&weightArea, &outArea, &lumaArea}) {
            p->ShiftInnerRegion(reach.left, reach.top);
            p->SetInnerDim(reach.right - reach.left + 1, reach.bottom - reach.top + 1);
        }
        ICPP::Set_T_C1R<float>(0.001f, &weightArea);
        ICPP::MulC_32f_C1R(0.001f, &lumaArea, &outArea);
    }

    const float* const lumaData = reinterpret_cast<const float*>(luma.GetInnerTopLeft());
    const ptrdiff_t lumaStride = luma.GetStride() / ptrdiff_t(sizeof(float));
    float* const outData = reinterpret_cast<float*>(out.GetInnerTopLeft());
    const int outStride = out.GetStride() / int(sizeof(float));
    float* const weightData = reinterpret_cast<float*>(weightSum.GetInnerTopLeft());
    const int weightStride = weightSum.GetStride() / int(sizeof(float));
    const float blockWeight = mWeightConstant / float(n);

    // The vector path is chosen here, once for all the blocks of the call.
    const bool wide = ICPP::detail::CpuHasAvx2();
    const BlockContext context{lumaData,  lumaStride, outData,   outStride,   weightData,
                               weightStride, index,   indexStride, blockA,    blockB,
                               threshold, blockWeight, DCT::Transforms16x16_transposed(wide)};
    using BlockFilter = void (*)(const ImgOpLumaNoiseReductionDCT&, const BlockContext&, int, int);
    const BlockFilter filterBlock = n == 16 ? (wide ? &FilterBlock<16, true> : &FilterBlock<16, false>)
                                            : (wide ? &FilterBlock<8, true> : &FilterBlock<8, false>);

    // Blocks go by their place in the mask cell (row, then column), then
    // down and across the grid of that place. Two blocks of one place lie a
    // whole cell apart and never share a pixel, so every pixel adds its
    // blocks in an order fixed by image coordinates, whatever the tiling.
    const int periodX = mMaskPeriodX, periodY = mMaskPeriodY;
    const int maskX = originX + grow, maskY = originY;
    auto positive = [](int v, int m) { return ((v % m) + m) % m; };
    for (int my = 0; my < periodY; ++my) {
        for (int mx = 0; mx < periodX; ++mx) {
            if (mBlockMask[my * periodX + mx] == 0) continue;
            const int cy0 = yLo + positive(my - maskY - yLo, periodY);
            const int cx0 = xLo + positive(mx - maskX - xLo, periodX);
            for (int cy = cy0; cy <= yHi; cy += periodY)
                for (int cx = cx0; cx <= xHi; cx += periodX) filterBlock(*this, context, cx, cy);
        }
    }

    ICPP::Div_32f_C1IR(&weightSum, &out);
}

}  // namespace Nv::IC
