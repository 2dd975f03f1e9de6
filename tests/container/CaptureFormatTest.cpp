// CaptureFormat read through a memory (and once a file) source from files made
// by the independent XRQ test writer: both byte orders, the layout magics, a
// second frame, the fixed-layout header, duplicates, the 200-entry limit,
// per-element byte-order conversion, and corrupt inputs refused without harm.
#include "container/CaptureFormat.h"
#include "runtime/FileAccessor.h"
#include "runtime/Logger.h"
#include "runtime/MemoryAccessor.h"
#include "support/ByteWriter.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"
#include "support/XrqWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace ostrel_test;

namespace {

// A memory source over bytes that it owns.
struct Source {
    // bytes is declared before acc, so it is initialized first and acc's pointer refers to the
    // moved-in vector's storage.
    explicit Source(std::vector<uint8_t> b) : bytes(std::move(b)), acc(bytes.data(), static_cast<uint32_t>(bytes.size())) {}
    std::vector<uint8_t> bytes;
    MemoryAccessor acc;
};

// Puts pad filler bytes ahead of the block so that the block starts at capture base pad. The
// filler is 0xEE rather than zero, so a reader that ignored the base would meet nonsense instead
// of a harmless zero header.
std::vector<uint8_t> Prefixed(size_t pad, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> out(pad, 0xEE);
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

template <typename T>
std::vector<T> TagData(const CaptureFormat& cf, DataAccessor& src, unsigned tag) {
    std::vector<T> v(cf.GetDataSize(tag) / sizeof(T));
    EXPECT_TRUE(cf.GetTagData(src, tag, reinterpret_cast<unsigned char*>(v.data()), int(v.size() * sizeof(T))));
    return v;
}

// A source that claims a size but whose reads always fail.
class FailingSource : public DataAccessor {
public:
    // Reports the given size so that size and bounds checks pass. SetOffset always succeeds, so
    // any failure comes only from Read, which always fails.
    explicit FailingSource(uint32_t size) { m_Size = size; }
    bool Read(void*, uint32_t) override { return false; }
    bool Write(void*, uint32_t) override { return false; }
    bool SetOffset(int32_t offset) override {
        m_Position = static_cast<uint32_t>(offset);
        return true;
    }
    void* GetZeroCopy(uint32_t) override { return nullptr; }
    DataAccessor* Clone() override { return new FailingSource(m_Size); }
};

// Collects the logger's output; Drain() waits until everything logged so far
// has been printed (by logging a marker behind it) and returns it.
class LogCapture {
public:
    // Each logged line is appended under the mutex and wakes Drain. The destructor installs an
    // empty callback, so the logger stops calling into this object once it is gone.
    LogCapture() {
        Nv::Weftlib::Logger::Instance().Initialize([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mMutex);
            mText += line;
            mCondition.notify_all();
        });
    }
    ~LogCapture() { Nv::Weftlib::Logger::Instance().Initialize({}); }
    // The marker is logged after everything earlier, so its arrival means the earlier lines have
    // been delivered. Numbering the markers keeps an old marker from satisfying a later wait.
    std::string Drain() {
        const std::string marker = "--end of capture " + std::to_string(++mMarkers) + "--";
        Nv::Weftlib::LogInfo("%s", marker.c_str());
        std::unique_lock<std::mutex> lock(mMutex);
        // After 30 seconds the text gathered so far is returned, so a lost marker shows up as a
        // failed text check rather than a hung test. The whole text is returned, not just the new
        // part.
        mCondition.wait_for(lock, std::chrono::seconds(30), [&] { return mText.find(marker) != std::string::npos; });
        return mText;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::string mText;
    int mMarkers = 0;
};

// The text the reader logs when a directory declares more entries than it keeps. It is matched
// exactly, as a substring of the captured log.
constexpr const char* kSkipped = "Some Capturefile tags was skipped!";

// ---------------------------------------------------------------- reading

struct LayoutCase {
    bool big;
    uint32_t magic;
};

class CaptureFormatLayout : public testing::TestWithParam<LayoutCase> {};

// One entry of each shape is written: a scalar, a float, 16-bit words, 32-bit words, a float
// matrix, 40 bytes of text and plain bytes. Each must read back in host order whatever the file's
// byte order and magic.
TEST_P(CaptureFormatLayout, ReadsEveryKindOfEntry) {
    const LayoutCase c = GetParam();
    const std::vector<float> matrix = {1.5f, 0, 0, 0, 1, 0, 0, 0, -0.25f};
    Source s(XrqWriter(c.big, c.magic)
                 .Scalar(256, 2)
                 .Float(617, 1.5f)
                 .Words16(547, {1, 0xFFFE, 0x8000})
                 .Words32(540, {0, 100, 0x0bad0bad})
                 .Floats(262, matrix)
                 .Text(1040, "Back", 40)
                 .Bytes(258, {1, 2, 3})
                 .Build()
                 .bytes);
    CaptureFormat cf;
    ASSERT_TRUE(cf.ReadTagDirectory(s.acc, 0));
    EXPECT_EQ(cf.GetTagCount(), 7u);
    EXPECT_EQ(cf.IsBigEndian(), c.big);
    // A next-directory offset of 0 means the file holds a single directory.
    EXPECT_EQ(cf.GetNextDirectory(), 0u);
    // A reader built without a limit takes the source size as its bound once it has read the
    // directory.
    EXPECT_EQ(cf.GetLimit(), s.bytes.size());
    EXPECT_EQ(cf.GetValue(256), 2u);
    float f = 0;
    EXPECT_TRUE(cf.GetValue(617, f));
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(cf.GetDataSize(547), 6u);
    EXPECT_EQ(TagData<uint16_t>(cf, s.acc, 547), std::vector<uint16_t>({1, 0xFFFE, 0x8000}));
    EXPECT_EQ(TagData<uint32_t>(cf, s.acc, 540), std::vector<uint32_t>({0, 100, 0x0bad0bad}));
    EXPECT_EQ(TagData<float>(cf, s.acc, 262), matrix);
    const std::vector<char> name = TagData<char>(cf, s.acc, 1040);
    ASSERT_EQ(name.size(), 40u);
    EXPECT_STREQ(name.data(), "Back");
    EXPECT_EQ(TagData<uint8_t>(cf, s.acc, 258), std::vector<uint8_t>({1, 2, 3}));
}

// Little-endian files are tried with the RawT and RawB magics, and big-endian files with RawT and
// RawC.
INSTANTIATE_TEST_SUITE_P(ByteOrdersAndMagics, CaptureFormatLayout,
                         testing::Values(LayoutCase{false, kXrqMagicRawT}, LayoutCase{true, kXrqMagicRawT},
                                         LayoutCase{false, kXrqMagicRawB}, LayoutCase{true, kXrqMagicRawC}));

// For a missing tag, GetTag is null and GetValue is 0. The out-parameter overloads return false
// and leave their variables as they were, the data size is 0, and GetTagData returns false without
// touching the buffer.
TEST(CaptureFormat, AbsentTagsGiveZeroFalseOrNull) {
    Source s(XrqWriter(false).Scalar(256, 2).Build().bytes);
    CaptureFormat cf;
    ASSERT_TRUE(cf.ReadTagDirectory(s.acc, 0));
    unsigned u = 77;
    float f = 3.0f;
    unsigned char buffer[4] = {9, 9, 9, 9};
    EXPECT_EQ(cf.GetTag(257), nullptr);
    EXPECT_EQ(cf.GetValue(257), 0u);
    EXPECT_FALSE(cf.GetValue(257, u));
    EXPECT_FALSE(cf.GetValue(257, f));
    EXPECT_EQ(u, 77u);
    EXPECT_EQ(f, 3.0f);
    EXPECT_EQ(cf.GetDataSize(257), 0u);
    EXPECT_FALSE(cf.GetTagData(s.acc, 257, buffer, 4));
    EXPECT_EQ(buffer[0], 9);
}

TEST(CaptureFormat, SecondFrameFollowsTheNextOffsetAtAnyCaptureBase) {
    // The trailing argument 1 places an entry in the second directory, whose offset the writer
    // records in directoryOffsets[1].
    const XrqFile file = XrqWriter(true)
                             .Scalar(256, 0)
                             .Words16(547, {10, 11})
                             .Scalar(256, 1, 1)
                             .Words16(547, {20, 21}, 1)
                             .Build();
    // The pads shift the whole file, while its stored offsets stay relative to the capture base.
    // 37 is odd, so the directories also land off word alignment.
    for (unsigned base : {0u, 16u, 37u}) {
        SCOPED_TRACE(base);
        Source s(Prefixed(base, file.bytes));
        CaptureFormat first(base, 0), second(base, 0);
        ASSERT_TRUE(first.ReadTagDirectory(s.acc, 0));
        EXPECT_EQ(first.GetNextDirectory(), file.directoryOffsets[1]);
        // The second reader starts from the offset the first one reported, so that offset must be
        // relative to the base and not to the start of the source.
        ASSERT_TRUE(second.ReadTagDirectory(s.acc, first.GetNextDirectory()));
        EXPECT_EQ(second.GetNextDirectory(), 0u);
        EXPECT_EQ(first.GetValue(256), 0u);
        EXPECT_EQ(second.GetValue(256), 1u);
        EXPECT_EQ(TagData<uint16_t>(first, s.acc, 547), std::vector<uint16_t>({10, 11}));
        EXPECT_EQ(TagData<uint16_t>(second, s.acc, 547), std::vector<uint16_t>({20, 21}));
    }
}

// Directories of 200, 201 and 260 entries (tags 1000 upward) are followed by a second directory
// holding 256 = 99. Only the first 200 entries (tags 1000 to 1199) are kept. The next offset must
// still be found past any skipped entries, and the skip message may appear only when something was
// dropped.
TEST(CaptureFormat, KeepsTwoHundredEntriesAndReportsTheRest) {
    const struct {
        unsigned entries;
        bool reported;
    } cases[] = {{200, false}, {201, true}, {260, true}};
    LogCapture log;
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        XrqWriter w(false);
        for (unsigned i = 0; i < c.entries; ++i) w.Scalar(1000 + i, i);
        w.Scalar(256, 99, 1);
        const XrqFile file = w.Build();
        Source s(file.bytes);
        CaptureFormat cf;
        ASSERT_TRUE(cf.ReadTagDirectory(s.acc, 0));
        EXPECT_EQ(cf.GetTagCount(), 200u);
        EXPECT_EQ(cf.GetValue(1199), 199u);
        EXPECT_EQ(cf.GetTag(1200), nullptr);
        EXPECT_EQ(cf.GetNextDirectory(), file.directoryOffsets[1]);
        CaptureFormat second;
        ASSERT_TRUE(second.ReadTagDirectory(s.acc, cf.GetNextDirectory()));
        EXPECT_EQ(second.GetValue(256), 99u);
        // Drain returns everything captured so far, so the part from earlier cases is cut off with
        // seen. Each case is then judged only on its own log lines.
        const std::string text = log.Drain().substr(seen);
        seen += text.size();
        EXPECT_EQ(text.find(kSkipped) != std::string::npos, c.reported) << text;
    }
}

// Both copies of each tag are kept, giving a count of 4. Lookups find the later entry at index 2,
// and 547 reports the second entry's two half-words, which is 4 bytes.
TEST(CaptureFormat, LaterDuplicateHidesTheEarlierOne) {
    Source s(XrqWriter(false).Scalar(256, 1).Words16(547, {1}).Scalar(256, 2).Words16(547, {2, 3}).Build().bytes);
    CaptureFormat cf;
    ASSERT_TRUE(cf.ReadTagDirectory(s.acc, 0));
    EXPECT_EQ(cf.GetTagCount(), 4u);
    EXPECT_EQ(cf.GetTag(256), &cf.GetTags()[2]);
    EXPECT_EQ(cf.GetValue(256), 2u);
    EXPECT_EQ(cf.GetDataSize(547), 4u);
    EXPECT_EQ(TagData<uint16_t>(cf, s.acc, 547), std::vector<uint16_t>({2, 3}));
}

// The element size stored for tag 543 decides the conversion on read. In big-endian files, sizes 2
// and 4 reverse each whole element, and 6 bytes with size 4 swap the first word but leave the last
// two bytes as stored. Sizes 0, 1, 3 and 8 change nothing, and little-endian files come back as
// stored.
TEST(CaptureFormat, ConvertsTagDataPerElement) {
    const std::vector<uint8_t> stored = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        bool big;
        uint32_t elementSize;
        size_t size;
        std::vector<uint8_t> expected;
    } cases[] = {
        {true, 2, 6, {2, 1, 4, 3, 6, 5}},
        {true, 4, 8, {4, 3, 2, 1, 8, 7, 6, 5}},
        {true, 4, 6, {4, 3, 2, 1, 5, 6}},  // a partial last word stays as stored
        {true, 1, 6, {1, 2, 3, 4, 5, 6}},
        {true, 0, 6, {1, 2, 3, 4, 5, 6}},
        {true, 8, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {true, 3, 6, {1, 2, 3, 4, 5, 6}},
        {false, 2, 6, {1, 2, 3, 4, 5, 6}},
        {false, 4, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "big " << c.big << " element " << c.elementSize);
        Source s(XrqWriter(c.big).Block(543, c.elementSize, {stored.begin(), stored.begin() + c.size}).Build().bytes);
        CaptureFormat cf;
        ASSERT_TRUE(cf.ReadTagDirectory(s.acc, 0));
        EXPECT_EQ(TagData<uint8_t>(cf, s.acc, 543), c.expected);
    }
}

// The length is what the caller's buffer allows. A length of 6 reads six bytes and leaves the
// partial second word unswapped. A length of 12 still reads only the tag's 8 bytes, so the rest
// stays 0xCC. A length of 0 reads nothing yet succeeds.
TEST(CaptureFormat, GetTagDataReadsAndConvertsOnlyTheTagsBytes) {
    Source s(XrqWriter(true).Block(543, 4, {1, 2, 3, 4, 5, 6, 7, 8}).Build().bytes);
    CaptureFormat cf;
    ASSERT_TRUE(cf.ReadTagDirectory(s.acc, 0));
    const struct {
        int length;
        std::vector<uint8_t> expected;  // 12-byte buffer, 0xCC where nothing may be written
    } cases[] = {
        {6, {4, 3, 2, 1, 5, 6, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
        {8, {4, 3, 2, 1, 8, 7, 6, 5, 0xCC, 0xCC, 0xCC, 0xCC}},
        {12, {4, 3, 2, 1, 8, 7, 6, 5, 0xCC, 0xCC, 0xCC, 0xCC}},
        {0, std::vector<uint8_t>(12, 0xCC)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> buffer(12, 0xCC);
        EXPECT_TRUE(cf.GetTagData(s.acc, 543, buffer.data(), c.length));
        EXPECT_EQ(buffer, c.expected);
    }
}

TEST(CaptureFormat, GetTagDataRefusesReadsOutsideTheSourceOrThatFail) {
    // For these 4-byte scalars the stored value is treated as a data offset by GetTagData. That is
    // how 0x7FFFFFF0 and 30 act as positions below.
    Source s(XrqWriter(false).Scalar(256, 0x7FFFFFF0).Scalar(257, 30).Words16(547, {1, 2}).Build().bytes);
    CaptureFormat cf;
    ASSERT_TRUE(cf.ReadTagDirectory(s.acc, 0));
    std::vector<uint8_t> buffer(8, 0xCC);
    const std::vector<uint8_t> untouched(8, 0xCC);
    // A scalar's value taken as an offset far beyond the source.
    EXPECT_FALSE(cf.GetTagData(s.acc, 256, buffer.data(), 4));
    // Value 30 as an offset: 4 bytes at 30 lie inside; 4 bytes at the end do not.
    EXPECT_TRUE(cf.GetTagData(s.acc, 257, buffer.data(), 4));
    // An offset of size minus 3 makes 4 bytes end one past the source, so the read is refused
    // before the buffer is written.
    cf.SetTag(257, static_cast<unsigned>(s.bytes.size() - 3), 4, 4);
    buffer.assign(8, 0xCC);
    EXPECT_FALSE(cf.GetTagData(s.acc, 257, buffer.data(), 4));
    EXPECT_EQ(buffer, untouched);
    // 32-bit wrap of base + offset.
    cf.SetCapturefileOffset(0x100, 0);
    // A base of 0x100 plus the offset 0xFFFFFF00 is exactly 2^32, which would wrap to 0 in 32
    // bits. The read must be refused rather than land at the source start.
    cf.SetTag(257, 0xFFFFFF00u, 4, 4);
    EXPECT_FALSE(cf.GetTagData(s.acc, 257, buffer.data(), 4));
    // The base goes back to 0 so that the remaining checks use the file's real layout.
    cf.SetCapturefileOffset(0, 0);
    // A negative length and a null buffer are each refused for an otherwise readable tag.
    EXPECT_FALSE(cf.GetTagData(s.acc, 547, buffer.data(), -1));
    EXPECT_FALSE(cf.GetTagData(s.acc, 547, nullptr, 4));
    // The failing source has the real size, so the bounds checks pass and only its failed read
    // makes GetTagData return false, with the buffer left unchanged.
    FailingSource failing(static_cast<uint32_t>(s.bytes.size()));
    EXPECT_FALSE(cf.GetTagData(failing, 547, buffer.data(), 4));
    EXPECT_EQ(buffer, untouched);
    // Still usable.
    EXPECT_EQ(TagData<uint16_t>(cf, s.acc, 547), std::vector<uint16_t>({1, 2}));
}

// ---------------------------------------------------------------- refusals

struct Corrupt {
    // Shown in the trace when a case fails.
    const char* name;
    // The capture base the reader is built with, and the pad put before the sound file that is
    // read afterwards.
    unsigned base;
    std::function<std::vector<uint8_t>()> make;
};

// A minimal little-endian file with two entries. The refusal test also reads it after each corrupt
// input to confirm the reader still works.
std::vector<uint8_t> Valid() { return XrqWriter(false).Scalar(256, 1).Words16(547, {1, 2}).Build().bytes; }

// Overwrites the header's first-directory offset at bytes 8 to 11 with the offset back bytes
// before the end. With back 4, the 8-byte directory head starts inside the source but crosses its
// end.
std::vector<uint8_t> WithFirstDirectoryAtEnd(int back) {
    std::vector<uint8_t> b = Valid();
    ByteWriter w;
    w.U32(static_cast<uint32_t>(b.size() - back));
    std::memcpy(b.data() + 8, w.Data(), 4);
    return b;
}

// A plausible directory at file position 8 that a base + offset sum wrapping
// at 32 bits would land on: base 64, offset 2^32 - 56.
std::vector<uint8_t> WrappingDirectoryOffset() {
    ByteWriter w;
    // At 8 sits a directory head (count 1, next 0) and one entry for tag 256 (sizes 4 and 4, value
    // 7), padded to 64 bytes. The real file begins at 64, and 64 + 0xFFFFFFC8 = 2^32 + 8 would
    // wrap onto the decoy at 8.
    w.Zeros(8).U32(1).U32(0).U32(256).U32(4).U32(4).U32(7).Zeros(64 - 32);
    w.Raw(XrqWriter(false).Scalar(256, 1).FirstDirectoryOffset(0xFFFFFFC8u).Build().bytes);
    return w.Take();
}

// A little-endian fixed-layout header where only the image and calibration positions and sizes are
// chosen. All other fields keep their defaults.
std::vector<uint8_t> RawH(uint32_t imageOffset, uint32_t imageSize, uint32_t calibOffset, uint32_t calibSize) {
    RawHFields h;
    h.imageDataOffset = imageOffset;
    h.imageDataSize = imageSize;
    h.calibDataOffset = calibOffset;
    h.calibDataSize = calibSize;
    return BuildRawH(h, false);
}

// Every input here must make ReadTagDirectory fail. Data or element sizes larger than the whole
// source are refused outright, unlike data that merely reach past the end, which the next test
// shows are kept. "RawH cut short" is one byte shy of the 156-byte header.
const Corrupt kCorrupt[] = {
    {"empty source", 0, [] { return std::vector<uint8_t>{}; }},
    {"header cut short", 0, [] { auto b = Valid(); b.resize(8); return b; }},
    {"directory head cut short", 0, [] { auto b = Valid(); b.resize(16); return b; }},
    {"unknown mark", 0, [] { return XrqWriter(false).Mark("IIMM").Scalar(256, 1).Build().bytes; }},
    {"TIFF-like mark", 0, [] { return XrqWriter(false).Mark("II*\0").Scalar(256, 1).Build().bytes; }},
    {"unknown magic", 0, [] { return XrqWriter(false, 0x52617758).Scalar(256, 1).Build().bytes; }},
    {"magic in the other byte order", 0, [] { return XrqWriter(false, 0x54776152).Scalar(256, 1).Build().bytes; }},
    {"count 0", 0, [] { return XrqWriter(false).Scalar(256, 1).DeclaredCount(0, 0).Build().bytes; }},
    {"count -1", 0, [] { return XrqWriter(false).Scalar(256, 1).DeclaredCount(0, -1).Build().bytes; }},
    {"count INT_MIN", 0, [] { return XrqWriter(false).Scalar(256, 1).DeclaredCount(0, INT_MIN).Build().bytes; }},
    {"entries past the end", 0, [] { return XrqWriter(false).Scalar(256, 1).Scalar(257, 1).DeclaredCount(0, 5).Build().bytes; }},
    {"over 200 entries, too few stored", 0, [] { return XrqWriter(false).Scalar(256, 1).DeclaredCount(0, 1000).Build().bytes; }},
    {"directory far beyond the source", 0, [] { return XrqWriter(false).Scalar(256, 1).FirstDirectoryOffset(0x7FFFFFF0).Build().bytes; }},
    {"directory offset beyond 2 GiB", 0, [] { return XrqWriter(false).Scalar(256, 1).FirstDirectoryOffset(0xFFFFFFF0u).Build().bytes; }},
    {"directory head across the end", 0, [] { return WithFirstDirectoryAtEnd(4); }},
    {"base + directory offset wraps", 64, WrappingDirectoryOffset},
    {"capture base beyond the source", 1000, Valid},
    {"data size above the source size", 0, [] { return XrqWriter(false).Raw(1040, 1, 0x10000, 12).Build().bytes; }},
    {"element size above the source size", 0, [] { return XrqWriter(false).Raw(256, 0x10000, 4, 1).Build().bytes; }},
    {"bad entry after good ones", 0, [] { return XrqWriter(false).Scalar(256, 1).Raw(262, 4, 1u << 30, 36).Build().bytes; }},
    {"next directory past the end", 0, [] { return XrqWriter(false).Scalar(256, 1).NextOffset(0, 1000).Build().bytes; }},
    {"next directory wraps", 0, [] { return XrqWriter(false).Scalar(256, 1).NextOffset(0, 0xFFFFFFFFu).Build().bytes; }},
    {"RawH cut short", 0, [] { auto b = RawH(0, 0, 0, 0); b.resize(155); return b; }},
    {"RawH calibration size huge", 0, [] { return RawH(0, 0, 0, 0xFFFFFFFFu); }},
};

// After each refusal, the same object reads a sound file at the same base. A failed read must
// therefore not leave behind a count, byte order or bound that would spoil the next read.
TEST(CaptureFormat, RefusesCorruptInputAndStaysUsable) {
    const std::vector<uint8_t> good = Valid();
    for (const Corrupt& c : kCorrupt) {
        SCOPED_TRACE(c.name);
        Source bad(c.make());
        CaptureFormat cf(c.base, 0);
        EXPECT_FALSE(cf.ReadTagDirectory(bad.acc, 0));
        // The same object then reads a sound file at the same base.
        Source fine(Prefixed(c.base, good));
        ASSERT_TRUE(cf.ReadTagDirectory(fine.acc, 0));
        EXPECT_EQ(cf.GetTagCount(), 2u);
        EXPECT_EQ(TagData<uint16_t>(cf, fine.acc, 547), std::vector<uint16_t>({1, 2}));
    }
}

// Entries whose data lie (partly) outside the source, as in a truncated
// file: the directory reads, the entry's scalar view answers, and only the
// read of its data fails, leaving the buffer alone.
TEST(CaptureFormat, DataPastTheEndIsKeptAndFailsOnlyWhenRead) {
    // A 52-byte file has data at 20 with size 36, ending at 56, and data at 45 with size 8, ending
    // at 53. Offset 0xFFFFFFFC plus 8 wraps to 4. In the 156-byte RawH block, the image at 156
    // with size 100 and the calibration at 150 with size 8 both end beyond the source.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        unsigned tag;
        unsigned dataSize;
    } cases[] = {
        {"block past the end", XrqWriter(false).Scalar(256, 1).Raw(262, 4, 36, 20).Build().bytes, 262, 36},
        // 52 bytes: header 12, directory head 8, two entries.
        {"block one byte past the end", XrqWriter(false).Scalar(256, 1).Raw(262, 4, 8, 45).Build().bytes, 262, 8},
        {"offset + size wraps", XrqWriter(false).Scalar(256, 1).Raw(262, 4, 8, 0xFFFFFFFCu).Build().bytes, 262, 8},
        {"RawH image data past the end", RawH(156, 100, 0, 0), 271, 100},
        {"RawH image data offset wraps", RawH(0xFFFFFFF0u, 0x20, 0, 0), 271, 0x20},
        {"RawH calibration past the end", RawH(0, 0, 150, 8), 272, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source s(c.bytes);
        CaptureFormat cf;
        ASSERT_TRUE(cf.ReadTagDirectory(s.acc, 0));
        EXPECT_EQ(cf.GetDataSize(c.tag), c.dataSize);
        std::vector<uint8_t> buffer(c.dataSize, 0xCC);
        EXPECT_FALSE(cf.GetTagData(s.acc, c.tag, buffer.data(), static_cast<int>(buffer.size())));
        EXPECT_EQ(buffer, std::vector<uint8_t>(c.dataSize, 0xCC));
        // More than one entry remains, so the directory was kept whole and not cut off at the bad
        // entry.
        EXPECT_GT(cf.GetTagCount(), 1u);
    }
}

TEST(CaptureFormat, AcceptsDataAndNextOffsetsThatEndExactlyAtTheEnd) {
    // 12 + 8 + 16 = 36 bytes: 8 bytes at 28 end at the end, as does a next offset of 36.
    Source s(XrqWriter(false).Raw(262, 4, 8, 28).NextOffset(0, 36).Build().bytes);
    ASSERT_EQ(s.bytes.size(), 36u);
    CaptureFormat cf;
    EXPECT_TRUE(cf.ReadTagDirectory(s.acc, 0));
    EXPECT_EQ(cf.GetNextDirectory(), 36u);
    CaptureFormat second;
    // A directory at 36 has no room for its 8-byte head, so reading the second directory fails.
    EXPECT_FALSE(second.ReadTagDirectory(s.acc, cf.GetNextDirectory()));
}

TEST(CaptureFormat, RefusesSourcesWhoseReadsFail) {
    // When every read fails, both the tagged-directory reader and the flat-header reader refuse.
    FailingSource failing(4096);
    CaptureFormat cf;
    EXPECT_FALSE(cf.ReadTagDirectory(failing, 0));
    EXPECT_FALSE(cf.ReadFlatDirectory(failing));
}

// ---------------------------------------------------------------- RawH

TEST(CaptureFormat, FixedLayoutHeaderBecomesEntriesAtAnyBase) {
    // Each field gets a distinct value so it can be traced to its own entry. The matrix and
    // gray-norm arrays set only a few elements and leave the rest zero.
    RawHFields h;
    h.orientation = 2;
    h.integrationTime = 125;
    std::memcpy(h.serial, "SERIAL-000000042", 16);
    h.sensorType = 19;
    h.baseIso = 50;
    h.captureIso = 400;
    h.matrix[0] = 2.0f;
    h.matrix[4] = 0.5f;
    h.grayNorm[1] = 1.25f;
    h.frameWidth = 4;
    h.frameHeight = 1;
    h.activeLeft = 1;
    h.activeTop = 0;
    h.activeWidth = 3;
    h.activeHeight = 1;
    h.scramble = 3;
    h.timeStamp = 0x5F000001;
    h.captureNumber = 17;
    const std::vector<uint8_t> image = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    const std::vector<uint8_t> calib(12, 0x42);
    // Worked out from the header layout: image data at 156, calibration behind it.
    const RawCaptureTag expected[] = {
        {256, 4, 4, 2},   {257, 4, 4, 125}, {258, 1, 16, 20}, {259, 4, 4, 19},
        {260, 4, 4, 50},  {261, 4, 4, 400}, {262, 4, 36, 48}, {263, 4, 12, 84},
        {264, 4, 4, 4},   {265, 4, 4, 1},   {266, 4, 4, 1},   {267, 4, 4, 0},
        {268, 4, 4, 3},   {269, 4, 4, 1},   {270, 4, 4, 3},   {271, 2, 8, 156},
        {272, 4, 12, 164}, {274, 4, 4, 0x5F000001}, {275, 4, 4, 17},
    };
    // Entries are tag, element size, data size and value. For blocks, the value is the offset
    // within the block: serial at 20, the nine-float matrix at 48, three floats at 84, image
    // half-words at 156, and calibration at 164 = 156 + 8. The offsets stay the same at base 37.
    for (bool big : {false, true})
        for (unsigned base : {0u, 37u}) {
            SCOPED_TRACE(testing::Message() << "big " << big << " base " << base);
            const std::vector<uint8_t> block = BuildRawH(h, big, image, calib);
            Source s(Prefixed(base, block));
            CaptureFormat cf(base, 0);
            ASSERT_TRUE(cf.ReadTagDirectory(s.acc, 0));
            EXPECT_EQ(cf.IsBigEndian(), big);
            EXPECT_EQ(cf.GetNextDirectory(), 0u);
            ASSERT_EQ(cf.GetTagCount(), std::size(expected));
            for (unsigned i = 0; i < cf.GetTagCount(); ++i) {
                const RawCaptureTag& got = cf.GetTags()[i];
                EXPECT_EQ(got.tag, expected[i].tag);
                EXPECT_EQ(got.elementSize, expected[i].elementSize) << got.tag;
                EXPECT_EQ(got.dataSize, expected[i].dataSize) << got.tag;
                EXPECT_EQ(got.value, expected[i].value) << got.tag;
            }
            // The fixed layout produces no entry for 273, so 274 directly follows 272.
            EXPECT_EQ(cf.GetTag(273), nullptr);
            const std::vector<char> serial = TagData<char>(cf, s.acc, 258);
            EXPECT_EQ(std::string(serial.begin(), serial.end()), "SERIAL-000000042");
            const std::vector<float> m = TagData<float>(cf, s.acc, 262);
            EXPECT_EQ(m[0], 2.0f);
            EXPECT_EQ(m[4], 0.5f);
            EXPECT_EQ(TagData<float>(cf, s.acc, 263), std::vector<float>({0, 1.25f, 0}));
            // Half-words of the image data, converted to host order.
            const std::vector<uint16_t> samples = TagData<uint16_t>(cf, s.acc, 271);
            // A big-endian file stores 12 34 as 0x1234. Read from a little-endian file, the same
            // bytes give 0x3412.
            EXPECT_EQ(samples, big ? std::vector<uint16_t>({0x1234, 0x5678, 0x9ABC, 0xDEF0})
                                   : std::vector<uint16_t>({0x3412, 0x7856, 0xBC9A, 0xF0DE}));
            // Every calibration byte is 0x42, so a 4-byte swap would leave them unchanged. This
            // check covers position and length, not conversion.
            EXPECT_EQ(TagData<uint8_t>(cf, s.acc, 272), calib);
        }
}

TEST(CaptureFormat, FixedLayoutHeaderFromMemoryIsCheckedAgainstTheBound) {
    // Ten image bytes follow the 156-byte header, ending at 166. The bound given through
    // SetCapturefileOffset's second argument is what entries are checked against when reading from
    // memory.
    const std::vector<uint8_t> block = BuildRawH(RawHFields{}, false, std::vector<uint8_t>(10, 1));
    CaptureFormat cf;
    cf.SetCapturefileOffset(0, static_cast<unsigned>(block.size()));
    ASSERT_TRUE(cf.ReadFlatDirectory(block.data()));
    EXPECT_EQ(cf.GetTagCount(), 19u);
    EXPECT_EQ(cf.GetDataSize(271), 10u);

    // Image data that end at 166, past a bound of 160, are kept (their read
    // fails); a bound below the transform matrix's 36 bytes refuses the header.
    CaptureFormat shortSource(0, 160);
    EXPECT_TRUE(shortSource.ReadFlatDirectory(block.data()));
    EXPECT_EQ(shortSource.GetDataSize(271), 10u);
    CaptureFormat tooSmall(0, 35);
    EXPECT_FALSE(tooSmall.ReadFlatDirectory(block.data()));
    CaptureFormat empty;
    EXPECT_FALSE(empty.ReadFlatDirectory(static_cast<const unsigned char*>(nullptr)));
    // Byte 4 starts the magic, so changing it leaves a block that is no longer accepted as a flat
    // header.
    std::vector<uint8_t> notFlat = block;
    notFlat[4] = 0x54;  // 'RawT'
    CaptureFormat wrongMagic(0, static_cast<unsigned>(block.size()));
    EXPECT_FALSE(wrongMagic.ReadFlatDirectory(notFlat.data()));
}

// ---------------------------------------------------------------- editing

TEST(CaptureFormat, SetTagOverwritesTheVisibleEntryOrAppends) {
    // AddTag appends even a duplicate. SetTag changes only the later, visible entry (index 1) and
    // leaves the first at 1. A float is stored as its bit pattern with sizes 4 and 4. A tag that
    // is not present is appended with the given data size and element size.
    CaptureFormat cf;
    cf.AddTag(256, 4, 4, 1);
    cf.AddTag(256, 4, 4, 2);
    EXPECT_TRUE(cf.SetTag(256, 9u, 4u, 4u));
    EXPECT_EQ(cf.GetTags()[0].value, 1u);
    EXPECT_EQ(cf.GetTags()[1].value, 9u);
    EXPECT_TRUE(cf.SetTag(617, 0.75f));
    ASSERT_EQ(cf.GetTagCount(), 3u);
    const RawCaptureTag* e = cf.GetTag(617);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, 0x3F400000u);  // 0.75f
    EXPECT_EQ(e->dataSize, 4u);
    EXPECT_EQ(e->elementSize, 4u);
    EXPECT_TRUE(cf.SetTag(543, 100u, 64u, 2u));
    EXPECT_EQ(cf.GetDataSize(543), 64u);
    EXPECT_EQ(cf.GetTag(543)->elementSize, 2u);
}

// Once 200 entries are held, adding a new tag fails through both AddTag and SetTag. Changing an
// existing tag still succeeds and does not grow the count.
TEST(CaptureFormat, HoldsAtMostTwoHundredEntries) {
    CaptureFormat cf;
    for (unsigned i = 0; i < 200; ++i) ASSERT_TRUE(cf.AddTag(1000 + i, 4, 4, i));
    EXPECT_FALSE(cf.AddTag(256, 4, 4, 1));
    EXPECT_FALSE(cf.SetTag(256, 1u, 4u, 4u));
    EXPECT_TRUE(cf.SetTag(1000, 5u, 4u, 4u));
    EXPECT_EQ(cf.GetTagCount(), 200u);
}

// Reading the big-endian directory sets the byte order, and padding the source to 64 bytes sets
// the bound. AddTag(&raw, true) then converts each stored 16-byte entry (tag, element size, data
// size, value) and checks its sizes against that bound. Entry 547, ending at 65, is accepted
// because only the sizes are checked here.
TEST(CaptureFormat, AddTagFromFileConvertsAndChecksTheEntry) {
    // A big-endian directory sets the byte order and a 64-byte bound.
    std::vector<uint8_t> bytes = XrqWriter(true).Scalar(256, 1).Build().bytes;
    bytes.resize(64, 0);
    Source s(bytes);
    CaptureFormat cf;
    ASSERT_TRUE(cf.ReadTagDirectory(s.acc, 0));
    const struct {
        std::vector<uint8_t> stored;  // 16 bytes as in the file
        bool accepted;
    } cases[] = {
        {{0, 0, 0x02, 0x1F, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 40}, true},   // 543, 8 bytes at 40
        {{0, 0, 0x02, 0x23, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 57}, true},   // 547, ends at 65: read fails later
        {{0, 0, 0x04, 0x10, 0, 0, 0, 1, 0, 0, 0, 65, 0, 0, 0, 0}, false},  // data size above the bound
        {{0, 0, 0x01, 0x01, 0, 0, 0, 65, 0, 0, 0, 4, 0, 0, 0, 0}, false},  // element size above the bound
    };
    for (const auto& c : cases) {
        RawCaptureTag raw;
        std::memcpy(&raw, c.stored.data(), 16);
        const unsigned before = cf.GetTagCount();
        EXPECT_EQ(cf.AddTag(&raw, true), c.accepted);
        EXPECT_EQ(cf.GetTagCount(), before + (c.accepted ? 1 : 0));
    }
    const RawCaptureTag* e = cf.GetTag(543);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->elementSize, 2u);
    EXPECT_EQ(e->dataSize, 8u);
    EXPECT_EQ(e->value, 40u);
}

// The static bswap swaps only when asked. The member bswap follows the byte order of the directory
// last read, and an object that has read nothing does not swap.
TEST(CaptureFormat, ByteSwapHelpers) {
    EXPECT_EQ(CaptureFormat::bswap(0x11223344u, true), 0x44332211u);
    EXPECT_EQ(CaptureFormat::bswap(0x11223344u, false), 0x11223344u);
    Source big(XrqWriter(true).Scalar(256, 1).Build().bytes);
    CaptureFormat cf;
    ASSERT_TRUE(cf.ReadTagDirectory(big.acc, 0));
    EXPECT_EQ(cf.bswap(0x11223344u), 0x44332211u);
    CaptureFormat little;
    EXPECT_EQ(little.bswap(0x11223344u), 0x11223344u);
}

// ---------------------------------------------------------------- writer half

TEST(CaptureFormatWriter, WritesWhatTheIndependentWriterWrites) {
    // Data for 547 starts at 52 = 12 header + 8 head + 2 × 16 entries, matching the offset passed
    // to AddTag below.
    const XrqFile reference = XrqWriter(false).Scalar(256, 3).Words16(547, {0x0102, 0xFFFE, 0x0003}).Build();
    std::vector<uint8_t> out(reference.bytes.size(), 0);
    MemoryAccessor target(out.data(), static_cast<uint32_t>(out.size()));
    CaptureFormat cf;
    cf.AddTag(999, 4, 4, 4);  // emptied by WriteHeader
    ASSERT_TRUE(cf.WriteHeader(target, CaptureFormat::kMagicRawT));
    EXPECT_EQ(cf.GetTagCount(), 0u);
    // WriteHeader writes the mark, the magic and a fill value where the first-directory offset
    // belongs.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12),
              std::vector<uint8_t>({'I', 'I', 'I', 'I', 0x54, 0x77, 0x61, 0x52, 0xAD, 0x0B, 0xAD, 0x0B}));
    cf.AddTag(256, 4, 4, 3);
    cf.AddTag(547, 2, 6, 52);
    ASSERT_TRUE(cf.WriteTagDirectory(target));
    // WriteTagDirectory writes only the directory, placed right after the header, so the test
    // patches in offset 12 itself. It then adds the tag's six data bytes at 52 in little-endian
    // order.
    const uint8_t first[4] = {12, 0, 0, 0};
    std::memcpy(out.data() + 8, first, 4);
    const uint8_t data[6] = {0x02, 0x01, 0xFE, 0xFF, 0x03, 0x00};
    std::memcpy(out.data() + 52, data, 6);
    EXPECT_EQ(out, reference.bytes);

    // And it reads back.
    Source s(out);
    CaptureFormat back;
    ASSERT_TRUE(back.ReadTagDirectory(s.acc, 0));
    EXPECT_EQ(back.GetValue(256), 3u);
    EXPECT_EQ(TagData<uint16_t>(back, s.acc, 547), std::vector<uint16_t>({0x0102, 0xFFFE, 0x0003}));
}

TEST(CaptureFormatWriter, RoundTripsAFullDirectoryWithItsNextOffset) {
    CaptureFormat cf;
    for (unsigned i = 0; i < 200; ++i) cf.AddTag(2000 + i, 4, 4, i * 7);
    // The next offset points back at this same directory. Reading takes one directory only, so the
    // loop is never followed.
    cf.SetNextDirectory(12);
    // 12 header bytes, an 8-byte head and 200 entries of 16 bytes each. The directory is written
    // at 12 and the header is filled in afterwards.
    std::vector<uint8_t> out(12 + 8 + 16 * 200, 0);
    MemoryAccessor target(out.data(), static_cast<uint32_t>(out.size()));
    ASSERT_TRUE(target.SetOffset(12));
    ASSERT_TRUE(cf.WriteTagDirectory(target));
    // A header in front, pointing at the directory.
    const uint8_t header[12] = {'I', 'I', 'I', 'I', 0x43, 0x77, 0x61, 0x52, 12, 0, 0, 0};
    std::memcpy(out.data(), header, 12);
    Source s(out);
    CaptureFormat back;
    ASSERT_TRUE(back.ReadTagDirectory(s.acc, 0));
    ASSERT_EQ(back.GetTagCount(), 200u);
    // A raw compare of the whole entry arrays, so every field of every entry must come back
    // identical and in the same order.
    EXPECT_EQ(0, std::memcmp(back.GetTags(), cf.GetTags(), 200 * sizeof(RawCaptureTag)));
    EXPECT_EQ(back.GetNextDirectory(), 12u);
}

TEST(CaptureFormatWriter, ReportsWritesThatDoNotFit) {
    // The first 12-byte header leaves 8 bytes, too few for a second header. From offset 4 there
    // are 16 bytes, but a one-entry directory needs 8 + 16 = 24.
    std::vector<uint8_t> out(20, 0);
    MemoryAccessor target(out.data(), 20);
    CaptureFormat cf;
    ASSERT_TRUE(cf.WriteHeader(target, CaptureFormat::kMagicRawT));
    EXPECT_FALSE(cf.WriteHeader(target, CaptureFormat::kMagicRawT));  // 8 bytes left
    cf.AddTag(256, 4, 4, 1);
    ASSERT_TRUE(target.SetOffset(4));
    EXPECT_FALSE(cf.WriteTagDirectory(target));  // 8 + 16 bytes into 16
}

// The buffer is an 8-byte head whose first word is the count, then 16 bytes per entry with the
// last added first, all in little-endian order. An empty object gives just the 8-byte head with
// count 0.
TEST(CaptureFormatWriter, TagBufferListsEntriesLastFirst) {
    CaptureFormat cf;
    cf.AddTag(256, 4, 4, 1);
    cf.AddTag(0x01020304, 2, 6, 0xA0B0C0D0);
    unsigned size = 0;
    const std::unique_ptr<unsigned char[]> block = cf.BuildTagBuffer(size);
    const std::vector<uint8_t> expected = {
        2, 0, 0, 0, 0, 0, 0, 0,
        0x04, 0x03, 0x02, 0x01, 2, 0, 0, 0, 6, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0,
        0x00, 0x01, 0x00, 0x00, 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0,
    };
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(block.get(), block.get() + size), expected);
    CaptureFormat empty;
    EXPECT_EQ(empty.BuildTagBuffer(size)[0], 0);
    EXPECT_EQ(size, 8u);
}

