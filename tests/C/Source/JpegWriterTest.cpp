// JPEG files: pictures that djpeg decodes alike for every accepted format,
// the EXIF block (read by hand and by exiftool), the thumbnail directory,
// the XMP segment (xmllint), segments kept within their limit, refused
// bitmaps without a file, and library errors, full disks and wide paths
// ending in a code with the process alive.
#include "C/Source/JpegWriter.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "C/Source/SdkError.h"
#include "C/Source/WriterCaptures.h"
#include "C/Source/WriterTestTools.h"
#include "metadata/BinaryMetaData.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/MetaDataRecord.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace Nv::OstrelC;
using namespace writer_test;
using nlohmann::json;

namespace {

// The explicit length of 29 keeps the identifier's trailing NUL, which the plain C-string
// constructor would drop. Segments are matched on all 29 bytes, and the packet starts right after
// them.
const std::string kXmpUri("http://ns.adobe.com/xap/1.0/\0", 29);

// Smooth ramps in the format's own sample order, from one RGB picture: red
// x, green y, blue x + y, alpha 255.
std::uint16_t Red(std::uint32_t x, std::uint32_t) { return static_cast<std::uint16_t>(30 + std::min(x, 200u)); }
// Each ramp is clamped so every value fits in a byte: red 30..230, green 20..220 and blue 60..210.
std::uint16_t Green(std::uint32_t, std::uint32_t y) { return static_cast<std::uint16_t>(20 + std::min(y, 200u)); }
std::uint16_t Blue(std::uint32_t x, std::uint32_t y) { return static_cast<std::uint16_t>(60 + std::min(x + y, 300u) / 2); }

TestBitmap SmoothBitmap(std::uint32_t format, std::uint32_t width, std::uint32_t height)
{
    // MakeBitmap calls this for each sample, with c as the sample index within a pixel in the
    // format's own order. Format 3 yields blue, green, red; format 4 a leading 255 then red,
    // green, blue; format 5 a single green sample; any other format red, green, blue.
    return MakeBitmap(format, width, height, [format](std::uint32_t x, std::uint32_t y, int c) -> std::uint16_t {
        switch (format) {
        case 3: return c == 0 ? Blue(x, y) : c == 1 ? Green(x, y) : Red(x, y);
        case 4: return c == 0 ? 255 : c == 1 ? Red(x, y) : c == 2 ? Green(x, y) : Blue(x, y);
        case 5: return Green(x, y);
        default: return c == 0 ? Red(x, y) : c == 1 ? Green(x, y) : Blue(x, y);
        }
    });
}

// The expected decode: interleaved red, green and blue for each pixel, row by row, with the same
// values SmoothBitmap stores.
std::vector<std::uint16_t> SmoothRgb(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint16_t> rgb;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            rgb.insert(rgb.end(), {Red(x, y), Green(x, y), Blue(x, y)});
    return rgb;
}

JpegConfig AllOptions(std::uint32_t quality = 95)
{
    JpegConfig options;
    // Turns on the EXIF, GPS and XMP blocks together; tests then switch single flags off on the
    // copy they hold.
    options.exif = options.gps = options.xmp = true;
    options.quality = quality;
    return options;
}

// Passes the capture's own database explicitly; WidePathAndFreshDatabase shows that this form adds
// tags to that database.
ErrorCode Write(const std::string& path, TestBitmap& bitmap, OpenedCapture& capture, JpegConfig options)
{
    return CJpegWriter::WriteJpeg(path.c_str(), &bitmap.rep, capture.image, capture.image->GetMetaDataDatabase(),
                                  &options);
}

// Collects APP1 (0xE1) segments in file order; the tests expect the EXIF segment first and the XMP
// segment second.
std::vector<Segment> App1Segments(const Bytes& jpeg)
{
    std::vector<Segment> app1;
    for (Segment& s : JpegSegments(jpeg))
        if (s.marker == 0xE1)
            app1.push_back(std::move(s));
    return app1;
}

// The TIFF block of the EXIF segment.
Bytes ExifBlock(const Bytes& jpeg)
{
    // An EXIF payload starts with "Exif" and two NULs, and the TIFF header follows at byte 6. All
    // offsets inside the block count from there, so the block is cut at that point.
    for (const Segment& s : App1Segments(jpeg))
        if (s.payload.size() >= 6 && std::string(s.payload.begin(), s.payload.begin() + 6) == std::string("Exif\0\0", 6))
            return Bytes(s.payload.begin() + 6, s.payload.end());
    return {};
}

// The XMP packet of the XMP segment; "<none>" without one.
std::string XmpPacketOf(const Bytes& jpeg)
{
    for (const Segment& s : App1Segments(jpeg))
        if (s.payload.size() >= 29 && std::string(s.payload.begin(), s.payload.begin() + 29) == kXmpUri)
            return std::string(s.payload.begin() + 29, s.payload.end());
    return "<none>";
}

// A little-endian TIFF directory read by hand.
struct Directory {
    // One 12-byte TIFF entry; value holds the value itself when it fits in four bytes, and
    // otherwise an offset into the TIFF block.
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    std::vector<Entry> entries;
    // Offset of the next directory in the chain; 0 ends the chain.
    std::uint32_t next = 0;
    const Entry* Find(std::uint16_t tag) const
    {
        for (const Entry& e : entries)
            if (e.tag == tag)
                return &e;
        return nullptr;
    }
};

// Reads little-endian, matching the "II" header checked in ExifBlockWithoutPreviewOrExif. at()
// throws on a read past the end of the block instead of reading outside it.
std::uint32_t U16(const Bytes& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }
std::uint32_t U32(const Bytes& b, std::size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

Directory ReadDirectory(const Bytes& block, std::uint32_t offset)
{
    Directory d;
    // The layout is a 2-byte count, then count entries of 12 bytes each, then a 4-byte next
    // offset. With offset 8 and 3 entries, the entries sit at 10, 22 and 34 and the next offset at
    // 46.
    const std::uint32_t n = U16(block, offset);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t at = offset + 2 + 12 * i;
        d.entries.push_back({static_cast<std::uint16_t>(U16(block, at)), static_cast<std::uint16_t>(U16(block, at + 2)),
                             U32(block, at + 4), U32(block, at + 8)});
    }
    d.next = U32(block, offset + 2 + 12 * n);
    return d;
}

Directory Ifd0(const Bytes& block)
{
    // The offset of the first directory is the 4-byte value at byte 4 of the TIFF header.
    return ReadDirectory(block, U32(block, 4));
}

// -n gives raw numbers instead of printed text, -G1 prefixes each tag with its group such as IFD0
// or ExifIFD, and -a keeps duplicate tags.
json Exiftool(const std::string& path, const std::string& options = "-n -G1 -a")
{
    const ToolRun run = RunTool("exiftool -j " + options + " " + Quote(path) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    // Parsing without exceptions yields a discarded value on bad output; that falls through to an
    // empty object, so lookups return their defaults.
    const json parsed = json::parse(run.output, nullptr, false);
    return parsed.is_array() && !parsed.empty() ? parsed[0] : json::object();
}

Pnm Decode(const std::string& path)
{
    // stderr is merged into the captured output, so a djpeg message shows up in the failure text.
    const ToolRun run = RunTool("djpeg -pnm " + Quote(path) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    return ParsePnm(Bytes(run.output.begin(), run.output.end()));
}

std::unique_ptr<CMetaDataDatabase> HandMadeDatabase()
{
    // A database with only empty tiff and exif lists and no XMP file, for writes that have no
    // capture image.
    auto db = std::make_unique<CMetaDataDatabase>();
    db->RegisterInternalTypes();
    db->Insert("tiff", std::make_shared<CMetaDataList>(MetaKind::kTiff));
    db->Insert("exif", std::make_shared<CMetaDataList>(MetaKind::kExif));
    return db;
}

} // namespace

TEST(JpegWriterTest, FormatsWithTheSameColoursDecodeAlike)
{
    OSTREL_REQUIRE_TOOL(djpeg, "djpeg");
    OSTREL_REQUIRE_TOOL(exiftool, "exiftool");
    ostrel_test::TempDir dir;
    auto capture = XrqCapture();
    const std::vector<std::uint16_t> rgb = SmoothRgb(61, 47);
    Pnm first;
    // Formats 1, 3 and 4 carry the same colours in different sample orders. Each must decode to
    // exactly the samples of format 1, not merely to something close.
    for (const std::uint32_t format : {1u, 3u, 4u}) {
        TestBitmap bitmap = SmoothBitmap(format, 61, 47);
        const std::string path = dir.File("f" + std::to_string(format) + ".jpg");
        JpegConfig options = AllOptions();
        // Each write from a fresh database read from the capture.
        ASSERT_EQ(CJpegWriter::WriteJpeg(path.c_str(), &bitmap.rep, capture->image, &options), ErrorCode::Success)
            << format << LatestErrorDescription();
        const Pnm picture = Decode(path);
        ASSERT_TRUE(picture.valid) << format;
        EXPECT_EQ(picture.channels, 3);
        // 40 dB against the ideal RGB ramps, checked in addition to the exact match with format 1
        // below.
        EXPECT_GE(Psnr(picture.samples, rgb, 255.0), 40.0) << format;
        if (format == 1)
            first = picture;
        else
            EXPECT_EQ(picture.samples, first.samples) << format;
    }
    // Only the RGB write says how its components are arranged.
    const ToolRun run = RunTool("exiftool -q -j -n -G1 -ComponentsConfiguration " + Quote(dir.File("f1.jpg")) + " " +
                                Quote(dir.File("f3.jpg")) + " " + Quote(dir.File("f4.jpg")) + " 2>&1");
    // One exiftool call over three files returns a JSON array in argument order, so index 0 is f1,
    // 1 is f3 and 2 is f4. -q keeps messages out of the JSON.
    const json tags = json::parse(run.output, nullptr, false);
    ASSERT_TRUE(tags.is_array() && tags.size() == 3) << run.output;
    EXPECT_EQ(tags[0].value("ExifIFD:ComponentsConfiguration", ""), "4 5 6 0");
    EXPECT_FALSE(tags[1].contains("ExifIFD:ComponentsConfiguration"));
    EXPECT_FALSE(tags[2].contains("ExifIFD:ComponentsConfiguration"));
    // Format 5 has one sample per pixel, so the decode is a one-channel PGM compared with the
    // bitmap's own bytes.
    TestBitmap grey = SmoothBitmap(5, 61, 47);
    const std::string path = dir.File("grey.jpg");
    ASSERT_EQ(Write(path, grey, *capture, AllOptions()), ErrorCode::Success);
    const Pnm picture = Decode(path);
    ASSERT_TRUE(picture.valid);
    EXPECT_EQ(picture.channels, 1);
    EXPECT_GE(Psnr(picture.samples, std::vector<std::uint16_t>(grey.pixels.begin(), grey.pixels.end()), 255.0), 40.0);
}

TEST(JpegWriterTest, RefusedRecordsMakeNoFile)
{
    ostrel_test::TempDir dir;
    auto capture = XrqCapture();
    const std::string path = dir.File("refused.jpg");
    JpegConfig options = AllOptions();
    const struct {
        const char* name;
        std::uint32_t format;
        std::uint16_t bits;
        std::uint16_t samples;
        ErrorCode code;
        const char* text;
    } cases[] = {
        {"RGB16", 2, 16, 3, ErrorCode::UnsupportedParameter, "Bitmap format not supported. Jpeg only support 8 bits"},
        {"grey16", 6, 16, 1, ErrorCode::UnsupportedParameter, "Bitmap format not supported. Jpeg only support 8 bits"},
        {"RGBX16", 7, 16, 4, ErrorCode::UnsupportedParameter, "Bitmap format not supported. Jpeg only support 8 bits"},
        {"format 0", 0, 8, 3, ErrorCode::UnsupportedParameter, "Bitmap format not supported. Jpeg only support 8 bits"},
        {"float", 8, 32, 3, ErrorCode::UnsupportedParameter, "Bitmap format not supported. Jpeg only support 8 bits"},
        {"Bayer", 10, 16, 1, ErrorCode::UnsupportedParameter, "Bitmap format not supported. Jpeg only support 8 bits"},
        {"RGB8 of 16 bits", 1, 16, 3, ErrorCode::WriteFailed, "Format is not supported"},
        {"BGR8 of 4 samples", 3, 8, 4, ErrorCode::WriteFailed, "Format is not supported"},
    };
    // ClaimedBitmap builds a record with the given format, bit depth and sample count. The first
    // six cases fail the 8-bit check with UnsupportedParameter; the last two name an 8-bit format
    // with mismatched bits or samples and end with WriteFailed instead. No case may leave a file
    // behind.
    for (const auto& c : cases) {
        TestBitmap bitmap = ClaimedBitmap(c.format, c.bits, c.samples);
        EXPECT_EQ(Write(path, bitmap, *capture, options), c.code) << c.name;
        EXPECT_STREQ(LatestErrorDescription(), c.text) << c.name;
        EXPECT_EQ(SdkError::Latest().GetFile(), std::string(ErrorUnit::kCJpegWriter)) << c.name;
        EXPECT_FALSE(FileExists(path)) << c.name;
    }

    // No database: a null pointer, and the fresh form without a source image.
    TestBitmap bitmap = SmoothBitmap(1, 8, 8);
    // The five-argument form with a null database.
    EXPECT_EQ(CJpegWriter::WriteJpeg(path.c_str(), &bitmap.rep, capture->image, nullptr, &options),
              ErrorCode::InvalidArgument);
    EXPECT_STREQ(LatestErrorDescription(), "argument cannot be a null pointer");
    // The four-argument form with a null image, so there is nothing to read a database from.
    EXPECT_EQ(CJpegWriter::WriteJpeg(path.c_str(), &bitmap.rep, nullptr, &options), ErrorCode::InvalidArgument);
    EXPECT_FALSE(FileExists(path));

    // A path inside a missing folder cannot be opened; the description names the path and ends
    // with a newline.
    EXPECT_EQ(Write(dir.File("no/folder.jpg"), bitmap, *capture, options), ErrorCode::FileOpenFailed);
    EXPECT_EQ(std::string(LatestErrorDescription()), "Can't open " + dir.File("no/folder.jpg") + "\n");
}

TEST(JpegWriterTest, XmpSegmentWithoutAnXmpFileHoldsOnlyItsHead)
{
    ostrel_test::TempDir dir;
    auto db = HandMadeDatabase();
    TestBitmap bitmap = SmoothBitmap(1, 16, 16);
    JpegConfig options = AllOptions();
    const std::string path = dir.File("x.jpg");
    ostrel_test::StdoutCapture out;
    ASSERT_EQ(CJpegWriter::WriteJpeg(path.c_str(), &bitmap.rep, nullptr, db.get(), &options), ErrorCode::Success);
    const std::string printed = out.Finish();
    // stdout is captured because these two notices are printed there, and the write still returns
    // Success.
    EXPECT_NE(printed.find("Could not cast capture image\n"), std::string::npos);
    EXPECT_NE(printed.find("Did not find xmp block\n"), std::string::npos);
    const std::vector<Segment> app1 = App1Segments(ReadFile(path));
    // Two APP1 segments: EXIF first, then an XMP segment holding only the 29-byte identifier with
    // no packet after it.
    ASSERT_EQ(app1.size(), 2u);
    EXPECT_EQ(std::string(app1[1].payload.begin(), app1[1].payload.end()), kXmpUri);

    // xmp off: one APP1 segment only.
    options.xmp = false;
    ASSERT_EQ(CJpegWriter::WriteJpeg(path.c_str(), &bitmap.rep, nullptr, db.get(), &options), ErrorCode::Success);
    // Turning xmp off drops the XMP segment and leaves only the EXIF one.
    EXPECT_EQ(App1Segments(ReadFile(path)).size(), 1u);
}

TEST(JpegWriterTest, ExifBlockWithoutPreviewOrExif)
{
    OSTREL_REQUIRE_TOOL(exiftool, "exiftool");
    ostrel_test::TempDir dir;
    auto capture = XrqCapture(); // no stored preview
    TestBitmap bitmap = SmoothBitmap(1, 32, 24);
    const std::string path = dir.File("e.jpg");

    // No preview, no thumbnail from the image: no thumbnail directory.
    ASSERT_EQ(Write(path, bitmap, *capture, AllOptions()), ErrorCode::Success);
    // The TIFF block must start with the little-endian "II" byte order and magic 42, which the
    // hand reader above relies on.
    Bytes block = ExifBlock(ReadFile(path));
    ASSERT_GE(block.size(), 8u);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), std::string("II*\0", 4));
    Directory ifd0 = Ifd0(block);
    // With no preview and no thumbnail taken from the image there is no IFD1, so IFD0's next
    // offset is 0.
    EXPECT_EQ(ifd0.next, 0u);
    // Tag 34665 points to the EXIF sub-directory; more than five entries there shows the capture's
    // EXIF data was written.
    ASSERT_NE(ifd0.Find(34665), nullptr);
    EXPECT_GT(ReadDirectory(block, ifd0.Find(34665)->value).entries.size(), 5u);
    EXPECT_FALSE(Exiftool(path).contains("IFD1:Compression"));

