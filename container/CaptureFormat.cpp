// Reading and querying a capture-format directory; see CaptureFormat.h.
#include "container/CaptureFormat.h"

#include "container/CaptureTagTable.h"
#include "container/Descrambler.h"
#include "runtime/ByteStream.h"
#include "runtime/DataAccessor.h"
#include "runtime/Logger.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Compared with m_BigEndian in GetTagData. When the file's order matches the host's, tag data are
// returned exactly as read, with no swapping.
constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

// Reads n bytes at an absolute position after checking them against `bound`
// (and against what SetOffset can address). False instead of any read that
// would leave the source, and when the source reports a failure.
bool ReadAt(DataAccessor& source, uint64_t position, void* buffer, uint32_t n, uint64_t bound) {
    // SetOffset takes an int32_t, so a position above INT32_MAX is refused here rather than cast
    // to a different value.
    if (!RangeInside(position, n, bound) || position > static_cast<uint64_t>(INT32_MAX)) return false;
    // A zero-length read succeeds without moving or reading the source.
    if (n == 0) return true;
    return source.SetOffset(static_cast<int32_t>(position)) && source.Read(buffer, n);
}

// Which byte order a mark announces; false for anything but "IIII" / "MMMM".
bool ParseMark(const unsigned char* mark, bool& bigEndian) {
    // Only the first four bytes are compared, so the caller must supply at least four readable
    // bytes.
    if (std::memcmp(mark, "MMMM", 4) == 0) bigEndian = true;
    else if (std::memcmp(mark, "IIII", 4) == 0) bigEndian = false;
    else return false;
    return true;
}

Endian FileOrder(bool bigEndian) { return bigEndian ? Endian::Big : Endian::Little; }

// Where the fixed-layout header keeps each entry: a field is either a
// constant or the word at an offset of the header.
struct FlatField {
    bool fromWord;
    uint32_t n;  // the constant, or the word's offset
};
struct FlatEntry {
    uint32_t tag;
    uint32_t elementSize;
    FlatField dataSize;
    FlatField value;
};
constexpr FlatField Const(uint32_t v) { return {false, v}; }
constexpr FlatField Word(uint32_t at) { return {true, at}; }

// Each row becomes one RawCaptureTag. For example, ImageData {271, 2, Word(128), Word(124)} takes
// its data size from the header word at 128 and its data offset from the word at 124, and its
// element size 2 makes GetTagData swap 16-bit samples. SerialNumber uses constants, so its 16
// bytes lie inside the header at base + 20. The highest word offset is 152, and 152 + 4 = 156, so
// every Word read stays inside the 156-byte header.
constexpr FlatEntry kFlatEntries[] = {
    {256, 4, Const(4), Word(12)},        // Orientation
    {257, 4, Const(4), Word(16)},        // IntegrationTime
    {258, 1, Const(16), Const(20)},      // SerialNumber, inside the header
    {259, 4, Const(4), Word(36)},        // SensorType
    {260, 4, Const(4), Word(40)},        // CameraBaseISO
    {261, 4, Const(4), Word(44)},        // CameraCaptureISO
    {262, 4, Const(36), Const(48)},      // TransformMatrix, inside the header
    {263, 4, Const(12), Const(84)},      // GrayNormFactors, inside the header
    {264, 4, Const(4), Word(96)},        // ImageFrameWidth
    {265, 4, Const(4), Word(100)},       // ImageFrameHeight
    {266, 4, Const(4), Word(104)},       // ImageOffsetActiveLeft
    {267, 4, Const(4), Word(108)},       // ImageOffsetActiveTop
    {268, 4, Const(4), Word(112)},       // ImageActiveWidth
    {269, 4, Const(4), Word(116)},       // ImageActiveHeight
    {270, 4, Const(4), Word(120)},       // ImageDataScramble
    {271, 2, Word(128), Word(124)},      // ImageData
    {272, 4, Word(136), Word(132)},      // CalibData
    {274, 4, Const(4), Word(148)},       // TimeStamp
    {275, 4, Const(4), Word(152)},       // CaptureNumber
};

}  // namespace

