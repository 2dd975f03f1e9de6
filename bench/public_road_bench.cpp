// The public road of a ~150 MP capture: RawImage::Convert to 16-bit RGB with
// the default recipe, beside the flat full conversion it wraps
// (RawImage_IceProcessImageToRGB with the same flat recipe, into one reused
// block) and a memcpy of the output's bytes in the same run, at 1, 2, 4 and
// 8 workers; and whole processes of a client that converts one capture per
// process, for the sample capture and the ~150 MP capture.
//
// The SDK's worker count is fixed when its object is built, once per
// process, so each worker count runs in a child process of its own, forked
// from this one before it has built anything of the SDK; the child sends its
// figures back through a pipe. Each child's first Convert, which also
// builds the processing context (its arenas reserved, their pages backed
// as the run writes them) and reads the capture's stored data, is the first
// Convert of a fresh process: it is reported on its own (BM_FirstConvert),
// the later Converts and the flat calls beside it.
//
// Whole process (BM_WholeProcessSample, BM_WholeProcess150MP): this program
// started afresh (exec) with the default processing memory: set-up, open,
// Convert to 16-bit RGB and a 16-bit TIFF with EXIF and a thumbnail, then
// exit. Wall time from the start to the end of the process, its system
// time and page faults as the kernel counts them for the child, and its
// peak resident memory (the high-water mark of its own memory, which the
// child prints before it exits); the median of five processes run one after
// another.
//
// Targets, 8 workers on 8 cores: later Converts <= 0.55 s and within 2 % of
// the flat call; the first Convert of the process <= 1.3 s; the sample's
// whole process <= 0.25 s and <= 200 MB peak; the ~150 MP whole process
// <= 1.2 s. Every row's peak resident memory stays within the memory its
// run uses (budget_MB): the work-arena bytes the chain run reports as used
// ("Memused"), the line cache, the stored data (the capture file), the
// output, and 10 %; not the processing memory setting, of which a process
// holds only what its runs write. Each in-process road's peak is its own:
// the high-water mark is reset before it (/proc/self/clear_refs), so the
// flat call's figure does not carry the Converts' peak.
//
// Per road: wall seconds, and the processor time and page faults of the
// whole process (robust against other work on the machine; the faults show
// fresh memory touched inside the road).
//
// The ~150 MP capture: 14204 x 10652 frame, 14-bit XRQL lines (bench/
// SyntheticCapture.h), active area 14144 x 10624 at (30, 14), the combined
// gain tables. The sample: the capture tools/make_sample writes (2048 x 1536
// active pixels). Both are written to a RAM folder (/dev/shm when there is
// one).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "MemcpyBaseline.h"
#include "ProcessFigures.h"
#include "C/Source/C_CaptureImage.h"
#include "Ostrel/ImageWriters.h"
#include "Ostrel/RawImage.h"
#include "Ostrel/Sdk.h"
#include "Ostrel/SdkException.h"
#include "Ostrel/WriterOptions.h"
#include "SyntheticCapture.h"
#include "api/ConvertConfigRecord.h"
#include "api/ConvertConfigToProcessSetup.h"
#include "support/SensorProfileWriter.h"
#include "support/StdoutCapture.h"
#include "support/XrqWriter.h"
#include "tools/make_sample/SampleFiles.h"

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

// The sample capture's active area.
constexpr uint32_t kSampleWidth = 2048, kSampleHeight = 1536;
constexpr int kWholeProcessRuns = 5;
constexpr uint64_t kLineCacheBytes = 320ull << 20;

// The memory a run uses, in MB, with 10 % above it: the work-arena bytes
// its chain run reports as used, the line cache, the stored data and the
// output.
double BudgetMB(double usedArenaBytes, uint64_t storedBytes, uint64_t outputBytes)
{
    return 1.1 * (usedArenaBytes + double(kLineCacheBytes) + double(storedBytes) + double(outputBytes)) /
           (1024.0 * 1024.0);
}

// The largest work-arena use the chain runs printed ("Memused: used  size").
double UsedArenaBytes(const std::string& log)
{
    double used = 0;
    const std::string key = "Memused: ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
        used = std::max(used, std::atof(log.c_str() + at + key.size()));
    return used;
}

