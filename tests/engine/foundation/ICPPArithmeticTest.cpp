// Per-sample arithmetic: worked values, IEEE corner cases, whole-buffer
// forms, in-place use, and the vector loops against a plain per-sample rule
// over row widths 1-40 and shifted row starts.
#include "engine/foundation/icpp/ICPPArithmetic.h"

#include "engine/foundation/ICPPTestImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace Nv::IC;
using namespace Nv::IC::ICPP;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

TEST(ICPPArithmetic, SquareWithShift) {
    const struct {
        uint16_t in;
        uint32_t shift;
        uint16_t out;
    } cases[] = {{65535, 16, 65534}, {4096, 8, 0}, {4095, 8, 65504}, {3, 0, 9}, {255, 0, 65025},
                 {65535, 31, 1},     {65535, 32, 0}, {65535, 100, 0}};
    for (const auto& c : cases) {
        TestImage s(1, 1, ePixelFormat_Gray16), d(1, 1, ePixelFormat_Gray16);
        s.At<uint16_t>(0, 0) = c.in;
        // The result keeps the low 16 bits of in^2 >> shift: 65535^2 >> 16 = 65534 (truncated),
        // 4096^2 >> 8 = 65536 is stored as 0, 4095^2 >> 8 = 65504, and shifts of 32 or more give
        // 0.
        Sqr_16u_C1RSfs(s.cget(), d.get(), c.shift);
        EXPECT_EQ(d.At<uint16_t>(0, 0), c.out) << c.in << " >> " << c.shift;
    }
}

// The source is 3 x 4 and the destination 5 x 2, so only the first 3 columns of the 2 destination
// rows are written (10^2 = 100); columns 3 and 4 keep their 1.
TEST(ICPPArithmetic, SquareTakesWidthFromSourceAndHeightFromDestination) {
    TestImage s(3, 4, ePixelFormat_Gray16), d(5, 2, ePixelFormat_Gray16);
    s.FillWhole<uint16_t>([] { return uint16_t(10); });
    d.FillWhole<uint16_t>([] { return uint16_t(1); });
    Sqr_16u_C1RSfs(s.cget(), d.get(), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(d.At<uint16_t>(x, y), x < 3 ? 100 : 1);
}

TEST(ICPPArithmetic, DivisionFollowsIeee) {
    TestImage num(3, 1, ePixelFormat_Gray32F), den(3, 1, ePixelFormat_Gray32F);
    num.At<float>(0, 0) = 2.0f, num.At<float>(1, 0) = -2.0f, num.At<float>(2, 0) = 0.0f;
    // The expected results need every divisor to be +0: 2 / 0 = inf, -2 / 0 = -inf and 0 / 0 =
    // NaN.
    Div_32f_C1IR(den.cget(), num.get());
    EXPECT_EQ(num.At<float>(0, 0), INFINITY);
    EXPECT_EQ(num.At<float>(1, 0), -INFINITY);
    EXPECT_TRUE(std::isnan(num.At<float>(2, 0)));
}

TEST(ICPPArithmetic, WholeBufferMultiplyTouchesThePadding) {
    // Both images have a margin of 1 on every side, so each whole buffer is 4 x 4 pixels; Whole
    // indexes that buffer with its margins.
    TestImage src(2, 2, ePixelFormat_RGB32F, Margins::All(1)), dst(2, 2, ePixelFormat_RGB32F, Margins::All(1));
    src.FillWhole<float>([] { return 2.0f; });
    // Each channel gets its own constant, and the margin pixels are multiplied as well.
    MulC_32f_C3R(1.0f, 10.0f, -0.5f, src.cget(), dst.get());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(dst.Whole<float>(x, y, 0), 2.0f);
            EXPECT_EQ(dst.Whole<float>(x, y, 1), 20.0f);
            EXPECT_EQ(dst.Whole<float>(x, y, 2), -1.0f);
        }
    // Source and destination are the same buffer, so channel 1 goes from 20 to 40.
    MulC_32f_C3R(2.0f, 2.0f, 2.0f, dst.cget(), dst.get());  // in place
    EXPECT_EQ(dst.Whole<float>(0, 0, 1), 40.0f);
}

