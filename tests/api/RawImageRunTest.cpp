// The processing runs of the public raw-image handle on small sensor-type-27
// captures with a colour profile: decode, conversion and the colour run on
// decoded data, their refusals (waiting, empty handle, busy pipeline,
// missing profile, unobtainable memory), the white-balance pick, the canvas
// size and the histograms a run counts.
#include <cstdio>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/CaptureImage.h"
#include "C/Source/CoreRunFixture.h"
#include "Ostrel/RawImage.h"
#include "Ostrel/Sdk.h"
#include "api/AllocatorMaps.h"
#include "api/HistogramReadSeam.h"
#include "api/RunProfileFixture.h"
#include "api/SdkExceptionCheck.h"
#include "support/PackageWriter.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "support/TiffWriter.h"
#include "support/WholeFile.h"

using namespace Nv::Ostrel;
using core_runs::CaptureSpec;
using namespace api_runs;
using namespace api_test;

namespace {

constexpr char kBusy[] = "The Image Processing pipeline is busy, ignoring request\n";
constexpr char kNotReal[] = "Raw image not referencing a real image";

// Red 1000, green 2000 and blue 500 above black on the quads left of active
// column 64, red on even active rows and columns; a neutral 2000 elsewhere.
CaptureSpec Patches()
{
    CaptureSpec spec;
    spec.sample = [spec](uint32_t x, uint32_t y) -> uint16_t {
        const uint32_t black = spec.black;
        if (x < spec.left || y < spec.top || x - spec.left >= 64)
            return uint16_t(black + 2000);
        const bool evenRow = (y - spec.top) % 2 == 0, evenColumn = (x - spec.left) % 2 == 0;
        if (evenRow && evenColumn)
            return uint16_t(black + 1000);
        if (!evenRow && !evenColumn)
            return uint16_t(black + 500);
        return uint16_t(black + 2000);
    };
    return spec;
}

CaptureSpec Textured()
{
    CaptureSpec spec;
    spec.sample = [](uint32_t x, uint32_t y) {
        return uint16_t(1000 + (x * 37 + y * 101 + (x * y) % 97 * 53) % 20000);
    };
    return spec;
}

std::vector<uint8_t> Bytes(const BitmapBase& bitmap)
{
    const unsigned char* p = bitmap.Data().get();
    return std::vector<uint8_t>(p, p + bitmap.ByteSize());
}

// A processing context of the test's size with the sensor-27 profile, and
// the captures written to files.
class RunTest : public ProfileSuite {
protected:
    RawImage Open(const CaptureSpec& spec, const std::string& name = "capture.xrq")
    {
        const std::string path = files.File(name);
        const std::vector<uint8_t> bytes = core_runs::PlainCapture(spec);
        ostrel_test::WriteFile(path, bytes);
        return RawImage(path);
    }

    ostrel_test::TempDir files;
    ostrel_test::StdoutCapture quiet; // the runs report their progress
};

} // namespace

TEST_F(RunTest, WaitingAndEmptyHandlesAreRefusedFirst)
{
    RawImage empty;
    SensorBayerOutput bayer;
    const ConvertConfig recipe;
    const DecodeConfig decode;
    const std::string waitBusy = "waitWhenBusy is deprecated and must be false";
    const std::string waitIce = "waitForBusyICE is deprecated and must be false";
    const struct {
        const char* name;
        std::function<void(bool)> call;
        std::string waitText;
    } calls[] = {
        {"Decode", [&](bool w) { empty.Decode(decode, {}, w); }, waitBusy},
        {"DecodeBayerToBuffer", [&](bool w) { empty.DecodeBayerToBuffer(decode, recipe, {}, w); }, waitBusy},
        {"Convert", [&](bool w) { empty.Convert(recipe, {}, nullptr, w); }, waitIce},
        {"ProcessFromBuffer", [&](bool w) { empty.ProcessFromBuffer(recipe, &bayer, {}, nullptr, w); }, waitIce},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        ExpectThrows([&] { c.call(true); }, ErrorCode::UnsupportedImageFormat, c.waitText);
        ExpectThrows([&] { c.call(false); }, ErrorCode::NotInitialized, kNotReal);
    }
    ExpectThrows([&] { recipe.ApplyTo(empty, nullptr, true); }, ErrorCode::UnsupportedImageFormat, waitIce);
    ExpectThrows([&] { decode.ApplyTo(empty); }, ErrorCode::NotInitialized, kNotReal);
    EXPECT_TRUE(NoRunEntry());
}

