// The two noise reductions of the colour chain: megapixels per second of a
// band of 4096 x 1024 16-bit RGB pixels (about what one worker gets of a
// 150 MP frame on 16 threads) on 1 worker, and the same image split into
// the chain runner's bands on 2, 4 and 8 workers, with the source padded as
// the chain pads it, printed beside a memcpy of the output in the same run.
// The luma noise reduction runs in its three noise regimes (neutral blocks;
// eight directions below 30 dB; wider context below 25 dB).
//
// Target (printed beside the figures, never asserted): each operation at
// >= 20 MP/s per core, in every regime and at every worker count; the
// "MP/s/core" column divides by the workers.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/Settings.h"
#include "engine/ops/color/ImgOpColorNoiseReduction.h"
#include "engine/ops/color/ImgOpLumaNoiseReductionDCT.h"
#include "support/QuietStdout.h"

#include "BenchBands.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

using namespace Nv::IC;

namespace {

constexpr int32_t kWidth = 4096;
constexpr int32_t kHeight = 1024;
constexpr int32_t kPadding = 72;  // the larger of the two operations' declared paddings

constexpr double kTargetPerCore = 20.0;  // MP/s per core

void Report(benchmark::State& state, unsigned workers = 0) {
    const double pixels = double(kWidth) * kHeight;
    state.counters["MP/s"] = benchmark::Counter(pixels * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
    if (workers > 0) {
        state.counters["MP/s/core"] = benchmark::Counter(pixels * 1e-6 * double(state.iterations()) / double(workers),
                                                         benchmark::Counter::kIsRate);
        state.SetLabel("target >= " + std::to_string(int(kTargetPerCore)) + " MP/s/core");
    }
}

// A mid-grey band with a gentle colour gradient and noise of a few per cent
// in every channel (so every block and tap does its full work).
struct Band {
    CImageBuffer source, destination;
    Band() {
        source.SetFormatEx(kWidth, kHeight, kPadding, ePixelFormat_RGB16, 32);
        destination.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_RGB16, 32);
        std::mt19937 engine(1);
        std::normal_distribution<float> noise(0.0f, 150.0f);
        for (int32_t y = 0; y < source.GetHeight(); ++y) {
            auto* row = reinterpret_cast<uint16_t*>(source.GetDataPtr() + int64_t(y) * source.GetStride());
            for (int32_t x = 0; x < source.GetWidth(); ++x) {
                const float base = 8000.0f + 2.0f * float(x % 2048) + 3.0f * float(y);
                row[3 * x + 0] = uint16_t(std::max(0.0f, base * 1.2f + noise(engine)));
                row[3 * x + 1] = uint16_t(std::max(0.0f, base + noise(engine)));
                row[3 * x + 2] = uint16_t(std::max(0.0f, base * 0.8f + noise(engine)));
            }
        }
        std::memset(destination.GetDataPtr(), 0, size_t(destination.GetTotalByteSize()));
    }
};

void RunOperation(benchmark::State& state, CImageOperationBase& op, Settings& settings, unsigned workers) {
    ostrel_test::QuietStdout quiet;
    Band band;
    op.SetParameters(&settings);
    bench::BandRunner runner(workers, 0);
    for (auto _ : state) {
        runner.Run(op, band.source, band.destination, &settings);
        benchmark::ClobberMemory();
    }
    Report(state, workers);
}

void BM_MemcpyOutput(benchmark::State& state) {
    const size_t bytes = size_t(kWidth) * kHeight * 6;
    CImageBuffer a, b;
    a.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_RGB16, 32);
    b.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_RGB16, 32);
    std::memset(a.GetDataPtr(), 1, bytes);
    std::memset(b.GetDataPtr(), 0, bytes);
    for (auto _ : state) {
        std::memcpy(b.GetDataPtr(), a.GetDataPtr(), bytes);
        benchmark::ClobberMemory();
    }
    Report(state);
}

// Shot-noise slopes of the three regimes (read noise 5): 40.7, 29.9 and
// 24.7 dB at 18 % grey.
void BM_LumaNoiseReductionDCT(benchmark::State& state) {
    Settings settings;
    settings.mShotNoise = float(state.range(0));
    settings.mLumaNoiseReduction = 0.5f;
    ImgOpLumaNoiseReductionDCT op;
    RunOperation(state, op, settings, unsigned(state.range(1)));
}

void BM_ColorNoiseReduction(benchmark::State& state) {
    Settings settings;
    settings.mColorNoiseReduction = 0.5f;
    CImgOpColorNoiseReduction op;
    RunOperation(state, op, settings, unsigned(state.range(0)));
}

}  // namespace

BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LumaNoiseReductionDCT)
    ->ArgNames({"slope", "workers"})
    ->ArgsProduct({{1, 12, 40}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ColorNoiseReduction)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
