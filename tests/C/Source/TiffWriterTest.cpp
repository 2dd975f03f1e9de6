// The TIFF writer: layout, pixels in every format, tiles, LZW, thumbnail,
// EXIF, GPS, GeoTIFF, IPTC, XMP and ICC, checked with libtiff and with
// outside tools (tiffinfo, tiffdump, tifftopnm, exiftool, xmllint, listgeo)
// under LC_ALL=C; and the failures: options, records, paths, full disks,
// threads.
#include "C/Source/TiffWriter.h"

#include <clocale>
#include <fcntl.h>
#include <sstream>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiffio.h>

#include "C/Source/C_SdkManager.h"
#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "metadata/MetaDataDatabase.h"
#include "support/ExternalTools.h"
#include "support/MetadataCaptures.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"

using namespace Nv::OstrelC;
using namespace ostrel_test;

namespace {

using Opened = OpenedCapture;

// A bitmap of a known pattern in one format: red, green and blue of pixel
// (x, y) are Value(x, y, 0..2) (8 bits) or that times 257 (16 bits).
struct Picture {
    // rep.data points into bytes, so the pixels live exactly as long as the Picture does.
    std::vector<uint8_t> bytes;
    BitmapImageRep rep;

    // The sum wraps modulo 256. For example, Value(999, 599, 2) = 6993 + 7787 + 142 = 14922, and
    // 14922 mod 256 = 74.
    static uint8_t Value(uint32_t x, uint32_t y, int c) { return uint8_t(x * 7 + y * 13 + c * 71); }

    Picture(uint32_t w, uint32_t h, uint32_t format)
    {
        SampleOrder order;
        EXPECT_TRUE(GetSampleOrder(format, order));
        // Formats 2, 6 and 7 hold 16-bit samples and the others 8-bit, matching the bits column of
        // the layout test.
        const int bytesPerSample = (format == 2 || format == 6 || format == 7) ? 2 : 1;
        rep.width = w;
        rep.height = h;
        rep.format = format;
        rep.bitsPerSample = uint16_t(8 * bytesPerSample);
        rep.samplesPerPixel = uint16_t(order.samples);
        rep.colorSpace = 1;
        // Rows have no padding, so each row is w * samples * bytesPerSample bytes long.
        bytes.assign(size_t(w) * h * order.samples * bytesPerSample, 0);
        rep.byteSize = bytes.size();
        rep.data = bytes.data();
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < (order.samples == 1 ? 1 : 3); ++c) {
                    const int at = c == 0 ? order.red : c == 1 ? order.green : order.blue;
                    Put(x, y, at, Value(x, y, c), bytesPerSample);
                }
        if (order.alpha >= 0)
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) Put(x, y, order.alpha, 255, bytesPerSample);
    }

    void Put(uint32_t x, uint32_t y, int sample, uint8_t v, int bytesPerSample)
    {
        // i counts samples, not bytes; at 16 bits it indexes the buffer seen as uint16_t.
        const size_t i = (size_t(y) * rep.width + x) * rep.samplesPerPixel + sample;
        if (bytesPerSample == 1)
            bytes[i] = v;
        else
            reinterpret_cast<uint16_t*>(bytes.data())[i] = uint16_t(v * 257);
    }
};

// The deleter closes only a non-null handle, so a failed open gives an empty pointer that tests
// can check.
std::unique_ptr<TIFF, void (*)(TIFF*)> Read(const std::string& path)
{
    return {TIFFOpen(path.c_str(), "r"), [](TIFF* t) {
                if (t) TIFFClose(t);
            }};
}

// If the tag is absent, the test fails and the zero-initialised value is returned.
template <class T>
T Field(TIFF* tif, uint32_t tag)
{
    T v{};
    EXPECT_EQ(TIFFGetField(tif, tag, &v), 1) << tag;
    return v;
}

std::string RunTool(const std::string& command, int& status)
{
    // LC_ALL=C keeps tool messages in the C locale so the text searches match, and stderr is
    // merged into the returned output.
    return RunCommand("LC_ALL=C " + command + " 2>&1", status);
}

// All options on, with an ICC profile and GeoTIFF keys.
struct FullOptions {
    // 164 zero bytes, matching the size written at byte 3, filled in below.
    std::vector<uint8_t> icc = std::vector<uint8_t>(164, 0);
    const char* citation = "UTM 33N";
    double scale[3] = {0.5, 0.5, 0.0};
    double tie[6] = {0, 0, 0, 500000.0, 5400000.0, 0};
    double axis = 6378137.0;
    std::vector<GeoTiffEntry> geo;
    TiffConfig options;

