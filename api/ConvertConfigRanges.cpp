// The published {minimum, maximum, default} ranges of the recipe's
// adjustments. Constant-initialised, so they hold their values before any
// code of the library or of a client runs. Float ranges hold the float
// nearest each value (0.001, 0.01 and 0.005317 have no exact float).
#include "Ostrel/ConvertConfig.h"

namespace Nv::Ostrel {

const FloatRange ConvertConfig::ExposureRange = {-4.0f, 4.0f, 0.0f};
const FloatRange ConvertConfig::ContrastRange = {-1.0f, 1.0f, 0.0f};
const FloatRange ConvertConfig::BrightnessRange = {-1.0f, 1.0f, 0.0f};
const FloatRange ConvertConfig::SaturationRange = {-1.0f, 1.0f, 0.0f};
const FloatRange ConvertConfig::HighlightRecoveryRange = {0.0f, 1.0f, 0.0f};
const FloatRange ConvertConfig::ShadowRecoveryRange = {0.0f, 1.0f, 0.0f};
const FloatRange ConvertConfig::BlackLevelRange = {0.0f, 1.0f, 0.0f};
const FloatRange ConvertConfig::WhiteLevelRange = {0.0f, 1.0f, 1.0f};
const FloatRange ConvertConfig::MidtoneLevelRange = {-1.0f, 1.0f, 0.0f};
const DoubleRange ConvertConfig::CurveInOutRange = {0.0, 1.0, 0.0};
const FloatRange ConvertConfig::ClarityAmountRange = {-1.0f, 1.0f, 0.0f};
const IntRange ConvertConfig::ClarityMethodRange = {0, 2, 0};
const FloatRange ConvertConfig::LuminanceNoiseReductionAmountRange = {0.0f, 1.0f, 0.0f};
const FloatRange ConvertConfig::ColorNoiseReductionAmountRange = {0.0f, 1.0f, 0.0f};
const FloatRange ConvertConfig::WhiteBalanceGainRange = {0.0f, 10.0f, 0.0f};
const FloatRange ConvertConfig::SharpeningGain = {0.0f, 10.0f, 0.0f};
const FloatRange ConvertConfig::SharpeningRadius = {0.0f, 3.0f, 1.0f};
const FloatRange ConvertConfig::SharpeningThreshold = {0.0f, 10.0f, 1.0f};
const FloatRange ConvertConfig::SharpeningHaloSuppression = {0.0f, 1.0f, 0.0f};
// The same bounds as the geometry model's own validity test of a calibration.
const FloatRange ConvertConfig::GeometricCorrectionFocalLengthRange = {23.0f, 1000.0f, 90.0f};
const FloatRange ConvertConfig::GeometricCorrectionPixelPitchRange = {0.001f, 0.01f, 0.005317f};
const FloatRange ConvertConfig::GeometricCorrectionShiftRange = {-30.0f, 30.0f, 0.0f};
const FloatRange ConvertConfig::GeometricCorrectionPolinomRange = {-0.001f, 0.001f, 0.0f};
const FloatRange ConvertConfig::GeometricCorrectionAffinityRange = {-1.0f, 1.0f, 0.0f};

} // namespace Nv::Ostrel
