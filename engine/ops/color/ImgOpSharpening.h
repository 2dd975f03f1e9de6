#pragma once
// CImgOpSharpening ("Sharpening"): unsharp masking of the float RGB image of
// the colour chain through its luminance. Per tile:
//   L  luma 0.288047 R + 0.711861 G + 0.000092 B of the tile grown by m;
//   G  Gaussian blur of L (kernel radius kr, sigma);
//   D  detail L - G;
//   E  D cored against the noise-dependent level threshold x noise factor by
//      a guided-filter blend (only with coring on; otherwise E = D);
//   S  L + amount x E, optionally pulled back into the local min/max range
//      of L (halo suppression);
//   output = source x S / L on each channel, so hue and saturation stay.
// m = halo radius + 2 x coring radius + kr is the neighbourhood a tile
// reads; GetPadding reports at least m (never less than 10), so the chain
// keeps that much valid source around every tile.
//
// Contract: source and destination float RGB (pixel format 4) on the
// 0..65535 scale, equal inner sizes, 128 x 128 tiles. Each output pixel
// depends only on the source around it, so any tiling gives the same bits.
// Every intermediate image is a one-channel float view (format 14, rows
// packed, each image rounded up to 256 bytes) carved from the task's
// scratch memory (ProcessParameters::mScratch); a tile allocates nothing and
// starts from the whole scratch memory again. A pixel whose luma is 0 (or
// whose gain S / L is not finite) keeps its source value.
//
// Failures (scratch memory too small, unusable images or parameters) are
// written to standard output without a line end and leave the destination
// tile an unsharpened copy of the source tile. A run-time amount (the
// unscaled Settings value) below 0.001 in magnitude copies the tile too.
//
// The configuration is fixed at construction; Run only reads it, so one
// instance serves all workers.
//
// On processors with AVX2 a tile runs a fused form of the same steps (same
// operations, same order, same bits) that keeps fewer images and vector row
// kernels (SharpeningRows.h). It asks for no more scratch memory than the
// steps above and fails exactly where they would: the carves they make are
// checked first, and where its own layout does not fit, they run instead.

#include "Ostrel/Export.h"
#include "engine/foundation/ImageOperation.h"

#include <cstdint>
#include <string>

namespace Nv::IC {

namespace sharpening {
struct RowKernels;
}

struct OSTREL_EXPORT SharpeningConfig {
    int32_t kernelSize = 3;        // odd, at least 3
    int32_t kernelRadius = 1;      // (kernelSize - 1) / 2
    float amount = 0.0f;           // sharpening amount x processing scale
    float sigma = 0.0f;            // radius x scale when positive, else 0 (Gaussian default 0.6 x kr)
    float threshold = 0.0f;        // threshold x scale; coring level = threshold x noiseFactor
    int32_t coringRadius = 0;      // 4 when the unscaled threshold exceeds 0.01
    int32_t haloRadius = 4;        // 4 when the unscaled halo suppression exceeds 0.01
    float noiseFactor = 150.0f;    // luma noise at 18 % grey
    float haloStrength = 0.0f;     // halo suppression x scale
    float shotNoiseSlope = 0.0f;   // noise model b
    float readNoise = 0.0f;        // noise model a
};

class OSTREL_EXPORT CImgOpSharpening : public CImageOperationBase {
public:
    // Padding 10, halo radius 4, noise factor 150; nothing else configured.
    CImgOpSharpening();
    // The whole configuration from the run's settings (null: the defaults of
    // a fresh Settings record).
    explicit CImgOpSharpening(const Settings* settings);
    ~CImgOpSharpening() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override;
    void GetPadding(int& horizontal, int& vertical) override;
    SRegion GetMiniTileSize() override;
    EPixelFormat GetOutputFormat() override;
    HistogramStage GetOperationalHistogram() override;

    const SharpeningConfig& GetConfig() const;
    // halo radius + 2 x coring radius + kernel radius.
    int32_t GetNeighbourhood() const;