uint64_t FileBytes(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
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
        sampleCapture = path + "/sample.raw";
        sampleProfiles = path + "/sample-profiles";
        std::string error;
        sampleOk = ostrel_sample::WriteSample(sampleCapture, sampleProfiles, ostrel_sample::SampleOptions{}, error);
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::string path;
    std::string capture;
    std::string sampleCapture, sampleProfiles;
    bool sampleOk = false;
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
    double usedArenaBytes = 0;  // the chain runs' largest "Memused"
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
    ostrel_test::StdoutCapture printed;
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
    figures.usedArenaBytes = UsedArenaBytes(printed.Finish());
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

void Report(benchmark::State& state, const RoadFigures& road, double budgetMB)
{
    for (auto _ : state) state.SetIterationTime(road.seconds);
    state.counters["s"] = road.seconds;
    state.counters["cpu_s"] = road.cpuSeconds;
    state.counters["faults"] = road.faults;
    state.counters["peak_MB"] = road.peakMB;
    state.counters["budget_MB"] = budgetMB;
}

template <RoadFigures ChildFigures::*Road> void BM_Road(benchmark::State& state)
{
    const ChildFigures& figures = FiguresFor(unsigned(state.range(0)));
    if (!figures.ok) {
        state.SkipWithError("the conversion failed");
        return;
    }
    Report(state, figures.*Road, BudgetMB(figures.usedArenaBytes, FileBytes(TheFolder().capture), OutputBytes()));
}

// The process's first Convert (context set-up and stored-data read included).
void BM_FirstConvert(benchmark::State& state) { BM_Road<&ChildFigures::first>(state); }
// Later Converts of the same capture.
void BM_PublicConvert(benchmark::State& state) { BM_Road<&ChildFigures::convert>(state); }
// The flat full conversion on its own handle, into one reused block.
void BM_FlatConvert(benchmark::State& state) { BM_Road<&ChildFigures::flat>(state); }

// --- whole processes ------------------------------------------------------------

constexpr char kWholeProcessFlag[] = "--whole-process";
constexpr char kPeakLine[] = "whole-process peak MB:";

// The whole process's work, in the child started with kWholeProcessFlag:
// set-up with the default processing memory, open, Convert to 16-bit RGB,
// a 16-bit TIFF with EXIF and a thumbnail. 0 when the file was written.
int WholeProcess(const char* capture, const char* profiles, unsigned workers, const char* tiffPath)
{
    try {
        SetThreadPoolThreadCount(workers);
        SetSensorProfilesLocation(profiles);
        Initialize();
        RawImage image(capture);
        BitmapImage rgb = image.Convert(Recipe());
        TiffConfig tiff;
        tiff.exif = true;
        tiff.thumbnailFromImage = true;
        TiffWriter(tiffPath, rgb, image, tiff);
        // The kernel's peak for the child as a whole starts from the process
        // it was started from; this memory's own high-water mark does not.
        std::printf("\n%s %.3f\n", kPeakLine, HighWaterMB());
        return 0;
    } catch (const SdkException& e) {
        std::fprintf(stderr, "whole process: error %d: %s\n", int(e.GetErrorCode()), e.what());
        return 1;
    }
}

// One whole process as the parent sees it.
struct ProcessFigures {
    bool ok = false;
    double seconds = 0, systemSeconds = 0, cpuSeconds = 0, faults = 0, peakMB = 0;
    double usedArenaBytes = 0;
};

// Starts this program afresh on the whole-process work, its standard output
// into a log the parent reads for the runs' "Memused" lines and the child's
// own peak, and waits for it.
ProcessFigures RunWholeProcess(const std::string& capture, const std::string& profiles, unsigned workers)
{
    const Folder& folder = TheFolder();
    const std::string log = folder.path + "/whole-process.log", tiff = folder.path + "/whole-process.tif";
    const std::string workersText = std::to_string(workers);
    char* const argv[] = {const_cast<char*>("public_road_bench"), const_cast<char*>(kWholeProcessFlag),
                          const_cast<char*>(capture.c_str()), const_cast<char*>(profiles.c_str()),
                          const_cast<char*>(workersText.c_str()), const_cast<char*>(tiff.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ProcessFigures figures;
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return figures;
    int status = 0;
    rusage use{};
    if (wait4(child, &status, 0, &use) != child) return figures;
    figures.seconds = bench::Seconds(start);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    figures.systemSeconds = seconds(use.ru_stime);
    figures.cpuSeconds = seconds(use.ru_utime) + figures.systemSeconds;
    figures.faults = double(use.ru_minflt) + double(use.ru_majflt);
    std::ifstream in(log);
    const std::string printed(std::istreambuf_iterator<char>(in), {});
    figures.usedArenaBytes = UsedArenaBytes(printed);
    const size_t peak = printed.rfind(kPeakLine);
    if (peak == std::string::npos) return figures;
    figures.peakMB = std::atof(printed.c_str() + peak + std::strlen(kPeakLine));
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && FileBytes(tiff) > 0;
    std::remove(tiff.c_str());
    std::remove(log.c_str());
    return figures;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// kWholeProcessRuns processes one after another; each figure's median.
void WholeProcessRow(benchmark::State& state, const std::string& capture, const std::string& profiles,
                     uint64_t outputBytes)
{
    std::vector<double> seconds, system, cpu, faults, peak, used;
    for (int run = 0; run < kWholeProcessRuns; ++run) {
        const ProcessFigures p = RunWholeProcess(capture, profiles, unsigned(state.range(0)));
        if (!p.ok) {
            state.SkipWithError("the whole process failed");
            return;
        }
        seconds.push_back(p.seconds);
        system.push_back(p.systemSeconds);
        cpu.push_back(p.cpuSeconds);
        faults.push_back(p.faults);
        peak.push_back(p.peakMB);
        used.push_back(p.usedArenaBytes);
    }
    const double median = Median(seconds);
    for (auto _ : state) state.SetIterationTime(median);
    state.counters["s"] = median;
    state.counters["s_min"] = *std::min_element(seconds.begin(), seconds.end());
    state.counters["s_max"] = *std::max_element(seconds.begin(), seconds.end());
    state.counters["sys_s"] = Median(system);
    state.counters["cpu_s"] = Median(cpu);
    state.counters["faults"] = Median(faults);
    state.counters["peak_MB"] = Median(peak);
    state.counters["budget_MB"] = BudgetMB(Median(used), FileBytes(capture), outputBytes);
}

// The sample capture of tools/make_sample.
void BM_WholeProcessSample(benchmark::State& state)
{
    const Folder& folder = TheFolder();
    if (!folder.sampleOk) {
        state.SkipWithError("the sample capture could not be written");
        return;
    }
    WholeProcessRow(state, folder.sampleCapture, folder.sampleProfiles, 6ull * kSampleWidth * kSampleHeight);
}

// The ~150 MP capture.
void BM_WholeProcess150MP(benchmark::State& state)
{
    WholeProcessRow(state, TheFolder().capture, TheFolder().path, OutputBytes());
}

// The sample's output bytes copied once between two blocks touched before.
void BM_MemcpySampleOutput(benchmark::State& state)
{
    bench::MemcpyBaseline(state, std::vector<uint8_t>(6ull * kSampleWidth * kSampleHeight, 0x5A));
}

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
BENCHMARK(BM_WholeProcessSample)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_MemcpySampleOutput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeProcess150MP)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);
int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], kWholeProcessFlag) == 0)
        return WholeProcess(argv[2], argv[3], unsigned(std::atoi(argv[4])), argv[5]);
    std::printf("Targets at 8 workers on 8 cores: later Converts <= 0.55 s and within 2 %% of the flat call; first "
                "Convert of the process <= 1.3 s; whole process: the sample <= 0.25 s and <= 200 MB peak, ~150 MP "
                "<= 1.2 s (median of %d); peak <= the memory the run uses + 10 %% (budget_MB)\n",
                kWholeProcessRuns);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
