// Final resampling on a 100 MP 16-bit RGB source (11552 x 8672) with 8
// workers: megapixels of output per second of the fast path (copy, quarter
// turn, half scale) and of the generic path (a 3-degree turn, bilinear,
// every pixel mapped through the geometry model), beside a one-thread
// memcpy of a 100 MP output. Wall-clock time: the work runs on the pool.
#include "engine/core/ImgOpResampling.h"
#include "engine/core/Resampler.h"
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/Settings.h"
#include "runtime/ThreadPool.h"
#include "support/QuietStdout.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

using namespace Nv::IC;

namespace {

constexpr int32_t kWidth = 11552;
constexpr int32_t kHeight = 8672;
constexpr unsigned kWorkers = 8;

ThreadPool& Pool() {
    static std::unique_ptr<ThreadPool> pool = [] {
        ostrel_test::QuietStdout quiet;
        return std::make_unique<ThreadPool>("ResampleBenchPool", kWorkers);
    }();
    return *pool;
}

// The source with a smooth pattern, and output storage for the largest
// canvas of the cases (the 3-degree turn grows it by about 11 %).
struct Images {
    CImageBuffer source;
    CImageBuffer output;
    Images() {
        source.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_RGB16, 64);
        for (int32_t y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(source.GetInnerTopLeft(0, y));
            for (int32_t x = 0; x < kWidth; ++x) {
                row[3 * x] = uint16_t(x * 5 + y);
                row[3 * x + 1] = uint16_t(x + y * 3);
                row[3 * x + 2] = uint16_t(x ^ y);
            }
        }
        output.SetMinimumCapacity(int64_t(kWidth + 1000) * (kHeight + 1000) * 6);
        std::memset(output.GetDataPtr(), 0, size_t(output.GetTotalByteSize()));
    }
};

Images& TheImages() {
    static Images images;
    return images;
}

void Resample(benchmark::State& state, float degrees, double viewScale) {
    Images& images = TheImages();
    Geometry g;
    g.mRawWidth = float(kWidth);
    g.mRawHeight = float(kHeight);
    g.mRotation = degrees;
    g.mCrop = SRegion{0, 0, kWidth, kHeight};
    g.mOutputScale = viewScale;
    Settings settings;
    settings.mGeometry = g;
    CResampler resampler;
    resampler.SetResamplerSettings(g);
    CImgOpResampling op(&resampler, &settings);

    const int32_t ow = int32_t(resampler.GetCanvasWidth() * viewScale);
    const int32_t oh = int32_t(resampler.GetCanvasHeight() * viewScale);
    CImageBuffer dst;
    dst.SetReference(ow, oh, ePixelFormat_RGB16, ow * 6, images.output.GetDataPtr(), false);
    SThreadLocalData data;
    data.mSourceRegion = SRegion{0, 0, kWidth, kHeight};
    data.mOutputRegion = SRegion{0, 0, ow, oh};
    ThreadPool& pool = Pool();
    for (auto _ : state) {
        op.Run_tiled(&images.source, &dst, &data, pool);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(ow) * oh * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["path"] = resampler.complexity() <= 1 ? 0 : 1;  // 0 fast, 1 generic
    state.counters["threads"] = pool.GetNumberOfThreads();
}

void BM_FastCopy(benchmark::State& state) { Resample(state, 0.0f, 1.0); }
void BM_FastQuarterTurn(benchmark::State& state) { Resample(state, 90.0f, 1.0); }
void BM_FastHalfScale(benchmark::State& state) { Resample(state, 0.0f, 0.5); }
void BM_GenericTurn3Degrees(benchmark::State& state) { Resample(state, 3.0f, 1.0); }

void BM_MemcpyOutput(benchmark::State& state) {
    Images& images = TheImages();
    const size_t bytes = size_t(kWidth) * kHeight * 6;
    for (auto _ : state) {
        std::memcpy(images.output.GetDataPtr(), images.source.GetDataPtr(), bytes);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FastCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastQuarterTurn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastHalfScale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GenericTurn3Degrees)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
