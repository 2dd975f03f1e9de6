// The sample-capture generator: its files are reproducible, outside tools
// and the library's XMP reader read its metadata, the container reader opens
// the default capture with the frame it describes, and the engine turns it
// (and a small capture of the same layout) into an image whose grey steps
// are neutral and rising and whose colour patches keep their hue order.
#include "tools/make_sample/SampleCapture.h"
#include "tools/make_sample/SampleFiles.h"
#include "tools/make_sample/SampleProfile.h"
#include "tools/make_sample/SampleScene.h"

#include "container/CaptureFile.h"
#include "engine/core/PreviewGenerator.h"
#include "engine/foundation/LineCache.h"
#include "engine/foundation/Settings.h"
#include "engine/sensor/DecodeSettings.h"
#include "metadata/BinaryMetaData.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/XmpReader.h"
#include "runtime/ThreadPool.h"
#include "support/CaptureHarness.h"
#include "support/SdkCoreStandIn.h"
#include "support/StdoutCapture.h"
#include "support/ExternalTools.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ostrel_test;
using ostrel_sample::SampleOptions;

namespace {

// Where the engine looks for the profile of sensor type 25.
constexpr const char* kProfileFile = "SensorID25_NorvalePhotoRGB.tab";

void WriteSampleTo(const TempDir& dir, const SampleOptions& options) {
    std::string error;
    ASSERT_TRUE(ostrel_sample::WriteSample(dir.File("sample.raw"), dir.File("profiles"), options, error)) << error;
}

TEST(SampleCapture, TwoRunsWriteIdenticalFiles) {
    const SampleOptions small{128, 96};
    TempDir first, second;
    WriteSampleTo(first, small);
    WriteSampleTo(second, small);
    for (const std::string& name : {std::string("sample.raw"), std::string("profiles/") + kProfileFile}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> a = ReadFile(first.File(name)), b = ReadFile(second.File(name));
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b);
    }
}

TEST(SampleCapture, SizesTheLayoutCannotTakeAreRefused) {
    for (const SampleOptions bad : {SampleOptions{62, 48}, SampleOptions{64, 46}, SampleOptions{65, 48},
                                    SampleOptions{64, 49}, SampleOptions{8194, 48}}) {
        SCOPED_TRACE(std::to_string(bad.activeWidth) + " x " + std::to_string(bad.activeHeight));
        EXPECT_THROW(ostrel_sample::BuildSampleCapture(bad), std::invalid_argument);
    }
    TempDir dir;
    std::string error;
    EXPECT_FALSE(ostrel_sample::WriteSample(dir.File("missing/sample.raw"), dir.File("profiles"), SampleOptions{128, 96},
                                            error));
    EXPECT_NE(error.find("missing/sample.raw"), std::string::npos) << error;
}

