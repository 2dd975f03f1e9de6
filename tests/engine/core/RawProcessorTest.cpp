// The chain runner over real chains on small synthetic Bayer frames: results
// independent of the worker count, merged histograms, the arena budget (with
// a canary behind the arena), overlay-mask placement, pyramid wiring and the
// refusals.
#include "engine/core/RawProcessor.h"

#include "engine/foundation/Settings.h"
#include "runtime/ThreadPool.h"
#include "support/StdoutCapture.h"

#include "RunnerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 200;

using runner_test::Arena;
using runner_test::InnerBytes;
using runner_test::PrintedBytes;

Settings FrameSettings(float scale) { return runner_test::FrameSettings(kWidth, kHeight, scale); }

// Texture with edges, a gradient and a few saturated samples, on a Bayer
// pattern with distinct channel levels.
CImageBuffer TexturedFrame() {
    CImageBuffer frame;
    frame.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_Bayer16, 32);
    for (int32_t y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(frame.GetInnerTopLeft(0, y));
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t site = (y & 1) * 2 + (x & 1);
            const int32_t level = 3000 + 9000 * site / 3;
            const int32_t texture = ((x * 7 + y * 13) % 97) * 120 + ((x / 12 + y / 10) % 2) * 9000 + 40 * y;
            row[x] = uint16_t(std::min(level + texture, 60000));
        }
    }
    for (int32_t y = 150; y < 156; ++y)
        for (int32_t x = 60; x < 66; ++x) reinterpret_cast<uint16_t*>(frame.GetInnerTopLeft(x, y))[0] = 65535;
    return frame;
}

CImageBuffer FlatFrame(uint16_t value) {
    CImageBuffer frame;
    frame.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_Bayer16, 32);
    for (int32_t y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(frame.GetInnerTopLeft(0, y));
        std::fill(row, row + kWidth, value);
    }
    return frame;
}

struct RunResult {
    std::vector<unsigned char> output;
    std::vector<unsigned char> mask;
    SRegion outputInner{};
    EPixelFormat format = ePixelFormat_None;
    SRegion resultRegion{};
    double resultScale = 0.0;
    std::string log;
    bool finished = false;
    // The output's whole rectangle and where it lay: bytes from the arena's
    // start, or -1 outside the arena.
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t outputStride = 0;
    int64_t outputOffset = -1;
};

// A block of the caller's own memory for the output, outside any arena.
struct CallerBlock {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    EPixelFormat format = ePixelFormat_None;
    std::vector<uint64_t> words;
    unsigned char* data() { return reinterpret_cast<unsigned char*>(words.data()); }
};

struct RunRequest {
    std::function<void(Settings&)> setup;
    float scale = 1.0f;
    bool withMask = false;
    bool withGreen = false;
    CPyramidCacheItem* pyramid = nullptr;
};

RunResult RunOnce(const RunRequest& request, const CImageBuffer& frame, unsigned threads, unsigned char fill,
                  size_t arenaBytes = size_t(64) << 20, CallerBlock* block = nullptr) {
    Settings settings = FrameSettings(request.scale);
    if (request.setup) request.setup(settings);
    CImageBuffer input;
    input.SetReference(&frame, true);
    CImageBuffer output, mask, green;
    if (block != nullptr)
        output.SetReference(block->width, block->height, block->format, block->stride, block->data(), false);
    Arena arena(arenaBytes, fill);
    bool abort = false;
    ThreadPool pool("RunnerTestPool", threads);
    RunResult result;
    {
        ostrel_test::StdoutCapture capture;
        CRawProcessor runner(arena.data(), arena.size);
        result.finished = runner.Run(&input, &output, request.withMask ? &mask : nullptr,
                                     request.withGreen ? &green : nullptr, nullptr, &settings, pool, &abort,
                                     request.pyramid);
        result.log = capture.Finish();
        result.resultRegion = runner.GetResultRegion();
        result.resultScale = runner.GetResultScale();
    }
    EXPECT_TRUE(arena.CanaryIntact());
    if (output.GetDataPtr() != nullptr) {
        result.output = InnerBytes(output);
        result.outputInner = output.GetInnerRegion();
        result.format = output.GetPixelFormat();
        result.outputWidth = output.GetWidth();
        result.outputHeight = output.GetHeight();
        result.outputStride = output.GetStride();
        if (output.GetDataPtr() >= arena.data() && output.GetDataPtr() < arena.data() + arena.size)
            result.outputOffset = output.GetDataPtr() - arena.data();
    }
    if (mask.GetDataPtr() != nullptr) result.mask = InnerBytes(mask);
    return result;
}

// --- independence of the worker count ---------------------------------------------

struct WorkerCase {
    const char* name;
    RunRequest request;
    int32_t width;
    int32_t height;
};

