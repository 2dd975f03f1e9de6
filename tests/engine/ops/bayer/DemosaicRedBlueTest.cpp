// The red/blue pass of the demosaicing: derived parameters, the source
// region, flat fields under white balance, a colour edge, the low-signal
// detail compensation, tiling independence, the padding contract, and the two
// passes together.
#include "engine/ops/bayer/ImgOpBayerDemosaic.h"

#include "engine/foundation/Histogram.h"
#include "engine/foundation/ICPPTestImage.h"
#include "tests/engine/ops/bayer/DemosaicTestSupport.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPPCommon.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using namespace Nv::IC;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

constexpr int kPad = CImgOpBayerDemosaicRedBlue::kPadding;

int SiteColour(int x, int y) {
    if ((y & 1) == 0 && (x & 1) == 0) return 0;
    if ((y & 1) == 1 && (x & 1) == 1) return 2;
    return 1;
}

// A green-pass output of w x h with exactly kPad pixels of border: green
// everywhere, red at red sites, blue at blue sites, 0 elsewhere; colour(x, y)
// gives the pixel's {red, green, blue}.
TestImage GreenPassOutput(int w, int h, const std::function<std::array<int, 3>(int, int)>& colour) {
    TestImage img(w, h, ePixelFormat_RGB16, Margins::All(kPad));
    for (int y = -kPad; y < h + kPad; ++y)
        for (int x = -kPad; x < w + kPad; ++x) {
            const auto c = colour(x, y);
            const int site = SiteColour(x, y);
            img.At<uint16_t>(x, y, 0) = uint16_t(site == 0 ? c[0] : 0);
            img.At<uint16_t>(x, y, 1) = uint16_t(c[1]);
            img.At<uint16_t>(x, y, 2) = uint16_t(site == 2 ? c[2] : 0);
        }
    return img;
}

using demosaic_test::RunOp;
using TiledRedBlue = demosaic_test::WithMiniTile<CImgOpBayerDemosaicRedBlue>;

TEST(DemosaicRedBlue, DescribesItself) {
    CImgOpBayerDemosaicRedBlue op;
    EXPECT_EQ(op.GetName(), "CImgOpBayerDemosaicRedBlue");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
    int h = 0, v = 0;
    op.GetPadding(h, v);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(op.GetMiniTileSize(), (SRegion{0, 0, 64, 64}));
}

// Grown by 10, then an odd left or top moves out by one and the size grows by 2.
TEST(DemosaicRedBlue, SourceRegionStaysOnEvenCoordinates) {
    struct RoiCase {
        SRegion in, out;
    } cases[] = {
        {{0, 0, 64, 64}, {-10, -10, 84, 84}},
        {{1, 1, 64, 64}, {-10, -10, 86, 86}},
        {{2, 3, 30, 40}, {-8, -8, 52, 60}},
        {{-3, 4, 10, 11}, {-14, -6, 30, 33}},
    };
    CImgOpBayerDemosaicRedBlue op;
    for (const auto& c : cases) {
        const SRegion r = op.GetSrcROI(c.in);
        EXPECT_EQ(r, c.out) << c.in.top << "," << c.in.left;
        EXPECT_EQ(r.top & 1, 0);
        EXPECT_EQ(r.left & 1, 0);
    }
}

