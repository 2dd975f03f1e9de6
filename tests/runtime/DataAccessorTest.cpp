// DataAccessor, FileAccessor and MemoryAccessor.
#include "runtime/DataAccessor.h"
#include "runtime/FileAccessor.h"
#include "runtime/MemoryAccessor.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

using ostrel_test::ReadFile;
using ostrel_test::TempDir;
using ostrel_test::WriteFile;

namespace {

// Each byte is i * 7 + 3 modulo 256, so neighbouring positions differ and misplaced reads show up.
// For example v[0] = 3, v[1] = 10 and v[37] = 262 mod 256 = 6.
std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// The text of the exception thrown by f, or "" when nothing was thrown.
template <class E, class F>
std::string ThrownText(F f) {
    // Only exceptions of type E are caught. An exception of any other type escapes and fails the
    // calling test.
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// ---------------------------------------------------------------------------
// MemoryAccessor

TEST(MemoryAccessor, StartsAtZeroWithTheBlockSize) {
    auto bytes = Bytes(10);
    MemoryAccessor m(bytes.data(), 10);
    EXPECT_EQ(m.GetPosition(), 0u);
    EXPECT_EQ(m.GetSize(), 10u);
    EXPECT_EQ(m.GetBlock(), bytes.data());
}

TEST(MemoryAccessor, SetOffsetTable) {
    struct Case {
        int32_t offset;
        bool ok;
        // SetOffset counts a non-negative offset from the start and a negative one back from the
        // end. The table accepts 0 to 9 and -1 to -9 for 10 bytes, so -9 gives 10 - 9 = 1. Every
        // refused offset leaves the position at 3, including 10, although reading can reach
        // position 10.
        uint32_t position;  // afterwards; the start position is 3
    };
    const Case cases[] = {
        {0, true, 0},   {9, true, 9},    {10, false, 3},  {11, false, 3},        {INT32_MAX, false, 3},
        {-1, true, 9},  {-9, true, 1},   {-10, false, 3}, {-11, false, 3},       {INT32_MIN, false, 3},
    };
    auto bytes = Bytes(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        MemoryAccessor m(bytes.data(), 10);
        ASSERT_TRUE(m.SetOffset(3));
        EXPECT_EQ(m.SetOffset(c.offset), c.ok);
        EXPECT_EQ(m.GetPosition(), c.position);
    }
}

TEST(MemoryAccessor, ReadsToTheEndAndNoFurther) {
    auto bytes = Bytes(10);
    MemoryAccessor m(bytes.data(), 10);
    ASSERT_TRUE(m.SetOffset(8));
    uint8_t out[4] = {0, 0, 0, 0};
    EXPECT_TRUE(m.Read(out, 2));
    EXPECT_EQ(out[0], bytes[8]);
    EXPECT_EQ(out[1], bytes[9]);
    EXPECT_EQ(m.GetPosition(), 10u);
    EXPECT_FALSE(m.Read(out, 1));
    EXPECT_EQ(m.GetPosition(), 10u);
    // At the end a zero-length lend still returns a pointer, one past the data, while any longer
    // lend returns null. A zero-byte read succeeds as well.
    EXPECT_EQ(m.GetZeroCopy(0), bytes.data() + 10);  // one past the last byte
    EXPECT_EQ(m.GetZeroCopy(1), nullptr);
    EXPECT_TRUE(m.Read(out, 0));
}

// The mended fault: the bound test compares n with size - position, so a
// huge n cannot wrap "position + n" below the size.
TEST(MemoryAccessor, HugeCountsNeverWrapTheBoundTest) {
    // From position 8 only 2 bytes remain. 0xFFFFFFF8 + 8 wraps to 0 in 32 bits and 0xFFFFFFF7 + 8
    // gives 0xFFFFFFFF, so a summed bound would misjudge both; 11 and 3 simply exceed 2.
    const uint32_t counts[] = {0xFFFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFF7u, 0x80000000u, 11u, 3u};
    auto bytes = Bytes(10);
    const auto original = bytes;
    for (uint32_t n : counts) {
        SCOPED_TRACE(n);
        MemoryAccessor m(bytes.data(), 10);
        ASSERT_TRUE(m.SetOffset(8));
        uint8_t sink[16] = {};
        EXPECT_FALSE(m.Read(sink, n));
        EXPECT_FALSE(m.Write(sink, n));
        EXPECT_EQ(m.GetZeroCopy(n), nullptr);
        EXPECT_EQ(m.GetPosition(), 8u);
    }
    // No refused write changed any byte of the client's block.
    EXPECT_EQ(bytes, original);
}

TEST(MemoryAccessor, WriteStoresIntoTheClientBlock) {
    auto bytes = Bytes(10);
    MemoryAccessor m(bytes.data(), 10);
    // -3 from the end of 10 bytes is position 7, so the three bytes land at 7, 8 and 9 and the
    // position ends at 10.
    ASSERT_TRUE(m.SetOffset(-3));
    uint8_t in[3] = {0xAA, 0xBB, 0xCC};
    EXPECT_TRUE(m.Write(in, 3));
    EXPECT_EQ(m.GetPosition(), 10u);
    EXPECT_EQ(bytes[7], 0xAA);
    EXPECT_EQ(bytes[9], 0xCC);
    EXPECT_FALSE(m.Write(in, 1));
}

TEST(MemoryAccessor, ReadMayOverlapTheBlock) {
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryAccessor m(bytes.data(), 8);
    // The result 1 1 2 3 4 shows the source bytes were read before the overlapping destination was
    // overwritten.
    EXPECT_TRUE(m.Read(bytes.data() + 1, 4));  // copies 1 2 3 4 over 2 3 4 5
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 1, 2, 3, 4, 6, 7, 8}));
}

