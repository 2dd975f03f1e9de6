// Colour management over a 12.6 MP float RGB image (4096 x 3072, the
// chain's float format on the 0..65535 scale), run as the chain runs it:
// through Run_tiled with the operation's own tiles, on 1 worker and split
// into the chain runner's bands on 2, 4 and 8. Two recipes, as the
// colour-management tests define them: the default one (gain and colour
// matrix, film curve, working gamma) and one in which every stage acts.
// Each in the fused form the operation runs (form 0) and in the
// stage-by-stage form it is checked against (form 1), for comparison.
// Beside them, in the same run, a memcpy of the image's bytes (12 bytes per
// pixel, read and written once, as the operation does).
//
// Target (printed, never asserted): the default recipe at 200 MP/s or more
// per core (the 151 MP frame in under 0.1 s at 8 workers, a third of the
// stage-by-stage form's time), every stage on at 25 MP/s or more per core.
//
// Counters: MP/s of the whole run, MP/s per core (the figure divided by the
// worker count) and MP per CPU second of the process (steady on a machine
// that other work keeps busy). The pixels are pseudo-random over the whole
// 16-bit range and a little beyond, so every curve entry and branch is
// visited.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/Settings.h"
#include "engine/ops/color/ImgOpColorManagement.h"
#include "tests/engine/ops/color/ColorManagementRecipes.h"
#include "tests/support/QuietStdout.h"

#include "BenchBands.h"
#include "MemcpyBaseline.h"
#include "ProcessFigures.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

using namespace Nv::IC;

namespace {

constexpr int32_t kWidth = 4096;
constexpr int32_t kHeight = 3072;
// The line and the luma curve's work arrays of a 512-pixel tile, with room
// for the alignment.
constexpr uint64_t kScratchPerTask = 64 * 1024;

// MP/s of the whole run, per worker, and per CPU second the process spent
// (the last stays meaningful on a machine that other work keeps busy).
void Report(benchmark::State& state, unsigned workers, double cpuSeconds) {
    const double pixels = double(kWidth) * kHeight * double(state.iterations());
    state.counters["MP/s"] = benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsRate);
    state.counters["MP/s/core"] = benchmark::Counter(pixels * 1e-6 / double(workers), benchmark::Counter::kIsRate);
    if (cpuSeconds > 0) state.counters["MP/cpu-s"] = pixels * 1e-6 / cpuSeconds;
}

// The image both recipes start from (made once).
const CImageBuffer& Source() {
    static CImageBuffer image = [] {
        CImageBuffer b;
        b.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_RGB32F, 32);
        uint32_t state = 7;
        for (int32_t y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<float*>(b.GetInnerTopLeft(0, y));
            for (int32_t i = 0; i < 3 * kWidth; ++i) {
                state = state * 1664525u + 1013904223u;
                row[i] = float(state >> 8) * (70000.0f / float(1 << 24));
            }
        }
        return b;
    }();
    return image;
}

void BM_ColorManagement(benchmark::State& state) {
    const int recipe = int(state.range(0));
    const unsigned workers = unsigned(state.range(1));
    const auto form = state.range(2) == 0 ? CImgOpColorManagement::EForm::Fused
                                          : CImgOpColorManagement::EForm::StageByStage;
    // The recipes of the colour-management tests.
    Settings settings = cmtest::MakeSettings(cmtest::RecipeNamed(recipe == 0 ? "default" : "every stage"));
    CImageBuffer source, destination;
    source.SetReference(&Source(), true);
    destination.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_RGB32F, 32);
    std::memset(destination.GetDataPtr(), 0, size_t(destination.GetTotalByteSize()));
    CImgOpColorManagement op(form);
    bench::BandRunner runner(workers, kScratchPerTask);
    ostrel_test::QuietStdout quiet;
    const bench::ProcessUse before = bench::ProcessUse::Now();
    for (auto _ : state) {
        runner.Run(op, source, destination, &settings);
        benchmark::ClobberMemory();
    }
    Report(state, workers, (bench::ProcessUse::Now() - before).cpuSeconds);
}
BENCHMARK(BM_ColorManagement)
    ->ArgNames({"recipe", "workers", "form"})
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same bytes copied on one core.
void BM_MemcpyImage(benchmark::State& state) {
    const double cpuSeconds =
        bench::MemcpyBaseline(state, Source().GetDataPtr(), size_t(Source().GetTotalByteSize()));
    Report(state, 1, cpuSeconds);
}
BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::printf(
        "Target: colour management, default recipe >= 200 MP/s per core, every stage on >= 25 MP/s per core\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
