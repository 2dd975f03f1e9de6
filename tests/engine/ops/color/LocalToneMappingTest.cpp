// Local tone mapping: base radius, kernels, anchor and gain tables against
// values worked by hand; the no-op at zero recovery; shadow and highlight
// gains on flat synthetic pyramids at known table rows; the luma map's
// clamped reads of the pyramid; the edge-aware base; the up-sampler near
// its storage's end; the failure texts; histogram stage 8; and tiles of any
// size and origin giving the same bits as one whole tile. Images, levels and
// scratch memory are allocated to their exact sizes, so the sanitizer build
// catches any access beyond them.
#include "engine/ops/color/ImgOpLocalToneMappingV8.h"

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

// Runs one tile with exactly the scratch memory it needs (plus
// `extraScratch`, which may be negative); returns what it printed and,
// through `failed`, whether the tile was marked as not finished.
std::string RunTile(CImgOpLocalToneMappingV8& op, Settings& settings, Rgb16& src, Rgb16& dst, SRegion tile,
                    int64_t extraScratch = 0, bool* failed = nullptr) {
    const uint64_t bytes = op.GetScratchSize(tile.width, tile.height, tile.left, tile.top);
    return tone_test::RunTileWithScratch(op, settings, src, dst, tile, int64_t(bytes) + extraScratch, failed);
}

std::string RunWhole(CImgOpLocalToneMappingV8& op, Settings& settings, Rgb16& src, Rgb16& dst) {
    return RunTile(op, settings, src, dst, SRegion{0, 0, src.width, src.height});
}

// Dark and bright areas, gradients, edges and fine texture.
Rgb16 SceneImage(int w, int h) {
    Rgb16 image(w, h);
    uint32_t state = 777;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = int(state >> 26);
            const bool window = (x / 41 + y / 29) % 3 == 0;
            const int base = window ? 30000 + 90 * x : 300 + 8 * y + 3 * x;
            const int v = std::min(65535, base + noise * (window ? 60 : 4));
            image.At(x, y)[0] = uint16_t(v);
            image.At(x, y)[1] = uint16_t(v * 3 / 4);
            image.At(x, y)[2] = uint16_t(v / 2);
        }
    return image;
}

// Flat levels of one 8-bit value for an image of w x h.
struct FlatPyramid {
    Gray8 half, quarter, eighth;
    FlatPyramid(int w, int h, uint8_t v)
        : half((w + 1) / 2, (h + 1) / 2, v), quarter((w + 3) / 4, (h + 3) / 4, v), eighth((w + 7) / 8, (h + 7) / 8, v) {}
    void Attach(Settings& settings) {
        settings.mPyramidImages[1] = &half.view;
        settings.mPyramidImages[2] = &quarter.view;
        settings.mPyramidImages[3] = &eighth.view;
    }
};

TEST(LocalToneMapping, ContractAndNames) {
    CImgOpLocalToneMappingV8 op;
    EXPECT_EQ(op.GetName(), "LocalToneMappingV8");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
    EXPECT_EQ(op.GetMiniTileSize(), (SRegion{0, 0, 256, 256}));
    EXPECT_EQ(op.GetOperationalHistogram(), HistogramStageLocalToneMapping);
    EXPECT_FALSE(op.OutputsInSrc());
    const uint32_t values[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {96, 6}, {192, 7}, {65535, 15}, {0x80000000u, 31}};
    for (const auto& v : values) EXPECT_EQ(FloorPowerOfTwo(v[0]), v[1]) << v[0];
}

