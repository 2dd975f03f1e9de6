#pragma once
// CImgOpCreateBaseProxy ("CreateBaseProxy"): the whole Bayer stage of a run
// whose processing scale is 0.5 or less. It turns the 16-bit Bayer mosaic
// straight into the reduced 16-bit RGB image at the output scale: black
// level and white-balance gains applied, red, green and blue estimated per
// block of sensor samples, raw clipping marked in the overlay mask and, for
// strong reductions, one green value per source column recorded for every
// decoded row pair (the focus mask's input).
//
// Two steps per tile. A collapse kernel reduces the mosaic by an integer
// block factor e (every e x e block of samples becomes one pixel of the
// collapsed image, held in the task's scratch memory), then the area
// resampler takes the collapsed image to the output grid by the remaining
// step r = (1 / scale) / e (at least 1; below 1.5 down to scale 1/32).
//   d = GetDecimationFactor(scale)   e            kernel
//   1 (n = trunc(1 / scale) = 2)     2            BayerCollapseX2
//   1 (n = 3)                        3            BayerCollapseX3
//   2 .. 16 (n >= 4)                 2 d          BayerCollapse_subsampled<2 d>
// For d >= 2 the decoder delivers only the first row pair of every 2 d rows
// and the decimated kernels read exactly those rows.
//
// Contract:
//   - Source: Bayer mosaic of 16-bit samples (format 1), red at even rows
//     and columns of the buffer, blue at odd ones. Its extent is the width
//     and height of the parameters' tile region (the run's whole source
//     region), counted from the buffer's first row and column and limited to
//     the buffer; the source's own inner region is not read (the runner sets
//     it to the output region so that the base tiling walks output rows).
//   - Destination: format 3 (RGB 16-bit). Its inner offsets are the tile's
//     column and row in the output (output pixel (x, y) stands for the
//     source area starting at (x / scale, y / scale)).
//   - Padding 0 x 0: reads stay inside the source's extent; a reference
//     beyond it takes the nearest row or column of the same Bayer colour (row
//     -1 takes row 1), so no caller needs to provide samples there.
//   - Tiles: the whole width and 128 rows; every output pixel depends only on
//     its own position, so the result does not depend on tiles or bands.
//   - Scratch: collapsed image and collapsed mask of the tile, about
//     (W r + 2) x (H r + 2) x 7 bytes; too little prints
//     "CImgOpCreateBaseProxy:: out of memory" and fills the tile with 0.
//   - Overlay mask (format 8-bit, laid out like the destination): 8 where
//     the block under the pixel holds more samples of 65535 than the
//     clip-warning count (a negative count clears the tile's mask).
//   - Green image (second image of the parameters, one 16-bit channel, the
//     source width by the source height / 2 d): written by the decimated
//     kernels only; neighbouring tiles write the same values to shared rows.
//   - Histogram stage 5 (RGB and luma of the output), counted by the base.
// The processing scale must lie in [1/65536, 0.5]; any other scale prints a
// notice and leaves the tile as it was.
#include "engine/foundation/ImageOperation.h"

#include "Ostrel/Export.h"

#include <cstdint>
#include <string>

namespace Nv::IC {

struct Settings;

class OSTREL_EXPORT CImgOpCreateBaseProxy : public CImageOperationBase {
public:
    // The reduction numbers of one processing scale.
    struct ScalingFactors {
        double inverse = 2.0;  // 1 / scale, from the float scale in double precision
        int n = 2;             // trunc(inverse), 2 when inverse is 2 or less
        int decimation = 1;    // d, GetDecimationFactor
        int block = 2;         // e, the collapse block size
    };

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override;  // "CreateBaseProxy"
    // The second region (the run's source region stays as the chain set it).
    SRegion UpdateSrcROI(SRegion first, SRegion second) override;
    SRegion GetMiniTileSize() override;  // whole width, 128 rows
    EPixelFormat GetOutputFormat() override;  // RGB 16-bit
    HistogramStage GetOperationalHistogram() override;  // stage 5

