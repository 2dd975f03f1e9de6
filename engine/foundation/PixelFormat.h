#pragma once
// EPixelFormat: the pixel layouts of engine images, with their fixed byte
// size per pixel and channel count. Samples of one pixel are interleaved.
// Values 6 to 10 and 15 to 18 are unused; 11, 19 and 20 exist only as table
// entries (nothing produces or reads them).
#include <cstdint>

namespace Nv::IC {

enum EPixelFormat : int32_t {
    ePixelFormat_None = 0,
    ePixelFormat_Bayer16 = 1,   // one u16 sample; channels = the 2 x 2 pattern positions
    ePixelFormat_RGB8 = 2,      // three u8 samples (8-bit RGB or BGR output)
    ePixelFormat_RGB16 = 3,     // three u16 samples
    ePixelFormat_RGB32F = 4,    // three floats on the 0..65535 scale
    ePixelFormat_RGBA8 = 5,     // four u8 samples (generic 8-bit output)
    ePixelFormat_Reserved11 = 11,
    ePixelFormat_Gray8 = 12,    // one u8 sample (overlay mask, 8-bit log luma)
    ePixelFormat_Gray16 = 13,   // one u16 sample
    ePixelFormat_Gray32F = 14,  // one float
    ePixelFormat_Reserved19 = 19,
    ePixelFormat_Reserved20 = 20,
};

// Bytes per pixel of a format; 0 outside 1..20.
constexpr int32_t PixelFormatByteSize(int32_t format) {
    constexpr int32_t kBytes[21] = {0, 2, 3, 6, 12, 4, 0, 0, 0, 0, 0,
                                    12, 1, 2, 4, 0, 0, 0, 0, 4, 8};
    return (format >= 1 && format <= 20) ? kBytes[format] : 0;
}

// Channels of a format; 0 outside 1..19 (so format 20 has 8 bytes, 0 channels).
constexpr int32_t PixelFormatChannels(int32_t format) {
    constexpr int32_t kChannels[20] = {0, 4, 3, 3, 3, 4, 0, 0, 0, 0,
                                       0, 0, 1, 1, 1, 0, 0, 0, 0, 4};
    return (format >= 1 && format <= 19) ? kChannels[format] : 0;
}

}  // namespace Nv::IC
