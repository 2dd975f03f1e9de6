#pragma once
// The synthetic capture the large-frame benchmarks share: 14-bit sensor-like
// lines (64 distinct lines of a smooth scene with shot and read noise on a
// Bayer pattern, repeated down the frame) stored in one coding mode, and a
// combined set of gain tables (a 1035 pair with a 1040 table of the same
// geometry) of 128 x 128 cells over the active area.
#include "support/CalibrationBlockBuilder.h"
#include "support/CaptureHarness.h"
#include "support/LineEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace bench {

// One line of `width` samples: line parity picks the Bayer row (red and
// green, or green and blue), each site with its own filter response.
inline std::vector<uint32_t> SensorLine(uint32_t width, int line, std::mt19937& rng) {
    std::normal_distribution<double> unit(0.0, 1.0);
    std::vector<uint32_t> v(width);
    for (uint32_t i = 0; i < width; ++i) {
        const double x = double(i) / width;
        const double scene = 0.35 + 0.25 * std::sin(9.0 * x + 0.05 * line) + 0.1 * std::sin(71.0 * x);
        const double filter = (line & 1) ? ((i & 1) ? 0.55 : 1.0) : ((i & 1) ? 1.0 : 0.7);
        const double signal = 16383.0 * scene * filter + 256.0;
        const double noisy = signal + std::sqrt(signal) * 0.6 * unit(rng) + 3.0 * unit(rng);
        v[i] = uint32_t(std::clamp(noisy, 0.0, 16383.0));
    }
    return v;
}

// The stored lines of a width x height frame in coding mode `mode`.
inline ostrel_test::StoredLines SensorLines(uint32_t mode, uint32_t width, uint32_t height) {
    std::mt19937 rng(7);
    std::vector<std::vector<uint32_t>> encoded;
    ostrel_test::LineEncodeOptions options;
    for (int l = 0; l < 64; ++l) encoded.push_back(ostrel_test::EncodeLine(mode, SensorLine(width, l, rng), options));
    return ostrel_test::RepeatLines(encoded, height);
}

// The calibration block of the combined gain-table set over the active area.
inline std::vector<uint8_t> GainTableBlock(uint32_t left, uint32_t top, uint32_t activeWidth, uint32_t activeHeight) {
    constexpr uint16_t kCell = 128;
    const ostrel_test::TableGeometry g{uint16_t(left), uint16_t(top), uint16_t(activeWidth + kCell),
                                       uint16_t(activeHeight + kCell), kCell, kCell};
    std::vector<uint16_t> red(g.Cells()), blue(g.Cells()), green(g.Cells());
    for (uint32_t k = 0; k < g.Cells(); ++k) {
        red[k] = uint16_t(4 * (8192 + (k * 37) % 900));
        blue[k] = uint16_t(4 * (8192 + (k * 53) % 700));
        green[k] = uint16_t(4 * (8192 - (k * 29) % 500));
    }
    ostrel_test::CalibrationBlockBuilder block;
    block.Entry(1035, ostrel_test::CalibrationBlockBuilder::GainTablePair(g, red, blue));
    block.Entry(1040, ostrel_test::CalibrationBlockBuilder::GainTableU16(g, green));
    return block.Build();
}

}  // namespace bench
