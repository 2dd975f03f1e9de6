// Demosaicing speed over a 16 MP Bayer frame (4896 x 3264) on 1 worker and
// split into the chain runner's bands on 2, 4 and 8, reported in megapixels
// per second of output (and per core), beside a memcpy of the RGB16 output
// and the Bayer copy into the chain. Target: both passes together at least
// 100 MP/s per core.
//
// Before the timings the program prints the hash of both passes' output for
// the textured frame and for a random mosaic over the whole 16-bit range
// (0 and 65535 included): a change meant only to make the passes faster
// must leave both where they were.
//
// The frames are built once: a textured mosaic with room for both passes'
// paddings, the green pass's output over the red/blue pass's source region,
// and the final RGB image. Each pass runs through Run_tiled as the chain runs
// it on a worker (64 x 64 tiles, scratch images per call).
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/ops/bayer/ImgOpBayerDemosaic.h"
#include "engine/ops/bayer/ImgOpCopy.h"
#include "tests/support/OutputHash.h"
#include "tests/support/QuietStdout.h"

#include "BenchBands.h"
#include "ProcessFigures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Nv::IC;

namespace {

constexpr int kW = 4896, kH = 3264;
constexpr int kRb = CImgOpBayerDemosaicRedBlue::kPadding;   // 10
constexpr int kG = CImgOpBayerDemosaicGreen::kPadding;      // 8

struct Frames {
    Settings settings;
    CImageBuffer mosaic;   // (kW + 2 kRb) x (kH + 2 kRb) with kG of padding
    CImageBuffer green;    // kW x kH with kRb of padding: the red/blue source
    CImageBuffer rgb;      // kW x kH
    CImageBuffer copy;     // the Bayer copy's destination, (kW + 2 kRb + 2 kG) square-ish

    Frames() {
        settings.mWhiteBalance[0] = 2.1f;
        settings.mWhiteBalance[2] = 1.45f;
        settings.mBlackLevel = 256;
        mosaic.SetFormatEx(kW + 2 * kRb, kH + 2 * kRb, kG, ePixelFormat_Bayer16, 32);
        green.SetFormatEx(kW, kH, kRb, ePixelFormat_RGB16, 32);
        rgb.SetFormatEx(kW, kH, 0, ePixelFormat_RGB16, 32);
        copy.SetFormatEx(kW + 2 * (kRb + kG), kH + 2 * (kRb + kG), 0, ePixelFormat_Bayer16, 32);
        // Touched once here, so that no timing pays for first touches.
        for (CImageBuffer* image : {&green, &rgb, &copy})
            std::memset(image->GetDataPtr(), 0, size_t(image->GetStride()) * size_t(image->GetHeight()));
        uint32_t state = 1;
        for (int y = 0; y < mosaic.GetHeight(); ++y) {
            auto* row = reinterpret_cast<uint16_t*>(mosaic.GetDataPtr() + int64_t(y) * mosaic.GetStride());
            for (int x = 0; x < mosaic.GetWidth(); ++x) {
                state = state * 1664525u + 1013904223u;
                const double scene = 12000 + 9000 * std::sin(x * 0.013) * std::cos(y * 0.021) +
                                     4000 * (((x / 37) ^ (y / 23)) & 1);
                const double filter = ((y & 1) == 0 && (x & 1) == 0) ? 0.48 : (((y & 1) && (x & 1)) ? 0.69 : 1.0);
                row[x] = uint16_t(std::lround(scene * filter) + int(state >> 26) + 256);
            }
        }
    }

