// The recipe's JSON form: the exact text of a new recipe, round trips of a
// recipe with every keyed field set (through text and through a file), the
// values absent members take, clamping and conversion on reading, and the
// error every bad document, path or recipe gives.
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Ostrel/ConvertConfig.h"
#include "Ostrel/ErrorCode.h"
#include "Ostrel/SdkException.h"
#include "api/ConvertConfigRecord.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

namespace {

using Nv::Ostrel::ConvertConfig;
using Nv::Ostrel::ConvertConfigAccess;
using Nv::Ostrel::SdkException;
using Record = Nv::OstrelC::ConvertConfig;

// Reaches the flat C record inside the wrapper through ConvertConfigAccess, so tests can read
// fields that have no getter and compare them directly.
const Record& RecordOf(const ConvertConfig& config) { return ConvertConfigAccess::Record(config); }
// The writable overload: a field changed through it is what a later Serialize writes, which lets
// tests set values, including non-finite ones, that setters might clamp or refuse.
Record& RecordOf(ConvertConfig& config) { return ConvertConfigAccess::Record(config); }

using ostrel_test::ReadTextFile;
using ostrel_test::WriteTextFile;

// Runs call, which must throw SdkException 21; answers its message.
std::string RecipeError(const std::function<void()>& call) {
    // Answers an empty string if call returns normally, so a caller's StartsWith or find check on
    // the message fails as well as the ADD_FAILURE.
    try {
        call();
    } catch (const SdkException& e) {
        // Every recipe error, whether parsing, saving or file access, is expected to carry
        // InvalidConfigurationInput.
        EXPECT_EQ(e.GetErrorCode(), Nv::Ostrel::InvalidConfigurationInput);
        // Recipe errors carry no source location: an empty file name and line -1.
        EXPECT_EQ(e.GetFile(), "");
        EXPECT_EQ(e.GetLine(), -1);
        return e.what();
    }
    ADD_FAILURE() << "no SdkException";
    return {};
}

// With a start position of 0, rfind can only match at index 0, so this is a prefix test that never
// scans the rest of the text.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A new recipe, written out by hand from the member list: sorted keys, four
// spaces per level, floats widened to double, ".0" on integral doubles.
const char kNewRecipeText[] = R"({
    "blackLevelBlue": 0.0,
    "blackLevelEnabled": false,
    "blackLevelGreen": 0.0,
    "blackLevelRed": 0.0,
    "blackLevelTargetBlue": 0.0,
    "blackLevelTargetEnabled": false,
    "blackLevelTargetGreen": 0.0,
    "blackLevelTargetRed": 0.0,
    "blueCurve": [],
    "brightness": 0.0,
    "brightnessEnabled": false,
    "canvasClip": 3,
    "chromaticAberrationCorrectionEnabled": false,
    "clarityEnabled": false,
    "clarityFactor": 0.0,
    "clarityMethod": 0,
    "clipWarningCount": -1,
    "clipWarningMaskEnabled": false,
    "colorBalanceHighlightBlue": 1.0,
    "colorBalanceHighlightEnabled": false,
    "colorBalanceHighlightGreen": 1.0,
    "colorBalanceHighlightRed": 1.0,
    "colorBalanceMidtoneBlue": 1.0,
    "colorBalanceMidtoneEnabled": false,
    "colorBalanceMidtoneGreen": 1.0,
    "colorBalanceMidtoneRed": 1.0,
    "colorBalanceShadowBlue": 1.0,
    "colorBalanceShadowEnabled": false,
    "colorBalanceShadowGreen": 1.0,
    "colorBalanceShadowRed": 1.0,
    "colorNoiseReductionAmount": 0.0,
    "contrast": 0.0,
    "contrastEnabled": false,
    "crop": false,
    "dstHeight": 0,
    "dstWidth": 0,
    "dualExposureOutput": 0,
    "enableLinearPath": false,
    "exposure": 0.0,
    "exposureEnabled": false,
    "exposureWarningMaskEnabled": false,
    "exposureWarningThresholdOver": 1.0,
    "exposureWarningThresholdUnder": 0.0,
    "gain": 1.0,
    "gainEnabled": false,
    "geometricCorrection": {
        "b1": 0.0,
        "b2": 0.0,
        "c": 0.0,
        "h": -1.0,
        "k1": 0.0,
        "k2": 0.0,
        "k3": 0.0,
        "orientation": 0,
        "p1": 0.0,
        "p2": 0.0,
        "xp": 0.0,
        "yp": 0.0
    },
    "geometricCorrectionEnabled": false,
    "greenCurve": [],
    "haloSuppressionAmount": 0.0,
    "height": 0,
    "highlightRecovery": 0.0,
    "highlightRecoveryEnabled": false,
    "lightFalloffCorrectionEnabled": false,
    "lumaCurve": [],
    "luminanceNoiseReductionAmount": 0.0,
    "midtoneLevelBlue": 0.0,
    "midtoneLevelEnabled": false,
    "midtoneLevelGreen": 0.0,
    "midtoneLevelRed": 0.0,
    "modelVersion": 1,
    "noiseReductionEnabled": false,
    "noiseReductionSinglePixelEnabled": false,
    "orientation": -2,
    "outputColorSpace": 1,
    "outputFormat": 1,
    "polynomialTransformEnabled": false,
    "polynomialTransformNormalized": false,
    "polynomial_ax": 0.0,
    "polynomial_ay": 0.0,
    "polynomial_bx": 0.0,
    "polynomial_by": 0.0,
    "polynomial_cx": 1.0,
    "polynomial_cy": 1.0,
    "redCurve": [],
    "rgbCurve": [],
    "saturation": 0.0,
    "saturationEnabled": false,
    "scale": false,
    "scaleFactor": 0.0,
    "shadowRecovery": 0.0,
    "shadowRecoveryEnabled": false,
    "sharpeningAmount": 0.0,
    "sharpeningEnabled": false,
    "sharpeningRadius": 0.800000011920929,
    "sharpeningThreshold": 0.0,
    "whiteBalanceGainBlue": 0.0,
    "whiteBalanceGainEnabled": false,
    "whiteBalanceGainGreen": 0.0,
    "whiteBalanceGainRed": 0.0,
    "whiteBalanceMode": 1,
    "whiteLevelBlue": 1.0,
    "whiteLevelEnabled": false,
    "whiteLevelGreen": 1.0,
    "whiteLevelRed": 1.0,
    "whiteLevelTargetBlue": 1.0,
    "whiteLevelTargetEnabled": false,
    "whiteLevelTargetGreen": 1.0,
    "whiteLevelTargetRed": 1.0,
    "width": 0,
    "x": 0,
    "y": 0
})";

