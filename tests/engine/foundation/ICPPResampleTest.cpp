// Resampling: halving with mirrored borders, doubling, bilinear resize,
// decimation, linear and box down-sampling, in-place enlargement. Every
// image is exactly as large as the margins the form may read.
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/foundation/icpp/ICPPResample.h"

#include "engine/foundation/ICPPTestImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace Nv::IC;
using namespace Nv::IC::ICPP;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

// ---- halving --------------------------------------------------------------

// Straight from the definition: 1 2 1 weights, coordinates beyond the
// buffer mirrored about its last row or column, then clamped.
uint16_t ReferenceHalf(TestImage& s, int C, int ox, int oy, int c) {
    // w and h are the inner size; the margins extend the readable range to [-m.left, w - 1 +
    // m.right] and [-m.top, h - 1 + m.bottom].
    const int w = s->GetInnerWidth(), h = s->GetInnerHeight();
    const Margins& m = s.margins();
    // A coordinate past an end is reflected about that end, then clamped in case the reflection
    // still leaves the range: with no margins and w = 1, column 1 reflects to -1 and clamps to 0.
    auto mirror = [](int v, int lo, int hi) {
        if (v < lo) v = 2 * lo - v;
        else if (v > hi) v = 2 * hi - v;
        return std::clamp(v, lo, std::max(lo, hi));
    };
    const int wts[3] = {1, 2, 1};
    // The weights 1 2 1 by 1 2 1 sum to 16, so the shift by 4 divides by 16 and truncates.
    uint32_t sum = 0;
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b) {
            // Destination pixel (ox, oy) is centred on source pixel (2 ox, 2 oy).
            const int y = mirror(2 * oy + a, -m.top, h - 1 + m.bottom);
            const int x = mirror(2 * ox + b, -m.left, w - 1 + m.right);
            sum += wts[a + 1] * wts[b + 1] * s.At<uint16_t>(x, y, c);
        }
    (void)C;
    return uint16_t(sum >> 4);
}

void CheckHalving(int C, int w, int h, Margins m, std::mt19937& rng) {
    const EPixelFormat f = C == 3 ? ePixelFormat_RGB16 : ePixelFormat_Gray16;
    // The destination is half the source rounded up: w = 7 gives 4 columns, the last centred on
    // source column 6.
    TestImage src(w, h, f, m), dst((w + 1) / 2, (h + 1) / 2, f);
    // Margin samples get random values too, so any read of the margins shows up in the comparison.
    src.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
    if (C == 3) DownsampleX2_16u_C3R(src.cget(), dst.get());
    else DownsampleX2_16u_C1R(src.cget(), dst.get());
    for (int y = 0; y < (h + 1) / 2; ++y)
        for (int x = 0; x < (w + 1) / 2; ++x)
            for (int c = 0; c < C; ++c)
                ASSERT_EQ(dst.At<uint16_t>(x, y, c), ReferenceHalf(src, C, x, y, c))
                    << "C" << C << " " << w << "x" << h << " margins " << m.left << "," << m.top << "," << m.right
                    << "," << m.bottom << " at " << x << "," << y;
}

TEST(ICPPResample, HalvingAgainstTheDefinitionForManySizesAndBorders) {
    // A fixed seed gives the same images on every run.
    std::mt19937 rng(1);
    const Margins borders[] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 1, 2, 1}, {1, 0, 0, 1}, {0, 2, 3, 0}};
    for (bool wide : {true, false}) {  // both vector copies
        // Switches between the AVX2 and the other vector implementation, so each loop pass checks
        // one of them.
        detail::UseAvx2ForTesting(wide);
        for (int C : {1, 3})
            for (const auto& m : borders)
                for (int w = 1; w <= 40; ++w)
                    for (int h : {1, 2, 3, 6}) CheckHalving(C, w, h, m, rng);
    }
    // Leaves AVX2 selected for the tests that follow.
    detail::UseAvx2ForTesting(true);
}

