// Tetrahedral 3-D table lookup: identity tables, a plain double-precision
// tetrahedral interpolation written here as the reference, non-cubic grids,
// the operation's copy and refusal paths, in-place use and tiling.
#include "engine/ops/color/ImgOpTetrahedral.h"

#include "engine/foundation/Settings.h"
#include "engine/ops/color/ColorTransformFast.h"
#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Nv::IC;

namespace {

struct Table {
    uint32_t a, b, c;
    std::vector<uint16_t> nodes;
    const uint16_t* At(uint32_t i, uint32_t j, uint32_t k) const {
        return nodes.data() + 3 * ((size_t(i) * (b + 1) + j) * (c + 1) + k);
    }
};

// The 64-node identity: node n holds (n x 65535 + 32) / 63 on its axis.
Table IdentityTable() {
    Table t{63, 63, 63, {}};
    for (uint32_t i = 0; i < 64; ++i)
        for (uint32_t j = 0; j < 64; ++j)
            for (uint32_t k = 0; k < 64; ++k)
                t.nodes.insert(t.nodes.end(), {uint16_t((i * 65535 + 32) / 63), uint16_t((j * 65535 + 32) / 63),
                                               uint16_t((k * 65535 + 32) / 63)});
    return t;
}

Table RandomTable(uint32_t a, uint32_t b, uint32_t c, uint32_t seed) {
    Table t{a, b, c, {}};
    uint32_t state = seed;
    t.nodes.resize(size_t(3) * (a + 1) * (b + 1) * (c + 1));
    for (uint16_t& v : t.nodes) {
        state = state * 1664525u + 1013904223u;
        v = uint16_t(state >> 16);
    }
    return t;
}

// Reference: the position v / 65535 x N on each axis in double, the cell's
// tetrahedron by sorting the fractions, weights 1 - f1, f1 - f2, f2 - f3, f3.
std::array<double, 3> Reference(const Table& t, const uint16_t* px) {
    const uint32_t maxima[3] = {t.a, t.b, t.c};
    uint32_t index[3];
    double frac[3];
    for (int axis = 0; axis < 3; ++axis) {
        const double p = px[axis] / 65535.0 * maxima[axis];
        index[axis] = std::min<uint32_t>(uint32_t(std::floor(p)), maxima[axis] > 0 ? maxima[axis] - 1 : 0);
        frac[axis] = maxima[axis] > 0 ? p - index[axis] : 0.0;
    }
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int x, int y) { return frac[x] > frac[y]; });
    uint32_t at[3] = {index[0], index[1], index[2]};
    std::array<double, 3> out{};
    double previous = 1.0;
    for (int step = 0; step <= 3; ++step) {
        const double f = step < 3 ? frac[order[step]] : 0.0;
        const double weight = previous - f;
        const uint16_t* node = t.At(at[0], at[1], at[2]);
        for (int ch = 0; ch < 3; ++ch) out[ch] += weight * node[ch];
        previous = f;
        if (step < 3) at[order[step]] = std::min(at[order[step]] + 1, maxima[order[step]]);
    }
    return out;
}

// A one-row 16-bit RGB image over the given pixels.
void RowImage(CImageBuffer& image, const std::vector<uint16_t>& pixels) {
    image.SetFormatEx(int32_t(pixels.size() / 3), 1, 0, ePixelFormat_RGB16, 32);
    std::memcpy(image.GetInnerTopLeft(), pixels.data(), pixels.size() * 2);
}

std::vector<uint16_t> Pixels(const CImageBuffer& image) {
    std::vector<uint16_t> out;
    for (int32_t y = 0; y < image.GetInnerHeight(); ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(image.GetInnerTopLeft(0, y));
        out.insert(out.end(), row, row + 3 * image.GetInnerWidth());
    }
    return out;
}

std::vector<uint16_t> RandomPixels(int count, uint32_t seed) {
    std::vector<uint16_t> px;
    uint32_t state = seed;
    for (int i = 0; i < 3 * count; ++i) {
        state = state * 1664525u + 1013904223u;
        px.push_back(uint16_t(state >> 16));
    }
    // Greys, ties of two fractions and the ends of the range.
    px.insert(px.end(), {0, 0, 0, 65535, 65535, 65535, 30000, 30000, 30000, 65535, 0, 0, 0, 65535, 0, 0, 0, 65535,
                         12000, 12000, 50000, 7, 65534, 7});
    return px;
}