// Releases the old array before allocating so a curve can be replaced without leaking. It uses the
// library's allocator so the record can release the array itself, and it counts doubles, not
// points: {0.25, 0.75, 0.125} gives a count of 3.
void SetCurve(uint64_t& count, double*& array, std::initializer_list<double> values) {
    Nv::OstrelC::ReleaseCurveArray(array);
    array = Nv::OstrelC::AllocateCurveArray(values.size());
    count = values.size();
    uint64_t i = 0;
    for (double v : values) array[i++] = v;
}

// A recipe whose every keyed field differs from a new recipe's (and from
// the values absent members take), the curves with odd counts included.
ConvertConfig EveryFieldSet() {
    // A default-constructed recipe is the new recipe whose text is kNewRecipeText; every line
    // below moves one field off that value.
    ConvertConfig config;
    Record& r = RecordOf(config);
    r.scale = true;
    r.scaleFactor = 0.3; // a double, written at full precision
    r.dstWidth = 4000;
    // A negative height is stored and written as given, which shows that neither writing nor
    // reading checks it.
    r.dstHeight = -7;
    r.outputFormat = 2;
    r.outputColorSpace = 2;
    r.canvasClip = 1;
    r.crop = true;
    r.x = 11;
    r.y = 12;
    r.width = 1300;
    r.height = 1400;
    r.contrastEnabled = true;
    r.contrast = -0.25f;
    r.brightnessEnabled = true;
    r.brightness = 0.3f;
    r.saturationEnabled = true;
    r.saturation = 0.75f;
    r.exposureEnabled = true;
    r.exposure = -3.5f;
    r.gainEnabled = true;
    r.gain = 7.5f;
    r.blackLevelEnabled = true;
    r.blackLevelRed = 0.1f;
    r.blackLevelGreen = 0.2f;
    r.blackLevelBlue = 0.3f;
    r.midtoneLevelEnabled = true;
    r.midtoneLevelRed = -0.5f;
    r.midtoneLevelGreen = 0.25f;
    r.midtoneLevelBlue = 0.125f;
    r.whiteLevelEnabled = true;
    r.whiteLevelRed = 0.9f;
    r.whiteLevelGreen = 0.8f;
    r.whiteLevelBlue = 0.7f;
    r.blackLevelTargetEnabled = true;
    r.blackLevelTargetRed = 0.01f;
    r.blackLevelTargetGreen = 0.02f;
    r.blackLevelTargetBlue = 0.03f;
    r.whiteLevelTargetEnabled = true;
    r.whiteLevelTargetRed = 0.97f;
    r.whiteLevelTargetGreen = 0.98f;
    r.whiteLevelTargetBlue = 0.99f;
    r.colorBalanceShadowEnabled = true;
    r.colorBalanceShadowRed = 1.5f;
    r.colorBalanceShadowGreen = 1.25f;
    r.colorBalanceShadowBlue = 0.5f;
    r.colorBalanceMidtoneEnabled = true;
    r.colorBalanceMidtoneRed = 0.6f;
    r.colorBalanceMidtoneGreen = 0.65f;
    r.colorBalanceMidtoneBlue = 1.4f;
    r.colorBalanceHighlightEnabled = true;
    r.colorBalanceHighlightRed = 0.9f;
    r.colorBalanceHighlightGreen = 1.1f;
    r.colorBalanceHighlightBlue = 1.2f;
    r.sharpeningEnabled = true;
    r.sharpeningAmount = 2.5f;
    r.sharpeningRadius = 1.75f;
    r.sharpeningThreshold = 3.0f;
    r.haloSuppressionAmount = 0.4f;
    r.noiseReductionEnabled = true;
    r.luminanceNoiseReductionAmount = 0.35f;
    r.colorNoiseReductionAmount = 0.45f;
    r.noiseReductionSinglePixelEnabled = false; // differs from the absent value (true)
    r.clarityEnabled = true;
    r.clarityMethod = 2;
    r.clarityFactor = -0.6f;
    r.shadowRecoveryEnabled = true;
    r.shadowRecovery = 0.55f;
    r.highlightRecoveryEnabled = true;
    r.highlightRecovery = 0.65f;
    SetCurve(r.redCurveCount, r.redCurve, {0.0, 0.1, 1.0, 0.9});
    SetCurve(r.greenCurveCount, r.greenCurve, {0.0, 0.0, 0.5, 0.6, 1.0, 1.0});
    SetCurve(r.blueCurveCount, r.blueCurve, {0.25, 0.75, 0.125}); // odd count
    SetCurve(r.lumaCurveCount, r.lumaCurve, {0.2, 0.3});
    SetCurve(r.rgbCurveCount, r.rgbCurve, {0.0, 0.05, 0.5, 0.55, 0.95, 1.0});
    r.whiteBalanceGainEnabled = true;
    r.whiteBalanceGainRed = 2.0f;
    r.whiteBalanceGainGreen = 1.0f;
    r.whiteBalanceGainBlue = 1.5f;
    r.whiteBalanceMode = 4;
    r.geometricCorrectionEnabled = true;
    // Aggregate order is xp, yp, k0, k1, k2, k3, p1, p2, b1, b2, c, h, orientation, so k0 is 1.0,
    // the value ExpectEveryFieldSet expects because k0 is never written.
    r.geometricCorrection = {0.01, -0.02, 1.0, 1e-5, -2e-8, 3e-12, 4e-6, -5e-6, 6e-5, -7e-5, 50.5, 0.0046, 90};
    r.lightFalloffCorrectionEnabled = true;
    r.chromaticAberrationCorrectionEnabled = true;
    r.exposureWarningMaskEnabled = true;
    r.exposureWarningThresholdOver = 0.95f;
    r.exposureWarningThresholdUnder = 0.05f;
    r.clipWarningMaskEnabled = true;
    r.clipWarningCount = 3;
    r.dualExposureOutput = 2;
    r.enableLinearPath = true;
    // A new recipe holds -2 here, so 3 shows the member is read back rather than defaulted.
    r.orientation = 3;
    r.polynomialTransformEnabled = true;
    r.polynomialTransformNormalized = true;
    r.polynomial_ax = 0.001f;
    r.polynomial_bx = -0.002f;
    r.polynomial_cx = 1.01f;
    r.polynomial_ay = 0.003f;
    r.polynomial_by = -0.004f;
    r.polynomial_cy = 0.99f;
    return config;
}