// Every binary and unary form against its per-sample rule, written against
// the inner regions with different left margins so that rows start at
// different alignments; the margins must stay untouched.
TEST(ICPPArithmetic, EveryFormAtEveryWidthAndStart) {
    using F2 = std::function<float(float, float)>;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-50.0f, 50.0f);
    const float c = 1.7f;
    const struct {
        const char* name;
        // Each form is driven through a, b and out; in-place forms write into a and ignore out.
        std::function<void(TestImage&, TestImage&, TestImage&)> run;  // a, b, out
        F2 rule;                                                      // out from (a, b) (b unused by unary forms)
        bool inPlaceOnA;                                              // result lands in a
        int channels;
    } forms[] = {
        {"Sqr_32f_C3R", [](TestImage& a, TestImage&, TestImage& o) { Sqr_32f_C3R(a.cget(), o.get()); },
         [](float x, float) { return x * x; }, false, 3},
        {"Sqr_32f_C3IR", [](TestImage& a, TestImage&, TestImage&) { Sqr_32f_C3IR(a.get()); },
         [](float x, float) { return x * x; }, true, 3},
        {"SqrDif_32f_C1R", [](TestImage& a, TestImage& b, TestImage& o) { SqrDif_32f_C1R(a.cget(), b.cget(), o.get()); },
         [](float x, float y) { return (x - y) * (x - y); }, false, 1},
        {"Add_32f_C1IR", [](TestImage& a, TestImage& b, TestImage&) { Add_32f_C1IR(b.cget(), a.get()); },
         [](float x, float y) { return x + y; }, true, 1},
        {"Sub_32f_C1IR", [](TestImage& a, TestImage& b, TestImage&) { Sub_32f_C1IR(b.cget(), a.get()); },
         [](float x, float y) { return x - y; }, true, 1},
        {"Sub_32f_C3R", [](TestImage& a, TestImage& b, TestImage& o) { Sub_32f_C3R(a.cget(), b.cget(), o.get()); },
         [](float x, float y) { return x - y; }, false, 3},
        {"Mul_32f_C1IR", [](TestImage& a, TestImage& b, TestImage&) { Mul_32f_C1IR(b.cget(), a.get()); },
         [](float x, float y) { return x * y; }, true, 1},
        {"Div_32f_C1IR", [](TestImage& a, TestImage& b, TestImage&) { Div_32f_C1IR(b.cget(), a.get()); },
         [](float x, float y) { return x / y; }, true, 1},
        {"AddC_32f_C1IR", [c](TestImage& a, TestImage&, TestImage&) { AddC_32f_C1IR(c, a.get()); },
         [c](float x, float) { return x + c; }, true, 1},
        {"MulC_32f_C1IR", [c](TestImage& a, TestImage&, TestImage&) { MulC_32f_C1IR(c, a.get()); },
         [c](float x, float) { return x * c; }, true, 3},
        {"MulC_32f_C1R", [c](TestImage& a, TestImage&, TestImage& o) { MulC_32f_C1R(c, a.cget(), o.get()); },
         [c](float x, float) { return x * c; }, false, 1},
    };
    for (const auto& f : forms)
        for (int w = 1; w <= 40; ++w)
            for (int shift = 0; shift < 4; ++shift) {
                const EPixelFormat fmt = f.channels == 3 ? ePixelFormat_RGB32F : ePixelFormat_Gray32F;
                // The three images get different left margins (shift, 3 - shift and (shift + 2) %
                // 4), so the sources and the destination start at different alignments from each
                // other.
                TestImage a(w, 2, fmt, Margins{shift, 0, 1, 0}), b(w, 2, fmt, Margins{3 - shift, 0, 1, 0});
                TestImage o(w, 2, fmt, Margins{(shift + 2) % 4, 0, 1, 0});
                a.FillWhole<float>([&] { return dist(rng); });
                b.FillWhole<float>([&] { return dist(rng); });
                // The -7 fill exposes any write outside the inner region of o, and any write to o
                // by an in-place form.
                o.FillWhole<float>([] { return -7.0f; });
                TestImage before(w, 2, fmt, Margins{shift, 0, 1, 0});
                // before keeps the original a, because in-place forms overwrite a before the
                // check.
                std::memcpy(before.Raw(), a.Raw(), a.Bytes());
                f.run(a, b, o);
                TestImage& out = f.inPlaceOnA ? a : o;
                for (int y = 0; y < 2; ++y) {
                    for (int x = 0; x < w; ++x)
                        for (int k = 0; k < f.channels; ++k) {
                            // Unary forms ignore b, so its random values do not matter there.
                            const float want = f.rule(before.At<float>(x, y, k), b.At<float>(x, y, k));
                            ASSERT_EQ(out.At<float>(x, y, k), want) << f.name << " w=" << w << " shift=" << shift;
                        }
                    // The sample just past each row must be unchanged: it holds a's original value
                    // for in-place forms and -7 otherwise.
                    ASSERT_EQ(out.At<float>(w, y, 0), f.inPlaceOnA ? before.At<float>(w, y, 0) : -7.0f) << f.name;
                }
            }
}

TEST(ICPPArithmetic, MinMaxIncludingTheSameImageOnBothSides) {
    std::mt19937 rng(8);
    for (int w = 1; w <= 40; ++w) {
        // The source's left margin of w % 3 shifts its row start against the destinations.
        TestImage s(w, 1, ePixelFormat_Gray16, Margins{w % 3, 0, 0, 0}), d(w, 1, ePixelFormat_Gray16);
        TestImage e(w, 1, ePixelFormat_Gray16), orig(w, 1, ePixelFormat_Gray16);
        s.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
        d.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
        // e and orig start as copies of d, so Max and Min see the same destination values and the
        // original stays available for the check.
        std::memcpy(e.Raw(), d.Raw(), d.Bytes());
        std::memcpy(orig.Raw(), d.Raw(), d.Bytes());
        Max_16u_C1IR(s.cget(), d.get());
        Min_16u_C1IR(s.cget(), e.get());
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(d.At<uint16_t>(x, 0), std::max(orig.At<uint16_t>(x, 0), s.At<uint16_t>(x, 0))) << w;
            ASSERT_EQ(e.At<uint16_t>(x, 0), std::min(orig.At<uint16_t>(x, 0), s.At<uint16_t>(x, 0))) << w;
        }
    }
    TestImage same(5, 1, ePixelFormat_Gray32F);
    same.FillWhole<float>([] { return 3.0f; });
    // With the same image as source and destination, each 3 doubles to 6.
    Add_32f_C1IR(same.cget(), same.get());
    EXPECT_EQ(same.At<float>(4, 0), 6.0f);
}

}  // namespace
