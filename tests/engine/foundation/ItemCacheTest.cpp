/*
 * Checks CItemCache, which splits a byte block into fixed-size slots keyed by integer and evicts
 * by access time. Each test sets an item size and then drives AllocateSlot, StepTime and
 * MarkAccess in order. It then checks which keys stay cached and where their slots lie.
 */
#include "engine/foundation/ItemCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using Nv::IC::CItemCache;

namespace {

// A cache of `slots` items of 3 bytes over a block of its own.
struct SmallCache {
    std::vector<uint8_t> block;
    CItemCache<uint32_t> cache;
    // block is declared before cache, so its data exists when the cache is built; the vector
    // starts zero-filled, which PutAndGet relies on.
    SmallCache(size_t blockSize, uint64_t itemSize) : block(blockSize), cache(block.data(), blockSize) {
        cache.UpdateItemSize(itemSize);
    }
};

}  // namespace

// Slots are whole items only: 10 / 3 gives 3, 8 / 3 gives 2, an 11-byte item in 10 bytes gives 0,
// and size 0 gives 0 rather than a division by zero.
TEST(ItemCacheTest, SlotsAreWholeItemsOfTheBlock) {
    struct Case {
        size_t block;
        uint64_t item;
        uint64_t slots;
    } cases[] = {{10, 3, 3}, {9, 3, 3}, {8, 3, 2}, {10, 11, 0}, {10, 10, 1}, {10, 0, 0}};
    for (const Case& c : cases) {
        SmallCache s(c.block, c.item);
        EXPECT_EQ(s.cache.GetFreeSlotCount(), c.slots) << c.block << " / " << c.item;
        EXPECT_EQ(s.cache.GetItemSize(), c.item);
    }
}

TEST(ItemCacheTest, SlotsFollowEachOtherInTheBlock) {
    // Free slots go out in block order, at offsets 0, 3 and 6, whatever the keys are.
    SmallCache s(10, 3);
    EXPECT_EQ(s.cache.AllocateSlot(7), s.block.data());
    EXPECT_EQ(s.cache.AllocateSlot(3), s.block.data() + 3);
    EXPECT_EQ(s.cache.AllocateSlot(9), s.block.data() + 6);
    EXPECT_EQ(s.cache.Get(3), s.block.data() + 3);
    EXPECT_EQ(s.cache.Get(4), nullptr);
    EXPECT_TRUE(s.cache.IsCached(9));
    EXPECT_FALSE(s.cache.IsCached(4));
}

TEST(ItemCacheTest, EvictsOnlyTheOldestItem) {
    // Items at times 0, 1, 1; clock 2: the next key takes the slot of time 0.
    SmallCache s(10, 3);
    s.cache.AllocateSlot(1);
    s.cache.StepTime();
    s.cache.AllocateSlot(2);
    s.cache.AllocateSlot(3);
    s.cache.StepTime();
    // Key 1 alone has time 0, so only it is evicted and key 4 reuses its slot at offset 0.
    uint8_t* slot = s.cache.AllocateSlot(4);
    EXPECT_EQ(slot, s.block.data());
    EXPECT_FALSE(s.cache.IsCached(1));
    EXPECT_TRUE(s.cache.IsCached(2));
    EXPECT_TRUE(s.cache.IsCached(3));
    EXPECT_EQ(s.cache.GetFreeSlotCount(), 0u);
}

TEST(ItemCacheTest, EvictsEveryItemTiedAtTheOldestTime) {
    SmallCache s(6, 3);
    s.cache.AllocateSlot(10);
    s.cache.AllocateSlot(20);
    for (int i = 0; i < 5; ++i) s.cache.StepTime();
    s.cache.MarkAccess(10);
    s.cache.MarkAccess(20);  // both at time 5
    s.cache.StepTime();      // clock 6
    // Keys 10 and 20 share the oldest time 5, so one allocation frees both; key 30 takes offset 0
    // and key 40 gets the other freed slot.
    EXPECT_EQ(s.cache.AllocateSlot(30), s.block.data());
    EXPECT_FALSE(s.cache.IsCached(10));
    EXPECT_FALSE(s.cache.IsCached(20));
    EXPECT_EQ(s.cache.GetFreeSlotCount(), 1u);
    EXPECT_EQ(s.cache.AllocateSlot(40), s.block.data() + 3);
}

