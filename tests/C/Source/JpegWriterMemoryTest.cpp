// The thumbnail's JPEG compressed into memory: a baseline JPEG of the given
// quality that djpeg decodes to the image, and the library's fatal errors
// as codes with the process alive.
#include "C/Source/JpegWriterMemory.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/SdkError.h"
#include "C/Source/WriterTestTools.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace Nv::OstrelC;
using namespace writer_test;

namespace {

// A smooth image: ramps in x and y, one per channel.
Bytes Smooth(int width, int height, int components)
{
    // The size is computed in std::size_t before multiplying, so width * height * components
    // cannot overflow int. Samples are interleaved pixel by pixel.
    Bytes pixels(std::size_t(width) * height * components);
    // Each sample is 40 plus a ramp taken modulo 170, so values stay within 40..209. For example,
    // x = 10 in channel 0 gives 40 + 40 = 80.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[(std::size_t(y) * width + x) * components + c] =
                    static_cast<std::uint8_t>(40 + (c == 0 ? 4 * x : c == 1 ? 4 * y : 2 * (x + y)) % 170);
    return pixels;
}

// Pairs the encoder's success flag with a copy of its output, so the buffer it hands back can be
// released inside Encode.
struct Encoded {
    bool ok = false;
    Bytes bytes;
};

Encoded Encode(Bytes& pixels, int width, int height, int quality, int components)
{
    unsigned long size = 0;
    unsigned char* raw = nullptr;
    Encoded result;
    // An empty vector is passed as a null pointer, which lets a case reach the encoder's
    // null-argument check.
    result.ok = encode_jpeg_to_memory(pixels.empty() ? nullptr : pixels.data(), width, height, quality, components,
                                      &size, &raw);
    if (raw)
        result.bytes.assign(raw, raw + size);
    // A returned buffer and a nonzero size must come together; a null buffer with a size, or a
    // buffer of size zero, fails the test.
    EXPECT_EQ(raw == nullptr, size == 0);
    // std::free on a null pointer does nothing, so this line runs on both success and failure.
    std::free(raw);
    return result;
}

Pnm Decode(const Bytes& jpeg)
{
    ostrel_test::TempDir dir;
    const std::string path = dir.File("t.jpg");
    ostrel_test::WriteFile(path, jpeg);
    // The PNM image is read from stdout and stderr is discarded. A nonzero status fails the test,
    // but the output is still parsed and callers check its valid flag.
    const ToolRun run = RunTool("djpeg -pnm " + Quote(path) + " 2>/dev/null");
    EXPECT_EQ(run.status, 0);
    return ParsePnm(Bytes(run.output.begin(), run.output.end()));
}

// Quantisation table 0 as stored (zig-zag order).
Bytes LuminanceTable(const Bytes& jpeg)
{
    // A DQT segment (0xDB) whose first payload byte is 0 holds an 8-bit table with index 0, and
    // the 64 bytes after that byte are the table. When no such segment exists, the empty result
    // fails the caller's size check.
    for (const Segment& s : JpegSegments(jpeg))
        if (s.marker == 0xDB && !s.payload.empty() && s.payload[0] == 0)
            return Bytes(s.payload.begin() + 1, s.payload.begin() + 65);
    return {};
}

bool HasMarker(const Bytes& jpeg, int marker)
{
    for (const Segment& s : JpegSegments(jpeg))
        if (s.marker == marker)
            return true;
    return false;
}

} // namespace

TEST(JpegWriterMemoryTest, RgbAndGreyDecodeToTheImage)
{
    OSTREL_REQUIRE_TOOL(djpegTool, "djpeg");
    const struct {
        int components;
        int channels;
    } cases[] = {{3, 3}, {1, 1}};
    for (const auto& c : cases) {
        // 37 x 23 is not a multiple of 8 in either direction, so the image has partial blocks at
        // its right and bottom edges.
        Bytes pixels = Smooth(37, 23, c.components);
        const Encoded jpeg = Encode(pixels, 37, 23, 95, c.components);
        ASSERT_TRUE(jpeg.ok) << c.components;
        ASSERT_GE(jpeg.bytes.size(), 4u);
        // The stream must start with SOI (FF D8) and end with EOI (FF D9).
        EXPECT_EQ(jpeg.bytes[0], 0xFF);
        EXPECT_EQ(jpeg.bytes[1], 0xD8);
        EXPECT_EQ(jpeg.bytes[jpeg.bytes.size() - 2], 0xFF);
        EXPECT_EQ(jpeg.bytes.back(), 0xD9);
        const Pnm decoded = Decode(jpeg.bytes);
        ASSERT_TRUE(decoded.valid);
        EXPECT_EQ(decoded.width, 37);
        EXPECT_EQ(decoded.height, 23);
        EXPECT_EQ(decoded.channels, c.channels);
        const std::vector<std::uint16_t> original(pixels.begin(), pixels.end());
        EXPECT_GE(Psnr(decoded.samples, original, 255.0), 35.0) << c.components;
    }
}

