// Fixed-point log2 / exp2 helpers, the clamps and the log / linear images.
#include "engine/foundation/icpp/ICPPLogExp.h"

#include "engine/foundation/ICPPTestImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Nv::IC;
using namespace Nv::IC::ICPP;
using icpptest::TestImage;

namespace {

// One input value and the result the function under test must return for it.
struct U16Case {
    uint16_t in;
    uint16_t out;
};

// exp2_16u(a) acts as 2^(a / 4096) truncated to an integer: 0x1000 = 4096 gives 2, 0xF000 = 61440
// gives 2^15 = 32768, and every input below 4096 gives 1.
TEST(ICPPLogExp, Exp2WorkedValues) {
    const U16Case cases[] = {{0, 1},      {0x0FFF, 1},      {0x1000, 2},      {0x1001, 2},
                             {0x1FFF, 3}, {0xF000, 32768}, {0xFFFF, 65522}};
    for (const auto& c : cases) EXPECT_EQ(exp2_16u(c.in), c.out) << "a = " << c.in;
}

// log2_16u(v) is about 4096 log2(v): 256 = 2^8 gives 8 × 4096 = 32768, 3 gives 6494 against the
// exact 6492, and 65535 stops at the 16-bit top.
TEST(ICPPLogExp, Log2WorkedValues) {
    const U16Case cases[] = {{1, 0},         {2, 4096},      {3, 6494},      {255, 32744},
                             {256, 32768},   {4096, 49152},  {32768, 61440}, {65535, 65535}};
    for (const auto& c : cases) EXPECT_EQ(log2_16u(c.in), c.out) << "v = " << c.in;
}

TEST(ICPPLogExp, Log2OfZeroIsDefinedAsForOne) {
    // The static_assert also shows that log2_16u can be evaluated at compile time.
    static_assert(log2_16u(0) == log2_16u(1));
    EXPECT_EQ(log2_16u(0), 0);
}

// Over every input: exp2 never decreases and tops out at 65522; log2 stays
// within 5 units of 4096 log2(v) and drops by one unit only at a few
// adjacent inputs above 57000.
TEST(ICPPLogExp, ExhaustiveProperties) {
    int drops = 0;
    for (uint32_t a = 1; a <= 0xFFFF; ++a) {
        ASSERT_GE(exp2_16u(uint16_t(a)), exp2_16u(uint16_t(a - 1))) << a;
        ASSERT_LE(exp2_16u(uint16_t(a)), 65522) << a;
        ASSERT_GE(exp2_16u(uint16_t(a)), 1) << a;
        const double exact = 4096.0 * std::log2(double(a));
        ASSERT_LE(std::fabs(double(log2_16u(uint16_t(a))) - exact), 5.0) << a;
        if (a > 1 && log2_16u(uint16_t(a)) < log2_16u(uint16_t(a - 1))) {
            ++drops;
            EXPECT_GT(a, 57000u);
            EXPECT_EQ(log2_16u(uint16_t(a - 1)) - log2_16u(uint16_t(a)), 1) << a;
        }
    }
    EXPECT_LT(drops, 64);
    // exp2 against the exact power: the cubic keeps within 0.2 percent
    // (plus the lost fraction of the integer result).
    for (uint32_t a = 0x1000; a <= 0xFFFF; ++a) {
        const double exact = std::exp2(double(a) / 4096.0);
        // The 0.002 share covers the cubic; the added 1.0 covers the fraction the integer result
        // drops.
        ASSERT_NEAR(double(exp2_16u(uint16_t(a))), exact, exact * 0.002 + 1.0) << a;
    }
}

TEST(ICPPLogExp, AverageFormsTheSumIn32Bits) {
    // 65535 + 65535 = 131070 only fits when the sum is held in 32 bits; a 16-bit sum would wrap
    // and halve to the wrong value.
    EXPECT_EQ(avg_16u(65535, 65535), 65535);
    EXPECT_EQ(avg_16u(65535, 0), 32767);
    // (3 + 4) / 2 = 3.5 truncates to 3, so the average rounds down.
    EXPECT_EQ(avg_16u(3, 4), 3);
}

TEST(ICPPLogExp, ClampFloat) {
    struct Case {
        float in, out;
    } const cases[] = {{-0.5f, 0.0f}, {12.7f, 12.7f}, {70000.0f, 65535.0f}, {65535.0f, 65535.0f},
                       {0.0f, 0.0f},  {-INFINITY, 0.0f}, {INFINITY, 65535.0f}};
    for (const auto& c : cases) EXPECT_EQ(ClampTo16u(c.in), c.out) << c.in;
    // NaN fails every comparison and ends at the top value 65535, not at 0.
    EXPECT_EQ(ClampTo16u(std::numeric_limits<float>::quiet_NaN()), 65535.0f);
    // The integer overloads clamp to the same range of 0 to 65535.
    EXPECT_EQ(ClampTo16u(-5), 0);
    EXPECT_EQ(ClampTo16u(70000), 65535);
    EXPECT_EQ(ClampTo16u(1234), 1234);
}

TEST(ICPPLogExp, LinearToLogDoublesTheOffsetModulo65536) {
    TestImage src(4, 1, ePixelFormat_Gray16), dst(4, 1, ePixelFormat_Gray16);
    const uint16_t in[4] = {0, 100, 65535, 7};
    for (int x = 0; x < 4; ++x) src.At<uint16_t>(x, 0) = in[x];
    // With offset 100 each sample s becomes log2_16u((s + 200) / 2): 0 gives 100, 100 gives 150,
    // and 65535 gives 32867 because the sum is formed wider than 16 bits.
    ConvertLinearToLog(src.cget(), dst.get(), 100);
    EXPECT_EQ(dst.At<uint16_t>(0, 0), log2_16u(100));
    EXPECT_EQ(dst.At<uint16_t>(1, 0), log2_16u(150));
    EXPECT_EQ(dst.At<uint16_t>(2, 0), log2_16u(uint16_t((65535 + 200) / 2)));
    // 2 x 32768 wraps to 0: the average is s / 2.
    ConvertLinearToLog(src.cget(), dst.get(), 32768);
    EXPECT_EQ(dst.At<uint16_t>(3, 0), log2_16u(3));
    EXPECT_EQ(dst.At<uint16_t>(0, 0), log2_16u(0));
}

TEST(ICPPLogExp, LogToLinearInPlaceTouchesOnlyTheInnerRegion) {
    TestImage img(3, 2, ePixelFormat_Gray16, icpptest::Margins::All(1));
    img.FillWhole<uint16_t>([] { return uint16_t(0x2000); });
    // 0x2000 = 8192 is 2 on the 4096-per-octave scale, so inner pixels become 2^2 = 4, while the
    // one-pixel margins keep 0x2000.
    ConvertLogToLinear(img.get());
    for (int y = -1; y <= 2; ++y)
        for (int x = -1; x <= 3; ++x) {
            const bool inner = x >= 0 && x < 3 && y >= 0 && y < 2;
            EXPECT_EQ(img.At<uint16_t>(x, y), inner ? 4 : 0x2000) << x << "," << y;
        }
}

}  // namespace
