// The export common part: completion of the tiff, exif, geotiff and XMP
// lists for a written file, the main-directory lists, thumbnails (size,
// filter, colours by format, 16 to 8 bits, failed previews), the bitmap
// check and the UTF-8 form of wide paths.
#include "C/Source/ImageExportCommon.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/C_SdkManager.h"
#include "C/Source/CaptureImage.h"
#include "metadata/BinaryMetaData.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/MetaDataRecord.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"
#include "support/MetadataCaptures.h"
#include "support/StdoutCapture.h"
#include "support/TiffWriter.h"

using namespace Nv::OstrelC;
using namespace ostrel_test;

namespace {

// Moves the file bytes into an OpenedCapture whose image member the tests read; the returned
// unique_ptr keeps that capture, and with it the image and its database, alive until the test
// ends.
std::unique_ptr<OpenedCapture> Open(std::vector<uint8_t> bytes)
{
    return std::make_unique<OpenedCapture>(std::move(bytes));
}

// Registers the internal types and inserts an empty list under "exif", so tests that pass no
// capture image still find an exif list to look up and read.
std::unique_ptr<CMetaDataDatabase> EmptyDatabase()
{
    auto db = std::make_unique<CMetaDataDatabase>();
    db->RegisterInternalTypes();
    db->Insert("exif", std::make_shared<CMetaDataList>(MetaKind::kExif));
    return db;
}

// An image that owns its pixels, described by a record.
struct Picture {
    // Owns the pixel buffer; rep.data points into this vector, so the rep is only valid while this
    // Picture lives.
    std::vector<uint8_t> bytes;
    BitmapImageRep rep;

    Picture(uint32_t w, uint32_t h, uint32_t format, uint16_t bits, uint16_t samples)
    {
        // Zero-filled, w * h * samples * (bits / 8) bytes: a 10 x 4 RGB16 picture takes 10 * 4 * 3
        // * 2 = 240 bytes, and a 4 x 4 Float32 one with one sample takes 4 * 4 * 1 * 4 = 64.
        bytes.assign(size_t(w) * h * samples * (bits / 8), 0);
        rep.width = w;
        rep.height = h;
        rep.format = format;
        rep.bitsPerSample = bits;
        rep.samplesPerPixel = samples;
        rep.byteSize = bytes.size();
        // Colour space 1 unless a test sets another; the exif test shows that only 1 is written as
        // 1, and every other value it tries is written as 65535.
        rep.colorSpace = 1;
        rep.data = bytes.data();
    }
    // Byte offset for one-byte samples: in a 12-wide RGB8 picture, (6, 6) is at (6 * 12 + 6) * 3 =
    // 234. Only meaningful for 8-bit layouts.
    uint8_t* Pixel8(uint32_t x, uint32_t y) { return &bytes[(size_t(y) * rep.width + x) * rep.samplesPerPixel]; }
    uint16_t* Pixel16(uint32_t x, uint32_t y)
    {
        // Same indexing, counted in 16-bit samples over the byte vector: in a 2 x 1 RGB16 picture,
        // Pixel16(1, 0) is sample 3, which is bytes 6 and 7.
        return reinterpret_cast<uint16_t*>(bytes.data()) + (size_t(y) * rep.width + x) * rep.samplesPerPixel;
    }
};

// Holds a record returned by DownSampleBitmap or Convert16_to_8bits and releases its pixels with
// delete[] when the test scope ends.
struct Owned {
    BitmapImageRep rep;
    explicit Owned(BitmapImageRep r) : rep(r) {}
    ~Owned() { delete[] rep.data; }
    // Assumes three bytes a pixel, which holds for the 8-bit RGB thumbnails these tests inspect
    // through it.
    const uint8_t* Pixel8(uint32_t x, uint32_t y) const { return &rep.data[(size_t(y) * rep.width + x) * 3]; }
};

// Yields an empty vector when the value is missing or not binary, so an absent directory shows as
// a mismatch rather than a crash; otherwise reads GetCount() 16-bit words.
std::vector<uint16_t> Shorts(const CMetaDataBaseClass* value)
{
    const auto* binary = dynamic_cast<const CBinaryMetaData*>(value);
    if (!binary) return {};
    std::vector<uint16_t> out(binary->GetCount());
    EXPECT_TRUE(binary->GetUWords(out.data(), int(out.size())));
    return out;
}

// Reads one tag as an unsigned long and prints the tag number if the read reports an error; the
// tag must be present in the list.
uint32_t ULong(const CMetaDataList* list, unsigned tag)
{
    bool error = false;
    const uint32_t v = list->Lookup(tag)->GetULong(error);
    EXPECT_FALSE(error) << tag;
    return v;
}

uint16_t UWord(const CMetaDataList* list, unsigned tag)
{
    bool error = false;
    const uint16_t v = list->Lookup(tag)->GetUWord(error);
    EXPECT_FALSE(error) << tag;
    return v;
}

std::string Text(const CMetaDataBaseClass* value)
{
    bool error = false;
    return value ? value->GetString(error) : "<none>";
}

} // namespace

// ---- completion of the lists ----

