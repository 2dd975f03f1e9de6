// The published recipe ranges hold exactly the published values (floats:
// the float nearest each printed value).
#include <gtest/gtest.h>

#include "Ostrel/ConvertConfig.h"
#include "api/ConvertValueRange.h"
#include "engine/foundation/ValueRange.h"

namespace {

using Nv::Ostrel::ConvertConfig;
using Nv::Ostrel::FloatRange;

// One published float range and the three values it must hold.
struct FloatCase {
    const char* name;
    const FloatRange* range;
    float minimum, maximum, defaultValue;
};

// Expected values are float literals, so each is the float nearest the printed number and can be
// compared with exact equality.
const FloatCase kFloatRanges[] = {
    {"Exposure", &ConvertConfig::ExposureRange, -4.0f, 4.0f, 0.0f},
    {"Contrast", &ConvertConfig::ContrastRange, -1.0f, 1.0f, 0.0f},
    {"Brightness", &ConvertConfig::BrightnessRange, -1.0f, 1.0f, 0.0f},
    {"Saturation", &ConvertConfig::SaturationRange, -1.0f, 1.0f, 0.0f},
    {"HighlightRecovery", &ConvertConfig::HighlightRecoveryRange, 0.0f, 1.0f, 0.0f},
    {"ShadowRecovery", &ConvertConfig::ShadowRecoveryRange, 0.0f, 1.0f, 0.0f},
    {"BlackLevel", &ConvertConfig::BlackLevelRange, 0.0f, 1.0f, 0.0f},
    {"WhiteLevel", &ConvertConfig::WhiteLevelRange, 0.0f, 1.0f, 1.0f},
    {"MidtoneLevel", &ConvertConfig::MidtoneLevelRange, -1.0f, 1.0f, 0.0f},
    {"ClarityAmount", &ConvertConfig::ClarityAmountRange, -1.0f, 1.0f, 0.0f},
    {"LuminanceNoiseReduction", &ConvertConfig::LuminanceNoiseReductionAmountRange, 0.0f, 1.0f, 0.0f},
    {"ColorNoiseReduction", &ConvertConfig::ColorNoiseReductionAmountRange, 0.0f, 1.0f, 0.0f},
    {"WhiteBalanceGain", &ConvertConfig::WhiteBalanceGainRange, 0.0f, 10.0f, 0.0f},
    {"SharpeningGain", &ConvertConfig::SharpeningGain, 0.0f, 10.0f, 0.0f},
    {"SharpeningRadius", &ConvertConfig::SharpeningRadius, 0.0f, 3.0f, 1.0f},
    {"SharpeningThreshold", &ConvertConfig::SharpeningThreshold, 0.0f, 10.0f, 1.0f},
    {"SharpeningHaloSuppression", &ConvertConfig::SharpeningHaloSuppression, 0.0f, 1.0f, 0.0f},
    {"FocalLength", &ConvertConfig::GeometricCorrectionFocalLengthRange, 23.0f, 1000.0f, 90.0f},
    {"PixelPitch", &ConvertConfig::GeometricCorrectionPixelPitchRange, 0.001f, 0.01f, 0.005317f},
    {"Shift", &ConvertConfig::GeometricCorrectionShiftRange, -30.0f, 30.0f, 0.0f},
    {"Polinom", &ConvertConfig::GeometricCorrectionPolinomRange, -0.001f, 0.001f, 0.0f},
    {"Affinity", &ConvertConfig::GeometricCorrectionAffinityRange, -1.0f, 1.0f, 0.0f},
};

TEST(ConvertConfigRanges, FloatRangesHoldThePublishedValues) {
    // SCOPED_TRACE adds the range name to any failure inside the loop.
    for (const FloatCase& c : kFloatRanges) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.range->minimum, c.minimum);
        EXPECT_EQ(c.range->maximum, c.maximum);
        EXPECT_EQ(c.range->defaultValue, c.defaultValue);
    }
}

TEST(ConvertConfigRanges, CurveAndClarityMethodRanges) {
    // CurveInOutRange holds doubles and ClarityMethodRange holds integers, so they are checked
    // apart from the float table.
    EXPECT_EQ(ConvertConfig::CurveInOutRange.minimum, 0.0);
    EXPECT_EQ(ConvertConfig::CurveInOutRange.maximum, 1.0);
    EXPECT_EQ(ConvertConfig::CurveInOutRange.defaultValue, 0.0);
    EXPECT_EQ(ConvertConfig::ClarityMethodRange.minimum, 0);
    EXPECT_EQ(ConvertConfig::ClarityMethodRange.maximum, 2);
    EXPECT_EQ(ConvertConfig::ClarityMethodRange.defaultValue, 0);
}

// Values without an exact float are the nearest float, not a widened double.
TEST(ConvertConfigRanges, InexactValuesAreTheNearestFloat) {
    // The stored default equals the double 0.005317 narrowed to float.
    EXPECT_EQ(ConvertConfig::GeometricCorrectionPixelPitchRange.defaultValue, static_cast<float>(0.005317));
    // Widened back to double, the stored value differs from the decimal 0.005317, which shows it
    // is held as a float and not as an exact double.
    EXPECT_NE(static_cast<double>(ConvertConfig::GeometricCorrectionPixelPitchRange.defaultValue), 0.005317);
    EXPECT_EQ(ConvertConfig::GeometricCorrectionPixelPitchRange.minimum, static_cast<float>(0.001));
    EXPECT_EQ(ConvertConfig::GeometricCorrectionPixelPitchRange.maximum, static_cast<float>(0.01));
}

