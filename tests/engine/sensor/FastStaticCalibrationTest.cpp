// The line-based pass: when it is enabled, its clamp and gain values, and
// that it gives exactly what the frame pass gives.
#include "engine/sensor/FastStaticCalibration.h"

#include "engine/sensor/ImgOpStaticCalibration.h"
#include "engine/sensor/CalibrationTestCapture.h"
#include "engine/sensor/CalibrationTestFrame.h"
#include "runtime/ThreadPool.h"
#include "support/QuietStdout.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Nv::IC;
using ostrel_test::CalibrationBlockBuilder;
using sensor_test::TableGeometry;
using sensor_test::TestCapture;
using sensor_test::TestFrame;

namespace {

ThreadPool& Pool(unsigned threads) {
    static std::unique_ptr<ThreadPool> pools[9];
    if (!pools[threads]) {
        ostrel_test::QuietStdout quiet;
        pools[threads] = std::make_unique<ThreadPool>("FastStaticCalibrationTest", threads);
    }
    return *pools[threads];
}

// Runs the line pass over the frame the way the decoder does: on row pairs
// that start on even sensor rows (so with an odd active top the first pair
// starts one row above the active area).
void RunLinePass(CFastStaticCalibration& pass, TestFrame& f) {
    pass.SetFrame(f.bitmap);
    const int top = int(f.bitmap.GetActiveOffsetTop());
    for (int y = -(top & 1); y < int(f.bitmap.GetActiveHeight()); y += 2) pass.Run(&f.Active(0, y), y, 0);
}

// The frame pass's clamp and gain steps only.
void RunFramePass(CRawImageRep* rep, TestFrame& f, ThreadPool* pool) {
    CImgOpStaticCalibration frame(pool, rep);
    frame.BlackClamp(&f.bitmap);
    frame.CalculateCalibration(&f.bitmap, false);
}

enum class Pass { Line, Frame };
const char* Name(Pass p) { return p == Pass::Line ? "line pass" : "frame pass"; }

void RunPass(Pass p, CRawImageRep* rep, TestFrame& f) {
    if (p == Pass::Line) {
        CFastStaticCalibration line(rep);
        ASSERT_TRUE(line.IsEnabled());
        RunLinePass(line, f);
    } else {
        RunFramePass(rep, f, &Pool(2));
    }
}

std::vector<uint16_t> Cells(size_t n, uint16_t v) { return std::vector<uint16_t>(n, v); }

std::vector<uint16_t> ActiveRow(TestFrame& f, int y) {
    std::vector<uint16_t> row;
    for (uint32_t x = 0; x < f.bitmap.GetActiveWidth(); ++x) row.push_back(f.Active(x, y));
    return row;
}

// `head` followed by `fill` up to `n` values.
std::vector<uint16_t> Row(std::vector<uint16_t> head, size_t n, uint16_t fill) {
    head.resize(n, fill);
    return head;
}

}  // namespace

TEST(FastStaticCalibrationTest, EnabledOnlyWithAlternatingClampTables) {
    struct Case {
        const char* what;
        std::function<void(TestCapture&)> setup;
        bool enabled;
    } cases[] = {
        {"no clamp table", [](TestCapture&) {}, false},
        {"601 split table", [](TestCapture& c) { c.Clamp(601); }, false},
        {"547 split table", [](TestCapture& c) { c.Clamp(547); }, false},
        {"602", [](TestCapture& c) { c.Clamp(602); }, true},
        {"602 and 618", [](TestCapture& c) { c.Clamp(602); c.Clamp(618, 16); }, true},
        {"602 and a non-zero 600", [](TestCapture& c) { c.Clamp(602); c.Clamp(600, 16); }, false},
        {"602 and a 600 that is zero over the active columns",
         [](TestCapture& c) {
             c.Clamp(602);
             c.Clamp(600, 16);
             for (int col = 4; col < 20; ++col) c.clamp[600][2 * col] = c.clamp[600][2 * col + 1] = 0;
         },
         true},
    };
    for (const Case& c : cases) {
        TestCapture cap(24, 16, 4, 2, 16, 12);
        cap.tags.Value(541, 100);
        c.setup(cap);
        auto rep = cap.Rep();
        CFastStaticCalibration pass(rep.get());
        EXPECT_EQ(pass.IsEnabled(), c.enabled) << c.what;
    }
}