class WorkerIndependence : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(WorkerIndependence, SameOutputAndMaskFor1238Workers) {
    const WorkerCase& c = GetParam();
    const CImageBuffer frame = TexturedFrame();
    // Each run starts on an arena of other leftovers, so reading anything no
    // operation wrote would show.
    const RunResult reference = RunOnce(c.request, frame, 1, 0x00);
    ASSERT_FALSE(reference.output.empty()) << reference.log;
    EXPECT_TRUE(reference.finished) << reference.log;
    EXPECT_EQ(reference.outputInner.width, c.width) << c.name;
    EXPECT_EQ(reference.outputInner.height, c.height) << c.name;
    if (c.request.withMask) {
        EXPECT_EQ(reference.mask.size(), size_t(c.width) * size_t(c.height));
    }
    const unsigned workers[] = {2, 3, 8};
    for (unsigned threads : workers) {
        const RunResult run = RunOnce(c.request, frame, threads, uint8_t(0x35 * threads));
        EXPECT_TRUE(run.finished) << run.log;
        EXPECT_EQ(run.output, reference.output) << c.name << ", " << threads << " workers";
        EXPECT_EQ(run.mask, reference.mask) << c.name << ", " << threads << " workers";
    }
}

const WorkerCase kWorkerCases[] = {
    {"FullNoiseReductionSharpeningWarnings",
     RunRequest{[](Settings& s) {
                    s.mSpikeNoiseReduction = true;
                    s.mLumaNoiseReduction = 0.6f;
                    s.mColorNoiseReduction = 0.5f;
                    s.mSharpenAmount = 1.0f;
                    s.mClipWarning = 0;
                    s.mOverLevel = 200;
                    s.mUnderLevel = 20;
                    s.mOutputConverter = 3;
                },
                1.0f, true, false, nullptr},
     kWidth, kHeight},
    {"FullLensCorrectionsPolynomial8Bit",
     RunRequest{[](Settings& s) {
                    s.mRedShiftCurve = {{0.0, 0.0}, {60.0, 0.8}, {120.0, 1.5}};
                    s.mBlueShiftCurve = {{0.0, 0.0}, {60.0, -0.6}, {120.0, -1.2}};
                    s.mLightFalloffCurve = {{0.0, 0.0}, {50.0, 0.3}, {120.0, 1.0}};
                    s.mPolynomial = true;
                    s.mPolynomialCoefficients = {0.0f, 0.1f, 1.0f, 0.0f, -0.1f, 1.0f};
                    s.mOutputConverter = 2;
                },
                1.0f, false, false, nullptr},
     kWidth, kHeight},
    {"MonochromeBlackLevel",
     RunRequest{[](Settings& s) {
                    s.mMonochrome = true;
                    s.mBlackLevel = 1000;
                    s.mClipWarning = 0;
                },
                1.0f, true, false, nullptr},
     kWidth, kHeight},
    {"ProxyQuarterSharpeningGreen",
     RunRequest{[](Settings& s) {
                    s.mSharpenAmount = 0.8f;
                    s.mClipWarning = 0;
                    s.mOutputConverter = 3;
                },
                0.25f, true, true, nullptr},
     kWidth / 4, kHeight / 4},
    {"ProxyThirdLensCorrections",
     RunRequest{[](Settings& s) {
                    s.mRedShiftCurve = {{0.0, 0.0}, {60.0, 0.5}};
                    s.mBlueShiftCurve = {{0.0, 0.0}, {60.0, -0.5}};
                    s.mLightFalloffCurve = {{0.0, 0.0}, {50.0, 0.5}};
                    s.mOutputConverter = 1;
                },
                1.0f / 3.0f, false, false, nullptr},
     32, 67},
};

INSTANTIATE_TEST_SUITE_P(Chains, WorkerIndependence, ::testing::ValuesIn(kWorkerCases),
                         [](const ::testing::TestParamInfo<WorkerCase>& info) { return std::string(info.param.name); });

TEST(RawProcessor, FlatFrameStaysFlatToTheBorders) {
    // Every border pixel needs padding that an earlier operation wrote; any
    // padding read from the arena's leftovers would break the flat field.
    const CImageBuffer frame = FlatFrame(20000);
    RunRequest request{[](Settings& s) {
                           s.mSharpenAmount = 1.0f;
                           s.mSpikeNoiseReduction = true;
                           s.mOutputConverter = 3;
                       },
                       1.0f, false, false, nullptr};
    const RunResult run = RunOnce(request, frame, 3, 0xFF);
    ASSERT_EQ(run.output.size(), size_t(kWidth) * kHeight * 6);
    const auto* samples = reinterpret_cast<const uint16_t*>(run.output.data());
    for (size_t i = 0; i < run.output.size() / 2; ++i) ASSERT_EQ(samples[i], samples[i % 3]) << i;
    EXPECT_GT(samples[0], 0);
}

