// A processing recipe's record mapped onto the flat processing recipe of a
// run: each step of the mapping as a case, the refusals, and the curve
// copies the caller owns.
#include "api/ConvertConfigToProcessSetup.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Ostrel/ConvertConfig.h"
#include "Ostrel/SdkException.h"

using namespace Nv::Ostrel;
using Nv::OstrelC::IceProcessSetup;
using Record = Nv::OstrelC::ConvertConfig;

namespace {

// Runs f and returns the code and message of the SdkException it throws; a call that throws
// nothing yields {-1, ""}, so a missing refusal shows up as a plain mismatch in EXPECT_EQ.
// Exceptions of other types are not caught here.
template <typename F>
std::pair<int, std::string> Refusal(F f)
{
    try {
        f();
    } catch (const SdkException& e) {
        return {static_cast<int>(e.GetErrorCode()), e.what()};
    }
    return {-1, ""};
}

// Gives a record curve the values (as a file would, odd counts included).
void SetCurve(uint64_t& count, double*& array, std::vector<double> values)
{
    // Releasing first lets a case set the same curve twice without leaving the earlier array
    // behind.
    Nv::OstrelC::ReleaseCurveArray(array);
    array = Nv::OstrelC::AllocateCurveArray(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        array[i] = values[i];
    // The count is the number of values, not of pairs, and may be odd, e.g. 5 for the blue curve
    // below.
    count = values.size();
}

// Turns a curve into a vector for comparison; a null array gives an empty vector whatever the
// count, otherwise the array must hold at least count values.
std::vector<double> CurveOf(uint64_t count, const double* array)
{
    return array == nullptr ? std::vector<double>{} : std::vector<double>(array, array + count);
}

// One mapping step: recipe edits a default record, maskRequested is passed as the mapping's third
// argument, and check inspects the resulting setup.
struct Case {
    const char* name;
    std::function<void(Record&)> recipe;
    bool maskRequested;
    std::function<void(const IceProcessSetup&)> check;
};

} // namespace

TEST(ProcessSetupMapping, StepsOfTheMapping)
{
    const Case cases[] = {
        {"crop off: the whole canvas",
         [](Record& r) {
             // Crop is off, so these values must be ignored.
             r.x = 5;
             r.width = 9;
         },
         false,
         [](const IceProcessSetup& s) {
             EXPECT_EQ(s.x, 0);
             EXPECT_EQ(s.y, 0);
             // With crop off, the rectangle starts at 0,0 and spans 2147483647, the largest int,
             // in each direction: the whole canvas.
             EXPECT_EQ(s.width, 2147483647);
             EXPECT_EQ(s.height, 2147483647);
         }},
        {"crop on: the rectangle",
         [](Record& r) {
             r.crop = true;
             r.x = 5;
             // With crop on, the values pass through unchecked: a negative y and a zero height are
             // copied as they are.
             r.y = -6;
             r.width = 700;
             r.height = 0;
         },
         false,
         [](const IceProcessSetup& s) {
             EXPECT_EQ(s.x, 5);
             EXPECT_EQ(s.y, -6);
             EXPECT_EQ(s.width, 700);
             EXPECT_EQ(s.height, 0);
         }},
        {"canvas clip, orientation, format, colour space",
         [](Record& r) {
             r.canvasClip = 1;
             r.orientation = 2;
             r.outputFormat = 2;
             r.outputColorSpace = 2;
         },
         false,
         [](const IceProcessSetup& s) {
             EXPECT_EQ(s.canvasClip, 1);
             EXPECT_EQ(s.orientation, 2);
             EXPECT_EQ(s.outputFormat, 2);
             EXPECT_EQ(s.outputColorSpace, 2);
         }},
        {"scaling off: scale 1.0, the setup's sizes stay",
         [](Record& r) {
             // With scaling on, this factor is refused (see Refusals); with scaling off, it is
             // ignored along with dstWidth.
             r.scaleFactor = 0.0000005;
             r.dstWidth = 123;
         },
         false,
         [](const IceProcessSetup& s) {
             EXPECT_EQ(s.scale, 1.0f);
             // The setup's own sizes stay at 0; the record's 123 is not copied.
             EXPECT_EQ(s.dstWidth, 0);
             EXPECT_EQ(s.dstHeight, 0);
         }},
        {"scaling by a factor",
         [](Record& r) {
             r.scale = true;
             r.scaleFactor = 0.5;
         },
         false, [](const IceProcessSetup& s) { EXPECT_EQ(s.scale, 0.5f); }},
        {"scaling to a width: no factor needed",
         [](Record& r) {
             r.scale = true;
             // The factor is left at its default; a positive target width lets the mapping accept
             // that and pass 0 as the scale.
             r.dstWidth = 2000;
         },
         false,
         [](const IceProcessSetup& s) {
             EXPECT_EQ(s.scale, 0.0f);
             EXPECT_EQ(s.dstWidth, 2000);
             EXPECT_EQ(s.dstHeight, 0);
         }},
        {"no mask asked for: no exposure-warning mask, thresholds stay",
         [](Record& r) {
             // The record asks for the mask, but without maskRequested the setup keeps it off.
             r.exposureWarningMaskEnabled = true;
             r.exposureWarningThresholdOver = 0.9f;
             r.exposureWarningThresholdUnder = 0.1f;
         },
         false,
         [](const IceProcessSetup& s) {
             EXPECT_FALSE(s.exposureWarningMaskEnabled);
             // The thresholds keep the setup's values of 1 and 0 rather than the record's 0.9 and
             // 0.1.
             EXPECT_EQ(s.exposureWarningThresholdOver, 1.0f);
             EXPECT_EQ(s.exposureWarningThresholdUnder, 0.0f);
         }},
        {"mask asked for: the exposure-warning mask as the recipe says",
         [](Record& r) {
             r.exposureWarningMaskEnabled = true;
             r.exposureWarningThresholdOver = 0.9f;
             r.exposureWarningThresholdUnder = 0.1f;
         },
         true,
         [](const IceProcessSetup& s) {
             EXPECT_TRUE(s.exposureWarningMaskEnabled);
             EXPECT_EQ(s.exposureWarningThresholdOver, 0.9f);
             EXPECT_EQ(s.exposureWarningThresholdUnder, 0.1f);
         }},
        {"curves: new arrays of whole pairs",
         [](Record& r) {
             SetCurve(r.redCurveCount, r.redCurve, {0, 0.1, 0.5, 0.6, 1, 0.9});
             SetCurve(r.blueCurveCount, r.blueCurve, {0, 0.2, 1, 0.8, 0.5}); // odd: a lone trailing value
             SetCurve(r.rgbCurveCount, r.rgbCurve, {0.25});
         },
         false,
         [](const IceProcessSetup& s) {
             EXPECT_EQ(CurveOf(s.redCurveCount, s.redCurve), (std::vector<double>{0, 0.1, 0.5, 0.6, 1, 0.9}));
             // Only whole pairs are copied: five values give four, and the lone trailing 0.5 is
             // dropped.
             EXPECT_EQ(CurveOf(s.blueCurveCount, s.blueCurve), (std::vector<double>{0, 0.2, 1, 0.8}));
             // A single value makes no pair, so that copy is left out entirely: count 0 and a null
             // array rather than an empty one.
             EXPECT_EQ(s.rgbCurveCount, 0u);
             EXPECT_EQ(s.rgbCurve, nullptr);
             // Curves the record never set stay null, green and luma alike.
             EXPECT_EQ(s.greenCurveCount, 0u);
             EXPECT_EQ(s.greenCurve, nullptr);
             EXPECT_EQ(s.lumaCurve, nullptr);
         }},
        {"the decode choices of the colour run stay, the exposure choice follows the recipe",
         [](Record& r) { r.dualExposureOutput = 4; }, false,
         [](const IceProcessSetup& s) {
             // This reads the presets made in the loop below, so the mapping must leave these
             // decode choices as it found them.
             EXPECT_FALSE(s.subtractDigitalOffset); // preset below
             EXPECT_TRUE(s.applyBlackClamp);
             EXPECT_EQ(s.dualExposureOutput, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record and setup for each case, so no case sees another's edits.
        Record recipe;
        c.recipe(recipe);
        IceProcessSetup setup;
        // Set before the mapping so the last case can show that the mapping leaves them alone.
        setup.subtractDigitalOffset = false;
        setup.applyBlackClamp = true;
        // Constructed from setup before the mapping and destroyed at the end of each iteration,
        // after check has read the curve arrays.
        const ProcessSetupCurves curves(setup);
        ConvertConfigToProcessSetup(setup, &recipe, c.maskRequested);
        c.check(setup);
        if (recipe.redCurve != nullptr) {
            // The setup's red curve must be an array separate from the record's, a copy the caller
            // owns.
            EXPECT_NE(setup.redCurve, recipe.redCurve); // the caller's own copy
        }
    }
}

// Every other field is copied as it is, each from its own counterpart.
TEST(ProcessSetupMapping, AdjustmentsAreCopiedFieldByField)
{
    // Setters on the public config cover most fields; the remaining ones are written into its
    // record directly through ConvertConfigAccess.
    ConvertConfig config;
    // The checks below expect each feature's enabled flag to be set as well as its value.
    config.SetContrast(0.2f);
    config.SetBrightness(-0.3f);
    config.SetSaturation(0.4f);
    config.SetExposure(-1.5f);
    config.SetGain(1.7f);
    config.SetBlackLevel(0.01f, 0.02f, 0.03f);
    config.SetMidtoneLevel(0.1f, -0.2f, 0.3f);
    config.SetWhiteLevel(0.91f, 0.92f, 0.93f);
    config.SetBlackLevelTarget(0.04f, 0.05f, 0.06f);
    config.SetWhiteLevelTarget(0.81f, 0.82f, 0.83f);
    config.SetSharpening(2.0f, 1.5f, 3.0f, 0.25f);
    config.SetLuminanceNoiseReductionAmount(0.3f);
    config.SetColorNoiseReductionAmount(0.6f);
    config.SetNoiseReductionSinglePixelEnabled(true);
    config.SetClarity(2, 0.4f);
    config.SetShadowRecovery(0.35f);
    config.SetHighlightRecovery(0.45f);
    // RecipeGains reaches the setup as whiteBalanceMode 0, with the gains taken from the colour's
    // first three components.
    config.SetWhiteBalanceMode(WhiteBalanceMode::RecipeGains);
    config.SetWhiteBalanceGain(Color(2.0f, 1.0f, 1.5f, 1.0f));
    config.SetGeometricCorrectionEnabled(true);
    config.SetGeometricCorrectionCompensationEnabled(true);
    config.SetGeometricCompensationPressure(950.0f);
    config.SetLightFalloffCorrectionEnabled(true);
    config.SetChromaticAberrationCorrectionEnabled(true);
    // A clip-warning count of 3 shows up as clipWarningMaskEnabled together with clipWarningCount
    // 3.
    config.SetMaskThresholdClipWarningCount(3);
    config.SetEnableLinearPath(true);
    // The six coefficients map in order to ax, bx, cx, ay, by and cy, and the normalized flag is
    // set.
    config.SetPolynomialTransformationNormalized(1, 2, 3, 4, 5, 6);
    Record& r = ConvertConfigAccess::Record(config);
    // Noise model, the three colour-balance ranges and the geometric coefficients are written
    // straight into the record.
    r.noiseModelEnabled = true;
    r.noiseModelReadNoise = 7.5f;
    r.noiseModelSlope = 0.25f;
    r.colorBalanceShadowEnabled = true;
    r.colorBalanceShadowRed = 0.7f;
    r.colorBalanceShadowGreen = 0.8f;
    r.colorBalanceShadowBlue = 0.9f;
    r.colorBalanceMidtoneEnabled = true;
    r.colorBalanceMidtoneRed = 1.1f;
    r.colorBalanceMidtoneGreen = 1.2f;
    r.colorBalanceMidtoneBlue = 1.3f;
    r.colorBalanceHighlightEnabled = true;
    r.colorBalanceHighlightRed = 1.4f;
    r.colorBalanceHighlightGreen = 1.5f;
    r.colorBalanceHighlightBlue = 1.6f;
    r.geometricCorrection.xp = 0.125;
    r.geometricCorrection.c = 50.5;
    r.geometricCorrection.h = 0.0046;
    r.geometricCorrection.b2 = -1e-5;
    r.geometricCorrection.orientation = 90;

    IceProcessSetup s;
    // Same role as in StepsOfTheMapping: constructed before the mapping and destroyed after the
    // checks.
    const ProcessSetupCurves curves(s);
    ConvertConfigToProcessSetup(s, &r, false);

    EXPECT_TRUE(s.contrastEnabled);
    EXPECT_EQ(s.contrast, 0.2f);
    EXPECT_TRUE(s.brightnessEnabled);
    EXPECT_EQ(s.brightness, -0.3f);
    EXPECT_EQ(s.saturation, 0.4f);
    EXPECT_TRUE(s.exposureEnabled);
    EXPECT_EQ(s.exposure, -1.5f);
    EXPECT_TRUE(s.gainEnabled);
    EXPECT_EQ(s.gain, 1.7f);
    EXPECT_TRUE(s.blackLevelEnabled);
    EXPECT_EQ(s.blackLevelRed, 0.01f);
    EXPECT_EQ(s.blackLevelGreen, 0.02f);
    EXPECT_EQ(s.blackLevelBlue, 0.03f);
    EXPECT_TRUE(s.midtoneLevelEnabled);
    EXPECT_EQ(s.midtoneLevelRed, 0.1f);
    EXPECT_EQ(s.midtoneLevelGreen, -0.2f);
    EXPECT_EQ(s.midtoneLevelBlue, 0.3f);
    EXPECT_TRUE(s.whiteLevelEnabled);
    EXPECT_EQ(s.whiteLevelRed, 0.91f);
    EXPECT_EQ(s.whiteLevelGreen, 0.92f);
    EXPECT_EQ(s.whiteLevelBlue, 0.93f);
    EXPECT_TRUE(s.blackLevelTargetEnabled);
    EXPECT_EQ(s.blackLevelTargetRed, 0.04f);
    EXPECT_EQ(s.blackLevelTargetGreen, 0.05f);
    EXPECT_EQ(s.blackLevelTargetBlue, 0.06f);
    EXPECT_TRUE(s.whiteLevelTargetEnabled);
    EXPECT_EQ(s.whiteLevelTargetRed, 0.81f);
    EXPECT_EQ(s.whiteLevelTargetGreen, 0.82f);
    EXPECT_EQ(s.whiteLevelTargetBlue, 0.83f);
    EXPECT_TRUE(s.colorBalanceShadowEnabled);
    EXPECT_EQ(s.colorBalanceShadowRed, 0.7f);
    EXPECT_EQ(s.colorBalanceShadowGreen, 0.8f);
    EXPECT_EQ(s.colorBalanceShadowBlue, 0.9f);
    EXPECT_TRUE(s.colorBalanceMidtoneEnabled);
    EXPECT_EQ(s.colorBalanceMidtoneRed, 1.1f);
    EXPECT_EQ(s.colorBalanceMidtoneGreen, 1.2f);
    EXPECT_EQ(s.colorBalanceMidtoneBlue, 1.3f);
    EXPECT_TRUE(s.colorBalanceHighlightEnabled);
    EXPECT_EQ(s.colorBalanceHighlightRed, 1.4f);
    EXPECT_EQ(s.colorBalanceHighlightGreen, 1.5f);
    EXPECT_EQ(s.colorBalanceHighlightBlue, 1.6f);
    EXPECT_TRUE(s.sharpeningEnabled);
    EXPECT_EQ(s.sharpeningAmount, 2.0f);
    EXPECT_EQ(s.sharpeningRadius, 1.5f);
    EXPECT_EQ(s.sharpeningThreshold, 3.0f);
    EXPECT_EQ(s.haloSuppressionAmount, 0.25f);
    EXPECT_TRUE(s.noiseReductionEnabled);
    EXPECT_EQ(s.luminanceNoiseReductionAmount, 0.3f);
    EXPECT_EQ(s.colorNoiseReductionAmount, 0.6f);
    EXPECT_TRUE(s.noiseReductionSinglePixelEnabled);
    EXPECT_TRUE(s.noiseModelEnabled);
    EXPECT_EQ(s.noiseModelReadNoise, 7.5f);
    EXPECT_EQ(s.noiseModelSlope, 0.25f);
    EXPECT_TRUE(s.clarityEnabled);
    EXPECT_EQ(s.clarityMethod, 2);
    EXPECT_EQ(s.clarityFactor, 0.4f);
    EXPECT_TRUE(s.shadowRecoveryEnabled);
    EXPECT_EQ(s.shadowRecovery, 0.35f);
    EXPECT_TRUE(s.highlightRecoveryEnabled);
    EXPECT_EQ(s.highlightRecovery, 0.45f);
    EXPECT_TRUE(s.whiteBalanceGainEnabled);
    EXPECT_EQ(s.whiteBalanceGainRed, 2.0f);
    EXPECT_EQ(s.whiteBalanceGainGreen, 1.0f);
    EXPECT_EQ(s.whiteBalanceGainBlue, 1.5f);
    EXPECT_EQ(s.whiteBalanceMode, 0);
    EXPECT_TRUE(s.geometricCorrectionEnabled);
    EXPECT_EQ(s.geometricCorrection.xp, 0.125);
    // k0 was never set here, so 1.0 is the value the config's record already held.
    EXPECT_EQ(s.geometricCorrection.k0, 1.0);
    EXPECT_EQ(s.geometricCorrection.c, 50.5);
    EXPECT_EQ(s.geometricCorrection.h, 0.0046);
    EXPECT_EQ(s.geometricCorrection.b2, -1e-5);
    EXPECT_EQ(s.geometricCorrection.orientation, 90);
    EXPECT_TRUE(s.geometricCorrectionCompensationEnabled);
    EXPECT_EQ(s.geometricCompensationPressure, 950.0f);
    EXPECT_TRUE(s.lightFalloffCorrectionEnabled);
    EXPECT_TRUE(s.chromaticAberrationCorrectionEnabled);
    EXPECT_TRUE(s.clipWarningMaskEnabled);
    EXPECT_EQ(s.clipWarningCount, 3);
    EXPECT_TRUE(s.enableLinearPath);
    EXPECT_TRUE(s.polynomialTransformEnabled);
    EXPECT_TRUE(s.polynomialTransformNormalized);
    EXPECT_EQ(s.polynomial_ax, 1.0f);
    EXPECT_EQ(s.polynomial_bx, 2.0f);
    EXPECT_EQ(s.polynomial_cx, 3.0f);
    EXPECT_EQ(s.polynomial_ay, 4.0f);
    EXPECT_EQ(s.polynomial_by, 5.0f);
    EXPECT_EQ(s.polynomial_cy, 6.0f);
}

TEST(ProcessSetupMapping, Refusals)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Every scaling refusal shares code 4 and this one message, whatever the cause.
    const std::pair<int, std::string> badScale{4, "Scaling parameter(s) out of bounds"};
    struct Case {
        const char* name;
        std::function<void(Record&)> recipe;
        std::pair<int, std::string> refusal;
    } cases[] = {
        {"format 0", [](Record& r) { r.outputFormat = 0; },
         {4, "Unsupported OutputFormat value configured. Value is 0"}},
        {"format 3", [](Record& r) { r.outputFormat = 3; },
         {4, "Unsupported OutputFormat value configured. Value is 3"}},
        {"format before scale",
         [](Record& r) {
             // With a bad format and bad scaling together, the format message is the one thrown,
             // so the format is checked before scaling.
             r.outputFormat = -7;
             r.scale = true;
         },
         {4, "Unsupported OutputFormat value configured. Value is -7"}},
        {"tiny factor, no sizes",
         [](Record& r) {
             r.scale = true;
             // Scaling on, with a factor of 5e-7 and no target size, is refused.
             r.scaleFactor = 0.0000005;
         },
         badScale},
        {"zero factor, negative sizes",
         [](Record& r) {
             r.scale = true;
             // Negative sizes do not count as a target, so the zero default factor is still
             // refused.
             r.dstWidth = -4;
             r.dstHeight = -1;
         },
         badScale},
        {"NaN factor", [nan](Record& r) {
             r.scale = true;
             // NaN and infinity are both refused as factors.
             r.scaleFactor = nan;
         },
         badScale},
        {"infinite factor", [inf](Record& r) {
             r.scale = true;
             r.scaleFactor = inf;
         },
         badScale},
        {"factor beyond a float, with a width", [](Record& r) {
             r.scale = true;
             // 1e300 does not fit in a float, and it is refused even though a positive width alone
             // would be accepted, as in "scaling to a width".
             r.scaleFactor = 1e300;
             r.dstWidth = 100;
         },
         badScale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record recipe;
        c.recipe(recipe);
        IceProcessSetup setup;
        EXPECT_EQ(Refusal([&] { ConvertConfigToProcessSetup(setup, &recipe, false); }), c.refusal);
        // A refusal leaves no curve array in the setup.
        EXPECT_EQ(setup.redCurve, nullptr);
    }
    IceProcessSetup setup;
    // A null record is refused with code 35; only the code is checked.
    EXPECT_EQ(Refusal([&] { ConvertConfigToProcessSetup(setup, nullptr, false); }).first, 35);
}

namespace {
// The one allocation size RefusingAllocation turns down; every other size goes to malloc.
size_t gRefusedBytes = 0;
void* RefusingAllocation(size_t bytes)
{
    return bytes == gRefusedBytes ? nullptr : std::malloc(bytes);
}
} // namespace

// A curve copy that cannot be had: code 13, and the copies made before it
// are given back (the leak checker of the sanitizer build watches this).
TEST(ProcessSetupMapping, CurveWithoutMemoryReleasesTheOthers)
{
    Record recipe;
    SetCurve(recipe.redCurveCount, recipe.redCurve, {0, 0, 1, 1});
    SetCurve(recipe.greenCurveCount, recipe.greenCurve, {0, 0, 1, 1});
    SetCurve(recipe.blueCurveCount, recipe.blueCurve, {0, 0, 0.5, 0.5, 1, 1});
    IceProcessSetup setup;
    // 48 bytes matches only the blue curve's six values; red and green need 32 bytes each and
    // still get memory, so any copies made before blue's must be given back.
    gRefusedBytes = 6 * sizeof(double);
    // The refusing allocator is in place only for the one mapping call and is removed right after,
    // before any check runs.
    Nv::OstrelC::SetCurveArrayAllocation(RefusingAllocation);
    const auto refusal = Refusal([&] { ConvertConfigToProcessSetup(setup, &recipe, false); });
    Nv::OstrelC::SetCurveArrayAllocation(nullptr);
    EXPECT_EQ(refusal, (std::pair<int, std::string>{13, "Failed to allocate memory"}));
    // After the failure, all three curve pointers are null and the red count is 0, so nothing
    // half-copied remains in the setup.
    EXPECT_EQ(setup.redCurve, nullptr);
    EXPECT_EQ(setup.greenCurve, nullptr);
    EXPECT_EQ(setup.blueCurve, nullptr);
    EXPECT_EQ(setup.redCurveCount, 0u);
}
