#pragma once
// CaptureFormat: one capture-format directory, i.e. the capture settings of
// one exposure frame of an XRQ raw file.
//
// File layout (all words unsigned 32-bit in the file's byte order; every
// offset counts from the capture base, the file position of the header):
//   header, 12 bytes: "IIII" (little-endian) or "MMMM" (big-endian), the
//     layout magic ('RawT', 'RawB', 'RawC' for a tag directory, 'RawH' for the
//     fixed-layout header), the offset of the first tag directory;
//   tag directory: signed entry count, offset of the next (second frame's)
//     directory or 0, then `count` entries of 16 bytes: tag number, element
//     size, data size, and the value itself or the offset of the data;
//   'RawH': a 156-byte header with fixed fields that map onto tags 256..275.
//
// The entries are kept converted to host order; lookups go from the last
// entry to the first, so a later duplicate hides an earlier one.
//
// Untrusted input: every offset and size taken from the file is checked in
// 64-bit arithmetic against the source before it is used. A directory is
// refused (false) when its header or its entries lie outside the source, or
// when an entry declares a data size or element size larger than the whole
// source. An entry whose data block lies (partly) past the end of the source
// is kept, so that a truncated file still opens; a read of tag data that
// would leave the source, or that the source reports as failed, is refused
// (false) at the read. A file source reports a short read by throwing
// std::runtime_error, which passes through to the caller; nothing here
// throws on its own. After a refusal the object stays usable.
//
// The writer half (WriteHeader, WriteTagDirectory, BuildTagBuffer) always
// writes little-endian data, matching the "IIII" mark WriteHeader writes.
#include <cstdint>
#include <memory>

class DataAccessor;

// One directory entry, in host order.
struct RawCaptureTag {
    uint32_t tag;
    uint32_t elementSize;  // element width of the data, for byte-order conversion
    uint32_t dataSize;     // bytes of data
    uint32_t value;        // the value of a scalar tag, else the data's offset from the capture base
};
static_assert(sizeof(RawCaptureTag) == 16, "a directory entry is 16 bytes");

class CaptureFormat {
public:
    static constexpr unsigned kMaxTags = 200;
    static constexpr unsigned kHeaderSize = 12;
    static constexpr unsigned kFlatHeaderSize = 156;
    static constexpr uint32_t kMagicRawT = 0x52617754;
    static constexpr uint32_t kMagicRawB = 0x52617742;
    static constexpr uint32_t kMagicRawC = 0x52617743;
    static constexpr uint32_t kMagicRawH = 0x52617748;

    // Empty directory with the given capture base and bound.
    explicit CaptureFormat(unsigned base = 0, unsigned limit = 0);
    virtual ~CaptureFormat();

    void SetCapturefileOffset(unsigned base, unsigned limit);

    // Reads the header at the capture base and then one directory: the one at
    // `directoryOffset`, or the header's first one when that is 0 (a 'RawH'
    // header is read instead when the magic says so). The bound becomes the
    // source's size. More than 200 entries: the first 200 are kept, the error
    // "Some Capturefile tags was skipped!\n" is logged, and the read goes on.
    // False for a wrong mark or magic, a count below 1, a directory, entries
    // or next offset outside the source, an entry whose data size or element
    // size exceed the source's size, or a failed read.
    bool ReadTagDirectory(DataAccessor& source, unsigned directoryOffset);

    // Reads the 156-byte fixed header at the capture base (the bound becomes
    // the source's size) and adds its entries.
    bool ReadFlatDirectory(DataAccessor& source);
    // The same from 156 bytes in memory, which must begin with a valid mark
    // and the 'RawH' magic; offsets are checked against the current bound.
    bool ReadFlatDirectory(const unsigned char* header);

    // Appends an entry. With `fromFile` the entry's 16 bytes are in the file's
    // byte order: they are converted, and the entry is refused when its data
    // size or element size exceed the bound (where its data lie is checked
    // only when they are read). False when 200 entries are in use or the
    // entry is refused (it is not added then).
    bool AddTag(RawCaptureTag* entry, bool fromFile);
    // Appends an entry as given, without checks.
    bool AddTag(unsigned tag, unsigned elementSize, unsigned dataSize, unsigned value);

