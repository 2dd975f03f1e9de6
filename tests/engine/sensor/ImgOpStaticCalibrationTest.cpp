// The frame static calibration: its steps and their printed times, the black
// clamp of every table format, the gain rule, the line gain, and results
// that do not depend on the number of workers.
#include "engine/sensor/ImgOpStaticCalibration.h"

#include "engine/sensor/CalibrationTestCapture.h"
#include "engine/sensor/CalibrationTestFrame.h"
#include "engine/sensor/GainTableApply.h"
#include "runtime/ThreadPool.h"
#include "support/QuietStdout.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace Nv::IC;
using ostrel_test::CalibrationBlockBuilder;
using ostrel_test::DefectIn;
using sensor_test::TableGeometry;
using sensor_test::TestCapture;
using sensor_test::TestFrame;

namespace {

// Keeps one pool per worker count in a static array of nine, built on first request and reused by
// every later test, so the count must lie in 0..8; the tests ask for 1, 2, 3, 4 and 8. Output
// printed while a pool is built is silenced so it cannot reach a captured stdout.
ThreadPool& Pool(unsigned threads) {
    static std::unique_ptr<ThreadPool> pools[9];
    if (!pools[threads]) {
        ostrel_test::QuietStdout quiet;
        pools[threads] = std::make_unique<ThreadPool>("ImgOpStaticCalibrationTest", threads);
    }
    return *pools[threads];
}

// Collects, in order, the step name of each "SC [name] : N ms" timing line and drops the times,
// which vary between runs. The pattern is not anchored to a line start, so a name is still found
// when an error message runs straight into its timing line.
std::vector<std::string> StepNames(const std::string& out) {
    std::vector<std::string> names;
    const std::regex line(R"(SC \[([^\]]*)\] : \d+ ms \n)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

}  // namespace

TEST(ImgOpStaticCalibrationTest, ApplyCalibrationGainWorkedValues) {
    // ((v - B) x g + 4096) >> 13, plus B, clamped; 8192 = 1.0.
    struct Case {
        // v is the sample, black the level the gain scales around, gain in units where 8192 is
        // 1.0, expected the result.
        int v, black, gain, expected;
    } cases[] = {
        {1000, 0, 8192, 1000},      // 1.0 leaves the sample
        {1256, 256, 16384, 2256},   // 2.0 doubles the distance above black
        {200, 256, 16384, 144},     // (-56 x 16384 + 4096) >> 13 = -112 (floored)
        {100, 256, 16384, 0},       // -312 + 256 < 0
        {1000, 0, 12288, 1500},     // 1500.5 rounds down
        {3, 0, 4097, 2},            // (12291 + 4096) >> 13
        {40000, 100, 60000, 65535}, // 39900 x 60000 > 2^31: saturates, does not wrap
        {65535, 0, 1048576, 65535}, // a combined gain far above 8.0
        {5000, 4000, 0, 4000},      // gain 0 pulls to black
    };
    // The streamed values name the failing case, since every case shares one assertion.
    for (const Case& c : cases)
        EXPECT_EQ(ApplyCalibrationGain(c.v, c.gain, c.black), c.expected) << c.v << " " << c.black << " " << c.gain;
}

TEST(ImgOpStaticCalibrationTest, LargeCellProductsSaturate) {
    // Cells of 65535 (8.0) in a combined set: A x G >> 13 = 524272 as the
    // red gain; no product may wrap round. The table covers 6 - 2 = 4 columns.
    std::vector<uint16_t> cells(9, 65535);
    // Nine cells, all 65535, on a table placed at the origin.
    SGainTable t{0, 0, 6, 6, 2, 2, cells.data()};
    CGainTablePlan plan;
    // The same table goes into three of the lists and the fourth is empty, for a 4 x 4 area at the
    // origin. 65535 x 65535 >> 13 = 524272, and 30000 times that is far beyond 32 bits, so any
    // product that wrapped would show as a value below 65535.
    plan.Build(CGainTablePlan::Lists{{&t}, {&t}, {&t}, {}}, 0, 0, 4, 4, 0, {});
    // Each row goes through ApplyRow with its own index, and each must come out fully saturated.
    for (int y : {0, 1}) {
        std::vector<uint16_t> row = {30000, 30000, 30000, 30000};
        plan.ApplyRow(row.data(), y);
        EXPECT_EQ(row, (std::vector<uint16_t>{65535, 65535, 65535, 65535})) << y;
    }
}

// Tag 541 and a clamp table are set, but with the block removed Run prints only the error and
// changes no pixel, so the clamp does not run on its own either.
TEST(ImgOpStaticCalibrationTest, WithoutCalibrationBlockNothingRuns) {
    TestCapture cap(20, 10, 4, 2, 12, 6);
    cap.NoBlock();
    cap.tags.Value(541, 100);
    cap.Clamp(547, -50);
    auto rep = cap.Rep();
    TestFrame f(20, 10, 4, 2, 12, 6, 1000);
    CImgOpStaticCalibration sc(&Pool(2), rep.get());
    ostrel_test::StdoutCapture out;
    sc.Run(&f.bitmap, false, false);
    EXPECT_EQ(out.Finish(), "Calibration Data error\n");
    EXPECT_TRUE(std::all_of(f.pixels.begin(), f.pixels.end(), [](uint16_t v) { return v == 1000; }));
}

// skipClamp drops only BlackClamp and skipGains only the gain step; the four steps after them run
// in every case.
TEST(ImgOpStaticCalibrationTest, RunTimesEachStepInOrder) {
    struct Case {
        bool skipClamp, skipGains;
        std::vector<std::string> steps;
    } cases[] = {
        {false, false,
         {"BlackClamp", "Chroma/Luma Calibration", "FixSpots", "ZoneAdjustment", "AdaptiveSpotFix", "LineGainTable"}},
        {true, true, {"FixSpots", "ZoneAdjustment", "AdaptiveSpotFix", "LineGainTable"}},
        {true, false, {"Chroma/Luma Calibration", "FixSpots", "ZoneAdjustment", "AdaptiveSpotFix", "LineGainTable"}},
    };
    for (const Case& c : cases) {
        TestCapture cap(20, 10, 4, 2, 12, 6);
        cap.tags.Value(541, 100);
        cap.Clamp(547, -50);
        // A gain table whose 28 cells are all 16384, which is 2.0, so the gain step doubles each
        // sample's distance above black.
        cap.Table1025({4, 2, 14, 8, 2, 2}, std::vector<uint16_t>(28, 16384));
        auto rep = cap.Rep();
        TestFrame f(20, 10, 4, 2, 12, 6, 1000);
        CImgOpStaticCalibration sc(&Pool(2), rep.get());
        ostrel_test::StdoutCapture out;
        sc.Run(&f.bitmap, c.skipClamp, c.skipGains);
        EXPECT_EQ(StepNames(out.Finish()), c.steps);
        // Clamp -50, then 2x around black 100.
        const int clamped = c.skipClamp ? 1000 : 950;
        // With the clamp, 1000 - 50 = 950 and then 100 + 2 x 850 = 1800; without it, 100 + 2 x 900
        // = 1900.
        EXPECT_EQ(f.Active(3, 3), c.skipGains ? clamped : 100 + 2 * (clamped - 100));
    }
}

TEST(ImgOpStaticCalibrationTest, RunSetsTheColourCorrection) {
    std::vector<float> matrix = {1.1f, 0.1f, -0.2f, 0.0f, 0.9f, 0.1f, 0.05f, -0.05f, 1.0f};
    // Nine given values, then padding with 0.5 up to 21 entries.
    matrix.resize(21, 0.5f);
    TestCapture cap(20, 10, 4, 2, 12, 6);
    cap.Record(1044, CalibrationBlockBuilder::ColorMatrix(4, matrix));
    auto rep = cap.Rep();
    TestFrame f(20, 10, 4, 2, 12, 6, 1000);
    CImgOpStaticCalibration sc(&Pool(2), rep.get());
    ostrel_test::QuietStdout quiet;
    sc.Run(&f.bitmap, true, true);
    EXPECT_TRUE(rep->m_ColorCorrectionEnabled);
    // The correction holds 22 entries: the 21 recorded values and a final 0.
    ASSERT_EQ(rep->m_ColorCorrection.size(), 22u);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(rep->m_ColorCorrection[i], matrix[i]) << i;
    EXPECT_EQ(rep->m_ColorCorrection[21], 0.0f);

    // A block without a matrix switches the correction off.
    TestCapture plain(20, 10, 4, 2, 12, 6);
    // This block has no matrix record; the correction is switched on by hand first, so the check
    // below shows that Run turned it off.
    auto rep2 = plain.Rep();
    rep2->SetColorMatrixCorrection(true, rep->m_ColorCorrection.data());
    CImgOpStaticCalibration sc2(&Pool(2), rep2.get());
    sc2.Run(&f.bitmap, true, true);
    EXPECT_FALSE(rep2->m_ColorCorrectionEnabled);
}

TEST(ImgOpStaticCalibrationTest, BlackClampTakesEachTableFormatsEntry) {
    // Frame 20 x 10, active {4, 2, 12, 6} (sensor rows 2..7, columns 4..15),
    // every sample 1000. `expected(x, y)` is in active coordinates.
    struct Case {
        const char* what;
        std::function<void(TestCapture&)> tables;
        std::function<int(int x, int y)> expected;
    } cases[] = {
        {"547, whole steps, -1600 on both sides: below 0 is 0",
         [](TestCapture& c) { c.Clamp(547, -1600); }, [](int, int) { return 0; }},
        {"547 with a split at column 9: 2r left of it, 2r + 1 from it on",
         [](TestCapture& c) {
             // Each clamp table has two entries per sensor row; r counts sensor rows 0..9, so
             // active row y reads row y + 2.
             auto& t = c.Clamp(547);
             for (int r = 0; r < 10; ++r) t[2 * r] = int16_t(-r), t[2 * r + 1] = int16_t(r);
             // The split is a sensor column: active x < 5 is sensor column < 9. Active (0, 0) is
             // sensor row 2, so 1000 - 2 = 998.
             c.tags.Value(546, 9);
         },
         [](int x, int y) { return x < 5 ? 1000 - (y + 2) : 1000 + (y + 2); }},
        {"547 without a split: every column is from the split on (2r + 1)",
         [](TestCapture& c) {
             auto& t = c.Clamp(547);
             for (int r = 0; r < 10; ++r) t[2 * r] = -500, t[2 * r + 1] = -7;
         },
         [](int, int) { return 993; }},
        {"601 in sixteenths: -1600 is -100",
         [](TestCapture& c) { c.Clamp(601, -1600); }, [](int, int) { return 900; }},
        {"601 with a split at column 6: -160 / 16 left of it, 320 / 16 from it on",
         [](TestCapture& c) {
             auto& t = c.Clamp(601);
             // -160 / 16 = -10 gives 990 left of sensor column 6, which is active x < 2; 320 / 16
             // = 20 gives 1020 from it on.
             for (int r = 0; r < 10; ++r) t[2 * r] = -160, t[2 * r + 1] = 320;
             c.tags.Value(546, 6);
         },
         [](int x, int) { return x < 2 ? 990 : 1020; }},
        {"602 without a split: both column phases",
         [](TestCapture& c) {
             auto& t = c.Clamp(602);
             // Active x is even exactly when sensor column x + 4 is even: even columns take -32 /
             // 16 = -2 (998) and odd ones 48 / 16 = 3 (1003).
             for (int r = 0; r < 10; ++r) t[2 * r] = -32, t[2 * r + 1] = 48;
         },
         [](int x, int) { return x % 2 ? 1003 : 998; }},
        {"543: one value per row",
         [](TestCapture& c) {
             auto& t = c.Clamp(543);
             // Row r gets -10r, so active row 0 (sensor row 2) is 980.
             for (int r = 0; r < 10; ++r) t[r] = int16_t(-10 * r);
         },
         [](int, int y) { return 1000 - 10 * (y + 2); }},
        {"549 with a split row at 5: 2c above it, 2c + 1 from it on",
         [](TestCapture& c) {
             c.Clamp(543);
             auto& v = c.Clamp(549);
             // A per-column table of two entries per sensor column; active x reads column x + 4. A
             // 543 table of zeros is set alongside it.
             for (int col = 0; col < 20; ++col) v[2 * col] = int16_t(col), v[2 * col + 1] = int16_t(-col);
             c.tags.Value(548, 5);
         },
         [](int x, int y) { return y + 2 < 5 ? 1000 + (x + 4) : 1000 - (x + 4); }},
        {"549 without a split row is not used",
         [](TestCapture& c) {
             c.Clamp(543, -1);
             // Only the 543 value -1 applies, giving 999; the 549 value 100 is not added.
             c.Clamp(549, 100);
         },
         [](int, int) { return 999; }},
        {"618 without a split row: 2c + (r & 1)",
         [](TestCapture& c) {
             c.Clamp(602);
             auto& v = c.Clamp(618);
             // The 602 table is all zeros, so only 618 acts: even sensor rows take 16 x col / 16 =
             // col, which is 1000 + x + 4, and odd rows -16 / 16, which is 999.
             for (int col = 0; col < 20; ++col) v[2 * col] = int16_t(16 * col), v[2 * col + 1] = -16;
         },
         [](int x, int y) { return (y + 2) % 2 ? 999 : 1000 + x + 4; }},
        {"without tag 541 there is no clamp",
         [](TestCapture& c) {
             c.Clamp(547, -50);
             c.tags.Remove(541);
         },
         [](int, int) { return 1000; }},
    };
    for (const Case& c : cases) {
        TestCapture cap(20, 10, 4, 2, 12, 6);
        // Tag 541 has to be present for any clamp (see the last case); its value 64 shows up in no
        // expected value.
        cap.tags.Value(541, 64);
        c.tables(cap);
        auto rep = cap.Rep();
        TestFrame f(20, 10, 4, 2, 12, 6, 1000);
        CImgOpStaticCalibration sc(&Pool(3), rep.get());
        sc.BlackClamp(&f.bitmap);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x) ASSERT_EQ(f.Active(x, y), c.expected(x, y)) << c.what << " at " << x << "," << y;
        // Columns 3 and 16 lie just outside the active columns 4..15 and must stay at 1000 on
        // every row, inside the active rows or not.
        for (uint32_t y = 0; y < 10; ++y) {
            EXPECT_EQ(f.At(3, y), 1000) << c.what;
            EXPECT_EQ(f.At(16, y), 1000) << c.what;
        }
    }
}

TEST(ImgOpStaticCalibrationTest, BlackClampCoversEveryRowForAnyWorkerCount) {
    // Ten rows on 1 to 8 workers (on 4: bands of 3, 3, 3 and 1).
    for (unsigned threads : {1u, 2u, 3u, 4u, 8u}) {
        TestCapture cap(12, 14, 2, 2, 8, 10);
        cap.tags.Value(541, 0);
        // -32 sixteenths is -2, hence 998 everywhere inside.
        cap.Clamp(601, -32);
        auto rep = cap.Rep();
        TestFrame f(12, 14, 2, 2, 8, 10, 1000);
        CImgOpStaticCalibration sc(&Pool(threads), rep.get());
        sc.BlackClamp(&f.bitmap);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(f.Active(x, y), 998) << threads << " workers, " << x << "," << y;
        // Rows 1 and 12 lie just above and below active rows 2..11 and must stay unclamped.
        EXPECT_EQ(f.At(2, 1), 1000);
        EXPECT_EQ(f.At(2, 12), 1000);
    }
}

TEST(ImgOpStaticCalibrationTest, OneSensorGeometryClampsFromColumn26) {
    // Active {22, 5, 3072, 2048}: the clamp starts at column 26 and spans the
    // active width, so columns 22..25 stay and 3094..3097 are clamped.
    TestCapture cap(3100, 2056, 22, 5, 3072, 2048);
    cap.tags.Value(541, 0);
    cap.Clamp(547, -10);
    auto rep = cap.Rep();
    TestFrame f(3100, 2056, 22, 5, 3072, 2048, 1000);
    CImgOpStaticCalibration sc(&Pool(8), rep.get());
    sc.BlackClamp(&f.bitmap);
    for (uint32_t y : {5u, 1000u, 2052u}) {
        for (uint32_t x = 22; x < 26; ++x) EXPECT_EQ(f.At(x, y), 1000) << x << "," << y;
        // The clamp spans 26..3097 (26 + 3072 - 1), so 3094..3097 are clamped though they lie
        // outside the active columns 22..3093; -10 in whole steps gives 990.
        for (uint32_t x : {26u, 1500u, 3093u, 3094u, 3097u}) EXPECT_EQ(f.At(x, y), 990) << x << "," << y;
        // Column 3098 is the first past the clamped span.
        EXPECT_EQ(f.At(3098, y), 1000);
    }
}

TEST(ImgOpStaticCalibrationTest, LineGainScalesTheDistanceAboveBlack) {
    // Black 256; per row gains 16384 (1.0), 8192 (0.5), -100 (treated as 0),
    // 32767 (just below 2.0). Samples at or below black are left alone.
    TestCapture cap(8, 8, 2, 2, 4, 4);
    cap.tags.Value(541, 256);
    // One gain per sensor row; active rows 0..3 read entries 2..5.
    std::vector<int16_t> gains(8, 16384);
    gains[3] = 8192;
    gains[4] = -100;
    gains[5] = 32767;
    cap.tags.Shorts(608, gains);
    auto rep = cap.Rep();
    TestFrame f(8, 8, 2, 2, 4, 4);
    // 1000 above black, exactly at black, below black, and near full scale.
    const uint16_t in[4] = {1256, 256, 100, 60000};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) f.Active(x, y) = in[x];
    CImgOpStaticCalibration sc(&Pool(2), rep.get());
    // Called alone, so neither the clamp nor any other step acts on the samples first.
    sc.LineGainTable(&f.bitmap);
    const uint16_t expected[4][4] = {
        {1256, 256, 100, 60000},
        {756, 256, 100, 30128},   // 256 + (59744 x 8192 >> 14)
        {256, 256, 100, 256},
        {2255, 256, 100, 65535},  // 256 + (1000 x 32767 >> 14); 256 + 119484 saturates
    };
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(f.Active(x, y), expected[y][x]) << x << "," << y;
}

