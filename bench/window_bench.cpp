// Window reader benchmark: a synthetic 14204 x 10652 (151 MP) frame of
// compressed 14-bit lines (XRQL) held in memory, decoded by
// CaptureFile::ReadFrame on pools of 1, 2, 4 and 8 workers, beside a
// single-thread memcpy of the decoded frame in the same run. The MP/s
// columns compare directly; parallel efficiency at n workers is
// MP/s(n) / (n x MP/s(1)).
//
// The frame is built once: 64 distinct lines of a smooth image with sensor
// noise, encoded by the independent test encoder and repeated to the full
// height, so that every line is decoded from its own bytes.
#include "container/CaptureFile.h"
#include "runtime/Logger.h"
#include "runtime/ThreadPool.h"
#include "support/CaptureHarness.h"
#include "support/LineEncoder.h"
#include "support/XrqWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kWidth = 14204;
constexpr unsigned kHeight = 10652;
constexpr unsigned kMode = 3;  // XRQL, 14 bits
constexpr double kMegapixels = double(kWidth) * kHeight / 1e6;

// A line of a smooth 14-bit image with noise of a few steps, as a sensor
// delivers it (Bayer halves with their own level).
std::vector<uint32_t> SensorLine(unsigned row, std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, 6.0);
    std::vector<uint32_t> v(kWidth);
    for (unsigned x = 0; x < kWidth; ++x) {
        const double level = 3000 + 2500 * std::sin(x * 0.0011 + row * 0.07) + (x % 2 ? 400 : 0);
        v[x] = static_cast<uint32_t>(std::clamp(level + noise(rng), 0.0, 16383.0));
    }
    return v;
}

struct BenchFrame {
    std::vector<uint8_t> file;
    std::vector<uint16_t> out;   // decoded frame
    std::vector<uint16_t> copy;  // memcpy target
};

BenchFrame& Frame() {
    static BenchFrame* frame = [] {
        auto* f = new BenchFrame;
        std::mt19937 rng(2024);
        std::vector<std::vector<uint32_t>> lines;
        for (unsigned r = 0; r < 64; ++r) lines.push_back(ostrel_test::EncodeLine(kMode, SensorLine(r, rng)));
        ostrel_test::StoredLines stored = ostrel_test::RepeatLines(lines, kHeight);
        ostrel_test::XrqWriter w;
        w.Scalar(264, kWidth).Scalar(265, kHeight).Scalar(270, kMode);
        w.Block(271, 4, stored.data).Words32(540, stored.index);
        f->file = w.Build().bytes;
        std::printf("synthetic frame: %u x %u, %.1f MB of compressed lines\n", kWidth, kHeight,
                    stored.data.size() / 1e6);
        f->out.assign(size_t{kWidth} * kHeight, 1);  // touched once, outside the timing
        f->copy.assign(f->out.size(), 2);
        return f;
    }();
    return *frame;
}

// Pools print their size when built; keep that out of the report.
ThreadPool& Pool(unsigned workers) {
    static std::map<unsigned, std::unique_ptr<ThreadPool>> pools;
    auto& pool = pools[workers];
    if (!pool) {
        std::fflush(stdout);
        const int saved = dup(1), null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        pool = std::make_unique<ThreadPool>("WindowBenchPool", workers);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        close(null);
    }
    return *pool;
}

void BM_ReadFrame(benchmark::State& state) {
    static const bool quiet = [] {
        Nv::Weftlib::Logger::Instance().Initialize([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    BenchFrame& frame = Frame();
    const unsigned workers = static_cast<unsigned>(state.range(0));
    ostrel_test::CaptureHarness h(&Pool(workers));
    if (!h.OpenBorrowed(frame.file.data(), static_cast<uint32_t>(frame.file.size()))) {
        state.SkipWithError("the synthetic frame does not open");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        h.ClearReadMarks();  // every line is decoded again
        state.ResumeTiming();
        if (!h.File().ReadFrame(reinterpret_cast<unsigned*>(frame.out.data()))) {
            state.SkipWithError("decoding failed");
            return;
        }
        benchmark::DoNotOptimize(frame.out.data());
    }
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.out.size() * 2);
}

void BM_MemcpyOutput(benchmark::State& state) {
    BenchFrame& frame = Frame();
    for (auto _ : state) {
        std::memcpy(frame.copy.data(), frame.out.data(), frame.out.size() * 2);
        benchmark::DoNotOptimize(frame.copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.out.size() * 2);
}

BENCHMARK(BM_ReadFrame)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
