// Binary TIFF block: exact bytes of small blocks worked by hand, placement of
// out-of-line values, directory order, the thumbnail directory, records that
// are left out, growth beyond small storage, and an independent reading of a
// block by libtiff and exiftool.
#include "metadata/BinaryTiffSerializer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "metadata/BinaryMetaData.h"
#include "metadata/MetaDataList.h"
#include "metadata/MetaDataRecord.h"
#include "metadata/TextualMetaData.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace Nv::OstrelC;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Reads a little-endian 16-bit value; at() throws on an offset past the end, so a wrong offset
// fails the test instead of reading stray memory.
std::uint16_t U16(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

std::uint32_t U32(const Bytes& b, std::size_t at)
{
    // Joins two 16-bit halves, low half first, so the header bytes 20, 0, 0, 0 give 20.
    return static_cast<std::uint32_t>(U16(b, at) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16);
}

Bytes Text(const std::string& s)
{
    // Copies every character, NULs included, so the count given to Add can match exactly what the
    // stored string holds.
    return Bytes(s.begin(), s.end());
}

template <class T>
Bytes Raw(std::initializer_list<T> values)
{
    // memcpy takes each value in the machine's byte order, so Raw<std::uint16_t>({1}) gives 1, 0
    // on a little-endian machine.
    Bytes bytes;
    for (T v : values) {
        std::uint8_t raw[sizeof v];
        std::memcpy(raw, &v, sizeof v);
        bytes.insert(bytes.end(), raw, raw + sizeof v);
    }
    return bytes;
}

std::shared_ptr<CMetaDataList> List(std::uint32_t kind)
{
    return std::make_shared<CMetaDataList>(kind);
}

void Add(CMetaDataList& list, std::uint32_t tag, std::uint16_t type, std::uint32_t count, const Bytes& bytes)
{
    // The record is keyed by the tag number and takes the list's own kind; count and bytes go in
    // unchecked, which lets tests give a count that disagrees with the bytes. A failed ASSERT here
    // returns from Add only, not from the calling test.
    ASSERT_TRUE(list.Insert(CMetaDataRecord(std::make_shared<CMetaKeyInteger>(tag),
                                            std::make_shared<CBinaryMetaData>(type, count, bytes, false),
                                            list.GetKind())));
}

// The lists written in the order the file writers use: tiff, geotiff, exif, gps.
Bytes Block(const std::shared_ptr<CMetaDataList>& tiff, const std::shared_ptr<CMetaDataList>& geotiff = nullptr,
            const std::shared_ptr<CMetaDataList>& exif = nullptr, const std::shared_ptr<CMetaDataList>& gps = nullptr)
{
    // A fresh writer per call keeps blocks from sharing data or directories; a null list is
    // skipped, so Block(nullptr, nullptr, exif) writes the EXIF list alone.
    TiffAndExifAndGpsBinaryWriter writer;
    if (tiff)
        tiff->Write("tiff", writer);
    if (geotiff)
        geotiff->Write("geotiff", writer);
    if (exif)
        exif->Write("exif", writer);
    if (gps)
        gps->Write("gps", writer);
    // The same writer receives every list, so entries of the tiff and geotiff lists end up in one
    // directory 0.
    return writer.GetBinaryFormat();
}

// Tags of the directory at offset, in their order.
std::vector<std::uint16_t> Tags(const Bytes& block, std::uint32_t offset)
{
    std::vector<std::uint16_t> tags;
    // A directory starts with its 16-bit entry count and each 12-byte entry starts with its tag,
    // so entry i's tag sits at offset + 2 + 12 * i.
    for (std::uint16_t i = 0; i < U16(block, offset); ++i)
        tags.push_back(U16(block, offset + 2 + 12 * i));
    return tags;
}

} // namespace

