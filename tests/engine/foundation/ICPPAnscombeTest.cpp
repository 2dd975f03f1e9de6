// Anscombe pair: worked values, negative and NaN samples, the round trip,
// and the vector loop against the per-sample rule at every width and start.
#include "engine/foundation/icpp/ICPPAnscombe.h"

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

// Per-sample rule for the forward transform: K = 0.375 b^2 + a^2 - c b and t = v b + K, giving 0
// when t < 0 and (2 / b) sqrt(t) otherwise; a NaN sample fails t < 0 and so stays NaN.
float Forward(float v, float a, float b, float c) {
    const float k = ((b * b) * 0.375f) + a * a - c * b;
    const float t = v * b + k;
    return t < 0 ? 0.0f : (2.0f / b) * std::sqrt(t);
}

TEST(ICPPAnscombe, WorkedValues) {
    TestImage img(4, 1, ePixelFormat_Gray32F);
    img.At<float>(0, 0) = 1.0f;
    img.At<float>(1, 0) = -100.0f;  // t < 0 -> 0
    img.At<float>(2, 0) = std::numeric_limits<float>::quiet_NaN();
    img.At<float>(3, 0) = 0.0f;
    // With a = 0, b = 1 and c = 0, K is 0.375, so 1 maps to 2 sqrt(1.375) and 0 maps to 2
    // sqrt(0.375).
    anscombe_fwd_32f_C1IR(img.get(), 0.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(img.At<float>(0, 0), 2.0f * std::sqrt(1.375f));
    EXPECT_EQ(img.At<float>(1, 0), 0.0f);
    EXPECT_TRUE(std::isnan(img.At<float>(2, 0)));
    EXPECT_FLOAT_EQ(img.At<float>(3, 0), 2.0f * std::sqrt(0.375f));

    // The inverse takes a negative or NaN sample as 0: max(0, -K / b).
    TestImage inv(3, 1, ePixelFormat_Gray32F);
    inv.At<float>(0, 0) = -5.0f;
    inv.At<float>(1, 0) = std::numeric_limits<float>::quiet_NaN();
    inv.At<float>(2, 0) = 2.0f * std::sqrt(1.375f);
    anscombe_inv_32f_C1IR(inv.get(), 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(inv.At<float>(0, 0), 0.0f);
    EXPECT_EQ(inv.At<float>(1, 0), 0.0f);
    EXPECT_NEAR(inv.At<float>(2, 0), 1.0f, 1e-5);
    // A negative K (c large) gives -K / b for such samples.
    TestImage neg(1, 1, ePixelFormat_Gray32F);
    neg.At<float>(0, 0) = -1.0f;
    // The -1 sample is taken as 0, so the result is -K / b = 17.5 / 2.
    anscombe_inv_32f_C1IR(neg.get(), 1.0f, 2.0f, 10.0f);  // K = 1.5 + 1 - 20 = -17.5
    EXPECT_FLOAT_EQ(neg.At<float>(0, 0), 8.75f);
}

TEST(ICPPAnscombe, RoundTripReturnsTheSignal) {
    std::mt19937 rng(2);
    const float a = 5.0f, b = 1.3f, c = 2.0f;
    TestImage img(64, 4, ePixelFormat_Gray32F);
    img.FillWhole<float>([&] { return std::uniform_real_distribution<float>(0.0f, 65535.0f)(rng); });
    TestImage orig(64, 4, ePixelFormat_Gray32F);
    std::memcpy(orig.Raw(), img.Raw(), img.Bytes());
    // The inverse must undo the forward within a relative 1e-5 plus an absolute 0.01.
    anscombe_fwd_32f_C1IR(img.get(), a, b, c);
    anscombe_inv_32f_C1IR(img.get(), a, b, c);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x) {
            const float v = orig.At<float>(x, y);
            ASSERT_NEAR(img.At<float>(x, y), v, 1e-5f * v + 1e-2f);
        }
}

TEST(ICPPAnscombe, EveryWidthAndStartMatchesThePerSampleRule) {
    std::mt19937 rng(4);
    // The range reaches below zero so that the t < 0 branch runs: with these parameters K is about
    // 2.88, so t goes negative for samples under about -4.1.
    std::uniform_real_distribution<float> dist(-50.0f, 1000.0f);
    const float a = 3.0f, b = 0.7f, c = 9.0f;
    for (int w = 1; w <= 40; ++w)
        for (int shift = 0; shift < 4; ++shift) {
            // Left margins of 0 to 3 move each row start across alignments, and widths of 1 to 40
            // cover short rows as well as longer ones; the right margin column must keep its
            // value.
            TestImage img(w, 2, ePixelFormat_Gray32F, Margins{shift, 0, 1, 0});
            img.FillWhole<float>([&] { return dist(rng); });
            TestImage orig(w, 2, ePixelFormat_Gray32F, Margins{shift, 0, 1, 0});
            std::memcpy(orig.Raw(), img.Raw(), img.Bytes());
            anscombe_fwd_32f_C1IR(img.get(), a, b, c);
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(img.At<float>(x, y), Forward(orig.At<float>(x, y), a, b, c)) << w << " " << shift;
                ASSERT_EQ(img.At<float>(w, y), orig.At<float>(w, y));
            }
        }
}

}  // namespace
