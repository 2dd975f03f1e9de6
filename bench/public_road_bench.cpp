// The public road of a ~150 MP capture: RawImage::Convert to 16-bit RGB with
// the default recipe, beside the flat full conversion it wraps
// (RawImage_IceProcessImageToRGB with the same flat recipe, into one reused
// block) and a memcpy of the output's bytes in the same run. The SDK object
// is built once per process, so the worker count is one per run:
// PUBLIC_ROAD_WORKERS (default 8). The process's first Convert, which also
// builds the processing context, is timed on its own (first_s).
//
// Targets, 8 workers on 8 cores: Convert <= 1.0 s and within 2 % of the flat
// call; the first Convert of the process <= 1.3 s; peak resident memory <=
// processing arena + output + 10 % (budget_MB).
//
// The capture: 14204 x 10652 frame, 14-bit XRQL lines (bench/
// SyntheticCapture.h), active area 14144 x 10624 at (30, 14), the combined
// gain tables; written to a RAM folder (/dev/shm when there is one).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MemcpyBaseline.h"
#include "ProcessFigures.h"
#include "C/Source/C_CaptureImage.h"
#include "Ostrel/RawImage.h"
#include "Ostrel/Sdk.h"
#include "SyntheticCapture.h"
#include "api/ConvertConfigRecord.h"
#include "api/ConvertConfigToProcessSetup.h"
#include "support/QuietStdout.h"
#include "support/SensorProfileWriter.h"
#include "support/XrqWriter.h"

using namespace Nv::Ostrel;

