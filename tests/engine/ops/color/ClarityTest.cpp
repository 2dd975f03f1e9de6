// Clarity: parameters and strengths worked by hand, the no-op at amount 0,
// flat fields, local contrast across a step for every method and sign, the
// low-resolution image at the proxy's border, the failure texts, histogram
// stage 4, and tiles of any size and origin giving the same bits as one
// whole tile. Images and scratch memory are allocated to their exact sizes,
// so the sanitizer build catches any read or write beyond them.
#include "engine/ops/color/ImgOpClarity2012.h"

#include "engine/foundation/PyramidCache.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPPCommon.h"
#include "tests/support/StdoutCapture.h"
#include "tests/engine/ops/color/ToneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace Nv::IC;
using namespace tone_test;

namespace {

Settings MakeSettings(int method, float amount, float imageWidth, float imageHeight) {
    Settings settings;
    settings.mClarityMethod = method;
    settings.mClarity = amount;
    settings.mGeometry.mRawWidth = imageWidth;
    settings.mGeometry.mRawHeight = imageHeight;
    return settings;
}

// Runs one tile of the image with exactly the scratch memory it needs (plus
// `extraScratch`, which may be negative); returns what it printed and,
// through `failed`, whether the tile was marked as not finished.
std::string RunTile(CImgOpClarity2012& op, Settings& settings, Rgb16& src, Rgb16& dst, SRegion tile,
                    int64_t extraScratch = 0, bool* failed = nullptr) {
    const uint64_t bytes = op.GetScratchSize(settings.mClarity, tile.width, tile.height, tile.left, tile.top);
    return tone_test::RunTileWithScratch(op, settings, src, dst, tile, int64_t(bytes) + extraScratch, failed);
}

std::string RunWhole(CImgOpClarity2012& op, Settings& settings, Rgb16& src, Rgb16& dst) {
    return RunTile(op, settings, src, dst, SRegion{0, 0, src.width, src.height});
}

// Smooth shading with fine texture and a few edges: every level differs
// from its neighbours.
Rgb16 TexturedImage(int w, int h) {
    Rgb16 image(w, h);
    uint32_t state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = int(state >> 24) * 16;
            const int base = 2000 + 40 * x + 25 * y + ((x / 37 + y / 23) % 2) * 15000;
            image.Set(x, y, uint16_t(std::min(65535, base + noise)), uint16_t(std::min(65535, base / 2 + noise)),
                      uint16_t(std::min(65535, base / 3 + 2 * noise)));
        }
    return image;
}

TEST(Clarity, ContractAndNames) {
    CImgOpClarity2012 op;
    EXPECT_EQ(op.GetName(), "Clarity2012");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
    EXPECT_EQ(op.GetMiniTileSize(), (SRegion{0, 0, 10240, 10240}));
    EXPECT_EQ(op.GetOperationalHistogram(), HistogramStageClarity);
    int horizontal = -1, vertical = -1;
    op.GetPadding(horizontal, vertical);
    EXPECT_EQ(horizontal, 0);
    EXPECT_EQ(vertical, 0);
    EXPECT_FLOAT_EQ(CImgOpClarity2012::GetSigma(1), 0.85f);
    EXPECT_FLOAT_EQ(CImgOpClarity2012::GetSigma(2), 1.0f);
    EXPECT_FLOAT_EQ(CImgOpClarity2012::GetSigma(10), 6.0f);
    EXPECT_FLOAT_EQ(CImgOpClarity2012::GetSigma(136), 81.6f);
}