CaptureFormat::CaptureFormat(unsigned base, unsigned limit) : m_CaptureBase(base), m_Limit(limit) {}

CaptureFormat::~CaptureFormat() = default;

// ReadTagDirectory and ReadFlatDirectory(source) replace the limit with the source's size. The
// limit set here governs only ReadFlatDirectory(header) and AddTag with fromFile.
void CaptureFormat::SetCapturefileOffset(unsigned base, unsigned limit) {
    m_CaptureBase = base;
    m_Limit = limit;
}

// A ByteStreamError raised while parsing becomes false. Any other exception passes through to the
// caller.
bool CaptureFormat::ReadTagDirectory(DataAccessor& source, unsigned directoryOffset) {
    try {
        return ReadDirectory(source, directoryOffset);
    } catch (const ByteStreamError&) {
        return false;
    }
}

bool CaptureFormat::ReadDirectory(DataAccessor& source, unsigned directoryOffset) {
    // The bound is reset before any check, so every following check uses the size of the source
    // actually passed in.
    m_Limit = source.GetSize();
    // Cleared first so that a failed read does not leave an earlier directory's next offset
    // behind.
    m_NextDirectory = 0;
    unsigned char header[kHeaderSize];
    if (!ReadAt(source, m_CaptureBase, header, kHeaderSize, m_Limit)) return false;
    // The bytes are copied before the mark is checked, so GetHeader shows them even when the mark
    // is refused.
    std::memcpy(m_Header, header, kHeaderSize);
    bool big = false;
    if (!ParseMark(header, big)) return false;
    m_BigEndian = big;

    ByteStream hs(header, kHeaderSize, FileOrder(big));
    // Skips the four-byte mark; the magic and the first-directory offset follow it.
    hs.Skip(4);
    const uint32_t magic = hs.U32();
    const uint32_t firstDirectory = hs.U32();
    // With this magic the 156-byte fixed header is re-read from the capture base, and
    // directoryOffset is ignored.
    if (magic == kMagicRawH) {
        m_TagCount = 0;
        return ReadFlatDirectory(source);
    }
    if (magic != kMagicRawT && magic != kMagicRawB && magic != kMagicRawC) return false;

    // The sum is taken in 64 bits so that it cannot wrap. For example, base 0xFFFFFF00 plus offset
    // 0x200 gives 0x100000100, which no 32-bit bound holds, so ReadAt refuses it.
    const uint64_t position = uint64_t(m_CaptureBase) + (directoryOffset ? directoryOffset : firstDirectory);
    unsigned char head[8];
    if (!ReadAt(source, position, head, sizeof head, m_Limit)) return false;
    ByteStream ds(head, sizeof head, FileOrder(big));
    // The count is read as signed, so a negative count fails the count < 1 test below instead of
    // becoming a huge unsigned number.
    int32_t count = ds.S32();
    const uint32_t next = ds.U32();
    // A count of 250 is logged and cut to 200, so at most 3200 bytes are read into the entries
    // buffer.
    if (count > static_cast<int32_t>(kMaxTags)) {
        Nv::Weftlib::LogError("Some Capturefile tags was skipped!\n");
        count = kMaxTags;
    }
    if (count < 1) return false;

    const uint32_t bytes = 16u * static_cast<uint32_t>(count);
    unsigned char entries[16 * kMaxTags];
    if (!ReadAt(source, position + 8, entries, bytes, m_Limit)) return false;
    // Cleared only after the entries were read. A failure before this point leaves the previously
    // held entries in place.
    m_TagCount = 0;
    ByteStream es(entries, bytes, FileOrder(big));
    for (int32_t i = 0; i < count; ++i) {
        RawCaptureTag e;
        e.tag = es.U32();
        e.elementSize = es.U32();
        e.dataSize = es.U32();
        e.value = es.U32();
        // One refused entry fails the whole directory, but the entries appended before it stay
        // counted.
        if (!AddCheckedTag(e)) return false;
    }
    // The next offset is stored even when the check below fails. Offset 0 (no next directory) is
    // checked as the capture base itself.
    m_NextDirectory = next;
    return uint64_t(m_CaptureBase) + next <= m_Limit;
}

