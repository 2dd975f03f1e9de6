// Readout-zone adjustment on synthetic Bayer frames: brightness steps between
// zones are levelled, a flat frame keeps unit gains, the result does not
// depend on the number of workers, the switches and the printed lines
// behave as documented, and grids that do not fit are refused.
#include "engine/sensor/ZoneAdjust.h"

#include "engine/sensor/RawImageRepFactory.h"
#include "runtime/ThreadPool.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using Nv::IC::NvBitmapImageRep;
using Nv::IC::SZoneAdjustSensor;
using Nv::IC::SZoneGrid;
using ostrel_test::StdoutCapture;

constexpr int kBlack = 256;
constexpr double kBase[3] = {3000.0, 5000.0, 4000.0};  // signal per colour class
int Class(int x, int y) { return (y & 1) + (x & 1); }

// A frame whose active area (width x height) sits 8 pixels in from the
// bitmap's top-left corner; At() takes active-area coordinates.
struct ZoneFrame {
    std::vector<uint16_t> pixels;
    NvBitmapImageRep rep;
    int width, height;
    int64_t stride = 0, origin = 0;

    ZoneFrame(int w, int h) : width(w), height(h) {
        rep.init(nullptr, w, h, 0, 0, w, h, 0, 0, w, h, 16, 1, false, false, 0, 0, 8, 8);
        pixels.assign(size_t(rep.GetBytesPerRow() / 2) * rep.GetPixelsHigh(), 0);
        rep.init(reinterpret_cast<unsigned char*>(pixels.data()), w, h, 0, 0, w, h, 0, 0, w, h, 16, 1, false, false,
                 0, 0, 8, 8);
        stride = rep.GetBytesPerRow() / 2;
        origin = int64_t(rep.GetFrameOffsetTop()) * stride + rep.GetFrameOffsetLeft();
    }

    uint16_t& At(int x, int y) { return pixels[size_t(origin + int64_t(y) * stride + x)]; }

    // black + signal x gain(x, y) + fixed pseudo-random noise of +-noise.
    void Fill(const std::function<double(int, int)>& gain, double noise = 40.0) {
        uint32_t state = 99;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                state = state * 1664525u + 1013904223u;
                const double n = noise * (double(state >> 8) / double(1 << 24) - 0.5) * 2.0;
                At(x, y) = uint16_t(std::lround(kBase[Class(x, y)] * gain(x, y) + n + kBlack));
            }
    }

    // Relative brightness step of a class from the 64 columns left of `col`
    // to the 64 columns from `col` on, over rows [r0, r1).
    double ColumnStep(int col, int cls, int r0, int r1) {
        double l = 0, r = 0;
        for (int y = r0; y < r1; ++y)
            for (int x = col - 64; x < col + 64; ++x) {
                if (Class(x, y) != cls) continue;
                (x < col ? l : r) += At(x, y) - kBlack;
            }
        return r / l - 1.0;
    }
    // The same across a row: 64 rows above `row` against 64 from it on.
    double RowStep(int row, int cls, int c0, int c1) {
        double a = 0, b = 0;
        for (int y = row - 64; y < row + 64; ++y)
            for (int x = c0; x < c1; ++x) {
                if (Class(x, y) != cls) continue;
                (y < row ? a : b) += At(x, y) - kBlack;
            }
        return b / a - 1.0;
    }
};

// A 1600 x 1400 active area with 2 x 2 zones meeting at (800, 700).
SZoneAdjustSensor SmallGrid(bool monochrome = false) {
    SZoneAdjustSensor s;
    s.grid.nx = 3;
    s.grid.ny = 3;
    const int xs[3] = {0, 800, 1600}, ys[3] = {0, 700, 1400};
    std::copy(xs, xs + 3, s.grid.xs);
    std::copy(ys, ys + 3, s.grid.ys);
    s.black = kBlack;
    s.monochrome = monochrome;
    return s;
}

