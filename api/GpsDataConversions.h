#pragma once
// Conversions from the core's GPS and inertial records to the public value
// types, field by field (the core GpsData's unused 32-bit field is not
// carried over).
#include "C/Source/GpsData.h"
#include "C/Source/ImuData.h"
#include "Ostrel/GpsData.h"
#include "Ostrel/ImuData.h"

namespace Nv::Ostrel {

Rational FromCRational(const Nv::OstrelC::Rational& value);
GpsDateTimeComponents ConvertFromCGpsTime(const Nv::OstrelC::GpsDateTimeComponents& time);
GpsData ConvertFromCGpsData(const Nv::OstrelC::GpsData& gps);
ImuData ConvertFromCImuData(const Nv::OstrelC::ImuData& imu);

} // namespace Nv::Ostrel
