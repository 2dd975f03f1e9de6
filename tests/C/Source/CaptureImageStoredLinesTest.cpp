// The stored data the SDK core hands the engine's frame decoder: for every
// raw form with plain samples, the rows found at the prepared offsets must
// be the samples the container reader's own road delivers (descrambled, in
// the machine's byte order), and the offsets must follow the index or, when
// there is none, lie back to back.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/CaptureImageStoredLines.h"
#include "CoreRunFixture.h"
#include "container/CaptureFile.h"
#include "support/CaptureHarness.h"
#include "support/PackageWriter.h"
#include "support/TempDir.h"
#include "support/TiffWriter.h"
#include "support/WholeFile.h"

using namespace Nv::OstrelC;
using namespace core_runs;
using namespace ostrel_test;

namespace {

std::vector<uint16_t> Pattern(uint32_t w, uint32_t h)
{
    std::vector<uint16_t> v(size_t(w) * h);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint16_t(0x1234 + 977 * i);
    return v;
}

// Keeps a store the optimiser could otherwise drop.
void KeepStore(void* p)
{
    asm volatile("" : : "r"(p) : "memory");
}

// The rows at the prepared offsets, back to back.
std::vector<uint16_t> PreparedRows(const Nv::IC::CompressedLines& lines, uint32_t width)
{
    std::vector<uint16_t> rows(lines.m_LineOffsets.size() * width);
    for (size_t r = 0; r < lines.m_LineOffsets.size(); ++r) {
        const uint64_t offset = lines.m_LineOffsets[r];
        EXPECT_LE(offset + 2ull * width, lines.m_DataSize) << r;
        if (offset + 2ull * width > lines.m_DataSize) break;
        std::memcpy(rows.data() + r * width, lines.m_Data + offset, 2ull * width);
    }
    return rows;
}

}  // namespace

TEST(CaptureImageStoredLines, PlainRowsAreWhatTheReadersRoadGives)
{
    constexpr uint32_t W = 24, H = 10;
    const std::vector<uint16_t> samples = Pattern(W, H);
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> make;
    };
    auto xrq = [&](unsigned coding, bool big, bool index) {
        CaptureSpec c;
        c.width = W, c.height = H, c.left = 2, c.top = 2, c.activeWidth = 20, c.activeHeight = 6;
        c.coding = coding, c.bigEndian = big, c.index = index;
        c.sample = [&](uint32_t x, uint32_t y) { return samples[y * W + x]; };
        return PlainCapture(c);
    };
    const Case cases[] = {
        {"headerless", [&] { return MakeHeaderless(W, H, samples); }},
        {"plain TIFF, little-endian",
         [&] {
             TiffIfd ifd;
             ifd.Image(0, W, H, 16, 1, 1).Strips({Samples16(samples, false)}, H);
             return TiffWriter(false).Write({ifd});
         }},
        {"plain TIFF, big-endian",
         [&] {
             TiffIfd ifd;
             ifd.Image(0, W, H, 16, 1, 1).Strips({Samples16(samples, true)}, H);
             return TiffWriter(true).Write({ifd});
         }},
        {"plain DNG",
         [&] {
             TiffIfd ifd;
             ifd.Image(0, W, H, 16, 1, 32803).Strips({Samples16(samples, false)}, H).DngVersion();
             return TiffWriter(false).Write({ifd});
         }},
        {"XRQ with index", [&] { return xrq(4, false, true); }},
        {"XRQ without tag 540", [&] { return xrq(4, false, false); }},
        {"XRQ scrambled", [&] { return xrq(1, false, true); }},
        {"XRQ scrambled, alternate", [&] { return xrq(2, false, true); }},
        {"XRQ scrambled, big-endian", [&] { return xrq(1, true, true); }},
        {"XRQ big-endian", [&] { return xrq(4, true, false); }},
    };
    ThreadPool pool("StoredLines", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureHarness reader(&pool);
        ASSERT_TRUE(reader.OpenMemory(c.make()));
        std::vector<uint16_t> expected(W * H, 0);
        ASSERT_TRUE(reader.File().ReadFrame(reinterpret_cast<unsigned*>(expected.data())));
        EXPECT_EQ(expected, samples);  // the reader's road itself gives the written samples

        CaptureHarness harness(&pool);
        ASSERT_TRUE(harness.OpenMemory(c.make()));
        StoredWords storage;
        Nv::IC::CompressedLines lines;
        ASSERT_EQ(LoadStoredLines(harness.File(), storage, lines), StoredLinesResult::Ok);
        EXPECT_EQ(lines.m_CodingMode, 0u);
        ASSERT_EQ(lines.m_LineOffsets.size(), H);
        EXPECT_TRUE(lines.m_SecondLineOffsets.empty());
        EXPECT_EQ(PreparedRows(lines, W), expected);
    }
}

