// The flat processing and decode recipes: every default of a freshly built
// record, the recipe's own calibration defaulting to "none", and copies by
// value that share (and never own) the curve arrays.
#include "C/Source/IceDecodeSetup.h"
#include "C/Source/IceProcessSetup.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Nv::OstrelC;

namespace {

// Every numeric default of a freshly built IceProcessSetup, one row per field so that a failure
// names the field.
TEST(IceProcessSetupDefaults, NumbersAndModes) {
    // Default-built and const, so the values seen are the member initialisers alone.
    const IceProcessSetup s;
    struct Row {
        const char* field;
        double value;
        double expected;
    };
    // Ints and floats alike, compared as doubles.
    const auto row = [](const char* field, double value, double expected) { return Row{field, value, expected}; };
    // Each value and its expected number are widened to double. sharpeningRadius is compared with
    // 0.8f, not 0.8, because the float 0.8f widened to double is not equal to the double literal
    // 0.8. The gains and slopes start at 1.0, not 0, and clipWarningCount at -1 and orientation at
    // -2 are negative markers, so zero-filling the record would break these rows.
    const Row cases[] = {
        row("canvasClip", s.canvasClip, 3),
        row("x", s.x, 0),
        row("y", s.y, 0),
        row("width", s.width, 0),
        row("height", s.height, 0),
        row("scale", s.scale, 0),
        row("dstWidth", s.dstWidth, 0),
        row("dstHeight", s.dstHeight, 0),
        row("outputFormat", s.outputFormat, 0),
        row("contrast", s.contrast, 0),
        row("brightness", s.brightness, 0),
        row("saturation", s.saturation, 0),
        row("exposure", s.exposure, 0),
        row("gain", s.gain, 1.0),
        row("sharpeningAmount", s.sharpeningAmount, 0),
        row("sharpeningRadius", s.sharpeningRadius, 0.8f),
        row("sharpeningThreshold", s.sharpeningThreshold, 0),
        row("haloSuppressionAmount", s.haloSuppressionAmount, 0),
        row("luminanceNoiseReductionAmount", s.luminanceNoiseReductionAmount, 0),
        row("colorNoiseReductionAmount", s.colorNoiseReductionAmount, 0),
        row("noiseModelReadNoise", s.noiseModelReadNoise, 5.0),
        row("noiseModelSlope", s.noiseModelSlope, 1.0),
        row("clarityMethod", s.clarityMethod, 0),
        row("clarityFactor", s.clarityFactor, 0),
        row("shadowRecovery", s.shadowRecovery, 0),
        row("highlightRecovery", s.highlightRecovery, 0),
        row("geometricCompensationPressure", s.geometricCompensationPressure, 0),
        row("whiteBalanceMode", s.whiteBalanceMode, 1),
        row("exposureWarningThresholdOver", s.exposureWarningThresholdOver, 1.0),
        row("exposureWarningThresholdUnder", s.exposureWarningThresholdUnder, 0),
        row("clipWarningCount", s.clipWarningCount, -1),
        row("orientation", s.orientation, -2),
        row("polynomial_ax", s.polynomial_ax, 0),
        row("polynomial_bx", s.polynomial_bx, 0),
        row("polynomial_cx", s.polynomial_cx, 1.0),
        row("polynomial_ay", s.polynomial_ay, 0),
        row("polynomial_by", s.polynomial_by, 0),
        row("polynomial_cy", s.polynomial_cy, 1.0),
        row("dualExposureOutput", s.dualExposureOutput, 0),
        row("outputColorSpace", s.outputColorSpace, 1),
    };
    // Exact equality is intended, since defaults are assigned and never computed.
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.field;
}

// There are 27 values: five groups of three for levels and targets, three colour-balance groups of
// three, and the three white balance gains.
TEST(IceProcessSetupDefaults, LevelsColourBalanceAndGainsStartAtZero) {
    const IceProcessSetup s;
    const float values[] = {
        s.blackLevelRed,          s.blackLevelGreen,          s.blackLevelBlue,
        s.midtoneLevelRed,        s.midtoneLevelGreen,        s.midtoneLevelBlue,
        s.whiteLevelRed,          s.whiteLevelGreen,          s.whiteLevelBlue,
        s.blackLevelTargetRed,    s.blackLevelTargetGreen,    s.blackLevelTargetBlue,
        s.whiteLevelTargetRed,    s.whiteLevelTargetGreen,    s.whiteLevelTargetBlue,
        s.colorBalanceShadowRed,  s.colorBalanceShadowGreen,  s.colorBalanceShadowBlue,
        s.colorBalanceMidtoneRed, s.colorBalanceMidtoneGreen, s.colorBalanceMidtoneBlue,
        s.colorBalanceHighlightRed, s.colorBalanceHighlightGreen, s.colorBalanceHighlightBlue,
        s.whiteBalanceGainRed,    s.whiteBalanceGainGreen,    s.whiteBalanceGainBlue,
    };
    // The index in the failure message points back into the list above.
    for (std::size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(values[i], 0.0f) << i;
}

// All 31 flags listed here default to false, and subtractDigitalOffset alone is true. Adding a
// flag that defaults to true means moving it out of this list.
TEST(IceProcessSetupDefaults, OnlyDigitalOffsetSubtractionIsOn) {
    const IceProcessSetup s;
    const struct {
        const char* field;
        bool value;
    } flags[] = {
        {"contrastEnabled", s.contrastEnabled},
        {"brightnessEnabled", s.brightnessEnabled},
        {"saturationEnabled", s.saturationEnabled},
        {"exposureEnabled", s.exposureEnabled},
        {"gainEnabled", s.gainEnabled},
        {"blackLevelEnabled", s.blackLevelEnabled},
        {"midtoneLevelEnabled", s.midtoneLevelEnabled},
        {"whiteLevelEnabled", s.whiteLevelEnabled},
        {"blackLevelTargetEnabled", s.blackLevelTargetEnabled},
        {"whiteLevelTargetEnabled", s.whiteLevelTargetEnabled},
        {"colorBalanceShadowEnabled", s.colorBalanceShadowEnabled},
        {"colorBalanceMidtoneEnabled", s.colorBalanceMidtoneEnabled},
        {"colorBalanceHighlightEnabled", s.colorBalanceHighlightEnabled},
        {"sharpeningEnabled", s.sharpeningEnabled},
        {"noiseReductionEnabled", s.noiseReductionEnabled},
        {"noiseReductionSinglePixelEnabled", s.noiseReductionSinglePixelEnabled},
        {"noiseModelEnabled", s.noiseModelEnabled},
        {"clarityEnabled", s.clarityEnabled},
        {"shadowRecoveryEnabled", s.shadowRecoveryEnabled},
        {"highlightRecoveryEnabled", s.highlightRecoveryEnabled},
        {"geometricCorrectionCompensationEnabled", s.geometricCorrectionCompensationEnabled},
        {"whiteBalanceGainEnabled", s.whiteBalanceGainEnabled},
        {"geometricCorrectionEnabled", s.geometricCorrectionEnabled},
        {"lightFalloffCorrectionEnabled", s.lightFalloffCorrectionEnabled},
        {"chromaticAberrationCorrectionEnabled", s.chromaticAberrationCorrectionEnabled},
        {"exposureWarningMaskEnabled", s.exposureWarningMaskEnabled},
        {"clipWarningMaskEnabled", s.clipWarningMaskEnabled},
        {"enableLinearPath", s.enableLinearPath},
        {"polynomialTransformEnabled", s.polynomialTransformEnabled},
        {"polynomialTransformNormalized", s.polynomialTransformNormalized},
        {"applyBlackClamp", s.applyBlackClamp},
    };
    // Each flag is copied by value into the table, so the loop reads the defaults and not a live
    // record.
    for (const auto& f : flags) EXPECT_FALSE(f.value) << f.field;
    EXPECT_TRUE(s.subtractDigitalOffset);
}

// All five curves start with a zero count and a null array, so a default record carries no curve.
// The calibration defaults are h -1, k0 1 and c 0, and with these the record reports no
// calibration present.
TEST(IceProcessSetupDefaults, NoCurvesAndNoCalibration) {
    const IceProcessSetup s;
    const struct {
        uint64_t count;
        const double* points;
    } curves[] = {{s.redCurveCount, s.redCurve},
                  {s.greenCurveCount, s.greenCurve},
                  {s.blueCurveCount, s.blueCurve},
                  {s.lumaCurveCount, s.lumaCurve},
                  {s.rgbCurveCount, s.rgbCurve}};
    for (const auto& c : curves) {
        EXPECT_EQ(c.count, 0u);
        EXPECT_EQ(c.points, nullptr);
    }
    EXPECT_EQ(s.geometricCorrection.h, -1.0);
    EXPECT_EQ(s.geometricCorrection.k0, 1.0);
    EXPECT_EQ(s.geometricCorrection.c, 0.0);
    EXPECT_FALSE(s.geometricCorrection.IsPresent());
}

TEST(IceProcessSetupCopy, SharesCurveArraysWithoutOwningThem) {
    // The array lives on the test's stack and outlives both records, so sharing it is valid for
    // the whole test.
    double points[4] = {0.0, 0.0, 1.0, 1.0};
    IceProcessSetup original;
    original.lumaCurveCount = 4;
    original.lumaCurve = points;
    // Any value other than the default -1 works here; it shows that the calibration is copied
    // along with the curve.
    original.geometricCorrection.h = 0.0053;
    // The copy holds the same pointer and count, not a new array, so a change through either
    // record is visible through the other.
    const IceProcessSetup copy = original;  // as the core passes it along
    EXPECT_EQ(copy.lumaCurve, points);
    EXPECT_EQ(copy.lumaCurveCount, 4u);
    EXPECT_EQ(copy.geometricCorrection.h, 0.0053);
    // Copies are plain bytes: nothing frees the caller's array.
    static_assert(std::is_trivially_destructible_v<IceProcessSetup>);
}

TEST(IceDecodeSetupDefaults, MainExposureWithBlackClampOverTheWholeFrame) {
    const IceDecodeSetup d;
    // Output 0 with the black clamp on and the digital offset off.
    EXPECT_EQ(d.dualExposureOutput, 0);
    EXPECT_FALSE(d.digitalOffset);
    EXPECT_TRUE(d.blackClamp);
    EXPECT_TRUE(d.fullFrame);
    // The size is fixed at 8 bytes, so adding a field or widening a flag breaks the build here.
    static_assert(sizeof(IceDecodeSetup) == 8, "an int and three one-byte flags");
}

}  // namespace