TEST(JpegWriterMemoryTest, OutputLargerThanTheFirstBlockIsWholeAndDecodes)
{
    OSTREL_REQUIRE_TOOL(djpegTool, "djpeg");
    Bytes pixels(300 * 300);
    // A fixed-seed linear congruential generator gives the same noise on every run, and its top
    // byte becomes the sample.
    std::uint32_t state = 12345;
    for (std::uint8_t& p : pixels) {
        state = state * 1103515245u + 12345u;
        p = static_cast<std::uint8_t>(state >> 24);
    }
    const Encoded jpeg = Encode(pixels, 300, 300, 95, 1);
    ASSERT_TRUE(jpeg.ok);
    EXPECT_GT(jpeg.bytes.size(), 64u * 1024); // the block grew
    const Pnm decoded = Decode(jpeg.bytes);
    ASSERT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.width, 300);
    EXPECT_EQ(decoded.height, 300);
    const std::vector<std::uint16_t> original(pixels.begin(), pixels.end());
    // The bound is lower than for the smooth ramps because quantisation loses more on noise.
    EXPECT_GE(Psnr(decoded.samples, original, 255.0), 25.0);
}

TEST(JpegWriterMemoryTest, BaselineTablesOfTheQuality)
{
    Bytes pixels = Smooth(16, 16, 3);
    const Encoded jpeg = Encode(pixels, 16, 16, 80, 3);
    ASSERT_TRUE(jpeg.ok);
    EXPECT_TRUE(HasMarker(jpeg.bytes, 0xC0)); // baseline frame
    EXPECT_FALSE(HasMarker(jpeg.bytes, 0xC2));
    // The standard luminance table scaled for quality 80 (scale 200 - 2 x 80
    // = 40 %), in zig-zag order 16, 11, 12, 14, 12, 10: (16 x 40 + 50) / 100
    // = 6, then 4, 5, 6, 5, 4.
    const Bytes table = LuminanceTable(jpeg.bytes);
    ASSERT_EQ(table.size(), 64u);
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 6), (Bytes{6, 4, 5, 6, 5, 4}));
}

TEST(JpegWriterMemoryTest, LibraryErrorsBecomeCodes)
{
    // A single row 65501 pixels wide, one past the limit named in the expected message.
    Bytes wide(65501 * 3, 128);
    Bytes small = Smooth(8, 8, 3);
    const struct {
        const char* name;
        Bytes* pixels;
        int width;
        int height;
        int components;
        ErrorCode code;
        std::string text;
    } cases[] = {
        {"too wide", &wide, 65501, 1, 3, ErrorCode::WriteFailed,
         "Error using LibJPEG: Maximum supported image dimension is 65500 pixels"},
        {"no rows", &small, 8, 0, 3, ErrorCode::WriteFailed, "Error using LibJPEG: "},
        {"grey of four components", &small, 4, 4, 4, ErrorCode::WriteFailed, "Error using LibJPEG: "},
        {"no pixels", nullptr, 8, 8, 3, ErrorCode::InvalidArgument, "argument cannot be a null pointer"},
    };
    // Each case must fail with no bytes, the expected code, a description starting with the
    // expected text, and the error recorded against the JPEG writer unit.
    for (const auto& c : cases) {
        Bytes none;
        const Encoded jpeg = Encode(c.pixels ? *c.pixels : none, c.width, c.height, 80, c.components);
        EXPECT_FALSE(jpeg.ok) << c.name;
        EXPECT_TRUE(jpeg.bytes.empty()) << c.name;
        EXPECT_EQ(LatestErrorCode(), c.code) << c.name;
        // Only the prefix is compared, so in the cases expecting just "Error using LibJPEG: " any
        // library message after it is accepted.
        EXPECT_EQ(std::string(LatestErrorDescription()).substr(0, c.text.size()), c.text) << c.name;
        EXPECT_EQ(SdkError::Latest().GetFile(), std::string(ErrorUnit::kCJpegWriter)) << c.name;
    }
    // The library is usable again after its errors.
    Bytes pixels = Smooth(8, 8, 3);
    // A success after the failed cases shows that an error leaves nothing behind that blocks the
    // next encode.
    EXPECT_TRUE(Encode(pixels, 8, 8, 80, 3).ok);
}