    FullOptions()
    {
        // A profile header and a tag table holding the media white point.
        icc[3] = 164; // profile size, big-endian
        icc[8] = 2;   // version 2.1
        icc[9] = 0x10;
        std::memcpy(&icc[12], "mntr", 4);
        std::memcpy(&icc[16], "RGB ", 4);
        std::memcpy(&icc[20], "XYZ ", 4);
        std::memcpy(&icc[36], "acsp", 4);
        icc[131] = 1; // one tag
        std::memcpy(&icc[132], "wtpt", 4);
        icc[139] = 144; // offset
        icc[143] = 20;  // size
        std::memcpy(&icc[144], "XYZ ", 4);
        const uint8_t d50[12] = {0x00, 0x00, 0xF6, 0xD6, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xD3, 0x2D};
        std::memcpy(&icc[152], d50, 12);
        // The type codes are TIFF's: 3 is SHORT, 2 is ASCII and 12 is DOUBLE. SHORT keys carry
        // their value inline; the others point at data with a count. listgeo reads 1024 = 1 as
        // projected, 1025 = 1 as pixel-is-area and 3072 = 32633 as WGS84 UTM zone 33N.
        geo.push_back({1024, 3, 1, nullptr, 0});
        geo.push_back({1025, 3, 1, nullptr, 0});
        // A count of 8 covers the 7 characters of "UTM 33N" plus the terminating NUL, which
        // listgeo reports as (Ascii,8).
        geo.push_back({1026, 2, 0, citation, 8});
        geo.push_back({2057, 12, 0, &axis, 1});
        geo.push_back({3072, 3, 32633, nullptr, 0});
        // Tag 33922 is ModelTiepointTag: raster point (0, 0, 0) maps to model (500000, 5400000,
        // 0). Tag 33550 is ModelPixelScaleTag, with 0.5 model units per pixel in x and y.
        geo.push_back({33922, 12, 0, tie, 6});
        geo.push_back({33550, 12, 0, scale, 3});
        options.exif = options.gps = options.xmp = options.iptc = true;
        options.iccProfile = icc.data();
        options.iccProfileSize = int32_t(icc.size());
        options.geoTiffEntries = geo.data();
        options.geoTiffEntryCount = uint32_t(geo.size());
    }
};

std::string GpsPacket()
{
    // The GPS values use degrees,minutes form. 48,8.5N is 48 + 8.5 / 60 = 48.14166..., the
    // latitude the tools test expects.
    return XmpPacket({XmpDescription("exif", "http://ns.adobe.com/exif/1.0/",
                                     {{"GPSLatitude", "48,8.5N"}, {"GPSLongitude", "11,34.25E"},
                                      {"GPSAltitude", "5120/10"}})});
}

// The samples of a PNM file (P5 or P6, maxval 255 or 65535).
std::vector<uint16_t> PnmSamples(const std::string& pnm, int& channels)
{
    std::istringstream in(pnm);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Skips the one whitespace byte after maxval; the binary samples start right after it.
    in.get();
    channels = magic == "P6" ? 3 : 1;
    std::vector<uint16_t> out(size_t(w) * h * channels);
    for (uint16_t& v : out) {
        // A maxval above 255 means two bytes per sample, high byte first.
        if (maxval > 255) {
            const int hi = in.get();
            const int lo = in.get();
            v = uint16_t(hi << 8 | lo);
        } else {
            v = uint16_t(in.get());
        }
    }
    return out;
}

} // namespace

// ---- layout read back with libtiff ----

