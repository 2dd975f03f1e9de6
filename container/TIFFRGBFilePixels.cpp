// Pixel helpers of the TIFF writer: mirroring a line, rotating a tile and
// cutting a tile out of a band of rows. 1 or 3 bytes per pixel.
#include "container/TIFFRGBFile.h"

#include <algorithm>
#include <cstring>

namespace {

bool SupportedPixelSize(unsigned bytesPerPixel) { return bytesPerPixel == 1 || bytesPerPixel == 3; }

}  // namespace

bool CTIFFRGBFile::ReverseLine(unsigned char* line, unsigned width, unsigned bytesPerPixel) {
    if (!line || !SupportedPixelSize(bytesPerPixel)) return false;
    for (unsigned a = 0, b = width; a + 1 < b; ++a, --b)
        std::swap_ranges(line + a * bytesPerPixel, line + (a + 1) * bytesPerPixel, line + (b - 1) * bytesPerPixel);
    return true;
}

bool CTIFFRGBFile::RotateTile(const unsigned char* source, unsigned width, unsigned height, unsigned bytesPerPixel,
                              int degrees, unsigned char* target) {
    if (!source || !target || !SupportedPixelSize(bytesPerPixel) || (degrees != 90 && degrees != 270)) return false;
    // The target is `height` pixels wide and `width` rows high.
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            // Clockwise: source (x, y) goes to column height-1-y of row x;
            // counter-clockwise: to column y of row width-1-x.
            const unsigned row = degrees == 90 ? x : width - 1 - x;
            const unsigned col = degrees == 90 ? height - 1 - y : y;
            std::memcpy(target + (size_t(row) * height + col) * bytesPerPixel,
                        source + (size_t(y) * width + x) * bytesPerPixel, bytesPerPixel);
        }
    }
    return true;
}

void CTIFFRGBFile::ReadTileFromStripes(const unsigned char* stripes, unsigned stride, unsigned x, unsigned y,
                                       unsigned width, unsigned height, unsigned bytesPerPixel, unsigned char* tile) {
    if (!stripes || !tile) return;
    for (unsigned r = 0; r < height; ++r)
        std::memcpy(tile + size_t(r) * width * bytesPerPixel,
                    stripes + size_t(y + r) * stride + size_t(x) * bytesPerPixel, size_t(width) * bytesPerPixel);
}
