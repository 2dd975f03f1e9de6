// The colour chain's per-pixel tail: megapixels per second of the RGB
// colour-space transform (one core), the tetrahedral 3-D table, the
// exposure warning and each format converter over a 12.6 MP image (4096 x
// 3072, on 1 worker and split into the chain runner's bands on more, run
// through Run_tiled with each operation's own tile size, as the chain runs
// them), beside a memcpy of that many output pixels (the Memcpy rows,
// by output bytes per pixel).
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/Settings.h"
#include "engine/ops/color/ColorTransformFast.h"
#include "engine/ops/color/ImgOpOutputConverter.h"
#include "engine/ops/color/ImgOpTetrahedral.h"
#include "engine/ops/color/ImgOpThreshold.h"
#include "tests/support/QuietStdout.h"

#include "BenchBands.h"
#include "ProcessFigures.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Nv::IC;

namespace {

constexpr int32_t kWidth = 4096;
constexpr int32_t kHeight = 3072;

void Report(benchmark::State& state, double pixels) {
    state.counters["MP/s"] = benchmark::Counter(pixels * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Pseudo-random 16-bit RGB: every table cell and branch gets visited.
void FillRgb16(CImageBuffer& image) {
    uint32_t state = 1;
    auto* p = reinterpret_cast<uint16_t*>(image.GetDataPtr());
    const int64_t n = image.GetTotalByteSize() / 2;
    for (int64_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        p[i] = uint16_t(state >> 16);
    }
}

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = size_t(kWidth) * kHeight * size_t(state.range(0));
    std::vector<uint8_t> a(bytes, 1), b(bytes, 0);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    Report(state, double(kWidth) * kHeight);
}
BENCHMARK(BM_Memcpy)->ArgName("bytesPerPixel")->Arg(3)->Arg(4)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

// The transform converts runs of pixels (the engine: the nodes of its
// colour table); 1 M pixels per call here.
void BM_ColorTransform(benchmark::State& state) {
    const auto source = static_cast<RGB2RGB_ColorSpace>(state.range(0));
    const auto target = static_cast<RGB2RGB_ColorSpace>(state.range(1));
    const auto intent = static_cast<NvColorTransformFast::RGB2RGB_Intent>(state.range(2));
    constexpr int kPixels = 1 << 20;
    std::vector<uint16_t> in(3 * kPixels), out(3 * kPixels);
    uint32_t seed = 3;
    for (uint16_t& v : in) {
        seed = seed * 1664525u + 1013904223u;
        v = uint16_t(seed >> 16);
    }
    for (auto _ : state) {
        NvColorTransformFast::RGB_to_RGB(source, target, intent, in.data(), out.data(), kPixels);
        benchmark::ClobberMemory();
    }
    Report(state, kPixels);
}
BENCHMARK(BM_ColorTransform)
    ->ArgNames({"from", "to", "intent"})
    ->Args({2, 0, 1})  // the engine's table road: ProPhoto to sRGB
    ->Args({2, 1, 1})
    ->Args({0, 2, 0})
    ->Args({1, 5, 1})  // gamut-mapped target
    ->Unit(benchmark::kMillisecond);

// The whole image on `workers`: one task on 1, the chain runner's bands on
// more. MP/cpu-s counts the pixels per second of processor time the whole
// process spent (the workers' time, as the caller only waits): the per-core
// figure that stays meaningful on a machine busy with other work.
template <class Op>
void RunOperation(benchmark::State& state, Op& op, CImageBuffer& source, CImageBuffer& destination,
                  Settings* settings, unsigned workers, CImageBuffer* mask = nullptr) {
    bench::BandRunner runner(workers, 0);
    ostrel_test::QuietStdout quiet;
    const bench::ProcessUse start = bench::ProcessUse::Now();
    for (auto _ : state) {
        runner.Run(op, source, destination, settings, mask);
        benchmark::ClobberMemory();
    }
    const double cpuSeconds = (bench::ProcessUse::Now() - start).cpuSeconds;
    Report(state, double(kWidth) * kHeight);
    if (cpuSeconds > 0) state.counters["MP/cpu-s"] = double(kWidth) * kHeight * 1e-6 * double(state.iterations()) / cpuSeconds;
}

// A smooth image: gradients across the frame, as photographs mostly are
// (neighbouring pixels fall into the same or the next table cell).
void FillSmoothRgb16(CImageBuffer& image) {
    for (int32_t y = 0; y < image.GetInnerHeight(); ++y) {
        auto* p = reinterpret_cast<uint16_t*>(image.GetInnerTopLeft(0, y));
        for (int32_t x = 0; x < image.GetInnerWidth(); ++x) {
            p[3 * x] = uint16_t(x * 65535 / kWidth);
            p[3 * x + 1] = uint16_t(y * 65535 / kHeight);
            p[3 * x + 2] = uint16_t(((x + y) * 65535) / (kWidth + kHeight));
        }
    }
}

void BM_Tetrahedral(benchmark::State& state) {
    const int step = int(state.range(0));
    const bool smooth = state.range(1) != 0;
    uint16_t* table = NvColorTransformFast::MakeLUT(RGB2RGB_ProPhotoRGB, RGB2RGB_sRGB,
                                                    NvColorTransformFast::RGB2RGB_IntentColorimetric, step);
    Settings settings;
    settings.mColorTable.mData = table;
    settings.mColorTable.mByteSize = uint32_t(step * step * step * 6);
    settings.mColorTable.mMaxA = settings.mColorTable.mMaxB = settings.mColorTable.mMaxC = uint32_t(step - 1);
    CImageBuffer source, destination;
    source.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_RGB16, 32);
    destination.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_RGB16, 32);
    if (smooth)
        FillSmoothRgb16(source);
    else
        FillRgb16(source);
    // Fresh pages cost far more at their first touch than afterwards; the
    // figure is the table's, so the output is touched before the clock runs.
    destination.Fill(0);
    CImgOpTetrahedral op;
    RunOperation(state, op, source, destination, &settings, unsigned(state.range(2)));
    delete[] table;
}
BENCHMARK(BM_Tetrahedral)
    ->ArgNames({"nodesPerAxis", "smooth", "workers"})
    ->ArgsProduct({{33, 64}, {1}, {1, 2, 4, 8}})
    ->ArgsProduct({{64}, {0}, {1, 2, 4, 8}})  // random pixels: every lookup a new cell
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Threshold(benchmark::State& state) {
    Settings settings;
    settings.mOverLevel = 250;
    settings.mUnderLevel = 5;
    CImageBuffer source, destination, mask;
    source.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_RGB16, 32);
    mask.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_Gray8, 32);
    FillRgb16(source);
    mask.Fill(0);
    CImgOpThreshold op;
    RunOperation(state, op, source, destination, &settings, unsigned(state.range(0)), &mask);
}
BENCHMARK(BM_Threshold)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

