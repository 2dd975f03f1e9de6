// The whole engine road on a ~150 MP capture: decode with line-based
// calibration, the Bayer chain, the colour chain with the default recipe and
// the final resampling to 16-bit RGB in memory, on 1, 2, 4 and 8 workers;
// beside it a memcpy of the output's bytes in the same process.
//
// Targets (printed beside the figures, never asserted): the whole road at
// most 1.0 s at 8 workers on 8 cores, the process's first road at most
// 1.3 s; decode and calibration at most 0.3 s;
// parallel efficiency (time on 1 worker / (8 x time on 8)) of at least 75 %;
// peak memory within the processing arena plus the output plus 10 %, and at
// most 5 GB in all.
//
// Counters: ms/frame and MP/s of the road; its split into decode, Bayer
// chain (up to demosaicing), colour chain (the rest of the chain run) and
// resampling, from the engine's own timing lines; the arena the road used
// (the frame and the chain run's images), the peak resident memory and the
// efficiency against the 1-worker run of the same process; the processor
// time (cpu_s) and page faults of a pass, which stay meaningful on a machine
// busy with other work. The process's first pass, on the first case run, is
// reported on its own (first_ms, with its processor time and faults) beside
// the set-up of the arenas (setup_ms: reserved with the huge-page hint and
// not written, as the SDK's processing context does, so the first pass
// backs the pages it writes). The stage that holds the
// peak is the chain run: the decoded frame, the run's mask and its two float
// ping-pong images (the run's output lies in the one the last operation does
// not read) all live in the work arena then.
//
// The capture: 14204 x 10652 frame, 14-bit lines (64 distinct lines of
// sensor-like noise, repeated), active area 14144 x 10624 at (30, 14), a
// combined set of gain tables of 128 x 128 cells. OSTREL_ENGINE_BENCH_SCALE
// (0.1 .. 1) shrinks both sides for a quick look on a small machine;
// OSTREL_ENGINE_BENCH_LOG=1 prints the engine's per-operation timing lines of
// each case's last pass to stderr.
#include "C/Source/IceContextMemory.h"
#include "engine/core/PreviewGenerator.h"
#include "engine/foundation/LineCache.h"
#include "engine/foundation/Settings.h"
#include "engine/sensor/CompressedLines.h"
#include "engine/sensor/DecodeSettings.h"
#include "runtime/ThreadPool.h"
#include "support/CalibrationBlockBuilder.h"
#include "support/CaptureHarness.h"
#include "support/ColourTable.h"
#include "support/LineEncoder.h"
#include "support/OutputHash.h"
#include "support/QuietStdout.h"
#include "support/SensorProfileWriter.h"
#include "support/StdoutCapture.h"
#include "support/TagMapBuilder.h"

#include "ProcessFigures.h"
#include "SyntheticCapture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

constexpr uint32_t kMode = 3;
constexpr uint32_t kProfile27 = 0x3A38376F;  // colour-profile id of sensor type 27
constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kLineCacheBytes = 320 * kMiB;

double Scale() {
    const char* text = std::getenv("OSTREL_ENGINE_BENCH_SCALE");
    const double s = text != nullptr ? std::atof(text) : 1.0;
    return std::clamp(std::isfinite(s) ? s : 1.0, 0.1, 1.0);
}

// Even sizes keep the Bayer phase of the full-size capture.
uint32_t Even(double v) { return uint32_t(v) & ~1u; }

struct Geometry {
    uint32_t width, height, left, top, activeWidth, activeHeight;
};

const Geometry& Frame() {
    static const Geometry g = [] {
        const double s = Scale();
        return Geometry{Even(14204 * s), Even(10652 * s), 30, 14, Even(14204 * s) - 60, Even(10652 * s) - 28};
    }();
    return g;
}

double ActiveMegapixels() { return double(Frame().activeWidth) * Frame().activeHeight / 1e6; }

ThreadPool& Pool(unsigned threads) {
    static std::map<unsigned, std::unique_ptr<ThreadPool>> pools;
    auto& p = pools[threads];
    if (!p) {
        ostrel_test::QuietStdout quiet;
        p = std::make_unique<ThreadPool>("EngineBenchPool", threads);
    }
    return *p;
}

