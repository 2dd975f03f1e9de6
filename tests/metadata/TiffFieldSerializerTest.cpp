// libtiff-fields writer: a TIFF file written the way the TIFF writer does it
// (directory 0 with the tiff and geotiff lists, then the EXIF and GPS custom
// directories) and read back by libtiff; values converted to the form of
// libtiff's field definitions; records that are left out.
#include "metadata/TiffFieldSerializer.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/BinaryMetaData.h"
#include "metadata/GeoTiffTags.h"
#include "metadata/MetaDataList.h"
#include "metadata/MetaDataRecord.h"
#include "metadata/TextualMetaData.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"

using namespace Nv::OstrelC;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Appends each value's bytes in host byte order. For example, Raw<std::uint32_t>({300, 1}) gives
// eight bytes, numerator then denominator, which is the layout a RATIONAL record carries.
template <class T>
Bytes Raw(std::initializer_list<T> values)
{
    Bytes bytes;
    for (T v : values) {
        std::uint8_t raw[sizeof v];
        std::memcpy(raw, &v, sizeof v);
        bytes.insert(bytes.end(), raw, raw + sizeof v);
    }
    return bytes;
}

// Copies only the string's characters. A terminating NUL is included only when the caller builds
// it into the string, as the std::string(..., n) calls below do.
Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Inserts a record keyed by the integer tag, holding a binary value of the given type and element
// count, with the list's own kind. The ASSERT leaves only this helper, so a failed insert is
// reported and the test goes on.
void Add(CMetaDataList& list, std::uint32_t tag, std::uint16_t type, std::uint32_t count, const Bytes& bytes)
{
    ASSERT_TRUE(list.Insert(CMetaDataRecord(std::make_shared<CMetaKeyInteger>(tag),
                                            std::make_shared<CBinaryMetaData>(type, count, bytes, false),
                                            list.GetKind())));
}

// Collect appends here. A new LibtiffMessages empties it, so an empty string means libtiff
// reported nothing since that object was made.
std::string g_Messages;
// Has libtiff's handler signature. Each message becomes "module: text" on its own line, cut by
// vsnprintf to 511 characters, and a null module prints as empty.
void Collect(const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    g_Messages += std::string(module ? module : "") + ": " + text + "\n";
}

// Captures libtiff's warnings and errors for the lifetime of the object.
struct LibtiffMessages {
    // Installs Collect for both warnings and errors and keeps the previous handlers, which the
    // destructor puts back.
    LibtiffMessages()
    {
        g_Messages.clear();
        warning = TIFFSetWarningHandler(Collect);
        error = TIFFSetErrorHandler(Collect);
    }
    ~LibtiffMessages()
    {
        TIFFSetWarningHandler(warning);
        TIFFSetErrorHandler(error);
    }
    TIFFErrorHandler warning;
    TIFFErrorHandler error;
};

// Reads a scalar rational in whichever width libtiff stores it: a set size of 8 means double,
// anything else means float. XResolution written as 300/1 returns 300. A missing field fails the
// expectation and returns 0.
double Rational(TIFF* tif, std::uint32_t tag)
{
    const int size = TIFFFieldSetGetSize(TIFFFieldWithTag(tif, tag));
    double d = 0;
    float f = 0;
    EXPECT_TRUE(size == 8 ? TIFFGetField(tif, tag, &d) : TIFFGetField(tif, tag, &f)) << tag;
    return size == 8 ? d : f;
}

// count values of a rational or floating array field, as doubles.
std::vector<double> Numbers(TIFF* tif, std::uint32_t tag, int count)
{
    // Element width comes from the field's set size, as in Rational. An unset field or null data
    // gives an empty vector, which then fails the caller's comparison.
    const int size = TIFFFieldSetGetSize(TIFFFieldWithTag(tif, tag));
    void* data = nullptr;
    std::vector<double> values;
    if (!TIFFGetField(tif, tag, &data) || !data)
        return values;
    for (int i = 0; i < count; ++i)
        values.push_back(size == 8 ? static_cast<double*>(data)[i] : static_cast<float*>(data)[i]);
    return values;
}