// Radii from image size and scale, and the strength and eighth-size radius
// that an amount gives, worked by hand.
TEST(Clarity, ParametersAndStrengths) {
    struct Case {
        float width, height, scale;
        int method;
        float amount;
        int radiusNegative, radiusPositive;
        float strength;
        int eighthRadius;
    } cases[] = {
        {11608, 8708, 1.0f, 0, 1.0f, 81, 1088, 1.2f, 136},     // 100 x 11608 / 14204 = 81.7; 8708 / 8
        {11608, 8708, 1.0f, 0, -1.0f, 81, 1088, -0.3f, 10},
        {11608, 8708, 1.0f, 2, -1.0f, 81, 1088, -0.6f, 10},    // Natural doubles a negative strength
        {11608, 8708, 1.0f, 1, 0.5f, 81, 1088, 0.6f, 136},
        {11608, 8708, 0.5f, 0, 1.0f, 40, 544, 1.2f, 68},       // 40.9 and 544.25
        {11608, 8708, 0.0f, 0, 1.0f, 81, 1088, 1.2f, 136},     // scale outside 0.001..1 counts as 1
        {0, 0, 1.0f, 0, 1.0f, 42, 500, 1.2f, 62},              // no size: 6000 x 4000
        {100, 50, 1.0f, 0, 1.0f, 8, 8, 1.2f, 1},               // both raised to 8
        {11608, 8708, 1.0f, 0, -5.0f, 81, 1088, -1.0f, 10},    // 0.3 x -5 = -1.5, limited to -1
        {11608, 8708, 1.0f, 2, -2.0f, 81, 1088, -1.0f, 10},    // 0.6 x -2 = -1.2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " scale " << c.scale << " method "
                                          << c.method << " amount " << c.amount);
        Settings settings = MakeSettings(c.method, c.amount, c.width, c.height);
        settings.mScale = c.scale;
        CImgOpClarity2012 op;
        op.SetParameters(&settings);
        EXPECT_EQ(op.GetMethod(), c.method);
        EXPECT_EQ(op.GetRadiusNegative(), c.radiusNegative);
        EXPECT_EQ(op.GetRadiusPositive(), c.radiusPositive);
        const CImgOpClarity2012::Strength strength = op.GetStrength(c.amount);
        EXPECT_FLOAT_EQ(strength.amount, c.strength);
        EXPECT_EQ(strength.radius, c.eighthRadius);
    }
}

TEST(Clarity, AmountZeroLeavesEveryPixel) {
    Rgb16 src = TexturedImage(48, 40);
    Pyramid pyramid(src);
    for (int method : {0, 1, 2}) {
        SCOPED_TRACE(method);
        Settings settings = MakeSettings(method, 0.0f, 48, 40);
        pyramid.Attach(settings);
        CImgOpClarity2012 op;
        op.SetParameters(&settings);
        Rgb16 dst(48, 40, 7);
        EXPECT_EQ(RunWhole(op, settings, src, dst), "");
        EXPECT_EQ(dst.samples, src.samples);
    }
}

// A flat grey field of 10000 stays flat. Its smoothed level t^2 is the
// proxy level plus 4 (within about 2 for the truncations of the proxy, the
// square-root code and the blur), while the formulas use the level plus 16:
// so d = 10016 - t^2 lies in 12.1 .. 13.9 and every method changes the field
// a little, by amounts worked by hand from that range.
TEST(Clarity, FlatFieldStaysFlat) {
    const uint16_t v = 10000;
    struct Case {
        int method;
        float amount;
        float expected;
    } cases[] = {
        {0, 1.0f, 10015.5f},   // gain 1 + q / (q / 4 + 1), q = 1.2 d / 10016
        {1, 1.0f, 10015.5f},   // + 1.2 d
        {2, 1.0f, 10015.5f},   // gain 1 + o d / (o + 0.446 d) x 1.2 / 10016
        {0, -1.0f, 9995.9f},   // gain (1 - 0.3 (100.08 - t) / 100.08)^2
        {1, -1.0f, 9995.9f},   // q = -0.3 d, softened by r / (r - 4 q)
        {2, -1.0f, 9992.0f},   // d > 0: gain 1 - 0.6 d / 10016
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "method " << c.method << " amount " << c.amount);
        Rgb16 src(64, 48, v);
        Pyramid pyramid(src);
        Settings settings = MakeSettings(c.method, c.amount, 64, 48);
        pyramid.Attach(settings);
        CImgOpClarity2012 op;
        op.SetParameters(&settings);
        Rgb16 dst(64, 48);
        RunWhole(op, settings, src, dst);
        for (uint16_t sample : dst.samples) ASSERT_EQ(sample, dst.samples[0]);
        EXPECT_NEAR(float(dst.samples[0]), c.expected, 1.5f);
    }
}

