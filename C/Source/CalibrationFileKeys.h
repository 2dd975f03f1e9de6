#pragma once
// The keys of the calibration and compensation text file and the record
// fields they name (case-sensitive).
//
// - Calibration entries: xp, yp, k1, k2, k3, p1, p2, b1, b2, c, h. The radial
//   scale k0 and the orientation are not file keys.
// - Compensation entries: the ten slots c, xp, yp, k1, k2, k3, p1, p2, b1, b2,
//   numbered in that order (the slot order of CompensationRecord).
#include <string_view>

#include "C/Source/CompensationSet.h"
#include "C/Source/GeometricCorrection.h"

namespace Nv::OstrelC {

inline constexpr int kCompensationSlotCount = 10;

// The field of a calibration key; null for any other key.
double* CalibrationFileField(GeometricCorrection& correction, std::string_view key);

// The slot number (0 .. 9) of a compensation key; -1 for any other key.
int CompensationSlotIndex(std::string_view key);

// The Quadratic of a slot number 0 .. 9 (std::out_of_range for any other).
Quadratic& CompensationSlotAt(CompensationRecord& record, int index);

} // namespace Nv::OstrelC
