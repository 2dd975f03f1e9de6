#pragma once
// ImuData: the attitude that RawImage::GetImuData hands out from the raw
// file's XMP packet (pitch, roll and yaw in degrees as fractions), a plain
// copyable record with a text form.
#include <cstdint>
#include <string>

#include "Ostrel/Export.h"
#include "Ostrel/GpsData.h"

namespace Nv::Ostrel {

struct OSTREL_EXPORT ImuData {
    Rational pitch;
    Rational roll;
    Rational yaw;
    int32_t yawReferenceTrueNorth = 0; // 1 when the yaw counts from true north

    // "Yaw: 12.5°, Pitch: -1.25°, Roll: 0.5°, (Ref: True North)"; any
    // reference other than 1 shows as "Unknown".
    std::string ToString() const;
};

} // namespace Nv::Ostrel
