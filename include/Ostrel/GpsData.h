#pragma once
// GpsData, GpsDateTimeComponents: the position, time and altitude that
// RawImage::GetGpsData hands out from the raw file's XMP packet, as plain
// copyable records with decimal-degree accessors and text forms.
//
// The hemisphere lives in the sign of the whole degrees; the minutes are not
// negative, except for a position less than one degree south of the equator
// (or west of Greenwich): its zero degrees cannot carry the sign, so the
// minutes do, and the decimal accessors give the negative value.
#include <cstdint>
#include <string>

#include "Ostrel/Export.h"
#include "Ostrel/Rational.h"

namespace Nv::Ostrel {

struct OSTREL_EXPORT GpsDateTimeComponents {
    uint8_t dateValid = 0; // 1 when the date fields hold the GPS date stamp
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    double seconds = 0.0;
    uint8_t isGpsTime = 0; // 1: GPS time, 0: UTC

    // "2023-08-28 09:05:7.5 (GPS Time)"; without a valid date the date part
    // and its space are left out, and UTC shows as "(UTC Time)" right after
    // the seconds: "09:05:7.5(UTC Time)". Seconds have no field width.
    std::string ToString() const;
};

struct OSTREL_EXPORT GpsData {
    GpsDateTimeComponents time;
    int32_t latitudeDegrees = 0; // negative south
    double latitudeMinutes = 0.0;
    int32_t longitudeDegrees = 0; // negative west
    double longitudeMinutes = 0.0;
    Rational altitude; // metres; negative numerator below sea level

    // degrees + minutes / 60, or degrees - minutes / 60 for negative degrees.
    double LatitudeAsDecimal() const;
    double LongitudeAsDecimal() const;

    // "Lat: -52°30.5', lon: 13°24.25', alt: 34.5m, Time: " and the time's text.
    std::string ToString() const;
};

} // namespace Nv::Ostrel