TEST_F(RunTest, DecodeDescribesTheFrameAndTheColourRunOnItEqualsConvert)
{
    const CaptureSpec spec = Textured();
    RawImage image = Open(spec);

    // Clamp applied, offset kept: what the whole conversion's own decode does.
    DecodeConfig config;
    config.BlackLeveling(BlackClamp::Apply, DigitalOffset::Keep);
    SensorBayerOutput bayer = image.Decode(config);
    EXPECT_EQ(bayer.Format(), SensorBayerFormat::Bayer16);
    EXPECT_EQ(bayer.FullWidth(), 272);
    EXPECT_EQ(bayer.FullHeight(), 200);
    EXPECT_EQ(bayer.BitsPerSample(), 16);
    EXPECT_EQ(bayer.SamplesPerPixel(), 1);
    EXPECT_GE(bayer.ByteSize(), 272u * 200u * 2u);
    const Rect active = bayer.ActiveArea();
    EXPECT_EQ(active.x, 8);
    EXPECT_EQ(active.y, 6);
    EXPECT_EQ(active.width, 256);
    EXPECT_EQ(active.height, 184);
    EXPECT_TRUE(NoRunEntry());

    const ConvertConfig recipe;
    const std::vector<uint8_t> bayerBefore = Bytes(bayer);
    const BitmapImage fromBuffer = image.ProcessFromBuffer(recipe, &bayer);
    EXPECT_EQ(Bytes(bayer), bayerBefore); // read, not changed
    const BitmapImage converted = image.Convert(recipe);
    EXPECT_EQ(converted.Format(), BitmapFormat::RGB8);
    EXPECT_EQ(converted.Width(), 256);
    EXPECT_EQ(converted.Height(), 184);
    EXPECT_EQ(converted.ByteSize(), 256u * 184u * 3u);
    EXPECT_EQ(Bytes(fromBuffer), Bytes(converted));
    EXPECT_EQ(Bytes(recipe.ApplyTo(image)), Bytes(converted));
    EXPECT_EQ(Bytes(config.ApplyTo(image)), bayerBefore);
    EXPECT_TRUE(NoRunEntry());

    // Decoded with the clamp skipped, the colour run applies it itself.
    DecodeConfig unclamped;
    unclamped.BlackLeveling(BlackClamp::Skip, DigitalOffset::Keep);
    SensorBayerOutput raw = image.Decode(unclamped);
    EXPECT_EQ(Bytes(image.ProcessFromBuffer(recipe, &raw)), Bytes(converted));
}