TEST(TiffWriter, LayoutOfEachFormatReadBackByLibtiff)
{
    TempDir dir;
    Opened capture(MetadataXrqCapture(false));
    // Photometric 2 is RGB and 1 is min-is-black grey. Formats 4 and 7 carry alpha, and format 3
    // is BGR in memory but must read back as RGB.
    struct Case {
        uint32_t format;
        uint16_t samples, bits, photometric;
        bool alpha;
    } cases[] = {
        {1, 3, 8, 2, false}, {2, 3, 16, 2, false}, {3, 3, 8, 2, false}, {4, 4, 8, 2, true},
        {5, 1, 8, 1, false}, {6, 1, 16, 1, false}, {7, 4, 16, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Picture picture(9, 5, c.format);
        TiffConfig options;
        const std::string path = dir.File("layout.tif");
        ASSERT_EQ(CTiffWriter().WriteTiff(path.c_str(), &picture.rep, capture.image, capture.Db(), &options), 0);
        auto tif = Read(path);
        ASSERT_TRUE(tif);
        EXPECT_EQ(Field<uint16_t>(tif.get(), TIFFTAG_SAMPLESPERPIXEL), c.samples);
        EXPECT_EQ(Field<uint16_t>(tif.get(), TIFFTAG_BITSPERSAMPLE), c.bits);
        EXPECT_EQ(Field<uint16_t>(tif.get(), TIFFTAG_PHOTOMETRIC), c.photometric);
        EXPECT_EQ(Field<uint16_t>(tif.get(), TIFFTAG_ORIENTATION), 1);
        uint16_t count = 0;
        uint16_t* extra = nullptr;
        // The defaulted form gives a count of 0 when no ExtraSamples tag was written.
        EXPECT_EQ(TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &count, &extra), 1);
        EXPECT_EQ(count, c.alpha ? 1 : 0);
        if (c.alpha) EXPECT_EQ(extra[0], EXTRASAMPLE_UNASSALPHA);
        // Red, green, blue and alpha in that order, whatever the memory order.
        std::vector<uint8_t> row(TIFFScanlineSize(tif.get()));
        // Reads row 3 of the 5 rows.
        ASSERT_EQ(TIFFReadScanline(tif.get(), row.data(), 3, 0), 1);
        const int b = c.bits / 8;
        for (uint32_t x = 0; x < 9; ++x)
            for (int s = 0; s < c.samples; ++s) {
                const size_t i = (size_t(x) * c.samples + s) * b;
                // 16-bit samples are combined low byte first, the host order libtiff returns on a
                // little-endian machine, then divided by 257. For example, 33 * 257 = 8481 reads
                // back as 33.
                const int v = b == 1 ? row[i] : (row[i] | row[i + 1] << 8) / 257;
                // Alpha was written as 255 or 65535, and both give 255 here.
                const int want = (c.alpha && s == 3) ? 255 : Picture::Value(x, 3, s);
                ASSERT_EQ(v, want) << "x " << x << " sample " << s;
            }
        // No stored preview and the thumbnail not from the image: one directory.
        EXPECT_EQ(TIFFNumberOfDirectories(tif.get()), 1);
    }
}

TEST(TiffWriter, TilesCoverTheImageAndAreZeroBeyondIt)
{
    TempDir dir;
    Opened capture(MetadataXrqCapture(false));
    // 1000 x 600 in 512-pixel tiles needs ceil(1000 / 512) = 2 columns and ceil(600 / 512) = 2
    // rows, so 4 tiles.
    Picture picture(1000, 600, 1);
    TiffConfig options;
    options.tileSize = Nv::Ostrel::TiffTileSize_512;
    const std::string path = dir.File("tiles.tif");
    ASSERT_EQ(CTiffWriter().WriteTiff(path.c_str(), &picture.rep, capture.image, capture.Db(), &options), 0);
    auto tif = Read(path);
    ASSERT_TRUE(TIFFIsTiled(tif.get()));
    EXPECT_EQ(Field<uint32_t>(tif.get(), TIFFTAG_TILEWIDTH), 512u);
    EXPECT_EQ(TIFFNumberOfTiles(tif.get()), 4u);
    std::vector<uint8_t> tile(TIFFTileSize(tif.get()));
    ASSERT_GT(TIFFReadTile(tif.get(), tile.data(), 512, 512, 0, 0), 0);
    // Tile (512, 512): image columns 512..999 and rows 512..599.
    EXPECT_EQ(tile[(0 * 512 + 0) * 3], Picture::Value(512, 512, 0));
    // Tile row 87 and column 487 are image row 512 + 87 = 599 and column 512 + 487 = 999, the last
    // pixel. One step further in either direction lies outside the image and must be zero.
    EXPECT_EQ(tile[(87 * 512 + 487) * 3 + 2], Picture::Value(999, 599, 2));
    EXPECT_EQ(tile[(87 * 512 + 488) * 3], 0);
    EXPECT_EQ(tile[(88 * 512 + 0) * 3 + 1], 0);
    EXPECT_EQ(tile[(511 * 512 + 511) * 3 + 2], 0);
}