TEST(DemosaicRedBlue, DerivesGainsSignalLevelAndReadNoise) {
    struct ParameterCase {
        const char* name;
        float a, b, T;
    } cases[] = {
        // 50 x (0.75 + sqrt(100 / 100.000001 + 0.5625)): the radicand rounds
        // to 1.5625 in single precision.
        {"exact", 5.0f, 0.75f, 100.0f},
        {"default", 5.0f, 1.0f, 50.0f * (1.0f + std::sqrt(2.0f))},
        {"capped at 65535", 10000.0f, 0.0f, 65535.0f},
        {"no noise: one code value", 0.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.mWhiteBalance[0] = 2.5f;
        s.mWhiteBalance[2] = 1.25f;
        s.mReadNoise = c.a;
        s.mShotNoise = c.b;
        CImgOpBayerDemosaicRedBlue op;
        op.SetParameters(&s);
        EXPECT_FLOAT_EQ(op.GetSignalLevel(), c.T);
        EXPECT_EQ(op.GetGains()[0], 2.5f);
        EXPECT_EQ(op.GetGains()[1], 1.0f);
        EXPECT_EQ(op.GetGains()[2], 1.25f);
        EXPECT_EQ(op.GetWeightOffset(), 1.0f);
        EXPECT_EQ(op.GetReadNoise(), c.a);
    }
    // The green pass caps the same noise model at 65536.
    Settings s;
    s.mReadNoise = 10000.0f;
    s.mShotNoise = 0.0f;
    CImgOpBayerDemosaicGreen green;
    green.SetParameters(&s);
    EXPECT_EQ(green.GetSignalLevel(), 65536.0f);
}

struct FlatCase {
    const char* name;
    int level;
    float gains[3];
    uint16_t expected[3];
    int tolerance;
};

// A uniform image at level u comes out as u times each gain: at red and blue
// sites both diagonals tie and weigh alike, at green sites all four
// neighbours do, and the compensation factor is 1 (the sum image is flat).
// With gains (2, 1, 2) the ratio weights stay off (4 u <= 0.75 x 8 u) and
// every product is exact: blue at a red site = 600 x 2200 / 1200 - 100 =
// 1000. With gains of 1 the ratio weights 0.03 make it exact only up to
// rounding. A green gain of 0 leaves green 0 and red and blue u.
TEST(DemosaicRedBlue, FlatFieldComesOutWhiteBalanced) {
    const FlatCase cases[] = {
        {"exact gains", 500, {2, 1, 2}, {1000, 500, 1000}, 0},
        {"unit gains", 500, {1, 1, 1}, {500, 500, 500}, 1},
        {"green gain 0", 500, {1, 0, 1}, {500, 0, 500}, 0},
        {"black", 0, {2, 1, 1.5f}, {0, 0, 0}, 0},
        {"saturating", 40000, {2, 1, 2}, {65535, 40000, 65535}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.mReadNoise = 5.0f;
        s.mShotNoise = 0.75f;
        for (int k = 0; k < 3; ++k) s.mWhiteBalance[k] = c.gains[k];
        CImgOpBayerDemosaicRedBlue op;
        op.SetParameters(&s);
        auto src = GreenPassOutput(20, 18, [&](int, int) { return std::array<int, 3>{c.level, c.level, c.level}; });
        auto dst = RunOp(op, src);
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 20; ++x)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(dst.At<uint16_t>(x, y, k), c.expected[k], c.tolerance) << x << "," << y << "," << k;
    }
}

// Blue at a red site from a float patch: greens 1000, reds 400 except 900 at
// (2, -2), T = 100. The falling diagonal (NW, SE) is taken only when the
// rising one (SW, NE) differs more in blue; a tie rises. Along the rising
// diagonal SW carries the red gradient 500, so NE's blue dominates.
TEST(DemosaicRedBlue, RedBlueSiteEstimateFollowsTheSmootherDiagonal) {
    struct DiagonalCase {
        const char* name;
        float nw, ne, sw, se;
        float expected;
    } cases[] = {
        {"falling: NW = SE", 600, 900, 300, 600, 600.0f},
        {"tie rises", 300, 900, 300, 900, 899.826f},
        {"falling by one", 300, 900, 299, 900, 823.827f},
    };
    Settings s;
    s.mReadNoise = 5.0f;
    s.mShotNoise = 0.75f;
    CImgOpBayerDemosaicRedBlue op;
    op.SetParameters(&s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage F(5, 5, ePixelFormat_RGB32F);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                F.At<float>(x, y, 0) = 400.0f;
                F.At<float>(x, y, 1) = 1000.0f;
                F.At<float>(x, y, 2) = 0.0f;
            }
        F.At<float>(0, 4, 0) = 900.0f;  // (2, -2) from the centre
        F.At<float>(1, 1, 2) = c.nw;
        F.At<float>(3, 1, 2) = c.ne;
        F.At<float>(1, 3, 2) = c.sw;
        F.At<float>(3, 3, 2) = c.se;
        SDemosaicDirs dirs;
        dirs.InitializeDirections(F->GetStride() / 4, 3);
        const auto* centre = reinterpret_cast<const float*>(F->GetInnerTopLeft(2, 2));
        EXPECT_NEAR(op.EstimateRedAtBlue(centre, dirs, 2, 0), c.expected, 0.01f);
    }
}