TEST(CaptureImageStoredLines, WithoutAnIndexRowsLieBackToBackAndASecondFrameFollows)
{
    CaptureSpec c;
    c.width = 16, c.height = 6, c.left = 0, c.top = 0, c.activeWidth = 16, c.activeHeight = 6;
    c.index = false;
    c.extra = [](XrqWriter& w) { w.Scalar(264, 16, 1).Scalar(265, 6, 1); };
    ThreadPool pool("StoredLines", 1);
    CaptureHarness harness(&pool);
    ASSERT_TRUE(harness.OpenMemory(PlainCapture(c)));
    ASSERT_TRUE(harness.File().HasSecondFrame());
    StoredWords storage;
    Nv::IC::CompressedLines lines;
    ASSERT_EQ(LoadStoredLines(harness.File(), storage, lines), StoredLinesResult::Ok);
    ASSERT_EQ(lines.m_LineOffsets.size(), 6u);
    ASSERT_EQ(lines.m_SecondLineOffsets.size(), 6u);
    for (uint32_t r = 0; r < 6; ++r) {
        EXPECT_EQ(lines.m_LineOffsets[r], 32 * r);
        EXPECT_EQ(lines.m_SecondLineOffsets[r], 32 * (6 + r));
    }
}

TEST(CaptureImageStoredLines, CodingModesAreTheCodecs)
{
    ThreadPool pool("StoredLines", 1);
    for (const auto& [coding, mode] : {std::pair{3u, 3u}, std::pair{7u, 7u}, std::pair{5u, 5u}}) {
        CompressedXrqSpec spec;
        spec.mode = coding;
        const CompressedXrq file = BuildCompressedXrq(spec);
        CaptureHarness harness(&pool);
        ASSERT_TRUE(harness.OpenMemory(file.bytes));
        StoredWords storage;
        Nv::IC::CompressedLines lines;
        ASSERT_EQ(LoadStoredLines(harness.File(), storage, lines), StoredLinesResult::Ok) << coding;
        EXPECT_EQ(lines.m_CodingMode, mode);
        EXPECT_EQ(lines.m_LineOffsets, std::vector<uint32_t>(file.index.begin(), file.index.end()));
    }
}

TEST(CaptureImageStoredLines, BigEndianCompressedLinesAreSwappedWordByWord)
{
    ThreadPool pool("StoredLines", 1);
    CompressedXrqSpec spec;
    spec.bigEndian = true;
    spec.order = LineOrder::Shuffled;
    const CompressedXrq big = BuildCompressedXrq(spec);
    spec.bigEndian = false;
    const CompressedXrq little = BuildCompressedXrq(spec);  // the same lines in the codec's own order

    CaptureHarness harness(&pool);
    ASSERT_TRUE(harness.OpenMemory(big.bytes));
    StoredWords storage;
    Nv::IC::CompressedLines lines;
    ASSERT_EQ(LoadStoredLines(harness.File(), storage, lines), StoredLinesResult::Ok);
    const unsigned char* reference = little.bytes.data() + little.imageDataOffset;
    for (unsigned r = 0; r < spec.height; ++r) {
        // The line's stored length: up to the next larger offset.
        uint32_t end = little.imageDataSize;
        for (uint32_t o : little.index)
            if (o > little.index[r] && o < end) end = o;
        const uint32_t length = end - little.index[r], offset = lines.m_LineOffsets[r];
        EXPECT_EQ(offset % 4, 0u) << r;
        ASSERT_LE(uint64_t(offset) + length, lines.m_DataSize) << r;
        // Every word reads as the little-endian file's.
        EXPECT_EQ(std::memcmp(lines.m_Data + offset, reference + little.index[r], length), 0) << r;
    }
}