// The count is asserted first so the loop can never read past the array. An ASSERT failure returns
// from this helper only, and the caller goes on with its remaining checks.
void ExpectCurve(uint64_t count, const double* array, std::initializer_list<double> expected) {
    ASSERT_EQ(count, expected.size());
    ASSERT_NE(array, nullptr);
    uint64_t i = 0;
    // The message prints i - 1 because i has already been advanced past the element being
    // compared.
    for (double v : expected) EXPECT_EQ(array[i++], v) << "element " << i - 1;
}

// What a loaded recipe must hold: the values of the fully set recipe, with
// the fields that have no member at their new-recipe values.
void ExpectEveryFieldSet(const ConvertConfig& loaded) {
    // Checks a wide sample of fields, not all of them; the text round trip test also compares the
    // re-serialized text byte for byte.
    const Record& r = RecordOf(loaded);
    EXPECT_TRUE(r.scale);
    EXPECT_EQ(r.scaleFactor, 0.3);
    EXPECT_EQ(r.dstWidth, 4000);
    EXPECT_EQ(r.dstHeight, -7);
    EXPECT_EQ(r.outputFormat, 2);
    EXPECT_EQ(r.outputColorSpace, 2);
    EXPECT_EQ(r.canvasClip, 1);
    EXPECT_TRUE(r.crop);
    EXPECT_EQ(r.x, 11);
    EXPECT_EQ(r.height, 1400);
    EXPECT_TRUE(r.contrastEnabled);
    EXPECT_EQ(r.contrast, -0.25f);
    EXPECT_EQ(r.brightness, 0.3f); // float -> double text -> float is exact
    EXPECT_EQ(r.exposure, -3.5f);
    EXPECT_EQ(r.gain, 7.5f);
    EXPECT_EQ(r.blackLevelBlue, 0.3f);
    EXPECT_EQ(r.midtoneLevelRed, -0.5f);
    EXPECT_EQ(r.whiteLevelBlue, 0.7f);
    EXPECT_EQ(r.blackLevelTargetGreen, 0.02f);
    EXPECT_EQ(r.whiteLevelTargetRed, 0.97f);
    EXPECT_TRUE(r.colorBalanceShadowEnabled);
    EXPECT_EQ(r.colorBalanceShadowRed, 1.5f);
    EXPECT_EQ(r.colorBalanceMidtoneBlue, 1.4f);
    EXPECT_EQ(r.colorBalanceHighlightGreen, 1.1f);
    EXPECT_EQ(r.sharpeningRadius, 1.75f);
    EXPECT_EQ(r.haloSuppressionAmount, 0.4f);
    EXPECT_TRUE(r.noiseReductionEnabled);
    EXPECT_FALSE(r.noiseReductionSinglePixelEnabled);
    EXPECT_EQ(r.colorNoiseReductionAmount, 0.45f);
    EXPECT_EQ(r.clarityMethod, 2);
    EXPECT_EQ(r.clarityFactor, -0.6f);
    EXPECT_EQ(r.highlightRecovery, 0.65f);
    ExpectCurve(r.redCurveCount, r.redCurve, {0.0, 0.1, 1.0, 0.9});
    ExpectCurve(r.greenCurveCount, r.greenCurve, {0.0, 0.0, 0.5, 0.6, 1.0, 1.0});
    ExpectCurve(r.blueCurveCount, r.blueCurve, {0.25, 0.75, 0.125});
    ExpectCurve(r.lumaCurveCount, r.lumaCurve, {0.2, 0.3});
    ExpectCurve(r.rgbCurveCount, r.rgbCurve, {0.0, 0.05, 0.5, 0.55, 0.95, 1.0});
    EXPECT_EQ(r.whiteBalanceGainBlue, 1.5f);
    EXPECT_EQ(r.whiteBalanceMode, 4);
    EXPECT_TRUE(r.geometricCorrectionEnabled);
    const auto& g = r.geometricCorrection;
    EXPECT_EQ(g.xp, 0.01);
    EXPECT_EQ(g.yp, -0.02);
    EXPECT_EQ(g.k1, 1e-5);
    EXPECT_EQ(g.k3, 3e-12);
    EXPECT_EQ(g.p2, -5e-6);
    EXPECT_EQ(g.b2, -7e-5);
    EXPECT_EQ(g.c, 50.5);
    EXPECT_EQ(g.h, 0.0046);
    EXPECT_EQ(g.orientation, 90);
    EXPECT_TRUE(r.chromaticAberrationCorrectionEnabled);
    EXPECT_EQ(r.exposureWarningThresholdUnder, 0.05f);
    EXPECT_EQ(r.clipWarningCount, 3);
    EXPECT_EQ(r.dualExposureOutput, 2);
    EXPECT_EQ(r.orientation, 3);
    EXPECT_TRUE(r.polynomialTransformNormalized);
    EXPECT_EQ(r.polynomial_bx, -0.002f);
    EXPECT_EQ(r.polynomial_cy, 0.99f);
    // No member: new-recipe values whatever the saved recipe held.
    EXPECT_FALSE(r.noiseModelEnabled);
    // The expected values here are the ones a default-constructed recipe holds, because these
    // fields have no JSON member.
    EXPECT_EQ(r.noiseModelReadNoise, 5.0f);
    EXPECT_EQ(r.noiseModelSlope, 1.0f);
    EXPECT_FALSE(r.geometricCorrectionCompensationEnabled);
    EXPECT_EQ(r.geometricCompensationPressure, 0.0f);
    // k0 is the one calibration field absent from the geometricCorrection object, so it stays at
    // 1.0 however the saved recipe set it.
    EXPECT_EQ(g.k0, 1.0);
}