TEST(TiffBlockSerialiserTest, OneTiffRecordGivesTheSmallestBlock)
{
    auto tiff = List(MetaKind::kTiff);
    Add(*tiff, 271, TiffType::kAscii, 4, Text(std::string("Cam\0", 4)));
    // Offsets worked out: an 8-byte header, then the empty EXIF and GPS directories at 8 and 14 (2
    // count bytes and 4 next bytes each), then directory 0 at 20 with 2 + 3 * 12 + 4 bytes, 62
    // bytes in all. The four bytes of "Cam\0" fit in the entry's own value field, and the EXIF and
    // GPS pointers are written even though those lists are empty.
    const Bytes expected = {
        'I', 'I', 42, 0, 20, 0, 0, 0,                    // header, directory 0 at 20
        0, 0, 0, 0, 0, 0,                                // EXIF directory at 8: no entries, no next
        0, 0, 0, 0, 0, 0,                                // GPS directory at 14
        3, 0,                                            // directory 0 at 20: three entries
        0x0F, 0x01, 2, 0, 4, 0, 0, 0, 'C', 'a', 'm', 0,  // 271 ASCII 4 "Cam\0" inline
        0x69, 0x87, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0,        // 34665 LONG 1 -> 8
        0x25, 0x88, 4, 0, 1, 0, 0, 0, 14, 0, 0, 0,       // 34853 LONG 1 -> 14
        0, 0, 0, 0};                                     // no thumbnail directory
    EXPECT_EQ(Block(tiff), expected);
}

TEST(TiffBlockSerialiserTest, TextIsWrittenUpToItsFirstNulWithOneNul)
{
    // The block of OneTiffRecordGivesTheSmallestBlock, whatever NULs the
    // stored text carries: a setter stores none, a file may store several.
    const Bytes expected = {
        'I', 'I', 42, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0,
        0x0F, 0x01, 2, 0, 4, 0, 0, 0, 'C', 'a', 'm', 0,
        0x69, 0x87, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0,
        0x25, 0x88, 4, 0, 1, 0, 0, 0, 14, 0, 0, 0,
        0, 0, 0, 0};
    const struct {
        const char* name;
        std::uint32_t count;
        std::string stored;
    } cases[] = {
        {"no NUL", 3, std::string("Cam", 3)},
        {"one NUL", 4, std::string("Cam\0", 4)},
        {"three NULs", 6, std::string("Cam\0\0\0", 6)},
        {"bytes after the NUL", 6, std::string("Cam\0xy", 6)},
    };
    // Each stored form gives the same 62 bytes: a missing NUL is added, and extra NULs and any
    // bytes after the first NUL are dropped.
    for (const auto& c : cases) {
        auto tiff = List(MetaKind::kTiff);
        Add(*tiff, 271, TiffType::kAscii, c.count, Text(c.stored));
        EXPECT_EQ(Block(tiff), expected) << c.name;
    }

    // A text set through the value's setter carries no NUL.
    auto tiff = List(MetaKind::kTiff);
    // The value starts as ASCII with count 0 and no bytes; only SetString fills it.
    auto value = std::make_shared<CBinaryMetaData>(TiffType::kAscii, 0, Bytes{}, false);
    ASSERT_TRUE(value->SetString("Cam"));
    ASSERT_TRUE(tiff->Insert(CMetaDataRecord(std::make_shared<CMetaKeyInteger>(271), value, MetaKind::kTiff)));
    EXPECT_EQ(Block(tiff), expected);

    // A five-character text needs six bytes: out of line, NUL included.
    auto longer = List(MetaKind::kTiff);
    // Five characters plus a NUL make 6 bytes, more than the 4 that fit inline, so the text goes
    // out of line at 8 and zeros pad it to 16.
    Add(*longer, 271, TiffType::kAscii, 5, Text("Camer"));
    const Bytes block = Block(longer);
    EXPECT_EQ(Bytes(block.begin() + 8, block.begin() + 16), (Bytes{'C', 'a', 'm', 'e', 'r', 0, 0, 0}));
    // The first entry of directory 0 sits at offset + 2 and its count field at + 4 more.
    EXPECT_EQ(U32(block, U32(block, 4) + 2 + 4), 6u);
}

TEST(TiffBlockSerialiserTest, EmptyTextIsLeftOut)
{
    // A block with no records is the reference; each text below is empty once cut at its first
    // NUL, so its record must leave no trace.
    const Bytes withoutRecord = Block(List(MetaKind::kTiff));
    for (const std::string& stored : {std::string(), std::string("\0", 1), std::string("\0ab", 3)}) {
        auto tiff = List(MetaKind::kTiff);
        Add(*tiff, 271, TiffType::kAscii, static_cast<std::uint32_t>(stored.size()), Text(stored));
        EXPECT_EQ(Block(tiff), withoutRecord) << stored.size();
    }
}