TEST(FastStaticCalibrationTest, DisabledPassLeavesTheLinesAlone) {
    TestCapture cap(24, 16, 4, 2, 16, 12);
    cap.tags.Value(541, 100);
    cap.Clamp(601, -160);
    cap.Table1025({4, 2, 18, 14, 2, 2}, Cells(9 * 7, 16384));
    auto rep = cap.Rep();
    CFastStaticCalibration pass(rep.get());
    ASSERT_FALSE(pass.IsEnabled());
    TestFrame f(24, 16, 4, 2, 16, 12, 1000);
    RunLinePass(pass, f);
    EXPECT_TRUE(std::all_of(f.pixels.begin(), f.pixels.end(), [](uint16_t v) { return v == 1000; }));
}

TEST(FastStaticCalibrationTest, WithoutBlackOffsetOnlyTheGainsActAroundZero) {
    // 602 without tag 541: the pass stays on with no clamp table, and the
    // gains act around black level 0 (a 2x gain doubles 1000, and the clamp
    // table's -160 / 16 = -10 is not added).
    TestCapture cap(24, 16, 4, 2, 16, 12);
    cap.Clamp(602, -160);
    cap.Table1025({4, 2, 18, 14, 2, 2}, Cells(9 * 7, 16384));
    auto rep = cap.Rep();
    CFastStaticCalibration pass(rep.get());
    ASSERT_TRUE(pass.IsEnabled());
    EXPECT_EQ(pass.m_HorizontalTable[0], nullptr);
    TestFrame f(24, 16, 4, 2, 16, 12, 1000);
    RunLinePass(pass, f);
    EXPECT_EQ(f.Active(0, 0), 2000);
    EXPECT_EQ(f.Active(15, 11), 2000);
    EXPECT_EQ(f.At(3, 5), 1000);  // outside the active area
}

TEST(FastStaticCalibrationTest, ClampValuesOfAlternatingTables) {
    // Frame 10 x 6, active {2, 2, 6, 4}. Sixteenths are shifted right by 4
    // (so -1 stays -1 and 15 is 0), the row's and the column's entries each
    // on their own, and the sums saturate.
    //   602 row 2: -17 (-2) for the first column of each pair, 160 (+10) for the second
    //   602 row 3: -1, -1
    //   618 even rows, columns 2..7: -1, 0, 15, 16, 32, -32 -> -1, 0, 0, 1, 2, -2
    for (Pass p : {Pass::Line, Pass::Frame}) {
        TestCapture cap(10, 6, 2, 2, 6, 4);
        cap.tags.Value(541, 64);
        auto& h = cap.Clamp(602);
        h[4] = -17;
        h[5] = 160;
        h[6] = h[7] = -1;
        auto& v = cap.Clamp(618);
        const int16_t even[6] = {-1, 0, 15, 16, 32, -32};
        for (int c = 2; c < 8; ++c) v[2 * c] = even[c - 2];
        if (p == Pass::Frame) cap.tags.Value(548, 3);  // a split row is not needed, but allowed
        auto rep = cap.Rep();
        TestFrame f(10, 6, 2, 2, 6, 4, 1000);
        f.Active(0, 0) = 1;
        f.Active(1, 0) = 65530;
        RunPass(p, rep.get(), f);
        EXPECT_EQ(ActiveRow(f, 0), (std::vector<uint16_t>{0, 65535, 998, 1011, 1000, 1008})) << Name(p);
        EXPECT_EQ(ActiveRow(f, 1), std::vector<uint16_t>(6, 999)) << Name(p);
        // Row 4 is even too: its row entries are 0, the even-row column entries apply.
        EXPECT_EQ(ActiveRow(f, 2), (std::vector<uint16_t>{999, 1000, 1000, 1001, 1002, 998})) << Name(p);
        EXPECT_EQ(f.At(1, 2), 1000) << Name(p);  // left of the active area
        EXPECT_EQ(f.At(8, 2), 1000) << Name(p);  // right of it
    }
}

