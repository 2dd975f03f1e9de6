// The chain runner's band split, scratch shares, abort handling, in-place
// cases and the proxy's bordered output, observed through probe operations
// that record what each job is handed.
#include "engine/core/ChainRunnerBands.h"
#include "engine/core/OperationChain.h"
#include "engine/core/RawProcessor.h"

#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/Settings.h"
#include "engine/ops/bayer/ImgOpCreateBaseProxy.h"
#include "runtime/ThreadPool.h"
#include "support/StdoutCapture.h"

#include "RunnerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

// --- pure band arithmetic ----------------------------------------------------

struct BandCase {
    int32_t rows;        // destination rows D
    int32_t regionRows;  // rows of the operation's absolute region
    int32_t tile;        // mini-tile height
    uint32_t threads;
    // Expected band height in rows; every case expects a multiple of 8.
    int32_t band;
    // Expected number of tasks; this may include an empty trailing task, as in the 128-row case.
    int32_t tasks;
};

// The expected values follow the hand formula spelled out in the runner test below, band =
// max(ceil(rows / threads), tile) rounded up to 8. The extra cases pin the edges: zero rows still
// give an 8-row band, and zero threads behave as one. {51, 201} takes its task count from the 201
// region rows (201 / 128 + 1 = 2). {100, 0} still gets two tasks because one 64-row band cannot
// cover 100 rows.
TEST(ChainRunnerBands, BandAndTaskCountsByHand) {
    const BandCase cases[] = {
        {100, 100, 64, 4, 64, 2},        // ceil(100/4) = 25 < 64; 100/64 + 1 = 2
        {1000, 1000, 64, 8, 128, 8},     // 125 -> 128
        {1000, 1000, 64, 3, 336, 3},     // 334 -> 336
        {128, 128, 64, 4, 64, 3},        // 128/64 + 1 = 3, the third task is empty
        {130, 130, 0, 4, 40, 4},         // 33 -> 40
        {50, 50, 10240, 8, 10240, 1},    // one tile holds everything
        {8, 8, 0, 1, 8, 1},
        {0, 0, 0, 4, 8, 1},              // never a zero band
        {51, 201, 128, 8, 128, 2},       // proxy: region in source rows
        {100, 0, 64, 4, 64, 2},          // a short region still covers the destination
        {1000, 1000, 64, 0, 1000, 1},    // no worker count counts as one
    };
    for (const BandCase& c : cases) {
        const SBandPlan plan = PlanBands(c.rows, c.regionRows, c.tile, c.threads);
        EXPECT_EQ(plan.band, c.band) << c.rows << " rows, " << c.threads << " threads, tile " << c.tile;
        EXPECT_EQ(plan.tasks, c.tasks) << c.rows << " rows, " << c.threads << " threads, tile " << c.tile;
        // Whatever the split, the bands must cover every destination row; the product is taken in
        // 64 bits so it cannot overflow.
        EXPECT_GE(int64_t(plan.band) * plan.tasks, c.rows);
    }
}

// Each task's scratch share is the byte count divided by the task count and rounded down to 32. So
// 1000 / 3 = 333 gives 320, and fewer than 32 bytes gives nothing. A task count of 0 acts as 1
// (100 gives 96).
TEST(ChainRunnerBands, ScratchSharesAreMultiplesOf32) {
    EXPECT_EQ(ScratchPerTask(1000, 3), 320u);  // 333 -> 320
    EXPECT_EQ(ScratchPerTask(1024, 2), 512u);
    EXPECT_EQ(ScratchPerTask(31, 1), 0u);
    EXPECT_EQ(ScratchPerTask(100, 0), 96u);
}

