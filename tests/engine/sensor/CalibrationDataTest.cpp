// The calibration block reader: cell decodings of every gain-table encoding,
// the merge of the lens tables, defect kinds and runs, the fixed records, the
// directory chain, and corrupt blocks refused without reading past the block.
#include "engine/sensor/CalibrationData.h"
#include "support/CalibrationBlockBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using ostrel_test::Bytes;
using ostrel_test::CalibrationBlockBuilder;
using ostrel_test::DefectIn;
using ostrel_test::TableGeometry;

namespace {

using B = CalibrationBlockBuilder;

// Hands SetData the whole built block, pointer and length together, so every test decodes exactly
// the bytes its builder produced; the result is SetData's own success flag.
bool Decode(CCalibrationData& d, const Bytes& block) { return d.SetData(block.data(), static_cast<int>(block.size())); }

// Copies CellCount() cells into a vector so whole tables compare with one EXPECT_EQ; a table with
// a null m_Cells gives an empty vector, which is how a 1047 table (kept without cells) reads here.
std::vector<uint16_t> Cells(const SGainTable& t) {
    return t.m_Cells ? std::vector<uint16_t>(t.m_Cells, t.m_Cells + t.CellCount()) : std::vector<uint16_t>{};
}

// One cell over a 2 x 2 pixel table.
constexpr TableGeometry kOneCell{10, 20, 2, 2, 2, 2};

// Stored u16 cells (32768 = 1.0) for wanted decoded cells (8192 = 1.0).
std::vector<uint16_t> Stored(const std::vector<uint16_t>& decoded) {
    std::vector<uint16_t> s;
    // The inverse of the u16 decoding checked in kCells, where a stored cell is shifted down by
    // two: wanted 8192 is stored as 32768, and wanted 6000 as 24000.
    for (uint16_t v : decoded) s.push_back(static_cast<uint16_t>(v << 2));
    return s;
}

// --- cell decodings -----------------------------------------------------

struct CellCase {
    // Also the name of the instantiated test, so it must stay a valid test-name fragment and be
    // unique in the list.
    const char* what;
    uint16_t tag;
    float gain;          // 1025
    uint16_t first;      // stored u16 (1040, 1046, 1083) or first of a pair
    uint16_t second;     // second of a pair
    // Decoded value of the first (or only) cell; expectSecond is read only for the pair tags 1035
    // and 1082.
    uint16_t expectFirst;
    uint16_t expectSecond;
};

const CellCase kCells[] = {
    {"f32_one", 1025, 1.0f, 0, 0, 8192, 0},
    {"f32_one_and_a_half", 1025, 1.5f, 0, 0, 12288, 0},
    {"f32_negative_is_zero", 1025, -0.2f, 0, 0, 0, 0},
    {"f32_large_saturates", 1025, 5.0f, 0, 0, 32767, 0},
    {"f32_just_above_limit", 1025, 3.9999f, 0, 0, 32767, 0},
    {"f32_truncates", 1025, 0.99999f, 0, 0, 8191, 0},
    {"f32_nan_is_zero", 1025, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0},
    {"u16_1040_one", 1040, 0, 32768, 0, 8192, 0},
    {"u16_1040_low_bits_dropped", 1040, 0, 3, 0, 0, 0},
    {"u16_1040_max", 1040, 0, 65535, 0, 16383, 0},
    {"u16_1046", 1046, 0, 40000, 0, 10000, 0},
    {"u16_1083", 1083, 0, 16384, 0, 4096, 0},
    {"pair_1035", 1035, 0, 32768, 16384, 8192, 4096},
    {"pair_1082", 1082, 0, 65535, 4, 16383, 1},
};

class CellDecoding : public testing::TestWithParam<CellCase> {};

// Builds one record in the encoding its tag uses, decodes a block holding only that entry, then
// finds the list the tag fills and checks the header's left and top as well as the cells.
TEST_P(CellDecoding, GivesTheWorkedValue) {
    const CellCase& c = GetParam();
    Bytes record;
    if (c.tag == 1025) record = B::GainTableFloat(kOneCell, {c.gain});
    else if (c.tag == 1035 || c.tag == 1082) record = B::GainTablePair(kOneCell, {c.first}, {c.second});
    else record = B::GainTableU16(kOneCell, {c.first});

    CCalibrationData d;
    ASSERT_TRUE(Decode(d, B().Entry(c.tag, record).Build()));

    const CGainTableList* first = nullptr;
    const CGainTableList* second = nullptr;
    // Both 1025 and 1040 tables land in m_Tables1025, and each pair tag splits into an a list and
    // a b list, so a change to that routing breaks these cases first.
    switch (c.tag) {
        case 1025: case 1040: first = &d.m_Tables1025; break;
        case 1046: first = &d.m_Tables1046; break;
        case 1083: first = &d.m_Tables1083; break;
        case 1035: first = &d.m_Tables1035a; second = &d.m_Tables1035b; break;
        case 1082: first = &d.m_Tables1082a; second = &d.m_Tables1082b; break;
    }
    ASSERT_EQ(first->Count(), 1);
    EXPECT_EQ(Cells((*first)[0]), std::vector<uint16_t>{c.expectFirst});
    EXPECT_EQ((*first)[0].m_Left, 10);
    EXPECT_EQ((*first)[0].m_Top, 20);
    // Only the pair tags have a second half to check.
    if (second) {
        ASSERT_EQ(second->Count(), 1);
        EXPECT_EQ(Cells((*second)[0]), std::vector<uint16_t>{c.expectSecond});
    }
}

// The name generator turns `what` into the test name, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(CalibrationData, CellDecoding, testing::ValuesIn(kCells),
                         [](const testing::TestParamInfo<CellCase>& i) { return std::string(i.param.what); });