double RightBrighter(int x, int) { return x >= 800 ? 1.02 : 1.0; }

class ZoneAdjustTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSwitches(); }
    void TearDown() override { ResetSwitches(); }
    static void ResetSwitches() {
        Nv::IC::DEBUG_ZONE_ADJUST = 0;
        Nv::IC::DEBUG_ZONE_SHOW = 0;
        Nv::IC::DEBUG_ZONE_DARKSET = 0;
        Nv::IC::DEBUG_ZONE_DUMP = 0;
    }
    // Runs the adjustment with the given sensor facts, capturing its output.
    static bool Run(const SZoneAdjustSensor& sensor, ZoneFrame& frame, ThreadPool* pool, std::string* out = nullptr) {
        StdoutCapture capture;
        const bool ran = Nv::IC::ZoneAdjust(sensor, &frame.rep, pool);
        const std::string text = capture.Finish();
        if (out != nullptr) *out = text;
        return ran;
    }
    ThreadPool mPool{"ZoneAdjustTest", 4};
};

// ------------------------------------------------------------ levelling --

// The right half 2 % brighter in every class: afterwards both sides of the
// vertical seams agree within the noise of the measurement, the horizontal
// seams (which had no step) stay level, and no gain is below 1.
TEST_F(ZoneAdjustTest, StepBetweenZonesIsLevelled) {
    ZoneFrame frame(1600, 1400);
    frame.Fill(RightBrighter);
    const std::vector<uint16_t> before = frame.pixels;
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(frame.ColumnStep(800, c, 0, 1400), 0.02, 0.001);

    ASSERT_TRUE(Run(SmallGrid(), frame, &mPool));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(frame.ColumnStep(800, c, 0, 700), 0.0, 0.001) << "class " << c;
        EXPECT_NEAR(frame.ColumnStep(800, c, 700, 1400), 0.0, 0.001) << "class " << c;
        EXPECT_NEAR(frame.RowStep(700, c, 0, 800), 0.0, 0.001) << "class " << c;
        EXPECT_NEAR(frame.RowStep(700, c, 800, 1600), 0.0, 0.001) << "class " << c;
    }
    for (size_t i = 0; i < before.size(); ++i) ASSERT_GE(frame.pixels[i], before[i]) << "pixel " << i;
}

// A perfectly flat frame has no step anywhere: every gain solves to 1 and
// the frame is unchanged.
TEST_F(ZoneAdjustTest, FlatFrameGivesUnitGains) {
    ZoneFrame frame(1600, 1400);
    frame.Fill([](int, int) { return 1.0; }, 0.0);
    const std::vector<uint16_t> before = frame.pixels;
    Nv::IC::DEBUG_ZONE_SHOW = 2;
    std::string out;
    ASSERT_TRUE(Run(SmallGrid(), frame, &mPool, &out));
    EXPECT_EQ(frame.pixels, before);

    // The printed gains: 16 per class, each 1.
    int gains = 0;
    for (int c = 0; c < 3; ++c) {
        const std::string head = "Gains for color " + std::to_string(c) + ":\nGain=[";
        const size_t at = out.find(head);
        ASSERT_NE(at, std::string::npos) << out;
        const std::string list = out.substr(at + head.size(), out.find("]';", at) - at - head.size());
        size_t pos = 0;
        while (pos < list.size()) {
            size_t used = 0;
            const double g = std::stod(list.substr(pos), &used);
            EXPECT_NEAR(g, 1.0, 1e-6);
            ++gains;
            pos += used;
            while (pos < list.size() && (list[pos] == ',' || list[pos] == ' ' || list[pos] == '\n')) ++pos;
        }
    }
    EXPECT_EQ(gains, 48);
}

