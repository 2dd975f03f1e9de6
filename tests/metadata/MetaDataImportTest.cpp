// Import of an image's metadata from its raw file: which fields reach which
// list, the values derived from the capture tags (lens range, focal-plane
// resolution, 35 mm focal length), the XMP packet and GPS fields, both byte
// orders, agreement with exiftool, and the image-bound database handles.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "C/Source/C_SdkManager.h"
#include "C/Source/CaptureImage.h"
#include "Ostrel/NvMetaDataBase.h"
#include "metadata/BinaryMetaData.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"
#include "support/ExternalTools.h"
#include "support/MetadataCaptures.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "support/TiffWriter.h"
#include "support/WholeFile.h"

using namespace Nv::OstrelC;
using namespace ostrel_test;

namespace {

// Hides the base Db() with a version that dereferences it, so each test can bind the image's
// database directly as a CMetaDataDatabase reference.
struct Opened : OpenedCapture {
    using OpenedCapture::OpenedCapture;
    CMetaDataDatabase& Db() { return *OpenedCapture::Db(); }
};

// URI of a packet namespace that import keeps; its C value is checked after import to show that
// namespaces other than tiff survive.
const std::string kCalibrationUri = "http://example.com/metriccalibration/";
const std::string kExifUri = "http://ns.adobe.com/exif/1.0/";

// Builds the XMP packet for the TIFF captures: an exif namespace with GPS latitude, longitude and
// altitude, a tiff namespace whose Make and Software import discards in favour of the file's EXIF
// values, and the calibration namespace that must stay.
std::string PacketWithGps()
{
    return XmpPacket({XmpDescription("exif", kExifUri,
                                     {{"GPSLatitude", "48,8.5N"}, {"GPSLongitude", "11,34.25E"},
                                      {"GPSAltitude", "5120/10"}}),
                      XmpDescription("tiff", "http://ns.adobe.com/tiff/1.0/", {{"Make", "From packet"},
                                                                                {"Software", "Packet tool"}}),
                      XmpDescription("metriccalibration", kCalibrationUri, {{"C", "80.12"}})});
}

const CBinaryMetaData* Binary(CMetaDataDatabase& db, const std::string& path)
{
    // The dynamic_cast gives null both for a missing path and for a value that is not binary, so
    // callers that dereference the result rely on the field existing.
    return dynamic_cast<const CBinaryMetaData*>(db.LookupObjectPath(path, false));
}

std::string Text(CMetaDataDatabase& db, const std::string& path)
{
    const CMetaDataBaseClass* value = db.LookupObjectPath(path, false);
    bool error = false;
    return value ? value->GetString(error) : "<none>";
}

std::vector<float> Floats(const CBinaryMetaData* value)
{
    // Sizes the vector from the value's element count and fills it through GetFloats; a null value
    // gives an empty vector, so a missing field fails the comparison instead of crashing.
    std::vector<float> out(value ? value->GetCount() : 0);
    if (value) {
        EXPECT_TRUE(value->GetFloats(out.data(), int(out.size())));
    }
    return out;
}

std::string Dump(CMetaDataDatabase& db)
{
    // Captures what Dump(0) prints, so two databases can be compared as whole trees of text.
    StdoutCapture capture;
    db.Dump(0);
    return capture.Finish();
}

} // namespace

