// Focus masking: the brightness-weight table and its first fill, the
// high-frequency marker (flat input, a low-contrast sharp edge against the
// same contrast spread over 48 columns, tiling, padding and memory
// failures), the focus mask's area resampling (hand-worked values and a
// double-precision area-average reference), its threshold and overlay bit,
// and its independence of bands. Images are exactly as large as their
// rectangles, so a read or write outside fails under AddressSanitizer.
#include "engine/ops/bayer/ImgOpFindHighFreq.h"
#include "engine/ops/bayer/ImgOpFocusMask.h"

#include "engine/foundation/ICPPTestImage.h"
#include "engine/foundation/Settings.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Nv::IC;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

// A grey source tile of w x h with the marker's 42 x 3 padding, its marker
// destination and the parameters a runner would pass.
struct MarkerRun {
    MarkerRun(int w, int h)
        : source(w, h, ePixelFormat_Gray16, Margins{42, 3, 42, 3}),
          marker(w, h, ePixelFormat_Gray16),
          scratch(size_t(1) << 20) {
        marker.FillWhole<uint16_t>([] { return uint16_t(0x5555); });
    }
    // Every row of the whole source (padding included) from column values;
    // column x of the function is the tile's column (negative in the left
    // padding).
    void FillColumns(const std::function<uint16_t(int)>& value) {
        for (int y = 0; y < source.WholeHeight(); ++y)
            for (int x = 0; x < source.WholeWidth(); ++x) source.Whole<uint16_t>(x, y) = value(x - 42);
    }
    void Run(CImgOpFindHighFreq& op) { op.Run_tiled(*source.get(), *marker.get(), &parameters); }

    TestImage source, marker;
    Settings settings;
    SRegion region{};
    std::vector<uint8_t> scratch;
    ProcessParameters parameters{&settings, &region, {}, scratch.data(), scratch.size()};
};

// A focus image, its 8-bit destination band and the overlay mask.
struct MaskRun {
    MaskRun(int sw, int sh, int dw, int dh, float scale)
        : source(sw, sh, ePixelFormat_Gray16), destination(dw, dh, ePixelFormat_Gray8), mask(dw, dh, ePixelFormat_Gray8),
          scratch(size_t(1) << 16) {
        settings.mScale = scale;
        parameters.mOverlayMask.SetReference(mask.get(), true);
        destination.FillWhole<uint8_t>([] { return uint8_t(0xEE); });
        mask.FillWhole<uint8_t>([] { return uint8_t(0x08); });
    }
    void Run() { op.Run(*source.get(), *destination.get(), &parameters); }

    CImgOpFocusMask op;
    TestImage source, destination, mask;
    Settings settings;
    SRegion region{};
    std::vector<uint8_t> scratch;
    ProcessParameters parameters{&settings, &region, {}, scratch.data(), scratch.size()};
};

// The exact area average of the source over an output pixel's box (columns
// x / scale .. (x + 1) / scale, rows y G .. (y + 1) G), the source extended
// by its last column and row.
double ReferenceAverage(TestImage& source, int x, int y, double inverse, double rowStep) {
    const int w = source->GetWidth(), h = source->GetHeight();
    auto overlap = [](double a0, double a1, int c) { return std::max(0.0, std::min(a1, c + 1.0) - std::max(a0, double(c))); };
    const double x0 = x * inverse, x1 = x0 + inverse, y0 = y * rowStep, y1 = y0 + rowStep;
    double sum = 0.0;
    for (int r = int(std::floor(y0)); r < int(std::ceil(y1)); ++r)
        for (int c = int(std::floor(x0)); c < int(std::ceil(x1)); ++c)
            sum += overlap(x0, x1, c) * overlap(y0, y1, r) * source.At<uint16_t>(std::min(c, w - 1), std::min(r, h - 1));
    return sum / (inverse * rowStep);
}

}  // namespace

