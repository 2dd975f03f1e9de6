// The whole decoding road of a ~150 MP capture: line decode, line-based
// calibration (alternating clamp table and a combined set of gain tables),
// the line cache's copy of every pair and the frame-wide calibration, on 1,
// 2, 4 and 8 workers; beside it a memcpy of the frame's bytes in the same
// run, on one thread and in bands on 8 workers, as the memory-bandwidth
// ceiling.
//
// Target: 8 workers under 0.5 s per frame on 8 cores, parallel efficiency
// (time on 1 worker / (8 x time on 8)) of at least 70 %. Counters: MP/s,
// the efficiency against the 1-worker run of the same process, the CPU time
// of all workers per frame (which includes the untimed clearing of the line
// cache between frames), and the process's peak resident memory (frame, its line-cache copy, the stored
// lines and per-worker scratch; nothing else proportional to the frame).
//
// The capture: 14204 x 10652 frame, 14-bit XRQL lines (64 distinct lines of
// sensor-like noise, repeated), active area 14144 x 10624 at (30, 14).
#include "ProcessFigures.h"
#include "support/CalibrationBlockBuilder.h"
#include "support/CaptureHarness.h"
#include "support/LineEncoder.h"
#include "support/QuietStdout.h"
#include "support/TagMapBuilder.h"
#include "engine/foundation/LineCache.h"
#include "engine/foundation/RequiredLines.h"
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/FastStaticCalibration.h"
#include "engine/sensor/RawImageRepFactory.h"
#include "runtime/ThreadPool.h"

#include "SyntheticCapture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <vector>

using namespace Nv::IC;

namespace {

constexpr uint32_t kWidth = 14204, kHeight = 10652;
constexpr uint32_t kLeft = 30, kTop = 14, kActiveWidth = 14144, kActiveHeight = 10624;
constexpr uint32_t kMode = 3;
constexpr uint64_t kLineCacheBytes = 320ull << 20;

double Megapixels() { return double(kWidth) * kHeight / 1e6; }
uint64_t BytesPerRow() { return (2ull * kWidth + 31) / 32 * 32; }
uint64_t FrameBytes() { return BytesPerRow() * kHeight; }

ThreadPool& Pool(unsigned threads) {
    static std::map<unsigned, std::unique_ptr<ThreadPool>> pools;
    auto& p = pools[threads];
    if (!p) {
        ostrel_test::QuietStdout quiet;
        p = std::make_unique<ThreadPool>("DecodeBenchPool", threads);
    }
    return *p;
}

struct Capture {
    ostrel_test::StoredLines stored;
    ostrel_test::TagMapBuilder tags;
    std::shared_ptr<CRawImageRep> rep;
    std::shared_ptr<CFastStaticCalibration> calibration;
    CompressedLines lines;