// Zone edges at odd rows and columns leave single rows and columns outside
// the 2 x 2 pair loop; they are levelled with their zone just the same.
TEST_F(ZoneAdjustTest, OddZoneEdgesAreLevelledToo) {
    ZoneFrame frame(1600, 1400);
    frame.Fill([](int x, int y) { return (x >= 801 ? 1.02 : 1.0) * (y >= 701 ? 1.01 : 1.0); });
    SZoneAdjustSensor sensor = SmallGrid();
    sensor.grid.xs[1] = 801;
    sensor.grid.ys[1] = 701;
    ASSERT_TRUE(Run(sensor, frame, &mPool));

    // Column by column (each column holds two classes), the mean brightness
    // next to the vertical edge relative to the class signal.
    auto columnLevel = [&](int x, int r0, int r1) {
        double sum = 0;
        for (int y = r0; y < r1; ++y) sum += (frame.At(x, y) - kBlack) / kBase[Class(x, y)];
        return sum / (r1 - r0);
    };
    auto rowLevel = [&](int y, int c0, int c1) {
        double sum = 0;
        for (int x = c0; x < c1; ++x) sum += (frame.At(x, y) - kBlack) / kBase[Class(x, y)];
        return sum / (c1 - c0);
    };
    for (int x : {798, 799, 800, 801, 802, 803}) {
        EXPECT_NEAR(columnLevel(x, 100, 600), columnLevel(900, 100, 600), 0.003) << "column " << x;
        EXPECT_NEAR(columnLevel(x, 800, 1300), columnLevel(900, 800, 1300), 0.003) << "column " << x;
    }
    for (int y : {698, 699, 700, 701, 702, 703}) {
        EXPECT_NEAR(rowLevel(y, 100, 700), rowLevel(760, 100, 700), 0.003) << "row " << y;
        EXPECT_NEAR(rowLevel(y, 900, 1500), rowLevel(760, 900, 1500), 0.003) << "row " << y;
    }
}

// Samples at the black level keep it, full scale stays full scale and 0
// stays 0 (below black the gain pushes down; the result is clamped).
TEST_F(ZoneAdjustTest, GainKeepsBlackAndClampsAtBothEnds) {
    ZoneFrame frame(1600, 1400);
    frame.Fill(RightBrighter);
    // Far from the seams, in the left zones (which are brightened).
    const struct {
        int x, y;
        uint16_t value, expected;
    } probes[] = {{20, 20, kBlack, kBlack}, {21, 20, 65535, 65535}, {20, 21, 0, 0}, {22, 20, 60256, 61456}};
    for (const auto& p : probes) frame.At(p.x, p.y) = p.value;
    ASSERT_TRUE(Run(SmallGrid(), frame, &mPool));
    for (const auto& p : probes)
        EXPECT_NEAR(frame.At(p.x, p.y), p.expected, p.value == 60256 ? 30 : 0) << p.x << ", " << p.y;
}

// ------------------------------------------------------------- workers --

// One, two, three and eight workers (and none: the calling thread) give the
// same frame bit for bit.
TEST_F(ZoneAdjustTest, ResultDoesNotDependOnWorkerCount) {
    ZoneFrame reference(1600, 1400);
    reference.Fill([](int x, int y) { return (x >= 800 ? 1.02 : 1.0) * (y >= 700 ? 0.99 : 1.0); });
    const std::vector<uint16_t> input = reference.pixels;
    ASSERT_TRUE(Run(SmallGrid(), reference, nullptr));
    ASSERT_NE(reference.pixels, input);
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        ThreadPool pool("ZoneWorkers", threads);
        ZoneFrame frame(1600, 1400);
        frame.pixels = input;
        ASSERT_TRUE(Run(SmallGrid(), frame, &pool));
        EXPECT_EQ(frame.pixels, reference.pixels) << threads << " workers";
    }
}