TEST(ExportCommon, TiffListIsCompletedAndCreatedForACaptureWithoutTiffFields)
{
    // An XRQ capture has no TIFF fields: the import makes no tiff list.
    auto opened = Open(MetadataXrqCapture(false));
    CaptureImage* image = opened->image;
    CMetaDataDatabase* db = image->GetMetaDataDatabase();
    ASSERT_NE(db, nullptr);
    // The import leaves no tiff list for this capture, so whatever GetTiffIFD0 returns below was
    // created by the export completion.
    ASSERT_EQ(db->GetRoot().LookupList("tiff"), nullptr);

    // Three 16-bit samples a pixel give the 6 bytes a pixel checked below.
    Picture picture(10, 4, BitmapImageRepFormat_RGB16, 16, 3);
    TiffConfig options;
    CImageExportCommon common(&picture.rep, image, &options, db);
    CMetaDataList* tiff = common.GetTiffIFD0();
    ASSERT_NE(tiff, nullptr);
    // Fixed values the completion writes whatever the bitmap is; 305 carries the product name
    // string.
    EXPECT_EQ(UWord(tiff, 274), 1);
    EXPECT_EQ(UWord(tiff, 284), 1);
    EXPECT_EQ(Text(tiff->Lookup(305u)), "Norvale Ostrel");
    // Width and height come from the bitmap record (10 and 4); 277 and 258 come from its samples
    // per pixel and bits per sample.
    EXPECT_EQ(ULong(tiff, 256), 10u);
    EXPECT_EQ(ULong(tiff, 257), 4u);
    EXPECT_EQ(UWord(tiff, 277), 3);
    EXPECT_EQ(UWord(tiff, 258), 16);
    // The value is 2 for this RGB bitmap; the grey test below expects 1 for a Gray8 one.
    EXPECT_EQ(UWord(tiff, 262), 2);
    EXPECT_EQ(common.GetBytesPerPixel(), 6);

    // The JPEG path shares the very same list object, and that list carries one more field, 531,
    // set to 1.
    EXPECT_EQ(common.GetJPEGIFD0(), tiff);
    EXPECT_EQ(UWord(tiff, 531), 1);
}

TEST(ExportCommon, GreyBitmapIsMinIsBlack)
{
    // There is no capture image here (nullptr), so only the bitmap's format decides the value.
    auto db = EmptyDatabase();
    Picture picture(3, 3, BitmapImageRepFormat_Gray8, 8, 1);
    TiffConfig options;
    CImageExportCommon common(&picture.rep, nullptr, &options, db.get());
    EXPECT_EQ(UWord(common.GetTiffIFD0(), 262), 1);
}

TEST(ExportCommon, ExifCompletionCarriesSerialSizeFlashpixAndColourSpace)
{
    auto opened = Open(MetadataXrqCapture(false));
    CaptureImage* image = opened->image;
    CMetaDataDatabase* db = image->GetMetaDataDatabase();
    // Maps the colour space given to the value expected in exif tag 40961: 1 stays 1, while 2 and
    // 0 both become 65535.
    struct Case {
        uint32_t colorSpace;
        uint16_t expected;
    } cases[] = {{1, 1}, {2, 65535}, {0, 65535}};
    for (const Case& c : cases) {
        Picture picture(7, 5, BitmapImageRepFormat_RGB8, 8, 3);
        picture.rep.colorSpace = c.colorSpace;
        TiffConfig options;
        options.exif = true;
        // The completion is done by construction alone; the exif list is read straight from the
        // database afterwards.
        CImageExportCommon common(&picture.rep, image, &options, db);
        const CMetaDataList* exif = db->GetRoot().LookupList("exif");
        ASSERT_NE(exif, nullptr);
        EXPECT_EQ(UWord(exif, 40961), c.expected) << c.colorSpace;
        EXPECT_EQ(ULong(exif, 40962), 7u);
        EXPECT_EQ(ULong(exif, 40963), 5u);
        // 40960 is stored as a binary record of type 7 that holds the four characters "0100".
        const auto* flashpix = dynamic_cast<const CBinaryMetaData*>(exif->Lookup(40960u));
        ASSERT_NE(flashpix, nullptr);
        EXPECT_EQ(flashpix->GetType(), 7);
        EXPECT_EQ(std::string(flashpix->GetBytes().begin(), flashpix->GetBytes().end()), "0100");
        // The serial as stored: NUL-padded to 16 bytes.
        EXPECT_EQ(Text(exif->Lookup(42033u)), std::string("SN-0042") + std::string(9, '\0'));
    }
}

TEST(ExportCommon, ExifOffLeavesTheExifListAlone)
{
    // With no capture image and exif not set in the options, the list inserted by EmptyDatabase
    // must stay empty.
    auto db = EmptyDatabase();
    Picture picture(7, 5, BitmapImageRepFormat_RGB8, 8, 3);
    TiffConfig options;
    CImageExportCommon common(&picture.rep, nullptr, &options, db.get());
    EXPECT_TRUE(db->GetRoot().LookupList("exif")->GetRecords().empty());
}

TEST(ExportCommon, WritingTwiceFromOneDatabaseReplacesTheCompletedValues)
{
    auto opened = Open(MetadataXrqCapture(false));
    CaptureImage* image = opened->image;
    CMetaDataDatabase* db = image->GetMetaDataDatabase();
    TiffConfig options;
    options.exif = true;
    Picture first(7, 5, BitmapImageRepFormat_RGB8, 8, 3);
    Picture second(9, 2, BitmapImageRepFormat_RGB8, 8, 3);
    // Each export here is a temporary built and destroyed on its own line; the second one runs
    // over the database the first has already completed.
    CImageExportCommon(&first.rep, image, &options, db).GetTiffIFD0();
    const size_t tiffCount = db->GetRoot().LookupList("tiff")->GetRecords().size();
    const size_t exifCount = db->GetRoot().LookupList("exif")->GetRecords().size();
    CImageExportCommon(&second.rep, image, &options, db).GetTiffIFD0();
    // Equal record counts mean the second write replaced the completed fields instead of adding
    // copies; the values are the second picture's, 9 wide and 2 high.
    EXPECT_EQ(db->GetRoot().LookupList("tiff")->GetRecords().size(), tiffCount);
    EXPECT_EQ(db->GetRoot().LookupList("exif")->GetRecords().size(), exifCount);
    EXPECT_EQ(ULong(db->GetRoot().LookupList("exif"), 40962), 9u);
    EXPECT_EQ(ULong(db->GetRoot().LookupList("tiff"), 257), 2u);
}