TEST(LocalToneMapping, RadiusKernelsAndAmounts) {
    struct Case {
        float scale;
        bool monochrome;
        int radius;
        bool centred;
    } cases[] = {
        {1.0f, false, 192, true},   {0.75f, false, 144, true},  {0.5f, false, 96, false},
        {0.1f, false, 20, false},   {0.004f, false, 0, false},  {0.0005f, false, 192, false},
        {1.5f, false, 192, true},   {1.0f, true, 192, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " monochrome " << c.monochrome);
        Settings settings;
        settings.mScale = c.scale;
        settings.mMonochrome = c.monochrome;
        settings.mShadowRecovery = 40.0f;
        settings.mHighlightRecovery = 50.0f;
        CImgOpLocalToneMappingV8 op;
        op.SetParameters(&settings);
        EXPECT_EQ(op.GetBaseRadius(), c.radius);
        EXPECT_EQ(op.IsCentredKernel(), c.centred);
        const float centred[5] = {0.1f, 0.5f, 0.8f, 0.5f, 0.1f};
        const float halfPixel[5] = {0.0f, 0.25f, 0.75f, 0.75f, 0.25f};
        for (int k = 0; k < 5; ++k) {
            EXPECT_FLOAT_EQ(op.GetRowKernel()[k], c.centred ? centred[k] : halfPixel[k]);
            EXPECT_FLOAT_EQ(op.GetColumnKernel()[k], c.centred ? centred[k] : halfPixel[k]);
        }
        EXPECT_FLOAT_EQ(op.GetShadowAmount(), 40.0f);
        EXPECT_FLOAT_EQ(op.GetHighlightAmount(), 30.0f);
        EXPECT_EQ(op.GetRegularisation(0), 3686u);
        EXPECT_EQ(op.GetRegularisation(1), 1843u);
        EXPECT_EQ(op.GetRegularisation(2), 1843u);
    }
}

// Anchor = log2(2^(-brightness / 50) (d / (2^(exposure / 50) gain)) 65535) /
// 15.999978, d the linear level that the film curve renders at 0.25:
// log2(0.25 x 65535) = 13.999978, so the defaults give 14 / 16.
TEST(LocalToneMapping, AnchorFollowsExposureGainBrightnessAndFilmCurve) {
    struct Case {
        const char* name;
        int exposure, brightness;
        float sensorGain;
        std::vector<Point2D> film;
        float anchor;
    } cases[] = {
        {"plain", 0, 0, 1.0f, {}, 14.0f / 16.0f},
        {"two stops more exposure", 100, 0, 1.0f, {}, 12.0f / 16.0f},
        {"one stop more brightness", 0, -50, 1.0f, {}, 15.0f / 16.0f},
        {"sensor gain 2", 0, 0, 2.0f, {}, 13.0f / 16.0f},
        {"straight film curve", 0, 0, 1.0f, {{0, 0}, {1, 1}}, 14.0f / 16.0f},
        // The line y = 4 x renders 2 stops less light at 0.25.
        {"film curve lifting 2 stops", 0, 0, 1.0f, {{0, 0}, {0.25, 1}}, 12.0f / 16.0f},
        // A curve that cannot be inverted gives no level: the plain curve's
        // anchor stands in instead of minus infinity.
        {"film curve not monotonic", 0, 0, 1.0f, {{0, 0}, {0.5, 1}, {1, 0}}, 14.0f / 16.0f},
        // Nonsense inputs keep the anchor finite and inside -1 .. 2.
        {"zero sensor gain", 0, 0, 0.0f, {}, 2.0f},
        {"absurd exposure", 5000, 0, 1.0f, {}, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.mExposure = c.exposure;
        settings.mBrightness = c.brightness;
        settings.mSensorGain = c.sensorGain;
        settings.mFilmCurve = c.film;
        CImgOpLocalToneMappingV8 op;
        op.SetParameters(&settings);
        EXPECT_NEAR(op.GetAnchor(), c.anchor, 2e-5f);
    }
}

// Rows of the four tables (shadow gain, shadow slope, highlight gain,
// highlight slope) worked out from the exponent formulas beforehand.
TEST(LocalToneMapping, GainTablesMatchWorkedRows) {
    Settings settings;
    CImgOpLocalToneMappingV8 op;
    op.SetParameters(&settings);
    ASSERT_EQ(op.GetShadowGainTable().size(), 257u);
    struct Row {
        int i;
        double shadowGain, shadowSlope, highlightGain, highlightSlope;
    } rows[] = {
        {0, 4.2844, 4.321e-5, 0.9992, 2.09e-8},   {96, 3.1472, 5.230e-5, 0.9902, 9.50e-7},
        {128, 1.1892, 3.395e-5, 0.8409, 3.472e-5}, {160, 1.0099, 8.79e-7, 0.2916, 5.960e-5},
        {256, 1.0008, 0.0, 0.1258, 0.0},
    };
    auto near = [](double actual, double expected) {
        // Rounded to 4 or 5 significant digits.
        return std::fabs(actual - expected) <= std::max(1e-12, 6e-4 * std::fabs(expected));
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.i);
        EXPECT_PRED2(near, op.GetShadowGainTable()[r.i], r.shadowGain);
        EXPECT_PRED2(near, op.GetShadowSlopeTable()[r.i], r.shadowSlope);
        EXPECT_PRED2(near, op.GetHighlightGainTable()[r.i], r.highlightGain);
        EXPECT_PRED2(near, op.GetHighlightSlopeTable()[r.i], r.highlightSlope);
    }
}

