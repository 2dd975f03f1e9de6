// Raw clipping warning: hand-drawn masks for several warning counts, a tile
// at the very edge of a source without padding (neighbours beyond the
// storage do not count, nothing is read there), the warning switched off,
// independence of the tiling, and the image passing through unchanged.
// Sources and masks are exactly as large as their rectangles, so a read or
// write outside fails under AddressSanitizer.
#include "engine/ops/bayer/ImgOpClipWarning.h"

#include "engine/foundation/ICPPTestImage.h"
#include "engine/foundation/Settings.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Nv::IC;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

constexpr uint16_t S = 65535;

// A Bayer source and an overlay mask of the same layout, drawn and read as
// rows of characters: 'S' a saturated sample, '.' one just below saturation;
// in masks '8' a mark, '.' a 0.
struct Scene {
    Scene(int w, int h, Margins m) : source(w, h, ePixelFormat_Bayer16, m), mask(w, h, ePixelFormat_Gray8, m) {
        source.FillWhole<uint16_t>([] { return uint16_t(1000); });
        mask.FillWhole<uint8_t>([] { return uint8_t(0x77); });
        settings.mClipWarning = 0;
        parameters.mOverlayMask.SetReference(mask.get(), true);
    }
    void Draw(const std::vector<std::string>& rows) {
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                source.At<uint16_t>(int(x), int(y)) = rows[y][x] == 'S' ? S : uint16_t(S - 1);
    }
    std::vector<std::string> Mask() {
        std::vector<std::string> rows;
        for (int y = 0; y < source->GetInnerHeight(); ++y) {
            std::string row;
            for (int x = 0; x < source->GetInnerWidth(); ++x) {
                const uint8_t v = mask.At<uint8_t>(x, y);
                row += v == 8 ? '8' : v == 0 ? '.' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }
    TestImage source, mask;
    Settings settings;
    SRegion region{};
    ProcessParameters parameters{&settings, &region, {}, nullptr, 0};
};

struct Case {
    const char* name;
    int32_t count;
    std::vector<std::string> samples, expected;
};

const Case kCases[] = {
    {"CountZeroMarksEveryNeighbour", 0,
     {"......", ".SS...", "......", "......", "....S.", "......"},
     {"8888..", "8888..", "8888..", "...888", "...888", "...888"}},
    {"CountOneNeedsTwo", 1,
     {"......", ".SS...", "......", "......", "....S.", "......"},
     {".88...", ".88...", ".88...", "......", "......", "......"}},
    {"CountFiveNeedsSix", 5,
     {"......", ".SSS..", ".SSS..", ".SSS..", "......", "......"},
     {"......", "..8...", ".888..", "..8...", "......", "......"}},
    {"CountEightNeedsAllNine", 8,
     {"......", ".SSS..", ".SSS..", ".SSS..", "......", "......"},
     {"......", "......", "..8...", "......", "......", "......"}},
    {"CountNineNeverMarks", 9,
     {"SSSSSS", "SSSSSS", "SSSSSS", "SSSSSS", "SSSSSS", "SSSSSS"},
     {"......", "......", "......", "......", "......", "......"}},
    {"NegativeCountClears", -1,
     {"SSSSSS", "SSSSSS", "SSSSSS", "SSSSSS", "SSSSSS", "SSSSSS"},
     {"......", "......", "......", "......", "......", "......"}},
    {"SamplesJustBelowSaturationDoNotCount", 0,
     {"......", "......", "......", "......", "......", "......"},
     {"......", "......", "......", "......", "......", "......"}},
};

class ClipWarningMasks : public ::testing::TestWithParam<Case> {};

// Inner 6 x 6 with two samples of border just below saturation: the tile
// starts near the source's edge, which does not matter as long as samples
// exist there.
TEST_P(ClipWarningMasks, HandDrawn) {
    const Case& c = GetParam();
    Scene scene(6, 6, Margins::All(2));
    scene.source.FillWhole<uint16_t>([] { return uint16_t(65534); });
    scene.Draw(c.samples);
    scene.settings.mClipWarning = c.count;
    CImgOpClipWarning op;
    op.Run_tiled(*scene.source.get(), *scene.source.get(), &scene.parameters);
    EXPECT_EQ(scene.Mask(), c.expected);
    // Mask pixels outside the tile stay as they were.
    for (int y = -2; y < 8; ++y)
        for (int x = -2; x < 8; ++x)
            if (x < 0 || y < 0 || x >= 6 || y >= 6) {
                ASSERT_EQ(scene.mask.At<uint8_t>(x, y), 0x77) << x << "," << y;
            }
}

INSTANTIATE_TEST_SUITE_P(Counts, ClipWarningMasks, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A source without any padding: the tile starts at the first row and column
// and ends at the last. Neighbours beyond the storage simply do not exist,
// so the corners are marked from the samples that do.
TEST(ClipWarning, SourceWithoutPaddingMarksUpToItsEdges) {
    Scene scene(5, 4, Margins{});
    scene.Draw({"S....", ".....", ".....", "....S"});
    CImgOpClipWarning op;
    op.Run_tiled(*scene.source.get(), *scene.source.get(), &scene.parameters);
    EXPECT_EQ(scene.Mask(), (std::vector<std::string>{"88...", "88...", "...88", "...88"}));

    // All saturated, count 4: a corner has four samples inside the storage
    // (not enough), an edge pixel six, an inner pixel nine.
    scene.settings.mClipWarning = 4;
    scene.Draw({"SSSSS", "SSSSS", "SSSSS", "SSSSS"});
    op.Run_tiled(*scene.source.get(), *scene.source.get(), &scene.parameters);
    EXPECT_EQ(scene.Mask(), (std::vector<std::string>{".888.", "88888", "88888", ".888."}));
}

TEST(ClipWarning, OneColumnAndOneRowImages) {
    Scene column(1, 5, Margins{});
    column.Draw({".", ".", "S", ".", "."});
    CImgOpClipWarning op;
    op.Run_tiled(*column.source.get(), *column.source.get(), &column.parameters);
    EXPECT_EQ(column.Mask(), (std::vector<std::string>{".", "8", "8", "8", "."}));

    Scene row(5, 1, Margins{});
    row.Draw({"S...S"});
    op.Run_tiled(*row.source.get(), *row.source.get(), &row.parameters);
    EXPECT_EQ(row.Mask(), (std::vector<std::string>{"88.88"}));
}

// The same band marked with the base's 64 x 64 tiles, as one tile, and as
// two bands split at an odd row, gives the same mask; the image itself is
// not changed.
TEST(ClipWarning, MaskDoesNotDependOnTheTiling) {
    const int w = 150, h = 101;
    std::mt19937 rng(7);
    Scene tiled(w, h, Margins::All(1)), whole(w, h, Margins::All(1)), banded(w, h, Margins::All(1));
    std::vector<uint16_t> samples(tiled.source.Bytes() / 2);
    for (uint16_t& s : samples) s = std::bernoulli_distribution(0.3)(rng) ? S : uint16_t(rng() & 0xFFFF);
    for (Scene* s : {&tiled, &whole, &banded}) {
        std::memcpy(s->source.Raw(), samples.data(), s->source.Bytes());
        s->settings.mClipWarning = 2;
    }
    CImgOpClipWarning op;
    op.Run_tiled(*tiled.source.get(), *tiled.source.get(), &tiled.parameters);
    op.Run(*whole.source.get(), *whole.source.get(), &whole.parameters);
    for (auto [top, rows] : {std::pair{0, 37}, std::pair{37, h - 37}}) {
        CImageBuffer& src = *banded.source.get();
        const SRegion saved = src.GetInnerRegion();
        src.SetInnerRegion(1, 1 + top, w, rows);
        op.Run_tiled(src, src, &banded.parameters);
        src.SetInnerRegion(saved);
    }
    const std::vector<std::string> expected = whole.Mask();
    EXPECT_EQ(tiled.Mask(), expected);
    EXPECT_EQ(banded.Mask(), expected);
    int marks = 0;
    for (const std::string& row : expected) marks += int(std::count(row.begin(), row.end(), '8'));
    EXPECT_GT(marks, 0);
    EXPECT_LT(marks, w * h);
    EXPECT_EQ(std::memcmp(tiled.source.Raw(), samples.data(), tiled.source.Bytes()), 0);
}

TEST(ClipWarning, Description) {
    CImgOpClipWarning op;
    EXPECT_EQ(op.GetName(), "ClipWarning");
    EXPECT_TRUE(op.OutputsInSrc());
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_Bayer16);
    EXPECT_EQ(op.GetOperationalHistogram(), HistogramStageOutput);
    int h = -1, v = -1;
    op.GetPadding(h, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
}

// A mask smaller than the tile is reported and left alone; a run without a
// mask has nothing to mark; a run without settings is reported.
TEST(ClipWarning, MissingOrShortMask) {
    Scene scene(6, 6, Margins{});
    scene.Draw({"SSSSSS"});
    TestImage small(4, 4, ePixelFormat_Gray8);
    small.FillWhole<uint8_t>([] { return uint8_t(0x55); });
    scene.parameters.mOverlayMask = CImageBuffer();
    scene.parameters.mOverlayMask.SetReference(small.get(), true);
    CImgOpClipWarning op;
    ostrel_test::StdoutCapture capture;
    op.Run(*scene.source.get(), *scene.source.get(), &scene.parameters);
    const std::string printed = capture.Finish();
    EXPECT_NE(printed.find("ClipWarning"), std::string::npos);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(small.At<uint8_t>(x, y), 0x55);

    scene.parameters.mOverlayMask = CImageBuffer();
    op.Run(*scene.source.get(), *scene.source.get(), &scene.parameters);  // nothing to write into

    ostrel_test::StdoutCapture second;
    SRegion region{};
    ProcessParameters noSettings(nullptr, &region, {}, nullptr, 0);
    op.Run(*scene.source.get(), *scene.source.get(), &noSettings);
    EXPECT_NE(second.Finish().find("ClipWarning"), std::string::npos);
}

}  // namespace
