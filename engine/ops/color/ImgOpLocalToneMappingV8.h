#pragma once
// CImgOpLocalToneMappingV8 ("LocalToneMappingV8"): shadow and highlight
// recovery on a 16-bit RGB image. For every pixel a smooth base level of the
// logarithmic luma is found by edge-aware (guided) filtering at radii that
// double up to a base radius R; a shadow gain and a highlight gain are read
// from tables indexed by that base level relative to an anchor level, each
// follows the local detail (luma minus base), and red, green and blue are
// multiplied by one combined gain.
//
// The luma never comes from the source tile: it comes from the run's pyramid,
// the 8-bit log-luma levels at one half and one eighth of the processed size
// (Settings::mPyramidImages[1] and [3]; 256 x a sample is about 4096 x log2
// of the linear luma). So the operation reads no source padding, and since
// every working map is addressed in image coordinates, any tiling gives the
// same bits.
//
// Contract: 16-bit RGB (pixel format 3) in and out with equal inner sizes, no
// padding, tiles of 256 x 256 placed by the tile region of the
// ProcessParameters; counts histogram stage 8 on the destination. The eleven
// working images are views on the task's scratch memory (GetScratchSize
// bytes for a tile); nothing is allocated per tile.
//
// Failures print one text on standard output (no line end) and leave the
// destination as it was: "LocaltoneMappingV8 : out of mem" (scratch too
// small), "LocaltoneMappingV8 : missing pyramid buffer" (a needed level is
// absent or not 8-bit grey). Both recoveries 0 copy the tile.
//
// SetParameters derives every member once per run; Run only reads the
// operation, so one instance serves all workers.

#include "Ostrel/Export.h"
#include "engine/foundation/ImageOperation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Nv::IC {

// floor(log2 v): the exponent of the largest power of two not above v; 0 for
// 0 and 1.
OSTREL_EXPORT uint32_t FloorPowerOfTwo(uint32_t v);

class OSTREL_EXPORT CImgOpLocalToneMappingV8 : public CImageOperationBase {
public:
    static constexpr int kTableSize = 257;

    // Zero amounts, R = 0 and empty tables until SetParameters.
    CImgOpLocalToneMappingV8();
    ~CImgOpLocalToneMappingV8() override;

    void Run(CImageBuffer& src, CImageBuffer& dst, ProcessParameters* parameters) override;
    std::string GetName() override;
    SRegion GetMiniTileSize() override;
    EPixelFormat GetOutputFormat() override;
    void SetParameters(Settings* settings) override;
    HistogramStage GetOperationalHistogram() override;

    // Bytes of task scratch memory that Run needs for a tile of
    // width x height at (left, top) of the processed image.
    uint64_t GetScratchSize(int32_t width, int32_t height, int32_t left, int32_t top) const;

    // Fills the inner region of a 16-bit map from the pyramid level of
    // `factor` (2: half size, 4: quarter, 8: eighth): map pixel (i, j) =
    // 256 x level(y0 + i, x0 + j), with x0 = floor((tile.left - xOffset) /
    // factor), y0 alike, coordinates clamped to the level. `unused` is not
    // read.
    void ConstructLumaMap_PyramidInput(const CImageBuffer* unused, CImageBuffer* map, ProcessParameters* parameters,
                                       const SRegion& tile, int xOffset, int yOffset, int factor) const;

    // Self-guided filter of p in place, in 16-bit fixed point: coefficients
    // a, b from the mean, variance and mean absolute residual of the guide
    // over (2 radius + 1) windows, regularised by `regularisation`, then
    // p = min(65535, (a p >> 16) + b). The guide's inner region is p's or
    // smaller by a whole factor f (a coarse guide): then the coefficients are
    // computed one coarse pixel beyond the guide's region and enlarged
    // bilinearly onto p's region grown by f, so that W1 and X need f pixels
    // of border around p's region. The guide needs 2 radius (+ 1 coarse)
    // pixels of data around its region, and W1, W2, W3 and X the same border
    // around the guide's region; their own regions are restored afterwards.
    void GuidedFilter_16u(CImageBuffer* guide, CImageBuffer* p, CImageBuffer* W1, CImageBuffer* W2, CImageBuffer* W3,
                          CImageBuffer* X, int radius, unsigned regularisation) const;