TEST(ExportCommon, XmpCompletionAddsTheSerialToAux)
{
    auto opened = Open(MetadataXrqCapture(false));
    CaptureImage* image = opened->image;
    CMetaDataDatabase* db = image->GetMetaDataDatabase();
    Picture picture(2, 2, BitmapImageRepFormat_RGB8, 8, 3);
    TiffConfig options;
    options.xmp = true;
    CImageExportCommon common(&picture.rep, image, &options, db);
    // In XMP the serial has no NUL padding, unlike the 16-byte exif field above.
    EXPECT_EQ(Text(db->GetMetaObjectByString("xmp:aux:SerialNumber")), "SN-0042");

    // Without an aux namespace the completion says so and adds nothing.
    auto bare = EmptyDatabase();
    // An xmp entry with no aux namespace; the completion must print exactly this one line and
    // nothing else.
    bare->Insert("xmp", std::make_shared<CXmpFile>("<h>", "<t>"));
    StdoutCapture capture;
    CImageExportCommon other(&picture.rep, nullptr, &options, bare.get());
    EXPECT_EQ(capture.Finish(), "Could not find aux list\n");
}

// ---- GeoTIFF ----

namespace {

// Builds an export with the given entries and returns the database's geotiff list, which is null
// when nothing was added; it also captures what the export prints into printed when asked. The
// entries vector must outlive the call, since the options only point at it.
CMetaDataList* GeoTiff(CMetaDataDatabase& db, const std::vector<GeoTiffEntry>& entries, std::string* printed = nullptr)
{
    Picture picture(2, 2, BitmapImageRepFormat_RGB8, 8, 3);
    TiffConfig options;
    options.geoTiffEntries = entries.data();
    options.geoTiffEntryCount = uint32_t(entries.size());
    StdoutCapture capture;
    CImageExportCommon common(&picture.rep, nullptr, &options, &db);
    const std::string out = capture.Finish();
    if (printed) *printed = out;
    return db.GetRoot().LookupList("geotiff");
}

// An inline SHORT key (type 3): the single value sits in value, and no data pointer is set.
GeoTiffEntry ShortKey(int key, uint16_t value)
{
    GeoTiffEntry e;
    e.tag = key;
    e.type = 3;
    e.value = value;
    return e;
}

// A DOUBLE entry (type 12) that points at the caller's vector, which must stay alive until the
// export is built.
GeoTiffEntry Doubles(int tag, const std::vector<double>& values)
{
    GeoTiffEntry e;
    e.tag = tag;
    e.type = 12;
    e.data = values.data();
    e.count = uint32_t(values.size());
    return e;
}

} // namespace

TEST(ExportCommonGeoTiff, InlineShortKeyCountsOneValue)
{
    auto db = EmptyDatabase();
    CMetaDataList* geo = GeoTiff(*db, {ShortKey(1024, 2)});
    ASSERT_NE(geo, nullptr);
    // Directory layout: a four-word header whose last word is the key count (1), then, for each
    // key, its id, location, count and value. Location 0 means the value is inline, here 2. No
    // double or ASCII parameter records are made.
    EXPECT_EQ(Shorts(geo->Lookup(34735u)), (std::vector<uint16_t>{1, 1, 0, 1, 1024, 0, 1, 2}));
    EXPECT_EQ(geo->Lookup(34736u), nullptr);
    EXPECT_EQ(geo->Lookup(34737u), nullptr);
}

// The count decides, not the pointer: a count of 0 with a valid pointer adds no geotiff list.
TEST(ExportCommonGeoTiff, NoEntriesNoList)
{
    auto db = EmptyDatabase();
    const GeoTiffEntry entry = ShortKey(1024, 2);
    Picture picture(2, 2, BitmapImageRepFormat_RGB8, 8, 3);
    TiffConfig options;
    options.geoTiffEntries = &entry;
    options.geoTiffEntryCount = 0;
    CImageExportCommon common(&picture.rep, nullptr, &options, db.get());
    EXPECT_EQ(db->GetRoot().LookupList("geotiff"), nullptr);
}

TEST(ExportCommonGeoTiff, KeysAreSortedAndParametersIndexed)
{
    // 3076 is given first and with two values, so it cannot be inline and must still be sorted
    // last.
    const std::vector<uint16_t> shortValues = {7, 8};
    const std::vector<double> doubleValues = {6378137.0, 298.257};
    const char citation[] = "UTM 33N"; // seven characters and a NUL
    std::vector<GeoTiffEntry> entries;
    GeoTiffEntry e3076;
    e3076.tag = 3076;
    e3076.type = 3;
    e3076.data = shortValues.data();
    e3076.count = 2;
    entries.push_back(e3076);
    entries.push_back(ShortKey(1024, 1));
    GeoTiffEntry ascii;
    ascii.tag = 1026;
    ascii.type = 2;
    ascii.data = citation;
    ascii.count = sizeof citation;
    entries.push_back(ascii);
    entries.push_back(Doubles(2057, doubleValues));

    auto db = EmptyDatabase();
    // Keys come out ascending: 1024, 1026, 2057, 3076. The citation's count of 8 becomes 7
    // characters plus a '|' at offset 0 of 34737. The two doubles sit at offset 0 of 34736, and
    // the SHORT values of 3076 follow the keys inside 34735 itself.
    CMetaDataList* geo = GeoTiff(*db, entries);
    // Four keys: the SHORT values start at 4 + 4 * 4 = 20.
    EXPECT_EQ(Shorts(geo->Lookup(34735u)), (std::vector<uint16_t>{1, 1, 0, 4,                //
                                                                   1024, 0, 1, 1,            //
                                                                   1026, 34737, 8, 0,        //
                                                                   2057, 34736, 2, 0,        //
                                                                   3076, 34735, 2, 20, 7, 8}));
    const auto* params = dynamic_cast<const CBinaryMetaData*>(geo->Lookup(34737u));
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->GetCount(), 9u);
    // Nine bytes: the seven characters, the '|' separator and a trailing NUL.
    EXPECT_EQ(std::string(params->GetBytes().begin(), params->GetBytes().end()), std::string("UTM 33N|\0", 9));
    double d[2] = {};
    ASSERT_TRUE(geo->Lookup(34736u)->GetDoubles(d, 2));
    EXPECT_EQ(d[0], 6378137.0);
    EXPECT_EQ(d[1], 298.257);
}

