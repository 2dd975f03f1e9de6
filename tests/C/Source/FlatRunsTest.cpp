// The flat run and histogram functions on a capture the engine can process:
// bin limits, the histogram of a run checked against the test's own count of
// the decoded frame, buffer sizes, the locking forms, the stage-image
// callback's lifetime and what an empty region's run reports.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/C_NvBayerModifier.h"
#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "FlatRunFixture.h"
#include "support/StdoutCapture.h"

using namespace Nv::OstrelC;
namespace Text = Nv::OstrelC::ErrorText;
using ostrel_test::StdoutCapture;

namespace {

constexpr int kRawStage = 1;
constexpr uint32_t kBlack = 256;  // the fixture's black level (capture tag 541)

// Samples at the middle of a 512-bin histogram's bins (128 values wide) once
// the black level is gone, so that any rounding of the bin scale agrees; the
// bin depends on the photosite's pattern position and its place in the frame.
uint16_t BinCentred(uint32_t x, uint32_t y)
{
    const uint32_t bin = 3 + (x % 2) * 40 + (y % 2) * 90 + (x / 2 + 3 * (y / 2)) % 17;
    return uint16_t(kBlack + 128 * bin + 64);
}

class FlatRunsTest : public ::testing::Test {
protected:
    FlatRunsTest()
    {
        spec.sample = BinCentred;
        setup = core_runs::Recipe(spec);
    }

    void SetUp() override { ASSERT_EQ(image.Status(), ErrorCode::Success); }

    // The decode a full conversion makes, here handed out.
    BitmapImageRep Decode(const IceProcessSetup& recipe)
    {
        IceDecodeSetup decode;
        decode.digitalOffset = false;
        decode.blackClamp = true;
        decode.fullFrame = false;
        BitmapImageRep bayer;
        StdoutCapture quiet;
        EXPECT_EQ(RawImage_ProcessToBuffer(h, decode, recipe, &flat_runs::KeepingAllocate, &bayer, true),
                  ErrorCode::Success);
        return bayer;
    }

    ErrorCode Convert(const IceProcessSetup& recipe, bool wait = true, const StageImageCallback* stages = nullptr)
    {
        BitmapImageRep out;
        StdoutCapture quiet;
        return RawImage_IceProcessImageToRGB(h, blocks.Allocator(), recipe, &out, nullptr, wait, stages);
    }

    flat_runs::ProfiledSdk sdk;
    core_runs::CaptureSpec spec;
    flat_test::OpenImage image{core_runs::PlainCapture(spec)};
    void* h = image.Handle();
    IceProcessSetup setup;
    core_runs::Blocks blocks;
};

TEST_F(FlatRunsTest, HistogramBinsAreLimitedBeforeTheHandleIsLookedAt)
{
    struct Case {
        int bins;
        bool withImage;
        ErrorCode code;
        const char* text;
    };
    const Case cases[] = {{9, false, ErrorCode::InvalidArgument, Text::kHistogramRequestTooSmall},
                          {10001, false, ErrorCode::InvalidArgument, Text::kHistogramRequestTooSmall},
                          {10, false, ErrorCode::InvalidArgument, Text::kImageArgNull},
                          {10, true, ErrorCode::Success, nullptr},
                          {10000, true, ErrorCode::Success, nullptr}};
    int stage = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bins);
        EXPECT_EQ(RawImage_RequestHistogram(c.withImage ? h : nullptr, stage, c.bins), c.code);
        if (c.text) {
            EXPECT_STREQ(LatestErrorDescription(), c.text);
            continue;
        }
        // Accepted: the stage now waits for a run.
        int bins = -1, kind = -1, channels = -1;
        EXPECT_EQ(RawImage_GetHistogramInfo(h, stage, bins, kind, channels), ErrorCode::HistogramStageNotIncluded);
        EXPECT_STREQ(LatestErrorDescription(), Text::kHistogramStageNotIncluded);
        EXPECT_EQ(bins, -1);
        ++stage;
    }
}