TEST(SampleCapture, OutsideToolsReadItsMetadata) {
    OSTREL_REQUIRE_TOOL(exiftool, "exiftool");
    int status = -1;
    TempDir dir;
    WriteSampleTo(dir, SampleOptions{128, 96});
    const std::string out = RunCommand("'" + exiftool + "' -n -T -GPSLatitude -GPSLongitude -GPSAltitude -DateTimeOriginal "
                                  "-ImageWidth -ImageHeight -BitsPerSample -SamplesPerPixel '" +
                                      dir.File("sample.raw") + "' 2>&1",
                                  status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream fields(out);
    std::array<std::string, 8> v;
    for (std::string& field : v) std::getline(fields, field, '\t');
    // South and west of zero degrees: the hemisphere must show in the sign.
    EXPECT_NEAR(std::stod(v[0]), -(30.5 / 60.0), 1e-6) << out;
    EXPECT_NEAR(std::stod(v[1]), -(10.25 / 60.0), 1e-6) << out;
    EXPECT_NEAR(std::stod(v[2]), 152.5, 1e-9) << out;
    EXPECT_EQ(v[3], "2026:03:14 09:26:53") << out;
    // The stored preview: an 8-bit RGB picture of the active area's shape.
    const int width = std::stoi(v[4]), height = std::stoi(v[5]);
    EXPECT_GT(width, 0) << out;
    EXPECT_EQ(width * 96, height * 128) << out;
    EXPECT_EQ(v[6], "8 8 8") << out;
    EXPECT_EQ(std::stoi(v[7]), 3) << out;
}

// The library's reader takes the sample as the container's TIFF form: the
// capture directory in the MakerNote beside the TIFF and EXIF fields, which
// is the one form that carries a stored preview, EXIF dates and an XMP
// packet as well as the sensor frame.
TEST(SampleCapture, LibraryReadsTheCaptureDirectoryBesideTheExifFields) {
    ThreadPool pool("SampleTags", 1);
    CaptureHarness harness(&pool);
    ASSERT_TRUE(harness.OpenMemory(ostrel_sample::BuildSampleCapture(SampleOptions{128, 96})));
    CaptureFile& f = harness.File();
    EXPECT_EQ(f.m_ContainerKind, kContainerTiffCapture);

    // The frame's own tags come from the capture directory.
    const std::vector<unsigned> ids = f.GetCaptureTagIds();
    for (unsigned tag : {259u, 264u, 265u, 266u, 267u, 268u, 269u, 270u, 271u, 540u}) {
        SCOPED_TRACE("capture tag " + std::to_string(tag));
        EXPECT_NE(std::find(ids.begin(), ids.end(), tag), ids.end());
    }
    unsigned short type = 0;
    unsigned count = 0, value = 0;
    EXPECT_EQ(f.GetCaptureTag(259, &type, &count, &value), 4u);
    EXPECT_EQ(value, 25u);
    EXPECT_EQ(f.m_SensorType, 25u);
    EXPECT_EQ(f.m_ActiveWidth, 128u);
    EXPECT_EQ(f.m_ActiveHeight, 96u);

    // DateTimeOriginal as an EXIF text of the standard form, and the capture
    // time it names: 2026-03-14 09:26:53 UTC is 1773480413 seconds after
    // 1970 (date -u -d '2026-03-14 09:26:53' +%s).
    const unsigned size = f.GetTiffTag(36867, &type, &count, &value);
    ASSERT_EQ(size, 20u);
    EXPECT_EQ(type, 2u);  // ASCII
    char date[20] = {};
    ASSERT_TRUE(f.GetTiffTagData(36867, date, sizeof date));
    EXPECT_EQ(std::string(date, sizeof date), std::string("2026:03:14 09:26:53", 20));
    EXPECT_EQ(f.m_TimeStamp, 1773480413u);

    // The 8-bit preview has the active area's shape and reads whole.
    ASSERT_GT(f.m_PreviewWidth, 0u);
    EXPECT_EQ(f.m_PreviewWidth * 96, f.m_PreviewHeight * 128);
    std::vector<unsigned> preview((size_t(f.m_PreviewWidth) * f.m_PreviewHeight * 3 + 3) / 4);
    EXPECT_TRUE(f.ReadCapturePreview(preview.data(), f.m_PreviewWidth, f.m_PreviewHeight));
}

// The packet in tag 700 as the library's own XMP reader takes it: the GPS
// fields it derives, worked by hand from the packet's texts, keep the
// hemisphere letters of a position within a degree of zero.
TEST(SampleCapture, LibraryReadsTheGpsOfItsXmpPacket) {
    ThreadPool pool("SampleXmp", 1);
    CaptureHarness harness(&pool);
    ASSERT_TRUE(harness.OpenMemory(ostrel_sample::BuildSampleCapture(SampleOptions{128, 96})));
    unsigned short type = 0;
    unsigned count = 0, value = 0;
    const unsigned size = harness.File().GetTiffTag(700, &type, &count, &value);
    ASSERT_GT(size, 0u);
    EXPECT_TRUE(type == 1 || type == 2) << type;  // BYTE or ASCII
    std::string packet(size, '\0');
    ASSERT_TRUE(harness.File().GetTiffTagData(700, packet.data(), size));

    namespace oc = Nv::OstrelC;
    oc::CMetaDataDatabase db;
    db.RegisterInternalTypes();
    StdoutCapture quiet;
    ASSERT_TRUE(oc::InternalReadFromXRQFile(&db, nullptr).ParseXmp(packet));
    ASSERT_TRUE(oc::InternalReadFromXRQFile(&db, nullptr).GenerateGpsTagsFromXmp());
    quiet.Finish();
    oc::CMetaDataList* gps = db.GetRoot().LookupList("gps");
    ASSERT_NE(gps, nullptr);

    const auto words = [](std::vector<uint32_t> w) {
        std::vector<uint8_t> bytes(4 * w.size());
        std::memcpy(bytes.data(), w.data(), bytes.size());
        return bytes;
    };
    const struct {
        unsigned tag;
        uint16_t type;
        uint32_t count;
        std::vector<uint8_t> bytes;
    } expected[] = {
        {1, oc::TiffType::kAscii, 2, {'S', 0}},
        {2, oc::TiffType::kRational, 3, words({0, 1, 30500000, 1000000, 0, 1})},
        {3, oc::TiffType::kAscii, 2, {'W', 0}},
        {4, oc::TiffType::kRational, 3, words({0, 1, 10250000, 1000000, 0, 1})},
        {5, oc::TiffType::kByte, 1, {0}},
        {6, oc::TiffType::kRational, 1, words({1525, 10})},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE("GPS tag " + std::to_string(e.tag));
        const auto* field = dynamic_cast<const oc::CBinaryMetaData*>(gps->Lookup(e.tag));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetType(), e.type);
        EXPECT_EQ(field->GetCount(), e.count);
        EXPECT_EQ(field->GetBytes(), e.bytes);
    }
}

