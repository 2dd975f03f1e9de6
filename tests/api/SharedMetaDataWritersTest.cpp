// Writers given the image's own (shared) metadata database: each file holds
// the client's edits and its own completions only, whatever was written with
// the database before or beside it, and the database keeps what the client
// put there. Files are compared byte for byte with the same write made alone,
// on a freshly opened image; exiftool checks that those references carry no
// other write's completions.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <latch>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/WriterTestTools.h"
#include "Ostrel/ImageWriters.h"
#include "api/RawImageFixture.h"
#include "support/TempDir.h"

using namespace Nv::Ostrel;
using namespace writer_test;

namespace {

constexpr char kArtist[] = "Shared edit";

// An 8-bit RGB bitmap of the size with smooth samples.
MutableBitmapImage<unsigned char> Bitmap(int width, int height)
{
    MutableBitmapImage<unsigned char> bitmap(width, height, BitmapFormat::RGB8, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                bitmap(x * 3 + c, y) = static_cast<unsigned char>(20 + 2 * x + y + 30 * c);
    return bitmap;
}

// ModelPixelScale and GTModelTypeGeoKey 2: a geotiff list that only the
// writes given these entries make.
const double kScale[3] = {0.5, 0.25, 0.0};
const GeoTiffEntry kGeoEntries[2] = {{33550, 12, 0, kScale, 3}, {1024, 3, 2, nullptr, 0}};

// One write with a metadata handle; the bitmaps differ in size from writer to
// writer so that the size completions differ as well.
struct Write {
    const char* name;
    const char* extension;
    int width;
    int height;
    std::function<void(const std::string& path, BitmapImage& bitmap, RawImage& image, MetaDataBase& metadata)> write;
};

// TIFF: exif and the GeoTIFF entries, so the file has ImageWidth and the
// other directory-0 sizes, and a geotiff list.
const Write kTiff{"TIFF", ".tif", 40, 30,
                  [](const std::string& path, BitmapImage& bitmap, RawImage& image, MetaDataBase& metadata) {
                      TiffConfig options;
                      options.exif = true;
                      options.geoTiffEntries = kGeoEntries;
                      options.geoTiffEntryCount = 2;
                      TiffWriter(path, bitmap, image, metadata, options);
                  }};
// JPEG of RGB input with exif and xmp: YCbCrPositioning and
// ComponentsConfiguration are its own completions.
const Write kJpeg{"JPEG", ".jpg", 24, 16,
                  [](const std::string& path, BitmapImage& bitmap, RawImage& image, MetaDataBase& metadata) {
                      JpegConfig options;
                      options.exif = true;
                      options.xmp = true;
                      JpegWriter(path, bitmap, image, metadata, options);
                  }};
// JPEG 2000 with exif and xmp: it writes every list it finds.
const Write kJp2{"JP2", ".jp2", 20, 12,
                 [](const std::string& path, BitmapImage& bitmap, RawImage& image, MetaDataBase& metadata) {
                     Jp2Config options;
                     options.exif = true;
                     options.xmp = true;
                     Jp2Writer(path, bitmap, image, metadata, options);
                 }};

class SharedMetaDataWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        capture = dir.File("capture.tif");
        raw_image_test::WriteFile(capture, raw_image_test::Capture());
    }

    // The write made alone: its own opened image, its own shared handle with
    // the client's edit, nothing written with it before.
    std::string Alone(const Write& w)
    {
        RawImage image(capture);
        MetaDataBase metadata(image, true);
        EXPECT_TRUE(metadata.Database().CreateMetaObject("tiff:315").SetString(kArtist));
        auto bitmap = Bitmap(w.width, w.height);
        const std::string path = dir.File(std::string("alone-") + w.name + w.extension);
        w.write(path, bitmap, image, metadata);
        return path;
    }

    ostrel_test::TempDir dir;
    std::string capture;
};

// What the client's handle answers, by hand: its edit and the capture's
// Make, and none of the completions a write makes for its file.
struct Probe {
    const char* path;
    bool exists;
    const char* text; // the value's text, when it exists and this is not null
};
const Probe kProbes[] = {
    {"tiff:315", true, kArtist}, {"tiff:271", true, "Maker"}, {"tiff:256", false, nullptr},
    {"tiff:305", false, nullptr}, {"tiff:531", false, nullptr}, {"exif:40962", false, nullptr},
    {"exif:37121", false, nullptr}, {"geotiff", false, nullptr},
};

// The probes that the handle answers otherwise.
std::vector<std::string> Mismatches(const MetaDataBase& metadata)
{
    std::vector<std::string> wrong;
    for (const Probe& p : kProbes) {
        const bool exists = metadata.Database().Exist(p.path);
        bool error = false;
        const std::string text =
            p.text ? metadata.Database().GetMetaObject(p.path).GetString(error) : std::string();
        if (exists != p.exists || (p.text && (error || text != p.text)))
            wrong.push_back(p.path);
    }
    return wrong;
}

