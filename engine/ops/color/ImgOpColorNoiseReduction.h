#pragma once
// CImgOpColorNoiseReduction ("ImgOpColorNoiseReduction"): removes colour
// (chroma) noise from the 16-bit RGB image of the colour chain while keeping
// each pixel's luminance.
//
// A pixel is split into L = luma + c (c a noise-dependent offset that keeps
// dark pixels from dividing by nearly nothing) and the chroma ratios
// a = (R - G) / L and b = (B - G) / L. The chroma planes are smoothed by a
// separable cross-bilateral filter of 11 taps 4 pixels apart (reach 20),
// first down the columns and then, on transposed planes so that both passes
// walk memory alike, along the rows. A tap counts by how its luminance and
// colour differences compare with the noise expected at the centre's level
// (taps beyond that noise count nothing, so colour edges stay) and by how
// saturated it is against the centre. The pixel is rebuilt from its own
// luminance and the smoothed chroma.
//
// The amount moves the assumed noise: below its knee (50, or 70 for very
// noisy captures) it lowers it, above it raises it. An amount of 0 (or
// less) turns the filter off: the band is copied unchanged, as the chain
// does by not running the operation at all.
//
// Contract: source and destination 16-bit RGB (pixel format 3), different
// images. GetPadding declares 40; the operation reads 20 pixels around each
// tile, so the source's storage must hold 20 pixels around the band (the
// destination none). Tiles of 128 x 128; every output pixel depends only on
// the source pixels within 20 of it, so any tiling gives the same result.
// A band without those 20 pixels, of another format, or run before
// SetParameters is reported on standard output and its destination left as
// it was.
//
// Run_tiled owns scratch-image slots 1 to 3 of its task for the call: two
// square stacks of three planes (big enough for the tile and its margin in
// either orientation) and one stack of the tile's size. Several tasks may
// run one object at once; SetParameters must not run meanwhile.
#include "engine/foundation/ImageOperation.h"

#include "Ostrel/Export.h"

#include <string>

namespace Nv::IC {

class OSTREL_EXPORT CImgOpColorNoiseReduction : public CImageOperationBase {
public:
    struct SColorNoisePar {
        int radius = 0;            // taps reach this far from the centre
        int step = 0;              // distance between taps
        float chromaFloor = 0.0f;  // chroma-magnitude weight: (a^2 + b^2 + floor) x factor
        float chromaFactor = 0.0f;
    };

    CImgOpColorNoiseReduction();
    ~CImgOpColorNoiseReduction() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    void Run_tiled(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override;
    void GetPadding(int& horizontal, int& vertical) override;
    SRegion GetMiniTileSize() override;
    EPixelFormat GetOutputFormat() override;
    // White-balance gains, noise model and amount of the run.
    void SetParameters(Settings* settings) override;

    // Radius 20, step 4, chroma floor 0.0001, chroma factor 4 (the settings
    // are not consulted); mRadius follows the radius.
    void SetNoisePar(SColorNoisePar* par, Settings* settings);

    // Planes are given by a pointer to plane 0, a row stride in bytes and the
    // step from one plane to the next in floats.
    // RGB planes to L, a, b planes (w x h).
    void RGB2LAB_32f_P3P3R(const float* rgb, int rgbStride, int rgbPlaneStep, float* lab, int labStride,
                           int labPlaneStep, int width, int height) const;
    // L, a, b planes back to RGB planes (the RGB planes are the destination).
    void LAB2RGB_32f_P3P3R(float* rgb, int rgbStride, int rgbPlaneStep, const float* lab, int labStride,
                           int labPlaneStep, int width, int height) const;
    // Filters a and b down the columns for the rows par->radius to height -
    // par->radius - 1 of every column (L is copied); reads rows 0 to height
    // - 1. A pixel no tap counts for (possible only without noise) keeps
    // its chroma.
    void BilateralFilter1D(const float* src, int srcStride, int srcPlaneStep, float* dst, int dstStride,
                           int dstPlaneStep, int width, int height, const SColorNoisePar* par) const;

    bool IsConfigured() const { return mRadius > 0 && mNoisePar.step > 0 && int(mRadius) == mNoisePar.radius; }

    unsigned int mRadius = 0;
    float mNoiseSlope = 0.0f;
    float mNoiseRead = 0.0f;
    float mGainRed = 0.0f;
    float mGainGreen = 0.0f;
    float mGainBlue = 0.0f;
    float mStrength = 0.0f;
    float mBlueWeight = 0.0f;
    float mLumaOffset = 0.0f;
    float mLumaWeights[3] = {1.0f, 1.0f, 1.0f};
    SColorNoisePar mNoisePar;
    float mAmount = 0.0f;  // the run's amount; 0 or less: off
};

}  // namespace Nv::IC