// Kept first: in a fresh process this is the table's first fill, raced by
// several constructions at once.
TEST(FindHighFreq, FirstConstructionOnManyThreadsFillsTheTableOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back([] { CImgOpFindHighFreq op; });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(CImgOpFindHighFreq::hasComputedLUT);
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(CImgOpFindHighFreq::LUTvalues[i], LUTvalue(i)) << i;
}

TEST(FindHighFreq, WeightTable) {
    CImgOpFindHighFreq op;
    const std::pair<int, int32_t> entries[] = {{0, 25},     {1, 24},     {1000, 21},  {5000, 11},  {10000, 6},
                                               {20000, 3},  {32767, 2},  {34311, 2},  {34312, 1},  {65535, 1}};
    for (auto [i, v] : entries) EXPECT_EQ(CImgOpFindHighFreq::LUTvalues[i], v) << i;
    // 25 only at 0; never below 1; never rising.
    for (int i = 1; i < 65536; ++i) {
        ASSERT_LT(CImgOpFindHighFreq::LUTvalues[i], 25);
        ASSERT_GE(CImgOpFindHighFreq::LUTvalues[i], 1);
        ASSERT_LE(CImgOpFindHighFreq::LUTvalues[i], CImgOpFindHighFreq::LUTvalues[i - 1]);
    }
}

TEST(FindHighFreq, Interface) {
    CImgOpFindHighFreq op;
    int h = 0, v = 0;
    op.GetPadding(h, v);
    EXPECT_EQ(h, 42);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(op.GetName(), "FindHighFreq");
    EXPECT_EQ(op.GetMiniTileSize(), (SRegion{0, 0, 1024, 1024}));
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_Gray16);
    EXPECT_EQ(op.GetSrcROI(SRegion{10, 50, 100, 20}), (SRegion{7, 8, 184, 26}));
}

TEST(FindHighFreq, FlatTileGivesZero) {
    for (uint16_t level : {uint16_t(0), uint16_t(777), uint16_t(65535)}) {
        MarkerRun run(40, 6);
        run.FillColumns([&](int) { return level; });
        CImgOpFindHighFreq op;
        run.Run(op);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_EQ(run.marker.At<uint16_t>(x, y), 0) << level;
    }
}

// A step of 1200 at level 20000 (halved: 10000 to 10600) at column 64, and
// the same rise spread over columns 160 .. 208.
//   Sharp: the 3 x 3 means of the halved step are 10000, 10200, 10400, 10600,
//   so the gradient is 200 at columns 62, 63, 64 and 0 elsewhere; the means
//   of 16 lie in 10000 .. 10600 (weight 6) and their range stays below 800,
//   so the divisor is 200: ((200 x 6) >> 4 << 7) / 200 = 48. The Gaussian
//   (sigma 14.4, 49 taps, the central one 0.0303; the three taps at
//   distances 0 and 1 weigh 0.0908 together) turns that into 4 (4.36
//   truncated) around the edge.
//   Blurred: gradients 12 or 13 per column, ((12 x 6) >> 4 << 7) / 200 = 2,
//   smoothed to at most 2.
// So a focus threshold of 3 marks the sharp edge and not the blurred one.
TEST(FindHighFreq, SharpEdgeAgainstBlurredEdge) {
    MarkerRun run(256, 8);
    run.FillColumns([](int x) {
        if (x < 64) return uint16_t(20000);
        if (x < 160) return uint16_t(21200);
        if (x < 208) return uint16_t(21200 + 25 * (x - 160));
        return uint16_t(22400);
    });
    CImgOpFindHighFreq op;
    run.Run(op);
    for (int y = 0; y < 8; ++y) {
        for (int x = 61; x <= 65; ++x) ASSERT_EQ(run.marker.At<uint16_t>(x, y), 4) << x << "," << y;
        for (int x = 0; x < 30; ++x) ASSERT_EQ(run.marker.At<uint16_t>(x, y), 0) << x;
        for (int x = 140; x < 256; ++x) ASSERT_LE(run.marker.At<uint16_t>(x, y), 2) << x;
    }

    // The focus mask at scale 0.5 (G = 1): column k averages marker columns
    // 2k, 2k + 1.
    MaskRun mask(256, 8, 128, 8, 0.5f);
    std::memcpy(mask.source.Raw(), run.marker.Raw(), run.marker.Bytes());
    mask.settings.mFocusThreshold = 3;
    mask.Run();
    for (int y = 0; y < 8; ++y) {
        for (int k = 30; k <= 32; ++k) EXPECT_EQ(mask.mask.At<uint8_t>(k, y), 0x18) << k;
        for (int k = 0; k < 15; ++k) EXPECT_EQ(mask.mask.At<uint8_t>(k, y), 0x08) << k;
        for (int k = 45; k < 128; ++k) EXPECT_EQ(mask.mask.At<uint8_t>(k, y), 0x08) << k;
    }
}

