// CImgOpConvert16To32f: 16-bit RGB to float RGB on the same 0..65535 scale.
#include "engine/foundation/icpp/ICPPConvert.h"
#include "engine/ops/color/ImgOpOutputConverter.h"
#include "engine/ops/color/ImgOpOutputConverterRows.h"

namespace Nv::IC {

void CImgOpConvert16To32f::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters*) {
    if (!OutputConverterRows::FormatsAre(*this, source, ePixelFormat_RGB16, destination, ePixelFormat_RGB32F))
        return;
    // The primitive walks the destination's extent: limit it to the tile
    // both images hold.
    const SRegion saved = destination.GetInnerRegion();
    destination.SetInnerDim(OutputConverterRows::TileWidth(source, destination),
                            OutputConverterRows::TileHeight(source, destination));
    if (destination.GetInnerWidth() > 0 && destination.GetInnerHeight() > 0)
        ICPP::Convert_16u_32f(&source, &destination, 1.0f);
    destination.SetInnerRegion(saved);
}

}  // namespace Nv::IC