TEST(LocalToneMapping, ZeroRecoveryLeavesEveryPixel) {
    Rgb16 src = SceneImage(70, 50);
    Pyramid pyramid(src);
    Settings settings;
    pyramid.Attach(settings);
    CImgOpLocalToneMappingV8 op;
    op.SetParameters(&settings);
    Rgb16 dst(70, 50, 5);
    EXPECT_EQ(RunWhole(op, settings, src, dst), "");
    EXPECT_EQ(dst.samples, src.samples);
}

// Flat levels put every base at one known table row (detail 0), 1/512 of
// a row above the row's start: the gain maps are that row's gains, and
// gain = ((1 - s) + s Gs) / ((1 - h) + h / Gh), s = shadow / 100, h = 0.6
// highlight / 100. With the defaults the anchor's 16-bit code is 57343, so
// a level value v lies at row 128 + (256 v - 57343) / 256; exposure moves
// the anchor down 2 stops per 100.
TEST(LocalToneMapping, FlatPyramidGetsTheTableGains) {
    const int W = 64, H = 48;
    struct Case {
        const char* name;
        int exposure;
        uint8_t level;
        double shadowGain, highlightGain;  // the table row's values
    } cases[] = {
        {"at the anchor (row 128)", 0, 224, 1.1892, 0.8409},
        {"2 stops below (row 96)", 0, 192, 3.1472, 0.9902},
        {"8 stops below (row 0)", 0, 96, 4.2844, 0.9992},
        {"2 stops above (row 160)", 100, 224, 1.0099, 0.2916},
        {"8 stops above (row 256)", 400, 224, 1.0008, 0.1258},
    };
    struct Amounts {
        float shadow, highlight;
    } amounts[] = {{100.0f, 0.0f}, {0.0f, 100.0f}, {50.0f, 50.0f}};
    for (const Case& c : cases)
        for (const Amounts& a : amounts) {
            SCOPED_TRACE(::testing::Message() << c.name << ", shadow " << a.shadow << " highlight " << a.highlight);
            Settings settings;
            settings.mFilmCurve.clear();
            settings.mExposure = c.exposure;
            settings.mShadowRecovery = a.shadow;
            settings.mHighlightRecovery = a.highlight;
            FlatPyramid pyramid(W, H, c.level);
            pyramid.Attach(settings);
            CImgOpLocalToneMappingV8 op;
            op.SetParameters(&settings);
            Rgb16 src(W, H, 20000);
            Rgb16 dst(W, H);
            ASSERT_EQ(RunWhole(op, settings, src, dst), "");
            const double s = a.shadow / 100.0, h = 0.6 * a.highlight / 100.0;
            const double gain = ((1 - s) + s * c.shadowGain) / ((1 - h) + h / c.highlightGain);
            const double expected = std::min(65535.0, 20000.0 * gain);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) ASSERT_NEAR(dst.At(x, y)[1], expected, 2e-3 * expected) << x << "," << y;
            if (a.highlight == 0.0f) {
                EXPECT_GT(dst.At(0, 0)[0], 20000);  // shadow recovery only ever lifts
            }
            if (a.shadow == 0.0f) {
                EXPECT_LT(dst.At(0, 0)[0], 20000);  // highlight recovery only ever darkens
            }
        }
}