TEST(TiffBlockSerialiserTest, LensSpecificationGoesOutAsRationals)
{
    auto exif = List(MetaKind::kExif);
    Add(*exif, 42034, TiffType::kFloat, 4, Raw<float>({80.0f, 80.0f, 2.0f, 32.0f}));
    // The four rationals of 8 bytes fill 8 to 40, which puts the EXIF directory at 40 and its one
    // entry's tag, type, count and offset at 42, 44, 46 and 50.
    const Bytes block = Block(nullptr, nullptr, exif);
    // Four rationals of 8 bytes out of line at 8; the EXIF directory at 40.
    ASSERT_EQ(U16(block, 40), 1u);
    EXPECT_EQ(U16(block, 42), 42034u);
    EXPECT_EQ(U16(block, 44), TiffType::kRational);
    EXPECT_EQ(U32(block, 46), 4u);
    EXPECT_EQ(U32(block, 50), 8u);
    const std::uint32_t expected[] = {80, 1, 80, 1, 2, 1, 32, 1};
    for (int i = 0; i < 4; ++i) {
        // Only the ratio is compared, so the writer may scale freely: 80/1 and 800/10 would both
        // pass.
        const double numerator = U32(block, 8 + 8 * i);
        const double denominator = U32(block, 12 + 8 * i);
        ASSERT_NE(denominator, 0.0);
        EXPECT_DOUBLE_EQ(numerator / denominator, static_cast<double>(expected[2 * i])) << i;
    }
    // The database keeps the value as the camera gave it.
    const auto* stored = dynamic_cast<CBinaryMetaData*>(exif->Lookup(42034u));
    // Writing converts only the output; the record in the list keeps type FLOAT and count 4.
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetType(), TiffType::kFloat);
    EXPECT_EQ(stored->GetCount(), 4u);
}

TEST(TiffBlockSerialiserTest, LongValuesGoOutOfLineAtMultiplesOfEight)
{
    auto tiff = List(MetaKind::kTiff);
    Add(*tiff, 270, TiffType::kAscii, 5, Text(std::string("Desc\0", 5)));
    Add(*tiff, 271, TiffType::kAscii, 5, Text(std::string("Make\0", 5)));
    auto exif = List(MetaKind::kExif);
    Add(*exif, 33434, TiffType::kRational, 1, Raw<std::uint32_t>({1, 125}));
    // The two 5-byte texts and the 8-byte rational all go out of line, each padded to a multiple
    // of 8.
    const Bytes block = Block(tiff, nullptr, exif);

    // Values at 8, 16 and 24 with zeros between; the data ends at 32.
    EXPECT_EQ(Bytes(block.begin() + 8, block.begin() + 32),
              (Bytes{'D', 'e', 's', 'c', 0, 0, 0, 0, 'M', 'a', 'k', 'e', 0, 0, 0, 0, 1, 0, 0, 0, 125, 0, 0, 0}));
    // EXIF at 32 (2 + 12 bytes), GPS at 32 + 14 + 4 = 50, directory 0 at 56.
    EXPECT_EQ(U32(block, 4), 56u);
    EXPECT_EQ(U16(block, 32), 1u);
    EXPECT_EQ(U16(block, 34), 33434u);
    // The EXIF entry's offset field, at 32 + 2 + 8, points at the rational at 24.
    EXPECT_EQ(U32(block, 42), 24u);
    // Directory 0 holds 270, 271 and the EXIF and GPS pointers.
    EXPECT_EQ(U16(block, 56), 4u);
    EXPECT_EQ(U32(block, 58 + 8), 8u);      // 270 -> 8
    EXPECT_EQ(U32(block, 58 + 12 + 8), 16u); // 271 -> 16
    EXPECT_EQ(U32(block, 58 + 24 + 8), 32u); // ExifIFD
    EXPECT_EQ(U32(block, 58 + 36 + 8), 50u); // GPSInfo
    // Directory 0 ends the block: 2 count bytes, 4 entries of 12 and a 4-byte next offset of zero.
    EXPECT_EQ(block.size(), 56u + 2 + 48 + 4);
}