    // exif off: the directory is there, empty; the database keeps its list.
    JpegConfig options = AllOptions();
    options.exif = false;
    ASSERT_EQ(Write(path, bitmap, *capture, options), ErrorCode::Success);
    block = ExifBlock(ReadFile(path));
    ifd0 = Ifd0(block);
    ASSERT_NE(ifd0.Find(34665), nullptr);
    EXPECT_EQ(ReadDirectory(block, ifd0.Find(34665)->value).entries.size(), 0u);
    // The GPS directory pointer (34853) is still written while gps stays on.
    ASSERT_NE(ifd0.Find(34853), nullptr);
    // Writing the file with EXIF off leaves the exif list in the capture's database in place.
    EXPECT_NE(capture->image->GetMetaDataDatabase()->GetRoot().LookupList("exif"), nullptr);
    // YCbCrPositioning in IFD0, as a JPEG's main directory wants.
    ASSERT_NE(ifd0.Find(531), nullptr);
    EXPECT_EQ(ifd0.Find(531)->value, 1u);
}

TEST(JpegWriterTest, ThumbnailIsABaselineQuality80JpegOfHalfThePreview)
{
    OSTREL_REQUIRE_TOOL(djpeg, "djpeg");
    ostrel_test::TempDir dir;
    // A 160 x 120 preview, so half of it is the 80 x 60 checked at the end.
    auto capture = CaptureWithPreview(160, 120);
    TestBitmap bitmap = SmoothBitmap(1, 64, 48);
    const std::string path = dir.File("t.jpg");
    ASSERT_EQ(Write(path, bitmap, *capture, AllOptions()), ErrorCode::Success) << LatestErrorDescription();
    const Bytes block = ExifBlock(ReadFile(path));
    const Directory ifd0 = Ifd0(block);
    ASSERT_NE(ifd0.next, 0u);
    const Directory ifd1 = ReadDirectory(block, ifd0.next);
    std::vector<std::uint16_t> tags;
    for (const auto& e : ifd1.entries)
        tags.push_back(e.tag);
    // IFD1 entries in ascending tag order: Compression, XResolution, YResolution, ResolutionUnit,
    // the thumbnail offset and length, and YCbCrPositioning.
    EXPECT_EQ(tags, (std::vector<std::uint16_t>{259, 282, 283, 296, 513, 514, 531}));
    EXPECT_EQ(ifd1.Find(259)->value, 6u);
    // XResolution is a RATIONAL too large for the entry, so value is an offset to the numerator,
    // followed by the denominator.
    EXPECT_EQ(U32(block, ifd1.Find(282)->value), 72u); // 72/1
    EXPECT_EQ(U32(block, ifd1.Find(282)->value + 4), 1u);
    EXPECT_EQ(ifd1.next, 0u);

    // Tags 513 and 514 give the thumbnail's offset within the TIFF block and its length in bytes.
    const std::uint32_t at = ifd1.Find(513)->value;
    const std::uint32_t length = ifd1.Find(514)->value;
    // The sum is taken in std::size_t so a large offset plus length cannot wrap in 32 bits before
    // the bounds check.
    ASSERT_LE(std::size_t(at) + length, block.size());
    // The thumbnail must start on an 8-byte boundary of the TIFF block.
    EXPECT_EQ(at % 8, 0u);
    const Bytes thumbnail(block.begin() + at, block.begin() + at + length);
    const std::vector<Segment> segments = JpegSegments(thumbnail);
    bool baseline = false;
    Bytes luminance;
    for (const Segment& s : segments) {
        // Any 0xC0 segment marks the thumbnail as baseline. For the table-0 DQT, the six bytes
        // after its table byte are kept.
        baseline |= s.marker == 0xC0;
        if (s.marker == 0xDB && s.payload.at(0) == 0)
            luminance.assign(s.payload.begin() + 1, s.payload.begin() + 7);
    }
    EXPECT_TRUE(baseline);
    // The first zig-zag entries of the standard luminance table at quality
    // 80 (scaled by 40 %).
    EXPECT_EQ(luminance, (Bytes{6, 4, 5, 6, 5, 4}));
    const std::string thumbPath = dir.File("thumb.jpg");
    // Only the thumbnail's own bytes go to the file, so djpeg decodes it as a standalone JPEG.
    ostrel_test::WriteFile(thumbPath, thumbnail.data(), length);
    const Pnm picture = Decode(thumbPath);
    ASSERT_TRUE(picture.valid);
    EXPECT_EQ(picture.width, 80);
    EXPECT_EQ(picture.height, 60);
}