// Orientation is printed bare, ImageData with its data size 100, float tags with six decimals and
// IntegrationTimeUs with its integer value. The whole output is compared, so the unnamed tag 1051
// and the null call may add no more than the final line break.
TEST(CaptureFormatWriter, PrintListsNamesWithTheirValues) {
    CaptureFormat cf;
    cf.AddTag(256, 4, 4, 1);
    cf.AddTag(271, 2, 100, 4096);
    cf.SetTag(617, 1.5f);
    cf.AddTag(620, 4, 4, 7);
    cf.SetTag(1024, -0.25f);
    cf.AddTag(1051, 4, 4, 0);
    StdoutCapture capture;
    print_capture_format(&cf);
    print_capture_format(nullptr);
    EXPECT_EQ(capture.Finish(),
              "Orientation\nImageData 100 \nDualExposureRatio 1.500000 \nIntegrationTimeUs 7 \n"
              "ShutterSpeedValue -0.250000 \n\n");
}

// ---------------------------------------------------------------- file source

TEST(CaptureFormat, ReadsThroughAFileSource) {
    // The file holds a big-endian capture behind 20 pad bytes and is read at base 20 through a
    // file source. Entries and their data must be found at the same positions as with a memory
    // source.
    TempDir dir;
    const std::string path = dir.File("capture.xrq");
    const std::vector<uint8_t> bytes = Prefixed(20, XrqWriter(true).Scalar(256, 3).Words32(540, {7, 8}).Build().bytes);
    ostrel_test::WriteFile(path, bytes);
    FileAccessor file(path, false);
    CaptureFormat cf(20, 0);
    ASSERT_TRUE(cf.ReadTagDirectory(file, 0));
    EXPECT_EQ(cf.GetValue(256), 3u);
    EXPECT_EQ(TagData<uint32_t>(cf, file, 540), std::vector<uint32_t>({7, 8}));
    cf.SetTag(540, 1000u, 8u, 4u);  // beyond the file: refused before any read
    uint32_t words[2] = {};
    EXPECT_FALSE(cf.GetTagData(file, 540, reinterpret_cast<unsigned char*>(words), 8));
}

}  // namespace