TEST(TiffBlockSerialiserTest, DirectoriesAreInAscendingTagOrder)
{
    auto tiff = List(MetaKind::kTiff);
    Add(*tiff, 531, TiffType::kShort, 1, Raw<std::uint16_t>({1}));
    Add(*tiff, 33432, TiffType::kAscii, 3, Text(std::string("Me\0", 3)));
    auto geotiff = List(MetaKind::kGeoTiff);
    Add(*geotiff, 34735, TiffType::kShort, 2, Raw<std::uint16_t>({1, 1}));
    Add(*geotiff, 33550, TiffType::kDouble, 1, Raw<double>({0.5}));
    // The geotiff entries join directory 0, and the sort also places the added EXIF and GPS
    // pointer tags, 34665 and 34853, among them.
    const Bytes block = Block(tiff, geotiff);
    // The lists hand over 33432 before 531 (text order); TIFF wants numbers.
    EXPECT_EQ(Tags(block, U32(block, 4)), (std::vector<std::uint16_t>{531, 33432, 33550, 34665, 34735, 34853}));
}

TEST(TiffBlockSerialiserTest, ThumbnailDirectoryFollowsDirectoryZero)
{
    // The thumbnail directory is filled through the writer itself, not from a list: the JPEG goes
    // into the writer's data first so that its position can be stored in entry 513.
    TiffAndExifAndGpsBinaryWriter writer;
    auto tiff = List(MetaKind::kTiff);
    Add(*tiff, 274, TiffType::kShort, 1, Raw<std::uint16_t>({1}));
    tiff->Write("tiff", writer);
    const Bytes jpeg = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
    const std::optional<std::uint32_t> position = writer.GetData().Add(jpeg.data(), jpeg.size());
    // The first data written lands at 8, right after the header.
    ASSERT_EQ(position, 8u);
    const CBinaryMetaData where(TiffType::kLong, 1, Raw<std::uint32_t>({*position}), false);
    const CBinaryMetaData length(TiffType::kLong, 1, Raw<std::uint32_t>({7}), false);
    const CBinaryMetaData compression(TiffType::kShort, 1, Raw<std::uint16_t>({6}), false);
    // Items are added as 513, 514, 259; the directory must come out sorted.
    ASSERT_TRUE(writer.GetIfd1().AddItem(513, &where, nullptr));
    ASSERT_TRUE(writer.GetIfd1().AddItem(514, &length, nullptr));
    ASSERT_TRUE(writer.GetIfd1().AddItem(259, &compression, nullptr));
    // Directory 1 comes out even though its items were added after the tiff list was written.
    const Bytes block = writer.GetBinaryFormat();

    // Data 8..14 and a zero to the word boundary, EXIF at 16, GPS at 22,
    // directory 0 at 28 with 3 entries.
    EXPECT_EQ(Bytes(block.begin() + 8, block.begin() + 16), (Bytes{0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9, 0}));
    EXPECT_EQ(U32(block, 4), 28u);
    // Directory 0 holds 274 and the two pointers, 36 bytes of entries, so its next-directory field
    // at 28 + 2 + 36 links to directory 1 placed right after it, at 70.
    const std::uint32_t next = U32(block, 28 + 2 + 36);
    EXPECT_EQ(next, 28u + 2 + 36 + 4);
    EXPECT_EQ(Tags(block, next), (std::vector<std::uint16_t>{259, 513, 514}));
    // The second entry, 513 after sorting, holds the JPEG position 8.
    EXPECT_EQ(U32(block, next + 2 + 12 + 8), 8u);
    // Directory 1's own next field is zero, so the chain ends with it.
    EXPECT_EQ(U32(block, next + 2 + 36), 0u);
    EXPECT_EQ(block.size(), next + 2 + 36 + 4u);
}

