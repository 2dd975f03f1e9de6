// The public road of a ~150 MP capture: RawImage::Convert to 16-bit RGB with
// the default recipe, beside the flat full conversion it wraps
// (RawImage_IceProcessImageToRGB with the same flat recipe, into one reused
// block) and a memcpy of the
// output's bytes in the same run. The SDK object is built once per process,
// so the worker count is one per run: PUBLIC_ROAD_WORKERS (default 8).
//
// Targets, 8 workers on 8 cores: Convert <= 1.0 s and within 2 % of the flat
// call; peak resident memory <= processing arena + output + 10 %.
//
// The capture: 14204 x 10652 frame, 14-bit XRQL lines (bench/
// SyntheticCapture.h), active area 14144 x 10624 at (30, 14), the combined
// gain tables; written to a RAM folder (/dev/shm when there is one).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

void Report(benchmark::State& state, double target, double memcpySeconds, double iterations)
{
    state.counters["s"] = target / iterations;
    state.counters["memcpy_s"] = memcpySeconds / iterations;
    state.counters["peak_MB"] = PeakResidentMB();
    state.counters["arena_plus_output_MB"] = double(kArenaBytes + OutputBytes()) / (1024.0 * 1024.0);
}

void BM_PublicConvert(benchmark::State& state)
{
    ostrel_test::QuietStdout quiet;
    Road& road = TheRoad();
    const ConvertConfig recipe = Recipe();
    std::vector<uint8_t> target(OutputBytes(), 0);
    road.image.Convert(recipe); // untimed: builds the processing context
    double convert = 0, copy = 0, n = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const BitmapImage out = road.image.Convert(recipe);
        convert += Seconds(start);
        start = std::chrono::steady_clock::now();
        std::memcpy(target.data(), out.Data().get(), out.ByteSize());
        copy += Seconds(start);
        benchmark::DoNotOptimize(target.data());
        ++n;
    }
    Report(state, convert, copy, n);
}

void BM_FlatConvert(benchmark::State& state)
{
    ostrel_test::QuietStdout quiet;
    Road& road = TheRoad();
    const ConvertConfig recipe = Recipe();
    road.image.Convert(recipe); // untimed: builds the processing context
    void* handle = nullptr;
    Nv::OstrelC::RawImage_CreateImageFromFile(road.capture.c_str(), &handle);
    std::vector<uint8_t> block(OutputBytes(), 0), target(OutputBytes(), 0);
    const auto allocate = [&block](unsigned bytes) { return bytes <= block.size() ? block.data() : nullptr; };
    double convert = 0, copy = 0, n = 0;
    for (auto _ : state) {
        // The very flat recipe that Convert hands over.
        Nv::OstrelC::IceProcessSetup setup;
        ConvertConfigToProcessSetup(setup, &ConvertConfigAccess::Record(recipe), false);
        Nv::OstrelC::BitmapImageRep out{};
        auto start = std::chrono::steady_clock::now();
        if (Nv::OstrelC::RawImage_IceProcessImageToRGB(handle, allocate, setup, &out, nullptr, false, nullptr) !=
            ErrorCode::Success) {
            state.SkipWithError("flat conversion failed");
            break;
        }
        convert += Seconds(start);
        start = std::chrono::steady_clock::now();
        std::memcpy(target.data(), out.data, out.byteSize);
        copy += Seconds(start);
        benchmark::DoNotOptimize(target.data());
        ++n;
    }
    Nv::OstrelC::RawImage_Release(handle);
    Report(state, convert, copy, n);
}

} // namespace

BENCHMARK(BM_PublicConvert)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FlatConvert)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