TEST(ImgOpStaticCalibrationTest, FrameWithoutPixelsIsReportedAndTheOtherStepsRun) {
    TestCapture cap(20, 10, 4, 2, 12, 6);
    cap.tags.Value(541, 100);
    cap.Clamp(547, -50);
    cap.tags.Shorts(608, std::vector<int16_t>(10, 8192));
    auto rep = cap.Rep();
    // A bitmap whose pixel pointer is null.
    NvBitmapImageRep empty(nullptr, 20, 10, 2, 4, 12, 6, 0, 0, 12, 6, 16, 1, false, false, 0, 0);
    CImgOpStaticCalibration sc(&Pool(2), rep.get());
    ostrel_test::StdoutCapture out;
    sc.Run(&empty, false, false);
    const std::string text = out.Finish();
    EXPECT_NE(text.find("Raw image array is not present when arriving at Black Clamp. A serious error.SC [BlackClamp]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Raw image array is not present when arriving at Line Gain. A serious error.SC [LineGainTable]"),
              std::string::npos)
        << text;
    // All six timing lines still appear: the two steps that need pixels report the missing array
    // and go on to print their time.
    EXPECT_EQ(StepNames(text).size(), 6u);
}

TEST(ImgOpStaticCalibrationTest, RunRepairsTheBlocksDefects) {
    TestCapture cap(40, 30, 4, 3, 32, 24);
    // One defect at (20, 15) and one at (25, 10); the frame damages one pixel for the first and
    // three down column 25 for the second.
    cap.Record(1024, CalibrationBlockBuilder::Defects({{20, 15, 129, 0}, {25, 10, 132, 3}}));
    auto rep = cap.Rep();
    TestFrame f(40, 30, 4, 3, 32, 24, 1000);
    f.At(20, 15) = 60000;
    for (uint32_t y = 10; y < 13; ++y) f.At(25, y) = 7;  // a run of three
    CImgOpStaticCalibration sc(&Pool(2), rep.get());
    ostrel_test::QuietStdout quiet;
    // No tag 541 and no gain tables, so only the defect repair changes these pixels, back to the
    // surrounding 1000.
    sc.Run(&f.bitmap, false, false);
    EXPECT_EQ(f.At(20, 15), 1000);
    for (uint32_t y = 10; y < 13; ++y) EXPECT_EQ(f.At(25, y), 1000) << y;
}