TEST(TiffBlockSerialiserTest, RecordsThatCannotBeEntriesAreLeftOut)
{
    TiffAndExifAndGpsBinaryWriter writer;
    // The block of a writer that was given nothing is the reference for an unchanged block.
    const Bytes empty = writer.GetBinaryFormat();
    CMetaDataList exif(MetaKind::kExif);
    CMetaDataList xmp(MetaKind::kXmp);
    CBinaryMetaData ascii(TiffType::kAscii, 2, {'x', 0}, false);
    CBinaryMetaData none;
    CBinaryMetaData unknownType(13, 1, {1, 2, 3, 4}, false);
    CTextualMetaData text("x");

    // With no list open every write is refused; an XMP list is refused as a start, so no list is
    // open after it either.
    EXPECT_FALSE(writer.Write("exif", "271", ascii)); // no list open
    EXPECT_FALSE(writer.WriteListStart("xmp", xmp));
    EXPECT_FALSE(writer.Write("xmp", "271", ascii)); // still none
    ASSERT_TRUE(writer.WriteListStart("exif", exif));
    // Only the four refusals inside the capture are compared: a text value, a non-numeric key, the
    // key 70000 and an empty key each print the diagnostic line once.
    ostrel_test::StdoutCapture capture;
    EXPECT_FALSE(writer.Write("exif", "271", text));
    EXPECT_FALSE(writer.Write("exif", "Make", ascii));
    EXPECT_FALSE(writer.Write("exif", "70000", ascii));
    EXPECT_FALSE(writer.Write("exif", "", ascii));
    const std::string printed = capture.Finish();
    EXPECT_FALSE(writer.Write("exif", "34853", ascii)); // a pointer into the source file
    EXPECT_FALSE(writer.Write("exif", "273", ascii));
    // A default-built value and a value of type 13 are refused as entries.
    EXPECT_FALSE(writer.Write("exif", "300", none));
    EXPECT_FALSE(writer.Write("exif", "301", unknownType));
    EXPECT_TRUE(writer.WriteListEnd("exif", exif));
    // Once the list has ended, writes are refused again until another list starts.
    EXPECT_FALSE(writer.Write("exif", "271", ascii)); // after the list's end
    std::string diagnostics;
    for (int i = 0; i < 4; ++i)
        diagnostics += "Unexpected data - not compatible with writer\n";
    EXPECT_EQ(printed, diagnostics);
    // Every refused write left the block as it was, so it still equals the empty one.
    EXPECT_EQ(writer.GetBinaryFormat(), empty);
}

TEST(TiffBlockSerialiserTest, EntryCountsMatchTheBytesHeld)
{
    auto exif = List(MetaKind::kExif);
    // The written count is the smaller of the stated count and the whole elements held: 3
    // rationals stated but 8 bytes held give 1, 1 short stated with 4 bytes gives 1, and 3 bytes
    // of shorts give 1, the odd byte dropped.
    Add(*exif, 37386, TiffType::kRational, 3, Raw<std::uint32_t>({80, 1}));    // count says 3, holds 1
    Add(*exif, 34855, TiffType::kShort, 1, Raw<std::uint16_t>({100, 200}));    // count says 1, holds 2
    Add(*exif, 41989, TiffType::kShort, 2, Bytes{7, 0, 9});                    // one whole element
    const Bytes block = Block(nullptr, nullptr, exif);
    const std::uint32_t d = 16; // the one rational out of line at 8
    ASSERT_EQ(Tags(block, d), (std::vector<std::uint16_t>{34855, 37386, 41989}));
    // In sorted order the entries start at d + 2, d + 14 and d + 26, with their count fields 4
    // bytes and their values 8 bytes into each entry.
    EXPECT_EQ(U32(block, d + 2 + 4), 1u);
    EXPECT_EQ(U16(block, d + 2 + 8), 100u);
    EXPECT_EQ(U32(block, d + 14 + 4), 1u);
    EXPECT_EQ(U32(block, d + 14 + 8), 8u);
    EXPECT_EQ(U32(block, d + 26 + 4), 1u);
    EXPECT_EQ(U16(block, d + 26 + 8), 7u);
}