TEST_F(FlatRunsTest, AStageNeverRequestedOrNotYetCountedHasNoData)
{
    int bins = -1, kind = -1, channels = -1;
    int buffer[64] = {};
    EXPECT_EQ(RawImage_GetHistogramInfo(h, 7, bins, kind, channels), ErrorCode::HistogramNotRequested);
    EXPECT_STREQ(LatestErrorDescription(), Text::kHistogramNotRequested);
    EXPECT_EQ(RawImage_GetHistogramData(h, 7, buffer, sizeof buffer, false), ErrorCode::HistogramNotRequested);
    EXPECT_STREQ(LatestErrorDescription(), Text::kHistogramNotRequested);

    ASSERT_EQ(RawImage_RequestHistogram(h, 7, 10), ErrorCode::Success);
    EXPECT_EQ(RawImage_GetHistogramInfo(h, 7, bins, kind, channels), ErrorCode::HistogramStageNotIncluded);
    // No counts yet: success here would leave the caller's buffer as counts.
    EXPECT_EQ(RawImage_GetHistogramData(h, 7, buffer, sizeof buffer, false), ErrorCode::HistogramStageNotIncluded);
    EXPECT_EQ(bins, -1);

    ASSERT_EQ(RawImage_RemoveHistogram(h, 7), ErrorCode::Success);
    EXPECT_EQ(RawImage_GetHistogramInfo(h, 7, bins, kind, channels), ErrorCode::HistogramNotRequested);
}

TEST_F(FlatRunsTest, AutomaticWhiteBalanceCountsTheActiveAreaOfTheDecodedFrame)
{
    setup.whiteBalanceMode = 2;
    // Decoded first: every run with automatic white balance asks for a fresh
    // raw histogram, so the conversion's counts are read after it.
    const BitmapImageRep bayer = Decode(setup);
    ASSERT_NE(bayer.data, nullptr);
    ASSERT_EQ(Convert(setup), ErrorCode::Success);

    int bins = 0, kind = 0, channels = 0;
    ASSERT_EQ(RawImage_GetHistogramInfo(h, kRawStage, bins, kind, channels), ErrorCode::Success);
    EXPECT_EQ(bins, 512);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(channels, 4);

    // The test's own count: each photosite of the active area, black
    // subtracted, in the channel of its 2 x 2 pattern position.
    std::vector<int> expected(4 * 512, 0);
    for (uint32_t y = 0; y < spec.activeHeight; ++y)
        for (uint32_t x = 0; x < spec.activeWidth; ++x) {
            const uint8_t* row = bayer.data + uint64_t(spec.top + y) * bayer.stride;
            const uint16_t sample = reinterpret_cast<const uint16_t*>(row)[spec.left + x];
            const uint32_t value = sample > kBlack ? sample - kBlack : 0;
            const uint32_t bin = std::min<uint32_t>(value * 512 / 65535, 511);
            ++expected[(2 * (y % 2) + x % 2) * 512 + bin];
        }
    std::vector<int> counts(4 * 512, -1);
    const int bytes = int(counts.size() * sizeof(int));
    ASSERT_EQ(RawImage_GetHistogramData(h, kRawStage, counts.data(), bytes, false), ErrorCode::Success);
    EXPECT_EQ(counts, expected);

    std::vector<int> running = expected;
    for (int c = 0; c < 4; ++c)
        for (int b = 1; b < 512; ++b) running[c * 512 + b] += running[c * 512 + b - 1];
    EXPECT_EQ(running[511], int(spec.activeWidth * spec.activeHeight / 4));
    std::vector<int> cumulative(4 * 512, -1);
    ASSERT_EQ(RawImage_GetHistogramData(h, kRawStage, cumulative.data(), bytes, true), ErrorCode::Success);
    EXPECT_EQ(cumulative, running);

    // Too small, or a size that reads as a large unsigned number.
    for (int size : {bytes - 1, -1}) {
        SCOPED_TRACE(size);
        std::vector<int> untouched(4 * 512, -7);
        EXPECT_EQ(RawImage_GetHistogramData(h, kRawStage, untouched.data(), size, false), ErrorCode::BufferTooSmall);
        EXPECT_STREQ(LatestErrorDescription(), Text::kHistogramBufferTooSmall);
        EXPECT_EQ(untouched, std::vector<int>(4 * 512, -7));
    }
    EXPECT_EQ(RawImage_GetHistogramData(h, kRawStage, nullptr, bytes, false), ErrorCode::BufferTooSmall);
}