// The map reads the level of its factor at (tile - offset) / factor and
// repeats the level's edge beyond its border, widened by 256.
TEST(LocalToneMapping, LumaMapClampsToTheLevel) {
    Gray8 half(5, 4), eighth(2, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) *half.At(x, y) = uint8_t(10 * y + x + 1);
    *eighth.At(0, 0) = 100, *eighth.At(1, 0) = 101, *eighth.At(0, 1) = 110, *eighth.At(1, 1) = 111;
    Settings settings;
    settings.mPyramidImages[1] = &half.view;
    settings.mPyramidImages[3] = &eighth.view;
    SRegion region{};
    ProcessParameters parameters(&settings, &region, {}, nullptr, 0);
    CImgOpLocalToneMappingV8 op;

    // Factor 2, tile (left 2, top 0), offsets (6, 4): x0 = -2, y0 = -2.
    Gray16 map(9, 8);
    op.ConstructLumaMap_PyramidInput(nullptr, &map.view, &parameters, SRegion{0, 2, 9, 8}, 6, 4, 2);
    auto expected = [](int col, int row) {
        return 256 * (10 * std::clamp(row, 0, 3) + std::clamp(col, 0, 4) + 1);
    };
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 9; ++j) ASSERT_EQ(*map.At(j, i), expected(j - 2, i - 2)) << j << "," << i;

    // Factor 8 reads the eighth level: tile (left 20, top 9), no offsets.
    Gray16 coarse(3, 2);
    op.ConstructLumaMap_PyramidInput(nullptr, &coarse.view, &parameters, SRegion{9, 20, 3, 2}, 0, 0, 8);
    EXPECT_EQ(*coarse.At(0, 0), 256 * 111);  // (20 / 8, 9 / 8) = (2, 1), clamped to (1, 1)
    EXPECT_EQ(*coarse.At(2, 1), 256 * 111);
}

// The base follows a strong edge and smooths fine texture: a 2-stop step
// (8192 in log units) with +-96 of texture on both sides.
TEST(LocalToneMapping, GuidedFilterKeepsEdgesAndSmoothsTexture) {
    const int W = 96, H = 40, border = 16, radius = 6;
    Gray16 guide(W, H), p(W, H), w1(W, H), w2(W, H), w3(W, H), x(W, H);
    for (int y = 0; y < H; ++y)
        for (int c = 0; c < W; ++c)
            *guide.At(c, y) = uint16_t((c < W / 2 ? 30000 : 38192) + (((c + y) % 2) ? 96 : -96));
    p.samples = guide.samples;
    const SRegion inner{border, border, W - 2 * border, H - 2 * border};
    for (CImageBuffer* image : {&guide.view, &p.view, &w1.view, &w2.view, &w3.view, &x.view})
        image->SetInnerRegion(inner);
    Settings settings;
    CImgOpLocalToneMappingV8 op;
    op.SetParameters(&settings);
    op.GuidedFilter_16u(&guide.view, &p.view, &w1.view, &w2.view, &w3.view, &x.view, radius, 1843);
    EXPECT_EQ(guide.view.GetInnerRegion(), inner);  // regions restored
    EXPECT_EQ(w1.view.GetInnerRegion(), inner);
    const int y = H / 2;
    // Far from the edge the texture shrinks around its mean. (It does not
    // vanish: at +-96 the 16-bit variance is lost in truncation, and the
    // mean absolute residual, which bounds it, keeps about half.)
    const struct {
        int column, level;
    } flats[] = {{border + 2, 30000}, {W - border - 4, 38192}};
    for (const auto& f : flats) {
        const int a = *p.At(f.column, y), b = *p.At(f.column + 1, y);
        EXPECT_NEAR((a + b) / 2.0, f.level, 8.0) << f.column;
        EXPECT_LT(std::abs(a - b) / 2, 72) << f.column;
    }
    // Next to the edge the step survives almost whole.
    EXPECT_LT(*p.At(W / 2 - 1, y), 30000 + 1200);
    EXPECT_GT(*p.At(W / 2, y), 38192 - 1200);
}

