// BlackClamp_SC::ApplyBlackClamp: every kind against corrections worked out
// by hand, the 16 x 16 ordered dither, the refusals, the table-size checks and
// the clipping of the active area to the line.
#include "container/BlackClamp_SC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr unsigned kW = 8, kH = 4;
constexpr uint16_t kBase = 1000;

struct Geometry {
    unsigned width = kW, height = kH, hSplit = 0, vSplit = 0, left = 0, activeWidth = kW;
};

// Applies a table to one line of `base` samples; the line is a heap block of
// exactly W samples, so any write past it is caught by the sanitizer.
struct Result {
    bool applied;
    std::vector<int> delta;  // new - base per column
};

Result Apply(const Geometry& g, const std::vector<short>& table, unsigned kind, unsigned row, unsigned offset,
             uint16_t base = kBase) {
    std::vector<unsigned short> line(g.width, base);
    Result r;
    r.applied = BlackClamp_SC::ApplyBlackClamp(line.data(), row, g.width, g.height, g.left, g.activeWidth,
                                               g.hSplit, g.vSplit, table.empty() ? nullptr : table.data(), offset,
                                               kind, table.size());
    for (unsigned short v : line) r.delta.push_back(int(v) - base);
    return r;
}

// A combined table: the horizontal part (two values per row), then the
// vertical part (two values per column).
std::vector<short> Table(const std::vector<short>& horizontal, const std::vector<short>& vertical = {}) {
    std::vector<short> t = horizontal;
    t.insert(t.end(), vertical.begin(), vertical.end());
    return t;
}

// Vertical part with V[2c] = a * c and V[2c + 1] = b * c.
std::vector<short> Vertical(int a, int b, unsigned width = kW) {
    std::vector<short> v;
    for (unsigned c = 0; c < width; ++c) {
        v.push_back(short(a * int(c)));
        v.push_back(short(b * int(c)));
    }
    return v;
}

struct KindCase {
    const char* what;
    unsigned kind;
    Geometry g;
    std::vector<short> table;
    unsigned row;
    unsigned offset;
    std::vector<int> expected;  // worked out by hand; empty = refused
};

class KindByHand : public testing::TestWithParam<KindCase> {};

TEST_P(KindByHand, CorrectsTheActiveColumns) {
    const KindCase& c = GetParam();
    const Result r = Apply(c.g, c.table, c.kind, c.row, c.offset);
    if (c.expected.empty()) {
        EXPECT_FALSE(r.applied);
        EXPECT_EQ(r.delta, std::vector<int>(c.g.width, 0));
    } else {
        EXPECT_TRUE(r.applied);
        EXPECT_EQ(r.delta, c.expected);
    }
}

Geometry Active(unsigned left, unsigned width, unsigned hSplit = 0, unsigned vSplit = 0) {
    Geometry g;
    g.left = left;
    g.activeWidth = width;
    g.hSplit = hSplit;
    g.vSplit = vSplit;
    return g;
}

// Horizontal part of 2H values with row 1 = {a, b} and row 3 = {c, d}.
std::vector<short> Rows(short a, short b, short c = 0, short d = 0) { return {0, 0, a, b, 0, 0, c, d}; }

