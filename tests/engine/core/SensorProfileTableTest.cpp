// The sensor colour-profile table reader: single and counted tables with
// their entries found at hand-worked offsets, and malformed buffers refused
// whole without a read past their end (buffers are copied into blocks of
// exactly their size, so a stray read shows under the address sanitizer).
#include "engine/core/SensorProfileTable.h"
#include "support/SensorProfileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Nv::IC;
using ostrel_test::SensorProfileWriter;

namespace {

// The bytes in a heap block of exactly their size.
struct Exact {
    explicit Exact(const std::vector<uint8_t>& bytes)
        : size(bytes.size()), data(std::make_unique<uint8_t[]>(bytes.empty() ? 1 : bytes.size())) {
        if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
    }
    SensorProfileTable Read() const { return ReadSensorProfileTable(data.get(), size); }
    uint64_t size;
    std::unique_ptr<uint8_t[]> data;
};

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

}  // namespace

TEST(SensorProfileTable, SingleTableIsKeyZeroWithItsDataAfterTheHeader) {
    const Exact buffer(SensorProfileWriter::Single(2, 3, 4, 0, 100));
    const SensorProfileTable table = buffer.Read();
    ASSERT_TRUE(table.ok) << table.error;
    ASSERT_EQ(table.entries.size(), 1u);
    const SensorProfileEntry& e = table.entries[0];
    EXPECT_EQ(e.key, 0u);
    EXPECT_EQ(e.lut.mMaxA, 2u);
    EXPECT_EQ(e.lut.mMaxB, 3u);
    EXPECT_EQ(e.lut.mMaxC, 4u);
    EXPECT_EQ(e.lut.mByteSize, 6u * 3 * 4 * 5);  // 360
    EXPECT_EQ(reinterpret_cast<uint8_t*>(e.lut.mData), buffer.data.get() + 20);
    EXPECT_EQ(e.lut.mData[0], 100);
    EXPECT_EQ(e.lut.mData[179], 279);
}

TEST(SensorProfileTable, SizeLimitIsTwentyEightBytes) {
    // One node (6 bytes) and two spare bytes make the smallest table read.
    const std::vector<uint8_t> smallest = SensorProfileWriter::Single(0, 0, 0, 2);
    ASSERT_EQ(smallest.size(), 28u);
    const SensorProfileTable ok = Exact(smallest).Read();
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.entries.size(), 1u);

    const SensorProfileTable tooShort = Exact(Cut(smallest, 27)).Read();
    EXPECT_FALSE(tooShort.ok);
    EXPECT_TRUE(tooShort.entries.empty());
    EXPECT_FALSE(ReadSensorProfileTable(nullptr, 64).ok);
}

TEST(SensorProfileTable, CountedListWithoutEntriesIsEmpty) {
    SensorProfileWriter writer(2, 0);
    writer.Word(0).Word(0).Word(0).Word(0).Word(0);  // 28 bytes, the rest unread
    const SensorProfileTable table = Exact(writer.Bytes()).Read();
    ASSERT_TRUE(table.ok) << table.error;
    EXPECT_TRUE(table.entries.empty());
}

TEST(SensorProfileTable, KeyedEntriesFollowEachOtherOnFourByteBoundaries) {
    // Entry 0: header at 8, data at 28, 48 + 2 bytes -> next entry at 80.
    // Entry 1: data at 100, 6 bytes -> next at 108. Entry 2: data at 128.
    SensorProfileWriter writer(2, 3);
    writer.Entry(7, 1, 1, 1, 2, 1000).Entry(9, 0, 0, 0, 0, 2000).Entry(11, 2, 1, 0, 0, 3000);
    const Exact buffer(writer.Bytes());
    const SensorProfileTable table = buffer.Read();
    ASSERT_TRUE(table.ok) << table.error;
    ASSERT_EQ(table.entries.size(), 3u);

    struct Want {
        uint32_t key, a, b, c, bytes;
        size_t offset;
        uint16_t first;
    };
    const Want want[] = {{7, 1, 1, 1, 50, 28, 1000}, {9, 0, 0, 0, 6, 100, 2000}, {11, 2, 1, 0, 36, 128, 3000}};
    for (size_t i = 0; i < 3; ++i) {
        const SensorProfileEntry& e = table.entries[i];
        EXPECT_EQ(e.key, want[i].key) << i;
        EXPECT_EQ(e.lut.mMaxA, want[i].a) << i;
        EXPECT_EQ(e.lut.mMaxB, want[i].b) << i;
        EXPECT_EQ(e.lut.mMaxC, want[i].c) << i;
        EXPECT_EQ(e.lut.mByteSize, want[i].bytes) << i;
        EXPECT_EQ(reinterpret_cast<uint8_t*>(e.lut.mData), buffer.data.get() + want[i].offset) << i;
        EXPECT_EQ(e.lut.mData[0], want[i].first) << i;
    }
    EXPECT_EQ(buffer.size, 164u);  // 128 + 36: the last entry unpadded
}

