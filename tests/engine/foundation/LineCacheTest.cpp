/*
 * Checks CLineCache, which keeps decoded line pairs of frames in item slots keyed by frame and
 * row. A request takes two calls. Prepare splits the wanted LineTable into rows to copy from the
 * cache and rows to decode, and reserves slots for the latter. Update with the decoded frame then
 * fills those slots and copies cached pairs into the frame. Frame builds a 16-bit NvBitmapImageRep
 * over its own memory, filled with a seeded byte pattern so that copies can be traced.
 */
#include "engine/foundation/LineCache.h"

#include "engine/foundation/BitmapImageRep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

// A decoded 16-bit frame as the frame decoder lays it out: rows rounded up
// to 32 bytes, so that a line pair is exactly one cache item of
// 4 x width rounded up to 64 bytes.
struct Frame {
    std::vector<uint8_t> memory;
    NvBitmapImageRep rep;

    Frame(uint32_t width, uint32_t height, uint8_t seed)
        : memory(size_t(((2 * width + 31) / 32) * 32) * (height + 2)),
          rep(nullptr, width, height, 0, 0, width, height, 0, 0, width, height, 16, 1, false, false, 0, 16) {
        rep.init(memory.data(), width, height, 0, 0, width, height, 0, 0, width, height, 16, 1, false, false, 0, 16,
                 0, 0);
        // Each byte is seed + 7 i modulo 256, so frames with different seeds differ in every byte
        // and copied pairs can be told from untouched ones.
        for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(seed + i * 7);
    }
    // Width 10: 4 x 10 = 40 bytes rounds up to 64, two 32-byte rows; width 40 gives 192.
    static uint64_t ItemSize(uint32_t width) { return ((4ull * width + 63) / 64) * 64; }
    const uint8_t* Pair(uint32_t row) const { return memory.data() + size_t(row) * rep.GetBytesPerRow(); }
};

LineTable Lines(std::vector<uint32_t> rows) { return LineTable{std::move(rows), false}; }

}  // namespace

TEST(LineCacheTest, SecondRequestCopiesEveryLineFromTheCache) {
    std::vector<uint8_t> block(4096);
    CLineCache cache(block.data(), block.size());
    Frame decoded(10, 12, 1);
    const uint64_t itemSize = Frame::ItemSize(10);
    ASSERT_EQ(2ull * decoded.rep.GetBytesPerRow(), itemSize);
    const LineTable wanted = Lines({0, 2, 4, 8});

    LineTable cached, decode;
    cache.Prepare(3, itemSize, wanted, cached, decode);
    EXPECT_TRUE(cached.mLines.empty());
    EXPECT_EQ(decode.mLines, wanted.mLines);
    // This Update stores rows 0, 2, 4 and 8 of the decoded frame into the slots Prepare reserved.
    cache.Update(3, decoded.rep, cached, decode);

    Frame fresh(10, 12, 200);
    LineTable cached2, decode2;
    cache.Prepare(3, itemSize, wanted, cached2, decode2);
    EXPECT_EQ(cached2.mLines, wanted.mLines);
    EXPECT_TRUE(decode2.mLines.empty());
    // Update now copies each cached pair into fresh, overwriting its seed-200 bytes with the
    // stored seed-1 bytes.
    cache.Update(3, fresh.rep, cached2, decode2);
    for (uint32_t row : wanted.mLines)
        EXPECT_EQ(std::memcmp(fresh.Pair(row), decoded.Pair(row), itemSize), 0) << row;
    // A pair not asked for stays as it was.
    EXPECT_NE(std::memcmp(fresh.Pair(6), decoded.Pair(6), itemSize), 0);
}

TEST(LineCacheTest, FramesAreKeptApart) {
    std::vector<uint8_t> block(4096);
    CLineCache cache(block.data(), block.size());
    const uint64_t itemSize = Frame::ItemSize(10);
    LineTable cached, decode;
    cache.Prepare(1, itemSize, Lines({0, 2}), cached, decode);
    LineTable cached2, decode2;
    cache.Prepare(2, itemSize, Lines({0, 2, 4}), cached2, decode2);
    EXPECT_TRUE(cached2.mLines.empty());
    EXPECT_EQ(decode2.mLines, (std::vector<uint32_t>{0, 2, 4}));
    // Key puts the frame in the upper 32 bits and the row in the lower, so row 4 of frame 2 never
    // matches row 4 of frame 1.
    EXPECT_EQ(CLineCache::Key(2, 4), (uint64_t(2) << 32) | 4u);
}

