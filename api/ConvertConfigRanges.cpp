// The published {minimum, maximum, default} ranges of the recipe's
// adjustments, converted from the engine's own constants (one place for each
// bound). Constant-initialised, so they hold their values before any code of
// the library or of a client runs.
#include "Ostrel/ConvertConfig.h"
#include "api/ConvertValueRange.h"

namespace Nv::Ostrel {

// The published ranges are separate from the reader's clamps, which use their own literal bounds
// (exposure -4 to 4, contrast -1 to 1). Changing an engine constant here does not change what a
// loaded recipe is clamped to.
const FloatRange ConvertConfig::ExposureRange = ConvertValueRangeF(Nv::IC::kExposureRange);
const FloatRange ConvertConfig::ContrastRange = ConvertValueRangeF(Nv::IC::kContrastRange);
const FloatRange ConvertConfig::BrightnessRange = ConvertValueRangeF(Nv::IC::kBrightnessRange);
const FloatRange ConvertConfig::SaturationRange = ConvertValueRangeF(Nv::IC::kSaturationRange);
const FloatRange ConvertConfig::HighlightRecoveryRange = ConvertValueRangeF(Nv::IC::kHighlightRecoveryRange);
const FloatRange ConvertConfig::ShadowRecoveryRange = ConvertValueRangeF(Nv::IC::kShadowRecoveryRange);
const FloatRange ConvertConfig::BlackLevelRange = ConvertValueRangeF(Nv::IC::kBlackLevelRange);
const FloatRange ConvertConfig::WhiteLevelRange = ConvertValueRangeF(Nv::IC::kWhiteLevelRange);
const FloatRange ConvertConfig::MidtoneLevelRange = ConvertValueRangeF(Nv::IC::kMidtoneLevelRange);
// This one goes through ConvertValueRange, not ConvertValueRangeF, and gives a DoubleRange,
// matching the curve points the record stores as doubles. The reader clamps those points to 0 and
// 1 directly.
const DoubleRange ConvertConfig::CurveInOutRange = ConvertValueRange(Nv::IC::kCurveInOutRange);
const FloatRange ConvertConfig::ClarityAmountRange = ConvertValueRangeF(Nv::IC::kClarityAmountRange);
// An IntRange for clarityMethod, which a recipe load reads as a 32-bit integer without any clamp.
const IntRange ConvertConfig::ClarityMethodRange = ConvertValueRange(Nv::IC::kClarityMethodRange);
const FloatRange ConvertConfig::LuminanceNoiseReductionAmountRange =
    ConvertValueRangeF(Nv::IC::kLuminanceNoiseReductionAmountRange);
const FloatRange ConvertConfig::ColorNoiseReductionAmountRange =
    ConvertValueRangeF(Nv::IC::kColorNoiseReductionAmountRange);
// The reader takes the white balance gains unclamped, reading 0 when absent.
const FloatRange ConvertConfig::WhiteBalanceGainRange = ConvertValueRangeF(Nv::IC::kWhiteBalanceGainRange);
// The sharpening ranges carry no "Range" suffix in their names; the reader takes the sharpening
// values unclamped.
const FloatRange ConvertConfig::SharpeningGain = ConvertValueRangeF(Nv::IC::kSharpeningGainRange);
const FloatRange ConvertConfig::SharpeningRadius = ConvertValueRangeF(Nv::IC::kSharpeningRadiusRange);
const FloatRange ConvertConfig::SharpeningThreshold = ConvertValueRangeF(Nv::IC::kSharpeningThresholdRange);
const FloatRange ConvertConfig::SharpeningHaloSuppression = ConvertValueRangeF(Nv::IC::kSharpeningHaloSuppressionRange);
// The calibration's members are doubles in the record, and a load takes them as any finite number
// without these bounds.
const FloatRange ConvertConfig::GeometricCorrectionFocalLengthRange =
    ConvertValueRangeF(Nv::IC::kGeometricCorrectionFocalLengthRange);
const FloatRange ConvertConfig::GeometricCorrectionPixelPitchRange =
    ConvertValueRangeF(Nv::IC::kGeometricCorrectionPixelPitchRange);
const FloatRange ConvertConfig::GeometricCorrectionShiftRange =
    ConvertValueRangeF(Nv::IC::kGeometricCorrectionShiftRange);
const FloatRange ConvertConfig::GeometricCorrectionPolinomRange =
    ConvertValueRangeF(Nv::IC::kGeometricCorrectionPolinomRange);
const FloatRange ConvertConfig::GeometricCorrectionAffinityRange =
    ConvertValueRangeF(Nv::IC::kGeometricCorrectionAffinityRange);

} // namespace Nv::Ostrel