    // a into absResidual and b into meanI2 over meanI's inner region.
    void CalculateLocalCoefficients(CImageBuffer* meanI, CImageBuffer* absResidual, CImageBuffer* meanI2,
                                    int e) const;
    void CalculateLocalCoefficients_REF(CImageBuffer* meanI, CImageBuffer* absResidual, CImageBuffer* meanI2,
                                        int e) const;
    // M = |I - M| over M's inner region.
    void CalculateAbsResidual(const CImageBuffer* I, CImageBuffer* M) const;
    void CalculateAbsResidual_REF(const CImageBuffer* I, CImageBuffer* M) const;
    // p = min(65535, ((a p) >> 16) + b) over p's inner region.
    void CalculateFilteredOutput(CImageBuffer* p, const CImageBuffer* a, const CImageBuffer* b) const;
    void CalculateFilteredOutput_REF(CImageBuffer* p, const CImageBuffer* a, const CImageBuffer* b) const;
    // dst = src x ((1 - s) + s Gs) / ((1 - h) + h / Gh) per sample over dst's
    // inner region, s and h the shadow and highlight amounts / 100.
    void ApplyGainMap(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* Gs,
                      const CImageBuffer* Gh) const;
    void ApplyGainMap_REF(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* Gs,
                          const CImageBuffer* Gh) const;

    // Box mean through the scratch image (given dst's inner region); a radius
    // below 1 copies.
    void filterBox_16u_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int radius) const;

    // Shadow and highlight gain maps (float) from the luma L and its base B
    // over B's inner region.
    void CalculateGainMaps(const CImageBuffer* L, const CImageBuffer* B, CImageBuffer* Gs, CImageBuffer* Gh) const;
    // Doubles G in place through T1 and T2 (float images whose inner regions
    // have 2 pixels of border): G's samples go to the even places of T1's
    // inner region (as far as T1's storage reaches), the row and column
    // kernels fill in between, and G takes T1's inner size.
    void UpsampleGainMap(CImageBuffer* G, CImageBuffer* T1, CImageBuffer* T2) const;
    void InitializeUpsamplingKernel();
    void InitializeRawCropAdjustments();

    float GetShadowAmount() const { return mShadowAmount; }
    float GetHighlightAmount() const { return mHighlightAmount; }
    int GetBaseRadius() const { return mBaseRadius; }
    uint32_t GetRegularisation(int index) const { return mRegularisation[index]; }
    float GetAnchor() const { return mAnchor; }
    bool IsCentredKernel() const { return mCentredKernel; }
    const float* GetRowKernel() const { return mRowKernel; }
    const float* GetColumnKernel() const { return mColumnKernel; }
    const std::vector<float>& GetShadowGainTable() const { return mShadowGain; }
    const std::vector<float>& GetShadowSlopeTable() const { return mShadowSlope; }
    const std::vector<float>& GetHighlightGainTable() const { return mHighlightGain; }
    const std::vector<float>& GetHighlightSlopeTable() const { return mHighlightSlope; }

private:
    float mShadowAmount = 0.0f;
    float mHighlightAmount = 0.0f;       // 0.6 x the highlight recovery
    uint16_t mBaseRadius = 0;            // half-size pixels, even
    uint32_t mRegularisation[3] = {0, 0, 0};
    int32_t mRawCropAdjustX = 0;
    int32_t mRawCropAdjustY = 0;
    float mAnchor = 0.0f;                // fraction of the 16-stop log range
    std::vector<float> mShadowGain;      // exp2(E[i])
    std::vector<float> mShadowSlope;
    std::vector<float> mHighlightGain;   // exp2(-H[i])
    std::vector<float> mHighlightSlope;
    bool mCentredKernel = false;
    float mRowKernel[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float mColumnKernel[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace Nv::IC
