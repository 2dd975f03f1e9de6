// Decimated Bayer proxy: the reduction numbers per scale, flat fields and
// small hand-drawn mosaics collapsed by the 2 x 2, 3 x 3 and decimated
// kernels (values worked by hand), the edge rules, the clip mark at the
// output scale, the green image, independence of tiles and bands, the
// failure paths, and the single-pass form. Every image is exactly as large
// as its rectangle, so a read or write outside fails under AddressSanitizer.
#include "engine/ops/bayer/ImgOpCreateBaseProxy.h"

#include "engine/foundation/ICPPTestImage.h"
#include "engine/foundation/RequiredLines.h"
#include "engine/foundation/Settings.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Nv::IC;
using icpptest::TestImage;

namespace {

// A proxy run on an exact-size mosaic: source, destination, overlay mask
// and (optionally) green image, with the parameters a runner would pass.
struct ProxyRun {
    ProxyRun(int sw, int sh, int dw, int dh, float scale, int greenRows = 0)
        : source(sw, sh, ePixelFormat_Bayer16),
          destination(dw, dh, ePixelFormat_RGB16),
          mask(dw, dh, ePixelFormat_Gray8),
          green(sw, greenRows > 0 ? greenRows : 1, ePixelFormat_Gray16),
          region{0, 0, sw, sh},
          scratch(size_t(1) << 22) {
        settings.mScale = scale;
        parameters.mOverlayMask.SetReference(mask.get(), true);
        if (greenRows > 0) parameters.mSecondImage.SetReference(green.get(), true);
        mask.FillWhole<uint8_t>([] { return uint8_t(0x77); });
        destination.FillWhole<uint16_t>([] { return uint16_t(0x5555); });
        green.FillWhole<uint16_t>([] { return uint16_t(0xABCD); });
    }
    // The 2 x 2 pattern with one value per colour.
    void FillFlat(uint16_t red, uint16_t green1, uint16_t blue) {
        for (int y = 0; y < source->GetHeight(); ++y)
            for (int x = 0; x < source->GetWidth(); ++x)
                source.At<uint16_t>(x, y) = (y & 1) == 0 ? ((x & 1) == 0 ? red : green1) : ((x & 1) == 0 ? green1 : blue);
    }
    void FillRandom(uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> v(0, 65535);
        // One sample in 50 saturated, so that the clip marks vary.
        source.FillWhole<uint16_t>([&] { return rng() % 50 == 0 ? uint16_t(65535) : uint16_t(v(rng)); });
    }
    void Run() { op.Run(*source.get(), *destination.get(), &parameters); }
    uint16_t Out(int x, int y, int c) { return destination.At<uint16_t>(x, y, c); }

    CImgOpCreateBaseProxy op;
    TestImage source, destination, mask, green;
    Settings settings;
    SRegion region;
    std::vector<uint8_t> scratch;
    ProcessParameters parameters{&settings, &region, {}, scratch.data(), scratch.size()};
};

}  // namespace

TEST(ImgOpCreateBaseProxy, Interface) {
    CImgOpCreateBaseProxy op;
    EXPECT_EQ(op.GetName(), "CreateBaseProxy");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
    EXPECT_EQ(op.GetOperationalHistogram(), HistogramStageBaseProxy);
    EXPECT_EQ(op.GetMiniTileSize(), (SRegion{0, 0, 0, 128}));
    EXPECT_EQ(op.UpdateSrcROI(SRegion{1, 2, 3, 4}, SRegion{5, 6, 7, 8}), (SRegion{5, 6, 7, 8}));
    EXPECT_EQ(op.GetSrcROI(SRegion{1, 2, 3, 4}), (SRegion{1, 2, 3, 4}));
    EXPECT_FALSE(op.OutputsInSrc());
}