TEST(JpegWriterTest, FilesFromBothCaptureFormsCarryTheirMetadata)
{
    OSTREL_REQUIRE_TOOL(djpeg, "djpeg");
    OSTREL_REQUIRE_TOOL(exiftool, "exiftool");
    OSTREL_REQUIRE_TOOL(xmllint, "xmllint");
    ostrel_test::TempDir dir;
    for (const bool tiffForm : {false, true}) {
        SCOPED_TRACE(tiffForm ? "TIFF capture" : "XRQ capture");
        auto capture = tiffForm ? TiffCapture() : XrqCapture();
        TestBitmap bitmap = SmoothBitmap(1, 96, 64);
        JpegConfig options = AllOptions();
        // The XRQ pass asks for a thumbnail made from the written bitmap and the TIFF pass does
        // not; both must still end with an IFD1 of compression 6.
        options.thumbnailFromImage = !tiffForm;
        const std::string path = dir.File("m.jpg");
        ASSERT_EQ(Write(path, bitmap, *capture, options), ErrorCode::Success) << LatestErrorDescription();

        const Pnm picture = Decode(path);
        ASSERT_TRUE(picture.valid);
        EXPECT_GE(Psnr(picture.samples, SmoothRgb(96, 64), 255.0), 40.0);

        const json tags = Exiftool(path);
        EXPECT_EQ(tags.value("IFD0:Software", ""), "Norvale Ostrel");
        EXPECT_EQ(tags.value("IFD0:Orientation", 0), 1);
        EXPECT_EQ(tags.value("ExifIFD:SerialNumber", ""), "SN-0042");
        EXPECT_EQ(tags.value("ExifIFD:LensInfo", ""), "80 80 2 32");
        EXPECT_EQ(tags.value("ExifIFD:LensModel", ""), "Norvale Lens 80");
        EXPECT_EQ(tags.value("ExifIFD:ExifImageWidth", 0), 96);
        EXPECT_EQ(tags.value("ExifIFD:ExifImageHeight", 0), 64);
        EXPECT_EQ(tags.value("XMP-aux:SerialNumber", ""), "SN-0042");
        EXPECT_EQ(tags.value("IFD1:Compression", 0), 6);
        if (tiffForm) {
            EXPECT_EQ(tags.value("IFD0:Make", ""), "Norvale");
            EXPECT_EQ(tags.value("ExifIFD:FocalLength", 0.0), 80.0);
            EXPECT_EQ(tags.value("GPS:GPSLatitudeRef", ""), "N");
            // Coordinates are compared as decimal degrees within 1e-6, with -n keeping them
            // numeric.
            EXPECT_NEAR(tags.value("GPS:GPSLatitude", 0.0), 52.5083333, 1e-6);
            EXPECT_NEAR(tags.value("GPS:GPSLongitude", 0.0), 13.4083333, 1e-6);
            EXPECT_NEAR(tags.value("GPS:GPSAltitude", 0.0), 123.4, 1e-9);
            EXPECT_NEAR(tags.value("XMP-exif:GPSLatitude", 0.0), 52.5083333, 1e-6);
        }

        // The packet is well-formed XML.
        const std::string packet = XmpPacketOf(ReadFile(path));
        // The packet gets its own file for xmllint; a nonzero status means it is not well-formed
        // XML.
        const std::string packetPath = dir.File("packet.xml");
        ostrel_test::WriteTextFile(packetPath, packet);
        const ToolRun lint = RunTool("xmllint --noout " + Quote(packetPath) + " 2>&1");
        EXPECT_EQ(lint.status, 0) << lint.output;

        // Validation finds only what this writer knowingly leaves out or in.
        const ToolRun validate = RunTool("exiftool -validate -warning -a -s -s -s " + Quote(path) + " 2>&1");
        // Findings go into a set, so their order and any repeats in the output do not matter.
        std::set<std::string> warnings;
        std::size_t start = 0;
        // Splits the output into lines. A last line without a newline is still taken, because find
        // returns npos and substr then reads to the end.
        while (start < validate.output.size()) {
            const std::size_t end = validate.output.find('\n', start);
            const std::string line = validate.output.substr(start, end - start);
            // Lines mentioning "Warnings" and a bare "OK" are skipped, leaving only individual
            // findings.
            if (!line.empty() && line.find("Warnings") == std::string::npos && line != "OK")
                warnings.insert(line);
            // After the last line, start jumps to the size, which ends the loop.
            start = end == std::string::npos ? validate.output.size() : end + 1;
        }
        EXPECT_EQ(warnings, (std::set<std::string>{
                                "Missing required JPEG GPS tag 0x0000 GPSVersionID",
                                "Missing required JPEG IFD0 tag 0x011a XResolution",
                                "Missing required JPEG IFD0 tag 0x011b YResolution",
                                "[minor] IFD0 tag 0x011c PlanarConfiguration is not allowed in JPEG",
                                "[minor] Missing required JPEG IFD0 tag 0x0128 ResolutionUnit",
                            }));
    }
}