// A 5 x 3 table in 2 x 2 cells rounds both ways up, to 3 cells per row and 2 rows, giving 6 cells
// stored in row-major order.
TEST(CalibrationData, TableHeaderAndRowMajorCells) {
    // 5 x 3 pixels in 2 x 2 cells: 3 cells per row, 2 rows.
    const TableGeometry g{100, 200, 5, 3, 2, 2};
    const std::vector<uint16_t> cells = {1, 2, 3, 4, 5, 6};
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, B().Entry(1046, B::GainTableU16(g, Stored(cells))).Build()));
    ASSERT_EQ(d.m_Tables1046.Count(), 1);
    const SGainTable& t = d.m_Tables1046[0];
    EXPECT_EQ(t.m_Left, 100);
    EXPECT_EQ(t.m_Top, 200);
    EXPECT_EQ(t.m_Width, 5);
    EXPECT_EQ(t.m_Height, 3);
    EXPECT_EQ(t.m_CellWidth, 2);
    EXPECT_EQ(t.m_CellHeight, 2);
    EXPECT_EQ(t.CellsPerRow(), 3u);
    EXPECT_EQ(t.CellRows(), 2u);
    EXPECT_EQ(Cells(t), cells);
    // A single 1046 table is enough to set gain-table mode 1, as kModes shows.
    EXPECT_EQ(d.m_GainTableMode, 1);
}

// --- merge of the lens tables -------------------------------------------

constexpr TableGeometry kThreeCells{0, 0, 6, 2, 2, 2};

struct MergeCase {
    const char* what;
    std::vector<uint16_t> refined;                // decoded cells of the 1040 table
    std::vector<std::vector<uint16_t>> factors;   // decoded cells of each 1083 table
    std::vector<uint16_t> expect;
};

// A 1040 table is multiplied by each equal-geometry 1083 table, product shifted down 13 bits and
// held to 0x3fff, only while its last cell lies strictly between 1000 and 16000. 12000 x 4096 >>
// 13 gives 6000, and 1001 gives 500. The test is made afresh before each factor: 2000 halves to
// 1000, which is out of range, so the second factor is skipped; 2002 halves to 1001, which passes
// again and gives 500.
const MergeCase kMerges[] = {
    {"halves_when_last_cell_in_range", {8192, 12000, 8192}, {{4096, 4096, 4096}}, {4096, 6000, 4096}},
    {"last_cell_16000_is_left_alone", {8192, 8192, 16000}, {{4096, 4096, 4096}}, {8192, 8192, 16000}},
    {"last_cell_1000_is_left_alone", {8192, 8192, 1000}, {{4096, 4096, 4096}}, {8192, 8192, 1000}},
    {"last_cell_1001_is_merged", {8192, 8192, 1001}, {{4096, 4096, 4096}}, {4096, 4096, 500}},
    {"product_limited_to_0x3fff", {15000, 15999, 15999}, {{16383, 16383, 8192}}, {16383, 16383, 15999}},
    {"factors_apply_in_turn", {8192, 8192, 8192}, {{4096, 4096, 4096}, {4096, 4096, 4096}}, {2048, 2048, 2048}},
    {"range_test_made_afresh", {2000, 2000, 2000}, {{4096, 4096, 4096}, {4096, 4096, 4096}}, {1000, 1000, 1000}},
    {"range_test_passes_twice", {2002, 2002, 2002}, {{4096, 4096, 4096}, {4096, 4096, 4096}}, {500, 500, 500}},
};

class LensMerge : public testing::TestWithParam<MergeCase> {};

// Adds the 1040 table first and then each factor as a 1083 table of the same geometry, so the
// merged result is read back from m_Tables1025 slot 0.
TEST_P(LensMerge, RefinesTheTableOfEqualGeometry) {
    const MergeCase& c = GetParam();
    B b;
    b.Entry(1040, B::GainTableU16(kThreeCells, Stored(c.refined)));
    for (const auto& f : c.factors) b.Entry(1083, B::GainTableU16(kThreeCells, Stored(f)));
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, b.Build()));
    EXPECT_EQ(Cells(d.m_Tables1025[0]), c.expect);
    // Merging changes only the refined table; the first factor table keeps its decoded cells.
    EXPECT_EQ(Cells(d.m_Tables1083[0]), c.factors[0]);  // the factors stay as decoded
}

