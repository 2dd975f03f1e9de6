// The public raw-image handle on written captures, opened from a file and
// from a memory block in both byte orders: sizes, tags, the XMP values, the
// preview and the packet, and how the handle shares and releases its image.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Ostrel/RawImage.h"
#include "api/AllocatorMaps.h"
#include "api/RawImageFixture.h"
#include "api/SdkExceptionCheck.h"
#include "support/TempDir.h"

using namespace Nv::Ostrel;
using namespace raw_image_test;
using namespace api_test;

namespace {

// Copies the bytes into a new array owned by a shared pointer, so the caller's vector may go away
// while a handle still reads the block. The deleter frees the array and then calls onDelete if one
// was given, which lets a test count exactly when the last owner lets go.
std::shared_ptr<const unsigned char> Share(const std::vector<uint8_t>& bytes, std::function<void()> onDelete = {})
{
    auto* copy = new unsigned char[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    return std::shared_ptr<const unsigned char>(copy, [onDelete](const unsigned char* p) {
        delete[] p;
        if (onDelete)
            onDelete();
    });
}

// True only when none of the four allocator maps (thumbnail, XMP, convert, decode) holds an entry;
// tests call it after queries, failing ones included, to show that no entry stays behind.
bool NoAllocatorEntry()
{
    return !gThumbnailAllocatorMap.HasEntry() && !gXmpAllocatorMap.HasEntry() &&
           !gConvertAllocatorMap.HasEntry() && !gDecodeAllocatorMap.HasEntry();
}

// The capture opened through each road: file and memory, both byte orders.
struct Road {
    const char* name;
    bool bigEndian;
    bool fromFile;
};
// The four combinations of file or memory and little- or big-endian; index 2 is the little-endian
// buffer and index 3 the big-endian buffer, which single-road tests pick directly.
constexpr Road kRoads[] = {
    {"file, little-endian", false, true},
    {"file, big-endian", true, true},
    {"buffer, little-endian", false, false},
    {"buffer, big-endian", true, false},
};

// Builds the capture for one road and keeps the handle together with the folder that holds its
// file.
class Opened {
public:
    // The spec is taken by value so the road's byte order can overwrite bigEndian without changing
    // the caller's spec.
    Opened(const Road& road, Spec spec = {})
    {
        spec.bigEndian = road.bigEndian;
        const std::vector<uint8_t> bytes = Capture(spec);
        if (road.fromFile) {
            const std::string path = mDir.File("capture.tif");
            WriteFile(path, bytes);
            mImage = RawImage(path);
        } else {
            // The memory road hands over a shared copy; the byte count is narrowed to unsigned as
            // the constructor takes it.
            mImage = RawImage(Share(bytes), unsigned(bytes.size()));
        }
    }
    RawImage& Image() { return mImage; }

private:
    // Declared before mImage, so it is destroyed after it and the written file outlives the handle
    // that opened it.
    ostrel_test::TempDir mDir;
    RawImage mImage;
};

// Every listed query on a default-constructed handle must throw NotInitialized with the same text,
// including a tag lookup whose source would otherwise be refused as unsupported.
TEST(RawImageHandle, EmptyHandleRefusesEveryQuery)
{
    const std::string notReal = "Raw image not referencing a real image";
    RawImage empty;
    Histogram histogram;
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"GetDimensions", [&] { empty.GetDimensions(); }},
        {"Width", [&] { empty.Width(); }},
        {"Height", [&] { empty.Height(); }},
        {"TagExists", [&] { empty.TagExists(TagId::Make); }},
        {"GetTag", [&] { empty.GetTag(TagId::Make); }},
        {"GetTag of an unsupported source", [&] { empty.GetTag({3, 271, 0}); }},
        {"GetGpsData", [&] { empty.GetGpsData(); }},
        {"GetGpsEventId", [&] { empty.GetGpsEventId(); }},
        {"GetImuData", [&] { empty.GetImuData(); }},
        {"GetGeometricAberration", [&] { empty.GetGeometricAberration(); }},
        {"GetUserGeometricAberration", [&] { empty.GetUserGeometricAberration(); }},
        {"GetNominalFocalLength", [&] { empty.GetNominalFocalLength(); }},
        {"LoadUserCalibration", [&] { empty.LoadUserCalibrationAndCompensationFromExternalFile("x.txt"); }},
        {"GetRawHistogram", [&] { empty.GetRawHistogram(&histogram); }},
        {"GetPreview", [&] { empty.GetPreview(); }},
        {"GetXmpPacket", [&] { empty.GetXmpPacket(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectThrows(c.call, ErrorCode::NotInitialized, notReal);
    }
    // The sensor sizes have no test of their own: the core refuses the
    // missing image.
    ExpectThrows([&] { empty.RawSensorWidth(); }, ErrorCode::InvalidArgument,
                 "image argument cannot be a null pointer");
    // Unlike the queries above, the sensor sizes fail with InvalidArgument and a null-pointer
    // text.
    ExpectThrows([&] { empty.RawSensorHeight(); }, ErrorCode::InvalidArgument,
                 "image argument cannot be a null pointer");
    // Refused queries must not leave an allocator entry behind.
    EXPECT_TRUE(NoAllocatorEntry());
}

// Each way of opening maps to its own code: a missing file gives FileOpenFailed, a null block
// gives InvalidArgument, and 64 identical junk bytes give UnhandledException.
TEST(RawImageHandle, OpeningFailuresThrowTheCoresCode)
{
    ostrel_test::TempDir dir;
    EXPECT_EQ(Thrown([&] { RawImage image(dir.File("missing.tif")); }).GetErrorCode(), ErrorCode::FileOpenFailed);
    EXPECT_EQ(Thrown([] { RawImage image(nullptr, 16); }).GetErrorCode(), ErrorCode::InvalidArgument);
    const std::vector<uint8_t> junk(64, 0x5a);
    EXPECT_EQ(Thrown([&] { RawImage image(Share(junk), unsigned(junk.size())); }).GetErrorCode(),
              ErrorCode::UnhandledException);
}

TEST(RawImageHandle, SizesAndXmpValuesOnEveryRoad)
{
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        Opened opened(road);
        const RawImage& image = opened.Image();
        EXPECT_EQ(image.RawSensorWidth(), kFrameWidth);
        EXPECT_EQ(image.RawSensorHeight(), kFrameHeight);
        const Size size = image.GetDimensions();
        EXPECT_EQ(size.width, kActiveWidth);
        EXPECT_EQ(size.height, kActiveHeight);
        EXPECT_EQ(image.Width(), kActiveWidth);
        EXPECT_EQ(image.Height(), kActiveHeight);

        // 0 degrees 30.5 minutes south: -30.5 / 60; 10.25 minutes west.
        const GpsData gps = image.GetGpsData();
        EXPECT_NEAR(gps.LatitudeAsDecimal(), -0.508333, 5e-7);
        EXPECT_NEAR(gps.LongitudeAsDecimal(), -0.170833, 5e-7);
        EXPECT_EQ(gps.time.year, 2023);
        EXPECT_EQ(gps.time.isGpsTime, 1);
        // Only the numerator is checked; the denominator is left to the capture writer.
        EXPECT_EQ(gps.altitude.numerator, 5);
        EXPECT_EQ(image.GetGpsEventId(), 4711);

        const ImuData imu = image.GetImuData();
        EXPECT_EQ(imu.pitch.numerator, -15);
        EXPECT_EQ(imu.pitch.denominator, 10);
        EXPECT_EQ(imu.roll.numerator, 3);
        EXPECT_EQ(imu.yaw.numerator, 2700);
        EXPECT_EQ(imu.yawReferenceTrueNorth, 1);

        const GeometricCorrection metric = image.GetGeometricAberration();
        EXPECT_EQ(metric.xp, 0.25);
        EXPECT_EQ(metric.yp, -0.125);
        EXPECT_EQ(metric.c, 50.0);
        // The expected value goes through float first, so the exact comparison holds only if the
        // value is stored with float precision.
        EXPECT_EQ(metric.h, double(0.0046f));
        EXPECT_EQ(metric.k1, 0.5);
        EXPECT_EQ(metric.k0, 1.0); // not a packet value

        // No user calibration loaded: the preset record and no focal length.
        const GeometricCorrection user = image.GetUserGeometricAberration();
        // With no user file loaded, h of -1 and k0 of 1 are what the preset record holds.
        EXPECT_EQ(user.h, -1.0);
        EXPECT_EQ(user.k0, 1.0);
        EXPECT_EQ(user.xp, 0.0);
        EXPECT_EQ(image.GetNominalFocalLength(), 0.0);

        EXPECT_EQ(image.GetXmpPacket(), kPacket);
        EXPECT_TRUE(NoAllocatorEntry());
    }
}

TEST(RawImageHandle, PreviewIsThePackedStoredRgb)
{
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        Opened opened(road);
        const BitmapImage preview = opened.Image().GetPreview();
        EXPECT_TRUE(NoAllocatorEntry());
        EXPECT_EQ(preview.Width(), int(kPreviewWidth));
        EXPECT_EQ(preview.Height(), int(kPreviewHeight));
        EXPECT_EQ(preview.Format(), BitmapFormat::RGB8);
        // The stride of width times 3 means the rows are packed with no padding, so ByteSize is
        // width times height times 3.
        EXPECT_EQ(preview.Stride(), kPreviewWidth * 3);
        ASSERT_EQ(preview.ByteSize(), kPreviewWidth * kPreviewHeight * 3);
        const unsigned char* data = preview.Data().get();
        for (unsigned i = 0; i < kPreviewWidth * kPreviewHeight * 3; ++i)
            ASSERT_EQ(data[i], i) << i;
    }
}

// The capture is written without its XMP packet; the GPS and IMU reads then fail with the packet's
// own text, so these values come from the packet.
TEST(RawImageHandle, FailedQueriesThrowTheCoresFailureAndLeaveNoEntry)
{
    Spec spec;
    spec.withPacket = false;
    Opened opened(kRoads[2], spec);
    RawImage& image = opened.Image();
    const std::string notXmp = "The XMP meta tag data is neither ASCII nor BYTE Tiff type!";
    ExpectThrows([&] { image.GetXmpPacket(); }, ErrorCode::UnsupportedTagType, notXmp);
    ExpectThrows([&] { image.GetGpsData(); }, ErrorCode::UnsupportedTagType, notXmp);
    ExpectThrows([&] { image.GetImuData(); }, ErrorCode::UnsupportedTagType, notXmp);
    EXPECT_TRUE(NoAllocatorEntry());

    ostrel_test::TempDir dir;
    // A calibration file that does not exist gives ReadFailed.
    EXPECT_EQ(Thrown([&] { image.LoadUserCalibrationAndCompensationFromExternalFile(dir.File("none.txt")); })
                  .GetErrorCode(),
              ErrorCode::ReadFailed);
}

TEST(RawImageHandle, UserCalibrationFileReachesTheImage)
{
    // A lens block with the ten geometric values, then one compensation block per name, each
    // setting all ten keys to "0, 0", then the scalar lines.
    std::string text =
        "camera 1 with lens 80\n{\nxp = 0.012\nyp = -0.034\nk1 = -2.5e-5\nk2 = 1.1e-8\nk3 = 0\n"
        "p1 = 3e-6\np2 = -4e-6\nb1 = 1e-5\nb2 = -2e-5\nc = 82.5\nh = 0.0053\n}\n";
    const char* const keys[10] = {"c", "xp", "yp", "k1", "k2", "k3", "p1", "p2", "b1", "b2"};
    for (const char* name : {"sensorTemp", "lensTemp", "pressure"}) {
        text += std::string(name) + "\n{\n";
        for (const char* key : keys)
            text += std::string(key) + " : 0, 0\n";
        text += "}\n";
    }
    text += "nominalFocalLength = 80\ncalibrationTemperature = 22.5\ncalibrationPressure = 1013.25\n";
    ostrel_test::TempDir dir;
    const std::string path = dir.File("calibration.txt");
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));

    Opened opened(kRoads[3]);
    RawImage& image = opened.Image();
    // After loading, the user record and the focal length carry the file's numbers, while the
    // packet's record keeps c at 50.
    EXPECT_TRUE(image.LoadUserCalibrationAndCompensationFromExternalFile(path));
    const GeometricCorrection user = image.GetUserGeometricAberration();
    EXPECT_EQ(user.h, 0.0053);
    EXPECT_EQ(user.c, 82.5);
    EXPECT_EQ(user.xp, 0.012);
    EXPECT_EQ(user.b2, -2e-5);
    EXPECT_EQ(image.GetNominalFocalLength(), 80.0);
    // The packet's calibration is a separate record.
    EXPECT_EQ(image.GetGeometricAberration().c, 50.0);
}