// n = trunc(1 / scale); d = 1 up to n = 3, n / 2 up to 15, then 8, 12, 16;
// e = 2, 3, or 2 d.
TEST(ImgOpCreateBaseProxy, FactorsPerScale) {
    struct Case {
        float scale;
        int n, d, e;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.5f, 2, 1, 2},       {0.3f, 3, 1, 3},        {0.25f, 4, 2, 4},      {0.1875f, 5, 2, 4},
        {0.15625f, 6, 3, 6},   {0.125f, 8, 4, 8},      {0.1f, 9, 4, 8},       {0.0625f, 16, 8, 16},
        {0.046875f, 21, 8, 16}, {0.0390625f, 25, 12, 24}, {0.03125f, 32, 16, 32}, {0.001f, 999, 16, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(CImgOpCreateBaseProxy::GetDecimationFactor(c.scale), c.d);
        const auto f = CImgOpCreateBaseProxy::GetScalingFactors(c.scale);
        EXPECT_EQ(f.n, c.n);
        EXPECT_EQ(f.decimation, c.d);
        EXPECT_EQ(f.block, c.e);
    }
    for (float s : {0.0f, -0.5f, nan}) EXPECT_EQ(CImgOpCreateBaseProxy::GetDecimationFactor(s), 1);
    // The engine's decimated decoding follows the same rule at every scale.
    for (int k = 1; k <= 4000; ++k) {
        const float s = 0.5f / float(k) * 1.37f;
        ASSERT_EQ(CImgOpCreateBaseProxy::GetDecimationFactor(s), GetDecimationFactor(s)) << s;
    }
}

// Red 1000, greens 2000, blue 3000, black 100, gains 2, 1, 1.5: the kernels
// give (1000, 2000, 3000) before the levels, so red (1000 - 100) x 2048 >> 10
// = 1800, green 1900, blue 2900 x 1536 >> 10 = 4350. With r = 1 the
// resampling copies; at scale 0.3 (r = 72817 / 65536) each pass turns v into
// ((v x 1137 >> 10) x 58983 + 0x8000) >> 16: 1800 -> 1798 -> 1796,
// 1900 -> 1898 -> 1896, 4350 -> 4347 -> 4343.
TEST(ImgOpCreateBaseProxy, FlatFieldGivesWhiteBalancedFlatProxy) {
    struct Case {
        float scale;
        int sw, sh;
        uint16_t r, g, b;
    };
    const Case cases[] = {
        {0.5f, 20, 16, 1800, 1900, 4350},     // X2
        {0.3f, 30, 30, 1796, 1896, 4343},     // X3, r = 1.111
        {0.25f, 32, 24, 1800, 1900, 4350},    // decimated N = 4
        {0.125f, 64, 48, 1800, 1900, 4350},   // N = 8
        {0.03125f, 256, 96, 1800, 1900, 4350}, // N = 32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const int dw = int(float(c.sw) * c.scale), dh = int(float(c.sh) * c.scale);
        ProxyRun run(c.sw, c.sh, dw, dh, c.scale);
        run.FillFlat(1000, 2000, 3000);
        run.settings.mBlackLevel = 100;
        run.settings.mWhiteBalance[0] = 2.0f;
        run.settings.mWhiteBalance[2] = 1.5f;
        run.Run();
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                ASSERT_EQ(run.Out(x, y, 0), c.r) << x << "," << y;
                ASSERT_EQ(run.Out(x, y, 1), c.g) << x << "," << y;
                ASSERT_EQ(run.Out(x, y, 2), c.b) << x << "," << y;
            }
    }
}