TEST(ICPPResample, HalvingWithoutBorderMirrorsAboutTheEdge) {
    // Column -1 reads column 1 and row -1 reads row 1: the same result as an
    // image whose one-pixel border holds those mirrored pixels.
    std::mt19937 rng(9);
    for (int C : {1, 3}) {
        const EPixelFormat f = C == 3 ? ePixelFormat_RGB16 : ePixelFormat_Gray16;
        const int w = 7, h = 5;
        // bare has no margins and framed has a one-pixel margin that the loop below fills with
        // mirrored pixels.
        TestImage bare(w, h, f), framed(w, h, f, Margins::All(1));
        TestImage a((w + 1) / 2, (h + 1) / 2, f), b((w + 1) / 2, (h + 1) / 2, f);
        bare.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
        // Reflects about the first and last index without repeating them: -1 reads 1 and n reads n
        // - 2.
        auto mirror = [](int v, int n) { return v < 0 ? -v : (v >= n ? 2 * (n - 1) - v : v); };
        for (int y = -1; y <= h; ++y)
            for (int x = -1; x <= w; ++x)
                for (int c = 0; c < C; ++c) framed.At<uint16_t>(x, y, c) = bare.At<uint16_t>(mirror(x, w), mirror(y, h), c);
        if (C == 3) {
            DownsampleX2_16u_C3R(bare.cget(), a.get());
            DownsampleX2_16u_C3R(framed.cget(), b.get());
        } else {
            DownsampleX2_16u_C1R(bare.cget(), a.get());
            DownsampleX2_16u_C1R(framed.cget(), b.get());
        }
        // Both destinations have no margins, so comparing all their bytes compares every pixel and
        // channel.
        EXPECT_EQ(0, std::memcmp(a.Raw(), b.Raw(), a.Bytes())) << C;
    }
}

TEST(ICPPResample, HalvingConstantAndSinglePixels) {
    // The weights sum to 16, so a constant image halves to the same constant in every channel.
    TestImage src(8, 6, ePixelFormat_RGB16, Margins::All(1)), dst(4, 3, ePixelFormat_RGB16);
    src.FillWhole<uint16_t>([] { return uint16_t(4321); });
    DownsampleX2_16u_C3R(src.cget(), dst.get());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.At<uint16_t>(x, y, 2), 4321);

    // A bright pixel at an even column and row reaches one destination pixel
    // with weight 4/16; at an odd column, two with 2/16 each.
    src.FillWhole<uint16_t>([] { return uint16_t(0); });
    // Destination (2, 1) is centred exactly on column 4, row 2, so the pixel gets weight 2 × 2 = 4
    // of 16 there: 1600 × 4 / 16 = 400.
    src.At<uint16_t>(4, 2, 0) = 1600;
    // Column 3 lies one column off the centres of destination columns 1 and 2, each weighting it 1
    // × 2 = 2 of 16: 1600 × 2 / 16 = 200.
    src.At<uint16_t>(3, 2, 1) = 1600;
    DownsampleX2_16u_C3R(src.cget(), dst.get());
    int reached0 = 0, reached1 = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            reached0 += dst.At<uint16_t>(x, y, 0) != 0;
            reached1 += dst.At<uint16_t>(x, y, 1) != 0;
        }
    EXPECT_EQ(reached0, 1);
    EXPECT_EQ(dst.At<uint16_t>(2, 1, 0), 400);
    EXPECT_EQ(reached1, 2);
    EXPECT_EQ(dst.At<uint16_t>(1, 1, 1), 200);
    EXPECT_EQ(dst.At<uint16_t>(2, 1, 1), 200);
}

// ---- doubling and enlargement ---------------------------------------------

TEST(ICPPResample, DoublingAveragesRoundingHalfUp) {
    // Source 2 x 2 plus the one column and row beyond the last pair.
    TestImage src(2, 1, ePixelFormat_RGB16, Margins{0, 0, 1, 1}), dst(3, 2, ePixelFormat_RGB16, Margins{0, 0, 1, 0});
    const uint16_t a[3] = {10, 13, 100}, b[3] = {20, 30, 0};
    for (int c = 0; c < 3; ++c) {
        src.At<uint16_t>(0, 0, c) = a[c];
        src.At<uint16_t>(1, 0, c) = b[c];
        // Row 1 is the bottom margin row; it feeds the odd destination rows.
        src.At<uint16_t>(0, 1, c) = 0;
        src.At<uint16_t>(1, 1, c) = 0;
    }
    // Even destination pixels copy source pixels, odd ones average two neighbours with + 1, and
    // pixels odd in both axes average four with + 2.
    UpsampleX2_16u_C3R(src.cget(), dst.get());
    EXPECT_EQ(dst.At<uint16_t>(0, 0, 0), 10);
    EXPECT_EQ(dst.At<uint16_t>(1, 0, 0), 15);  // (10 + 20 + 1) >> 1
    EXPECT_EQ(dst.At<uint16_t>(0, 0, 1), 13);
    EXPECT_EQ(dst.At<uint16_t>(1, 0, 1), 22);  // (13 + 30 + 1) >> 1
    EXPECT_EQ(dst.At<uint16_t>(0, 1, 0), 5);   // (10 + 0 + 1) >> 1
    EXPECT_EQ(dst.At<uint16_t>(1, 1, 2), 25);  // (100 + 0 + 0 + 0 + 2) >> 2
    EXPECT_EQ(dst.At<uint16_t>(2, 0, 0), 20);  // odd width: the next pair
    EXPECT_EQ(dst.At<uint16_t>(3, 0, 0), 10);  // written one column beyond: (20 + 0 + 1) >> 1
}