TEST(RawImageTags, LookupsGoBySource)
{
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        Opened opened(road);
        const RawImage& image = opened.Image();

        const ImageTag make = image.GetTag(TagId::Make);
        // Type 2 is the TIFF ASCII type; the count includes the terminating zero.
        EXPECT_EQ(make.Type(), 2);
        EXPECT_EQ(make.Count(), 6u); // "Maker" and its zero
        EXPECT_EQ(make.StringValue(), "Maker");
        EXPECT_EQ(image.GetTag(TagId::Model).StringValue(), "Model X");

        // Capture tag 1286 holds one value, 1.
        const ImageTag timeScale = image.GetTag({TagId::kCapture, 1286, 0});
        EXPECT_EQ(timeScale.Count(), 1u);
        EXPECT_EQ(timeScale.Value(), 1u);

        // Sources 3 and -1 are refused as unsupported before any lookup, whereas a known source
        // with an unknown tag gives TagNotFound, with the number in decimal and hex (1234 =
        // 0x4d2).
        ExpectThrows([&] { image.GetTag({3, 271, 0}); }, ErrorCode::UnsupportedParameter,
                     "Meta tag type is not supported!");
        ExpectThrows([&] { image.GetTag({-1, 271, 0}); }, ErrorCode::UnsupportedParameter,
                     "Meta tag type is not supported!");
        ExpectThrows([&] { image.GetTag({TagId::kCapture, 1234, 0}); }, ErrorCode::TagNotFound,
                     "Could not find Capture tag 1234 (0x4d2)");
    }
}

