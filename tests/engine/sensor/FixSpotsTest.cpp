#include "engine/sensor/FixSpots.h"

#include "engine/sensor/CalibrationData.h"
#include "engine/sensor/CalibrationTestFrame.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

using namespace Nv::IC;
using sensor_test::TestFrame;

namespace {

void SetSpots(CCalibrationData& cal, const std::vector<SDefect>& spots) {
    cal.m_Spots = spots;
    cal.m_SpotCount = static_cast<int32_t>(spots.size());
}

SDefect Spot(int x, int y) { return SDefect{uint16_t(x), uint16_t(y), 0, 0}; }

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Frame 40 x 30 with the active area {4, 3, 32, 24} (left, top, width, height).
constexpr int kL = 4, kT = 3;

}  // namespace

TEST(FixSpotsTest, ProcessingOrderScattersTheSortedList) {
    EXPECT_EQ(FixSpotsProcessingOrder(10), (std::vector<uint32_t>{0, 1, 9, 5, 8, 3, 4, 7, 6, 2}));
    EXPECT_EQ(FixSpotsProcessingOrder(1), (std::vector<uint32_t>{0}));
    EXPECT_EQ(FixSpotsProcessingOrder(16),
              (std::vector<uint32_t>{0, 1, 9, 5, 13, 3, 11, 7, 15, 2, 10, 6, 14, 4, 12, 8}));
    EXPECT_TRUE(FixSpotsProcessingOrder(0).empty());
    // Every defect is visited exactly once, whatever the list length.
    for (uint32_t n : {3u, 5u, 1000u, 65535u, 70000u, 1048576u}) {
        std::vector<uint32_t> order = FixSpotsProcessingOrder(n);
        std::sort(order.begin(), order.end());
        std::vector<uint32_t> all(n);
        std::iota(all.begin(), all.end(), 0u);
        EXPECT_EQ(order, all) << n;
    }
}

TEST(FixSpotsTest, DefectSetHashesStoresAndErases) {
    // h = (a ^ (a >> 11)) & 0xFFF with a = (v ^ (v >> 6)) x 9, worked by hand.
    EXPECT_EQ(simple32set::Bucket(0), 0u);
    EXPECT_EQ(simple32set::Bucket(64), 585u);          // a = 65 x 9 = 585
    EXPECT_EQ(simple32set::Bucket(0x10000), 0x524u);   // a = 0x10400 x 9 = 0x92400; ^ (a >> 11 = 0x124)
    // 40 keys of one bucket (which grows from 16 words twice), one of them twice.
    std::vector<unsigned> keys;
    for (unsigned k = 1; keys.size() < 40; ++k)
        if (simple32set::Bucket(k) == simple32set::Bucket(1)) keys.push_back(k);
    keys.push_back(keys[5]);
    simple32set set;
    set.init(keys.data(), int(keys.size()));
    for (unsigned k : keys) EXPECT_TRUE(set.ismember(k));
    EXPECT_FALSE(set.ismember(12345));
    set.erase(keys[5]);  // both copies go
    EXPECT_FALSE(set.ismember(keys[5]));
    EXPECT_TRUE(set.ismember(keys[6]));
    for (unsigned k : keys) set.erase(k);
    for (unsigned k : keys) EXPECT_FALSE(set.ismember(k));
}

TEST(FixSpotsTest, ComparatorsOrderWithoutOverflow) {
    const int a = 2000000000, b = -2000000000;
    EXPECT_GT(QSortIntCompare(&a, &b), 0);
    EXPECT_LT(QSortIntCompare(&b, &a), 0);
    EXPECT_EQ(QSortIntCompare(&a, &a), 0);
    const int64_t c = int64_t(1) << 40, d = -(int64_t(1) << 40);
    EXPECT_EQ(QSortInt64Compare(&c, &d), 1);
    EXPECT_EQ(QSortInt64Compare(&d, &c), -1);
    EXPECT_EQ(QSortInt64Compare(&c, &c), 0);
}