    Capture() {
        stored = bench::SensorLines(kMode, kWidth, kHeight);
        std::vector<int16_t> horizontal(2 * kHeight);
        for (uint32_t r = 0; r < kHeight; ++r) {
            horizontal[2 * r] = int16_t(-16 * 12 + int(r % 9) - 4);
            horizontal[2 * r + 1] = int16_t(-16 * 10 + int(r % 7) - 3);
        }
        tags.Value(259, 27).Geometry(kWidth, kHeight, kLeft, kTop, kActiveWidth, kActiveHeight);
        tags.Value(541, 1024).Value(270, kMode);
        tags.Shorts(602, horizontal);
        tags.Block(272, bench::GainTableBlock(kLeft, kTop, kActiveWidth, kActiveHeight));
        rep = CRawImageRepFactory(tags.Map());
        calibration = std::make_shared<CFastStaticCalibration>(rep.get());

        lines.m_CodingMode = kMode;
        lines.m_LineOffsets = stored.index;
        lines.m_Data = stored.data.data();
        lines.m_DataSize = uint32_t(stored.data.size());
    }
};

Capture& TheCapture() {
    static Capture capture;
    return capture;
}

std::vector<uint8_t>& Arena() {
    static std::vector<uint8_t> arena(BytesPerRow() * (kHeight + DecodeImageData::kExtraRows), 0);
    return arena;
}

std::vector<uint8_t>& LineCacheBlock() {
    static std::vector<uint8_t> block(kLineCacheBytes, 0);
    return block;
}

using bench::PeakResidentMB;

// CPU time of the whole process (all workers), in seconds.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double g_OneWorkerSeconds = 0;

// range(0): workers; range(1): 1 with the line cache (every pair copied into
// it), 0 without.
void BM_DecodeRoad(benchmark::State& state) {
    const unsigned workers = unsigned(state.range(0));
    const bool withCache = state.range(1) != 0;
    Capture& capture = TheCapture();
    if (!capture.calibration->m_Enabled) {
        state.SkipWithError("line-based calibration is not enabled");
        return;
    }
    ThreadPool& pool = Pool(workers);
    std::vector<uint8_t>& arena = Arena();
    CLineCache cache(LineCacheBlock().data(), LineCacheBlock().size());
    const SRegion whole{0, 0, int32_t(kWidth), int32_t(kHeight)};
    unsigned ids[2] = {1, 2};
    double seconds = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        state.PauseTiming();
        cache.Clear();  // every pair is decoded again
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        DecodeSettings settings;
        settings.m_DualExposureMode = 1;
        settings.m_Region = whole;
        LineTable wanted = GetRequiredLinesTable(whole, 1.0f, true);
        DecodeImageData decoder;
        ostrel_test::QuietStdout quiet;  // the frame pass prints its step times
        NvBitmapImageRep frame = decoder.Decode(&settings, capture.rep, capture.lines, pool, capture.calibration,
                                                arena.data(), arena.size(), wanted, withCache ? &cache : nullptr, ids);
        benchmark::DoNotOptimize(frame.GetBitmapData());
        if (frame.GetBitmapData() == nullptr) state.SkipWithError("decode failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perFrame = seconds / double(state.iterations());
    // CPU time of all workers per frame: on a machine shared with other work
    // it shows whether the workers' own work grows with their number.
    state.counters["cpu_ms/frame"] = (ProcessCpuSeconds() - cpuStart) * 1e3 / double(state.iterations());
    if (workers == 1 && withCache) g_OneWorkerSeconds = perFrame;
    state.counters["MP/s"] = benchmark::Counter(Megapixels() * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ms/frame"] = perFrame * 1e3;
    if (g_OneWorkerSeconds > 0 && withCache) state.counters["efficiency"] = g_OneWorkerSeconds / (workers * perFrame);
    state.counters["peak_MB"] = PeakResidentMB();
}

// The frame's bytes copied once, on one thread or in bands on the pool.
void BM_MemcpyFrame(benchmark::State& state) {
    const unsigned workers = unsigned(state.range(0));
    ThreadPool& pool = Pool(workers);
    static std::vector<uint8_t> source(FrameBytes(), 0x5A);
    std::vector<uint8_t>& destination = Arena();
    const uint64_t band = (FrameBytes() + workers - 1) / workers;
    for (auto _ : state) {
        if (workers == 1) {
            std::memcpy(destination.data(), source.data(), FrameBytes());
        } else {
            for (unsigned i = 0; i < workers; ++i) {
                const uint64_t begin = std::min(FrameBytes(), i * band), end = std::min(FrameBytes(), begin + band);
                pool.Setup([&, begin, end] { std::memcpy(destination.data() + begin, source.data() + begin, end - begin); });
            }
            pool.SynchRun();
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FrameBytes()));
    state.counters["MP/s"] = benchmark::Counter(Megapixels() * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_DecodeRoad)
    ->ArgNames({"workers", "cache"})
    ->Args({1, 1})->Args({2, 1})->Args({4, 1})->Args({8, 1})
    ->Args({1, 0})->Args({8, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MemcpyFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