// A whole-string comparison, so adding, renaming or reordering a member, or changing indentation
// or number format, fails here.
TEST(ConvertConfigJson, NewRecipeIsWrittenExactly) {
    const std::string text = ConvertConfig().Serialize();
    EXPECT_EQ(text, kNewRecipeText);
}

// One curve point {0.25, 1.0} is stored as two doubles. The widened float texts below are the
// shortest doubles that equal 0.9f, 1.1f and 1.2f, not the decimal literals.
TEST(ConvertConfigJson, CurvesAreOneNumberPerLineAndFloatsWidened) {
    ConvertConfig config;
    config.SetRedCurve({{0.25, 1.0}});
    RecordOf(config).colorBalanceHighlightRed = 0.9f;
    RecordOf(config).colorBalanceHighlightGreen = 1.1f;
    RecordOf(config).colorBalanceHighlightBlue = 1.2f;
    RecordOf(config).geometricCorrection.k1 = 1e-300; // exponent form
    const std::string text = config.Serialize();
    // The surrounding newlines and spaces are part of the search, so the eight-space element
    // indent and the closing bracket at four spaces are checked too.
    EXPECT_NE(text.find("\n    \"redCurve\": [\n        0.25,\n        1.0\n    ],\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"colorBalanceHighlightRed\": 0.8999999761581421,"), std::string::npos);
    EXPECT_NE(text.find("\"colorBalanceHighlightGreen\": 1.100000023841858,"), std::string::npos);
    EXPECT_NE(text.find("\"colorBalanceHighlightBlue\": 1.2000000476837158,"), std::string::npos);
    EXPECT_NE(text.find("\n        \"k1\": 1e-300,\n"), std::string::npos);
}

