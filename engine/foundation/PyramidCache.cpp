// Pyramid items and the pyramid cache (see PyramidCache.h).
#include "engine/foundation/PyramidCache.h"

#include "engine/foundation/icpp/ICPPColorTransform.h"
#include "engine/foundation/icpp/ICPPLogExp.h"
#include "engine/foundation/icpp/ICPPResample.h"

#include <cstdio>

namespace Nv::IC {
namespace {

// Bytes and every SetReferenceEx use this one alignment, so the sizes reserved match the row
// strides of the views made on them.
constexpr int32_t kAlignment = 32;

// Ordered dither, 4 x (8 x 8 Bayer index) + 2: every threshold 2 .. 254 in
// steps of 4 occurs once per 8 x 8 tile, so a flat area keeps the log
// value's fraction on average.
constexpr uint16_t kDither[8][8] = {
    {2, 194, 50, 242, 14, 206, 62, 254},    {130, 66, 178, 114, 142, 78, 190, 126},
    {34, 226, 18, 210, 46, 238, 30, 222},   {162, 98, 146, 82, 174, 110, 158, 94},
    {10, 202, 58, 250, 6, 198, 54, 246},    {138, 74, 186, 122, 134, 70, 182, 118},
    {42, 234, 26, 218, 38, 230, 22, 214},   {170, 106, 154, 90, 166, 102, 150, 86},
};

struct Size {
    int32_t width = 0, height = 0;
};

// Halving rounds up, so a side of 1 stays 1 and no level is ever empty. For example, 5 x 3 becomes
// 3 x 2.
Size Half(Size s) {
    return {(s.width + 1) / 2, (s.height + 1) / 2};
}

uint64_t Bytes(Size s, EPixelFormat format) {
    return uint64_t(CImageBuffer::RequiredSize(s.width, s.height, format, kAlignment));
}

// Prints with no line end and flushes at once, so the message appears even if the process stops
// soon after.
void NotEnoughMemory(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

// --- CPyramidCacheItem -------------------------------------------------------

CPyramidCacheItem::~CPyramidCacheItem() {
    DropImages();
}

// Deletes only the image records; their pixels lie in memory the item does not own. Setting mUsed
// to 0 marks the item as not built.
void CPyramidCacheItem::DropImages() {
    delete mProxy;
    mProxy = nullptr;
    for (CImageBuffer*& level : mLevels) {
        delete level;
        level = nullptr;
    }
    mUsed = 0;
}

bool CPyramidCacheItem::Build(const CImageBuffer* source, bool fullSize, unsigned char* temporary,
                              uint64_t temporarySize) {
    // Whatever was built before is given up first: its pixels are about to
    // be overwritten, and a build that stops must leave nothing to reuse.
    DropImages();
    if (source == nullptr || source->GetPixelFormat() != ePixelFormat_RGB16 || source->GetInnerWidth() < 1 ||
        source->GetInnerHeight() < 1)
        return false;
    // With no block or no temporary memory the usable size is taken as 0, so the size checks below
    // reject the build instead of making views on null.
    if (mBlock == nullptr) mBlockSize = 0;
    if (temporary == nullptr) temporarySize = 0;

    // For example, a 1001 x 600 source with fullSize false gives levels of 501 x 300, 251 x 150
    // and 126 x 75, and a proxy of 126 x 75.
    const Size full{source->GetInnerWidth(), source->GetInnerHeight()};
    Size levels[3];
    levels[0] = fullSize ? full : Half(full);
    levels[1] = Half(levels[0]);
    levels[2] = Half(levels[1]);

    // Layout, in 64-bit byte counts: levels 0..2 then the proxy in the
    // block; work images 0..2 then (when halving first) the half-size RGB
    // image in the temporary memory.
    uint64_t levelOffset[3], workOffset[3];
    uint64_t used = 0, work = 0;
    for (int k = 0; k < 3; ++k) {
        levelOffset[k] = used;
        used += Bytes(levels[k], ePixelFormat_Gray8);
        workOffset[k] = work;
        work += Bytes(levels[k], ePixelFormat_Gray16);
    }
    const uint64_t proxyOffset = used;
    used += Bytes(levels[2], ePixelFormat_RGB16);
    const uint64_t halfOffset = work;
    // When the source is not halved first, no half-size image is needed and the end stays at the
    // work images' end.
    const uint64_t halfEnd = fullSize ? work : work + Bytes(Half(full), ePixelFormat_RGB16);

    // All checks come before any record is allocated, so a failing build leaves the item with no
    // images.
    if (used > mBlockSize) {
        NotEnoughMemory("Not enough memory for pyramid item");
        return false;
    }
    if (work > temporarySize) {
        NotEnoughMemory("Not enough memory for pyramid item tmp buffers");
        return false;
    }
    if (halfEnd > temporarySize) {
        NotEnoughMemory("Not enough memory for pyramid item tmp buffer");
        return false;
    }

    // The work images are local records on the temporary memory and vanish on return; only the
    // level and proxy records live on, on the block.
    CImageBuffer workImages[3];
    for (int k = 0; k < 3; ++k) {
        workImages[k].SetReferenceEx(levels[k].width, levels[k].height, 0, ePixelFormat_Gray16, kAlignment,
                                     temporary + workOffset[k]);
        mLevels[k] = new CImageBuffer;
        mLevels[k]->SetReferenceEx(levels[k].width, levels[k].height, 0, ePixelFormat_Gray8, kAlignment,
                                   mBlock + levelOffset[k]);
    }
    mProxy = new CImageBuffer;
    mProxy->SetReferenceEx(levels[2].width, levels[2].height, 0, ePixelFormat_RGB16, kAlignment,
                           mBlock + proxyOffset);

    // Level 0 and the proxy come from the source itself or from its half.
    const CImageBuffer* base = source;
    CImageBuffer half;
    if (!fullSize) {
        const Size h = Half(full);
        half.SetReferenceEx(h.width, h.height, 0, ePixelFormat_RGB16, kAlignment, temporary + halfOffset);
        ICPP::DownsampleX2_16u_C3R(source, &half);
        base = &half;
    }
    ICPP::ConvertToRobustLuma_16u(base, &workImages[0]);
    Dither_log16u_8u(&workImages[0], mLevels[0]);
    ICPP::ResizeLinear_16u_C3R(base, mProxy);

    // Each level is halved from the previous 16-bit work image, not from the 8-bit level, so
    // rounding of the log does not build up from level to level.
    for (int k = 1; k < 3; ++k) {
        ICPP::DownsampleX2_16u_C1R(&workImages[k - 1], &workImages[k]);
        Dither_log16u_8u(&workImages[k], mLevels[k]);
    }
    // Set last, so IsBuilt is true only once all four images are written.
    mUsed = used;
    return true;
}

void CPyramidCacheItem::Dither_log16u_8u(const CImageBuffer* source, CImageBuffer* destination) {
    // For example, a log2 value of 0x4A10 (18960) plus a threshold of 130 gives 19090, and 19090
    // >> 8 gives 74.
    const int32_t width = source->GetInnerWidth(), height = destination->GetInnerHeight();
    for (int32_t r = 0; r < height; ++r) {
        const uint16_t* in = reinterpret_cast<const uint16_t*>(source->GetInnerTopLeft(0, r));
        uint8_t* out = destination->GetInnerTopLeft(0, r);
        const uint16_t* d = kDither[r & 7];
        for (int32_t c = 0; c < width; ++c) {
            // A sample of 0 is read as 1, because the logarithm of 0 is not defined.
            const uint16_t v = in[c] == 0 ? 1 : in[c];
            const uint32_t e = uint32_t(ICPP::log2_16u(v)) + d[c & 7];
            // Without this limit a sum of 65536 or more would shift to 256 and wrap to 0 in the
            // byte.
            out[c] = e > 0xFFFEu ? 255 : uint8_t(e >> 8);
        }
    }
}

void CPyramidCacheItem::Dump(const Writer& writer) const {
    writer(mLevels[0], "Luma0.tif");
    writer(mLevels[1], "Luma1.tif");
    writer(mLevels[2], "Luma2.tif");
    writer(mProxy, "RGB.tif");
}

// --- CPyramidCache -----------------------------------------------------------

void CPyramidCache::SetBlock(unsigned char* block, uint64_t capacity) {
    // Items held point into the previous block, so they are dropped before the new one is used.
    mItems.clear();
    mBlock = block;
    mCapacity = block != nullptr ? capacity : 0;
}

CPyramidCacheItem* CPyramidCache::Add(uint32_t id) {
    if (mItems.count(id) != 0) return nullptr;
    // With the default limit of one item, adding a second id clears the cache, so the new item
    // starts at the block's beginning.
    if (mItems.size() >= mMaximumItems) mItems.clear();
    const uint64_t taken = GetUsedDataSize();
    const uint64_t free = taken < mCapacity ? mCapacity - taken : 0;
    // The new item is placed after the bytes the remaining items use; with no block it gets null
    // and its build fails.
    auto item = std::make_unique<CPyramidCacheItem>(mBlock != nullptr ? mBlock + taken : nullptr, free);
    CPyramidCacheItem* result = item.get();
    mItems.emplace(id, std::move(item));
    return result;
}

CPyramidCacheItem* CPyramidCache::Get(uint32_t id) const {
    auto it = mItems.find(id);
    return it == mItems.end() ? nullptr : it->second.get();
}

void CPyramidCache::Remove(uint32_t id) {
    mItems.erase(id);
}

CPyramidCacheItem* CPyramidCache::Build(uint32_t id, const CImageBuffer* source, bool fullSize,
                                        unsigned char* temporary, uint64_t temporarySize) {
    CPyramidCacheItem* item = Get(id);
    // Add cannot return null here, because Get has just found no item for id.
    if (item == nullptr) item = Add(id);
    if (item->Build(source, fullSize, temporary, temporarySize)) return item;
    // A failed build already dropped the item's images, and the item is then removed from the
    // cache.
    Remove(id);
    return nullptr;
}

uint64_t CPyramidCache::GetUsedDataSize() const {
    uint64_t sum = 0;
    for (const auto& [id, item] : mItems) sum += item->GetUsedDataSize();
    return sum;
}

}  // namespace Nv::IC
