// The line index of the container reader: reading it at open time, the DNG
// tile table kept in the same buffer, the storage orders of the lines and the
// stored length of a line; see CaptureFile.h.
#include "container/CaptureFile.h"

#include "runtime/ByteStream.h"
#include "runtime/DataAccessor.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

// The index pointer values that are not buffers.
constexpr uintptr_t kNoBuffer = 0;
constexpr uintptr_t kNoIndexWanted = 1;

uintptr_t PointerValue(const unsigned* p) { return reinterpret_cast<uintptr_t>(p); }

// Window jobs mark the lines they read while other jobs look at the same
// entries for line lengths: entries are read and written as relaxed atomics.
inline uint32_t Offset(unsigned* index, unsigned line) {
    return std::atomic_ref<unsigned>(index[line]).load(std::memory_order_relaxed) & CaptureFile::kLineOffsetMask;
}

// The line at a storage position of the split order (frame of 2v lines split
// at v; positions from 2v on hold the lines of the same number).
inline unsigned SplitLineAt(uint64_t position, uint64_t v) {
    if (position >= 2 * v) return static_cast<unsigned>(position);
    return static_cast<unsigned>(position % 2 == 0 ? position / 2 : 2 * v - 1 - position / 2);
}

inline uint64_t SplitPositionOf(uint64_t line, uint64_t v) {
    if (line >= 2 * v) return line;
    return line < v ? 2 * line : 2 * (2 * v - 1 - line) + 1;
}

// Decides the storage order from the offsets: sequential when they ascend in
// line order, split when they ascend in the split order of the first 2v
// lines and in line order after them, otherwise undecided (every length is
// then found by searching all offsets). Only an order in which every stored
// line is followed by the next larger offset is accepted, so the lengths it
// gives are those of the search.
eFileLineOrdering DecideOrdering(unsigned* index, unsigned lines, unsigned splitPos, bool secondFrame) {
    bool ascending = true;
    for (unsigned i = 1; i < lines && ascending; ++i) ascending = Offset(index, i) > Offset(index, i - 1);
    if (ascending) return secondFrame ? kLineOrderSequentialDual : kLineOrderSequential;

    const uint64_t v = splitPos;
    if (v == 0 || 2 * v > lines) return kLineOrderUndecided;
    for (uint64_t p = 1; p < lines; ++p)
        if (Offset(index, SplitLineAt(p, v)) <= Offset(index, SplitLineAt(p - 1, v))) return kLineOrderUndecided;
    return kLineOrderSplit;
}

}  // namespace

bool CaptureFile::LineIndexUsable() const {
    const uintptr_t p = PointerValue(m_LineIndex);
    if (p == kNoBuffer || p == kNoIndexWanted || m_TileTableReady) return false;
    const uint64_t entries = uint64_t{m_FrameHeight} * (HasSecondFrame() ? 2 : 1);
    return entries <= kLineIndexEntries && m_LineIndex[0] != kNoLineIndex;
}

bool CaptureFile::ReadLineIndex() {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    const uintptr_t p = PointerValue(m_LineIndex);
    m_TileTableReady = false;
    if (p != kNoBuffer && p != kNoIndexWanted) m_LineIndex[0] = kNoLineIndex;

    const bool compressed = CompressMode(m_ImageFormat) != 0;
    const bool captureKind = m_ContainerKind == kContainerXRQ || m_ContainerKind == kContainerTiffCapture;
    if (m_ContainerKind == kContainerDNG && m_ImageFormat == kImageFormatLosslessJpeg) {
        // The tiles' table goes where the line index would; a frame whose
        // table cannot be read stays open and fails when it is decoded.
        if (p != kNoBuffer && p != kNoIndexWanted && m_Accessor) ReadTileTable();
        return true;
    }
    // A compressed frame needs an index; a plain one of a capture file has
    // one when it carries tag 540; other plain frames have none.
    const bool wanted = compressed || (captureKind && m_CaptureFormat[0]->GetTag(540) != nullptr);
    if (!wanted) return true;

    if (p == kNoBuffer) return false;
    if (p == kNoIndexWanted) return true;
    if (!m_Accessor) return false;

    // One 4-byte entry per line of each frame, and all of them must fit the
    // lent buffer.
    const bool second = captureKind && HasSecondFrame();
    const uint64_t lines = m_FrameHeight;
    if (lines * (second ? 2 : 1) > kLineIndexEntries) return false;
    const uint64_t n = 4 * lines;

    if (m_ContainerKind == kContainerHeaderless) {
        // The index follows the 4-byte header at byte n (only a client that
        // turned the format compressed gets here).
        if (!ReadAt(n, m_LineIndex, static_cast<uint32_t>(n))) return false;
        ClearReadMarks(static_cast<unsigned>(lines));
        return true;
    }
    if (!captureKind) return false;

    const CaptureFormat& first = *m_CaptureFormat[0];
    if (!first.GetTag(540) || first.GetDataSize(540) != n) return false;
    if (!first.GetTagData(*m_Accessor, 540, reinterpret_cast<unsigned char*>(m_LineIndex), static_cast<int>(n)))
        return false;
    if (second) {
        const CaptureFormat& other = *m_CaptureFormat[1];
        if (!other.GetTag(540) || other.GetDataSize(540) != n) return false;
        if (!other.GetTagData(*m_Accessor, 540, reinterpret_cast<unsigned char*>(m_LineIndex + lines),
                              static_cast<int>(n)))
            return false;
    }
    ClearReadMarks(static_cast<unsigned>(lines * (second ? 2 : 1)));
    return true;
}