TEST(FixSpotsTest, IsolatedDefectsInFlatFields) {
    // In a flat field every ratio is field / (2 x field) = 512, s = 1024 and
    // the estimate is 2 x field x 1024 / 2048 = field; a field of 0 gives
    // max(0, 10) x 2048 / 2048 = 10, raised to the floor 20.
    struct Case {
        uint16_t field;
        int x, y;  // frame position of the defect
        uint16_t expected;
    } cases[] = {
        {1000, 20, 15, 1000},  // interior, even active sum
        {1000, 21, 15, 1000},  // interior, odd sum (vertical and horizontal)
        {1000, 5, 4, 1000},    // next to the active edge: tiers only
        {1000, 3, 15, 1000},   // left of the active area, still inside the frame
        {0, 20, 15, 20},
        {0, 21, 16, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " in " << c.field);
        TestFrame f(40, 30, kL, kT, 32, 24, c.field);
        f.At(c.x, c.y) = 50000;
        CCalibrationData cal;
        SetSpots(cal, {Spot(c.x, c.y)});
        FixSpots(cal, &f.bitmap);
        EXPECT_EQ(f.At(c.x, c.y), c.expected);
        f.At(c.x, c.y) = c.field;
        EXPECT_TRUE(std::all_of(f.pixels.begin(), f.pixels.end(), [&](uint16_t v) { return v == c.field; }));
    }
}

TEST(FixSpotsTest, RefinementTakesTheMiddleRatios) {
    // Field 1000; two upper diagonal points brighter (2000 and 1500) and the
    // defect's vertical neighbours 1200 + 1000.
    // Vertical ratios: 2000 x 1024 / 2000 = 1024, 1500 x 1024 / 2000 = 768,
    // 512, 512 -> s = 512 + 768 = 1280; e = 2200 x 1280 / 2048 = 1375.
    // Odd sum: horizontal ratios are the same numbers, e' = 2000 x 1280 / 2048
    // = 1250, and the pixel becomes (1375 + 1250) >> 1 = 1312.
    struct Case {
        int x;
        uint16_t expected;
    } cases[] = {{20, 1375}, {21, 1312}};
    for (const Case& c : cases) {
        const int y = 15;
        TestFrame f(40, 30, kL, kT, 32, 24, 1000);
        f.At(c.x, y) = 7;
        f.At(c.x - 2, y - 2) = 2000;
        f.At(c.x + 2, y - 2) = 1500;
        f.At(c.x, y - 1) = 1200;
        CCalibrationData cal;
        SetSpots(cal, {Spot(c.x, y)});
        FixSpots(cal, &f.bitmap);
        EXPECT_EQ(f.At(c.x, y), c.expected) << c.x;
    }
}

TEST(FixSpotsTest, BrightCornersWithDarkNeighboursSaturateInsteadOfWrapping) {
    // Four corners of 65535 whose vertical neighbours are 0: every ratio is
    // 65535 x 1024 / 10 = 6710784 and e = 2000 x 13421568 / 2048, far above
    // 65535 (and above what 32 bits hold before the division).
    const int x = 20, y = 15;
    TestFrame f(40, 30, kL, kT, 32, 24, 1000);
    for (int sx : {-2, 2})
        for (int sy : {-2, 2}) {
            f.At(x + sx, y + sy) = 65535;
            f.At(x + sx, y + sy - 1) = 0;
            f.At(x + sx, y + sy + 1) = 0;
        }
    CCalibrationData cal;
    SetSpots(cal, {Spot(x, y)});
    FixSpots(cal, &f.bitmap);
    EXPECT_EQ(f.At(x, y), 65535);
}

TEST(FixSpotsTest, NeighbouringDefectsAreRepairedBeforeTheyAreRead) {
    // A defect directly below another (other colour): the refinement of the
    // upper one reads the lower one, which the first pass has already
    // repaired to 1000; both end at the field's value.
    TestFrame f(40, 30, kL, kT, 32, 24, 1000);
    f.At(20, 15) = 5000;
    f.At(20, 16) = 9000;
    CCalibrationData cal;
    SetSpots(cal, {Spot(20, 16), Spot(20, 15)});
    FixSpots(cal, &f.bitmap);
    EXPECT_EQ(f.At(20, 15), 1000);
    EXPECT_EQ(f.At(20, 16), 1000);
}

TEST(FixSpotsTest, DefectsOutsideTheFrameAreSkippedAndCountedOnce) {
    // A spot far outside, one on the frame's last column and one two pixels
    // from the top (the refinement reads three rows up): none is written, the
    // padding right of the frame stays as it was, and one notice tells how
    // many were left. A good defect in the same list is still repaired.
    TestFrame f(39, 30, kL, kT, 32, 24, 1000);  // rows of 40 samples: one padding column
    for (uint32_t y = 0; y < 30; ++y) f.At(39, y) = 4321;
    f.At(38, 10) = 7;
    f.At(20, 2) = 7;
    f.At(20, 15) = 7;
    CCalibrationData cal;
    SetSpots(cal, {Spot(60000, 10), Spot(38, 10), Spot(20, 2), Spot(20, 15), Spot(5, 65535)});
    ostrel_test::StdoutCapture out;
    FixSpots(cal, &f.bitmap);
    const std::string text = out.Finish();
    EXPECT_EQ(Occurrences(text, "FixSpots: 4 defect pixels"), 1u) << text;
    EXPECT_EQ(f.At(38, 10), 7);
    EXPECT_EQ(f.At(20, 2), 7);
    EXPECT_EQ(f.At(20, 15), 1000);
    for (uint32_t y = 0; y < 30; ++y) EXPECT_EQ(f.At(39, y), 4321);
}