TEST(CaptureImageStoredLines, LosslessJpegTilesAreRefusedBeforeAnythingIsRead)
{
    TiffIfd ifd;
    ifd.Image(0, 16, 16, 16, 1, 32803)
        .Short(kTagCompression, {7})
        .Tiles(16, 16, {std::vector<uint8_t>(64, 0xAB)})
        .DngVersion();
    ThreadPool pool("StoredLines", 1);
    CaptureHarness harness(&pool);
    ASSERT_TRUE(harness.OpenMemory(TiffWriter(false).Write({ifd})));
    StoredWords storage;
    Nv::IC::CompressedLines lines;
    EXPECT_EQ(LoadStoredLines(harness.File(), storage, lines), StoredLinesResult::Unsupported);
    EXPECT_TRUE(storage.empty());
}

TEST(CaptureImageStoredLines, TheBytesPastAnUnevenBlockAreZero)
{
    // Rows of an odd width leave the block short of a whole word: the codec
    // may read the last word whole, so the bytes past the block must be zero
    // even though the storage is not cleared before the read.
    for (const uint32_t width : {13u, 15u, 17u}) {
        SCOPED_TRACE(width);
        CaptureSpec c;
        c.width = width, c.height = 3, c.left = 0, c.top = 0, c.activeWidth = width - 1, c.activeHeight = 2;
        c.index = false;
        c.sample = [](uint32_t x, uint32_t y) { return uint16_t(0x4000 + 31 * x + 7 * y); };
        ThreadPool pool("StoredLines", 1);
        CaptureHarness harness(&pool);
        ASSERT_TRUE(harness.OpenMemory(PlainCapture(c)));
        const uint32_t size = harness.File().m_ImageDataSize;
        ASSERT_NE(size % 4, 0u);
        {
            // Leave poisoned memory of the block's size for the allocator to hand back.
            std::vector<uint32_t> poison((size + 3) / 4, 0xABABABABu);
            KeepStore(poison.data());
        }
        StoredWords storage;
        Nv::IC::CompressedLines lines;
        ASSERT_EQ(LoadStoredLines(harness.File(), storage, lines), StoredLinesResult::Ok);
        ASSERT_EQ(storage.size(), (size + 3) / 4);
        const auto* bytes = reinterpret_cast<const uint8_t*>(storage.data());
        for (uint32_t i = size; i < 4 * storage.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;
        EXPECT_EQ(PreparedRows(lines, width), Samples(c));
    }
}

TEST(CaptureImageStoredLines, ABlockTheSourceCannotHoldIsRefused)
{
    // The block's size comes from the file; a source that ends inside the
    // block gives Unreadable from memory and from a file alike, without an
    // exception and with the storage left as it was.
    CaptureSpec c;
    c.width = 16, c.height = 6, c.left = 0, c.top = 0, c.activeWidth = 16, c.activeHeight = 6;
    c.index = false;
    std::vector<uint8_t> bytes = PlainCapture(c);
    ThreadPool pool("StoredLines", 2);
    uint64_t end = 0;
    {
        CaptureHarness whole(&pool);
        ASSERT_TRUE(whole.OpenMemory(bytes));
        end = uint64_t(whole.File().GetImageDataOffset()) + whole.File().m_ImageDataSize;
        ASSERT_LE(end, bytes.size());
    }
    bytes.resize(size_t(end - 1));
    TempDir dir;
    const std::string path = dir.File("short.xrq");
    WriteFile(path, bytes);
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        CaptureHarness harness(&pool);
        ASSERT_TRUE(fromFile ? harness.OpenFile(path) : harness.OpenMemory(bytes));
        StoredWords storage{7u};
        Nv::IC::CompressedLines lines;
        EXPECT_EQ(LoadStoredLines(harness.File(), storage, lines), StoredLinesResult::Unreadable);
        EXPECT_EQ(storage, StoredWords{7u});
        EXPECT_EQ(lines.m_Data, nullptr);
    }
}
