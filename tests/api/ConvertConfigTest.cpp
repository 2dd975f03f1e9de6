// The processing recipe: defaults, clamping and enabling per setter, the
// level rule that never clears, unclamped fields, copies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Ostrel/ConvertConfig.h"
#include "api/ConvertConfigRecord.h"

namespace {

using namespace Nv::Ostrel;
using Record = Nv::OstrelC::ConvertConfig;

// Both overloads expose the record behind a recipe, so tests can read enable flags and record
// codes that have no getter, and can write raw values that a setter would never store.
const Record& Rec(const ConvertConfig& c) { return ConvertConfigAccess::Record(c); }
Record& Rec(ConvertConfig& c) { return ConvertConfigAccess::Record(c); }

// These are the getters and record fields of an untouched recipe; the setter tests below measure
// clamping and flags against these values.
TEST(ConvertConfig, NewRecipeReportsTheDefaults) {
    const ConvertConfig c;
    EXPECT_EQ(c.GetOutputFormat(), BitmapFormat::RGB8);
    EXPECT_EQ(c.GetOutputColorSpace(), ColorSpace::sRGB);
    EXPECT_EQ(static_cast<int>(c.GetCanvasClip()), 3);
    EXPECT_EQ(c.GetOrientation(), OrientationMode::Automatic);
    EXPECT_EQ(c.GetOutputScale(), -1.0);
    EXPECT_EQ(c.GetOutputWidth(), -1);
    EXPECT_EQ(c.GetOutputHeight(), -1);
    EXPECT_FALSE(c.HasCrop());
    EXPECT_FALSE(c.HasOutputScaling());
    EXPECT_EQ(c.GetGain(), 1.0f);
    const Color white = c.GetWhiteLevel();
    EXPECT_EQ(white.r, 1.0f);
    EXPECT_EQ(white.g, 1.0f);
    EXPECT_EQ(white.b, 1.0f);
    EXPECT_EQ(white.a, 1.0f);
    EXPECT_EQ(c.GetSharpeningRadius(), 0.8f);
    EXPECT_EQ(c.GetMaskThresholdOverExposure(), 1.0f);
    EXPECT_EQ(c.GetMaskThresholdUnderExposure(), 0.0f);
    EXPECT_EQ(c.GetMaskThresholdClipWarningCount(), -1);
    EXPECT_EQ(c.GetPolynomialTransformation(), (std::vector<float>{0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(c.GetClarity().method, 0);
    EXPECT_EQ(c.GetClarity().amount, 0.0f);
    EXPECT_EQ(static_cast<int>(c.GetWhiteBalanceMode()), 1);
    EXPECT_TRUE(c.GetRedCurve().empty());
    EXPECT_TRUE(c.GetRgbCurve().empty());
    // An untouched calibration reports h as -1.0 and k0 as 1.0, and geometric correction starts
    // disabled.
    EXPECT_EQ(c.GetGeometricCorrection().h, -1.0);
    EXPECT_EQ(c.GetGeometricCorrection().k0, 1.0);
    EXPECT_FALSE(c.GetGeometricCorrectionEnabled());
    const Record& r = Rec(c);
    EXPECT_EQ(r.colorBalanceHighlightRed, 1.0f);
    EXPECT_EQ(r.noiseModelReadNoise, 5.0f);
    EXPECT_EQ(r.noiseModelSlope, 1.0f);
    // The getter above reports Automatic while the record holds -2, so the mode is stored as a
    // code and translated when it is read.
    EXPECT_EQ(r.orientation, -2);
    EXPECT_EQ(r.redCurve, nullptr);
}

// ---- Scalar rule -----------------------------------------------------------

struct ScalarCase {
    const char* name;
    // Setters return a ConvertConfig by value, which is why the pointer type carries that return
    // type; the returned copy is dropped when the case runs.
    ConvertConfig (ConvertConfig::*set)(float);
    float (ConvertConfig::*get)() const;
    // Points to the record's enable flag for this setting, which is read through Rec.
    bool Record::*flag;
    float input;
    // This is what the getter reports after the call: the input clamped to the setting's range.
    float stored;
    // The expected flag depends on the input, not on the stored value, as the shadow recovery case
    // with -0.5 shows.
    bool enabled;
};

// The cases give these ranges: contrast and brightness [-1, 1], exposure [-4, 4], shadow recovery
// from 0, and highlight recovery up to 1. The flag has no tolerance: -0.00001 and 1e-30 both
// enable it, and only an input exactly equal to the default of 0 leaves it off.
const ScalarCase kScalarCases[] = {
    {"contrast above max", &ConvertConfig::SetContrast, &ConvertConfig::GetContrast, &Record::contrastEnabled, 5.0f,
     1.0f, true},
    {"contrast at default", &ConvertConfig::SetContrast, &ConvertConfig::GetContrast, &Record::contrastEnabled, 0.0f,
     0.0f, false},
    // Negative values always count as a change, however small.
    {"contrast tiny negative", &ConvertConfig::SetContrast, &ConvertConfig::GetContrast, &Record::contrastEnabled,
     -0.00001f, -0.00001f, true},
    {"contrast at max", &ConvertConfig::SetContrast, &ConvertConfig::GetContrast, &Record::contrastEnabled, 1.0f,
     1.0f, true},
    {"brightness below min", &ConvertConfig::SetBrightness, &ConvertConfig::GetBrightness,
     &Record::brightnessEnabled, -3.0f, -1.0f, true},
    {"saturation inside", &ConvertConfig::SetSaturation, &ConvertConfig::GetSaturation, &Record::saturationEnabled,
     0.25f, 0.25f, true},
    {"exposure above", &ConvertConfig::SetExposure, &ConvertConfig::GetExposure, &Record::exposureEnabled, 7.0f, 4.0f,
     true},
    {"exposure below", &ConvertConfig::SetExposure, &ConvertConfig::GetExposure, &Record::exposureEnabled, -7.0f,
     -4.0f, true},
    {"exposure tiny positive", &ConvertConfig::SetExposure, &ConvertConfig::GetExposure, &Record::exposureEnabled,
     1e-30f, 1e-30f, true},
    // Clamped to the minimum 0, yet enabled: the test runs on the unclamped value.
    {"shadow recovery negative", &ConvertConfig::SetShadowRecovery, &ConvertConfig::GetShadowRecovery,
     &Record::shadowRecoveryEnabled, -0.5f, 0.0f, true},
    {"shadow recovery at default", &ConvertConfig::SetShadowRecovery, &ConvertConfig::GetShadowRecovery,
     &Record::shadowRecoveryEnabled, 0.0f, 0.0f, false},
    {"highlight recovery above", &ConvertConfig::SetHighlightRecovery, &ConvertConfig::GetHighlightRecovery,
     &Record::highlightRecoveryEnabled, 1.5f, 1.0f, true},
};

TEST(ConvertConfig, ScalarSettersClampAndEnable) {
    for (const ScalarCase& c : kScalarCases) {
        // SCOPED_TRACE adds the case name to any failure inside this iteration, since all cases
        // share one loop.
        SCOPED_TRACE(c.name);
        // Each case gets a fresh recipe, so no flag set by an earlier case can carry over.
        ConvertConfig config;
        (config.*c.set)(c.input);
        EXPECT_EQ((config.*c.get)(), c.stored);
        EXPECT_EQ(Rec(config).*c.flag, c.enabled);
    }
}

// The flag follows the latest value: a return to the default clears it.
TEST(ConvertConfig, ScalarSetterClearsItsFlagAgain) {
    ConvertConfig config;
    config.SetExposure(1.0f);
    ASSERT_TRUE(Rec(config).exposureEnabled);
    config.SetExposure(0.0f);
    EXPECT_FALSE(Rec(config).exposureEnabled);
    // Both the flag and the value return to the untouched state, so the second call fully undoes
    // the first.
    EXPECT_EQ(config.GetExposure(), 0.0f);
}

// ---- Triple rule -----------------------------------------------------------

struct TripleCase {
    const char* name;
    // Level setters take three channels; the getter returns a Color whose alpha is checked
    // separately.
    ConvertConfig (ConvertConfig::*set)(float, float, float);
    Color (ConvertConfig::*get)() const;
    bool Record::*flag;
    float in[3];
    // A channel counts as a change when it is more than a ten-thousandth from its default before
    // clamping; one such channel is enough.
    bool enabled;
    float stored[3]; // what the getter reports afterwards
};

// The cases give these defaults: white level and white target are 1 per channel, while black
// level, black target and midtone are 0. Black level is clamped to [0, 1], white level to at most
// 1, and midtone to at most 1. A zero green in the white target is a change, since it is 1 away
// from that channel's default.
const TripleCase kTripleCases[] = {
    {"white level all default", &ConvertConfig::SetWhiteLevel, &ConvertConfig::GetWhiteLevel,
     &Record::whiteLevelEnabled, {1, 1, 1}, false, {1, 1, 1}},
    {"white level one channel", &ConvertConfig::SetWhiteLevel, &ConvertConfig::GetWhiteLevel,
     &Record::whiteLevelEnabled, {0.5f, 1, 1}, true, {0.5f, 1, 1}},
    // 0.00005 above the default is within a ten-thousandth of 1.00005: no change.
    {"white level within tolerance", &ConvertConfig::SetWhiteLevel, &ConvertConfig::GetWhiteLevel,
     &Record::whiteLevelEnabled, {1.00005f, 1, 1}, false, {1, 1, 1}},
    // 0.0002 above exceeds it: enabled and clamped back to 1.
    {"white level beyond tolerance", &ConvertConfig::SetWhiteLevel, &ConvertConfig::GetWhiteLevel,
     &Record::whiteLevelEnabled, {1.0002f, 1, 1}, true, {1, 1, 1}},
    {"black level clamped", &ConvertConfig::SetBlackLevel, &ConvertConfig::GetBlackLevel, &Record::blackLevelEnabled,
     {0.1f, 2.0f, -1.0f}, true, {0.1f, 1.0f, 0.0f}},
    {"black level all zero", &ConvertConfig::SetBlackLevel, &ConvertConfig::GetBlackLevel,
     &Record::blackLevelEnabled, {0, 0, 0}, false, {0, 0, 0}},
    {"midtone clamped", &ConvertConfig::SetMidtoneLevel, &ConvertConfig::GetMidtoneLevel,
     &Record::midtoneLevelEnabled, {-0.5f, 2.0f, 0.0f}, true, {-0.5f, 1.0f, 0.0f}},
    {"black target", &ConvertConfig::SetBlackLevelTarget, &ConvertConfig::GetBlackLevelTarget,
     &Record::blackLevelTargetEnabled, {0, 0, 0.2f}, true, {0, 0, 0.2f}},
    {"white target all default", &ConvertConfig::SetWhiteLevelTarget, &ConvertConfig::GetWhiteLevelTarget,
     &Record::whiteLevelTargetEnabled, {1, 1, 1}, false, {1, 1, 1}},
    {"white target zero counts", &ConvertConfig::SetWhiteLevelTarget, &ConvertConfig::GetWhiteLevelTarget,
     &Record::whiteLevelTargetEnabled, {1, 0, 1}, true, {1, 0, 1}},
};

TEST(ConvertConfig, LevelSettersClampAndEnable) {
    for (const TripleCase& c : kTripleCases) {
        SCOPED_TRACE(c.name);
        ConvertConfig config;
        (config.*c.set)(c.in[0], c.in[1], c.in[2]);
        const Color got = (config.*c.get)();
        EXPECT_EQ(got.r, c.stored[0]);
        EXPECT_EQ(got.g, c.stored[1]);
        EXPECT_EQ(got.b, c.stored[2]);
        // Alpha is not part of a level; the getter always fills it with 1.
        EXPECT_EQ(got.a, 1.0f);
        EXPECT_EQ(Rec(config).*c.flag, c.enabled);
    }
}

// A level setter with no channel that counts as a change writes nothing.
TEST(ConvertConfig, LevelSetterWithoutChangeKeepsEarlierValues) {
    ConvertConfig config;
    config.SetBlackLevel(0.1f, 0, 0);
    // The first call turned black level on with red 0.1; this all-default call must neither reset
    // red to 0 nor clear the flag.
    config.SetBlackLevel(0, 0, 0);
    const Color black = config.GetBlackLevel();
    EXPECT_EQ(black.r, 0.1f);
    EXPECT_EQ(black.g, 0.0f);
    EXPECT_EQ(black.b, 0.0f);
    EXPECT_TRUE(Rec(config).blackLevelEnabled);

    config.SetWhiteLevel(0.5f, 0.75f, 1);
    // The alpha of 0 is ignored, so this colour equals the default on every channel and nothing is
    // written; red and green keep 0.5 and 0.75.
    config.SetWhiteLevel(Color(1, 1, 1, 0));
    EXPECT_EQ(config.GetWhiteLevel().r, 0.5f);
    EXPECT_EQ(config.GetWhiteLevel().g, 0.75f);
    EXPECT_TRUE(Rec(config).whiteLevelEnabled);
}

TEST(ConvertConfig, ColorFormsIgnoreAlpha) {
    ConvertConfig config;
    // Alpha 7 is dropped and the getter reports 1; the negative green is kept because it lies
    // inside the midtone range.
    config.SetMidtoneLevel(Color(0.25f, -0.25f, 0.5f, 7.0f));
    const Color m = config.GetMidtoneLevel();
    EXPECT_EQ(m.r, 0.25f);
    EXPECT_EQ(m.g, -0.25f);
    EXPECT_EQ(m.b, 0.5f);
    EXPECT_EQ(m.a, 1.0f);
    // Only alpha differs from the default: nothing counts as a change.
    ConvertConfig other;
    other.SetWhiteLevelTarget(Color(1, 1, 1, 0.5f));
    EXPECT_FALSE(Rec(other).whiteLevelTargetEnabled);
}

// ---- White balance, sharpening, noise reduction, clarity -------------------

TEST(ConvertConfig, WhiteBalanceGainAlwaysStoresAndFollowsTheTest) {
    ConvertConfig config;
    // Red 12 is clamped to 10, and the flag turns on.
    config.SetWhiteBalanceGain(Color(12, 1, 1, 1));
    EXPECT_EQ(config.GetWhiteBalanceGain().r, 10.0f);
    EXPECT_EQ(config.GetWhiteBalanceGain().g, 1.0f);
    EXPECT_EQ(config.GetWhiteBalanceGain().b, 1.0f);
    EXPECT_TRUE(Rec(config).whiteBalanceGainEnabled);
    // Color() gives 0 on every channel, and those zeros are stored. Unlike the level setters,
    // white balance gain writes its values even when the flag ends up off.
    config.SetWhiteBalanceGain(Color());
    EXPECT_EQ(config.GetWhiteBalanceGain().r, 0.0f);
    EXPECT_EQ(config.GetWhiteBalanceGain().g, 0.0f);
    EXPECT_EQ(config.GetWhiteBalanceGain().b, 0.0f);
    EXPECT_FALSE(Rec(config).whiteBalanceGainEnabled);
    // -2 is stored as 0, yet the flag turns on, so the test runs on the input before clamping.
    config.SetWhiteBalanceGain(Color(-2, 0, 0, 1));
    EXPECT_EQ(config.GetWhiteBalanceGain().r, 0.0f);
    EXPECT_TRUE(Rec(config).whiteBalanceGainEnabled);
}

// Sharpening turns its flag on for any call, even with every value 0. Amount and threshold are
// clamped to [0, 10], radius to [0, 3], and halo suppression to [0, 1].
TEST(ConvertConfig, SharpeningAlwaysEnablesAndClampsEachValue) {
    ConvertConfig config;
    config.SetSharpening(0, 0, 0, 0);
    EXPECT_TRUE(Rec(config).sharpeningEnabled);
    EXPECT_EQ(config.GetSharpeningRadius(), 0.0f);
    config.SetSharpening(20, 5, 20, 2);
    EXPECT_EQ(config.GetSharpeningAmount(), 10.0f);
    EXPECT_EQ(config.GetSharpeningRadius(), 3.0f);
    EXPECT_EQ(config.GetSharpeningThreshold(), 10.0f);
    EXPECT_EQ(config.GetHaloSuppressionAmount(), 1.0f);
    config.SetSharpening(-1, -1, -1, -1);
    EXPECT_EQ(config.GetSharpeningAmount(), 0.0f);
    EXPECT_EQ(config.GetSharpeningRadius(), 0.0f);
    EXPECT_EQ(config.GetSharpeningThreshold(), 0.0f);
    EXPECT_EQ(config.GetHaloSuppressionAmount(), 0.0f);
}

// One flag covers single-pixel, luminance and colour noise reduction. Each setter recomputes it
// from what is stored, so resetting the only active part clears the flag.
TEST(ConvertConfig, NoiseReductionFlagFollowsTheStoredAmountsAndSinglePixel) {
    ConvertConfig config;
    config.SetNoiseReductionSinglePixelEnabled(true);
    EXPECT_TRUE(Rec(config).noiseReductionEnabled);
    config.SetNoiseReductionSinglePixelEnabled(false);
    EXPECT_FALSE(Rec(config).noiseReductionEnabled);

    config.SetLuminanceNoiseReductionAmount(0.3f);
    EXPECT_TRUE(Rec(config).noiseReductionEnabled);
    EXPECT_EQ(config.GetLuminanceNoiseReductionAmount(), 0.3f);
    config.SetLuminanceNoiseReductionAmount(0.0f);
    EXPECT_FALSE(Rec(config).noiseReductionEnabled);

    // The test runs on the clamped amount: -0.5 is stored as 0 and does not
    // count, unlike the scalar rule's negative values.
    config.SetColorNoiseReductionAmount(-0.5f);
    EXPECT_EQ(config.GetColorNoiseReductionAmount(), 0.0f);
    EXPECT_FALSE(Rec(config).noiseReductionEnabled);
    config.SetColorNoiseReductionAmount(4.0f);
    // 4.0 is clamped to the amount's maximum of 1.
    EXPECT_EQ(config.GetColorNoiseReductionAmount(), 1.0f);
    EXPECT_TRUE(Rec(config).noiseReductionEnabled);
}

// Holds one SetClarity input and what the getter and the flag should show afterwards.
struct ClarityCase {
    int method;
    float amount;
    int storedMethod;
    float storedAmount;
    bool enabled;
};

TEST(ConvertConfig, ClarityClampsMethodAndAmount) {
    // Method is clamped to [0, 2] and amount to [-1, 1]. The second case shows that an
    // out-of-range method with a zero amount leaves the flag off.
    const ClarityCase cases[] = {
        {7, 0.5f, 2, 0.5f, true},
        {-3, 0.0f, 0, 0.0f, false},
        {1, -2.0f, 1, -1.0f, true},
        {2, 3.0f, 2, 1.0f, true},
    };
    for (const ClarityCase& c : cases) {
        // Each case has a different input method, so the method alone identifies a failing case.
        SCOPED_TRACE(c.method);
        ConvertConfig config;
        config.SetClarity(Clarity(c.method, c.amount));
        EXPECT_EQ(config.GetClarity().method, c.storedMethod);
        EXPECT_EQ(config.GetClarity().amount, c.storedAmount);
        EXPECT_EQ(Rec(config).clarityEnabled, c.enabled);
    }
}

// ---- Output, orientation and codes -----------------------------------------

TEST(ConvertConfig, OutputFormatAndColorSpaceMapUnknownCodes) {
    ConvertConfig config;
    config.SetOutputFormat(BitmapFormat::RGB16);
    EXPECT_EQ(config.GetOutputFormat(), BitmapFormat::RGB16);
    // RGBA8 is not an accepted output format: the record stores 0, and the getter reports Invalid
    // instead of RGBA8.
    config.SetOutputFormat(BitmapFormat::RGBA8);
    EXPECT_EQ(Rec(config).outputFormat, 0);
    EXPECT_EQ(config.GetOutputFormat(), BitmapFormat::Invalid);
    config.SetOutputColorSpace(ColorSpace::AdobeRGB1998);
    EXPECT_EQ(config.GetOutputColorSpace(), ColorSpace::AdobeRGB1998);
    // A colour space code of 0 is not stored as given; the record ends up holding 1.
    config.SetOutputColorSpace(static_cast<ColorSpace>(0));
    EXPECT_EQ(Rec(config).outputColorSpace, 1);
}

TEST(ConvertConfig, OrientationIgnoresUnknownModes) {
    ConvertConfig config;
    config.SetOrientation(OrientationMode::Rotate180);
    // Rotate180 is stored as record code 3.
    EXPECT_EQ(Rec(config).orientation, 3);
    // Undefined, and below it the out-of-range mode 4, are ignored; Rotate180 stays in place
    // rather than being reset to the default.
    config.SetOrientation(OrientationMode::Undefined);
    EXPECT_EQ(config.GetOrientation(), OrientationMode::Rotate180);
    config.SetOrientation(static_cast<OrientationMode>(4));
    EXPECT_EQ(config.GetOrientation(), OrientationMode::Rotate180);
    config.SetOrientation(OrientationMode::Automatic);
    EXPECT_EQ(config.GetOrientation(), OrientationMode::Automatic);
    // A code that only a file can bring in reads as automatic.
    Rec(config).orientation = 17;
    EXPECT_EQ(config.GetOrientation(), OrientationMode::Automatic);
}

// Scale, width and height are alternatives: each setter clears the other two, so only the last
// request is reported.
TEST(ConvertConfig, OutputSizeRequestsExcludeEachOther) {
    ConvertConfig config;
    config.SetOutputScale(0.5);
    EXPECT_TRUE(config.HasOutputScaling());
    EXPECT_EQ(config.GetOutputScale(), 0.5);
    config.SetOutputWidth(2000);
    // The record holds 0.0 for a cleared scale, while the getter reports -1, the same value a new
    // recipe reports.
    EXPECT_EQ(Rec(config).scaleFactor, 0.0);
    EXPECT_EQ(config.GetOutputScale(), -1.0);
    EXPECT_EQ(config.GetOutputWidth(), 2000);
    EXPECT_EQ(config.GetOutputHeight(), -1);
    config.SetOutputHeight(1500);
    EXPECT_EQ(config.GetOutputWidth(), -1);
    EXPECT_EQ(config.GetOutputHeight(), 1500);
    config.SetOutputScale(2.0);
    EXPECT_EQ(config.GetOutputHeight(), -1);
    EXPECT_EQ(config.GetOutputScale(), 2.0);
    EXPECT_TRUE(config.HasOutputScaling());
}

// ---- Values stored as given -----------------------------------------------

TEST(ConvertConfig, UnclampedFieldsAreStoredAsGiven) {
    ConvertConfig config;
    // Gain has no range: both 100 and -3 are kept, and any change sets the flag.
    config.SetGain(100.0f);
    EXPECT_EQ(config.GetGain(), 100.0f);
    EXPECT_TRUE(Rec(config).gainEnabled);
    config.SetGain(-3.0f);
    EXPECT_EQ(config.GetGain(), -3.0f);

    // A negative origin and a zero or negative size are stored and still count as a crop, so
    // HasCrop follows the call, not the size.
    config.SetCrop(-10, 20, 0, -5);
    EXPECT_TRUE(config.HasCrop());
    EXPECT_EQ(Rec(config).x, -10);
    EXPECT_EQ(Rec(config).y, 20);
    EXPECT_EQ(Rec(config).width, 0);
    EXPECT_EQ(Rec(config).height, -5);
    EXPECT_EQ(config.GetCrop().ToString(), "{ (-10, 20), (0, -5) }");
    // ResetCrop clears the crop flag and zeroes every coordinate.
    config.ResetCrop();
    EXPECT_FALSE(config.HasCrop());
    EXPECT_EQ(Rec(config).x, 0);
    EXPECT_EQ(Rec(config).height, 0);
    EXPECT_EQ(config.GetCrop().ToString(), "{ (0, 0), (0, 0) }");
    config.SetCrop(Rect(3, -4, 500, 600));
    EXPECT_TRUE(config.HasCrop());
    EXPECT_EQ(Rec(config).x, 3);
    EXPECT_EQ(Rec(config).y, -4);
    EXPECT_EQ(Rec(config).width, 500);
    EXPECT_EQ(Rec(config).height, 600);
    EXPECT_EQ(config.GetCrop().ToString(), "{ (3, -4), (500, 600) }");
    config.ResetCrop();

    // Setting the thresholds also turns the exposure warning mask on; neither threshold is
    // clamped, as the second call shows.
    config.SetExposureMaskThreadhold(0.1f, 0.9f);
    EXPECT_TRUE(config.GetExposureWarningMaskEnabled());
    EXPECT_EQ(config.GetMaskThresholdUnderExposure(), 0.1f);
    EXPECT_EQ(config.GetMaskThresholdOverExposure(), 0.9f);
    config.SetExposureMaskThreadhold(-5.0f, 40.0f);
    EXPECT_EQ(config.GetMaskThresholdUnderExposure(), -5.0f);
    EXPECT_EQ(config.GetMaskThresholdOverExposure(), 40.0f);

    // A negative count is kept and still enables the clip warning mask.
    config.SetMaskThresholdClipWarningCount(-7);
    EXPECT_TRUE(config.GetClipWarningMaskEnabled());
    EXPECT_EQ(config.GetMaskThresholdClipWarningCount(), -7);

    // All six coefficients are stored as given; the default is {0, 0, 1, 0, 0, 1}. This setter
    // enables the transform and leaves the normalized flag off, while the normalized variant sets
    // that flag even for the default coefficients.
    config.SetPolynomialTransformation(1e6f, -2, 3, 4, 5, -6);
    EXPECT_EQ(config.GetPolynomialTransformation(), (std::vector<float>{1e6f, -2, 3, 4, 5, -6}));
    EXPECT_TRUE(Rec(config).polynomialTransformEnabled);
    EXPECT_FALSE(Rec(config).polynomialTransformNormalized);
    config.SetPolynomialTransformationNormalized(0, 0, 1, 0, 0, 1);
    EXPECT_TRUE(Rec(config).polynomialTransformNormalized);
}

// Storing a calibration writes only the values, clamps none of them, and leaves the enable flag
// alone; enabling takes a separate call.
TEST(ConvertConfig, GeometricCorrectionIsStoredUnclampedAndLeavesTheFlag) {
    GeometricCorrection g;
    g.h = 5.0; // far outside the published pixel-pitch range
    g.c = 5000.0;
    g.xp = -100.0;
    g.k1 = 0.5;
    g.b2 = -3.0;
    g.orientation = 270;
    ConvertConfig config;
    config.SetGeometricCorrection(g);
    EXPECT_FALSE(config.GetGeometricCorrectionEnabled());
    EXPECT_EQ(Rec(config).geometricCorrection.h, 5.0);
    EXPECT_EQ(Rec(config).geometricCorrection.c, 5000.0);
    const GeometricCorrection back = config.GetGeometricCorrection();
    EXPECT_EQ(back.xp, -100.0);
    EXPECT_EQ(back.k1, 0.5);
    EXPECT_EQ(back.b2, -3.0);
    EXPECT_EQ(back.orientation, 270);
    config.SetGeometricCorrectionEnabled(true);
    EXPECT_TRUE(config.GetGeometricCorrectionEnabled());

    // Compensation enable and pressure are independent setters, and a negative pressure is kept.
    config.SetGeometricCorrectionCompensationEnabled(true);
    config.SetGeometricCompensationPressure(-12.5f);
    EXPECT_TRUE(Rec(config).geometricCorrectionCompensationEnabled);
    EXPECT_EQ(Rec(config).geometricCompensationPressure, -12.5f);
}

// Enum setters store fixed record codes: Auto3 as 4, HdrMerge2 as 5 and Inscribe as 0.
TEST(ConvertConfig, PlainFlagAndModeSetters) {
    ConvertConfig config;
    config.SetLightFalloffCorrectionEnabled(true);
    config.SetChromaticAberrationCorrectionEnabled(true);
    config.SetEnableLinearPath(true);
    config.SetExposureWarningMaskEnabled(true);
    config.SetWhiteBalanceMode(WhiteBalanceMode::Auto3);
    config.SetDualExposureOutput(DualExposureOutput::HdrMerge2);
    config.SetCanvasClip(CanvasClip::Inscribe);
    EXPECT_TRUE(config.GetLightFalloffCorrectionEnabled());
    EXPECT_TRUE(config.GetChromaticAberrationCorrectionEnabled());
    EXPECT_TRUE(config.GetEnableLinearPath());
    EXPECT_TRUE(config.GetExposureWarningMaskEnabled());
    EXPECT_EQ(Rec(config).whiteBalanceMode, 4);
    EXPECT_EQ(Rec(config).dualExposureOutput, 5);
    EXPECT_EQ(Rec(config).canvasClip, 0);
    config.SetClipWarningMaskEnabled(true);
    // The later call wins, so the mask ends up off.
    config.SetClipWarningMaskEnabled(false);
    EXPECT_FALSE(config.GetClipWarningMaskEnabled());
}

// ---- Copies ----------------------------------------------------------------

TEST(ConvertConfig, SettersReturnACopyAfterTheChange) {
    ConvertConfig config;
    // Each setter changes the recipe and then returns a copy of it by value.
    ConvertConfig copy = config.SetContrast(0.2f);
    EXPECT_EQ(copy.GetContrast(), 0.2f);
    // The chained call changes the returned copy, not the original.
    config.SetContrast(0.3f).SetBrightness(0.1f);
    EXPECT_EQ(config.GetContrast(), 0.3f);
    EXPECT_EQ(config.GetBrightness(), 0.0f);
    // The copy is also independent in the other direction: changing it leaves the original at
    // exposure 0.
    copy.SetExposure(2.0f);
    EXPECT_EQ(config.GetExposure(), 0.0f);
}

TEST(ConvertConfig, CopiesAreDeepAndKeepEveryField) {
    ConvertConfig original;
    Record& r = Rec(original);
    // Fields with no setter are written straight into the record and then checked on the copy.
    r.colorBalanceHighlightEnabled = true;
    r.colorBalanceHighlightRed = 0.9f;
    r.colorBalanceHighlightGreen = 1.1f;
    r.colorBalanceHighlightBlue = 1.2f;
    r.noiseModelEnabled = true;
    r.noiseModelReadNoise = 3.5f;
    original.SetGeometricCompensationPressure(990.0f);
    // Two points are held as four doubles, as redCurveCount shows below.
    original.SetRedCurve({{0.1, 0.2}, {0.8, 0.9}});

    ConvertConfig copy(original);
    const Record& c = Rec(copy);
    EXPECT_TRUE(c.colorBalanceHighlightEnabled);
    EXPECT_EQ(c.colorBalanceHighlightRed, 0.9f);
    EXPECT_EQ(c.colorBalanceHighlightGreen, 1.1f);
    EXPECT_EQ(c.colorBalanceHighlightBlue, 1.2f);
    EXPECT_TRUE(c.noiseModelEnabled);
    EXPECT_EQ(c.noiseModelReadNoise, 3.5f);
    EXPECT_EQ(c.geometricCompensationPressure, 990.0f);
    ASSERT_EQ(c.redCurveCount, 4u);
    // The copy owns its own array rather than sharing the original's pointer.
    EXPECT_NE(c.redCurve, r.redCurve);

    // Clearing the original's curve leaves the copy's two points in place.
    original.SetRedCurve({});
    ASSERT_EQ(copy.GetRedCurve().size(), 2u);
    EXPECT_EQ(copy.GetRedCurve()[1].y, 0.9);

    ConvertConfig assigned;
    assigned.SetExposure(1.0f);
    // Assignment replaces every value, including the exposure set on the target beforehand.
    assigned = copy;
    EXPECT_EQ(assigned.GetExposure(), 0.0f);
    EXPECT_EQ(assigned.GetRedCurve().size(), 2u);
}

TEST(ConvertConfig, SelfAssignmentKeepsTheValues) {
    ConvertConfig config;
    config.SetSaturation(0.4f);
    config.SetGreenCurve({{0, 0}, {0.5, 0.7}, {1, 1}});
    ConvertConfig& alias = config;
    // This assigns the recipe to itself through a reference; the saturation and the curve array
    // must both survive.
    config = alias;
    EXPECT_EQ(config.GetSaturation(), 0.4f);
    ASSERT_EQ(config.GetGreenCurve().size(), 3u);
    EXPECT_EQ(config.GetGreenCurve()[1].y, 0.7);
}

} // namespace