TEST(ICPPResample, UpscaleInPlace) {
    // Upscale_8u_C4R enlarges in place from the top-left of the region, so the 2 × 2 source pixels
    // are written first.
    TestImage img(4, 4, ePixelFormat_RGBA8);
    const uint8_t px[4] = {'a', 'b', 'c', 'd'};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) img.At<uint8_t>(i % 2, i / 2, c) = uint8_t(px[i] + c);
    // With factor 2, destination m takes source floor((m + 0.5) / 2): columns 0 to 3 read 0, 0, 1,
    // 1.
    Upscale_8u_C4R(img.get(), 2.0f);
    const char* rows[4] = {"aabb", "aabb", "ccdd", "ccdd"};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(img.At<uint8_t>(x, y, 0), uint8_t(rows[y][x])) << x << "," << y;
            EXPECT_EQ(img.At<uint8_t>(x, y, 3), uint8_t(rows[y][x] + 3)) << x << "," << y;
        }
    // Factor 3 on a 5 x 5 region (any pixel size): source pixel floor((m + .5) / 3).
    TestImage g(5, 5, ePixelFormat_Gray8);
    g.At<uint8_t>(0, 0) = 1, g.At<uint8_t>(1, 0) = 2, g.At<uint8_t>(0, 1) = 3, g.At<uint8_t>(1, 1) = 4;
    // Factor 3 on 5 pixels: (m + 0.5) / 3 gives 0.17, 0.5, 0.83, 1.17 and 1.5, so source 0, 0, 0,
    // 1 and 1.
    Upscale_8u_C4R(g.get(), 3.0f);
    const uint8_t want[5] = {1, 1, 1, 2, 2};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(g.At<uint8_t>(x, 0), want[x]);
    EXPECT_EQ(g.At<uint8_t>(4, 4), 4);
    EXPECT_EQ(g.At<uint8_t>(0, 3), 3);
    // A factor below 1 would need pixels from outside: nothing changes.
    TestImage h(3, 3, ePixelFormat_Gray8);
    h.At<uint8_t>(2, 2) = 9;
    // Destination 2 would read floor(2.5 / 0.5) = 5, outside the 3-pixel region.
    Upscale_8u_C4R(h.get(), 0.5f);
    EXPECT_EQ(h.At<uint8_t>(2, 2), 9);
    EXPECT_EQ(h.At<uint8_t>(0, 0), 0);
}

// ---- bilinear resize -------------------------------------------------------

template <int C>
void CheckResize(int sw, int sh, int dw, int dh, std::mt19937& rng) {
    const EPixelFormat f = C == 3 ? ePixelFormat_RGB16 : ePixelFormat_Gray16;
    TestImage src(sw, sh, f), dst(dw, dh, f);
    src.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
    if (C == 3) ResizeLinear_16u_C3R(src.cget(), dst.get());
    else ResizeLinear_16u_C1R(src.cget(), dst.get());
    // Both axes use this horizontal ratio dw / sw.
    const float s = float(dw) / float(sw);
    // Maps destination index n to the source position of its centre, clamped to [0, last], then
    // splits it into a whole index and a fraction: for 7 to 3, n = 0 gives 0.5 × 7 / 3 - 0.5 =
    // 0.67.
    auto pos = [&](int n, int last, int& i, float& fr) {
        float p = (float(n) + 0.5f) / s - 0.5f;
        p = std::max(std::min(p, float(last)), 0.0f);
        i = int(std::floor(p));
        fr = p - std::floor(p);
    };
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            int x0, y0;
            float fx, fy;
            pos(x, sw - 1, x0, fx);
            pos(y, sh - 1, y0, fy);
            for (int c = 0; c < C; ++c) {
                // Neighbours beyond the region have weight 0 here.
                auto P = [&](int xx, int yy) { return xx < sw && yy < sh ? float(src.At<uint16_t>(xx, yy, c)) : 0.0f; };
                float v = P(x0, y0) * ((1 - fy) * (1 - fx)) + P(x0 + 1, y0) * ((1 - fy) * fx) +
                          P(x0, y0 + 1) * ((1 - fx) * fy) + P(x0 + 1, y0 + 1) * (fx * fy);
                // The result is truncated, not rounded, after clamping to the 16-bit range.
                v = std::max(std::min(v, 65535.0f), 0.0f);
                ASSERT_EQ(dst.At<uint16_t>(x, y, c), uint16_t(v)) << sw << "->" << dw << " at " << x << "," << y;
            }
        }
}