TEST(FindHighFreq, TilesDoNotChangeTheMarker) {
    struct SmallTiles : CImgOpFindHighFreq {
        SRegion GetMiniTileSize() override { return SRegion{0, 0, 37, 11}; }
    };
    MarkerRun whole(150, 40), tiled(150, 40);
    std::mt19937 rng(3);
    std::vector<uint16_t> texture(size_t(whole.source.WholeWidth()) * size_t(whole.source.WholeHeight()));
    // Smooth random texture: brightness varies slowly, detail varies fast.
    for (size_t i = 0; i < texture.size(); ++i)
        texture[i] = uint16_t(8000 + (i % 97) * 300 + rng() % 4000);
    std::memcpy(whole.source.Raw(), texture.data(), whole.source.Bytes());
    std::memcpy(tiled.source.Raw(), texture.data(), tiled.source.Bytes());
    CImgOpFindHighFreq op;
    SmallTiles small;
    whole.Run(op);
    tiled.Run(small);
    EXPECT_EQ(std::memcmp(whole.marker.Raw(), tiled.marker.Raw(), whole.marker.Bytes()), 0);
    uint32_t nonzero = 0;
    for (int x = 0; x < 150; ++x) nonzero += whole.marker.At<uint16_t>(x, 20) != 0;
    EXPECT_GT(nonzero, 100u);
}

TEST(FindHighFreq, FailuresLeaveTheTile) {
    CImgOpFindHighFreq op;
    // Scratch for three of the four images: (40 + 84) x 2 = 248 -> 256-byte
    // rows, 12 rows = 3072 bytes each.
    {
        MarkerRun run(40, 6);
        run.FillColumns([](int x) { return uint16_t(30000 + x * 200); });
        run.parameters.mScratchSize = 3 * 3072;
        ostrel_test::StdoutCapture out;
        run.Run(op);
        EXPECT_EQ(out.Finish(), "CImgOpFindHighFreq: Out of memory \n");
        EXPECT_EQ(run.marker.At<uint16_t>(5, 5), 0x5555);
        EXPECT_TRUE(run.parameters.HasFailed());
        MarkerRun enough(40, 6);
        enough.FillColumns([](int x) { return uint16_t(30000 + x * 200); });
        enough.parameters.mScratchSize = 4 * 3072;
        enough.Run(op);
        EXPECT_NE(enough.marker.At<uint16_t>(5, 5), 0x5555);
        EXPECT_FALSE(enough.parameters.HasFailed());
    }
    // A source without its padding.
    {
        TestImage bare(40, 6, ePixelFormat_Gray16), marker(40, 6, ePixelFormat_Gray16);
        marker.FillWhole<uint16_t>([] { return uint16_t(0x5555); });
        Settings settings;
        std::vector<uint8_t> scratch(1 << 20);
        ProcessParameters parameters(&settings, nullptr, {}, scratch.data(), scratch.size());
        ostrel_test::StdoutCapture out;
        op.Run(*bare.get(), *marker.get(), &parameters);
        EXPECT_NE(out.Finish().find("padding"), std::string::npos);
        EXPECT_EQ(marker.At<uint16_t>(0, 0), 0x5555);
    }
}