TEST(JpegWriterTest, LibraryErrorsEndTheWriteWithACode)
{
    ostrel_test::TempDir dir;
    auto capture = XrqCapture();
    // 65501 pixels is one over the library's 65500 limit, so the error raised inside the library
    // must come back as WriteFailed.
    TestBitmap wide = SmoothBitmap(1, 65501, 1);
    const std::string path = dir.File("wide.jpg");
    EXPECT_EQ(Write(path, wide, *capture, AllOptions()), ErrorCode::WriteFailed);
    EXPECT_STREQ(LatestErrorDescription(), "Error using LibJPEG: Maximum supported image dimension is 65500 pixels");
    // The process is alive and the library usable.
    TestBitmap small = SmoothBitmap(1, 8, 8);
    EXPECT_EQ(Write(path, small, *capture, AllOptions()), ErrorCode::Success);
}

TEST(JpegWriterTest, SegmentsStayWithinTheirLimit)
{
    OSTREL_REQUIRE_TOOL(xmllint, "xmllint");
    OSTREL_REQUIRE_TOOL(djpeg, "djpeg");
    ostrel_test::TempDir dir;
    // A noisy preview: its thumbnail (600 x 450) is halved until the block
    // fits.
    auto capture = CaptureWithPreview(1200, 900, true);
    TestBitmap bitmap = SmoothBitmap(1, 64, 48);
    JpegConfig options = AllOptions();
    // A 100000-byte minimum cannot fit one APP1 segment. The 16-bit length counts its own two
    // bytes, which leaves at most 65533 payload bytes.
    options.xmpPacketMinSize = 100000;
    const std::string path = dir.File("s.jpg");
    ASSERT_EQ(Write(path, bitmap, *capture, options), ErrorCode::Success) << LatestErrorDescription();
    const Bytes jpeg = ReadFile(path);
    const std::vector<Segment> app1 = App1Segments(jpeg);
    ASSERT_EQ(app1.size(), 2u);
    for (const Segment& s : app1)
        EXPECT_LE(s.payload.size(), 65533u);
    // Padding cut to fit: the packet fills its segment and is still whole.
    const std::string packet = XmpPacketOf(jpeg);
    // The packet fills the rest of the segment after the 29-byte identifier: 65533 - 29 = 65504
    // bytes.
    EXPECT_EQ(packet.size(), 65533u - 29);
    // The closing processing instruction must survive the cut.
    EXPECT_TRUE(packet.ends_with("<?xpacket end='w'?>"));
    const std::string packetPath = dir.File("packet.xml");
    ostrel_test::WriteTextFile(packetPath, packet);
    EXPECT_EQ(RunTool("xmllint --noout " + Quote(packetPath) + " 2>&1").status, 0);
    // A thumbnail went in, smaller than half the preview but a picture.
    const Bytes block = ExifBlock(jpeg);
    const Directory ifd0 = Ifd0(block);
    ASSERT_NE(ifd0.next, 0u);
    const Directory ifd1 = ReadDirectory(block, ifd0.next);
    const Bytes thumbnail(block.begin() + ifd1.Find(513)->value,
                          block.begin() + ifd1.Find(513)->value + ifd1.Find(514)->value);
    const std::string thumbPath = dir.File("thumb.jpg");
    ostrel_test::WriteFile(thumbPath, thumbnail);
    const Pnm picture = Decode(thumbPath);
    ASSERT_TRUE(picture.valid);
    // The reduced thumbnail must be under 600 wide but at least 40, and keep the 4:3 shape. For
    // example, 300 x 225 passes because 300 x 3 = 225 x 4.
    EXPECT_LT(picture.width, 600);
    EXPECT_GE(picture.width, 40);
    EXPECT_EQ(picture.width * 3, picture.height * 4);
}

