// CImgOpConvertToRgb: 16-bit RGB to 8-bit RGB (high bytes).
#include "engine/ops/color/ImgOpOutputConverter.h"
#include "engine/ops/color/ImgOpOutputConverterRows.h"

#pragma GCC optimize("O3")

namespace Nv::IC {

void CImgOpConvertToRgb::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters*) {
    if (!OutputConverterRows::FormatsAre(*this, source, ePixelFormat_RGB16, destination, ePixelFormat_RGB8))
        return;
    // The channel order stays, so a row is one flat run of samples.
    OutputConverterRows::ForEachRow<uint16_t, uint8_t>(
        source, destination, [](const uint16_t* __restrict in, uint8_t* __restrict out, int32_t width) {
            const int32_t samples = 3 * width;
            for (int32_t i = 0; i < samples; ++i) out[i] = static_cast<uint8_t>(in[i] >> 8);
        });
}

}  // namespace Nv::IC