// Reflection repeats the edge sample, so -1 maps to 0 and n maps to n - 1; the pattern then
// repeats every 2n positions.
TEST(ChainRunnerBands, MirrorIndexReflectsAboutTheEdges) {
    struct Case {
        int64_t x;
        int32_t n;
        int32_t expected;
    };
    const Case cases[] = {
        {-1, 5, 0}, {-2, 5, 1}, {-5, 5, 4}, {5, 5, 4}, {6, 5, 3}, {0, 5, 0}, {4, 5, 4},
        // Margins wider than the image keep reflecting: for n = 2 the
        // sequence runs ... 1 0 | 0 1 | 1 0 | 0 1 ...
        {-3, 2, 1}, {-4, 2, 0}, {2, 2, 1}, {3, 2, 0}, {4, 2, 0}, {5, 2, 1}, {-7, 1, 0}, {9, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MirrorIndex(c.x, c.n), c.expected) << c.x << " in " << c.n;
}

// Reads the three 16-bit samples of an RGB16 pixel at inner coordinates; negative or out-of-range
// x and y reach into the margin.
std::vector<uint16_t> Pixel(const CImageBuffer& image, int32_t x, int32_t y) {
    const auto* p = reinterpret_cast<const uint16_t*>(image.GetInnerTopLeft(x, y));
    return {p[0], p[1], p[2]};
}

TEST(ChainRunnerBands, MirrorBorderFillsTheMarginFromTheInnerArea) {
    CImageBuffer image;
    // A 3 x 2 inner area with a 4-pixel margin, as the loop below reads columns -4 .. 6 and rows
    // -4 .. 5.
    image.SetFormatEx(3, 2, 4, ePixelFormat_RGB16, 32);
    // Pre-fills every pixel with a value no inner pixel holds, so any margin pixel MirrorBorder
    // leaves untouched fails the comparison.
    image.Fill(0xEE);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            auto* p = reinterpret_cast<uint16_t*>(image.GetInnerTopLeft(x, y));
            // Each channel encodes its own coordinates (10 y + x, offset by 100 per channel), so a
            // wrong source pixel or a swapped channel shows up.
            p[0] = uint16_t(10 * y + x);
            p[1] = uint16_t(100 + 10 * y + x);
            p[2] = uint16_t(200 + 10 * y + x);
        }
    // The margin of 4 is wider than both the 3 columns and the 2 rows, so the fill must keep
    // reflecting past the first bounce.
    MirrorBorder(image, 4);
    // Columns -4 .. 6 map to 2 2 1 0 | 0 1 2 | 2 1 0 0; rows -4 .. 5 to
    // 0 1 1 0 | 0 1 | 1 0 0 1.
    const int32_t columnOf[] = {2, 2, 1, 0, 0, 1, 2, 2, 1, 0, 0};
    // For instance, row -4 in an image of 2 rows reflects to 0, matching MirrorIndex(-4, 2) above.
    const int32_t rowOf[] = {0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
    for (int32_t y = -4; y < 6; ++y)
        for (int32_t x = -4; x < 7; ++x) {
            // The tables start at -4, hence the shift by 4; inner pixels map to themselves and
            // must stay unchanged.
            const int32_t sx = columnOf[x + 4], sy = rowOf[y + 4];
            const std::vector<uint16_t> expected = {uint16_t(10 * sy + sx), uint16_t(100 + 10 * sy + sx),
                                                    uint16_t(200 + 10 * sy + sx)};
            EXPECT_EQ(Pixel(image, x, y), expected) << x << ", " << y;
        }
}

// --- probe operations --------------------------------------------------------

struct JobRecord {
    // First destination row of the job, taken from the destination view's inner top offset.
    int32_t top;
    // Rows in the job's band; a band never extends past the destination.
    int32_t rows;
    // Scratch bytes and pointer the runner passed in the job's parameters; the tests check these
    // against an equal per-task share of the arena.
    uint64_t scratchSize;
    uint8_t* scratch;
};

// An operation that records every job it is handed and runs an optional
// action on the job's views.
class Probe : public CImageOperationBase {
public:
    using Action = std::function<void(CImageBuffer& source, CImageBuffer& destination, ProcessParameters*)>;

    // tileHeight is reported as the mini-tile height, padding is applied both horizontally and
    // vertically, inSource is returned by OutputsInSrc, and action runs on each job.
    Probe(std::string name, int32_t tileHeight, EPixelFormat format = ePixelFormat_RGB16, int32_t padding = 0,
          bool inSource = false, Action action = {})
        : mName(std::move(name)), mTileHeight(tileHeight), mFormat(format), mPadding(padding), mInSource(inSource),
          mAction(std::move(action)) {}

    // Only Run_tiled records anything, so the job lists below show only the banded calls.
    void Run(CImageBuffer&, CImageBuffer&, ProcessParameters*) override {}
    void Run_tiled(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override {
        {
            // Jobs run concurrently on pool threads, so the shared record list is appended to
            // under the lock.
            std::lock_guard<std::mutex> lock(mLock);
            mJobs.push_back(JobRecord{destination.GetInnerOffsetTop(), destination.GetInnerHeight(),
                                      parameters->mScratchSize, parameters->mScratch});
        }
        // The action runs outside the lock so that concurrent jobs are not serialized by the
        // probe.
        if (mAction) mAction(source, destination, parameters);
    }
    std::string GetName() override { return mName; }
    bool OutputsInSrc() override { return mInSource; }
    void GetPadding(int& horizontal, int& vertical) override {
        horizontal = mPadding;
        vertical = mPadding;
    }
    // The width is fixed at 64; a height of 0 leaves the band size to the per-thread share alone.
    SRegion GetMiniTileSize() override { return SRegion{0, 0, 64, mTileHeight}; }
    EPixelFormat GetOutputFormat() override { return mFormat; }

    // Returns a copy sorted by top row, since pool threads finish in no fixed order; the sorted
    // list lines up with bands 0, 1, 2, …
    std::vector<JobRecord> Jobs() {
        std::lock_guard<std::mutex> lock(mLock);
        std::vector<JobRecord> jobs = mJobs;
        std::sort(jobs.begin(), jobs.end(), [](const JobRecord& a, const JobRecord& b) { return a.top < b.top; });
        return jobs;
    }

private:
    std::string mName;
    int32_t mTileHeight;
    EPixelFormat mFormat;
    int32_t mPadding;
    bool mInSource;
    Action mAction;
    std::mutex mLock;
    std::vector<JobRecord> mJobs;
};

void FillRows(CImageBuffer& image, uint16_t value) {
    // Number of 16-bit samples in a row's inner part, e.g. 20 RGB16 pixels × 6 bytes / 2 = 60;
    // margins are left alone.
    const int32_t samples = image.GetInnerWidth() * image.GetPixelByteSize() / 2;
    for (int32_t y = 0; y < image.GetInnerHeight(); ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.GetInnerTopLeft(0, y));
        std::fill(row, row + samples, value);
    }
}

// Adds in place; the uint16_t cast wraps values that pass 65535.
void AddToRows(CImageBuffer& image, uint16_t value) {
    const int32_t samples = image.GetInnerWidth() * image.GetPixelByteSize() / 2;
    for (int32_t y = 0; y < image.GetInnerHeight(); ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.GetInnerTopLeft(0, y));
        for (int32_t i = 0; i < samples; ++i) row[i] = uint16_t(row[i] + value);
    }
}