TEST(MemoryAccessor, ZeroCopyLendsAndAdvances) {
    auto bytes = Bytes(10);
    MemoryAccessor m(bytes.data(), 10);
    ASSERT_TRUE(m.SetOffset(2));
    EXPECT_EQ(m.GetZeroCopy(5), bytes.data() + 2);
    EXPECT_EQ(m.GetPosition(), 7u);
    EXPECT_EQ(m.GetZeroCopy(4), nullptr);
    EXPECT_EQ(m.GetPosition(), 7u);

    // With a null block, even a zero-length lend returns null, unlike a non-empty block at its
    // end.
    MemoryAccessor empty(nullptr, 0);
    EXPECT_EQ(empty.GetZeroCopy(0), nullptr);  // no block: nothing to lend
}

// With size 0 no offset names a position from 0 to size - 1, so every SetOffset fails. A zero-byte
// read still succeeds.
TEST(MemoryAccessor, EmptyBlockHasNoValidPosition) {
    MemoryAccessor m(nullptr, 0);
    EXPECT_FALSE(m.SetOffset(0));
    EXPECT_FALSE(m.SetOffset(-1));
    uint8_t b;
    EXPECT_FALSE(m.Read(&b, 1));
    EXPECT_TRUE(m.Read(&b, 0));
}

// ---------------------------------------------------------------------------
// FileAccessor

TEST(FileAccessor, MeasuresSizeAndStartsAtZero) {
    TempDir dir;
    WriteFile(dir.File("f"), Bytes(100));
    // The second argument false opens the file read-only, as IsWritable reports.
    FileAccessor f(dir.File("f"), false);
    EXPECT_EQ(f.GetSize(), 100u);
    EXPECT_EQ(f.GetPosition(), 0u);
    EXPECT_EQ(f.GetPath(), dir.File("f"));
    EXPECT_FALSE(f.IsWritable());

    WriteFile(dir.File("empty"), {});
    EXPECT_EQ(FileAccessor(dir.File("empty"), false).GetSize(), 0u);
}

TEST(FileAccessor, NegativeOffsetCountsFromTheEnd) {
    TempDir dir;
    const auto bytes = Bytes(100);
    WriteFile(dir.File("f"), bytes);
    FileAccessor f(dir.File("f"), false);
    // -4 in a 100-byte file gives 100 - 4 = 96.
    EXPECT_TRUE(f.SetOffset(-4));
    EXPECT_EQ(f.GetPosition(), 96u);
    uint8_t out[4];
    EXPECT_TRUE(f.Read(out, 4));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(bytes.end() - 4, bytes.end()));
    EXPECT_EQ(f.GetPosition(), 100u);
}

TEST(FileAccessor, ShortReadThrowsNamingRequestedAndReadCounts) {
    TempDir dir;
    WriteFile(dir.File("f"), Bytes(100));
    FileAccessor f(dir.File("f"), false);
    // A short read throws instead of returning false. From 98 only 2 of the 4 requested bytes
    // exist, and the message names both counts.
    ASSERT_TRUE(f.SetOffset(98));
    uint8_t out[4];
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { f.Read(out, 4); }),
              "Read: FileAccessor could not read: 4 bytes, got: 2");
}

