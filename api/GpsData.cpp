// GpsData, GpsDateTimeComponents: decimal degrees, text forms and the
// conversions from the core records.
#include "Ostrel/GpsData.h"

#include <iomanip>
#include <locale>
#include <sstream>

#include "api/GpsDataConversions.h"
#include "api/PublicCallGuard.h"

namespace Nv::Ostrel {
namespace {

constexpr char kDegreeSign[] = "\xC2\xB0"; // UTF-8 degree sign

// The sign comes from the degrees alone, and the minutes are added on the same side: 45 and 30
// give 45.5, while -45 and 30 give -45.5. Zero degrees counts as positive, so 0 and 30 give 0.5.
double AsDecimal(int32_t degrees, double minutes)
{
    return degrees >= 0 ? degrees + minutes / 60.0 : degrees - minutes / 60.0;
}

// The stream's default number form whatever the client's global locale is
// (no digit grouping, "." as the decimal point).
std::ostringstream TextStream()
{
    // The stream is returned by move, keeping the classic locale set here.
    std::ostringstream s;
    s.imbue(std::locale::classic());
    return s;
}

} // namespace

// setw applies only to the next value written. The seconds are written without it, so they get no
// zero padding: hour 7, minute 5, seconds 9.5 give 07:05:9.5.
std::string GpsDateTimeComponents::ToString() const
{
    return GuardPublicCall([&] {
        std::ostringstream s = TextStream();
        s << std::setfill('0');
        if (dateValid)
            s << std::setw(4) << year << '-' << std::setw(2) << month << '-' << std::setw(2) << day << ' ';
        s << std::setw(2) << hour << ':' << std::setw(2) << minute << ':' << seconds;
        s << (isGpsTime ? " (GPS Time)" : "(UTC Time)");
        return s.str();
    });
}

double GpsData::LatitudeAsDecimal() const
{
    return AsDecimal(latitudeDegrees, latitudeMinutes);
}

double GpsData::LongitudeAsDecimal() const
{
    return AsDecimal(longitudeDegrees, longitudeMinutes);
}

// The altitude is shown through DoubleValue, and the time through its own ToString, which runs as
// a guarded call of its own.
std::string GpsData::ToString() const
{
    return GuardPublicCall([&] {
        std::ostringstream s = TextStream();
        s << "Lat: " << latitudeDegrees << kDegreeSign << latitudeMinutes << "', lon: " << longitudeDegrees
          << kDegreeSign << longitudeMinutes << "'" << ", alt: " << altitude.DoubleValue()
          << "m, Time: " << time.ToString();
        return s.str();
    });
}

Rational FromCRational(const Nv::OstrelC::Rational& value)
{
    Rational r;
    r.numerator = value.numerator;
    r.denominator = value.denominator;
    return r;
}

GpsDateTimeComponents ConvertFromCGpsTime(const Nv::OstrelC::GpsDateTimeComponents& time)
{
    GpsDateTimeComponents t;
    t.dateValid = time.dateValid;
    t.year = time.year;
    t.month = time.month;
    t.day = time.day;
    t.hour = time.hour;
    t.minute = time.minute;
    t.seconds = time.seconds;
    t.isGpsTime = time.isGpsTime;
    return t;
}

// The time is converted first through ConvertFromCGpsTime, and the altitude through FromCRational.
GpsData ConvertFromCGpsData(const Nv::OstrelC::GpsData& gps)
{
    GpsData g;
    g.time = ConvertFromCGpsTime(gps.time);
    g.latitudeDegrees = gps.latitudeDegrees;
    g.latitudeMinutes = gps.latitudeMinutes;
    g.longitudeDegrees = gps.longitudeDegrees;
    g.longitudeMinutes = gps.longitudeMinutes;
    g.altitude = FromCRational(gps.altitude);
    return g;
}

} // namespace Nv::Ostrel
