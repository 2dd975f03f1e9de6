// Walking the directories of a TIFF-structured file and looking entries up.
#include "container/TIFFRGBFile.h"

#include "runtime/ByteStream.h"
#include "runtime/DataAccessor.h"

#include <algorithm>

namespace {

constexpr uint16_t kLittleEndianMark = 0x4949;  // "II"
constexpr uint16_t kTiffMagic = 42;
// A TIFF directory entry holds a tag and a type of two bytes each, then an element count and a
// value-or-offset word of four bytes each.
constexpr unsigned kEntrySize = 12;
// Entry count, the largest directory the reader accepts, next-IFD offset.
constexpr unsigned kMaxIFDBytes = 2 + CTIFFRGBFile::kMaxEntries * kEntrySize + 4;

}  // namespace

// The block buffer gets its final size here, 2 + 256 * 12 + 4 = 3078 bytes, which is more than any
// accepted directory needs, so the reads never resize it.
CTIFFRGBFile::CTIFFRGBFile() : m_IFDBlock(kMaxIFDBytes) {}

CTIFFRGBFile::~CTIFFRGBFile() = default;

bool CTIFFRGBFile::OpenFile(DataAccessor* source, TIFFImageInfo* info) {
    // The package offset is reset for each file. The description is filled only when the walk
    // succeeds.
    m_TiffFormatOffset = 0;
    m_Accessor = source;
    m_ImageInfo = info;
    if (!ReadTagDirectory(true)) return false;
    if (info) GetImageInfo(info);
    return true;
}

void CTIFFRGBFile::DeleteTagDirectory() {
    // Only the count is reset, so old records stay in m_Entries but out of reach. The byte order
    // stays until the next header is read.
    m_EntryCount = 0;
    m_SearchTag = 0;
    m_SearchPosition = 0;
    m_FullImageIFD = m_PreviewIFD = m_ThumbnailIFD = 0;
}

bool CTIFFRGBFile::ReadTagDirectory(bool withExif) {
    DeleteTagDirectory();
    if (!m_Accessor) return false;
    uint8_t header[4];
    if (!ReadSourceRange(*m_Accessor, 0, header, sizeof header)) return false;
    // Any byte-order word other than "II" means a big-endian file.
    m_BigEndian = LoadU16(header, Endian::Little) != kLittleEndianMark;
    if (LoadU16(header + 2, m_BigEndian ? Endian::Big : Endian::Little) != kTiffMagic) return false;
    return TraverseTagDirectory(withExif);
}

bool CTIFFRGBFile::AlreadyVisited(uint32_t offset) const {
    return std::find(m_Visited, m_Visited + m_VisitedCount, offset) != m_Visited + m_VisitedCount;
}

bool CTIFFRGBFile::TraverseTagDirectory(bool withExif) {
    if (!m_Accessor) return false;
    const Endian order = m_BigEndian ? Endian::Big : Endian::Little;
    uint8_t word[4];
    if (!ReadSourceRange(*m_Accessor, 4, word, sizeof word)) return false;
    uint32_t next = LoadU32(word, order);
    // The first-IFD offset sits at byte 4. Zero or the kNoIFDOffset marker means there is no
    // directory, and the file is refused.
    if (next == 0 || next == kNoIFDOffset) return false;

    m_SubIFDCount = 0;
    m_VisitedCount = 0;
    m_FullImageIFD = m_PreviewIFD = m_ThumbnailIFD = 0;
    // IFDs are numbered from 1 in reading order, chain and SubIFDs in one sequence, so 0 can mean
    // "no IFD" in the roles.
    unsigned ifdNumber = 0;
    for (;;) {
        // A chain ends at offset 0 or at an IFD already read (a loop).
        if (next != 0 && !AlreadyVisited(next)) {
            // A 65th distinct directory refuses the whole file.
            if (m_VisitedCount == kMaxDirectories) return false;
            m_Visited[m_VisitedCount++] = next;
            // ReadIFD stores the next-IFD offset in `next` and may push this directory's SubIFDs,
            // so SubIFDs of SubIFDs are walked too.
            if (!ReadIFD(next, ++ifdNumber, next)) return false;
            continue;
        }
        // Then the SubIFDs noted so far, the last first. A zero offset ends
        // the walk like an empty list.
        next = 0;
        while (m_SubIFDCount > 0 && next == 0) {
            // Popping from the end makes the walk depth-first: a SubIFD's own chain and SubIFDs
            // are read before the SubIFDs noted earlier.
            const uint32_t sub = m_SubIFDs[--m_SubIFDCount];
            if (sub == 0) {
                m_SubIFDCount = 0;
                break;
            }
            if (!AlreadyVisited(sub)) next = sub;
        }
        if (next == 0) break;
    }
    // EXIF is read after the walk, so its entries come after all IFD entries in the table. Roles
    // are then chosen over the whole table.
    if (withExif && !ReadExifIFD()) return false;
    AssignRoles();
    return true;
}