// Checks that the text written from the fully set recipe loads back to the same values.
TEST(ConvertConfigJson, EveryFieldRoundTripsThroughText) {
    const ConvertConfig original = EveryFieldSet();
    const std::string text = original.Serialize();
    const ConvertConfig loaded = ConvertConfig::Deserialize(text);
    ExpectEveryFieldSet(loaded);
    // Re-serializing the loaded recipe must give identical text, which covers the fields
    // ExpectEveryFieldSet leaves out.
    EXPECT_EQ(loaded.Serialize(), text);
}

TEST(ConvertConfigJson, EveryFieldRoundTripsThroughFile) {
    ostrel_test::TempDir dir;
    const std::string path = dir.File("recipe.json");
    WriteTextFile(path, std::string(20000, 'x')); // longer than the recipe: must be replaced, not overwritten
    const ConvertConfig original = EveryFieldSet();
    original.SaveToFile(path.c_str());
    // The file holds exactly the Serialize text plus one trailing newline, with nothing left over
    // from the 20000-byte filler.
    EXPECT_EQ(ReadTextFile(path), original.Serialize() + "\n");
    const ConvertConfig loaded = ConvertConfig::LoadFromFile(path.c_str());
    ExpectEveryFieldSet(loaded);
}

// Fields with no JSON member are set away from their new-recipe values; after a text round trip
// they must come back at the new-recipe values checked at the end of ExpectEveryFieldSet.
TEST(ConvertConfigJson, FieldsWithoutMembersTakeNewRecipeValues) {
    ConvertConfig config = EveryFieldSet();
    Record& r = RecordOf(config);
    r.noiseModelEnabled = true;
    r.noiseModelReadNoise = 9.0f;
    r.noiseModelSlope = 3.0f;
    r.geometricCorrectionCompensationEnabled = true;
    r.geometricCompensationPressure = 1013.0f;
    r.geometricCorrection.k0 = 0.5;
    ExpectEveryFieldSet(ConvertConfig::Deserialize(config.Serialize()));
}

TEST(ConvertConfigJson, AbsentMembersTakeTheirMissingValues) {
    // The smallest accepted document: modelVersion alone, so every other member takes its absent
    // value.
    const ConvertConfig loaded = ConvertConfig::Deserialize(R"({"modelVersion": 1})");
    // A new recipe but for the twelve members whose absent value differs.
    ConvertConfig expected;
    Record& e = RecordOf(expected);
    e.outputFormat = 0;
    e.noiseReductionSinglePixelEnabled = true;
    e.sharpeningRadius = 0.0f;
    e.colorBalanceShadowRed = e.colorBalanceShadowGreen = e.colorBalanceShadowBlue = 0.0f;
    e.colorBalanceMidtoneRed = e.colorBalanceMidtoneGreen = e.colorBalanceMidtoneBlue = 0.0f;
    e.colorBalanceHighlightRed = e.colorBalanceHighlightGreen = e.colorBalanceHighlightBlue = 0.0f;
    // Comparing serialized text checks every keyed field at once, instead of listing the remaining
    // fields.
    EXPECT_EQ(loaded.Serialize(), expected.Serialize());
    EXPECT_EQ(loaded.GetOutputFormat(), Nv::Ostrel::BitmapFormat(0));
    // h is -1.0 both when absent and in a new recipe, so it is not among the twelve.
    EXPECT_EQ(RecordOf(loaded).geometricCorrection.h, -1.0);
    // An absent curve leaves a null array, not an allocated empty one.
    EXPECT_EQ(RecordOf(loaded).redCurve, nullptr);
}

TEST(ConvertConfigJson, MembersAreReadIndependently) {
    // One member given, its neighbours absent; enabled flags are taken as
    // written even when the value says otherwise.
    const ConvertConfig loaded = ConvertConfig::Deserialize(
        R"({"modelVersion": 1, "contrastEnabled": true, "brightness": 0.5, "orientation": 1, "unknownKey": [1, 2]})");
    // contrast stays 0 although its flag is true, brightness is set without its flag, and
    // unknownKey is skipped without error.
    const Record& r = RecordOf(loaded);
    EXPECT_TRUE(r.contrastEnabled);
    EXPECT_EQ(r.contrast, 0.0f);
    EXPECT_FALSE(r.brightnessEnabled);
    EXPECT_EQ(r.brightness, 0.5f);
    EXPECT_EQ(r.orientation, 1);
}

// The member pointer lets one loop write a different JSON member and read a different float field
// for each case.
struct ClampCase {
    const char* member;
    const char* value;
    float Record::*field;
    float expected;
};

