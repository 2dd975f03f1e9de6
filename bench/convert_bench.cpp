// The SDK core's full conversion of a ~150 MP capture: the decode run (line
// decode with the line-based calibration) and the colour run (default
// recipe at scale 1 over the active area, 16-bit RGB) into caller memory,
// on 1, 2, 4 and 8 workers, each with a processing context of its own.
//
// Beside the whole request the benchmark times the engine's two roads on
// the same settings (decode road, colour road) and reports the rest as the
// core's work (recipe translation and the run's set-up; the decoded frame
// stays in the work arena between the two runs, and the final resampling
// writes straight into the caller's block). A memcpy of the output's bytes,
// run after the conversions so that its blocks stay out of their peak, is
// the bandwidth floor of the output.
//
// Targets, 8 workers on 8 cores: whole conversion <= 1.0 s, the context's
// first <= 1.3 s; decode and calibration <= 0.3 s; peak resident memory <=
// the arena + output + 10 %; the core's work <= 10 % of the whole.
//
// The capture (as in decode_bench): 14204 x 10652 frame, 14-bit XRQL lines
// (the benchmarks' shared sensor lines: 64 distinct lines of a noisy Bayer
// scene, repeated), active area 14144 x 10624 at (30, 14), an alternating
// clamp table and a combined set of gain tables.
#include "MemcpyBaseline.h"
#include "ProcessFigures.h"
#include "SyntheticCapture.h"
#include "C/Source/CaptureImage.h"
#include "C/Source/IceContext.h"
#include "C/Source/SdkError.h"
#include "engine/core/PreviewGenerator.h"
#include "engine/foundation/LineCache.h"
#include "engine/foundation/Settings.h"
#include "engine/sensor/DecodeSettings.h"
#include "runtime/ThreadPool.h"
#include "support/CalibrationBlockBuilder.h"
#include "support/CaptureHarness.h"
#include "support/ColourTable.h"
#include "support/EveryOperationRecipe.h"
#include "support/OutputHash.h"
#include "support/QuietStdout.h"
#include "support/SensorProfileWriter.h"
#include "support/XrqWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace Nv::OstrelC;