TEST(FocusMask, Interface) {
    CImgOpFocusMask op;
    EXPECT_EQ(op.GetName(), "FocusMask");
    EXPECT_EQ(op.GetMiniTileSize(), (SRegion{0, 0, 0, 0}));
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_Gray8);
    int h = -1, v = -1;
    op.GetPadding(h, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
}

// Scale 0.5: G = 1, so output (k, y) = round((s(2k, y) + s(2k + 1, y)) / 2):
// ((sum x 1024 >> 10) x 32768 + 0x8000) >> 16.
TEST(FocusMask, HalvingByHand) {
    MaskRun run(8, 2, 4, 2, 0.5f);
    const uint16_t rows[2][8] = {{10, 20, 30, 41, 100, 101, 250, 255}, {0, 1, 7, 8, 300, 500, 65535, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) run.source.At<uint16_t>(x, y) = rows[y][x];
    run.Run();
    // 35.5 -> 36, 100.5 -> 101, 252.5 -> 253; 0.5 -> 1, 400 and 32767.5 are
    // stored as 255.
    const uint8_t expected[2][4] = {{15, 36, 101, 253}, {1, 8, 255, 255}};
    for (int y = 0; y < 2; ++y)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(run.destination.At<uint8_t>(k, y), expected[y][k]) << k << "," << y;
}

// Other scales against the exact area average. Each pass keeps the box sum
// in 1/1024 units, drops the fraction of sum / 1024 (a value times the step)
// and rounds after normalising, so a pass may come out up to 1 / step + 0.5
// below the exact mean and up to 0.5 above it; two passes add up.
TEST(FocusMask, AreaAverageAgainstReference) {
    struct Case {
        float scale;
        int block;  // e: rows of the frame per focus-image row
    };
    const Case cases[] = {
        {0.3f, 3},   // n = 3
        {0.25f, 4},  // n = 4, d = 2
        {0.2f, 4},   // 1 / 0.2f is just below 5: n = 4
        {0.1f, 8},   // 1 / 0.1f is just below 10: n = 9, d = 4
        {0.6f, 2},   // G = 0.83: boxes shorter than a row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const double inverse = 1.0 / double(c.scale);
        const double rowStep = inverse / c.block;
        const int dw = 9, dh = 7;
        MaskRun run(int(std::ceil(dw * inverse)) + 2, int(std::ceil(dh * rowStep)) + 2, dw, dh, c.scale);
        std::mt19937 rng(5);
        run.source.FillWhole<uint16_t>([&] { return uint16_t(rng() % 256); });
        run.Run();
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                const double ref = ReferenceAverage(run.source, x, y, inverse, rowStep);
                const double v = run.destination.At<uint8_t>(x, y);
                EXPECT_GE(v, ref - 1.0 / inverse - 1.0 / rowStep - 1.0) << x << "," << y;
                EXPECT_LE(v, ref + 1.0) << x << "," << y;
            }
    }
}

// The overlay bit: set where the 8-bit result reaches the threshold's low
// byte, other bits kept.
TEST(FocusMask, ThresholdSetsTheOverlayBit) {
    struct Case {
        int32_t threshold;
        std::vector<int> marked;  // output columns
    };
    // Outputs (scale 0.5, pairs averaged): 0, 19, 20, 21, 255, 255.
    const Case cases[] = {
        {0, {0, 1, 2, 3, 4, 5}},    // the default marks everything
        {20, {2, 3, 4, 5}},
        {0x114, {2, 3, 4, 5}},      // low byte 0x14 = 20
        {200, {4, 5}},              // 1000 is stored as 255 and still marked
        {256, {0, 1, 2, 3, 4, 5}},  // low byte 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        MaskRun run(12, 1, 6, 1, 0.5f);
        const uint16_t row[12] = {0, 0, 19, 19, 20, 20, 21, 21, 255, 255, 1000, 1000};
        for (int x = 0; x < 12; ++x) run.source.At<uint16_t>(x, 0) = row[x];
        run.settings.mFocusThreshold = c.threshold;
        run.Run();
        for (int k = 0; k < 6; ++k) {
            const bool marked = std::find(c.marked.begin(), c.marked.end(), k) != c.marked.end();
            EXPECT_EQ(run.mask.At<uint8_t>(k, 0), marked ? 0x18 : 0x08) << k;
        }
        EXPECT_EQ(run.destination.At<uint8_t>(5, 0), 255);
    }
}

