#pragma once
// CImgOpThreshold ("Threshold"): the exposure warning. Marks highlights
// (bit 2) and shadows (bit 4) of the finished 16-bit RGB image in the run's
// 8-bit overlay mask; the image itself passes unchanged (OutputsInSrc).
//
// Levels come from Settings on the 0..255 scale (255 x the client's
// fractions): a pixel is a highlight when any sample exceeds over x 256, a
// shadow when its largest sample is below under x 256. A negative over
// level marks no highlight, an under level of 0 or below no shadow. Both
// bits may be set on one pixel; bits already in the mask stay.
//
// Contract: source 16-bit RGB (pixel format 3), no padding, the whole band
// as one tile (whole rows stream faster than 64 x 64 tiles); the mask (ProcessParameters::mOverlayMask, pixel format
// 12) has the geometry of the chain's working images, so the source's inner
// region addresses the tile's mask bytes. Every pixel is independent: any
// tiling gives the same mask. A band without a usable mask (none, another
// format, or one that does not cover the band) is reported once and marks
// nothing.
//
// The operation holds no state; Run may run on several threads at once,
// each on its own rows of the mask.

#include "Ostrel/Export.h"
#include "engine/foundation/ImageOperation.h"

#include <string>

namespace Nv::IC {

class OSTREL_EXPORT CImgOpThreshold : public CImageOperationBase {
public:
    CImgOpThreshold() = default;
    ~CImgOpThreshold() override = default;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    // Checks the mask once per band, then tiles as the base does.
    void Run_tiled(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "Threshold"; }
    bool OutputsInSrc() override { return true; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_RGB16; }
    SRegion GetMiniTileSize() override { return SRegion{0, 0, 0, 0}; }

    // The mask bits a pixel of 16-bit RGB gets.
    static constexpr unsigned char kHighlightBit = 2;
    static constexpr unsigned char kShadowBit = 4;
};

}  // namespace Nv::IC