TEST(MetaDataImport, CaptureTagsGiveLensRangeResolutionAndFocalLength)
{
    // Every check runs once for a little-endian file and once for a big-endian one, and both must
    // give the same values.
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        Opened tiff(MetadataTiffCapture(big, PacketWithGps()));
        CMetaDataDatabase& db = tiff.Db();
        EXPECT_TRUE(db.IsLensRangeValid());
        // LensSpecification (42034) holds minimum and maximum focal length, then the f-numbers at
        // those ends, as floats; aux:LensInfo writes the same four as rationals: focal lengths
        // over 1 and f-numbers in tenths, so 2 becomes 20/10 and 32 becomes 320/10.
        EXPECT_EQ(Floats(Binary(db, "exif:42034")), (std::vector<float>{80, 80, 2, 32}));
        EXPECT_EQ(Text(db, "xmp:aux:LensInfo"), "80/1 80/1 20/10 320/10");

        bool error = false;
        // FocalPlaneXResolution and YResolution with unit 3, centimetres in EXIF: 1000000/376 is
        // about 2659.6 pixels per cm, one pixel every 0.00376 mm.
        EXPECT_EQ(Binary(db, "exif:41486")->GetURational(error), (CURational{1000000, 376}));
        EXPECT_EQ(Binary(db, "exif:41487")->GetURational(error), (CURational{1000000, 376}));
        EXPECT_EQ(Binary(db, "exif:41488")->GetUWord(error), 3);
        // 43 x 32 mm active area: diagonal 53.600 mm, factor 1.2388; 80 mm -> 65.
        EXPECT_EQ(Binary(db, "exif:41989")->GetUWord(error), 65);
        // The error flag is shared by the reads above and checked once here.
        EXPECT_FALSE(error);

        // ExifVersion is four ASCII bytes with no terminator; SensingMethod, FileSource and
        // SceneType are also added on import with the values below.
        EXPECT_EQ(Binary(db, "exif:36864")->GetBytes(), (std::vector<uint8_t>{'0', '2', '3', '0'}));
        EXPECT_EQ(Binary(db, "exif:41495")->GetUWord(error), 2);
        EXPECT_EQ(Binary(db, "exif:41728")->GetBytes(), (std::vector<uint8_t>{3}));
        EXPECT_EQ(Binary(db, "exif:41729")->GetBytes(), (std::vector<uint8_t>{1}));
        // LensModel and LensSerialNumber keep their NUL padding, 32 and 16 bytes in all, while
        // their XMP copies below drop it.
        EXPECT_EQ(Text(db, "exif:42036"), std::string("Norvale Lens 80") + std::string(17, '\0'));
        EXPECT_EQ(Text(db, "exif:42037"), std::string("LS-7781") + std::string(9, '\0'));
        // An ASCII DateTimeOriginal gives no DateTimeDigitized.
        EXPECT_EQ(Binary(db, "exif:36868"), nullptr);

        EXPECT_EQ(Text(db, "xmp:aux:Lens"), "Norvale Lens 80");
        EXPECT_EQ(Text(db, "xmp:aux:LensSerialNumber"), "LS-7781");
        EXPECT_EQ(Text(db, "xmp:aux:ImageNumber"), "4711");
        EXPECT_EQ(Text(db, "xmp:aux:Firmware"), "Back 150 fw 2.4");
        EXPECT_EQ(Text(db, "xmp:xmp:CreatorTool"), "Ostrel");
        // The packet's own tiff namespace is replaced by the EXIF values.
        EXPECT_EQ(Text(db, "xmp:tiff:Make"), "Norvale");
        EXPECT_EQ(Text(db, "xmp:tiff:Model"), "Back 150");
        // Software does exist in the exif list (exif:305) but is not carried into the XMP tiff
        // namespace, so the packet's Software is gone with nothing in its place.
        EXPECT_EQ(Text(db, "xmp:tiff:Software"), "<none>");
        // Other namespaces of the packet stay.
        EXPECT_EQ(Text(db, "xmp:metriccalibration:C"), "80.12");
    }
}

TEST(MetaDataImport, ByteOrdersGiveEqualTrees)
{
    // Both byte orders of the TIFF capture, and of the XRQ capture, must read into trees that dump
    // identically, so no imported value depends on the file's byte order.
    Opened little(MetadataTiffCapture(false, PacketWithGps()));
    Opened big(MetadataTiffCapture(true, PacketWithGps()));
    EXPECT_EQ(Dump(little.Db()), Dump(big.Db()));
    Opened xrqLittle(MetadataXrqCapture(false));
    Opened xrqBig(MetadataXrqCapture(true));
    EXPECT_EQ(Dump(xrqLittle.Db()), Dump(xrqBig.Db()));
}

