// The Bayer and grey copies: regions inside the frame, margins mirrored on
// every side (pairs for the Bayer copy, single samples for the grey one),
// margins wider than the frame, tiles wholly outside it, and tiling.
#include "engine/ops/bayer/ImgOpCopy.h"

#include "engine/foundation/ICPPTestImage.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace Nv::IC;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

std::unique_ptr<CImageOperationBase> MakeCopy(EPixelFormat format) {
    if (format == ePixelFormat_Bayer16) return std::make_unique<CImgOpCopy<ePixelFormat_Bayer16>>();
    return std::make_unique<CImgOpCopy<ePixelFormat_Gray16>>();
}

// A frame of w x h whose sample (x, y) is value(x, y); no memory around it.
TestImage Frame(int w, int h, EPixelFormat format, int (*value)(int, int)) {
    TestImage img(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.At<uint16_t>(x, y) = uint16_t(value(x, y));
    return img;
}

// Copies `region` (frame coordinates, possibly reaching outside) into a
// destination exactly as large as the region.
std::vector<std::vector<int>> CopyRegion(CImageOperationBase& op, TestImage& frame, SRegion region) {
    frame->SetInnerRegion(region);
    TestImage dst(region.width, region.height, frame->GetPixelFormat());
    ProcessParameters params(nullptr, nullptr, {}, nullptr, 0);
    op.Run_tiled(*frame.get(), *dst.get(), &params);
    EXPECT_EQ(frame->GetInnerRegion(), region);
    std::vector<std::vector<int>> rows(size_t(region.height), std::vector<int>(size_t(region.width)));
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x) rows[size_t(y)][size_t(x)] = dst.At<uint16_t>(x, y);
    return rows;
}

int Row10To40(int x, int) { return 10 * (x + 1); }         // 10, 20, 30, 40, ...
int ColumnABCD(int, int y) { return 1 + y; }               // rows a = 1, b = 2, c = 3, d = 4
int Distinct(int x, int y) { return 100 * y + 10 * x; }

TEST(Copy, DescribesItself) {
    CImgOpCopy<ePixelFormat_Bayer16> bayer;
    CImgOpCopy<ePixelFormat_Gray16> grey;
    EXPECT_EQ(bayer.GetName(), "CopyBayer");
    EXPECT_EQ(grey.GetName(), "CopyGrey");
    EXPECT_EQ(bayer.GetOutputFormat(), ePixelFormat_Bayer16);
    EXPECT_EQ(grey.GetOutputFormat(), ePixelFormat_Gray16);
    const SRegion r{-4, -6, 30, 20};
    EXPECT_EQ(bayer.GetSrcROI(r), r);
    EXPECT_EQ(grey.GetSrcROI(r), r);
}

struct MarginCase {
    const char* name;
    EPixelFormat format;
    int frameW, frameH;
    int (*value)(int, int);
    SRegion region;
    std::vector<int> expected;  // the region's samples, row by row
};