TEST(JpegWriterTest, MetadataThatCannotFitASegmentIsRefused)
{
    ostrel_test::TempDir dir;
    // 70 KiB is more than the 65533 payload bytes one segment can hold.
    const std::string huge(70 * 1024, 'a');
    for (const bool inXmp : {false, true}) {
        SCOPED_TRACE(inXmp ? "XMP property" : "EXIF text");
        auto capture = TiffCapture();
        CMetaDataDatabase* db = capture->image->GetMetaDataDatabase();
        if (inXmp) {
            // The XMP pass adds a namespace with one 70 KiB property to the capture's XMP file.
            auto* file = dynamic_cast<CXmpFile*>(db->GetRoot().LookupList("xmp"));
            ASSERT_NE(file, nullptr);
            auto space = std::make_shared<CXmpNameSpace>("http://example.com/big/");
            space->Insert(CXmpData("Note", huge, false));
            file->Insert("big", space);
        } else {
            ASSERT_NE(db->GetRoot().LookupList("tiff"), nullptr);
            // The EXIF pass adds tag 270 as an ASCII entry in the tiff list, then sets its text to
            // the 70 KiB string.
            db->GetRoot().LookupList("tiff")->Insert(
                MakeIntegerKeyRecord(270, std::make_shared<CBinaryMetaData>(TiffType::kAscii, 0, Bytes(), false),
                                     MetaKind::kTiff));
            ASSERT_TRUE(db->GetRoot().LookupList("tiff")->Lookup(270u)->SetString(huge));
        }
        TestBitmap bitmap = SmoothBitmap(1, 16, 16);
        EXPECT_EQ(Write(dir.File("big.jpg"), bitmap, *capture, AllOptions()), ErrorCode::WriteFailed);
        // Both passes end with the library's own marker-length error and a WriteFailed code.
        EXPECT_STREQ(LatestErrorDescription(), "Error using LibJPEG: Bogus marker length");
    }
}

