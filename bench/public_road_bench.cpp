// The public road of a ~150 MP capture: RawImage::Convert to 16-bit RGB with
// the default recipe, beside the flat full conversion it wraps
// (RawImage_IceProcessImageToRGB with the same flat recipe, into one reused
// block) and a memcpy of the output's bytes in the same run, at 1, 2, 4 and
// 8 workers.
//
// The SDK's worker count is fixed when its object is built, once per
// process, so each worker count runs in a child process of its own, forked
// from this one before it has built anything of the SDK; the child sends its
// figures back through a pipe. Each child's first Convert, which also
// builds the processing context (its arenas touched on the workers) and
// reads the capture's stored data, is the first Convert of a fresh process,
// as a client converting one capture per process sees it: it is reported on
// its own (BM_FirstConvert), the later Converts and the flat calls beside it.
//
// Targets, 8 workers on 8 cores: Convert <= 1.0 s and within 2 % of the flat
// call; the first Convert of the process <= 1.3 s; peak resident memory <=
// processing arena + output + 10 % (budget_MB). Each road's peak is its own:
// the high-water mark is reset before it (/proc/self/clear_refs), so the
// flat call's figure does not carry the Converts' peak.
//
// Per road: wall seconds, and the processor time and page faults of the
// whole process (robust against other work on the machine; the faults show
// fresh memory touched inside the road).
//
// The capture: 14204 x 10652 frame, 14-bit XRQL lines (bench/
// SyntheticCapture.h), active area 14144 x 10624 at (30, 14), the combined
// gain tables; written to a RAM folder (/dev/shm when there is one).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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
constexpr int kRepeats = 3;  // later Converts and flat calls per worker count

uint64_t OutputBytes()
{
    return 6ull * kActiveWidth * kActiveHeight;
}