// A vertical edge between colour A = (400, 1000, 600) (columns up to 16) and
// B = (1800, 2000, 400) (from 17), white balance 1, T = 100. At the red site
// (16, 8) both diagonals differ by 200 in blue, so the rising one is taken;
// its A-side neighbour weighs 1 x f and the B-side one (1 + 1000 + 1400) x f,
// which puts the estimate at 599.86: blue A, where an average across the
// edge would give 500. Likewise red 1799.93 at the blue site (17, 9), and at
// the green sites next to the edge red and blue of their own side (the
// values below are the formulas evaluated in single precision). The
// compensation leaves them: every neighbourhood holds a signal of at least
// 4 T.
TEST(DemosaicRedBlue, ColourEdgeKeepsEachSidesColour) {
    Settings s;
    s.mReadNoise = 5.0f;
    s.mShotNoise = 0.75f;
    CImgOpBayerDemosaicRedBlue op;
    op.SetParameters(&s);
    const std::array<int, 3> a{400, 1000, 600}, b{1800, 2000, 400};
    auto src = GreenPassOutput(32, 20, [&](int x, int) { return x <= 16 ? a : b; });
    auto dst = RunOp(op, src);
    struct Pixel {
        int x, y;
        uint16_t rgb[3];
    } pixels[] = {
        {16, 8, {400, 1000, 599}},   // red site, A side
        {17, 9, {1799, 2000, 400}},  // blue site, B side
        {17, 8, {1799, 2000, 400}},  // green site, B side
        {16, 9, {401, 1000, 599}},   // green site, A side
        {4, 4, {400, 1000, 600}},    // flat A
        {27, 5, {1800, 2000, 400}},  // flat B
    };
    for (const auto& p : pixels)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(dst.At<uint16_t>(p.x, p.y, k), p.rgb[k]) << p.x << "," << p.y << "," << k;

    // The per-site members give the same estimates on a float image.
    TestImage F(32, 20, ePixelFormat_RGB32F, Margins::All(kPad));
    for (int y = -kPad; y < 20 + kPad; ++y)
        for (int x = -kPad; x < 32 + kPad; ++x)
            for (int k = 0; k < 3; ++k) F.At<float>(x, y, k) = float(src.At<uint16_t>(x, y, k));
    SDemosaicDirs dirs;
    dirs.InitializeDirections(F->GetStride() / 4, 3);
    EXPECT_NEAR(op.EstimateRedAtBlue(reinterpret_cast<const float*>(F->GetInnerTopLeft(16, 8)), dirs, 2, 0), 599.86f,
                0.01f);
    EXPECT_NEAR(op.EstimateRedAtBlue(reinterpret_cast<const float*>(F->GetInnerTopLeft(17, 9)), dirs, 0, 2),
                1799.93f, 0.01f);
}