TEST(ConvertConfigJson, ToneAndLevelValuesAreClampedOthersNot) {
    // Clamped members are pinned to their published range on reading, so {"exposure": 9} loads as
    // 4.0, ExposureRange's maximum.
    const ClampCase cases[] = {
        {"exposure", "9", &Record::exposure, 4.0f},
        {"exposure", "-7.5", &Record::exposure, -4.0f},
        {"contrast", "-3", &Record::contrast, -1.0f},
        {"brightness", "1e30", &Record::brightness, 1.0f},
        {"saturation", "1e300", &Record::saturation, 1.0f}, // beyond float, still clamped
        {"shadowRecovery", "7", &Record::shadowRecovery, 1.0f},
        {"highlightRecovery", "-1", &Record::highlightRecovery, 0.0f},
        {"blackLevelGreen", "-0.5", &Record::blackLevelGreen, 0.0f},
        {"whiteLevelRed", "2", &Record::whiteLevelRed, 1.0f},
        {"midtoneLevelBlue", "-5", &Record::midtoneLevelBlue, -1.0f},
        {"midtoneLevelRed", "0.5", &Record::midtoneLevelRed, 0.5f},
        // Not clamped on reading, whatever the setters would do.
        {"gain", "9", &Record::gain, 9.0f},
        {"sharpeningRadius", "50", &Record::sharpeningRadius, 50.0f},
        {"whiteLevelTargetRed", "3", &Record::whiteLevelTargetRed, 3.0f},
        {"clarityFactor", "-4", &Record::clarityFactor, -4.0f},
        {"whiteBalanceGainRed", "12", &Record::whiteBalanceGainRed, 12.0f},
        {"gain", "true", &Record::gain, 1.0f}, // a boolean reads as 0 or 1
        {"gain", "false", &Record::gain, 0.0f},
    };
    for (const auto& c : cases) {
        // Each document holds modelVersion and the one member under test, so nothing else affects
        // the value read.
        const std::string text = std::string(R"({"modelVersion": 1, ")") + c.member + "\": " + c.value + "}";
        const ConvertConfig loaded = ConvertConfig::Deserialize(text);
        EXPECT_EQ(RecordOf(loaded).*c.field, c.expected) << text;
    }
}

struct IntCase {
    const char* json;
    int32_t Record::*field;
    int32_t expected;
};

TEST(ConvertConfigJson, IntegerMembersCutFractionsAndTakeBooleans) {
    // Fractions are cut toward zero (12.9 to 12, -3.7 to -3), true reads as 1, 1e2 as 100, and
    // both int32 limits are accepted. The minimum is written as -2147483647 - 1 because the
    // literal 2147483648 does not fit in int.
    const IntCase cases[] = {
        {R"("dstWidth": 12.9)", &Record::dstWidth, 12},
        {R"("dstHeight": -3.7)", &Record::dstHeight, -3},
        {R"("clipWarningCount": true)", &Record::clipWarningCount, 1},
        {R"("x": 2147483647)", &Record::x, 2147483647},
        {R"("y": -2147483648)", &Record::y, -2147483647 - 1},
        {R"("canvasClip": 1e2)", &Record::canvasClip, 100},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"modelVersion": 1, )") + c.json + "}";
        EXPECT_EQ(RecordOf(ConvertConfig::Deserialize(text)).*c.field, c.expected) << text;
    }
}

// Each element is clamped on its own into 0..1, giving [1.0, 0.0, 0.25]. The record keeps all
// three doubles, but GetRedCurve pairs them into one point, (1.0, 0.0), and drops the unpaired
// 0.25.
TEST(ConvertConfigJson, CurveElementsAreClampedAndOddCountsKept) {
    const ConvertConfig loaded =
        ConvertConfig::Deserialize(R"({"modelVersion": 1, "redCurve": [1.5, -0.5, 0.25], "lumaCurve": []})");
    const Record& r = RecordOf(loaded);
    ExpectCurve(r.redCurveCount, r.redCurve, {1.0, 0.0, 0.25});
    const auto points = loaded.GetRedCurve();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 1.0);
    EXPECT_EQ(points[0].y, 0.0);
    EXPECT_EQ(r.lumaCurveCount, 0u);
    // An empty array is stored like an absent curve: a count of 0 and a null pointer.
    EXPECT_EQ(r.lumaCurve, nullptr);
}

TEST(ConvertConfigJson, LongCurveIsReadWhole) {
    std::string text = R"({"modelVersion": 1, "rgbCurve": [)";
    // 200000 elements, far more than any fixed buffer would hold; checking the last one shows
    // nothing was cut off.
    const int n = 200000;
    for (int i = 0; i < n; ++i) text += (i ? ",0.5" : "0.5");
    text += "]}";
    const ConvertConfig loaded = ConvertConfig::Deserialize(text);
    const Record& r = RecordOf(loaded);
    ASSERT_EQ(r.rgbCurveCount, uint64_t(n));
    EXPECT_EQ(r.rgbCurve[n - 1], 0.5);
}

TEST(ConvertConfigJson, DeeplyNestedInputNeitherCrashesNorMatters) {
    const int depth = 100000;
    // 100000 levels of brackets: skipped when under an unknown member, since contrast is still
    // read, and refused with a recipe error when given as a curve.
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    // Ignored as an unknown member, refused as a curve.
    EXPECT_EQ(ConvertConfig::Deserialize(R"({"modelVersion": 1, "contrast": 0.25, "extra": )" + nested + "}")
                  .GetContrast(),
              0.25f);
    RecipeError([&] { ConvertConfig::Deserialize(R"({"modelVersion": 1, "redCurve": )" + nested + "}"); });
}