INSTANTIATE_TEST_SUITE_P(CalibrationData, LensMerge, testing::ValuesIn(kMerges),
                         [](const testing::TestParamInfo<MergeCase>& i) { return std::string(i.param.what); });

// Moving the factor's left edge from 0 to 2 is enough to stop the merge, so the refined cells stay
// at 8192.
TEST(CalibrationData, MergeNeedsEqualGeometry) {
    TableGeometry shifted = kThreeCells;
    shifted.left = 2;
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, B().Entry(1040, B::GainTableU16(kThreeCells, Stored({8192, 8192, 8192})))
                              .Entry(1083, B::GainTableU16(shifted, Stored({4096, 4096, 4096})))
                              .Build()));
    EXPECT_EQ(Cells(d.m_Tables1025[0]), (std::vector<uint16_t>{8192, 8192, 8192}));
}

// Each pair half merges with the same half of the other tag. 8192 x 4096 >> 13 gives 4096 in the a
// list, and the 1082 a list keeps its own decoded 4096.
TEST(CalibrationData, PairTablesMergeWithTheirOwnHalf) {
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, B().Entry(1035, B::GainTablePair(kOneCell, Stored({8192}), Stored({8000})))
                              .Entry(1082, B::GainTablePair(kOneCell, Stored({4096}), Stored({16384 - 1})))
                              .Build()));
    EXPECT_EQ(Cells(d.m_Tables1035a[0]), std::vector<uint16_t>{4096});
    EXPECT_EQ(Cells(d.m_Tables1035b[0]), std::vector<uint16_t>{15999});  // (8000 x 16383) >> 13
    EXPECT_EQ(Cells(d.m_Tables1082a[0]), std::vector<uint16_t>{4096});
}

// --- gain-table size checks ---------------------------------------------

struct TableSizeCase {
    const char* what;
    uint16_t tag;
    TableGeometry geometry;
    uint32_t recordBytes;  // bytes actually stored
    uint32_t sizeField;    // the entry's size
    bool ok;
    uint32_t error;
};

// A record must be exactly its 16-byte head plus its cells. A 4 x 4 pair table in 2 x 2 cells has
// 4 cells, two u16 halves each, so 16 + 16 = 32 bytes; 31 or 33 is refused with code 104, as are
// zero cell sizes and zero width. The 1047 case takes 16 + 24 bytes for the 2 cells of a 4 x 2
// table.
const TableSizeCase kTableSizes[] = {
    {"pair_2x2_exact", 1035, {0, 0, 4, 4, 2, 2}, 32, 32, true, 0},
    {"pair_2x2_one_short", 1035, {0, 0, 4, 4, 2, 2}, 32, 31, false, 104},
    {"pair_2x2_one_long", 1035, {0, 0, 4, 4, 2, 2}, 33, 33, false, 104},
    {"zero_cell_width", 1040, {0, 0, 4, 4, 0, 2}, 24, 24, false, 104},
    {"zero_cell_height", 1025, {0, 0, 4, 4, 2, 0}, 32, 32, false, 104},
    {"no_cells", 1046, {0, 0, 0, 4, 2, 2}, 16, 16, false, 104},
    // 65026 x 33025 cells of two bytes: 16 + c x 2 is 20 when formed in 32 bits.
    {"cell_count_wrap_u16", 1040, {0, 0, 65026, 33025, 1, 1}, 20, 20, false, 104},
    // 62525 x 17173 cells of four bytes: 16 + c x 4 is 20 in 32 bits.
    {"cell_count_wrap_f32", 1025, {0, 0, 62525, 17173, 1, 1}, 20, 20, false, 104},
    {"wide_1047_exact", 1047, {0, 0, 4, 2, 2, 2}, 16 + 24, 16 + 24, true, 0},
};

class TableSize : public testing::TestWithParam<TableSizeCase> {};

