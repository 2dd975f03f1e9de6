#pragma once
// CDirectoryEntry: one 12-byte TIFF directory entry (tag, type, count, value
// or offset) as read from a byte source, with the typed reads of its value or
// of the data it points to.
//
// The value word holds the entry's last four bytes. In a little-endian file
// they are kept as read (byte i of the field is bits 8i..8i+7 of the word).
// In a big-endian file SwapBytes converts the word to host order where it is
// a number: a single SHORT (in the low half), a single LONG or IFD, and every
// offset (data of more than four bytes); any other in-place data (bytes,
// several SHORTs, a single float, ...) keeps the bytes as stored, and GetData
// converts each element when it copies them out.
//
// Every offset and size taken from an entry is checked against the source's
// size in 64-bit arithmetic before anything is read; a range outside the
// source is a failed read (false), never a read out of bounds.
#include <cstdint>

class DataAccessor;

// Host byte order is little-endian on every platform the library is built
// for; the in-place value word relies on it.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the TIFF reader assumes a little-endian host");

// TIFF field types the reader names.
enum eTiffFieldType : uint16_t {
    kTiffTypeByte = 1,
    kTiffTypeAscii = 2,
    kTiffTypeShort = 3,
    kTiffTypeLong = 4,
    kTiffTypeRational = 5,
    kTiffTypeSByte = 6,
    kTiffTypeUndefined = 7,
    kTiffTypeSShort = 8,
    kTiffTypeSLong = 9,
    kTiffTypeSRational = 10,
    kTiffTypeFloat = 11,
    kTiffTypeDouble = 12,
    kTiffTypeIfd = 13,
};

// Element size by TIFF type 0..15 (the TIFF 6.0 sizes, with 13, the IFD
// type, as 4; 0 for types the reader does not know).
inline constexpr uint8_t kTiffTypeSize[16] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0};

struct RATIONAL {
    uint32_t numerator;
    uint32_t denominator;
};

// Reads n bytes at an absolute offset of the source: false when the range
// does not lie inside the source (or cannot be addressed by it) or the read
// fails. A zero-length read succeeds without touching the source.
bool ReadSourceRange(DataAccessor& source, uint64_t offset, void* buffer, uint64_t n);

class CDirectoryEntry {
public:
    virtual ~CDirectoryEntry() = default;

    // Takes the 12 bytes as stored (no conversion) and the source position
    // they were read at.
    void StreamIn(const uint8_t* bytes, uint32_t position);
    // Converts tag, type, count and (where it is a number) the value word of
    // an entry read from a big-endian file; see the file comment.
    void SwapBytes();

    // Only for SHORT and LONG: the value word (16-bit: its low half).
    bool GetValue(unsigned short& value) const;
    bool GetValue(unsigned& value) const;
    bool GetOffset(unsigned& offset) const { return GetValue(offset); }
    bool GetCount(unsigned& count) const;

    // Reads the 8 bytes of a single RATIONAL or SRATIONAL but reports no
    // value: it returns false and leaves `value` as the caller set it. The
    // container's frame information depends on rational EXIF values staying
    // unread (taking them would, among others, change the coding mode of
    // DNG files that carry CompressedBitsPerPixel).
    bool GetValue(DataAccessor& source, RATIONAL& value) const;

    // The text of the entry into a buffer of at least 256 bytes: four bytes
    // or less are copied from the value word (followed by a zero byte), longer
    // texts are read at the offset, at most 255 bytes, and terminated.
    bool GetString(DataAccessor& source, char* buffer) const;

    // count x element size, in 64 bits; 0 for an unknown type.
    uint64_t GetDataSize() const;

    // All elements into `buffer`, in host order when `convert` (a big-endian
    // file). Throws std::runtime_error for a null buffer or a type outside
    // 1..13. False for a count of 0, data that lie outside the source, more
    // data than `capacity` bytes, or a failed read.
    bool GetData(DataAccessor& source, void* buffer, bool convert, uint64_t capacity) const;
    // The same for a caller that sized `buffer` from GetDataSize().
    bool GetData(DataAccessor& source, void* buffer, bool convert) const;

    // The first element as an unsigned number (SHORT, LONG or IFD only),
    // from the value word or read at the offset; host order in either file.
    bool GetFirstElement(DataAccessor& source, bool bigEndian, uint32_t& value) const;

    // Element size of a TIFF type, 0 for types the reader does not know.
    static unsigned ElementSize(unsigned type);

    uint32_t m_Position = 0;  // source position the entry was read at
    uint16_t m_Tag = 0;
    uint16_t m_Type = 0;
    uint32_t m_Count = 0;
    uint32_t m_ValueOrOffset = 0;
    // 1 for the first IFD read, counting up along the chain and the SubIFDs;
    // 10 for entries of the EXIF IFD.
    uint32_t m_IFDNumber = 0;

private:
    // The entry's value word holds its data (it does not point to them).
    bool DataInPlace() const { return GetDataSize() <= 4; }
    // A single SHORT, LONG or IFD, which SwapBytes already put in host order.
    bool ValueConverted() const;
};