double BudgetMB()
{
    return 1.1 * double(kArenaBytes + OutputBytes()) / (1024.0 * 1024.0);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The folder with the capture and the sensor profile, written once by this
// process; the children read it.
struct Folder {
    Folder()
    {
        path = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp")) +
               "/public_road_bench." + std::to_string(getpid());
        std::filesystem::create_directories(path);
        WriteFile(path + "/SensorID27_NorvalePhotoRGB.tab",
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
        capture = path + "/capture.xrq";
        WriteFile(capture, w.Build().bytes);
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::string path;
    std::string capture;
};

Folder& TheFolder()
{
    static Folder folder;
    return folder;
}

ConvertConfig Recipe()
{
    ConvertConfig recipe;
    recipe.SetOutputFormat(BitmapFormat::RGB16);
    return recipe;
}

// One road's figures: wall seconds and process use per call, and the
// road's own peak resident memory.
struct RoadFigures {
    double seconds = 0;
    double cpuSeconds = 0;
    double faults = 0;
    double peakMB = 0;
};

// What one child sends back. Plain values only: it crosses a pipe.
struct ChildFigures {
    bool ok = false;
    RoadFigures first, convert, flat;
};

// The process's peak resident set since the last reset, in MB.
double HighWaterMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return bench::PeakResidentMB();
}

// Starts a new high-water mark at the present resident set.
void ResetHighWater()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// n calls of run: their mean wall time and process use, and their peak.
template <typename Run> RoadFigures Measure(int n, Run&& run)
{
    ResetHighWater();
    RoadFigures figures;
    bench::ProcessUse use;
    for (int i = 0; i < n; ++i) {
        const bench::ProcessUse before = bench::ProcessUse::Now();
        const auto start = std::chrono::steady_clock::now();
        if (!run()) return RoadFigures{-1, 0, 0, 0};
        figures.seconds += bench::Seconds(start);
        use += bench::ProcessUse::Now() - before;
    }
    figures.seconds /= n;
    figures.cpuSeconds = use.cpuSeconds / n;
    figures.faults = double(use.faults) / n;
    figures.peakMB = HighWaterMB();
    return figures;
}

// The child's work: a fresh SDK on `workers` workers, its first Convert,
// later Converts, then (the image let go) the flat call on a handle of the same file.
ChildFigures RunRoads(unsigned workers, const Folder& folder)
{
    ostrel_test::QuietStdout quiet;
    SetThreadPoolThreadCount(workers);
    SetProcessingMemoryUsage(kArenaBytes);
    SetSensorProfilesLocation(folder.path);
    ChildFigures figures;
    try {
        const ConvertConfig recipe = Recipe();
        {
            // The image goes before the flat call, so that the flat call's
            // peak carries one opened capture, as the Converts' does.
            RawImage image(folder.capture);
            auto convert = [&] {
                benchmark::DoNotOptimize(image.Convert(recipe).Data().get());
                return true;
            };
            figures.first = Measure(1, convert);
            figures.convert = Measure(kRepeats, convert);
        }

        void* handle = nullptr;
        if (Nv::OstrelC::RawImage_CreateImageFromFile(folder.capture.c_str(), &handle) != ErrorCode::Success)
            return figures;
        std::vector<uint8_t> block(OutputBytes(), 0);
        const auto allocate = [&block](unsigned bytes) { return bytes <= block.size() ? block.data() : nullptr; };
        figures.flat = Measure(kRepeats, [&] {
            // The very flat recipe that Convert hands over.
            Nv::OstrelC::IceProcessSetup setup;
            ConvertConfigToProcessSetup(setup, &ConvertConfigAccess::Record(recipe), false);
            Nv::OstrelC::BitmapImageRep out{};
            const ErrorCode code =
                Nv::OstrelC::RawImage_IceProcessImageToRGB(handle, allocate, setup, &out, nullptr, false, nullptr);
            benchmark::DoNotOptimize(out.data);
            return code == ErrorCode::Success;
        });
        Nv::OstrelC::RawImage_Release(handle);
        figures.ok = figures.first.seconds >= 0 && figures.convert.seconds >= 0 && figures.flat.seconds >= 0;
    } catch (const std::exception&) {
        figures.ok = false;
    }
    return figures;
}

// The figures of one worker count, from a child forked for it (once).
const ChildFigures& FiguresFor(unsigned workers)
{
    static std::map<unsigned, ChildFigures> cache;
    if (auto it = cache.find(workers); it != cache.end()) return it->second;
    ChildFigures& figures = cache[workers];
    const Folder& folder = TheFolder();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return figures;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const ChildFigures result = RunRoads(workers, folder);
        const ssize_t written = write(pipeEnds[1], &result, sizeof result);
        // No static destructors here: they belong to the parent.
        _exit(written == ssize_t(sizeof result) ? 0 : 1);
    }
    close(pipeEnds[1]);
    if (child > 0) {
        ChildFigures result;
        if (read(pipeEnds[0], &result, sizeof result) == ssize_t(sizeof result)) figures = result;
        waitpid(child, nullptr, 0);
    }
    close(pipeEnds[0]);
    return figures;
}

void Report(benchmark::State& state, const RoadFigures& road)
{
    for (auto _ : state) state.SetIterationTime(road.seconds);
    state.counters["s"] = road.seconds;
    state.counters["cpu_s"] = road.cpuSeconds;
    state.counters["faults"] = road.faults;
    state.counters["peak_MB"] = road.peakMB;
    state.counters["budget_MB"] = BudgetMB();
}

template <RoadFigures ChildFigures::*Road> void BM_Road(benchmark::State& state)
{
    const ChildFigures& figures = FiguresFor(unsigned(state.range(0)));
    if (!figures.ok) {
        state.SkipWithError("the conversion failed");
        return;
    }
    Report(state, figures.*Road);
}

// The process's first Convert (context set-up and stored-data read included).
void BM_FirstConvert(benchmark::State& state) { BM_Road<&ChildFigures::first>(state); }
// Later Converts of the same capture.
void BM_PublicConvert(benchmark::State& state) { BM_Road<&ChildFigures::convert>(state); }
// The flat full conversion on its own handle, into one reused block.
void BM_FlatConvert(benchmark::State& state) { BM_Road<&ChildFigures::flat>(state); }

// The output's bytes copied once between two blocks touched before: the
// bandwidth floor of a conversion's output.
void BM_MemcpyOutput(benchmark::State& state) {
    bench::MemcpyBaseline(state, std::vector<uint8_t>(OutputBytes(), 0x5A));
}

} // namespace

// Each worker count's three rows come from one child; the rows of a road
// stay together.
BENCHMARK(BM_FirstConvert)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_PublicConvert)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_FlatConvert)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);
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