TEST(SensorProfileTable, VersionZeroEntriesHaveNoKeyWord) {
    // Data at 8 + 16 = 24, 6 bytes -> next header at 32, its data at 48.
    SensorProfileWriter writer(0, 2);
    writer.Entry(123, 0, 0, 0, 0, 10).Entry(456, 1, 0, 0, 0, 20);
    const Exact buffer(writer.Bytes());
    const SensorProfileTable table = buffer.Read();
    ASSERT_TRUE(table.ok) << table.error;
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[0].key, 0u);
    EXPECT_EQ(table.entries[1].key, 0u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(table.entries[0].lut.mData), buffer.data.get() + 24);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(table.entries[1].lut.mData), buffer.data.get() + 48);
    EXPECT_EQ(table.entries[1].lut.mMaxA, 1u);
    EXPECT_EQ(table.entries[1].lut.mData[0], 20);
}

TEST(SensorProfileTable, MalformedBuffersAreRefusedWhole) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const uint32_t nodes111 = SensorProfileWriter::NodeBytes(1, 1, 1);  // 48
    std::vector<Case> cases;
    cases.push_back({"count beyond the entries", SensorProfileWriter(2, 2).Entry(5, 1, 1, 1).Bytes()});
    cases.push_back({"count of 2^32 - 1", SensorProfileWriter(3, 0xFFFFFFFFu).Entry(5, 1, 1, 1).Bytes()});
    cases.push_back({"table past the end", SensorProfileWriter(2, 1).RawEntry(5, 1, 1, 1, nodes111, 40).Bytes()});
    cases.push_back({"table size 2^32 - 1", SensorProfileWriter(2, 1).RawEntry(5, 0, 0, 0, 0xFFFFFFFFu, 8).Bytes()});
    cases.push_back({"table smaller than its nodes", SensorProfileWriter(2, 1).RawEntry(5, 1, 1, 1, 42, 42).Bytes()});
    cases.push_back({"grid maximum above 65535", SensorProfileWriter(2, 1).RawEntry(5, 65536, 0, 0, 8, 8).Bytes()});
    // (65536)^3 nodes: only 64-bit arithmetic sees that no 32-bit size covers them.
    cases.push_back({"nodes beyond 32 bits",
                     SensorProfileWriter(2, 1).RawEntry(5, 65535, 65535, 65535, 0xFFFFFFF0u, 8).Bytes()});
    cases.push_back({"good entry, then a broken one",
                     SensorProfileWriter(2, 2).Entry(5, 1, 1, 1).RawEntry(6, 0, 0, 0, 6, 2).Bytes()});
    std::vector<uint8_t> single = SensorProfileWriter::Single(1, 1, 1);
    single[16] = 0xFF;  // D = 0xFF + 48 bytes claimed, 48 present
    cases.push_back({"single table past the end", single});

    for (const Case& c : cases) {
        const SensorProfileTable table = Exact(c.bytes).Read();
        EXPECT_FALSE(table.ok) << c.name;
        EXPECT_TRUE(table.entries.empty()) << c.name;
        EXPECT_FALSE(table.error.empty()) << c.name;
    }
}

TEST(SensorProfileTable, EveryCutShortBufferIsRefused) {
    // Last table of 24 bytes keeps the buffer unpadded, so only the whole
    // buffer holds every table.
    SensorProfileWriter writer(2, 3);
    writer.Entry(1, 1, 0, 0, 2).Entry(2, 0, 0, 0).Entry(3, 1, 1, 0);
    const std::vector<uint8_t>& bytes = writer.Bytes();
    ASSERT_TRUE(Exact(bytes).Read().ok);
    for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(Exact(Cut(bytes, n)).Read().ok) << n;
}

TEST(SensorProfileTable, TableDataOffTwoByteBoundaryIsRefused) {
    const std::vector<uint8_t> good = SensorProfileWriter::Single(0, 0, 0, 2);
    std::vector<uint8_t> shifted(good.size() + 1);
    std::memcpy(shifted.data() + 1, good.data(), good.size());
    const SensorProfileTable table = ReadSensorProfileTable(shifted.data() + 1, good.size());
    EXPECT_FALSE(table.ok);
    EXPECT_TRUE(table.entries.empty());
}
