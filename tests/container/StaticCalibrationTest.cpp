// The per-line calibration hook: the base leaves lines alone; BlackClamp_SC
// clamps only the active rows, keeps its table's size, and falls back to the
// horizontal-only kind when a vertical part holds nothing but zeros.
#include "container/BlackClamp_SC.h"
#include "container/StaticCalibration.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr unsigned kW = 6, kH = 8;

BlackClamp_SC Clamp() {
    BlackClamp_SC sc;
    sc.m_nFrameWidth = kW;
    sc.m_nFrameHeight = kH;
    sc.m_nActiveLeft = 1;
    sc.m_nActiveWidth = 4;
    sc.m_nActiveTop = 2;
    sc.m_nActiveHeight = 3;
    sc.m_nVSplit = 4;
    return sc;
}

std::vector<unsigned short> Line(unsigned short v = 500) { return std::vector<unsigned short>(kW, v); }

TEST(StaticCalibration, BaseHasNoGeometryAndLeavesLinesAlone) {
    StaticCalibration base;
    EXPECT_EQ(base.m_nFrameWidth, 0u);
    EXPECT_EQ(base.m_nFrameHeight, 0u);
    EXPECT_EQ(base.m_nHSplit, 0u);
    EXPECT_EQ(base.m_nVSplit, 0u);
    EXPECT_EQ(base.m_nActiveWidth, 0u);
    EXPECT_EQ(base.m_nActiveHeight, 0u);
    EXPECT_EQ(base.m_nActiveLeft, 0u);
    EXPECT_EQ(base.m_nActiveTop, 0u);
    std::vector<unsigned short> line = Line();
    StaticCalibration& hook = base;
    EXPECT_FALSE(hook.Run(line.data(), 0));
    EXPECT_EQ(line, Line());
}

TEST(StaticCalibration, FreshBlackClampChangesNothing) {
    BlackClamp_SC sc = Clamp();
    EXPECT_EQ(sc.m_pClampTable, nullptr);
    EXPECT_EQ(sc.m_nClampKind, 0u);
    EXPECT_EQ(sc.m_nClampOffset, 0);
    std::vector<unsigned short> line = Line();
    EXPECT_TRUE(sc.Run(line.data(), 3));
    EXPECT_EQ(line, Line());
}

TEST(StaticCalibration, BlackClampCorrectsOnlyActiveRowsThroughTheBase) {
    // Kind 1, T[r] = r, offset 10: active rows 2..4 get r - 10 on columns 1..4.
    std::vector<short> table(kH);
    for (unsigned r = 0; r < kH; ++r) table[r] = short(r);
    BlackClamp_SC sc = Clamp();
    sc.SetBlackClampTable(table.data(), 1, 10, table.size() * 2);
    StaticCalibration& hook = sc;
    for (unsigned row = 0; row < kH; ++row) {
        std::vector<unsigned short> line = Line();
        const bool active = row >= 2 && row < 5;
        EXPECT_EQ(hook.Run(line.data(), row), active) << row;
        const unsigned short inner = static_cast<unsigned short>(active ? 500 + int(row) - 10 : 500);
        EXPECT_EQ(line, (std::vector<unsigned short>{500, inner, inner, inner, inner, 500})) << row;
    }
}

TEST(StaticCalibration, ActiveRowsNeverWrapAround) {
    BlackClamp_SC sc = Clamp();
    sc.SetBlackClampTable(nullptr, 0, 10, 0);
    sc.m_nActiveTop = 0xFFFFFFF0u;
    sc.m_nActiveHeight = 0x20;  // top + height wraps in 32 bits
    std::vector<unsigned short> line = Line();
    EXPECT_FALSE(sc.Run(line.data(), 5));
    EXPECT_EQ(line, Line());
}

TEST(StaticCalibration, TableShorterThanItsKindIsRefused) {
    // Kind 2 needs 2H values; one byte short is one value short.
    std::vector<short> table(2 * kH, 7);
    BlackClamp_SC sc = Clamp();
    sc.m_nHSplit = 2;
    struct Case {
        uint64_t bytes;
        bool applied;
    } cases[] = {{4 * kH, true}, {4 * kH - 1, false}, {0, false}};
    for (const Case& c : cases) {
        sc.SetBlackClampTable(table.data(), 2, 0, c.bytes);
        std::vector<unsigned short> line = Line();
        EXPECT_EQ(sc.Run(line.data(), 3), c.applied) << c.bytes;
        EXPECT_EQ(line[1], c.applied ? 507 : 500) << c.bytes;
    }
}

TEST(StaticCalibration, AllZeroVerticalPartFallsBackToHorizontalOnly) {
    // Horizontal part 2H values, vertical part 2W values behind it.
    struct Case {
        const char* what;
        unsigned kind;
        bool verticalZero;
        unsigned frameWidth;  // 0: geometry not set yet
        unsigned expectedKind;
    } cases[] = {
        {"kind 6, zero vertical", 6, true, kW, 3},
        {"kind 7, zero vertical", 7, true, kW, 3},
        {"kind 6, vertical in use", 6, false, kW, 6},
        {"kind 7, vertical in use", 7, false, kW, 7},
        {"kind 5 never falls back", 5, true, kW, 5},
        {"no frame width yet", 7, true, 0, 7},
    };
    for (const Case& c : cases) {
        std::vector<short> table(2 * kH + 2 * kW, 0);
        for (unsigned i = 0; i < 2 * kH; ++i) table[i] = 16;
        if (!c.verticalZero) table[2 * kH + 2 * kW - 1] = 1;  // the last value of the last column
        BlackClamp_SC sc = Clamp();
        sc.m_nFrameWidth = c.frameWidth;
        sc.SetBlackClampTable(table.data(), c.kind, 0, table.size() * 2);
        EXPECT_EQ(sc.m_nClampKind, c.expectedKind) << c.what;
    }
}

TEST(StaticCalibration, FallenBackKind6AppliesWithoutAVerticalSplit) {
    // Kind 6 needs a vertical split; with a zero vertical part it becomes
    // kind 3, which does not: each pair gets +1 (16 sixteenths).
    std::vector<short> table(2 * kH + 2 * kW, 0);
    for (unsigned i = 0; i < 2 * kH; ++i) table[i] = 16;
    BlackClamp_SC sc = Clamp();
    sc.m_nVSplit = 0;
    sc.SetBlackClampTable(table.data(), 6, 0, table.size() * 2);
    std::vector<unsigned short> line = Line();
    EXPECT_TRUE(sc.Run(line.data(), 2));
    EXPECT_EQ(line, (std::vector<unsigned short>{500, 501, 501, 501, 501, 500}));
}

}  // namespace