TEST(FastStaticCalibrationTest, OddActiveWidthClampsItsLastColumnOnly) {
    // Active width 5: columns 0, 2, 4 take the first entry, 1 and 3 the
    // second; the column right of the active area is not touched.
    for (Pass p : {Pass::Line, Pass::Frame}) {
        TestCapture cap(10, 6, 2, 2, 5, 4);
        cap.tags.Value(541, 64);
        auto& h = cap.Clamp(602);
        for (int r = 0; r < 6; ++r) {
            h[2 * r] = -32;     // -2
            h[2 * r + 1] = 48;  // +3
        }
        auto rep = cap.Rep();
        TestFrame f(10, 6, 2, 2, 5, 4, 1000);
        RunPass(p, rep.get(), f);
        EXPECT_EQ(ActiveRow(f, 3), (std::vector<uint16_t>{998, 1003, 998, 1003, 998})) << Name(p);
        EXPECT_EQ(f.At(7, 3), 1000) << Name(p);
    }
}

namespace {

// Gain-table cases over a 16 x 8 frame, active {2, 2, 12, 4}, every sample
// 1000 (unless a case sets row 0), tables starting at the active origin.
struct GainCase {
    const char* what;
    uint32_t black;
    std::vector<uint16_t> input0;  // row 0 (the rest of the row is 1000)
    std::function<void(TestCapture&)> tables;
    std::vector<uint16_t> row0, row1;  // expected active rows 0 and 1
};

std::vector<GainCase> GainCases() {
    const TableGeometry quad{2, 2, 8, 4, 4, 2};  // covers columns 0..3, rows 0..1; 2 x 2 cells
    const TableGeometry fine{2, 2, 8, 4, 2, 2};  // same area, other cell width: 4 x 2 cells
    const TableGeometry all{2, 2, 14, 6, 2, 2};  // covers the whole active area; 7 x 3 cells
    return {
        // Combined: the gains are taken once per quad at its top-left pixel.
        // G runs 8192 -> 16384 over 4 columns: quad 0 gets 8192, quad 1
        // (2 columns in) 8192 + (2 x ((8192 x 2048) / 4) >> 11) = 12288 (1.5).
        {"1035 pair and 1025 of one geometry: one combined set", 0, {},
         [=](TestCapture& c) {
             c.Pair1035(quad, Cells(4, 8192), Cells(4, 8192));
             c.Table1025(quad, {8192, 16384, 8192, 16384});
         },
         Row({1000, 1000, 1500, 1500}, 12, 1000), Row({1000, 1000, 1500, 1500}, 12, 1000)},
        // Another cell width for the pair: all three singly. The neutral pair
        // changes nothing; G is interpolated per pixel: fx = i x 8192 / 4,
        // gains 8192, 10240, 12288, 14336 -> 1000, 1250, 1500, 1750.
        {"1025 of another cell width: single tables", 0, {},
         [=](TestCapture& c) {
             c.Pair1035(fine, Cells(8, 8192), Cells(8, 8192));
             c.Table1025(quad, {8192, 16384, 8192, 16384});
         },
         Row({1000, 1250, 1500, 1750}, 12, 1000), Row({1000, 1250, 1500, 1750}, 12, 1000)},
        // The sample rule around B = 256 with g = 16384: 1256 -> 2256,
        // 200 -> ((-56 x 16384 + 4096) >> 13) + 256 = 144, 256 stays, 100 ->
        // -312 + 256 < 0 -> 0, 40000 -> 79744 -> 65535.
        {"a 2x gain around black 256", 256, {1256, 200, 256, 100, 40000},
         [=](TestCapture& c) { c.Table1025(all, Cells(21, 16384)); },
         Row({2256, 144, 256, 0, 65535}, 12, 1744), Row({}, 12, 1744)},
        // 1046 alone: node 2^27 / (0 + 8192) = 16384 doubles the pixels whose
        // column offset has the row's parity.
        {"a 1046 cell of 0 doubles", 0, {},
         [=](TestCapture& c) { c.Table1046(all, Cells(21, 0)); },
         {2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000},
         {1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000}},
        {"a 1046 cell of 8192 is neutral", 0, {},
         [=](TestCapture& c) { c.Table1046(all, Cells(21, 8192)); },
         Row({}, 12, 1000), Row({}, 12, 1000)},
        // A (1.5) and Bt (0.5) without G: singly, A on even rows and columns,
        // Bt on odd ones.
        {"a 1035 pair without 1025: single tables", 0, {},
         [=](TestCapture& c) { c.Pair1035(all, Cells(21, 12288), Cells(21, 4096)); },
         {1500, 1000, 1500, 1000, 1500, 1000, 1500, 1000, 1500, 1000, 1500, 1000},
         {1000, 500, 1000, 500, 1000, 500, 1000, 500, 1000, 500, 1000, 500}},
        // D joins the set: both colour gains become (8192 << 14) / (0 + 8192)
        // = 16384; the G positions keep 8192.
        {"a 1046 table of the set's geometry joins it", 0, {},
         [=](TestCapture& c) {
             c.Pair1035(all, Cells(21, 8192), Cells(21, 8192));
             c.Table1040(all, Cells(21, 8192));
             c.Table1046(all, Cells(21, 0));
         },
         {2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000},
         {1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000}},
        // D[0] has another geometry than set 0, D[1] that of set 1: D[1]
        // joins set 1 and D[0] is applied by no step (columns 0..1 stay).
        {"a 1046 table skipped over is applied by no step", 0, {},
         [=](TestCapture& c) {
             const TableGeometry set0{2, 2, 4, 6, 2, 2}, set1{6, 2, 4, 6, 2, 2}, other{2, 2, 4, 6, 1, 2};
             c.Pair1035(set0, Cells(6, 8192), Cells(6, 8192));
             c.Pair1035(set1, Cells(6, 8192), Cells(6, 8192));
             c.Table1040(set0, Cells(6, 8192));
             c.Table1040(set1, Cells(6, 8192));
             c.Table1046(other, Cells(12, 0));
             c.Table1046(set1, Cells(6, 0));
         },
         Row({1000, 1000, 1000, 1000, 2000, 1000}, 12, 1000), Row({1000, 1000, 1000, 1000, 1000, 2000}, 12, 1000)},
        // Full-resolution tables inside a combined set are applied.
        {"a full-resolution set", 0, {},
         [=](TestCapture& c) {
             const TableGeometry full{2, 2, 12, 4, 1, 1};
             c.Pair1035(full, Cells(48, 12288), Cells(48, 8192));
             c.Table1040(full, Cells(48, 8192));
         },
         Row({1500, 1000, 1500, 1000, 1500, 1000, 1500, 1000, 1500, 1000, 1500, 1000}, 12, 1000),
         Row({}, 12, 1000)},
    };
}

}  // namespace