// Count 7 includes the NUL and count 6 omits it; both must store 7 (six characters plus '|') at
// offset 0 of 34737.
TEST(ExportCommonGeoTiff, AsciiKeyWithAndWithoutItsNulGivesOneResult)
{
    const char withNul[] = "WGS 84";
    std::vector<uint16_t> directories[2];
    for (int i = 0; i < 2; ++i) {
        GeoTiffEntry e;
        e.tag = 2049;
        e.type = 2;
        e.data = withNul;
        e.count = i == 0 ? 7 : 6;
        auto db = EmptyDatabase();
        CMetaDataList* geo = GeoTiff(*db, {e});
        directories[i] = Shorts(geo->Lookup(34735u));
        EXPECT_EQ(Text(geo->Lookup(34737u)), std::string("WGS 84|\0", 8));
    }
    EXPECT_EQ(directories[0], directories[1]);
    EXPECT_EQ(directories[0], (std::vector<uint16_t>{1, 1, 0, 1, 2049, 34737, 7, 0}));
}

TEST(ExportCommonGeoTiff, ModelTagsAreCheckedAndRefusedEntriesPrinted)
{
    // The value counts tried for the model tags: 6 and 18 tiepoint values, then 12, 5, 16 and 3.
    const std::vector<double> six(6, 1.0), twelve(12, 1.0), eighteen(18, 1.0), sixteen(16, 2.0), three(3, 0.5),
        five(5, 1.0);
    struct Case {
        GeoTiffEntry entry;
        const char* message; // null: accepted
    };
    // A tiepoint entry with an accepted count but of SHORT type, so only its type can cause the
    // refusal.
    GeoTiffEntry shortsTie = Doubles(33922, six);
    shortsTie.type = 3;
    GeoTiffEntry nullData = Doubles(33550, three);
    nullData.data = nullptr;
    // Left with its default data, which the expected message shows to be null.
    GeoTiffEntry asciiNull;
    asciiNull.tag = 1026;
    asciiNull.type = 2;
    // A null message means the entry is accepted and nothing is printed. Of the tiepoint counts
    // tried, 6 and 18 pass, 12 is refused as a tiepoint count, and 5 is refused as not a multiple
    // of 6.
    const Case cases[] = {
        {Doubles(33922, six), nullptr},
        {Doubles(33922, eighteen), nullptr},
        {Doubles(33922, twelve), "GeoTiff invalid tag: GeoTiePoints invalid number of tiepoints\n"},
        {Doubles(33922, five), "GeoTiff invalid tag: GeoTiePoints must have 6 * N values\n"},
        {shortsTie, "GeoTiff invalid tag: GeoTiePoints must have double values\n"},
        {Doubles(34264, sixteen), nullptr},
        {Doubles(34264, three), "GeoTiff invalid tag: GeoTransformationMatrix must have 16 values\n"},
        {Doubles(33550, three), nullptr},
        {Doubles(33550, six), "GeoTiff invalid tag: GeoPixelScale must have 3 values\n"},
        {nullData, "GeoTiff invalid field, data is NULL\n"},
        {asciiNull, "GeoTiff invalid field, data is NULL\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry.tag << " count " << c.entry.count);
        auto db = EmptyDatabase();
        std::string printed;
        CMetaDataList* geo = GeoTiff(*db, {c.entry}, &printed);
        EXPECT_EQ(printed, c.message ? c.message : "");
        const CMetaDataBaseClass* record = geo->Lookup(unsigned(c.entry.tag));
        // Refused entries leave no record under their tag. The ASCII key 1026 never gets one
        // either, since ASCII keys go into the directory and 34737. Accepted model tags are stored
        // under their own tag as type 12, with the count given.
        if (c.message || c.entry.tag == 1026) {
            EXPECT_EQ(record, nullptr);
        } else {
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->GetType(), 12);
            EXPECT_EQ(record->GetCount(), c.entry.count);
        }
    }
}

// ---- thumbnails ----

