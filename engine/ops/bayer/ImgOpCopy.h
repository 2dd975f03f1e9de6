#pragma once
// CImgOpCopy<Format>: copies a one-channel 16-bit image into a chain's
// working buffer, the requested region possibly reaching past the edges of
// the source frame (a chain grows its source region by the paddings of later
// operations). The part inside the frame is copied; the part outside is
// filled by mirroring the frame:
//   - CImgOpCopy<ePixelFormat_Bayer16> ("CopyBayer") mirrors whole pairs of
//     samples in each direction, so every filled sample keeps its position in
//     the 2 x 2 colour pattern: on the left and top pair -p takes pair p
//     (columns -2, -1 take 2, 3); on the right and bottom the pair past the
//     edge takes the last pair, the next one the pair before it.
//   - CImgOpCopy<ePixelFormat_Gray16> ("CopyGrey") mirrors single samples
//     about the first and last row and column without repeating them
//     (column -1 takes column 1, the column past the last the one before it).
// Where a margin is wider than the frame can mirror, the mirrored coordinate
// is limited to the frame (keeping its pattern position for the Bayer copy);
// a frame without pixels fills the tile with 0.
//
// Format: source and destination 16-bit, one sample per pixel (formats 1 and
// 13). Padding: none; the source region is read only inside the frame
// (0 .. GetWidth() - 1, 0 .. GetHeight() - 1). Tile: the base 64 x 64 mini
// tiles; every output sample depends only on the frame, so the result does
// not depend on the tiling.
#include "engine/foundation/ImageOperation.h"
#include "engine/foundation/PixelFormat.h"

#include "Ostrel/Export.h"

#include <string>

namespace Nv::IC {

template <EPixelFormat Format>
class OSTREL_EXPORT CImgOpCopy : public CImageOperationBase {
public:
    CImgOpCopy();
    ~CImgOpCopy() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override;
    EPixelFormat GetOutputFormat() override { return Format; }
};

extern template class CImgOpCopy<ePixelFormat_Bayer16>;
extern template class CImgOpCopy<ePixelFormat_Gray16>;

}  // namespace Nv::IC
