#pragma once
// CImgOpBayerBlackSubtract: removes the sensor's black level from the 16-bit
// Bayer mosaic of a monochrome sensor (colour sensors have it removed by the
// demosaicing): every sample s becomes s - K, limited to 0..65535, with K the
// run's black level (Settings::mBlackLevel, 16-bit scale). A negative K
// lifts the samples, so the upper limit matters there too.
//
// Contract: format 1 (Bayer 16-bit) in and out; padding 0 x 0 (nothing
// outside the tile is read); the base's 64 x 64 tiles. Every sample is
// independent, so any tiling gives the same result; source and destination
// may be the same image. The histogram of stage 2, when the run asks for it,
// is counted from this operation's output by the base tiling.
#include "engine/foundation/ImageOperation.h"

#include "Ostrel/Export.h"

namespace Nv::IC {

class OSTREL_EXPORT CImgOpBayerBlackSubtract : public CImageOperationBase {
public:
    CImgOpBayerBlackSubtract();
    ~CImgOpBayerBlackSubtract() override;

    // Without parameters or settings it prints a notice and leaves the tile.
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "BayerBlackSubtract"; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_Bayer16; }
    HistogramStage GetOperationalHistogram() override { return HistogramStageBayerBlackSubtract; }
};

}  // namespace Nv::IC
