#pragma once
// The engine's {minimum, maximum, default} ranges of the adjustments a
// processing recipe carries, one constant per range. The public recipe
// publishes the same 24 ranges, converted from these, and the geometry
// model's validity test of a calibration uses the geometric ones, so each
// bound is written in one place.
//
// Float ranges hold the float nearest each value (0.001, 0.01 and 0.005317
// have no exact float). Constants, so that everything built from them is
// constant-initialised before any code runs.
#include <cstdint>

namespace Nv::IC {

struct ValueRange {
    float minimum;
    float maximum;
    float defaultValue;
};

struct ValueRangeI {
    int32_t minimum;
    int32_t maximum;
    int32_t defaultValue;
};

// Tone and colour.
inline constexpr ValueRange kExposureRange{-4.0f, 4.0f, 0.0f};
inline constexpr ValueRange kContrastRange{-1.0f, 1.0f, 0.0f};
inline constexpr ValueRange kBrightnessRange{-1.0f, 1.0f, 0.0f};
inline constexpr ValueRange kSaturationRange{-1.0f, 1.0f, 0.0f};
inline constexpr ValueRange kHighlightRecoveryRange{0.0f, 1.0f, 0.0f};
inline constexpr ValueRange kShadowRecoveryRange{0.0f, 1.0f, 0.0f};
// Levels (black and white also bound the output targets).
inline constexpr ValueRange kBlackLevelRange{0.0f, 1.0f, 0.0f};
inline constexpr ValueRange kWhiteLevelRange{0.0f, 1.0f, 1.0f};
inline constexpr ValueRange kMidtoneLevelRange{-1.0f, 1.0f, 0.0f};
// Both coordinates of a tone-curve point.
inline constexpr ValueRange kCurveInOutRange{0.0f, 1.0f, 0.0f};
// Clarity.
inline constexpr ValueRange kClarityAmountRange{-1.0f, 1.0f, 0.0f};
inline constexpr ValueRangeI kClarityMethodRange{0, 2, 0};
// Noise reduction.
inline constexpr ValueRange kLuminanceNoiseReductionAmountRange{0.0f, 1.0f, 0.0f};
inline constexpr ValueRange kColorNoiseReductionAmountRange{0.0f, 1.0f, 0.0f};
// White-balance gains.
inline constexpr ValueRange kWhiteBalanceGainRange{0.0f, 10.0f, 0.0f};
// Sharpening: amount, radius, threshold, halo suppression.
inline constexpr ValueRange kSharpeningGainRange{0.0f, 10.0f, 0.0f};
inline constexpr ValueRange kSharpeningRadiusRange{0.0f, 3.0f, 1.0f};
inline constexpr ValueRange kSharpeningThresholdRange{0.0f, 10.0f, 1.0f};
inline constexpr ValueRange kSharpeningHaloSuppressionRange{0.0f, 1.0f, 0.0f};
// A metric calibration: focal length c, pixel pitch h, principal point xp
// and yp, the radial and decentring terms, the affinity and shear terms.
inline constexpr ValueRange kGeometricCorrectionFocalLengthRange{23.0f, 1000.0f, 90.0f};
inline constexpr ValueRange kGeometricCorrectionPixelPitchRange{0.001f, 0.01f, 0.005317f};
inline constexpr ValueRange kGeometricCorrectionShiftRange{-30.0f, 30.0f, 0.0f};
inline constexpr ValueRange kGeometricCorrectionPolinomRange{-0.001f, 0.001f, 0.0f};
inline constexpr ValueRange kGeometricCorrectionAffinityRange{-1.0f, 1.0f, 0.0f};

}  // namespace Nv::IC