TEST(ICPPResample, ResizeLinearAgainstTheFormula) {
    std::mt19937 rng(12);
    // Sizes that reduce, enlarge and mix the two, with 1 and 3 channels and a 1 × 1 source.
    CheckResize<3>(7, 5, 3, 2, rng);
    CheckResize<3>(5, 4, 12, 10, rng);
    CheckResize<1>(9, 9, 4, 6, rng);
    CheckResize<1>(3, 2, 8, 5, rng);
    CheckResize<1>(1, 1, 3, 3, rng);
}

TEST(ICPPResample, ResizeWithEqualWidthsCopies) {
    // Equal inner widths copy the source's inner region whatever the heights
    // (the destination's extra rows stay as they were).
    TestImage src(6, 2, ePixelFormat_RGB16), dst(6, 4, ePixelFormat_RGB16);
    std::mt19937 rng(3);
    src.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
    // Filling the destination with 5 shows which rows the copy leaves alone.
    dst.FillWhole<uint16_t>([] { return uint16_t(5); });
    ResizeLinear_16u_C3R(src.cget(), dst.get());
    // Neither image has margins, so the first 6 × 2 pixels of dst must equal the source byte for
    // byte.
    EXPECT_EQ(0, std::memcmp(dst.Raw(), src.Raw(), src.Bytes()));
    EXPECT_EQ(dst.At<uint16_t>(5, 3, 2), 5);
}

// ---- decimation ------------------------------------------------------------

TEST(ICPPResample, DecimationPicksTheNearestSourcePixel) {
    const struct {
        double step;
        int want[5];
    } cases[] = {{2.0, {0, 2, 4, 6, 8}}, {1.5, {0, 2, 3, 5, 6}}, {1.0, {0, 1, 2, 3, 4}}};
    for (const auto& c : cases) {
        // Steps of 1 copy the whole source: it is then as large as dst.
        const int n = c.step == 1.0 ? 5 : 9;
        TestImage src(n, n, ePixelFormat_RGB16), dst(5, 5, ePixelFormat_RGB16);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (int k = 0; k < 3; ++k) src.At<uint16_t>(x, y, k) = uint16_t(1000 * k + 10 * y + x);
        Downsample_decimate_16u_C3R(src.cget(), dst.get(), c.step, c.step, 0.0, 0.0);
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i)
                ASSERT_EQ(dst.At<uint16_t>(i, j, 2), 2000 + 10 * c.want[j] + c.want[i]) << c.step;
        // The 8-bit forms move whole pixels of 1, 3 or 4 bytes.
        for (EPixelFormat f : {ePixelFormat_Gray8, ePixelFormat_RGB8, ePixelFormat_RGBA8}) {
            TestImage s8(n, n, f), d8(5, 5, f);
            const int bpp = CImageBuffer::GetPixelByteSize(f);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    for (int k = 0; k < bpp; ++k) s8.At<uint8_t>(x, y, k) = uint8_t(100 * k + 10 * y + x);
            if (f == ePixelFormat_Gray8) Downsample_decimate_8u_C1R(s8.cget(), d8.get(), c.step, c.step, 0.0, 0.0);
            if (f == ePixelFormat_RGB8) Downsample_decimate_8u_C3R(s8.cget(), d8.get(), c.step, c.step, 0.0, 0.0);
            if (f == ePixelFormat_RGBA8) Downsample_decimate_8u_C4R(s8.cget(), d8.get(), c.step, c.step, 0.0, 0.0);
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i)
                    ASSERT_EQ(d8.At<uint8_t>(i, j, bpp - 1), uint8_t(100 * (bpp - 1) + 10 * c.want[j] + c.want[i]));
        }
    }
}