// Dark 4000 left of column 64, bright 16000 from there on: positive clarity
// pulls the two sides apart next to the step and negative clarity brings
// them together, for every method; far from the step the field is nearly
// flat and changes little.
TEST(Clarity, StepContrastFollowsTheSignOfTheAmount) {
    const int W = 128, H = 64;
    Rgb16 src(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint16_t v = x < 64 ? 4000 : 16000;
            src.Set(x, y, v, v, v);
        }
    Pyramid pyramid(src);
    for (int method : {0, 1, 2})
        for (float amount : {1.0f, -1.0f}) {
            SCOPED_TRACE(::testing::Message() << "method " << method << " amount " << amount);
            Settings settings = MakeSettings(method, amount, W, H);
            pyramid.Attach(settings);
            CImgOpClarity2012 op;
            op.SetParameters(&settings);
            Rgb16 dst(W, H);
            RunWhole(op, settings, src, dst);
            const int y = H / 2;
            const int dark = dst.At(62, y)[1], bright = dst.At(65, y)[1];
            if (amount > 0) {
                EXPECT_LT(dark, 4000 - 40);
                EXPECT_GT(bright, 16000 + 40);
            } else {
                EXPECT_GT(dark, 4000 + 10);
                EXPECT_LT(bright, 16000 - 10);
            }
            EXPECT_NEAR(dst.At(2, y)[1], 4000, 40);
            EXPECT_NEAR(dst.At(W - 3, y)[1], 16000, 40);
            // Grey stays grey with the luma methods.
            if (method != 1) {
                EXPECT_EQ(dst.At(62, y)[0], dst.At(62, y)[1]);
                EXPECT_EQ(dst.At(62, y)[2], dst.At(62, y)[1]);
            }
        }
}

// The low-resolution image repeats the proxy's edge pixels beyond its
// border, in 255 sqrt(v + 4): 0 -> 510, 96 -> 2550, 65535 -> 65281.
TEST(Clarity, LowResolutionImageRepeatsTheProxyEdge) {
    Rgb16 proxy(3, 2);
    proxy.Set(0, 0, 0, 96, 65535);
    proxy.Set(1, 0, 96, 96, 96);
    proxy.Set(2, 0, 2500, 2500, 2500);
    proxy.Set(0, 1, 65535, 0, 96);
    proxy.Set(1, 1, 0, 0, 0);
    proxy.Set(2, 1, 96, 0, 0);
    CImgOpClarity2012 op;

    // Colour form, margin 2 at the image's top-left corner: lowres (k, i) =
    // proxy(clamp(k - 2), clamp(i - 2)).
    Rgb16 colour(7, 6);
    op.CalculateLowresImg(&proxy.view, &colour.view, SRegion{0, 0, 16, 16}, 2, true);
    const uint16_t first[3] = {510, 2550, 65281};
    for (int i = 0; i <= 2; ++i)
        for (int k = 0; k <= 2; ++k)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(colour.At(k, i)[c], first[c]) << k << "," << i;
    EXPECT_EQ(colour.At(6, 5)[0], 2550);  // proxy (2, 1) = {96, 0, 0}
    EXPECT_EQ(colour.At(6, 5)[1], 510);
    EXPECT_EQ(colour.At(6, 0)[0], 12760);  // 255 x sqrt(2504) = 12760.2

    // Grey form, tile origin (16, 8) -> proxy column 2 - 1 + k, row 1 - 1 + i.
    std::vector<uint16_t> grey(4 * 3);
    CImageBuffer greyView;
    greyView.SetReference(4, 3, ePixelFormat_Gray16, 8, reinterpret_cast<unsigned char*>(grey.data()), false);
    op.CalculateLowresImg(&proxy.view, &greyView, SRegion{8, 16, 8, 8}, 1, false);
    EXPECT_EQ(grey[0 * 4 + 0], 2550);   // proxy (1, 0): luma 96
    EXPECT_EQ(grey[0 * 4 + 1], 12760);  // proxy (2, 0)
    EXPECT_EQ(grey[0 * 4 + 3], 12760);  // repeated
    EXPECT_EQ(grey[1 * 4 + 0], 510);    // proxy (1, 1)
    EXPECT_EQ(grey[2 * 4 + 0], 510);    // row repeated
}

