// The engine's processing roads end to end on a small synthetic capture: an
// XRQ of plain 16-bit samples written by the test writers, read back by the
// container reader, turned into tags and stored lines by the SDK-core
// stand-in, decoded by the front object (on the smallest arena its layout
// allows) and processed to 8-bit and 16-bit RGB at scale 1 and at the proxy
// scale 0.5. A flat grey capture must give a flat output of the geometry's
// size, the same for one and eight workers; the white-balance pick is
// checked against gains worked by hand from the written samples.
#include "engine/core/PreviewGenerator.h"

#include "container/CaptureFile.h"
#include "engine/foundation/NumUtil.h"
#include "engine/foundation/Settings.h"
#include "engine/sensor/CompressedLines.h"
#include "engine/sensor/DecodeSettings.h"
#include "runtime/ThreadPool.h"
#include "support/CaptureHarness.h"
#include "support/SdkCoreStandIn.h"
#include "support/SensorProfileWriter.h"
#include "support/StdoutCapture.h"
#include "support/XrqWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Nv::IC;
using namespace ostrel_test;

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kArenaSize = 149 * kMiB;
constexpr uint32_t kProfile27 = 0x3A38376F;  // colour-profile id of sensor type 27

// Frame 40 x 24 with the active area 32 x 16 at (4, 2).
constexpr uint32_t kW = 40, kH = 24, kL = 4, kT = 2, kAW = 32, kAH = 16;
constexpr uint32_t kBlack = 256;

using SampleFn = std::function<uint16_t(uint32_t x, uint32_t y)>;

// An XRQ of plain samples (coding mode 4) with sensor type 27.
std::vector<uint8_t> PlainCapture(const SampleFn& sample) {
    std::vector<uint8_t> data;
    std::vector<uint32_t> index;
    for (uint32_t y = 0; y < kH; ++y) {
        index.push_back(uint32_t(data.size()));
        for (uint32_t x = 0; x < kW; ++x) {
            const uint16_t v = sample(x, y);
            data.push_back(uint8_t(v & 0xFF));
            data.push_back(uint8_t(v >> 8));
        }
    }
    XrqWriter w;
    w.Scalar(264, kW).Scalar(265, kH).Scalar(270, 4);
    w.Block(271, 4, data);
    w.Words32(540, index);
    w.Scalar(259, 27).Scalar(266, kL).Scalar(267, kT).Scalar(268, kAW).Scalar(269, kAH);
    w.Scalar(541, kBlack);
    return w.Build().bytes;
}

// One opened capture handed to a front object, as the SDK core does it.
class Road {
public:
    Road(unsigned char* arena, uint64_t arenaSize, const SampleFn& sample)
        : mPool("RoadsPool", 4), mHarness(&mPool), mCacheBlock(kMiB) {
        StdoutCapture quiet;
        mGen = std::make_unique<CPreviewGenerator>(arena, arenaSize);
        if (!mHarness.OpenMemory(PlainCapture(sample))) return;
        mCore = std::make_unique<SdkCoreStandIn>(mHarness.File());
        if (!mCore->ReadCompressedImageData()) return;
        mProfile = SensorProfileWriter(2, 1).Entry(kProfile27, 0, 0, 0).Bytes();
        mGen->AddSensorProfile(mProfile.data(), mProfile.size());
        mCache = std::make_unique<CLineCache>(mCacheBlock.data(), mCacheBlock.size());
        mGen->SetLineCache(mCache.get());
        const unsigned ids[2] = {7, 8};
        mReady = mGen->SetSrc(ids, mCore->BuildIceTags());
    }

    bool Ready() const { return mReady; }
    CPreviewGenerator& Gen() { return *mGen; }
    CompressedLines& Lines() { return mCore->Lines(); }
    DecodeSettings Decode() const {
        DecodeSettings d = mCore->MakeDecodeSettings(1, false, 0, 5.0f, 1.0f);
        d.m_EngineFlag = 1;
        return d;
    }

private:
    ThreadPool mPool;
    CaptureHarness mHarness;
    std::vector<uint8_t> mCacheBlock;
    std::unique_ptr<CLineCache> mCache;
    std::vector<uint8_t> mProfile;
    std::unique_ptr<SdkCoreStandIn> mCore;
    std::unique_ptr<CPreviewGenerator> mGen;
    bool mReady = false;
};

// Settings of a run over the whole active area at `scale` into `converter`
// (2: RGB 8-bit, 3: RGB 16-bit).
Settings RunSettings(CPreviewGenerator& gen, double scale, int32_t converter) {
    Settings s;
    gen.SetSettingsFromStyle(s, 0);
    s.mGeometry.mRawWidth = float(kAW);
    s.mGeometry.mRawHeight = float(kAH);
    s.mGeometry.mCrop = SRegion{0, 0, int32_t(kAW), int32_t(kAH)};
    s.mGeometry.mOutputScale = scale;
    s.mOutputConverter = converter;
    return s;
}