// Gains of 64 and more and a negative black level stay exact: red 10 at gain
// 100 with black -50 is (10 + 50) x 102400 >> 10 = 6000, green 700 + 50 at
// gain 100 saturates, blue 3000 + 50 at gain 0.5 is 1525.
TEST(ImgOpCreateBaseProxy, LevelsBeyondTheUsualRange) {
    struct Case {
        float scale;
        uint16_t r, g, b;
    };
    // At scale 0.3 the resampler's two passes ((v x 1137 >> 10) x 58983 +
    // 0x8000) >> 16 take 6000 to 5991, 65535 to 65445 and 1525 to 1523.
    const Case cases[] = {{0.5f, 6000, 65535, 1525}, {0.25f, 6000, 65535, 1525}, {0.3f, 5991, 65445, 1523}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        ProxyRun run(36, 36, 9, 9, c.scale);
        run.FillFlat(10, 700, 3000);
        run.settings.mBlackLevel = -50;
        run.settings.mWhiteBalance[0] = 100.0f;
        run.settings.mWhiteBalance[1] = 100.0f;
        run.settings.mWhiteBalance[2] = 0.5f;
        run.Run();
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                ASSERT_EQ(run.Out(x, y, 0), c.r) << x << "," << y;
                ASSERT_EQ(run.Out(x, y, 1), c.g) << x << "," << y;
                ASSERT_EQ(run.Out(x, y, 2), c.b) << x << "," << y;
            }
    }
}

// Scale 0.5 on a 4 x 4 mosaic: every tap of the 25:3:3:1 blends, with the
// edge rules (row -1 reads row 1, taps past the last row or column fold onto
// the last one of the same colour).
TEST(ImgOpCreateBaseProxy, QuadCollapseBlendsTowardTheCentre) {
    ProxyRun run(4, 4, 2, 2, 0.5f);
    const uint16_t mosaic[4][4] = {
        {1000, 100, 2000, 500},   // R G R G
        {300, 800, 700, 1600},    // G B G B
        {3000, 900, 4000, 1300},
        {1100, 2400, 1500, 3200},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) run.source.At<uint16_t>(x, y) = mosaic[y][x];
    run.Run();
    // (0,0): red (25*1000 + 3*2000 + 3*3000 + 4000) >> 5 = 1375, green
    //   (100 + 300) / 2, blue (7*800 + 800) >> 3 (row -1 is row 1).
    // (1,0): red (7*2000 + 4000) >> 3 = 2250, green (500 + 700) / 2, blue
    //   (25*1600 + 3*800 + 3*1600 + 800) >> 5 = 1500.
    // (0,1): red (25*3000 + 3*4000 + 3*3000 + 4000) >> 5 = 3125 (row 4 is
    //   row 2), green (900 + 1100) / 2, blue (7*2400 + 800) >> 3 = 2200.
    // (1,1): red 4000, green (1300 + 1500) / 2, blue (25*3200 + 3*2400 +
    //   3*1600 + 800) >> 5 = 2900.
    const uint16_t expected[2][2][3] = {{{1375, 200, 800}, {2250, 600, 1500}}, {{3125, 1000, 2200}, {4000, 1400, 2900}}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(run.Out(x, y, c), expected[y][x][c]) << x << "," << y << "," << c;
}

// Scale 0.3: every channel estimated at the centre of its 3 x 3 block by a
// filter on its own colour plane; the block centres alternate Bayer sites.
// Samples are 10 x row + column + 1000 for every colour (a linear ramp), so
// each filter (symmetric about the centre) returns the centre's ramp value
// wherever all its taps lie inside; blocks 0 and 1 of a row fold their taps
// two columns to the left onto the centre column, which moves red or blue to
// the right by a known amount.
TEST(ImgOpCreateBaseProxy, ThreeByThreeEstimatesAtTheBlockCentre) {
    const float scale = 0.3f;  // n = 3, e = 3
    ProxyRun run(21, 21, 6, 6, scale);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) run.source.At<uint16_t>(x, y) = uint16_t(1000 + 10 * y + x);

    // Collapse directly (r = 1 onto a 4 x 4 collapsed image) to see the
    // kernel's own values.
    TestImage collapsed(4, 4, ePixelFormat_RGB16), cmask(4, 4, ePixelFormat_Gray8);
    CImageBuffer region;
    region.SetReference(run.source.get(), false);
    region.SetInnerRegion(0, 0, 21, 21);
    CImgOpCreateBaseProxy::BayerCollapseX3(region, *collapsed.get(), *cmask.get(), &run.settings);
    auto ramp = [](int y, int x) { return 1000 + 10 * y + x; };
    // Block (X, Y) of rows 3Y..3Y+2 has its centre at (3X + 1, 3Y + 1).
    // Row 0 uses row -1 = row 1 (mirror), so block row 0 is exact only where
    // the filter does not reach row -1 with an odd weight pattern: check
    // block rows 1 .. 3 (centre rows 4, 7, 10).
    for (int Y = 1; Y < 4; ++Y)
        for (int X = 2; X < 4; ++X) {
            const int cy = 3 * Y + 1, cx = 3 * X + 1;
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(collapsed.At<uint16_t>(X, Y, c), ramp(cy, cx)) << X << "," << Y << "," << c;
        }
    // Block X = 1 (centre column 4) in centre row 4 is a red site. Red:
    // rows 2, 4, 6 weighted 1, 2, 1 of columns 2, 4, 6 weighted 1, 2, 1,
    // column 2 folded onto 4, so each row gives 4 s(r, 4) + 2 with s(r, 4) =
    // 1004 + 10 r: (4 x 1024 + 2) + 2 (4 x 1044 + 2) + (4 x 1064 + 2) = 16712,
    // >> 4 = 1044 (1044.5 truncated).
    EXPECT_EQ(collapsed.At<uint16_t>(1, 1, 0), 1044);
    // Blue at that red site: the four diagonal blues (rows 3, 5; columns 3,
    // 5) have the centre's ramp value 1044.
    EXPECT_EQ(collapsed.At<uint16_t>(1, 1, 2), 1044);
    // Block X = 1 in centre row 7 (odd): a green site in a blue row. Blue:
    // columns 3 and 5 of rows 5, 7, 9 weighted 1, 4, 1 -> centre value 1074.
    // Red: rows 6 and 8 of columns 2, 4, 6 weighted 1, 4, 1, with column 2
    // folded onto 4: per row 5 c4 + c6 = 6 c4 + 2 -> (6 (1064 + 1084) + 4) / 12
    // = 12892 / 12 = 1074 (truncated from 1074.3).
    EXPECT_EQ(collapsed.At<uint16_t>(1, 2, 0), 1074);
    EXPECT_EQ(collapsed.At<uint16_t>(1, 2, 2), 1074);
}

