#pragma once
// TiffAndExifAndGpsBinaryWriter: the metadata lists as one self-contained
// little-endian TIFF block, which the JPEG writer puts into its APP1 "Exif"
// segment and the JPEG 2000 writer into a uuid box.
//
// Block layout (offsets from byte 0, D = header plus value data, padded to an
// even length so that every directory starts on a word boundary as TIFF
// requires; E, G, Z the byte sizes of the EXIF, GPS and directory-0 tables,
// each 2 + 12 x entries):
//   0          "II", 42, offset of directory 0 (D + E + 4 + G + 4)
//   8          out-of-line values, each at a multiple of 8, zeros between
//   D          EXIF directory, then uint32 0
//   D + E + 4  GPS directory, then uint32 0
//   ...        directory 0 with ExifIFD (34665) = D and GPSInfo (34853) =
//              D + E + 4 among its entries, then the offset of the thumbnail
//              directory (just behind) when it has entries, else 0
//   ...        thumbnail directory and uint32 0, only when it has entries
// The EXIF and GPS directories and both pointers are always there.
//
// Records reach a directory by the kind of the list being written: EXIF (1)
// the EXIF directory, GPS (3) the GPS directory, TIFF (5) and GeoTIFF (7)
// directory 0; the JPEG writer fills the thumbnail directory itself
// (GetIfd1().AddItem, with its bytes from GetData().Add). An entry carries
// the value's own type and bytes, with nothing converted on the way unless a
// converter is registered for the tag. One is registered from the start:
// LensSpecification (42034), which the database keeps as FLOAT and EXIF
// readers expect as RATIONAL.
//
// The block is a valid TIFF structure whatever the database holds:
// - each directory's entries are in ascending tag order, as TIFF requires
//   (the lists' text order would put 33432 before 531); a tag added twice to
//   one directory is written once, with the value added last;
// - an entry's count is the number of elements its bytes hold (a value whose
//   count promises more bytes than it has is cut to what it has);
// - a text (ASCII) is written up to its first NUL and ends with exactly one
//   NUL, counted, whether the value was stored with none (a setter) or with
//   several (a file); an empty text is left out;
// - the storage grows as needed; values and directories are refused rather
//   than written with offsets or counts that would not fit their fields;
// - records with a key that is not a tag number of 0 to 65535, of a type
//   without an element size, without any element, or of a tag that locates
//   data in the source file (TiffFieldSerializerTags.h) are left out, as are
//   records written while no list of the four kinds is open. A value that is
//   not binary, or a key that is not a tag number, prints
//   "Unexpected data - not compatible with writer".
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "metadata/BinaryTiffSerializerConvert.h"
#include "metadata/MetaDataWriter.h"

namespace Nv::OstrelC {

class CBinaryMetaData;

// The block's header and out-of-line value data.
class BinaryData {
public:
    // The 8-byte header: "II", 42, and 0 for the offset of directory 0.
    BinaryData();

    // Copies n bytes to the next offset that is a multiple of 8 (zero bytes
    // in the gap) and returns that offset; nullopt, adding nothing, when the
    // block would outgrow 32-bit offsets.
    std::optional<std::uint32_t> Add(const std::uint8_t* bytes, std::size_t n);

    std::size_t Size() const { return m_Bytes.size(); }
    const std::vector<std::uint8_t>& GetBytes() const { return m_Bytes; }

private:
    std::vector<std::uint8_t> m_Bytes;
};

// One directory's entries.
class BinaryMeta {
public:
    struct Entry {
        std::uint16_t tag = 0;
        std::uint16_t type = 0;
        std::uint32_t count = 0;
        std::array<std::uint8_t, 4> value{}; // inline bytes or the offset, little-endian
    };

    // Adds the entry of a value: the tag, the value's type, the elements it
    // holds (TiffTags::HeldElements; a text up to its first NUL plus one
    // NUL); their bytes inline when they number 4 or fewer, else in data with
    // their offset. False, adding nothing, for a tag above 65535, a null
    // value, a value without elements, an empty text, missing or full data,
    // or a directory that already has 65535 entries.
    bool AddItem(unsigned tag, const CBinaryMetaData* value, BinaryData* data);

    // The entries as the block holds them: ascending by tag, a repeated tag
    // once with its last entry.
    std::vector<Entry> Sorted() const;

private:
    friend class TiffAndExifAndGpsBinaryWriter;
    void AddEntry(const Entry& entry) { m_Entries.push_back(entry); }

    std::vector<Entry> m_Entries;
};

class TiffAndExifAndGpsBinaryWriter : public CMetaDataWriter {
public:
    // An empty block; LensSpecification (42034) converted to RATIONAL.
    TiffAndExifAndGpsBinaryWriter();

    // Selects the directory for the list's kind (1 EXIF, 3 GPS, 5 and 7
    // directory 0): true. Other kinds: false, nothing selected.
    bool WriteListStart(const std::string& name, CMetaDataList& list) override;
    // Ends the list: no directory is selected until the next start. True.
    bool WriteListEnd(const std::string& name, CMetaDataList& list) override;
    // Adds the value's entry to the selected directory, through the tag's
    // converter when one is registered. False when the record is left out.
    bool Write(const std::string& listName, const std::string& key, CMetaDataBaseClass& value) override;

    // The block. Adds nothing to the writer, so it may be called again (after
    // more records, too).
    std::vector<std::uint8_t> GetBinaryFormat() const;

    // Registers a conversion applied to every later value of the tag.
    void SetConverter(std::uint32_t tag, MetaConverter converter) { m_Converters[tag] = converter; }

    BinaryData& GetData() { return m_Data; }
    BinaryMeta& GetIfd1() { return m_Ifd1; }

private:
    BinaryData m_Data;
    BinaryMeta m_Ifd0;
    BinaryMeta m_Exif;
    BinaryMeta m_Gps;
    BinaryMeta m_Ifd1;
    BinaryMeta* m_Current = nullptr;
    std::map<std::uint32_t, MetaConverter> m_Converters;
};

} // namespace Nv::OstrelC