TEST(ImgOpStaticCalibrationTest, WholeRunIsTheSameForAnyWorkerCount) {
    // Split clamp tables in sixteenths with both split positions, a combined
    // set with a 1046 table, single tables, line gains and defects.
    std::mt19937 rng(99);
    auto uniform = [&](int lo, int hi) { return int(std::uniform_int_distribution<int>(lo, hi)(rng)); };
    const uint32_t fw = 90, fh = 70, L = 5, T = 3, W = 80, H = 61;
    TestCapture cap(fw, fh, L, T, W, H);
    // The split column (42) and split row (23) both fall inside the active area, so each side of
    // each split is exercised.
    cap.tags.Value(541, 300).Value(546, L + 37).Value(548, T + 20);
    for (int16_t& v : cap.Clamp(601)) v = int16_t(uniform(-2000, 2000));
    for (int16_t& v : cap.Clamp(600)) v = int16_t(uniform(-800, 800));
    std::vector<int16_t> lineGains(fh);
    for (int16_t& g : lineGains) g = int16_t(uniform(12000, 20000));
    cap.tags.Shorts(608, lineGains);
    auto cells = [&](const TableGeometry& g, int lo, int hi) {
        std::vector<uint16_t> c(g.Cells());
        for (uint16_t& v : c) v = uint16_t(uniform(lo, hi));
        return c;
    };
    // The combined set starts two columns left of the active area and is larger than it; the
    // single table sits inside it.
    const TableGeometry set{uint16_t(L - 2), uint16_t(T), 84, 64, 8, 6}, single{uint16_t(L + 7), uint16_t(T + 5), 50, 40, 5, 3};
    cap.Pair1035(set, cells(set, 6000, 12000), cells(set, 6000, 12000));
    cap.Table1025(set, cells(set, 6000, 12000));
    cap.Table1046(set, cells(set, 0, 16000));
    cap.Table1040(single, cells(single, 6000, 12000));
    cap.Table1046(single, cells(single, 0, 16000));
    std::vector<DefectIn> defects;
    // Positions reach up to 3 past the frame's edges, so some defects lie outside the frame.
    for (int i = 0; i < 150; ++i) defects.push_back({uint16_t(uniform(0, fw + 3)), uint16_t(uniform(0, fh + 3)), 129, 0});
    cap.Record(1024, CalibrationBlockBuilder::Defects(defects));
    auto rep = cap.Rep();

    TestFrame original(fw, fh, L, T, W, H);
    for (uint16_t& v : original.pixels) v = uint16_t(uniform(0, 65535));
    std::vector<uint16_t> first;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        TestFrame f(fw, fh, L, T, W, H);
        // Every worker count starts from the same random frame.
        f.pixels = original.pixels;
        CImgOpStaticCalibration sc(&Pool(threads), rep.get());
        ostrel_test::QuietStdout quiet;
        sc.Run(&f.bitmap, false, false);
        // The one-worker run is the reference and must change the frame, so a run that did nothing
        // cannot pass as matching.
        if (first.empty()) {
            first = f.pixels;
            EXPECT_NE(first, original.pixels);
        } else {
            EXPECT_EQ(f.pixels, first) << threads << " workers";
        }
    }
}
