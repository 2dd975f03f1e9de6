// The per-row black clamp, worked by hand for each table layout: one value
// per row, a split table in sixteenths, an alternating table in sixteenths,
// and an alternating vertical table added per column.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sensor/StaticCalibrationClamp.h"

using namespace Nv::IC;

namespace {

SClampTable Table(const std::vector<int16_t>& values, uint32_t tag, uint32_t kind)
{
    SClampTable t;
    t.values = values.data();
    t.count = values.size();
    t.tag = tag;
    t.kind = kind;
    t.shift = kind == 0 ? 0 : 4;
    return t;
}

} // namespace

TEST(BlackClampOneRow, OneValuePerRowIsAddedAndClamped)
{
    const std::vector<int16_t> values = {5, -3, 100};
    const SClampTable h = Table(values, 543, 0);
    struct Case {
        int64_t row;
        std::vector<uint16_t> in, out;
        bool corrected;
    };
    const Case cases[] = {
        {0, {10, 0, 65530}, {15, 5, 65535}, true},
        {1, {10, 2, 65534}, {7, 0, 65531}, true},
        {2, {65500, 1, 7}, {65535, 101, 107}, true},
        {3, {10, 20, 30}, {10, 20, 30}, false},  // beyond the table: left alone
        {-1, {10, 20, 30}, {10, 20, 30}, false},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> row = c.in;
        EXPECT_EQ(blackClampOneRow(row.data(), int64_t(row.size()), c.row, 0, h, nullptr), c.corrected) << c.row;
        EXPECT_EQ(row, c.out) << c.row;
    }
}

TEST(BlackClampOneRow, SplitTableInSixteenthsTakesLeftAndRightEntries)
{
    // Row 1: left -2 steps (-32 / 16), right 3 steps (63 / 16 shifted down);
    // row 0: left -1 (-1 shifted arithmetically stays -1), right 0.
    const std::vector<int16_t> values = {-1, 15, -32, 63};
    const SClampTable h = Table(values, 601, 1);
    std::vector<uint16_t> row = {10, 10, 10, 10, 10};
    ASSERT_TRUE(blackClampOneRow(row.data(), 5, 1, 2, h, nullptr));
    EXPECT_EQ(row, (std::vector<uint16_t>{8, 8, 13, 13, 13}));
    row = {10, 10, 10};
    ASSERT_TRUE(blackClampOneRow(row.data(), 3, 0, 1, h, nullptr));
    EXPECT_EQ(row, (std::vector<uint16_t>{9, 10, 10}));
    // Without a split every column is "from the split on".
    row = {10, 10};
    ASSERT_TRUE(blackClampOneRow(row.data(), 2, 1, 0, h, nullptr));
    EXPECT_EQ(row, (std::vector<uint16_t>{13, 13}));
    // Row 2 needs entries 4 and 5: beyond the table.
    EXPECT_FALSE(blackClampOneRow(row.data(), 2, 2, 0, h, nullptr));
    EXPECT_EQ(row, (std::vector<uint16_t>{13, 13}));
}

TEST(BlackClampOneRow, AlternatingTablesAddPerSampleAndPerColumn)
{
    // Horizontal, row 0: +2 on even samples, -1 on odd ones.
    const std::vector<int16_t> horizontal = {32, -16, 16, 0};
    const SClampTable h = Table(horizontal, 602, 2);
    std::vector<uint16_t> row = {100, 100, 100};
    ASSERT_TRUE(blackClampOneRow(row.data(), 3, 0, 0, h, nullptr));
    EXPECT_EQ(row, (std::vector<uint16_t>{102, 99, 102}));

    // Vertical, columns 1 and 2: even rows +4 and +6, odd rows +5 and +7.
    const std::vector<int16_t> vertical = {0, 0, 64, 80, 96, 112};
    CVerticalClamp columns;
    ASSERT_TRUE(columns.Prepare(Table(vertical, 618, 2), 1, 2));
    row = {10, 10};
    ASSERT_TRUE(blackClampOneRow(row.data(), 2, 1, 0, h, &columns));  // row 1: +1 even, +0 odd
    EXPECT_EQ(row, (std::vector<uint16_t>{16, 17}));
    row = {10, 10};
    ASSERT_TRUE(blackClampOneRow(row.data(), 2, 0, 0, h, &columns));  // row 0: +2 even, -1 odd
    EXPECT_EQ(row, (std::vector<uint16_t>{16, 15}));
}