// A 64-bit-aligned arena with its size.
struct Arena {
    // Rounds the byte count up to whole 64-bit words (so the data pointer is 8-byte aligned) and
    // fills the whole rounded span. size keeps the requested count, which is what the runner is
    // given.
    explicit Arena(size_t bytes, unsigned char fill = 0xA5) : words((bytes + 7) / 8), size(bytes) {
        std::memset(words.data(), fill, words.size() * 8);
    }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(words.data()); }
    std::vector<uint64_t> words;
    size_t size;
};

using runner_test::UsedBytes;

// Describes a raw frame of width × height at the given scale, with the source region covering the
// whole frame.
Settings SourceSettings(int32_t width, int32_t height, float scale = 1.0f) {
    Settings settings;
    settings.mScale = scale;
    settings.mSourceRegion = SRegion{0, 0, width, height};
    settings.mGeometry.mRawWidth = float(width);
    settings.mGeometry.mRawHeight = float(height);
    return settings;
}

// Builds a 16-bit Bayer frame without a margin. Values rise with x and y, and sites of odd x ^ y
// parity get an extra 3000, so neighbouring pixels and rows differ.
CImageBuffer BayerInput(int32_t width, int32_t height) {
    CImageBuffer input;
    input.SetFormatEx(width, height, 0, ePixelFormat_Bayer16, 32);
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(input.GetInnerTopLeft(0, y));
        for (int32_t x = 0; x < width; ++x) row[x] = uint16_t(1000 + 37 * x + 101 * y + ((x ^ y) & 1) * 3000);
    }
    return input;
}

// --- bands as the runner hands them out ---------------------------------------

struct RunnerBandCase {
    uint32_t threads;
    int32_t rows;
    int32_t tile;
};

// Each RunnerBandCase runs the whole chain once with its own thread count, row count and tile
// height.
class RunnerBands : public ::testing::TestWithParam<RunnerBandCase> {};