TEST(ItemCacheTest, CurrentItemsAreNeverEvicted) {
    SmallCache s(6, 3);
    s.cache.AllocateSlot(1);
    s.cache.StepTime();
    s.cache.AllocateSlot(2);
    s.cache.MarkAccess(1);  // both current
    // Both items carry the current clock, so there is no victim and the allocation fails.
    EXPECT_EQ(s.cache.AllocateSlot(3), nullptr);
    EXPECT_FALSE(s.cache.IsCached(3));
    EXPECT_TRUE(s.cache.IsCached(1));
    EXPECT_TRUE(s.cache.IsCached(2));
}

TEST(ItemCacheTest, ReallocatingACachedKeyKeepsItsSlot) {
    SmallCache s(10, 3);
    uint8_t* first = s.cache.AllocateSlot(5);
    // A cached key keeps its slot, so 3 slots minus 1 leaves 2 free.
    EXPECT_EQ(s.cache.AllocateSlot(5), first);
    EXPECT_EQ(s.cache.GetFreeSlotCount(), 2u);
    EXPECT_EQ(s.cache.GetItemCount(), 1u);
}

TEST(ItemCacheTest, ItemSizeChangesEmptyTheCache) {
    SmallCache s(12, 3);
    s.cache.AllocateSlot(1);
    s.cache.StepTime();
    s.cache.UpdateItemSize(3);
    EXPECT_TRUE(s.cache.IsCached(1));
    EXPECT_EQ(s.cache.GetClock(), 1u);
    // A new size drops every item and resets the clock, leaving 12 / 4 = 3 slots.
    s.cache.UpdateItemSize(4);
    EXPECT_FALSE(s.cache.IsCached(1));
    EXPECT_EQ(s.cache.GetClock(), 0u);
    EXPECT_EQ(s.cache.GetFreeSlotCount(), 3u);
    s.cache.UpdateItemSize(0);  // no slots, and no endless loop
    EXPECT_EQ(s.cache.GetFreeSlotCount(), 0u);
    EXPECT_EQ(s.cache.AllocateSlot(2), nullptr);
}

TEST(ItemCacheTest, PutAndGetCopyAtMostOneItem) {
    SmallCache s(12, 4);
    s.cache.AllocateSlot(1);
    s.cache.AllocateSlot(2);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    s.cache.Put(1, data, 8);  // longer than an item: the neighbour stays
    s.cache.Put(9, data, 4);  // not cached: nothing
    EXPECT_EQ(std::memcmp(s.block.data(), data, 4), 0);
    // Offset 4 is key 2's slot and is still 0, so the 8-byte Put copied only 4 bytes.
    EXPECT_EQ(s.block[4], 0);
    uint8_t out[4] = {};
    s.cache.Get(1, out, 4);
    EXPECT_EQ(std::memcmp(out, data, 4), 0);
    uint8_t untouched[4] = {9, 9, 9, 9};
    s.cache.Get(7, untouched, 4);
    EXPECT_EQ(untouched[0], 9);
}

TEST(ItemCacheTest, NoBlockNoSlots) {
    CItemCache<uint64_t> cache;
    cache.UpdateItemSize(16);
    EXPECT_EQ(cache.GetFreeSlotCount(), 0u);
    EXPECT_EQ(cache.AllocateSlot(1), nullptr);
    cache.MarkAccess(1);  // unknown key: nothing
    EXPECT_FALSE(cache.IsCached(1));
}
