#pragma once
// ImgOpLumaNoiseReductionDCT ("ImgOpLumaNoiseReductionDCT"): removes
// luminance noise from the 16-bit RGB image of the colour chain.
//
// Per tile: a luma plane (0.299 R + 0.587 G + 0.114 B) is made
// noise-uniform with the generalised Anscombe transform of the run's noise
// model (read noise and shot-noise slope scaled by the white-balance gains),
// so that the noise has unit standard deviation everywhere. Many overlapping
// 16 x 16 blocks of it are DCT-transformed, their AC coefficients shrunk
// against a fixed threshold (removed up to 0.75 T, kept from 1.25 T, linear
// in between), transformed back and blended with tapered windows and a
// per-block weight that favours flat blocks. Back in linear values, each
// pixel's luma moves towards the denoised luma by the amount while its
// colour (the differences to its luma) is scaled along, at most by 1.5.
//
// When the noise model predicts less than 30 dB at 18 % grey, the blocks
// follow the locally dominant of eight directions (found by comparing the
// luma with shifted copies of itself): they are sheared by one pixel per
// row, or by half a pixel per row or column with half-pixel sampling, so
// that edges and lines are followed instead of smeared.
//
// Block positions form a fixed pattern of 18 per 32 x 16 cell addressed in
// image coordinates, and every pixel sums its blocks' contributions in an
// order fixed by their place in that pattern, so results do not depend on
// the tile or band boundaries.
//
// Contract: source and destination 16-bit RGB (pixel format 3), different
// images. Padding: GetPadding gives 72 until SetParameters has run and then
// 17 (40 dB and more), 33 (below 30 dB) or 71 (below 25 dB); the source's
// storage must hold that many pixels around the band, the destination needs
// none. Tiles of 128 x 128. A band without the padding, of another format,
// or run before SetParameters is reported on standard output and its
// destination left as it was. A noise model without a positive shot-noise
// slope (or with white-balance gains that cancel it) cannot be stabilised:
// such a band is copied unchanged, with a notice.
//
// Run_tiled owns the five scratch-image slots of its task for the call (the
// luma planes, the block-weight and direction-measure planes, the direction
// index, the box filter's temporary image and the block workspace). Several
// tasks may run one object at once; SetParameters must not run meanwhile.
#include "engine/foundation/ImageOperation.h"

#include "Ostrel/Export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Nv::IC {

// Signal-to-noise test of a noise model (variance read^2 + slope S) at 18 %
// grey: SNR = 10 log10(0.18^2 65535^2 / (slope 0.18 x 65535 + read^2)) dB,
// in single precision; true when limit > SNR. A model without noise (or
// one whose variance is not a number) is never poor.
OSTREL_EXPORT bool HasPoorSNR(float read, float slope, float limit);

// The DCT coefficient threshold for a details value d: with x = 1 - 0.02 d,
// 2^(x / 2) + 2 + (x^2 when x > 0, else 0). About 4.38943 for d = 0.5.
OSTREL_EXPORT float MapDetailsToThreshold(float details);

class OSTREL_EXPORT ImgOpLumaNoiseReductionDCT : public CImageOperationBase {
public:
    // One candidate direction: its displacement (x right, y down), whether
    // the shear and half-pixel sampling run along the columns, the shear
    // (offset between successive rows, or columns when transposed) and the
    // factor of its measure.
    struct patchShift_t {
        int dx;
        int dy;
        bool transposed;
        float tilt;
        float weight;
    };
    // How a block of one direction samples the luma: per block row (column
    // when transposed) the displacement of its samples; step 2 samples whole
    // pixels, step 1 half pixels (every pixel read twice).
    struct tiltInfo_t {
        signed char offsets[16];
        int step;
        float thresholdFactor;
    };

    static const float mWindowFunction8[8];
    static const float mWindowFunction16[16];
    // 16 rows of 32: 1 where a block may have its top-left corner.
    static const unsigned char kBlockMask[16 * 32];

