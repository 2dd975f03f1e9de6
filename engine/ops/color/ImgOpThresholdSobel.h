#pragma once
// CImgOpSobel ("Sobel"): edge magnitude of a 16-bit RGB image, with running
// statistics of the squared magnitudes in the process-wide accR, accG and
// accB. Belongs to the exported interface; no chain builds it.
//
// Contract: source and destination 16-bit RGB (pixel format 3), distinct
// images, the base's 64 x 64 tiles and no declared padding. A pixel's 3 x 3
// neighbourhood is read from the source's whole rectangle around the tile,
// with coordinates limited to that rectangle (its edge rows and columns
// repeat outward), so the result of a pixel does not depend on the tiling;
// only the statistics do (they are folded per tile). Other pixel formats
// are reported ("Sobel: unsupported pixel format") and left as they were.
//
// Magnitudes: Gx and Gy stay within +-3 x 65535, the squared magnitude M is
// kept in 64 bits and each output sample is min(65535, floor(sqrt(M))).
//
// Statistics: after each tile every accumulator becomes (its value + the
// tile's sum of M) / the tile's pixel count, unsigned and truncating; a
// tile without pixels leaves it unchanged. Each accumulator is updated
// atomically, so concurrent tiles never lose an update, but the order in
// which tiles of several threads are folded in is not defined.

#include "Ostrel/Export.h"
#include "engine/foundation/ImageOperation.h"

#include <cstdint>
#include <string>

namespace Nv::IC {

// Squared-magnitude statistics of CImgOpSobel, shared by all instances and
// never reset by the operation (0 at load).
OSTREL_EXPORT extern uint64_t accR;
OSTREL_EXPORT extern uint64_t accG;
OSTREL_EXPORT extern uint64_t accB;

class OSTREL_EXPORT CImgOpSobel : public CImageOperationBase {
public:
    CImgOpSobel() = default;
    ~CImgOpSobel() override = default;

    // SobelLuminance on the tile.
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "Sobel"; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_RGB16; }

    // The magnitude of the luminance 0.3 R + 0.59 G + 0.11 B: Gx and Gy are
    // 32-bit integers built from 0 by adding or subtracting the neighbours'
    // three terms one at a time (double precision), truncated toward zero
    // after every term, with weight 1 for every neighbour of a side (the
    // middle row and column are not doubled). Gx = right column - left
    // column, Gy = lower row - upper row. All three output samples get the
    // magnitude and all three accumulators gain M.
    void SobelLuminance(const CImageBuffer& source, CImageBuffer& destination) const;
    // The same differences per channel in plain integers: each output
    // channel gets its own magnitude and accR, accG, accB gain the squared
    // magnitudes of channels 0, 1, 2.
    void SobelRgb(const CImageBuffer& source, CImageBuffer& destination) const;
};

}  // namespace Nv::IC
