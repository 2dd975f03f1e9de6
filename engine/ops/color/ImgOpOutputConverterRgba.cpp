// CImgOpConvert: 16-bit RGB to four bytes per pixel, a constant 255 first,
// then the high bytes of red, green and blue.
#include "engine/ops/color/ImgOpOutputConverter.h"
#include "engine/ops/color/ImgOpOutputConverterRows.h"

#include <bit>
#include <cstring>

#pragma GCC optimize("O3")

namespace Nv::IC {

void CImgOpConvert::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters*) {
    if (!OutputConverterRows::FormatsAre(*this, source, ePixelFormat_RGB16, destination, ePixelFormat_RGBA8))
        return;
    OutputConverterRows::ForEachRow<uint16_t, uint8_t>(
        source, destination, [](const uint16_t* __restrict in, uint8_t* __restrict out, int32_t width) {
            if constexpr (std::endian::native == std::endian::little) {
                // One 32-bit word per pixel: the high bytes land in place
                // with two shifts and masks.
                for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
                    const uint32_t word = 0xFFu | (uint32_t(in[0]) & 0xFF00u) | ((uint32_t(in[1]) & 0xFF00u) << 8) |
                                          ((uint32_t(in[2]) & 0xFF00u) << 16);
                    std::memcpy(out, &word, 4);
                }
            } else {
                for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
                    out[0] = 255;
                    out[1] = static_cast<uint8_t>(in[0] >> 8);
                    out[2] = static_cast<uint8_t>(in[1] >> 8);
                    out[3] = static_cast<uint8_t>(in[2] >> 8);
                }
            }
        });
}

}  // namespace Nv::IC
