#pragma once
// CImgOpFocusMask ("FocusMask"): resamples a focus image onto the output
// grid by area averaging, writes the result as an 8-bit image and sets bit
// 0x10 of the overlay mask wherever the result reaches the run's focus
// threshold (the low byte of Settings::mFocusThreshold, compared unsigned;
// the default 0 marks every pixel).
//
// Contract:
//   - Source: one 16-bit channel whose origin is the frame origin, the
//     frame at full resolution horizontally and one row per e frame rows
//     vertically (e the proxy's block factor of the processing scale, as for
//     the green image the decimated proxy records). Output pixel (x, y)
//     covers source columns x / scale .. (x + 1) / scale and source rows
//     y G .. (y + 1) G with G = (1 / scale) / e, all positions 16.16 fixed
//     point from the source's first row and column. The source is only read
//     (never rewritten), up to its whole width and height; references past
//     them take the last column or row. Its inner region only sizes the
//     band for the base tiling (the runner sets it to the band's output
//     region).
//   - Destination: format 12; its inner offsets are the band's column and
//     row in the output. Values above 255 are stored as 255.
//   - No padding; the whole band is one tile. Each output pixel depends only
//     on its position, so bands and tiles do not change the result.
//   - Scratch: the horizontally resampled source rows that one output row
//     covers, (ceil(G) + 1) x band width 16-bit samples; too little prints a
//     notice and leaves the band as it was.
//   - The processing scale must lie in [1/65536, 1].
#include "engine/foundation/ImageOperation.h"

#include "Ostrel/Export.h"

#include <cstdint>
#include <string>

namespace Nv::IC {

class OSTREL_EXPORT CImgOpFocusMask : public CImageOperationBase {
public:
    static constexpr uint8_t kFocusMark = 0x10;

    CImgOpFocusMask();
    ~CImgOpFocusMask() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override;  // "FocusMask"
    SRegion GetMiniTileSize() override;  // {0, 0, 0, 0}: the whole band as one tile
    EPixelFormat GetOutputFormat() override;  // one 8-bit channel
};

}  // namespace Nv::IC