TEST_F(FlatRunsTest, TheDecodeNamesItsLockingFormBeforeItRuns)
{
    {
        StdoutCapture printed;
        BitmapImageRep out;
        EXPECT_EQ(RawImage_ProcessToBuffer(nullptr, {}, setup, &flat_runs::KeepingAllocate, &out, true),
                  ErrorCode::InvalidArgument);
        EXPECT_EQ(printed.Finish(), "");
    }
    StdoutCapture printed;
    BitmapImageRep out;
    EXPECT_EQ(RawImage_ProcessToBuffer(h, {}, setup, &flat_runs::KeepingAllocate, &out, true), ErrorCode::Success);
    EXPECT_EQ(printed.Finish().rfind("#A\n", 0), 0u);
    EXPECT_EQ(out.format, uint32_t(BitmapImageRepFormat_Bayer16));
    EXPECT_EQ(out.width, spec.width);
    EXPECT_EQ(out.height, spec.height);
}

// The codes of the histogram calls a client may make on handle (request,
// remove, shape, counts, running sums, and the whole histogram in one read
// that the public interface makes), in that order.
std::vector<ErrorCode> HistogramCalls(void* handle)
{
    int bins = -1, kind = -1, channels = -1;
    std::vector<int> buffer(4 * 10000);
    const int bytes = int(buffer.size() * sizeof(int));
    HistogramCopy copy;
    return {RawImage_RequestHistogram(handle, 7, 64), RawImage_RemoveHistogram(handle, kRawStage),
            RawImage_GetHistogramInfo(handle, kRawStage, bins, kind, channels),
            RawImage_GetHistogramData(handle, kRawStage, buffer.data(), bytes, false),
            RawImage_GetHistogramData(handle, kRawStage, buffer.data(), bytes, true),
            CopyHistogram(handle, kRawStage, false, copy)};
}

// The raw stage's histogram of h is the 512-bin Bayer one a run counted, and
// stage 7 has no request.
void ExpectOnlyTheCountedRawStage(void* handle)
{
    int bins = -1, kind = -1, channels = -1;
    EXPECT_EQ(RawImage_GetHistogramInfo(handle, kRawStage, bins, kind, channels), ErrorCode::Success);
    EXPECT_EQ(bins, 512);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(RawImage_GetHistogramInfo(handle, 7, bins, kind, channels), ErrorCode::HistogramNotRequested);
}

TEST_F(FlatRunsTest, RunsThatDoNotWaitAreRefusedWhileTheLockIsHeld)
{
    // A conversion of the image holds the lock, parked in its allocation
    // callback while the engine runs.
    flat_test::OpenImage other{core_runs::PlainCapture(spec)};
    ASSERT_EQ(other.Status(), ErrorCode::Success);
    ASSERT_EQ(RawImage_RequestHistogram(h, kRawStage, 512), ErrorCode::Success);
    std::latch parked(1), release(1);
    core_runs::Blocks held;
    OutputAllocator parking = [&](unsigned bytes) {
        parked.count_down();
        release.wait();
        return held.Allocator()(bytes);
    };
    std::future<ErrorCode> holder = std::async(std::launch::async, [&] {
        BitmapImageRep out;
        return RawImage_IceProcessImageToRGB(h, parking, setup, &out, nullptr, true, nullptr);
    });
    parked.wait();

    BitmapImageRep out;
    std::string printed;
    ErrorCode code;
    {
        StdoutCapture capture;
        code = RawImage_ProcessToBuffer(h, {}, setup, &flat_runs::KeepingAllocate, &out, false);
        printed = capture.Finish();
    }
    EXPECT_EQ(code, ErrorCode::PipelineBusy);
    EXPECT_EQ(printed.rfind("#B\n", 0), 0u);
    EXPECT_STREQ(LatestErrorDescription(), Text::kPipelineBusy);

    int calls = 0;
    const StageImageCallback stages = [&](const char*, BitmapImageRep*) { ++calls; };
    EXPECT_EQ(Convert(setup, false, &stages), ErrorCode::PipelineBusy);
    EXPECT_STREQ(LatestErrorDescription(), Text::kPipelineBusy);
    EXPECT_EQ(blocks.calls, 0u);

    // The histogram calls would change or read what the run resets and
    // fills: refused on the running image, each with the busy text.
    const std::vector<ErrorCode> codes = HistogramCalls(h);
    EXPECT_EQ(codes, std::vector<ErrorCode>(6, ErrorCode::PipelineBusy));
    EXPECT_STREQ(LatestErrorDescription(), Text::kPipelineBusy);
    // Another image's histograms are its own (its raw stage was never
    // requested, and the request of stage 7 is taken).
    EXPECT_EQ(HistogramCalls(other.Handle()),
              (std::vector<ErrorCode>{ErrorCode::Success, ErrorCode::Success, ErrorCode::HistogramNotRequested,
                                      ErrorCode::HistogramNotRequested, ErrorCode::HistogramNotRequested,
                                      ErrorCode::HistogramNotRequested}));

    release.count_down();
    EXPECT_EQ(holder.get(), ErrorCode::Success);
    EXPECT_EQ(calls, 0);
    ExpectOnlyTheCountedRawStage(h);
    EXPECT_EQ(Convert(setup, false), ErrorCode::Success);
}

