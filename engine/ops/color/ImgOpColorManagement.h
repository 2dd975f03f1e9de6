#pragma once
// CImgOpColorManagement ("ColorManagement"): renders the linear,
// white-balanced float RGB image of the colour chain line by line: gain and
// colour matrix, film curve, saturation, working gamma, contrast,
// brightness, levels, clamp, channel, luma and RGB curves and colour
// balance, with optional histogram taps between the stages.
//
// Contract: source and destination are float RGB (pixel format 4) on the
// 0..65535 scale, tiles of at most 512 x 8 pixels of equal size, no padding.
// Every setting is read from the ProcessParameters' Settings at each Run.
// Run needs 20 bytes of scratch per pixel of the line width (the tile width
// raised to a multiple of four): the line of three floats per pixel and the
// luma curve's two work arrays. A tile it cannot process (too little
// scratch, other pixel formats, a source smaller than the destination) is
// reported on standard output and left as it was.
//
// A tile is worked in one fused loop: every stage the settings enable runs
// on a group of pixels before the next group is read (eight-wide with AVX2,
// four-wide otherwise, chosen once per tile). The stage-by-stage form, every
// stage over a whole line in turn, is kept as the reference the fused loop
// must equal bit for bit (a NaN may come out with the other sign); both
// give the same output and counts.
//
// The operation holds no state beyond its form; Run may run on several
// threads at once, each with its own ProcessParameters (scratch and
// histograms).

#include "Ostrel/Export.h"
#include "engine/foundation/ImageOperation.h"

#include <functional>
#include <string>

namespace Nv::IC {

// The working gamma: every component of `count` pixels of the line becomes
// 1.075 sqrt(x) - 0.07500005 above 0.01947, 3.8521 x down to 0 and 0 for
// zero, negative and NaN components (both pieces give 0.0750 at 0.01947).
OSTREL_EXPORT extern const std::function<void(int count, float* line)> doGamma;

class OSTREL_EXPORT CImgOpColorManagement : public CImageOperationBase {
public:
    enum class EForm { Fused, StageByStage };

    explicit CImgOpColorManagement(EForm form = EForm::Fused);
    ~CImgOpColorManagement() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    // "ColorManagement".
    std::string GetName() override;
    // Tiles of at most 512 columns and 8 rows: one line stays in cache while
    // every stage works on it.
    SRegion GetMiniTileSize() override;
    // Three floats per pixel (format 4).
    EPixelFormat GetOutputFormat() override;
    // The operation's own stage (12) cannot be counted for float output:
    // the base prints "unsupported output format" and leaves it out. The
    // taps 13 to 21 that the map requests are initialised as RGB-and-luma
    // histograms and returned with it.
    HistogramMap ExtractReuestedHistogram(HistogramMap requested) override;
    // Stage 12.
    HistogramStage GetOperationalHistogram() override;

private:
    EForm mForm;
};

}  // namespace Nv::IC
