#pragma once
// CImgOpTetrahedral ("Tetrahedral"): maps every pixel of a 16-bit RGB image
// through a 3-D colour table of 16-bit RGB nodes by tetrahedral
// interpolation. In the colour chain it is the final colour rendering: the
// run's colour table (Settings::mColorTable) takes the 16-bit RGB leaving
// colour management to the output colour space. The static `apply` also
// passes the nodes of one table through another outside the chain.
//
// Contract: source and destination are 16-bit RGB (pixel format 3), no
// padding, the base's 64 x 64 tiles; every pixel is independent, so any
// tiling gives the same result. Source and destination may be one image.
// Counts histogram stage 11 on its output.
//
// Table layout: grid maxima a (red), b (green), c (blue), that is
// (a + 1) x (b + 1) x (c + 1) nodes of three samples, red slowest and blue
// fastest: node (i, j, k) starts at sample 3 ((i (b + 1) + j) (c + 1) + k).
//
// The operation holds no state; Run may run on several threads at once.

#include "Ostrel/Export.h"
#include "engine/foundation/ImageOperation.h"

#include <cstdint>
#include <string>

namespace Nv::IC {

struct ColorProfileLUT;

class OSTREL_EXPORT CImgOpTetrahedral : public CImageOperationBase {
public:
    CImgOpTetrahedral() = default;
    ~CImgOpTetrahedral() override = default;

    // Maps the tile through the table of the parameters' Settings. Without a
    // table (null data) the tile is copied. A table that is not usable (see
    // TableIsUsable) is not read: the tile is copied and SetParameters has
    // printed the failure once for the run. Images that are not 16-bit RGB
    // are reported and left as they were.
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "Tetrahedral"; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_RGB16; }
    void SetParameters(Settings* settings) override;
    HistogramStage GetOperationalHistogram() override { return HistogramStageTetrahedral; }

    // Every pixel of the inner regions (the smaller of the two extents, each
    // image stepped by its own stride) through the table with maxima a, b,
    // c. Integer arithmetic only: position p = N v + ((N v + 32800) >> 16)
    // on each axis (cell p >> 16, fraction p & 0xFFFF, so 65535 lands on
    // node N exactly), the cell's tetrahedron chosen by the order of the
    // fractions, result (sum of weight x node + 32767) >> 16. False, with
    // nothing done, for a null table, a maximum above 65535 (the position
    // would overflow) or images that are not 16-bit RGB.
    static bool apply(const CImageBuffer& source, CImageBuffer& destination, uint32_t a, uint32_t b, uint32_t c,
                      const uint16_t* table);

    // True when the handle has data, maxima of at most 65535 and a byte
    // length that covers its (a + 1) x (b + 1) x (c + 1) nodes.
    static bool TableIsUsable(const ColorProfileLUT& table);
};

}  // namespace Nv::IC