std::vector<uint16_t> Apply(const Table& t, const std::vector<uint16_t>& pixels) {
    CImageBuffer source, destination;
    RowImage(source, pixels);
    destination.SetFormatEx(source.GetInnerWidth(), 1, 0, ePixelFormat_RGB16, 32);
    EXPECT_TRUE(CImgOpTetrahedral::apply(source, destination, t.a, t.b, t.c, t.nodes.data()));
    return Pixels(destination);
}

// A padded RGB16 image with a pseudo-random pattern everywhere.
void PatternImage(CImageBuffer& image, int width, int height, int padding, uint32_t seed) {
    image.SetFormatEx(width, height, padding, ePixelFormat_RGB16, 32);
    uint32_t state = seed;
    uint8_t* data = image.GetDataPtr();
    for (int64_t i = 0; i < image.GetTotalByteSize(); ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = uint8_t(state >> 24);
    }
}

ColorProfileLUT Handle(Table& t) {
    ColorProfileLUT lut;
    lut.mData = t.nodes.data();
    lut.mByteSize = uint32_t(t.nodes.size() * 2);
    lut.mMaxA = t.a;
    lut.mMaxB = t.b;
    lut.mMaxC = t.c;
    return lut;
}

}  // namespace

TEST(ImgOpTetrahedralTest, IdentityTableReturnsEveryGreyLevelUnchanged) {
    const Table identity = IdentityTable();
    std::vector<uint16_t> greys;
    for (uint32_t v = 0; v <= 65535; ++v) greys.insert(greys.end(), {uint16_t(v), uint16_t(v), uint16_t(v)});
    EXPECT_EQ(Apply(identity, greys), greys);
}

// Each output channel of the identity depends on its own axis only, so
// colours come back unchanged as well; the nodes' own values first.
TEST(ImgOpTetrahedralTest, IdentityTableReturnsColoursAndNodesUnchanged) {
    const Table identity = IdentityTable();
    std::vector<uint16_t> nodes;
    for (uint32_t n = 0; n < 64; ++n)
        nodes.insert(nodes.end(), {identity.At(n, 0, 0)[0], identity.At(0, 63 - n, 0)[1], identity.At(0, 0, n / 2)[2]});
    EXPECT_EQ(Apply(identity, nodes), nodes);
    const std::vector<uint16_t> colours = RandomPixels(5000, 7);
    EXPECT_EQ(Apply(identity, colours), colours);
}

// Random tables, cubic and not, against the double reference. The integer
// position is off by at most half a 1/65536 step per axis; with neighbouring
// nodes up to 65535 apart that moves the result by up to 1.5, beside the
// final rounding.
TEST(ImgOpTetrahedralTest, MatchesThePlainTetrahedralInterpolation) {
    struct Grid {
        uint32_t a, b, c;
    };
    const Grid grids[] = {{1, 1, 1}, {4, 4, 4}, {16, 16, 16}, {2, 3, 5}, {5, 1, 3}, {0, 2, 1}};
    const std::vector<uint16_t> pixels = RandomPixels(4000, 99);
    for (const Grid& g : grids) {
        const Table t = RandomTable(g.a, g.b, g.c, g.a * 100 + g.b * 10 + g.c);
        const std::vector<uint16_t> out = Apply(t, pixels);
        double worst = 0.0;
        for (size_t p = 0; p < pixels.size() / 3; ++p) {
            const auto ref = Reference(t, &pixels[3 * p]);
            for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::fabs(out[3 * p + ch] - ref[ch]));
        }
        EXPECT_LE(worst, 2.0) << g.a << " x " << g.b << " x " << g.c;
    }
}

// A smooth table, as the engine builds them (ProPhoto to sRGB nodes on the
// 64-node grid), stays within one code value of the reference.
TEST(ImgOpTetrahedralTest, SmoothTableMatchesTheReferenceWithinRounding) {
    uint16_t* nodes = NvColorTransformFast::MakeLUT(RGB2RGB_ProPhotoRGB, RGB2RGB_sRGB,
                                                    NvColorTransformFast::RGB2RGB_IntentColorimetric, 64);
    ASSERT_NE(nodes, nullptr);
    const Table t{63, 63, 63, std::vector<uint16_t>(nodes, nodes + 3 * 64 * 64 * 64)};
    delete[] nodes;
    const std::vector<uint16_t> pixels = RandomPixels(4000, 123);
    const std::vector<uint16_t> out = Apply(t, pixels);
    double worst = 0.0;
    for (size_t p = 0; p < pixels.size() / 3; ++p) {
        const auto ref = Reference(t, &pixels[3 * p]);
        for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::fabs(out[3 * p + ch] - ref[ch]));
    }
    EXPECT_LE(worst, 1.0);
}