// The output's samples, row by row over its inner region.
std::vector<uint32_t> Samples(const CImageBuffer& image) {
    std::vector<uint32_t> out;
    const int32_t bytes = image.GetPixelByteSize() / image.GetPixelChannels();
    const int32_t n = image.GetInnerWidth() * image.GetPixelChannels();
    for (int32_t y = 0; y < image.GetInnerHeight(); ++y) {
        const unsigned char* row = image.GetInnerTopLeft() + int64_t(y) * image.GetStride();
        for (int32_t i = 0; i < n; ++i) {
            uint16_t v = 0;
            if (bytes == 1) v = row[i];
            else std::memcpy(&v, row + 2 * i, 2);
            out.push_back(v);
        }
    }
    return out;
}

class PreviewGeneratorRoadsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sArena.reset(new unsigned char[kArenaSize]); }
    static void TearDownTestSuite() { sArena.reset(); }
    static std::unique_ptr<unsigned char[]> sArena;
};
std::unique_ptr<unsigned char[]> PreviewGeneratorRoadsTest::sArena;

uint16_t Grey(uint32_t, uint32_t) { return 3000; }

}  // namespace

TEST_F(PreviewGeneratorRoadsTest, RequiredLinesFollowTheDecimation) {
    CPreviewGenerator gen;
    const LineTable every = gen.GetRequiredLinesTable(SRegion{3, 0, 10, 10}, 1.0f, false);
    EXPECT_EQ(every.mLines, (std::vector<uint32_t>{2, 4, 6, 8, 10, 12}));
    EXPECT_FALSE(every.mSubsampled);
    const LineTable quarter = gen.GetRequiredLinesTable(SRegion{3, 0, 10, 10}, 0.25f, false);
    EXPECT_EQ(quarter.mLines, (std::vector<uint32_t>{2, 6, 10}));
    EXPECT_TRUE(quarter.mSubsampled);
    const LineTable full = gen.GetRequiredLinesTable(SRegion{3, 0, 10, 10}, 0.25f, true);
    EXPECT_EQ(full.mLines.size(), 6u);
    EXPECT_FALSE(full.mSubsampled);
    EXPECT_TRUE(gen.GetRequiredLinesTable(SRegion{3, 0, 10, 0}, 1.0f, true).mLines.empty());
}

TEST_F(PreviewGeneratorRoadsTest, DecodedFrameHoldsTheWrittenSamples) {
    Road road(sArena.get(), kArenaSize, [](uint32_t x, uint32_t y) { return uint16_t(1000 + 10 * y + x); });
    ASSERT_TRUE(road.Ready());
    ThreadPool pool("Decode", 2);
    Settings s = RunSettings(road.Gen(), 1.0, 2);
    DecodeSettings d = road.Decode();
    d.m_WholeFrame = 1;
    CImageBuffer frame;
    bool abort = false;
    StdoutCapture quiet;
    ASSERT_TRUE(road.Gen().DecodeBayerBuffer(road.Lines(), &frame, &d, &s, pool, &abort));
    quiet.Finish();
    EXPECT_EQ(d.m_Region, (SRegion{0, 0, int32_t(kW), int32_t(kH)}));
    EXPECT_EQ(d.m_EngineScale, 1.0f);
    ASSERT_EQ(frame.GetWidth(), int32_t(kW));
    ASSERT_EQ(frame.GetHeight(), int32_t(kH));
    EXPECT_EQ(frame.GetPixelFormat(), ePixelFormat_Bayer16);
    for (uint32_t y : {0u, 5u, 23u})
        for (uint32_t x : {0u, 17u, 39u}) {
            uint16_t v = 0;
            std::memcpy(&v, frame.GetDataPtr() + y * frame.GetStride() + 2 * x, 2);
            EXPECT_EQ(v, 1000 + 10 * y + x) << x << "," << y;
        }
}

TEST_F(PreviewGeneratorRoadsTest, FullPathRegionGrowsByThePaddingInsideTheFrame) {
    Road road(sArena.get(), kArenaSize, Grey);
    ASSERT_TRUE(road.Ready());
    ThreadPool pool("Decode", 2);
    Settings s = RunSettings(road.Gen(), 1.0, 2);
    DecodeSettings d = road.Decode();
    CImageBuffer frame;
    bool abort = false;
    StdoutCapture quiet;
    ASSERT_TRUE(road.Gen().DecodeBayerBuffer(road.Lines(), &frame, &d, &s, pool, &abort));
    quiet.Finish();
    // The active area grown by any padding, limited to the frame.
    EXPECT_GE(d.m_Region.top, 0);
    EXPECT_GE(d.m_Region.left, 0);
    EXPECT_LE(d.m_Region.top, int32_t(kT));
    EXPECT_LE(d.m_Region.left, int32_t(kL));
    EXPECT_LE(d.m_Region.top + d.m_Region.height, int32_t(kH));
    EXPECT_LE(d.m_Region.left + d.m_Region.width, int32_t(kW));
    EXPECT_GE(d.m_Region.top + d.m_Region.height, int32_t(kT + kAH));
    EXPECT_GE(d.m_Region.left + d.m_Region.width, int32_t(kL + kAW));

    // Clarity needs the pyramid, hence the whole frame.
    Settings clarity = RunSettings(road.Gen(), 1.0, 2);
    clarity.mClarity = 0.3f;
    DecodeSettings whole = road.Decode();
    StdoutCapture again;
    ASSERT_TRUE(road.Gen().DecodeBayerBuffer(road.Lines(), &frame, &whole, &clarity, pool, &abort));
    again.Finish();
    EXPECT_EQ(whole.m_Region, (SRegion{0, 0, int32_t(kW), int32_t(kH)}));
}

