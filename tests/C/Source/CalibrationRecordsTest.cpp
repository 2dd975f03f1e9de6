// The calibration records: defaults, field order, presence by pixel pitch,
// the principal point in pixels, the engine-order copy, the compensation set's
// defaults and the value of a compensation quadratic.
#include "C/Source/CalibrationCompensation.h"
#include "C/Source/CompensationSet.h"
#include "C/Source/GeometricCorrection.h"
#include "C/Source/GeometricCorrectionEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

using namespace Nv::OstrelC;

namespace {

// Only k0 and h differ from zero by default, and h of -1 is what makes a fresh record read as
// absent.
TEST(GeometricCorrectionRecord, DefaultIsAllZeroButRadialScaleAndAnAbsentPitch) {
    const GeometricCorrection g;
    // These ten fields are zero by default; k0, h and orientation are each checked on their own
    // below.
    const double zeros[] = {g.xp, g.yp, g.k1, g.k2, g.k3, g.p1, g.p2, g.b1, g.b2, g.c};
    for (double v : zeros) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(g.k0, 1.0);
    EXPECT_EQ(g.h, -1.0);
    EXPECT_EQ(g.orientation, 0);
    EXPECT_FALSE(g.IsPresent());
}

TEST(GeometricCorrectionRecord, FieldsLieInTheCoreOrder) {
    // xp, yp, k0, k1, k2, k3, p1, p2, b1, b2, c, h, then the orientation: the
    // record crosses the flat interface by value.
    const std::size_t offsets[] = {
        offsetof(GeometricCorrection, xp), offsetof(GeometricCorrection, yp), offsetof(GeometricCorrection, k0),
        offsetof(GeometricCorrection, k1), offsetof(GeometricCorrection, k2), offsetof(GeometricCorrection, k3),
        offsetof(GeometricCorrection, p1), offsetof(GeometricCorrection, p2), offsetof(GeometricCorrection, b1),
        offsetof(GeometricCorrection, b2), offsetof(GeometricCorrection, c),  offsetof(GeometricCorrection, h),
        offsetof(GeometricCorrection, orientation)};
    // Field i must sit at i * 8 bytes, so h lies at 88 and orientation at 96 with no padding
    // between; inserting or reordering a field fails this loop at the first index that moved.
    for (std::size_t i = 0; i < std::size(offsets); ++i) EXPECT_EQ(offsets[i], i * sizeof(double)) << i;
}

// IsPresent is expected to be true only for h strictly above zero: -0.0 compares equal to zero,
// NaN fails every comparison, and even a tiny positive 1e-300 counts as present.
TEST(GeometricCorrectionRecord, PresentOnlyWithAPositivePixelPitch) {
    const struct {
        double h;
        bool present;
    } cases[] = {
        {-1.0, false}, {0.0, false}, {-0.0, false}, {std::numeric_limits<double>::quiet_NaN(), false},
        {-0.005, false}, {1e-300, true}, {0.0053, true},
    };
    for (const auto& c : cases) {
        GeometricCorrection g;
        g.h = c.h;
        // Streaming h labels a failure with the pitch that broke it.
        EXPECT_EQ(g.IsPresent(), c.present) << c.h;
    }
}

// Both offsets are divided by the pitch: 0.3 / 0.006 = 50 and -0.15 / 0.006 = -25; EXPECT_NEAR
// allows for the inexact binary division.
TEST(GeometricCorrectionRecord, PrincipalPointInPixelsIsOffsetOverPitch) {
    GeometricCorrection g;
    g.xp = 0.3;
    g.yp = -0.15;
    g.h = 0.006;
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(g.GetPrincipalPointPixels(x, y));
    EXPECT_NEAR(x, 50.0, 1e-12);
    EXPECT_NEAR(y, -25.0, 1e-12);
}

TEST(GeometricCorrectionRecord, NoPrincipalPointWithoutACalibration) {
    for (double h : {-1.0, 0.0}) {
        GeometricCorrection g;
        g.xp = 0.3;
        g.h = h;
        double x = 7.0;
        double y = 8.0;
        // On failure the outputs must stay untouched, which the sentinels 7 and 8 reveal.
        EXPECT_FALSE(g.GetPrincipalPointPixels(x, y));
        EXPECT_EQ(x, 7.0);
        EXPECT_EQ(y, 8.0);
    }
}

// Each field gets a distinct value 1 to 12 in declaration order, so a swapped or dropped field
// shows up as the wrong index; orientation is set but not compared here.
TEST(GeometricCorrectionRecord, EngineCopyTakesEveryValueByName) {
    GeometricCorrection g;
    g.xp = 1;
    g.yp = 2;
    g.k0 = 3;
    g.k1 = 4;
    g.k2 = 5;
    g.k3 = 6;
    g.p1 = 7;
    g.p2 = 8;
    g.b1 = 9;
    g.b2 = 10;
    g.c = 11;
    g.h = 12;
    g.orientation = 90;
    const Nv::IC::GeometricCorrection e = ToEngineCorrection(g);
    const double got[] = {e.xp, e.yp, e.k0, e.k1, e.k2, e.k3, e.p1, e.p2, e.b1, e.b2, e.c, e.h};
    // Index i must hold i + 1, the value given to the field at that position.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i], i + 1.0) << i;
}

TEST(CompensationSetRecord, DefaultIsEmptyAtTwentyFiveDegreesAndNotValid) {
    const CompensationSet s;
    // Every one of the ten quadratics in all three records must be zero in a, b and c.
    for (const CompensationRecord* r : {&s.sensorTemperature, &s.lensTemperature, &s.pressure}) {
        for (const Quadratic* q : {&r->c, &r->xp, &r->yp, &r->k1, &r->k2, &r->k3, &r->p1, &r->p2, &r->b1, &r->b2}) {
            EXPECT_EQ(q->a, 0.0);
            EXPECT_EQ(q->b, 0.0);
            EXPECT_EQ(q->c, 0.0);
        }
    }
    EXPECT_EQ(s.nominalFocalLength, 0.0);
    EXPECT_EQ(s.calibrationTemperature, 25.0);
    EXPECT_EQ(s.calibrationPressure, 0.0);
    EXPECT_FALSE(s.valid);
}

TEST(CompensationSetRecord, PublicAndCoreNamesAreTheSameTypes) {
    // These checks fail at compile time, so SUCCEED only gives the test a recorded result.
    static_assert(std::is_same_v<Nv::Ostrel::CompensationSet, Nv::OstrelC::CompensationSet>);
    static_assert(std::is_same_v<Nv::Ostrel::Quadratic, Nv::OstrelC::Quadratic>);
    SUCCEED();
}

TEST(CalculateQuadratic, WorkedValues) {
    // Q(x, x0) = (a (x - x0) + b) (x - x0) + c
    const struct {
        Quadratic q;
        double x, x0, expected;
    } cases[] = {
        {{0.5, 2.0, 1.0}, 27.0, 25.0, 7.0},   // d = 2: (1 + 2) 2 + 1
        {{0.5, 2.0, 1.0}, 23.0, 25.0, -1.0},  // d = -2: (-1 + 2) (-2) + 1
        {{0.5, 2.0, 1.0}, 25.0, 25.0, 1.0},   // at the reference only c remains
        {{1e-4, -3e-3, 0.0}, 1013.25, 1000.0, 0.01755625 - 0.03975},
    };
    // Last case: d = 13.25, a d + b = 0.001325 - 0.003 = -0.001675, times d gives -0.02219375,
    // which matches 0.01755625 - 0.03975.
    for (const auto& c : cases)
        EXPECT_NEAR(CCalibrationCompensation::CalculateQuadratic(c.x, c.x0, c.q), c.expected, 1e-12) << c.x;
}

}  // namespace