TEST(TiffWriter, OptionFailuresAndTheirTexts)
{
    TempDir dir;
    Opened capture(MetadataXrqCapture(false));
    Picture picture(9, 5, 1);
    struct Case {
        const char* name;
        TiffTileSize tile;
        uint32_t compression;
        ErrorCode code;
        const char* text;
        bool fileMade;
    } cases[] = {
        {"tile size 4", TiffTileSize(4), 0, ErrorCode::WriteFailed, ErrorText::kTiffTilesFailed, true},
        {"compression 2", Nv::Ostrel::TiffTileSize_None, 2, ErrorCode::InvalidArgument,
         ErrorText::kTiffCompressionUnsupported, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffConfig options;
        options.tileSize = c.tile;
        options.compression = c.compression;
        const std::string path = dir.File(std::string(c.name) + ".tif");
        EXPECT_EQ(CTiffWriter().WriteTiff(path.c_str(), &picture.rep, capture.image, capture.Db(), &options), c.code);
        EXPECT_STREQ(LatestErrorDescription(), c.text);
        // The error also records which unit raised it.
        EXPECT_STREQ(SdkError::Latest().GetFile(), ErrorUnit::kCTiffWriter);
        EXPECT_EQ(std::filesystem::exists(path), c.fileMade);
    }
}

TEST(TiffWriter, RecordsThatDoNotDescribeTheirPixelsAreRefusedBeforeTheFile)
{
    TempDir dir;
    Opened capture(MetadataXrqCapture(false));
    const std::string path = dir.File("refused.tif");
    Picture good(9, 5, 1);
    // Six copies of a valid record, each broken in one field. A stride of 28 does not match the
    // 27-byte rows, format 8 is outside 1..7, 16 bits contradicts 8-bit format 1, and byteSize is
    // one byte short.
    std::vector<BitmapImageRep> bad(6, good.rep);
    bad[0].data = nullptr;
    bad[1].width = 0;
    bad[2].bitsPerSample = 16;
    bad[3].format = 8;
    bad[4].stride = 9 * 3 + 1;
    bad[5].byteSize = good.rep.byteSize - 1;
    TiffConfig options;
    for (BitmapImageRep& rep : bad) {
        EXPECT_EQ(CTiffWriter().WriteTiff(path.c_str(), &rep, capture.image, capture.Db(), &options),
                  ErrorCode::InvalidArgument);
        // Each bad record is refused before the file exists.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // A null database, as a handle on a null image gives.
    EXPECT_EQ(CTiffWriter().WriteTiff(path.c_str(), &good.rep, capture.image, nullptr, &options),
              ErrorCode::InvalidArgument);
    EXPECT_STREQ(LatestErrorDescription(), ErrorText::kTiffCreateFailed);
    // The four-argument form is passed a null image.
    EXPECT_EQ(CTiffWriter().WriteTiff(path.c_str(), &good.rep, nullptr, &options), ErrorCode::InvalidArgument);
    // An unwritable folder.
    EXPECT_EQ(CTiffWriter().WriteTiff((dir.File("missing") + "/x.tif").c_str(), &good.rep, capture.image,
                                      capture.Db(), &options),
              ErrorCode::InvalidArgument);
    EXPECT_STREQ(LatestErrorDescription(), ErrorText::kTiffCreateFailed);
}

TEST(TiffWriter, ThumbnailDirectoryAndPointers)
{
    TempDir dir;
    // This capture carries a stored 4 x 2 preview, so a second directory appears whatever the EXIF
    // and GPS switches are, including the case with both off.
    Opened capture(MetadataTiffCapture(false, GpsPacket()));
    Picture picture(40, 30, 2);
    struct Case {
        bool exif, gps;
    } cases[] = {{false, true}, {true, false}, {true, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "exif " << c.exif << " gps " << c.gps);
        TiffConfig options;
        options.exif = c.exif;
        options.gps = c.gps;
        const std::string path = dir.File("pointers.tif");
        // Captures stdout so the writer's output for this capture stays out of the test log.
        StdoutCapture quiet;
        ASSERT_EQ(CTiffWriter().WriteTiff(path.c_str(), &picture.rep, capture.image, &options), 0);
        auto tif = Read(path);
        uint64_t offset = 0;
        EXPECT_EQ(TIFFGetField(tif.get(), TIFFTAG_EXIFIFD, &offset), c.exif ? 1 : 0);
        EXPECT_EQ(TIFFGetField(tif.get(), TIFFTAG_GPSIFD, &offset), c.gps ? 1 : 0);
        // The stored 4 x 2 preview, halved.
        ASSERT_EQ(TIFFNumberOfDirectories(tif.get()), 2);
        ASSERT_TRUE(TIFFSetDirectory(tif.get(), 1));
        EXPECT_EQ(Field<uint32_t>(tif.get(), TIFFTAG_SUBFILETYPE), uint32_t(FILETYPE_REDUCEDIMAGE));
        EXPECT_EQ(Field<uint32_t>(tif.get(), TIFFTAG_IMAGEWIDTH), 2u);
        EXPECT_EQ(Field<uint32_t>(tif.get(), TIFFTAG_IMAGELENGTH), 1u);
        EXPECT_EQ(Field<uint16_t>(tif.get(), TIFFTAG_BITSPERSAMPLE), 8);
    }
}

TEST(TiffWriter, IptcDatesFromDateTimeOriginal)
{
    TempDir dir;
    Picture picture(4, 4, 1);
    struct Case {
        const char* date; // null: no DateTimeOriginal
        const char* created;
        const char* time;
    } cases[] = {
        {"2023:11:05 07:08:09", "20231105", "070809"},
        {nullptr, "20210714", "221248"},
        {"2023", "20210714", "221248"},          // short parts keep the defaults
        {"2023:11:05 07", "20231105", "221248"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date ? c.date : "none");
        // Each case opens its own capture because the case changes its database.
        Opened capture(MetadataXrqCapture(false));
        CMetaDataDatabase* db = capture.Db();
        if (c.date) {
            // 36867 is the EXIF DateTimeOriginal tag.
            CMetaDataBaseClass* value = db->LookupObjectPath("exif:36867", true);
            ASSERT_NE(value, nullptr);
            // The stored string includes its terminating NUL.
            ASSERT_TRUE(value->SetString(std::string(c.date) + '\0'));
        }
        TiffConfig options;
        options.iptc = true;
        const std::string path = dir.File("iptc.tif");
        ASSERT_EQ(CTiffWriter().WriteTiff(path.c_str(), &picture.rep, capture.image, db, &options), 0);
        auto tif = Read(path);
        uint32_t count = 0;
        uint8_t* block = nullptr;
        ASSERT_EQ(TIFFGetField(tif.get(), TIFFTAG_RICHTIFFIPTC, &count, &block), 1);
        // libtiff reports the block in 32-bit words.
        ASSERT_GE(count * 4u, 64u);
        // The block holds two date and time pairs: dates at offsets 20 and 44, times at 33 and 57.
        // Byte 0 is 0x1C, the IPTC record marker.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 20, 8), c.created);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 44, 8), c.created);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 33, 6), c.time);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 57, 6), c.time);
        EXPECT_EQ(block[0], 0x1C);
        EXPECT_EQ(block[5], 0x1B);
    }
}

TEST(TiffWriter, IccProfileOnlyWithAPositiveSize)
{
    TempDir dir;
    Opened capture(MetadataXrqCapture(false));
    Picture picture(4, 4, 1);
    const std::vector<uint8_t> icc(64, 7);
    // Size 0 writes no ICC tag even though the pointer is set.
    for (int32_t size : {0, 64}) {
        TiffConfig options;
        options.iccProfile = icc.data();
        options.iccProfileSize = size;
        const std::string path = dir.File("icc.tif");
        ASSERT_EQ(CTiffWriter().WriteTiff(path.c_str(), &picture.rep, capture.image, capture.Db(), &options), 0);
        auto tif = Read(path);
        uint32_t count = 0;
        void* data = nullptr;
        EXPECT_EQ(TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &count, &data), size > 0 ? 1 : 0);
        if (size > 0) EXPECT_EQ(count, 64u);
    }
}

// ---- paths, threads, locale ----

TEST(TiffWriter, NarrowAndWidePathsNameTheSameFile)
{
    TempDir dir;
    Opened capture(MetadataXrqCapture(false));
    Picture picture(4, 4, 1);
    TiffConfig options;
    std::filesystem::create_directory(dir.Path() / "Bilder-\xC3\xBC");
    const std::string expected = (dir.Path() / "Bilder-\xC3\xBC" / "aus.tif").string();
    // The wide path is converted to a file name, and the process locale must be unchanged
    // afterwards.
    const std::string before = std::setlocale(LC_ALL, nullptr);

    const std::string narrow = dir.File("Bilder-\xC3\xBC/aus.tif");
    ASSERT_EQ(CTiffWriter().WriteTiff(narrow.c_str(), &picture.rep, capture.image, capture.Db(), &options), 0);
    EXPECT_TRUE(std::filesystem::exists(expected));
    std::filesystem::remove(expected);

    const std::string folder = dir.Path().string();
    // The folder is copied into the wide string character by character, then the UTF-8 'ü' of the
    // narrow path is given as the single wide character U+00FC.
    std::wstring wide(folder.begin(), folder.end());
    wide += L"/Bilder-\u00fc/aus.tif";
    ASSERT_EQ(CTiffWriter().WriteTiff(wide.c_str(), &picture.rep, capture.image, capture.Db(), &options), 0);
    EXPECT_TRUE(std::filesystem::exists(expected));
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);

    // A lone surrogate names no file.
    std::wstring bad = wide;
    // 0xD800 is a lone high surrogate, which has no UTF-8 form, so opening fails with the same
    // code and text as other creation failures.
    bad.back() = wchar_t(0xD800);
    EXPECT_EQ(CTiffWriter().WriteTiff(bad.c_str(), &picture.rep, capture.image, capture.Db(), &options),
              ErrorCode::InvalidArgument);
    EXPECT_STREQ(LatestErrorDescription(), ErrorText::kTiffCreateFailed);
}