// A grid of 4 x 3 zones on more workers than zones in some runs and fewer
// in others: still identical.
TEST_F(ZoneAdjustTest, LargerGridIsWorkerIndependentAndLevelled) {
    SZoneAdjustSensor sensor;
    sensor.grid.nx = 5;
    sensor.grid.ny = 4;
    const int xs[5] = {0, 700, 1400, 2100, 2800}, ys[4] = {0, 700, 1400, 2100};
    std::copy(xs, xs + 5, sensor.grid.xs);
    std::copy(ys, ys + 4, sensor.grid.ys);
    sensor.black = kBlack;
    auto gain = [](int x, int y) { return 1.0 + 0.01 * (x / 700) - 0.008 * (y / 700); };
    std::vector<uint16_t> first;
    for (unsigned threads : {1u, 3u, 8u}) {
        ThreadPool pool("ZoneWorkers", threads);
        ZoneFrame frame(2800, 2100);
        frame.Fill(gain);
        ASSERT_TRUE(Run(sensor, frame, &pool));
        if (first.empty()) {
            first = frame.pixels;
            for (int c = 0; c < 3; ++c) {
                for (int col : {700, 1400, 2100}) EXPECT_NEAR(frame.ColumnStep(col, c, 100, 600), 0.0, 0.0015);
                for (int row : {700, 1400}) EXPECT_NEAR(frame.RowStep(row, c, 100, 600), 0.0, 0.0015);
            }
        } else {
            EXPECT_EQ(frame.pixels, first) << threads << " workers";
        }
    }
}

// ------------------------------------------------------- printed lines --

// One quality line per seam, numbered row by row, and no colour-stitch line
// where every class is measured well; a monochrome sensor stitches every
// class of every seam with weight 25.
TEST_F(ZoneAdjustTest, ShowPrintsOneQualityLinePerSeam) {
    for (bool monochrome : {false, true}) {
        ZoneFrame frame(1600, 1400);
        frame.Fill(RightBrighter);
        Nv::IC::DEBUG_ZONE_SHOW = 1;
        std::string out;
        ASSERT_TRUE(Run(SmallGrid(monochrome), frame, &mPool, &out));
        EXPECT_NE(out.find("ZoneAdjust 4 zones on 4 threads \n"), std::string::npos) << out;

        const std::regex quality(
            R"(Edge ([ 0-9]{2}) at \((\d+),(\d+)\): quality = \[\d+\.\d\d; \d+\.\d\d; \d+\.\d\d\] -> \d+\.\d\d, width = \d\.\d\d(  \(horizontal\)| \(vertical\))\n)");
        std::set<std::string> seams;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), quality); it != std::sregex_iterator(); ++it)
            seams.insert((*it)[1].str() + "@" + (*it)[2].str() + "," + (*it)[3].str() + (*it)[4].str());
        const std::set<std::string> expected = {" 0@0,0  (horizontal)", " 1@0,0 (vertical)", " 2@0,1  (horizontal)",
                                                " 3@1,0 (vertical)"};
        EXPECT_EQ(seams, expected) << out;

        const std::regex stitch(R"(Edge [ 0-9]{2} at \(\d+,\d+\): stitch color [012] \(q=(\d+\.\d\d)\) \((horizontal|vertical)\)\n)");
        int stitches = 0;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), stitch); it != std::sregex_iterator(); ++it) {
            ++stitches;
            EXPECT_EQ((*it)[1].str(), "25.00");
        }
        EXPECT_EQ(stitches, monochrome ? 12 : 0) << out;
    }
}