// The compensation on a grey field (every channel estimates to the pixel's
// green) with one brighter green site at (11, 8); T = 4000 (a = 400, b = 0),
// gains 1. The sum image is 4 v + 1; at the centre l = 4 c + 1, its
// diagonals 4 v + 1 on both diagonals, so dv = 20 (l - (2 l + 2 (4 v + 1)) / 4)
// = 40 (c - v) = 4000, q = min(400, l) = 400 and the added detail is
// 4000 x 400 / 4400 = 363.64 on the sum scale, times k x 0.75:
//   c = 500 (m < T, k = 1): factor (272.73 + 2001) / 2001, green 568.15;
//   c = 10000 (k = (16000 - 10000) / 12000 = 0.5): factor
//     (136.36 + 40001) / 40001, green 10034.09;
//   c = 16000 = 4 T: unchanged.
// The green of a green site is the input's, so only the factor moves it.
TEST(DemosaicRedBlue, LowSignalDetailIsCompensated) {
    struct CompensationCase {
        int background, centre;
        uint16_t expected;
    } cases[] = {{400, 500, 568}, {9900, 10000, 10034}, {15900, 16000, 16000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.centre);
        Settings s;
        s.mReadNoise = 400.0f;
        s.mShotNoise = 0.0f;
        CImgOpBayerDemosaicRedBlue op;
        op.SetParameters(&s);
        ASSERT_EQ(op.GetSignalLevel(), 4000.0f);
        auto src = GreenPassOutput(20, 16, [&](int x, int y) {
            const int v = x == 11 && y == 8 ? c.centre : c.background;
            return std::array<int, 3>{v, v, v};
        });
        auto dst = RunOp(op, src);
        EXPECT_EQ(dst.At<uint16_t>(11, 8, 1), c.expected);
    }
}

// A deterministic textured green-pass output, made by the green pass itself
// from a mosaic large enough for both paddings.
TestImage TexturedInput(int w, int h, Settings& s) {
    const int gp = CImgOpBayerDemosaicGreen::kPadding;
    const int mw = w + 2 * kPad, mh = h + 2 * kPad;
    TestImage mosaic(mw, mh, ePixelFormat_Bayer16, Margins::All(gp));
    uint32_t state = 777;
    for (int y = -gp; y < mh + gp; ++y)
        for (int x = -gp; x < mw + gp; ++x) {
            state = state * 1664525u + 1013904223u;
            const double base = 1500 + 1200 * std::sin(x * 0.23) * std::cos(y * 0.17) + 900 * ((x / 11 + y / 5) & 1);
            const double gain = SiteColour(x, y) == 1 ? 1.0 : (SiteColour(x, y) == 0 ? 0.5 : 0.75);
            mosaic.At<uint16_t>(x, y) = uint16_t(std::clamp(int(base * gain) + int(state >> 25) - 64, 0, 65535));
        }
    CImgOpBayerDemosaicGreen green;
    green.SetParameters(&s);
    TestImage out(w, h, ePixelFormat_RGB16, Margins::All(kPad));
    out->SetInnerRegion(0, 0, mw, mh);
    ProcessParameters params(nullptr, nullptr, {}, nullptr, 0);
    green.Run_tiled(*mosaic.get(), *out.get(), &params);
    out->SetInnerRegion(kPad, kPad, w, h);
    return out;
}

bool SameRgb(TestImage& a, TestImage& b, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                if (a.At<uint16_t>(x, y, c) != b.At<uint16_t>(x, y, c)) {
                    ADD_FAILURE() << "differs at " << x << "," << y << " channel " << c;
                    return false;
                }
    return true;
}

TEST(DemosaicRedBlue, ResultDoesNotDependOnTilingOrVectorWidth) {
    Settings s;
    s.mWhiteBalance[0] = 2.0f;
    s.mWhiteBalance[2] = 1.5f;
    s.mReadNoise = 30.0f;  // T around 1500: much of the texture is compensated
    s.mShotNoise = 2.0f;
    for (const auto& size : std::vector<std::pair<int, int>>{{150, 102}, {149, 101}}) {
        SCOPED_TRACE(size.first);
        auto src = TexturedInput(size.first, size.second, s);
        TiledRedBlue whole(0, 0);
        whole.SetParameters(&s);
        auto reference = RunOp(whole, src);
        for (const auto& t : std::vector<std::pair<int, int>>{{64, 64}, {16, 38}, {2, 2}}) {
            TiledRedBlue tiled(t.first, t.second);
            tiled.SetParameters(&s);
            auto out = RunOp(tiled, src);
            EXPECT_TRUE(SameRgb(out, reference, size.first, size.second)) << t.first << " x " << t.second;
        }
        ICPP::detail::UseAvx2ForTesting(false);
        auto narrow = RunOp(whole, src);
        ICPP::detail::UseAvx2ForTesting(true);
        EXPECT_TRUE(SameRgb(narrow, reference, size.first, size.second));
    }
}