TEST_F(FlatRunsTest, HistogramCallsFromARunsOwnCallbackAreRefusedForItsImageOnly)
{
    flat_test::OpenImage other{core_runs::PlainCapture(spec)};
    ASSERT_EQ(other.Status(), ErrorCode::Success);
    ASSERT_EQ(RawImage_RequestHistogram(h, kRawStage, 512), ErrorCode::Success);
    std::vector<ErrorCode> onRunning, onOther;
    OutputAllocator allocate = [&](unsigned bytes) {
        if (onRunning.empty()) {
            onRunning = HistogramCalls(h);
            onOther = HistogramCalls(other.Handle());
        }
        return flat_runs::KeepingAllocate(bytes);
    };
    ErrorCode code;
    {
        BitmapImageRep out;
        StdoutCapture quiet;
        code = RawImage_IceProcessImageToRGB(h, allocate, setup, &out, nullptr, true, nullptr);
    }
    EXPECT_EQ(code, ErrorCode::Success);
    EXPECT_EQ(onRunning, std::vector<ErrorCode>(6, ErrorCode::PipelineBusy));
    EXPECT_EQ(onOther, (std::vector<ErrorCode>{ErrorCode::Success, ErrorCode::Success,
                                               ErrorCode::HistogramNotRequested, ErrorCode::HistogramNotRequested,
                                               ErrorCode::HistogramNotRequested, ErrorCode::HistogramNotRequested}));
    ExpectOnlyTheCountedRawStage(h);
}

TEST_F(FlatRunsTest, AnAbortBetweenTheHalvesOfAFullConversionFailsIt)
{
    CaptureImage& captured = *static_cast<CaptureImage*>(h);
    captured.SetBetweenRunHalvesForTesting([&] { EXPECT_EQ(RawImage_AbortIceProcessing(h), ErrorCode::Success); });
    EXPECT_EQ(Convert(setup), ErrorCode::ProcessingFailed);
    EXPECT_STREQ(LatestErrorDescription(), Text::kPreviewGeneratorAborted);
    captured.SetBetweenRunHalvesForTesting({});

    // Each request clears an abort that came before it began: the next full
    // conversion, and a colour run of its own, go through.
    EXPECT_EQ(Convert(setup), ErrorCode::Success);
    BitmapImageRep bayer = Decode(setup);
    ASSERT_EQ(RawImage_AbortIceProcessing(h), ErrorCode::Success);
    BitmapImageRep out;
    StdoutCapture quiet;
    EXPECT_EQ(RawImage_IceProcessBuffer(h, blocks.Allocator(), setup, &bayer, &out, nullptr, true, nullptr),
              ErrorCode::Success);
}

