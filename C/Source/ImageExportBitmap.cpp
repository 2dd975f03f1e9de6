// What the writers check of a bitmap record before they make a file, and
// where each format keeps its colour samples.
#include <cstdint>

#include "C/Source/ImageExportCommon.h"

namespace Nv::OstrelC {

// Maps each writable format to its sample count and to where red, green, blue and alpha sit; grey
// formats point all three colours at sample 0, and a false answer means the format cannot be
// written.
bool GetSampleOrder(std::uint32_t format, SampleOrder& order)
{
    switch (format) {
    case BitmapImageRepFormat_RGB8:
    case BitmapImageRepFormat_RGB16:
        order = {3, 0, 1, 2, -1};
        return true;
    case BitmapImageRepFormat_BGR8:
        order = {3, 2, 1, 0, -1};
        return true;
    case BitmapImageRepFormat_RGBX8:
    case BitmapImageRepFormat_RGBX16:
        order = {4, 1, 2, 3, 0};
        return true;
    case BitmapImageRepFormat_Gray8:
    case BitmapImageRepFormat_Gray16:
        order = {1, 0, 0, 0, -1};
        return true;
    default:
        return false;
    }
}

// The checks run cheapest first and the first failing one's text is returned, so a null record
// never reaches the field reads below.
const char* CheckOutputBitmap(const BitmapImageRep* image)
{
    if (!image || !image->data)
        return "bitmap has no pixels";
    if (image->width == 0 || image->height == 0)
        return "bitmap has a zero side";
    SampleOrder order;
    if (!GetSampleOrder(image->format, order))
        return "bitmap format is not a writable one";
    // Only the three 16-bit formats expect 16 bits per sample; every other format that passed
    // GetSampleOrder expects 8.
    const unsigned bits = (image->format == BitmapImageRepFormat_RGB16 || image->format == BitmapImageRepFormat_Gray16 ||
                           image->format == BitmapImageRepFormat_RGBX16)
                              ? 16
                              : 8;
    if (image->bitsPerSample != bits || image->samplesPerPixel != order.samples)
        return "bitmap bits or samples per pixel do not match its format";
    // Packed row bytes: RGB16 at 1000 pixels wide gives 1000 * 3 * 2 = 6000, and a stride of 0
    // stands for that packed row.
    const std::uint64_t row = std::uint64_t(image->width) * order.samples * (bits / 8);
    if (image->stride != 0 && image->stride != row)
        return "bitmap rows are not packed";
    // Both factors are below 2^35 and 2^32: the product fits 64 bits only
    // when checked.
    std::uint64_t bytes = 0;
    // With 500 rows that example needs 3,000,000 bytes; an overflowing product is refused like a
    // short buffer.
    if (__builtin_mul_overflow(row, std::uint64_t(image->height), &bytes) || image->byteSize < bytes)
        return "bitmap byte size is too small for its rows";
    return nullptr;
}

} // namespace Nv::OstrelC