// The ends of each axis read exactly the corner nodes, also in a grid whose
// maxima differ (red slowest, blue fastest).
TEST(ImgOpTetrahedralTest, RangeEndsReadTheCornerNodesOfAnyGrid) {
    const Table t = RandomTable(2, 3, 5, 17);
    for (uint32_t corner = 0; corner < 8; ++corner) {
        const uint16_t px[3] = {uint16_t(corner & 4 ? 65535 : 0), uint16_t(corner & 2 ? 65535 : 0),
                                uint16_t(corner & 1 ? 65535 : 0)};
        const uint16_t* node = t.At(corner & 4 ? t.a : 0, corner & 2 ? t.b : 0, corner & 1 ? t.c : 0);
        const std::vector<uint16_t> out = Apply(t, {px[0], px[1], px[2]});
        EXPECT_EQ(out, std::vector<uint16_t>(node, node + 3)) << "corner " << corner;
    }
}

// A grey pixel of a cube interpolates along the diagonal only: with node
// values 0 at the lower corner and 65535 at the upper one of each cell and
// anything elsewhere, the result depends on those two alone.
TEST(ImgOpTetrahedralTest, GreyInACubeUsesOnlyTheDiagonal) {
    Table t = RandomTable(1, 1, 1, 5);
    for (int ch = 0; ch < 3; ++ch) {
        t.nodes[ch] = 0;              // node (0, 0, 0)
        t.nodes[3 * 7 + ch] = 65535;  // node (1, 1, 1)
    }
    for (uint16_t v : {0, 1, 1000, 32768, 65000, 65535}) {
        const std::vector<uint16_t> out = Apply(t, {v, v, v});
        // Position v + ((v + 32800) >> 16) of 65536; weight f on the top.
        const uint32_t f = (uint32_t(v) + ((uint32_t(v) + 32800) >> 16)) & 0xFFFF;
        const uint16_t expected = v == 65535 ? 65535 : uint16_t((f * 65535u + 32767u) >> 16);
        EXPECT_EQ(out, std::vector<uint16_t>({expected, expected, expected})) << v;
    }
}

TEST(ImgOpTetrahedralTest, ApplyRefusesWhatItCannotRead) {
    const Table t = RandomTable(2, 2, 2, 3);
    CImageBuffer rgb, grey;
    RowImage(rgb, {1, 2, 3});
    grey.SetFormatEx(1, 1, 0, ePixelFormat_Gray16, 32);
    EXPECT_FALSE(CImgOpTetrahedral::apply(rgb, rgb, 2, 2, 2, nullptr));
    EXPECT_FALSE(CImgOpTetrahedral::apply(grey, rgb, 2, 2, 2, t.nodes.data()));
    EXPECT_FALSE(CImgOpTetrahedral::apply(rgb, grey, 2, 2, 2, t.nodes.data()));
    EXPECT_FALSE(CImgOpTetrahedral::apply(rgb, rgb, 65536, 0, 0, t.nodes.data()));
    EXPECT_EQ(Pixels(rgb), std::vector<uint16_t>({1, 2, 3}));
}

TEST(ImgOpTetrahedralTest, InPlaceEqualsSeparateImages) {
    const Table t = RandomTable(8, 8, 8, 11);
    CImageBuffer image, source, destination;
    PatternImage(image, 70, 9, 2, 21);
    PatternImage(source, 70, 9, 2, 21);
    PatternImage(destination, 70, 9, 1, 5);
    ASSERT_TRUE(CImgOpTetrahedral::apply(source, destination, 8, 8, 8, t.nodes.data()));
    ASSERT_TRUE(CImgOpTetrahedral::apply(image, image, 8, 8, 8, t.nodes.data()));
    EXPECT_EQ(Pixels(image), Pixels(destination));
}