template <class Op>
void Converter(benchmark::State& state, EPixelFormat from, EPixelFormat to) {
    CImageBuffer source, destination;
    source.SetFormatEx(kWidth, kHeight, 0, from, 32);
    destination.SetFormatEx(kWidth, kHeight, 0, to, 32);
    if (from == ePixelFormat_RGB16) {
        FillRgb16(source);
    } else {
        auto* p = reinterpret_cast<float*>(source.GetDataPtr());
        const int64_t n = source.GetTotalByteSize() / 4;
        for (int64_t i = 0; i < n; ++i) p[i] = float(i % 70000) - 100.5f;
    }
    Op op;
    RunOperation(state, op, source, destination, nullptr, unsigned(state.range(0)));
}

void BM_ConvertToBgr(benchmark::State& state) {
    Converter<CImgOpConvertToBgr>(state, ePixelFormat_RGB16, ePixelFormat_RGB8);
}
void BM_ConvertToRgb(benchmark::State& state) {
    Converter<CImgOpConvertToRgb>(state, ePixelFormat_RGB16, ePixelFormat_RGB8);
}
void BM_ConvertToRgb16(benchmark::State& state) {
    Converter<CImgOpConvertToRgb16>(state, ePixelFormat_RGB16, ePixelFormat_RGB16);
}
void BM_ConvertFourChannels(benchmark::State& state) {
    Converter<CImgOpConvert>(state, ePixelFormat_RGB16, ePixelFormat_RGBA8);
}
void BM_Convert16To32f(benchmark::State& state) {
    Converter<CImgOpConvert16To32f>(state, ePixelFormat_RGB16, ePixelFormat_RGB32F);
}
void BM_Convert32fTo16(benchmark::State& state) {
    Converter<CImgOpConvert32fTo16>(state, ePixelFormat_RGB32F, ePixelFormat_RGB16);
}
BENCHMARK(BM_ConvertToBgr)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertToRgb)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertToRgb16)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertFourChannels)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convert16To32f)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convert32fTo16)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