    // --- working images on the scratch memory -----------------------------
    // Every member below that takes (cursor, end) carves its result at the
    // cursor and advances it; temporaries are carved on a private copy of
    // the cursor and so given back on return. A carve that does not fit
    // before end throws std::runtime_error "Sharpening: Out of memory"; the
    // filter members turn any standard exception into a plain
    // std::exception.

    // A view of width x height with `padding` on every side, alignment 0.
    CImageBuffer AllocateCImageFromMemPool(int32_t width, int32_t height, int32_t padding, EPixelFormat format,
                                           uint8_t*& cursor, uint8_t* end) const;
    // Luma of every pixel of src's inner region (format 4 in, 14 out).
    CImageBuffer CalculateLumaF32(const CImageBuffer& src, const Settings* settings, uint8_t*& cursor,
                                  uint8_t* end) const;
    // Gaussian of image's inner region (image needs the radius of padding);
    // the result has the image's inner size and padding = radius.
    CImageBuffer GaussianFilterF32(const CImageBuffer& image, const SharpeningConfig& config, uint8_t*& cursor,
                                   uint8_t* end) const;
    CImageBuffer GaussianFilterF32(const CImageBuffer& image, int32_t radius, float sigma, uint8_t*& cursor,
                                   uint8_t* end) const;
    // Box mean of radius r (image needs r of padding); result padded by r.
    CImageBuffer BoxFilter(const CImageBuffer& image, int32_t radius, uint8_t*& cursor, uint8_t* end) const;
    // Coring of the detail image (which needs 2 r of valid padding): where
    // every sample near a pixel reaches |level| the detail passes, where none
    // does it becomes the box mean of its box mean, in between the two blend
    // by the fraction of strong samples. Result: image's inner size, no
    // padding.
    CImageBuffer GuidedFilterF32(const CImageBuffer& image, int32_t radius, float level, uint8_t*& cursor,
                                 uint8_t* end) const;
    // A = box mean of [|D| >= sqrt(eps)], B = box mean of (1 - that) x box
    // mean of D, over image's inner region; A and B are carved by the caller
    // (image's inner size, padding 2 r). Temporaries only on the cursor.
    void ComputeGuidedFilterCoeff(const CImageBuffer& image, int32_t radius, float eps, CImageBuffer& A,
                                  CImageBuffer& B, uint8_t* cursor, uint8_t* end) const;
    // wa x A + wb x B over A's inner size.
    CImageBuffer WeightSum(const CImageBuffer& A, float wa, const CImageBuffer& B, float wb, uint8_t*& cursor,
                           uint8_t* end) const;
    // dst = src x (S / L) per channel over src's inner region.
    void GainHighFrequency(const CImageBuffer& src, CImageBuffer& dst, const CImageBuffer& L,
                           const CImageBuffer& S) const;
    // C = A x B over A's inner size.
    void ElementwiseMultiplyC1F32(const CImageBuffer& A, const CImageBuffer& B, CImageBuffer& C) const;
    // The sample at the even row and column of each 2 x 2 block; result of
    // half the inner size (rounded down) with the given padding.
    CImageBuffer DownSampleX2C1F32(const CImageBuffer& image, int32_t padding, uint8_t*& cursor, uint8_t* end) const;
    // Bilinear doubling of `small` onto the reference's inner size.
    CImageBuffer UpSampleX2C1F32WithRef(const CImageBuffer& small, const CImageBuffer& reference, uint8_t*& cursor,
                                        uint8_t* end) const;

private:
    int32_t mPaddingX = 10;
    int32_t mPaddingY = 10;
    SharpeningConfig mConfig;
    // The fused tile path's kernels, chosen at construction: the AVX2 forms
    // where the processor has them; null runs the filter members above.
    const sharpening::RowKernels* mKernels = nullptr;
};

}  // namespace Nv::IC