// Each published range is the engine's constant of the same name, so the
// recipe's clamps and the engine agree on every bound.
TEST(ConvertConfigRanges, EveryRangeIsTheEnginesConstant) {
    namespace IC = Nv::IC;
    // Each row pairs a published range with the engine constant it must equal, so an engine bound
    // change that is not published fails here by name.
    const struct {
        const char* name;
        const FloatRange* range;
        IC::ValueRange engine;
    } floats[] = {
        {"Exposure", &ConvertConfig::ExposureRange, IC::kExposureRange},
        {"Contrast", &ConvertConfig::ContrastRange, IC::kContrastRange},
        {"Brightness", &ConvertConfig::BrightnessRange, IC::kBrightnessRange},
        {"Saturation", &ConvertConfig::SaturationRange, IC::kSaturationRange},
        {"HighlightRecovery", &ConvertConfig::HighlightRecoveryRange, IC::kHighlightRecoveryRange},
        {"ShadowRecovery", &ConvertConfig::ShadowRecoveryRange, IC::kShadowRecoveryRange},
        {"BlackLevel", &ConvertConfig::BlackLevelRange, IC::kBlackLevelRange},
        {"WhiteLevel", &ConvertConfig::WhiteLevelRange, IC::kWhiteLevelRange},
        {"MidtoneLevel", &ConvertConfig::MidtoneLevelRange, IC::kMidtoneLevelRange},
        {"ClarityAmount", &ConvertConfig::ClarityAmountRange, IC::kClarityAmountRange},
        {"LuminanceNoiseReduction", &ConvertConfig::LuminanceNoiseReductionAmountRange,
         IC::kLuminanceNoiseReductionAmountRange},
        {"ColorNoiseReduction", &ConvertConfig::ColorNoiseReductionAmountRange, IC::kColorNoiseReductionAmountRange},
        {"WhiteBalanceGain", &ConvertConfig::WhiteBalanceGainRange, IC::kWhiteBalanceGainRange},
        {"SharpeningGain", &ConvertConfig::SharpeningGain, IC::kSharpeningGainRange},
        {"SharpeningRadius", &ConvertConfig::SharpeningRadius, IC::kSharpeningRadiusRange},
        {"SharpeningThreshold", &ConvertConfig::SharpeningThreshold, IC::kSharpeningThresholdRange},
        {"SharpeningHaloSuppression", &ConvertConfig::SharpeningHaloSuppression, IC::kSharpeningHaloSuppressionRange},
        {"FocalLength", &ConvertConfig::GeometricCorrectionFocalLengthRange, IC::kGeometricCorrectionFocalLengthRange},
        {"PixelPitch", &ConvertConfig::GeometricCorrectionPixelPitchRange, IC::kGeometricCorrectionPixelPitchRange},
        {"Shift", &ConvertConfig::GeometricCorrectionShiftRange, IC::kGeometricCorrectionShiftRange},
        {"Polinom", &ConvertConfig::GeometricCorrectionPolinomRange, IC::kGeometricCorrectionPolinomRange},
        {"Affinity", &ConvertConfig::GeometricCorrectionAffinityRange, IC::kGeometricCorrectionAffinityRange},
    };
    for (const auto& c : floats) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.range->minimum, c.engine.minimum);
        EXPECT_EQ(c.range->maximum, c.engine.maximum);
        EXPECT_EQ(c.range->defaultValue, c.engine.defaultValue);
    }
    // The engine's curve bounds are widened to double before comparing, matching the double form
    // of CurveInOutRange.
    EXPECT_EQ(ConvertConfig::CurveInOutRange.minimum, double(IC::kCurveInOutRange.minimum));
    EXPECT_EQ(ConvertConfig::CurveInOutRange.maximum, double(IC::kCurveInOutRange.maximum));
    EXPECT_EQ(ConvertConfig::CurveInOutRange.defaultValue, double(IC::kCurveInOutRange.defaultValue));
    // The clarity method range is integral on both sides, so it is compared directly.
    EXPECT_EQ(ConvertConfig::ClarityMethodRange.minimum, IC::kClarityMethodRange.minimum);
    EXPECT_EQ(ConvertConfig::ClarityMethodRange.maximum, IC::kClarityMethodRange.maximum);
    EXPECT_EQ(ConvertConfig::ClarityMethodRange.defaultValue, IC::kClarityMethodRange.defaultValue);
}

// The conversions copy field by field; the double form widens the float
// exactly (0.1f stays 0.1f's value, not 0.1).
TEST(ConvertConfigRanges, ConversionsCopyFieldByField) {
    using namespace Nv::Ostrel;
    // constexpr shows both conversions can run at compile time.
    constexpr Nv::IC::ValueRange engine{-0.1f, 2.5f, 0.3f};
    constexpr FloatRange f = ConvertValueRangeF(engine);
    EXPECT_EQ(f.minimum, -0.1f);
    EXPECT_EQ(f.maximum, 2.5f);
    EXPECT_EQ(f.defaultValue, 0.3f);
    // The double form widens each float exactly: -0.1f becomes double(-0.1f), which is not -0.1,
    // while 2.5 is exact in both types.
    constexpr DoubleRange d = ConvertValueRange(engine);
    EXPECT_EQ(d.minimum, double(-0.1f));
    EXPECT_NE(d.minimum, -0.1);
    EXPECT_EQ(d.maximum, 2.5);
    EXPECT_EQ(d.defaultValue, double(0.3f));
    // The integer overload copies minimum, maximum and default unchanged, negative minimum
    // included.
    constexpr IntRange i = ConvertValueRange(Nv::IC::ValueRangeI{-7, 9, 4});
    EXPECT_EQ(i.minimum, -7);
    EXPECT_EQ(i.maximum, 9);
    EXPECT_EQ(i.defaultValue, 4);
}

} // namespace