TEST(TiffWriter, TwoThreadsWriteAtOnce)
{
    TempDir dir;
    // Both codes start at a failing value, so a thread that never stores its result fails the
    // test.
    ErrorCode codes[2] = {ErrorCode::UnhandledException, ErrorCode::UnhandledException};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([&, t] {
            // Each thread builds its own capture, picture and options; the threads share only dir
            // and their own slot of codes. Thread 0 writes 8-bit RGB and thread 1 writes 16-bit
            // RGB.
            Opened capture(MetadataTiffCapture(t == 1, GpsPacket()));
            Picture picture(64, 48, t == 0 ? 1 : 2);
            FullOptions full;
            const std::string path = dir.File("thread" + std::to_string(t) + ".tif");
            codes[t] = CTiffWriter().WriteTiff(path.c_str(), &picture.rep, capture.image, &full.options);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
}

TEST(TiffWriter, AFullDiskFailsTheWrite)
{
    TempDir dir;
    Opened capture(MetadataTiffCapture(false, GpsPacket()));
    Picture picture(200, 100, 2);
    FullOptions full;
    // The unlimited write gives the full file size, and each limit below it (0, 100, half, and one
    // byte short) must make the write fail.
    const std::string reference = dir.File("whole.tif");
    {
        StdoutCapture quiet;
        ASSERT_EQ(CTiffWriter().WriteTiff(reference.c_str(), &picture.rep, capture.image, &full.options), 0);
    }
    const auto size = std::filesystem::file_size(reference);
    for (uint64_t limit : {uint64_t(0), uint64_t(100), size / 2, size - 1}) {
        SCOPED_TRACE(limit);
        const std::string path = dir.File("limited.tif");
        std::filesystem::remove(path);
        // fork keeps the file-size limit inside the child, so later tests in this process are
        // unaffected.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // With SIGXFSZ ignored, writing past the limit makes the write call fail instead of
            // killing the process, so the writer's own error path is what gets tested.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit r{rlim_t(limit), rlim_t(limit)};
            setrlimit(RLIMIT_FSIZE, &r);
            const int fd = open("/dev/null", O_WRONLY);
            dup2(fd, 1);
            dup2(fd, 2);
            const ErrorCode code = CTiffWriter().WriteTiff(path.c_str(), &picture.rep, capture.image, &full.options);
            // _exit leaves the child without running exit handlers or gtest teardown inherited
            // from the parent.
            _exit(code == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must end by exiting, not by a signal, and with status 1, meaning WriteTiff
        // returned an error.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 0);
    }
}

// ---- outside tools ----

TEST(TiffWriterTools, KeyDirectoryAsTiffdumpReadsIt)
{
    OSTREL_REQUIRE_TOOL(tiffdump, "tiffdump");
    TempDir dir;
    Opened capture(MetadataXrqCapture(false));
    Picture picture(4, 4, 1);
    // tiffdump should show tag 34735 as 8 SHORTs: the header 1 1 0 1 (version, revision, minor
    // revision, key count), then key 1024 at location 0 with count 1 and value 2.
    const GeoTiffEntry key{1024, 3, 2, nullptr, 0};
    TiffConfig options;
    options.geoTiffEntries = &key;
    options.geoTiffEntryCount = 1;
    const std::string path = dir.File("key.tif");
    ASSERT_EQ(CTiffWriter().WriteTiff(path.c_str(), &picture.rep, capture.image, capture.Db(), &options), 0);
    int status = 0;
    const std::string out = RunTool(tiffdump + " '" + path + "'", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("34735 (0x87af) SHORT (3) 8<1 1 0 1 1024 0 1 2>"), std::string::npos) << out;
}

TEST(TiffWriterTools, GeoTiffReadByListgeo)
{
    OSTREL_REQUIRE_TOOL(listgeo, "listgeo");
    TempDir dir;
    Opened capture(MetadataXrqCapture(false));
    Picture picture(16, 8, 1);
    FullOptions full;
    const std::string path = dir.File("geo.tif");
    StdoutCapture quiet;
    ASSERT_EQ(CTiffWriter().WriteTiff(path.c_str(), &picture.rep, capture.image, capture.Db(), &full.options), 0);
    quiet.Finish();
    int status = 0;
    const std::string out = RunTool(listgeo + " -no_norm '" + path + "'", status);
    EXPECT_EQ(status, 0) << out;
    // Each expected line matches one entry of FullOptions.
    for (const char* expected : {"GTModelTypeGeoKey (Short,1): ModelTypeProjected",
                                 "GTRasterTypeGeoKey (Short,1): RasterPixelIsArea",
                                 "GTCitationGeoKey (Ascii,8): \"UTM 33N\"",
                                 "GeogSemiMajorAxisGeoKey (Double,1): 6378137",
                                 "ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_33N", "ModelTiepointTag",
                                 "ModelPixelScaleTag"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

TEST(TiffWriterTools, BothCapturesWithAllOptionsPassTheTools)
{
    OSTREL_REQUIRE_TOOL(tiffinfo, "tiffinfo");
    OSTREL_REQUIRE_TOOL(exiftool, "exiftool");
    OSTREL_REQUIRE_TOOL(xmllint, "xmllint");
    TempDir dir;
    struct Capture {
        const char* name;
        std::vector<uint8_t> bytes;
    } captures[] = {{"xrq", MetadataXrqCapture(false)}, {"tiff", MetadataTiffCapture(true, GpsPacket())}};
    for (Capture& c : captures) {
        SCOPED_TRACE(c.name);
        Opened capture(c.bytes);
        Picture picture(64, 48, 2);
        FullOptions full;
        // Turns tiles and compression on, on top of every metadata option.
        full.options.tileSize = Nv::Ostrel::TiffTileSize_512;
        full.options.compression = 1;
        const std::string path = dir.File(std::string(c.name) + ".tif");
        {
            StdoutCapture quiet;
            ASSERT_EQ(CTiffWriter().WriteTiff(path.c_str(), &picture.rep, capture.image, &full.options), 0);
        }
        int status = 0;
        std::string out = RunTool(tiffinfo + " '" + path + "'", status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
        // tiffinfo knows no GeoTIFF fields and says so; nothing else is
        // worth a warning.
        std::istringstream infoLines(out);
        for (std::string line; std::getline(infoLines, line);)
            if (line.find("Warning") != std::string::npos)
                EXPECT_NE(line.find("Unknown field with tag 3"), std::string::npos) << line;

        // -j gives a JSON array with one object per file, and -n gives numbers rather than printed
        // forms.
        out = RunTool(exiftool + " -j -n -b -ICC_Profile -all '" + path + "'", status);
        ASSERT_EQ(status, 0) << out;
        const nlohmann::json tags = nlohmann::json::parse(out)[0];
        // dump() keeps the JSON quotes, so a string "0230" is expected rather than a number.
        EXPECT_EQ(tags["ExifVersion"].dump(), "\"0230\"");
        EXPECT_EQ(tags["LensModel"], "Norvale Lens 80");
        EXPECT_EQ(tags["DateCreated"].is_null(), false);
        EXPECT_EQ(tags["SerialNumber"], "SN-0042");
        EXPECT_EQ(tags["Software"], "Norvale Ostrel");
        if (std::string(c.name) == "tiff") {
            EXPECT_EQ(tags["FocalLengthIn35mmFormat"], 65);
            EXPECT_EQ(tags["DateCreated"], "2021:07:14");
            // 48 + 8.5 / 60 from GpsPacket.
            EXPECT_NEAR(tags["GPSLatitude"].get<double>(), 48.141666, 1e-5);
        }

        // The ICC bytes as given.
        out = RunTool(exiftool + " -b -icc_profile '" + path + "'", status);
        // -b prints the raw profile bytes, which must equal FullOptions' icc exactly.
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), full.icc);

        // The packet is well-formed XML.
        out = RunTool(exiftool + " -b -xmp '" + path + "' > '" + path + ".xmp'; " + xmllint + " --noout '" + path +
                      ".xmp'",
                  status);
        EXPECT_EQ(status, 0) << out;

        // Only the expected validation warnings.
        out = RunTool(exiftool + " -validate -warning -a '" + path + "'", status);
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            // Skips lines without "Warning" and the summary line beginning "Validate".
            if (line.find("Warning") == std::string::npos || line.rfind("Validate", 0) == 0) continue;
            const bool allowed = line.find("XResolution") != std::string::npos ||
                                 line.find("YResolution") != std::string::npos ||
                                 line.find("Strip") != std::string::npos ||
                                 line.find("RowsPerStrip") != std::string::npos ||
                                 line.find("0x83bb") != std::string::npos || line.find("IPTC") != std::string::npos ||
                                 line.find("ExifImage") != std::string::npos ||
                                 line.find("GPSVersionID") != std::string::npos ||
                                 line.find("required TIFF GPS tag") != std::string::npos;
            EXPECT_TRUE(allowed) << line;
        }
    }
}

TEST(TiffWriterTools, TifftopnmReadsThePixels)
{
    OSTREL_REQUIRE_TOOL(tifftopnm, "tifftopnm");
    TempDir dir;
    Opened capture(MetadataXrqCapture(false));
    struct Case {
        const char* name;
        uint32_t format;
        TiffTileSize tile;
        uint32_t compression;
    } cases[] = {
        {"rgb8", 1, Nv::Ostrel::TiffTileSize_None, 0},  {"rgb16", 2, Nv::Ostrel::TiffTileSize_None, 0},
        {"bgr8", 3, Nv::Ostrel::TiffTileSize_None, 0},  {"xrgb8", 4, Nv::Ostrel::TiffTileSize_None, 0},
        {"grey8", 5, Nv::Ostrel::TiffTileSize_None, 0}, {"grey16", 6, Nv::Ostrel::TiffTileSize_None, 1},
        {"tiles", 2, Nv::Ostrel::TiffTileSize_512, 0},  {"lzw", 1, Nv::Ostrel::TiffTileSize_None, 1},
        {"lzw tiles", 7, Nv::Ostrel::TiffTileSize_512, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(37, 21, c.format);
        TiffConfig options;
        options.tileSize = c.tile;
        options.compression = c.compression;
        const std::string path = dir.File("pnm.tif");
        ASSERT_EQ(CTiffWriter().WriteTiff(path.c_str(), &picture.rep, capture.image, capture.Db(), &options), 0);
        int status = 0;
        // stderr is dropped because it would corrupt the binary PNM on stdout.
        const std::string pnm = RunCommand("LC_ALL=C " + tifftopnm + " '" + path + "' 2>/dev/null", status);
        ASSERT_EQ(status, 0);
        int channels = 0;
        const std::vector<uint16_t> samples = PnmSamples(pnm, channels);
        const bool sixteen = picture.rep.bitsPerSample == 16;
        ASSERT_EQ(samples.size(), size_t(37) * 21 * channels);
        for (uint32_t y = 0; y < 21; ++y)
            for (uint32_t x = 0; x < 37; ++x)
                for (int s = 0; s < channels; ++s) {
                    // PNM has no alpha, and grey gives one channel holding channel 0's value. A
                    // BGR or alpha format must still come out in RGB order, and 16-bit formats
                    // give samples times 257.
                    const uint16_t want = uint16_t(Picture::Value(x, y, s) * (sixteen ? 257 : 1));
                    ASSERT_EQ(samples[(size_t(y) * 37 + x) * channels + s], want) << x << "," << y << "," << s;
                }
    }
}