void CTIFFRGBFile::ParseEntries(ByteStream& block, uint32_t firstPosition, unsigned count, unsigned ifdNumber,
                                int& subIFDSlot, uint32_t& subIFDCount) {
    for (unsigned i = 0; i < count; ++i) {
        if (m_EntryCount == kMaxEntries) {
            // The table is full: the rest of this directory is skipped (its
            // bytes must still be there, the next-IFD offset follows them).
            block.Skip(uint64_t(count - i) * kEntrySize);
            return;
        }
        // A block too short for its entries ends in a ByteStreamError, which both callers catch
        // and turn into false.
        const uint8_t* bytes = block.Take(kEntrySize);
        CDirectoryEntry& e = m_Entries[m_EntryCount];
        e.StreamIn(bytes, firstPosition + i * kEntrySize);
        e.m_IFDNumber = ifdNumber;
        if (m_BigEndian) e.SwapBytes();
        ++m_EntryCount;
        // The noted value word is the SubIFD offset itself when the count is 1, else the offset of
        // an offset array. subIFDSlot records where it went, or -1 when the list is full. When one
        // directory has several such tags, the last one wins.
        if (e.m_Tag == kTiffTagSubIFDs) {
            subIFDSlot = -1;
            if (m_SubIFDCount < kMaxSubIFDs) {
                subIFDSlot = static_cast<int>(m_SubIFDCount);
                m_SubIFDs[m_SubIFDCount++] = e.m_ValueOrOffset;
            }
            subIFDCount = e.m_Count;
        }
    }
}

bool CTIFFRGBFile::ReadIFD(uint32_t offset, unsigned ifdNumber, uint32_t& nextOffset) {
    const Endian order = m_BigEndian ? Endian::Big : Endian::Little;
    uint8_t countBytes[2];
    if (!ReadSourceRange(*m_Accessor, offset, countBytes, sizeof countBytes)) return false;
    const unsigned count = LoadU16(countBytes, order);
    // More than 256 entries can never fit in the block buffer, so such a directory is refused
    // outright.
    if (count > kMaxEntries) return false;

    // The entries and the next offset in one read; a directory cut short by
    // the end of the source is parsed as far as it goes, then refused.
    const uint64_t start = uint64_t(offset) + 2;
    const uint64_t wanted = uint64_t(count) * kEntrySize + 4;
    // The count read succeeded, so start lies inside the source and the subtraction cannot wrap.
    // With count 10 the block wants 124 bytes; if only 100 remain, eight entries parse and the
    // ninth throws.
    const uint64_t available = std::min<uint64_t>(wanted, m_Accessor->GetSize() - start);
    if (!ReadSourceRange(*m_Accessor, start, m_IFDBlock.data(), available)) return false;
    ByteStream block(m_IFDBlock.data(), available, order);

    int subIFDSlot = -1;
    uint32_t subIFDCount = 0;
    try {
        ParseEntries(block, static_cast<uint32_t>(start), count, ifdNumber, subIFDSlot, subIFDCount);
        // The next-IFD offset comes last in the block, so a block cut short here is refused too.
        nextOffset = block.U32();
    } catch (const ByteStreamError&) {
        return false;
    }

    // SubIFDs with several offsets point at an array of them: it replaces the
    // noted value, as far as the list has room.
    if (subIFDCount > 1 && subIFDSlot >= 0) {
        // Only as many offsets are read as the list has room for. For example, slot 2 with count
        // 12 gives n = 8, which fills slots 2 to 9 and sets the count to 10.
        const unsigned n = std::min<unsigned>(subIFDCount, kMaxSubIFDs - subIFDSlot);
        uint8_t words[4 * kMaxSubIFDs];
        if (!ReadSourceRange(*m_Accessor, m_SubIFDs[subIFDSlot], words, uint64_t(n) * 4)) return false;
        for (unsigned k = 0; k < n; ++k) m_SubIFDs[subIFDSlot + k] = LoadU32(words + 4 * k, order);
        m_SubIFDCount = subIFDSlot + n;
    }
    return true;
}