TEST(ConvertConfigJson, GeometricCorrectionOrientationIsOptional) {
    // The calibration values are integers in the text and are read as doubles. Omitting
    // orientation gives 0, and k0 keeps 1.0 because it has no key.
    const ConvertConfig loaded = ConvertConfig::Deserialize(R"({"modelVersion": 1, "geometricCorrection": {
        "b1": 1, "b2": 2, "c": 3, "h": 4, "k1": 5, "k2": 6, "k3": 7, "p1": 8, "p2": 9, "xp": 10, "yp": 11}})");
    const auto& g = RecordOf(loaded).geometricCorrection;
    EXPECT_EQ(g.orientation, 0);
    EXPECT_EQ(g.k0, 1.0);
    EXPECT_EQ(g.b1, 1.0);
    EXPECT_EQ(g.h, 4.0);
    EXPECT_EQ(g.yp, 11.0);
}

// text is a std::string so a case can hold embedded NUL bytes, which a const char* would cut
// short.
struct BadDocument {
    const char* name;
    std::string text;
    const char* mentions; // a part of the description that names the fault
};

// Every calibration key except h; paired with the previous test, it shows h is required while
// orientation is optional.
const char kGeometricWithoutH[] =
    R"({"modelVersion": 1, "geometricCorrection": {"b1": 0, "b2": 0, "c": 0, "k1": 0, "k2": 0, "k3": 0,
        "p1": 0, "p2": 0, "xp": 0, "yp": 0}})";

TEST(ConvertConfigJson, BadDocumentsFailWithParsingError) {
    // The explicit lengths 20 and 23 keep the NUL and what follows it: the object text is 19
    // characters. Flags refuse the number 1, though numeric members take booleans, and gain
    // refuses 1e39, which is beyond float, while the clamped saturation takes 1e300.
    const BadDocument cases[] = {
        {"empty text", "", "parse"},
        {"syntax error", R"({"modelVersion": 1,})", "parse"},
        {"trailing text", R"({"modelVersion": 1} {})", "parse"},
        {"NUL byte after the value", std::string("{\"modelVersion\": 1}\0", 20), "NUL"},
        {"NUL byte and text after the value", std::string("{\"modelVersion\": 1} \0{}", 23), "NUL"},
        {"not an object", "[1, 2]", "object"},
        {"no modelVersion", R"({"contrast": 0.5})", "modelVersion"},
        {"modelVersion text", R"({"modelVersion": "1"})", "modelVersion"},
        {"other modelVersion", R"({"modelVersion": 2, "contrast": 0.5})", "modelVersion"},
        {"number for a flag", R"({"modelVersion": 1, "crop": 1})", "crop"},
        {"text for a number", R"({"modelVersion": 1, "contrast": "0.5"})", "contrast"},
        {"null member", R"({"modelVersion": 1, "gain": null})", "gain"},
        {"object for an integer", R"({"modelVersion": 1, "x": {}})", "'x'"},
        {"curve not an array", R"({"modelVersion": 1, "redCurve": 0.5})", "redCurve"},
        {"curve of texts", R"({"modelVersion": 1, "blueCurve": [0.5, "a"]})", "blueCurve"},
        {"curve of arrays", R"({"modelVersion": 1, "rgbCurve": [[0.5]]})", "rgbCurve"},
        {"calibration not an object", R"({"modelVersion": 1, "geometricCorrection": [1]})", "geometric"},
        {"calibration without h", kGeometricWithoutH, "'h'"},
        {"integer beyond int32", R"({"modelVersion": 1, "dstWidth": 3000000000})", "dstWidth"},
        {"negative beyond int32", R"({"modelVersion": 1, "x": -2147483649})", "'x'"},
        {"huge fraction for an integer", R"({"modelVersion": 1, "orientation": 1e300})", "orientation"},
        {"number beyond float", R"({"modelVersion": 1, "gain": 1e39})", "gain"},
        {"number beyond double", R"({"modelVersion": 1, "polynomial_ax": 1e400})", "1e400"},
    };
    for (const auto& c : cases) {
        // Every bad document must fail with the parsing prefix and a message naming the fault,
        // such as the member or the offending number text.
        const std::string message = RecipeError([&] { ConvertConfig::Deserialize(c.text); });
        EXPECT_TRUE(StartsWith(message, "JSON Parsing Error: ")) << c.name << ": " << message;
        EXPECT_NE(message.find(c.mentions), std::string::npos) << c.name << ": " << message;
    }
}

TEST(ConvertConfigJson, OnlyWhiteSpaceMayFollowTheRecipeText) {
    const std::string recipe = R"({"modelVersion": 1, "contrast": 0.5})";
    // Spaces, tabs, carriage returns and newlines after the object are accepted.
    EXPECT_EQ(ConvertConfig::Deserialize(recipe + " \t\r\n").GetContrast(), 0.5f);
    // A NUL byte is refused wherever it appears after the object, even among newlines; the
    // explicit lengths keep the bytes after the NUL.
    for (const std::string& after : {std::string(1, '\0'), std::string("\n\0\n", 3), std::string("\0x", 2)}) {
        const std::string message = RecipeError([&] { ConvertConfig::Deserialize(recipe + after); });
        EXPECT_TRUE(StartsWith(message, "JSON Parsing Error: ")) << message;
    }
}