// Scale 0.25 (N = 4): only rows 0, 1 and 4, 5 are read. Greens of the first
// row 1000, of the second 1400: green = 4800 / 4 = 1200; red moves half a row
// down the green gradient: kr = trunc(gG x 16384 / gR) and red = mean +
// kr x 800 / 65536, blue = mean - kb x 800 / 65536.
TEST(ImgOpCreateBaseProxy, DecimatedKernelCentresAlongTheGreenGradient) {
    struct Case {
        float gainRed, gainBlue;
        uint16_t red, green, blue;
    };
    // Gains 1: kr = kb = 16384, correction 200: red 3000 + 200, blue 600 -
    // 200. Gains 2 and 0.5 (green 1): kr = 8192, red 3000 + 100 = 3100, x 2 =
    // 6200; kb = 32768, blue 600 - 400 = 200, x 0.5 = 100.
    const Case cases[] = {{1.0f, 1.0f, 3200, 1200, 400}, {2.0f, 0.5f, 6200, 1200, 100}};
    for (const Case& c : cases) {
        ProxyRun run(8, 8, 2, 2, 0.25f);
        run.settings.mWhiteBalance[0] = c.gainRed;
        run.settings.mWhiteBalance[2] = c.gainBlue;
        run.settings.mClipWarning = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                uint16_t v = 65535;  // rows the decoder skips: never read
                if ((y & 3) == 0) v = (x & 1) == 0 ? 3000 : 1000;
                if ((y & 3) == 1) v = (x & 1) == 0 ? 1400 : 600;
                run.source.At<uint16_t>(x, y) = v;
            }
        run.Run();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                EXPECT_EQ(run.Out(x, y, 0), c.red);
                EXPECT_EQ(run.Out(x, y, 1), c.green);
                EXPECT_EQ(run.Out(x, y, 2), c.blue);
                EXPECT_EQ(run.mask.At<uint8_t>(x, y), 0) << "skipped rows must not count";
            }
    }
}

