#pragma once
// The row kernels of the sharpening's fused tile path, each in a plain form
// and an AVX2 form that give the same bits: the same float and double
// operations in the same order, never contracted into fused multiply-adds.
// The operation chooses a kernel table once and calls it per tile.
//
// Images are plain float planes: a pointer to the sample that lines up with
// the first output sample, and row strides in floats.

#include "Ostrel/Export.h"

#include <cstddef>
#include <cstdint>

namespace Nv::IC::sharpening {

// One output row of the last step: detail cored, added to the luma, pulled
// into the local luma range, turned into a gain on the three channels.
struct FinishRow {
    const float* rgb = nullptr;   // source pixels (3 floats each)
    float* out = nullptr;         // destination pixels (3 floats each)
    const float* luma = nullptr;  // L
    const float* detail = nullptr;  // D = L - blur
    const float* strong = nullptr;  // A (null: no coring, E = D)
    const float* weak = nullptr;    // B
    const float* lo = nullptr;      // local minimum of L (null: no halo step)
    const float* hi = nullptr;      // local maximum of L
    float amount = 0.0f;
    float strength = 0.0f;  // halo suppression
};

struct RowKernels {
    // out[x] = 0.288047 R + 0.711861 G + 0.000092 B for n RGB pixels.
    void (*luma)(const float* rgb, float* out, int32_t n);
    // One row of the detail D = L - blur: the blur's vertical pass of the n
    // taps over luma's rows -(n/2) .. n/2 into column (its samples 0 ..
    // w-1+2(n/2) for columns -(n/2) .. w-1+n/2), then its horizontal pass;
    // each a single-precision sum in tap order clamped to [FLT_MIN,
    // FLT_MAX] (NaN: FLT_MIN), as the separable Gaussian takes them.
    void (*detail)(const float* luma, ptrdiff_t stride, const float* taps, int32_t n, float* column, float* out,
                   int32_t w);
    // Box means of radius r >= 2 along `rows` rows of w samples: per row a
    // double sum of in[-r .. r] taken from the left, then per step the
    // leaving sample subtracted before the entering one is added; each sum
    // divided by 2r + 1 and rounded to float.
    void (*boxRows)(const float* in, ptrdiff_t inStride, float* out, ptrdiff_t outStride, int32_t w,
                    int32_t rows, int32_t r);
    // The same running sums down w columns: output rows 0 .. h-1 from input
    // rows -r .. h-1+r.
    void (*boxColumns)(const float* in, ptrdiff_t inStride, float* out, ptrdiff_t outStride, int32_t w,
                       int32_t h, int32_t r);
    // boxRows for samples that are each 0 or 1 (the coring's mask): every
    // sum is a whole number, exact in any order, so the mean is the float
    // nearest k / (2r + 1) for the count k of ones in the window.
    void (*maskRows)(const float* in, ptrdiff_t inStride, float* out, ptrdiff_t outStride, int32_t w,
                     int32_t rows, int32_t r);
    // strong = |d| < level ? 0 : 1 (unordered: 1), weak = (1 - strong) mean.
    void (*coring)(const float* detail, const float* mean, float level, float* strong, float* weak, int32_t n);
    // E = A D + B (or D), S = 1 L + amount E, S = strength clamp(S, lo, hi)
    // + (1 - strength) S when lo is set, gain = S / L where finite else 1,
    // out = rgb x gain. The AVX2 form may write with streaming stores:
    // call _mm_sfence before another thread reads the output.
    void (*finish)(const FinishRow& row, int32_t n);
    // Local extremes over the (2r + 1)^2 window, r >= 1, in two passes: the
    // rank filters' choices. Each pass scans its window from the first
    // sample on, starting from FLT_MAX (lo) and -FLT_MAX (hi) and taking a
    // sample only when it is strictly smaller (larger); so NaN never wins
    // and of +0 and -0 the first met (rows first, then columns) stays. The
    // choice is associative, so any grouping of a window's samples that
    // keeps their order gives the same bits.
    // Along the rows: rowLo and rowHi rows 0 .. rows-1 (w samples) from in's
    // rows 0 .. rows-1, columns -r .. w-1+r.
    void (*extremeRows)(const float* in, ptrdiff_t inStride, float* rowLo, float* rowHi, ptrdiff_t rowStride,
                        int32_t w, int32_t rows, int32_t r);
    // Down the columns: lo and hi rows 0 .. h-1 from rowLo and rowHi rows
    // 0 .. h-1+2r (values from extremeRows: never NaN).
    void (*extremeColumns)(const float* rowLo, const float* rowHi, ptrdiff_t rowStride, float* lo, float* hi,
                           ptrdiff_t outStride, int32_t w, int32_t h, int32_t r);
};

OSTREL_EXPORT const RowKernels& PlainRowKernels();
// The AVX2 forms; call only where the processor has AVX2.
OSTREL_EXPORT const RowKernels& Avx2RowKernels();

}  // namespace Nv::IC::sharpening