TEST_F(FlatRunsTest, TheImageHoldsTheStageCallbackForOneCallOnly)
{
    std::vector<std::string> names;
    const StageImageCallback* seen = nullptr;
    {
        const StageImageCallback stages = [&](const char* name, BitmapImageRep* record) {
            names.emplace_back(name);
            EXPECT_NE(record, nullptr);
        };
        // The run finds the callback in the image while it goes on.
        OutputAllocator looking = [&](unsigned bytes) {
            seen = static_cast<CaptureImage*>(h)->GetStageImageCallback();
            return flat_runs::KeepingAllocate(bytes);
        };
        BitmapImageRep out;
        StdoutCapture quiet;
        EXPECT_EQ(RawImage_IceProcessImageToRGB(h, looking, setup, &out, nullptr, true, &stages),
                  ErrorCode::Success);
        EXPECT_EQ(seen, &stages);
    }
    // Gone with the call, so that no later run reaches a dead function object.
    EXPECT_EQ(static_cast<CaptureImage*>(h)->GetStageImageCallback(), nullptr);
    EXPECT_EQ(Convert(setup), ErrorCode::Success);
}

TEST_F(FlatRunsTest, ARefusedCallLeavesTheRunningCallsStageCallbackAlone)
{
    int otherCalls = 0;
    const StageImageCallback running = [](const char*, BitmapImageRep*) {};
    const StageImageCallback other = [&](const char*, BitmapImageRep*) { ++otherCalls; };
    CaptureImage& captured = *static_cast<CaptureImage*>(h);
    std::vector<const StageImageCallback*> seen;
    std::vector<ErrorCode> refused;
    // While the run holds the lock (its output block is asked for during
    // the colour run), calls on the same image are refused: from another
    // thread without waiting, and from the running thread itself in both
    // forms. None of them may touch the running call's callback.
    OutputAllocator allocate = [&](unsigned bytes) {
        if (refused.empty()) {
            std::thread([&] {
                BitmapImageRep out;
                refused.push_back(
                    RawImage_IceProcessImageToRGB(h, blocks.Allocator(), setup, &out, nullptr, false, &other));
            }).join();
            seen.push_back(captured.GetStageImageCallback());
            for (bool wait : {false, true}) {
                BitmapImageRep out;
                refused.push_back(RawImage_IceProcessImageToRGB(h, blocks.Allocator(), setup, &out, nullptr, wait,
                                                                &other));
                seen.push_back(captured.GetStageImageCallback());
            }
        }
        return flat_runs::KeepingAllocate(bytes);
    };
    ErrorCode code;
    {
        BitmapImageRep out;
        StdoutCapture quiet;
        code = RawImage_IceProcessImageToRGB(h, allocate, setup, &out, nullptr, true, &running);
    }
    EXPECT_EQ(code, ErrorCode::Success);
    EXPECT_EQ(refused, std::vector<ErrorCode>(3, ErrorCode::PipelineBusy));
    EXPECT_EQ(seen, std::vector<const StageImageCallback*>(3, &running));
    EXPECT_EQ(otherCalls, 0);
    EXPECT_EQ(captured.GetStageImageCallback(), nullptr);
}

// The two sizes of the engine's own refusal line in a run's printed output:
// the chain runner's "Out of memory: needed  given" or the frame decoder's
// "the arena of given bytes cannot hold the needed bytes"; zeros without one.
struct PrintedShortage {
    unsigned long long needed = 0, given = 0;
};
PrintedShortage ShortageIn(const std::string& printed)
{
    PrintedShortage s;
    if (const size_t at = printed.find("Run:: Out of memory: "); at != std::string::npos)
        std::sscanf(printed.c_str() + at, "Run:: Out of memory: %llu %llu", &s.needed, &s.given);
    else if (const size_t at = printed.find("Frame decoder: the arena of "); at != std::string::npos)
        std::sscanf(printed.c_str() + at, "Frame decoder: the arena of %llu bytes cannot hold the %llu", &s.given,
                    &s.needed);
    return s;
}

