#pragma once
// Test writer for TIFF-structured raw files: plain TIFF, TIFF whose MakerNote
// holds a capture header, and DNG. Written from the TIFF 6.0 / DNG layout
// alone, independently of the library's reader, so that a misreading of the
// format is not mirrored on both sides.
//
// A file is a chain of IFDs (TiffIfd). Every IFD may carry SubIFDs, an EXIF
// IFD, strips or tiles of image data and any field given as host values; the
// writer encodes everything in the chosen byte order, sorts each IFD's entries
// by tag (unless asked not to), keeps every IFD and every data block at an
// even offset, and puts values of four bytes or less into the entry itself.
//
// Layout of the written file, in this order:
//   header (8 bytes) | for each IFD of the chain, depth first:
//   IFD | its out-of-line field data | its strip/tile data |
//   its SubIFDs (each laid out the same way) | its EXIF IFD
// TiffLayout reports where every IFD landed, so tests can patch a written file
// into a corrupt one (loops, bad offsets) with PatchU16/PatchU32.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostrel_test {

class ByteWriter;

// TIFF field types.
enum TiffType : uint16_t {
    kTiffByte = 1,
    kTiffAscii = 2,
    kTiffShort = 3,
    kTiffLong = 4,
    kTiffRational = 5,
    kTiffSByte = 6,
    kTiffUndefined = 7,
    kTiffSShort = 8,
    kTiffSLong = 9,
    kTiffSRational = 10,
    kTiffFloat = 11,
    kTiffDouble = 12,
    kTiffIfdType = 13,
};

// Tag numbers the writers and tests use by name.
enum TiffTagId : uint16_t {
    kTagNewSubfileType = 254,
    kTagImageWidth = 256,
    kTagImageLength = 257,
    kTagBitsPerSample = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagImageDescription = 270,
    kTagMake = 271,
    kTagModel = 272,
    kTagStripOffsets = 273,
    kTagSamplesPerPixel = 277,
    kTagRowsPerStrip = 278,
    kTagStripByteCounts = 279,
    kTagTileWidth = 322,
    kTagTileLength = 323,
    kTagTileOffsets = 324,
    kTagTileByteCounts = 325,
    kTagSubIFDs = 330,
    kTagExifIFD = 34665,
    kTagMakerNote = 37500,
    kTagDNGVersion = 50706,
    kTagAsShotNeutral = 50728,
    kTagActiveArea = 50829,
};

// One field as the caller means it: host values, encoded by the writer.
struct TiffFieldValue {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;          // elements, as written into the entry
    std::vector<uint64_t> values;  // one per element (rationals: two per element)
    std::vector<uint8_t> bytes;  // BYTE/ASCII/UNDEFINED/SBYTE data, or raw data for other types
    bool raw = false;            // bytes are written as they are, whatever the type
    // Fields whose values are offsets the writer fills in once it knows them.
    enum Link { kNone, kStripOffsets, kSubIfds, kExif } link = kNone;
};

class TiffIfd {
public:
    TiffIfd& Byte(uint16_t tag, std::vector<uint8_t> v);
    TiffIfd& Short(uint16_t tag, std::vector<uint16_t> v);
    TiffIfd& Long(uint16_t tag, std::vector<uint32_t> v);
    TiffIfd& SLong(uint16_t tag, std::vector<int32_t> v);
    TiffIfd& Rational(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> v);
    TiffIfd& SRational(uint16_t tag, std::vector<std::pair<int32_t, int32_t>> v);
    TiffIfd& Float(uint16_t tag, std::vector<float> v);
    TiffIfd& Double(uint16_t tag, std::vector<double> v);
    // The text and its terminating zero byte.
    TiffIfd& Ascii(uint16_t tag, const std::string& text);
    TiffIfd& Undefined(uint16_t tag, std::vector<uint8_t> v);
    // Any type and declared count with data bytes written as given (already
    // in the file's byte order); for corrupt or unusual entries.
    TiffIfd& RawField(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> bytes);

