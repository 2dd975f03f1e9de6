#pragma once
// The line cache keeps decoded sensor line pairs of recent captures in one
// large block (the line-cache arena of the processing context), so that a
// second request on the same capture decodes only the pairs it has not seen.
//
// LineTable lists the line pairs a request needs: the first (even) row of
// each pair, ascending. CLineCache is an item cache keyed by
// frame id << 32 | row; one item holds the two decoded 16-bit rows of a pair
// in the frame bitmap's row layout.
//
// Per frame: Prepare splits the wanted table into pairs to copy and pairs to
// decode (and reserves slots for the latter), the caller decodes the decode
// table into the bitmap, then Update copies cached pairs into the bitmap and
// decoded pairs into their slots. Frame ids must be unique per opened
// capture for the life of the cache. Not thread-safe.

#include "engine/foundation/ItemCache.h"

#include <cstdint>
#include <vector>

namespace Nv::IC {

class NvBitmapImageRep;

struct LineTable {
    std::vector<uint32_t> mLines;  // first row of each wanted line pair, ascending
    bool mSubsampled = false;      // only every d-th pair (decimated decode)
};

class CLineCache : public CItemCache<uint64_t> {
public:
    CLineCache(void* block, uint64_t blockSize) : CItemCache<uint64_t>(block, blockSize) {}

    static uint64_t Key(uint32_t frameId, uint32_t row) { return (uint64_t(frameId) << 32) | row; }

    // itemSize: bytes of one pair (4 x frame width rounded up to 64); another
    // size than before empties the cache. Appends every wanted line to
    // `cached` (key cached; its access is renewed) or to `decode`, in table
    // order, reserves a slot for every decode line (a line that gets none is
    // decoded but not kept) and steps the clock. Both tables take the wanted
    // table's subsampled flag.
    void Prepare(uint32_t frameId, uint64_t itemSize, const LineTable& wanted, LineTable& cached,
                 LineTable& decode);

    // Copies the two rows of every still-cached line of `cached` from its item
    // into the bitmap, then those of every `decode` line that has a slot from
    // the bitmap into its item. Row r starts r x pixels wide x 2 bytes after
    // the bitmap data; a pair is 2 x bytes per row. Throws when a pair would
    // not fit an item.
    void Update(uint32_t frameId, const NvBitmapImageRep& frame, const LineTable& cached, const LineTable& decode);
};

}  // namespace Nv::IC
