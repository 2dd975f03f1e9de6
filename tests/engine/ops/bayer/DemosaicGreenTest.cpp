// The green pass of the demosaicing: derived parameters, flat fields and
// ramps worked by hand, a colour edge, the clamping of the estimates, the
// eight-direction refinement, tiling independence and the padding contract.
#include "engine/ops/bayer/ImgOpBayerDemosaicGreen.h"

#include "engine/ops/bayer/DemosaicGreenSite.h"

#include "engine/foundation/ICPPTestImage.h"
#include "tests/engine/ops/bayer/DemosaicTestSupport.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPPCommon.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

using namespace Nv::IC;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

constexpr int kPad = CImgOpBayerDemosaicGreen::kPadding;

// Noise model with a 20 dB level of exactly 100: 50 x (0.75 + sqrt(1 + 0.5625)).
void ExactNoise(Settings& s) {
    s.mReadNoise = 5.0f;
    s.mShotNoise = 0.75f;
}

// A mosaic of w x h with exactly kPad pixels of border, every sample (border
// included) from value(x, y) in inner coordinates.
TestImage Mosaic(int w, int h, const std::function<int(int, int)>& value) {
    TestImage img(w, h, ePixelFormat_Bayer16, Margins::All(kPad));
    for (int y = -kPad; y < h + kPad; ++y)
        for (int x = -kPad; x < w + kPad; ++x) img.At<uint16_t>(x, y) = uint16_t(value(x, y));
    return img;
}

// The colour of a Bayer site: 0 red (even, even), 1 green, 2 blue (odd, odd).
int SiteColour(int x, int y) {
    if ((y & 1) == 0 && (x & 1) == 0) return 0;
    if ((y & 1) == 1 && (x & 1) == 1) return 2;
    return 1;
}

TestImage RunGreen(CImgOpBayerDemosaicGreen& op, TestImage& src) { return demosaic_test::RunOp(op, src); }

using TiledGreen = demosaic_test::WithMiniTile<CImgOpBayerDemosaicGreen>;

TEST(DemosaicGreen, DescribesItself) {
    CImgOpBayerDemosaicGreen op;
    EXPECT_EQ(op.GetName(), "CImgOpBayerDemosaicGreen");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
    int h = 0, v = 0;
    op.GetPadding(h, v);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(v, 8);
    EXPECT_EQ(op.GetSrcROI({10, 20, 64, 32}), (SRegion{2, 12, 80, 48}));
    EXPECT_EQ(op.GetMiniTileSize(), (SRegion{0, 0, 64, 64}));
}

struct ParameterCase {
    const char* name;
    float gains[3];
    float a, b;
    int32_t black;
    float redRatio, blueRatio, T, K;
};

