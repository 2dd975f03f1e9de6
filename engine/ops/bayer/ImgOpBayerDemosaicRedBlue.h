#pragma once
// CImgOpBayerDemosaicRedBlue: the red/blue pass of the edge-directed
// demosaicing.
//
// Format: source and destination three 16-bit channels (format 3). The
// source is the green pass's output: green everywhere, red at even rows and
// columns and blue at odd rows and columns counted from the tile's top-left
// (every tile starts on even frame coordinates). The destination is the
// white-balanced RGB image.
// Padding: 10 pixels on every side of the source; GetSrcROI also keeps the
// source region on even coordinates.
// Tile: the base's 64 x 64 mini tiles size the chain's bands; Run_tiled
// hands Run the whole band, which Run works through in chunks of 64 rows by
// 128 columns. Results do not depend on the tiling.
//
// Per tile: the white-balance gains are applied, the missing red and blue
// values are estimated from colour-sum ratios against the complete green
// plane, and a low-signal detail compensation finishes the pixels.
#include "engine/foundation/ImageOperation.h"
#include "engine/ops/bayer/DemosaicDirs.h"

#include "Ostrel/Export.h"

#include <cstdint>
#include <string>

namespace Nv::IC {

class OSTREL_EXPORT CImgOpBayerDemosaicRedBlue : public CImageOperationBase {
public:
    using SDirs = SDemosaicDirs;

    CImgOpBayerDemosaicRedBlue();
    ~CImgOpBayerDemosaicRedBlue() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    // Scratch slot 1 holds the chunk's float image, slot 4 its sum and signal
    // images.
    void Run_tiled(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "CImgOpBayerDemosaicRedBlue"; }
    // The region grown by the padding, then moved to even coordinates: an odd
    // left (top) moves one column (row) out and the width (height) grows by 2.
    SRegion GetSrcROI(SRegion region) override;
    void GetPadding(int& horizontal, int& vertical) override {
        horizontal = kPadding;
        vertical = kPadding;
    }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_RGB16; }
    // White-balance gains, 20 dB signal level and read noise of the run.
    void SetParameters(Settings* settings) override;

    // --- per-site steps on a white-balanced float RGB image ----------------
    // centre addresses the first float of a pixel; dirs are built for three
    // floats per pixel; channels 0 red, 1 green, 2 blue. Not clamped.

    // Channel `target` at a red or blue site whose own channel is `own`, from
    // its diagonal neighbours (readable 2 pixels around).
    float EstimateRedAtBlue(const float* centre, const SDirs& dirs, int32_t target, int32_t own) const;
    // Channel `channel` (red or blue) at a green site from its four
    // neighbours, which hold that channel already (readable 2 pixels around).
    float EstimateColourFromColourSumRatio(const float* centre, const SDirs& dirs, int32_t channel) const;

    // --- tile step on the working planes (see DemosaicRedBlueKernel.h) -----
    void GGblurCompensation(float* colourPlanes, float* auxPlanes, int32_t width, int32_t height) const;

    // --- shadow colours from a soft demosaic (no operation path calls these;
    //     see ImgOpBayerDemosaicRedBlueShadowColours.cpp) ----------------
    // A bilinear ("soft") demosaic of the green pass's samples is less noisy
    // than the edge-directed result; where the two differ by no more than the
    // noise model predicts, the soft colour is taken together with the
    // image's own detail. Images are float RGB (format 4) unless noted.

    // source: the green pass's output (format 3) and rgb: the demosaiced,
    // white-balanced image, both with the destination's tile as inner region
    // and readable 2 pixels around it. Scratch slots 2 and 3 (local images
    // when absent). An odd tile copies rgb's tile.
    void MatchShadowColors(CImageBuffer& source, CImageBuffer& destination, CImageBuffer& rgb,
                           ProcessParameters* parameters);
    // soft (its whole rectangle, no padding) from source's samples over it
    // grown by 1: the own-site samples (into stripped, whose inner region is
    // soft's grown by 1), blurred with the kernel 1/4, 1/2, 1/4 in both
    // directions, times 4 x red gain, 2 x green gain, 4 x blue gain. source
    // has stripped's region; scratch soft's size with 1 column of padding.
    // Returns false (soft untouched) for a region of odd size.
    bool GetSoftDemosaic(const CImageBuffer& source, CImageBuffer& soft, CImageBuffer& stripped,
                         CImageBuffer& scratch) const;
    // Each pixel of stripped's inner region keeps only its own Bayer-site
    // sample of source (format 3, same region size): red at even row and
    // column, green at the two green sites, blue at odd row and column, every
    // other channel 0. A region of odd width or height prints
    // "Nv::IC::CImgOpBayerDemosaicRedBlue::StripInterpolatedData: invalid
    // dimensions", fills stripped with 0 and returns false.
    bool StripInterpolatedData(const CImageBuffer& source, CImageBuffer& stripped) const;
    // Separable Gaussian of float RGB (sigma 0: 0.6 x radius).
    void FilterGauss(const CImageBuffer& src, CImageBuffer& dst, CImageBuffer& scratch, int32_t radius,
                     float sigma) const;
    // 3 x 3 box mean of float RGB.
    void FilterBox3(const CImageBuffer& src, CImageBuffer& dst, CImageBuffer& scratch) const;
    // Per pixel and channel: difference = the 3 x 3 mean of (rgb - soft)^2,
    // noise = 2 g^2 (a^2 + b max(soft / g, 0)) for the channel's gain g;
    // weight 1 up to a difference of one noise, falling linearly to 0 at four;
    // destination = rgb + weight x (soft - blurred), i.e. the soft colour
    // plus rgb's detail above its radius-2 blur, where the weight is 1.
    void TransferColorsFromSimpleDemosaic(const CImageBuffer& rgb, const CImageBuffer& soft,
                                          const CImageBuffer& difference, const CImageBuffer& blurred,
                                          CImageBuffer& destination) const;

    // Values derived by SetParameters.
    const float* GetGains() const { return mGain; }
    float GetSignalLevel() const { return mSignalLevel; }
    float GetWeightOffset() const { return mWeightOffset; }
    float GetReadNoise() const { return mReadNoise; }

    static constexpr int kPadding = 10;

private:
    float mGain[3] = {1.0f, 1.0f, 1.0f};
    float mSignalLevel = 120.71068f;  // from the default noise model (5, 1)
    float mWeightOffset = 1.0f;
    float mReadNoise = 5.0f;
    float mShotNoise = 1.0f;
};

}  // namespace Nv::IC