TEST(FastStaticCalibrationTest, GainTablesBothPasses) {
    for (const GainCase& c : GainCases()) {
        for (Pass p : {Pass::Line, Pass::Frame}) {
            SCOPED_TRACE(std::string(c.what) + ", " + Name(p));
            TestCapture cap(16, 8, 2, 2, 12, 4);
            cap.tags.Value(541, c.black);
            cap.Clamp(602);
            c.tables(cap);
            auto rep = cap.Rep();
            TestFrame f(16, 8, 2, 2, 12, 4, 1000);
            for (size_t x = 0; x < c.input0.size(); ++x) f.Active(uint32_t(x), 0) = c.input0[x];
            RunPass(p, rep.get(), f);
            EXPECT_EQ(ActiveRow(f, 0), c.row0);
            EXPECT_EQ(ActiveRow(f, 1), c.row1);
            EXPECT_EQ(f.At(1, 2), 1000);  // never left of the active area
        }
    }
}

TEST(FastStaticCalibrationTest, FullResolutionSingleTableIsLeftToNoLinePass) {
    // A 1 x 1-cell table larger than 2 x 2 on its own: the line pass skips
    // it (and, being enabled, makes the frame pass skip its gain step), the
    // frame pass alone applies it.
    TestCapture cap(16, 8, 2, 2, 12, 4);
    cap.tags.Value(541, 0);
    cap.Clamp(602);
    cap.Table1025({2, 2, 12, 4, 1, 1}, Cells(48, 16384));
    auto rep = cap.Rep();
    TestFrame line(16, 8, 2, 2, 12, 4, 1000), frame(16, 8, 2, 2, 12, 4, 1000);
    CFastStaticCalibration pass(rep.get());
    RunLinePass(pass, line);
    EXPECT_EQ(line.Active(5, 3), 1000);
    RunFramePass(rep.get(), frame, &Pool(2));
    EXPECT_EQ(frame.Active(5, 3), 2000);
}