TEST_F(RunTest, EightBitOutputIsTheHighByteOfSixteenBitOutput)
{
    RawImage image = Open(Textured());
    ConvertConfig recipe;
    const BitmapImage rgb8 = image.Convert(recipe.SetOutputFormat(BitmapFormat::RGB8));
    const BitmapImage rgb16 = image.Convert(recipe.SetOutputFormat(BitmapFormat::RGB16));
    ASSERT_EQ(rgb16.Format(), BitmapFormat::RGB16);
    ASSERT_EQ(rgb16.ByteSize(), 2 * rgb8.ByteSize());
    const uint8_t* eight = rgb8.Data().get();
    const uint16_t* sixteen = reinterpret_cast<const uint16_t*>(rgb16.Data().get());
    size_t mismatches = 0;
    for (size_t i = 0; i < rgb8.ByteSize(); ++i)
        mismatches += eight[i] != uint8_t(sixteen[i] >> 8);
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(RunTest, MaskArgumentReceivesTheWarningMask)
{
    RawImage image = Open(Textured());
    ConvertConfig recipe;
    recipe.SetExposureMaskThreadhold(0.1f, 0.9f);
    const BitmapImage plain = image.Convert(recipe);
    BitmapImage mask;
    const BitmapImage withMask = image.Convert(recipe, {}, &mask);
    EXPECT_EQ(Bytes(withMask), Bytes(plain));
    EXPECT_EQ(mask.Format(), BitmapFormat::RGB8);
    EXPECT_EQ(mask.Width(), 256);
    EXPECT_EQ(mask.Height(), 184);
    // Each sample of the mask is a warning bit: all bits or none.
    size_t others = 0;
    for (uint8_t v : Bytes(mask))
        others += v != 0 && v != 0xFF;
    EXPECT_EQ(others, 0u);

    SensorBayerOutput bayer = image.Decode(DecodeConfig().BlackLeveling(BlackClamp::Apply, DigitalOffset::Keep));
    BitmapImage bufferMask;
    image.ProcessFromBuffer(recipe, &bayer, {}, &bufferMask);
    EXPECT_EQ(Bytes(bufferMask), Bytes(mask));
}

// While another thread holds the pipeline every run fails at once; the mask
// argument keeps its bitmap and no allocator entry stays behind.
TEST_F(RunTest, BusyPipelineRefusesEveryRun)
{
    RawImage image = Open(Textured());
    const ConvertConfig recipe;
    SensorBayerOutput bayer = image.Decode(DecodeConfig());
    MutableBitmapImage<unsigned char> previous(2, 2, BitmapFormat::RGB8, 1);
    BitmapImage mask = previous;
    const unsigned char* maskPixels = mask.Data().get();

    std::latch held(1), release(1);
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> lock(Nv::OstrelC::processMutex);
        held.count_down();
        release.wait();
    });
    held.wait();
    const struct {
        const char* name;
        std::function<void()> call;
    } calls[] = {
        {"Decode", [&] { image.Decode(DecodeConfig()); }},
        {"DecodeBayerToBuffer", [&] { image.DecodeBayerToBuffer(DecodeConfig(), recipe); }},
        {"Convert", [&] { image.Convert(recipe, {}, &mask); }},
        {"ProcessFromBuffer", [&] { image.ProcessFromBuffer(recipe, &bayer, {}, &mask); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        ExpectThrows(c.call, ErrorCode::PipelineBusy, kBusy);
        EXPECT_EQ(mask.Data().get(), maskPixels);
        EXPECT_EQ(mask.Width(), 2);
        EXPECT_TRUE(NoRunEntry());
    }
    release.count_down();
    holder.join();
    EXPECT_NO_THROW(image.Convert(recipe, {}, &mask));
    EXPECT_EQ(mask.Width(), 256);
}

TEST_F(RunTest, WhiteBalancePick)
{
    RawImage image = Open(Patches());
    ConvertConfig recipe;
    const Color patch = image.PickWhiteBalance(recipe, Point2D{10.0, 10.0}, 2);
    EXPECT_FLOAT_EQ(patch.r, 2.0f); // green 2000 / red 1000
    EXPECT_FLOAT_EQ(patch.g, 1.0f);
    EXPECT_FLOAT_EQ(patch.b, 4.0f); // green 2000 / blue 500
    EXPECT_FLOAT_EQ(patch.a, 1.0f);

    // The recipe's crop moves the same output point onto the neutral part.
    const Color neutral = image.PickWhiteBalance(recipe.SetCrop(100, 50, 100, 100), Point2D{10.0, 10.0}, 2);
    EXPECT_FLOAT_EQ(neutral.r, 1.0f);
    EXPECT_FLOAT_EQ(neutral.b, 1.0f);

    for (int size : {0, 11})
        ExpectThrows([&] { image.PickWhiteBalance(ConvertConfig(), Point2D{10.0, 10.0}, size); },
                     ErrorCode::UnsupportedParameter, "White balance sample size must be in [1..10] range");
    ExpectThrows([&] { RawImage().PickWhiteBalance(ConvertConfig(), Point2D{}, 2); }, ErrorCode::NotInitialized,
                 kNotReal);
}

// The canvas follows the orientation; crop, scaling and geometric
// correction of the recipe play no part (a correction without calibration
// data would be refused).
TEST_F(RunTest, CanvasSizeTakesClipAndOrientationOnly)
{
    RawImage image = Open(Textured());
    const struct {
        const char* name;
        std::function<ConvertConfig()> recipe;
        int width, height;
    } cases[] = {
        {"default", [] { return ConvertConfig(); }, 256, 184},
        {"turned", [] { return ConvertConfig().SetOrientation(OrientationMode::Rotate90); }, 184, 256},
        {"upside down", [] { return ConvertConfig().SetOrientation(OrientationMode::Rotate180); }, 256, 184},
        {"cropped and scaled", [] { return ConvertConfig().SetCrop(10, 10, 20, 20).SetOutputScale(0.5); }, 256,
         184},
        {"corrected", [] { return ConvertConfig().SetGeometricCorrectionEnabled(true); }, 256, 184},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Size size = image.GetCanvasSize(c.recipe());
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
    ExpectThrows([&] { RawImage().GetCanvasSize(ConvertConfig()); }, ErrorCode::NotInitialized, kNotReal);
}

TEST_F(RunTest, RawStageHistogramOfARun)
{
    RawImage image = Open(Patches());
    Histogram histogram;
    ExpectThrows([&] { image.GetHistogramStage(&histogram, HistogramStage::Raw, false); },
                 ErrorCode::HistogramNotRequested, "Histogram not requested or not included in processing pipeline");
    ExpectThrows([&] { image.RequestHistogram(HistogramStage::Raw, 9); }, ErrorCode::InvalidArgument,
                 "Request histogram with insufficient size. Ignored!!");
    image.RequestHistogram(HistogramStage::Raw, 256);
    ExpectThrows([&] { image.GetHistogramStage(&histogram, HistogramStage::Raw, false); },
                 ErrorCode::HistogramStageNotIncluded, "Histogram stage not not included in processing pipeline");
    EXPECT_EQ(histogram.GetType(), HistogramType::None); // a failure leaves it as it was

    image.Convert(ConvertConfig());
    ASSERT_TRUE(image.GetHistogramStage(&histogram, HistogramStage::Raw, false));
    EXPECT_EQ(histogram.GetType(), HistogramType::Bayer);
    EXPECT_EQ(histogram.GetBins(), 256);
    ASSERT_EQ(histogram.GetChannels(), 4);
    // Each of the four Bayer positions of the 256 x 184 active area counted
    // once: 128 x 92 photosites.
    Histogram cumulative;
    ASSERT_TRUE(image.GetHistogramStage(&cumulative, HistogramStage::Raw, true));
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        long total = 0;
        for (int b = 0; b < 256; ++b)
            total += histogram.GetChannel(c)[b];
        EXPECT_EQ(total, 128 * 92);
        EXPECT_EQ(cumulative.GetChannel(c)[255], 128 * 92);
    }

    image.RemoveHistogram(HistogramStage::Raw);
    ExpectThrows([&] { image.GetHistogramStage(&histogram, HistogramStage::Raw, false); },
                 ErrorCode::HistogramNotRequested, "Histogram not requested or not included in processing pipeline");
    ExpectThrows([&] { RawImage().RequestHistogram(HistogramStage::Raw, 256); }, ErrorCode::NotInitialized,
                 kNotReal);
}

TEST_F(RunTest, AHistogramReadIsOneRunsHistogramWholeWhenAnotherRunLandsBesideIt)
{
    // Each of the four Bayer positions of the 256 x 184 active area holds
    // 128 x 92 photosites: every channel of a whole histogram of one run
    // counts that many, whatever its bin count.
    constexpr long kPerPosition = 128 * 92;
    RawImage image = Open(Patches());
    // The automatic white balance asks the raw stage for 512 bins of its own.
    const ConvertConfig automatic = ConvertConfig().SetWhiteBalanceMode(WhiteBalanceMode::Auto1);
    auto expectWhole = [&](const Histogram& h, int bins, bool cumulative) {
        EXPECT_EQ(h.GetType(), HistogramType::Bayer);
        EXPECT_EQ(h.GetBins(), bins);
        ASSERT_EQ(h.GetChannels(), 4);
        ASSERT_EQ(h.GetData().size(), size_t(bins) * 4);
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            const int* counts = h.GetChannel(c);
            long total = 0;
            for (int b = 0; b < bins; ++b)
                total += counts[b];
            if (cumulative)
                EXPECT_EQ(counts[bins - 1], kPerPosition);
            else
                EXPECT_EQ(total, kPerPosition);
        }
    };
    for (const bool cumulative : {false, true}) {
        SCOPED_TRACE(cumulative ? "cumulative" : "counts");
        image.RemoveHistogram(HistogramStage::Raw);
        image.RequestHistogram(HistogramStage::Raw, 1024);
        image.Convert(ConvertConfig());

        // A conversion that replaces the stage's histogram lands inside the
        // read, after the call has the shape of the first run's histogram.
        bool landed = false;
        SetHistogramReadSeamForTesting([&] {
            image.Convert(automatic);
            landed = true;
        });
        Histogram histogram;
        const bool read = image.GetHistogramStage(&histogram, HistogramStage::Raw, cumulative);
        SetHistogramReadSeamForTesting(nullptr);
        ASSERT_TRUE(landed);
        ASSERT_TRUE(read);
        expectWhole(histogram, 1024, cumulative);

        // The run that landed counted its own histogram, read whole next.
        Histogram after;
        ASSERT_TRUE(image.GetHistogramStage(&after, HistogramStage::Raw, cumulative));
        expectWhole(after, 512, cumulative);
    }
}

