/*
 * Keeps decoded line pairs between requests. Prepare runs before decoding: it sorts the wanted
 * lines into cached and to-decode lists and reserves slots. Update runs after decoding with the
 * same tables and moves pair bytes between the frame bitmap and the slots.
 */
#include "engine/foundation/LineCache.h"

#include "engine/foundation/BitmapImageRep.h"

#include <cstring>

namespace Nv::IC {

void CLineCache::Prepare(uint32_t frameId, uint64_t itemSize, const LineTable& wanted, LineTable& cached,
                         LineTable& decode) {
    // An item size other than the last one empties the whole cache, including pairs of every other
    // frame.
    UpdateItemSize(itemSize);
    cached.mSubsampled = wanted.mSubsampled;
    decode.mSubsampled = wanted.mSubsampled;
    // Lines the caller put into decode earlier are left alone; only the lines appended here get
    // slots.
    const size_t firstDecode = decode.mLines.size();
    for (uint32_t row : wanted.mLines) {
        const uint64_t key = Key(frameId, row);
        if (IsCached(key)) {
            cached.mLines.push_back(row);
            MarkAccess(key);
        } else {
            decode.mLines.push_back(row);
        }
    }
    // Slots are taken only after every cached line has been renewed, so
    // this request's own lines are never evicted to make room.
    for (size_t i = firstDecode; i < decode.mLines.size(); ++i) AllocateSlot(Key(frameId, decode.mLines[i]));
    StepTime();
}

void CLineCache::Update(uint32_t frameId, const NvBitmapImageRep& frame, const LineTable& cached,
                        const LineTable& decode) {
    const uint64_t pairBytes = 2ull * frame.GetBytesPerRow();
    if (pairBytes > GetItemSize() && !(cached.mLines.empty() && decode.mLines.empty()))
        throw "CLineCache::Update: a line pair does not fit a cache item.";
    unsigned char* data = frame.GetBitmapData();
    // Each row holds one 16-bit value per pixel, so row r starts r x width x 2 bytes into the
    // bitmap.
    const uint64_t rowOffset = uint64_t(frame.GetPixelsWide()) * 2;
    for (uint32_t row : cached.mLines)
        if (const uint8_t* item = Get(Key(frameId, row))) std::memcpy(data + row * rowOffset, item, pairBytes);
    for (uint32_t row : decode.mLines)
        if (uint8_t* item = Get(Key(frameId, row))) std::memcpy(item, data + row * rowOffset, pairBytes);
}

}  // namespace Nv::IC