// Unlike Deserialize, LoadFromFile accepts text after the recipe object. The same text is then
// refused when passed to Deserialize.
TEST(ConvertConfigJson, FileMayHoldTextAfterTheRecipe) {
    ostrel_test::TempDir dir;
    const std::string path = dir.File("trailing.json");
    const std::string text = R"({"modelVersion": 1, "contrast": 0.5} and more)";
    WriteTextFile(path, text);
    EXPECT_EQ(ConvertConfig::LoadFromFile(path.c_str()).GetContrast(), 0.5f);
    // The result is discarded; RecipeError only needs the call to throw with the recipe code.
    RecipeError([&] { ConvertConfig::Deserialize(text); });
}

TEST(ConvertConfigJson, UnreadableFilesFail) {
    ostrel_test::TempDir dir;
    const std::string missing = dir.File("missing.json");
    // A nonexistent file and a directory both give this exact message, which ends with the path as
    // given.
    EXPECT_EQ(RecipeError([&] { ConvertConfig::LoadFromFile(missing.c_str()); }),
              "JSON Parsing Error: Cannot read file at " + missing);
    const std::string folder = dir.Path().string();
    EXPECT_EQ(RecipeError([&] { ConvertConfig::LoadFromFile(folder.c_str()); }),
              "JSON Parsing Error: Cannot read file at " + folder);
    const std::string empty = dir.File("empty.json");
    WriteTextFile(empty, "");
    // An empty file is read but fails as a parse error, not as an unreadable file.
    EXPECT_TRUE(StartsWith(RecipeError([&] { ConvertConfig::LoadFromFile(empty.c_str()); }), "JSON Parsing Error: "));
    const std::string wrongType = dir.File("wrong.json");
    WriteTextFile(wrongType, R"({"modelVersion": 1, "crop": "yes"})");
    const std::string message = RecipeError([&] { ConvertConfig::LoadFromFile(wrongType.c_str()); });
    EXPECT_NE(message.find("crop"), std::string::npos) << message;
    // A null path is refused with the parsing prefix instead of being dereferenced.
    EXPECT_TRUE(StartsWith(RecipeError([] { ConvertConfig::LoadFromFile(nullptr); }), "JSON Parsing Error: "));
}

TEST(ConvertConfigJson, UnwritableFilesFail) {
    ostrel_test::TempDir dir;
    const std::string noFolder = dir.File("absent/recipe.json");
    // The parent folder does not exist, so the file cannot be created.
    EXPECT_EQ(RecipeError([&] { ConvertConfig().SaveToFile(noFolder.c_str()); }),
              "JSON Save Error: Cannot write file at " + noFolder);
    const std::string folder = dir.Path().string();
    EXPECT_EQ(RecipeError([&] { ConvertConfig().SaveToFile(folder.c_str()); }),
              "JSON Save Error: Cannot write file at " + folder);
    // A device that takes no data: the open works, the flush fails.
    if (std::ifstream("/dev/full").good()) {
        EXPECT_EQ(RecipeError([] { ConvertConfig().SaveToFile("/dev/full"); }),
                  "JSON Save Error: Cannot write file at /dev/full");
    }
    // A null path is refused with the save prefix.
    EXPECT_TRUE(StartsWith(RecipeError([] { ConvertConfig().SaveToFile(nullptr); }), "JSON Save Error: "));
}

// JSON has no NaN or infinity. Each spoiled value must make Serialize and SaveToFile throw, and
// the message names the member: a dotted path inside geometricCorrection, and the curve name for a
// curve element.
TEST(ConvertConfigJson, NonFiniteValuesAreRefusedNotWrittenAsNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* member;
        std::function<void(Record&)> spoil;
    };
    const Case cases[] = {
        {"gain", [&](Record& r) { r.gain = float(nan); }},
        {"scaleFactor", [&](Record& r) { r.scaleFactor = -inf; }},
        {"geometricCorrection.c", [&](Record& r) { r.geometricCorrection.c = inf; }},
        {"greenCurve", [&](Record& r) { SetCurve(r.greenCurveCount, r.greenCurve, {0.0, nan}); }},
    };
    ostrel_test::TempDir dir;
    const std::string path = dir.File("kept.json");
    for (const auto& c : cases) {
        ConvertConfig config;
        // Each case starts from a new recipe, so only the one spoiled field can cause the error.
        c.spoil(RecordOf(config));
        const std::string expected = std::string("JSON Save Error: member '") + c.member + "' is not a finite number";
        EXPECT_EQ(RecipeError([&] { config.Serialize(); }), expected);
        // The file is reset to known text before each case, so the check below shows that a
        // refused save leaves an existing file unchanged.
        WriteTextFile(path, "previous");
        EXPECT_EQ(RecipeError([&] { config.SaveToFile(path.c_str()); }), expected);
        EXPECT_EQ(ReadTextFile(path), "previous") << "a refused recipe leaves the file alone";
    }
}

} // namespace