// --- the engine road ------------------------------------------------------------------

constexpr uint64_t kMiB = uint64_t(1) << 20;
// The front object's fixed part and room for one run.
constexpr uint64_t kArenaSize = 148 * kMiB + 96 * kMiB;

struct Mean {
    double r = 0, g = 0, b = 0;
};

// The mean of the middle half of a scene region in an 8-bit RGB image that
// shows the active area at `scale`.
Mean MeanOf(const Nv::IC::CImageBuffer& image, const ostrel_sample::SceneRegion& region, double scale) {
    const auto at = [scale](uint32_t v) { return uint32_t(std::lround(v * scale)); };
    const uint32_t left = at(region.left), right = at(region.right), top = at(region.top), bottom = at(region.bottom);
    const uint32_t w = right - left, h = bottom - top;
    const uint32_t x0 = left + w / 4, x1 = right - w / 4, y0 = top + h / 4, y1 = bottom - h / 4;
    Mean m;
    for (uint32_t y = y0; y < y1; ++y) {
        const unsigned char* row = image.GetInnerTopLeft() + int64_t(y) * image.GetStride();
        for (uint32_t x = x0; x < x1; ++x) {
            m.r += row[3 * x];
            m.g += row[3 * x + 1];
            m.b += row[3 * x + 2];
        }
    }
    const double n = double(x1 - x0) * double(y1 - y0);
    m.r /= n;
    m.g /= n;
    m.b /= n;
    return m;
}

// Hue in degrees, 0 for red, 120 for green, 240 for blue.
double Hue(const Mean& m) {
    const double hi = std::max({m.r, m.g, m.b}), lo = std::min({m.r, m.g, m.b}), c = hi - lo;
    if (c <= 0) return 0;
    double h = 0;
    if (hi == m.r) h = std::fmod((m.g - m.b) / c, 6.0);
    else if (hi == m.g) h = (m.b - m.r) / c + 2.0;
    else h = (m.r - m.g) / c + 4.0;
    h *= 60.0;
    return h < 0 ? h + 360.0 : h;
}

std::string Text(const Mean& m) {
    return std::to_string(m.r) + " " + std::to_string(m.g) + " " + std::to_string(m.b);
}

// Hands an opened sample to a front object as the SDK core does, with the
// profile loaded, converts the active area to 8-bit sRGB at `scale` and
// checks the rendering of the scene.
void ConvertAndCheck(CaptureHarness& harness, ThreadPool& pool, const std::vector<uint8_t>& profile,
                     const SampleOptions& options, double scale) {
    ASSERT_FALSE(profile.empty());
    SdkCoreStandIn core(harness.File());
    ASSERT_TRUE(core.ReadCompressedImageData());

    std::unique_ptr<unsigned char[]> arena(new unsigned char[kArenaSize]);
    std::vector<uint8_t> cacheBlock(kMiB);
    Nv::IC::CLineCache cache(cacheBlock.data(), cacheBlock.size());
    StdoutCapture quiet;
    Nv::IC::CPreviewGenerator gen(arena.get(), kArenaSize);
    gen.SetLineCache(&cache);
    const unsigned ids[2] = {1, 2};
    // The sensor is refused until its profile from the folder is loaded.
    EXPECT_FALSE(gen.SetSrc(ids, core.BuildIceTags()));
    ASSERT_TRUE(gen.AddSensorProfile(profile.data(), profile.size()));
    ASSERT_TRUE(gen.SetSrc(ids, core.BuildIceTags()));

    Nv::IC::Settings s;
    gen.SetSettingsFromStyle(s, 0);
    s.mGeometry.mRawWidth = float(options.activeWidth);
    s.mGeometry.mRawHeight = float(options.activeHeight);
    s.mGeometry.mCrop = Nv::IC::SRegion{0, 0, int32_t(options.activeWidth), int32_t(options.activeHeight)};
    s.mGeometry.mOutputScale = scale;
    s.mOutputConverter = 2;  // 8-bit RGB
    Nv::IC::DecodeSettings d = core.MakeDecodeSettings(1, false, 0, 5.0f, 1.0f);
    Nv::IC::CImageBuffer frame, out, mask;
    bool abort = false;
    ASSERT_TRUE(gen.DecodeBayerBuffer(core.Lines(), &frame, &d, &s, pool, &abort));
    ASSERT_TRUE(gen.ProcessBayerBuffer(&frame, &out, &mask, &s, pool, &abort));
    // The capture's calibration block is found and its gain tables applied:
    // a newcomer's first conversion prints no calibration error.
    const std::string printed = quiet.Finish();
    EXPECT_EQ(printed.find("Calibration Data error"), std::string::npos) << printed;
    EXPECT_NE(printed.find("SC [Chroma/Luma Calibration]"), std::string::npos) << printed;
    ASSERT_EQ(out.GetInnerWidth(), int32_t(std::lround(options.activeWidth * scale)));
    ASSERT_EQ(out.GetInnerHeight(), int32_t(std::lround(options.activeHeight * scale)));
    ASSERT_EQ(out.GetPixelChannels(), 3);
    ASSERT_EQ(out.GetPixelByteSize(), 3);

    const ostrel_sample::SampleScene scene(options.activeWidth, options.activeHeight);
    double previous = -1.0;
    for (const auto& step : scene.GreySteps()) {
        const Mean m = MeanOf(out, step, scale);
        SCOPED_TRACE(step.name + ": " + Text(m));
        EXPECT_LE(std::fabs(m.r - m.g), 2.0);
        EXPECT_LE(std::fabs(m.b - m.g), 2.0);
        EXPECT_LE(std::fabs(m.r - m.b), 2.0);
        EXPECT_GT(m.g, previous);
        previous = m.g;
    }
    // The steps span most of the output range.
    EXPECT_LT(MeanOf(out, scene.GreySteps().front(), scale).g, 80.0);
    EXPECT_GT(MeanOf(out, scene.GreySteps().back(), scale).g, 200.0);

    // Red, yellow, green, cyan, blue, magenta: each patch is clearly coloured
    // and the hues rise around the circle (red may lie just below 0).
    double previousHue = -30.0;
    for (const auto& patch : scene.ColourPatches()) {
        const Mean m = MeanOf(out, patch, scale);
        double hue = Hue(m);
        if (hue >= 330.0) hue -= 360.0;
        SCOPED_TRACE(patch.name + ": " + Text(m) + ", hue " + std::to_string(hue));
        EXPECT_GT(std::max({m.r, m.g, m.b}) - std::min({m.r, m.g, m.b}), 40.0);
        EXPECT_GT(hue, previousHue);
        previousHue = hue;
    }
}

