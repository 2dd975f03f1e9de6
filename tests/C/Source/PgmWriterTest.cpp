// Plain PGM files: exact bytes, the grey value of each format worked by hand,
// files that netpbm reads, refused records without a file, UTF-8 wide paths,
// and writes that fail under a file-size limit without ending the process.
#include "C/Source/PgmWriter.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "C/Source/SdkError.h"
#include "C/Source/WriterTestTools.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"

using namespace Nv::OstrelC;
using namespace writer_test;

namespace {

// Every expected file starts with these two header lines, and both end in CR LF, so a whole-file
// comparison has to include each "\r\n".
const std::string kHead = "P2\r\n#Norvale Ostrel generated image\r\n";

// Passes the bitmap's record and a dummy source to Export and returns Export's code unchanged, so
// the tests can compare it with ErrorCode values.
ErrorCode Write(const std::string& path, TestBitmap& bitmap)
{
    // Only the pointer's non-nullness matters here; UnopenablePathAndMissingSourceImage shows that
    // a null source makes Export print a note and still write the file.
    int source = 0; // any non-null source image
    return CPgmWriter::Export(path.c_str(), &bitmap.rep, &source);
}

// Keeps every byte the writer produced, CR characters included, so the result can be compared with
// a literal string.
std::string ReadText(const std::string& path)
{
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// The shortest full check: for format 5, a 2 by 1 image gives "2 1" for width and height, then 255
// as the maximum, then each sample followed by one space.
TEST(PgmWriterTest, TwoGreyPixelsByteForByte)
{
    ostrel_test::TempDir dir;
    // Pixel x=0 gets 7 and pixel x=1 gets 200, so a swapped or repeated pixel shows up in the
    // text.
    TestBitmap bitmap = MakeBitmap(5, 2, 1, [](std::uint32_t x, std::uint32_t, int) { return x == 0 ? 7 : 200; });
    ASSERT_EQ(Write(dir.File("a.pgm"), bitmap), ErrorCode::Success);
    // The last sample also ends in a space, and no line end follows it.
    EXPECT_EQ(ReadText(dir.File("a.pgm")), kHead + "2 1\r\n255\r\n7 200 ");
}

// Worked from the formula: red RGB8 is 255 x 0.2126 = 54.213, giving 54; RGB16 (100, 200, 50) is
// 21.26 + 143.04 + 3.61 = 167.91, giving 167; 16-bit blue is 65535 x 0.0722 = 4731.6, giving 4731.
// The alpha-first cases show that alpha has no weight: with alpha 0 and red 255 the value is still
// 54.
TEST(PgmWriterTest, GreyValueOfEachFormat)
{
    // Each case is one pixel, its samples in the format's memory order; the
    // grey value is trunc((R x 0.2126 + G x 0.7152) + B x 0.0722).
    const struct {
        const char* name;
        std::uint32_t format;
        std::vector<std::uint16_t> samples;
        // This is 255 for the 8-bit formats and 65535 for the 16-bit ones, and it becomes the
        // maxval line of the header.
        unsigned maxValue;
        unsigned grey;
    } cases[] = {
        {"white RGB8: 254.99.. truncated", 1, {255, 255, 255}, 255, 254},
        {"white RGB16", 2, {65535, 65535, 65535}, 65535, 65535},
        {"mid grey RGB8", 1, {128, 128, 128}, 255, 128},
        {"red RGB8: 54.213", 1, {255, 0, 0}, 255, 54},
        {"red BGR8 (blue, green, red in memory)", 3, {0, 0, 255}, 255, 54},
        {"blue BGR8: 18.411", 3, {255, 0, 0}, 255, 18},
        {"green RGB8: 182.376", 1, {0, 255, 0}, 255, 182},
        {"RGB16 100, 200, 50: 167.91", 2, {100, 200, 50}, 65535, 167},
        {"opaque black, alpha first", 4, {255, 0, 0, 0}, 255, 0},
        {"red, alpha first", 4, {0, 255, 0, 0}, 255, 54},
        {"16-bit blue, alpha first: 4731.6", 7, {65535, 0, 0, 65535}, 65535, 4731},
        {"grey8", 5, {77}, 255, 77},
        {"grey16 kept", 6, {54321}, 65535, 54321},
    };
    // Every case below runs pamfile and pamtopnm on its output, so both programs are required
    // before the loop starts.
    OSTREL_REQUIRE_TOOL(pamfileTool, "pamfile");
    OSTREL_REQUIRE_TOOL(pamtopnmTool, "pamtopnm");
    ostrel_test::TempDir dir;
    for (const auto& c : cases) {
        TestBitmap bitmap = MakeBitmap(c.format, 1, 1, [&](std::uint32_t, std::uint32_t, int s) { return c.samples[s]; });
        // One path serves all cases; each Write replaces the previous file, so each check reads
        // only this case's output.
        const std::string path = dir.File("p.pgm");
        ASSERT_EQ(Write(path, bitmap), ErrorCode::Success) << c.name;
        EXPECT_EQ(ReadText(path), kHead + "1 1\r\n" + std::to_string(c.maxValue) + "\r\n" + std::to_string(c.grey) + " ")
            << c.name;
        // netpbm reads it as a plain PGM and converts it to a raw one.
        const ToolRun info = RunTool("pamfile " + Quote(path) + " 2>&1");
        EXPECT_EQ(info.status, 0) << c.name << info.output;
        // pamfile prints two spaces before "maxval"; the search string has to match that exactly.
        EXPECT_NE(info.output.find("PGM plain, 1 by 1  maxval " + std::to_string(c.maxValue)), std::string::npos)
            << c.name << info.output;
        const ToolRun raw = RunTool("pamtopnm " + Quote(path) + " 2>&1");
        // pamtopnm turns the plain file into a raw one. Parsing that output shows that netpbm
        // reads the same single grey number the writer wrote.
        const Pnm pnm = ParsePnm(Bytes(raw.output.begin(), raw.output.end()));
        ASSERT_TRUE(pnm.valid) << c.name << raw.output;
        EXPECT_EQ(pnm.samples, std::vector<std::uint16_t>{static_cast<std::uint16_t>(c.grey)}) << c.name;
    }
}

// For grey16 the writer copies values unchanged, so a larger, non-square image can be checked
// sample by sample. The odd sizes 37 by 23 expose any mix-up of rows and columns.
TEST(PgmWriterTest, LargerImageReadsBackRowByRow)
{
    OSTREL_REQUIRE_TOOL(pamtopnmTool, "pamtopnm");
    ostrel_test::TempDir dir;
    const std::string path = dir.File("big.pgm");
    // Grey 16-bit, so that the values come back unchanged.
    TestBitmap bitmap = MakeBitmap(6, 37, 23, [](std::uint32_t x, std::uint32_t y, int) {
        // The largest value is 36 x 1000 + 22 x 7 = 36154, which fits in 16 bits, so no sample
        // wraps.
        return static_cast<std::uint16_t>(x * 1000 + y * 7);
    });
    ASSERT_EQ(Write(path, bitmap), ErrorCode::Success);
    const ToolRun raw = RunTool("pamtopnm " + Quote(path) + " 2>&1");
    const Pnm pnm = ParsePnm(Bytes(raw.output.begin(), raw.output.end()));
    ASSERT_TRUE(pnm.valid) << raw.output;
    EXPECT_EQ(pnm.width, 37);
    EXPECT_EQ(pnm.height, 23);
    EXPECT_EQ(pnm.maxValue, 65535);
    // The parsed samples are in row order, so pixel (x, y) is at index y x 37 + x.
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(pnm.samples[y * 37 + x], x * 1000 + y * 7) << x << "," << y;
}

// Two kinds of refusal give the same code but different texts. A format number the writer does not
// handle gives "Format is not supported". A known format whose bits or sample count differ from
// its own gives "Unknown image format in PgmWriter".
TEST(PgmWriterTest, RecordsItCannotReadMakeNoFile)
{
    ostrel_test::TempDir dir;
    const struct {
        const char* name;
        std::uint32_t format;
        std::uint16_t bits;
        std::uint16_t samples;
        const char* text;
    } cases[] = {
        // No format the writer knows.
        {"format 0", 0, 8, 1, "Format is not supported"},
        {"float stage image", 8, 32, 3, "Format is not supported"},
        {"Bayer", 10, 16, 1, "Format is not supported"},
        // A known format whose bits or samples are not its own: the writer
        // cannot tell what the pixels are.
        {"RGB8 of 16 bits", 1, 16, 3, "Unknown image format in PgmWriter"},
        {"grey16 of 8 bits", 6, 8, 1, "Unknown image format in PgmWriter"},
        {"RGB8 of 4 samples", 1, 8, 4, "Unknown image format in PgmWriter"},
        {"ARGB of 3 samples", 4, 8, 3, "Unknown image format in PgmWriter"},
    };
    for (const auto& c : cases) {
        TestBitmap bitmap = ClaimedBitmap(c.format, c.bits, c.samples);
        const std::string path = dir.File("refused.pgm");
        // Both groups return WriteFailed; only the recorded text tells them apart.
        EXPECT_EQ(Write(path, bitmap), ErrorCode::WriteFailed) << c.name;
        EXPECT_STREQ(LatestErrorDescription(), c.text) << c.name;
        // The error is attributed to the PGM writer unit, compared as text.
        EXPECT_EQ(SdkError::Latest().GetFile(), std::string(ErrorUnit::kCPgmWriter)) << c.name;
        // A refused record must leave no file, not even an empty one.
        EXPECT_FALSE(FileExists(path)) << c.name;
    }

    // A valid 2 by 2 grey8 image whose pixel pointer is then cleared, so only the missing data can
    // cause the refusal.
    TestBitmap noPixels = MakeBitmap(5, 2, 2, [](std::uint32_t, std::uint32_t, int) { return 1; });
    noPixels.rep.data = nullptr;
    EXPECT_EQ(Write(dir.File("n.pgm"), noPixels), ErrorCode::WriteFailed);
    EXPECT_FALSE(FileExists(dir.File("n.pgm")));
    // A null bitmap gives InvalidArgument instead of WriteFailed, so a caller can tell a bad
    // argument from a failed write.
    EXPECT_EQ(CPgmWriter::Export(dir.File("n.pgm").c_str(), nullptr, nullptr), ErrorCode::InvalidArgument);
}

TEST(PgmWriterTest, UnopenablePathAndMissingSourceImage)
{
    ostrel_test::TempDir dir;
    TestBitmap bitmap = MakeBitmap(5, 1, 1, [](std::uint32_t, std::uint32_t, int) { return 9; });
    // The folder does not exist, so opening fails and nothing is written.
    EXPECT_EQ(Write(dir.File("no/such/folder.pgm"), bitmap), ErrorCode::WriteFailed);
    EXPECT_STREQ(LatestErrorDescription(), "Cannot open file for writing");

    // Without a source image the write notes it and goes on.
    ostrel_test::StdoutCapture capture;
    EXPECT_EQ(CPgmWriter::Export(dir.File("s.pgm").c_str(), &bitmap.rep, nullptr), ErrorCode::Success);
    // The note goes to standard output, with a line end, and the write still succeeds.
    EXPECT_EQ(capture.Finish(), "Could not cast capture image\n");
    // The file is complete despite the note: format 5 with value 9 gives "1 1", 255 and "9 ".
    EXPECT_EQ(ReadText(dir.File("s.pgm")), kHead + "1 1\r\n255\r\n9 ");
}

TEST(PgmWriterTest, WidePathNamesTheFileInUtf8)
{
    ostrel_test::TempDir dir;
    TestBitmap bitmap = MakeBitmap(5, 1, 1, [](std::uint32_t, std::uint32_t, int) { return 3; });
    // The wide name holds a u-umlaut, a sharp s and a CJK character.
    const std::wstring wide = dir.Path().wstring() + L"/gr\u00fc\u00dfe-\u6771.pgm";
    int source = 0;
    ASSERT_EQ(CPgmWriter::Export(wide.c_str(), &bitmap.rep, &source), ErrorCode::Success);
    // The same name spelt in UTF-8 bytes.
    const std::string utf8 = dir.Path().string() + "/gr\xC3\xBC\xC3\x9F" "e-\xE6\x9D\xB1.pgm";
    // Reading back under the UTF-8 spelling finds the file, so Export turned the wide name into
    // UTF-8 bytes.
    EXPECT_EQ(ReadText(utf8), kHead + "1 1\r\n255\r\n3 ");
}

TEST(PgmWriterTest, FullDiskGivesACodeAndTheProcessGoesOn)
{
    ostrel_test::TempDir dir;
    // A 64 by 64 three-sample 16-bit image, large enough that a file-size limit cuts the write
    // short. The largest sample is 63 x 997 + 63 x 31 + 2 = 64766, which still fits in 16 bits.
    TestBitmap bitmap = MakeBitmap(2, 64, 64, [](std::uint32_t x, std::uint32_t y, int c) {
        return static_cast<std::uint16_t>(x * 997 + y * 31 + c);
    });
    const std::string path = dir.File("limited.pgm");
    // The helper gets the code as an int from the lambda, so it can check the write under each
    // limit it sets.
    ExpectWriteFailsUnderLimits(path, [&] { return int(Write(path, bitmap)); });
}