TEST_F(PreviewGeneratorRoadsTest, FlatGreyGivesAFlatOutputOfTheGeometrySize) {
    struct Case {
        double scale;
        int32_t converter;
        int32_t width, height, channels, bytes;
    };
    const Case cases[] = {
        {1.0, 2, 32, 16, 3, 1},
        {1.0, 3, 32, 16, 3, 2},
        {0.5, 2, 16, 8, 3, 1},
        {0.5, 3, 16, 8, 3, 2},
    };
    Road road(sArena.get(), kArenaSize, Grey);
    ASSERT_TRUE(road.Ready());
    ThreadPool one("One", 1), eight("Eight", 8);
    for (const Case& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + " converter " + std::to_string(c.converter));
        std::vector<uint32_t> results[2];
        ThreadPool* pools[2] = {&one, &eight};
        for (int k = 0; k < 2; ++k) {
            Settings s = RunSettings(road.Gen(), c.scale, c.converter);
            DecodeSettings d = road.Decode();
            CImageBuffer frame, out, mask;
            bool abort = false;
            StdoutCapture quiet;
            ASSERT_TRUE(road.Gen().DecodeBayerBuffer(road.Lines(), &frame, &d, &s, *pools[k], &abort));
            ASSERT_TRUE(road.Gen().ProcessBayerBuffer(&frame, &out, &mask, &s, *pools[k], &abort));
            const std::string printed = quiet.Finish();
            EXPECT_NE(printed.find("ProcessPreview : "), std::string::npos);
            EXPECT_EQ(out.GetInnerWidth(), c.width);
            EXPECT_EQ(out.GetInnerHeight(), c.height);
            EXPECT_EQ(out.GetPixelChannels(), c.channels);
            EXPECT_EQ(out.GetPixelByteSize(), c.channels * c.bytes);
            EXPECT_EQ(mask.GetInnerWidth(), c.width);
            EXPECT_EQ(mask.GetInnerHeight(), c.height);
            EXPECT_NEAR(road.Gen().GetLastScale(), c.scale <= 0.5 ? c.scale : 1.0, 1e-6);
            results[k] = Samples(out);
            ASSERT_FALSE(results[k].empty());
            // Flat: every channel holds one value within rounding.
            for (int ch = 0; ch < c.channels; ++ch) {
                uint32_t lo = 0xFFFFFFFF, hi = 0;
                for (size_t i = size_t(ch); i < results[k].size(); i += size_t(c.channels)) {
                    lo = std::min(lo, results[k][i]);
                    hi = std::max(hi, results[k][i]);
                }
                EXPECT_LE(hi - lo, 1u) << "channel " << ch;
            }
        }
        EXPECT_EQ(results[0], results[1]);
    }
}

TEST_F(PreviewGeneratorRoadsTest, RefusedRunsAnswerFalse) {
    ThreadPool pool("Refuse", 2);
    bool abort = false;
    CImageBuffer frame, out, mask;
    StdoutCapture quiet;
    {
        // No capture set.
        CPreviewGenerator gen(sArena.get(), kArenaSize);
        Settings s = RunSettings(gen, 1.0, 2);
        DecodeSettings d;
        CompressedLines lines;
        IC_RGB32F gains{0.0f, 0.0f, 0.0f};
        EXPECT_FALSE(gen.DecodeBayerBuffer(lines, &frame, &d, &s, pool, &abort));
        EXPECT_FALSE(gen.ProcessBayerBuffer(&frame, &out, &mask, &s, pool, &abort));
        EXPECT_FALSE(gen.PickWhiteBalance(lines, Point2D{10, 10}, 2, &gains, pool, &abort));
        EXPECT_EQ(gains.G, 0.0f);
    }
    {
        // An arena too small to leave a work arena.
        Road road(sArena.get(), 148 * kMiB, Grey);
        Settings s = RunSettings(road.Gen(), 1.0, 2);
        DecodeSettings d = road.Decode();
        EXPECT_FALSE(road.Gen().DecodeBayerBuffer(road.Lines(), &frame, &d, &s, pool, &abort));
        EXPECT_EQ(frame.GetDataPtr(), nullptr);
    }
    Road road(sArena.get(), kArenaSize, Grey);
    ASSERT_TRUE(road.Ready());
    Settings s = RunSettings(road.Gen(), 1.0, 2);
    DecodeSettings d = road.Decode();
    ASSERT_TRUE(road.Gen().DecodeBayerBuffer(road.Lines(), &frame, &d, &s, pool, &abort));
    {
        // Settings that cannot be processed leave the images untouched.
        Settings empty = RunSettings(road.Gen(), 1.0, 2);
        empty.mGeometry.mCrop = SRegion{0, 0, 0, 0};
        empty.mGeometry.mRawWidth = 0.0f;
        CImageBuffer o, m;
        EXPECT_FALSE(road.Gen().ProcessBayerBuffer(&frame, &o, &m, &empty, pool, &abort));
        EXPECT_EQ(o.GetDataPtr(), nullptr);
        EXPECT_EQ(m.GetDataPtr(), nullptr);
    }
    // No mask image.
    EXPECT_FALSE(road.Gen().ProcessBayerBuffer(&frame, &out, nullptr, &s, pool, &abort));
    // An aborted run does not claim a finished image.
    abort = true;
    EXPECT_FALSE(road.Gen().ProcessBayerBuffer(&frame, &out, &mask, &s, pool, &abort));
    const std::string printed = quiet.Finish();
    EXPECT_EQ(printed.find("ProcessPreview : "), std::string::npos);
}