// Each id is looked up only in the source it names: tag 1286 exists as a capture tag but not as a
// TIFF tag, and 258 is found as TIFF but not as capture.
TEST(RawImageTags, TagExistsAsksTheSourceOfTheId)
{
    Opened opened(kRoads[0]);
    const RawImage& image = opened.Image();
    const struct {
        TagId id;
        bool exists;
    } cases[] = {
        {TagId::Make, true},                     // TIFF 271
        {{TagId::kTiff, 305, 0}, false},         // no Software tag written
        {{TagId::kCapture, 1286, 0}, true},      // capture only, not a TIFF tag
        {{TagId::kTiff, 1286, 0}, false},
        {{TagId::kCapture, 272, 0}, false},      // TIFF Model, but no capture tag 272
        {TagId::SerialNumber, false},            // capture 258; TIFF 258 (bits per sample) is there
        {{TagId::kCapture, 264, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id.source) + "/" + std::to_string(c.id.tag));
        EXPECT_EQ(image.TagExists(c.id), c.exists);
    }
}

TEST(RawImageTags, RawHistogramComesFromCaptureTag626)
{
    Spec spec;
    spec.withHistogram = true;
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        Opened with(road, spec);
        Histogram histogram;
        // Written only when spec.withHistogram is set; it reads back as type 2 with 512 bins over
        // 4 channels.
        ASSERT_TRUE(with.Image().GetRawHistogram(&histogram));
        EXPECT_EQ(int(histogram.GetType()), 2);
        EXPECT_EQ(histogram.GetBins(), 512);
        EXPECT_EQ(histogram.GetChannels(), 4);
        ASSERT_EQ(histogram.GetData().size(), size_t(kHistogramCounts));
        for (int i = 0; i < kHistogramCounts; ++i)
            ASSERT_EQ(uint32_t(histogram.GetData()[size_t(i)]), HistogramCount(i)) << i;

        Opened without(road);
        // Without the tag the call returns false instead of throwing, and the earlier histogram
        // object is reused here.
        EXPECT_FALSE(without.Image().GetRawHistogram(&histogram)); // and throws nothing
    }
}