// Writes the head by hand so that zero or huge dimensions, which no real table would have, can
// still be stated.
TEST_P(TableSize, MustMatchTheCells) {
    const TableSizeCase& c = GetParam();
    Bytes record = B::GainTableWide(TableGeometry{c.geometry.left, c.geometry.top, 0, 0, 1, 1});  // 16-byte head
    // Growing the record fills the cells with zeros, and shrinking it cuts them off, so only the
    // byte count is under test.
    record.resize(c.recordBytes, 0);
    // The head as stated (GainTableWide of an empty table wrote zeros for it).
    const uint16_t head[6] = {c.geometry.left, c.geometry.top, c.geometry.width, c.geometry.height,
                              c.geometry.cellWidth, c.geometry.cellHeight};
    // Each of the six head fields is written as a little-endian u16 into the record's first 12
    // bytes.
    for (int i = 0; i < 6; ++i) {
        record[2 * i] = static_cast<uint8_t>(head[i]);
        record[2 * i + 1] = static_cast<uint8_t>(head[i] >> 8);
    }
    CCalibrationData d;
    // The entry's size field is given apart from the stored bytes, so a one-short size can be set
    // over a full 32-byte record.
    EXPECT_EQ(Decode(d, B().Entry(c.tag, record, c.sizeField).Build()), c.ok);
    EXPECT_EQ(d.m_Error, c.error);
    // Tags 1025 and 1040 both fill m_Tables1025, so every tag not named here is checked there.
    const CGainTableList& list = c.tag == 1035   ? d.m_Tables1035a
                                 : c.tag == 1046 ? d.m_Tables1046
                                 : c.tag == 1047 ? d.m_Tables1047
                                                 : d.m_Tables1025;
    // A refused table is not counted: no reader finds a header without cells.
    EXPECT_EQ(list.Count(), c.ok ? 1 : 0);
    if (c.tag == 1035) {
        EXPECT_EQ(d.m_Tables1035b.Count(), c.ok ? 1 : 0);
    }
    // A 1047 table is counted but keeps no cells, and it sets gain-table mode 2.
    if (c.ok && c.tag == 1047) {
        EXPECT_EQ(list[0].m_Cells, nullptr);
        EXPECT_EQ(d.m_GainTableMode, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(CalibrationData, TableSize, testing::ValuesIn(kTableSizes),
                         [](const testing::TestParamInfo<TableSizeCase>& i) { return std::string(i.param.what); });

// A probe block is built first to learn the length; the second block has the same length, so its
// offset, 8 bytes before the end, places the 24-byte record 16 bytes past the block.
TEST(CalibrationData, TableCellsPastTheBlockEndAreRefused) {
    // The record's cells would start 8 bytes before the block's end.
    const uint32_t size = 16 + 4 * 2;
    Bytes probe = B().RawEntry(1040, size, 0).Build();
    const Bytes block = B().RawEntry(1040, size, static_cast<uint32_t>(probe.size() - 8)).Build();
    ASSERT_EQ(block.size(), probe.size());
    CCalibrationData d;
    EXPECT_FALSE(Decode(d, block));
    EXPECT_EQ(d.m_Tables1025.Count(), 0);
}

// The lists hold 32 slots for 1025 and 16 for each pair half; surplus tables are dropped without
// failing the decode.
TEST(CalibrationData, ListsKeepTheirSlotsAndSkipSurplusTables) {
    B b;
    for (int i = 0; i < 33; ++i) b.Entry(1025, B::GainTableFloat(kOneCell, {1.0f + i / 64.0f}));
    for (int i = 0; i < 17; ++i) b.Entry(1035, B::GainTablePair(kOneCell, {32768}, {32768}));
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, b.Build()));
    EXPECT_EQ(d.m_Tables1025.Count(), 32);
    // Table 31 has gain 1 + 31/64, and 31/64 x 8192 is exactly 3968, giving 12160; this shows the
    // first 32 tables are kept and the 33rd is the one skipped.
    EXPECT_EQ(Cells(d.m_Tables1025[31]), std::vector<uint16_t>{8192 + 31 * 128});
    EXPECT_EQ(d.m_Tables1035a.Count(), 16);
    EXPECT_EQ(d.m_Tables1035b.Count(), 16);
}

// A second decode into the same object reuses the slot's buffer: a 100-cell table, then a 3-cell
// one, leaves the same pointer and keeps capacity of at least 100.
TEST(CalibrationData, SlotBuffersAreReusedAcrossDecodes) {
    const TableGeometry big{0, 0, 20, 20, 2, 2};  // 100 cells
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, B().Entry(1046, B::GainTableU16(big, std::vector<uint16_t>(100, 32768))).Build()));
    const uint16_t* first = d.m_Tables1046[0].m_Cells;
    ASSERT_TRUE(Decode(d, B().Entry(1046, B::GainTableU16(kThreeCells, Stored({1, 2, 3}))).Build()));
    EXPECT_EQ(d.m_Tables1046[0].m_Cells, first);
    EXPECT_GE(d.m_Tables1046.Capacity(0), 100u);
    EXPECT_EQ(Cells(d.m_Tables1046[0]), (std::vector<uint16_t>{1, 2, 3}));
}

// --- gain-table mode ----------------------------------------------------

struct ModeCase {
    const char* what;
    std::vector<int> steps;  // tag ids; 10391 = a 1039 record of kind 1, 10392 kind 2
    int32_t mode;
};

