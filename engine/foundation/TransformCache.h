#pragma once
// CTransformCache<K>: an item cache whose items are colour tables, handed out
// as ColorProfileLUT records. All tables of one cache share one description
// (byte size and grid maxima), that of the last Prepare.
//
// Use: IsCached(key) ? Fetch(key, lut) : fill the slot from Prepare(key,
// shape). A null slot from Prepare means no slot could be had (every item
// current, or the block too small): the caller must not write.

#include "engine/foundation/ColorProfileLUT.h"
#include "engine/foundation/ItemCache.h"

#include <cstdint>
#include <tuple>

namespace Nv::IC {

// Key of the engine's colour-table cache; ordered lexicographically, the
// colour space compared as signed.
struct transformID_t {
    uint32_t profileId = 0;         // sensor colour-profile id
    uint32_t styleTransformId = 0;  // style's colour-transform id, 0 for none
    int32_t colorSpace = 0;         // 0 sRGB, 1 Adobe RGB (1998)

    bool operator<(const transformID_t& o) const {
        return std::tie(profileId, styleTransformId, colorSpace) <
               std::tie(o.profileId, o.styleTransformId, o.colorSpace);
    }
    bool operator==(const transformID_t& o) const = default;
};

template <typename K>
class CTransformCache : public CItemCache<K> {
public:
    CTransformCache() = default;

    // lut.mData = the key's slot (null when not cached), the rest = the
    // stored description; then the key is marked and the clock steps.
    void Fetch(const K& key, ColorProfileLUT& lut) {
        lut.mData = reinterpret_cast<uint16_t*>(this->Get(key));
        lut.mByteSize = mByteSize;
        lut.mMaxA = mMaxA;
        lut.mMaxB = mMaxB;
        lut.mMaxC = mMaxC;
        this->MarkAccess(key);
        this->StepTime();
    }

    // Stores shape's description, types the cache with its byte size
    // (emptying it when the size changed), allocates a slot for the key and
    // steps the clock. Returns the slot to fill, or null.
    uint8_t* Prepare(const K& key, const ColorProfileLUT& shape) {
        mByteSize = shape.mByteSize;
        mMaxA = shape.mMaxA;
        mMaxB = shape.mMaxB;
        mMaxC = shape.mMaxC;
        this->UpdateItemSize(shape.mByteSize);
        this->AllocateSlot(key);
        this->MarkAccess(key);
        this->StepTime();
        return this->Get(key);
    }

private:
    uint32_t mByteSize = 0;
    uint32_t mMaxA = 0;
    uint32_t mMaxB = 0;
    uint32_t mMaxC = 0;
};

extern template class CItemCache<transformID_t>;
extern template class CTransformCache<transformID_t>;
extern template class CTransformCache<uint32_t>;

}  // namespace Nv::IC