bool CaptureFormat::ReadFlatDirectory(DataAccessor& source) {
    m_Limit = source.GetSize();
    unsigned char header[kFlatHeaderSize];
    if (!ReadAt(source, m_CaptureBase, header, kFlatHeaderSize, m_Limit)) return false;
    return ReadFlatDirectory(header);
}

// Offsets are checked against the current m_Limit, and the entries are appended to those already
// held, because the count is not cleared here. Calling this twice therefore adds every tag twice,
// and the later copies hide the earlier ones in lookups.
bool CaptureFormat::ReadFlatDirectory(const unsigned char* header) {
    if (!header) return false;
    bool big = false;
    if (!ParseMark(header, big)) return false;
    try {
        ByteStream s(header, kFlatHeaderSize, FileOrder(big));
        // A U32At outside the 156 bytes throws ByteStreamError, which the catch below turns into
        // false.
        if (s.U32At(4) != kMagicRawH) return false;
        m_BigEndian = big;
        // Only the first 12 bytes are kept as the header, matching the tag-directory layout.
        std::memcpy(m_Header, header, kHeaderSize);
        for (const FlatEntry& f : kFlatEntries) {
            const RawCaptureTag e{f.tag, f.elementSize, f.dataSize.fromWord ? s.U32At(f.dataSize.n) : f.dataSize.n,
                                  f.value.fromWord ? s.U32At(f.value.n) : f.value.n};
            if (!AddCheckedTag(e)) return false;
        }
    } catch (const ByteStreamError&) {
        return false;
    }
    return true;
}

// Used for every entry that comes from a file. AddTag(tag, elementSize, dataSize, value) skips the
// size checks.
bool CaptureFormat::AddCheckedTag(const RawCaptureTag& e) {
    if (m_TagCount >= kMaxTags) return false;
    // Sizes no source of this length can hold mark a broken directory. Where
    // an entry's data lie is not checked here: a truncated capture keeps its
    // directory, and a read of data that is not there fails at the read.
    if (e.dataSize > m_Limit || e.elementSize > m_Limit) return false;
    m_Tags[m_TagCount++] = e;
    return true;
}

bool CaptureFormat::AddTag(RawCaptureTag* entry, bool fromFile) {
    if (!entry) return false;
    if (!fromFile) return AddTag(entry->tag, entry->elementSize, entry->dataSize, entry->value);
    // The struct's bytes are taken as they lay in the file, and each 4-byte word is reloaded in
    // the directory's order. For example, a big-endian tag word stored as 00 00 01 0F becomes 271.
    unsigned char raw[sizeof(RawCaptureTag)];
    std::memcpy(raw, entry, sizeof raw);
    const Endian order = FileOrder(m_BigEndian);
    const RawCaptureTag e{LoadU32(raw, order), LoadU32(raw + 4, order), LoadU32(raw + 8, order),
                          LoadU32(raw + 12, order)};
    return AddCheckedTag(e);
}

bool CaptureFormat::AddTag(unsigned tag, unsigned elementSize, unsigned dataSize, unsigned value) {
    if (m_TagCount >= kMaxTags) return false;
    m_Tags[m_TagCount++] = RawCaptureTag{tag, elementSize, dataSize, value};
    return true;
}

// The search runs backward, so when one tag number occurs twice, the entry appended last is found.
const RawCaptureTag* CaptureFormat::GetTag(unsigned tag) const {
    for (unsigned i = m_TagCount; i-- > 0;)
        if (m_Tags[i].tag == tag) return &m_Tags[i];
    return nullptr;
}

RawCaptureTag* CaptureFormat::GetTag(unsigned tag) {
    // Returns a writable pointer into m_Tags, through which SetTag overwrites the entry in place.
    return const_cast<RawCaptureTag*>(static_cast<const CaptureFormat*>(this)->GetTag(tag));
}

unsigned CaptureFormat::GetValue(unsigned tag) const {
    const RawCaptureTag* e = GetTag(tag);
    // A stored value of 0 cannot be told from an absent tag here; the bool overloads can tell them
    // apart.
    return e ? e->value : 0;
}