// No table gives mode -1. A 1039 record of kind 1 gives 0, while one of kind 2 leaves -1. A 1047
// table gives 2 whichever side of the 1039 record it falls, and a 1046 table gives 1.
const ModeCase kModes[] = {
    {"none", {}, -1},
    {"gg_kind1_alone", {10391}, 0},
    {"gg_kind2_alone", {10392}, -1},
    {"wide_then_gg", {1047, 10391}, 2},
    {"gg_then_wide", {10391, 1047}, 2},
    {"table_1046", {1046}, 1},
};

class GainTableMode : public testing::TestWithParam<ModeCase> {};

TEST_P(GainTableMode, FollowsTheRecordOrder) {
    B b;
    for (int step : GetParam().steps) {
        // Subtracting 10390 turns the ids 10391 and 10392 back into record kinds 1 and 2.
        if (step == 10391 || step == 10392)
            b.Entry(1039, B::KindAndFloats(static_cast<uint16_t>(step - 10390), {1, 2, 3, 4, 5, 6}, 128));
        else if (step == 1047)
            b.Entry(1047, B::GainTableWide(kOneCell));
        else
            b.Entry(static_cast<uint16_t>(step), B::GainTableU16(kOneCell, {32768}));
    }
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, b.Build()));
    EXPECT_EQ(d.m_GainTableMode, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(CalibrationData, GainTableMode, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.what); });

// --- defects ------------------------------------------------------------

struct D3 {
    uint16_t x, y, value, kind;
    // The defaulted comparison lets whole defect lists be compared in one EXPECT_EQ.
    bool operator==(const D3&) const = default;
};

// Flattens each SDefect to x, y, value and kind, so expected lists can be written as brace lists.
std::vector<D3> List(const std::vector<SDefect>& l) {
    std::vector<D3> out;
    for (const SDefect& s : l) out.push_back(D3{s.m_X, s.m_Y, s.m_Value, s.m_Kind});
    return out;
}

// Kind 129 is one spot and kind 132 a downward run whose value is its length, so {10, 20, 132, 3}
// gives rows 20 to 22. Kind 134 is kept only up to the integration time, 100 by default. Kinds
// 131, 137, 138 and 140 are columns that keep their kind, 139 is an adaptive spot, and the rest
// are ignored.
TEST(CalibrationData, DefectKindsAndRuns) {
    Bytes record = B::Defects({
        {1, 2, 129, 7},     // pixel
        {10, 20, 132, 3},   // run of three
        {3, 4, 134, 100},   // exposure-dependent, at the integration time
        {5, 6, 134, 101},   // above it: dropped
        {7, 8, 131, 9},     // columns of four kinds
        {9, 10, 137, 1},
        {11, 12, 138, 2},
        {13, 14, 140, 3},
        {15, 16, 139, 4},   // adaptive spot
        {17, 18, 130, 5},   // ignored kinds
        {19, 20, 133, 6},
        {21, 22, 135, 7},
        {23, 24, 136, 8},
        {25, 26, 999, 9},
        {27, 28, 132, 0},   // an empty run
    });
    // Defects take 8 bytes each (65 runs fill 520 bytes), so these 5 trailing bytes are too few
    // for an entry and are skipped.
    record.insert(record.end(), {0x81, 0, 1, 0, 2});  // a partial entry is ignored
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, B().Entry(1024, record).Build()));
    EXPECT_EQ(List(d.m_Spots), (std::vector<D3>{{1, 2, 7, 0}, {10, 20, 3, 0}, {10, 21, 3, 0}, {10, 22, 3, 0},
                                                {3, 4, 100, 0}}));
    EXPECT_EQ(List(d.m_Columns), (std::vector<D3>{{7, 8, 9, 131}, {9, 10, 1, 137}, {11, 12, 2, 138}, {13, 14, 3, 140}}));
    EXPECT_EQ(List(d.m_AdaptiveSpots), (std::vector<D3>{{15, 16, 4, 0}}));
    EXPECT_EQ(d.m_SpotCount, 5);
    EXPECT_EQ(d.m_ColumnCount, 4);
    EXPECT_EQ(d.m_AdaptiveSpotCount, 1);
}

// A run starting at row 65534 is cut at row 65535, so a length of 5 yields only two spots.
TEST(CalibrationData, RunStopsAtTheLastRow) {
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, B().Entry(1024, B::Defects({{5, 65534, 132, 5}})).Build()));
    EXPECT_EQ(List(d.m_Spots), (std::vector<D3>{{5, 65534, 5, 0}, {5, 65535, 5, 0}}));
}

// 65 x 65535 spots is over the limit and 64 x 65535 is within it. A refused list leaves the count
// at 0 and the vector empty, and the same object then decodes the smaller list.
TEST(CalibrationData, DefectListsBeyondTheLimitAreRefused) {
    // 65 runs of 65535 pixels: 4,259,775 spots from 520 bytes.
    std::vector<DefectIn> runs(65, DefectIn{1, 0, 132, 65535});
    CCalibrationData d;
    EXPECT_FALSE(Decode(d, B().Entry(1024, B::Defects(runs)).Build()));
    EXPECT_EQ(d.m_SpotCount, 0);
    EXPECT_TRUE(d.m_Spots.empty());
    runs.resize(64);  // 4,194,240: within the limit
    EXPECT_TRUE(Decode(d, B().Entry(1024, B::Defects(runs)).Build()));
    EXPECT_EQ(d.m_SpotCount, 64 * 65535);
}