TEST_F(FlatRunsTest, AProcessingMemoryTooSmallForTheRunSaysWhatItNeedsAndWhatTheSettingLeaves)
{
    // The engine's fixed part takes 148 MiB of the processing memory; what
    // remains is the work arena the decode and the chain run share. The
    // white-balance pick decodes into it too, and says so after its own text.
    const auto convert = [&] {
        BitmapImageRep out;
        return RawImage_IceProcessImageToRGB(h, blocks.Allocator(), setup, &out, nullptr, true, nullptr);
    };
    const auto pick = [&] {
        float red = 0, green = 0, blue = 0;
        return RawImage_PickWhiteBalance(h, 100, 80, 4, setup, red, green, blue);
    };
    const struct {
        const char* what;
        uint64_t setting;
        std::function<ErrorCode()> run;
        std::string failure;
    } cases[] = {
        {"the decode does not fit", 148 * core_runs::kMiB + 16 * 1024, convert, "The RAW conversion failed"},
        {"the chain run does not fit behind the decoded frame", 149 * core_runs::kMiB, convert,
         "The RAW conversion failed"},
        {"the pick's decode does not fit", 148 * core_runs::kMiB + 16 * 1024, pick, "The White Balance pick failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreeSdkResources();
        SetProcessingMemoryUsage(c.setting);
        StdoutCapture printed;
        EXPECT_EQ(c.run(), ErrorCode::ProcessingFailed);
        const std::string log = printed.Finish();
        const PrintedShortage shortage = ShortageIn(log);
        ASSERT_GT(shortage.needed, shortage.given) << log;
        EXPECT_LE(shortage.given, c.setting - 148 * core_runs::kMiB);
        const std::string expected = c.failure + ": the run needs " + std::to_string(shortage.needed) +
                                     " bytes of work memory, the processing memory setting (SetProcessingMemoryUsage, " +
                                     std::to_string(c.setting) + " bytes) leaves " + std::to_string(shortage.given);
        EXPECT_EQ(std::string(LatestErrorDescription()), expected);

        // Raised by what the text says is missing (and room for the
        // workers' scratch), the same run goes through.
        FreeSdkResources();
        SetProcessingMemoryUsage(c.setting + (shortage.needed - shortage.given) + 16 * core_runs::kMiB);
        StdoutCapture quiet;
        EXPECT_EQ(c.run(), ErrorCode::Success) << LatestErrorDescription();
    }
}

TEST_F(FlatRunsTest, ASettingThatLeavesNoWorkMemoryBesideTheCachesSaysSo)
{
    // The engine's caches take the first 148 MiB (155189248 bytes) of the
    // processing memory: a setting of that size or less leaves no work
    // memory for any run, and the text names the size to exceed after the
    // run's own failure text.
    BitmapImageRep decoded = Decode(setup);
    ASSERT_NE(decoded.data, nullptr);
    const uint64_t settings[] = {155189248, 64 * core_runs::kMiB, 0};
    const std::string conversion = "The RAW conversion failed", picking = "The White Balance pick failed";
    const struct {
        const char* what;
        const std::string& failure;
        std::function<ErrorCode()> run;
    } runs[] = {
        {"full conversion", conversion,
         [&] {
             BitmapImageRep out;
             return RawImage_IceProcessImageToRGB(h, blocks.Allocator(), setup, &out, nullptr, true, nullptr);
         }},
        {"decode", conversion,
         [&] {
             BitmapImageRep out;
             return RawImage_ProcessToBuffer(h, {}, setup, &flat_runs::KeepingAllocate, &out, true);
         }},
        {"colour run on a decoded frame", conversion,
         [&] {
             BitmapImageRep bayer = decoded, out;
             return RawImage_IceProcessBuffer(h, blocks.Allocator(), setup, &bayer, &out, nullptr, true, nullptr);
         }},
        {"white-balance pick", picking,
         [&] {
             float red = 0, green = 0, blue = 0;
             return RawImage_PickWhiteBalance(h, 100, 80, 4, setup, red, green, blue);
         }},
    };
    for (const uint64_t setting : settings) {
        SCOPED_TRACE(setting);
        FreeSdkResources();
        SetProcessingMemoryUsage(setting);
        for (const auto& r : runs) {
            SCOPED_TRACE(r.what);
            const std::string expected =
                r.failure +
                ": the run needs work memory, the processing memory setting (SetProcessingMemoryUsage, " +
                std::to_string(setting) + " bytes) leaves none beyond the engine's caches (155189248 bytes)";
            StdoutCapture quiet;
            EXPECT_EQ(r.run(), ErrorCode::ProcessingFailed);
            EXPECT_EQ(std::string(LatestErrorDescription()), expected);
        }
    }
    // One byte more than the caches is the first setting with a work arena:
    // its runs say what they need beyond it.
    FreeSdkResources();
    SetProcessingMemoryUsage(155189248 + 1);
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        StdoutCapture quiet;
        EXPECT_EQ(r.run(), ErrorCode::ProcessingFailed);
        const std::string text = LatestErrorDescription();
        EXPECT_EQ(text.rfind(r.failure + ": the run needs ", 0), 0u) << text;
        EXPECT_NE(text.find(" bytes of work memory"), std::string::npos) << text;
    }
}