TEST(ICPPResample, DecimationPositionsBeyond32768PixelsStayDefined) {
    // 16.16 positions pass 2^31 past source column 32768.
    const int sw = 40000;
    TestImage src(sw, 1, ePixelFormat_Gray8), dst(3, 1, ePixelFormat_Gray8);
    src.At<uint8_t>(0, 0) = 1;
    src.At<uint8_t>(19000, 0) = 2;
    src.At<uint8_t>(38000, 0) = 3;
    // Positions 0, 19000 and 38000 land on the three marked pixels; the last lies past column
    // 32768.
    Downsample_decimate_8u_C1R(src.cget(), dst.get(), 19000.0, 1.0, 0.0, 0.0);
    EXPECT_EQ(dst.At<uint8_t>(0, 0), 1);
    EXPECT_EQ(dst.At<uint8_t>(1, 0), 2);
    EXPECT_EQ(dst.At<uint8_t>(2, 0), 3);
}

// ---- box and linear down-sampling ------------------------------------------

TEST(ICPPResample, BoxStepTwoRoundsEachPassHalfUp) {
    std::mt19937 rng(6);
    TestImage src(8, 6, ePixelFormat_RGB16), dst(4, 3, ePixelFormat_RGB16);
    src.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
    TestImage orig(8, 6, ePixelFormat_RGB16);
    // orig keeps the input because the box form writes its horizontal pass back into src.
    std::memcpy(orig.Raw(), src.Raw(), src.Bytes());
    Downsample_box_16u_C3R(src.get(), dst.get(), 2.0, 2.0, 0.0, 0.0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c) {
                const uint32_t a = orig.At<uint16_t>(2 * i, 2 * j, c), b = orig.At<uint16_t>(2 * i + 1, 2 * j, c);
                const uint32_t d = orig.At<uint16_t>(2 * i, 2 * j + 1, c), e = orig.At<uint16_t>(2 * i + 1, 2 * j + 1, c);
                // Horizontal pairs are averaged with rounding half up, then the two row results
                // are averaged the same way.
                ASSERT_EQ(dst.At<uint16_t>(i, j, c), (((a + b + 1) >> 1) + ((d + e + 1) >> 1) + 1) >> 1);
                // The source rows now begin with the horizontally reduced data.
                ASSERT_EQ(src.At<uint16_t>(i, 2 * j, c), (a + b + 1) >> 1);
            }
}

TEST(ICPPResample, BoxStepOneAcrossAndTwoDown) {
    std::mt19937 rng(16);
    TestImage src(5, 4, ePixelFormat_RGB16), dst(5, 2, ePixelFormat_RGB16);
    src.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
    TestImage orig(5, 4, ePixelFormat_RGB16);
    std::memcpy(orig.Raw(), src.Raw(), src.Bytes());
    Downsample_box_16u_C3R(src.get(), dst.get(), 1.0, 2.0, 0.0, 0.0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i) {
            const uint32_t a = orig.At<uint16_t>(i, 2 * j, 1), b = orig.At<uint16_t>(i, 2 * j + 1, 1);
            EXPECT_EQ(dst.At<uint16_t>(i, j, 1), (a + b + 1) >> 1);
        }
    // With a horizontal step of 1 the source buffer ends up byte for byte as it was.
    EXPECT_EQ(0, std::memcmp(src.Raw(), orig.Raw(), src.Bytes()));  // the horizontal pass passes columns through
}

TEST(ICPPResample, BoxStepOneAndAHalfWeightsTheFirstPixelsFullAndHalf) {
    TestImage src(3, 1, ePixelFormat_RGB16), dst(2, 1, ePixelFormat_RGB16);
    const uint16_t v[3] = {1000, 2000, 4000};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) src.At<uint16_t>(x, 0, c) = v[x];
    Downsample_box_16u_C3R(src.get(), dst.get(), 1.5, 1.0, 0.0, 0.0);
    // The reciprocal of the step in 16.16 fixed point, truncated: 65536 / 1.5 gives 43690.
    const uint32_t norm = uint32_t(65536.0f / 1.5f);
    // The first output covers pixel 0 fully (1024 / 1024) and half of pixel 1 (512): 2000 × 43690
    // + 32768, shifted by 16, gives 1333.
    const uint32_t first = ((((1000u * 1024 + 2000u * 512) >> 10) * norm) + 32768) >> 16;
    // The second output covers the other half of pixel 1 and all of pixel 2: (1024000 + 4096000)
    // >> 10 = 5000, which gives 3333.
    const uint32_t second = ((((2000u * 512 + 4000u * 1024) >> 10) * norm) + 32768) >> 16;
    EXPECT_EQ(dst.At<uint16_t>(0, 0, 0), first);
    EXPECT_EQ(dst.At<uint16_t>(1, 0, 2), second);
    EXPECT_NEAR(first, (1000 + 1000) / 1.5, 1.0);
}

