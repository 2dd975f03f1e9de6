// The debug BMP writers: 24-bit top-down files of an RGB buffer or of a
// warning mask.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "C/Source/CaptureImage.h"
#include "engine/foundation/ImageBuffer.h"

namespace Nv::OstrelC {

namespace {

// Writes debug BMP files from an RGB buffer (WriteBmp) or from a one-byte mask (WriteMask). Both
// build the same 54-byte header through Headers, whose fields Put16 and Put32 append low byte
// first, then write the rows through a File handle that CloseFile closes on every return after the
// open. Heights are negated in the header, so a positive height gives a top-down image.
struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

void Put16(std::vector<unsigned char>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<unsigned char>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The 14-byte file header and the 40-byte information header of a 24-bit
// image whose rows run top down (negative height).
std::vector<unsigned char> Headers(uint32_t width, int32_t height, uint64_t rowBytes)
{
    std::vector<unsigned char> b;
    b.push_back('B');
    b.push_back('M');
    // The file size counts rows by magnitude; e.g. rowBytes 32 and height 5 give 54 + 5 * 32 =
    // 214.
    const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    Put32(b, uint32_t(54 + rows * rowBytes));
    Put16(b, 0);
    Put16(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, width);
    // A positive height is stored negative, marking top-down rows.
    Put32(b, uint32_t(-height));
    Put16(b, 1);
    Put16(b, 24);
    // Compression, image size, both resolutions and both palette counts, all zero, close the
    // 40-byte header.
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    return b;
}

}  // namespace

void WriteBmp(std::string path, unsigned char* data, unsigned width, int height, int rowStep, bool padRows,
              bool swapRedBlue)
{
    std::printf("Write Bmp File with preview: %s  (%d, %d)\n", path.c_str(), int(width), height);
    const uint64_t pixelBytes = 3ull * width;
    // Rounds each row up to 4 bytes; e.g. width 5 gives 15 pixel bytes and a 16-byte row, so at
    // most 3 zero bytes follow, which fits zeros.
    const uint64_t rowBytes = padRows ? (pixelBytes + 3) / 4 * 4 : pixelBytes;
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return;
    const std::vector<unsigned char> headers = Headers(width, height, rowBytes);
    std::fwrite(headers.data(), 1, headers.size(), file.get());
    // Only the row's own pixels are read; the padding is written as zeros.
    const unsigned char zeros[3] = {0, 0, 0};
    unsigned char* row = data;
    // rowStep walks the caller's memory and may differ from rowBytes; a height of 0 or less writes
    // only the headers.
    for (int y = 0; y < height; ++y, row += rowStep) {
        // The swap changes the caller's buffer and stays after the call.
        if (swapRedBlue)
            for (uint64_t x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
        std::fwrite(row, 1, pixelBytes, file.get());
        std::fwrite(zeros, 1, rowBytes - pixelBytes, file.get());
    }
}

void WriteMask(std::string path, Nv::IC::CImageBuffer& mask, int bits)
{
    if (mask.GetPixelFormat() != Nv::IC::ePixelFormat_Gray8) {
        std::printf("Wrong mask image format");
        return;
    }
    const int32_t width = mask.GetInnerWidth(), height = mask.GetInnerHeight();
    // Negative sizes return before any file is created.
    if (width < 0 || height < 0) return;
    const uint64_t rowBytes = (3ull * uint64_t(width) + 3) / 4 * 4;
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return;
    const std::vector<unsigned char> headers = Headers(uint32_t(width), height, rowBytes);
    std::fwrite(headers.data(), 1, headers.size(), file.get());
    // Allocated once; only the first 3 * width bytes are overwritten, so the padding stays zero.
    std::vector<unsigned char> row(rowBytes, 0);
    for (int32_t y = 0; y < height; ++y) {
        const unsigned char* m = mask.GetInnerTopLeft(0, y);
        for (int32_t x = 0; x < width; ++x) {
            // Any shared bit gives white; e.g. bits 0x06 and a mask byte 0x04 give 0xFF.
            const unsigned char v = (m[x] & bits) ? 0xFF : 0;
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
        std::fwrite(row.data(), 1, row.size(), file.get());
    }
}

}  // namespace Nv::OstrelC
