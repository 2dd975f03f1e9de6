#pragma once
// GpsData: the position, time and altitude that an aerial capture carries in
// the XMP packet of its raw file, as RawImage_GetGpsData reads them.
//
// Plain records handed through the flat interface by reference, so the field
// order is fixed. The hemisphere lives in the sign of the whole degrees; the
// minutes are not negative, except for a position less than one degree south
// of the equator or west of Greenwich, whose zero degrees cannot carry the
// sign: there the minutes are negative. Rational is also the unit of the
// inertial values (Ostrel/C/ImuData.h).
#include <cstdint>
#include <type_traits>

namespace Nv::OstrelC {

struct Rational {
    int32_t numerator = 0;
    int32_t denominator = 0;
};

struct GpsDateTimeComponents {
    uint8_t dateValid = 0; // 1 when the packet holds a GPS date stamp
    int32_t year = 0;      // the date stamp; unchanged when dateValid is 0
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0; // the time stamp; its zone offset is not applied
    int32_t minute = 0;
    double seconds = 0.0;
    uint8_t isGpsTime = 0; // 1: date and time count in GPS time, 0: in UTC
};

struct GpsData {
    GpsDateTimeComponents time;
    int32_t latitudeDegrees = 0; // negative in the southern hemisphere (0 there: negative minutes)
    double latitudeMinutes = 0.0;
    int32_t longitudeDegrees = 0; // negative west of Greenwich (0 there: negative minutes)
    double longitudeMinutes = 0.0;
    int32_t reserved = 0; // kept for the record's layout; never set by the library
    Rational altitude;    // metres; negative numerator below sea level
};

static_assert(std::is_standard_layout_v<GpsData>, "passed through the flat interface");
static_assert(std::is_trivially_copyable_v<GpsData>, "passed through the flat interface");

} // namespace Nv::OstrelC
