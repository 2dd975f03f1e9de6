/*
 * Parses one 12-byte directory entry and serves its value either from the value word or from the
 * byte source at the offset that word holds. StreamIn takes the four fields as little-endian
 * loads. For a big-endian file, SwapBytes must run after StreamIn and before any getter, so that
 * type, count and offsets are numbers. Every read at an offset goes through ReadSourceRange, which
 * checks the range in 64 bits before it positions the source. GetData and GetFirstElement then
 * convert the element bytes that SwapBytes left as stored.
 */
#include "container/DirectoryEntry.h"

#include "runtime/ByteStream.h"
#include "runtime/DataAccessor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }

// Reverses each element of `size` bytes in place.
void ReverseElements(uint8_t* data, uint64_t count, unsigned size) {
    // Each element is reversed on its own, so three SHORTs AB CD EF become BA DC FE. The index
    // product is 64-bit, so it cannot wrap for a large count.
    for (uint64_t i = 0; i < count; ++i) std::reverse(data + i * size, data + (i + 1) * size);
}

}  // namespace

bool ReadSourceRange(DataAccessor& source, uint64_t offset, void* buffer, uint64_t n) {
    if (n == 0) return true;
    if (!RangeInside(offset, n, source.GetSize())) return false;
    // The source addresses positions with a signed 32-bit offset; a negative
    // one would count back from the end.
    if (offset > static_cast<uint64_t>(INT32_MAX) || n > UINT32_MAX) return false;
    if (!source.SetOffset(static_cast<int32_t>(offset))) return false;
    return source.Read(buffer, static_cast<uint32_t>(n));
}

// Types 14 and 15 hit the table's zero entries, and any type of 16 or more also yields 0, so
// GetDataSize is 0 for every unknown type.
unsigned CDirectoryEntry::ElementSize(unsigned type) { return type < 16 ? kTiffTypeSize[type] : 0; }

// The count is widened before the multiply, so 0xFFFFFFFF DOUBLEs give about 34 GB rather than a
// wrapped 32-bit size.
uint64_t CDirectoryEntry::GetDataSize() const { return uint64_t(m_Count) * ElementSize(m_Type); }

bool CDirectoryEntry::ValueConverted() const {
    return m_Count == 1 && (m_Type == kTiffTypeShort || m_Type == kTiffTypeLong || m_Type == kTiffTypeIfd);
}

void CDirectoryEntry::StreamIn(const uint8_t* bytes, uint32_t position) {
    m_Position = position;
    m_Tag = LoadU16(bytes, Endian::Little);
    m_Type = LoadU16(bytes + 2, Endian::Little);
    m_Count = LoadU32(bytes + 4, Endian::Little);
    m_ValueOrOffset = LoadU32(bytes + 8, Endian::Little);
}

void CDirectoryEntry::SwapBytes() {
    m_Tag = Swap16(m_Tag);
    m_Type = Swap16(m_Type);
    // Count and type are swapped first because ValueConverted and DataInPlace below read them.
    m_Count = Swap32(m_Count);
    if (m_Count == 1 && m_Type == kTiffTypeShort) {
        // A single SHORT lies in the field's first two bytes, which the little-endian load put in
        // the low half. Reversing only that half yields the value, and the upper half keeps its
        // stored bytes.
        m_ValueOrOffset = (m_ValueOrOffset & 0xFFFF0000u) | Swap16(static_cast<uint16_t>(m_ValueOrOffset));
    } else if (ValueConverted() || !DataInPlace()) {
        m_ValueOrOffset = Swap32(m_ValueOrOffset);
    }
}

bool CDirectoryEntry::GetValue(unsigned short& value) const {
    if (m_Type != kTiffTypeShort && m_Type != kTiffTypeLong) return false;
    // For a LONG, only its low 16 bits are kept.
    value = static_cast<unsigned short>(m_ValueOrOffset);
    return true;
}

bool CDirectoryEntry::GetValue(unsigned& value) const {
    if (m_Type != kTiffTypeShort && m_Type != kTiffTypeLong) return false;
    value = m_ValueOrOffset;
    return true;
}

bool CDirectoryEntry::GetCount(unsigned& count) const {
    count = m_Count;
    return true;
}