TEST(Clarity, UnrecognisedMethodCopiesTheTile) {
    Rgb16 src = TexturedImage(40, 24);
    Pyramid pyramid(src);
    for (int method : {3, -1}) {
        Settings settings = MakeSettings(method, 0.8f, 40, 24);
        pyramid.Attach(settings);
        CImgOpClarity2012 op;
        op.SetParameters(&settings);
        Rgb16 dst(40, 24, 9);
        EXPECT_EQ(RunWhole(op, settings, src, dst), "Clarity2012: method not recognized.");
        EXPECT_EQ(dst.samples, src.samples);
    }
}

// Without a usable proxy, or with too little scratch memory, the
// destination keeps what it held, the text says why and the tile is marked
// as not finished, so the run fails.
TEST(Clarity, FailuresLeaveTheDestinationAndFailTheTile) {
    Rgb16 src = TexturedImage(40, 24);
    Pyramid pyramid(src);
    struct Case {
        const char* name;
        bool proxy;
        bool greyProxy;
        int64_t extraScratch;
        const char* text;
    } cases[] = {
        {"no proxy", false, false, 0, "CImgOpClarity2012::CalculateLowresImg: Missing pyramid buffer"},
        {"grey proxy", true, true, 0, "CImgOpClarity2012::CalculateLowresImg: Missing pyramid buffer"},
        {"scratch one byte short", true, false, -1, "Clarity2012 : out of mem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings = MakeSettings(0, 0.5f, 40, 24);
        pyramid.Attach(settings);
        if (!c.proxy) settings.mPyramidImages[0] = nullptr;
        if (c.greyProxy) settings.mPyramidImages[0] = pyramid.item.GetLevel(2);
        CImgOpClarity2012 op;
        op.SetParameters(&settings);
        Rgb16 dst(40, 24, 77);
        bool failed = false;
        EXPECT_EQ(RunTile(op, settings, src, dst, SRegion{0, 0, 40, 24}, c.extraScratch, &failed), c.text);
        EXPECT_TRUE(failed);
        for (uint16_t sample : dst.samples) ASSERT_EQ(sample, 77);
    }
    // Exactly the scratch it needs: finished.
    Settings settings = MakeSettings(0, 0.5f, 40, 24);
    pyramid.Attach(settings);
    CImgOpClarity2012 op;
    op.SetParameters(&settings);
    Rgb16 dst(40, 24, 77);
    bool failed = true;
    EXPECT_EQ(RunTile(op, settings, src, dst, SRegion{0, 0, 40, 24}, 0, &failed), "");
    EXPECT_FALSE(failed);
}

TEST(Clarity, CountsStageFourThroughTheTiler) {
    Rgb16 src = TexturedImage(24, 16);
    Pyramid pyramid(src);
    Settings settings = MakeSettings(0, 0.5f, 24, 16);
    pyramid.Attach(settings);
    CImgOpClarity2012 op;
    op.SetParameters(&settings);
    HistogramMap requested;
    requested[HistogramStageClarity] = std::make_shared<ICEHistogram>(64);
    const HistogramMap own = op.ExtractReuestedHistogram(requested);
    std::vector<uint8_t> scratch(op.GetScratchSize(0.5f, 24, 16, 0, 0));
    SRegion region{0, 0, 24, 16};
    ProcessParameters parameters(&settings, &region, own, scratch.data(), scratch.size());
    Rgb16 dst(24, 16);
    op.Run_tiled(src.view, dst.view, &parameters);
    const auto& histogram = parameters.mHistograms.at(HistogramStageClarity);
    uint64_t total = 0;
    for (uint32_t bin = 0; bin < histogram->GetBins(); ++bin) total += histogram->GetCount(1, bin);
    EXPECT_EQ(total, 24u * 16u);
}

// Tiles of any size and origin, odd ones included, give the bits of one
// whole tile: the smooth level is addressed in image coordinates and
// interpolated across tile edges like everywhere else.
TEST(Clarity, TilingDoesNotChangeTheResult) {
    const int W = 120, H = 88;
    Rgb16 src = TexturedImage(W, H);
    Pyramid pyramid(src);
    struct Case {
        int method;
        float amount;
        float imageWidth, imageHeight;  // radii from these
    } cases[] = {
        {0, 0.7f, 800, 480},     // radius 7 at one eighth
        {1, 0.7f, 800, 480},
        {2, -0.9f, 800, 480},    // radius 1
        {0, -0.5f, 11608, 8708}, // radius 10
        {2, 1.0f, 120, 88},      // radius 1
    };
    struct Tiling {
        int firstWidth, firstHeight, width, height;
    } tilings[] = {{13, 5, 37, 29}, {64, 64, 64, 64}, {3, 7, 8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "method " << c.method << " amount " << c.amount);
        Settings settings = MakeSettings(c.method, c.amount, c.imageWidth, c.imageHeight);
        pyramid.Attach(settings);
        CImgOpClarity2012 op;
        op.SetParameters(&settings);
        Rgb16 whole(W, H);
        RunWhole(op, settings, src, whole);
        ASSERT_NE(whole.samples, src.samples);
        for (const Tiling& t : tilings) {
            SCOPED_TRACE(::testing::Message() << "tiles " << t.width << " x " << t.height);
            Rgb16 tiled(W, H);
            for (int y = 0; y < H;) {
                const int th = std::min(H - y, y == 0 ? t.firstHeight : t.height);
                for (int x = 0; x < W;) {
                    const int tw = std::min(W - x, x == 0 ? t.firstWidth : t.width);
                    RunTile(op, settings, src, tiled, SRegion{y, x, tw, th});
                    x += tw;
                }
                y += th;
            }
            ASSERT_EQ(tiled.samples, whole.samples);
        }
    }
}

// The baseline and AVX2 copies of the per-pixel methods give the same bits
// (on a machine without AVX2 both runs take the baseline).
TEST(Clarity, VectorCopiesAgree) {
    const int W = 300, H = 40;  // rows longer than one chunk of 256 pixels
    Rgb16 src = TexturedImage(W, H);
    Pyramid pyramid(src);
    for (int method : {0, 1, 2})
        for (float amount : {0.8f, -0.8f}) {
            SCOPED_TRACE(::testing::Message() << "method " << method << " amount " << amount);
            Settings settings = MakeSettings(method, amount, 2400, 320);
            pyramid.Attach(settings);
            CImgOpClarity2012 op;
            op.SetParameters(&settings);
            Rgb16 wide(W, H), baseline(W, H);
            RunWhole(op, settings, src, wide);
            ICPP::detail::UseAvx2ForTesting(false);
            RunWhole(op, settings, src, baseline);
            ICPP::detail::UseAvx2ForTesting(true);
            ASSERT_NE(wide.samples, src.samples);
            ASSERT_EQ(wide.samples, baseline.samples);
        }
}

}  // namespace
