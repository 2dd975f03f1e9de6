// The public calibration record: text form, conversions to and from the
// core's record, and its default.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Ostrel/GeometricCorrection.h"
#include "api/GeometricCorrectionConvert.h"

namespace {

using Nv::Ostrel::ConvertFromCGeometricCorrection;
using Nv::Ostrel::ConvertToCGeometricCorrection;
using Nv::Ostrel::GeometricCorrection;
using CoreCorrection = Nv::OstrelC::GeometricCorrection;

// Seven lines in a fixed order: principal point (xp, yp), radial k0 to k3, decenter p1 and p2,
// skew b1 and b2, then c, h and orientation, each after " :".
TEST(PublicGeometricCorrection, ToStringWritesSevenLines) {
    GeometricCorrection g;
    g.h = 0.005317;
    g.c = 90;
    g.xp = 0.1;
    g.yp = -0.2;
    g.k0 = 1;
    g.k1 = 1e-05;
    g.k2 = g.k3 = g.p1 = g.p2 = g.b1 = g.b2 = 0;
    g.orientation = 90;
    EXPECT_EQ(g.ToString(),
              "Principal Point :[0.1, -0.2]\n"
              "Radial Distortion :[1, 1e-05, 0, 0]\n"
              "Decenter Distortion :[0, 0]\n"
              "Skew :[0, 0]\n"
              "Focal length :90\n"
              "Pixel pitch :0.005317\n"
              "Orientation :90\n");
}

// Six significant digits, exponent form from 1e6 up and below 1e-4.
TEST(PublicGeometricCorrection, ToStringUsesTheGeneralNumberFormat) {
    GeometricCorrection g;
    // 1234567 has seven digits, so six significant digits force the exponent form 1.23457e+06.
    g.xp = 1234567.0;
    g.yp = 0.0001;
    // Below 1e-4, so exponent form again: 1.234e-05, with trailing zeros dropped.
    g.k0 = 0.00001234;
    g.k1 = 3.14159265;
    g.p1 = -0.5;
    // 100000 is below 1e6 and stays in fixed form.
    g.b2 = 100000.0;
    g.c = 2.5e-7;
    g.h = -1.0;
    g.orientation = -90;
    EXPECT_EQ(g.ToString(),
              "Principal Point :[1.23457e+06, 0.0001]\n"
              "Radial Distortion :[1.234e-05, 3.14159, 0, 0]\n"
              "Decenter Distortion :[-0.5, 0]\n"
              "Skew :[0, 100000]\n"
              "Focal length :2.5e-07\n"
              "Pixel pitch :-1\n"
              "Orientation :-90\n");
}

TEST(PublicGeometricCorrection, ConversionMapsFieldsByName) {
    CoreCorrection core;
    core.xp = 1;
    core.yp = 2;
    core.k0 = 3;
    core.k1 = 4;
    core.k2 = 5;
    core.k3 = 6;
    core.p1 = 7;
    core.p2 = 8;
    core.b1 = 9;
    core.b2 = 10;
    core.c = 11;
    core.h = 12;
    core.orientation = 180;
    const GeometricCorrection g = ConvertFromCGeometricCorrection(core);
    EXPECT_EQ(g.h, 12);
    EXPECT_EQ(g.c, 11);
    EXPECT_EQ(g.xp, 1);
    EXPECT_EQ(g.yp, 2);
    EXPECT_EQ(g.k0, 3);
    EXPECT_EQ(g.k1, 4);
    EXPECT_EQ(g.k2, 5);
    EXPECT_EQ(g.k3, 6);
    EXPECT_EQ(g.p1, 7);
    EXPECT_EQ(g.p2, 8);
    EXPECT_EQ(g.b1, 9);
    EXPECT_EQ(g.b2, 10);
    EXPECT_EQ(g.orientation, 180);
}

// Copies the bytes out so values can be compared bit for bit; EXPECT_EQ on doubles would treat
// -0.0 as equal to 0.0 and never find a NaN equal to itself.
uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The reverse of Bits, used to build NaN values with a chosen bit pattern.
double FromBits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Plain copies: signs of zero and NaN payloads survive both ways.
TEST(PublicGeometricCorrection, RoundTripKeepsEveryBit) {
    CoreCorrection core;
    core.xp = -0.0;
    core.yp = FromBits(0x7ff8000000001234ull); // quiet NaN with a payload
    core.k0 = 1.0;
    core.k1 = std::numeric_limits<double>::denorm_min();
    core.k2 = -1e300;
    core.k3 = 7.5;
    core.p1 = FromBits(0xfff0000000000001ull); // signalling NaN pattern
    core.p2 = -2.25;
    core.b1 = std::numeric_limits<double>::infinity();
    core.b2 = 0.125;
    core.c = 90.0;
    core.h = 0.005317;
    core.orientation = -90;
    // Converts to the public record and back again.
    const CoreCorrection back = ConvertToCGeometricCorrection(ConvertFromCGeometricCorrection(core));
    // Pointers to the twelve double members, so one loop checks each field's bits after the round
    // trip; orientation is checked on its own.
    const double CoreCorrection::*fields[] = {&CoreCorrection::xp, &CoreCorrection::yp, &CoreCorrection::k0,
                                              &CoreCorrection::k1, &CoreCorrection::k2, &CoreCorrection::k3,
                                              &CoreCorrection::p1, &CoreCorrection::p2, &CoreCorrection::b1,
                                              &CoreCorrection::b2, &CoreCorrection::c,  &CoreCorrection::h};
    for (size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bits(back.*fields[i]), Bits(core.*fields[i]));
    }
    EXPECT_EQ(back.orientation, -90);
}

TEST(PublicGeometricCorrection, DefaultHoldsNoCalibration) {
    // A default record has h -1, k0 1, c 0 and orientation 0, and converted to the core record it
    // reports no calibration present.
    const GeometricCorrection g;
    EXPECT_EQ(g.h, -1.0);
    EXPECT_EQ(g.k0, 1.0);
    EXPECT_EQ(g.c, 0.0);
    EXPECT_EQ(g.orientation, 0);
    EXPECT_FALSE(ConvertToCGeometricCorrection(g).IsPresent());
}

} // namespace