// Run through the base tiling on a padded band: the same pixels as one
// apply over the whole inner region, the padding untouched, stage 11
// counted on the output.
TEST(ImgOpTetrahedralTest, TiledRunEqualsOneApplyAndCountsItsStage) {
    Table t = RandomTable(16, 16, 16, 23);
    Settings settings;
    settings.mColorTable = Handle(t);
    CImageBuffer source, destination, expected;
    PatternImage(source, 150, 70, 3, 31);
    PatternImage(destination, 150, 70, 3, 41);
    PatternImage(expected, 150, 70, 3, 41);
    ASSERT_TRUE(CImgOpTetrahedral::apply(source, expected, t.a, t.b, t.c, t.nodes.data()));

    auto histogram = std::make_shared<ICEHistogram>(256);
    CImgOpTetrahedral op;
    HistogramMap requested = op.ExtractReuestedHistogram({{HistogramStageTetrahedral, histogram}});
    ASSERT_EQ(requested.size(), 1u);
    SRegion tile{0, 0, 150, 70};
    ProcessParameters parameters(&settings, &tile, requested, nullptr, 0);
    op.SetParameters(&settings);
    op.Run_tiled(source, destination, &parameters);

    destination.ResetInnerRegion();
    expected.ResetInnerRegion();
    EXPECT_EQ(Pixels(destination), Pixels(expected));  // padding included
    const auto& counted = parameters.mHistograms.at(HistogramStageTetrahedral);
    uint64_t total = 0;
    for (uint32_t bin = 0; bin < 256; ++bin) total += counted->GetCount(0, bin);
    EXPECT_EQ(total, 150u * 70u);
    EXPECT_EQ(op.GetName(), "Tetrahedral");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
}

// Without a table the tile is copied; a table whose byte length does not
// hold its grid is never read: the tile is copied and the run reports it
// once.
TEST(ImgOpTetrahedralTest, RunCopiesWithoutAUsableTable) {
    Table t = RandomTable(4, 4, 4, 29);
    struct Case {
        const char* name;
        bool data;
        uint32_t byteSize;
        bool reported;
    };
    const uint32_t full = uint32_t(t.nodes.size() * 2);
    const Case cases[] = {{"no table", false, full, false}, {"short table", true, full - 2, true},
                          {"empty length", true, 0, true}};
    for (const Case& c : cases) {
        Settings settings;
        settings.mColorTable = Handle(t);
        if (!c.data) settings.mColorTable.mData = nullptr;
        settings.mColorTable.mByteSize = c.byteSize;
        CImageBuffer source, destination;
        PatternImage(source, 80, 5, 1, 3);
        PatternImage(destination, 80, 5, 1, 4);
        SRegion tile{0, 0, 80, 5};
        ProcessParameters parameters(&settings, &tile, {}, nullptr, 0);
        CImgOpTetrahedral op;
        ostrel_test::StdoutCapture capture;
        op.SetParameters(&settings);
        op.Run_tiled(source, destination, &parameters);
        const std::string printed = capture.Finish();
        EXPECT_EQ(Pixels(destination), Pixels(source)) << c.name;
        EXPECT_EQ(printed.find("Tetrahedral") != std::string::npos, c.reported) << c.name << ": " << printed;
        EXPECT_LE(std::count(printed.begin(), printed.end(), '\n'), 1) << c.name;
    }
}

TEST(ImgOpTetrahedralTest, RunReportsOtherFormatsAndLeavesThem) {
    Table t = RandomTable(4, 4, 4, 29);
    Settings settings;
    settings.mColorTable = Handle(t);
    CImageBuffer source, destination;
    PatternImage(source, 8, 2, 0, 3);
    destination.SetFormatEx(8, 2, 0, ePixelFormat_RGB32F, 32);
    destination.Fill(0x5A);
    SRegion tile{0, 0, 8, 2};
    ProcessParameters parameters(&settings, &tile, {}, nullptr, 0);
    CImgOpTetrahedral op;
    ostrel_test::StdoutCapture capture;
    op.Run(source, destination, &parameters);
    EXPECT_NE(capture.Finish().find("Tetrahedral: unsupported pixel format"), std::string::npos);
    const uint8_t* bytes = destination.GetDataPtr();
    EXPECT_TRUE(std::all_of(bytes, bytes + destination.GetTotalByteSize(), [](uint8_t b) { return b == 0x5A; }));
}