// A requested output histogram counts every pixel of the band once, for
// both passes (each runs the band in chunks of its own), and nothing when
// the pass refuses its images.
TEST(DemosaicRedBlue, BothPassesCountTheOutputHistogramOnce) {
    Settings s;
    const int w = 150, h = 70;  // more than one chunk across and down
    auto input = TexturedInput(w, h, s);
    const int gp = CImgOpBayerDemosaicGreen::kPadding;
    TestImage mosaic(w, h, ePixelFormat_Bayer16, Margins::All(gp));
    mosaic.FillWhole<uint16_t>([n = 0u]() mutable { return uint16_t((n++ * 2654435761u) >> 20); });
    CImgOpBayerDemosaicGreen green;
    CImgOpBayerDemosaicRedBlue redBlue;
    green.SetParameters(&s);
    redBlue.SetParameters(&s);
    // Each pass with its own source, and with the other pass's, which it
    // refuses.
    struct Case {
        CImageOperationBase* op;
        TestImage* src;
        TestImage* wrong;
    };
    const Case cases[] = {{&green, &mosaic, &input}, {&redBlue, &input, &mosaic}};
    for (const auto& [op, src, wrong] : cases) {
        SCOPED_TRACE(op->GetName());
        TestImage dst(w, h, ePixelFormat_RGB16);
        auto requested = std::make_shared<ICEHistogram>(512);
        ProcessParameters params(nullptr, nullptr, op->ExtractReuestedHistogram({{HistogramStageOutput, requested}}),
                                 nullptr, 0);
        op->Run_tiled(*src->get(), *dst.get(), &params);
        ICEHistogram reference(512);
        reference.Initialize(ICEHistogramTypeRGBL);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) reference.CountRGB16(&dst.At<uint16_t>(x, y, 0));
        EXPECT_EQ(params.mHistograms.at(HistogramStageOutput)->GetCounts(), reference.GetCounts());

        TestImage untouched(w, h, ePixelFormat_RGB16);
        auto refused = std::make_shared<ICEHistogram>(512);
        ProcessParameters failing(nullptr, nullptr, op->ExtractReuestedHistogram({{HistogramStageOutput, refused}}),
                                  nullptr, 0);
        ostrel_test::StdoutCapture out;
        op->Run_tiled(*wrong->get(), *untouched.get(), &failing);
        out.Finish();
        EXPECT_TRUE(failing.HasFailed());
        for (const uint32_t count : failing.mHistograms.at(HistogramStageOutput)->GetCounts()) ASSERT_EQ(count, 0u);
    }
}

TEST(DemosaicRedBlue, ReadsOnlyThePaddingAndWritesOnlyTheRegion) {
    Settings s;
    auto src = TexturedInput(70, 66, s);
    CImgOpBayerDemosaicRedBlue op;
    op.SetParameters(&s);
    TestImage dst(70, 66, ePixelFormat_RGB16, Margins::All(2));
    dst.FillWhole<uint16_t>([] { return uint16_t(0xBEEF); });
    ProcessParameters params(nullptr, nullptr, {}, nullptr, 0);
    op.Run_tiled(*src.get(), *dst.get(), &params);
    for (int y = -2; y < 68; ++y)
        for (int x = -2; x < 72; ++x) {
            if (x >= 0 && x < 70 && y >= 0 && y < 66) continue;
            for (int c = 0; c < 3; ++c) ASSERT_EQ(dst.At<uint16_t>(x, y, c), 0xBEEF) << x << "," << y;
        }
    TestImage direct(70, 66, ePixelFormat_RGB16);
    op.Run(*src.get(), *direct.get(), nullptr);
    auto tiled = RunOp(op, src);
    EXPECT_TRUE(SameRgb(direct, tiled, 70, 66));
}

