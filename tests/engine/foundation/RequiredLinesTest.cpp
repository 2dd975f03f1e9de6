/*
 * Tests how a scale picks a row decimation factor, and which source rows a region needs. Rows run
 * in even steps from an even start row, and the step widens with the factor unless every pair of
 * rows is requested.
 */
#include "engine/foundation/RequiredLines.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace Nv::IC;

TEST(RequiredLinesTest, DecimationFactors) {
    struct Case {
        float scale;
        int factor;
    } cases[] = {
        {1.0f, 1},    {0.5f, 1},    {0.3f, 1},    {0.26f, 1},  // a at most 3
        {0.25f, 2},   {0.2f, 2},    {0.15f, 3},                // a = 4, 5, 6
        {0.125f, 4},  {0.1f, 4},                               // a = 8; 0.1f gives a = 9
        {0.0625f, 8}, {0.05f, 8},                              // a = 16; 19 rounded down to 16
        {0.04f, 12},  {0.03f, 16},                             // a = 25 -> 24; a = 33 -> 32
        {0.01f, 16},  {1e-30f, 16},                            // limited to 32
        {0.0f, 1},    {-0.5f, 1},   {std::numeric_limits<float>::quiet_NaN(), 1},
    };
    // Zero, negative and NaN scales fall back to factor 1, and no scale gives a factor above 16.
    for (const Case& c : cases) EXPECT_EQ(GetDecimationFactor(c.scale), c.factor) << c.scale;
}

TEST(RequiredLinesTest, RowsOfARegion) {
    struct Case {
        SRegion region;
        float scale;
        bool everyPair;
        std::vector<uint32_t> rows;
        bool subsampled;
    } cases[] = {
        {{5, 0, 100, 6}, 1.0f, false, {4, 6, 8, 10}, false},
        {{5, 0, 100, 6}, 0.125f, false, {4}, true},
        {{5, 0, 100, 6}, 0.125f, true, {4, 6, 8, 10}, false},
        {{4, 0, 100, 5}, 1.0f, false, {4, 6, 8}, false},
        {{0, 0, 100, 40}, 0.25f, false, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36}, true},
        {{10, 0, 100, 0}, 1.0f, false, {}, false},
        {{-3, 0, 100, 6}, 1.0f, false, {0, 2}, false},  // no rows above the frame
    };
    for (const Case& c : cases) {
        const LineTable table = GetRequiredLinesTable(c.region, c.scale, c.everyPair);
        EXPECT_EQ(table.mLines, c.rows) << c.region.top << " " << c.region.height << " " << c.scale;
        EXPECT_EQ(table.mSubsampled, c.subsampled);
    }
}
