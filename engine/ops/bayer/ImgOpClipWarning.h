#pragma once
// CImgOpClipWarning: marks raw clipping in the overlay mask. A mask pixel
// becomes 8 when the 3 x 3 neighbourhood of its Bayer sample (the sample
// included, colour positions not distinguished) holds more saturated samples
// (value 65535) than the run's clip-warning count (Settings::mClipWarning)
// allows, and 0 otherwise; a negative count switches the warning off and
// clears the mask tile. Every mask pixel of the tile is overwritten; the
// image itself passes through unchanged (the result stays in the source).
//
// Contract: format 1 (Bayer 16-bit) in; the overlay mask of the processing
// parameters (format 8-bit, laid out like the chain's images, so the
// destination's inner region addresses the tile's mask pixels); padding
// 0 x 0 and the base's 64 x 64 tiles. The neighbourhood reaches one sample
// beyond the tile on every side: samples inside the source's storage are
// read wherever they lie, and neighbours beyond the storage edge (a source
// without padding) simply do not count. So every mask pixel depends on its
// own neighbourhood only, whatever the tiling.
#include "engine/foundation/ImageOperation.h"

#include "Ostrel/Export.h"

namespace Nv::IC {

class OSTREL_EXPORT CImgOpClipWarning : public CImageOperationBase {
public:
    CImgOpClipWarning();
    ~CImgOpClipWarning() override;

    // Without settings, or with a mask too small for the tile, it prints a
    // notice and writes nothing; without a mask there is nothing to mark.
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "ClipWarning"; }
    bool OutputsInSrc() override { return true; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_Bayer16; }

    static constexpr uint16_t kSaturated = 65535;
    static constexpr uint8_t kMark = 8;
};

}  // namespace Nv::IC
