// Calibration benchmarks over a ~150 MP synthetic frame (active area
// 14208 x 10640 = 151.2 MP) on every core:
// - the frame static calibration as the decoder runs it when the line-based
//   pass is off: black clamp from split tables in sixteenths (horizontal and
//   vertical), a combined gain-table set (1035 pair, 1025, 1046) in 64 x 64
//   cells plus a single 1040 table, 20,000 defect pixels and line gains; and
//   each of those steps alone;
// - the line-based pass over every row pair (alternating clamp tables and
//   the same gain set), run from jobs as the decoder runs it;
// - the raw histogram of the frame;
// - memcpy of the frame, on one core and in bands on every core, for scale.
// Each calibration iteration starts from the same frame (restored outside the
// timing). Megapixels per second are of the active area.
#include "engine/sensor/FastStaticCalibration.h"
#include "engine/sensor/HistogramTool.h"
#include "engine/sensor/ImgOpStaticCalibration.h"
#include "engine/sensor/RawImageRepFactory.h"
#include "runtime/ThreadPool.h"
#include "support/CalibrationBlockBuilder.h"
#include "support/QuietStdout.h"
#include "support/TagMapBuilder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace Nv::IC;
using ostrel_test::CalibrationBlockBuilder;
using ostrel_test::QuietStdout;
using ostrel_test::TableGeometry;
using ostrel_test::TagMapBuilder;

namespace {

// The active area starts 48 columns and 24 rows in; it ends at column 48 + 14208 = 14256 and row
// 24 + 10640 = 10664, leaving a margin of 16 columns on the right and 24 rows at the bottom of the
// 14272 x 10688 frame.
constexpr uint32_t kFrameWidth = 14272, kFrameHeight = 10688;
constexpr uint32_t kLeft = 48, kTop = 24, kWidth = 14208, kHeight = 10640;
// 14208 x 10640 / 1e6 = 151.17; every MP/s counter uses this active-area figure, not the padded
// frame.
constexpr double kMegapixels = double(kWidth) * kHeight / 1e6;
constexpr int kDefects = 20000;

// Built once, on the first call, and shared by every benchmark, so their "threads" counters report
// the same worker count; QuietStdout hides what the constructor prints.
ThreadPool& Pool() {
    static std::unique_ptr<ThreadPool> pool = [] {
        QuietStdout quiet;
        return std::make_unique<ThreadPool>("CalibrationBenchPool", 0);
    }();
    return *pool;
}

struct Frame {
    // Stride in pixels: the row's bytes are rounded up to a multiple of 32. Here 14272 x 2 = 28544
    // = 892 x 32, so the stride stays 14272; the rounding only adds padding for widths whose rows
    // are not already a multiple of 32 bytes.
    uint32_t stride = ((kFrameWidth * 2 + 31) & ~31u) / 2;
    std::vector<uint16_t> original, pixels, copy;
    NvBitmapImageRep bitmap;

    // stride is declared before the vectors, so it is set before they are sized. Each vector holds
    // 152,539,136 pixels (about 305 MB), so the frame takes about 915 MB in all.
    Frame() : original(size_t(stride) * kFrameHeight), pixels(original.size()), copy(original.size()) {
        uint32_t s = 12345;
        for (uint16_t& v : original) {
            // A fixed seed and linear congruential step, so every run calibrates the same frame; s
            // >> 20 keeps 12 bits.
            s = s * 1664525u + 1013904223u;
            v = uint16_t(256 + (s >> 20));  // black 256 plus up to 4095
        }
        pixels = original;
        // The bitmap points into pixels, the working copy the calibration writes, while original
        // stays untouched as the reference.
        bitmap = NvBitmapImageRep(reinterpret_cast<unsigned char*>(pixels.data()), kFrameWidth, kFrameHeight, kTop,
                                  kLeft, kWidth, kHeight, 0, 0, kWidth, kHeight, 16, 1, false, false, stride * 2, 0);
    }
    size_t Bytes() const { return original.size() * sizeof(uint16_t); }
    // Copies in place rather than reassigning the vector, so the buffer the bitmap points at never
    // moves.
    void Restore() { std::memcpy(pixels.data(), original.data(), Bytes()); }
};

// One shared frame, built on first use, because three copies of a 151 MP frame are too large to
// build per benchmark.
Frame& TheFrame() {
    static Frame frame;
    return frame;
}

// A capture with the calibration of the frame static calibration benchmark
// (split tables) or of the line-based one (alternating tables).
struct Capture {
    TagMapBuilder tags;
    std::shared_ptr<CRawImageRep> rep;

