// Sample-type conversions: saturation tables (NaN included), the unity-scale
// shortcut, and the vector loops against a plain per-sample rule over row
// widths 1-40 and shifted row starts.
#include "engine/foundation/icpp/ICPPConvert.h"

#include "engine/foundation/ICPPTestImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace Nv::IC;
using namespace Nv::IC::ICPP;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The product v = in x scale saturates: NaN and v <= 0 give 0, v above 65535 gives 65535, and
// anything else truncates. So 100 x 2.5 = 250, 30000 x 3 = 90000 becomes 65535, and 10 x -1 gives
// 0.
TEST(ICPPConvert, FloatToU16Saturates) {
    const struct {
        float in, scale;
        uint16_t out;
    } cases[] = {{65535.9f, 1, 65535}, {70000, 1, 65535}, {1.99f, 1, 1},     {-3, 1, 0},       {kNaN, 1, 0},
                 {0.5f, 1, 0},         {-0.0f, 1, 0},     {INFINITY, 1, 65535}, {-INFINITY, 1, 0}, {100, 2.5f, 250},
                 {30000, 3, 65535},    {10, -1, 0},       {kNaN, 2, 0}};
    for (const auto& c : cases) {
        TestImage src(1, 1, ePixelFormat_Gray32F), dst(1, 1, ePixelFormat_Gray16);
        src.At<float>(0, 0) = c.in;
        Convert_32f_16u(src.cget(), dst.get(), c.scale);
        EXPECT_EQ(dst.At<uint16_t>(0, 0), c.out) << c.in << " x " << c.scale;
    }
}

TEST(ICPPConvert, IntegerWidths) {
    // b is a 32-bit float image used here to hold 32-bit unsigned samples of the same size.
    TestImage a(3, 1, ePixelFormat_Gray16), b(3, 1, ePixelFormat_Gray32F);
    a.At<uint16_t>(0, 0) = 65535, a.At<uint16_t>(1, 0) = 1, a.At<uint16_t>(2, 0) = 0;
    // Scale 2 doubles 65535 to 131070, which fits in 32 bits.
    Convert<unsigned short, unsigned int>(a.cget(), b.get(), 2.0f);
    EXPECT_EQ(b.At<uint32_t>(0, 0), 131070u);
    Convert_16u_32u(a.cget(), b.get());
    EXPECT_EQ(b.At<uint32_t>(0, 0), 65535u);
    EXPECT_EQ(b.At<uint32_t>(1, 0), 1u);
    // 65535 x 1e10 is past 2^32 - 1 and saturates there; 0 stays 0.
    Convert<unsigned short, unsigned int>(a.cget(), b.get(), 1e10f);  // 2^32 or more saturates
    EXPECT_EQ(b.At<uint32_t>(0, 0), 4294967295u);
    EXPECT_EQ(b.At<uint32_t>(2, 0), 0u);

    b.At<uint32_t>(0, 0) = 70000, b.At<uint32_t>(1, 0) = 65535, b.At<uint32_t>(2, 0) = 4294967295u;
    // Narrowing saturates every value above 65535, and 65535 itself passes unchanged.
    Convert_32u_16u(b.cget(), a.get());
    EXPECT_EQ(a.At<uint16_t>(0, 0), 65535);
    EXPECT_EQ(a.At<uint16_t>(1, 0), 65535);
    EXPECT_EQ(a.At<uint16_t>(2, 0), 65535);
    b.At<uint32_t>(0, 0) = 1234;
    Convert_32u_16u(b.cget(), a.get());
    EXPECT_EQ(a.At<uint16_t>(0, 0), 1234);
}

TEST(ICPPConvert, U16ToFloatScalesAndClampsToFiniteFloats) {
    TestImage a(2, 1, ePixelFormat_Gray16), b(2, 1, ePixelFormat_Gray32F);
    a.At<uint16_t>(0, 0) = 65535, a.At<uint16_t>(1, 0) = 3;
    Convert_16u_32f(a.cget(), b.get(), 1.0f);
    EXPECT_EQ(b.At<float>(0, 0), 65535.0f);
    Convert_16u_32f(a.cget(), b.get(), 1.0f / 65535.0f);
    EXPECT_EQ(b.At<float>(0, 0), 65535.0f * (1.0f / 65535.0f));
    // A scale of infinity gives the largest finite float instead of inf, and the sample 3 times
    // -inf gives its negative.
    Convert_16u_32f(a.cget(), b.get(), INFINITY);  // an infinity becomes the largest finite float
    EXPECT_EQ(b.At<float>(0, 0), 3.4028235e38f);
    Convert_16u_32f(a.cget(), b.get(), -INFINITY);
    EXPECT_EQ(b.At<float>(1, 0), -3.4028235e38f);
}

// Flat rows: three-channel images convert width x 3 samples; margins stay
// untouched; the loops equal the per-sample rule at every width and start.
TEST(ICPPConvert, RowsOfEveryWidthAndStart) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-100.0f, 70000.0f);
    for (int w = 1; w <= 40; ++w)
        for (int shift = 0; shift < 4; ++shift) {
            TestImage f(w, 2, ePixelFormat_RGB32F, Margins{shift, 0, 1, 0});
            TestImage u(w, 2, ePixelFormat_RGB16, Margins{(shift + 1) % 4, 0, 1, 0});
            // About one sample in 50 is NaN, and the range runs below 0 and above 65535, so both
            // saturation sides are reached.
            f.FillWhole<float>([&] { return rng() % 50 == 0 ? kNaN : dist(rng); });
            // The 0xABCD fill exposes any write into the margin.
            u.FillWhole<uint16_t>([] { return uint16_t(0xABCD); });
            // Odd widths use scale 1, which takes the unity-scale shortcut; even widths use 0.75
            // and take the multiply.
            const float scale = (w % 2) ? 1.0f : 0.75f;
            Convert_32f_16u(f.cget(), u.get(), scale);
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const float v = scale == 1.0f ? f.At<float>(x, y, c) : f.At<float>(x, y, c) * scale;
                        // !(v > 0) sends NaN to 0 along with the non-positive values.
                        const uint16_t want = !(v > 0) ? 0 : (v > 65535 ? 65535 : uint16_t(v));
                        ASSERT_EQ(u.At<uint16_t>(x, y, c), want) << w << " " << shift;
                    }
                ASSERT_EQ(u.At<uint16_t>(w, y, 0), 0xABCD);
            }
            Convert_16u_32f(u.cget(), f.get(), scale);
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(f.At<float>(x, 1, 2), float(u.At<uint16_t>(x, 1, 2)) * scale) << w << " " << shift;
        }
}

}  // namespace