TEST(JpegWriterTest, FullDiskGivesACodeAndTheProcessGoesOn)
{
    ostrel_test::TempDir dir;
    auto capture = XrqCapture();
    TestBitmap bitmap = SmoothBitmap(1, 200, 150);
    const std::string path = dir.File("limited.jpg");
    // The helper receives the path and a lambda that repeats the same write and returns its code
    // as an int.
    ExpectWriteFailsUnderLimits(path, [&] { return int(Write(path, bitmap, *capture, AllOptions())); });
}

TEST(JpegWriterTest, WidePathAndFreshDatabase)
{
    ostrel_test::TempDir dir;
    auto capture = XrqCapture();
    TestBitmap bitmap = SmoothBitmap(1, 16, 16);
    JpegConfig options = AllOptions();
    // A wide path with non-ASCII letters selects the wchar_t overload of WriteJpeg.
    const std::wstring wide = dir.Path().wstring() + L"/\u00e9t\u00e9-\u6771.jpg";
    // The fresh-database form leaves the image's own database as it was.
    ASSERT_EQ(CJpegWriter::WriteJpeg(wide.c_str(), &bitmap.rep, capture->image, &options), ErrorCode::Success);
    // The file must exist under the UTF-8 bytes of the same name.
    EXPECT_TRUE(FileExists(dir.Path().string() + "/\xC3\xA9t\xC3\xA9-\xE6\x9D\xB1.jpg"));
    // Tag 40962 in the exif list is the probe: absent after the fresh-database form, present after
    // the form given the database.
    EXPECT_EQ(capture->image->GetMetaDataDatabase()->GetRoot().LookupList("exif")->Lookup(40962u), nullptr);
    // The database form completes the database it is given.
    ASSERT_EQ(CJpegWriter::WriteJpeg(wide.c_str(), &bitmap.rep, capture->image, capture->image->GetMetaDataDatabase(),
                                     &options),
              ErrorCode::Success);
    EXPECT_NE(capture->image->GetMetaDataDatabase()->GetRoot().LookupList("exif")->Lookup(40962u), nullptr);
}