TEST(FileAccessor, SeekBeyondTheEndSucceedsAndTheNextReadThrows) {
    TempDir dir;
    WriteFile(dir.File("f"), Bytes(100));
    FileAccessor f(dir.File("f"), false);
    // Seeking past the end is accepted. The failure shows up only at the next read, which gets 0
    // bytes.
    EXPECT_TRUE(f.SetOffset(150));
    EXPECT_EQ(f.GetPosition(), 150u);
    uint8_t out[1];
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { f.Read(out, 1); }),
              "Read: FileAccessor could not read: 1 bytes, got: 0");
}

TEST(FileAccessor, SeekBeforeTheStartThrows) {
    TempDir dir;
    WriteFile(dir.File("f"), Bytes(100));
    FileAccessor f(dir.File("f"), false);
    // A seek before the start throws from SetOffset itself. The expected message is matched
    // exactly as the accessor spells it.
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { f.SetOffset(-101); }),
              "SetOffset: FileAcessor fseek returned non-zero: -1");
}

TEST(FileAccessor, MissingFileThrowsTheOpenFailure) {
    TempDir dir;
    const std::string path = dir.File("missing");
    try {
        FileAccessor f(path, false);
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        // The code is checked as 5 in the system category. Only the start of the message, with the
        // path and ENOENT, is compared.
        EXPECT_EQ(e.code().value(), 5);
        EXPECT_EQ(e.code().category(), std::system_category());
        const std::string text = e.what();
        const std::string start = "Failed to open file (" + path + "), errno: " + std::to_string(ENOENT);
        EXPECT_EQ(text.substr(0, start.size()), start) << text;
    }
}

// The mended fault: a file of 4 GiB or more is refused like an unopenable
// file instead of getting its length modulo 2^32 as its size. Sparse files
// keep this cheap.
TEST(FileAccessor, FileOfFourGibOrMoreIsRefused) {
    TempDir dir;
    struct Case {
        uint64_t length;
        bool accepted;
    };
    // Each length is made with truncate, which gives a sparse file. 0xFFFFFFFF is the largest
    // length a 32-bit size holds, and 0x100000064 modulo 2^32 is 100.
    const Case cases[] = {
        {0xFFFFFFFFull, true},
        {0x100000000ull, false},
        {0x100000064ull, false},  // would have measured 100 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string path = dir.File("big");
        WriteFile(path, {});
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.length)), 0);
        if (c.accepted) {
            FileAccessor f(path, false);
            EXPECT_EQ(f.GetSize(), static_cast<uint32_t>(c.length));
        } else {
            try {
                FileAccessor f(path, false);
                ADD_FAILURE() << "accepted with size " << f.GetSize();
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code().value(), 5);
                const std::string start = "Failed to open file (" + path + "), errno: ";
                EXPECT_EQ(std::string(e.what()).substr(0, start.size()), start) << e.what();
            }
        }
        // Each sparse file is removed before the next case recreates the path.
        std::remove(path.c_str());
    }
}

TEST(FileAccessor, WidePathIsNotSupported) {
    try {
        // On this platform the wide-path constructor always throws, with code 95 and the message
        // checked by its start.
        FileAccessor f(std::wstring(L"/tmp/anything"), false);
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), 95);
        const std::string start = "wchar_t fopen() call is a Windows-only extension to C";
        EXPECT_EQ(std::string(e.what()).substr(0, start.size()), start);
    }
}