// Level 3 also prints the n x n system (48 unknowns for 2 x 2 zones) and
// its right-hand side before the gains.
TEST_F(ZoneAdjustTest, ShowThreePrintsTheEquationSystem) {
    ZoneFrame frame(1600, 1400);
    frame.Fill(RightBrighter);
    Nv::IC::DEBUG_ZONE_SHOW = 3;
    std::string out;
    ASSERT_TRUE(Run(SmallGrid(), frame, &mPool, &out));
    const size_t a = out.find("Equation system:\nA=["), b = out.find("];\nB=["), end = out.find("]';\n", b);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    auto count = [](const std::string& s) {
        int n = 0;
        for (size_t p = s.find('.'); p != std::string::npos; p = s.find('.', p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(out.substr(a, b - a)), 48 * 48);
    EXPECT_EQ(count(out.substr(b + 6, end - b - 6)), 48);
    EXPECT_LT(b, out.find("Gains for color 0"));
}

// Segments far darker than the seam's brightest lose weight, so a seam
// that is dark over half its length measures a lower quality; with
// DEBUG_ZONE_DARKSET negative they count in full.
TEST_F(ZoneAdjustTest, DarkSegmentsWeighLessUnlessSwitchedOff) {
    auto quality = [&](int darkSet) {
        ZoneFrame frame(1600, 1400);
        frame.Fill([](int x, int y) { return (y < 350 || (y >= 700 && y < 1050) ? 0.02 : 1.0) * RightBrighter(x, y); });
        Nv::IC::DEBUG_ZONE_SHOW = 1;
        Nv::IC::DEBUG_ZONE_DARKSET = darkSet;
        std::string out;
        EXPECT_TRUE(Run(SmallGrid(), frame, &mPool, &out));
        std::smatch m;
        const std::regex line(R"(Edge  1 at \(0,0\): quality = \[[^\]]*\] -> (\d+\.\d\d))");
        EXPECT_TRUE(std::regex_search(out, m, line)) << out;
        return std::stod(m[1].str());
    };
    const double weighted = quality(0), unweighted = quality(-1);
    EXPECT_LT(weighted, 0.9 * unweighted);
}

// ------------------------------------------------------------ switches --

// Modes 3 and 4 skip the horizontal or the vertical seams: only the step
// across the measured seams is levelled.
TEST_F(ZoneAdjustTest, SkippingSeamsLeavesTheirStep) {
    const struct {
        int mode;
        bool verticalLevelled, horizontalLevelled;
    } cases[] = {{0, true, true}, {3, true, false}, {4, false, true}};
    for (const auto& c : cases) {
        ZoneFrame frame(1600, 1400);
        frame.Fill([](int x, int y) { return (x >= 800 ? 1.02 : 1.0) * (y >= 700 ? 1.03 : 1.0); });
        Nv::IC::DEBUG_ZONE_ADJUST = c.mode;
        ASSERT_TRUE(Run(SmallGrid(), frame, &mPool));
        const double vertical = frame.ColumnStep(800, 1, 100, 600), horizontal = frame.RowStep(700, 1, 100, 700);
        if (c.verticalLevelled)
            EXPECT_NEAR(vertical, 0.0, 0.002) << "mode " << c.mode;
        else
            EXPECT_GT(std::fabs(vertical), 0.01) << "mode " << c.mode;
        if (c.horizontalLevelled)
            EXPECT_NEAR(horizontal, 0.0, 0.002) << "mode " << c.mode;
        else
            EXPECT_GT(std::fabs(horizontal), 0.01) << "mode " << c.mode;
    }
}

// Mode 5 halves the zones whose column plus row index is odd after the
// adjustment; the others are as without it.
TEST_F(ZoneAdjustTest, TintHalvesEveryOtherZone) {
    ZoneFrame plain(1600, 1400), tinted(1600, 1400);
    plain.Fill(RightBrighter);
    tinted.Fill(RightBrighter);
    ASSERT_TRUE(Run(SmallGrid(), plain, &mPool));
    Nv::IC::DEBUG_ZONE_ADJUST = 5;
    ASSERT_TRUE(Run(SmallGrid(), tinted, &mPool));
    for (int y = 0; y < 1400; y += 7)
        for (int x = 0; x < 1600; x += 5) {
            const bool odd = ((x >= 800) + (y >= 700)) % 2 == 1;
            const int p = plain.At(x, y);
            ASSERT_EQ(tinted.At(x, y), odd ? p * 512 >> 10 : p) << x << ", " << y;
        }
}

// Mode 7 leaves the active area holding its three class means (integer
// means of the input) and nothing else; mode 6 then applies the gains.
TEST_F(ZoneAdjustTest, ClassMeanFill) {
    ZoneFrame frame(1600, 1400);
    frame.Fill(RightBrighter);
    int64_t sum[3] = {}, count[3] = {};
    for (int y = 0; y < 1400; ++y)
        for (int x = 0; x < 1600; ++x) {
            sum[Class(x, y)] += frame.At(x, y);
            ++count[Class(x, y)];
        }
    const uint16_t outside = frame.pixels[0];  // bitmap margin, not active
    Nv::IC::DEBUG_ZONE_ADJUST = 7;
    ASSERT_TRUE(Run(SmallGrid(), frame, &mPool));
    for (int y = 0; y < 1400; ++y)
        for (int x = 0; x < 1600; ++x) ASSERT_EQ(frame.At(x, y), sum[Class(x, y)] / count[Class(x, y)]);
    EXPECT_EQ(frame.pixels[0], outside);

    ZoneFrame six(1600, 1400);
    six.Fill(RightBrighter);
    Nv::IC::DEBUG_ZONE_ADJUST = 6;
    ASSERT_TRUE(Run(SmallGrid(), six, &mPool));
    // Left zones were gained up (about 2 %) after the fill.
    const int mean0 = int(sum[0] / count[0]);
    EXPECT_NEAR(six.At(0, 0), mean0 + (mean0 - kBlack) * 0.02, 8.0);
    EXPECT_NEAR(six.At(1598, 0), mean0, 2.0);
}

// --------------------------------------------------------------- gating --

// Grids that do not lie in the active area, or are not strictly
// increasing, are refused with a notice and leave the frame alone.
TEST_F(ZoneAdjustTest, GridThatDoesNotFitIsRefused) {
    struct GridCase {
        const char* name;
        int nx;
        std::vector<int> xs;
        int ny;
        std::vector<int> ys;
    };
    const GridCase cases[] = {
        {"PastRight", 3, {0, 800, 1601}, 3, {0, 700, 1400}},
        {"PastBottom", 3, {0, 800, 1600}, 3, {0, 700, 1402}},
        {"Negative", 3, {-2, 800, 1600}, 3, {0, 700, 1400}},
        {"NotIncreasing", 3, {0, 800, 800}, 3, {0, 700, 1400}},
        {"OneEdge", 1, {0}, 3, {0, 700, 1400}},
        {"SixteenEdges", 16, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150}, 2, {0, 1400}},
        {"TheSensorGridOnASmallFrame", 3, {0, 5816, 11608}, 3, {0, 4356, 8708}},
    };
    for (const GridCase& c : cases) {
        ZoneFrame frame(1600, 1400);
        frame.Fill(RightBrighter);
        const std::vector<uint16_t> before = frame.pixels;
        SZoneAdjustSensor sensor = SmallGrid();
        sensor.grid.nx = c.nx;
        sensor.grid.ny = c.ny;
        std::copy(c.xs.begin(), c.xs.end(), sensor.grid.xs);
        std::copy(c.ys.begin(), c.ys.end(), sensor.grid.ys);
        std::string out;
        EXPECT_FALSE(Run(sensor, frame, &mPool, &out)) << c.name;
        EXPECT_EQ(frame.pixels, before) << c.name;
        EXPECT_NE(out.find("zone grid does not lie in the 1600x1400 active area"), std::string::npos) << c.name;
    }
}

// Seams closer than 320 pixels to the edge cannot be measured; the priors
// keep the gains together and nothing is read outside the active area.
TEST_F(ZoneAdjustTest, SeamsTooCloseToTheEdgeAreNotMeasured) {
    ZoneFrame frame(1600, 1400);
    frame.Fill([](int x, int) { return x >= 200 ? 1.02 : 1.0; });
    SZoneAdjustSensor sensor = SmallGrid();
    sensor.grid.xs[1] = 200;
    sensor.grid.ys[1] = 1300;
    const std::vector<uint16_t> before = frame.pixels;
    ASSERT_TRUE(Run(sensor, frame, &mPool));
    // Without a measurement the zones keep a common gain: the step stays.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(frame.ColumnStep(200, c, 100, 1200), 0.02, 0.002);
}

// Through the sensor representation: with the switches at 0 nothing runs
// and nothing is printed; mode 2 never runs; a sensor without a grid for
// mode 1 refuses; a sensor with the grid runs only when the capture is large
// enough for it.
TEST_F(ZoneAdjustTest, SensorGateAndSwitches) {
    auto makeRep = [](uint32_t type) {
        Nv::IC::TagMap tags;
        tags[259] = Nv::IC::CTag{Nv::IC::kTagKindValue, type, nullptr};
        tags[541] = Nv::IC::CTag{Nv::IC::kTagKindValue, kBlack, nullptr};
        return Nv::IC::CRawImageRepFactory(tags);
    };
    const struct {
        const char* name;
        uint32_t type;
        int32_t adjust;
        const char* printed;
    } cases[] = {
        {"SwitchesOff", 27, 0, ""},
        {"NeverRun", 27, 2, ""},
        {"NoGridForModeOne", 25, 1, ""},
        {"GridLargerThanCapture", 27, 1, "zone grid does not lie in the 1600x1400 active area"},
        {"TintWithoutSensorRequest", 30, 5, ""},
    };
    for (const auto& c : cases) {
        auto rep = makeRep(c.type);
        ASSERT_TRUE(rep) << c.name;
        ZoneFrame frame(1600, 1400);
        frame.Fill(RightBrighter);
        const std::vector<uint16_t> before = frame.pixels;
        Nv::IC::DEBUG_ZONE_ADJUST = c.adjust;
        StdoutCapture capture;
        const bool ran = Nv::IC::ZoneAdjust(rep.get(), &frame.rep, &mPool);
        const std::string out = capture.Finish();
        EXPECT_FALSE(ran) << c.name;
        EXPECT_EQ(frame.pixels, before) << c.name;
        if (*c.printed == 0)
            EXPECT_EQ(out, "") << c.name;
        else
            EXPECT_NE(out.find(c.printed), std::string::npos) << c.name << ": " << out;
    }
    EXPECT_FALSE(Nv::IC::ZoneAdjust(static_cast<Nv::IC::CRawImageRep*>(nullptr), nullptr, &mPool));
}

// The full-size capture of the sensors with the 2 x 2 grid, switched on by
// DEBUG_ZONE_ADJUST = 1: the right half (column 5816 on) 2 % brighter is
// levelled, and no gain is below 1.
TEST_F(ZoneAdjustTest, FullSizeSensorGridLevelsItsStep) {
    Nv::IC::TagMap tags;
    tags[259] = Nv::IC::CTag{Nv::IC::kTagKindValue, 27, nullptr};
    tags[541] = Nv::IC::CTag{Nv::IC::kTagKindValue, kBlack, nullptr};
    auto rep = Nv::IC::CRawImageRepFactory(tags);
    ASSERT_TRUE(rep);
    ZoneFrame frame(11608, 8708);
    frame.Fill([](int x, int) { return x >= 5816 ? 1.02 : 1.0; });
    const std::vector<uint16_t> before = frame.pixels;
    Nv::IC::DEBUG_ZONE_ADJUST = 1;
    StdoutCapture capture;
    ASSERT_TRUE(Nv::IC::ZoneAdjust(rep.get(), &frame.rep, &mPool));
    EXPECT_NE(capture.Finish().find("ZoneAdjust 4 zones on 4 threads"), std::string::npos);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(frame.ColumnStep(5816, c, 0, 4356), 0.0, 0.001) << "class " << c;
        EXPECT_NEAR(frame.ColumnStep(5816, c, 4356, 8708), 0.0, 0.001) << "class " << c;
    }
    for (size_t i = 0; i < before.size(); i += 97) ASSERT_GE(frame.pixels[i], before[i]) << "pixel " << i;
}

}  // namespace