TEST_P(RunnerBands, JobsCoverTheDestinationInBandsWithEqualScratchShares) {
    const RunnerBandCase c = GetParam();
    const int32_t width = 16;
    Settings settings = SourceSettings(width, c.rows);
    // Head runs first with tile 0; only the second probe's jobs are compared against the
    // hand-worked split.
    auto head = std::make_shared<Probe>("Head", 0);
    auto probe = std::make_shared<Probe>("Probe", c.tile);
    COperationChain chain(OperationList{head, probe}, &settings);
    CImageBuffer input = BayerInput(width, c.rows), output;
    // A 1 MiB arena; scratch shares come from whatever the layout leaves of it.
    Arena arena(1 << 20);
    bool abort = false;
    // The pool's worker count is the T of the band formula below.
    ThreadPool pool("BandTestPool", c.threads);

    ostrel_test::StdoutCapture capture;
    CRawProcessor(arena.data(), arena.size).Run(chain, &input, &output, nullptr, nullptr, nullptr, &settings, pool,
                                                &abort, nullptr);
    const std::string out = capture.Finish();
    // The runner prints how many arena bytes its layout used; scratch starts right behind them.
    const uint64_t used = UsedBytes(out);
    ASSERT_GT(used, 0u) << out;

    // Worked by hand: band = max(ceil(D / T), tile) rounded up to 8, tasks =
    // min(D / band + 1, T); the destination is the whole output region.
    const int32_t rowsPerThread = (c.rows + int32_t(c.threads) - 1) / int32_t(c.threads);
    // Worked for 3 threads, 1000 rows, tile 64: 334 rows per thread, max(334, 64) = 334, rounded
    // up to 8 gives 336.
    const int32_t band = (std::max(rowsPerThread, c.tile) + 7) / 8 * 8;
    // Same case: 1000 / 336 + 1 = 4, capped at 3 threads, gives 3 tasks.
    const int32_t tasks = std::min(c.rows / band + 1, int32_t(c.threads));
    // The remaining arena is split equally between the tasks and each share is rounded down to 32
    // bytes.
    const uint64_t share = ((arena.size - used) / uint64_t(tasks)) / 32 * 32;

    const std::vector<JobRecord> jobs = probe->Jobs();
    std::vector<JobRecord> expected;
    for (int32_t k = 0; k < tasks; ++k) {
        // The last band may be short: 130 rows in bands of 40 give 40, 40, 40, 10. With 128 rows
        // in bands of 64 the third task has 0 rows and is expected to get no job.
        const int32_t rows = std::min(c.rows - k * band, band);
        // Task k's scratch starts k shares behind the layout, so no two jobs share scratch bytes.
        if (rows > 0) expected.push_back(JobRecord{k * band, rows, share, arena.data() + used + uint64_t(k) * share});
    }
    // A differing count means a band was skipped, split or handed out twice.
    ASSERT_EQ(jobs.size(), expected.size());
    for (size_t k = 0; k < jobs.size(); ++k) {
        EXPECT_EQ(jobs[k].top, expected[k].top) << k;
        EXPECT_EQ(jobs[k].rows, expected[k].rows) << k;
        EXPECT_EQ(jobs[k].scratchSize, expected[k].scratchSize) << k;
        EXPECT_EQ(jobs[k].scratch, expected[k].scratch) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(HandWorked, RunnerBands,
                         ::testing::Values(RunnerBandCase{4, 100, 64},    // band 64, 2 tasks
                                           RunnerBandCase{8, 1000, 64},   // band 128, 8 tasks
                                           RunnerBandCase{3, 1000, 64},   // band 336, 3 tasks
                                           RunnerBandCase{4, 128, 64},    // 3 tasks, the last empty
                                           RunnerBandCase{4, 130, 0},     // band 40: 40, 40, 40, 10
                                           RunnerBandCase{8, 50, 10240},  // one task
                                           RunnerBandCase{1, 40, 0},
                                           RunnerBandCase{2, 128, 64}));

// --- abort -------------------------------------------------------------------

TEST(ChainRunnerAbort, RaisedDuringAnOperationStopsBeforeTheNext) {
    // A 16 x 64 frame on 4 threads with tile 8: band max(16, 8) = 16, tasks min(64 / 16 + 1, 4) =
    // 4.
    Settings settings = SourceSettings(16, 64);
    bool abort = false;
    auto stopper = std::make_shared<Probe>("Stopper", 8, ePixelFormat_RGB16, 0, false,
                                           [&abort](CImageBuffer&, CImageBuffer&, ProcessParameters*) {
                                               // Jobs run on pool threads while the runner reads
                                               // the flag, so the store goes through an atomic
                                               // reference.
                                               std::atomic_ref<bool>(abort).store(true);
                                           });
    auto never = std::make_shared<Probe>("Never", 8);
    COperationChain chain(OperationList{stopper, never}, &settings);
    CImageBuffer input = BayerInput(16, 64), output;
    Arena arena(1 << 20);
    ThreadPool pool("AbortTestPool", 4);

    ostrel_test::StdoutCapture capture;
    CRawProcessor(arena.data(), arena.size).Run(chain, &input, &output, nullptr, nullptr, nullptr, &settings, pool,
                                                &abort, nullptr);
    const std::string out = capture.Finish();
    // Band 16, four tasks: all were queued before the first ran, so all ran.
    EXPECT_EQ(stopper->Jobs().size(), 4u);
    // The flag raised during Stopper keeps the runner from starting Never at all.
    EXPECT_TRUE(never->Jobs().empty());
    // The abort banner is printed, yet the per-operation timing and the total runtime lines still
    // follow it.
    EXPECT_NE(out.find("Aborted! --------------------\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Stopper : "), std::string::npos) << out;
    // Never gets no timing line because it never started.
    EXPECT_EQ(out.find("Never : "), std::string::npos) << out;
    EXPECT_NE(out.find("Total runtime  : "), std::string::npos) << out;
    // The banner comes first, before the timing lines of the operations that ran.
    EXPECT_LT(out.find("Aborted!"), out.find("Stopper : "));
}

// The flag is already set when Run is called, so not even the first operation may start.
TEST(ChainRunnerAbort, RaisedBeforeTheRunStartsNoOperation) {
    Settings settings = SourceSettings(16, 64);
    auto first = std::make_shared<Probe>("First", 8);
    COperationChain chain(OperationList{first, std::make_shared<Probe>("Second", 8)}, &settings);
    CImageBuffer input = BayerInput(16, 64), output;
    Arena arena(1 << 20);
    ThreadPool pool("AbortTestPool", 2);
    bool abort = true;

    ostrel_test::StdoutCapture capture;
    CRawProcessor(arena.data(), arena.size).Run(chain, &input, &output, nullptr, nullptr, nullptr, &settings, pool,
                                                &abort, nullptr);
    const std::string out = capture.Finish();
    EXPECT_TRUE(first->Jobs().empty());
    // The banner is followed directly by the separator and a zero sum, so no operation was timed.
    EXPECT_NE(out.find("Aborted! --------------------\n-----------------------------\nSum            : 0 ms \n"),
              std::string::npos)
        << out;
}

// --- in-place cases ----------------------------------------------------------

TEST(ChainRunnerInPlace, OutputEqualToInputIsWrittenInPlace) {
    // The same buffer is passed as input and output below, and its RGB16 format matches the
    // operation's output format.
    Settings settings = SourceSettings(20, 10);
    auto fill = std::make_shared<Probe>("Fill", 0, ePixelFormat_RGB16, 0, false,
                                        [](CImageBuffer&, CImageBuffer& d, ProcessParameters*) { FillRows(d, 0x1234); });
    COperationChain chain(OperationList{fill}, &settings);
    CImageBuffer image;
    image.SetFormatEx(20, 10, 0, ePixelFormat_RGB16, 32);
    image.Fill(0);
    Arena arena(1 << 16);
    bool abort = false;
    ThreadPool pool("InPlacePool", 3);

    ostrel_test::StdoutCapture capture;
    CRawProcessor(arena.data(), arena.size).Run(chain, &image, &image, nullptr, nullptr, nullptr, &settings, pool,
                                                &abort, nullptr);
    const std::string out = capture.Finish();
    // No image buffer size is printed, so the runner placed no separate output image in the arena.
    EXPECT_EQ(out.find("Image buffersize"), std::string::npos) << out;
    EXPECT_EQ(out.find("OpChainBuf"), std::string::npos) << out;  // one operation: no ping-pong buffers
    // The caller's buffer keeps its own storage rather than being turned into a view of the arena.
    EXPECT_FALSE(image.IsReference());
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(Pixel(image, x, y), (std::vector<uint16_t>{0x1234, 0x1234, 0x1234}));
}

// The operation outputs float RGB while the shared input/output buffer is RGB16.
TEST(ChainRunnerInPlace, InputThatCannotHoldTheOutputIsRefused) {
    Settings settings = SourceSettings(20, 10);
    auto fill = std::make_shared<Probe>("Fill", 0, ePixelFormat_RGB32F, 0, false,
                                        [](CImageBuffer&, CImageBuffer& d, ProcessParameters*) { FillRows(d, 1); });
    COperationChain chain(OperationList{fill}, &settings);
    CImageBuffer image;
    // 6 bytes per pixel here against the 12 float RGB needs.
    image.SetFormatEx(20, 10, 0, ePixelFormat_RGB16, 32);  // half the bytes float RGB needs
    image.Fill(0);
    Arena arena(1 << 16);
    bool abort = false;
    ThreadPool pool("InPlacePool", 2);

    ostrel_test::StdoutCapture capture;
    CRawProcessor(arena.data(), arena.size).Run(chain, &image, &image, nullptr, nullptr, nullptr, &settings, pool,
                                                &abort, nullptr);
    const std::string out = capture.Finish();
    // The runner reports the refusal and returns without running any job.
    EXPECT_NE(out.find("Nv::IC::CRawProcessor::Run:: Input does not hold the output\n"), std::string::npos) << out;
    EXPECT_TRUE(fill->Jobs().empty());
    // The refused buffer keeps its format and its zero contents.
    EXPECT_EQ(image.GetPixelFormat(), ePixelFormat_RGB16);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(Pixel(image, x, y), (std::vector<uint16_t>{0, 0, 0}));
}

// Fill writes 700 and the last operation adds 1 into its own source, so the output must show 701
// even though that operation never writes its destination.
TEST(ChainRunnerInPlace, LastOperationWritingItsSourceStillReachesTheOutput) {
    Settings settings = SourceSettings(24, 40);
    auto fill = std::make_shared<Probe>("Fill", 8, ePixelFormat_RGB16, 0, false,
                                        [](CImageBuffer&, CImageBuffer& d, ProcessParameters*) { FillRows(d, 700); });
    auto add = std::make_shared<Probe>("AddInSource", 8, ePixelFormat_RGB16, 0, true,
                                       [](CImageBuffer& s, CImageBuffer&, ProcessParameters*) { AddToRows(s, 1); });
    COperationChain chain(OperationList{fill, add}, &settings);
    CImageBuffer input = BayerInput(24, 40), output;
    Arena arena(1 << 20);
    bool abort = false;
    ThreadPool pool("InPlacePool", 4);

    ostrel_test::StdoutCapture capture;
    CRawProcessor(arena.data(), arena.size).Run(chain, &input, &output, nullptr, nullptr, nullptr, &settings, pool,
                                                &abort, nullptr);
    capture.Finish();
    ASSERT_EQ(output.GetInnerWidth(), 24);
    ASSERT_EQ(output.GetInnerHeight(), 40);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 24; ++x) ASSERT_EQ(Pixel(output, x, y), (std::vector<uint16_t>{701, 701, 701}));
}

// --- where the output lies ------------------------------------------------------

// Steps of hand-worked probe chains over a 20 x 10 frame without padding.
enum class Step {
    // Tile 0 for every step, so bands come from the thread share alone.
    Fill,         // destination = 700 (reads nothing)
    FillGreen,    // as Fill, and sample 0 of the green image = 5
    Add1,         // destination = source + 1
    // destination = source + 2
    Add2,
    // destination = source + 4
    Add4,
    Add2InPlace,  // source += 2, in place
    Keep,         // in place, changes nothing
    AddImages,    // destination = source + green sample 0 + extra sample 0
};

// Shared by every step of a chain; each job overwrites it, so after the run it holds the source
// storage of the last operation that noted one.
struct ReadRange {
    std::mutex lock;
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
};

// Copies the first 2 bytes at the inner origin, so no alignment of the pointer is assumed.
uint16_t FirstSample(const CImageBuffer& image) {
    uint16_t v = 0;
    std::memcpy(&v, image.GetInnerTopLeft(), 2);
    return v;
}

// Assumes three 16-bit samples per pixel in both views; rows are matched by y relative to each
// view's inner origin.
void AddRows(CImageBuffer& source, CImageBuffer& destination, uint16_t value) {
    const int32_t samples = destination.GetInnerWidth() * 3;
    for (int32_t y = 0; y < destination.GetInnerHeight(); ++y) {
        const auto* in = reinterpret_cast<const uint16_t*>(source.GetInnerTopLeft(0, y));
        auto* out = reinterpret_cast<uint16_t*>(destination.GetInnerTopLeft(0, y));
        for (int32_t i = 0; i < samples; ++i) out[i] = uint16_t(in[i] + value);
    }
}

std::shared_ptr<Probe> MakeStep(Step step, int index, const std::shared_ptr<ReadRange>& read) {
    const std::string name = "Step" + std::to_string(index);
    // Every step notes the storage its jobs read from; the last one's is
    // what the output must stay clear of.
    auto note = [read](const CImageBuffer& source) {
        std::lock_guard<std::mutex> lock(read->lock);
        read->begin = source.GetDataPtr();
        // The range runs from the data pointer over stride × height, so margins are counted as
        // read too.
        read->end = source.GetDataPtr() + int64_t(source.GetStride()) * source.GetHeight();
    };
    // Builds an action that notes its source and writes source + value into the destination.
    auto add = [note](uint16_t value) {
        return [note, value](CImageBuffer& s, CImageBuffer& d, ProcessParameters*) {
            note(s);
            AddRows(s, d, value);
        };
    };
    switch (step) {
        case Step::Fill:
            return std::make_shared<Probe>(name, 0, ePixelFormat_RGB16, 0, false,
                                           [](CImageBuffer&, CImageBuffer& d, ProcessParameters*) { FillRows(d, 700); });
        case Step::FillGreen:
            return std::make_shared<Probe>(name, 0, ePixelFormat_RGB16, 0, false,
                                           [](CImageBuffer&, CImageBuffer& d, ProcessParameters* p) {
                                               FillRows(d, 700);
                                               // Only the job whose band starts at row 0 writes the
                                               // green sample, so exactly one job touches it.
                                               if (d.GetInnerOffsetTop() == 0) {
                                                   const uint16_t five = 5;
                                                   // Sample 0 of the green image becomes 5, which
                                                   // AddImages later adds to every output sample.
                                                   std::memcpy(p->mSecondImage.GetInnerTopLeft(), &five, 2);
                                               }
                                           });
        case Step::Add1: return std::make_shared<Probe>(name, 0, ePixelFormat_RGB16, 0, false, add(1));
        case Step::Add2: return std::make_shared<Probe>(name, 0, ePixelFormat_RGB16, 0, false, add(2));
        case Step::Add4: return std::make_shared<Probe>(name, 0, ePixelFormat_RGB16, 0, false, add(4));
        case Step::Add2InPlace:
            return std::make_shared<Probe>(name, 0, ePixelFormat_RGB16, 0, true,
                                           [note](CImageBuffer& s, CImageBuffer&, ProcessParameters*) {
                                               note(s);
                                               AddToRows(s, 2);
                                           });
        case Step::Keep:
            // Outputs Bayer16 into its source and changes nothing, so the next operation reads the
            // input unchanged.
            return std::make_shared<Probe>(name, 0, ePixelFormat_Bayer16, 0, true,
                                           [note](CImageBuffer& s, CImageBuffer&, ProcessParameters*) { note(s); });
        case Step::AddImages:
            return std::make_shared<Probe>(name, 0, ePixelFormat_RGB16, 0, false,
                                           [note](CImageBuffer& s, CImageBuffer& d, ProcessParameters* p) {
                                               note(s);
                                               AddRows(s, d,
                                                       uint16_t(FirstSample(p->mSecondImage) +
                                                                FirstSample(p->mThirdImage)));
                                           });
    }
    // Reached only for a Step not handled above.
    return nullptr;
}

struct PlacementCase {
    const char* name;
    std::vector<Step> steps;
    bool mask;
    // With images set, the green image is carved from the arena and counted apart from used.
    bool images;       // a green image (carved) and an extra image (the caller's)
    uint16_t value;    // every output sample
    uint64_t used;     // bytes of the layout, the green image's not counted
    // Byte offset of the output from the arena start, not counting the green image's bytes.
    uint64_t offset;   // where the output starts, behind the green image
};

class OutputPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(OutputPlacement, OutputLiesWhereTheLastOperationDoesNotReadAndHoldsTheResult) {
    const PlacementCase& c = GetParam();
    Settings settings = SourceSettings(20, 10);
    auto read = std::make_shared<ReadRange>();
    OperationList ops;
    for (size_t i = 0; i < c.steps.size(); ++i) ops.push_back(MakeStep(c.steps[i], int(i), read));
    COperationChain chain(ops, &settings);
    CImageBuffer input = BayerInput(20, 10), output, mask, green, extra;
    // A 4 x 1 gray image whose first sample is 11; AddImages adds it to every output sample.
    extra.SetFormatEx(4, 1, 0, ePixelFormat_Gray16, 32);
    const uint16_t eleven = 11;
    std::memcpy(extra.GetInnerTopLeft(), &eleven, 2);
    // This arena, unlike the local one, comes with a canary check after the run.
    runner_test::Arena arena(1 << 16, 0xA5);
    bool abort = false;
    ThreadPool pool("PlacementPool", 3);

    ostrel_test::StdoutCapture capture;
    const bool finished = CRawProcessor(arena.data(), arena.size)
                              .Run(chain, &input, &output, c.mask ? &mask : nullptr, c.images ? &green : nullptr,
                                   c.images ? &extra : nullptr, &settings, pool, &abort, nullptr);
    const std::string out = capture.Finish();
    ASSERT_TRUE(finished) << out;
    // The run must not have disturbed the arena's canary.
    EXPECT_TRUE(arena.CanaryIntact());

    // Sizes by hand: 20 x 10 pixels; 16-bit RGB rows of 120 -> 128 bytes,
    // 1280 in all; float RGB rows of 240 -> 256 bytes, 2560; mask rows of
    // 20 -> 32 bytes, 320 -> 512.
    EXPECT_NE(out.find("Image buffersize: 1280\n"), std::string::npos) << out;
    // Reads the printed green buffer size; it is 0 unless the case passes images.
    const uint64_t greenBytes = runner_test::PrintedBytes(out, "Green buffersize (for focusmask): ");
    EXPECT_EQ(greenBytes > 0, c.images) << out;
    // The printed total is the green image plus the case's hand-counted layout.
    EXPECT_EQ(runner_test::UsedBytes(out), greenBytes + c.used) << out;
    // For Three, two swaps precede Add2, so it reads buffer 0 and the output takes the back of
    // buffer 1 at 3840.
    ASSERT_EQ(output.GetDataPtr(), arena.data() + greenBytes + c.offset) << out;

    ASSERT_EQ(output.GetInnerWidth(), 20);
    ASSERT_EQ(output.GetInnerHeight(), 10);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(Pixel(output, x, y), (std::vector<uint16_t>{c.value, c.value, c.value})) << x << ", " << y;

    // Nothing the last operation read shares a byte with the output.
    const unsigned char* begin = output.GetDataPtr();
    // Spans the output's whole storage, margins included.
    const unsigned char* end = begin + output.GetTotalByteSize();
    // Two byte ranges are apart when one ends at or before the other begins.
    auto apart = [&](const unsigned char* b, const unsigned char* e) { return e <= begin || b >= end; };
    {
        std::lock_guard<std::mutex> lock(read->lock);
        // The last operation's source must not overlap the output it is writing to.
        EXPECT_TRUE(apart(read->begin, read->end));
    }
    if (c.mask) {
        // The mask and green image must also stay clear of the output storage.
        EXPECT_TRUE(apart(mask.GetDataPtr(), mask.GetDataPtr() + mask.GetTotalByteSize()));
    }
    if (c.images) {
        EXPECT_TRUE(apart(green.GetDataPtr(), green.GetDataPtr() + green.GetTotalByteSize()));
    }
}

// Offsets: the runner writes buffer 1 first and swaps after every operation
// that does not write into its source. An odd number of swaps before the
// last operation leaves it reading buffer 1, so the output takes the front
// of buffer 0 (offset 0, or behind the mask); an even number (none: the
// last operation reads the input) the back of buffer 1 (2560 + 2560 - 1280
// = 3840).
INSTANTIATE_TEST_SUITE_P(
    HandWorked, OutputPlacement,
    ::testing::Values(
        // One operation: no float images, the output in front.
        PlacementCase{"One", {Step::Fill}, false, false, 700, 1280, 0},
        PlacementCase{"Two", {Step::Fill, Step::Add1}, false, false, 701, 5120, 0},
        PlacementCase{"Three", {Step::Fill, Step::Add1, Step::Add2}, false, false, 703, 5120, 3840},
        PlacementCase{"Four", {Step::Fill, Step::Add1, Step::Add2, Step::Add4}, false, false, 707, 5120, 0},
        // The last operation writes into buffer 0; its result is copied to
        // the output in buffer 1.
        PlacementCase{"LastInPlace", {Step::Fill, Step::Add1, Step::Add2InPlace}, false, false, 703, 5120, 3840},
        PlacementCase{"MiddleInPlace", {Step::Fill, Step::Add2InPlace, Step::Add1}, false, false, 703, 5120, 0},
        PlacementCase{"LastReadsTheInput", {Step::Keep, Step::Fill}, false, false, 700, 5120, 3840},
        // The mask keeps its 512 bytes in front of the float images.
        PlacementCase{"WithMask", {Step::Fill, Step::Add1, Step::Add2}, true, false, 703, 512 + 5120, 512 + 3840},
        // The green image (in front) and the caller's extra image are read
        // by the last operation as well: 700 + 1 + 5 + 11.
        PlacementCase{"SecondAndThirdImages", {Step::FillGreen, Step::Add1, Step::AddImages}, false, true, 717, 5120,
                      3840}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// --- the proxy's output as the next operation sees it ----------------------------

struct PaddedCapture {
    std::mutex lock;
    // Assigned by every Reader job; the test only reads the buffer it points into, which is the
    // same for every band.
    CImageBuffer view;  // a task's source view: the buffer the proxy wrote
};

// The 24 x 20 padded block (output 16 x 12, padding 4) the operation after
// the proxy reads, in buffer coordinates.
std::vector<uint16_t> PaddedBlock(const CImageBuffer& view) {
    std::vector<uint16_t> block;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 24; ++x) {
            // Addresses the buffer from its data pointer, not the inner origin, so the 4-pixel
            // margin is included; 6 bytes per RGB16 pixel.
            const auto* p = reinterpret_cast<const uint16_t*>(view.GetDataPtr() + int64_t(y) * view.GetStride() +
                                                              int64_t(x) * 6);
            block.insert(block.end(), p, p + 3);
        }
    return block;
}

// Scale 0.5 turns the 32 x 24 frame into the proxy's 16 x 12 output; Reader asks for padding 4, so
// its source is bordered on every side.
std::vector<uint16_t> RunProxyThenReader(bool operationInFront) {
    Settings settings = SourceSettings(32, 24, 0.5f);
    auto capture = std::make_shared<PaddedCapture>();
    auto reader = std::make_shared<Probe>("Reader", 8, ePixelFormat_RGB16, 4, false,
                                          [capture](CImageBuffer& s, CImageBuffer&, ProcessParameters*) {
                                              std::lock_guard<std::mutex> lock(capture->lock);
                                              // Keeps the last job's source view, the buffer the
                                              // proxy wrote.
                                              capture->view = s;
                                          });
    OperationList ops;
    // With operationInFront, an in-source Bayer operation that changes nothing runs ahead of the
    // proxy.
    if (operationInFront) ops.push_back(std::make_shared<Probe>("InSourceFront", 8, ePixelFormat_Bayer16, 0, true));
    ops.push_back(std::make_shared<CImgOpCreateBaseProxy>());
    ops.push_back(reader);
    COperationChain chain(ops, &settings);
    CImageBuffer input = BayerInput(32, 24), output;
    // Each run fills its arena with a different byte, so equal results below cannot come from
    // bytes left over in the arena.
    Arena arena(1 << 20, operationInFront ? 0x11 : 0x77);
    bool abort = false;
    ThreadPool pool("ProxyBorderPool", 2);
    ostrel_test::StdoutCapture out;
    CRawProcessor(arena.data(), arena.size).Run(chain, &input, &output, nullptr, nullptr, nullptr, &settings, pool,
                                                &abort, nullptr);
    out.Finish();
    // A null pointer means Reader never ran; an empty block is returned so the size check then
    // fails.
    EXPECT_NE(capture->view.GetDataPtr(), nullptr);
    return capture->view.GetDataPtr() != nullptr ? PaddedBlock(capture->view) : std::vector<uint16_t>{};
}

TEST(ChainRunnerProxy, OutputIsPlacedAtThePaddingAndMirroredAroundIt) {
    const std::vector<uint16_t> first = RunProxyThenReader(false);
    ASSERT_EQ(first.size(), 24u * 20u * 3u);
    // Reads channel c of the pixel at buffer coordinates (x, y) in the captured block.
    auto at = [&first](int32_t x, int32_t y, int c) { return first[size_t((y * 24 + x) * 3 + c)]; };
    // The inner 16 x 12 area at (4, 4) holds the proxy's image (not flat).
    EXPECT_NE(at(4, 4, 1), at(19, 15, 1));
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 24; ++x) {
            // Expected source pixel: margins reflect about the 16 x 12 inner area at (4, 4), e.g.
            // x = 0 gives 4 + MirrorIndex(-4, 16) = 7.
            const int32_t sx = 4 + MirrorIndex(x - 4, 16), sy = 4 + MirrorIndex(y - 4, 12);
            for (int c = 0; c < 3; ++c) ASSERT_EQ(at(x, y, c), at(sx, sy, c)) << x << ", " << y;
        }
    // An operation writing into its source ahead of the proxy (the automatic
    // white balance) changes neither the placement nor the border.
    EXPECT_EQ(RunProxyThenReader(true), first);
}

}  // namespace
