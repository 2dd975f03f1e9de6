// Log-domain YCoCg pair and robust luma.
#include "engine/foundation/icpp/ICPPColorTransform.h"

#include "engine/foundation/ICPPTestImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Nv::IC;
using namespace Nv::IC::ICPP;
using icpptest::TestImage;

namespace {

TEST(ICPPColorTransform, YCoCgOfBlackAndBack) {
    TestImage rgb(1, 1, ePixelFormat_RGB16), ycc(1, 1, ePixelFormat_RGB32F), back(1, 1, ePixelFormat_RGB16);
    ConvertRGBToYCoCg(rgb.cget(), ycc.get());
    EXPECT_FLOAT_EQ(ycc.At<float>(0, 0, 0), 0.625f);  // log2(1024) / 16
    EXPECT_EQ(ycc.At<float>(0, 0, 1), 0.0f);
    EXPECT_EQ(ycc.At<float>(0, 0, 2), 0.0f);
    ConvertYCoCgToRGB(ycc.cget(), back.get());
    for (int c = 0; c < 3; ++c) EXPECT_EQ(back.At<uint16_t>(0, 0, c), 0);
}

TEST(ICPPColorTransform, YCoCgRoundTripAndOrder) {
    std::mt19937 rng(6);
    const int w = 50, h = 20;
    TestImage rgb(w, h, ePixelFormat_RGB16), ycc(w, h, ePixelFormat_RGB32F), back(w, h, ePixelFormat_RGB16);
    rgb.FillWhole<uint16_t>([&] { return uint16_t(rng() % 64000); });
    rgb.At<uint16_t>(0, 0, 0) = 65535;  // above 64511: back at the top of the range
    rgb.At<uint16_t>(1, 0, 0) = 30000, rgb.At<uint16_t>(1, 0, 1) = 100, rgb.At<uint16_t>(1, 0, 2) = 5;
    ConvertRGBToYCoCg(rgb.cget(), ycc.get());
    // Order Y, Oc, Gc: a reddish pixel has a positive orange chroma.
    EXPECT_GT(ycc.At<float>(1, 0, 1), 0.0f);
    const float lr = std::log2(31024.0f) / 16, lg = std::log2(1124.0f) / 16, lb = std::log2(1029.0f) / 16;
    EXPECT_NEAR(ycc.At<float>(1, 0, 1), lr - lb, 1e-6);
    EXPECT_NEAR(ycc.At<float>(1, 0, 2), lg - (lb + (lr - lb) / 2), 1e-6);
    ConvertYCoCgToRGB(ycc.cget(), back.get());
    EXPECT_NEAR(back.At<uint16_t>(0, 0, 0), 64511, 8);
    for (int y = 0; y < h; ++y)
        for (int x = (y == 0); x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const double v = rgb.At<uint16_t>(x, y, c);
                // float logs of values up to 65535: a few units of relative 1e-6.
                ASSERT_NEAR(back.At<uint16_t>(x, y, c), v, (v + 1024) * 4e-6 + 1.0) << x << "," << y;
            }
    // Logs outside 0..1 (and NaN) clamp instead of overflowing the cast.
    TestImage odd(2, 1, ePixelFormat_RGB32F), out(2, 1, ePixelFormat_RGB16);
    odd.At<float>(0, 0, 0) = 5.0f;
    odd.At<float>(1, 0, 0) = std::numeric_limits<float>::quiet_NaN();
    ConvertYCoCgToRGB(odd.cget(), out.get());
    EXPECT_EQ(out.At<uint16_t>(0, 0, 1), 64512);  // 2^16 - 1024
    EXPECT_EQ(out.At<uint16_t>(1, 0, 1), 0);
}

double Luma(double r, double g, double b) { return (((r + g) + 1) * 0.5 + ((b + g) + 1) * 0.5 + 1) * 0.5; }

TEST(ICPPColorTransform, RobustLuma) {
    const struct {
        uint16_t r, g, b, out16;
        float outF;
    } cases[] = {{0, 0, 0, 1, 1.0f}, {65535, 65535, 65535, 65535, 65536.0f}, {1, 2, 3, 3, 3.0f}, {0, 1, 0, 1, 1.5f}};
    for (const auto& c : cases) {
        TestImage s(1, 1, ePixelFormat_RGB16), d(1, 1, ePixelFormat_Gray16);
        s.At<uint16_t>(0, 0, 0) = c.r, s.At<uint16_t>(0, 0, 1) = c.g, s.At<uint16_t>(0, 0, 2) = c.b;
        ConvertToRobustLuma_16u(s.cget(), d.get());
        EXPECT_EQ(d.At<uint16_t>(0, 0), c.out16);
        TestImage sf(1, 1, ePixelFormat_RGB32F), df(1, 1, ePixelFormat_Gray32F);
        for (int k = 0; k < 3; ++k) sf.At<float>(0, 0, k) = float(s.At<uint16_t>(0, 0, k));
        ConvertToRobustLuma_32f(sf.cget(), df.get());
        EXPECT_EQ(df.At<float>(0, 0), c.outF);
    }
    // The 16-bit form against the double expression on random pixels, with
    // the width from the source and the height from the destination.
    std::mt19937 rng(1);
    TestImage s(37, 5, ePixelFormat_RGB16), d(40, 3, ePixelFormat_Gray16);
    s.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
    d.FillWhole<uint16_t>([] { return uint16_t(7); });
    ConvertToRobustLuma_16u(s.cget(), d.get());
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 37; ++x) {
            const double l = Luma(s.At<uint16_t>(x, y, 0), s.At<uint16_t>(x, y, 1), s.At<uint16_t>(x, y, 2));
            ASSERT_EQ(d.At<uint16_t>(x, y), uint16_t(std::min(l, 65535.0)));
        }
        EXPECT_EQ(d.At<uint16_t>(37, y), 7);
    }
    // Float: negative luma gives 0, beyond the float range the largest float.
    TestImage sf(2, 1, ePixelFormat_RGB32F), df(2, 1, ePixelFormat_Gray32F);
    sf.At<float>(0, 0, 0) = -100.0f;
    sf.At<float>(1, 0, 1) = INFINITY;
    ConvertToRobustLuma_32f(sf.cget(), df.get());
    EXPECT_EQ(df.At<float>(0, 0), 0.0f);
    EXPECT_EQ(df.At<float>(1, 0), 3.4028235e38f);
}

}  // namespace