TEST(RawProcessor, PrintsTheLayoutAndTheTimingTableInChainOrder) {
    const CImageBuffer frame = TexturedFrame();
    RunRequest request{[](Settings& s) { s.mOutputConverter = 3; }, 1.0f, true, false, nullptr};
    const RunResult run = RunOnce(request, frame, 2, 0);
    const std::string& log = run.log;
    // 96 x 200 output with 18 pixels of padding: 132 x 236 pixels, rows
    // aligned to 32 bytes, each image rounded up to 256 bytes.
    // RGB16: 792 -> 800 bytes a row, 188800 -> 188928.
    EXPECT_NE(log.find("Image buffersize: 188928\n"), std::string::npos) << log;
    // Mask: 132 -> 160 bytes a row, 37760 -> 37888.
    EXPECT_NE(log.find("Mask buffersize: 37888\n"), std::string::npos) << log;
    EXPECT_NE(log.find("W: 96 H: 200 Pad: 18 16bit, 32 aligned\n"), std::string::npos) << log;
    // Float RGB: 1584 -> 1600 bytes a row, 377600 (a multiple of 256).
    EXPECT_NE(log.find("OpChainBuf[0] buffersize: 377600\n"), std::string::npos) << log;
    EXPECT_NE(log.find("OpChainBuf[1] buffersize: 377600\n"), std::string::npos) << log;
    // The mask and the two float images; the output takes no room of its
    // own. The chain (copy, clip warning in place, two demosaicing passes,
    // to float, colour management, back to 16 bits, converter) swaps six
    // times before the converter, which so reads buffer 0: the output lies
    // at the back of buffer 1, 37888 + 377600 + 377600 - 188928 bytes in.
    EXPECT_NE(log.find("Nv::IC::CRawProcessor::Run:: Memused: 793088  67108864\n"), std::string::npos) << log;
    EXPECT_EQ(run.outputOffset, 604160);
    const char* order[] = {"CopyBayer : ",       "ClipWarning : ",     "CImgOpBayerDemosaicGreen : ",
                           "CImgOpBayerDemosaicRedBlue : ",         "Convert16To32f : ", "ColorManagement : ",
                           "Convert32fTo16 : ", "ConvertToRgb16 : ", "-----------------------------\nSum            : ",
                           "Pyramid        : ", "Total runtime  : ", "=============================\n"};
    size_t at = 0;
    for (const char* line : order) {
        const size_t next = log.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << "\n" << log;
        at = next;
    }
    EXPECT_EQ(log.find("Aborted!"), std::string::npos);
    EXPECT_EQ(run.resultRegion, (SRegion{0, 0, kWidth, kHeight}));
    EXPECT_EQ(run.resultScale, 1.0);
    EXPECT_EQ(run.outputInner, (SRegion{18, 18, kWidth, kHeight}));
    EXPECT_EQ(run.format, ePixelFormat_RGB16);
}

// --- where the output lies ------------------------------------------------------

struct PlacementCase {
    const char* name;
    RunRequest request;
    // The float image that holds the output, worked by hand from the swaps
    // before the last operation (the runner starts writing into buffer 1):
    // an even count leaves buffer 0 to the last operation, which reads it,
    // so the output takes the back of buffer 1, and the other way round the
    // front of buffer 0. -1: one operation, no float images.
    int buffer;
};

class OutputPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(OutputPlacement, ArenaOutputEqualsTheOutputInTheCallersBlock) {
    const PlacementCase& c = GetParam();
    const CImageBuffer frame = TexturedFrame();
    const RunResult arena = RunOnce(c.request, frame, 2, 0x00);
    ASSERT_TRUE(arena.finished) << arena.log;
    ASSERT_FALSE(arena.output.empty());
    EXPECT_EQ(arena.log.find("OpChainBuf") != std::string::npos, c.buffer >= 0) << arena.log;

    // The same chain into a block of the caller's own memory of the same
    // layout: it takes no room in the arena and shares nothing with the
    // run's working images, so its bytes are the output of a layout in
    // which the output lies apart from everything else.
    CallerBlock block;
    block.width = arena.outputWidth;
    block.height = arena.outputHeight;
    block.stride = arena.outputStride;
    block.format = arena.format;
    block.words.assign((size_t(block.stride) * size_t(block.height) + 7) / 8, 0xEFEFEFEFEFEFEFEFull);
    const RunResult apart = RunOnce(c.request, frame, 3, 0x6B, size_t(64) << 20, &block);
    ASSERT_TRUE(apart.finished) << apart.log;
    EXPECT_EQ(apart.log.find("Image buffersize"), std::string::npos) << apart.log;
    EXPECT_EQ(apart.outputOffset, -1);
    EXPECT_EQ(apart.output, arena.output);
    EXPECT_EQ(apart.mask, arena.mask);
    EXPECT_EQ(apart.outputInner, arena.outputInner);