bool CDirectoryEntry::GetValue(DataAccessor& source, RATIONAL& value) const {
    (void)value;
    if ((m_Type != kTiffTypeRational && m_Type != kTiffTypeSRational) || m_Count != 1) return false;
    uint8_t bytes[8];
    ReadSourceRange(source, m_ValueOrOffset, bytes, sizeof bytes);
    return false;
}

bool CDirectoryEntry::GetString(DataAccessor& source, char* buffer) const {
    if (m_Count == 0 || !buffer) return false;
    // Up to four characters lie in the value word. Its bytes are copied in stored order, which is
    // text order on the little-endian host.
    if (m_Count <= 4) {
        std::memcpy(buffer, &m_ValueOrOffset, 4);
        buffer[4] = 0;
        return true;
    }
    // Capping at 255 keeps the terminator at buffer[n] inside a 256-byte buffer. On a failed read
    // the buffer becomes an empty string instead.
    const uint32_t n = std::min<uint32_t>(m_Count, 255);
    const bool ok = ReadSourceRange(source, m_ValueOrOffset, buffer, n);
    buffer[ok ? n : 0] = 0;
    return ok;
}

bool CDirectoryEntry::GetData(DataAccessor& source, void* buffer, bool convert) const {
    return GetData(source, buffer, convert, UINT64_MAX);
}

bool CDirectoryEntry::GetData(DataAccessor& source, void* buffer, bool convert, uint64_t capacity) const {
    if (!buffer) throw std::runtime_error("Tiff:: GetData: data is null");
    if (m_Type == 0 || m_Type > kTiffTypeIfd)
        throw std::runtime_error("Tiff::GetData: Unknown element type: " + std::to_string(m_Type));
    const unsigned size = ElementSize(m_Type);
    if (m_Count == 0) return false;
    const uint64_t total = GetDataSize();
    // The capacity test comes before any copy, so the buffer is never written past capacity. The
    // two-argument overload passes UINT64_MAX and relies on the caller having sized the buffer.
    if (total > capacity) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    if (DataInPlace()) {
        // In-place data are at most four bytes, so copying total bytes never reads beyond the
        // value word.
        std::memcpy(out, &m_ValueOrOffset, total);
    } else if (!ReadSourceRange(source, m_ValueOrOffset, out, total)) {
        return false;
    }
    // Single SHORT, LONG and IFD values were already put in host order by SwapBytes, and 1-byte
    // elements have no order, so none of them is reversed.
    if (!convert || ValueConverted() || size == 1) return true;
    // Reversing each RATIONAL's 8 bytes as a whole would exchange numerator and denominator, so
    // each 4-byte half is reversed instead. For example, a count of 2 gives four reversals.
    if (m_Type == kTiffTypeRational || m_Type == kTiffTypeSRational)
        ReverseElements(out, m_Count * uint64_t(2), 4);  // numerator and denominator each
    else
        ReverseElements(out, m_Count, size);
    return true;
}

bool CDirectoryEntry::GetFirstElement(DataAccessor& source, bool bigEndian, uint32_t& value) const {
    if (m_Count == 0 || (m_Type != kTiffTypeShort && m_Type != kTiffTypeLong && m_Type != kTiffTypeIfd)) return false;
    if (ValueConverted()) {
        // A single SHORT keeps only its low half, because the upper half may hold the stored
        // padding bytes.
        value = m_Type == kTiffTypeShort ? (m_ValueOrOffset & 0xFFFFu) : m_ValueOrOffset;
        return true;
    }
    const unsigned size = ElementSize(m_Type);
    uint8_t bytes[4];
    // In-place elements, such as two SHORTs, are still in stored order, so they are loaded in the
    // file's order below. A read at the offset fetches only the first element's bytes.
    if (DataInPlace()) {
        std::memcpy(bytes, &m_ValueOrOffset, 4);
    } else if (!ReadSourceRange(source, m_ValueOrOffset, bytes, size)) {
        return false;
    }
    const Endian order = bigEndian ? Endian::Big : Endian::Little;
    value = size == 2 ? LoadU16(bytes, order) : LoadU32(bytes, order);
    return true;
}
