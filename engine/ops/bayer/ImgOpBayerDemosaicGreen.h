#pragma once
// CImgOpBayerDemosaicGreen: the green pass of the edge-directed demosaicing.
//
// Format: source a 16-bit Bayer mosaic (format 1; format 13 is read the same
// way), red at even rows and columns counted from the tile's top-left, so
// every tile starts on even frame coordinates; destination three 16-bit
// channels (format 3): black-subtracted samples at their own sites, green
// everywhere, 0 in the channels a site does not have.
// Padding: 8 pixels on every side of the source (7 are read).
// Tile: the base's 64 x 64 mini tiles size the chain's bands; Run_tiled
// hands Run the whole band, which Run works through in chunks of 64 rows by
// 128 columns. Results do not depend on the tiling.
//
// Per tile: the black level is subtracted, green is estimated at every red
// and blue site with an edge-direction classifier and a colour-sum-ratio
// interpolation (the white-balance ratios red / green and blue / green enter
// both), and those greens are refined by an eight-direction blend.
#include "engine/foundation/ImageOperation.h"
#include "engine/ops/bayer/DemosaicDirs.h"

#include "Ostrel/Export.h"

#include <cstdint>
#include <string>

namespace Nv::IC {

class OSTREL_EXPORT CImgOpBayerDemosaicGreen : public CImageOperationBase {
public:
    using SDirs = SDemosaicDirs;

    CImgOpBayerDemosaicGreen();
    ~CImgOpBayerDemosaicGreen() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    // Scratch slot 4 holds the chunk's working planes.
    void Run_tiled(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "CImgOpBayerDemosaicGreen"; }
    void GetPadding(int& horizontal, int& vertical) override {
        horizontal = kPadding;
        vertical = kPadding;
    }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_RGB16; }
    // White-balance ratios, 20 dB signal level and black level of the run.
    void SetParameters(Settings* settings) override;

    // --- per-site steps on an interleaved mosaic (one sample per pixel) ----
    // centre addresses the sample of a red or blue site; z is the site
    // colour's white-balance ratio. The mosaic must be readable 5 pixels
    // around the site.

    // 1 horizontal, 2 vertical, 3 four-way.
    int32_t DetermineEdgeDirectionTypeWithWB(const uint16_t* centre, const SDirs& dirs, float z) const;
    // Green on the black-subtracted scale, not clamped.
    float EstimateGreenFromColourSumRatioWithWB(const uint16_t* centre, const SDirs& dirs, int32_t type,
                                                float z) const;
    // Refined green of a site of M (three 16-bit samples per pixel, dirs built
    // for 3 samples per pixel; centreGreen addresses the site's green sample,
    // readable 2 pixels around). blueSite selects the site's own colour.
    uint16_t estimateGBlend_x8(const uint16_t* centreGreen, const SDirs& dirs, bool blueSite) const;

    // --- tile steps on the working planes (see DemosaicGreenKernel.h) ------
    // M over the tile grown by 2: black-subtracted samples and estimated greens.
    void DemosaicGreen(const CImageBuffer& source, int32_t x, int32_t y, int32_t width, int32_t height,
                       unsigned char* workspace) const;
    // Refined greens inside the tile, written with M into the destination.
    void ImproveGreenEstimation(unsigned char* workspace, CImageBuffer& destination, int32_t x, int32_t y,
                                int32_t width, int32_t height) const;

    // Values derived by SetParameters.
    float GetRedRatio() const { return mRedRatio; }
    float GetBlueRatio() const { return mBlueRatio; }
    float GetSignalLevel() const { return mSignalLevel; }
    float GetBlackLevel() const { return mBlackLevel; }

    static constexpr int kPadding = 8;

private:
    float mRedRatio = 1.0f;
    float mBlueRatio = 1.0f;
    float mSignalLevel = 120.71068f;  // from the default noise model (5, 1)
    float mBlackLevel = 0.0f;
};

}  // namespace Nv::IC