    // The last entry with that number, or null.
    RawCaptureTag* GetTag(unsigned tag);
    const RawCaptureTag* GetTag(unsigned tag) const;
    // The value word, 0 when absent.
    unsigned GetValue(unsigned tag) const;
    // Store the value word (as integer or as float bits); false and the
    // output untouched when absent.
    bool GetValue(unsigned tag, unsigned& value) const;
    bool GetValue(unsigned tag, float& value) const;
    // The data size, 0 when absent.
    unsigned GetDataSize(unsigned tag) const;

    // Reads the tag's data at capture base + the entry's offset into `buffer`:
    // min(length, data size) bytes, converted to host order per element
    // (element size 2 or 4; other sizes stay as read). Only what was read is
    // converted and nothing beyond it is written. False when the tag is
    // absent, `length` is negative, the bytes lie outside the source or the
    // read fails.
    bool GetTagData(DataAccessor& source, unsigned tag, unsigned char* buffer, int length) const;

    // Overwrites the last entry with that number, or appends one; false only
    // when a new entry does not fit.
    bool SetTag(unsigned tag, unsigned value, unsigned dataSize, unsigned elementSize);
    bool SetTag(unsigned tag, float value);  // float bits, data size 4, element size 4

    static unsigned bswap(unsigned value, bool swap);
    unsigned bswap(unsigned value) const;  // swaps when the directory is big-endian

    // The tag's name ("" when it has none), cut to fit `size` bytes with its
    // terminating zero.
    static void GetTagName(char* buffer, unsigned size, unsigned tag);
    // 0 none, 1 integer, 2 float, 3 time stamp, 4 binary, 5 string.
    static int GetTagValueType(unsigned tag);

    // Undo the two scramble variants of plain stored image data in place
    // (container/Descrambler.h describes the bit sets), key = capture time.
    static void DescrampleAndByteSwap(unsigned short* samples, unsigned count, unsigned key, bool bigEndian);
    static void DescrampleAltAndByteSwap(unsigned short* samples, unsigned count, unsigned key, bool bigEndian);
    static void ByteSwapImageData(unsigned short* samples, unsigned count, bool swap);

    // Writer half. WriteHeader empties the directory and writes "IIII",
    // `value` (the layout magic) and 0x0bad0bad as the first directory offset,
    // for the caller to patch. WriteTagDirectory writes count, next offset and
    // the entries. True when every write succeeded.
    bool WriteHeader(DataAccessor& target, unsigned value);
    bool WriteTagDirectory(DataAccessor& target) const;
    // A block of 8 + 16 x count bytes: count, a 0 next offset and the entries
    // last first; `size` receives its length.
    std::unique_ptr<unsigned char[]> BuildTagBuffer(unsigned& size) const;

    bool IsBigEndian() const { return m_BigEndian; }
    unsigned GetTagCount() const { return m_TagCount; }
    const RawCaptureTag* GetTags() const { return m_Tags; }
    unsigned GetCaptureBase() const { return m_CaptureBase; }
    unsigned GetLimit() const { return m_Limit; }
    unsigned GetNextDirectory() const { return m_NextDirectory; }
    void SetNextDirectory(unsigned offset) { m_NextDirectory = offset; }
    const unsigned char* GetHeader() const { return m_Header; }

private:
    bool AddCheckedTag(const RawCaptureTag& entry);
    bool ReadDirectory(DataAccessor& source, unsigned directoryOffset);

    unsigned char m_Header[kHeaderSize] = {};
    bool m_BigEndian = false;
    RawCaptureTag m_Tags[kMaxTags] = {};
    unsigned m_TagCount = 0;
    unsigned m_CaptureBase = 0;
    unsigned m_Limit = 0;
    unsigned m_NextDirectory = 0;
};

// Prints every entry's name, with the data size of 271 and the values of
// 617, 620 and 1024, one line per entry, to standard output.
void print_capture_format(CaptureFormat* format);