TEST(ExportThumbnail, SizesFollowTheLongerSide)
{
    Picture big(4000, 3000, BitmapImageRepFormat_RGB8, 8, 3);
    // The longer side takes the requested 1536 and the other side follows the ratio: 3000 * 1536 /
    // 4000 = 1152.
    Owned first(DownSampleBitmap(&big.rep, 1536));
    EXPECT_EQ(first.rep.width, 1536u);
    EXPECT_EQ(first.rep.height, 1152u);
    Owned halved(DownSampleBitmap(&first.rep, 768));
    EXPECT_EQ(halved.rep.width, 768u);
    EXPECT_EQ(halved.rep.height, 576u);
    EXPECT_EQ(halved.rep.format, 1u);
    EXPECT_EQ(halved.rep.colorSpace, 1u);
    // Rows are packed: 768 pixels * 3 bytes = 2304 per row, and byteSize is 2304 * 576.
    EXPECT_EQ(halved.rep.stride, 768u * 3);
    EXPECT_EQ(halved.rep.byteSize, 768u * 3 * 576);

    Picture tall(30, 60, BitmapImageRepFormat_RGB16, 16, 3);
    // Portrait: the height is the longer side, 20, and the width is 30 * 20 / 60 = 10. The 16-bit
    // input keeps format 2 at 6 bytes a pixel, so the stride is 60.
    Owned portrait(DownSampleBitmap(&tall.rep, 20));
    EXPECT_EQ(portrait.rep.width, 10u);
    EXPECT_EQ(portrait.rep.height, 20u);
    EXPECT_EQ(portrait.rep.format, 2u);
    EXPECT_EQ(portrait.rep.stride, 10u * 6);
}

TEST(ExportThumbnail, FilterWeighsFourteenTapsAwayFromTheBorders)
{
    // 12 x 12 grey field of 0 with a bright sample of 140 at (6, 6) and one
    // at (1, 1); the same size keeps every source position.
    Picture picture(12, 12, BitmapImageRepFormat_RGB8, 8, 3);
    picture.Pixel8(6, 6)[0] = 140;
    picture.Pixel8(1, 1)[0] = 140;
    // At the same size, output (x, y) is filtered around source (x, y). The weights sum to 14,
    // with the centre weighted 2: the centre gives 140 * 2 / 14 = 20, and each position with the
    // bright sample as another tap gets 140 / 14 = 10. The taps are the centre, one and two pixels
    // away along the row and the column, and the four diagonals at one pixel: 2 + 4 + 4 + 4 = 14.
    Owned out(DownSampleBitmap(&picture.rep, 12));
    ASSERT_EQ(out.rep.width, 12u);
    struct Case {
        uint32_t x, y;
        uint8_t expected;
    } cases[] = {
        {6, 6, 20},  // the centre counts twice: 280 / 14
        {5, 6, 10}, {4, 6, 10}, {7, 6, 10}, {8, 6, 10}, {6, 4, 10}, {6, 8, 10}, // 1 and 2 pixels away
        {5, 5, 10}, {7, 7, 10}, {5, 7, 10}, {7, 5, 10},                         // diagonals at one pixel
        {4, 4, 0},  {3, 6, 0},  {5, 4, 0},                                        // not among the taps
        {1, 1, 140},                                                              // border: copied
        {2, 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(out.Pixel8(c.x, c.y)[0], c.expected) << c.x << "," << c.y;

    Picture uniform(8, 8, BitmapImageRepFormat_RGB8, 8, 3);
    std::memset(uniform.bytes.data(), 100, uniform.bytes.size());
    // Because the weights sum to the divisor, a flat field of 100 comes back unchanged everywhere,
    // border included.
    Owned flat(DownSampleBitmap(&uniform.rep, 8));
    for (size_t i = 0; i < flat.rep.byteSize; ++i) ASSERT_EQ(flat.rep.data[i], 100) << i;
}

TEST(ExportThumbnail, SmallSourcesAreCopiedSampleBySample)
{
    Picture picture(5, 5, BitmapImageRepFormat_RGB8, 8, 3);
    for (size_t i = 0; i < picture.bytes.size(); ++i) picture.bytes[i] = uint8_t(i * 3);
    // A 5 x 5 source at its own size comes back byte for byte, all 75 bytes.
    Owned out(DownSampleBitmap(&picture.rep, 5));
    ASSERT_EQ(out.rep.byteSize, picture.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(out.rep.data, out.rep.data + out.rep.byteSize), picture.bytes);
}

TEST(ExportThumbnail, EnlargingStaysInsideTheSource)
{
    Picture picture(3, 2, BitmapImageRepFormat_RGB8, 8, 3);
    for (size_t i = 0; i < picture.bytes.size(); ++i) picture.bytes[i] = uint8_t(10 + i);
    // The height is 2 * 640 / 3 = 426.67, truncated to 426.
    Owned out(DownSampleBitmap(&picture.rep, 640));
    ASSERT_EQ(out.rep.width, 640u);
    ASSERT_EQ(out.rep.height, 426u);
    // The last column shows the source's last column.
    EXPECT_EQ(out.Pixel8(639, 425)[0], picture.Pixel8(2, 1)[0]);
}

TEST(ExportThumbnail, EveryFormatGivesTheColoursOfRgb)
{
    // A 8 x 8 picture of distinct colours in each layout; the thumbnail of
    // each must equal the one of the RGB original.
    auto colour = [](uint32_t x, uint32_t y, int c) { return uint8_t(20 * x + 3 * y + 70 * c); };
    Picture rgb(8, 8, BitmapImageRepFormat_RGB8, 8, 3);
    Picture bgr(8, 8, BitmapImageRepFormat_BGR8, 8, 3);
    Picture xrgb(8, 8, BitmapImageRepFormat_RGBX8, 8, 4);
    Picture xrgb16(8, 8, BitmapImageRepFormat_RGBX16, 16, 4);
    Picture grey(8, 8, BitmapImageRepFormat_Gray8, 8, 1);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            for (int c = 0; c < 3; ++c) {
                rgb.Pixel8(x, y)[c] = colour(x, y, c);
                // BGR stores the channels reversed. The X layouts put a filler sample first (255
                // or 65535) and RGB after it. The 16-bit copy puts each colour in the high byte,
                // so dropping the low byte gives the colour back.
                bgr.Pixel8(x, y)[2 - c] = colour(x, y, c);
                xrgb.Pixel8(x, y)[1 + c] = colour(x, y, c);
                xrgb16.Pixel16(x, y)[1 + c] = uint16_t(colour(x, y, c) << 8);
            }
            xrgb.Pixel8(x, y)[0] = 255;
            xrgb16.Pixel16(x, y)[0] = 65535;
            grey.Pixel8(x, y)[0] = colour(x, y, 0);
        }
    Owned expected(DownSampleBitmap(&rgb.rep, 4));
    const std::vector<uint8_t> want(expected.rep.data, expected.rep.data + expected.rep.byteSize);
    for (Picture* p : {&bgr, &xrgb}) {
        Owned got(DownSampleBitmap(&p->rep, 4));
        EXPECT_EQ(std::vector<uint8_t>(got.rep.data, got.rep.data + got.rep.byteSize), want) << p->rep.format;
    }
    Owned wide(DownSampleBitmap(&xrgb16.rep, 4));
    // The 16-bit thumbnail matches only after the 8-bit conversion, which keeps the high byte.
    Owned narrowed(Convert16_to_8bits(&wide.rep));
    EXPECT_EQ(std::vector<uint8_t>(narrowed.rep.data, narrowed.rep.data + narrowed.rep.byteSize), want);

    Owned greyThumb(DownSampleBitmap(&grey.rep, 4));
    // The grey thumbnail repeats its single sample into all three bytes, so each triple equals the
    // red byte of the RGB thumbnail.
    for (size_t i = 0; i < greyThumb.rep.byteSize; i += 3) {
        EXPECT_EQ(greyThumb.rep.data[i], want[i]);
        EXPECT_EQ(greyThumb.rep.data[i + 1], want[i]);
        EXPECT_EQ(greyThumb.rep.data[i + 2], want[i]);
    }
}

TEST(ExportThumbnail, SixteenBitsKeepTheHighByte)
{
    Picture picture(2, 1, BitmapImageRepFormat_RGB16, 16, 3);
    // 18 * 256 + 255 = 4863 narrows to 18: the low byte is dropped, not rounded.
    picture.Pixel16(0, 0)[0] = 18 * 256 + 255;
    picture.Pixel16(1, 0)[2] = 0xFF00;
    Owned out(Convert16_to_8bits(&picture.rep));
    EXPECT_EQ(out.rep.bitsPerSample, 8);
    EXPECT_EQ(out.rep.format, 1u);
    EXPECT_EQ(out.rep.byteSize, 6u);
    // Six bytes: 18, 0, 0 for the first pixel, and 0, 0, 255 for the second, whose blue was
    // 0xFF00.
    EXPECT_EQ(std::vector<uint8_t>(out.rep.data, out.rep.data + 6), (std::vector<uint8_t>{18, 0, 0, 0, 0, 255}));
}

TEST(ExportThumbnail, OtherDepthsGiveAnEmptyRecord)
{
    Picture picture(4, 4, BitmapImageRepFormat_Float32, 32, 1);
    StdoutCapture capture;
    // 32-bit samples are neither 8 nor 16 bits: a message is printed and an empty record is
    // returned, with null data and zero width.
    const BitmapImageRep out = DownSampleBitmap(&picture.rep, 2);
    EXPECT_EQ(capture.Finish(), "Image bits per sample (32) is incorrect\n");
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.width, 0u);
}

