/*
 * Exercises CTransformCache over a caller-supplied byte block: Init hands it the block, Prepare
 * reserves a slot for a key and a table shape, Fetch returns that slot with the shape, and
 * IsCached reports whether a key is held. A clock steps once on each Prepare and each Fetch, hits
 * and misses alike, and that clock decides which table is least recently used once the block is
 * full. The cache holds a single table size, and a Prepare with a different size drops every entry
 * first.
 */
#include "engine/foundation/TransformCache.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Nv::IC;

namespace {

// Sets only the byte size and the three maxima, so the data pointer keeps whatever a
// default-constructed ColorProfileLUT holds.
ColorProfileLUT Shape(uint32_t bytes, uint32_t a, uint32_t b, uint32_t c) {
    ColorProfileLUT lut;
    lut.mByteSize = bytes;
    lut.mMaxA = a;
    lut.mMaxB = b;
    lut.mMaxC = c;
    return lut;
}

}  // namespace

// Fields compare in order, the first deciding before the second and the second before the third;
// the third compares as signed, so -1 sorts below 0.
TEST(TransformCacheTest, KeysOrderLexicographicallyWithASignedColourSpace) {
    EXPECT_TRUE((transformID_t{1, 9, 9} < transformID_t{2, 0, 0}));
    EXPECT_TRUE((transformID_t{1, 1, 9} < transformID_t{1, 2, -5}));
    EXPECT_TRUE((transformID_t{1, 1, -1} < transformID_t{1, 1, 0}));
    EXPECT_TRUE((transformID_t{1, 0, 0} < transformID_t{0x80000000u, 0, 0}));  // ids unsigned
    EXPECT_FALSE((transformID_t{1, 2, 3} < transformID_t{1, 2, 3}));
}

TEST(TransformCacheTest, PrepareThenFetch) {
    std::vector<uint8_t> block(1000);
    CTransformCache<transformID_t> cache;
    cache.Init(block.data(), block.size());
    const transformID_t key{7, 0, 1};
    EXPECT_FALSE(cache.IsCached(key));
    uint8_t* slot = cache.Prepare(key, Shape(300, 16, 17, 18));
    // With nothing cached yet, the first table is placed at the very start of the block.
    ASSERT_EQ(slot, block.data());
    EXPECT_EQ(cache.GetClock(), 1u);
    slot[0] = 42;

    ColorProfileLUT out;
    cache.Fetch(key, out);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(out.mData), slot);
    EXPECT_EQ(out.mByteSize, 300u);
    EXPECT_EQ(out.mMaxA, 16u);
    EXPECT_EQ(out.mMaxB, 17u);
    EXPECT_EQ(out.mMaxC, 18u);
    EXPECT_EQ(cache.GetClock(), 2u);

    ColorProfileLUT missing;
    // A miss leaves mData null but still steps the clock, exactly as a hit does.
    cache.Fetch(transformID_t{7, 0, 0}, missing);
    EXPECT_EQ(missing.mData, nullptr);
    EXPECT_EQ(missing.mByteSize, 300u);  // the cache's shape, whatever the key
    EXPECT_EQ(cache.GetClock(), 3u);
}

TEST(TransformCacheTest, FetchBeforeAnyPrepareGivesAZeroShape) {
    std::vector<uint8_t> block(64);
    CTransformCache<uint32_t> cache;
    cache.Init(block.data(), block.size());
    ColorProfileLUT out = Shape(1, 2, 3, 4);
    cache.Fetch(5, out);
    // The caller's earlier fields are overwritten rather than kept, so the output shows the
    // cache's all-zero shape.
    EXPECT_EQ(out.mData, nullptr);
    EXPECT_EQ(out.mByteSize, 0u);
    EXPECT_EQ(out.mMaxA, 0u);
}

TEST(TransformCacheTest, LeastRecentlyUsedTableIsReplaced) {
    std::vector<uint8_t> block(200);  // two tables of 100 bytes
    CTransformCache<uint32_t> cache;
    cache.Init(block.data(), block.size());
    cache.Prepare(1, Shape(100, 0, 0, 0));  // time 0
    cache.Prepare(2, Shape(100, 0, 0, 0));  // time 1
    ColorProfileLUT lut;
    cache.Fetch(1, lut);                    // 1 marked at time 2
    // Both 100-byte slots are taken, so this Prepare must evict a table instead of finding new
    // space.
    uint8_t* slot = cache.Prepare(3, Shape(100, 0, 0, 0));
    EXPECT_EQ(slot, block.data() + 100);    // 2 was the oldest
    EXPECT_FALSE(cache.IsCached(2));
    EXPECT_TRUE(cache.IsCached(1));
}

TEST(TransformCacheTest, ANewTableSizeEmptiesTheCache) {
    std::vector<uint8_t> block(256);
    CTransformCache<uint32_t> cache;
    cache.Init(block.data(), block.size());
    cache.Prepare(1, Shape(64, 0, 0, 0));
    // A 128-byte table differs from the cached 64-byte size, so the cache empties and resets its
    // clock before placing key 2.
    cache.Prepare(2, Shape(128, 0, 0, 0));
    EXPECT_FALSE(cache.IsCached(1));
    EXPECT_TRUE(cache.IsCached(2));
    EXPECT_EQ(cache.GetItemSize(), 128u);
    EXPECT_EQ(cache.GetClock(), 1u);  // cleared, then stepped once
}

TEST(TransformCacheTest, NoSlotForATableLargerThanTheBlock) {
    std::vector<uint8_t> block(100);
    CTransformCache<uint32_t> cache;
    cache.Init(block.data(), block.size());
    EXPECT_EQ(cache.Prepare(1, Shape(101, 0, 0, 0)), nullptr);
    EXPECT_FALSE(cache.IsCached(1));
    // A zero-byte table gets no slot either.
    EXPECT_EQ(cache.Prepare(2, Shape(0, 0, 0, 0)), nullptr);
}