// Past the source, the decimated kernels repeat the last whole block and row
// pair, and the green image holds one green per source column for every
// decoded row pair (second row's at even columns, first row's at odd ones),
// its writes kept inside the image.
TEST(ImgOpCreateBaseProxy, DecimatedEdgesAndGreenImage) {
    // 10 x 9 source at scale 0.25: whole blocks at columns 0 and 4 (8, 9 are
    // no whole block), whole row pairs at rows 0 and 4 (the last whole pair
    // is (8 - 2) / 4 = 1); the green image has 9 / 4 = 2 rows.
    ProxyRun run(10, 9, 4, 4, 0.25f, 2);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 10; ++x) run.source.At<uint16_t>(x, y) = uint16_t(100 * y + x);
    run.Run();
    // Columns 2 and 3 repeat block 1; rows 2 and 3 repeat pair 1.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 4; ++y) {
            EXPECT_EQ(run.Out(2, y, c), run.Out(1, y, c));
            EXPECT_EQ(run.Out(3, y, c), run.Out(1, y, c));
        }
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(run.Out(x, 2, c), run.Out(x, 1, c));
            EXPECT_EQ(run.Out(x, 3, c), run.Out(x, 1, c));
        }
    // Block (1, 1): rows 4, 5, columns 4..7. Red 4 x 0.5 (404 + 406) = 405,
    // greens 405 + 407 and 504 + 506: green 1822 / 4 = 455; red + (16384 x
    // (1010 - 812)) / 65536 = 405 + 49 = 454 (198 / 4 = 49.5 truncated);
    // blue (505 + 507) / 2 - 49 = 457.
    EXPECT_EQ(run.Out(1, 1, 0), 454);
    EXPECT_EQ(run.Out(1, 1, 1), 455);
    EXPECT_EQ(run.Out(1, 1, 2), 457);
    // Green rows: row k from pair 4 k; columns 8, 9 repeat block 1's values
    // at their own positions (columns 8, 9 take block 1's k = 0, 1).
    for (int k = 0; k < 2; ++k)
        for (int x = 0; x < 10; ++x) {
            const int bx = x < 8 ? x : 4 + (x - 8);
            const int row = 4 * k + ((bx & 1) == 0 ? 1 : 0);
            EXPECT_EQ(run.green.At<uint16_t>(x, k), 100 * row + bx) << x << "," << k;
        }
}

