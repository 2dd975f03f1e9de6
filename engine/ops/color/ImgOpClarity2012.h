#pragma once
// CImgOpClarity2012 ("Clarity2012"): raises or lowers the local contrast of
// a 16-bit RGB image against a very smooth local level. The level comes from
// the run's pyramid proxy (an RGB image at one eighth of the processed size,
// Settings::mPyramidImages[0]): a square-root encoded copy of the proxy
// around the tile is blurred at one eighth, enlarged by 8 and compared with
// each pixel by one of three methods:
//   0 Neutral: one luma gain per pixel with soft limits;
//   1 Punch:   each channel against its own level;
//   2 Natural: additive below the local level, multiplicative above it.
//
// Contract: 16-bit RGB (pixel format 3) in and out, no padding (the context
// comes from the proxy, never from the source), tiles of up to 10240 x 10240
// pixels placed by the tile region of the ProcessParameters; counts
// histogram stage 4 on the destination. All work images are views on the
// task's scratch memory (see GetScratchSize); nothing is allocated per tile.
// The smooth level is addressed in image coordinates, so every tiling gives
// the same bits.
//
// Failures print one text on standard output (no line end) and leave the
// destination as it was: "Clarity2012 : out of mem" (scratch too small),
// "CImgOpClarity2012::CalculateLowresImg: Missing pyramid buffer" (no
// usable proxy). A method outside 0..2 copies the tile and prints
// "Clarity2012: method not recognized.".
//
// SetParameters derives the method and the two blur radii once per run; Run
// only reads the operation, so one instance serves all workers.

#include "Ostrel/Export.h"
#include "engine/foundation/ImageOperation.h"

#include <cstdint>
#include <string>

namespace Nv::IC {

class OSTREL_EXPORT CImgOpClarity2012 : public CImageOperationBase {
public:
    // Method 0 and the smallest radii (8) until SetParameters.
    CImgOpClarity2012();
    ~CImgOpClarity2012() override;

    void Run(CImageBuffer& src, CImageBuffer& dst, ProcessParameters* parameters) override;
    std::string GetName() override;
    SRegion GetMiniTileSize() override;
    EPixelFormat GetOutputFormat() override;
    void SetParameters(Settings* settings) override;
    HistogramStage GetOperationalHistogram() override;

    // Sigma of the blur of a radius: 0.85 for 1, 1.0 for 2, 0.6 x radius
    // otherwise.
    static float GetSigma(int radius);

    // What Run derives from the run's clarity amount c and the method: the
    // strength v (1.2 c, or 0.3 c when negative, doubled for a negative
    // Natural strength; never below -1) and the blur radius at one eighth.
    struct Strength {
        float amount = 0.0f;
        int32_t radius = 1;
    };
    Strength GetStrength(float clarity) const;

    // Bytes of task scratch memory that Run needs for a tile of
    // width x height at (left, top) of the processed image with this clarity
    // amount (the radius follows its sign).
    uint64_t GetScratchSize(float clarity, int32_t width, int32_t height, int32_t left, int32_t top) const;

    // Fills the inner region of `lowres`: pixel (k, i) takes the proxy pixel
    // at column floor(tile.left / 8) - margin + k and row
    // floor(tile.top / 8) - margin + i, clamped to the proxy's inner region,
    // as trunc(255 sqrt(v + 4)): per channel when `colour` (format 3), else
    // of the luma 0.299 R + 0.587 G + 0.114 B (format 13).
    void CalculateLowresImg(const CImageBuffer* proxy, CImageBuffer* lowres, const SRegion& tile, int margin,
                            bool colour) const;
    // Gaussian blur with half-width `radius` both ways and GetSigma(radius);
    // grey (format 13) or RGB (format 3) by the source's format. The source
    // needs `radius` pixels of padding and the temporary image the source's
    // inner region with `radius` columns of padding.
    void FilterGauss(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* tmp, int radius) const;
    // Bilinear resize of the source's inner region onto the destination's.
    void Resize(const CImageBuffer* src, CImageBuffer* dst) const;

    // The per-pixel methods over dst's inner region; `enlarged` holds
    // 255 x the smoothed square root at the same places (one channel, or
    // three for Punch).
    void ApplyClarity_Neutral(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* enlarged, float amount,
                              float limit) const;
    void ApplyClarity_Punch(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* enlarged, float amount,
                            float limit) const;
    void ApplyClarity_Natural(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* enlarged,
                              float amount) const;
    void ApplyClarity_Neutral_REF(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* enlarged,
                                  float amount, float limit) const;
    void ApplyClarity_Punch_REF(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* enlarged,
                                float amount, float limit) const;
    void ApplyClarity_Natural_REF(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* enlarged,
                                  float amount) const;

    int GetMethod() const { return mMethod; }
    int GetRadiusPositive() const { return mRadiusPositive; }
    int GetRadiusNegative() const { return mRadiusNegative; }

private:
    int mMethod = 0;           // 0 Neutral, 1 Punch, 2 Natural
    int mRadiusPositive = 8;   // full-size pixels, for positive strengths
    int mRadiusNegative = 8;   // full-size pixels, for negative strengths
};

}  // namespace Nv::IC