const KindCase kKinds[] = {
    // Kind 0: the offset alone, on the active columns.
    {"k0_offset", 0, Active(2, 4), {}, 1, 100, {0, 0, -100, -100, -100, -100, 0, 0}},
    {"k0_no_offset", 0, Active(2, 4), {}, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    // Kind 1: T[r] - o = -20 - 100.
    {"k1", 1, Active(2, 4), {10, -20, 30, 40}, 1, 100, {0, 0, -120, -120, -120, -120, 0, 0}},
    {"k1_refused_with_a_split", 1, Active(2, 4, 3), {10, -20, 30, 40}, 1, 100, {}},
    // Kind 2: split 4: columns 1..3 get 5 - 1, columns 4..5 get -7 - 1.
    {"k2", 2, Active(1, 5, 4), Rows(5, -7), 1, 1, {0, 4, 4, 4, -8, -8, 0, 0}},
    // Split beyond the active right edge (6): the left value runs up to it.
    {"k2_split_beyond_active", 2, Active(1, 5, 7), Rows(5, -7), 1, 1, {0, 4, 4, 4, 4, 4, 4, 0}},
    {"k2_split_0", 2, Active(1, 5, 0), Rows(5, -7), 1, 1, {0, -8, -8, -8, -8, -8, 0, 0}},
    {"k2_refused_split_at_width", 2, Active(1, 5, 8), Rows(5, -7), 1, 1, {}},
    // Kind 3: pairs from the active left edge, 32/16 = +2 and -48/16 = -3;
    // the odd last active column (5) stays.
    {"k3_odd_width", 3, Active(1, 5), Rows(32, -48), 1, 0, {0, 2, -3, 2, -3, 0, 0, 0}},
    // Offset 1 is 16 sixteenths: 32 - 16 = +1, -48 - 16 = -4.
    {"k3_offset", 3, Active(0, 8), Rows(32, -48), 1, 1, {1, -4, 1, -4, 1, -4, 1, -4}},
    // Kind 4: split column 3, split row 2; row 1 takes V[2c] = c, row 3 takes
    // V[2c + 1] = -c; o = 5. Row 1: 10 + c - 5 left of 3, 20 + c - 5 from 3.
    {"k4_above", 4, Active(1, 6, 3, 2), Table(Rows(10, 20, -10, -20), Vertical(1, -1)), 1, 5,
     {0, 6, 7, 18, 19, 20, 21, 0}},
    // Row 3: -10 - c - 5 left of 3, -20 - c - 5 from 3.
    {"k4_below", 4, Active(1, 6, 3, 2), Table(Rows(10, 20, -10, -20), Vertical(1, -1)), 3, 5,
     {0, -16, -17, -28, -29, -30, -31, 0}},
    {"k4_refused_hsplit_0", 4, Active(1, 6, 0, 2), Table(Rows(10, 20), Vertical(1, -1)), 1, 5, {}},
    {"k4_refused_vsplit_0", 4, Active(1, 6, 3, 0), Table(Rows(10, 20), Vertical(1, -1)), 1, 5, {}},
    {"k4_refused_hsplit_at_width", 4, Active(1, 6, 8, 2), Table(Rows(10, 20), Vertical(1, -1)), 1, 5, {}},
    {"k4_refused_vsplit_at_height", 4, Active(1, 6, 3, 4), Table(Rows(10, 20), Vertical(1, -1)), 1, 5, {}},
    // Kind 5: the same in sixteenths (multiples of 16, no dither).
    {"k5_above", 5, Active(1, 6, 3, 2), Table(Rows(160, 320), Vertical(16, -16)), 1, 5,
     {0, 6, 7, 18, 19, 20, 21, 0}},
    {"k5_refused_vsplit_0", 5, Active(1, 6, 3, 0), Table(Rows(160, 320), Vertical(16, -16)), 1, 5, {}},
    // Kind 6: pairs; split row 2; o = 1 (16 sixteenths). Row 1 (above):
    // even c: 16 + 16c - 16 -> +c; odd c: 32 + 16c - 16 -> c + 1.
    {"k6_above", 6, Active(0, 8, 0, 2), Table(Rows(16, 32), Vertical(16, -16)), 1, 1,
     {0, 2, 2, 4, 4, 6, 6, 8}},
    // Row 3 (below), horizontal 0: -16c - 16 -> -(c + 1).
    {"k6_below", 6, Active(0, 8, 0, 2), Table(Rows(16, 32), Vertical(16, -16)), 3, 1,
     {-1, -2, -3, -4, -5, -6, -7, -8}},
    {"k6_refused_vsplit_0", 6, Active(0, 8, 0, 0), Table(Rows(16, 32), Vertical(16, -16)), 1, 1, {}},
    // Kind 7: V[2c + (r & 1)], no split needed. Row 1 takes -16c:
    // even c: 16 - 16c - 16 -> -c; odd c: 32 - 16c - 16 -> 1 - c.
    {"k7_odd_row", 7, Active(0, 8), Table(Rows(16, 32), Vertical(16, -16)), 1, 1, {0, 0, -2, -2, -4, -4, -6, -6}},
    // Row 2 takes +16c, horizontal 0: 16c - 16 -> c - 1.
    {"k7_even_row", 7, Active(0, 8), Table(Rows(16, 32), Vertical(16, -16)), 2, 1, {-1, 0, 1, 2, 3, 4, 5, 6}},
    // Refusals that hold for every kind.
    {"kind_8", 8, Active(0, 8), Table(Rows(16, 32), Vertical(16, -16)), 1, 1, {}},
    {"no_table", 2, Active(0, 8, 4), {}, 1, 1, {}},
    {"row_beyond_frame", 2, Active(0, 8, 4), Rows(5, -7), 4, 1, {}},
    // Size checks: one value short of what the kind needs over the frame.
    {"k1_table_short", 1, Active(0, 8), {1, 2, 3}, 1, 0, {}},
    {"k2_table_short", 2, Active(0, 8, 4), {0, 0, 5, -7, 0, 0, 0}, 1, 0, {}},
    {"k6_table_short", 6, Active(0, 8, 0, 2),
     [] {
         std::vector<short> t = Table(Rows(16, 32), Vertical(16, -16));
         t.pop_back();
         return t;
     }(),
     1, 1, {}},
    // Clipping: the active area reaches past the line's 8 samples.
    {"k1_clipped", 1, Active(5, 100), {0, 3, 0, 0}, 1, 0, {0, 0, 0, 0, 0, 3, 3, 3}},
    {"k3_clipped", 3, Active(5, 100), Rows(16, 32), 1, 0, {0, 0, 0, 0, 0, 1, 2, 0}},
    {"k5_clipped", 5, Active(6, 0xFFFFFFFFu, 3, 2), Table(Rows(160, 320), Vertical(16, -16)), 1, 0,
     {0, 0, 0, 0, 0, 0, 26, 27}},
    {"k0_active_left_beyond_line", 0, Active(9, 4), {}, 1, 100, {0, 0, 0, 0, 0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(BlackClamp, KindByHand, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<KindCase>& i) { return std::string(i.param.what); });

TEST(BlackClamp, ResultsSaturate) {
    std::vector<unsigned short> line = {60, 0, 65530, 65535, 5, 1000, 1, 2};
    ASSERT_TRUE(BlackClamp_SC::ApplyBlackClamp(line.data(), 1, kW, kH, 0, kW, 0, 0, nullptr, 100, 0, 0));
    EXPECT_EQ(line, (std::vector<unsigned short>{0, 0, 65430, 65435, 0, 900, 0, 0}));

    const std::vector<short> up = {0, 10, 0, 0};
    line = {60, 0, 65530, 65535, 5, 1000, 1, 2};
    ASSERT_TRUE(BlackClamp_SC::ApplyBlackClamp(line.data(), 1, kW, kH, 0, kW, 0, 0, up.data(), 0, 1, 4));
    EXPECT_EQ(line, (std::vector<unsigned short>{70, 10, 65535, 65535, 15, 1010, 11, 12}));
}

// ---- The ordered dither -------------------------------------------------------

// Corrections of sixteenth values applied through kind 3 with both values of
// a pair equal, over a 32-column line (two full dither periods).
std::vector<int> Dithered(short sixteenths, unsigned row, unsigned offset = 0) {
    Geometry g;
    g.width = 32;
    g.activeWidth = 32;
    std::vector<short> t(2 * kH, 0);
    t[2 * row] = t[2 * row + 1] = sixteenths;
    const Result r = Apply(g, t, 3, row, offset);
    EXPECT_TRUE(r.applied);
    return r.delta;
}

std::vector<int> Twice(const std::vector<int>& period) {
    std::vector<int> v = period;
    v.insert(v.end(), period.begin(), period.end());
    return v;
}

TEST(BlackClampDither, EightSixteenthsAddOneAtHalfThePositions) {
    // Row 1 starts at phase 3: m = (c + 3) & 15 >= 8 for c = 5..12.
    EXPECT_EQ(Dithered(8, 1), Twice({0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}));
    // Row 0, phase 10: m >= 8 for c = 14, 15, 0..5.
    EXPECT_EQ(Dithered(8, 0), Twice({1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
    // Row 2 (phase 11): for c = 13..15 and 0..4.
    EXPECT_EQ(Dithered(8, 2), Twice({1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
}

TEST(BlackClampDither, MinusOneSixteenthDarkensOnePositionOfSixteen) {
    // floor(-1 / 16) = -1, plus 1 wherever 15 + m >= 16, i.e. except m = 0:
    // row 1 (phase 3) has m = 0 at c = 13.
    std::vector<int> period(16, 0);
    period[13] = -1;
    EXPECT_EQ(Dithered(-1, 1), Twice(period));
}

TEST(BlackClampDither, OffsetIsSubtractedInSixteenths) {
    // 8 - 16 = -8: -1 plus 1 where m >= 8, so -1 exactly where +8 adds nothing.
    EXPECT_EQ(Dithered(8, 1, 1), Twice({-1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1}));
}

TEST(BlackClampDither, MeanCorrectionIsTheValueOverSixteen) {
    for (int s : {-4097, -200000 / 16, -33, -17, -1, 0, 1, 5, 15, 16, 31, 1000}) {
        for (unsigned row = 0; row < kH; ++row) {
            const short value = short(s);
            const std::vector<int> d = Dithered(value, row);
            int sum = 0;
            for (int i = 0; i < 16; ++i) sum += d[size_t(i)];
            EXPECT_EQ(sum, int(value)) << "S = " << value << " row " << row;
        }
    }
}

TEST(BlackClampDither, FloorIsExactForLargeNegativeCorrections) {
    // Kind 5 with S = 16 x (-9000) - 1 (table -1, offset 9000): the floor is
    // -9001 and the extra step lands on 15 of 16 positions, as for kind 3.
    std::vector<short> t(2 * kH + 2 * 32, 0);
    t[2] = t[3] = -1;
    std::vector<unsigned short> line(32, 60000);
    ASSERT_TRUE(BlackClamp_SC::ApplyBlackClamp(line.data(), 1, 32, kH, 0, 32, 31, 2, t.data(), 9000, 5, t.size()));
    for (unsigned c = 0; c < 32; ++c) EXPECT_EQ(line[c], c % 16 == 13 ? 60000 - 9001 : 60000 - 9000) << c;
}

}  // namespace