// One band over the whole output and bands of any height give the same
// bits, the source is only read, and a band past what the source holds
// reads its last row and column.
TEST(FocusMask, BandsDoNotChangeTheResult) {
    for (float scale : {0.3f, 0.2f, 0.1f, 0.6f}) {
        SCOPED_TRACE(scale);
        const int dw = 23, dh = 19;
        MaskRun whole(80, 40, dw, dh, scale);
        std::mt19937 rng(9);
        whole.source.FillWhole<uint16_t>([&] { return uint16_t(rng() % 300); });
        std::vector<uint8_t> original(whole.source.Raw(), whole.source.Raw() + whole.source.Bytes());
        whole.settings.mFocusThreshold = 128;
        whole.Run();
        EXPECT_EQ(std::memcmp(whole.source.Raw(), original.data(), original.size()), 0);
        for (int band : {1, 4, 7}) {
            MaskRun banded(80, 40, dw, dh, scale);
            std::memcpy(banded.source.Raw(), original.data(), original.size());
            banded.settings.mFocusThreshold = 128;
            for (int top = 0; top < dh; top += band) {
                CImageBuffer src, dst;
                src.SetReference(banded.source.get(), false);
                src.SetInnerRegion(0, top, dw, std::min(band, dh - top));
                dst.SetReference(banded.destination.get(), false);
                dst.SetInnerRegion(0, top, dw, std::min(band, dh - top));
                banded.op.Run_tiled(src, dst, &banded.parameters);
            }
            EXPECT_EQ(std::memcmp(banded.destination.Raw(), whole.destination.Raw(), whole.destination.Bytes()), 0)
                << band;
            EXPECT_EQ(std::memcmp(banded.mask.Raw(), whole.mask.Raw(), whole.mask.Bytes()), 0) << band;
        }
    }
    // Scale 0.5 over a 20 x 6 source onto 15 x 10: columns 20 .. 29 and rows
    // 6 .. 9 lie past the source and take column 19 and row 5.
    MaskRun past(20, 6, 15, 10, 0.5f);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 20; ++x) past.source.At<uint16_t>(x, y) = uint16_t(10 * y + x);
    past.Run();
    EXPECT_EQ(past.destination.At<uint8_t>(14, 9), 69);
    EXPECT_EQ(past.destination.At<uint8_t>(9, 9), 69);   // (18 + 19) / 2 + 50 rounded up
    EXPECT_EQ(past.destination.At<uint8_t>(14, 2), 39);
}

TEST(FocusMask, FailuresLeaveTheBand) {
    {
        MaskRun run(16, 4, 8, 4, 0.5f);
        run.parameters.mScratchSize = 8;  // one ring row of 8 outputs needs 16 bytes
        ostrel_test::StdoutCapture out;
        run.Run();
        EXPECT_NE(out.Finish().find("out of memory"), std::string::npos);
        EXPECT_TRUE(run.parameters.HasFailed());
        EXPECT_EQ(run.destination.At<uint8_t>(0, 0), 0xEE);
        EXPECT_EQ(run.mask.At<uint8_t>(0, 0), 0x08);
    }
    for (float scale : {0.0f, -0.25f, 1.5f}) {
        MaskRun run(16, 4, 8, 4, scale);
        ostrel_test::StdoutCapture out;
        run.Run();
        EXPECT_NE(out.Finish().find("outside"), std::string::npos);
        EXPECT_EQ(run.destination.At<uint8_t>(3, 3), 0xEE);
    }
}