TEST(ExportThumbnail, ThumbnailOfTheStoredPreviewOrTheBitmap)
{
    auto opened = Open(MetadataTiffCapture(false, ""));
    CaptureImage* image = opened->image;
    // The stored preview is 4 pixels wide; the cases below show it as 4 x 2.
    ASSERT_EQ(image->PreviewWidth(), 4u);
    CMetaDataDatabase* db = image->GetMetaDataDatabase();
    Picture picture(40, 30, BitmapImageRepFormat_RGB16, 16, 3);

    struct Case {
        bool fromImage;
        bool halve;
        uint32_t width, height;
    } cases[] = {
        {false, false, 4, 2},  // the preview as stored
        {false, true, 2, 1},   // halved
        {true, false, 4, 3},   // the bitmap at the preview's longer side
        {true, true, 2, 1},
    };
    // From the preview: 4 x 2 as stored, or 2 x 1 halved. From the bitmap: its longer side, 40, is
    // scaled to the preview's 4, giving a height of 30 * 4 / 40 = 3. Halved, the side is 2 and the
    // height 30 * 2 / 40 = 1.5, truncated to 1. Every result is 8-bit RGB packed at width * 3.
    for (const Case& c : cases) {
        TiffConfig options;
        options.thumbnailFromImage = c.fromImage;
        CImageExportCommon common(&picture.rep, image, &options, db);
        ErrorCode error = ErrorCode::ProcessingFailed;
        Owned thumb(common.CreateThumbnail(error, c.halve, true));
        EXPECT_EQ(error, ErrorCode::Success);
        EXPECT_EQ(thumb.rep.width, c.width) << c.fromImage << c.halve;
        EXPECT_EQ(thumb.rep.height, c.height);
        EXPECT_EQ(thumb.rep.bitsPerSample, 8);
        EXPECT_EQ(thumb.rep.stride, c.width * 3);
    }
    // The preview's bytes are 0, 1, 2, ... as stored.
    TiffConfig options;
    CImageExportCommon common(&picture.rep, image, &options, db);
    ErrorCode error = ErrorCode::ProcessingFailed;
    Owned preview(common.CreateThumbnail(error, false, true));
    // The 24 bytes are 4 * 2 pixels * 3 samples.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(preview.rep.data[i], i);
}

