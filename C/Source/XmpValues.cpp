// XmpValues: GPS, event id, inertial and metric-calibration values from the
// packet text (see XmpValues.h).
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "C/Source/XmpValues.h"

#include "C/Source/CaptureImage.h"

namespace Nv::OstrelC {
namespace {

ErrorCode Fail(const char* message)
{
    return OSTREL_SDK_ERROR(Nv::Ostrel::InvalidXmpValue, ErrorUnit::kCCaptureImage, "%s", message);
}

// The groups are what the expressions let through (digits with an optional
// leading minus), so the whole text must be the number; false when it does
// not fit 32 bits.
bool ReadInt(const std::string& text, int32_t& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// A decimal number from the start of the text, trailing text ignored; false
// when there is none or it is beyond the double range.
bool ReadDouble(const std::string& text, double& value)
{
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && std::isfinite(value);
}

// A rational "numerator/denominator" of two groups.
bool ReadRational(const std::vector<std::string>& groups, Rational& value)
{
    Rational r;
    if (groups.size() != 2 || !ReadInt(groups[0], r.numerator) || !ReadInt(groups[1], r.denominator))
        return false;
    value = r;
    return true;
}

bool ReadImuAngle(std::string_view packet, XmpField field, Rational& value)
{
    return ReadRational(MatchToVector(field, packet), value);
}

// Degrees and minutes of a position; the hemisphere letter named negative
// turns the degrees negative. Zero degrees have no sign, so a position less
// than one degree into that hemisphere carries it in negative minutes;
// otherwise it would read back on the other side of the equator or meridian.
bool ReadPosition(std::string_view packet, XmpField field, char negativeHemisphere, int32_t& degrees,
                  double& minutes)
{
    const std::vector<std::string> groups = MatchToVector(field, packet);
    int32_t d = 0;
    double m = 0.0;
    if (groups.size() != 3 || !ReadInt(groups[0], d) || !ReadDouble(groups[1], m))
        return false;
    const bool negative = groups[2] == std::string(1, negativeHemisphere);
    degrees = negative ? -d : d;
    minutes = negative && d == 0 ? -m : m;
    return true;
}

bool IsCWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

ErrorCode ExtractGpsData(std::string_view packet, const GpsTimeScaleReader& readTimeScale, GpsData& out)
{
    // 1. The date is optional; a stamp that is there but cannot be read
    //    counts as absent, like one that does not match.
    {
        const std::vector<std::string> groups = MatchToVector(XmpField::GpsDate, packet);
        int32_t year = 0, month = 0, day = 0;
        if (groups.size() == 3 && ReadInt(groups[0], year) && ReadInt(groups[1], month) && ReadInt(groups[2], day)) {
            out.time.dateValid = 1;
            out.time.year = year;
            out.time.month = month;
            out.time.day = day;
        } else {
            out.time.dateValid = 0;
        }
    }
    // 2. Time; the zone offset group is read past and not applied.
    {
        const std::vector<std::string> groups = MatchToVector(XmpField::GpsTime, packet);
        int32_t hour = 0, minute = 0;
        double seconds = 0.0;
        if (groups.size() != 4 || !ReadInt(groups[0], hour) || !ReadInt(groups[1], minute) ||
            !ReadDouble(groups[2], seconds))
            return Fail(ErrorText::kXmpGpsTimeStamp);
        out.time.hour = hour;
        out.time.minute = minute;
        out.time.seconds = seconds;
    }
    // 3., 4. Position.
    if (!ReadPosition(packet, XmpField::Latitude, 'S', out.latitudeDegrees, out.latitudeMinutes))
        return Fail(ErrorText::kXmpGpsLatitude);
    if (!ReadPosition(packet, XmpField::Longitude, 'W', out.longitudeDegrees, out.longitudeMinutes))
        return Fail(ErrorText::kXmpGpsLongitude);
    // 5. Altitude. The smallest 32-bit numerator has no negation, which the
    //    reference below may need: such a value is malformed, not wrapped.
    {
        Rational altitude;
        if (!ReadRational(MatchToVector(XmpField::Altitude, packet), altitude) ||
            altitude.numerator == std::numeric_limits<int32_t>::min())
            return Fail(ErrorText::kXmpGpsAltitude);
        out.altitude = altitude;
    }
    // 6. Altitude reference: 1 is below sea level.
    {
        const std::vector<std::string> groups = MatchToVector(XmpField::AltitudeRef, packet);
        if (groups.size() != 1)
            return Fail(ErrorText::kXmpGpsAltitudeRef);
        if (groups[0] == "1")
            out.altitude.numerator = -out.altitude.numerator;
    }
    // 7. Time scale from the capture.
    uint32_t timeScale = 0;
    if (!readTimeScale || !readTimeScale(timeScale))
        return Fail(ErrorText::kXmpGpsTimeScaleMissing);
    if (timeScale > 1)
        return Fail(ErrorText::kXmpGpsTimeScaleUndefined);
    out.time.isGpsTime = static_cast<uint8_t>(timeScale);
    return Nv::Ostrel::Success;
}

ErrorCode ExtractGpsEventId(std::string_view packet, int& out)
{
    const std::vector<std::string> groups = MatchToVector(XmpField::EventId, packet);
    int32_t id = 0;
    if (groups.size() != 1 || !ReadInt(groups[0], id))
        return Fail(ErrorText::kXmpGpsEventId);
    out = id;
    return Nv::Ostrel::Success;
}

ErrorCode ExtractImuData(std::string_view packet, ImuData& out)
{
    if (!ReadImuAngle(packet, XmpField::ImuPitch, out.pitch))
        return Fail(ErrorText::kXmpImuPitch);
    if (!ReadImuAngle(packet, XmpField::ImuRoll, out.roll))
        return Fail(ErrorText::kXmpImuRoll);
    if (!ReadImuAngle(packet, XmpField::ImuYaw, out.yaw))
        return Fail(ErrorText::kXmpImuYaw);
    const std::vector<std::string> groups = MatchToVector(XmpField::ImuYawRef, packet);
    if (groups.size() != 1)
        return Fail(ErrorText::kXmpImuYawRef);
    out.yawReferenceTrueNorth = groups[0] == "T" ? 1 : 0;
    return Nv::Ostrel::Success;
}

bool ExtractMetricCalibrationValue(std::string_view packet, MetricCalibrationKey key, double& out)
{
    const std::vector<std::string> groups = MatchToVector(key, packet);
    if (groups.size() != 1)
        return false;
    const std::string& text = groups[0];
    const char* first = text.data();
    const char* const end = text.data() + text.size();
    while (first != end && IsCWhiteSpace(*first))
        ++first;
    // An explicit plus sign is allowed before the number (not before a sign).
    if (first != end && *first == '+' && first + 1 != end && first[1] != '+' && first[1] != '-')
        ++first;
    float value = 0.0f;
    const auto [ptr, ec] = std::from_chars(first, end, value);
    // A value beyond the float range is refused, and so is an infinity or
    // not-a-number: a calibration made of them is no calibration.
    if (ec != std::errc() || !std::isfinite(value))
        return false;
    out = static_cast<double>(value);
    return true;
}

ErrorCode ExtractMetricCalibration(std::string_view packet, int32_t imageOrientation, GeometricCorrection& out)
{
    struct Target {
        MetricCalibrationKey key;
        double GeometricCorrection::*field;
    };
    static constexpr Target kTargets[] = {
        {MetricCalibrationKey::XP, &GeometricCorrection::xp}, {MetricCalibrationKey::YP, &GeometricCorrection::yp},
        {MetricCalibrationKey::K1, &GeometricCorrection::k1}, {MetricCalibrationKey::K2, &GeometricCorrection::k2},
        {MetricCalibrationKey::K3, &GeometricCorrection::k3}, {MetricCalibrationKey::P1, &GeometricCorrection::p1},
        {MetricCalibrationKey::P2, &GeometricCorrection::p2}, {MetricCalibrationKey::B1, &GeometricCorrection::b1},
        {MetricCalibrationKey::B2, &GeometricCorrection::b2}, {MetricCalibrationKey::C, &GeometricCorrection::c},
        {MetricCalibrationKey::H, &GeometricCorrection::h},
    };
    for (const Target& target : kTargets) {
        if (!ExtractMetricCalibrationValue(packet, target.key, out.*target.field))
            return Fail(ErrorText::kXmpMetricCalibration);
    }
    out.orientation = CaptureImage::IsGeometricCalibrationInFinalOrientation(out) ? imageOrientation : 0;
    return Nv::Ostrel::Success;
}

} // namespace Nv::OstrelC