TEST(DemosaicRedBlue, RefusesOtherPixelFormats) {
    CImgOpBayerDemosaicRedBlue op;
    TestImage src(8, 8, ePixelFormat_Bayer16, Margins::All(kPad));
    TestImage dst(8, 8, ePixelFormat_RGB16);
    dst.FillWhole<uint16_t>([] { return uint16_t(7); });
    ostrel_test::StdoutCapture out;
    op.Run(*src.get(), *dst.get(), nullptr);
    EXPECT_EQ(out.Finish(), "CImgOpBayerDemosaicRedBlue: unsupported pixel format");
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.At<uint16_t>(x, y, 1), 7);
}

// --- shadow colours from a soft demosaic (members no operation path calls) ---

TEST(DemosaicRedBlue, StripKeepsEachPixelsOwnSample) {
    CImgOpBayerDemosaicRedBlue op;
    TestImage src(4, 4, ePixelFormat_RGB16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) src.At<uint16_t>(x, y, c) = uint16_t(100 * (c + 1) + 10 * y + x);
    TestImage out(4, 4, ePixelFormat_RGB32F);
    ASSERT_TRUE(op.StripInterpolatedData(*src.get(), *out.get()));
    struct Kept {
        int x, y;
        float rgb[3];
    } kept[] = {{0, 0, {100, 0, 0}}, {1, 0, {0, 201, 0}}, {0, 1, {0, 210, 0}}, {1, 1, {0, 0, 311}}, {2, 2, {122, 0, 0}}};
    for (const auto& k : kept)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out.At<float>(k.x, k.y, c), k.rgb[c]) << k.x << "," << k.y;

    TestImage odd(3, 4, ePixelFormat_RGB32F);
    odd.FillWhole<float>([] { return 5.0f; });
    ostrel_test::StdoutCapture capture;
    EXPECT_FALSE(op.StripInterpolatedData(*src.get(), *odd.get()));
    EXPECT_EQ(capture.Finish(), "Nv::IC::CImgOpBayerDemosaicRedBlue::StripInterpolatedData: invalid dimensions");
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(odd.At<float>(x, y, 1), 0.0f);
}

// The soft demosaic is bilinear: a linear ramp comes out as the ramp, times
// the gains, at every pixel and in every channel.
TEST(DemosaicRedBlue, SoftDemosaicIsBilinearAndWhiteBalanced) {
    Settings s;
    s.mWhiteBalance[0] = 2.0f;
    s.mWhiteBalance[2] = 1.5f;
    CImgOpBayerDemosaicRedBlue op;
    op.SetParameters(&s);
    const int w = 8, h = 6;
    auto ramp = [](int x, int y) { return 1000 + 10 * x + 4 * y; };
    // Source and stripped cover the soft region grown by 1.
    TestImage src(w + 2, h + 2, ePixelFormat_RGB16);
    for (int y = 0; y < h + 2; ++y)
        for (int x = 0; x < w + 2; ++x)
            for (int c = 0; c < 3; ++c) src.At<uint16_t>(x, y, c) = uint16_t(ramp(x, y));
    TestImage stripped(w + 2, h + 2, ePixelFormat_RGB32F);
    TestImage scratch(w, h, ePixelFormat_RGB32F, Margins::All(1));
    TestImage soft(w, h, ePixelFormat_RGB32F);
    ASSERT_TRUE(op.GetSoftDemosaic(*src.get(), *soft.get(), *stripped.get(), *scratch.get()));
    const float gains[3] = {2.0f, 1.0f, 1.5f};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(soft.At<float>(x, y, c), gains[c] * float(ramp(x + 1, y + 1)), 0.01f) << x << "," << y;
}