TEST(LineCacheTest, AWiderFrameEmptiesTheCache) {
    std::vector<uint8_t> block(4096);
    CLineCache cache(block.data(), block.size());
    LineTable cached, decode;
    cache.Prepare(1, Frame::ItemSize(10), Lines({0, 2}), cached, decode);
    LineTable cached2, decode2;
    // The item size grows from 64 to 192 bytes, which empties the cache, so frame 1's rows 0 and 2
    // must be decoded again.
    cache.Prepare(1, Frame::ItemSize(40), Lines({0, 2}), cached2, decode2);
    EXPECT_TRUE(cached2.mLines.empty());
    EXPECT_EQ(decode2.mLines.size(), 2u);
    EXPECT_EQ(cache.GetItemSize(), Frame::ItemSize(40));
}

TEST(LineCacheTest, LinesBeyondAFullCacheOfCurrentLinesAreDecodedButNotKept) {
    const uint64_t itemSize = Frame::ItemSize(10);
    std::vector<uint8_t> block(2 * itemSize);
    CLineCache cache(block.data(), block.size());
    Frame decoded(10, 12, 5);
    LineTable cached, decode;
    // Two 64-byte items fit; rows 0 and 2 take them, row 4 finds no victim among current items and
    // gets no slot, yet it is still listed for decoding.
    cache.Prepare(1, itemSize, Lines({0, 2, 4}), cached, decode);
    EXPECT_EQ(decode.mLines.size(), 3u);
    EXPECT_TRUE(cache.IsCached(CLineCache::Key(1, 0)));
    EXPECT_TRUE(cache.IsCached(CLineCache::Key(1, 2)));
    EXPECT_FALSE(cache.IsCached(CLineCache::Key(1, 4)));
    cache.Update(1, decoded.rep, cached, decode);  // line 4 skipped silently

    // The next request's own cached line survives; the other old one goes.
    LineTable cached2, decode2;
    // Row 2 is asked for again and stays; row 0 is not asked for, so it is evicted and row 6 takes
    // its slot.
    cache.Prepare(1, itemSize, Lines({2, 6}), cached2, decode2);
    EXPECT_EQ(cached2.mLines, (std::vector<uint32_t>{2}));
    EXPECT_EQ(decode2.mLines, (std::vector<uint32_t>{6}));
    EXPECT_FALSE(cache.IsCached(CLineCache::Key(1, 0)));
    EXPECT_TRUE(cache.IsCached(CLineCache::Key(1, 6)));
}

TEST(LineCacheTest, SubsampledFlagFollowsTheWantedTable) {
    std::vector<uint8_t> block(4096);
    CLineCache cache(block.data(), block.size());
    LineTable cached, decode;
    // mSubsampled is copied from the wanted table onto both output tables.
    cache.Prepare(1, 64, LineTable{{0, 8}, true}, cached, decode);
    EXPECT_TRUE(cached.mSubsampled);
    EXPECT_TRUE(decode.mSubsampled);
}

TEST(LineCacheTest, UpdateRefusesPairsLargerThanAnItem) {
    std::vector<uint8_t> block(4096);
    CLineCache cache(block.data(), block.size());
    Frame wide(40, 4, 0);
    LineTable cached, decode;
    cache.Prepare(1, Frame::ItemSize(10), Lines({0}), cached, decode);
    std::string thrown;
    try {
        // A width-40 pair is 192 bytes but Prepare set items of 64, so Update throws its C-string
        // message.
        cache.Update(1, wide.rep, cached, decode);
    } catch (const char* text) {
        thrown = text;
    }
    EXPECT_EQ(thrown, "CLineCache::Update: a line pair does not fit a cache item.");
}