void CaptureFile::ClearReadMarks(unsigned entries) {
    // The read mark belongs to this reader's own bookkeeping: a file that
    // stores it would have its lines skipped by the window reader while the
    // engine, which takes offsets without it, decodes them. Both roads read
    // every line of a freshly opened file.
    for (unsigned i = 0; i < entries; ++i) m_LineIndex[i] &= kLineOffsetMask;
}

bool CaptureFile::ReadTileTable() {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    const unsigned ifd = m_TiffFile->GetFullImageIFD() ? m_TiffFile->GetFullImageIFD() : 1;
    const CDirectoryEntry* offsets = m_TiffFile->FindTag(kTiffTagTileOffsets, ifd);
    const CDirectoryEntry* counts = m_TiffFile->FindTag(325, ifd);
    const uint64_t tiles = m_TileCount;
    if (!offsets || !counts || tiles == 0 || offsets->m_Count != tiles || counts->m_Count != tiles) return false;
    if (2 * tiles > kLineIndexEntries || m_TileWidth == 0 || m_TileLength == 0) return false;

    const bool big = m_TiffFile->IsBigEndian();
    std::vector<uint8_t> values;
    auto readInto = [&](const CDirectoryEntry* e, unsigned* target) {
        const unsigned size = CDirectoryEntry::ElementSize(e->m_Type);
        if ((e->m_Type != kTiffTypeShort && e->m_Type != kTiffTypeLong) || size == 0) return false;
        values.assign(tiles * size, 0);
        if (!e->GetData(*m_Accessor, values.data(), big, values.size())) return false;
        ByteStream s(values.data(), values.size(), Endian::Little);  // host order after conversion
        for (uint64_t i = 0; i < tiles; ++i) target[i] = size == 2 ? s.U16() : s.U32();
        return true;
    };
    if (!readInto(offsets, m_LineIndex) || !readInto(counts, m_LineIndex + tiles)) {
        m_LineIndex[0] = kNoLineIndex;
        return false;
    }
    m_TileTableReady = true;
    return true;
}

unsigned CaptureFile::CompressedLineLength(unsigned line, eFileLineOrdering& ordering, unsigned* index,
                                           unsigned lines, unsigned splitPos, unsigned dataSize, bool secondFrame) {
    if (!index || line >= lines) return 0;
    if (ordering == kLineOrderUndecided && line == 0) ordering = DecideOrdering(index, lines, splitPos, secondFrame);

    const uint64_t f = Offset(index, line);
    if (f >= dataSize) return 0;
    uint64_t next = dataSize;
    switch (ordering) {
    case kLineOrderSequential:
    case kLineOrderSequentialDual:
        // Offsets ascend in line order: the next line's is the next larger one.
        if (line + 1 < lines) next = Offset(index, line + 1);
        break;
    case kLineOrderSplit: {
        const uint64_t position = SplitPositionOf(line, splitPos) + 1;
        if (position < lines) next = Offset(index, SplitLineAt(position, splitPos));
        break;
    }
    default:
        // Irregular order: the line ends where the nearest later line begins.
        for (unsigned i = 0; i < lines; ++i) {
            const uint64_t o = Offset(index, i);
            if (o > f && o < next) next = o;
        }
        break;
    }
    if (next <= f) return 0;
    if (next > dataSize) next = dataSize;
    return static_cast<unsigned>(next - f);
}