// The second 1024 record clears all three lists before filling them, so spots from the first
// record vanish even though the second record has no pixel defects.
TEST(CalibrationData, SecondDefectRecordReplacesEveryList) {
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, B().Entry(1024, B::Defects({{1, 1, 139, 1}, {2, 2, 139, 2}, {3, 3, 129, 3}}))
                              .Entry(1024, B::Defects({{4, 4, 139, 4}, {5, 5, 131, 5}, {6, 6, 137, 6}}))
                              .Build()));
    EXPECT_EQ(List(d.m_AdaptiveSpots), (std::vector<D3>{{4, 4, 4, 0}}));
    EXPECT_EQ(d.m_AdaptiveSpotCount, 1);
    EXPECT_EQ(d.m_SpotCount, 0);
    EXPECT_TRUE(d.m_Spots.empty());
    EXPECT_EQ(d.m_ColumnCount, 2);
}

// The Add methods overwrite an existing index and never grow a list: one decoded spot allows index
// 0 only, and the empty adaptive and column lists refuse every index.
TEST(CalibrationData, AddEntryOnlyBelowTheCount) {
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, B().Entry(1024, B::Defects({{1, 2, 129, 3}})).Build()));
    EXPECT_TRUE(d.AddSpot(0, 9, 8, 7));
    EXPECT_EQ(List(d.m_Spots), (std::vector<D3>{{9, 8, 7, 0}}));
    EXPECT_FALSE(d.AddSpot(1, 0, 0, 0));
    EXPECT_FALSE(d.AddSpot(-1, 0, 0, 0));
    EXPECT_FALSE(d.AddAdaptiveSpot(0, 0, 0, 0));
    EXPECT_FALSE(d.AddColumn(0, 0, 0, 0, 131));
}

// --- fixed records ------------------------------------------------------

TEST(CalibrationData, FixedRecords) {
    std::vector<float> matrix(21);
    for (int i = 0; i < 21; ++i) matrix[i] = 0.5f + i;
    std::vector<int32_t> ints(65);
    for (int i = 0; i < 65; ++i) ints[i] = 1000 + i;
    // Record 1031 keeps only its first 16 bytes, and 1084 is copied into a 128-byte array with
    // zeros after its 12 bytes. For 1026, the time is taken from the entry's offset field, with a
    // size of 0. Tag 1030 is skipped without failing.
    const Bytes block = B()
                            .Entry(1031, B::Filled(40, 1))
                            .Entry(1084, B::Filled(12, 50))
                            .RawEntry(1026, 0, 0xCAFEBABE)
                            .Entry(1032, B::Double(0.1))
                            .Entry(1037, B::Double(-2.5))
                            .Entry(1038, B::Double(7.25))
                            .Entry(1044, B::ColorMatrix(4, matrix))
                            .Entry(1050, B::Floats({1, 2, 3, 4}))
                            .Entry(1052, B::Floats({5200, 0.25f}))
                            .Entry(1085, B::Floats({0.5f, 0.75f, 1.5f, 2.5f}))
                            .Entry(1049, B::KindAndFloats(3, {1, 2, 3, 4, 5, 6, 7, 8}, 36))
                            .Entry(1055, B::Ints(ints, 260))
                            .Entry(1060, B::Ints({-7}, 260))
                            .Entry(1066, B::Ints({}, 224))
                            .Entry(1075, B::Ints({9}, 1028))
                            .Entry(1030, B::Filled(3, 0))  // skipped id
                            .Build();
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, block));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d.m_Tag1031Bytes[i], 1 + i);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(d.m_Tag1084Bytes[i], i < 12 ? 50 + i : 0) << i;
    EXPECT_EQ(d.m_TimeCreated, 0xCAFEBABEull);
    // The double record is narrowed to float, so it is compared against 0.1f, not 0.1.
    EXPECT_EQ(d.m_BlackGain, 0.1f);
    EXPECT_EQ(d.m_GGV0Loss1037, -2.5);
    EXPECT_EQ(d.m_GGV0Loss1038, 7.25);
    EXPECT_TRUE(d.m_HasColorMatrix);
    EXPECT_EQ(d.m_ColorMatrix.m_Kind, 4);
    EXPECT_EQ(d.m_ColorMatrix.m_Values[0], 0.5f);
    EXPECT_EQ(d.m_ColorMatrix.m_Values[20], 20.5f);
    EXPECT_TRUE(d.m_HasLevel);
    EXPECT_EQ(d.m_Level[3], 4.0f);
    EXPECT_TRUE(d.m_HasKelvin);
    EXPECT_EQ(d.m_Kelvin[0], 5200.0f);
    EXPECT_EQ(d.m_Kelvin[1], 0.25f);
    EXPECT_TRUE(d.m_HasNoise);
    EXPECT_EQ(d.m_Noise[2], 1.5f);
    EXPECT_EQ(d.m_TwoOutput.m_Kind, 3);
    EXPECT_EQ(d.m_TwoOutput.m_Values[7], 8.0f);
    EXPECT_TRUE(d.m_HasFourOffset);
    // The 65 ints of 1055 split into 64 values and a separate last value.
    EXPECT_EQ(d.m_FourOffset.m_Values[63], 1063);
    EXPECT_EQ(d.m_FourOffset.m_Last, 1064);
    EXPECT_TRUE(d.m_HasFourOffsetTile[0]);
    EXPECT_FALSE(d.m_HasFourOffsetTile[1]);
    EXPECT_EQ(d.m_FourOffsetTile[0].m_Values[0], -7);
    // Values can be stored while a record's has-flag stays false, so readers must check the flag,
    // not the values.
    EXPECT_TRUE(d.m_HasTrackingRelations);
    EXPECT_EQ(d.m_EightTileStripe.m_Values[0], 9);
    EXPECT_FALSE(d.m_HasEightTileStripe);
    EXPECT_FALSE(d.m_HasNoiseRelations);
}

