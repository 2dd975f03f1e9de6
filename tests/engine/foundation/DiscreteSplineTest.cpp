/*
 * Tests DiscreteSpline, whose Discretize fills a table of 2^bits curve values with a scale of
 * 2^bits - 1, and whose GetY reads that table back for an input clamped to the unit range. The
 * cases pin the exact sampling abscissae, the clamping of both reads and stored values, the table
 * kept when a call gets no points, the answer with no table at all, and both static GetLUT forms.
 */
#include "engine/foundation/DiscreteSpline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using Nv::IC::DiscreteSpline;
using Nv::IC::Point2D;

namespace {
// Two points spanning the unit square, the identity curve the read tests use.
const std::vector<Point2D> kIdentity = {{0, 0}, {1, 1}};
}

TEST(DiscreteSplineTest, ElevenBitsSampleSlightlyAboveTheReadGrid) {
    DiscreteSpline d;
    d.Discretize(kIdentity, 11);
    ASSERT_TRUE(d.enabled);
    ASSERT_EQ(d.table.size(), 2048u);
    EXPECT_EQ(d.scale, 2047.0f);
    // The identity stores its sampling abscissae: i * 32 / 65535.
    for (int i : {0, 1, 1024, 2047}) EXPECT_FLOAT_EQ(d.table[i], float(i * 32) / 65535.0f) << i;
    EXPECT_NEAR(d.table[1024], 0.50001, 1e-5);
    // Entry 1024 is read for x from 1024 / 2047 up to 1025 / 2047.
    EXPECT_EQ(d.GetY(0.50025f), d.table[1024]);
    // 0.50024 lies just under 1024 / 2047 (about 0.500244), so it reads entry 1023; 0.50072 times
    // 2047 is about 1024.97, still entry 1024.
    EXPECT_EQ(d.GetY(0.50024f), d.table[1023]);
    EXPECT_EQ(d.GetY(0.50072f), d.table[1024]);
}

TEST(DiscreteSplineTest, ReadsClampToTheTable) {
    DiscreteSpline d;
    d.Discretize(kIdentity, 11);
    struct Case {
        float x;
        size_t entry;
    } cases[] = {
        {-1.0f, 0}, {0.0f, 0}, {1.0f, 2047}, {1.5f, 2047}, {std::numeric_limits<float>::quiet_NaN(), 2047},
        {std::numeric_limits<float>::infinity(), 2047}, {-std::numeric_limits<float>::infinity(), 0},
    };
    // NaN reads the last entry, as an input above 1 does.
    for (const Case& c : cases) EXPECT_EQ(d.GetY(c.x), d.table[c.entry]) << c.x;
}

TEST(DiscreteSplineTest, ValuesAreLimitedToTheUnitRange) {
    DiscreteSpline up;
    // The middle points overshoot above 1 and below 0, and the stored values must stop at exactly
    // 1 and 0.
    up.Discretize({{0, 0}, {0.5, 1.3}, {1, 1}}, 8);
    DiscreteSpline down;
    down.Discretize({{0, 0}, {0.5, -0.4}, {1, 1}}, 8);
    EXPECT_EQ(*std::max_element(up.table.begin(), up.table.end()), 1.0f);
    EXPECT_EQ(*std::min_element(down.table.begin(), down.table.end()), 0.0f);
    EXPECT_GE(*std::min_element(up.table.begin(), up.table.end()), 0.0f);
    EXPECT_LE(*std::max_element(down.table.begin(), down.table.end()), 1.0f);
}

TEST(DiscreteSplineTest, FourteenBitsForTheFilmCurve) {
    DiscreteSpline d;
    d.Discretize({{0, 0}, {0.25, 0.5}, {1, 1}}, 14);
    EXPECT_EQ(d.table.size(), 16384u);
    EXPECT_EQ(d.scale, 16383.0f);
    // Three points: the parabola through them, y = 2.5x - 1.5x^2 ... checked
    // at the sampling abscissa of entry 4096 (4 x 4096 / 65535).
    const double x = 4.0 * 4096 / 65535;
    // With (0.25, 0.5) on the curve, a = 0.25 / -0.1875, about -1.333; x here is 16384 / 65535,
    // about 0.250004.
    const double a = (0.5 - 0.25 * 1.0) / (0.25 * 0.25 - 0.25);  // y = a x^2 + (1 - a) x
    EXPECT_NEAR(d.table[4096], a * x * x + (1 - a) * x, 1e-6);
}

TEST(DiscreteSplineTest, AnEmptyPointListDisablesAndKeepsTheTable) {
    DiscreteSpline d;
    d.Discretize(kIdentity, 4);
    const std::vector<float> before = d.table;
    // With no points only enabled changes; the 16-entry table from the call before stays.
    d.Discretize({}, 11);
    EXPECT_FALSE(d.enabled);
    EXPECT_EQ(d.table, before);
}

TEST(DiscreteSplineTest, AnEmptyTableAnswersTheClampedInput) {
    DiscreteSpline d;
    EXPECT_EQ(d.GetY(0.3f), 0.3f);
    EXPECT_EQ(d.GetY(-2.0f), 0.0f);
    EXPECT_EQ(d.GetY(7.0f), 1.0f);
    EXPECT_EQ(d.GetY(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

TEST(DiscreteSplineTest, LutOfPoints) {
    EXPECT_TRUE(DiscreteSpline::GetLUT(std::vector<Point2D>{}, 11).empty());
    DiscreteSpline d;
    d.Discretize({{0, 0.2}, {0.6, 0.5}, {1, 0.9}}, 10);
    // The points form of GetLUT must give the very table Discretize stores for the same points and
    // bits.
    EXPECT_EQ(DiscreteSpline::GetLUT({{0, 0.2}, {0.6, 0.5}, {1, 0.9}}, 10), d.table);
}

TEST(DiscreteSplineTest, LutOfPairs) {
    const double pairs[4] = {0, 0, 1, 1};
    double xs[5], ys[5];
    // A null pair list, a pair count of zero or less, and a single output slot each make GetLUT
    // return false.
    EXPECT_FALSE(DiscreteSpline::GetLUT(nullptr, 2, xs, ys, 5));
    EXPECT_FALSE(DiscreteSpline::GetLUT(pairs, 0, xs, ys, 5));
    EXPECT_FALSE(DiscreteSpline::GetLUT(pairs, -1, xs, ys, 5));
    EXPECT_FALSE(DiscreteSpline::GetLUT(pairs, 2, xs, ys, 1));
    ASSERT_TRUE(DiscreteSpline::GetLUT(pairs, 2, xs, ys, 5));
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(xs[i], i / 4.0);
        // 12-bit identity table: entry k holds k * 16 / 65535.
        const int k = int(float(xs[i]) * 4095.0f);
        EXPECT_FLOAT_EQ(float(ys[i]), float(k * 16) / 65535.0f) << i;
    }
}
