// Reading a large capture's stored block from the page cache: the core's
// load of the whole compressed frame (one read into storage that is not
// cleared first), beside the same read into a zero-filled vector and a
// memcpy of the same bytes in the same run.
//
// Target (printed, never asserted): the load of the 14204 x 10652 capture's
// block (14-bit compressed lines) at most 50 ms from the page cache.
// OSTREL_STORED_READ_SCALE (0.1 .. 1) shrinks both sides.
#include "MemcpyBaseline.h"
#include "C/Source/CaptureImageStoredLines.h"
#include "container/CaptureFile.h"
#include "support/CaptureHarness.h"
#include "support/QuietStdout.h"
#include "support/TempDir.h"
#include "support/XrqWriter.h"

#include "SyntheticCapture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kMode = 3;

double Scale() {
    const char* text = std::getenv("OSTREL_STORED_READ_SCALE");
    const double s = text != nullptr ? std::atof(text) : 1.0;
    return std::clamp(std::isfinite(s) ? s : 1.0, 0.1, 1.0);
}

// The capture written once to a temporary file (read back from the page cache).
struct CaptureOnDisk {
    ostrel_test::TempDir dir;
    std::string path;
    uint64_t blockBytes = 0;
    CaptureOnDisk() {
        const uint32_t width = uint32_t(14204 * Scale()) & ~1u, height = uint32_t(10652 * Scale()) & ~1u;
        const ostrel_test::StoredLines stored = bench::SensorLines(kMode, width, height);
        blockBytes = stored.data.size();
        ostrel_test::XrqWriter w;
        w.Scalar(264, width).Scalar(265, height).Scalar(270, kMode);
        w.Scalar(266, 30).Scalar(267, 14).Scalar(268, width - 60).Scalar(269, height - 28);
        w.Scalar(259, 27).Scalar(541, 1024);
        w.Block(271, 4, stored.data);
        w.Words32(540, stored.index);
        const std::vector<uint8_t> bytes = w.Build().bytes;
        path = dir.File("stored.xrq");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

CaptureOnDisk& Disk() {
    static CaptureOnDisk disk;
    return disk;
}

void BM_LoadStoredLines(benchmark::State& state) {
    ostrel_test::QuietStdout quiet;
    for (auto _ : state) {
        state.PauseTiming();
        ostrel_test::CaptureHarness harness;
        if (!harness.OpenFile(Disk().path)) {
            state.SkipWithError("the capture was refused");
            return;
        }
        Nv::OstrelC::StoredWords storage;
        Nv::IC::CompressedLines lines;
        state.ResumeTiming();
        if (Nv::OstrelC::LoadStoredLines(harness.File(), storage, lines) != Nv::OstrelC::StoredLinesResult::Ok) {
            state.SkipWithError("the block was refused");
            return;
        }
        benchmark::DoNotOptimize(storage.data());
        state.PauseTiming();
        storage = {};  // freed outside the timing
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Disk().blockBytes));
}

// The same read into a freshly zero-filled vector.
void BM_ReadIntoZeroFilled(benchmark::State& state) {
    ostrel_test::QuietStdout quiet;
    for (auto _ : state) {
        state.PauseTiming();
        ostrel_test::CaptureHarness harness;
        if (!harness.OpenFile(Disk().path)) {
            state.SkipWithError("the capture was refused");
            return;
        }
        state.ResumeTiming();
        std::vector<uint32_t> data((harness.File().m_ImageDataSize + 3) / 4, 0);
        if (!harness.File().ReadCompressedData(data.data())) {
            state.SkipWithError("the block was refused");
            return;
        }
        benchmark::DoNotOptimize(data.data());
        state.PauseTiming();
        data = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Disk().blockBytes));
}

void BM_MemcpyBlock(benchmark::State& state) {
    bench::MemcpyBaseline(state, std::vector<uint8_t>(Disk().blockBytes, 0x5A));
}

}  // namespace

BENCHMARK(BM_LoadStoredLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadIntoZeroFilled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    std::printf("Target: the stored block of the 151 MP capture loaded in <= 50 ms from the page cache\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("Stored block: %.1f MB\n", double(Disk().blockBytes) / 1e6);
    return 0;
}
