// CRawImageRep::DecodeCalibrationData: the lens overlay and the decode.
//
// A calibration block may end with a trailer directory of sub-blocks that
// hold gain tables measured with particular lenses (all values u32,
// little-endian, n the block size):
//   n - 4   marker "1CvN" (0x4E764331)
//   n - 12  entry count c, 1 .. 14
//   n - 12 - 12k, k = 1 .. c: {offset, size, flags} of sub-block k
// Flags: bits 0-1 the entry kind (1), bit 2 the sub-block supplies the
// tag-1083 tables, bit 3 the tag-1082 tables, bits 4-22 the lens group.
// A sub-block is laid out as a calibration block; its offsets count from its
// own start. Among the entries for the capture's lens group the one nearest
// the block's start supplies each tag.
//
// The overlay copies the k-th table of a tag in the sub-block's first
// directory over the k-th table of that tag in the block's first directory,
// when both have the same size. Offsets and sizes above 9,999,999 are not
// believed, and every directory, entry, source and destination must lie
// inside the block (a source inside its sub-block); anything else is left
// as it is. The copy is made in place, and running it again gives the same
// block.
#include "engine/sensor/CalibrationData.h"
#include "engine/sensor/LensTable.h"
#include "engine/sensor/RawImageRep.h"
#include "runtime/ByteStream.h"

#include <climits>
#include <cstring>
#include <vector>

namespace Nv::IC {

namespace {

constexpr uint32_t kTrailerMarker = 0x4E764331;
constexpr uint32_t kTrailerMaxEntries = 14;
constexpr uint64_t kTrailerEntryBytes = 12;
constexpr uint64_t kLimit = 9999999;
constexpr uint64_t kEntryBytes = 12;

struct SubBlock {
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct TableRef {
    uint64_t offset;
    uint64_t size;
};

// Where the 1082 and 1083 tables of the lens group come from (size 0: none).
struct OverlaySources {
    SubBlock for1082;
    SubBlock for1083;
};

OverlaySources FindSources(const ByteStream& block, uint32_t group) {
    OverlaySources found;
    const uint64_t n = block.Size();
    if (group == 0 || n < 12 || block.U32At(n - 4) != kTrailerMarker) return found;
    const uint32_t count = block.U32At(n - 12);
    if (count < 1 || count > kTrailerMaxEntries || n < 12 + kTrailerEntryBytes * count) return found;
    for (uint32_t k = 1; k <= count; ++k) {
        const uint64_t at = n - 12 - kTrailerEntryBytes * k;
        const uint32_t flags = block.U32At(at + 8);
        if ((flags & kLensGroupMask) != group || (flags & 3) != 1 || (flags & 0xC) == 0) continue;
        const SubBlock s{block.U32At(at), block.U32At(at + 4)};
        if (flags & 8) found.for1082 = s;  // later entries (nearer the start) win
        if (flags & 4) found.for1083 = s;
    }
    return found;
}

// The tables of tag `tag` in the first directory of a (sub-)block, in
// directory order, as the entries state them. False when the directory
// cannot be found; an entry outside the block ends the list.
bool FirstDirectoryTables(const ByteStream& block, uint16_t tag, uint32_t maxCount, std::vector<TableRef>& out) {
    out.clear();
    if (!block.HasAt(8, 4)) return false;
    const uint64_t dirOffset = block.U32At(8);
    if (dirOffset > kLimit) return false;
    const uint64_t dir = dirOffset & ~uint64_t(1);
    if (!block.HasAt(dir, 8)) return false;
    const uint32_t count = block.U16At(dir);
    if (count < 1 || count > maxCount) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = dir + 8 + kEntryBytes * i;
        if (!block.HasAt(at, kEntryBytes)) break;
        if (block.U16At(at) != tag) continue;
        out.push_back(TableRef{block.U32At(at + 8), block.U32At(at + 4)});
    }
    return true;
}

bool Believable(const TableRef& t, const ByteStream& within) {
    return t.size <= kLimit && t.offset <= kLimit && within.HasAt(t.offset, t.size);
}

void OverlayTag(uint8_t* data, const ByteStream& block, const SubBlock& source, uint16_t tag,
                std::vector<TableRef>& mainTables, std::vector<TableRef>& subTables) {
    if (source.size == 0 || !block.HasAt(source.offset, source.size)) return;
    const ByteStream sub = block.SubStream(source.offset, source.size);
    if (!FirstDirectoryTables(block, tag, 99, mainTables)) return;
    if (!FirstDirectoryTables(sub, tag, 999, subTables)) return;
    for (size_t k = 0; k < mainTables.size() && k < subTables.size(); ++k) {
        const TableRef& dst = mainTables[k];
        const TableRef& src = subTables[k];
        if (!Believable(dst, block) || !Believable(src, sub) || src.size != dst.size) continue;
        std::memmove(data + dst.offset, data + source.offset + src.offset, dst.size);
    }
}

}  // namespace

bool CRawImageRep::DecodeCalibrationData(CCalibrationData& data) {
    const CTag* tag = GetTagWithIDFromMakerNoteDirectory(kTagCalibData);
    if (!tag) return false;
    auto* block = static_cast<uint8_t*>(tag->m_Kind == kTagKindData ? tag->m_Data : nullptr);
    const uint32_t n = tag->m_Value;
    if (!block || n > INT_MAX) {
        data.SetData(nullptr, 0);
        return true;
    }

    try {
        const ByteStream stream(block, n, Endian::Little);
        const OverlaySources sources = FindSources(stream, LensGroupOf(GetCameraLensName()));
        std::vector<TableRef> mainTables, subTables;
        mainTables.reserve(99);
        subTables.reserve(999);
        OverlayTag(block, stream, sources.for1082, 1082, mainTables, subTables);
        OverlayTag(block, stream, sources.for1083, 1083, mainTables, subTables);
    } catch (const ByteStreamError&) {
        // Every read is checked before it is made; a malformed trailer only
        // ends the overlay.
    }

    data.SetData(block, static_cast<int>(n));
    return true;
}

}  // namespace Nv::IC
