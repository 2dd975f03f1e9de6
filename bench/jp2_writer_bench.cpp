// The JPEG 2000 writer on a 24 MP frame (6000 x 4000, 8-bit RGB, ramps with
// sensor-like noise), lossless, on 1 and 8 encoder threads, into a
// RAM-backed folder (/dev/shm); beside it, in the same run, opj_compress
// with the same thread count on the same pixels (as a PPM in the same
// folder; lossless, one layer, six resolutions, no colour transform: the
// writer's settings), and a memcpy of the bitmap's bytes.
//
// Target: the writer within 1.1 x of opj_compress at each thread count
// (counter writer/opj_compress; opj_compress also reads its PPM and starts
// a process, so the comparison is slightly in its disfavour).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "MemcpyBaseline.h"
#include "C/Source/Jp2Writer.h"
#include "metadata/MetaDataDatabase.h"
#include "support/QuietStdout.h"

namespace {

using namespace Nv::OstrelC;

// Three one-byte samples per pixel give kBytes = 6000 × 4000 × 3 = 72,000,000.
constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;
constexpr std::size_t kBytes = std::size_t(kWidth) * kHeight * 3;

// The pixel buffer is a lambda-initialised static, built once on first call. The writer, the PPM
// and the memcpy row all share it, and generating it is never timed.
std::vector<std::uint8_t>& Pixels()
{
    static std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> p(kBytes);
        // The fixed seed makes the noise, and so the compressed output, the same on every run.
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 2.0f);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Red ramps from 30 to 220 across the width and green from 40 to 210 down the
                    // height. Blue is a sawtooth from 100 to 150 that repeats every 512 of x + y.
                    // Each sample then gets Gaussian noise of σ 2.
                    const float base = c == 0 ? 30.0f + 190.0f * x / kWidth
                                     : c == 1 ? 40.0f + 170.0f * y / kHeight
                                              : 100.0f + 50.0f * float((x + y) % 512) / 512.0f;
                    const float v = base + noise(rng);
                    // Each value is clamped to 0..255 before the truncating cast, because base
                    // plus noise is not bounded.
                    p[(std::size_t(y) * kWidth + x) * 3 + c] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
                }
        return p;
    }();
    return pixels;
}

// The folder is one directory per process under /dev/shm, named by PID, so concurrent runs do not
// collide. The constructor writes opj_compress's input as a binary P6 header followed by the raw
// interleaved RGB rows.
struct Folder {
    std::filesystem::path path;
    Folder()
    {
        path = std::filesystem::path("/dev/shm") / ("ostrel_jp2_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        std::ofstream ppm(path / "in.ppm", std::ios::binary);
        ppm << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        ppm.write(reinterpret_cast<const char*>(Pixels().data()), std::streamsize(kBytes));
    }
    // The directory and every file written into it are removed at static destruction, after all
    // rows have run.
    ~Folder() { std::filesystem::remove_all(path); }
};

// The folder is a function-local static, so the PPM is written only once, during set-up of the
// first row that asks for it.
Folder& TheFolder()
{
    static Folder folder;
    return folder;
}

// This map holds the mean writer seconds per thread count. BM_Jp2Writer fills it and
// BM_OpjCompress reads it, which works because the writer rows are registered, and so run, first.
std::map<int, double> g_WriterSeconds;

void BM_Jp2Writer(benchmark::State& state)
{
    const int threads = int(state.range(0));
    std::vector<std::uint8_t>& pixels = Pixels();
    CMetaDataDatabase database;
    database.RegisterInternalTypes();
    BitmapImageRep bitmap;
    bitmap.width = kWidth;
    bitmap.height = kHeight;
    bitmap.bitsPerSample = 8;
    bitmap.samplesPerPixel = 3;
    bitmap.format = BitmapImageRepFormat_RGB8;
    bitmap.colorSpace = 1;
    bitmap.byteSize = kBytes;
    bitmap.data = pixels.data();
    Jp2Config options;
    options.compressionLevel = 0;
    options.threads = std::uint32_t(threads);
    const std::string path = (TheFolder().path / "writer.jp2").string();
    double seconds = 0;
    for (auto _ : state) {
        // QuietStdout is constructed before the clock starts and destroyed after the time is
        // added, so silencing output is not timed.
        ostrel_test::QuietStdout quiet;
        const auto start = std::chrono::steady_clock::now();
        // A fresh writer is made each iteration, and its construction falls inside the timed span.
        CJp2Writer writer;
        const ErrorCode code = writer.Export(path.c_str(), &bitmap, nullptr, &database, &options);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (code != ErrorCode::Success)
            state.SkipWithError("write failed");
    }
    // This is the mean per file. For example, iterations of 1.2 s and 1.4 s give 1.3 s, shown as
    // 1300 ms/file and stored for the matching opj_compress row.
    g_WriterSeconds[threads] = seconds / double(state.iterations());
    state.counters["ms/file"] = g_WriterSeconds[threads] * 1e3;
    // The file size is that of the last export, in decimal megabytes.
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
    state.SetLabel("target <= 1.1 x opj_compress");
}

void BM_OpjCompress(benchmark::State& state)
{
    const int threads = int(state.range(0));
    const std::string in = (TheFolder().path / "in.ppm").string();
    const std::string out = (TheFolder().path / "opj.j2k").string();
    // Both paths are single-quoted for the shell. Output and errors go to /dev/null, so only the
    // exit status shows a failure.
    const std::string command = "opj_compress -i '" + in + "' -o '" + out + "' -n 6 -mct 0 -threads " +
                                std::to_string(threads) + " >/dev/null 2>&1";
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A nonzero status skips the row with an error, but the elapsed time is still added.
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("opj_compress failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perFile = seconds / double(state.iterations());
    state.counters["ms/file"] = perFile * 1e3;
    // The ratio appears only if the writer row with this thread count ran. For example, 1.3 s over
    // 1.25 s gives 1.04, within the 1.1 target.
    if (g_WriterSeconds.count(threads))
        state.counters["writer/opj_compress"] = g_WriterSeconds[threads] / perFile;
}

void BM_MemcpyBitmap(benchmark::State& state)
{
    bench::MemcpyBaseline(state, Pixels());
}

} // namespace

// Two iterations per thread count keep the number of 24 MP encodes small. UseRealTime reports wall
// time, so work done on encoder threads or in the child process is counted.
BENCHMARK(BM_Jp2Writer)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_OpjCompress)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_MemcpyBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
