// The debug BMP writers, checked byte by byte against the 24-bit BMP layout
// worked by hand: 14-byte file header, 40-byte information header with the
// negated height of a top-down image, rows padded to 4 bytes.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/CaptureImage.h"
#include "engine/foundation/ImageBuffer.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace Nv::OstrelC;
using ostrel_test::ReadFile;
using ostrel_test::StdoutCapture;

namespace {

// Reads a little-endian 32-bit value starting at byte at.
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

TEST(WriteBmp, PaddedRowsHoldThePixelsThenZeros)
{
    ostrel_test::TempDir dir;
    constexpr unsigned W = 5;
    // A 15-byte pixel row pads to 16 in the file, while the source rows are 20 apart, so the
    // writer must skip 5 source bytes per row and write its own zero.
    constexpr int H = 3, Step = 20;  // rows 20 bytes apart, 15 bytes of pixels each
    std::vector<uint8_t> pixels(Step * H, 0xEE);
    for (int y = 0; y < H; ++y)
        for (unsigned i = 0; i < 3 * W; ++i) pixels[y * Step + i] = uint8_t(16 * y + i);
    const std::string path = dir.File("padded.bmp");
    StdoutCapture out;
    // The last flag is false here, so samples are written in source order.
    WriteBmp(path, pixels.data(), W, H, Step, true, false);
    EXPECT_EQ(out.Finish(), "Write Bmp File with preview: " + path + "  (5, 3)\n");

    const std::vector<uint8_t> b = ReadFile(path);
    // 54 header bytes plus 3 padded rows of 16 gives 102.
    ASSERT_EQ(b.size(), 54u + 16 * H);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // The file size field is 102, the reserved field is zero, and pixels start at 54.
    EXPECT_EQ(U32(b, 2), 54u + 16 * H);
    EXPECT_EQ(U32(b, 6), 0u);
    EXPECT_EQ(U32(b, 10), 54u);
    EXPECT_EQ(U32(b, 14), 40u);
    EXPECT_EQ(U32(b, 18), W);
    // The negative height marks a top-down image; planes must be 1 and bit depth 24.
    EXPECT_EQ(int32_t(U32(b, 22)), -H);
    EXPECT_EQ(b[26] | b[27] << 8, 1);
    EXPECT_EQ(b[28] | b[29] << 8, 24);
    // Compression, image size, resolutions and palette counts are all zero.
    for (size_t i = 30; i < 54; ++i) EXPECT_EQ(b[i], 0) << i;
    for (int y = 0; y < H; ++y) {
        for (unsigned i = 0; i < 3 * W; ++i) EXPECT_EQ(b[54 + 16 * y + i], uint8_t(16 * y + i));
        EXPECT_EQ(b[54 + 16 * y + 15], 0) << "padding of row " << y;  // not the 0xEE behind the row
    }
}

TEST(WriteBmp, UnpaddedRowsAndSwappedSamples)
{
    ostrel_test::TempDir dir;
    std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};
    const std::string path = dir.File("swap.bmp");
    StdoutCapture quiet;
    // Two pixels make 6 bytes, already a multiple of 4, so no padding follows the row.
    WriteBmp(path, pixels.data(), 2, 1, 6, false, true);
    quiet.Finish();
    const std::vector<uint8_t> b = ReadFile(path);
    ASSERT_EQ(b.size(), 54u + 6);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.end()), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    // The swap rewrites the caller's buffer in place rather than a copy.
    EXPECT_EQ(pixels, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));  // swapped in the caller's memory
}

TEST(WriteMask, WhiteWhereABitIsSet)
{
    ostrel_test::TempDir dir;
    Nv::IC::CImageBuffer mask;
    mask.SetFormatEx(3, 2, 1, Nv::IC::ePixelFormat_Gray8, 1);
    // With bit 0x02, 0x02, 0x06 and 0x02 are set, so row 0 is black, white, white and row 1 black,
    // black, white.
    const uint8_t values[2][3] = {{0x00, 0x02, 0x06}, {0x04, 0x10, 0x02}};
    for (int y = 0; y < 2; ++y) std::memcpy(mask.GetInnerTopLeft(0, y), values[y], 3);
    const std::string path = dir.File("mask.bmp");
    WriteMask(path, mask, 0x02);
    const std::vector<uint8_t> b = ReadFile(path);
    ASSERT_EQ(b.size(), 54u + 12 * 2);
    EXPECT_EQ(U32(b, 18), 3u);
    EXPECT_EQ(int32_t(U32(b, 22)), -2);
    const std::vector<uint8_t> rows(b.begin() + 54, b.end());
    // Each row is 9 bytes of BGR triples plus 3 zero bytes of padding to 12.
    EXPECT_EQ(rows, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0,  //
                                          0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0}));
}

TEST(WriteMask, OtherFormatsAreRefused)
{
    ostrel_test::TempDir dir;
    Nv::IC::CImageBuffer image;
    image.SetFormatEx(3, 2, 0, Nv::IC::ePixelFormat_Gray16, 1);
    const std::string path = dir.File("refused.bmp");
    StdoutCapture out;
    WriteMask(path, image, 0xFF);
    // The message has no newline, and no file is created.
    EXPECT_EQ(out.Finish(), "Wrong mask image format");
    EXPECT_FALSE(std::ifstream(path).good());
}
