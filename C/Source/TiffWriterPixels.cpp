// Handing the pixels to libtiff: rows or square tiles, reordered into red,
// green, blue(, alpha) on the way when the bitmap stores them otherwise.
//
// Memory: one row buffer (only when reordering) or one tile buffer, reused;
// the image itself is never copied.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "C/Source/TiffWriter.h"

namespace Nv::OstrelC {

namespace {
constexpr const char* kUnit = ErrorUnit::kCTiffWriter;
} // namespace

// For each pixel, copies red, green, blue and, when present, alpha from their stored sample
// positions to positions 0 to 3, b bytes apiece; an order with red 2, green 1 and blue 0 puts
// stored sample 2 first. Output pixels keep the input stride.
void CTiffWriter::ReorderRow(const unsigned char* in, unsigned char* out, std::uint64_t pixels) const
{
    const int s = m_Order.samples;
    const int b = m_BytesPerSample;
    const int from[4] = {m_Order.red, m_Order.green, m_Order.blue, m_Order.alpha};
    // A negative alpha index means the pixel has no alpha, so only three samples are written.
    const int written = m_Order.alpha >= 0 ? 4 : 3;
    const std::size_t pixelBytes = std::size_t(s) * b;
    for (std::uint64_t p = 0; p < pixels; ++p) {
        const unsigned char* src = in + p * pixelBytes;
        unsigned char* dst = out + p * pixelBytes;
        for (int c = 0; c < written; ++c)
            std::memcpy(dst + c * b, src + from[c] * b, b);
    }
}

ErrorCode CTiffWriter::WriteImageDataAsScanlines(unsigned char* data, int width, int height, int bytesPerPixel)
{
    const std::uint64_t rowBytes = std::uint64_t(width) * bytesPerPixel;
    // The row buffer exists only when reordering and is sized to one packed row.
    if (m_Reorder)
        m_Row.resize(rowBytes);
    for (int i = 0; i < height; ++i) {
        // Rows are packed, so row i starts i times width times bytesPerPixel bytes in.
        unsigned char* row = data + std::uint64_t(i) * rowBytes;
        if (m_Reorder) {
            ReorderRow(row, m_Row.data(), std::uint64_t(width));
            row = m_Row.data();
        }
        // Rows are handed over in order from the top, as row i of sample plane 0.
        if (TIFFWriteScanline(m_Tiff, row, uint32_t(i), 0) < 0)
            return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, kUnit, "%s", ErrorText::kTiffScanlinesFailed);
    }
    return ErrorCode::Success;
}

ErrorCode CTiffWriter::WriteImageDataAsTiles(unsigned char* data, int width, int height, TiffTileSize tileSize,
                                             int bytesPerPixel)
{
    std::uint32_t n = 0;
    switch (tileSize) {
    case Nv::Ostrel::TiffTileSize_512: n = 512; break;
    case Nv::Ostrel::TiffTileSize_1024: n = 1024; break;
    case Nv::Ostrel::TiffTileSize_2048: n = 2048; break;
    // Any tile size other than the three listed is refused before a tile field is set.
    default: return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, kUnit, "%s", ErrorText::kTiffIllegalTileSize);
    }
    TIFFSetField(m_Tiff, TIFFTAG_TILEWIDTH, n);
    TIFFSetField(m_Tiff, TIFFTAG_TILELENGTH, n);
    const std::uint64_t rowBytes = std::uint64_t(width) * bytesPerPixel;
    const std::uint64_t tileRowBytes = std::uint64_t(n) * bytesPerPixel;
    // One buffer of n by n pixels is reused for every tile.
    std::vector<unsigned char> tile(tileRowBytes * n);
    for (std::uint32_t y0 = 0; y0 < std::uint32_t(height); y0 += n) {
        for (std::uint32_t x0 = 0; x0 < std::uint32_t(width); x0 += n) {
            // Pixels beyond the image's right and bottom edges are zero.
            const std::uint32_t columns = std::min<std::uint32_t>(n, std::uint32_t(width) - x0);
            const std::uint32_t rows = std::min<std::uint32_t>(n, std::uint32_t(height) - y0);
            // Only edge tiles are cleared; interior tiles are fully overwritten by their rows.
            if (columns < n || rows < n)
                std::fill(tile.begin(), tile.end(), 0);
            for (std::uint32_t r = 0; r < rows; ++r) {
                // Each tile row is read from the packed bitmap at row y0 plus r, starting at
                // column x0.
                const unsigned char* src = data + (std::uint64_t(y0) + r) * rowBytes + std::uint64_t(x0) * bytesPerPixel;
                unsigned char* dst = tile.data() + r * tileRowBytes;
                if (m_Reorder)
                    ReorderRow(src, dst, columns);
                else
                    std::memcpy(dst, src, std::uint64_t(columns) * bytesPerPixel);
            }
            // libtiff chooses the tile from its top-left pixel x0, y0.
            if (TIFFWriteTile(m_Tiff, tile.data(), x0, y0, 0, 0) < 0)
                return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, kUnit, "%s", ErrorText::kTiffTileFailed);
        }
    }
    return ErrorCode::Success;
}

} // namespace Nv::OstrelC