    const uint64_t used = runner_test::UsedBytes(arena.log);
    const uint64_t imageBytes = PrintedBytes(arena.log, "Image buffersize: ");
    ASSERT_GT(imageBytes, 0u) << arena.log;
    ASSERT_GE(arena.outputOffset, 0);
    if (c.buffer >= 0) {
        // The two float images end the layout; the output lies inside one
        // of them and adds nothing to the arena's use.
        const uint64_t buffer = PrintedBytes(arena.log, "OpChainBuf[0] buffersize: ");
        const uint64_t expected = c.buffer == 0 ? used - 2 * buffer : used - imageBytes;
        EXPECT_EQ(uint64_t(arena.outputOffset), expected) << arena.log;
        EXPECT_EQ(used, runner_test::UsedBytes(apart.log));
    } else {
        // One operation: no float images, the output has its room in front.
        EXPECT_EQ(arena.outputOffset, 0);
        EXPECT_EQ(used, runner_test::UsedBytes(apart.log) + imageBytes);
    }
}

const PlacementCase kPlacementCases[] = {
    // Copy, clip warning (in place), two demosaicing passes, to float,
    // colour management, to 16 bits, exposure warning (in place),
    // converter: six swaps.
    {"FullWarnings",
     RunRequest{[](Settings& s) {
                    s.mClipWarning = 0;
                    s.mOverLevel = 200;
                    s.mUnderLevel = 20;
                    s.mOutputConverter = 3;
                },
                1.0f, true, false, nullptr},
     1},
    // Sharpening adds a seventh swap.
    {"FullSharpening8Bit",
     RunRequest{[](Settings& s) {
                    s.mClipWarning = 0;
                    s.mSharpenAmount = 1.0f;
                    s.mOutputConverter = 2;
                },
                1.0f, true, false, nullptr},
     0},
    // Spike, luma and colour noise reductions: nine swaps.
    {"FullNoiseReductions",
     RunRequest{[](Settings& s) {
                    s.mSpikeNoiseReduction = true;
                    s.mLumaNoiseReduction = 0.6f;
                    s.mColorNoiseReduction = 0.5f;
                    s.mOutputConverter = 3;
                },
                1.0f, true, false, nullptr},
     0},
    // The proxy (which also fills the green image), chromatic aberration,
    // light falloff (in place), to float, colour management, to 16 bits,
    // converter: five swaps.
    {"ProxyGreenLensCorrections",
     RunRequest{[](Settings& s) {
                    s.mClipWarning = 0;
                    s.mRedShiftCurve = {{0.0, 0.0}, {60.0, 0.5}};
                    s.mBlueShiftCurve = {{0.0, 0.0}, {60.0, -0.5}};
                    s.mLightFalloffCurve = {{0.0, 0.0}, {50.0, 0.5}};
                    s.mOutputConverter = 1;
                },
                0.25f, true, true, nullptr},
     0},
    // Copy, clip warning, two demosaicing passes, then the light falloff,
    // which writes into its source (buffer 1 after three swaps); the runner
    // copies its result into the output.
    {"LastOperationInPlace",
     RunRequest{[](Settings& s) {
                    s.mCacheBuildingRun = true;
                    s.mLightFalloffCurve = {{0.0, 0.0}, {50.0, 0.4}, {120.0, 1.0}};
                },
                1.0f, true, false, nullptr},
     0},
    // The proxy alone.
    {"OneOperation", RunRequest{[](Settings& s) { s.mCacheBuildingRun = true; }, 0.25f, false, false, nullptr},
     -1},
};

INSTANTIATE_TEST_SUITE_P(Chains, OutputPlacement, ::testing::ValuesIn(kPlacementCases),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RawProcessor, CallersOutputBlockTooSmallForTheLayoutIsRefused) {
    const CImageBuffer frame = TexturedFrame();
    RunRequest request{[](Settings& s) { s.mOutputConverter = 3; }, 1.0f, false, false, nullptr};
    // 96 x 200 with 18 pixels of padding needs 132 x 236 pixels; a block of
    // the unpadded size cannot take the operations' coordinates.
    CallerBlock block;
    block.width = kWidth;
    block.height = kHeight;
    block.stride = kWidth * 6;
    block.format = ePixelFormat_RGB16;
    block.words.assign(size_t(block.stride) * kHeight / 8, 0xEFEFEFEFEFEFEFEFull);
    const RunResult run = RunOnce(request, frame, 2, 0, size_t(64) << 20, &block);
    EXPECT_FALSE(run.finished);
    EXPECT_NE(run.log.find("Nv::IC::CRawProcessor::Run:: Output block does not hold the output\n"),
              std::string::npos)
        << run.log;
    for (uint64_t w : block.words) ASSERT_EQ(w, 0xEFEFEFEFEFEFEFEFull);
}