// The capture, the front object over its processing arena and the line
// cache: built once for all runs.
struct Engine {
    ostrel_test::StoredLines stored;
    ostrel_test::TagMapBuilder tags;
    CompressedLines lines;
    std::vector<uint8_t> profile;
    std::unique_ptr<unsigned char[]> arena;
    uint64_t arenaSize = 0;
    std::unique_ptr<unsigned char[]> cacheBlock;
    double setupMs = 0;  // the arenas made ready, as the SDK's context does it
    std::unique_ptr<CLineCache> cache;
    std::unique_ptr<CPreviewGenerator> gen;
    bool ready = false;

    Engine() {
        const Geometry& f = Frame();
        stored = bench::SensorLines(kMode, f.width, f.height);
        tags.Value(259, 27).Geometry(f.width, f.height, f.left, f.top, f.activeWidth, f.activeHeight);
        tags.Value(541, 1024).Value(270, kMode);
        tags.Block(272, bench::GainTableBlock(f.left, f.top, f.activeWidth, f.activeHeight));

        lines.m_CodingMode = kMode;
        lines.m_LineOffsets = stored.index;
        lines.m_Data = stored.data.data();
        lines.m_DataSize = uint32_t(stored.data.size());

        // The caches' 148 MiB, then the work arena: the frame (2 bytes per
        // pixel), the run's mask (1), its two float images (24; the run's
        // output lies in one of them, and the resampled output and mask go
        // into them once the run is done) and room for the workers' scratch
        // (9): clarity works a 10240-pixel square tile in one or two tasks at
        // this size, about 0.66 GB each. As the SDK's processing context
        // does, both arenas get the huge-page hint and are left unwritten:
        // the first pass backs what it writes.
        arenaSize = 148 * kMiB + uint64_t(36.0 * double(f.width) * double(f.height)) + 256 * kMiB;
        const auto start = std::chrono::steady_clock::now();
        arena.reset(new unsigned char[arenaSize]);
        Nv::OstrelC::AdviseHugePages(arena.get(), arenaSize);
        cacheBlock.reset(new unsigned char[kLineCacheBytes]);
        Nv::OstrelC::AdviseHugePages(cacheBlock.get(), kLineCacheBytes);
        setupMs = bench::Seconds(start) * 1e3;
        cache = std::make_unique<CLineCache>(cacheBlock.get(), kLineCacheBytes);
        ostrel_test::QuietStdout quiet;
        gen = std::make_unique<CPreviewGenerator>(arena.get(), arenaSize);
        profile = ostrel_test::SensorProfileWriter(2, 1).TableEntry(kProfile27, 16, 16, 16, ostrel_test::SmoothColourTable(17)).Bytes();
        gen->AddSensorProfile(profile.data(), profile.size());
        gen->SetLineCache(cache.get());
        const unsigned ids[2] = {1, 2};
        ready = gen->SetSrc(ids, tags.Map());
    }