// Holds one list per kind the writer handles. WriteFile writes each one at a different point.
struct Lists {
    std::shared_ptr<CMetaDataList> tiff = std::make_shared<CMetaDataList>(MetaKind::kTiff);
    std::shared_ptr<CMetaDataList> geotiff = std::make_shared<CMetaDataList>(MetaKind::kGeoTiff);
    std::shared_ptr<CMetaDataList> exif = std::make_shared<CMetaDataList>(MetaKind::kExif);
    std::shared_ptr<CMetaDataList> gps = std::make_shared<CMetaDataList>(MetaKind::kGps);
};

// Writes a 2 x 1 grey image with the lists, in the TIFF writer's order.
void WriteFile(const std::string& path, Lists& lists)
{
    // Registers the GeoTIFF tags with libtiff before the file is opened, so the geotiff list's
    // tags are known fields both when written and when read back.
    InstallGeoTiffTagExtender();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TiffAndExifAndGpsWriter writer(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The tiff list goes in after the basic image fields and before the strip layout and pixel
    // data, while directory 0 is still being filled.
    lists.tiff->Write("tiff", writer);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    std::uint8_t row[2] = {10, 20};
    // One scanline of two 8-bit samples fills the only row (width 2, height 1, one row per strip).
    // libtiff returns 1 on success.
    ASSERT_EQ(TIFFWriteScanline(tif, row, 0, 0), 1);
    lists.geotiff->Write("geotiff", writer);
    // Directory 0 is written with the tiff and geotiff fields, and only then is the EXIF list
    // written.
    ASSERT_TRUE(TIFFWriteDirectory(tif));
    lists.exif->Write("exif", writer);
    // Rewrites the current directory once the EXIF list is written. The GPS list follows, and the
    // read-back expects directory 0 to hold both the EXIF and GPS offsets.
    ASSERT_TRUE(TIFFRewriteDirectory(tif));
    lists.gps->Write("gps", writer);
    TIFFClose(tif);
}

} // namespace

