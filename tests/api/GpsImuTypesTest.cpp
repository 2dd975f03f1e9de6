// Public GPS and inertial value types: decimal degrees, text forms worked by
// hand, and the conversions from the core records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "api/GpsDataConversions.h"
#include "Ostrel/GpsData.h"
#include "Ostrel/ImuData.h"

using namespace Nv::Ostrel;

namespace {

// Builds GpsDateTimeComponents field by field. dateValid decides whether the date is printed, and
// isGpsTime picks the scale text.
GpsDateTimeComponents Time(uint8_t dateValid, int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, double s,
                           uint8_t gps)
{
    GpsDateTimeComponents t;
    t.dateValid = dateValid;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.seconds = s;
    t.isGpsTime = gps;
    return t;
}

Rational R(int n, int d)
{
    Rational r;
    r.numerator = n;
    r.denominator = d;
    return r;
}

} // namespace

TEST(GpsTimeText, DateTimeAndScale)
{
    struct Case {
        GpsDateTimeComponents time;
        const char* text;
    } cases[] = {
        {Time(1, 2023, 8, 28, 9, 5, 7.5, 1), "2023-08-28 09:05:7.5 (GPS Time)"},
        {Time(0, 2023, 8, 28, 9, 5, 7.5, 0), "09:05:7.5(UTC Time)"},
        {Time(1, 987, 12, 1, 23, 59, 0.0, 0), "0987-12-01 23:59:0(UTC Time)"},
        {Time(0, 0, 0, 0, 0, 0, 59.123456789, 1), "00:00:59.1235 (GPS Time)"},
        {Time(0, 0, 0, 0, 12, 30, 1e-7, 1), "12:30:1e-07 (GPS Time)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.time.ToString(), c.text);
}

TEST(GpsDataValues, DecimalDegreesBySignOfDegrees)
{
    struct Case {
        int32_t degrees;
        double minutes;
        double decimal;
    } cases[] = {{-52, 30.0, -52.5}, {52, 30.0, 52.5}, {0, 30.0, 0.5}, {-1, 45.0, -1.75}, {0, 0.0, 0.0}};
    for (const Case& c : cases) {
        GpsData g;
        g.latitudeDegrees = c.degrees;
        g.latitudeMinutes = c.minutes;
        g.longitudeDegrees = c.degrees;
        g.longitudeMinutes = c.minutes;
        EXPECT_EQ(g.LatitudeAsDecimal(), c.decimal) << c.degrees << " " << c.minutes;
        EXPECT_EQ(g.LongitudeAsDecimal(), c.decimal) << c.degrees << " " << c.minutes;
    }
}

TEST(GpsDataValues, Text)
{
    GpsData g;
    g.latitudeDegrees = -52;
    g.latitudeMinutes = 30.5;
    g.longitudeDegrees = 13;
    g.longitudeMinutes = 24.25;
    g.altitude = R(69, 2);
    g.time = Time(1, 2023, 8, 28, 9, 5, 7.5, 1);
    // The degree sign is written as UTF-8 bytes. Altitude prints numerator / denominator as a
    // number, 69 / 2 = 34.5, followed by "m".
    EXPECT_EQ(g.ToString(), "Lat: -52\xC2\xB0" "30.5', lon: 13\xC2\xB0" "24.25', alt: 34.5m, Time: "
                            "2023-08-28 09:05:7.5 (GPS Time)");

    // The division is done in floating point: -5 / 0 prints -inf instead of failing.
    g.altitude = R(-5, 0);
    g.time = Time(0, 0, 0, 0, 1, 2, 3.0, 0);
    EXPECT_EQ(g.ToString(), "Lat: -52\xC2\xB0" "30.5', lon: 13\xC2\xB0" "24.25', alt: -infm, Time: 01:02:3(UTC Time)");
    g.altitude = R(0, 0); // 0 / 0: not-a-number, whichever sign the platform prints
    // find is used instead of equality because the prefix before "nan" may carry a sign.
    EXPECT_NE(g.ToString().find("nanm, Time: 01:02:3(UTC Time)"), std::string::npos) << g.ToString();
}

TEST(ImuDataValues, Text)
{
    struct Case {
        Rational yaw, pitch, roll;
        int32_t ref;
        const char* text;
    } cases[] = {
        {R(25, 2), R(-5, 4), R(1, 2), 1, "Yaw: 12.5\xC2\xB0, Pitch: -1.25\xC2\xB0, Roll: 0.5\xC2\xB0, (Ref: True North)"},
        {R(35999, 100), R(0, 1), R(1, 3), 0, "Yaw: 359.99\xC2\xB0, Pitch: 0\xC2\xB0, Roll: 0.333333\xC2\xB0, (Ref: Unknown)"},
        {R(1, 1), R(1, 1), R(1, 1), 2, "Yaw: 1\xC2\xB0, Pitch: 1\xC2\xB0, Roll: 1\xC2\xB0, (Ref: Unknown)"},
    };
    for (const Case& c : cases) {
        ImuData i;
        i.yaw = c.yaw;
        i.pitch = c.pitch;
        i.roll = c.roll;
        i.yawReferenceTrueNorth = c.ref;
        EXPECT_EQ(i.ToString(), c.text);
    }
}

TEST(GpsImuConversions, EveryFieldFromTheCoreRecords)
{
    Nv::OstrelC::GpsData core;
    // The brace initialiser follows the field order of Time(): dateValid, year, month, day, hour,
    // minute, seconds, isGpsTime.
    core.time = {1, 2021, 2, 3, 4, 5, 6.75, 1};
    core.latitudeDegrees = -10;
    core.latitudeMinutes = 1.5;
    core.longitudeDegrees = -20;
    core.longitudeMinutes = 2.5;
    core.reserved = 12345;
    core.altitude = {-7, 2};
    const GpsData g = ConvertFromCGpsData(core);
    EXPECT_EQ(g.time.ToString(), "2021-02-03 04:05:6.75 (GPS Time)");
    EXPECT_EQ(g.latitudeDegrees, -10);
    EXPECT_EQ(g.latitudeMinutes, 1.5);
    EXPECT_EQ(g.longitudeDegrees, -20);
    EXPECT_EQ(g.longitudeMinutes, 2.5);
    EXPECT_EQ(g.altitude.numerator, -7);
    EXPECT_EQ(g.altitude.denominator, 2);

    Nv::OstrelC::ImuData imu;
    imu.pitch = {1, 2};
    imu.roll = {-3, 4};
    imu.yaw = {5, 6};
    imu.yawReferenceTrueNorth = 1;
    const ImuData i = ConvertFromCImuData(imu);
    EXPECT_EQ(i.pitch.numerator, 1);
    EXPECT_EQ(i.pitch.denominator, 2);
    EXPECT_EQ(i.roll.numerator, -3);
    EXPECT_EQ(i.roll.denominator, 4);
    EXPECT_EQ(i.yaw.numerator, 5);
    EXPECT_EQ(i.yaw.denominator, 6);
    EXPECT_EQ(i.yawReferenceTrueNorth, 1);
}