TEST(FileAccessor, WritableSourceWritesAndRefusesReads) {
    TempDir dir;
    const std::string path = dir.File("out");
    {
        // Opened writable on a new path, the file starts at size 0. Reads then throw rather than
        // return false.
        FileAccessor f(path, true);
        EXPECT_TRUE(f.IsWritable());
        EXPECT_EQ(f.GetSize(), 0u);
        uint8_t data[5] = {1, 2, 3, 4, 5};
        EXPECT_TRUE(f.Write(data, 5));
        EXPECT_EQ(f.GetPosition(), 5u);
        EXPECT_EQ(ThrownText<std::runtime_error>([&] { f.Read(data, 1); }),
                  "Read: FileAccessor, file is writable!");
    }
    EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST(FileAccessor, ReadOnlySourceRefusesWritesAndLendsNothing) {
    TempDir dir;
    WriteFile(dir.File("f"), Bytes(10));
    FileAccessor f(dir.File("f"), false);
    uint8_t data[2] = {9, 9};
    // On a read-only file, Write returns false without throwing or moving. GetZeroCopy returns
    // null even for 0 bytes, unlike the memory block.
    EXPECT_FALSE(f.Write(data, 2));
    EXPECT_EQ(f.GetPosition(), 0u);
    EXPECT_EQ(f.GetZeroCopy(1), nullptr);
    EXPECT_EQ(f.GetZeroCopy(0), nullptr);
}

// ---------------------------------------------------------------------------
// Both sources through the interface

namespace {

// Pairs a label with a factory. The bytes and directory are passed by reference and owned by the
// test, so they outlive the source: the memory accessor points into the vector, and the file
// accessor reads "src" in the directory.
struct SourceKind {
    const char* name;
    // Makes a source over bytes (kept alive by the fixture).
    std::function<std::unique_ptr<DataAccessor>(std::vector<uint8_t>&, TempDir&)> make;
};

const SourceKind kKinds[] = {
    {"memory",
     [](std::vector<uint8_t>& bytes, TempDir&) -> std::unique_ptr<DataAccessor> {
         return std::make_unique<MemoryAccessor>(bytes.data(), static_cast<uint32_t>(bytes.size()));
     }},
    {"file",
     [](std::vector<uint8_t>& bytes, TempDir& dir) -> std::unique_ptr<DataAccessor> {
         WriteFile(dir.File("src"), bytes);
         return std::make_unique<FileAccessor>(dir.File("src"), false);
     }},
};

}  // namespace

TEST(DataAccessor, BothSourcesReadTheSameBytes) {
    for (const SourceKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        auto bytes = Bytes(1000);
        auto src = kind.make(bytes, dir);
        EXPECT_EQ(src->GetSize(), 1000u);
        std::vector<uint8_t> out(300);
        EXPECT_TRUE(src->Read(out.data(), 300));
        EXPECT_EQ(out, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 300));
        EXPECT_TRUE(src->SetOffset(700));
        EXPECT_TRUE(src->Read(out.data(), 300));
        EXPECT_EQ(out, std::vector<uint8_t>(bytes.begin() + 700, bytes.end()));
        EXPECT_EQ(src->GetPosition(), 1000u);
        // -999 in a 1000-byte source gives position 1 for both kinds.
        EXPECT_TRUE(src->SetOffset(-999));
        EXPECT_EQ(src->GetPosition(), 1u);
    }
}

// A clone reads the same bytes, starts at 0, and moves independently.
TEST(DataAccessor, CloneIsIndependent) {
    for (const SourceKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        auto bytes = Bytes(64);
        auto src = kind.make(bytes, dir);
        ASSERT_TRUE(src->SetOffset(10));
        // Clone returns a new accessor owned by the caller. It starts at 0 whatever the source's
        // position, here 10.
        std::unique_ptr<DataAccessor> clone(src->Clone());
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetPosition(), 0u);
        EXPECT_EQ(clone->GetSize(), 64u);
        uint8_t a[8], b[8];
        EXPECT_TRUE(clone->Read(b, 8));
        EXPECT_EQ(std::vector<uint8_t>(b, b + 8), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8));
        EXPECT_EQ(src->GetPosition(), 10u);  // moving the clone does not move the source
        EXPECT_TRUE(src->Read(a, 8));
        EXPECT_EQ(std::vector<uint8_t>(a, a + 8), std::vector<uint8_t>(bytes.begin() + 10, bytes.begin() + 18));
        EXPECT_EQ(clone->GetPosition(), 8u);
        EXPECT_TRUE(clone->SetOffset(-8));
        EXPECT_TRUE(clone->Read(b, 8));
        EXPECT_EQ(std::vector<uint8_t>(b, b + 8), std::vector<uint8_t>(bytes.end() - 8, bytes.end()));
        EXPECT_EQ(src->GetPosition(), 18u);
        // After the source is destroyed the clone still reads; for memory this relies on the
        // test's vector still being alive.
        src.reset();  // the clone outlives its source
        EXPECT_TRUE(clone->SetOffset(0));
        EXPECT_TRUE(clone->Read(b, 1));
        EXPECT_EQ(b[0], bytes[0]);
    }
}