TEST(Copy, MirrorsMarginsOnEverySide) {
    const auto B = ePixelFormat_Bayer16, G = ePixelFormat_Gray16;
    const MarginCase cases[] = {
        {"inside: copied unchanged", G, 4, 4, Distinct, {1, 1, 2, 2}, {110, 120, 210, 220}},
        {"grey left", G, 4, 1, Row10To40, {0, -2, 6, 1}, {30, 20, 10, 20, 30, 40}},
        {"bayer left", B, 4, 1, Row10To40, {0, -2, 6, 1}, {30, 40, 10, 20, 30, 40}},
        {"grey right", G, 4, 1, Row10To40, {0, 0, 6, 1}, {10, 20, 30, 40, 30, 20}},
        {"bayer right", B, 4, 1, Row10To40, {0, 0, 6, 1}, {10, 20, 30, 40, 30, 40}},
        {"grey bottom", G, 1, 4, ColumnABCD, {0, 0, 1, 6}, {1, 2, 3, 4, 3, 2}},
        {"bayer bottom", B, 1, 4, ColumnABCD, {0, 0, 1, 6}, {1, 2, 3, 4, 3, 4}},
        {"grey top", G, 1, 4, ColumnABCD, {-2, 0, 1, 6}, {3, 2, 1, 2, 3, 4}},
        {"bayer top", B, 1, 4, ColumnABCD, {-2, 0, 1, 6}, {3, 4, 1, 2, 3, 4}},
        // Corners take the mirrored row of the mirrored column.
        {"grey corner", G, 4, 4, Distinct, {-2, -2, 3, 3}, {220, 210, 200, 120, 110, 100, 20, 10, 0}},
        {"bayer corner", B, 4, 4, Distinct, {-2, -2, 3, 3}, {220, 230, 200, 320, 330, 300, 20, 30, 0}},
        {"bayer far corner", B, 4, 4, Distinct, {2, 2, 3, 3}, {220, 230, 220, 320, 330, 320, 220, 230, 220}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto op = MakeCopy(c.format);
        auto frame = Frame(c.frameW, c.frameH, c.format, c.value);
        const auto rows = CopyRegion(*op, frame, c.region);
        std::vector<int> flat;
        for (const auto& r : rows) flat.insert(flat.end(), r.begin(), r.end());
        EXPECT_EQ(flat, c.expected);
    }
}

// Odd margins of the Bayer copy (which the chains do not produce): the fill
// keeps each sample's pattern position, never overwrites a copied sample and
// never writes past the region. Row 10, 20, ..., 60.
TEST(Copy, BayerOddMarginsStayInTheMarginsAndKeepThePattern) {
    struct OddCase {
        const char* name;
        SRegion region;
        std::vector<int> expected;
    } cases[] = {
        // Columns -3, -2, -1 take 5, 2, 3 (odd takes 2 - x, even -x).
        {"left 3", {0, -3, 9, 1}, {60, 30, 40, 10, 20, 30, 40, 50, 60}},
        // Column 6 takes 4 (the last pair's first sample), 7 takes 5.
        {"right 1", {0, 3, 4, 1}, {40, 50, 60, 50}},
        {"right 3", {0, 3, 6, 1}, {40, 50, 60, 50, 60, 30}},
    };
    CImgOpCopy<ePixelFormat_Bayer16> op;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = Frame(6, 1, ePixelFormat_Bayer16, Row10To40);
        frame->SetInnerRegion(c.region);
        // A sentinel border around the destination shows any stray write.
        TestImage dst(c.region.width, 1, ePixelFormat_Bayer16, Margins::All(2));
        dst.FillWhole<uint16_t>([] { return uint16_t(0xBEEF); });
        ProcessParameters params(nullptr, nullptr, {}, nullptr, 0);
        op.Run_tiled(*frame.get(), *dst.get(), &params);
        for (int x = 0; x < c.region.width; ++x) EXPECT_EQ(dst.At<uint16_t>(x, 0), c.expected[size_t(x)]) << x;
        for (int x = -2; x < c.region.width + 2; ++x) {
            EXPECT_EQ(dst.At<uint16_t>(x, -1), 0xBEEF);
            EXPECT_EQ(dst.At<uint16_t>(x, 1), 0xBEEF);
        }
        EXPECT_EQ(dst.At<uint16_t>(-1, 0), 0xBEEF);
        EXPECT_EQ(dst.At<uint16_t>(c.region.width, 0), 0xBEEF);
    }
}

