// The published recipe ranges hold exactly the published values (floats:
// the float nearest each printed value).
#include <gtest/gtest.h>

#include "Ostrel/ConvertConfig.h"

namespace {

using Nv::Ostrel::ConvertConfig;
using Nv::Ostrel::FloatRange;

struct FloatCase {
    const char* name;
    const FloatRange* range;
    float minimum, maximum, defaultValue;
};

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
    for (const FloatCase& c : kFloatRanges) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.range->minimum, c.minimum);
        EXPECT_EQ(c.range->maximum, c.maximum);
        EXPECT_EQ(c.range->defaultValue, c.defaultValue);
    }
}

TEST(ConvertConfigRanges, CurveAndClarityMethodRanges) {
    EXPECT_EQ(ConvertConfig::CurveInOutRange.minimum, 0.0);
    EXPECT_EQ(ConvertConfig::CurveInOutRange.maximum, 1.0);
    EXPECT_EQ(ConvertConfig::CurveInOutRange.defaultValue, 0.0);
    EXPECT_EQ(ConvertConfig::ClarityMethodRange.minimum, 0);
    EXPECT_EQ(ConvertConfig::ClarityMethodRange.maximum, 2);
    EXPECT_EQ(ConvertConfig::ClarityMethodRange.defaultValue, 0);
}

// Values without an exact float are the nearest float, not a widened double.
TEST(ConvertConfigRanges, InexactValuesAreTheNearestFloat) {
    EXPECT_EQ(ConvertConfig::GeometricCorrectionPixelPitchRange.defaultValue, static_cast<float>(0.005317));
    EXPECT_NE(static_cast<double>(ConvertConfig::GeometricCorrectionPixelPitchRange.defaultValue), 0.005317);
    EXPECT_EQ(ConvertConfig::GeometricCorrectionPixelPitchRange.minimum, static_cast<float>(0.001));
    EXPECT_EQ(ConvertConfig::GeometricCorrectionPixelPitchRange.maximum, static_cast<float>(0.01));
}

} // namespace