TEST(ExportThumbnail, WithoutPreviewTheBitmapGivesSide640AndTheReadGivesItsCode)
{
    auto opened = Open(MetadataXrqCapture(false));
    CaptureImage* image = opened->image; // no preview
    CMetaDataDatabase* db = image->GetMetaDataDatabase();
    Picture picture(1000, 500, BitmapImageRepFormat_RGB8, 8, 3);
    TiffConfig options;
    options.thumbnailFromImage = true;
    // With no preview, or with no capture at all, the longer side defaults to 640 and is halved to
    // 320, so 1000 x 500 gives 320 x 160.
    for (void* source : {static_cast<void*>(image), static_cast<void*>(nullptr)}) {
        CImageExportCommon common(&picture.rep, source, &options, db);
        ErrorCode error = ErrorCode::ProcessingFailed;
        Owned thumb(common.CreateThumbnail(error, true, true));
        EXPECT_EQ(error, ErrorCode::Success);
        EXPECT_EQ(thumb.rep.width, 320u);
        EXPECT_EQ(thumb.rep.height, 160u);
    }
    // Reading the stored preview when there is none must report PreviewUnavailable and give null
    // data.
    options.thumbnailFromImage = false;
    CImageExportCommon common(&picture.rep, image, &options, db);
    ErrorCode error = ErrorCode::Success;
    const BitmapImageRep none = common.CreateThumbnail(error, true, true);
    EXPECT_EQ(error, ErrorCode::PreviewUnavailable);
    EXPECT_EQ(none.data, nullptr);
}

