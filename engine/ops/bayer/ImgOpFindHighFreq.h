#pragma once
// CImgOpFindHighFreq ("FindHighFreq"): turns a 16-bit grey image into a
// 16-bit focus marker, high where the image carries fine detail. Per pixel:
// the horizontal gradient of the 3 x 3 smoothed image, weighted by a
// brightness weight that favours dark areas (LUTvalues, indexed by the mean
// of 16 neighbours along the row), divided by a quarter of the local range of
// those means (17 x 3 window, at least 200) and finally smoothed along the
// rows by a Gaussian of radius 24 (sigma 14.4; vertical radius 1, sigma 0.6).
// A flat image gives 0; in low-contrast areas (range of means below 800) the
// marker is ((|gradient| x weight) >> 4 << 7) / 200 before the smoothing.
//
// Contract:
//   - Source and destination: one 16-bit channel (format 13). Samples are
//     halved first, so sums and differences of the later steps fit signed
//     16 bits and the weights are read at indices up to 32767 only.
//   - Padding 42 x 3: every source tile comes with 42 valid columns left and
//     right and 3 valid rows above and below (1 + 1 + 8 + 8 + 24 columns and
//     1 + 1 + 1 rows of the successive steps). A source without it is
//     reported and the tile left as it was.
//   - Tiles of 1024 x 1024; each output pixel depends only on the source
//     inside its padding, so the result does not depend on the tiling.
//   - Scratch: four images of (w + 84) x (h + 6) 16-bit samples, rows
//     aligned to 32 bytes; too little prints "CImgOpFindHighFreq: Out of
//     memory " and leaves the tile as it was.
//   - The weight table is filled by the first construction (thread-safe) and
//     only read afterwards; construct the operation before any band runs.
#include "engine/foundation/ImageOperation.h"

#include "Ostrel/Export.h"

#include <cstdint>
#include <string>

namespace Nv::IC {

// The brightness weight of a mean i (0 .. 65535):
// trunc(max(1, 1 / (0.04 + (i / 65536)^1.2))) in single precision: 25 at 0,
// 24 from 1, 11 at 5000, 2 at 32767, 1 from 34312 on.
int32_t LUTvalue(int i);

class OSTREL_EXPORT CImgOpFindHighFreq : public CImageOperationBase {
public:
    static constexpr int kPaddingX = 42;
    static constexpr int kPaddingY = 3;

    CImgOpFindHighFreq();
    ~CImgOpFindHighFreq() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override;  // "FindHighFreq"
    void GetPadding(int& horizontal, int& vertical) override;  // 42, 3
    SRegion GetMiniTileSize() override;  // 1024 x 1024
    EPixelFormat GetOutputFormat() override;  // one 16-bit channel

    // The marker of a0's whole rectangle. a0 .. a3: images of one size with
    // 16-bit samples; a0 holds the grey input (overwritten), a1 .. a3 are
    // working images. rangeHalfWidth (8): half-width of the range window and
    // of the 2 x rangeHalfWidth-sample mean; gaussRadius (24): horizontal
    // radius of the final smoothing; divisor (8): the range window's
    // half-height is rangeHalfWidth / divisor. The result, the whole size
    // shrunk by 2 + 2 rangeHalfWidth + gaussRadius columns and
    // 2 + rangeHalfWidth / divisor rows on every side, goes to destination's
    // inner region; a3's inner region is left on that result area.
    static void CreateHighFreqMarker(CImageBuffer& a0, CImageBuffer& destination, CImageBuffer& a1,
                                     CImageBuffer& a2, CImageBuffer& a3, int rangeHalfWidth, int gaussRadius,
                                     int divisor);

    // LUTvalue(i) for i = 0 .. 65535, filled once per process.
    static int32_t LUTvalues[65536];
    static bool hasComputedLUT;
};

}  // namespace Nv::IC