TEST(RawProcessor, CallersOutputBlockOverTheInputIsRefused) {
    // The caller's block holds the padded layout but its first bytes are the
    // input frame itself: writing it would overwrite what the operations
    // still read, so the run is refused and both are left as they were.
    const CImageBuffer frame = TexturedFrame();
    CallerBlock block;
    block.width = kWidth + 36;
    block.height = kHeight + 36;
    block.stride = block.width * 6;
    block.format = ePixelFormat_RGB16;
    block.words.assign(size_t(block.stride) * size_t(block.height) / 8, 0);
    for (int32_t y = 0; y < kHeight; ++y)
        std::memcpy(block.data() + size_t(y) * kWidth * 2, frame.GetInnerTopLeft(0, y), size_t(kWidth) * 2);
    const std::vector<uint64_t> before = block.words;
    CImageBuffer input, output;
    input.SetReference(kWidth, kHeight, ePixelFormat_Bayer16, kWidth * 2, block.data(), false);
    output.SetReference(block.width, block.height, block.format, block.stride, block.data(), false);
    Settings settings = FrameSettings(1.0f);
    settings.mOutputConverter = 3;
    Arena arena(size_t(64) << 20, 0);
    bool abort = false;
    ThreadPool pool("RunnerTestPool", 2);
    ostrel_test::StdoutCapture capture;
    CRawProcessor runner(arena.data(), arena.size);
    EXPECT_FALSE(runner.Run(&input, &output, nullptr, nullptr, nullptr, &settings, pool, &abort, nullptr));
    const std::string log = capture.Finish();
    EXPECT_NE(log.find("Nv::IC::CRawProcessor::Run:: Output block overlaps an image the run reads\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(block.words, before);
}

// --- histograms ---------------------------------------------------------------

struct HistogramCase {
    const char* label;
    HistogramStage stage;
    float scale;
    std::function<void(Settings&)> setup;
    SRegion output;
};

TEST(RawProcessor, MergedHistogramEqualsASingleCountOfTheOutput) {
    // Chains whose counted operation is the last one, so its stage histogram
    // can be counted again from the run's output.
    const HistogramCase cases[] = {
        // The proxy alone (a cache-building run).
        {"proxy", HistogramStageBaseProxy, 0.25f, [](Settings& s) { s.mCacheBuildingRun = true; },
         SRegion{0, 0, kWidth / 4, kHeight / 4}},
        // A full-scale cache-building run ending in the light falloff, which
        // counts its source in bands of 64 rows.
        {"light falloff", HistogramStageLightFalloff, 1.0f,
         [](Settings& s) {
             s.mCacheBuildingRun = true;
             s.mLightFalloffCurve = {{0.0, 0.0}, {50.0, 0.4}, {120.0, 1.0}};
         },
         SRegion{18, 18, kWidth, kHeight}},
    };
    const CImageBuffer frame = TexturedFrame();
    for (const HistogramCase& c : cases) {
        std::vector<std::vector<uint32_t>> counts;
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            auto histogram = std::make_shared<ICEHistogram>(256);
            RunRequest request{[&c, histogram](Settings& s) {
                                   c.setup(s);
                                   s.mHistograms[c.stage] = histogram;
                               },
                               c.scale, false, false, nullptr};
            const RunResult run = RunOnce(request, frame, threads, uint8_t(threads));
            ASSERT_EQ(run.outputInner, c.output) << c.label << "\n" << run.log;
            ASSERT_EQ(run.format, ePixelFormat_RGB16) << c.label;

            ICEHistogram reference(256);
            reference.Initialize(ICEHistogramTypeRGBL);
            const auto* pixels = reinterpret_cast<const uint16_t*>(run.output.data());
            for (size_t i = 0; i < run.output.size() / 6; ++i) reference.CountRGB16(pixels + 3 * i);
            EXPECT_EQ(histogram->GetCounts(), reference.GetCounts()) << c.label << ", " << threads << " workers";
            uint64_t total = 0;
            for (uint32_t b = 0; b < 256; ++b) total += histogram->GetCount(0, b);
            EXPECT_EQ(total, uint64_t(c.output.width) * uint64_t(c.output.height)) << c.label;
            counts.push_back(histogram->GetCounts());
        }
        for (const auto& count : counts) EXPECT_EQ(count, counts.front()) << c.label;
    }
}

TEST(RawProcessor, ProxyAloneWritesTheReducedImageStraightIntoTheOutput) {
    const CImageBuffer frame = TexturedFrame();
    const RunResult run =
        RunOnce(RunRequest{[](Settings& s) { s.mCacheBuildingRun = true; }, 0.25f, false, false, nullptr}, frame, 3, 0);
    EXPECT_EQ(run.log.find("OpChainBuf"), std::string::npos) << run.log;  // one operation: no ping-pong buffers
    EXPECT_NE(run.log.find("Image buffersize: "), std::string::npos) << run.log;
    EXPECT_EQ(run.outputInner, (SRegion{0, 0, kWidth / 4, kHeight / 4}));
    EXPECT_EQ(run.resultRegion, (SRegion{0, 0, kWidth / 4, kHeight / 4}));
    EXPECT_EQ(run.resultScale, 0.25);
}

// --- arena budget ------------------------------------------------------------

TEST(RawProcessor, ArenaOfExactlyTheImagesRunsButFailsAndOneByteLessIsRefused) {
    const CImageBuffer frame = TexturedFrame();
    RunRequest request{[](Settings& s) { s.mClipWarning = 0; }, 0.125f, true, true, nullptr};
    const RunResult probe = RunOnce(request, frame, 2, 0);
    const size_t at = probe.log.find("Memused: ");
    ASSERT_NE(at, std::string::npos) << probe.log;
    const size_t used = std::stoull(probe.log.substr(at + 9));
    ASSERT_GT(used, 0u);

    // Exactly the images: the images are laid out and the run starts, but
    // the proxy finds no scratch, says so and the run fails after it;
    // nothing is written behind the arena.
    const RunResult exact = RunOnce(request, frame, 2, 0x5A, used);
    const std::string equal = "Memused: " + std::to_string(used) + "  " + std::to_string(used) + "\n";
    EXPECT_NE(exact.log.find(equal), std::string::npos) << exact.log;
    EXPECT_NE(exact.log.find("CImgOpCreateBaseProxy:: out of memory\n"), std::string::npos) << exact.log;
    EXPECT_NE(exact.log.find("CreateBaseProxy : "), std::string::npos) << exact.log;
    EXPECT_FALSE(exact.finished) << exact.log;

    // One byte less: refused before any image is bound to the arena.
    Settings settings = FrameSettings(0.125f);
    settings.mClipWarning = 0;
    CImageBuffer input, output, mask, green;
    input.SetReference(&frame, true);
    Arena arena(used - 1, 0x5A);
    bool abort = false;
    ThreadPool pool("RunnerTestPool", 2);
    ostrel_test::StdoutCapture capture;
    CRawProcessor runner(arena.data(), arena.size);
    EXPECT_FALSE(runner.Run(&input, &output, &mask, &green, nullptr, &settings, pool, &abort, nullptr));
    const std::string log = capture.Finish();
    // The need it reports is the images' size: the SDK core tells the client.
    EXPECT_EQ(runner.GetNeededBytes(), used);
    const std::string refused = "Nv::IC::CRawProcessor::Run:: Out of memory: " + std::to_string(used) + "  " +
                                std::to_string(used - 1) + "\n";
    EXPECT_NE(log.find(refused), std::string::npos) << log;
    EXPECT_EQ(log.find("Total runtime"), std::string::npos);
    EXPECT_EQ(output.GetDataPtr(), nullptr);
    EXPECT_EQ(mask.GetDataPtr(), nullptr);
    EXPECT_EQ(green.GetDataPtr(), nullptr);
    EXPECT_TRUE(arena.CanaryIntact());
    for (size_t i = 0; i < arena.size; ++i) ASSERT_EQ(arena.data()[i], 0x5A) << i;
}

TEST(RawProcessor, RefusesMissingOrMisalignedArguments) {
    const CImageBuffer frame = TexturedFrame();
    Arena arena(size_t(16) << 20, 0);
    bool abort = false;
    ThreadPool pool("RunnerTestPool", 2);
    Settings settings = FrameSettings(1.0f);
    CImageBuffer input;
    input.SetReference(&frame, true);
    struct Case {
        const char* line;
        void* arena;
        bool* abort;
        Settings* settings;
        CImageBuffer* input;
    };
    const Case cases[] = {
        {"Nv::IC::CRawProcessor::Run:: Alloc error\n", nullptr, &abort, &settings, &input},
        {"Nv::IC::CRawProcessor::Run:: pAbort error\n", arena.data(), nullptr, &settings, &input},
        {"Nv::IC::CRawProcessor::Run:: Memory not 4-byte aligned\n", arena.data() + 2, &abort, &settings, &input},
        {"Nv::IC::CRawProcessor::Run:: Settings error\n", arena.data(), &abort, nullptr, &input},
        {"Nv::IC::CRawProcessor::Run:: Image error\n", arena.data(), &abort, &settings, nullptr},
    };
    for (const Case& c : cases) {
        CImageBuffer output;
        ostrel_test::StdoutCapture capture;
        EXPECT_FALSE(CRawProcessor(c.arena, arena.size - 4)
                         .Run(c.input, &output, nullptr, nullptr, nullptr, c.settings, pool, c.abort, nullptr));
        const std::string log = capture.Finish();
        EXPECT_EQ(log, c.line);
        EXPECT_EQ(output.GetDataPtr(), nullptr);
    }
}

// --- overlay mask --------------------------------------------------------------

TEST(RawProcessor, MaskWithMemoryIsWrittenInPlace) {
    const CImageBuffer frame = TexturedFrame();
    RunRequest carvedRequest{[](Settings& s) { s.mClipWarning = 0; }, 1.0f, true, false, nullptr};
    const RunResult carved = RunOnce(carvedRequest, frame, 3, 0);
    ASSERT_EQ(carved.mask.size(), size_t(kWidth) * kHeight);
    // The saturated 6 x 6 block at (60, 150) is marked, a far pixel is not.
    EXPECT_EQ(carved.mask[size_t(152) * kWidth + 62], 8);
    EXPECT_EQ(carved.mask[size_t(20) * kWidth + 20], 0);

    // A caller's view of the padded layout (18 around 96 x 200).
    const int32_t P = 18;
    std::vector<unsigned char> memory(size_t(kWidth + 2 * P) * (kHeight + 2 * P), 0xEE);
    CImageBuffer mask;
    mask.SetReference(kWidth + 2 * P, kHeight + 2 * P, ePixelFormat_Gray8, kWidth + 2 * P, memory.data(), false);
    mask.SetInnerRegion(P, P, kWidth, kHeight);
    Settings settings = FrameSettings(1.0f);
    settings.mClipWarning = 0;
    CImageBuffer input, output;
    input.SetReference(&frame, true);
    Arena arena(size_t(64) << 20, 0);
    bool abort = false;
    ThreadPool pool("RunnerTestPool", 3);
    {
        ostrel_test::StdoutCapture capture;
        CRawProcessor(arena.data(), arena.size).Run(&input, &output, &mask, nullptr, nullptr, &settings, pool, &abort,
                                                    nullptr);
        const std::string log = capture.Finish();
        EXPECT_EQ(log.find("Mask buffersize"), std::string::npos) << log;
    }
    EXPECT_EQ(mask.GetDataPtr(), memory.data());
    EXPECT_EQ(InnerBytes(mask), carved.mask);

    // A view too small for the padded layout is refused, not overrun.
    CImageBuffer small;
    small.SetReference(kWidth, kHeight, ePixelFormat_Gray8, kWidth, memory.data(), false);
    std::fill(memory.begin(), memory.end(), 0xEE);
    CImageBuffer output2;
    ostrel_test::StdoutCapture capture;
    EXPECT_FALSE(CRawProcessor(arena.data(), arena.size)
                     .Run(&input, &output2, &small, nullptr, nullptr, &settings, pool, &abort, nullptr));
    const std::string log = capture.Finish();
    EXPECT_NE(log.find("Nv::IC::CRawProcessor::Run:: Mask does not hold the output\n"), std::string::npos) << log;
    for (unsigned char b : memory) ASSERT_EQ(b, 0xEE);
}

TEST(RawProcessor, ProxyClipMarksLandUnderTheirPixels) {
    // With sharpening after the proxy the working images carry 10 pixels of
    // padding; the proxy's marks must still sit under the pixels they flag.
    CImageBuffer frame = FlatFrame(10000);
    for (int32_t y = 40; y < 48; ++y)
        for (int32_t x = 40; x < 48; ++x) reinterpret_cast<uint16_t*>(frame.GetInnerTopLeft(x, y))[0] = 65535;
    RunRequest request{[](Settings& s) {
                           s.mClipWarning = 0;
                           s.mSharpenAmount = 1.0f;
                       },
                       0.25f, true, false, nullptr};
    const RunResult run = RunOnce(request, frame, 2, 0x08);
    ASSERT_EQ(run.mask.size(), size_t(kWidth / 4) * (kHeight / 4));
    const int32_t w = kWidth / 4;
    for (int32_t y = 0; y < kHeight / 4; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool flagged = x >= 10 && x < 12 && y >= 10 && y < 12;
            ASSERT_EQ(run.mask[size_t(y) * w + x], flagged ? 8 : 0) << x << ", " << y;
        }
}

// --- pyramid --------------------------------------------------------------------

TEST(RawProcessor, ClarityAndToneMappingReadThePyramidFromTheSettings) {
    const CImageBuffer frame = TexturedFrame();

    // The pyramid as the engine makes it: the proxy alone at 1/2 over the
    // whole frame, built at full size for a full-scale run.
    CImageBuffer half;
    std::vector<uint64_t> block(size_t(1) << 17), temporary(size_t(1) << 18);
    CPyramidCacheItem item(reinterpret_cast<unsigned char*>(block.data()), block.size() * 8);
    {
        Settings settings = FrameSettings(0.5f);
        settings.mCacheBuildingRun = true;
        CImageBuffer input;
        input.SetReference(&frame, true);
        Arena arena(size_t(16) << 20, 0);
        bool abort = false;
        ThreadPool pool("RunnerTestPool", 2);
        ostrel_test::StdoutCapture capture;
        CRawProcessor(arena.data(), arena.size).Run(&input, &half, nullptr, nullptr, nullptr, &settings, pool,
                                                    &abort, nullptr);
        capture.Finish();
        ASSERT_EQ(half.GetInnerWidth(), kWidth / 2);
        ASSERT_TRUE(item.Build(&half, true, reinterpret_cast<unsigned char*>(temporary.data()), temporary.size() * 8));
    }
    ASSERT_EQ(item.GetProxy()->GetInnerWidth(), kWidth / 8);

    auto setup = [](Settings& s) {
        s.mClarity = 0.6f;
        s.mShadowRecovery = 40.0f;
        s.mOutputConverter = 3;
    };
    const RunResult reference = RunOnce(RunRequest{setup, 1.0f, false, false, &item}, frame, 1, 0);
    EXPECT_TRUE(reference.finished) << reference.log;
    EXPECT_EQ(reference.log.find("missing cacheitem"), std::string::npos) << reference.log;
    EXPECT_EQ(reference.log.find("Pyramid size error"), std::string::npos) << reference.log;
    EXPECT_NE(reference.log.find("Clarity2012 : "), std::string::npos) << reference.log;
    EXPECT_NE(reference.log.find("LocalToneMappingV8 : "), std::string::npos) << reference.log;
    for (unsigned threads : {2u, 3u, 8u})
        EXPECT_EQ(RunOnce(RunRequest{setup, 1.0f, false, false, &item}, frame, threads, uint8_t(threads)).output,
                  reference.output)
            << threads << " workers";

    // The operations read the item's images through the settings while the
    // run goes on (above: no "missing pyramid buffer"); afterwards the
    // caller's record holds none of them, so reusing it cannot hand one
    // run's pyramid to the next.
    Settings settings = FrameSettings(1.0f);
    setup(settings);
    CImageBuffer input, output;
    input.SetReference(&frame, true);
    Arena arena(size_t(64) << 20, 0);
    bool abort = false;
    ThreadPool pool("RunnerTestPool", 2);
    {
        ostrel_test::StdoutCapture capture;
        EXPECT_TRUE(CRawProcessor(arena.data(), arena.size)
                        .Run(&input, &output, nullptr, nullptr, nullptr, &settings, pool, &abort, &item));
        const std::string log = capture.Finish();
        EXPECT_EQ(log.find("missing pyramid buffer"), std::string::npos) << log;
        EXPECT_EQ(log.find("Missing pyramid buffer"), std::string::npos) << log;
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(settings.mPyramidImages[k], nullptr) << k;

    // A pyramid for another image size is reported and the run goes on; a
    // missing one is reported and fails the run before clarity, and the
    // slots are cleared on that way out too.
    settings = FrameSettings(1.0f);
    setup(settings);
    settings.mGeometry.mRawWidth = 2.0f * kWidth;
    {
        ostrel_test::StdoutCapture capture;
        CRawProcessor(arena.data(), arena.size).Run(&input, &output, nullptr, nullptr, nullptr, &settings, pool,
                                                    &abort, &item);
        const std::string log = capture.Finish();
        EXPECT_NE(log.find("Pyramid size error"), std::string::npos) << log;
        EXPECT_NE(log.find("ConvertToRgb16 : "), std::string::npos) << log;
    }
    settings = FrameSettings(1.0f);
    setup(settings);
    CImageBuffer stale;
    settings.mPyramidImages[0] = &stale;  // left over from some earlier use of the record
    {
        ostrel_test::StdoutCapture capture;
        EXPECT_FALSE(CRawProcessor(arena.data(), arena.size)
                         .Run(&input, &output, nullptr, nullptr, nullptr, &settings, pool, &abort, nullptr));
        const std::string log = capture.Finish();
        EXPECT_NE(log.find("missing cacheitem"), std::string::npos) << log;
        EXPECT_EQ(log.find("Clarity2012 : "), std::string::npos) << log;
        EXPECT_EQ(log.find("ConvertToRgb16 : "), std::string::npos) << log;
        EXPECT_NE(log.find("Total runtime  : "), std::string::npos) << log;
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(settings.mPyramidImages[k], nullptr) << k;
}

}  // namespace
