// Bayer-stage operations on one core: megapixels per second of a 12.6 MP
// mosaic band (4096 x 3072, padded by 16 as the chain pads), run through
// each operation's own tiling: spike noise reduction, raw clipping warning
// and black subtraction. The mosaic is noisy with a few spikes, so the
// filters take their ordinary paths.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/Settings.h"
#include "engine/ops/bayer/ImgOpBayerBlackSubtract.h"
#include "engine/ops/bayer/ImgOpClipWarning.h"
#include "engine/ops/bayer/ImgOpSpikeNoiseReduction.h"
#include "support/QuietStdout.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

using namespace Nv::IC;

namespace {

constexpr int32_t kWidth = 4096;
constexpr int32_t kHeight = 3072;
constexpr int32_t kPad = 16;

struct Band {
    CImageBuffer source, destination, mask;
    Settings settings;
    SRegion region{};
    Band() {
        source.SetFormatEx(kWidth, kHeight, kPad, ePixelFormat_Bayer16, 32);
        destination.SetFormatEx(kWidth, kHeight, kPad, ePixelFormat_Bayer16, 32);
        mask.SetFormatEx(kWidth, kHeight, kPad, ePixelFormat_Gray8, 32);
        std::mt19937 rng(3);
        auto* p = reinterpret_cast<uint16_t*>(source.GetDataPtr());
        for (int64_t i = 0; i < source.GetTotalByteSize() / 2; ++i) {
            const uint32_t r = rng();
            p[i] = (r & 1023) == 0 ? uint16_t(65535) : uint16_t(8000 + (r >> 20));
        }
        settings.mClipWarning = 1;
        settings.mBlackLevel = 256;
    }
};

template <class Op>
void RunOp(benchmark::State& state) {
    ostrel_test::QuietStdout quiet;
    Band band;
    Op op;
    op.SetParameters(&band.settings);
    for (auto _ : state) {
        ProcessParameters parameters(&band.settings, &band.region, {}, nullptr, 0);
        parameters.mOverlayMask.SetReference(&band.mask, true);
        op.Run_tiled(band.source, band.destination, &parameters);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(RunOp<CImgOpSpikeNoiseReduction>)->Name("SpikeNoiseReduction")->Unit(benchmark::kMillisecond);
BENCHMARK(RunOp<CImgOpClipWarning>)->Name("ClipWarning")->Unit(benchmark::kMillisecond);
BENCHMARK(RunOp<CImgOpBayerBlackSubtract>)->Name("BayerBlackSubtract")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
