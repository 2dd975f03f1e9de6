// Fill, blend, transposition and planar / interleaved copies.
#include "engine/foundation/icpp/ICPPLayout.h"

#include "engine/foundation/ICPPTestImage.h"

#include <gtest/gtest.h>

#include <random>

using namespace Nv::IC;
using namespace Nv::IC::ICPP;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

// A one-channel fill on a three-channel float image must fill all three channels of every inner
// pixel and leave the padding at 0.
TEST(ICPPLayout, SetFillsFlatInnerRowsOnly) {
    for (int w = 1; w <= 40; ++w) {
        // The left padding w % 4 shifts each row's start by 0 to 3 pixels.
        TestImage img(w, 2, ePixelFormat_RGB32F, Margins{w % 4, 1, 1, 1});
        Set_T_C1R<float>(2.5f, img.get());
        for (int y = -1; y <= 2; ++y)
            for (int x = -1; x <= w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const bool inner = x >= 0 && x < w && y >= 0 && y < 2;
                    // Skips x = -1 when the left padding is 0, since that column does not exist.
                    if (x < -(w % 4)) continue;
                    // The padding has to keep its initial 0.
                    ASSERT_EQ(img.At<float>(x, y, c), inner ? 2.5f : 0.0f) << w << " " << x << "," << y;
                }
    }
    TestImage g(3, 3, ePixelFormat_Gray16, Margins::All(1));
    Set_T_C1R<unsigned short>(65535, g.get());
    EXPECT_EQ(g.At<uint16_t>(2, 2), 65535);
    // (3, 2) is right padding.
    EXPECT_EQ(g.At<uint16_t>(3, 2), 0);
}

TEST(ICPPLayout, MixBuffers) {
    TestImage a(2, 1, ePixelFormat_Gray16, Margins::All(1)), b(2, 1, ePixelFormat_Gray16, Margins::All(1));
    a.FillWhole<uint16_t>([] { return uint16_t(3); });
    b.FillWhole<uint16_t>([] { return uint16_t(4); });
    // Near t = 1 or t = 0 the call copies one input's inner region and leaves the padding at 9.
    // Otherwise it blends the whole buffer, padding included, and truncates. NaN gives 0
    // everywhere.
    const struct {
        float t;
        uint16_t inner, padding;
    } cases[] = {{0.995f, 4, 9},  // copies b's inner region only
                 {0.005f, 3, 9},  // copies a's
                 {0.5f, 3, 3},    // the whole buffer blends: truncated mean of 3 and 4
                 {0.75f, 3, 3},   // 0.75 + 3 = 3.75
                 {std::numeric_limits<float>::quiet_NaN(), 0, 0}};
    for (const auto& c : cases) {
        TestImage d(2, 1, ePixelFormat_Gray16, Margins::All(1));
        // Filling with 9 makes untouched padding visible.
        d.FillWhole<uint16_t>([] { return uint16_t(9); });
        MixBuffers<unsigned short>(a.cget(), b.cget(), d.get(), c.t);
        EXPECT_EQ(d.At<uint16_t>(1, 0), c.inner) << c.t;
        EXPECT_EQ(d.At<uint16_t>(-1, -1), c.padding) << c.t;
    }
    // A blend of extremes stays within range.
    a.FillWhole<uint16_t>([] { return uint16_t(65535); });
    TestImage d(2, 1, ePixelFormat_Gray16, Margins::All(1));
    // Blending 65535 with itself must give exactly 65535, not a value lowered or wrapped by
    // rounding.
    MixBuffers<unsigned short>(a.cget(), a.cget(), d.get(), 0.3f);
    EXPECT_EQ(d.At<uint16_t>(0, 0), 65535);
}

TEST(ICPPLayout, Transpose) {
    std::mt19937 rng(1);
    for (int w : {1, 5, 33, 70})
        for (int h : {1, 3, 40}) {
            // Source and destination have different padding, so their strides differ. The
            // destination is h wide and w high.
            TestImage s(w, h, ePixelFormat_RGB16, Margins{1, 0, 0, 2}), d(h, w, ePixelFormat_RGB16, Margins{2, 1, 0, 0});
            s.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
            Transpose_16u_C3R(s.cget(), d.get());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) ASSERT_EQ(d.At<uint16_t>(y, x, c), s.At<uint16_t>(x, y, c));
            TestImage fs(w, h, ePixelFormat_Gray32F), fd(h, w, ePixelFormat_Gray32F);
            fs.FillWhole<float>([&] { return float(rng() % 10000); });
            Transpose_32f_C1R(fs.cget(), fd.get());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) ASSERT_EQ(fd.At<float>(y, x), fs.At<float>(x, y));
        }
}

TEST(ICPPLayout, PlanarCopiesRoundTripWithTheFirstPlanesStride) {
    std::mt19937 rng(2);
    const int w = 9, h = 4;
    // The interleaved source has one pixel of left padding, so its stride differs from the
    // planes'.
    TestImage src(w, h, ePixelFormat_RGB32F, Margins{1, 0, 0, 0});
    // Three planes with the same layout (the primitives step all three with
    // plane 0's stride).
    TestImage p0(w, h, ePixelFormat_Gray32F, Margins{2, 1, 1, 0}), p1(w, h, ePixelFormat_Gray32F, Margins{2, 1, 1, 0}),
        p2(w, h, ePixelFormat_Gray32F, Margins{2, 1, 1, 0});
    src.FillWhole<float>([&] { return float(rng() % 1000); });
    // Splits channels 0, 1 and 2 into p0, p1 and p2.
    Copy_32f_C3P3R(src.cget(), p0.get(), p1.get(), p2.get());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(p0.At<float>(x, y), src.At<float>(x, y, 0));
            ASSERT_EQ(p1.At<float>(x, y), src.At<float>(x, y, 1));
            ASSERT_EQ(p2.At<float>(x, y), src.At<float>(x, y, 2));
        }
    // The interleaved result uses yet another padding, with only a right margin of 2.
    TestImage back(w, h, ePixelFormat_RGB32F, Margins{0, 0, 2, 0});
    // Joining the planes back must reproduce the source pixel for pixel.
    Copy_32f_P3C3R(p0.cget(), p1.cget(), p2.cget(), back.get());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(back.At<float>(x, y, c), src.At<float>(x, y, c));
}

}  // namespace