    void RunGreen(bench::BandRunner& runner) {
        CImgOpBayerDemosaicGreen op;
        op.SetParameters(&settings);
        green.SetInnerRegion(0, 0, kW + 2 * kRb, kH + 2 * kRb);
        runner.Run(op, mosaic, green, &settings);
        green.SetInnerRegion(kRb, kRb, kW, kH);
    }
    void RunRedBlue(bench::BandRunner& runner) {
        CImgOpBayerDemosaicRedBlue op;
        op.SetParameters(&settings);
        runner.Run(op, green, rgb, &settings);
    }
};

Frames& TheFrames() {
    static Frames frames;
    return frames;
}

// MP/s of wall time, per worker, and per second of processor time of the
// whole process over the timed loop (the workers' time: the caller waits
// for them asleep). On a machine shared with other work the last figure is
// the steady one.
void Report(benchmark::State& state, int64_t pixels, int workers, const bench::ProcessUse& use) {
    state.counters["MP/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MP/s/core"] =
        benchmark::Counter(double(pixels) / 1e6 / workers, benchmark::Counter::kIsIterationInvariantRate);
    if (use.cpuSeconds > 0)
        state.counters["MP/cpu-s"] = double(pixels) / 1e6 * double(state.iterations()) / use.cpuSeconds;
}

void BM_DemosaicGreen(benchmark::State& state) {
    auto& f = TheFrames();
    ostrel_test::QuietStdout quiet;
    bench::BandRunner runner(unsigned(state.range(0)), 0);
    const auto start = bench::ProcessUse::Now();
    for (auto _ : state) f.RunGreen(runner);
    Report(state, int64_t(kW + 2 * kRb) * (kH + 2 * kRb), int(state.range(0)), bench::ProcessUse::Now() - start);
}

void BM_DemosaicRedBlue(benchmark::State& state) {
    auto& f = TheFrames();
    ostrel_test::QuietStdout quiet;
    bench::BandRunner runner(unsigned(state.range(0)), 0);
    f.RunGreen(runner);
    const auto start = bench::ProcessUse::Now();
    for (auto _ : state) f.RunRedBlue(runner);
    Report(state, int64_t(kW) * kH, int(state.range(0)), bench::ProcessUse::Now() - start);
}

void BM_DemosaicBothPasses(benchmark::State& state) {
    auto& f = TheFrames();
    ostrel_test::QuietStdout quiet;
    bench::BandRunner runner(unsigned(state.range(0)), 0);
    const auto start = bench::ProcessUse::Now();
    for (auto _ : state) {
        f.RunGreen(runner);
        f.RunRedBlue(runner);
    }
    Report(state, int64_t(kW) * kH, int(state.range(0)), bench::ProcessUse::Now() - start);
}

// The same passes on a 512 x 512 frame that stays in the caches: the
// arithmetic alone, without waiting for memory.
void BM_DemosaicBothPassesInCache(benchmark::State& state) {
    constexpr int w = 512, h = 512;
    Settings settings;
    settings.mWhiteBalance[0] = 2.1f;
    settings.mWhiteBalance[2] = 1.45f;
    CImageBuffer mosaic, green, rgb;
    mosaic.SetFormatEx(w + 2 * kRb, h + 2 * kRb, kG, ePixelFormat_Bayer16, 32);
    green.SetFormatEx(w, h, kRb, ePixelFormat_RGB16, 32);
    rgb.SetFormatEx(w, h, 0, ePixelFormat_RGB16, 32);
    auto& f = TheFrames();
    for (int y = 0; y < mosaic.GetHeight(); ++y)
        std::memcpy(mosaic.GetDataPtr() + int64_t(y) * mosaic.GetStride(),
                    f.mosaic.GetDataPtr() + int64_t(y) * f.mosaic.GetStride(), size_t(mosaic.GetWidth()) * 2);
    CImgOpBayerDemosaicGreen opGreen;
    CImgOpBayerDemosaicRedBlue opRedBlue;
    opGreen.SetParameters(&settings);
    opRedBlue.SetParameters(&settings);
    ostrel_test::QuietStdout quiet;
    const auto start = bench::ProcessUse::Now();
    for (auto _ : state) {
        green.SetInnerRegion(0, 0, w + 2 * kRb, h + 2 * kRb);
        ProcessParameters p(&settings, nullptr, {}, nullptr, 0);
        opGreen.Run_tiled(mosaic, green, &p);
        green.SetInnerRegion(kRb, kRb, w, h);
        opRedBlue.Run_tiled(green, rgb, &p);
    }
    Report(state, int64_t(w) * h, 1, bench::ProcessUse::Now() - start);
}

void RandomMosaic(CImageBuffer& mosaic, int w, int h);

// White balance, black level and a noise model under which much of the
// low-signal frame lies below the compensation level.
Settings LowSignalSettings() {
    Settings settings;
    settings.mWhiteBalance[0] = 1.93f;
    settings.mWhiteBalance[1] = 1.07f;
    settings.mWhiteBalance[2] = 2.41f;
    settings.mBlackLevel = 64;
    settings.mReadNoise = 40.0f;
    settings.mShotNoise = 3.0f;
    return settings;
}

// Both passes on 1 worker over a mosaic of random samples, mostly dark,
// under a noise model that makes much of it low-signal: the detail
// compensation then works on most pixels, which it leaves alone in a
// well-exposed frame.
void BM_DemosaicBothPassesLowSignal(benchmark::State& state) {
    constexpr int w = 2048, h = 1536;
    Settings settings = LowSignalSettings();
    static CImageBuffer mosaic, green, rgb;
    if (mosaic.GetDataPtr() == nullptr) {
        RandomMosaic(mosaic, w, h);
        green.SetFormatEx(w, h, kRb, ePixelFormat_RGB16, 32);
        rgb.SetFormatEx(w, h, 0, ePixelFormat_RGB16, 32);
    }
    CImgOpBayerDemosaicGreen opGreen;
    CImgOpBayerDemosaicRedBlue opRedBlue;
    opGreen.SetParameters(&settings);
    opRedBlue.SetParameters(&settings);
    ostrel_test::QuietStdout quiet;
    bench::BandRunner runner(1, 0);
    const auto start = bench::ProcessUse::Now();
    for (auto _ : state) {
        green.SetInnerRegion(0, 0, w + 2 * kRb, h + 2 * kRb);
        runner.Run(opGreen, mosaic, green, &settings);
        green.SetInnerRegion(kRb, kRb, w, h);
        runner.Run(opRedBlue, green, rgb, &settings);
    }
    Report(state, int64_t(w) * h, 1, bench::ProcessUse::Now() - start);
}

// The floor: moving the RGB16 output once.
void BM_MemcpyOfTheOutput(benchmark::State& state) {
    const size_t bytes = size_t(kW) * kH * 6;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 0);
    const auto start = bench::ProcessUse::Now();
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    Report(state, int64_t(kW) * kH, 1, bench::ProcessUse::Now() - start);
}