TEST(TiffBlockSerialiserTest, RepeatedTagIsWrittenOnceWithTheLastValue)
{
    auto tiff = List(MetaKind::kTiff);
    Add(*tiff, 305, TiffType::kAscii, 2, Text(std::string("A\0", 2)));
    auto geotiff = List(MetaKind::kGeoTiff);
    Add(*geotiff, 305, TiffType::kAscii, 2, Text(std::string("B\0", 2)));
    // Tag 305 comes from both lists but goes into directory 0 once, holding the value of the list
    // written later.
    const Bytes block = Block(tiff, geotiff);
    const std::uint32_t ifd0 = U32(block, 4);
    ASSERT_EQ(Tags(block, ifd0), (std::vector<std::uint16_t>{305, 34665, 34853}));
    // "B\0" fits inline, so it sits in the value field of the first entry, 8 bytes into it.
    EXPECT_EQ(block.at(ifd0 + 2 + 8), 'B');
}

TEST(TiffBlockSerialiserTest, BlockGrowsBeyondSmallStorage)
{
    auto exif = List(MetaKind::kExif);
    // The i * 7 pattern, cut to a byte, varies through the note, so a shifted or partial copy
    // would not compare equal.
    Bytes note(300000);
    for (std::size_t i = 0; i < note.size(); ++i)
        note[i] = static_cast<std::uint8_t>(i * 7);
    Add(*exif, 37500, TiffType::kUndefined, 300000, note);
    // 2000 extra tags each hold two LONGs, 8 bytes that do not fit inline.
    for (std::uint32_t tag = 1000; tag < 3000; ++tag)
        Add(*exif, tag, TiffType::kLong, 2, Raw<std::uint32_t>({tag, tag + 1}));
    TiffAndExifAndGpsBinaryWriter writer;
    exif->Write("exif", writer);
    const Bytes block = writer.GetBinaryFormat();
    // Every LONG pair is 8 bytes at a multiple of 8 after the note.
    const std::uint32_t d = 8 + 300000 + 2000 * 8;
    ASSERT_EQ(U16(block, d), 2001u);
    // Directory 0 follows the EXIF directory (2 + 2001 * 12 + 4 bytes) and the empty GPS directory
    // (2 + 4 bytes).
    EXPECT_EQ(U32(block, 4), d + 2 + 2001 * 12 + 4 + 2 + 4);
    const std::uint32_t noteEntry = d + 2 + 2000 * 12; // 37500 sorts last
    EXPECT_EQ(U16(block, noteEntry), 37500u);
    EXPECT_EQ(U32(block, noteEntry + 4), 300000u);
    // The note's position is read from its entry instead of being assumed, then all 300000 bytes
    // there are compared.
    const std::uint32_t noteAt = U32(block, noteEntry + 8);
    EXPECT_EQ(Bytes(block.begin() + noteAt, block.begin() + noteAt + 300000), note);
    const std::uint32_t pairAt = U32(block, d + 2 + 8); // tag 1000
    EXPECT_EQ(U32(block, pairAt), 1000u);
    EXPECT_EQ(U32(block, pairAt + 4), 1001u);
    // A second call must give the same bytes, so building the block does not use up the writer's
    // state.
    EXPECT_EQ(writer.GetBinaryFormat(), block); // repeatable
}

TEST(TiffBlockSerialiserTest, ConverterChangesTheValueOnTheWay)
{
    auto exif = List(MetaKind::kExif);
    Add(*exif, 33434, TiffType::kDouble, 1, Raw<double>({0.008}));
    TiffAndExifAndGpsBinaryWriter writer;
    // The converter is set before the list is written; the DOUBLE 0.008 leaves as the RATIONAL
    // 8000/1000000, out of line at 8, so the EXIF directory starts at 16.
    writer.SetConverter(33434, GetConvertMeta(TiffType::kRational));
    exif->Write("exif", writer);
    const Bytes block = writer.GetBinaryFormat();
    const std::uint32_t d = 16;
    EXPECT_EQ(U16(block, d + 2 + 2), TiffType::kRational);
    EXPECT_EQ(U32(block, 8), 8000u);
    EXPECT_EQ(U32(block, 12), 1000000u);
}