TEST(FastStaticCalibrationTest, CoveredRowsEndOneCellBeforeTheTableEnds) {
    // Cell height 1 covers exactly the table's height; cell height 64 stops
    // 64 rows before its end (100 - 64 = 36 rows). Columns likewise: cell
    // width 2 over 4 columns covers 2.
    struct Case {
        TableGeometry g;
        size_t cells;
        uint32_t lastRow;
    } cases[] = {{{2, 2, 4, 5, 2, 1}, 2 * 5, 4}, {{2, 2, 4, 100, 2, 64}, 2 * 2, 35}};
    for (const Case& c : cases) {
        for (Pass p : {Pass::Line, Pass::Frame}) {
            TestCapture cap(8, 124, 2, 2, 4, 120);
            cap.tags.Value(541, 0);
            cap.Clamp(602);
            cap.Table1025(c.g, Cells(c.cells, 16384));
            auto rep = cap.Rep();
            TestFrame f(8, 124, 2, 2, 4, 120, 1000);
            RunPass(p, rep.get(), f);
            EXPECT_EQ(f.Active(1, c.lastRow), 2000) << Name(p);
            EXPECT_EQ(f.Active(1, c.lastRow + 1), 1000) << Name(p);
            EXPECT_EQ(f.Active(2, 0), 1000) << Name(p);
        }
    }
}

TEST(FastStaticCalibrationTest, TablesReachingLeftOfTheActiveAreaAreClipped) {
    // Table origin at frame (1, 0) with the active area at (4, 2): x0 = -3,
    // y0 = -2. Quads stay aligned to the table: active column 0 is the second
    // column of a quad, row 0 the first row of one. A = 1.5, Bt = 0.5, G = 1.
    // Covered: columns below min(12, -3 + 12 - 2) = 7, rows below 4.
    for (Pass p : {Pass::Line, Pass::Frame}) {
        TestCapture cap(20, 8, 4, 2, 12, 4);
        cap.tags.Value(541, 0);
        cap.Clamp(602);
        const TableGeometry g{1, 0, 12, 8, 2, 2};
        cap.Pair1035(g, Cells(24, 12288), Cells(24, 4096));
        cap.Table1040(g, Cells(24, 8192));
        auto rep = cap.Rep();
        TestFrame f(20, 8, 4, 2, 12, 4, 1000);
        RunPass(p, rep.get(), f);
        EXPECT_EQ(ActiveRow(f, 0), Row({1000, 1500, 1000, 1500, 1000, 1500, 1000}, 12, 1000)) << Name(p);
        EXPECT_EQ(ActiveRow(f, 1), Row({500, 1000, 500, 1000, 500, 1000, 500}, 12, 1000)) << Name(p);
        for (uint32_t x = 0; x < 4; ++x)
            for (uint32_t y = 0; y < 8; ++y) EXPECT_EQ(f.At(x, y), 1000) << Name(p) << " " << x << "," << y;
    }
}

