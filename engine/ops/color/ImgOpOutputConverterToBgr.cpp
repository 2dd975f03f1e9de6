// CImgOpConvertToBgr: 16-bit RGB to 8-bit BGR (high bytes, reversed order).
#include "engine/ops/color/ImgOpOutputConverter.h"
#include "engine/ops/color/ImgOpOutputConverterRows.h"

#pragma GCC optimize("O3")

namespace Nv::IC {

void CImgOpConvertToBgr::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters*) {
    // On a format mismatch the message is already printed and the destination stays as it was.
    if (!OutputConverterRows::FormatsAre(*this, source, ePixelFormat_RGB16, destination, ePixelFormat_RGB8))
        return;
    OutputConverterRows::ForEachRow<uint16_t, uint8_t>(
        source, destination, [](const uint16_t* __restrict in, uint8_t* __restrict out, int32_t width) {
            // Both pointers step three samples per pixel over the smaller inner width.
            for (int32_t x = 0; x < width; ++x, in += 3, out += 3) {
                // Blue first; a sample 0xABCD gives 0xAB, the low byte dropped without rounding.
                out[0] = static_cast<uint8_t>(in[2] >> 8);
                out[1] = static_cast<uint8_t>(in[1] >> 8);
                out[2] = static_cast<uint8_t>(in[0] >> 8);
            }
        });
}

}  // namespace Nv::IC