    // Common image fields: NewSubfileType, ImageWidth, ImageLength (LONG),
    // BitsPerSample (one SHORT per sample), SamplesPerPixel, Photometric.
    TiffIfd& Image(uint32_t newSubfileType, uint32_t width, uint32_t height, uint16_t bitsPerSample,
                   uint16_t samplesPerPixel, uint16_t photometric);
    // Image data as strips: StripOffsets, RowsPerStrip, StripByteCounts (LONG).
    TiffIfd& Strips(std::vector<std::vector<uint8_t>> strips, uint32_t rowsPerStrip);
    // Image data as tiles: TileWidth, TileLength, TileOffsets, TileByteCounts.
    TiffIfd& Tiles(uint32_t tileWidth, uint32_t tileLength, std::vector<std::vector<uint8_t>> tiles);
    // SubIFDs (330, LONG): one offset in the entry, several as an array.
    TiffIfd& SubIfds(std::vector<TiffIfd> children);
    // ExifIFD (34665, LONG) pointing at this EXIF directory.
    TiffIfd& Exif(TiffIfd exif);
    // MakerNote (37500, UNDEFINED) holding the bytes of a capture header. The
    // header's own offsets count from its first byte, so it is copied as is.
    TiffIfd& MakerNote(std::vector<uint8_t> captureHeader);
    // DNG fields: DNGVersion (BYTE x 4), ActiveArea (top, left, bottom,
    // right as SHORT or LONG), AsShotNeutral (RATIONAL x 3).
    TiffIfd& DngVersion(uint8_t a = 1, uint8_t b = 4, uint8_t c = 0, uint8_t d = 0);
    TiffIfd& ActiveArea(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right, bool asShort = false);
    TiffIfd& AsShotNeutral(std::vector<std::pair<uint32_t, uint32_t>> neutral);

    // Entries are written in the order given instead of sorted by tag.
    TiffIfd& KeepOrder();
    // Writes this entry count instead of the real one (the entries written
    // stay the real ones).
    TiffIfd& DeclaredCount(uint16_t count);

    const std::vector<TiffFieldValue>& Fields() const { return mFields; }

private:
    friend class TiffWriter;
    TiffIfd& Add(TiffFieldValue f);

    std::vector<TiffFieldValue> mFields;
    std::vector<std::vector<uint8_t>> mStrips;  // strip or tile data
    std::vector<TiffIfd> mSubIfds;
    std::vector<TiffIfd> mExif;  // zero or one
    bool mKeepOrder = false;
    int mDeclaredCount = -1;
};

// Where the pieces of a written file lie (byte offsets from the start).
struct TiffLayout {
    struct Ifd {
        uint32_t offset = 0;      // the IFD's entry count
        uint32_t nextField = 0;   // its next-IFD offset field
        uint32_t entryCount = 0;  // entries actually written
        uint32_t stripData = 0;   // first strip or tile (0 when none)
    };
    std::vector<Ifd> ifds;  // in the order written (chain order, depth first)
};

class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian = false) : mBig(bigEndian) {}

    // The file with this IFD chain. `magic` replaces 42 for corrupt headers.
    std::vector<uint8_t> Write(const std::vector<TiffIfd>& chain, TiffLayout* layout = nullptr,
                               uint16_t magic = 42) const;

private:
    // Writes the IFD and everything hanging off it; returns the IFD's offset
    // and the position of its next-IFD field.
    static std::pair<uint32_t, size_t> EmitIfd(ByteWriter& w, const TiffIfd& ifd, TiffLayout* layout);

    bool mBig;
};

// Overwrite a value in an already written file, in the file's byte order.
void PatchU16(std::vector<uint8_t>& file, size_t offset, uint16_t v, bool bigEndian);
void PatchU32(std::vector<uint8_t>& file, size_t offset, uint32_t v, bool bigEndian);

// 16-bit samples in the given byte order, e.g. as strip data.
std::vector<uint8_t> Samples16(const std::vector<uint16_t>& samples, bool bigEndian);

}  // namespace ostrel_test