namespace {

constexpr uint32_t kWidth = 14204, kHeight = 10652;
constexpr uint32_t kLeft = 30, kTop = 14, kActiveWidth = 14144, kActiveHeight = 10624;
constexpr uint32_t kMode = 3;
constexpr uint32_t kProfile27 = 0x3A38376F;
constexpr unsigned long kArenaBytes = 5ul << 30;

uint64_t OutputBytes()
{
    return 6ull * kActiveWidth * kActiveHeight;
}

using bench::PeakResidentMB;
using bench::Seconds;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The folder with the capture and the sensor profile, made once per process
// and set up as the SDK's before its first use.
struct Road {
    Road()
    {
        folder = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp")) +
                 "/public_road_bench." + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        WriteFile(folder + "/SensorID27_NorvalePhotoRGB.tab",
                  ostrel_test::SensorProfileWriter(2, 1).Entry(kProfile27, 16, 16, 16).Bytes());
        const ostrel_test::StoredLines stored = bench::SensorLines(kMode, kWidth, kHeight);
        ostrel_test::XrqWriter w;
        w.Scalar(264, kWidth).Scalar(265, kHeight).Scalar(270, kMode);
        w.Scalar(266, kLeft).Scalar(267, kTop).Scalar(268, kActiveWidth).Scalar(269, kActiveHeight);
        w.Scalar(259, 27).Scalar(261, 100).Scalar(541, 1024);
        w.Floats(263, {1.8f, 1.0f, 1.5f}).Floats(262, {1, 0, 0, 0, 1, 0, 0, 0, 1});
        w.Block(271, 4, stored.data);
        w.Words32(540, stored.index);
        w.Bytes(272, bench::GainTableBlock(kLeft, kTop, kActiveWidth, kActiveHeight));
        capture = folder + "/capture.xrq";
        WriteFile(capture, w.Build().bytes);

        const char* workers = std::getenv("PUBLIC_ROAD_WORKERS");
        SetThreadPoolThreadCount(workers != nullptr ? unsigned(std::atoi(workers)) : 8u);
        SetProcessingMemoryUsage(kArenaBytes);
        SetSensorProfilesLocation(folder);
        image = RawImage(capture);
    }
    ~Road()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string folder;
    std::string capture;
    RawImage image;
};

Road& TheRoad()
{
    static Road road;
    return road;
}

ConvertConfig Recipe()
{
    ConvertConfig recipe;
    recipe.SetOutputFormat(BitmapFormat::RGB16);
    return recipe;
}

// Per conversion: wall seconds, and the processor time and page faults of
// the whole process (robust against other work on the machine, and the
// faults show fresh memory touched inside the conversion); the peak
// resident memory beside the budget of the processing arena, the output and
// 10 %. The memcpy baseline runs after both conversions, so its two blocks
// stay out of their peak.
void Report(benchmark::State& state, double seconds, const bench::ProcessUse& use, double iterations)
{
    state.counters["s"] = seconds / iterations;
    state.counters["cpu_s"] = use.cpuSeconds / iterations;
    state.counters["faults"] = double(use.faults) / iterations;
    state.counters["peak_MB"] = PeakResidentMB();
    state.counters["budget_MB"] = 1.1 * double(kArenaBytes + OutputBytes()) / (1024.0 * 1024.0);
}

// One conversion, timed: wall seconds and what the process used meanwhile.
template <typename Run> double Timed(Run&& run, bench::ProcessUse& use)
{
    const bench::ProcessUse before = bench::ProcessUse::Now();
    const auto start = std::chrono::steady_clock::now();
    run();
    const double seconds = Seconds(start);
    use += bench::ProcessUse::Now() - before;
    return seconds;
}

void BM_PublicConvert(benchmark::State& state)
{
    ostrel_test::QuietStdout quiet;
    Road& road = TheRoad();
    const ConvertConfig recipe = Recipe();
    // The process's first conversion, timed on its own: it builds the
    // processing context (its arenas touched on the workers) and reads the
    // capture's stored data, as a client converting one capture per
    // process sees it.
    bench::ProcessUse firstUse;
    const double first = Timed([&] { benchmark::DoNotOptimize(road.image.Convert(recipe).Data().get()); }, firstUse);
    double convert = 0, n = 0;
    bench::ProcessUse use;
    for (auto _ : state) {
        convert += Timed([&] { benchmark::DoNotOptimize(road.image.Convert(recipe).Data().get()); }, use);
        ++n;
    }
    Report(state, convert, use, n);
    state.counters["first_s"] = first;
    state.counters["first_cpu_s"] = firstUse.cpuSeconds;
    state.counters["first_faults"] = double(firstUse.faults);
}

void BM_FlatConvert(benchmark::State& state)
{
    ostrel_test::QuietStdout quiet;
    Road& road = TheRoad();
    const ConvertConfig recipe = Recipe();
    road.image.Convert(recipe); // untimed: builds the processing context
    void* handle = nullptr;
    Nv::OstrelC::RawImage_CreateImageFromFile(road.capture.c_str(), &handle);
    std::vector<uint8_t> block(OutputBytes(), 0);
    const auto allocate = [&block](unsigned bytes) { return bytes <= block.size() ? block.data() : nullptr; };
    double convert = 0, n = 0;
    bench::ProcessUse use;
    for (auto _ : state) {
        // The very flat recipe that Convert hands over.
        Nv::OstrelC::IceProcessSetup setup;
        ConvertConfigToProcessSetup(setup, &ConvertConfigAccess::Record(recipe), false);
        Nv::OstrelC::BitmapImageRep out{};
        ErrorCode code = ErrorCode::Success;
        convert += Timed([&] {
            code = Nv::OstrelC::RawImage_IceProcessImageToRGB(handle, allocate, setup, &out, nullptr, false, nullptr);
        }, use);
        if (code != ErrorCode::Success) {
            state.SkipWithError("flat conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out.data);
        ++n;
    }
    Nv::OstrelC::RawImage_Release(handle);
    Report(state, convert, use, n);
}

// The output's bytes copied once between two blocks touched before: the
// bandwidth floor of a conversion's output.
void BM_MemcpyOutput(benchmark::State& state) {
    bench::MemcpyBaseline(state, std::vector<uint8_t>(OutputBytes(), 0x5A));
}

} // namespace

BENCHMARK(BM_PublicConvert)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FlatConvert)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char** argv)
{
    std::printf("Targets: Convert <= 1.0 s at 8 workers on 8 cores and within 2 %% of the flat call; first Convert "
                "of the process <= 1.3 s; peak <= processing arena + output + 10 %% (budget_MB)\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
