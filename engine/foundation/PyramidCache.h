#pragma once
// The pyramid cache: a low-resolution view of a whole capture for the
// operations that look beyond the band they process (clarity, local tone
// mapping).
//
// A pyramid item holds, for one source (capture) id, three 8-bit images
// (format 12) of the dithered 4.12 base-2 log of the robust luma, each half
// the size of the one before (level 0 largest), and an RGB 16-bit proxy
// (format 3) at the size of level 2. The images are views into a block of
// memory owned elsewhere, laid out one after another with no padding and
// 32-byte row alignment (level 0, 1, 2, proxy); the item owns only the four
// image records.
//
// Build works in temporary memory given with its size: three 16-bit grey
// work images of the level sizes and, when the source is first halved, a
// half-size RGB 16-bit image behind them. It never reads or writes beyond
// the block or the temporary memory: when either is too small it prints
// one of "Not enough memory for pyramid item", "Not enough memory for
// pyramid item tmp buffers" or "Not enough memory for pyramid item tmp
// buffer" to standard output (no line end) and fails.
//
// An item is either built (used size > 0, all four images present) or not
// built (used size 0, no images at all): a build that fails, for any reason,
// drops the image records, so nothing can take a half-built item for a good
// one. The cache's Build removes an item whose build failed.
//
// The cache holds at most one item: adding another id drops the items held.
// Neither class is thread-safe; neither frees the memory it is given.
#include "engine/foundation/ImageBuffer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace Nv::IC {

class CPyramidCacheItem {
public:
    // (image, file name) -> result; called by Dump.
    using Writer = std::function<int(const CImageBuffer*, const char*)>;

    CPyramidCacheItem() = default;
    CPyramidCacheItem(unsigned char* block, uint64_t blockSize) : mBlock(block), mBlockSize(blockSize) {}
    ~CPyramidCacheItem();
    CPyramidCacheItem(const CPyramidCacheItem&) = delete;
    CPyramidCacheItem& operator=(const CPyramidCacheItem&) = delete;

    // Builds the item from `source`, an RGB 16-bit image (format 3), over its
    // inner region of W x H. Level 0 is W x H when fullSize is true, else
    // ((W + 1) / 2) x ((H + 1) / 2) from the source halved first; level k + 1
    // is level k halved, rounding up. Returns true when built; false (item
    // not built) when the block or the temporary memory is too small, or the
    // source is missing, empty or not RGB 16-bit.
    bool Build(const CImageBuffer* source, bool fullSize, unsigned char* temporary, uint64_t temporarySize);

    // destination(c, r) = min(255, (log2_16u(source(c, r)) + D[r % 8][c % 8])
    // >> 8), with 255 for sums above 65534 and a sample 0 taken as 1; D is
    // an 8 x 8 ordered dither of 4 x index + 2 (2 .. 254, mean 128). Covers
    // the destination's inner height and the source's inner width.
    static void Dither_log16u_8u(const CImageBuffer* source, CImageBuffer* destination);

    // writer(level 0, "Luma0.tif"), writer(level 1, "Luma1.tif"),
    // writer(level 2, "Luma2.tif"), writer(proxy, "RGB.tif"), in this order
    // (null images when not built). An empty writer throws
    // std::bad_function_call.
    void Dump(const Writer& writer) const;

    bool IsBuilt() const { return mUsed != 0; }
    // Null unless built.
    CImageBuffer* GetProxy() const { return mProxy; }
    CImageBuffer* GetLevel(int k) const { return k >= 0 && k < 3 ? mLevels[k] : nullptr; }
    unsigned char* GetBlock() const { return mBlock; }
    uint64_t GetBlockSize() const { return mBlockSize; }
    // Bytes of the block the four images use; 0 unless built.
    uint64_t GetUsedDataSize() const { return mUsed; }

private:
    void DropImages();

    CImageBuffer* mProxy = nullptr;
    CImageBuffer* mLevels[3] = {nullptr, nullptr, nullptr};
    unsigned char* mBlock = nullptr;
    uint64_t mBlockSize = 0;
    uint64_t mUsed = 0;
};

class CPyramidCache {
public:
    CPyramidCache() = default;
    CPyramidCache(const CPyramidCache&) = delete;
    CPyramidCache& operator=(const CPyramidCache&) = delete;

    // The block new items are made on; the items held are dropped.
    void SetBlock(unsigned char* block, uint64_t capacity);

    // Null when id is cached already (the item stays). Otherwise, when the
    // cache is full, every item is removed first; then a new item is made on
    // the part of the block the remaining items leave free and returned.
    CPyramidCacheItem* Add(uint32_t id);
    // The item of id, or null.
    CPyramidCacheItem* Get(uint32_t id) const;
    // Removes and destroys the item of id, if any.
    void Remove(uint32_t id);
    // The item of id (added when not cached) built from source; on failure
    // the item is removed and the result is null.
    CPyramidCacheItem* Build(uint32_t id, const CImageBuffer* source, bool fullSize, unsigned char* temporary,
                             uint64_t temporarySize);
    // Sum of the items' used sizes.
    uint64_t GetUsedDataSize() const;

    size_t GetItemCount() const { return mItems.size(); }
    uint64_t GetCapacity() const { return mCapacity; }
    uint64_t GetMaximumItems() const { return mMaximumItems; }

private:
    std::map<uint32_t, std::unique_ptr<CPyramidCacheItem>> mItems;
    unsigned char* mBlock = nullptr;
    uint64_t mCapacity = 0;
    uint64_t mMaximumItems = 1;
};

}  // namespace Nv::IC