TEST_F(PreviewGeneratorRoadsTest, PickedWhiteBalanceMakesTheSpotGrey) {
    // Red, green and blue of the quads (row-major 2 x 2 pattern, red at the
    // active area's even rows and columns) above the black level.
    const auto quads = [](uint16_t red, uint16_t green, uint16_t blue) {
        return [=](uint32_t x, uint32_t y) -> uint16_t {
            const bool evenRow = ((y - kT) & 1) == 0, evenCol = ((x - kL) & 1) == 0;
            const uint16_t v = evenRow && evenCol ? red : (!evenRow && !evenCol ? blue : green);
            return uint16_t(kBlack + v);
        };
    };
    struct Case {
        const char* name;
        SampleFn sample;
        Point2D point;
        int radius;
        IC_RGB32F expected;
    };
    const Case cases[] = {
        {"centre", quads(1000, 2000, 500), Point2D{16.0, 8.0}, 2, {2.0f, 1.0f, 4.0f}},
        {"right edge", quads(1000, 2000, 500), Point2D{31.4, 2.5}, 4, {2.0f, 1.0f, 4.0f}},
        {"red at black", quads(0, 800, 400), Point2D{5.0, 5.0}, 1, {800.0f * 4, 1.0f, 2.0f}},
    };
    ThreadPool pool("Pick", 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Road road(sArena.get(), kArenaSize, c.sample);
        ASSERT_TRUE(road.Ready());
        IC_RGB32F gains{0.0f, 0.0f, 0.0f};
        bool abort = false;
        StdoutCapture quiet;
        ASSERT_TRUE(road.Gen().PickWhiteBalance(road.Lines(), c.point, c.radius, &gains, pool, &abort));
        quiet.Finish();
        EXPECT_FLOAT_EQ(gains.R, c.expected.R);
        EXPECT_FLOAT_EQ(gains.G, c.expected.G);
        EXPECT_FLOAT_EQ(gains.B, c.expected.B);
    }
}

TEST_F(PreviewGeneratorRoadsTest, PickRefusesAWindowBeyondTheActiveAreaAndAnAbort) {
    Road road(sArena.get(), kArenaSize, Grey);
    ASSERT_TRUE(road.Ready());
    ThreadPool pool("Pick", 2);
    IC_RGB32F gains{0.0f, 0.0f, 0.0f};
    bool abort = false;
    StdoutCapture quiet;
    // 2 x 8 + 2 = 18 rows do not fit the 16 active rows.
    EXPECT_FALSE(road.Gen().PickWhiteBalance(road.Lines(), Point2D{16, 8}, 8, &gains, pool, &abort));
    EXPECT_FALSE(road.Gen().PickWhiteBalance(road.Lines(), Point2D{16, 8}, -1, &gains, pool, &abort));
    abort = true;
    EXPECT_FALSE(road.Gen().PickWhiteBalance(road.Lines(), Point2D{16, 8}, 2, &gains, pool, &abort));
    EXPECT_EQ(gains.G, 0.0f);
}

TEST_F(PreviewGeneratorRoadsTest, ChainRunsAtOneUnlessTheProxyPathApplies) {
    Road road(sArena.get(), kArenaSize, Grey);
    ASSERT_TRUE(road.Ready());
    ThreadPool pool("Scale", 2);
    struct Case {
        float scale;
        float returned;
    };
    const Case cases[] = {{0.75f, 1.0f}, {1.0005f, 1.0f}, {1.0f, 1.0f}, {0.4f, 0.4f}, {0.5f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale));
        Settings s = RunSettings(road.Gen(), 1.0, 2);
        DecodeSettings d = road.Decode();
        d.m_WholeFrame = 1;
        CImageBuffer frame;
        bool abort = false;
        StdoutCapture quiet;
        ASSERT_TRUE(road.Gen().DecodeBayerBuffer(road.Lines(), &frame, &d, &s, pool, &abort));
        ASSERT_TRUE(road.Gen().ValidateSettings(&s));
        s.mScale = c.scale;
        CImageBuffer input;
        input.SetReference(int32_t(kAW), int32_t(kAH), ePixelFormat_Bayer16, frame.GetStride(),
                           frame.GetDataPtr() + kT * frame.GetStride() + 2 * kL, false);
        CImageBuffer output;
        SRegion region{};
        // The run's memory lies behind the decoded frame.
        const uint64_t behind = 64 * 1024;
        const float scale =
            road.Gen().ProcessBuffer(&input, &output, nullptr, nullptr, &s, pool, &abort, nullptr,
                                     road.Gen().GetWorkArena() + behind, road.Gen().GetWorkArenaSize() - behind, region);
        quiet.Finish();
        EXPECT_FLOAT_EQ(scale, c.returned);
        EXPECT_EQ(s.mScale, c.scale);  // restored after a run at 1
        EXPECT_NE(output.GetDataPtr(), nullptr);
        EXPECT_GT(region.width, 0);
    }
}