TEST_F(RunTest, FormsWithoutASensorTypeOpenButTheirProcessingRequestsAreRefused)
{
    // A 64 x 48 frame in the three forms that name no sensor type. They open
    // and answer their queries; every request that needs the sensor's model
    // is refused for it (the profile folder holds a profile, so the refusal
    // is the sensor's, not the folder's).
    constexpr uint16_t kWidth = 64, kHeight = 48;
    std::vector<uint16_t> samples(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(1000 + i % 500);
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    const std::vector<uint8_t> packetBytes(packet.begin(), packet.end());
    ostrel_test::TiffIfd tiff;
    tiff.Image(0, kWidth, kHeight, 16, 1, 1).Strips({ostrel_test::Samples16(samples, false)}, kHeight);
    tiff.Byte(700, packetBytes);
    ostrel_test::TiffIfd dng;
    dng.Image(0, kWidth, kHeight, 16, 1, 32803).Strips({ostrel_test::Samples16(samples, false)}, kHeight).DngVersion();
    dng.Byte(700, packetBytes);
    // The active area: a plain TIFF's is the image less a 12-column and an
    // 11-row margin, a DNG's without an ActiveArea tag the whole image; a
    // headerless file has nothing but its frame size, no tags and no packet.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int activeWidth, activeHeight;
        bool tagsAndPacket;
    } forms[] = {
        {"headerless", ostrel_test::MakeHeaderless(kWidth, kHeight, samples), 0, 0, false},
        {"plain TIFF", ostrel_test::TiffWriter(false).Write({tiff}), kWidth - 12, kHeight - 11, true},
        {"plain DNG", ostrel_test::TiffWriter(false).Write({dng}), kWidth, kHeight, true},
    };
    const std::string unsupported = "Unsupported sensor";
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string path = files.File("form.raw");
        ostrel_test::WriteFile(path, form.bytes);
        RawImage image(path);
        EXPECT_EQ(image.RawSensorWidth(), kWidth);
        EXPECT_EQ(image.RawSensorHeight(), kHeight);
        EXPECT_EQ(image.Width(), form.activeWidth);
        EXPECT_EQ(image.Height(), form.activeHeight);
        // The canvas needs the geometry only: it is the active area.
        const Size canvas = image.GetCanvasSize(ConvertConfig());
        EXPECT_EQ(canvas.width, form.activeWidth);
        EXPECT_EQ(canvas.height, form.activeHeight);
        EXPECT_EQ(image.TagExists(TagId{TagId::kTiff, 256, 0}), form.tagsAndPacket);
        if (form.tagsAndPacket)
            EXPECT_EQ(image.GetXmpPacket(), packet);
        else
            ExpectThrows([&] { image.GetXmpPacket(); }, ErrorCode::UnsupportedTagType,
                         "The XMP meta tag data is neither ASCII nor BYTE Tiff type!");
        ExpectThrows([&] { image.Decode(DecodeConfig()); }, ErrorCode::ProcessingFailed, unsupported);
        ExpectThrows([&] { image.Convert(ConvertConfig()); }, ErrorCode::ProcessingFailed, unsupported);
        ExpectThrows([&] { image.PickWhiteBalance(ConvertConfig(), Point2D{32.0, 24.0}, 4); },
                     ErrorCode::ProcessingFailed, unsupported);
        EXPECT_TRUE(NoRunEntry());
    }
}