    // The fixed seed gives both captures the same random tables on every run.
    explicit Capture(bool alternating) {
        std::mt19937 rng(7);
        auto shorts = [&](size_t n, int lo, int hi) {
            std::vector<int16_t> v(n);
            for (int16_t& x : v) x = int16_t(std::uniform_int_distribution<int>(lo, hi)(rng));
            return v;
        };
        auto cells = [&](const TableGeometry& g, int lo, int hi) {
            std::vector<uint16_t> c(g.Cells());
            // Cells are lo..hi times 4, so 7000..9000 gives 28000..36000 in steps of 4.
            for (uint16_t& x : c) x = uint16_t(std::uniform_int_distribution<int>(lo, hi)(rng) * 4);
            return c;
        };
        // The geometry repeats the Frame constants, so the rep and the bitmap describe the same
        // layout.
        tags.Value(259, 31).Geometry(kFrameWidth, kFrameHeight, kLeft, kTop, kWidth, kHeight).Value(541, 256);
        if (alternating) {
            tags.Shorts(602, shorts(2 * kFrameHeight, -400, 400)).Shorts(618, shorts(2 * kFrameWidth, -200, 200));
        } else {
            tags.Shorts(601, shorts(2 * kFrameHeight, -400, 400)).Shorts(600, shorts(2 * kFrameWidth, -200, 200));
            // These values are the active area's centre: 48 + 7104 = 7152 and 24 + 5320 = 5344.
            tags.Value(546, kLeft + kWidth / 2).Value(548, kTop + kHeight / 2);
            std::vector<int16_t> lineGains = shorts(kFrameHeight, 16000, 16800);
            tags.Shorts(608, lineGains);
        }

        CalibrationBlockBuilder block;
        // The set covers the active area plus 64 pixels in each direction, in 64 x 64 cells.
        const TableGeometry set{kLeft, kTop, kWidth + 64, kHeight + 64, 64, 64};
        block.Entry(1035, CalibrationBlockBuilder::GainTablePair(set, cells(set, 7000, 9000), cells(set, 7000, 9000)));
        std::vector<float> g(set.Cells());
        // Gains of 7000..9000 / 8192, about 0.854 to 1.099.
        for (float& x : g) x = float(std::uniform_int_distribution<int>(7000, 9000)(rng)) / 8192.0f;
        block.Entry(1025, CalibrationBlockBuilder::GainTableFloat(set, g));
        block.Entry(1046, CalibrationBlockBuilder::GainTableU16(set, cells(set, 7000, 9000)));
        // A 4096 x 4096 table whose corner lies 1000 pixels inside the active area's corner, with
        // 128 x 128 cells.
        const TableGeometry single{kLeft + 1000, kTop + 1000, 4096, 4096, 128, 128};
        block.Entry(1040, CalibrationBlockBuilder::GainTableU16(single, cells(single, 7000, 9000)));
        if (!alternating) {
            std::vector<ostrel_test::DefectIn> defects;
            // Defects stay at least 8 pixels inside the active edges: x runs from 56 to 56 + 14192
            // = 14248, below the active end at 14256.
            for (int i = 0; i < kDefects; ++i)
                defects.push_back({uint16_t(kLeft + 8 + std::uniform_int_distribution<int>(0, kWidth - 16)(rng)),
                                   uint16_t(kTop + 8 + std::uniform_int_distribution<int>(0, kHeight - 16)(rng)), 129, 0});
            block.Entry(1024, CalibrationBlockBuilder::Defects(defects));
        }
        tags.Block(272, block.Build());
        rep = CRawImageRepFactory(tags.Map());
    }
};

Capture& FrameCapture() {
    static Capture capture(false);
    return capture;
}

// Bytes are counted over the whole padded frame, while MP/s counts only the active area.
void Report(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * int64_t(TheFrame().Bytes()));
    state.counters["MP/s"] = benchmark::Counter(kMegapixels * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = Pool().GetNumberOfThreads();
}

// One step (or the whole run) of the frame static calibration per iteration.
template <typename Step>
void FrameCalibration(benchmark::State& state, Step step) {
    Frame& frame = TheFrame();
    CRawImageRep* rep = FrameCapture().rep.get();
    QuietStdout quiet;  // the step times are printed
    for (auto _ : state) {
        state.PauseTiming();
        // Restoring is paused so it is left out of the step's time, yet each step still starts
        // from the same input.
        frame.Restore();
        state.ResumeTiming();
        // The calibration object is made inside the timed region, so its construction counts
        // towards each iteration.
        CImgOpStaticCalibration calibration(&Pool(), rep);
        step(calibration, &frame.bitmap);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    Report(state);
}

void BM_FrameStaticCalibration(benchmark::State& state) {
    FrameCalibration(state, [](CImgOpStaticCalibration& c, NvBitmapImageRep* f) { c.Run(f, false, false); });
}
BENCHMARK(BM_FrameStaticCalibration)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlackClamp(benchmark::State& state) {
    FrameCalibration(state, [](CImgOpStaticCalibration& c, NvBitmapImageRep* f) { c.BlackClamp(f); });
}
BENCHMARK(BM_BlackClamp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GainTables(benchmark::State& state) {
    FrameCalibration(state, [](CImgOpStaticCalibration& c, NvBitmapImageRep* f) { c.CalculateCalibration(f, false); });
}
BENCHMARK(BM_GainTables)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FixSpots20000(benchmark::State& state) {
    FrameCalibration(state, [](CImgOpStaticCalibration& c, NvBitmapImageRep* f) { c.FixSpots(f); });
}
BENCHMARK(BM_FixSpots20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LineGain(benchmark::State& state) {
    FrameCalibration(state, [](CImgOpStaticCalibration& c, NvBitmapImageRep* f) { c.LineGainTable(f); });
}
BENCHMARK(BM_LineGain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LineBasedPass(benchmark::State& state) {
    // Built once, on the first run of this benchmark, with the alternating tables and no defects
    // or line gains.
    static Capture capture(true);
    Frame& frame = TheFrame();
    ThreadPool& pool = Pool();
    CFastStaticCalibration pass(capture.rep.get());
    pass.SetFrame(frame.bitmap);
    const int pairs = int(kHeight / 2);
    const int threads = int(pool.GetNumberOfThreads());
    // Ceiling division: 5320 row pairs on 8 threads give bands of 665; the min() in the job trims
    // the last band when the division is not exact.
    const int band = (pairs + threads - 1) / threads;
    for (auto _ : state) {
        state.PauseTiming();
        frame.Restore();
        state.ResumeTiming();
        for (int t = 0; t < threads; ++t) {
            // t is captured by value because the loop moves on before the jobs run; the other
            // captures are locals that live until SynchRun returns.
            pool.Setup([&, t] {
                for (int p = t * band; p < std::min(pairs, (t + 1) * band); ++p)
                    pass.Run(&frame.pixels[size_t(kTop + 2 * p) * frame.stride + kLeft], 2 * p, 0);
            });
        }
        // Called once, after every band has been queued.
        pool.SynchRun();
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    Report(state);
}
BENCHMARK(BM_LineBasedPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawHistogram(benchmark::State& state) {
    Frame& frame = TheFrame();
    CImageBuffer view;
    // The view reads original, which is never written, so no restore is needed. Its width is the
    // stride, and the inner region then selects the active area.
    view.SetReference(int32_t(frame.stride), int32_t(kFrameHeight), ePixelFormat_Bayer16, int32_t(frame.stride * 2),
                      reinterpret_cast<unsigned char*>(frame.original.data()), false);
    view.SetInnerRegion(int32_t(kLeft), int32_t(kTop), int32_t(kWidth), int32_t(kHeight));
    auto histogram = std::make_shared<ICEHistogram>(4096);
    histogram->Initialize(ICEHistogramTypeBayer);
    for (auto _ : state) {
        HistogramTool::ComputeHistogram(&view, histogram, Pool(), 256);
        benchmark::DoNotOptimize(histogram->GetCounts().data());
    }
    Report(state);
}
BENCHMARK(BM_RawHistogram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyFrame(benchmark::State& state) {
    Frame& frame = TheFrame();
    for (auto _ : state) {
        std::memcpy(frame.copy.data(), frame.original.data(), frame.Bytes());
        benchmark::DoNotOptimize(frame.copy.data());
    }
    Report(state);
    // Report writes the pool's thread count; this overwrites it, because the copy runs on one
    // core.
    state.counters["threads"] = 1;
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyFrameBands(benchmark::State& state) {
    Frame& frame = TheFrame();
    ThreadPool& pool = Pool();
    const size_t threads = pool.GetNumberOfThreads();
    // With 8 threads, 10688 / 8 gives 1336 rows per band. With 3 threads, bands are 3563 rows and
    // the last holds 3562.
    const size_t rows = (kFrameHeight + threads - 1) / threads, rowBytes = size_t(frame.stride) * 2;
    for (auto _ : state) {
        for (size_t t = 0; t < threads; ++t) {
            pool.Setup([&, t] {
                // Clamping first gives threads past the last row an empty copy instead of one past
                // the end of the buffer.
                const size_t first = std::min<size_t>(t * rows, kFrameHeight);
                const size_t end = std::min<size_t>(first + rows, kFrameHeight);
                std::memcpy(reinterpret_cast<char*>(frame.copy.data()) + first * rowBytes,
                            reinterpret_cast<const char*>(frame.original.data()) + first * rowBytes,
                            (end - first) * rowBytes);
            });
        }
        pool.SynchRun();
        benchmark::DoNotOptimize(frame.copy.data());
    }
    Report(state);
}
BENCHMARK(BM_MemcpyFrameBands)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