TEST_F(PreviewGeneratorRoadsTest, PyramidIsBuiltOnlyWhenNeededAndThenReused) {
    Road road(sArena.get(), kArenaSize, Grey);
    ASSERT_TRUE(road.Ready());
    ThreadPool pool("Pyramid", 2);
    Settings s = RunSettings(road.Gen(), 1.0, 2);
    DecodeSettings d = road.Decode();
    d.m_WholeFrame = 1;
    CImageBuffer frame;
    bool abort = false;
    StdoutCapture quiet;
    ASSERT_TRUE(road.Gen().DecodeBayerBuffer(road.Lines(), &frame, &d, &s, pool, &abort));
    unsigned char* arena = road.Gen().GetWorkArena() + 64 * 1024;
    const unsigned long size = (unsigned long)(road.Gen().GetWorkArenaSize() - 64 * 1024);

    EXPECT_EQ(road.Gen().FetchingCache(&frame, &s, pool, &abort, arena, size), nullptr);
    EXPECT_EQ(road.Gen().GetPyramidCache().GetItemCount(), 0u);

    s.mClarity = 0.3f;
    s.mBuildPyramid = true;
    CPyramidCacheItem* first = road.Gen().FetchingCache(&frame, &s, pool, &abort, arena, size);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->IsBuilt());
    EXPECT_FALSE(s.mBuildPyramid);
    // Scale 1 builds level 0 at half the active width.
    EXPECT_EQ(first->GetLevel(0)->GetInnerWidth(), int32_t(kAW / 2));
    const uint64_t used = first->GetUsedDataSize();

    s.mBuildPyramid = true;
    CPyramidCacheItem* second = road.Gen().FetchingCache(&frame, &s, pool, &abort, arena, size);
    quiet.Finish();
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->GetUsedDataSize(), used);
    EXPECT_FALSE(s.mBuildPyramid);
    EXPECT_EQ(road.Gen().GetPyramidCache().GetItemCount(), 1u);
}

TEST_F(PreviewGeneratorRoadsTest, RawHistogramCountsOnlyWhenRequested) {
    Road road(sArena.get(), kArenaSize, Grey);
    ASSERT_TRUE(road.Ready());
    ThreadPool pool("Histogram", 2);
    Settings s = RunSettings(road.Gen(), 1.0, 2);
    std::vector<uint16_t> samples(8 * 4, 3000);
    CImageBuffer view;
    view.SetReference(8, 4, ePixelFormat_Bayer16, 16, reinterpret_cast<unsigned char*>(samples.data()), false);
    bool abort = false;
    EXPECT_TRUE(road.Gen().ComputeRawHistogram(&view, &s, pool, &abort));
    EXPECT_TRUE(s.mHistograms.empty());

    auto histogram = std::make_shared<ICEHistogram>(256);
    s.mHistograms[HistogramStageRaw] = histogram;
    s.mBlackLevel = 1000;
    EXPECT_TRUE(road.Gen().ComputeRawHistogram(&view, &s, pool, &abort));
    EXPECT_EQ(histogram->GetType(), ICEHistogramTypeBayer);
    // 3000 - 1000 = 2000 lands in bin 2000 x 256 / 65536 = 7 of every
    // channel, eight samples each.
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(histogram->GetCount(ch, 7), 8u) << ch;
    uint64_t total = 0;
    for (uint32_t count : histogram->GetCounts()) total += count;
    EXPECT_EQ(total, 32u);
}

// --- failures reach the caller ----------------------------------------------------