bool CaptureFormat::GetValue(unsigned tag, unsigned& value) const {
    const RawCaptureTag* e = GetTag(tag);
    if (!e) return false;
    value = e->value;
    return true;
}

bool CaptureFormat::GetValue(unsigned tag, float& value) const {
    const RawCaptureTag* e = GetTag(tag);
    if (!e) return false;
    // The value word is taken as float bits; for example, 0x3F800000 gives 1.0f.
    std::memcpy(&value, &e->value, sizeof value);
    return true;
}

unsigned CaptureFormat::GetDataSize(unsigned tag) const {
    const RawCaptureTag* e = GetTag(tag);
    return e ? e->dataSize : 0;
}

bool CaptureFormat::GetTagData(DataAccessor& source, unsigned tag, unsigned char* buffer, int length) const {
    const RawCaptureTag* e = GetTag(tag);
    // A negative length is refused before the cast to unsigned, so -1 cannot become 0xFFFFFFFF.
    if (!e || length < 0) return false;
    // For example, length 100 with a data size of 64 reads 64 bytes.
    const uint32_t n = std::min(static_cast<uint32_t>(length), e->dataSize);
    // Nothing to read: this succeeds even with a null buffer.
    if (n == 0) return true;
    if (!buffer) return false;
    // The bound is the source's size now, not m_Limit, and the position is formed in 64 bits as in
    // ReadDirectory.
    if (!ReadAt(source, uint64_t(m_CaptureBase) + e->value, buffer, n, source.GetSize())) return false;

    if (m_BigEndian == kHostBigEndian) return true;
    if (e->elementSize == 4) {
        // Trailing bytes that do not fill a whole element stay as read. For example, n = 10 with
        // element size 4 swaps bytes 0–7 and leaves bytes 8 and 9.
        for (uint32_t i = 0; i + 4 <= n; i += 4) {
            std::swap(buffer[i], buffer[i + 3]);
            std::swap(buffer[i + 1], buffer[i + 2]);
        }
    } else if (e->elementSize == 2) {
        for (uint32_t i = 0; i + 2 <= n; i += 2) std::swap(buffer[i], buffer[i + 1]);
    }
    return true;
}

bool CaptureFormat::SetTag(unsigned tag, unsigned value, unsigned dataSize, unsigned elementSize) {
    // Overwrites the entry GetTag finds, the last one with that number, without any size checks.
    if (RawCaptureTag* e = GetTag(tag)) {
        e->value = value;
        e->dataSize = dataSize;
        e->elementSize = elementSize;
        return true;
    }
    return AddTag(tag, elementSize, dataSize, value);
}

bool CaptureFormat::SetTag(unsigned tag, float value) {
    unsigned bits;
    std::memcpy(&bits, &value, sizeof bits);
    return SetTag(tag, bits, 4, 4);
}

unsigned CaptureFormat::bswap(unsigned value, bool swap) {
    if (!swap) return value;
    // For example, 0x11223344 becomes 0x44332211.
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// Swaps exactly when the directory was read as big-endian, whatever the host's order.
unsigned CaptureFormat::bswap(unsigned value) const { return bswap(value, m_BigEndian); }

void CaptureFormat::GetTagName(char* buffer, unsigned size, unsigned tag) {
    if (!buffer || size == 0) return;
    // snprintf cuts the name to size - 1 characters and always writes the terminating zero.
    std::snprintf(buffer, size, "%s", CaptureTagName(tag));
}

int CaptureFormat::GetTagValueType(unsigned tag) { return CaptureTagValueType(tag); }

void CaptureFormat::DescrampleAndByteSwap(unsigned short* samples, unsigned count, unsigned key, bool bigEndian) {
    DescrambleSamples(samples, count, key, bigEndian, GetScrambleBitSets(eScrambleVariant::Standard));
}

void CaptureFormat::DescrampleAltAndByteSwap(unsigned short* samples, unsigned count, unsigned key, bool bigEndian) {
    DescrambleSamples(samples, count, key, bigEndian, GetScrambleBitSets(eScrambleVariant::Alternate));
}

void CaptureFormat::ByteSwapImageData(unsigned short* samples, unsigned count, bool swap) {
    ByteSwapSamples(samples, count, swap);
}
