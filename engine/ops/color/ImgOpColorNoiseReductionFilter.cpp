// Pixel conversions and the cross-bilateral filter of the colour noise
// reduction. The loops run across the columns of a row, so they vectorise;
// every pixel's sums are formed tap by tap in the same order, whatever the
// vector width.
#include "engine/ops/color/ImgOpColorNoiseReduction.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#include <algorithm>
#include <cstddef>

#pragma GCC optimize("O3")

namespace Nv::IC {

namespace {
// Columns per strip of the filter's per-pixel state (stack arrays).
constexpr int kStrip = 64;

// The filter's constants (see BilateralFilter1D).
struct FilterTerms {
    // Distances in floats, not bytes. srcPlane and dstPlane reach the second and third planes from
    // any row's start. Being ptrdiff_t, they make y * srcRow a wide product rather than an int
    // one.
    ptrdiff_t srcRow, dstRow, srcPlane, dstPlane;
    // The taps are the rows y + t for t = -radius, -radius + step, … up to at most +radius. For
    // example, radius 2 with step 2 gives t = -2, 0, 2. BilateralFilter1D never passes a step <= 0
    // or a negative radius.
    int radius, step;
    // slope, read2 and offset form the noise model. redWeight2 and blueWeight2 scale the two
    // squared colour differences. chromaFloor and chromaFactor build the saturation weight's
    // centre term.
    float slope, read2, offset, redWeight2, blueWeight2, chromaFloor, chromaFactor;
};

// The column filter. Inlined into a baseline and an AVX2 copy: both run the
// same IEEE operations per lane (no fused multiply-add), so they give the
// same bits.
inline __attribute__((always_inline)) void FilterColumns(const FilterTerms& k, const float* src, float* dst,
                                                         int width, int height) {
    // Local copies let the terms stay in registers. Without them, every store through dst (a
    // float*) could alias k's floats and force reloads inside the lane loops.
    const ptrdiff_t srcRow = k.srcRow, dstRow = k.dstRow, srcPlane = k.srcPlane, dstPlane = k.dstPlane;
    const int radius = k.radius, step = k.step;
    const float slope = k.slope, read2 = k.read2, c = k.offset;
    const float redWeight2 = k.redWeight2, blueWeight2 = k.blueWeight2;
    const float chromaFloor = k.chromaFloor, chromaFactor = k.chromaFactor;
    // Only rows whose whole window lies inside the image are written, namely rows [radius, height
    // - radius). For example, height 10 with radius 2 writes rows 2 to 7. The first and last
    // radius rows of dst are left as they were, and nothing is written when height <= 2 * radius.
    for (int y = radius; y < height - radius; ++y) {
        const float* centreL = src + y * srcRow;
        float* outL = dst + y * dstRow;
        // Fixed strips keep the per-pixel state in stack arrays. The last strip has m = width - x0
        // columns; width 150 gives strips of 64, 64 and 22.
        for (int x0 = 0; x0 < width; x0 += kStrip) {
            const int m = std::min(kStrip, width - x0);
            // For planes made by SplitPixels, ac * lc and bc * lc give back r - g and b - g,
            // because l holds the same divisor the chroma was divided by. The taps are compared on
            // those differences, not on the ratios.
            float lc[kStrip], ac[kStrip], bc[kStrip], acl[kStrip], bcl[kStrip], noise[kStrip], chroma[kStrip];
            float sumW[kStrip], sumA[kStrip], sumB[kStrip];
            for (int i = 0; i < m; ++i) {
                lc[i] = centreL[x0 + i];
                ac[i] = centreL[srcPlane + x0 + i];
                bc[i] = centreL[2 * srcPlane + x0 + i];
                acl[i] = ac[i] * lc[i];
                bcl[i] = bc[i] * lc[i];
                // The squared noise variance at the centre's luma.
                const float variance = slope * (lc[i] - c) + read2;
                noise[i] = variance * variance;
                // chroma is the centre's saturation scale. Each tap's weight is then chroma / (tap
                // a² + b² + chroma): 1 for a grey tap, and lower as the tap's chroma grows. For
                // example, chroma 1 with tap a² + b² = 3 gives 0.25.
                chroma[i] = (ac[i] * ac[i] + bc[i] * bc[i] + chromaFloor) * chromaFactor;
                sumW[i] = 0.0f;
                sumA[i] = 0.0f;
                sumB[i] = 0.0f;
            }
            // The taps run down the column, one source row each. For step 1 the centre row itself
            // is always one of them.
            for (int t = -radius; t <= radius; t += step) {
                const float* __restrict lt = src + (y + t) * srcRow + x0;
                const float* __restrict at = lt + srcPlane;
                const float* __restrict bt = lt + 2 * srcPlane;
                for (int i = 0; i < m; ++i) {
                    const float dl = lc[i] - lt[i];
                    const float da = acl[i] - at[i] * lt[i];
                    const float db = bcl[i] - bt[i] * lt[i];
                    const float e1 = dl * dl;
                    const float e2 = redWeight2 * (da * da);
                    const float e3 = blueWeight2 * (db * db);
                    // The largest of the three weighted squared differences drives the range
                    // weight, a max rather than a sum. One channel alone can therefore shut a tap
                    // out.
                    float e = e1 > e2 ? e1 : e2;
                    e = e > e3 ? e : e3;
                    // For identical taps e = 0 and the ratio is 1, so range is 0.99 when noise >
                    // 0. It reaches 0 once e² >= 99 · noise. For example, noise 1 and e 3 give
                    // 1/10 - 0.01 = 0.09.
                    const float range = noise[i] / (e * e + noise[i]) - 0.01f;
                    const float saturation = chroma[i] / (at[i] * at[i] + bt[i] * bt[i] + chroma[i]);
                    // Taps beyond the noise (and every tap when there is no
                    // noise at all, where the ratio is not a number) count
                    // nothing: their weight is 0 and, the chroma and the
                    // saturation weight being finite, they add only zeros.
                    const float wr = range > 0.0f ? range : 0.0f;
                    // The three sums take the same product wr * saturation, each evaluated left to
                    // right in its own expression, so every lane adds the same bits in the same
                    // tap order.
                    sumW[i] += wr * saturation;
                    // The sums carry the taps' chroma ratios a and b, so the output is a weighted
                    // mean of ratios and luma takes no part in the mean.
                    sumA[i] += at[i] * wr * saturation;
                    sumB[i] += bt[i] * wr * saturation;
                }
            }
            float* __restrict oL = outL + x0;
            float* __restrict oA = outL + dstPlane + x0;
            float* __restrict oB = outL + 2 * dstPlane + x0;
            for (int i = 0; i < m; ++i) {
                // With no weight at all, the centre's chroma passes unchanged. Divisor 1 keeps
                // that lane's division finite, so both results can be computed and selected per
                // lane without a branch.
                const bool any = sumW[i] > 0.0f;
                const float divisor = any ? sumW[i] : 1.0f;
                const float qa = sumA[i] / divisor;
                const float qb = sumB[i] / divisor;
                // Luma is written through unchanged; only the two chroma planes are filtered.
                oL[i] = lc[i];
                oA[i] = any ? qa : ac[i];
                oB[i] = any ? qb : bc[i];
            }
        }
    }
}

// Default-target copy, used when the CPU lacks AVX2.
void FilterColumnsBaseline(const FilterTerms& k, const float* src, float* dst, int width, int height) {
    FilterColumns(k, src, dst, width, height);
}

// The same body compiled for AVX2. The dispatchers call it only after CpuHasAvx2 reports support.
__attribute__((target("avx2"))) void FilterColumnsAvx2(const FilterTerms& k, const float* src, float* dst,
                                                       int width, int height) {
    FilterColumns(k, src, dst, width, height);
}

// The pixel conversions' constants.
struct PixelTerms {
    // wr, wg and wb weight R, G and B into luma; offset is added to positive luma.
    float wr, wg, wb, offset;
};

// The conversions, inlined into a baseline and an AVX2 copy like the filter.
inline __attribute__((always_inline)) void SplitPixels(const PixelTerms& k, const float* rgb, int rgbStride,
                                                       int rgbPlaneStep, float* lab, int labStride, int labPlaneStep,
                                                       int width, int height) {
    const float wr = k.wr, wg = k.wg, wb = k.wb;
    const float c = k.offset;
    for (int y = 0; y < height; ++y) {
        // Row strides arrive in bytes and are turned into floats. The plane steps are already in
        // floats.
        const float* __restrict r = rgb + ptrdiff_t(y) * (rgbStride / int(sizeof(float)));
        const float* __restrict g = r + rgbPlaneStep;
        const float* __restrict b = r + 2 * ptrdiff_t(rgbPlaneStep);
        float* __restrict l = lab + ptrdiff_t(y) * (labStride / int(sizeof(float)));
        float* __restrict ca = l + labPlaneStep;
        float* __restrict cb = l + 2 * ptrdiff_t(labPlaneStep);
        for (int x = 0; x < width; ++x) {
            const float luma = wr * r[x] + wg * g[x] + wb * b[x];
            const float offsetLuma = luma + c;
            // Non-positive luma collapses to the offset alone. For example, offset 2 with luma -3
            // gives big = 2, while luma 5 gives 7.
            const float big = luma > 0.0f ? offsetLuma : c;
            // Without any luminance (possible only without read noise, when
            // the offset is 0) there is no colour to speak of.
            const bool usable = big > 0.0f;
            const float divisor = usable ? big : 1.0f;
            // For example, r = 10, g = 6, b = 4 with weights 0.3, 0.6, 0.1 and offset 0 give luma
            // 7, so ca = 4/7 and cb = -2/7.
            const float qa = (r[x] - g[x]) / divisor;
            const float qb = (b[x] - g[x]) / divisor;
            // l keeps luma plus offset, not raw luma; RebuildPixels subtracts the offset again.
            l[x] = big;
            ca[x] = usable ? qa : 0.0f;
            cb[x] = usable ? qb : 0.0f;
        }
    }
}

inline __attribute__((always_inline)) void RebuildPixels(const PixelTerms& k, float* rgb, int rgbStride,
                                                         int rgbPlaneStep, const float* lab, int labStride,
                                                         int labPlaneStep, int width, int height) {
    const float wr = k.wr, wg = k.wg, wb = k.wb;
    const float c = k.offset;
    for (int y = 0; y < height; ++y) {
        float* __restrict r = rgb + ptrdiff_t(y) * (rgbStride / int(sizeof(float)));
        float* __restrict g = r + rgbPlaneStep;
        float* __restrict b = r + 2 * ptrdiff_t(rgbPlaneStep);
        const float* __restrict l = lab + ptrdiff_t(y) * (labStride / int(sizeof(float)));
        const float* __restrict ca = l + labPlaneStep;
        const float* __restrict cb = l + 2 * ptrdiff_t(labPlaneStep);
        for (int x = 0; x < width; ++x) {
            // Multiplying the ratios by the stored l gives back the colour differences r - g and b
            // - g.
            const float redMinusGreen = ca[x] * l[x];
            const float blueMinusGreen = cb[x] * l[x];
            const float luma = l[x] - c;
            // With r = g + dr and b = g + db, luma = wr·r + wg·g + wb·b solves to g = luma - wr·dr
            // - wb·db when the three weights sum to 1. In the example above, g = 7 - 1.2 + 0.2 =
            // 6, so r = 10 and b = 4.
            float g0 = (luma - wr * redMinusGreen) - wb * blueMinusGreen;
            float r0 = g0 + redMinusGreen;
            float b0 = g0 + blueMinusGreen;
            // No channel stays below 1 before the rescale, so the scale never acts on zero or
            // negative values.
            r0 = r0 < 1.0f ? 1.0f : r0;
            g0 = g0 < 1.0f ? 1.0f : g0;
            b0 = b0 < 1.0f ? 1.0f : b0;
            // Back to the pixel's own luma (the scale at most 1.5).
            const float rebuilt = wg * g0 + wr * r0 + wb * b0;
            // Adding 1 to both target and rebuilt keeps the ratio finite near black. In the
            // example, rebuilt 7 and luma 7 give s = 8 / 8 = 1. When the floor has raised a
            // channel, rebuilt exceeds luma and s < 1 pulls it back.
            const float target = luma + 1.0f;
            const float ratio = target / (rebuilt + 1.0f);
            float s = rebuilt > 0.0f ? ratio : target;
            // s can exceed 1 only when rebuilt < luma. For example, luma 7 with rebuilt 3 gives 8
            // / 4 = 2, which is capped to 1.5.
            s = s > 1.5f ? 1.5f : s;
            r[x] = s * r0;
            g[x] = s * g0;
            b[x] = s * b0;
        }
    }
}

// Default-target copy of the split.
void SplitPixelsBaseline(const PixelTerms& k, const float* rgb, int rgbStride, int rgbPlaneStep, float* lab,
                         int labStride, int labPlaneStep, int width, int height) {
    SplitPixels(k, rgb, rgbStride, rgbPlaneStep, lab, labStride, labPlaneStep, width, height);
}

// AVX2 copy of the split, chosen at run time.
__attribute__((target("avx2"))) void SplitPixelsAvx2(const PixelTerms& k, const float* rgb, int rgbStride,
                                                     int rgbPlaneStep, float* lab, int labStride, int labPlaneStep,
                                                     int width, int height) {
    SplitPixels(k, rgb, rgbStride, rgbPlaneStep, lab, labStride, labPlaneStep, width, height);
}

// Default-target copy of the rebuild.
void RebuildPixelsBaseline(const PixelTerms& k, float* rgb, int rgbStride, int rgbPlaneStep, const float* lab,
                           int labStride, int labPlaneStep, int width, int height) {
    RebuildPixels(k, rgb, rgbStride, rgbPlaneStep, lab, labStride, labPlaneStep, width, height);
}

// AVX2 copy of the rebuild, chosen at run time.
__attribute__((target("avx2"))) void RebuildPixelsAvx2(const PixelTerms& k, float* rgb, int rgbStride,
                                                       int rgbPlaneStep, const float* lab, int labStride,
                                                       int labPlaneStep, int width, int height) {
    RebuildPixels(k, rgb, rgbStride, rgbPlaneStep, lab, labStride, labPlaneStep, width, height);
}

}  // namespace

// Splits planar float RGB into planes of luma plus offset and two colour-difference ratios,
// picking the AVX2 or baseline copy per call.
void CImgOpColorNoiseReduction::RGB2LAB_32f_P3P3R(const float* rgb, int rgbStride, int rgbPlaneStep, float* lab,
                                                  int labStride, int labPlaneStep, int width,
                                                  int height) const {
    // The weights and offset are read from the members on each call.
    const PixelTerms k{mLumaWeights[0], mLumaWeights[1], mLumaWeights[2], mLumaOffset};
    if (ICPP::detail::CpuHasAvx2()) SplitPixelsAvx2(k, rgb, rgbStride, rgbPlaneStep, lab, labStride, labPlaneStep, width, height);
    else SplitPixelsBaseline(k, rgb, rgbStride, rgbPlaneStep, lab, labStride, labPlaneStep, width, height);
}

// Rebuilds planar RGB from the planes made by RGB2LAB_32f_P3P3R, using the same weights and
// offset.
void CImgOpColorNoiseReduction::LAB2RGB_32f_P3P3R(float* rgb, int rgbStride, int rgbPlaneStep, const float* lab,
                                                  int labStride, int labPlaneStep, int width,
                                                  int height) const {
    const PixelTerms k{mLumaWeights[0], mLumaWeights[1], mLumaWeights[2], mLumaOffset};
    if (ICPP::detail::CpuHasAvx2())
        RebuildPixelsAvx2(k, rgb, rgbStride, rgbPlaneStep, lab, labStride, labPlaneStep, width, height);
    else RebuildPixelsBaseline(k, rgb, rgbStride, rgbPlaneStep, lab, labStride, labPlaneStep, width, height);
}

// Filters the two chroma planes vertically, guided by luma. It returns without touching dst when
// step <= 0 or radius < 0.
void CImgOpColorNoiseReduction::BilateralFilter1D(const float* src, int srcStride, int srcPlaneStep, float* dst,
                                                  int dstStride, int dstPlaneStep, int width, int height,
                                                  const SColorNoisePar* par) const {
    if (par->step <= 0 || par->radius < 0) return;
    FilterTerms terms;
    // Strides arrive in bytes, while the plane steps are already in floats.
    terms.srcRow = srcStride / int(sizeof(float));
    terms.dstRow = dstStride / int(sizeof(float));
    terms.srcPlane = srcPlaneStep;
    terms.dstPlane = dstPlaneStep;
    terms.radius = par->radius;
    terms.step = par->step;
    terms.slope = mNoiseSlope;
    // Read noise enters squared; slope is used as given.
    terms.read2 = mNoiseRead * mNoiseRead;
    terms.offset = mLumaOffset;
    // The colour-difference weights are squared because they multiply squared differences.
    terms.redWeight2 = mStrength * mStrength;
    terms.blueWeight2 = mBlueWeight * mBlueWeight;
    terms.chromaFloor = par->chromaFloor;
    terms.chromaFactor = par->chromaFactor;
    if (ICPP::detail::CpuHasAvx2()) FilterColumnsAvx2(terms, src, dst, width, height);
    else FilterColumnsBaseline(terms, src, dst, width, height);
}

}  // namespace Nv::IC
