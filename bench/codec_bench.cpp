// Decoded samples per second of the sensor-line codec, per coding mode, on
// one thread, over a set of 8192-sample lines of sensor-like noise; beside it
// a memcpy of the same output, as the ceiling of what a decoder can reach.
// Targets: XRQL (3, 8, 11) and fast XRQT (6, 12) >= 150 Msamples/s, mode 9
// (general decoder) >= 40 Msamples/s.
#include "container/SimpleCompress.h"
#include "support/LineEncoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 8192;
constexpr int kLines = 32;

// A Bayer line pair's worth of scene: two colour channels with different
// gains over a smooth signal with some structure, photon (shot) noise and
// read noise, at the mode's depth; lossy modes get 8-bit gamma codes of it.
std::vector<uint32_t> SensorLine(uint32_t mode, int line, std::mt19937& rng) {
    const int depth = ostrel_test::ModeDepth(mode);
    const bool lossy = ostrel_test::IsLossyMode(mode);
    const double full = lossy ? 65535.0 : std::min<double>((1 << std::min(depth, 14)) - 1, ostrel_test::ModeMaxValue(mode));
    std::normal_distribution<double> unit(0.0, 1.0);
    std::vector<uint32_t> v(kWidth);
    for (int i = 0; i < kWidth; ++i) {
        const double x = static_cast<double>(i) / kWidth;
        const double scene = 0.35 + 0.25 * std::sin(9.0 * x + 0.05 * line) + 0.1 * std::sin(71.0 * x);
        const double gain = (i & 1) ? 0.55 : 0.9;
        const double signal = full * scene * gain;
        const double noisy = signal + std::sqrt(std::max(signal, 1.0)) * 0.6 * unit(rng) + 3.0 * unit(rng);
        const double clamped = std::clamp(noisy, 0.0, full);
        v[static_cast<size_t>(i)] =
            lossy ? static_cast<uint32_t>(std::lround(255.0 * std::sqrt(clamped / 65535.0)))
                  : static_cast<uint32_t>(clamped);
    }
    return v;
}

struct LineSet {
    std::vector<std::vector<uint8_t>> lines;
};

const LineSet& LinesFor(uint32_t mode) {
    static std::map<uint32_t, LineSet> sets;
    LineSet& set = sets[mode];
    if (set.lines.empty()) {
        std::mt19937 rng(mode);
        // XRQT: a line precision that holds the noise without raw fields.
        ostrel_test::LineEncodeOptions options;
        options.precision = 6;
        for (int l = 0; l < kLines; ++l)
            set.lines.push_back(
                ostrel_test::WordBytes(ostrel_test::EncodeLine(mode, SensorLine(mode, l, rng), options)));
    }
    return set;
}

void BM_DecodeLine(benchmark::State& state) {
    const auto mode = static_cast<uint32_t>(state.range(0));
    const LineSet& set = LinesFor(mode);
    std::vector<uint16_t> out(static_cast<size_t>(kWidth) * kLines);
    Nv::IC::cSimpleCompress codec;
    codec.SetSrc(nullptr, kWidth, kLines);
    size_t bytes = 0;
    for (const auto& l : set.lines) bytes += l.size();
    for (auto _ : state) {
        for (int l = 0; l < kLines; ++l) {
            const auto& line = set.lines[static_cast<size_t>(l)];
            codec.DecodeLine(line.data(), line.size(), out.data() + static_cast<size_t>(l) * kWidth,
                             static_cast<LineCodec::Mode>(mode));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kLines);
    state.counters["bits/sample"] = 8.0 * static_cast<double>(bytes) / (double{kWidth} * kLines);
}
BENCHMARK(BM_DecodeLine)->ArgName("mode")->Arg(3)->Arg(8)->Arg(11)->Arg(6)->Arg(12)->Arg(9)->Arg(5)->Arg(7);

void BM_MemcpyOutput(benchmark::State& state) {
    std::vector<uint16_t> from(static_cast<size_t>(kWidth) * kLines, 1234), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(uint16_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kLines);
}
BENCHMARK(BM_MemcpyOutput);

}  // namespace

BENCHMARK_MAIN();
