// Bayer black subtraction: worked values for black levels at, below and
// above the samples, a negative level that lifts samples to the top of the
// range, the tiled run with the stage-2 histogram counted from the output,
// and a tile left alone without settings. Images are exactly as large as
// their rectangles, so a read or write outside fails under AddressSanitizer.
#include "engine/ops/bayer/ImgOpBayerBlackSubtract.h"

#include "engine/foundation/ICPPTestImage.h"
#include "engine/foundation/Settings.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Nv::IC;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

struct Case {
    const char* name;
    int32_t black;
    uint16_t in;
    uint16_t out;
};

const Case kCases[] = {
    {"BelowBlackGoesToZero", 1000, 900, 0},
    {"AtBlackIsZero", 1000, 1000, 0},
    {"JustAbove", 1000, 1001, 1},
    {"SaturatedKeepsTheRest", 1000, 65535, 64535},
    {"ZeroBlackChangesNothing", 0, 12345, 12345},
    {"FullScaleBlackClearsAll", 65535, 65535, 0},
    {"NegativeBlackLifts", -100, 400, 500},
    {"NegativeBlackStopsAtTheTop", -100, 65500, 65535},
};

class BlackSubtractValues : public ::testing::TestWithParam<Case> {};

TEST_P(BlackSubtractValues, EverySampleOfTheTile) {
    const Case& c = GetParam();
    Settings settings;
    settings.mBlackLevel = c.black;
    SRegion region{};
    ProcessParameters parameters(&settings, &region, {}, nullptr, 0);
    TestImage source(6, 4, ePixelFormat_Bayer16), destination(6, 4, ePixelFormat_Bayer16);
    source.FillWhole<uint16_t>([&] { return c.in; });
    CImgOpBayerBlackSubtract op;
    op.Run(*source.get(), *destination.get(), &parameters);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(destination.At<uint16_t>(x, y), c.out) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Levels, BlackSubtractValues, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BayerBlackSubtract, Description) {
    CImgOpBayerBlackSubtract op;
    EXPECT_EQ(op.GetName(), "BayerBlackSubtract");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_Bayer16);
    EXPECT_EQ(op.GetOperationalHistogram(), HistogramStageBayerBlackSubtract);
    EXPECT_FALSE(op.OutputsInSrc());
    int h = -1, v = -1;
    op.GetPadding(h, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(op.GetMiniTileSize().width, 64);
}

// A 130 x 70 band (tiles clipped on the right and bottom) with padding in
// the source only: every inner sample is shifted, nothing around it is
// written, and the stage-2 histogram counts the output quads.
TEST(BayerBlackSubtract, TiledBandAndStageHistogram) {
    const int w = 130, h = 70;
    Settings settings;
    settings.mBlackLevel = 256;
    auto requested = std::make_shared<ICEHistogram>(512);
    CImgOpBayerBlackSubtract op;
    HistogramMap mine = op.ExtractReuestedHistogram({{HistogramStageBayerBlackSubtract, requested}});
    ASSERT_EQ(mine.size(), 1u);
    SRegion region{};
    ProcessParameters parameters(&settings, &region, mine, nullptr, 0);

    TestImage source(w, h, ePixelFormat_Bayer16, Margins::All(3));
    TestImage destination(w, h, ePixelFormat_Bayer16, Margins::All(1));
    source.FillWhole<uint16_t>([] { return uint16_t(7); });  // the margin: below black
    // Samples of 256 + 128 x (x % 4): after subtraction 0, 128, 256, 384,
    // which fall into bins 0, 1, 2 and 3 of 512 (bin = trunc(v x 512 / 65535),
    // each a hair above the whole number).
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) source.At<uint16_t>(x, y) = uint16_t(256 + 128 * (x % 4));
    destination.FillWhole<uint16_t>([] { return uint16_t(0xBEEF); });

    op.Run_tiled(*source.get(), *destination.get(), &parameters);

    for (int y = -1; y <= h; ++y)
        for (int x = -1; x <= w; ++x) {
            const bool inner = x >= 0 && x < w && y >= 0 && y < h;
            ASSERT_EQ(destination.At<uint16_t>(x, y), inner ? uint16_t(128 * (x % 4)) : uint16_t(0xBEEF))
                << x << "," << y;
        }
    // Quads: even columns x % 4 in {0, 2}, odd columns {1, 3}; 65 x 35 quads.
    const ICEHistogram& counted = *parameters.mHistograms.at(HistogramStageBayerBlackSubtract);
    const uint32_t quads = 65 * 35;
    // Channel 0 (even row, even column): x % 4 = 0 -> bin 0 (33 columns), 2 -> bin 2 (32).
    EXPECT_EQ(counted.GetCount(0, 0), 33u * 35u);
    EXPECT_EQ(counted.GetCount(0, 2), 32u * 35u);
    // Channel 1 (even row, odd column): 1 -> bin 1 (33), 3 -> bin 3 (32).
    EXPECT_EQ(counted.GetCount(1, 1), 33u * 35u);
    EXPECT_EQ(counted.GetCount(1, 3), 32u * 35u);
    uint32_t total = 0;
    for (uint32_t b = 0; b < 512; ++b) total += counted.GetCount(3, b);
    EXPECT_EQ(total, quads);
}

TEST(BayerBlackSubtract, InPlace) {
    Settings settings;
    settings.mBlackLevel = 100;
    SRegion region{};
    ProcessParameters parameters(&settings, &region, {}, nullptr, 0);
    TestImage image(70, 9, ePixelFormat_Bayer16);
    image.FillWhole<uint16_t>([] { return uint16_t(150); });
    CImgOpBayerBlackSubtract op;
    op.Run_tiled(*image.get(), *image.get(), &parameters);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 70; ++x) ASSERT_EQ(image.At<uint16_t>(x, y), 50);
}

TEST(BayerBlackSubtract, WithoutSettingsTheTileStays) {
    SRegion region{};
    ProcessParameters parameters(nullptr, &region, {}, nullptr, 0);
    TestImage source(4, 2, ePixelFormat_Bayer16), destination(4, 2, ePixelFormat_Bayer16);
    source.FillWhole<uint16_t>([] { return uint16_t(500); });
    destination.FillWhole<uint16_t>([] { return uint16_t(9); });
    CImgOpBayerBlackSubtract op;
    ostrel_test::StdoutCapture capture;
    op.Run(*source.get(), *destination.get(), &parameters);
    op.Run(*source.get(), *destination.get(), nullptr);
    EXPECT_NE(capture.Finish().find("BayerBlackSubtract"), std::string::npos);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(destination.At<uint16_t>(x, y), 9);
}

}  // namespace