namespace {

// libtiff's handlers are plain function pointers with no user data, so messages are gathered in
// this global, which each user clears first.
std::string g_Warnings;
void CollectWarning(const char* module, const char* format, va_list args)
{
    char text[512];
    // vsnprintf cuts a longer message to 511 characters, enough for the comparison with an empty
    // string.
    std::vsnprintf(text, sizeof text, format, args);
    g_Warnings += std::string(module ? module : "") + ": " + text + "\n";
}

// libtiff hands rationals out as float or double, as its definition of the
// field says.
double RationalField(TIFF* tif, std::uint32_t tag)
{
    // A set size of 8 means libtiff keeps the field as double, otherwise as float; passing the
    // wrong pointer type would give a wrong value.
    const int size = TIFFFieldSetGetSize(TIFFFieldWithTag(tif, tag));
    double d = 0;
    float f = 0;
    EXPECT_TRUE(size == 8 ? TIFFGetField(tif, tag, &d) : TIFFGetField(tif, tag, &f)) << tag;
    return size == 8 ? d : f;
}

std::vector<double> RationalArray(TIFF* tif, std::uint32_t tag, int n)
{
    const int size = TIFFFieldSetGetSize(TIFFFieldWithTag(tif, tag));
    void* data = nullptr;
    std::vector<double> values;
    // For an array field libtiff hands back a pointer to its own array; a missing field gives an
    // empty vector, so the comparison then fails visibly.
    if (!TIFFGetField(tif, tag, &data) || !data)
        return values;
    for (int i = 0; i < n; ++i)
        values.push_back(size == 8 ? static_cast<double*>(data)[i] : static_cast<float*>(data)[i]);
    return values;
}

// A block as a camera file's metadata would give it; its value data end on an
// odd offset.
Bytes SampleBlock()
{
    auto tiff = List(MetaKind::kTiff);
    Add(*tiff, 271, TiffType::kAscii, 5, Text(std::string("Cam1\0", 5)));
    Add(*tiff, 274, TiffType::kShort, 1, Raw<std::uint16_t>({1}));
    Add(*tiff, 33432, TiffType::kAscii, 8, Text(std::string("Someone\0", 8)));
    auto exif = List(MetaKind::kExif);
    Add(*exif, 33434, TiffType::kRational, 1, Raw<std::uint32_t>({1, 125}));
    Add(*exif, 34855, TiffType::kShort, 1, Raw<std::uint16_t>({200}));
    // The version is 4 undefined bytes with no NUL, read back as exactly 4 characters.
    Add(*exif, 36864, TiffType::kUndefined, 4, Text("0230"));
    Add(*exif, 42036, TiffType::kAscii, 10, Text(std::string("Lens 80mm\0", 10)));
    auto gps = List(MetaKind::kGps);
    Add(*gps, 1, TiffType::kAscii, 2, Text(std::string("N\0", 2)));
    // Latitude 52/1 degrees, 30500000/1000000 = 30.5 minutes and 0/1 seconds, which is 52 + 30.5 /
    // 60 = 52.5083333 degrees.
    Add(*gps, 2, TiffType::kRational, 3, Raw<std::uint32_t>({52, 1, 30500000, 1000000, 0, 1}));
    Add(*gps, 18, TiffType::kAscii, 7, Text(std::string("WGS-84\0", 7)));
    return Block(tiff, nullptr, exif, gps);
}

} // namespace