TEST(DemosaicGreen, DerivesRatiosSignalLevelAndBlack) {
    const ParameterCase cases[] = {
        {"exact noise model", {1, 1, 1}, 5.0f, 0.75f, 0, 1.0f, 1.0f, 100.0f, 0.0f},
        {"default noise model", {2, 1, 1.5f}, 5.0f, 1.0f, 256, 2.0f, 1.5f, 50.0f * (1.0f + std::sqrt(2.0f)), 256.0f},
        {"green gain 2", {3, 2, 1}, 5.0f, 0.75f, 0, 1.5f, 0.5f, 100.0f, 0.0f},
        // 50 x (0 + sqrt(4 x 4000^2 / 100)) = 40000; 50 x 2000 = 100000 is capped.
        {"level below the cap", {1, 1, 1}, 5000.0f, 0.0f, 0, 1.0f, 1.0f, 50000.0f, 0.0f},
        {"level capped", {1, 1, 1}, 10000.0f, 0.0f, 0, 1.0f, 1.0f, 65536.0f, 0.0f},
        // A noise model without noise has no 20 dB level: one code value.
        {"no noise", {1, 1, 1}, 0.0f, 0.0f, 0, 1.0f, 1.0f, 1.0f, 0.0f},
        // Gains of 0: a red without gain has ratio 0; a green without gain
        // would make the ratios infinite, which the classifier caps.
        {"red gain 0", {0, 1, 1}, 5.0f, 0.75f, 0, 0.0f, 1.0f, 100.0f, 0.0f},
        {"green gain 0", {1, 0, 1}, 5.0f, 0.75f, 0, 64.0f, 64.0f, 100.0f, 0.0f},
        {"black level beyond 16 bits", {1, 1, 1}, 5.0f, 0.75f, 70000, 1.0f, 1.0f, 100.0f, 65535.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        for (int k = 0; k < 3; ++k) s.mWhiteBalance[k] = c.gains[k];
        s.mReadNoise = c.a;
        s.mShotNoise = c.b;
        s.mBlackLevel = c.black;
        CImgOpBayerDemosaicGreen op;
        op.SetParameters(&s);
        EXPECT_FLOAT_EQ(op.GetRedRatio(), c.redRatio);
        EXPECT_FLOAT_EQ(op.GetBlueRatio(), c.blueRatio);
        EXPECT_FLOAT_EQ(op.GetSignalLevel(), c.T);
        EXPECT_FLOAT_EQ(op.GetBlackLevel(), c.K);
    }
}

struct FlatCase {
    const char* name;
    int level, black;
    float gains[3];
};

// A uniform mosaic: every site classifies four-way with equal weights, so the
// estimated greens equal the level minus black; at or below black all is 0.
// With T = 100 every product stays exact in single precision.
TEST(DemosaicGreen, FlatFieldGivesLevelMinusBlackEverywhere) {
    const FlatCase cases[] = {
        {"no black", 1000, 0, {1, 1, 1}},
        {"black 200", 1000, 200, {1, 1, 1}},
        {"white balanced", 1000, 200, {2, 1, 1.5f}},
        {"green gain 0", 1000, 200, {1, 0, 1}},
        {"at black", 200, 200, {1, 1, 1}},
        {"below black", 100, 200, {2, 1, 1.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        ExactNoise(s);
        s.mBlackLevel = c.black;
        for (int k = 0; k < 3; ++k) s.mWhiteBalance[k] = c.gains[k];
        CImgOpBayerDemosaicGreen op;
    op.SetParameters(&s);
        auto src = Mosaic(20, 16, [&](int, int) { return c.level; });
        auto dst = RunGreen(op, src);
        const uint16_t g = uint16_t(std::max(c.level - c.black, 0));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x) {
                const int site = SiteColour(x, y);
                EXPECT_EQ(dst.At<uint16_t>(x, y, 0), site == 0 ? g : 0) << x << "," << y;
                EXPECT_EQ(dst.At<uint16_t>(x, y, 1), g) << x << "," << y;
                EXPECT_EQ(dst.At<uint16_t>(x, y, 2), site == 2 ? g : 0) << x << "," << y;
            }
    }
}

// A ramp along x: at a red or blue site the vertical neighbours equal the
// site, the horizontal ones differ by the slope, so the classifier picks the
// vertical direction (L = R = 8 slope + k2 term > U = D = 0, H > V = 0) and
// the estimate is the site's own value; the refinement keeps it (V has error
// 0). Likewise along y with the horizontal direction.
TEST(DemosaicGreen, RampsAreReconstructedExactly) {
    struct RampCase {
        const char* name;
        int dx, dy;
    } cases[] = {{"along x", 7, 0}, {"along y", 0, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        ExactNoise(s);
        s.mBlackLevel = 100;
        CImgOpBayerDemosaicGreen op;
    op.SetParameters(&s);
        auto value = [&](int x, int y) { return 1200 + c.dx * x + c.dy * y; };
        auto src = Mosaic(24, 20, value);
        SDemosaicDirs dirs;
        dirs.InitializeDirections(src->GetStride() / 2, 1);
        const auto* site = reinterpret_cast<const uint16_t*>(src->GetInnerTopLeft(10, 8));
        EXPECT_EQ(op.DetermineEdgeDirectionTypeWithWB(site, dirs, 1.0f), c.dx != 0 ? 2 : 1);

        auto dst = RunGreen(op, src);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) EXPECT_EQ(dst.At<uint16_t>(x, y, 1), value(x, y) - 100) << x << "," << y;
    }
}

// Past the axial rules. Reds and blues 500; greens of red rows a, of blue
// rows b; around the red site (8, 8) the blue-row greens of rows 3 and 13
// (columns 4..12) are raised by 50, and the red-row greens (8, 3) and (8, 13)
// too. Then HB = VB = 0, H = V = 100, L = R = U = D = 50, so neither axial
// rule holds; n = |a - b| decides the four-way test n^2 < 2 a + 2 b - 4 K,
// and when it fails the wide test sees U2 = D2 = 250 > L2 = R2 = 50: the
// colour differences vary across rows, so the site is horizontal. The
// transposed pattern is vertical.
TEST(DemosaicGreen, FourWayAndWideTestsDecideWhenNoAxisWins) {
    struct WideCase {
        const char* name;
        int a, b, black;
        bool transposed;
        int type;
    } cases[] = {
        {"equal greens: four-way", 1000, 1000, 0, false, 3},
        {"n = 20: 400 < 4000", 1010, 990, 0, false, 3},
        {"n = 20 with black 900: 400 < 400 fails", 1010, 990, 900, false, 1},
        {"n = 200: wide test, horizontal", 1100, 900, 0, false, 1},
        {"n = 200: wide test, vertical", 900, 1100, 0, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.mBlackLevel = c.black;
        CImgOpBayerDemosaicGreen op;
        op.SetParameters(&s);
        auto src = Mosaic(24, 20, [&](int x, int y) {
            const int u = c.transposed ? y : x, v = c.transposed ? x : y;  // along, across the raised rows
            const int site = SiteColour(u, v);
            if (site != 1) return 500;
            const bool redRow = (v & 1) == 0;
            int g = redRow ? c.a : c.b;
            if (!redRow && (v == 3 || v == 13) && u >= 4 && u <= 12) g += 50;
            if (redRow && v == 8 && (u == 3 || u == 13)) g += 50;
            return g;
        });
        SDemosaicDirs dirs;
        dirs.InitializeDirections(src->GetStride() / 2, 1);
        const auto* site = reinterpret_cast<const uint16_t*>(src->GetInnerTopLeft(8, 8));
        EXPECT_EQ(op.DetermineEdgeDirectionTypeWithWB(site, dirs, 1.0f), c.type);
    }
}

// A vertical colour edge: columns up to 16 have colour A = (400, 1000, 600),
// columns from 17 colour B = (800, 2000, 1200); white balance 1, black 0,
// T = 100.
//
// Red site (8, 16), left of the edge: gU = gD = gL = 1000, gR = 2000, dL =
// dU = dD = 600, dR = 1600. HB = 1000 + 1000 + (|400 + 800 - 800| x 1638 >>
// 10 = 639) = 2639, VB = 0; H = HB + 3 x 1000 = 5639, V = 0; L = HB + 600
// (site (0, 4)) + 3 x 600 = 5039, R = HB + 400 + 1000 + 3 x 1000 + 3 x 400 =
// 8239, U = D = 3 x 600 = 1800. min(L, R) > max(U, D) and H > V: vertical.
// Vertical weights are 1, so green = (400 + 100) x (2000 + 200) / (800 + 200)
// - 100 = 1000, green A.
//
// Blue site (9, 17), right of the edge: gU = gD = gR = 2000, gL = 1000; HB =
// 2000 + (600 x 1638 >> 10 = 959), VB = 0; L = 9359, R = 4559, U = D = 1200:
// vertical again, and green = 1300 x 4200 / 2600 - 100 = 2000, green B.
// Neither green changes in the refinement: their vertical error is 0.
TEST(DemosaicGreen, ColourEdgeIsInterpolatedAlongTheEdge) {
    Settings s;
    ExactNoise(s);
    CImgOpBayerDemosaicGreen op;
    op.SetParameters(&s);
    const int colourA[3] = {400, 1000, 600}, colourB[3] = {800, 2000, 1200};
    auto src = Mosaic(32, 20, [&](int x, int y) { return (x <= 16 ? colourA : colourB)[SiteColour(x, y)]; });
    SDemosaicDirs dirs;
    dirs.InitializeDirections(src->GetStride() / 2, 1);
    const auto* red = reinterpret_cast<const uint16_t*>(src->GetInnerTopLeft(16, 8));
    const auto* blue = reinterpret_cast<const uint16_t*>(src->GetInnerTopLeft(17, 9));
    EXPECT_EQ(op.DetermineEdgeDirectionTypeWithWB(red, dirs, 1.0f), 2);
    EXPECT_EQ(op.DetermineEdgeDirectionTypeWithWB(blue, dirs, 1.0f), 2);
    EXPECT_FLOAT_EQ(op.EstimateGreenFromColourSumRatioWithWB(red, dirs, 2, 1.0f), 1000.0f);
    EXPECT_FLOAT_EQ(op.EstimateGreenFromColourSumRatioWithWB(blue, dirs, 2, 1.0f), 2000.0f);

    auto dst = RunGreen(op, src);
    for (int y = 6; y < 14; y += 2) {
        EXPECT_EQ(dst.At<uint16_t>(16, y, 0), 400);
        EXPECT_EQ(dst.At<uint16_t>(16, y, 1), 1000);
        EXPECT_EQ(dst.At<uint16_t>(17, y + 1, 1), 2000);
        EXPECT_EQ(dst.At<uint16_t>(17, y + 1, 2), 1200);
    }
    // Away from the edge each side is flat.
    EXPECT_EQ(dst.At<uint16_t>(4, 4, 1), 1000);
    EXPECT_EQ(dst.At<uint16_t>(27, 5, 1), 2000);
}

// The classifier's fixed-point factors: k1 = trunc(1024 z), k2 =
// trunc(1024 z x 1.6), offset trunc(K - z K), trunc(4 K).
TEST(DemosaicGreen, ClassifierFactorsAreTenBitFixedPoint) {
    struct FactorCase {
        float z, K;
        uint32_t k1, k2;
        int32_t offset, fourK;
    } cases[] = {
        {1.0f, 0.0f, 1024, 1638, 0, 0},
        {2.0f, 100.0f, 2048, 3276, -100, 400},  // red gain twice the green
        {0.5f, 256.0f, 512, 819, 128, 1024},
        {1.3f, 64.0f, 1331, 2129, -19, 256},     // 1024 x 1.3 = 1331.2; 64 - 83.2 = -19.2
        {64.0f, 65535.0f, 65536, 104857, -4128705, 262140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        const auto f = Demosaic::MakeClassifierFactors(c.z, c.K);
        EXPECT_EQ(f.k1, c.k1);
        EXPECT_EQ(f.k2, c.k2);
        EXPECT_EQ(f.offset, c.offset);
        EXPECT_EQ(f.fourK, c.fourK);
    }
}

// The ratio also weighs the same-colour differences of the estimate. Greens
// and blues 1000, reds 400 except 600 at (2, 0) and (0, 2) from the red site:
// HB = VB and H = V, greens flat, so the site is four-way. wU = wL = 1,
// wD = wR = u = 1 + 200 z, and with the cross products the estimate is
// 500 x 1100 (u + 1) / (500 u + 600) - 100: 998.91 for z = 1, 999.45 for z = 2.
TEST(DemosaicGreen, WhiteBalanceRatioWeighsSameColourDifferences) {
    Settings s;
    ExactNoise(s);
    CImgOpBayerDemosaicGreen op;
    op.SetParameters(&s);
    auto src = Mosaic(24, 20, [&](int x, int y) {
        if (SiteColour(x, y) != 0) return 1000;
        return (x == 8 && y == 10) || (x == 10 && y == 8) ? 600 : 400;
    });
    SDemosaicDirs dirs;
    dirs.InitializeDirections(src->GetStride() / 2, 1);
    const auto* site = reinterpret_cast<const uint16_t*>(src->GetInnerTopLeft(8, 8));
    for (const auto& [z, expected] : {std::pair{1.0f, 998.912f}, std::pair{2.0f, 999.453f}}) {
        SCOPED_TRACE(z);
        ASSERT_EQ(op.DetermineEdgeDirectionTypeWithWB(site, dirs, z), 3);
        EXPECT_NEAR(op.EstimateGreenFromColourSumRatioWithWB(site, dirs, 3, z), expected, 0.01f);
    }
}

// A red site of 65535 whose same-colour neighbours are 0 under greens of
// 65535: every direction has g = 65535 and c = 32768, so the estimate is
// 65635 x 65635 / 32868 - 100 (far above 16 bits) and is written as 65535.
// A red site of 0 among reds of 65535 under greens of 0 estimates 100 x 100
// / 32868 - 100 < 0 and is written as 0. Both keep their value in the
// refinement (their vertical and horizontal errors are 0).
TEST(DemosaicGreen, EstimatesAreClampedInto16Bits) {
    struct ClampCase {
        const char* name;
        int green, centreRed, otherRed;
        bool above;
        uint16_t written;
    } cases[] = {{"above 65535", 65535, 65535, 0, true, 65535}, {"below 0", 0, 0, 65535, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        ExactNoise(s);
        CImgOpBayerDemosaicGreen op;
    op.SetParameters(&s);
        // Reds alternate in a checkerboard of quads; (8, 8) is a "centre" red.
        auto src = Mosaic(24, 20, [&](int x, int y) {
            if (SiteColour(x, y) != 0) return c.green;
            return (((x >> 1) + (y >> 1)) & 1) == 0 ? c.centreRed : c.otherRed;
        });
        SDemosaicDirs dirs;
        dirs.InitializeDirections(src->GetStride() / 2, 1);
        const auto* site = reinterpret_cast<const uint16_t*>(src->GetInnerTopLeft(8, 8));
        const int type = op.DetermineEdgeDirectionTypeWithWB(site, dirs, 1.0f);
        const float estimate = op.EstimateGreenFromColourSumRatioWithWB(site, dirs, type, 1.0f);
        if (c.above) EXPECT_GT(estimate, 65535.0f);
        else EXPECT_LT(estimate, 0.0f);
        auto dst = RunGreen(op, src);
        EXPECT_EQ(dst.At<uint16_t>(8, 8, 1), c.written);
    }
}

// The refinement on a 5 x 5 patch of M whose greens follow the plane
// 500 + 100 (2 dx + dy) except at the centre (800); red and blue flat at 300.
// Errors: V 600, H 600, A 200, D 600, K1 600, K2 1200, K3 1600, K4 2000.
struct BlendCase {
    const char* name;
    int redNE;        // red at (-2, 2): raises A's error when not 300
    int greenOnK1;    // greens at (2, -1) and (-2, 1); 500 on the plane
    int greenUp, greenDown;  // greens at (-1, 0) and (1, 0); 400 and 600 on the plane
    uint16_t expected;
};

TEST(DemosaicGreen, RefinementBlendsTheBestDirections) {
    const BlendCase cases[] = {
        // A (200) beats V: (mean A 650 + mean H 600) / 2.
        {"rising diagonal", 300, 500, 400, 600, 625},
        // A's error 700: V stays best and no knight beats it: unchanged.
        {"axial keeps the site", 800, 500, 400, 600, 800},
        // K1 through greens of 800: error 0 beats V: (800 + 600) / 2.
        {"knight", 800, 800, 400, 600, 700},
        // Greens 1000 above and 400 below: errors V 600, H 600, A 1000, D 400,
        // K 1400, 1200, 1200, 2000; D wins, and of the tied V and H the
        // horizontal mean (600, not 733) joins D's 650.
        {"falling diagonal", 300, 500, 1000, 400, 625},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage m(5, 5, ePixelFormat_RGB16);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                m.At<uint16_t>(dx + 2, dy + 2, 0) = 300;
                m.At<uint16_t>(dx + 2, dy + 2, 1) = uint16_t(500 + 100 * (2 * dx + dy));
                m.At<uint16_t>(dx + 2, dy + 2, 2) = 300;
            }
        m.At<uint16_t>(2, 2, 1) = 800;
        m.At<uint16_t>(4, 0, 0) = uint16_t(c.redNE);
        m.At<uint16_t>(1, 4, 1) = uint16_t(c.greenOnK1);
        m.At<uint16_t>(3, 0, 1) = uint16_t(c.greenOnK1);
        m.At<uint16_t>(2, 1, 1) = uint16_t(c.greenUp);
        m.At<uint16_t>(2, 3, 1) = uint16_t(c.greenDown);
        SDemosaicDirs dirs;
        dirs.InitializeDirections(m->GetStride() / 2, 3);
        CImgOpBayerDemosaicGreen op;
        const auto* centreGreen = reinterpret_cast<const uint16_t*>(m->GetInnerTopLeft(2, 2)) + 1;
        EXPECT_EQ(op.estimateGBlend_x8(centreGreen, dirs, false), c.expected);
    }
}

// A smooth pattern with texture and noise, deterministic.
TestImage TexturedMosaic(int w, int h, int pad) {
    TestImage img(w, h, ePixelFormat_Bayer16, Margins::All(pad));
    uint32_t state = 12345;
    for (int y = -pad; y < h + pad; ++y)
        for (int x = -pad; x < w + pad; ++x) {
            state = state * 1664525u + 1013904223u;
            const double base = 9000 + 6000 * std::sin(x * 0.21) * std::cos(y * 0.13) + 3000 * ((x / 9 + y / 7) & 1);
            const double gain = SiteColour(x, y) == 1 ? 1.0 : (SiteColour(x, y) == 0 ? 0.55 : 0.7);
            const int v = int(base * gain) + int(state >> 24) - 128;
            img.At<uint16_t>(x, y) = uint16_t(std::clamp(v, 0, 65535));
        }
    return img;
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

// Tiles of 64 x 64 (the last ones clipped, also to odd sizes), other even
// tiles and one tile for the whole region give the same image, and so do the
// two vector copies of the kernels.
TEST(DemosaicGreen, ResultDoesNotDependOnTilingOrVectorWidth) {
    Settings s;
    s.mWhiteBalance[0] = 2.1f;
    s.mWhiteBalance[2] = 1.4f;
    s.mBlackLevel = 300;
    for (const int w : {150, 149}) {
        const int h = w == 150 ? 102 : 101;
        SCOPED_TRACE(w);
        auto src = TexturedMosaic(w, h, kPad);
        TiledGreen whole(0, 0);
        whole.SetParameters(&s);
        auto reference = RunGreen(whole, src);
        for (const auto& t : std::vector<std::pair<int, int>>{{64, 64}, {16, 38}, {2, 2}}) {
            TiledGreen tiled(t.first, t.second);
            tiled.SetParameters(&s);
            auto out = RunGreen(tiled, src);
            EXPECT_TRUE(SameRgb(out, reference, w, h)) << t.first << " x " << t.second;
        }
        ICPP::detail::UseAvx2ForTesting(false);
        auto narrow = RunGreen(whole, src);
        ICPP::detail::UseAvx2ForTesting(true);
        EXPECT_TRUE(SameRgb(narrow, reference, w, h));
    }
}

// The source is read only within the declared padding (its memory ends
// there, so ASan would catch more) and the destination only in its region.
TEST(DemosaicGreen, ReadsOnlyThePaddingAndWritesOnlyTheRegion) {
    Settings s;
    CImgOpBayerDemosaicGreen op;
    op.SetParameters(&s);
    auto src = TexturedMosaic(70, 66, kPad);
    TestImage dst(70, 66, ePixelFormat_RGB16, Margins::All(3));
    dst.FillWhole<uint16_t>([] { return uint16_t(0xBEEF); });
    ProcessParameters params(nullptr, nullptr, {}, nullptr, 0);
    op.Run_tiled(*src.get(), *dst.get(), &params);
    for (int y = -3; y < 69; ++y)
        for (int x = -3; x < 73; ++x) {
            const bool inside = x >= 0 && x < 70 && y >= 0 && y < 66;
            if (inside) continue;
            for (int c = 0; c < 3; ++c) ASSERT_EQ(dst.At<uint16_t>(x, y, c), 0xBEEF) << x << "," << y;
        }
    // Run also works on its own, without the scratch slots of Run_tiled.
    TestImage direct(70, 66, ePixelFormat_RGB16);
    op.Run(*src.get(), *direct.get(), nullptr);
    auto tiled = RunGreen(op, src);
    EXPECT_TRUE(SameRgb(direct, tiled, 70, 66));
}

TEST(DemosaicGreen, RefusesOtherPixelFormats) {
    CImgOpBayerDemosaicGreen op;
    auto src = Mosaic(8, 8, [](int, int) { return 1000; });
    TestImage dst(8, 8, ePixelFormat_Gray16);
    dst.FillWhole<uint16_t>([] { return uint16_t(7); });
    ostrel_test::StdoutCapture out;
    op.Run(*src.get(), *dst.get(), nullptr);
    EXPECT_EQ(out.Finish(), "CImgOpBayerDemosaicGreen: unsupported pixel format");
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.At<uint16_t>(x, y), 7);
}

}  // namespace
