#pragma once
// ImuData: the attitude of an aerial capture from the inertial unit, as the
// core reads it from the XMP packet of the raw file (RawImage_GetImuData). Plain
// record with a fixed field order (flat interface).
#include <cstdint>
#include <type_traits>

#include "Ostrel/C/GpsData.h"

namespace Nv::OstrelC {

struct ImuData {
    Rational pitch; // degrees
    Rational roll;
    Rational yaw;
    int32_t yawReferenceTrueNorth = 0; // 1 when the yaw counts from true north, else 0
};

static_assert(std::is_standard_layout_v<ImuData>, "passed through the flat interface");
static_assert(std::is_trivially_copyable_v<ImuData>, "passed through the flat interface");

} // namespace Nv::OstrelC