    // The body of Run: source is a view whose inner region is the source
    // extent measured from the buffer's first row and column.
    void CollapseAndRescale(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters);

    // The decimated-decoding rule of the engine (1, 2, 3, 4, 5, 6, 7, 8, 12
    // or 16; 1 for a scale that is not above 0).
    static int GetDecimationFactor(float scale);
    // inverse, n, d and e of a scale (d from GetDecimationFactor). A scale
    // that is not above 0 gives the numbers of scale 0.5.
    static ScalingFactors GetScalingFactors(float scale);

    // Collapse kernels. source: a view whose inner region is the collapse
    // region (its top-left at a multiple of the block size, its right and
    // bottom edge the source extent); collapsed (format 3) and mask (format
    // 12): every inner pixel is written, collapsed pixel (X, Y) standing for
    // the block at source column left + e X and row top + e Y. A mask without
    // pixels is not written.
    static void BayerCollapseX2(const CImageBuffer& source, CImageBuffer& collapsed, CImageBuffer& mask,
                                const Settings* settings);
    static void BayerCollapseX3(const CImageBuffer& source, CImageBuffer& collapsed, CImageBuffer& mask,
                                const Settings* settings);
    static void BayerCollapseX4(const CImageBuffer& source, CImageBuffer& collapsed, CImageBuffer& mask,
                                const Settings* settings);
    static void BayerCollapseX4_REF(const CImageBuffer& source, CImageBuffer& collapsed, CImageBuffer& mask,
                                    const Settings* settings);
    static void BayerCollapseX4_SIMD(const CImageBuffer& source, CImageBuffer& collapsed, CImageBuffer& mask,
                                     const Settings* settings);
    // Decimated kernels, N = 2 d (4, 6, 8, 10, 12, 14, 16, 24 or 32): only
    // the row pair at the top of each N x N block is read. green: a view on
    // the green image (absolute rows and columns); written when it has a
    // 16-bit format and pixels.
    template <int N>
    static void BayerCollapse_subsampled(const CImageBuffer& source, CImageBuffer& collapsed, CImageBuffer& mask,
                                         CImageBuffer& green, const Settings* settings);

    // A single-pass alternative of Run that the engine does not use: the
    // source's 2 x 2 quads as a half-resolution RGB grid, area-averaged onto
    // the destination (whole source onto whole destination).
    void Run_Classic(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters);
};

extern template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<4>(const CImageBuffer&, CImageBuffer&,
                                                                        CImageBuffer&, CImageBuffer&,
                                                                        const Settings*);
extern template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<6>(const CImageBuffer&, CImageBuffer&,
                                                                        CImageBuffer&, CImageBuffer&,
                                                                        const Settings*);
extern template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<8>(const CImageBuffer&, CImageBuffer&,
                                                                        CImageBuffer&, CImageBuffer&,
                                                                        const Settings*);
extern template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<10>(const CImageBuffer&, CImageBuffer&,
                                                                         CImageBuffer&, CImageBuffer&,
                                                                         const Settings*);
extern template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<12>(const CImageBuffer&, CImageBuffer&,
                                                                         CImageBuffer&, CImageBuffer&,
                                                                         const Settings*);
extern template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<14>(const CImageBuffer&, CImageBuffer&,
                                                                         CImageBuffer&, CImageBuffer&,
                                                                         const Settings*);
extern template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<16>(const CImageBuffer&, CImageBuffer&,
                                                                         CImageBuffer&, CImageBuffer&,
                                                                         const Settings*);
extern template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<24>(const CImageBuffer&, CImageBuffer&,
                                                                         CImageBuffer&, CImageBuffer&,
                                                                         const Settings*);
extern template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<32>(const CImageBuffer&, CImageBuffer&,
                                                                         CImageBuffer&, CImageBuffer&,
                                                                         const Settings*);

}  // namespace Nv::IC