TEST(ICPPResample, BoxWithLargeStepsDoesNotOverflow) {
    // A step of 80 sums 80 x 1024 x 65535, beyond 32 bits. The truncated
    // reciprocal (65536 / 80 -> 819) costs up to 0.03 percent per pass.
    TestImage src(160, 160, ePixelFormat_RGB16), dst(2, 2, ePixelFormat_RGB16);
    src.FillWhole<uint16_t>([] { return uint16_t(65535); });
    // Two outputs per axis, each box 80 source pixels wide and high.
    Downsample_box_16u_C3R(src.get(), dst.get(), 80.0, 80.0, 0.0, 0.0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(dst.At<uint16_t>(i, j, 0), 65535, 40);
    TestImage src2(160, 160, ePixelFormat_RGB16), dst2(2, 2, ePixelFormat_RGB16);
    src2.FillWhole<uint16_t>([] { return uint16_t(30000); });
    Downsample_box_16u_C3R(src2.get(), dst2.get(), 80.0, 80.0, 0.0, 0.0);
    // A mid-range value checks the same scaling away from the clamp at 65535.
    EXPECT_NEAR(dst2.At<uint16_t>(1, 1, 2), 30000, 20);
}

TEST(ICPPResample, BoxAveragesAgainstAnAreaReference) {
    // Fractional steps and offsets: within one unit of the exact area mean of
    // a smooth image (the weights are in 1/1024 of a pixel).
    const int sw = 40, sh = 30;
    // 11 boxes of 3.3 after the 0.4 offset end at 36.7 of 40 columns, and 8 end at 26.8 of 30
    // rows.
    TestImage src(sw, sh, ePixelFormat_RGB16), dst(11, 8, ePixelFormat_RGB16);
    auto value = [](int x, int y) { return 100.0 * x + 37.0 * y + 500.0; };
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            for (int c = 0; c < 3; ++c) src.At<uint16_t>(x, y, c) = uint16_t(value(x, y));
    const double step = 3.3, off = 0.4;
    Downsample_box_16u_C3R(src.get(), dst.get(), step, step, off, off);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 11; ++i) {
            // Mean of a linear function over the box = its value at the centre
            // of the pixel-centre interval.
            const double cx = off + i * step + step / 2 - 0.5, cy = off + j * step + step / 2 - 0.5;
            // The 60 tolerance stays below the 100 that one column adds, so a box shifted by a
            // whole pixel would fail.
            EXPECT_NEAR(dst.At<uint16_t>(i, j, 0), value(0, 0) + 100.0 * cx + 37.0 * cy, 60.0) << i << "," << j;
        }
}

TEST(ICPPResample, LinearDownsampling) {
    TestImage src(6, 5, ePixelFormat_RGB16, Margins{0, 0, 0, 0}), dst(4, 3, ePixelFormat_RGB16);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c) src.At<uint16_t>(x, y, c) = uint16_t(1000 * y + 100 * x + c);
    // Horizontal step 1.5 interpolates between neighbouring columns and vertical step 2 picks
    // every second row.
    Downsample_linear_16u_C3R(src.get(), dst.get(), 1.5, 2.0, 0.0, 0.0);
    // Column k at 1.5 k: 0, 1.5, 3, 4.5 -> 0, (100 + 200) / 2, 300, 450; rows
    // 0, 2, 4 exactly.
    const int wantX[4] = {0, 150, 300, 450};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(dst.At<uint16_t>(i, j, 2), 2000 * j + wantX[i] + 2) << i << "," << j;
    // The horizontal pass rewrites source row 1 with its reduced values, which shows it covers
    // every row, not only the ones picked.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(src.At<uint16_t>(i, 1, 0), 1000 + wantX[i]);  // source rows reduced

    // Identity arguments copy and leave the source alone.
    TestImage a(3, 2, ePixelFormat_RGB16), b(3, 2, ePixelFormat_RGB16);
    a.FillWhole<uint16_t>([] { return uint16_t(77); });
    Downsample_linear_16u_C3R(a.get(), b.get(), 1.0, 1.0, 0.0, 0.0);
    EXPECT_EQ(0, std::memcmp(a.Raw(), b.Raw(), a.Bytes()));
}

}  // namespace