TEST_F(FlatRunsTest, AnEmptyRegionIsReportedAsEmptyNotAsAShortageOfMemory)
{
    // A default record's region is 0 x 0; only the output format is set
    // here. The fixture's canvas is the active area, 256 x 184, and scale 0
    // is 1, so a region 0 wide and of the whole height is 0 x 184.
    const struct {
        const char* what;
        int32_t width, height;
        const char* line;
    } cases[] = {
        {"the default region", 0, 0, "ProcessBayerBuffer: the output region is empty (0x0)\n"},
        {"no width", 0, INT_MAX, "ProcessBayerBuffer: the output region is empty (0x184)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IceProcessSetup empty;
        empty.outputFormat = BitmapImageRepFormat_RGB8;
        empty.width = c.width;
        empty.height = c.height;
        BitmapImageRep out;
        StdoutCapture printed;
        EXPECT_EQ(RawImage_IceProcessImageToRGB(h, blocks.Allocator(), empty, &out, nullptr, true, nullptr),
                  ErrorCode::ProcessingFailed);
        const std::string log = printed.Finish();
        EXPECT_STREQ(LatestErrorDescription(), Text::kRawConversionFailed);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(log.find("work arena"), std::string::npos) << log;
        EXPECT_EQ(out.data, nullptr);
    }
}

TEST_F(FlatRunsTest, ABayerModifierBesideARunOnAnotherThreadWaitsForItsTurn)
{
    // The modifiers and the runs share the process's one worker pool, which
    // runs one batch at a time: a modifier on one thread while another
    // thread converts must take its turn, not hang both.
    const BitmapImageRep decoded = Decode(setup);
    BitmapImageRep bayer = decoded;
    std::vector<unsigned char> pixels(decoded.data, decoded.data + decoded.byteSize);
    bayer.data = pixels.data();

    std::atomic<int> running{2};
    std::vector<ErrorCode> modified, converted;
    std::thread modifier([&] {
        for (int i = 0; i < 200; ++i)
            modified.push_back(BayerTransformPolynomial(&bayer, 0.0f, 0.0f, 1.0f, 0));
        --running;
    });
    std::thread converter([&] {
        for (int i = 0; i < 20; ++i)
            converted.push_back(Convert(setup));
        --running;
    });
    // A hung pool cannot be joined: after a minute the test ends the
    // program with its failure instead of waiting for the suite's timeout.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (running > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (running > 0) {
        std::fprintf(stderr, "a modifier beside a run left the worker pool hung\n");
        std::_Exit(1);
    }
    modifier.join();
    converter.join();
    EXPECT_EQ(modified, std::vector<ErrorCode>(200, ErrorCode::Success));
    EXPECT_EQ(converted, std::vector<ErrorCode>(20, ErrorCode::Success));
    // The polynomial 1 leaves every sample as it was.
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded.data));
}

TEST_F(FlatRunsTest, CanvasAndPickForwardToTheImage)
{
    int width = 0, height = 0;
    ASSERT_EQ(RawImage_GetCanvasSize(h, setup, &width, &height), ErrorCode::Success);
    EXPECT_EQ(width, int(spec.activeWidth));
    EXPECT_EQ(height, int(spec.activeHeight));
    setup.orientation = 1;
    ASSERT_EQ(RawImage_GetCanvasSize(h, setup, &width, &height), ErrorCode::Success);
    EXPECT_EQ(width, int(spec.activeHeight));
    EXPECT_EQ(height, int(spec.activeWidth));

    float red = -1, green = -1, blue = -1;
    for (int sampleSize : {0, 11}) {
        EXPECT_EQ(RawImage_PickWhiteBalance(h, 10, 10, sampleSize, setup, red, green, blue),
                  ErrorCode::UnsupportedParameter);
        EXPECT_STREQ(LatestErrorDescription(), Text::kWhiteBalanceSampleSize);
    }
    EXPECT_EQ(red, -1.0f);
}

} // namespace