namespace {

constexpr uint32_t kWidth = 14204, kHeight = 10652;
constexpr uint32_t kLeft = 30, kTop = 14, kActiveWidth = 14144, kActiveHeight = 10624;
constexpr uint32_t kMode = 3;
constexpr uint32_t kProfile27 = 0x3A38376F;
// The decoded frame stays in the work arena, and the chain runner takes its
// mask and two full-size float buffers of the active area from it (about
// 4.1 GB at this size; the run's output lies in the float buffer its last
// operation does not read); clarity's 10240-pixel square tiles need about
// 1.3 GB of scratch beside them.
constexpr uint64_t kArenaBytes = uint64_t(6) << 30;

double Megapixels() { return double(kActiveWidth) * kActiveHeight / 1e6; }
uint64_t OutputBytes() { return 6ull * kActiveWidth * kActiveHeight; }

using bench::PeakResidentMB;
using bench::Seconds;

// The capture file's bytes, built once.
const std::vector<uint8_t>& CaptureBytes() {
    static const std::vector<uint8_t> bytes = [] {
        const ostrel_test::StoredLines stored = bench::SensorLines(kMode, kWidth, kHeight);

        std::vector<uint16_t> horizontal(2 * kHeight);
        for (uint32_t r = 0; r < kHeight; ++r) {
            horizontal[2 * r] = uint16_t(int16_t(-16 * 12 + int(r % 9) - 4));
            horizontal[2 * r + 1] = uint16_t(int16_t(-16 * 10 + int(r % 7) - 3));
        }

        ostrel_test::XrqWriter w;
        w.Scalar(264, kWidth).Scalar(265, kHeight).Scalar(270, kMode);
        w.Scalar(266, kLeft).Scalar(267, kTop).Scalar(268, kActiveWidth).Scalar(269, kActiveHeight);
        w.Scalar(259, 27).Scalar(261, 100).Scalar(541, 1024);
        w.Floats(263, {1.8f, 1.0f, 1.5f}).Floats(262, {1, 0, 0, 0, 1, 0, 0, 0, 1});
        w.Block(271, 4, stored.data);
        w.Words32(540, stored.index);
        w.Words16(602, horizontal);
        w.Bytes(272, bench::GainTableBlock(kLeft, kTop, kActiveWidth, kActiveHeight));
        return w.Build().bytes;
    }();
    return bytes;
}

// One context, pool and opened image per worker count.
struct Setup {
    explicit Setup(unsigned workers) {
        ostrel_test::QuietStdout quiet;
        pool = std::make_unique<ThreadPool>("ConvertBenchPool", workers);
        profile = ostrel_test::SensorProfileWriter(2, 1).TableEntry(kProfile27, 16, 16, 16, ostrel_test::SmoothColourTable(17)).Bytes();
        const auto start = std::chrono::steady_clock::now();
        // As in the SDK: the arenas are reserved here and backed as the
        // first conversion writes them.
        context = std::make_unique<IceContext>(workers, kArenaBytes);
        setupSeconds = Seconds(start);
        context->GetPreviewGenerator()->AddSensorProfile(profile.data(), profile.size());
        image = std::make_unique<CaptureImage>(pool.get(), CaptureBytes().data(), unsigned(CaptureBytes().size()));
    }
    std::unique_ptr<ThreadPool> pool;
    std::vector<uint8_t> profile;
    std::unique_ptr<IceContext> context;
    std::unique_ptr<CaptureImage> image;
    double setupSeconds = 0;
};

// The default recipe; with everyOperation, noise reductions, clarity, local
// tone mapping and sharpening on as well.
IceProcessSetup Recipe(bool everyOperation) {
    return ostrel_test::ConversionRecipe(kActiveWidth, kActiveHeight, everyOperation);
}

// The output's hash per recipe and worker count, printed after the runs: it
// must not change when the conversion only gets faster.
std::map<std::pair<int, unsigned>, uint64_t> g_OutputHashes;

std::vector<uint8_t>& OutputBlock() {
    static std::vector<uint8_t> block(OutputBytes(), 0);
    return block;
}

void BM_Convert(benchmark::State& state) {
    const unsigned workers = unsigned(state.range(0));
    const bool everyOperation = state.range(1) != 0;
    Setup setup(workers);
    CaptureImage& image = *setup.image;
    Nv::IC::CPreviewGenerator& generator = *setup.context->GetPreviewGenerator();
    std::vector<uint8_t>& block = OutputBlock();
    const OutputAllocator allocate = [&block](unsigned bytes) {
        return bytes <= block.size() ? block.data() : nullptr;
    };
    double whole = 0, decodeRoad = 0, colourRoad = 0, translation = 0, first = 0;
    {
        // One conversion first, timed on its own (first_ms): the arena's and
        // the output's pages are touched once, as in a long-running client.
        ostrel_test::QuietStdout quiet;
        IceProcessSetup recipe = Recipe(everyOperation);
        BitmapImageRep out;
        const auto start = std::chrono::steady_clock::now();
        if (image.IceProcessToRGB(*setup.context, *setup.pool, allocate, recipe, &out, nullptr) != ErrorCode::Success) {
            state.SkipWithError(LatestErrorDescription());
            return;
        }
        first = Seconds(start);
    }
    Nv::IC::CLineCache& lineCache = *setup.context->GetLineCache();
    for (auto _ : state) {
        state.PauseTiming();
        lineCache.Clear();  // every line is decoded again
        state.ResumeTiming();
        std::unique_ptr<ostrel_test::QuietStdout> quiet;
        if (!std::getenv("CONVERT_BENCH_VERBOSE")) quiet = std::make_unique<ostrel_test::QuietStdout>();
        IceProcessSetup recipe = Recipe(everyOperation);
        BitmapImageRep out;
        auto start = std::chrono::steady_clock::now();
        if (image.IceProcessToRGB(*setup.context, *setup.pool, allocate, recipe, &out, nullptr) != ErrorCode::Success) {
            state.SkipWithError(LatestErrorDescription());
            break;
        }
        whole += Seconds(start);
        benchmark::DoNotOptimize(out.data);
        state.PauseTiming();
        g_OutputHashes[{int(everyOperation), workers}] =
            ostrel_test::HashRows(out.data, 6ull * out.width, out.stride ? out.stride : 6ull * out.width, out.height);
        state.ResumeTiming();

        // The engine's two roads on the same settings, as the runs call them.
        state.PauseTiming();
        Nv::IC::Settings settings;
        auto settingsStart = std::chrono::steady_clock::now();
        image.ProcessSettings(recipe, generator, settings);
        translation += Seconds(settingsStart);
        Nv::IC::DecodeSettings decode;
        decode.m_DualExposureMode = 0;
        decode.m_EngineFlag = 1;
        decode.m_EngineScale = 1.0f;
        decode.m_BlackLevel = settings.mBlackLevel;
        decode.m_NoiseFloor = settings.mReadNoise;
        decode.m_NoiseGain = settings.mShotNoise;
        Nv::IC::CImageBuffer frame;
        lineCache.Clear();
        start = std::chrono::steady_clock::now();
        generator.DecodeBayerBuffer(image.GetCompressedLines(), &frame, &decode, &settings, *setup.pool,
                                    image.GetAbortFlag());
        decodeRoad += Seconds(start);
        // The colour road reads the frame where the decode road left it.
        Nv::IC::CImageBuffer view, result, mask;
        view.SetReference(frame.GetWidth(), frame.GetHeight(), Nv::IC::ePixelFormat_Bayer16, frame.GetStride(),
                          frame.GetDataPtr(), false);
        view.SetTotalByteSize(frame.GetTotalByteSize());
        Nv::IC::Settings colourSettings;
        image.ProcessSettings(recipe, generator, colourSettings);
        colourSettings.mOutputConverter = 3;
        start = std::chrono::steady_clock::now();
        generator.ProcessBayerBuffer(&view, &result, &mask, &colourSettings, *setup.pool, image.GetAbortFlag());
        colourRoad += Seconds(start);
        state.ResumeTiming();
    }
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    const double core = whole - decodeRoad - colourRoad;
    state.counters["ms/frame"] = whole / n * 1e3;
    state.counters["first_ms"] = first * 1e3;  // the context's first conversion
    state.counters["setup_ms"] = setup.setupSeconds * 1e3;  // building the context
    state.counters["MP/s"] = Megapixels() / (whole / n);
    state.counters["decode_ms"] = decodeRoad / n * 1e3;
    state.counters["colour_ms"] = colourRoad / n * 1e3;
    state.counters["core_ms"] = core / n * 1e3;
    state.counters["core_%"] = 100.0 * core / whole;
    state.counters["settings_ms"] = translation / n * 1e3;
    state.counters["peak_MB"] = PeakResidentMB();
}

// The output's bytes copied once between two blocks touched before, on one
// thread: the bandwidth floor of a conversion's output.
void BM_MemcpyOutput(benchmark::State& state) {
    bench::MemcpyBaseline(state, std::vector<uint8_t>(OutputBytes(), 0x5A));
}

}  // namespace

// recipe 0: the default recipe; 1: every operation on.
BENCHMARK(BM_Convert)
    ->ArgNames({"workers", "recipe"})
    ->ArgsProduct({{1, 2, 3, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    std::printf("Targets: whole conversion <= 1000 ms at 8 workers on 8 cores, the context's first <= 1300 ms; "
                "decode + calibration <= 300 ms; peak <= arena + output + 10 %%; core's work <= 10 %%\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [key, hash] : g_OutputHashes)
        std::printf("Output hash, %s recipe, %u workers: 0x%016llx\n", key.first ? "every-operation" : "default",
                    key.second, static_cast<unsigned long long>(hash));
    return 0;
}