TEST(FixSpotsTest, CountBeyondTheListIsNotTrusted) {
    TestFrame f(40, 30, kL, kT, 32, 24, 1000);
    f.At(20, 15) = 7;
    CCalibrationData cal;
    SetSpots(cal, {Spot(20, 15)});
    cal.m_SpotCount = 1000;  // more than the list holds
    FixSpots(cal, &f.bitmap);
    EXPECT_EQ(f.At(20, 15), 1000);
}

namespace {

// A list of `total` spots: the given ones first, then filler spots on every
// pixel of the frame's lower rows (row 200 on), far from the ones under test.
std::vector<SDefect> LongList(std::vector<SDefect> first, int total, int frameWidth) {
    for (int i = 0; int(first.size()) < total; ++i) first.push_back(Spot(i % frameWidth, 200 + i / frameWidth));
    return first;
}

}  // namespace

TEST(FixSpotsTest, LongListsTakeTheOnePassRepair) {
    // 70,000 spots. Active area {10, 8, 700, 560} in a 720 x 580 frame.
    TestFrame f(720, 580, 10, 8, 700, 560, 1000);
    // Four good axis neighbours 1000, 1000, 1010, 990: spread 20 < t / 30 =
    // 3010 / 30 = 100, so the mean 1000.
    f.At(100, 50) = 9;
    f.At(100, 48) = 1010;
    f.At(100, 52) = 990;
    // Neighbours 1000, 1000, 1000, 4000: t = 6000, spread 3000 -> t / 3 = 2000.
    f.At(300, 50) = 9;
    f.At(302, 50) = 4000;
    // First and last active rows stay as they are.
    f.At(150, 8) = 9;
    f.At(150, 567) = 9;
    // A defect whose four axis neighbours are all defects: the diagonal ring.
    f.At(400, 60) = 9;
    for (auto [dx, dy] : {std::pair{0, -2}, {-2, 0}, {2, 0}, {0, 2}}) f.At(400 + dx, 60 + dy) = 9;
    // The diagonal ring: 1000, 1000, 1000, 1300 -> t = 3300, spread 300 >= 110:
    // t / 3 = 1100.
    f.At(398, 58) = 1300;
    std::vector<SDefect> mine = {Spot(100, 50), Spot(300, 50), Spot(150, 8), Spot(150, 567), Spot(400, 60),
                                 Spot(400, 58), Spot(398, 60), Spot(402, 60), Spot(400, 62)};
    CCalibrationData cal;
    SetSpots(cal, LongList(mine, 70000, 720));
    FixSpots(cal, &f.bitmap);
    EXPECT_EQ(f.At(100, 50), 1000);
    EXPECT_EQ(f.At(300, 50), 2000);
    EXPECT_EQ(f.At(150, 8), 9);
    EXPECT_EQ(f.At(150, 567), 9);
    EXPECT_EQ(f.At(400, 60), 1100);
}

TEST(FixSpotsTest, TooManySpotsAreCutWithOneMessage) {
    // 2,000,000 spots: the first 1,048,576 are repaired, the rest are not.
    TestFrame f(2100, 1100, 10, 8, 2080, 1080, 1000);
    std::vector<SDefect> spots;
    spots.reserve(2000000);
    for (int i = 0; i < 2000000; ++i) spots.push_back(Spot(20 + 2 * (i % 1000), 20 + 2 * ((i / 1000) % 500)));
    // The filler spots lie on even positions; the first and the last spot
    // are replaced by two odd positions that no other spot names.
    spots[0] = Spot(1501, 31);
    spots[1999999] = Spot(1701, 31);
    f.At(1501, 31) = 9;
    f.At(1701, 31) = 9;
    CCalibrationData cal;
    SetSpots(cal, spots);
    ostrel_test::StdoutCapture out;
    FixSpots(cal, &f.bitmap);
    const std::string text = out.Finish();
    EXPECT_EQ(Occurrences(text, "too many bad pixels"), 1u);
    EXPECT_EQ(f.At(1501, 31), 1000);
    EXPECT_EQ(f.At(1701, 31), 9);
}