// Samples of a gain map larger than T1's region go to T1's even places only
// as far as T1's storage reaches. T1 and T2 here are exactly 16 x 14 with
// inner regions {2, 2, 12, 10}: a map of 8 x 7 has its last column and row
// outside that storage (column 7 would land at 16, row 6 at 14). Flat
// samples 1.5 and centred kernels, worked by hand: the row pass gives 0.9 x
// at inner column 0 (its left neighbour is border) and 1.5 elsewhere (column
// 11 still finds the sample at 12, in T1's border); the column pass gives
// 0.9 x at rows 0 and 8 and 0.5 x at row 9, whose lower sample row lies
// outside T2's region and stays 0.
TEST(LocalToneMapping, UpsamplingStaysInsideItsStorage) {
    Gray32f g(16, 14, 1.5f), t1(16, 14, 9.0f), t2(16, 14, 9.0f);
    g.view.SetInnerRegion(2, 2, 8, 7);
    t1.view.SetInnerRegion(2, 2, 12, 10);
    t2.view.SetInnerRegion(2, 2, 12, 10);
    Settings settings;
    CImgOpLocalToneMappingV8 op;
    op.SetParameters(&settings);
    ASSERT_TRUE(op.IsCentredKernel());
    op.UpsampleGainMap(&g.view, &t1.view, &t2.view);
    ASSERT_EQ(g.view.GetInnerRegion(), (SRegion{2, 2, 12, 10}));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const float row = x == 0 ? 0.9f : 1.0f;
            const float col = (y == 0 || y == 8) ? 0.9f : (y == 9 ? 0.5f : 1.0f);
            ASSERT_NEAR(*reinterpret_cast<float*>(g.view.GetInnerTopLeft(x, y)), 1.5f * row * col, 1e-5f)
                << x << "," << y;
        }
}