TEST(SampleCaptureEngineRoad, SmallCaptureFromItsFilesAtFullScale) {
    const SampleOptions small{384, 288};
    TempDir dir;
    WriteSampleTo(dir, small);
    ThreadPool pool("SampleRoad", 4);
    CaptureHarness harness(&pool);
    ASSERT_TRUE(harness.OpenFile(dir.File("sample.raw")));
    ConvertAndCheck(harness, pool, ReadFile(dir.File(std::string("profiles/") + kProfileFile)), small, 1.0);
}

TEST(SampleCaptureEngineRoad, DefaultCaptureOpensWithItsFrameAndConvertsAtAQuarter) {
    ThreadPool pool("SampleRoad", 4);
    CaptureHarness harness(&pool);
    ASSERT_TRUE(harness.OpenMemory(ostrel_sample::BuildSampleCapture()));
    const CaptureFile& f = harness.File();
    EXPECT_EQ(f.m_ContainerKind, kContainerTiffCapture);
    EXPECT_EQ(f.m_SensorType, 25u);
    EXPECT_EQ(f.m_ActiveWidth, 2048u);
    EXPECT_EQ(f.m_ActiveHeight, 1536u);
    // Slightly larger than the active area, which lies inside it.
    EXPECT_GT(f.m_FrameWidth, 2048u);
    EXPECT_GT(f.m_FrameHeight, 1536u);
    EXPECT_LE(f.m_FrameWidth, 2048u + 64u);
    EXPECT_LE(f.m_FrameHeight, 1536u + 64u);
    EXPECT_LE(f.m_ActiveLeft + f.m_ActiveWidth, f.m_FrameWidth);
    EXPECT_LE(f.m_ActiveTop + f.m_ActiveHeight, f.m_FrameHeight);
    EXPECT_EQ(f.m_OrientationDegrees, 0);
    // Compressed 14-bit lines of a mode with a fast decoder.
    EXPECT_EQ(f.m_ImageFormat, 3u);
    EXPECT_GT(f.m_TimeStamp, 0u);
    // The 8-bit preview reads whole.
    ASSERT_GT(f.m_PreviewWidth, 0u);
    ASSERT_GT(f.m_PreviewHeight, 0u);
    std::vector<unsigned> preview((size_t(f.m_PreviewWidth) * f.m_PreviewHeight * 3 + 3) / 4);
    EXPECT_TRUE(harness.File().ReadCapturePreview(preview.data(), f.m_PreviewWidth, f.m_PreviewHeight));

    ConvertAndCheck(harness, pool, ostrel_sample::BuildSensorProfile(), SampleOptions{}, 0.25);
}

}  // namespace