TEST(FastStaticCalibrationTest, ConstructionSetsColourCorrectionAndKelvinPair) {
    std::vector<float> matrix(21);
    for (int i = 0; i < 21; ++i) matrix[i] = float(i + 1);
    {
        TestCapture cap(16, 8, 2, 2, 12, 4);
        cap.Record(1044, CalibrationBlockBuilder::ColorMatrix(4, matrix));
        cap.Record(1052, CalibrationBlockBuilder::Floats({5200.0f, 1.25f}));
        auto rep = cap.Rep();
        CFastStaticCalibration pass(rep.get());
        EXPECT_TRUE(rep->m_ColorCorrectionEnabled);
        ASSERT_EQ(rep->m_ColorCorrection.size(), 22u);
        EXPECT_EQ(rep->m_ColorCorrection[0], 1.0f);
        EXPECT_EQ(rep->m_ColorCorrection[20], 21.0f);
        EXPECT_EQ(rep->m_ColorCorrection[21], 0.0f);
        EXPECT_EQ(rep->m_KelvinCalibration[0], 5200.0f);
        EXPECT_EQ(rep->m_KelvinCalibration[1], 1.25f);
    }
    {
        // A block without matrix or Kelvin record: correction off, pair 1, 1.
        TestCapture cap(16, 8, 2, 2, 12, 4);
        cap.Record(1050, CalibrationBlockBuilder::Floats({1, 2, 3, 4}));
        auto rep = cap.Rep();
        rep->SetColorMatrixCorrection(true, std::vector<float>(22, 2.0f).data());
        rep->m_KelvinCalibration[0] = 7;
        CFastStaticCalibration pass(rep.get());
        EXPECT_FALSE(rep->m_ColorCorrectionEnabled);
        EXPECT_EQ(rep->m_KelvinCalibration[0], 1.0f);
        EXPECT_EQ(rep->m_KelvinCalibration[1], 1.0f);
    }
    {
        // No block at all: the correction keeps its state.
        TestCapture cap(16, 8, 2, 2, 12, 4);
        cap.NoBlock();
        auto rep = cap.Rep();
        rep->SetColorMatrixCorrection(true, std::vector<float>(22, 2.0f).data());
        CFastStaticCalibration pass(rep.get());
        EXPECT_TRUE(rep->m_ColorCorrectionEnabled);
        EXPECT_EQ(rep->m_KelvinCalibration[1], 1.0f);
    }
}

namespace {

// A random capture on which the line pass is enabled: a 602 table, maybe a
// 618 table, a black level, combined sets (maybe with 1046 tables) and single
// tables of random geometries around the active area (cells of any size
// except full resolution, which only the frame pass applies).
void RandomCapture(TestCapture& cap, std::mt19937& rng, uint32_t L, uint32_t T, uint32_t W, uint32_t H) {
    auto uniform = [&](int lo, int hi) { return int(std::uniform_int_distribution<int>(lo, hi)(rng)); };
    cap.tags.Value(541, uint32_t(uniform(0, 600)));
    for (int16_t& v : cap.Clamp(602)) v = int16_t(uniform(-900, 900));
    if (uniform(0, 1))
        for (int16_t& v : cap.Clamp(618)) v = int16_t(uniform(-300, 300));
    auto geometry = [&] {
        for (;;) {
            TableGeometry g{uint16_t(L + uniform(-5, 6)), uint16_t(T + uniform(-5, 6)), uint16_t(uniform(3, W + 8)),
                            uint16_t(uniform(3, H + 8)), uint16_t(uniform(1, 9)), uint16_t(uniform(1, 9))};
            if (g.cellWidth != 1 || g.cellHeight != 1) return g;
        }
    };
    auto cells = [&](const TableGeometry& g, int lo, int hi) {
        std::vector<uint16_t> c(g.Cells());
        for (uint16_t& v : c) v = uint16_t(uniform(lo, hi));
        return c;
    };
    const int sets = uniform(0, 2);
    std::vector<TableGeometry> setGeometry;
    for (int s = 0; s < sets; ++s) setGeometry.push_back(geometry());
    for (const TableGeometry& g : setGeometry) cap.Pair1035(g, cells(g, 4096, 16383), cells(g, 4096, 16383));
    for (const TableGeometry& g : setGeometry) cap.Table1025(g, cells(g, 4096, 32767));
    for (const TableGeometry& g : setGeometry)
        if (uniform(0, 1)) cap.Table1046(g, cells(g, 0, 16383));
    for (int i = uniform(0, 3); i > 0; --i) {
        const TableGeometry g = geometry();
        switch (uniform(0, 3)) {
        case 0: cap.Pair1035(g, cells(g, 4096, 16383), cells(g, 4096, 16383)); break;
        case 1: cap.Table1040(g, cells(g, 4096, 16383)); break;
        case 2: cap.Table1025(g, cells(g, 0, 32767)); break;
        default: cap.Table1046(g, cells(g, 0, 16383)); break;
        }
    }
}

void RandomPixels(TestFrame& f, std::mt19937& rng) {
    for (uint16_t& v : f.pixels) v = uint16_t(rng() % 3 == 0 ? rng() % 1200 : rng() % 65536);
}

}  // namespace