bool CTIFFRGBFile::ReadExifIFD() {
    // This takes the last ExifIFD entry read, and it also resets the FindNextTag search state.
    const CDirectoryEntry* pointer = FindTag(kTiffTagExifIFD);
    if (!pointer) return true;
    uint32_t offset = 0;
    if (!pointer->GetFirstElement(*m_Accessor, m_BigEndian, offset)) return false;
    const Endian order = m_BigEndian ? Endian::Big : Endian::Little;
    uint8_t countBytes[2];
    if (!ReadSourceRange(*m_Accessor, offset, countBytes, sizeof countBytes)) return false;
    // Only the entries the table has room for are read.
    const unsigned count = std::min<unsigned>(LoadU16(countBytes, order), kMaxEntries - m_EntryCount);
    const uint64_t start = uint64_t(offset) + 2;
    const uint64_t wanted = uint64_t(count) * kEntrySize;
    // The EXIF IFD's next-IFD offset is neither read nor followed.
    const uint64_t available = std::min<uint64_t>(wanted, m_Accessor->GetSize() - start);
    if (!ReadSourceRange(*m_Accessor, start, m_IFDBlock.data(), available)) return false;
    ByteStream block(m_IFDBlock.data(), available, order);
    int subIFDSlot = -1;
    uint32_t subIFDCount = 0;
    const unsigned subIFDsBefore = m_SubIFDCount;
    try {
        ParseEntries(block, static_cast<uint32_t>(start), count, kExifIFDNumber, subIFDSlot, subIFDCount);
    } catch (const ByteStreamError&) {
        return false;
    }
    m_SubIFDCount = subIFDsBefore;  // the walk is over; EXIF SubIFDs are not followed
    return true;
}

void CTIFFRGBFile::AssignRoles() {
    unsigned fallback = 0;
    // The scan runs backwards and later assignments overwrite earlier ones, so the earliest IFD
    // wins for kinds 0 and 65537. For kind 1, the latest IFD fills an empty thumbnail role and the
    // next one an empty preview role.
    for (unsigned i = m_EntryCount; i-- > 0;) {
        const CDirectoryEntry& e = m_Entries[i];
        if (e.m_Tag != kTiffTagNewSubfileType) continue;
        unsigned kind = 0;
        if (!e.GetValue(kind)) continue;
        const unsigned ifd = e.m_IFDNumber;
        const CDirectoryEntry* spp = FindTag(kTiffTagSamplesPerPixel, ifd);
        if (!spp) {
            // The latest kind-0 IFD without SamplesPerPixel is remembered. It becomes the full
            // image only when no role is found.
            if (kind == 0 && fallback == 0) fallback = ifd;
            continue;
        }
        unsigned short samples = 0;
        if (!spp->GetValue(samples)) continue;
        if (kind == 0 && samples == 1) {
            m_FullImageIFD = ifd;
        } else if (kind == 0 && samples == 3) {
            m_PreviewIFD = ifd;
        } else if (kind == 65537 && samples == 3) {
            m_ThumbnailIFD = ifd;
        } else if (kind == 1 && samples == 3) {
            if (m_ThumbnailIFD == 0) m_ThumbnailIFD = ifd;
            else if (m_PreviewIFD == 0) m_PreviewIFD = ifd;
        }
    }
    if (m_PreviewIFD == 0 && m_ThumbnailIFD == 0 && m_FullImageIFD == 0) m_FullImageIFD = fallback;
    if (m_ThumbnailIFD != 0 && m_PreviewIFD == 0) {
        m_PreviewIFD = m_ThumbnailIFD;
        m_ThumbnailIFD = 0;
    }
}

CDirectoryEntry* CTIFFRGBFile::FindTag(unsigned short tag) {
    // This starts the search that FindNextTag continues. m_SearchPosition holds the index found,
    // or 0 when nothing matches, which leaves FindNextTag nothing to find.
    m_SearchTag = tag;
    m_SearchPosition = 0;
    for (unsigned i = m_EntryCount; i-- > 0;) {
        if (m_Entries[i].m_Tag == tag) {
            m_SearchPosition = i;
            return &m_Entries[i];
        }
    }
    return nullptr;
}

CDirectoryEntry* CTIFFRGBFile::FindNextTag() {
    // The search continues below the last match, so repeated calls give older entries of the tag.
    // A match at index 0 or a failed search ends it.
    for (unsigned i = m_SearchPosition; i-- > 0;) {
        if (m_Entries[i].m_Tag == m_SearchTag) {
            m_SearchPosition = i;
            return &m_Entries[i];
        }
    }
    m_SearchPosition = 0;
    return nullptr;
}

CDirectoryEntry* CTIFFRGBFile::FindTag(unsigned short tag, unsigned ifd) {
    for (unsigned i = m_EntryCount; i-- > 0;)
        if (m_Entries[i].m_Tag == tag && m_Entries[i].m_IFDNumber == ifd) return &m_Entries[i];
    return nullptr;
}