// A flat scene whose demosaiced red differs from the soft demosaic's by d:
// the squared difference d^2 against the noise 2 (a^2 + b x 1000) = 1550
// (a = 5, b = 0.75, gains 1). Within one noise the soft red is taken (the
// image has no detail to keep), beyond four the image's, in between a blend:
// d = 60 gives weight (4 - 3600 / 1550) / 3 = 0.5591, red 1000 + 60 x 0.4409.
TEST(DemosaicRedBlue, ShadowColoursComeFromTheSoftDemosaicWithinTheNoise) {
    struct ShadowCase {
        float offset, expectedRed;
    } cases[] = {{0, 1000}, {30, 1000}, {60, 1026.45f}, {100, 1100}};
    Settings s;
    s.mReadNoise = 5.0f;
    s.mShotNoise = 0.75f;
    CImgOpBayerDemosaicRedBlue op;
    op.SetParameters(&s);
    const int w = 12, h = 10;
    auto src = GreenPassOutput(w, h, [](int, int) { return std::array<int, 3>{1000, 1000, 1000}; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        TestImage rgb(w, h, ePixelFormat_RGB32F, Margins::All(2));
        rgb.FillWhole<float>([] { return 1000.0f; });
        for (int y = -2; y < h + 2; ++y)
            for (int x = -2; x < w + 2; ++x) rgb.At<float>(x, y, 0) = 1000.0f + c.offset;
        TestImage out(w, h, ePixelFormat_RGB32F);
        SRegion tile;
        ProcessParameters params(&s, &tile, {}, nullptr, 0);
        op.MatchShadowColors(*src.get(), *out.get(), *rgb.get(), &params);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                EXPECT_NEAR(out.At<float>(x, y, 0), c.expectedRed, 0.02f) << x << "," << y;
                EXPECT_NEAR(out.At<float>(x, y, 1), 1000.0f, 0.02f) << x << "," << y;
            }
    }
    // A tile of odd size keeps the image.
    TestImage rgb(w - 1, h, ePixelFormat_RGB32F, Margins::All(2));
    rgb.FillWhole<float>([] { return 321.0f; });
    TestImage out(w - 1, h, ePixelFormat_RGB32F);
    src->SetInnerDim(w - 1, h);
    ostrel_test::StdoutCapture capture;
    op.MatchShadowColors(*src.get(), *out.get(), *rgb.get(), nullptr);
    EXPECT_EQ(capture.Finish(), "Nv::IC::CImgOpBayerDemosaicRedBlue::StripInterpolatedData: invalid dimensions");
    EXPECT_EQ(out.At<float>(3, 3, 2), 321.0f);
}

// The two passes one after the other on a uniform mosaic at level v, black K:
// (v - K) times each gain; at or below black, black.
TEST(DemosaicRedBlue, BothPassesTurnAFlatMosaicIntoWhiteBalancedRgb) {
    struct ChainCase {
        int level, black;
        uint16_t expected[3];
    } cases[] = {{1200, 200, {2000, 1000, 2000}}, {150, 200, {0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Settings s;
        s.mReadNoise = 5.0f;
        s.mShotNoise = 0.75f;
        s.mBlackLevel = c.black;
        s.mWhiteBalance[0] = 2.0f;
        s.mWhiteBalance[2] = 2.0f;
        const int w = 24, h = 20, gp = CImgOpBayerDemosaicGreen::kPadding;
        TestImage mosaic(w + 2 * kPad, h + 2 * kPad, ePixelFormat_Bayer16, Margins::All(gp));
        mosaic.FillWhole<uint16_t>([&] { return uint16_t(c.level); });
        TestImage rgb(w, h, ePixelFormat_RGB16, Margins::All(kPad));
        rgb->SetInnerRegion(0, 0, w + 2 * kPad, h + 2 * kPad);
        CImgOpBayerDemosaicGreen green;
        CImgOpBayerDemosaicRedBlue redBlue;
        green.SetParameters(&s);
        redBlue.SetParameters(&s);
        ProcessParameters params(&s, nullptr, {}, nullptr, 0);
        green.Run_tiled(*mosaic.get(), *rgb.get(), &params);
        rgb->SetInnerRegion(kPad, kPad, w, h);
        auto out = RunOp(redBlue, rgb);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) EXPECT_EQ(out.At<uint16_t>(x, y, k), c.expected[k]) << x << "," << y;
    }
}

}  // namespace