// Artist, YCbCrPositioning, ComponentsConfiguration and PixelScale of the
// file as exiftool reads them ("-" for a tag the file lacks).
std::vector<std::string> OutsideTags(const std::string& exiftool, const std::string& path)
{
    std::istringstream line(
        RunTool(exiftool + " -T -Artist -YCbCrPositioning -ComponentsConfiguration -PixelScale " + Quote(path) +
                " 2>/dev/null")
            .output);
    std::vector<std::string> values;
    std::string value;
    while (std::getline(line, value, '\t'))
        values.push_back(value);
    if (!values.empty() && !values.back().empty() && values.back().back() == '\n')
        values.back().pop_back();
    return values;
}

// Whether the file holds the reference's bytes; else where they part.
::testing::AssertionResult SameBytes(const std::string& path, const std::string& reference)
{
    const Bytes file = ReadFile(path);
    const Bytes expected = ReadFile(reference);
    if (file == expected && !file.empty())
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < file.size() && at < expected.size() && file[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << path << " (" << file.size() << " bytes) differs from " << reference
                                         << " (" << expected.size() << " bytes) at byte " << at;
}

} // namespace

// One write after another with the same handle: the later file is the one
// written alone, and the handle still answers as before the writes.
TEST_F(SharedMetaDataWriters, FileWrittenAfterAnotherEqualsTheOneWrittenAlone)
{
    OSTREL_REQUIRE_TOOL(exiftool, "exiftool");
    const std::string tiffAlone = Alone(kTiff);
    const std::string jpegAlone = Alone(kJpeg);
    // The references carry the edit and their own completions, and neither
    // carries the other's: a TIFF has no YCbCr positioning nor components
    // configuration, the JPEG no GeoTIFF scale.
    EXPECT_EQ(OutsideTags(exiftool, tiffAlone), (std::vector<std::string>{kArtist, "-", "-", "0.5 0.25 0"}));
    EXPECT_EQ(OutsideTags(exiftool, jpegAlone),
              (std::vector<std::string>{kArtist, "Centered", "R, G, B, -", "-"}));

    RawImage image(capture);
    MetaDataBase metadata(image, true);
    ASSERT_TRUE(metadata.Database().CreateMetaObject("tiff:315").SetString(kArtist));
    EXPECT_EQ(Mismatches(metadata), std::vector<std::string>{});
    auto tiffBitmap = Bitmap(kTiff.width, kTiff.height);
    auto jpegBitmap = Bitmap(kJpeg.width, kJpeg.height);
    const std::string tiff = dir.File("after.tif");
    const std::string jpeg = dir.File("after.jpg");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        kJpeg.write(jpeg, jpegBitmap, image, metadata);
        kTiff.write(tiff, tiffBitmap, image, metadata);
        EXPECT_TRUE(SameBytes(tiff, tiffAlone));
        EXPECT_TRUE(SameBytes(jpeg, jpegAlone));
        EXPECT_EQ(Mismatches(metadata), std::vector<std::string>{});
    }
}

// Two writers on two threads share the handle while a third thread reads
// through it: every file equals the one written alone, and the reader never
// sees another answer than before the writes.
TEST_F(SharedMetaDataWriters, TwoWritersAndAReaderOnThreads)
{
    const struct {
        const Write& first;
        const Write& second;
    } pairs[] = {{kTiff, kJpeg}, {kJpeg, kJp2}};
    constexpr int kRounds = 4;
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair.first.name) + " and " + pair.second.name);
        const std::string firstAlone = Alone(pair.first);
        const std::string secondAlone = Alone(pair.second);

        RawImage image(capture);
        MetaDataBase metadata(image, true);
        ASSERT_TRUE(metadata.Database().CreateMetaObject("tiff:315").SetString(kArtist));
        auto firstBitmap = Bitmap(pair.first.width, pair.first.height);
        auto secondBitmap = Bitmap(pair.second.width, pair.second.height);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            const std::string first = dir.File(std::string("threads-1") + pair.first.extension);
            const std::string second = dir.File(std::string("threads-2") + pair.second.extension);
            std::latch start(3);
            std::atomic<int> writing{2};
            std::set<std::string> readerSaw;
            int reads = 0;
            std::mutex failed;
            std::vector<std::string> failures;
            auto writer = [&](const Write& w, const std::string& path, BitmapImage& bitmap) {
                start.arrive_and_wait();
                try {
                    w.write(path, bitmap, image, metadata);
                } catch (const std::exception& e) {
                    const std::lock_guard<std::mutex> lock(failed);
                    failures.push_back(std::string(w.name) + ": " + e.what());
                }
                --writing;
            };
            std::thread one(writer, std::cref(pair.first), std::cref(first), std::ref(firstBitmap));
            std::thread two(writer, std::cref(pair.second), std::cref(second), std::ref(secondBitmap));
            std::thread reader([&] {
                start.arrive_and_wait();
                // At least one pass after both writes are done.
                bool last = false;
                while (!last) {
                    last = writing == 0;
                    for (const std::string& wrong : Mismatches(metadata))
                        readerSaw.insert(wrong);
                    ++reads;
                }
            });
            one.join();
            two.join();
            reader.join();
            EXPECT_EQ(readerSaw, std::set<std::string>{});
            EXPECT_GT(reads, 0);
            EXPECT_EQ(failures, std::vector<std::string>{});
            EXPECT_TRUE(SameBytes(first, firstAlone));
            EXPECT_TRUE(SameBytes(second, secondAlone));
        }
    }
}