TEST(MetaDataImport, ListsHoldTheirFieldsWithTheirFlags)
{
    Opened tiff(MetadataTiffCapture(false, PacketWithGps()));
    CMetaDataDatabase& db = tiff.Db();
    // Only the include list reaches "tiff"; Software is in "exif" only, and
    // kept out of written EXIF directories like the other image fields.
    EXPECT_EQ(Text(db, "tiff:271"), std::string("Norvale\0", 8));
    EXPECT_EQ(db.LookupObjectPath("tiff:305", false), nullptr);
    EXPECT_EQ(db.LookupObjectPath("tiff:274", false), nullptr);
    // Each path must exist; writable is false for the image-directory fields (Software,
    // Orientation, Make, XMP, ImageWidth) and true for the capture fields DateTimeOriginal,
    // FocalLength and ExposureTime.
    struct Case {
        const char* path;
        bool writable;
    } cases[] = {
        {"exif:305", false}, {"exif:274", false}, {"exif:271", false}, {"exif:700", false},
        {"exif:256", false}, {"exif:36867", true}, {"exif:37386", true}, {"exif:33434", true},
    };
    for (const Case& c : cases) {
        const CMetaDataBaseClass* value = db.LookupObjectPath(c.path, false);
        ASSERT_NE(value, nullptr) << c.path;
        EXPECT_EQ(value->IsWritable(), c.writable) << c.path;
    }
    // MakerNote (37500) is not imported at all.
    EXPECT_EQ(db.LookupObjectPath("exif:37500", false), nullptr);

    // tiff and norvale values are read-only; exif values take their own type.
    EXPECT_FALSE(db.LookupObjectPath("tiff:271", false)->SetString("x"));
    EXPECT_FALSE(db.LookupObjectPath("norvale:258", false)->SetString("x"));
    // DateTimeOriginal is ASCII, so setting a string succeeds while setting an unsigned long is
    // refused.
    EXPECT_TRUE(db.LookupObjectPath("exif:36867", false)->SetString("2022:01:01 00:00:00"));
    EXPECT_FALSE(db.LookupObjectPath("exif:36867", false)->SetULong(1));
    // The sensor data are no metadata.
    EXPECT_EQ(db.LookupObjectPath("norvale:271", false), nullptr);
    EXPECT_NE(db.LookupObjectPath("norvale:264", false), nullptr);

    // The packet's GPS fields.
    const CMetaDataList* gps = db.GetRoot().LookupList("gps");
    ASSERT_NE(gps, nullptr);
    EXPECT_NE(gps->Lookup(2u), nullptr);
    EXPECT_NE(gps->Lookup(4u), nullptr);
}

// ExposureTime is written with three rationals and must come back with count 3 and all six words,
// not just its first element.
TEST(MetaDataImport, RationalFieldsKeepEveryElement)
{
    TiffIfd exif;
    exif.Rational(33434, {{1, 125}, {1, 250}, {1, 500}});
    TiffIfd ifd;
    std::vector<uint8_t> rgb(12);
    ifd.Image(0, 2, 2, 8, 3, 2).Strips({rgb}, 2).Exif(exif);
    Opened image(TiffWriter(false).Write({ifd}));
    const CBinaryMetaData* value = Binary(image.Db(), "exif:33434");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetCount(), 3u);
    std::vector<uint32_t> words(6);
    // 24 bytes are three numerator and denominator pairs of 32-bit words, compared here in host
    // order.
    ASSERT_EQ(value->GetBytes().size(), 24u);
    std::memcpy(words.data(), value->GetBytes().data(), 24);
    EXPECT_EQ(words, (std::vector<uint32_t>{1, 125, 1, 250, 1, 500}));
}