TEST(RawImageLifetime, BufferGoesAfterTheLastCopyAndTag)
{
    // Counts the deleter calls of the shared block; it must reach exactly 1, and only at the very
    // end.
    int deletions = 0;
    const std::vector<uint8_t> bytes = Capture();
    ImageTag tag;
    {
        RawImage second;
        {
            RawImage first(Share(bytes, [&deletions] { ++deletions; }), unsigned(bytes.size()));
            // Copy-assignment and copy-construction both share the block, so leaving this scope
            // frees nothing while second remains.
            second = first;
            RawImage third(first);
            EXPECT_EQ(third.Width(), kActiveWidth);
        }
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(second.Width(), kActiveWidth);
        // The tag is taken from the last handle and outlives it.
        tag = second.GetTag(TagId::Model);
    }
    EXPECT_EQ(deletions, 0);
    // The tag reads its data through the image after every handle is gone.
    EXPECT_EQ(tag.StringValue(), "Model X");
    // Dropping the last tag releases the final reference, and only then does the deleter run.
    tag = ImageTag();
    EXPECT_EQ(deletions, 1);
}

TEST(RawImageThreads, EachThreadGetsItsOwnPreviewAndPacket)
{
    const std::vector<uint8_t> bytes = Capture();
    const RawImage shared(Share(bytes), unsigned(bytes.size()));
    // Four threads make twenty rounds each; every thread works on its own copy of one shared
    // handle.
    constexpr int kThreads = 4, kRounds = 20;
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            RawImage image(shared);
            for (int round = 0; round < kRounds; ++round) {
                const BitmapImage preview = image.GetPreview();
                const std::string packet = image.GetXmpPacket();
                // A round counts only if the preview size, the packet text and every preview byte
                // (each equal to its index) match, and no allocator entry is left.
                bool ok = preview.ByteSize() == kPreviewWidth * kPreviewHeight * 3 && packet == kPacket;
                for (unsigned i = 0; ok && i < preview.ByteSize(); ++i)
                    ok = preview.Data().get()[i] == i;
                ok = ok && NoAllocatorEntry();
                good[size_t(t)] += ok ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Each thread must count all kRounds rounds as good; the thread index is printed on a
    // mismatch.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(good[size_t(t)], kRounds) << t;
}

} // namespace