    ImgOpLumaNoiseReductionDCT();
    ~ImgOpLumaNoiseReductionDCT() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    void Run_tiled(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override;
    void GetPadding(int& horizontal, int& vertical) override;
    SRegion GetMiniTileSize() override;
    EPixelFormat GetOutputFormat() override;
    // Noise model, white-balance gains and amount of the run; rebuilds the
    // direction tables and the padding.
    void SetParameters(Settings* settings) override;

    // luma (one float channel) = 0.299 R + 0.587 G + 0.114 B of the float
    // RGB image, over luma's inner region.
    void CalculateLuma(const CImageBuffer& rgb, CImageBuffer& luma) const;
    // The block filter of a stabilised luma plane into out (same inner
    // size). luma must be readable 2 N around its inner region when the
    // directional blocks are on, N otherwise, and out must hold as much
    // storage around its own. origin x / y: the inner top-left in image
    // coordinates (any offset common to all tiles), which places the blocks.
    void ApplyDCTFilter(CImageBuffer& luma, CImageBuffer& out, ProcessParameters* parameters, float threshold,
                        int blockSize, int originX, int originY) const;
    // Over the inner region of index: the direction whose weighted, biased
    // box-mean squared difference between the luma and its shifted copy is
    // least (ties keep the earlier direction); minimum gets that measure.
    // luma is read mBoxRadius + 2 around the region; difference needs
    // mBoxRadius of storage around it; temporary is formatted here.
    void DetermineDirectionalMeasures(CImageBuffer& index, CImageBuffer& minimum, CImageBuffer& luma,
                                      CImageBuffer& difference, CImageBuffer& measure,
                                      CImageBuffer& temporary) const;
    // Where measure < minimum: index = direction, minimum = measure.
    void UpdateDirectionalMeasures(CImageBuffer& index, CImageBuffer& minimum, const CImageBuffer& measure,
                                   unsigned char direction) const;
    // destination = box mean of radius `radius` of source (read radius
    // around its inner region), through the temporary image.
    void FilterBox(const CImageBuffer& source, CImageBuffer& destination, CImageBuffer& temporary,
                   int radius) const;
    // Shrinks count coefficients into result against threshold t: the first
    // (DC) copied; others c with g = (2 / t) |c| - 1.5: c when g > 1, 0
    // when g < 0, else c g.
    void AdjustDCTCoefficients(const float* coefficients, float* result, float threshold, int count) const;
    // Adds the filtered N x N block with weight w (halved for half-pixel
    // directions) and the window taper to the pixels it was gathered from:
    // sums += block x u and weights += u. Strides in floats.
    void AttenuateResult_NxN(const float* block, float* weights, int weightStride, float* sums, int sumStride,
                             unsigned char direction, int blockSize, float weight) const;
    // dst = blend of the tile's luma towards the denoised luma by mAmount,
    // the colour scaled along (at most 1.5) and the luma made exact.
    void FinalizeOutput(const CImageBuffer& rgb, CImageBuffer& dst, const CImageBuffer& luma) const;

    // Sum of the absolute values of an n x n block.
    static float absSum(const float* block, int n);
    // Formats storage as one float image of width x (height x count) and
    // makes views[i] a view whose inner region is plane i (rows height i to
    // height (i + 1) - 1, all columns).
    static void InitWorkBuffers(CImageBuffer* views, int count, CImageBuffer& storage, int width, int height);
    // Appends a new empty image, owned through the list, and returns it.
    static CImageBuffer* CreateAndAddToList(std::vector<std::shared_ptr<CImageBuffer>>& list);

    // True once SetParameters has built the direction tables.
    bool IsConfigured() const { return !mTilts.empty() && mTilts.size() == mPatchShifts.size(); }
    // True when the luma noise model can be stabilised (positive, finite
    // slope; finite, non-negative read noise).
    bool HasUsableNoiseModel() const;

    std::vector<tiltInfo_t> mTilts;
    float mNoiseSlope = 1.0f;
    float mNoiseRead = 1.0f;
    float mThreshold = 3.0f;
    float mDetails = 0.0f;
    float mAmount = 0.0f;
    int mExtraMargin[3] = {0, 0, 0};
    int mLumaMargin = 0;
    uint16_t mPadding = 72;
    float mAxisBias = 0.1f;
    float mWeightConstant = 256.0f;
    int mBoxRadius = 6;
    int mBlockSize = 16;
    bool mPoorSnr = true;
    std::vector<patchShift_t> mPatchShifts;
    int mMaskPeriodX = 16;
    int mMaskPeriodY = 16;
    const unsigned char* mBlockMask = nullptr;
};

// Fills the N x N block dst (row-major) from src (stride in floats) with
// half-pixel sampling: dst[i][j] = src[i][floor((j + offsets[i]) / 2)], or
// when transposed dst[i][j] = src[floor((i + offsets[j]) / 2)][j].
template <int N>
void CopyBlock_NxNhalf(const float* src, int stride, float* dst, const signed char* offsets, bool transposed);
extern template void CopyBlock_NxNhalf<8>(const float*, int, float*, const signed char*, bool);
extern template void CopyBlock_NxNhalf<16>(const float*, int, float*, const signed char*, bool);

}  // namespace Nv::IC
