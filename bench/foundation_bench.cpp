// Image-foundation benchmarks:
// - Run_tiled of a plain copy operation over a 100 MP RGB16 band split over
//   every core (one task per band of ceil(rows / threads), as the chain
//   runner does), beside memcpy of the same bytes in the same bands on the
//   same pool: the tiling overhead reads off the bytes_per_second columns;
// - histogram counting on one core: RGB16 pixels with luma, and Bayer quads.
//
// The pool prints its thread-count line when built; standard output is sent
// to /dev/null meanwhile so that the report stays readable.
#include "support/QuietStdout.h"
#include "engine/foundation/Histogram.h"
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ImageOperation.h"
#include "runtime/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Nv::IC;

namespace {

constexpr int kWidth = 12500;  // 12500 x 8000 = 100 MP
constexpr int kHeight = 8000;

using ostrel_test::QuietStdout;

ThreadPool& Pool() {
    static std::unique_ptr<ThreadPool> pool = [] {
        QuietStdout quiet;
        return std::make_unique<ThreadPool>("FoundationBenchPool", 0);
    }();
    return *pool;
}

struct Band {
    CImageBuffer source, destination;
    Band() {
        source.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_RGB16, 32);
        destination.SetFormatEx(kWidth, kHeight, 0, ePixelFormat_RGB16, 32);
        std::memset(source.GetDataPtr(), 0x5A, size_t(source.GetTotalByteSize()));
        std::memset(destination.GetDataPtr(), 0, size_t(destination.GetTotalByteSize()));
    }
    int64_t Bytes() const { return int64_t(kWidth) * kHeight * 6; }
};

Band& TheBand() {
    static Band band;
    return band;
}

// A copy through the operation interface. Tile width 0 asks for tiles as
// wide as the band (a copy has no neighbourhood); width 64 keeps the default
// 64 x 64 tiles, whose short row copies cannot stream like one memcpy.
class CopyOperation : public CImageOperationBase {
public:
    explicit CopyOperation(int tileWidth) : mTileWidth(tileWidth) {}
    SRegion GetMiniTileSize() override { return SRegion{0, 0, mTileWidth, 64}; }
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters*) override {
        destination.CopyRect(source);
    }
    std::string GetName() override { return "Copy"; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_RGB16; }

private:
    int mTileWidth;
};

int BandRows(unsigned tasks) { return int((kHeight + tasks - 1) / tasks); }

void BM_RunTiledCopy100MP(benchmark::State& state) {
    Band& band = TheBand();
    ThreadPool& pool = Pool();
    const unsigned tasks = pool.GetNumberOfThreads();
    const int rows = BandRows(tasks);
    CopyOperation op(int(state.range(0)));
    for (auto _ : state) {
        for (unsigned t = 0; t < tasks; ++t) {
            pool.Setup([&, t] {
                const int top = std::min(kHeight, int(t) * rows);
                const int height = std::min(kHeight, top + rows) - top;
                CImageBuffer source, destination;
                source.SetReference(band.source, false);
                destination.SetReference(band.destination, false);
                source.SetInnerRegion(0, top, kWidth, height);
                destination.SetInnerRegion(0, top, kWidth, height);
                SRegion origin{top, 0, kWidth, height};
                ProcessParameters parameters(nullptr, &origin, {}, nullptr, 0);
                op.Run_tiled(source, destination, &parameters);
            });
        }
        pool.SynchRun();
    }
    state.SetBytesProcessed(state.iterations() * band.Bytes());
    state.counters["threads"] = tasks;
}
BENCHMARK(BM_RunTiledCopy100MP)->ArgName("tileWidth")->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyBands100MP(benchmark::State& state) {
    Band& band = TheBand();
    ThreadPool& pool = Pool();
    const unsigned tasks = pool.GetNumberOfThreads();
    const int rows = BandRows(tasks);
    const int64_t stride = band.source.GetStride();
    for (auto _ : state) {
        for (unsigned t = 0; t < tasks; ++t) {
            pool.Setup([&, t] {
                const int top = std::min(kHeight, int(t) * rows);
                const int height = std::min(kHeight, top + rows) - top;
                std::memcpy(band.destination.GetDataPtr() + top * stride, band.source.GetDataPtr() + top * stride,
                            size_t(height) * size_t(stride));
            });
        }
        pool.SynchRun();
    }
    state.SetBytesProcessed(state.iterations() * band.Bytes());
    state.counters["threads"] = tasks;
}
BENCHMARK(BM_MemcpyBands100MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// One core counting a 2048 x 1024 image (what one task of a band counts).
std::vector<uint16_t> Samples(size_t n) {
    std::vector<uint16_t> v(n);
    uint32_t state = 12345;
    for (auto& s : v) {
        state = state * 1664525u + 1013904223u;
        s = uint16_t(state >> 16);
    }
    return v;
}

void BM_HistogramCountRGB16(benchmark::State& state) {
    const size_t pixels = 2048 * 1024;
    const std::vector<uint16_t> data = Samples(pixels * 3);
    ICEHistogram histogram(512);
    histogram.Initialize(ICEHistogramTypeRGBL);
    for (auto _ : state) {
        for (size_t i = 0; i < pixels; ++i) histogram.CountRGB16(&data[3 * i]);
        benchmark::DoNotOptimize(histogram.GetCounts().data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(pixels));
}
BENCHMARK(BM_HistogramCountRGB16)->Unit(benchmark::kMillisecond);

void BM_HistogramCountBayer(benchmark::State& state) {
    const size_t width = 2048, height = 1024;
    const std::vector<uint16_t> data = Samples(width * height);
    ICEHistogram histogram(512);
    histogram.Initialize(ICEHistogramTypeBayer);
    for (auto _ : state) {
        for (size_t y = 0; y < height; y += 2)
            for (size_t x = 0; x < width; x += 2) histogram.CountBayer(&data[y * width + x], &data[(y + 1) * width + x]);
        benchmark::DoNotOptimize(histogram.GetCounts().data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width * height));
}
BENCHMARK(BM_HistogramCountBayer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
