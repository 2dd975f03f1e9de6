#pragma once
// Field-by-field comparison of two flat calibration records (the record has
// no equality of its own), so that a failure names the field that differs.
#include <gtest/gtest.h>

#include "Ostrel/C/GeometricCorrection.h"

namespace ostrel_test {

inline void ExpectSameCalibration(const Nv::OstrelC::GeometricCorrection& got,
                                  const Nv::OstrelC::GeometricCorrection& expected)
{
    EXPECT_EQ(got.xp, expected.xp);
    EXPECT_EQ(got.yp, expected.yp);
    EXPECT_EQ(got.k0, expected.k0);
    EXPECT_EQ(got.k1, expected.k1);
    EXPECT_EQ(got.k2, expected.k2);
    EXPECT_EQ(got.k3, expected.k3);
    EXPECT_EQ(got.p1, expected.p1);
    EXPECT_EQ(got.p2, expected.p2);
    EXPECT_EQ(got.b1, expected.b1);
    EXPECT_EQ(got.b2, expected.b2);
    EXPECT_EQ(got.c, expected.c);
    EXPECT_EQ(got.h, expected.h);
    EXPECT_EQ(got.orientation, expected.orientation);
}

}  // namespace ostrel_test