namespace {

// The arena sizes a road's chain runs print: "Memused: used  size" for each
// run, in the order they ran.
std::vector<std::pair<uint64_t, uint64_t>> RunBudgets(const std::string& log) {
    std::vector<std::pair<uint64_t, uint64_t>> budgets;
    for (size_t at = log.find("Memused: "); at != std::string::npos; at = log.find("Memused: ", at + 1)) {
        size_t end = 0;
        const uint64_t used = std::stoull(log.substr(at + 9), &end);
        const uint64_t size = std::stoull(log.substr(at + 9 + end));
        budgets.emplace_back(used, size);
    }
    return budgets;
}

// Decodes and processes on a fresh front object over `arenaSize` bytes of
// the shared arena; returns the road's answer and what it printed.
struct RoadRun {
    bool decoded = false;
    bool processed = false;
    std::string log;
    std::vector<uint32_t> output, mask;
};

RoadRun DecodeAndProcess(unsigned char* arena, uint64_t arenaSize, const std::function<void(Settings&)>& setup,
                         unsigned threads, unsigned char fill = 0,
                         const CPreviewGenerator::OutputBlockHook& outputBlock = {}, const SampleFn& sample = Grey) {
    RoadRun run;
    Road road(arena, arenaSize, sample);
    if (!road.Ready()) return run;
    // Whatever a work arena held before must never show in a result.
    std::memset(road.Gen().GetWorkArena(), fill, road.Gen().GetWorkArenaSize());
    ThreadPool pool("FailRoad", threads);
    Settings s = RunSettings(road.Gen(), 1.0, 3);
    if (setup) setup(s);
    DecodeSettings d = road.Decode();
    d.m_WholeFrame = 1;
    CImageBuffer frame, out, mask;
    bool abort = false;
    StdoutCapture capture;
    run.decoded = road.Gen().DecodeBayerBuffer(road.Lines(), &frame, &d, &s, pool, &abort);
    if (run.decoded)
        run.processed = road.Gen().ProcessBayerBuffer(&frame, &out, &mask, &s, pool, &abort, outputBlock);
    run.log = capture.Finish();
    if (run.processed) {
        run.output = Samples(out);
        run.mask = Samples(mask);
    }
    return run;
}

// A valid calibration with a small pincushion (h 0.01 mm, c 50 mm, k1 5e-4).
GeometricCorrection SmallDistortion() {
    GeometricCorrection c;
    c.h = 0.01;
    c.c = 50.0;
    c.k1 = 0.0005;
    return c;
}

}  // namespace

TEST_F(PreviewGeneratorRoadsTest, RunThatCannotFinishAnswersFalse) {
    // The room the road's run needs, from a run with room to spare.
    const RoadRun roomy = DecodeAndProcess(sArena.get(), kArenaSize, nullptr, 2);
    ASSERT_TRUE(roomy.processed) << roomy.log;
    const auto budgets = RunBudgets(roomy.log);
    ASSERT_EQ(budgets.size(), 1u) << roomy.log;
    // Exactly the run's images and no scratch: colour management cannot
    // work its lines, and the road says the run could not finish.
    const uint64_t bare = kArenaSize - (budgets[0].second - budgets[0].first);
    const RoadRun failed = DecodeAndProcess(sArena.get(), bare, nullptr, 2);
    ASSERT_TRUE(failed.decoded) << failed.log;
    EXPECT_FALSE(failed.processed);
    EXPECT_NE(failed.log.find("Color management: out of memory\n"), std::string::npos) << failed.log;
    EXPECT_NE(failed.log.find("ProcessBayerBuffer: the processing run could not finish\n"), std::string::npos)
        << failed.log;
    EXPECT_EQ(failed.log.find("ProcessPreview : "), std::string::npos) << failed.log;
}

