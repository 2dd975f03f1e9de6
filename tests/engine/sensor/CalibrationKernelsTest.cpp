// The vector loops of the calibration passes against their plain formulas,
// over lengths that exercise the eight-sample blocks and the tails, with
// samples, gains and corrections at their extremes.
#include "engine/sensor/CalibrationKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace Nv::IC;

namespace {

// Saturates a 64-bit intermediate to the 16-bit sample range: negatives become 0 and anything
// above 65535 becomes 65535. Every expected value in these tests passes through it.
uint16_t Clamp16(int64_t v) { return uint16_t(std::clamp<int64_t>(v, 0, 65535)); }

// Gives n samples, each 0, 65535 or a random 16-bit value with chances of one in four, one in four
// and one half, so most rounds hit both extremes. An n of 0 gives an empty vector.
std::vector<uint16_t> Samples(std::mt19937& rng, size_t n) {
    std::vector<uint16_t> s(n);
    for (uint16_t& v : s) {
        const int pick = int(rng() % 4);
        v = pick == 0 ? 0 : pick == 1 ? 65535 : uint16_t(rng());
    }
    return s;
}

}  // namespace

TEST(CalibrationKernelsTest, ApplyGainsMatchesTheGainRule) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        // Lengths 0 to 39 cover the empty buffer, tails alone, whole eight-sample blocks and
        // blocks followed by tails.
        const size_t n = rng() % 40;
        const bool narrow = round % 2 == 0;
        const int64_t black = narrow ? int64_t(rng() % 65536) : int64_t(rng() % 70000);
        std::vector<uint16_t> s = Samples(rng, n);
        std::vector<int32_t> g(n);
        // Narrow gains span -32767..32767 and wide gains span -1000000..1999999. Wide gains, with
        // black up to 69999, push the 64-bit product far outside 16 bits.
        for (int32_t& x : g) x = narrow ? int32_t(rng() % 65535) - 32767 : int32_t(rng() % 3000000) - 1000000;
        std::vector<uint16_t> expected(n);
        // Gains are fixed point with 8192 = 1.0, and adding 4096 before the shift by 13 rounds to
        // nearest. For example, with s 1256, black 256 and g 12288: (1000 * 12288 + 4096) >> 13 =
        // 1500, plus 256 gives 1756.
        for (size_t i = 0; i < n; ++i) expected[i] = Clamp16((((int64_t(s[i]) - black) * g[i] + 4096) >> 13) + black);
        ApplyGains(s.data(), g.data(), int64_t(n), black, narrow);
        ASSERT_EQ(s, expected) << "round " << round;
    }
}

TEST(CalibrationKernelsTest, AddClampAlternatesFromTheFirstSample) {
    std::mt19937 rng(4);
    for (int round = 0; round < 200; ++round) {
        const size_t n = rng() % 40;
        // Both alternating offsets lie in -2048..2048. Vertical terms (next loop) lie in
        // -32768..32768, so sums leave 0..65535 from either side.
        const int32_t even = int32_t(rng() % 4097) - 2048, odd = int32_t(rng() % 4097) - 2048;
        std::vector<uint16_t> s = Samples(rng, n);
        std::vector<int32_t> v(n);
        for (int32_t& x : v) x = int32_t(rng() % 65537) - 32768;
        const bool withVertical = round % 2 == 0;
        std::vector<uint16_t> expected(n);
        for (size_t i = 0; i < n; ++i)
            expected[i] = Clamp16(int64_t(s[i]) + ((i & 1) ? odd : even) + (withVertical ? v[i] : 0));
        // A null vertical pointer means only the alternating offsets are added.
        AddClamp(s.data(), int64_t(n), even, odd, withVertical ? v.data() : nullptr);
        ASSERT_EQ(s, expected) << "round " << round;
    }
}

TEST(CalibrationKernelsTest, ScaleAboveBlackMatchesTheLineGainRule) {
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        const size_t n = rng() % 40;
        // Gains run 0..32767 in units of 16384 = 1.0, so they never reach 2.0.
        const int32_t gain = int32_t(rng() % 32768);
        // Black can exceed 65535, and then no sample lies above it and the buffer must stay
        // unchanged.
        const int64_t black = int64_t(rng() % 66000);
        std::vector<uint16_t> s = Samples(rng, n);
        std::vector<uint16_t> expected(n);
        for (size_t i = 0; i < n; ++i)
            expected[i] = s[i] > black ? Clamp16(black + (((int64_t(s[i]) - black) * gain) >> 14)) : s[i];
        ScaleAboveBlack(s.data(), int64_t(n), gain, black);
        ASSERT_EQ(s, expected) << "round " << round;
    }
}