// A kind 3 matrix is stored but leaves m_HasColorMatrix false; kind 4, in the fixed-record test,
// sets it.
TEST(CalibrationData, ColourMatrixOfAnotherKindIsKeptButNotApplied) {
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, B().Entry(1044, B::ColorMatrix(3, {2, 0, 0, 0, 2})).Build()));
    EXPECT_FALSE(d.m_HasColorMatrix);
    EXPECT_EQ(d.m_ColorMatrix.m_Values[0], 2.0f);
}

// A decode resets every section first: the black gain returns to 1.0, the mode to -1, the lists
// empty, and the matrix to its default.
TEST(CalibrationData, EverySectionIsEmptiedByTheNextDecode) {
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, B().Entry(1044, B::ColorMatrix(4, {2, 0, 0, 0, 2}))
                              .Entry(1032, B::Double(3.0))
                              .Entry(1024, B::Defects({{1, 1, 139, 1}}))
                              .Entry(1046, B::GainTableU16(kOneCell, {1}))
                              .Build()));
    ASSERT_TRUE(Decode(d, B().Entry(1052, B::Floats({1, 2})).Build()));
    EXPECT_FALSE(d.m_HasColorMatrix);
    EXPECT_EQ(d.m_BlackGain, 1.0f);
    EXPECT_EQ(d.m_AdaptiveSpotCount, 0);
    EXPECT_EQ(d.m_Tables1046.Count(), 0);
    EXPECT_EQ(d.m_GainTableMode, -1);
    // The default colour matrix: two identities, then 1.0 three times.
    const float expect[21] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    for (int i = 0; i < 21; ++i) EXPECT_EQ(d.m_ColorMatrix.m_Values[i], expect[i]) << i;
}

// The 260-byte record starts 100 bytes before the end and so overruns by 160. Decoding stops
// there, but records read before it, such as the 1052 values, stay set.
TEST(CalibrationData, FixedRecordPastTheBlockEndIsRefused) {
    // A 260-byte record whose entry points 100 bytes before the block's end.
    Bytes probe = B().Entry(1052, B::Floats({1, 2})).RawEntry(1055, 260, 0).Build();
    const Bytes block =
        B().Entry(1052, B::Floats({1, 2})).RawEntry(1055, 260, static_cast<uint32_t>(probe.size() - 100)).Build();
    CCalibrationData d;
    EXPECT_FALSE(Decode(d, block));
    EXPECT_TRUE(d.m_HasKelvin);  // what came before stays
    EXPECT_FALSE(d.m_HasFourOffset);
}

// --- block and directory chain ------------------------------------------

Bytes SampleBlock(bool big) {
    // The flag changes only the block's byte-order mark; the same entries follow, so contents can
    // be compared across the two blocks.
    return B(big)
        .Entry(1025, B::GainTableFloat(kThreeCells, {1.0f, 1.25f, 0.5f}))
        .Entry(1024, B::Defects({{3, 4, 129, 5}}))
        .Entry(1052, B::Floats({5600, 1.5f}))
        .Build();
}

TEST(CalibrationData, BigEndianMarkIsOnlyRecorded) {
    CCalibrationData little, big;
    ASSERT_TRUE(Decode(little, SampleBlock(false)));
    ASSERT_TRUE(Decode(big, SampleBlock(true)));
    EXPECT_FALSE(little.m_BigEndian);
    EXPECT_TRUE(big.m_BigEndian);
    EXPECT_EQ(Cells(big.m_Tables1025[0]), Cells(little.m_Tables1025[0]));
    // 1.0, 1.25 and 0.5 times 8192 give 8192, 10240 and 4096.
    EXPECT_EQ(Cells(big.m_Tables1025[0]), (std::vector<uint16_t>{8192, 10240, 4096}));
    EXPECT_EQ(List(big.m_Spots), List(little.m_Spots));
    EXPECT_EQ(big.m_Kelvin[0], 5600.0f);
}