TEST_F(RunTest, WithoutAProfileTheSensorIsUnsupported)
{
    RawImage image = Open(Textured());
    ostrel_test::TempDir noProfiles;
    UseProfiles(noProfiles);
    BitmapImage mask;
    ExpectThrows([&] { image.Convert(ConvertConfig(), {}, &mask); }, ErrorCode::ProcessingFailed,
                 "Unsupported sensor");
    EXPECT_TRUE(NoRunEntry());
    UseProfiles(*sDir);
    EXPECT_EQ(image.Convert(ConvertConfig()).Width(), 256);
}

TEST_F(RunTest, ProcessingMemoryThatCannotBeHadFailsTheRunOnly)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer ends the process when operator new cannot
    // deliver, whatever its options say, instead of throwing std::bad_alloc.
    GTEST_SKIP() << "operator new cannot fail softly under the address sanitizer";
#endif
    RawImage image = Open(Textured());
    Dispose();
    SetProcessingMemoryUsage(1ul << 44);
    ExpectThrows([&] { image.Convert(ConvertConfig()); }, ErrorCode::ProcessingFailed, "Failed to allocate memory");
    EXPECT_TRUE(NoRunEntry());
    SetProcessingMemoryUsage(core_runs::kContextArena);
    EXPECT_EQ(image.Convert(ConvertConfig()).Width(), 256);
}