// The overlay mask at the output scale.
TEST(ImgOpCreateBaseProxy, ClipMarks) {
    struct Case {
        const char* name;
        float scale;
        int sw, sh, dw, dh;
        int32_t count;
        std::vector<std::pair<int, int>> saturated;  // (x, y) in the source
        std::vector<std::string> expected;           // '8' mark, '.' 0
    };
    const Case cases[] = {
        {"Off", 0.5f, 8, 4, 4, 2, -1, {{0, 0}, {1, 1}, {5, 2}}, {"....", "...."}},
        {"OneInAQuad", 0.5f, 8, 4, 4, 2, 0, {{3, 2}}, {"....", ".8.."}},
        {"TwoNeededForCountOne", 0.5f, 8, 4, 4, 2, 1, {{3, 2}, {0, 0}, {1, 0}}, {"8...", "...."}},
        {"CountAboveTheQuad", 0.5f, 8, 4, 4, 2, 5, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {"....", "...."}},
        // N = 4: 1 of the 8 samples read, estimated 1 x 2 = 2 > 1.
        {"DecimatedEstimate", 0.25f, 16, 8, 4, 2, 1, {{9, 4}}, {"....", "..8."}},
        {"DecimatedEstimateNotAbove", 0.25f, 16, 8, 4, 2, 2, {{9, 4}}, {"....", "...."}},
        {"DecimatedSkippedRow", 0.25f, 16, 8, 4, 2, 0, {{9, 6}}, {"....", "...."}},
        // Scale 0.2 (r = 1.25): mask pixel 3 takes collapsed column
        // (0x8000 + 3 x 81919) >> 16 = 4, the block of source columns 16..19.
        {"AtTheOutputScale", 0.2f, 24, 8, 4, 1, 0, {{17, 1}}, {"...8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyRun run(c.sw, c.sh, c.dw, c.dh, c.scale);
        run.FillFlat(1000, 1000, 1000);
        run.settings.mClipWarning = c.count;
        for (auto [x, y] : c.saturated) run.source.At<uint16_t>(x, y) = 65535;
        run.Run();
        for (int y = 0; y < c.dh; ++y) {
            std::string row;
            for (int x = 0; x < c.dw; ++x) {
                const uint8_t v = run.mask.At<uint8_t>(x, y);
                row += v == 8 ? '8' : v == 0 ? '.' : '?';
            }
            EXPECT_EQ(row, c.expected[size_t(y)]) << "row " << y;
        }
    }
}

// A destination reaching past what the source holds: collapsed columns and
// rows beyond the source take the last samples of their colour, so the
// columns past the source agree with each other and with the last column's
// red and green.
TEST(ImgOpCreateBaseProxy, DestinationPastTheSourceStaysInside) {
    ProxyRun run(6, 6, 5, 5, 0.5f);
    run.FillRandom(7);
    run.settings.mClipWarning = 0;
    run.Run();
    for (int y = 0; y < 5; ++y)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(run.Out(4, y, c), run.Out(3, y, c));
    for (int y = 0; y < 5; ++y)
        for (int c = 0; c < 2; ++c) EXPECT_EQ(run.Out(3, y, c), run.Out(2, y, c));
    for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(run.Out(x, 4, c), run.Out(x, 3, c));
}

// One tile over the whole output and the runner's way (bands of any height,
// each cut into 128-row tiles) give the same bits: image, mask and green
// image.
TEST(ImgOpCreateBaseProxy, TilesAndBandsDoNotChangeTheResult) {
    struct Case {
        float scale;
        int sw, sh, dw;
        std::vector<int> bands;
    };
    const Case cases[] = {
        {0.5f, 96, 300, 48, {1, 7, 64, 150}},      // r = 1
        {0.3f, 90, 500, 27, {5, 13, 129, 150}},    // r = 1.111
        {0.2f, 100, 600, 20, {3, 17, 100}},        // N = 4, r = 1.25
        {0.1f, 120, 800, 12, {9, 30, 41}},         // N = 8, r = 1.25
        {0.03f, 200, 2400, 6, {5, 11, 72}},        // N = 32, r = 1.04
        {0.004f, 64, 8400, 1, {5, 7}},             // N = 32, r = 7.8: two passes per 33-row tile
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const auto f = CImgOpCreateBaseProxy::GetScalingFactors(c.scale);
        const int dh = int(float(c.sh) * c.scale), greenRows = c.sh / (2 * f.decimation);
        ProxyRun whole(c.sw, c.sh, c.dw, dh, c.scale, greenRows);
        whole.FillRandom(11);
        whole.settings.mClipWarning = 2;
        whole.Run();
        for (int band : c.bands) {
            SCOPED_TRACE(band);
            ProxyRun tiled(c.sw, c.sh, c.dw, dh, c.scale, greenRows);
            tiled.FillRandom(11);
            tiled.settings.mClipWarning = 2;
            for (int top = 0; top < dh; top += band) {
                const int rows = std::min(band, dh - top);
                // The runner hands the source with the band's output region
                // as its inner region, the destination likewise.
                CImageBuffer src, dst;
                src.SetReference(tiled.source.get(), false);
                src.SetInnerRegion(0, top, c.dw, rows);
                dst.SetReference(tiled.destination.get(), false);
                dst.SetInnerRegion(0, top, c.dw, rows);
                tiled.region = SRegion{0, 0, c.sw, c.sh};
                tiled.op.Run_tiled(src, dst, &tiled.parameters);
            }
            ASSERT_EQ(std::memcmp(tiled.destination.Raw(), whole.destination.Raw(), whole.destination.Bytes()), 0);
            ASSERT_EQ(std::memcmp(tiled.mask.Raw(), whole.mask.Raw(), whole.mask.Bytes()), 0);
            if (f.decimation > 1) {
                ASSERT_EQ(std::memcmp(tiled.green.Raw(), whole.green.Raw(), whole.green.Bytes()), 0);
                // With r near 1 the output covers the frame down to its last
                // whole row pair, so every green row is written.
                if (c.scale > 0.01f) {
                    EXPECT_NE(whole.green.At<uint16_t>(0, greenRows - 1), 0xABCD);
                }
            }
        }
    }
}

// Bands on worker threads at once, each task with its own parameters and
// scratch, sharing the mask and the green image as the runner does.
TEST(ImgOpCreateBaseProxy, BandsOnWorkerThreads) {
    const float scale = 0.2f;  // N = 4, r = 1.25: tiles share green rows
    const int sw = 160, sh = 640, dw = 32, dh = 128, greenRows = sh / 4, bands = 5;
    ProxyRun whole(sw, sh, dw, dh, scale, greenRows), threaded(sw, sh, dw, dh, scale, greenRows);
    for (ProxyRun* run : {&whole, &threaded}) {
        run->FillRandom(21);
        run->settings.mClipWarning = 1;
    }
    whole.Run();
    std::vector<std::thread> workers;
    for (int k = 0; k < bands; ++k) {
        workers.emplace_back([&, k] {
            const int top = k * dh / bands, rows = (k + 1) * dh / bands - top;
            SRegion region{0, 0, sw, sh};
            std::vector<uint8_t> scratch(size_t(1) << 20);
            ProcessParameters parameters(&threaded.settings, &region, {}, scratch.data(), scratch.size());
            parameters.mOverlayMask.SetReference(threaded.mask.get(), true);
            parameters.mSecondImage.SetReference(threaded.green.get(), true);
            CImageBuffer src, dst;
            src.SetReference(threaded.source.get(), false);
            src.SetInnerRegion(0, top, dw, rows);
            dst.SetReference(threaded.destination.get(), false);
            dst.SetInnerRegion(0, top, dw, rows);
            threaded.op.Run_tiled(src, dst, &parameters);
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(std::memcmp(threaded.destination.Raw(), whole.destination.Raw(), whole.destination.Bytes()), 0);
    EXPECT_EQ(std::memcmp(threaded.mask.Raw(), whole.mask.Raw(), whole.mask.Bytes()), 0);
    EXPECT_EQ(std::memcmp(threaded.green.Raw(), whole.green.Raw(), whole.green.Bytes()), 0);
}

TEST(ImgOpCreateBaseProxy, StageFiveHistogramCountsTheOutput) {
    ProxyRun run(16, 16, 8, 8, 0.5f);
    run.FillFlat(1000, 1000, 1000);
    auto histogram = std::make_shared<ICEHistogram>(256);
    HistogramMap requested{{HistogramStageBaseProxy, histogram}};
    HistogramMap mine = run.op.ExtractReuestedHistogram(requested);
    ASSERT_EQ(mine.count(HistogramStageBaseProxy), 1u);
    ProcessParameters parameters(&run.settings, &run.region, mine, run.scratch.data(), run.scratch.size());
    CImageBuffer src;
    src.SetReference(run.source.get(), false);
    src.SetInnerRegion(0, 0, 8, 8);
    run.op.Run_tiled(src, *run.destination.get(), &parameters);
    uint64_t total = 0;
    for (uint32_t b = 0; b < 256; ++b) total += parameters.mHistograms[HistogramStageBaseProxy]->GetCount(0, b);
    EXPECT_EQ(total, 64u);
}

TEST(ImgOpCreateBaseProxy, FailuresAreReported) {
    // Scratch too small: the line, a black tile, the mask as the count left
    // it, and the tile marked as not finished (the black tile is no result).
    {
        ProxyRun run(16, 16, 8, 8, 0.5f);
        run.FillFlat(1000, 1000, 1000);
        run.parameters.mScratchSize = 100;
        ostrel_test::StdoutCapture out;
        run.Run();
        EXPECT_EQ(out.Finish(), "CImgOpCreateBaseProxy:: out of memory\n");
        EXPECT_TRUE(run.parameters.HasFailed());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                for (int c = 0; c < 3; ++c) ASSERT_EQ(run.Out(x, y, c), 0);
                ASSERT_EQ(run.mask.At<uint8_t>(x, y), 0);  // count -1 cleared it
            }
    }
    // Scales the proxy does not serve: notice, tile untouched.
    for (float scale : {0.6f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        ProxyRun run(16, 16, 8, 8, scale);
        ostrel_test::StdoutCapture out;
        run.Run();
        EXPECT_NE(out.Finish().find("outside"), std::string::npos);
        EXPECT_TRUE(run.parameters.HasFailed());
        EXPECT_EQ(run.Out(3, 3, 1), 0x5555);
        EXPECT_EQ(run.mask.At<uint8_t>(3, 3), 0x77);
    }
    // Without settings: notice, tile untouched.
    {
        ProxyRun run(16, 16, 8, 8, 0.5f);
        ProcessParameters none(nullptr, &run.region, {}, run.scratch.data(), run.scratch.size());
        ostrel_test::StdoutCapture out;
        run.op.Run(*run.source.get(), *run.destination.get(), &none);
        EXPECT_FALSE(out.Finish().empty());
        EXPECT_TRUE(none.HasFailed());
        EXPECT_EQ(run.Out(0, 0, 0), 0x5555);
    }
}

// The single-pass form: flat field onto half and quarter sizes, a
// monochrome sensor's mean of four, and its clip marks.
TEST(ImgOpCreateBaseProxy, ClassicSinglePass) {
    for (int dw : {4, 2}) {
        ProxyRun run(8, 8, dw, dw, 0.5f);
        run.FillFlat(1000, 2000, 3000);
        run.settings.mBlackLevel = 100;
        run.settings.mWhiteBalance[0] = 2.0f;
        run.settings.mWhiteBalance[2] = 1.5f;
        run.settings.mClipWarning = 0;
        run.source.At<uint16_t>(0, 0) = 65535;
        run.op.Run_Classic(*run.source.get(), *run.destination.get(), &run.parameters);
        EXPECT_EQ(run.Out(dw - 1, dw - 1, 0), 1800);
        EXPECT_EQ(run.Out(dw - 1, dw - 1, 1), 1900);
        EXPECT_EQ(run.Out(dw - 1, dw - 1, 2), 4350);
        EXPECT_EQ(run.mask.At<uint8_t>(0, 0), 8);
        EXPECT_EQ(run.mask.At<uint8_t>(dw - 1, dw - 1), 0);
    }
    ProxyRun mono(8, 8, 4, 4, 0.5f);
    mono.FillFlat(1000, 2000, 3000);
    mono.settings.mMonochrome = true;
    mono.op.Run_Classic(*mono.source.get(), *mono.destination.get(), &mono.parameters);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(mono.Out(1, 2, c), 2000);  // (1000 + 2 x 2000 + 3000) / 4
}