TEST(FastStaticCalibrationTest, LinePassEqualsFramePassOnRandomTablesForAnyWorkerCount) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 60; ++round) {
        // Even and odd active offsets and sizes.
        const uint32_t L = 3 + round % 2, T = 2 + (round / 2) % 2, W = 36 + (round / 4) % 2, H = 27 + round % 3;
        const uint32_t fw = L + W + 5, fh = T + H + 4;
        TestCapture cap(fw, fh, L, T, W, H);
        RandomCapture(cap, rng, L, T, W, H);
        auto rep = cap.Rep();
        CFastStaticCalibration line(rep.get());
        ASSERT_TRUE(line.IsEnabled());

        TestFrame original(fw, fh, L, T, W, H);
        RandomPixels(original, rng);
        TestFrame byLine(fw, fh, L, T, W, H), byFrame(fw, fh, L, T, W, H);
        byLine.pixels = byFrame.pixels = original.pixels;
        RunLinePass(line, byLine);
        RunFramePass(rep.get(), byFrame, nullptr);
        for (uint32_t y = 0; y < fh && byLine.pixels != byFrame.pixels; ++y)
            for (uint32_t x = 0; x < fw; ++x)
                if (byLine.At(x, y) != byFrame.At(x, y))
                    ADD_FAILURE() << x << "," << y << ": " << byLine.At(x, y) << " " << byFrame.At(x, y) << " from "
                                  << original.At(x, y);
        ASSERT_EQ(byLine.pixels, byFrame.pixels) << "round " << round;
        ASSERT_NE(byLine.pixels, original.pixels) << "round " << round;

        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            // The frame pass in bands of rows, and the line pass from
            // concurrent jobs over bands of row pairs.
            TestFrame frame(fw, fh, L, T, W, H), lines(fw, fh, L, T, W, H);
            frame.pixels = lines.pixels = original.pixels;
            RunFramePass(rep.get(), frame, &Pool(threads));
            EXPECT_EQ(frame.pixels, byFrame.pixels) << "round " << round << ", " << threads << " workers";

            line.SetFrame(lines.bitmap);
            const int first = -int(T & 1), pairs = (int(H) - first + 1) / 2;
            const int band = (pairs + int(threads) - 1) / int(threads);
            for (unsigned j = 0; j < threads; ++j) {
                Pool(threads).Setup([&, j] {
                    for (int p = int(j) * band; p < std::min(pairs, int(j + 1) * band); ++p)
                        line.Run(&lines.Active(0, first + 2 * p), first + 2 * p, 0);
                });
            }
            Pool(threads).SynchRun();
            EXPECT_EQ(lines.pixels, byFrame.pixels) << "round " << round << ", " << threads << " workers";
        }
    }
}