// Directories are read in chain order, so the 1040 table from the first one takes slot 0 (4 >> 2 =
// 1), and the 1025 table from the second takes slot 1 (2.0 x 8192 = 16384).
TEST(CalibrationData, DirectoryChainIsReadInOrder) {
    CCalibrationData d;
    ASSERT_TRUE(Decode(d, B().Entry(1040, B::GainTableU16(kOneCell, {4}))
                              .NewDirectory()
                              .Entry(1025, B::GainTableFloat(kOneCell, {2.0f}))
                              .Entry(1052, B::Floats({3000, 1}))
                              .Build()));
    ASSERT_EQ(d.m_Tables1025.Count(), 2);
    EXPECT_EQ(Cells(d.m_Tables1025[0]), std::vector<uint16_t>{1});
    EXPECT_EQ(Cells(d.m_Tables1025[1]), std::vector<uint16_t>{16384});
    EXPECT_TRUE(d.m_HasKelvin);
}

struct CorruptCase {
    const char* what;
    Bytes block;
    uint32_t error;
};

std::vector<CorruptCase> CorruptBlocks() {
    std::vector<CorruptCase> cases;
    // Only the bad mark sets code 100; the structural cases below fail with m_Error left at 0.
    cases.push_back({"bad_mark", B().Mark("IIMM").Entry(1052, B::Floats({1, 2})).Build(), 100});
    cases.push_back({"first_directory_outside", B().FirstDirectoryOffset(1u << 30).Build(), 0});
    // The directory starts 4 bytes before the end, so its head cannot fit.
    cases.push_back({"first_directory_head_cut", B().FirstDirectoryOffset(
                         static_cast<uint32_t>(B().Build().size() - 4)).Build(), 0});
    // Linking directory 0 to itself must stop the walk, not loop forever; the next two cases do
    // the same through two directories and an empty one.
    cases.push_back({"directory_loops_to_itself", B().Entry(1052, B::Floats({1, 2})).Link(0, 0).Build(), 0});
    cases.push_back({"two_directories_loop", B().Entry(1052, B::Floats({1, 2})).NewDirectory().Link(1, 0).Build(), 0});
    cases.push_back({"empty_directory_loops", B().Link(0, 0).Build(), 0});
    // Entries claimed beyond the block: the count is patched below.
    Bytes cut = B().Entry(1052, B::Floats({1, 2})).Build();
    // Reads bytes 8 to 11 as the little-endian offset of the first directory, then sets its entry
    // count's low byte to 200, far more entries than the block holds.
    const uint32_t dir = cut[8] | (cut[9] << 8) | (cut[10] << 16) | (cut[11] << 24);
    cut[dir] = 200;
    cases.push_back({"entries_past_the_end", cut, 0});
    return cases;
}

// Each case uses a fresh object, so m_Error reflects that block alone.
TEST(CalibrationData, CorruptBlocksAreRefused) {
    for (const CorruptCase& c : CorruptBlocks()) {
        CCalibrationData d;
        EXPECT_FALSE(Decode(d, c.block)) << c.what;
        EXPECT_EQ(d.m_Error, c.error) << c.what;
    }
}

// A null pointer, 19 bytes, or a negative length is refused before parsing, leaving m_Error at 0
// and the mode at -1.
TEST(CalibrationData, MissingOrShortBlockGivesFalseWithoutCode) {
    CCalibrationData d;
    EXPECT_FALSE(d.SetData(nullptr, 100));
    const Bytes block = SampleBlock(false);
    EXPECT_FALSE(d.SetData(block.data(), 19));
    EXPECT_FALSE(d.SetData(block.data(), -5));
    EXPECT_EQ(d.m_Error, 0u);
    EXPECT_EQ(d.m_GainTableMode, -1);
}

TEST(CalibrationData, ConstructedEmpty) {
    CCalibrationData d;
    EXPECT_EQ(d.m_Data, nullptr);
    EXPECT_EQ(d.m_Error, 0u);
    EXPECT_EQ(d.m_BlackGain, 1.0f);
    // 100 is the integration time that decides whether a kind 134 defect is kept.
    EXPECT_EQ(d.m_CaptureIntegrationTime, 100u);
    // Slot counts are fixed at construction: 32 for 1025 and 16 for 1083, the same limits at which
    // surplus tables are skipped.
    EXPECT_EQ(d.m_Tables1025.Slots(), 32);
    EXPECT_EQ(d.m_Tables1083.Slots(), 16);
    EXPECT_EQ(d.m_Tables1025.Count(), 0);
}

}  // namespace