    // The default recipe over the whole active area at scale 1, to 16-bit RGB;
    // with everyOperation, noise reductions, clarity, local tone mapping and
    // sharpening on as well.
    Settings RunSettings(bool everyOperation) {
        Settings s;
        ostrel_test::QuietStdout quiet;
        gen->SetSettingsFromStyle(s, 0);
        const Geometry& f = Frame();
        s.mGeometry.mRawWidth = float(f.activeWidth);
        s.mGeometry.mRawHeight = float(f.activeHeight);
        s.mGeometry.mCrop = SRegion{0, 0, int32_t(f.activeWidth), int32_t(f.activeHeight)};
        s.mGeometry.mOutputScale = 1.0;
        s.mOutputConverter = 3;
        if (everyOperation) {
            s.mLumaNoiseReduction = 0.6f;
            s.mColorNoiseReduction = 0.7f;
            s.mSpikeNoiseReduction = true;
            s.mClarityMethod = 1;
            s.mClarity = 0.5f;
            s.mShadowRecovery = 40.0f;
            s.mHighlightRecovery = 50.0f;
            s.mSharpenAmount = 1.2f;
            s.mSharpenRadius = 1.0f;
            s.mSharpenThreshold = 0.02f;
            s.mSharpenHaloSuppression = 0.3f;
        }
        return s;
    }
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

// In GB of 10^9 bytes, as the arena and output figures.
double PeakResidentGB() { return bench::PeakResidentMB() * 1024.0 * 1024.0 / 1e9; }

// The peak when the last road case ended: the memcpy baseline's own two
// blocks come after it and are not the road's.
double g_RoadPeakGB = 0;

// Sum of the chain runner's "name : n ms" lines, split at the last Bayer
// step (the red/blue demosaicing pass, or the decimated proxy).
struct ChainSplit {
    double bayerMs = 0, colourMs = 0, totalMs = 0, usedBytes = 0;
};

ChainSplit ParseChainLog(const std::string& log) {
    ChainSplit split;
    bool inBayer = true;
    size_t at = 0;
    const std::string memused = "Memused: ";
    const size_t m = log.rfind(memused);
    if (m != std::string::npos) split.usedBytes = std::atof(log.c_str() + m + memused.size());
    // The timing table follows the last run's layout lines.
    const size_t table = m == std::string::npos ? 0 : m;
    for (at = log.find('\n', table); at != std::string::npos && at + 1 < log.size(); at = log.find('\n', at + 1)) {
        const size_t end = log.find('\n', at + 1);
        const std::string line = log.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (line.rfind("Total runtime", 0) == 0) {
            split.totalMs = std::atof(line.c_str() + line.find(':') + 1);
            break;  // the end of the table
        }
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos || line.find(" ms") == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        if (name.find(' ') != std::string::npos) continue;
        const double value = std::atof(line.c_str() + colon + 3);
        (inBayer ? split.bayerMs : split.colourMs) += value;
        if (name == "CImgOpBayerDemosaicRedBlue" || name == "CreateBaseProxy") inBayer = false;
    }
    return split;
}

double g_OneWorkerSeconds[2] = {0, 0};
// The output's hash per recipe and worker count, printed after the runs: it
// must not change when the road only gets faster.
std::map<std::pair<int, unsigned>, uint64_t> g_OutputHashes;

// One pass of the road: decode, then processing into the work arena.
struct RoadPass {
    bool ok = false;
    std::string log;
    double seconds = 0, decodeMs = 0, processMs = 0;
    bench::ProcessUse use;  // processor time and page faults of the pass
    uint64_t hash = 0;
};

RoadPass RunRoad(Engine& engine, ThreadPool& pool, int recipe) {
    engine.cache->Clear();  // every pair is decoded again
    Settings s = engine.RunSettings(recipe != 0);
    DecodeSettings d{};
    d.m_DualExposureMode = 1;
    d.m_EngineFlag = 1;
    d.m_NoiseFloor = 5.0f;
    d.m_NoiseGain = 1.0f;
    CImageBuffer frame, out, mask;
    bool abort = false;

    RoadPass pass;
    ostrel_test::StdoutCapture capture;
    const bench::ProcessUse before = bench::ProcessUse::Now();
    const auto t0 = std::chrono::steady_clock::now();
    const bool decoded = engine.gen->DecodeBayerBuffer(engine.lines, &frame, &d, &s, pool, &abort);
    const auto t1 = std::chrono::steady_clock::now();
    pass.ok = decoded && engine.gen->ProcessBayerBuffer(&frame, &out, &mask, &s, pool, &abort);
    const auto t2 = std::chrono::steady_clock::now();
    pass.use = bench::ProcessUse::Now() - before;
    pass.log = capture.Finish();
    benchmark::DoNotOptimize(out.GetDataPtr());
    pass.seconds = std::chrono::duration<double>(t2 - t0).count();
    pass.decodeMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    pass.processMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
    if (pass.ok)
        pass.hash = ostrel_test::HashRows(out.GetDataPtr(), 6ull * uint64_t(out.GetWidth()),
                                          uint64_t(out.GetStride()), uint64_t(out.GetHeight()));
    return pass;
}

// Whether the process has run the road yet: its first pass is reported on
// its own (first_ms), since a client converting one capture per process
// sees only that one.
bool g_FirstPassDone = false;

void BM_EngineRoad(benchmark::State& state) {
    const unsigned workers = unsigned(state.range(0));
    const int recipe = int(state.range(1));
    Engine& engine = TheEngine();
    if (!engine.ready) {
        state.SkipWithError("the capture was refused");
        return;
    }
    ThreadPool& pool = Pool(workers);
    if (!g_FirstPassDone) {
        g_FirstPassDone = true;
        const RoadPass first = RunRoad(engine, pool, recipe);
        if (!first.ok) {
            state.SkipWithError("the road failed");
            std::fputs(first.log.c_str(), stderr);
            return;
        }
        state.counters["setup_ms"] = engine.setupMs;
        state.counters["first_ms"] = first.seconds * 1e3;
        state.counters["first_cpu_s"] = first.use.cpuSeconds;
        state.counters["first_faults"] = double(first.use.faults);
    }
    double seconds = 0, decodeMs = 0, bayerMs = 0, colourMs = 0, resampleMs = 0, used = 0;
    bench::ProcessUse use;
    std::string lastLog;
    for (auto _ : state) {
        RoadPass pass = RunRoad(engine, pool, recipe);
        if (!pass.ok) {
            state.SkipWithError("the road failed");
            std::fputs(pass.log.c_str(), stderr);
            return;
        }
        g_OutputHashes[{recipe, workers}] = pass.hash;
        const ChainSplit split = ParseChainLog(pass.log);
        seconds += pass.seconds;
        use += pass.use;
        decodeMs += pass.decodeMs;
        bayerMs += split.bayerMs;
        colourMs += split.colourMs;
        resampleMs += std::max(0.0, pass.processMs - split.totalMs);
        used = std::max(used, split.usedBytes);
        state.SetIterationTime(pass.seconds);
        lastLog = std::move(pass.log);
    }
    if (const char* wanted = std::getenv("OSTREL_ENGINE_BENCH_LOG"); wanted != nullptr && *wanted == '1')
        std::fprintf(stderr, "--- %u workers, recipe %d ---\n%s", workers, recipe, lastLog.c_str());
    const double n = double(state.iterations());
    const double perFrame = seconds / n;
    if (workers == 1) g_OneWorkerSeconds[recipe] = perFrame;
    state.counters["ms/frame"] = perFrame * 1e3;
    state.counters["MP/s"] = ActiveMegapixels() / perFrame;
    state.counters["decode_ms"] = decodeMs / n;
    state.counters["bayer_ms"] = bayerMs / n;
    state.counters["colour_ms"] = colourMs / n;
    state.counters["resample_ms"] = resampleMs / n;
    state.counters["cpu_s"] = use.cpuSeconds / n;
    state.counters["faults"] = double(use.faults) / n;
    state.counters["run_images_GB"] = used / 1e9;
    g_RoadPeakGB = PeakResidentGB();
    state.counters["peak_GB"] = g_RoadPeakGB;
    if (g_OneWorkerSeconds[recipe] > 0 && workers > 1)
        state.counters["efficiency"] = g_OneWorkerSeconds[recipe] / (workers * perFrame);
}

// The output's bytes (16-bit RGB of the active area) copied once, on one
// thread or in bands on the pool: the memory-bandwidth floor of the road.
void BM_MemcpyOutput(benchmark::State& state) {
    const unsigned workers = unsigned(state.range(0));
    ThreadPool& pool = Pool(workers);
    const uint64_t bytes = uint64_t(Frame().activeWidth) * Frame().activeHeight * 6;
    static std::vector<uint8_t> source, destination;
    source.resize(bytes, 0x5A);
    destination.resize(bytes);
    const uint64_t band = (bytes + workers - 1) / workers;
    for (auto _ : state) {
        for (unsigned i = 0; i < workers; ++i) {
            const uint64_t begin = std::min(bytes, i * band), end = std::min(bytes, begin + band);
            pool.Setup([begin, end] { std::memcpy(destination.data() + begin, source.data() + begin, end - begin); });
        }
        pool.SynchRun();
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["MP/s"] = benchmark::Counter(ActiveMegapixels() * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// recipe 0: the default recipe; 1: every operation on.
BENCHMARK(BM_EngineRoad)
    ->ArgNames({"workers", "recipe"})
    ->ArgsProduct({{1, 2, 3, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_MemcpyOutput)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    std::printf("Targets: road <= 1000 ms at 8 workers on 8 cores, the process's first road <= 1300 ms; "
                "decode + calibration <= 300 ms; "
                "efficiency >= 0.75 at 8 workers; peak <= arena + output + 10 %% and <= 5 GB at 151 MP "
                "(the peak is held by the chain run: frame, run mask, two float images holding the run output)\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [key, hash] : g_OutputHashes)
        std::printf("Output hash, %s recipe, %u workers: 0x%016llx\n", key.first ? "every-operation" : "default",
                    key.second, static_cast<unsigned long long>(hash));
    const Engine& engine = TheEngine();
    const double output = double(Frame().activeWidth) * Frame().activeHeight * 6 / 1e9;
    std::printf("Processing arena %.2f GB, output %.2f GB, budget (arena + output + 10 %%) %.2f GB, peak of the road cases %.2f GB\n",
                double(engine.arenaSize) / 1e9, output, (double(engine.arenaSize) / 1e9 + output) * 1.1,
                g_RoadPeakGB);
    return 0;
}
