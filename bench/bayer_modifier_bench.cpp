// Bayer-data modifiers on a 100 MP 16-bit Bayer frame (11552 x 8672, padded
// rows) with 8 workers: megapixels per second of the one-axis polynomial
// (column and row forms), the two-axis polynomial, gain and offset from two
// float images, and the overwrite, beside a one-thread memcpy of the frame.
// Wall-clock time: the work runs on the pool.
#include "C/Source/C_NvBayerModifier.h"
#include "runtime/ThreadPool.h"
#include "support/QuietStdout.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace Nv::OstrelC;

namespace {

constexpr std::uint32_t kWidth = 11552;
constexpr std::uint32_t kHeight = 8672;
// Each row holds 11552 16-bit samples, 23104 bytes, plus 64 bytes of padding, so 23168 bytes. The
// Bayer block is 23168 × 8672 = 200912896 bytes.
constexpr std::uint32_t kStride = kWidth * 2 + 64;
constexpr unsigned kWorkers = 8;

ThreadPool& Pool()
{
    // A function-local static: the pool is built once, on the first call, and shared by every
    // benchmark for the rest of the run.
    static std::unique_ptr<ThreadPool> pool = [] {
        ostrel_test::QuietStdout quiet;
        return std::make_unique<ThreadPool>("BayerModifierBenchPool", kWorkers);
    }();
    return *pool;
}

// The record points into the vector without owning it. byteSize is the whole block, and stride is
// passed as given, including 0.
BitmapImageRep Record(std::vector<unsigned char>& block, std::uint32_t format, std::uint32_t stride)
{
    BitmapImageRep rep{};
    rep.width = kWidth;
    rep.height = kHeight;
    rep.format = format;
    rep.stride = stride;
    rep.byteSize = block.size();
    rep.data = block.data();
    return rep;
}

struct Frames {
    std::vector<unsigned char> bayer, reference, gain, offset;
    // The float images have no padding: 11552 × 4 = 46208 bytes per row, 400715776 bytes each.
    Frames()
        : bayer(std::size_t(kStride) * kHeight), reference(bayer.size()),
          gain(std::size_t(kWidth) * 4 * kHeight), offset(gain.size())
    {
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(bayer.data() + std::size_t(y) * kStride);
            auto* g = reinterpret_cast<float*>(gain.data()) + std::size_t(y) * kWidth;
            auto* o = reinterpret_cast<float*>(offset.data()) + std::size_t(y) * kWidth;
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                // Samples are kept to 14 bits, 0 to 16383. For example, x 3000 and y 10 give
                // 21030, masked to 4646.
                row[x] = std::uint16_t((x * 7 + y * 3) & 0x3fff);
                // Gains run from 1.000 to 1.015 in steps of 0.001, and offsets from 0 down to -7.
                g[x] = 1.0f + float((x ^ y) & 15) * 0.001f;
                o[x] = -float((x + y) & 7);
            }
        }
        // The reference keeps the initial fill while the benchmarks change bayer in place.
        reference = bayer;
    }
};

Frames& TheFrames()
{
    // Built on the first call. Every benchmark calls this before its timed loop, so the fill of
    // about 1 GB of blocks is never timed.
    static Frames frames;
    return frames;
}

void Report(benchmark::State& state)
{
    // Each iteration counts 11552 × 8672 = 100178944 pixels. kIsRate divides the total by the
    // measured time to give megapixels per second.
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

// Factors close to 1 keep the samples in range over many iterations.
void BM_PolynomialColumns(benchmark::State& state)
{
    auto& f = TheFrames();
    BitmapImageRep bayer = Record(f.bayer, BitmapImageRepFormat_Bayer16, kStride);
    for (auto _ : state)
        benchmark::DoNotOptimize(BayerTransformPolynomial(Pool(), &bayer, 1e-10f, -1e-7f, 1.0001f, 0));
    Report(state);
}

void BM_PolynomialRows(benchmark::State& state)
{
    auto& f = TheFrames();
    BitmapImageRep bayer = Record(f.bayer, BitmapImageRepFormat_Bayer16, kStride);
    for (auto _ : state)
        benchmark::DoNotOptimize(BayerTransformPolynomial(Pool(), &bayer, 1e-10f, -1e-7f, 1.0001f, 1));
    Report(state);
}

void BM_PolynomialTwoAxes(benchmark::State& state)
{
    auto& f = TheFrames();
    BitmapImageRep bayer = Record(f.bayer, BitmapImageRepFormat_Bayer16, kStride);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            BayerTransformPolynomial(Pool(), &bayer, 1e-10f, -1e-7f, 1.0001f, 1e-10f, 1e-7f, 0.9999f));
    Report(state);
}

void BM_GainAndOffset(benchmark::State& state)
{
    auto& f = TheFrames();
    BitmapImageRep bayer = Record(f.bayer, BitmapImageRepFormat_Bayer16, kStride);
    // Both float records use stride 0 over their unpadded rows.
    BitmapImageRep gain = Record(f.gain, BitmapImageRepFormat_Float32, 0);
    BitmapImageRep offset = Record(f.offset, BitmapImageRepFormat_Float32, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(BayerGainAndOffset(Pool(), &bayer, &gain, &offset));
    Report(state);
}

void BM_OverwriteOnePiece(benchmark::State& state)
{
    auto& f = TheFrames();
    BitmapImageRep bayer = Record(f.bayer, BitmapImageRepFormat_Bayer16, kStride);
    BitmapImageRep reference = Record(f.reference, BitmapImageRepFormat_Bayer16, kStride);
    for (auto _ : state)
        benchmark::DoNotOptimize(BayerOverwriteData(&bayer, &reference));
    Report(state);
}

void BM_OverwriteRowByRow(benchmark::State& state)
{
    auto& f = TheFrames();
    BitmapImageRep bayer = Record(f.bayer, BitmapImageRepFormat_Bayer16, kStride);
    // Differs from BM_OverwriteOnePiece only in the reference's stride, 0 instead of kStride.
    BitmapImageRep reference = Record(f.reference, BitmapImageRepFormat_Bayer16, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(BayerOverwriteData(&bayer, &reference));
    Report(state);
}

void BM_Memcpy(benchmark::State& state)
{
    auto& f = TheFrames();
    for (auto _ : state) {
        // Copies the whole padded block on the calling thread alone. Report still counts pixels,
        // so its MP/s stands beside the modifiers' figures.
        std::memcpy(f.bayer.data(), f.reference.data(), f.bayer.size());
        benchmark::ClobberMemory();
    }
    Report(state);
}

BENCHMARK(BM_PolynomialColumns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PolynomialRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PolynomialTwoAxes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GainAndOffset)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OverwriteOnePiece)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OverwriteRowByRow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
