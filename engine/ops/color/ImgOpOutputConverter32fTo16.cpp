// CImgOpConvert32fTo16: float RGB back to 16 bits, limited and truncated.
#include "engine/foundation/icpp/ICPPConvert.h"
#include "engine/ops/color/ImgOpOutputConverter.h"
#include "engine/ops/color/ImgOpOutputConverterRows.h"

namespace Nv::IC {

void CImgOpConvert32fTo16::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters*) {
    if (!OutputConverterRows::FormatsAre(*this, source, ePixelFormat_RGB32F, destination, ePixelFormat_RGB16))
        return;
    // Scale 1: no multiplication; NaN and values not above 0 give 0, 65535
    // and above give 65535, the rest truncates. The primitive walks the
    // destination's extent: limit it to the tile both images hold.
    const SRegion saved = destination.GetInnerRegion();
    destination.SetInnerDim(OutputConverterRows::TileWidth(source, destination),
                            OutputConverterRows::TileHeight(source, destination));
    if (destination.GetInnerWidth() > 0 && destination.GetInnerHeight() > 0)
        ICPP::Convert_32f_16u(&source, &destination, 1.0f);
    destination.SetInnerRegion(saved);
}

}  // namespace Nv::IC
