// What the processing runs give back to the caller's allocator, seen through
// the replaced operator new of AllocationProbe.h: the outputs of a run go
// back with their sizes when the last image is gone, and a run that fails
// after the core took blocks (a decode aborted once its output was filled, a
// colour run whose mask cannot be had) gives every one of them back.
//
// Sizes: frame 272 x 200 (decode output 108800 bytes), active area 256 x 184
// (RGB16 output 282624 bytes, mask 141312); nothing else a run asks for on
// the calling thread has these sizes.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/CoreRunFixture.h"
#include "Ostrel/RawImage.h"
#include "Ostrel/Sdk.h"
#include "api/AllocationProbe.h"
#include "api/AllocatorMaps.h"
#include "api/RawImagePimpl.h"
#include "api/RunProfileFixture.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace Nv::Ostrel;
using namespace api_runs;

namespace {

constexpr std::size_t kDecodeBytes = 272 * 200 * 2;
constexpr std::size_t kOutputBytes = 256 * 184 * 6;
constexpr std::size_t kMaskBytes = 256 * 184 * 3;

struct Failure {
    ErrorCode code = ErrorCode::Success;
    std::string text;
};

Failure FailureOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const SdkException& e) {
        return {e.GetErrorCode(), e.what()};
    }
    return {};
}

void Abort(void* image)
{
    Nv::OstrelC::RawImage_AbortIceProcessing(image);
}

class RunAllocatorTest : public ProfileSuite {
protected:
    void SetUp() override
    {
        core_runs::CaptureSpec spec;
        spec.sample = [](uint32_t x, uint32_t y) { return uint16_t(1000 + (x * 37 + y * 101) % 20000); };
        const std::string path = files.File("capture.xrq");
        const std::vector<uint8_t> bytes = core_runs::PlainCapture(spec);
        ostrel_test::WriteFile(path, bytes);
        image = RawImage(path);
        recipe.SetOutputFormat(BitmapFormat::RGB16).SetExposureMaskThreadhold(0.1f, 0.9f);
        // The processing context is built by the first run, outside the
        // probe's view.
        image.Convert(recipe);
        bayer = image.Decode(DecodeConfig().BlackLeveling(BlackClamp::Apply, DigitalOffset::Keep));
    }

    ostrel_test::TempDir files;
    ostrel_test::StdoutCapture quiet;
    RawImage image;
    ConvertConfig recipe;
    SensorBayerOutput bayer;
};

} // namespace

TEST_F(RunAllocatorTest, OutputsGoBackWithTheirSizes)
{
    probe::Start();
    {
        BitmapImage mask;
        const BitmapImage converted = image.Convert(recipe, {}, &mask);
        EXPECT_EQ(converted.ByteSize(), kOutputBytes);
        EXPECT_EQ(mask.ByteSize(), kMaskBytes);
        const BitmapImage coloured = image.ProcessFromBuffer(recipe, &bayer, {}, &mask);
        const SensorBayerOutput decoded = image.Decode(DecodeConfig());
        EXPECT_EQ(decoded.ByteSize(), kDecodeBytes);
    }
    probe::Stop();
    EXPECT_EQ(probe::Taken(kOutputBytes), 2);
    EXPECT_EQ(probe::Taken(kMaskBytes), 2);
    EXPECT_EQ(probe::Taken(kDecodeBytes), 1);
    EXPECT_TRUE(probe::AllGivenBack(kOutputBytes));
    EXPECT_TRUE(probe::AllGivenBack(kMaskBytes));
    EXPECT_TRUE(probe::AllGivenBack(kDecodeBytes));
}

// The colour run takes the output's block and then fails for the mask's:
// the output's block goes back and the mask argument keeps its bitmap.
TEST_F(RunAllocatorTest, ColourRunFailingAtTheMaskGivesTheOutputBack)
{
    const struct {
        const char* name;
        std::function<BitmapImage(BitmapImage*)> run;
    } runs[] = {
        {"Convert", [&](BitmapImage* mask) { return image.Convert(recipe, {}, mask); }},
        {"ProcessFromBuffer", [&](BitmapImage* mask) { return image.ProcessFromBuffer(recipe, &bayer, {}, mask); }},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        MutableBitmapImage<unsigned char> previous(2, 2, BitmapFormat::RGB8, 1);
        BitmapImage mask = previous;
        probe::Start(kMaskBytes);
        const Failure failure = FailureOf([&] { r.run(&mask); });
        probe::Stop();
        EXPECT_EQ(failure.code, ErrorCode::ProcessingFailed);
        EXPECT_EQ(failure.text, "Failed to allocate memory");
        EXPECT_EQ(probe::Taken(kOutputBytes), 1);
        EXPECT_TRUE(probe::AllGivenBack(kOutputBytes));
        EXPECT_EQ(mask.Data(), previous.Data());
        EXPECT_TRUE(NoRunEntry());
    }
}

// A decode aborted while its output is taken fails after it filled the
// output record: the block still goes back.
TEST_F(RunAllocatorTest, DecodeFailingAfterItsOutputGivesTheBlockBack)
{
    probe::Start();
    probe::OnTaken(kDecodeBytes, Abort, CoreHandle(image));
    const Failure failure = FailureOf([&] { image.Decode(DecodeConfig()); });
    probe::Stop();
    EXPECT_EQ(failure.code, ErrorCode::ProcessingFailed);
    EXPECT_EQ(failure.text, "The Preview generator aborted its processing");
    EXPECT_EQ(probe::Taken(kDecodeBytes), 1);
    EXPECT_TRUE(probe::AllGivenBack(kDecodeBytes));
    EXPECT_TRUE(NoRunEntry());
    // The next decode runs normally.
    EXPECT_EQ(image.Decode(DecodeConfig()).ByteSize(), kDecodeBytes);
}