TEST(MetaDataImport, XrqCaptureGetsExifAndTheStandardPacket)
{
    // The XRQ capture gives neither a tiff nor a gps list; its exif list still carries the lens
    // range and the focal-plane resolution, and its XMP is a packet built by the importer.
    Opened xrq(MetadataXrqCapture(false));
    CMetaDataDatabase& db = xrq.Db();
    EXPECT_EQ(db.GetRoot().LookupList("tiff"), nullptr);
    EXPECT_EQ(db.GetRoot().LookupList("gps"), nullptr);
    ASSERT_NE(db.GetRoot().LookupList("exif"), nullptr);
    EXPECT_EQ(Floats(Binary(db, "exif:42034")), (std::vector<float>{80, 80, 2, 32}));
    // Without FocalLength no 35 mm equivalent.
    EXPECT_EQ(Binary(db, "exif:41989"), nullptr);
    EXPECT_NE(Binary(db, "exif:41486"), nullptr);

    const auto* file = dynamic_cast<const CXmpFile*>(db.GetRoot().LookupList("xmp"));
    ASSERT_NE(file, nullptr);
    // The generated packet's head and tail are compared as exact strings, spacing included.
    EXPECT_EQ(file->GetHead(), "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                               "<x:xmpmeta  xmlns:x='adobe:ns:meta/' x:xmptk='Ostrel 3.1.93'>"
                               "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>");
    EXPECT_EQ(file->GetTail(), "</rdf:RDF></x:xmpmeta>");
    EXPECT_EQ(Text(db, "xmp:xmp:CreatorTool"), "Ostrel");
    // Besides xmp's CreatorTool, the generated packet holds photoshop and tiff namespaces.
    EXPECT_NE(file->LookupList("photoshop"), nullptr);
    EXPECT_NE(file->LookupList("tiff"), nullptr);
}

