#pragma once
// CImgOpCopyGtoRB ("CopyGtoRB"): the one-channel data of a monochrome sensor
// becomes a 16-bit RGB image with three equal channels; it takes the place of
// the demosaicing for such sensors.
//
// Format: source one 16-bit sample per pixel (formats 1 and 13), destination
// three 16-bit channels (format 3). Padding: none. Tile: the base 64 x 64
// mini tiles; every pixel is independent.
#include "engine/foundation/ImageOperation.h"

#include "Ostrel/Export.h"

#include <string>

namespace Nv::IC {

class OSTREL_EXPORT CImgOpCopyGtoRB : public CImageOperationBase {
public:
    CImgOpCopyGtoRB();
    ~CImgOpCopyGtoRB() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "CopyGtoRB"; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_RGB16; }
};

}  // namespace Nv::IC