TEST(TiffFieldSerializerTest, FieldsReachTheirDirectoriesInTheFieldsOwnForm)
{
    Lists lists;
    // Make is given with its own NUL (count 5) and Software without one (count 4); both must read
    // back as the same plain C strings.
    Add(*lists.tiff, 271, TiffType::kAscii, 5, Text(std::string("Cam1\0", 5)));
    Add(*lists.tiff, 305, TiffType::kAscii, 4, Text("Soft")); // no NUL of its own
    Add(*lists.tiff, 274, TiffType::kShort, 1, Raw<std::uint16_t>({6}));
    // XResolution is given as RATIONAL 300/1. YResolution on the next line is a LONG 150, which
    // must be turned into the field's rational form and read back as 150.
    Add(*lists.tiff, 282, TiffType::kRational, 1, Raw<std::uint32_t>({300, 1}));
    Add(*lists.tiff, 283, TiffType::kLong, 1, Raw<std::uint32_t>({150})); // LONG into a RATIONAL field
    // The GeoTIFF list carries eight SHORTs, an ASCII text whose NUL is included in the count of
    // 8, and three DOUBLEs. Each is read back with its count and array.
    Add(*lists.geotiff, 34735, TiffType::kShort, 8, Raw<std::uint16_t>({1, 1, 0, 1, 1024, 0, 1, 2}));
    Add(*lists.geotiff, 34737, TiffType::kAscii, 8, Text(std::string("WGS 84|\0", 8)));
    Add(*lists.geotiff, 33550, TiffType::kDouble, 3, Raw<double>({0.5, 0.25, 0}));
    // Exposure time 1/125 should read back as 0.008, and f-number 28/10 as 2.8.
    Add(*lists.exif, 33434, TiffType::kRational, 1, Raw<std::uint32_t>({1, 125}));
    Add(*lists.exif, 33437, TiffType::kRational, 1, Raw<std::uint32_t>({28, 10}));
    // ISO is a single SHORT here but is read back as a counted array holding one element.
    Add(*lists.exif, 34855, TiffType::kShort, 1, Raw<std::uint16_t>({200}));
    // The EXIF version is four UNDEFINED bytes with no NUL, compared as exactly four characters.
    Add(*lists.exif, 36864, TiffType::kUndefined, 4, Text("0230"));
    Add(*lists.exif, 36867, TiffType::kAscii, 20, Text(std::string("2023:08:28 10:20:30\0", 20)));
    Add(*lists.exif, 37386, TiffType::kRational, 1, Raw<std::uint32_t>({80, 0})); // no value: left out
    // Subject area is two SHORTs and lens specification is four FLOATs. The FLOATs are read
    // through Numbers in whichever width libtiff keeps.
    Add(*lists.exif, 37396, TiffType::kShort, 2, Raw<std::uint16_t>({100, 50}));
    Add(*lists.exif, 42034, TiffType::kFloat, 4, Raw<float>({80, 80, 2, 32}));
    Add(*lists.gps, 1, TiffType::kAscii, 2, Text(std::string("N\0", 2)));
    // Latitude is three rationals: 52/1 degrees, 30500000/1000000 = 30.5 minutes and 0/1 seconds,
    // giving {52, 30.5, 0}. The timestamp below reads back as {10, 20, 30.5} the same way.
    Add(*lists.gps, 2, TiffType::kRational, 3, Raw<std::uint32_t>({52, 1, 30500000, 1000000, 0, 1}));
    Add(*lists.gps, 5, TiffType::kByte, 1, Bytes{1});
    Add(*lists.gps, 7, TiffType::kRational, 3, Raw<std::uint32_t>({10, 1, 20, 1, 30500000, 1000000}));
    Add(*lists.gps, 29, TiffType::kAscii, 11, Text(std::string("2023:08:28\0", 11)));

    ostrel_test::TempDir dir;
    const std::string path = dir.File("fields.tif");
    {
        // The collector is scoped to the write, so libtiff's handlers are restored and a
        // write-time report fails the check inside the scope.
        LibtiffMessages messages;
        WriteFile(path, lists);
        EXPECT_EQ(g_Messages, "");
    }

    // A fresh collector for the read clears g_Messages, so the final check sees only reports
    // raised while reading.
    LibtiffMessages messages;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr) << g_Messages;
    char* text = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_MAKE, &text));
    EXPECT_STREQ(text, "Cam1");
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_SOFTWARE, &text));
    EXPECT_STREQ(text, "Soft");
    std::uint16_t orientation = 0;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation));
    EXPECT_EQ(orientation, 6);
    EXPECT_FLOAT_EQ(static_cast<float>(Rational(tif, TIFFTAG_XRESOLUTION)), 300.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(Rational(tif, TIFFTAG_YRESOLUTION)), 150.0f);
    std::uint16_t keyCount = 0;
    std::uint16_t* keys = nullptr;
    // This tag is read with a count and an array pointer, and the array is compared element by
    // element with the eight SHORTs written.
    ASSERT_TRUE(TIFFGetField(tif, 34735, &keyCount, &keys));
    EXPECT_EQ(std::vector<std::uint16_t>(keys, keys + keyCount),
              (std::vector<std::uint16_t>{1, 1, 0, 1, 1024, 0, 1, 2}));
    ASSERT_TRUE(TIFFGetField(tif, 34737, &text));
    EXPECT_STREQ(text, "WGS 84|");
    std::uint16_t scaleCount = 0;
    double* scale = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, 33550, &scaleCount, &scale));
    EXPECT_EQ(std::vector<double>(scale, scale + scaleCount), (std::vector<double>{0.5, 0.25, 0}));

    // Both custom directory offsets are read from directory 0 before TIFFReadEXIFDirectory makes
    // EXIF the current directory. The GPS offset is then still at hand for the later switch.
    toff_t exifOffset = 0, gpsOffset = 0;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset));
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsOffset));
    ASSERT_TRUE(TIFFReadEXIFDirectory(tif, exifOffset));
    EXPECT_FLOAT_EQ(static_cast<float>(Rational(tif, EXIFTAG_EXPOSURETIME)), 0.008f);
    EXPECT_FLOAT_EQ(static_cast<float>(Rational(tif, EXIFTAG_FNUMBER)), 2.8f);
    std::uint16_t count = 0;
    std::uint16_t* shorts = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_ISOSPEEDRATINGS, &count, &shorts));
    EXPECT_EQ(std::vector<std::uint16_t>(shorts, shorts + count), (std::vector<std::uint16_t>{200}));
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_SUBJECTAREA, &count, &shorts));
    EXPECT_EQ(std::vector<std::uint16_t>(shorts, shorts + count), (std::vector<std::uint16_t>{100, 50}));
    std::uint8_t* version = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_EXIFVERSION, &version));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(version), 4), "0230");
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &text));
    EXPECT_STREQ(text, "2023:08:28 10:20:30");
    float focal = 0;
    double focalDouble = 0;
    // The focal length had denominator 0, so it must be absent whether asked for as a double or as
    // a float.
    EXPECT_FALSE(TIFFGetField(tif, EXIFTAG_FOCALLENGTH, &focalDouble) || TIFFGetField(tif, EXIFTAG_FOCALLENGTH, &focal));
    EXPECT_EQ(Numbers(tif, EXIFTAG_LENSSPECIFICATION, 4), (std::vector<double>{80, 80, 2, 32}));

    ASSERT_TRUE(TIFFReadGPSDirectory(tif, gpsOffset));
    ASSERT_TRUE(TIFFGetField(tif, GPSTAG_LATITUDEREF, &text));
    EXPECT_STREQ(text, "N");
    EXPECT_EQ(Numbers(tif, GPSTAG_LATITUDE, 3), (std::vector<double>{52, 30.5, 0}));
    std::uint8_t altitudeRef = 0;
    ASSERT_TRUE(TIFFGetField(tif, GPSTAG_ALTITUDEREF, &altitudeRef));
    EXPECT_EQ(altitudeRef, 1);
    EXPECT_EQ(Numbers(tif, GPSTAG_TIMESTAMP, 3), (std::vector<double>{10, 20, 30.5}));
    ASSERT_TRUE(TIFFGetField(tif, GPSTAG_DATESTAMP, &text));
    EXPECT_STREQ(text, "2023:08:28");
    TIFFClose(tif);
    // Any warning or error libtiff raised while reading directory 0 or the custom directories
    // fails here.
    EXPECT_EQ(g_Messages, "");
}

