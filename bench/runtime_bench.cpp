// Benchmarks of the runtime support (worker pool and byte sources):
// - one ThreadPool::SynchRun of 8 empty jobs on a pool of 8 workers (the
//   fixed cost of a batch: hand-over, wake-up and join of every worker);
// - MemoryAccessor and FileAccessor read throughput beside a plain memcpy of
//   the same bytes in the same chunks, in the same run, so the byte sources'
//   overhead reads directly off the bytes_per_second columns.
//
// The pool prints its count line and, rarely, "Saved a WaitForOneEvent in
// ThreadPool"; those lines are sent to /dev/null while the pool
// benchmark runs so that they do not break up the report.
#include "support/QuietStdout.h"
#include "runtime/FileAccessor.h"
#include "runtime/MemoryAccessor.h"
#include "runtime/ThreadPool.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kTotalBytes = 64u << 20;  // 64 MiB per iteration

using ostrel_test::QuietStdout;

const std::vector<uint8_t>& SourceBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> v(kTotalBytes);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        return v;
    }();
    return bytes;
}

// The same bytes as a file (in the page cache after the first pass).
struct BenchFile {
    ostrel_test::TempDir dir;
    std::string path = dir.File("bench.bin");
    BenchFile() {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(SourceBytes().data(), 1, SourceBytes().size(), f);
        std::fclose(f);
    }
};

BenchFile& TheFile() {
    static BenchFile file;
    return file;
}

// ---------------------------------------------------------------------------

// One batch of 8 empty jobs on a pool of state.range(0) workers (8 is the
// figure the issue asks for; the smaller pools show how the cost grows with
// the number of workers woken and joined).
void BM_SynchRun8EmptyJobs(benchmark::State& state) {
    QuietStdout quiet;
    ThreadPool pool("BenchPool", static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) pool.Setup([] {});
        pool.SynchRun();
    }
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_SynchRun8EmptyJobs)->ArgName("workers")->Arg(8)->Arg(4)->Arg(2)->Arg(1)->UseRealTime();

// Reads of kTotalBytes in chunks of state.range(0) bytes into one buffer.

void BM_Memcpy(benchmark::State& state) {
    const uint32_t chunk = static_cast<uint32_t>(state.range(0));
    const uint8_t* src = SourceBytes().data();
    std::vector<uint8_t> dst(chunk);
    for (auto _ : state) {
        for (uint32_t at = 0; at < kTotalBytes; at += chunk) {
            std::memcpy(dst.data(), src + at, chunk);
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotalBytes);
}

void BM_MemoryAccessorRead(benchmark::State& state) {
    const uint32_t chunk = static_cast<uint32_t>(state.range(0));
    MemoryAccessor source(const_cast<uint8_t*>(SourceBytes().data()), kTotalBytes);
    std::vector<uint8_t> dst(chunk);
    for (auto _ : state) {
        source.SetOffset(0);
        for (uint32_t at = 0; at < kTotalBytes; at += chunk) {
            if (!source.Read(dst.data(), chunk)) state.SkipWithError("read failed");
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotalBytes);
}

void BM_FileAccessorRead(benchmark::State& state) {
    const uint32_t chunk = static_cast<uint32_t>(state.range(0));
    FileAccessor source(TheFile().path, false);
    std::vector<uint8_t> dst(chunk);
    for (auto _ : state) {
        source.SetOffset(0);
        for (uint32_t at = 0; at < kTotalBytes; at += chunk) {
            source.Read(dst.data(), chunk);
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotalBytes);
}

BENCHMARK(BM_Memcpy)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_MemoryAccessorRead)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_FileAccessorRead)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