// Regions that the frame cannot mirror once: samples come from the frame at
// the mirrored coordinate limited to the frame (for the Bayer copy the
// nearest one with the same pattern position); a tile wholly below the frame
// mirrors like the rows of any other tile; an empty frame gives 0.
TEST(Copy, RegionsBeyondTheMirrorStayInsideTheFrame) {
    const auto B = ePixelFormat_Bayer16, G = ePixelFormat_Gray16;
    const MarginCase cases[] = {
        // Columns -10..-7 mirror to 10, 11, 8, 9 (Bayer) or 10..7 (grey), all
        // past the frame's last column 5: the Bayer copy takes 4 or 5 by
        // parity, the grey copy 5. A frame of two columns mirrors -1 to 1
        // and 2 to 0; -3, -2 and 3 are limited to 1, 1 and 0.
        {"bayer far left", B, 6, 1, Row10To40, {0, -10, 4, 1}, {50, 60, 50, 60}},
        {"grey far left", G, 6, 1, Row10To40, {0, -10, 4, 1}, {60, 60, 60, 60}},
        {"grey margin wider than the frame", G, 2, 1, Row10To40, {0, -3, 7, 1}, {20, 20, 20, 10, 20, 10, 10}},
        {"tile below the frame", G, 1, 4, ColumnABCD, {4, 0, 1, 2}, {3, 2}},
        {"bayer tile below the frame", B, 1, 4, ColumnABCD, {4, 0, 1, 3}, {3, 4, 1}},
        {"bayer frame of one column", B, 1, 1, Row10To40, {0, -2, 4, 1}, {10, 10, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto op = MakeCopy(c.format);
        auto frame = Frame(c.frameW, c.frameH, c.format, c.value);
        const auto rows = CopyRegion(*op, frame, c.region);
        std::vector<int> flat;
        for (const auto& r : rows) flat.insert(flat.end(), r.begin(), r.end());
        EXPECT_EQ(flat, c.expected);
    }

    CImgOpCopy<ePixelFormat_Gray16> op;
    CImageBuffer empty;
    empty.SetReference(0, 0, ePixelFormat_Gray16, 0, nullptr, false);
    empty.SetInnerRegion(-1, -1, 3, 2);
    TestImage dst(3, 2, ePixelFormat_Gray16);
    dst.FillWhole<uint16_t>([] { return uint16_t(9); });
    op.Run(empty, *dst.get(), nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.At<uint16_t>(x, y), 0);
}

// The chain's case: a region reaching 9 pixels past every edge of a 70 x 50
// frame, cut into 64 x 64 tiles (one of them wholly below the frame), equals
// one copy of the whole region.
class WholeRegionCopy : public CImgOpCopy<ePixelFormat_Bayer16> {
public:
    SRegion GetMiniTileSize() override { return {0, 0, 0, 0}; }
};

TEST(Copy, ResultDoesNotDependOnTiling) {
    auto frame = Frame(70, 50, ePixelFormat_Bayer16, [](int x, int y) { return (x * 37 + y * 101) % 4096; });
    const SRegion region{-9, -9, 88, 68};
    CImgOpCopy<ePixelFormat_Bayer16> tiled;
    WholeRegionCopy whole;
    const auto a = CopyRegion(tiled, frame, region);
    const auto b = CopyRegion(whole, frame, region);
    EXPECT_EQ(a, b);
    // Row -1 mirrors to row 3 (odd: 2 - y), column -9 to 11.
    EXPECT_EQ(a[8][0], (11 * 37 + 3 * 101) % 4096);
    // Row 57 (d = 7, odd) mirrors to row 50 - 7 = 43; column 78 (d = 8) to 60.
    EXPECT_EQ(a[66][87], (60 * 37 + 43 * 101) % 4096);
}

TEST(Copy, RefusesOtherPixelFormats) {
    CImgOpCopy<ePixelFormat_Bayer16> op;
    TestImage src(4, 4, ePixelFormat_Bayer16);
    TestImage dst(4, 4, ePixelFormat_RGB16);
    dst.FillWhole<uint16_t>([] { return uint16_t(7); });
    ostrel_test::StdoutCapture out;
    op.Run(*src.get(), *dst.get(), nullptr);
    EXPECT_EQ(out.Finish(), "CopyBayer: unsupported pixel format");
    EXPECT_EQ(dst.At<uint16_t>(0, 0, 0), 7);
}

}  // namespace