TEST(TiffBlockSerialiserTest, LibtiffReadsTheExifAndGpsDirectoriesWithoutComplaint)
{
    ostrel_test::TempDir dir;
    const std::string path = dir.File("block.tif");
    const Bytes block = SampleBlock();
    ostrel_test::WriteFile(path, block);
    // Both warnings and errors go to the collector, so any message libtiff gives during reading
    // makes the final check fail; the previous handlers are put back at the end.
    g_Warnings.clear();
    const TIFFErrorHandler previous = TIFFSetWarningHandler(CollectWarning);
    const TIFFErrorHandler previousError = TIFFSetErrorHandler(CollectWarning);
    // Directory 0 of an EXIF block has no image, which libtiff's reading of
    // an image directory insists on: read the header only, set up an empty
    // directory, and go to the EXIF and GPS directories that directory 0
    // points at.
    TIFF* tif = TIFFOpen(path.c_str(), "rh");
    ASSERT_NE(tif, nullptr) << g_Warnings;
    // TIFFCreateDirectory returns 0 on success, giving an empty current directory without reading
    // directory 0.
    ASSERT_EQ(TIFFCreateDirectory(tif), 0);
    const std::uint32_t ifd0 = U32(block, 4);
    std::uint32_t exifOffset = 0, gpsOffset = 0;
    // The EXIF and GPS directories are found by scanning directory 0 for tags 34665 and 34853 and
    // taking each entry's offset field at entry + 8.
    for (std::uint16_t i = 0; i < U16(block, ifd0); ++i) {
        const std::uint32_t entry = ifd0 + 2 + 12 * i;
        if (U16(block, entry) == 34665)
            exifOffset = U32(block, entry + 8);
        if (U16(block, entry) == 34853)
            gpsOffset = U32(block, entry + 8);
    }
    ASSERT_TRUE(TIFFReadEXIFDirectory(tif, exifOffset));
    // The float comparison allows for libtiff keeping 1/125 as a float.
    EXPECT_FLOAT_EQ(static_cast<float>(RationalField(tif, EXIFTAG_EXPOSURETIME)), 1.0f / 125);
    std::uint16_t isoCount = 0;
    std::uint16_t* iso = nullptr;
    // This field is read as a count and a pointer to libtiff's own array.
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_ISOSPEEDRATINGS, &isoCount, &iso));
    ASSERT_EQ(isoCount, 1);
    EXPECT_EQ(iso[0], 200);
    std::uint8_t* version = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_EXIFVERSION, &version));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(version), 4), "0230");

    ASSERT_TRUE(TIFFReadGPSDirectory(tif, gpsOffset));
    char* ref = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, GPSTAG_LATITUDEREF, &ref));
    EXPECT_STREQ(ref, "N");
    // Each rational divides exactly here, 30500000 / 1000000 giving 30.5, so exact equality is
    // safe.
    EXPECT_EQ(RationalArray(tif, GPSTAG_LATITUDE, 3), (std::vector<double>{52.0, 30.5, 0.0}));
    char* datum = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, GPSTAG_MAPDATUM, &datum));
    EXPECT_STREQ(datum, "WGS-84");
    TIFFClose(tif);
    TIFFSetWarningHandler(previous);
    TIFFSetErrorHandler(previousError);
    // An empty text means libtiff gave no warning or error while opening and reading.
    EXPECT_EQ(g_Warnings, "");
}

namespace {
std::string RunCommand(const std::string& command)
{
    std::string output;
    // popen runs the command through the shell, so the 2>&1 in each command brings exiftool's
    // error output into the captured text.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "<popen failed>";
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // A non-zero exit appends a marker, so the equality with the expected output fails.
    if (pclose(pipe) != 0)
        output += "<exit status not 0>";
    return output;
}
} // namespace

// In the validation command, grep -v drops the summary line and the missing-image-field lines;
// grep exits 1 when nothing is left, and || true turns that into 0 so no exit marker is appended.
TEST(TiffBlockSerialiserTest, ExiftoolReadsTheBlockWithoutComplaint)
{
    // The test is skipped when exiftool is not found through the shell's command lookup.
    if (std::system("command -v exiftool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    ostrel_test::TempDir dir;
    const std::string path = dir.File("block.tif");
    const Bytes block = SampleBlock();
    ostrel_test::WriteFile(path, block);
    // -S gives "Tag: value" lines and -n gives numbers without conversion, so 1/125 prints as
    // 0.008 and the latitude as decimal degrees; -Warning and -Error would add lines if exiftool
    // found a problem, so an exact match means it found none.
    EXPECT_EQ(RunCommand("exiftool -q -S -n -Make -Copyright -ExposureTime -ISO -ExifVersion -LensModel -GPSLatitude "
                  "-GPSMapDatum -Warning -Error '" + path + "' 2>&1"),
              "Make: Cam1\n"
              "Copyright: Someone\n"
              "ExposureTime: 0.008\n"
              "ISO: 200\n"
              "ExifVersion: 0230\n"
              "LensModel: Lens 80mm\n"
              "GPSLatitude: 52.5083333333333\n"
              "GPSMapDatum: WGS-84\n");
    // Structure check: apart from the image fields that an EXIF block does
    // not have, validation finds nothing (directory order included).
    EXPECT_EQ(RunCommand("exiftool -q -S -validate -warning -a '" + path +
                  "' 2>&1 | grep -v -e '^Validate:' -e 'Missing required' || true"),
              "");
}
