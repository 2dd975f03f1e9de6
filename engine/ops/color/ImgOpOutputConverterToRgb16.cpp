// CImgOpConvertToRgb16: 16-bit RGB output, samples unchanged.
#include "engine/ops/color/ImgOpOutputConverter.h"
#include "engine/ops/color/ImgOpOutputConverterRows.h"

#include <cstring>

namespace Nv::IC {

void CImgOpConvertToRgb16::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters*) {
    // Both sides are 16-bit RGB; only the extents may differ.
    if (!OutputConverterRows::FormatsAre(*this, source, ePixelFormat_RGB16, destination, ePixelFormat_RGB16))
        return;
    OutputConverterRows::ForEachRow<uint16_t, uint16_t>(
        source, destination, [](const uint16_t* in, uint16_t* out, int32_t width) {
            // Each row is one contiguous copy of 6 bytes per pixel; rows go one by one since the
            // strides may differ.
            std::memcpy(out, in, size_t(width) * 3 * sizeof(uint16_t));
        });
}

}  // namespace Nv::IC