TEST_F(PreviewGeneratorRoadsTest, PyramidThatCannotBeBuiltAnswersFalse) {
    // The decoded frame, copied out of the work arena, so that a second
    // front object can give its runs the whole of a small work arena.
    std::vector<uint16_t> samples;
    int32_t width = 0, height = 0;
    {
        Road road(sArena.get(), kArenaSize, Grey);
        ASSERT_TRUE(road.Ready());
        ThreadPool pool("Pyramid", 2);
        Settings s = RunSettings(road.Gen(), 1.0, 3);
        DecodeSettings d = road.Decode();
        d.m_WholeFrame = 1;
        CImageBuffer frame;
        bool abort = false;
        StdoutCapture quiet;
        ASSERT_TRUE(road.Gen().DecodeBayerBuffer(road.Lines(), &frame, &d, &s, pool, &abort));
        width = frame.GetWidth();
        height = frame.GetHeight();
        for (int32_t y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint16_t*>(frame.GetDataPtr() + int64_t(y) * frame.GetStride());
            samples.insert(samples.end(), row, row + width);
        }
    }
    auto process = [&](uint64_t arenaSize, std::string& log) {
        std::unique_ptr<unsigned char[]> arena(new unsigned char[arenaSize]);
        Road road(arena.get(), arenaSize, Grey);
        EXPECT_TRUE(road.Ready());
        ThreadPool pool("Pyramid", 2);
        Settings s = RunSettings(road.Gen(), 1.0, 3);
        s.mClarity = 0.4f;
        CImageBuffer frame, out, mask;
        frame.SetReference(width, height, ePixelFormat_Bayer16, width * 2,
                           reinterpret_cast<unsigned char*>(samples.data()), false);
        bool abort = false;
        StdoutCapture capture;
        const bool processed = road.Gen().ProcessBayerBuffer(&frame, &out, &mask, &s, pool, &abort);
        log = capture.Finish();
        return processed;
    };
    std::string log;
    ASSERT_TRUE(process(kArenaSize, log)) << log;
    const auto budgets = RunBudgets(log);
    // The pyramid's proxy run first, then the chain run.
    ASSERT_EQ(budgets.size(), 2u) << log;
    // A work arena of exactly the proxy run's images: no scratch for the
    // proxy, so no pyramid, so no clarity.
    EXPECT_FALSE(process(148 * kMiB + budgets[0].first, log));
    EXPECT_NE(log.find("CImgOpCreateBaseProxy:: out of memory\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ProcessBayerBuffer: the pyramid could not be built\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("ProcessPreview : "), std::string::npos) << log;
}

TEST_F(PreviewGeneratorRoadsTest, LensCorrectionWithoutItsDistortionTableAnswersFalse) {
    // k0 1e6 throws the corrected image far beyond any table the model
    // agrees to build (clip mode 1 keeps the whole corrected image).
    const RoadRun failed = DecodeAndProcess(sArena.get(), kArenaSize,
                                            [](Settings& s) {
                                                s.mGeometry.mCorrection = SmallDistortion();
                                                s.mGeometry.mCorrection.k0 = 1e6;
                                                s.mGeometry.mCanvasClip = 1;
                                            },
                                            2);
    ASSERT_TRUE(failed.decoded) << failed.log;
    EXPECT_FALSE(failed.processed);
    EXPECT_NE(failed.log.find("Resampling: no distortion table for the lens correction\n"), std::string::npos)
        << failed.log;
    EXPECT_EQ(failed.log.find("ProcessPreview : "), std::string::npos) << failed.log;
}

TEST_F(PreviewGeneratorRoadsTest, GenericResamplingWritesEveryPixelAndMaskByte) {
    // A turn by 7 degrees and a lens correction both take the generic path.
    // Each run starts on a work arena of other leftovers; the output and the
    // mask must not change with them, nor with the worker count.
    struct Case {
        const char* name;
        std::function<void(Settings&)> setup;
    };
    const Case cases[] = {
        {"rotation 7", [](Settings& s) { s.mGeometry.mRotation = 7.0f; }},
        {"lens distortion", [](Settings& s) { s.mGeometry.mCorrection = SmallDistortion(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RoadRun reference = DecodeAndProcess(sArena.get(), kArenaSize, c.setup, 1, 0x00);
        ASSERT_TRUE(reference.processed) << reference.log;
        ASSERT_FALSE(reference.output.empty());
        EXPECT_EQ(reference.mask.size() * 3, reference.output.size());
        const unsigned workers[] = {2, 3, 8};
        for (unsigned threads : workers) {
            const RoadRun run = DecodeAndProcess(sArena.get(), kArenaSize, c.setup, threads, uint8_t(0xA5 + threads));
            ASSERT_TRUE(run.processed) << run.log;
            EXPECT_EQ(run.output, reference.output) << threads << " workers";
            EXPECT_EQ(run.mask, reference.mask) << threads << " workers";
        }
        // Leftovers of all ones: a byte no run writes would read 0xFF.
        const RoadRun ones = DecodeAndProcess(sArena.get(), kArenaSize, c.setup, 2, 0xFF);
        ASSERT_TRUE(ones.processed) << ones.log;
        EXPECT_EQ(ones.output, reference.output);
        EXPECT_EQ(ones.mask, reference.mask);
    }
}

TEST_F(PreviewGeneratorRoadsTest, OutputInTheCallersBlockEqualsTheArenaOutput) {
    // The fast and the generic resampling both write the caller's block; a
    // guard behind the output shows that nothing is written past it.
    struct Case {
        const char* name;
        std::function<void(Settings&)> setup;
    };
    const Case cases[] = {
        {"scale 1", nullptr},
        // Without the style's sharpening the chain swaps once less: the
        // run's result lies in the other float image.
        {"scale 1 unsharpened", [](Settings& s) { s.mSharpenAmount = 0.0f; }},
        // 224 x 112: more than the room the run's result leaves free in
        // front of it.
        {"scale 7", [](Settings& s) { s.mGeometry.mOutputScale = 7.0; }},
        {"rotation 7", [](Settings& s) { s.mGeometry.mRotation = 7.0f; }},
        // The generic resampling reads its source anywhere: a destination
        // overlapping the run's result would show.
        {"rotation 7 unsharpened",
         [](Settings& s) {
             s.mGeometry.mRotation = 7.0f;
             s.mSharpenAmount = 0.0f;
         }},
    };
    constexpr unsigned char kGuard = 0xCD;
    constexpr size_t kGuardBytes = 64;
    // Texture, so that a row or a pixel out of place shows.
    const SampleFn textured = [](uint32_t x, uint32_t y) {
        return uint16_t(kBlack + 400 + (x * 37 + y * 91) % 1500 + ((x + y) & 1) * 300);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RoadRun reference = DecodeAndProcess(sArena.get(), kArenaSize, c.setup, 2, 0, {}, textured);
        ASSERT_TRUE(reference.processed) << reference.log;
        std::vector<unsigned char> block;
        int calls = 0;
        int32_t width = 0, height = 0;
        EPixelFormat format = ePixelFormat_Gray8;
        const auto place = [&](int32_t w, int32_t h, EPixelFormat f) {
            ++calls;
            width = w;
            height = h;
            format = f;
            block.assign(size_t(w) * size_t(h) * size_t(CImageBuffer::GetPixelByteSize(f)) + kGuardBytes, kGuard);
            return block.data();
        };
        const RoadRun placed = DecodeAndProcess(sArena.get(), kArenaSize, c.setup, 3, 0x5A, place, textured);
        ASSERT_TRUE(placed.processed) << placed.log;
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(format, ePixelFormat_RGB16);
        // 16-bit RGB: three samples a pixel.
        EXPECT_EQ(size_t(width) * size_t(height) * 3, reference.output.size());
        EXPECT_EQ(placed.output, reference.output);
        EXPECT_EQ(placed.mask, reference.mask);
        // The caller's block holds the output's packed rows, then the guard.
        std::vector<uint32_t> packed(reference.output.size());
        for (size_t i = 0; i < packed.size(); ++i) {
            uint16_t v;
            std::memcpy(&v, block.data() + 2 * i, 2);
            packed[i] = v;
        }
        EXPECT_EQ(packed, reference.output);
        EXPECT_EQ(std::count(block.end() - kGuardBytes, block.end(), kGuard), std::ptrdiff_t(kGuardBytes));
    }
}

TEST_F(PreviewGeneratorRoadsTest, OutputBlockRefusedOrNeverAskedForAnswersFalse) {
    int calls = 0;
    const auto refuse = [&](int32_t, int32_t, EPixelFormat) -> unsigned char* {
        ++calls;
        return nullptr;
    };
    const RoadRun refused = DecodeAndProcess(sArena.get(), kArenaSize, nullptr, 2, 0, refuse);
    ASSERT_TRUE(refused.decoded) << refused.log;
    EXPECT_FALSE(refused.processed);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(refused.log.find("ProcessBayerBuffer: no memory for the output\n"), std::string::npos) << refused.log;

    // A lens correction that cannot be done fails before the caller is
    // asked for memory.
    calls = 0;
    const RoadRun uncorrectable = DecodeAndProcess(sArena.get(), kArenaSize,
                                                   [](Settings& s) {
                                                       s.mGeometry.mCorrection = SmallDistortion();
                                                       s.mGeometry.mCorrection.k0 = 1e6;
                                                       s.mGeometry.mCanvasClip = 1;
                                                   },
                                                   2, 0, refuse);
    ASSERT_TRUE(uncorrectable.decoded) << uncorrectable.log;
    EXPECT_FALSE(uncorrectable.processed);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(uncorrectable.log.find("ProcessPreview : "), std::string::npos) << uncorrectable.log;
}

TEST_F(PreviewGeneratorRoadsTest, ResampledOutputAtScaleOneTakesNoRoomBeyondTheRunsImages) {
    // The run's result lies in one of its float images; the resampled
    // output and mask go into what the run no longer needs, so a colour run
    // asks no more of the work arena than the run's own images (and its
    // scratch). Both places of the result: with and without the swap of the
    // style's sharpening.
    for (const bool sharpened : {true, false}) {
        SCOPED_TRACE(sharpened ? "sharpened" : "unsharpened");
        Road road(sArena.get(), kArenaSize, Grey);
        ASSERT_TRUE(road.Ready());
        ThreadPool pool("Behind", 2);
        Settings s = RunSettings(road.Gen(), 1.0, 3);
        if (!sharpened) s.mSharpenAmount = 0.0f;
        DecodeSettings d = road.Decode();
        CImageBuffer frame, out, mask;
        bool abort = false;
        StdoutCapture capture;
        ASSERT_TRUE(road.Gen().DecodeBayerBuffer(road.Lines(), &frame, &d, &s, pool, &abort));
        ASSERT_TRUE(road.Gen().ProcessBayerBuffer(&frame, &out, &mask, &s, pool, &abort));
        const std::string log = capture.Finish();
        const auto budgets = RunBudgets(log);
        ASSERT_EQ(budgets.size(), 1u) << log;

        // The run's images start at the first 256-byte step of the work
        // arena behind the decoded frame.
        unsigned char* const work = road.Gen().GetWorkArena();
        const uint64_t frameEnd = uint64_t(frame.GetDataPtr() - work) + uint64_t(frame.GetStride()) * frame.GetHeight();
        unsigned char* const runStart = work + (frameEnd + 255) / 256 * 256;
        const uint64_t outBytes = uint64_t(kAW) * kAH * 6, maskBytes = uint64_t(kAW) * kAH;
        ASSERT_EQ(out.GetInnerWidth(), int32_t(kAW));
        EXPECT_GE(out.GetDataPtr(), runStart);
        EXPECT_EQ(mask.GetDataPtr(), out.GetDataPtr() + outBytes);
        EXPECT_LE(out.GetDataPtr() + outBytes + maskBytes, runStart + budgets[0].first);
        for (uint32_t v : Samples(mask)) ASSERT_EQ(v, 0u);
    }
}