// The Bayer copy of the whole chain source region (mirrored margins of 18).
void BM_CopyBayer(benchmark::State& state) {
    auto& f = TheFrames();
    CImageBuffer frame;
    frame.SetReference(kW, kH, ePixelFormat_Bayer16, f.mosaic.GetStride(), f.mosaic.GetInnerTopLeft(), false);
    frame.SetInnerRegion(-(kRb + kG), -(kRb + kG), f.copy.GetWidth(), f.copy.GetHeight());
    CImgOpCopy<ePixelFormat_Bayer16> op;
    ProcessParameters p(&f.settings, nullptr, {}, nullptr, 0);
    const auto start = bench::ProcessUse::Now();
    for (auto _ : state) op.Run_tiled(frame, f.copy, &p);
    Report(state, int64_t(f.copy.GetWidth()) * f.copy.GetHeight(), 1, bench::ProcessUse::Now() - start);
}

BENCHMARK(BM_DemosaicGreen)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemosaicRedBlue)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemosaicBothPasses)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemosaicBothPassesLowSignal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemosaicBothPassesInCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyOfTheOutput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyBayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Hash of both passes' RGB16 output for `mosaic` (inner region: the output
// grown by the red/blue padding, with the green padding around it).
uint64_t OutputHash(Settings& settings, CImageBuffer& mosaic, unsigned workers) {
    const int w = mosaic.GetInnerWidth() - 2 * kRb, h = mosaic.GetInnerHeight() - 2 * kRb;
    CImageBuffer green, rgb;
    green.SetFormatEx(w, h, kRb, ePixelFormat_RGB16, 32);
    rgb.SetFormatEx(w, h, 0, ePixelFormat_RGB16, 32);
    bench::BandRunner runner(workers, 0);
    CImgOpBayerDemosaicGreen opGreen;
    CImgOpBayerDemosaicRedBlue opRedBlue;
    opGreen.SetParameters(&settings);
    opRedBlue.SetParameters(&settings);
    green.SetInnerRegion(0, 0, w + 2 * kRb, h + 2 * kRb);
    runner.Run(opGreen, mosaic, green, &settings);
    green.SetInnerRegion(kRb, kRb, w, h);
    runner.Run(opRedBlue, green, rgb, &settings);
    return ostrel_test::HashRows(rgb.GetInnerTopLeft(), uint64_t(w) * 6, uint64_t(rgb.GetStride()), uint64_t(h));
}

// A mosaic of uniformly random samples with runs of 0 and of 65535, under a
// noise model that makes much of it low-signal.
void RandomMosaic(CImageBuffer& mosaic, int w, int h) {
    mosaic.SetFormatEx(w + 2 * kRb, h + 2 * kRb, kG, ePixelFormat_Bayer16, 32);
    uint64_t state = 0x243F6A8885A308D3ull;
    for (int y = 0; y < mosaic.GetHeight(); ++y) {
        auto* row = reinterpret_cast<uint16_t*>(mosaic.GetDataPtr() + int64_t(y) * mosaic.GetStride());
        for (int x = 0; x < mosaic.GetWidth(); ++x) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const uint32_t r = uint32_t(state >> 32);
            const uint32_t kind = (r >> 28) & 15;
            uint16_t v = uint16_t(r);
            if (kind == 0) v = 0;
            else if (kind == 1) v = 65535;
            else if (kind < 8) v = uint16_t(r & 1023);
            row[x] = v;
        }
    }
}

// Both hashes on the vector path the processor gets and on the baseline
// path: they must agree.
void PrintOutputHashes() {
    uint64_t hashes[2][2] = {};
    {
        ostrel_test::QuietStdout quiet;
        auto& f = TheFrames();
        Settings settings = LowSignalSettings();
        CImageBuffer random;
        RandomMosaic(random, 1030, 770);
        for (int path = 0; path < 2; ++path) {
            ICPP::detail::UseAvx2ForTesting(path == 0);
            hashes[path][0] = OutputHash(f.settings, f.mosaic, 4);
            hashes[path][1] = OutputHash(settings, random, 3);
        }
        ICPP::detail::UseAvx2ForTesting(true);
    }
    std::printf("target: both passes >= 100 MP/s per core\n");
    std::printf("output hash, textured %d x %d: 0x%016" PRIx64 " (baseline path 0x%016" PRIx64 ")\n", kW, kH,
                hashes[0][0], hashes[1][0]);
    std::printf("output hash, random 1030 x 770: 0x%016" PRIx64 " (baseline path 0x%016" PRIx64 ")\n", hashes[0][1],
                hashes[1][1]);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PrintOutputHashes();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