TEST(TiffFieldSerializerTest, ValuesThatDoNotFitTheFieldAreLeftOut)
{
    ostrel_test::TempDir dir;
    LibtiffMessages messages;
    // The file is opened only to give the writer a directory to fill. The checks below look at
    // libtiff's in-memory fields after each refusal.
    TIFF* tif = TIFFOpen(dir.File("refused.tif").c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TiffAndExifAndGpsWriter writer(tif);
    CMetaDataList tiff(MetaKind::kTiff);
    ASSERT_TRUE(writer.WriteListStart("tiff", tiff));

    // Each case pairs a decimal tag key with a value its field cannot take. The why text is
    // printed when Write accepts it by mistake.
    const struct {
        const char* key;
        CBinaryMetaData value;
        const char* why;
    } cases[] = {
        {"274", CBinaryMetaData(TiffType::kAscii, 2, {'1', 0}, false), "text into a SHORT field"},
        {"274", CBinaryMetaData(TiffType::kLong, 1, Raw<std::uint32_t>({70000}), false), "beyond SHORT"},
        {"274", CBinaryMetaData(TiffType::kRational, 1, Raw<std::uint32_t>({3, 2}), false), "not whole"},
        {"274", CBinaryMetaData(TiffType::kUndefined, 2, {1, 0}, false), "opaque bytes into a number"},
        {"274", CBinaryMetaData(TiffType::kShort, 0, {}, false), "no element"},
        {"282", CBinaryMetaData(TiffType::kSShort, 1, Raw<std::int16_t>({-5}), false), "negative RATIONAL"},
        {"282", CBinaryMetaData(TiffType::kRational, 1, Raw<std::uint32_t>({72, 0}), false), "zero denominator"},
        {"282", CBinaryMetaData(TiffType::kDouble, 1, Raw<double>({std::numeric_limits<double>::infinity()}), false), "not finite"},
        {"271", CBinaryMetaData(TiffType::kShort, 1, Raw<std::uint16_t>({1}), false), "number into ASCII"},
        {"297", CBinaryMetaData(TiffType::kShort, 2, Raw<std::uint16_t>({1, 2}), false), "two-argument setter"},
        {"320", CBinaryMetaData(TiffType::kShort, 3, Raw<std::uint16_t>({1, 2, 3}), false), "per-sample tables"},
        {"273", CBinaryMetaData(TiffType::kLong, 1, Raw<std::uint32_t>({8}), false), "offset into the source"},
        {"34665", CBinaryMetaData(TiffType::kLong, 1, Raw<std::uint32_t>({8}), false), "pointer"},
        {"65000", CBinaryMetaData(TiffType::kShort, 1, Raw<std::uint16_t>({1}), false), "unknown to libtiff"},
    };
    for (const auto& c : cases) {
        // Write is handed a mutable copy of the case's const value.
        CBinaryMetaData value = c.value;
        EXPECT_FALSE(writer.Write("tiff", c.key, value)) << c.key << ": " << c.why;
    }
    // After all the refusals, neither Orientation nor XResolution is set, so no refused case left
    // a partial value behind.
    std::uint16_t orientation = 0;
    EXPECT_FALSE(TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation));
    float resolution = 0;
    EXPECT_FALSE(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resolution));

    // Output is captured from here on. Each of the next three refusals (textual data, a key that
    // is not a number, and key 70000) must print the same line once.
    ostrel_test::StdoutCapture capture;
    CTextualMetaData text("x");
    CBinaryMetaData ascii(TiffType::kAscii, 2, {'x', 0}, false);
    EXPECT_FALSE(writer.Write("tiff", "271", text));
    EXPECT_FALSE(writer.Write("tiff", "Make", ascii));
    EXPECT_FALSE(writer.Write("tiff", "70000", ascii));
    EXPECT_EQ(capture.Finish(), "Unexpected data - not compatible with writer\n"
                                "Unexpected data - not compatible with writer\n"
                                "Unexpected data - not compatible with writer\n");

    // A field of fixed count needs that many elements.
    CMetaDataList gps(MetaKind::kGps);
    ASSERT_TRUE(writer.WriteListStart("gps", gps));
    // GPS latitude has a fixed count of three. Two rationals are refused, and the full three, with
    // the list started for "gps" on the same writer, are accepted.
    CBinaryMetaData shortLatitude(TiffType::kRational, 2, Raw<std::uint32_t>({52, 1, 30, 1}), false);
    EXPECT_FALSE(writer.Write("gps", "2", shortLatitude));
    CBinaryMetaData latitude(TiffType::kRational, 3, Raw<std::uint32_t>({52, 1, 30, 1, 0, 1}), false);
    EXPECT_TRUE(writer.Write("gps", "2", latitude));
    TIFFClose(tif);
}