TEST(MetaDataImport, MissingLensTagsGiveAValidRangeOfZeros)
{
    CaptureTagValues values;
    // With the lens tags left out of the capture, the range is still reported valid, with every
    // number zero; LensInfo keeps its /1 and /10 denominators.
    values.lensRange = false;
    Opened xrq(MetadataXrqCapture(false, values));
    CMetaDataDatabase& db = xrq.Db();
    EXPECT_TRUE(db.IsLensRangeValid());
    EXPECT_EQ(Floats(Binary(db, "exif:42034")), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(Text(db, "xmp:aux:LensInfo"), "0/1 0/1 0/10 0/10");
}

TEST(MetaDataImport, LensRangeBeyondWholeNumbersIsHeldToTheirLimits)
{
    // Focal lengths and APEX apertures as a damaged file may carry them. The
    // f-number is sqrt(2^APEX) in float: APEX 200 overflows to infinity,
    // APEX -200 underflows to 0, APEX 2 gives 2 (20 tenths). Each printed
    // number is the int part of the value plus one half, held to
    // [-2^31, 2^31 - 1]; NaN prints 0. 2147483520 is the largest float below
    // 2^31 and prints itself.
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        float focalMin, focalMax, apertureMax, apertureMin;
        const char* text;
    };
    // Case one: 7.2e28 prints 2147483647 and -7.2e28 prints -2147483648, APEX 2 gives 20 tenths
    // and APEX 200 gives infinity held to 2147483647. Case two: NaN prints 0, infinity prints
    // 2147483647, APEX -200 gives 0 tenths. Case three: minus infinity prints -2147483648,
    // 2147483520 prints itself and the NaN aperture prints 0. The apertureMax value prints third,
    // apertureMin fourth.
    const Case cases[] = {
        {7.2e28f, -7.2e28f, 2.0f, 200.0f, "2147483647/1 -2147483648/1 20/10 2147483647/10"},
        {nan, inf, -200.0f, 2.0f, "0/1 2147483647/1 0/10 20/10"},
        {-inf, 2147483520.0f, nan, 2.0f, "-2147483648/1 2147483520/1 0/10 20/10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CaptureTagValues values;
        values.focalMin = c.focalMin;
        values.focalMax = c.focalMax;
        values.apertureMax = c.apertureMax;
        values.apertureMin = c.apertureMin;
        Opened xrq(MetadataXrqCapture(false, values));
        CMetaDataDatabase& db = xrq.Db();
        // Even values like these leave the range valid.
        EXPECT_TRUE(db.IsLensRangeValid());
        EXPECT_EQ(Text(db, "xmp:aux:LensInfo"), c.text);
    }
}

TEST(MetaDataImport, CorruptOrMissingDataLeavesValuesOut)
{
    // A plain TIFF: no capture tags.
    TiffIfd ifd;
    std::vector<uint8_t> rgb(12);
    // ImageDescription (270) is the only metadata field next to the image structure.
    ifd.Image(0, 2, 2, 8, 3, 2).Strips({rgb}, 2).Ascii(270, "desc");
    // An XMP tag that claims far more bytes than the file has.
    ifd.RawField(700, 1, 0x7FFFFFF0u, {0, 0, 0, 0});
    Opened image(TiffWriter(false).Write({ifd}));
    CMetaDataDatabase& db = image.Db();
    // The XMP field whose count runs past the end of the file is dropped rather than read.
    EXPECT_EQ(db.LookupObjectPath("exif:700", false), nullptr);
    // ImageDescription still reaches the exif list, NUL included.
    EXPECT_EQ(Text(db, "exif:270"), std::string("desc\0", 5));
    // With no capture tags there is no norvale list, yet an xmp list exists even though the file's
    // own packet was refused.
    EXPECT_EQ(db.GetRoot().LookupList("norvale"), nullptr);
    EXPECT_NE(db.GetRoot().LookupList("xmp"), nullptr);
}

TEST(MetaDataImport, ExifValuesAgreeWithExiftool)
{
    OSTREL_REQUIRE_TOOL(exiftool, "exiftool");
    TempDir dir;
    for (bool big : {false, true}) {
        const std::vector<uint8_t> bytes = MetadataTiffCapture(big, PacketWithGps());
        const std::string path = dir.File(big ? "big.tif" : "little.tif");
        ostrel_test::WriteFile(path, bytes);
        int status = 0;
        // -j prints a JSON array with one object per file, and -n gives raw numbers instead of
        // formatted text; the path is single-quoted for the shell.
        const std::string out = RunCommand(exiftool + " -j -n '" + path + "'", status);
        ASSERT_EQ(status, 0) << out;
        const nlohmann::json tags = nlohmann::json::parse(out)[0];
        Opened image(bytes);
        CMetaDataDatabase& db = image.Db();
        struct Case {
            unsigned tag;
            const char* name;
        } texts[] = {{271, "Make"}, {272, "Model"}, {305, "Software"}, {36867, "DateTimeOriginal"}};
        for (const Case& c : texts) {
            std::string text = Text(db, "exif:" + std::to_string(c.tag));
            // Cuts the NUL terminator and anything after it, so the text matches the string
            // exiftool reports.
            text.erase(text.find('\0'));
            EXPECT_EQ(text, tags[c.name].get<std::string>()) << c.name;
        }
        bool error = false;
        EXPECT_EQ(Binary(db, "exif:274")->GetUWord(error), tags["Orientation"].get<int>());
        const CURational exposure = Binary(db, "exif:33434")->GetURational(error);
        // Rationals are compared as their quotient, because exiftool -n reports them as a decimal.
        EXPECT_DOUBLE_EQ(double(exposure.numerator) / exposure.denominator, tags["ExposureTime"].get<double>());
        const CURational focal = Binary(db, "exif:37386")->GetURational(error);
        EXPECT_DOUBLE_EQ(double(focal.numerator) / focal.denominator, tags["FocalLength"].get<double>());
    }
}

// ---- database handles bound to an image ----

TEST(MetaDataImageHandles, SharedEditsReachLaterSharedHandlesNeverAPrivateCopy)
{
    Opened image(MetadataXrqCapture(false));
    {
        // The shared form binds the image's own database: the handle does not own it, and an edit
        // made through it is still there when a later shared handle opens.
        NvMetaDataBase first(image.image, true);
        EXPECT_FALSE(first.OwnsDb());
        EXPECT_TRUE(first.CreateMetaObject("exif:270").SetString("shared edit"));
    }
    NvMetaDataBase second(image.image, true);
    bool error = true;
    EXPECT_EQ(second.GetMetaObject("exif:270").GetString(error), "shared edit");
    EXPECT_EQ(second.GetDb(), image.image->GetMetaDataDatabase());

    // Captures stdout, so whatever building the private database prints stays out of the test log.
    StdoutCapture quiet;
    NvMetaDataBase copy(image.image, false);
    EXPECT_TRUE(copy.OwnsDb());
    EXPECT_NE(copy.GetDb(), second.GetDb());
    // The private database lacks the shared edit, so it is not taken from the image's edited
    // database; its own edits in turn stay out of the shared one.
    EXPECT_FALSE(copy.Exist("exif:270"));
    EXPECT_TRUE(copy.CreateMetaObject("exif:271").SetString("private"));
    EXPECT_FALSE(second.Exist("exif:271"));
}

TEST(MetaDataImageHandles, ResetDropsEditsAndSharedHandlesFollowIt)
{
    Opened image(MetadataXrqCapture(false));
    NvMetaDataBase shared(image.image, true);
    NvMetaObject kept = shared.CreateMetaObject("exif:270");
    ASSERT_TRUE(kept.SetString("before reset"));
    {
        StdoutCapture quiet;
        // Reset returns 0 here and puts a new database in place of the image's edited one.
        ASSERT_EQ(image.image->ResetMetaDataDataBase(), 0);
    }
    // The shared handle now reads the new database: the edit is gone, while imported fields such
    // as 42034 are there again.
    EXPECT_FALSE(shared.Exist("exif:270"));
    EXPECT_TRUE(shared.Exist("exif:42034"));
    // A value handle keeps its own value alive; the shared handle edits the
    // new database.
    bool error = true;
    EXPECT_EQ(kept.GetString(error), "before reset");
    EXPECT_TRUE(shared.CreateMetaObject("exif:270").SetString("after"));
    // The edit made after the reset lands in the image's current database.
    EXPECT_EQ(Text(*image.image->GetMetaDataDatabase(), "exif:270"), "after");

    // The client releases the image first: the handle still holds it.
    image.image->Release();
    image.image = nullptr;
    // After the client releases the image, the shared handle can still look up and edit fields.
    EXPECT_TRUE(shared.Exist("exif:270"));
    EXPECT_TRUE(shared.CreateMetaObject("exif:305").SetString("still usable"));
}

TEST(MetaDataImageHandles, NullImageGivesNoDatabase)
{
    for (bool sharedForm : {true, false}) {
        // In both forms, a handle with a null image has no database: lookups report nothing and
        // created objects are invalid.
        NvMetaDataBase handle(nullptr, sharedForm);
        EXPECT_EQ(handle.GetDb(), nullptr);
        EXPECT_FALSE(handle.Exist(""));
        EXPECT_FALSE(handle.CreateMetaObject("exif:270").IsValid());
    }
}

TEST(MetaDataImport, DngFieldsOfTheImageDirectoryStayOutOfWrittenExif)
{
    // The DNG fixture must also read into the same tree in both byte orders.
    Opened little(MetadataDng(false));
    Opened big(MetadataDng(true));
    EXPECT_EQ(Dump(little.Db()), Dump(big.Db()));
    CMetaDataDatabase& db = little.Db();
    // DNGVersion and the GPS pointer are listed, but no EXIF directory can
    // hold them: a pointer into the raw file would point at nothing.
    for (const char* path : {"exif:50706", "exif:34853", "exif:330"}) {
        const CMetaDataBaseClass* value = db.LookupObjectPath(path, false);
        ASSERT_NE(value, nullptr) << path;
        EXPECT_FALSE(value->IsWritable()) << path;
    }
    // Model reaches the tiff list with its NUL; the DNG gives no norvale list.
    EXPECT_EQ(Text(db, "tiff:272"), std::string("Dng Back\0", 9));
    EXPECT_EQ(db.GetRoot().LookupList("norvale"), nullptr);
}
