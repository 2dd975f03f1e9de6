// Sharpening and the lens corrections: megapixels per second over a 4096 x
// 2048 band (8.4 MP) on 1 worker, and split into the chain runner's bands on
// 2, 4 and 8, run through each operation's own tiling,
// each printed beside a memcpy of the operation's output image in the same
// run. Sharpening runs with the recipe defaults (radius 1, threshold 1:
// coring on) and with halo suppression added; its lines also give the rate
// per worker against its target of 150 MP/s per core, the rate per second of
// processor time the workers spent (steady on a machine busy with other
// work, where the wall-clock rate is not) and a memcpy of its output timed
// in the same run. Every figure is of warm memory: each
// operation runs once untimed first. The band's images lie on memory with
// the huge-page hint the processing context gives its arena, where the
// chain's images live, so an operation pays the address translations it
// pays there.
#include "C/Source/IceContextMemory.h"
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/Settings.h"
#include "engine/ops/color/ImgOpFixChromaticAberration.h"
#include "engine/ops/color/ImgOpLensLightFalloff.h"
#include "engine/ops/color/ImgOpPolynomialTransform.h"
#include "engine/ops/color/ImgOpSharpening.h"
#include "tests/support/QuietStdout.h"

#include "BenchBands.h"
#include "ProcessFigures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Nv::IC;

namespace {

constexpr int32_t kWidth = 4096;
constexpr int32_t kHeight = 2048;
// Sharpening's own speed target, megapixels per second per worker.
constexpr double kSharpeningTargetPerCore = 150.0;

void Report(benchmark::State& state) {
    const double pixels = double(kWidth) * kHeight;
    state.counters["MP/s"] =
        benchmark::Counter(pixels * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// A textured image: every sample somewhere in 1000..61000.
void FillTexture(CImageBuffer& image) {
    const int32_t W = image.GetWidth(), H = image.GetHeight();
    const bool isFloat = image.GetPixelFormat() == ePixelFormat_RGB32F;
    for (int32_t y = 0; y < H; ++y) {
        unsigned char* row = image.GetDataPtr() + int64_t(y) * image.GetStride();
        for (int32_t x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint32_t v =
                    1000u + ((uint32_t(x) * 2654435761u + uint32_t(y) * 40503u + c * 977u) >> 12) % 60000u;
                if (isFloat)
                    reinterpret_cast<float*>(row)[3 * x + c] = float(v);
                else
                    reinterpret_cast<uint16_t*>(row)[3 * x + c] = uint16_t(v);
            }
    }
}

// The whole band on state.range(0) workers: one task on 1, the chain
// runner's bands on more.
// With a per-core target, the figures also show the rate per worker, the
// target, and a memcpy of the output image's bytes timed in the same run.
template <class Op>
void RunOperation(benchmark::State& state, Op& op, Settings& settings, EPixelFormat format, int32_t padding,
                  double targetPerCore = 0.0) {
    CImageBuffer src, dst;
    src.SetFormatEx(kWidth, kHeight, padding, format, 32);
    dst.SetFormatEx(kWidth, kHeight, 0, format, 32);
    // Before the first touch: the hint chooses the pages the fill gets.
    for (CImageBuffer* image : {&src, &dst})
        Nv::OstrelC::AdviseHugePages(image->GetDataPtr(), uint64_t(image->GetStride()) * uint64_t(image->GetHeight()));
    FillTexture(src);
    bench::BandRunner runner(unsigned(state.range(0)), uint64_t(8) << 20);
    ostrel_test::QuietStdout quiet;
    // One untimed run first: the figures are of warm memory, not of the
    // first touch of the fresh destination and scratch pages.
    runner.Run(op, src, dst, &settings);
    // The waiting main thread sleeps: the process's processor time is the
    // workers'.
    const bench::ProcessUse before = bench::ProcessUse::Now();
    for (auto _ : state) {
        runner.Run(op, src, dst, &settings);
        benchmark::ClobberMemory();
    }
    const double cpuSeconds = (bench::ProcessUse::Now() - before).cpuSeconds;
    Report(state);
    if (targetPerCore > 0.0) {
        const double workers = double(state.range(0));
        const double pixels = double(kWidth) * kHeight;
        state.counters["MP/s/core"] = benchmark::Counter(pixels * 1e-6 * double(state.iterations()) / workers,
                                                         benchmark::Counter::kIsRate);
        if (cpuSeconds > 0.0) state.counters["MP/cpu-s"] = pixels * 1e-6 * double(state.iterations()) / cpuSeconds;
        const size_t bytes = size_t(kWidth) * kHeight * size_t(CImageBuffer::GetPixelByteSize(format));
        std::vector<unsigned char> copy(bytes, 0);
        std::memcpy(copy.data(), dst.GetDataPtr(), bytes);  // first touch of the copy, untimed
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), dst.GetDataPtr(), bytes);
        benchmark::DoNotOptimize(copy.data());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["memcpy MP/s"] = pixels * 1e-6 / seconds;
        char label[64];
        std::snprintf(label, sizeof label, "target >= %.0f MP/s per core", targetPerCore);
        state.SetLabel(label);
    }
}

void BM_Memcpy(benchmark::State& state, EPixelFormat format) {
    const size_t bytes = size_t(kWidth) * kHeight * size_t(CImageBuffer::GetPixelByteSize(format));
    std::vector<unsigned char> a(bytes, 1), b(bytes, 0);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_Sharpening(benchmark::State& state, float halo) {
    Settings s;
    s.mSharpenAmount = 1.0f;
    s.mSharpenRadius = 1.0f;
    s.mSharpenThreshold = 1.0f;
    s.mSharpenHaloSuppression = halo;
    CImgOpSharpening op(&s);
    int padding = 0, vertical = 0;
    op.GetPadding(padding, vertical);
    RunOperation(state, op, s, ePixelFormat_RGB32F, padding, kSharpeningTargetPerCore);
}

// The active area is the band; shifts up to about 1.5 pixels at the corners.
Settings LensSettings() {
    Settings s;
    s.mGeometry.mRawWidth = float(kWidth);
    s.mGeometry.mRawHeight = float(kHeight);
    s.mRedShiftCurve = {{0.0, 0.0}, {1000.0, 0.4}, {2300.0, 1.5}};
    s.mBlueShiftCurve = {{0.0, 0.0}, {1000.0, -0.3}, {2300.0, -1.2}};
    s.mLightFalloffCurve = {{0.0, 0.0}, {800.0, -0.3}, {1600.0, -0.9}, {2300.0, -1.6}};
    return s;
}

void BM_ChromaticAberration(benchmark::State& state) {
    Settings s = LensSettings();
    CImgOpFixChromaticAberration op;
    op.SetParameters(&s);
    RunOperation(state, op, s, ePixelFormat_RGB16, CImgOpFixChromaticAberration::kPadding);
}

void BM_LightFalloff(benchmark::State& state) {
    Settings s = LensSettings();
    CImgOpLensLightFalloff op;
    op.SetParameters(&s);
    RunOperation(state, op, s, ePixelFormat_RGB16, 0);
}

void BM_PolynomialGain(benchmark::State& state) {
    Settings s;
    CImgOpPolynomialTransform op({-1e-9f, 2e-6f, 0.999f, 1e-9f, -1e-6f, 1.0f});
    RunOperation(state, op, s, ePixelFormat_RGB16, 0);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Memcpy, RGB32F, ePixelFormat_RGB32F)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sharpening, Coring, 0.0f)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Sharpening, CoringHalo, 0.5f)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Memcpy, RGB16, ePixelFormat_RGB16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromaticAberration)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LightFalloff)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PolynomialGain)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
