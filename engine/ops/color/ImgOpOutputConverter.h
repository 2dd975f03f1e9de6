#pragma once
// The format changes of the colour chain's tail: to float before colour
// management and back to 16 bits after it, and the four output converters
// of which exactly one ends the chain (chosen by Settings::mOutputConverter:
// 1 BGR, 2 RGB, 3 RGB16, any other value four 8-bit channels).
//
// Contract shared by all six: no padding, no scratch, no histogram of their
// own; each pixel is independent, so any tiling gives the same result. They
// take the whole band as one tile (GetMiniTileSize): walking whole rows
// streams through memory about twice as fast as 64 x 64 tiles, and the
// result is the same. Run walks the tile (the smaller of the two
// inner extents) row by row, each image stepped by its own stride. Source
// and destination are distinct images. A source or destination of another
// pixel format than the class expects is reported on standard output
// ("<name>: unsupported pixel format") and left as it was.
//
// Sample order: RGB16 and float RGB pixels hold red, green, blue. The 8-bit
// outputs keep the high byte of each 16-bit sample (no rounding).
//
// The classes hold no state; Run may run on several threads at once.

#include "Ostrel/Export.h"
#include "engine/foundation/ImageOperation.h"

#include <string>

namespace Nv::IC {

// 16-bit RGB (3) to float RGB (4): each sample becomes the float of the
// same value (0..65535 scale, exact).
class OSTREL_EXPORT CImgOpConvert16To32f : public CImageOperationBase {
public:
    CImgOpConvert16To32f() = default;
    ~CImgOpConvert16To32f() override = default;
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "Convert16To32f"; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_RGB32F; }
    SRegion GetMiniTileSize() override { return SRegion{0, 0, 0, 0}; }
};

// Float RGB (4) to 16-bit RGB (3): x not above 0 (NaN too) gives 0, 65535
// or more gives 65535, otherwise x truncated toward zero.
class OSTREL_EXPORT CImgOpConvert32fTo16 : public CImageOperationBase {
public:
    CImgOpConvert32fTo16() = default;
    ~CImgOpConvert32fTo16() override = default;
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "Convert32fTo16"; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_RGB16; }
    SRegion GetMiniTileSize() override { return SRegion{0, 0, 0, 0}; }
};

// 16-bit RGB (3) to three bytes (2) in the order blue, green, red.
class OSTREL_EXPORT CImgOpConvertToBgr : public CImageOperationBase {
public:
    CImgOpConvertToBgr() = default;
    ~CImgOpConvertToBgr() override = default;
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "ConvertToBgr"; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_RGB8; }
    SRegion GetMiniTileSize() override { return SRegion{0, 0, 0, 0}; }
};

// 16-bit RGB (3) to three bytes (2) in the order red, green, blue.
class OSTREL_EXPORT CImgOpConvertToRgb : public CImageOperationBase {
public:
    CImgOpConvertToRgb() = default;
    ~CImgOpConvertToRgb() override = default;
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "ConvertToRgb"; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_RGB8; }
    SRegion GetMiniTileSize() override { return SRegion{0, 0, 0, 0}; }
};

// 16-bit RGB (3) to 16-bit RGB (3), samples unchanged.
class OSTREL_EXPORT CImgOpConvertToRgb16 : public CImageOperationBase {
public:
    CImgOpConvertToRgb16() = default;
    ~CImgOpConvertToRgb16() override = default;
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "ConvertToRgb16"; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_RGB16; }
    SRegion GetMiniTileSize() override { return SRegion{0, 0, 0, 0}; }
};

// 16-bit RGB (3) to four bytes (5): 255 first, then red, green, blue.
class OSTREL_EXPORT CImgOpConvert : public CImageOperationBase {
public:
    CImgOpConvert() = default;
    ~CImgOpConvert() override = default;
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "Convert"; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_RGBA8; }
    SRegion GetMiniTileSize() override { return SRegion{0, 0, 0, 0}; }
};

}  // namespace Nv::IC
