#pragma once
// CItemCache<K>: equal-size items in one fixed memory block owned elsewhere.
// The block is cut into block size / item size slots; keys map to slots,
// and when no slot is free the least recently used items are evicted: every
// item tied at the oldest access time goes at once. Items allocated or
// marked in the current time step are never evicted, so a cache whose items
// are all current simply has no slot to give (Get answers null).
//
// Time advances only through StepTime (the transform and line caches step
// once per request). Not thread-safe; never frees the block.

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>

namespace Nv::IC {

template <typename K>
class CItemCache {
public:
    CItemCache() = default;
    CItemCache(void* block, uint64_t blockSize) { Init(block, blockSize); }
    CItemCache(const CItemCache&) = delete;
    CItemCache& operator=(const CItemCache&) = delete;

    void Init(void* block, uint64_t blockSize) {
        mBlock = static_cast<uint8_t*>(block);
        mBlockSize = blockSize;
    }

    // A new size empties the cache and re-cuts the block; the same size
    // keeps every item. Size 0, a size beyond the block or no block: no slot.
    void UpdateItemSize(uint64_t size) {
        if (size == mItemSize) return;
        Clear();
        mItemSize = size;
        if (size == 0 || mBlock == nullptr) return;
        const uint64_t slots = mBlockSize / size;
        for (uint64_t k = 0; k < slots; ++k) mFreeSlots.push_back(k);
    }

    void Clear() {
        mItems.clear();
        mLastAccess.clear();
        mSlotOf.clear();
        mFreeSlots.clear();
        mItemSize = 0;
        mClock = 0;
    }

    // Gives the key a slot, evicting the oldest items when none is free.
    // Returns the slot, or null (cache unchanged) when every item is current.
    // A key that is already cached keeps its slot.
    uint8_t* AllocateSlot(const K& key) {
        if (auto it = mItems.find(key); it != mItems.end()) return it->second;
        if (mFreeSlots.empty()) {
            if (mLastAccess.empty()) return nullptr;
            uint32_t oldest = mClock;
            for (const auto& [k, t] : mLastAccess) oldest = t < oldest ? t : oldest;
            if (oldest >= mClock) return nullptr;
            for (auto it = mLastAccess.begin(); it != mLastAccess.end();) {
                if (it->second != oldest) {
                    ++it;
                    continue;
                }
                auto item = mItems.find(it->first);
                if (item != mItems.end()) {
                    auto slot = mSlotOf.find(item->second);
                    if (slot != mSlotOf.end()) {
                        mFreeSlots.push_back(slot->second);
                        mSlotOf.erase(slot);
                    }
                    mItems.erase(item);
                }
                it = mLastAccess.erase(it);
            }
            if (mFreeSlots.empty()) return nullptr;
        }
        const uint64_t index = mFreeSlots.front();
        mFreeSlots.pop_front();
        uint8_t* slot = mBlock + index * mItemSize;
        mItems[key] = slot;
        mLastAccess[key] = mClock;
        mSlotOf[slot] = index;
        return slot;
    }

    bool IsCached(const K& key) const { return mItems.count(key) != 0; }
    uint8_t* Get(const K& key) const {
        auto it = mItems.find(key);
        return it == mItems.end() ? nullptr : it->second;
    }
    // Copies at most one item's bytes; nothing when the key is not cached.
    void Get(const K& key, void* destination, uint64_t length) const {
        if (const uint8_t* slot = Get(key)) std::memcpy(destination, slot, Limit(length));
    }
    void Put(const K& key, const void* source, uint64_t length) {
        if (uint8_t* slot = Get(key)) std::memcpy(slot, source, Limit(length));
    }

    void MarkAccess(const K& key) {
        if (auto it = mLastAccess.find(key); it != mLastAccess.end()) it->second = mClock;
    }
    void StepTime() { ++mClock; }

    uint64_t GetItemSize() const { return mItemSize; }
    uint32_t GetClock() const { return mClock; }
    uint64_t GetFreeSlotCount() const { return mFreeSlots.size(); }
    uint64_t GetItemCount() const { return mItems.size(); }

private:
    uint64_t Limit(uint64_t length) const { return length < mItemSize ? length : mItemSize; }

    std::map<K, uint8_t*> mItems;
    uint64_t mBlockSize = 0;
    uint8_t* mBlock = nullptr;
    uint64_t mItemSize = 0;
    std::map<uint8_t*, uint64_t> mSlotOf;
    std::deque<uint64_t> mFreeSlots;
    std::map<K, uint32_t> mLastAccess;
    uint32_t mClock = 0;
};

extern template class CItemCache<uint32_t>;
extern template class CItemCache<uint64_t>;

}  // namespace Nv::IC
