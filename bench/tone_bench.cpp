// Clarity and local tone mapping: megapixels per second over a 12.6 MP
// 16-bit RGB image (4096 x 3072) on 1, 2, 4 and 8 workers, split into the
// chain runner's bands and run through Run_tiled with each operation's own
// tile size as the chain runs them (clarity: the whole band as one tile;
// local tone mapping: 256 x 256 tiles), beside a memcpy of the 6-byte
// output pixels. The pyramid is built once from the image, outside
// the timing.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/PyramidCache.h"
#include "engine/foundation/Settings.h"
#include "engine/ops/color/ImgOpClarity2012.h"
#include "engine/ops/color/ImgOpLocalToneMappingV8.h"
#include "tests/support/QuietStdout.h"

#include "BenchBands.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// A scene with shading, edges and texture, and its pyramid.
struct Scene {
    CImageBuffer image, output;
    std::vector<unsigned char> block, temporary;
    CPyramidCacheItem pyramid;

    Scene()
        : block(size_t(kWidth) * kHeight + (1 << 20)),
          temporary(size_t(kWidth) * kHeight * 4 + (1 << 20)),
          pyramid(block.data(), block.size()) {
        image.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_RGB16, 32);
        output.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_RGB16, 32);
        output.Fill(0);
        uint32_t state = 1;
        for (int32_t y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(image.GetInnerTopLeft(0, y));
            for (int32_t x = 0; x < kWidth; ++x) {
                state = state * 1664525u + 1013904223u;
                const bool bright = ((x / 300) + (y / 200)) % 3 == 0;
                const int32_t v = (bright ? 30000 + 4 * x : 400 + 2 * y + x / 4) + int32_t(state >> 25);
                row[3 * x] = uint16_t(std::min(v, 65535));
                row[3 * x + 1] = uint16_t(std::min(v * 3 / 4, 65535));
                row[3 * x + 2] = uint16_t(std::min(v / 2, 65535));
            }
        }
        pyramid.Build(&image, false, temporary.data(), temporary.size());
    }
    void Attach(Settings& settings) const {
        settings.mPyramidImages[0] = pyramid.GetProxy();
        for (int k = 0; k < 3; ++k) settings.mPyramidImages[1 + k] = pyramid.GetLevel(k);
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = size_t(kWidth) * kHeight * 6;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 0);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    Report(state, double(kWidth) * kHeight);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Arguments: method, amount x 10.
void BM_Clarity(benchmark::State& state) {
    ostrel_test::QuietStdout quiet;
    Scene& scene = TheScene();
    Settings settings;
    settings.mClarityMethod = int(state.range(0));
    settings.mClarity = float(state.range(1)) / 10.0f;
    settings.mGeometry.mRawWidth = kWidth;
    settings.mGeometry.mRawHeight = kHeight;
    scene.Attach(settings);
    CImgOpClarity2012 op;
    op.SetParameters(&settings);
    // A band is one tile; its origin's place in the 8-pixel grid changes
    // what it needs.
    uint64_t bytes = 0;
    for (int l = 0; l < 8; ++l) bytes = std::max(bytes, op.GetScratchSize(settings.mClarity, kWidth, kHeight, l, l));
    bench::BandRunner runner(unsigned(state.range(2)), bytes);
    for (auto _ : state) {
        runner.Run(op, scene.image, scene.output, &settings);
        benchmark::ClobberMemory();
    }
    Report(state, double(kWidth) * kHeight);
}
BENCHMARK(BM_Clarity)
    ->ArgNames({"method", "amount10", "workers"})
    ->ArgsProduct({{0}, {5, -5}, {1, 2, 4, 8}})
    ->ArgsProduct({{1, 2}, {5}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: processing scale x 100 (100: base radius 192, 50: 96).
void BM_LocalToneMapping(benchmark::State& state) {
    ostrel_test::QuietStdout quiet;
    Scene& scene = TheScene();
    Settings settings;
    settings.mScale = float(state.range(0)) / 100.0f;
    settings.mShadowRecovery = 60.0f;
    settings.mHighlightRecovery = 40.0f;
    scene.Attach(settings);
    CImgOpLocalToneMappingV8 op;
    op.SetParameters(&settings);
    uint64_t bytes = 0;
    for (int l = 0; l < 8; ++l) bytes = std::max(bytes, op.GetScratchSize(256, 256, l, l));
    bench::BandRunner runner(unsigned(state.range(1)), bytes);
    for (auto _ : state) {
        runner.Run(op, scene.image, scene.output, &settings);
        benchmark::ClobberMemory();
    }
    Report(state, double(kWidth) * kHeight);
}
BENCHMARK(BM_LocalToneMapping)
    ->ArgNames({"scale100", "workers"})
    ->ArgsProduct({{100, 50}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