TEST_F(RunTest, ProcessingMemoryTooSmallForTheRunNamesTheSettingInTheException)
{
    RawImage image = Open(Textured());
    Dispose();
    // 148 MiB of it are the engine's caches: 1 MiB is left for the runs.
    const unsigned long setting = 149ul << 20;
    SetProcessingMemoryUsage(setting);
    ostrel_test::StdoutCapture printed;
    const SdkException e = Thrown([&] { image.Convert(ConvertConfig()); });
    const std::string log = printed.Finish();
    unsigned long long needed = 0, left = 0;
    const size_t at = log.find("Run:: Out of memory: ");
    ASSERT_NE(at, std::string::npos) << log;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "Run:: Out of memory: %llu %llu", &needed, &left), 2);
    EXPECT_GT(needed, left);
    EXPECT_LT(left, 1ull << 20);
    EXPECT_EQ(e.GetErrorCode(), ErrorCode::ProcessingFailed);
    EXPECT_EQ(std::string(e.what()), "The RAW conversion failed: the run needs " + std::to_string(needed) +
                                         " bytes of work memory, the processing memory setting "
                                         "(SetProcessingMemoryUsage, 156237824 bytes) leaves " +
                                         std::to_string(left));
    EXPECT_TRUE(NoRunEntry());

    // 16 KiB beside the caches do not hold the frame the white-balance pick
    // decodes its window into: the pick's own text, then the same account.
    Dispose();
    SetProcessingMemoryUsage((148ul << 20) + 16384);
    ostrel_test::StdoutCapture quiet;
    const SdkException p = Thrown([&] { image.PickWhiteBalance(ConvertConfig(), Point2D{100.0, 80.0}, 4); });
    quiet.Finish();
    EXPECT_EQ(p.GetErrorCode(), ErrorCode::ProcessingFailed);
    const std::string pickText = p.what();
    EXPECT_EQ(pickText.rfind("The White Balance pick failed: the run needs ", 0), 0u) << pickText;
    EXPECT_NE(pickText.find(" bytes of work memory, the processing memory setting (SetProcessingMemoryUsage, "
                            "155205632 bytes) leaves "),
              std::string::npos)
        << pickText;
    UseProfiles(*sDir);
    EXPECT_EQ(image.Convert(ConvertConfig()).Width(), 256);
}