TEST(ExportThumbnail, ThumbnailFromTheImageIsSizedByPreviewDataAndTheImage)
{
    // The longer side is the stored preview's (640 without a usable one),
    // never more than the bitmap's own; then halved. A preview counts only
    // when its samples (3 bytes a pixel from its first strip) are in the file.
    auto preview = [](uint32_t width, uint32_t height, size_t dataBytes, bool oneByteShort) {
        TiffLayout layout;
        TiffIfd ifd;
        ifd.Image(0, width, height, 8, 3, 2).Strips({std::vector<uint8_t>(dataBytes, 7)}, height);
        std::vector<uint8_t> bytes = TiffWriter(false).Write({ifd}, &layout);
        if (oneByteShort) {
            // The strip ends the file.
            EXPECT_EQ(layout.ifds[0].stripData + dataBytes, bytes.size());
            // Dropping the final byte leaves the strip one byte short of its samples.
            bytes.pop_back();
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t bitmapWidth, bitmapHeight;
        uint32_t previewWidth, previewHeight;  // as the image reports them
        uint32_t width, height;                // of the thumbnail
    };
    // Worked sizes: a 4 x 2 preview over a 40 x 30 bitmap gives side 4, halved to 2, with height
    // 1. Capped at a 3 x 2 bitmap's side of 3 and halved, it gives 1 x 1. A preview whose claimed
    // size its 24 bytes cannot hold, or one cut short by a byte, is reported as 0 x 0, so 640 is
    // used. Capped at 16 and halved, that gives 8, with height 12 * 8 / 16 = 6; over 1000 x 500 it
    // is halved to 320 x 160.
    const Case cases[] = {
        {"preview of 4 x 2, bitmap of 40 x 30", preview(4, 2, 24, false), 40, 30, 4, 2, 2, 1},
        {"preview of 4 x 2, bitmap of 3 x 2", preview(4, 2, 24, false), 3, 2, 4, 2, 1, 1},
        {"preview claiming 4 x 0xFFFFFFF0 over 24 bytes", preview(4, 0xFFFFFFF0, 24, false), 16, 12, 0, 0, 8, 6},
        {"preview claiming 4 x 0xFFFFFFF0, bitmap of 1000 x 500", preview(4, 0xFFFFFFF0, 24, false), 1000, 500, 0,
         0, 320, 160},
        {"preview one byte short of its samples", preview(4, 2, 24, true), 16, 12, 0, 0, 8, 6},
        {"no preview, bitmap of 16 x 12", MetadataXrqCapture(false), 16, 12, 0, 0, 8, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = Open(c.bytes);
        CaptureImage* image = opened->image;
        EXPECT_EQ(image->PreviewWidth(), c.previewWidth);
        EXPECT_EQ(image->PreviewHeight(), c.previewHeight);
        auto db = EmptyDatabase();
        Picture picture(c.bitmapWidth, c.bitmapHeight, BitmapImageRepFormat_RGB8, 8, 3);
        TiffConfig options;
        options.thumbnailFromImage = true;
        CImageExportCommon common(&picture.rep, image, &options, db.get());
        ErrorCode error = ErrorCode::ProcessingFailed;
        Owned thumb(common.CreateThumbnail(error, true, true));
        EXPECT_EQ(error, ErrorCode::Success);
        EXPECT_EQ(thumb.rep.width, c.width);
        EXPECT_EQ(thumb.rep.height, c.height);
        if (c.previewWidth == 0) {
            // Nothing is asked of the allocator for a preview that is not there.
            BitmapImageRep stored;
            // The stored record is read back to confirm that the call left its data null.
            EXPECT_EQ(image->GetPreview(localAllocatorImageCommon, &stored), ErrorCode::PreviewUnavailable);
            EXPECT_EQ(stored.data, nullptr);
        }
    }
}

TEST(ExportThumbnail, AnUnreadablePreviewLeavesNoBlockBehind)
{
    // A 16-bit stored preview: the read allocates the 8-bit copy, then
    // refuses the depth. Run under the leak checker, a kept block shows.
    std::vector<uint8_t> bytes;
    {
        std::vector<uint8_t> rgb(48);
        TiffIfd ifd;
        // 4 x 2 pixels of three 16-bit samples: 4 * 2 * 3 * 2 = 48 bytes of zeros.
        ifd.Image(0, 4, 2, 16, 3, 2).Strips({rgb}, 2);
        bytes = TiffWriter(false).Write({ifd});
    }
    auto opened = Open(bytes);
    CaptureImage* image = opened->image;
    ASSERT_EQ(image->PreviewWidth(), 4u);
    auto db = EmptyDatabase();
    Picture picture(4, 4, BitmapImageRepFormat_RGB8, 8, 3);
    TiffConfig options;
    CImageExportCommon common(&picture.rep, image, &options, db.get());
    ErrorCode error = ErrorCode::Success;
    // The failed read must come out as PreviewUnavailable, with null data.
    const BitmapImageRep none = common.CreateThumbnail(error, true, true);
    EXPECT_EQ(error, ErrorCode::PreviewUnavailable);
    EXPECT_EQ(none.data, nullptr);
}

// ---- the bitmap check ----

TEST(ExportBitmapCheck, RefusesRecordsThatDoNotDescribeTheirPixels)
{
    // 192 bytes, more than the largest record below needs: the 32-bit case takes 4 * 3 * 3 * 4 =
    // 144.
    std::vector<uint8_t> pixels(4 * 3 * 8 * 2);
    auto make = [&](uint32_t format, uint16_t bits, uint16_t samples) {
        BitmapImageRep r;
        r.width = 4;
        r.height = 3;
        r.format = format;
        r.bitsPerSample = bits;
        r.samplesPerPixel = samples;
        r.data = pixels.data();
        // Matches the record's own claim, for example 4 * 3 * 3 * 8 / 8 = 36 bytes for RGB8; each
        // failing case below changes one field from this.
        r.byteSize = uint64_t(4) * 3 * samples * bits / 8;
        return r;
    };
    struct Case {
        const char* name;
        BitmapImageRep rep;
        bool ok;
    };
    // Formats 1 to 7 pass with their own bits and samples. Formats 0, 8 and 10 fail, as do format
    // 1 with 16 bits and format 2 with 4 samples.
    std::vector<Case> cases = {
        {"RGB8", make(1, 8, 3), true},         {"RGB16", make(2, 16, 3), true}, {"BGR8", make(3, 8, 3), true},
        {"XRGB8", make(4, 8, 4), true},        {"grey8", make(5, 8, 1), true},  {"grey16", make(6, 16, 1), true},
        {"XRGB16", make(7, 16, 4), true},      {"format 8", make(8, 32, 3), false},
        {"format 0", make(0, 8, 3), false},    {"format 10", make(10, 16, 1), false},
        {"bits off", make(1, 16, 3), false},   {"samples off", make(2, 16, 4), false},
    };
    BitmapImageRep r = make(1, 8, 3);
    r.data = nullptr;
    cases.push_back({"null data", r, false});
    r = make(1, 8, 3);
    r.width = 0;
    cases.push_back({"zero width", r, false});
    r = make(1, 8, 3);
    r.height = 0;
    cases.push_back({"zero height", r, false});
    r = make(1, 8, 3);
    // A stride of 4 * 3 = 12 equals the packed row and passes; a stride of 16 is refused.
    r.stride = 12;
    cases.push_back({"packed stride", r, true});
    r.stride = 16;
    cases.push_back({"padded stride", r, false});
    r = make(1, 8, 3);
    // One byte under the 36 that the record needs.
    r.byteSize = 35;
    cases.push_back({"short byte size", r, false});
    r = make(2, 16, 3);
    // 0xFFFFFFFF squared, times 3 samples, times 2 bytes, exceeds 64 bits, so the size check must
    // not wrap.
    r.width = 0xFFFFFFFFu;
    r.height = 0xFFFFFFFFu;
    r.byteSize = ~uint64_t(0);
    cases.push_back({"size beyond 64 bits", r, false});
    // A null return means the record passed; a null record is itself refused.
    for (const Case& c : cases) EXPECT_EQ(CheckOutputBitmap(&c.rep) == nullptr, c.ok) << c.name;
    EXPECT_NE(CheckOutputBitmap(nullptr), nullptr);
}

// ---- wide paths ----

TEST(ExportPath, WidePathsBecomeUtf8)
{
    struct Case {
        const wchar_t* path;
        std::string expected;
    } cases[] = {
        {L"plain/out.tif", "plain/out.tif"},
        {L"\u00fc.tif", "\xC3\xBC.tif"},
        {L"\u65E5\u672C.tif", "\xE6\x97\xA5\xE6\x9C\xAC.tif"},
        // Their low bytes are '.', '.' and '/': kept apart from them.
        {L"\u012E\u012E\u012Fx", "\xC4\xAE\xC4\xAE\xC4\xAFx"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {L"", ""},
    };
    // Code points become standard UTF-8 of one to four bytes; the empty path stays empty.
    for (const Case& c : cases) EXPECT_EQ(wchar_to_char(c.path), c.expected);

    // A UTF-16 surrogate pair given as two units must join into the single four-byte sequence.
    const wchar_t joined[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(wchar_to_char(joined), "\xF0\x9F\x98\x80");
    const wchar_t lone[] = {L'a', 0xD800, L'b', 0};
    const wchar_t loneLow[] = {0xDC00, 0};
    const wchar_t beyond[] = {static_cast<wchar_t>(0x110000), 0};
    // A lone high or low surrogate, or a value past 0x10FFFF, yields an empty string for the whole
    // path rather than a partial one; so does a null pointer.
    for (const wchar_t* bad : {lone, loneLow, beyond}) EXPECT_EQ(wchar_to_char(bad), "");
    EXPECT_EQ(wchar_to_char(nullptr), "");
}
