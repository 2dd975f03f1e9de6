#pragma once
// BitmapImageRep: the plain image record that the public layer, the core and
// the file writers exchange. It describes pixels that live in memory owned by
// somebody else (as a rule memory from the caller's allocation callback); it
// owns nothing and has no behaviour, so copying it copies the description,
// never the pixels.
//
// Rows are stored top to bottom, the samples of a pixel interleaved in the
// order the format names, 16-bit samples in the machine's byte order. A
// stride of 0 means rows packed without padding (row bytes = width times the
// pixel's bytes); `byteSize` is the size of the pixel block.
//
// The field order and widths are part of the flat interface: clients build
// and read the record directly, so it must not change.
#include <cstddef>
#include <cstdint>

namespace Nv::OstrelC {

// Format codes of BitmapImageRep::format. 0, 9 and codes above 11 are no
// formats; 8 occurs only in the records handed to the stage-image callback.
enum BitmapImageRepFormat : std::uint32_t {
    BitmapImageRepFormat_None = 0,
    BitmapImageRepFormat_RGB8 = 1,      // 3 x 8 bits, RGB
    BitmapImageRepFormat_RGB16 = 2,     // 3 x 16 bits, RGB
    BitmapImageRepFormat_BGR8 = 3,      // 3 x 8 bits, blue, green, red
    BitmapImageRepFormat_RGBX8 = 4,     // 4 x 8 bits: 255, red, green, blue
    BitmapImageRepFormat_Gray8 = 5,     // 1 x 8 bits
    BitmapImageRepFormat_Gray16 = 6,    // 1 x 16 bits
    BitmapImageRepFormat_RGBX16 = 7,    // 4 x 16 bits
    BitmapImageRepFormat_RGB32F = 8,    // 3 x 32-bit float (stage images only)
    BitmapImageRepFormat_Bayer16 = 10,  // Bayer mosaic, one 16-bit sample per photosite
    BitmapImageRepFormat_Float32 = 11,  // one 32-bit float sample
};

// Region of the raw image that a bitmap shows; all 0 when unset.
struct BitmapImageRepCrop {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct BitmapImageRep {
    std::uint32_t width = 0;           // pixels per row
    std::uint32_t height = 0;          // rows
    std::uint16_t bitsPerSample = 0;   // 8, 16 or 32
    std::uint16_t samplesPerPixel = 0; // 1, 3 or 4
    std::uint64_t byteSize = 0;        // bytes of the pixel block (stride times height)
    std::uint32_t format = 0;          // a BitmapImageRepFormat code
    std::uint32_t colorSpace = 0;      // 0 none, 1 sRGB, 2 Adobe RGB (1998)
    BitmapImageRepCrop sourceCrop{};   // x, y, width, height
    unsigned char* data = nullptr;     // first byte of the first row; not owned
    std::uint32_t stride = 0;          // bytes from one row's start to the next
};

static_assert(offsetof(BitmapImageRep, byteSize) == 16);
static_assert(offsetof(BitmapImageRep, format) == 24);
static_assert(offsetof(BitmapImageRep, sourceCrop) == 32);
static_assert(offsetof(BitmapImageRep, data) == 48);
static_assert(offsetof(BitmapImageRep, stride) == 56);
static_assert(sizeof(BitmapImageRep) == 64);

} // namespace Nv::OstrelC