// Without the levels it needs, or with too little scratch memory, the
// destination keeps what it held, the text says why and the tile is marked
// as not finished, so the run fails.
TEST(LocalToneMapping, FailuresLeaveTheDestinationAndFailTheTile) {
    const int W = 40, H = 24;
    Rgb16 src = SceneImage(W, H);
    struct Case {
        const char* name;
        float scale;
        bool half, eighth;
        int64_t extraScratch;
        const char* text;
    } cases[] = {
        {"no half-size level", 1.0f, false, true, 0, "LocaltoneMappingV8 : missing pyramid buffer"},
        {"no eighth-size level", 1.0f, true, false, 0, "LocaltoneMappingV8 : missing pyramid buffer"},
        {"scratch one byte short", 1.0f, true, true, -1, "LocaltoneMappingV8 : out of mem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.mScale = c.scale;
        settings.mShadowRecovery = 60.0f;
        FlatPyramid pyramid(W, H, 150);
        pyramid.Attach(settings);
        if (!c.half) settings.mPyramidImages[1] = nullptr;
        if (!c.eighth) settings.mPyramidImages[3] = nullptr;
        CImgOpLocalToneMappingV8 op;
        op.SetParameters(&settings);
        Rgb16 dst(W, H, 77);
        bool failed = false;
        EXPECT_EQ(RunTile(op, settings, src, dst, SRegion{0, 0, W, H}, c.extraScratch, &failed), c.text);
        EXPECT_TRUE(failed);
        for (uint16_t sample : dst.samples) ASSERT_EQ(sample, 77);
    }
}

// Radii below 16 never read the eighth-size level.
TEST(LocalToneMapping, SmallRadiiNeedOnlyTheHalfSizeLevel) {
    const int W = 40, H = 24;
    Rgb16 src(W, H, 20000);
    Settings settings;
    settings.mScale = 0.05f;  // R = 10
    settings.mShadowRecovery = 100.0f;
    settings.mFilmCurve.clear();
    FlatPyramid pyramid(W, H, 224);
    pyramid.Attach(settings);
    settings.mPyramidImages[3] = nullptr;
    CImgOpLocalToneMappingV8 op;
    op.SetParameters(&settings);
    ASSERT_EQ(op.GetBaseRadius(), 10);
    Rgb16 dst(W, H);
    EXPECT_EQ(RunWhole(op, settings, src, dst), "");
    EXPECT_NEAR(dst.At(W / 2, H / 2)[0], 20000 * 1.1892, 40);
}

TEST(LocalToneMapping, CountsStageEightThroughTheTiler) {
    const int W = 20, H = 12;
    Rgb16 src = SceneImage(W, H);
    Pyramid pyramid(src);
    Settings settings;
    settings.mScale = 0.1f;
    settings.mHighlightRecovery = 40.0f;
    pyramid.Attach(settings);
    CImgOpLocalToneMappingV8 op;
    op.SetParameters(&settings);
    HistogramMap requested;
    requested[HistogramStageLocalToneMapping] = std::make_shared<ICEHistogram>(32);
    std::vector<uint8_t> scratch(op.GetScratchSize(W, H, 0, 0));
    SRegion region{0, 0, W, H};
    ProcessParameters parameters(&settings, &region, op.ExtractReuestedHistogram(requested), scratch.data(),
                                 scratch.size());
    Rgb16 dst(W, H);
    op.Run_tiled(src.view, dst.view, &parameters);
    const auto& histogram = parameters.mHistograms.at(HistogramStageLocalToneMapping);
    uint64_t total = 0;
    for (uint32_t bin = 0; bin < histogram->GetBins(); ++bin) total += histogram->GetCount(0, bin);
    EXPECT_EQ(total, uint64_t(W) * H);
}

// Tiles of any size and origin, odd ones included, give the bits of one
// whole tile, for radii that use the coarse guide (192, 20), only the fine
// one (10), none (0), and the half-pixel kernels. The chain's own tiling
// (256 x 256 through Run_tiled) is one of them.
TEST(LocalToneMapping, TilingDoesNotChangeTheResult) {
    const int W = 300, H = 270;
    Rgb16 src = SceneImage(W, H);
    Pyramid pyramid(src);
    struct Case {
        float scale;
        bool monochrome;
        float shadow, highlight;
    } cases[] = {
        {1.0f, false, 80.0f, 60.0f},
        {0.1f, false, 100.0f, 0.0f},
        {0.05f, false, 0.0f, 100.0f},
        {0.004f, false, 50.0f, 50.0f},
        {0.5f, true, 70.0f, 30.0f},
    };
    struct Tiling {
        int firstWidth, firstHeight, width, height;
    } tilings[] = {{13, 5, 61, 47}, {7, 3, 256, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " monochrome " << c.monochrome);
        Settings settings;
        settings.mScale = c.scale;
        settings.mMonochrome = c.monochrome;
        settings.mShadowRecovery = c.shadow;
        settings.mHighlightRecovery = c.highlight;
        pyramid.Attach(settings);
        CImgOpLocalToneMappingV8 op;
        op.SetParameters(&settings);
        Rgb16 whole(W, H);
        ASSERT_EQ(RunWhole(op, settings, src, whole), "");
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
        // The chain's tiler, with scratch for its largest tile.
        uint64_t bytes = 0;
        for (int l = 0; l < 8; ++l) bytes = std::max(bytes, op.GetScratchSize(256, 256, l, l));
        std::vector<uint8_t> scratch(bytes);
        SRegion region{0, 0, W, H};
        ProcessParameters parameters(&settings, &region, {}, scratch.data(), scratch.size());
        Rgb16 chained(W, H);
        op.Run_tiled(src.view, chained.view, &parameters);
        ASSERT_EQ(chained.samples, whole.samples);
    }
}

// The guided filter's coefficients against the integer arithmetic they
// stand for (unsigned 32-bit, wrapping variance, exact integer quotient),
// on both vector copies, over random means and residuals and the extremes.
TEST(LocalToneMapping, CoefficientsMatchIntegerArithmetic) {
    const int N = 4096;
    Gray16 meanI(N, 1), residual(N, 1), meanI2(N, 1);
    uint32_t state = 99;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return uint16_t(state >> 16);
    };
    for (int k = 0; k < N; ++k) {
        *meanI.At(k, 0) = next();
        *residual.At(k, 0) = next();
        // Around the square's top half, where the variance is small or wraps.
        const uint32_t m = *meanI.At(k, 0);
        *meanI2.At(k, 0) = uint16_t(std::min<uint32_t>(65535, ((m * m) >> 16) + (next() % 64)) - (k % 3));
    }
    const uint16_t extremes[][3] = {{0, 0, 0}, {65535, 65535, 65535}, {0, 65535, 65535}, {65535, 65535, 0},
                                    {1, 65535, 0},  {256, 1, 1}};
    for (int k = 0; k < 6; ++k) {
        *meanI.At(k, 0) = extremes[k][0];
        *residual.At(k, 0) = extremes[k][1];
        *meanI2.At(k, 0) = extremes[k][2];
    }
    CImgOpLocalToneMappingV8 op;
    for (int e : {1, 51, 207}) {
        std::vector<uint16_t> a(N), b(N);
        for (int k = 0; k < N; ++k) {
            const uint32_t m = *meanI.At(k, 0);
            const uint32_t var = (uint32_t(*meanI2.At(k, 0)) << 16) - m * m;
            const uint32_t v = std::min(var, uint32_t(*residual.At(k, 0)) << 15);
            uint32_t f = v / (uint32_t(e) + (v >> 16));
            f += f >> 3;
            a[k] = uint16_t(std::min(f, 65535u));
            b[k] = uint16_t((m * (65536u - a[k])) >> 16);
        }
        for (bool avx2 : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "e " << e << " avx2 " << avx2);
            Gray16 r(N, 1), m2(N, 1);
            r.samples = residual.samples;  // same size: the views stay on the storage
            m2.samples = meanI2.samples;
            ICPP::detail::UseAvx2ForTesting(avx2);
            op.CalculateLocalCoefficients(&meanI.view, &r.view, &m2.view, e);
            ICPP::detail::UseAvx2ForTesting(true);
            EXPECT_EQ(r.samples, a);
            EXPECT_EQ(m2.samples, b);
        }
    }
}

// The baseline and AVX2 copies give the same bits through the whole
// operation (on a machine without AVX2 both runs take the baseline).
TEST(LocalToneMapping, VectorCopiesAgree) {
    const int W = 300, H = 64;  // rows longer than one chunk of 256 pixels
    Rgb16 src = SceneImage(W, H);
    Pyramid pyramid(src);
    Settings settings;
    settings.mScale = 0.5f;
    settings.mShadowRecovery = 90.0f;
    settings.mHighlightRecovery = 70.0f;
    pyramid.Attach(settings);
    CImgOpLocalToneMappingV8 op;
    op.SetParameters(&settings);
    Rgb16 wide(W, H), baseline(W, H);
    RunWhole(op, settings, src, wide);
    ICPP::detail::UseAvx2ForTesting(false);
    RunWhole(op, settings, src, baseline);
    ICPP::detail::UseAvx2ForTesting(true);
    ASSERT_NE(wide.samples, src.samples);
    EXPECT_EQ(wide.samples, baseline.samples);
}

}  // namespace
