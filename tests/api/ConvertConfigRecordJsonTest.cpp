// The core records' own JSON members: a recipe written with toJSON and read
// with fromJSON into a fresh record equals the original, another model
// version reads nothing, the calibration object round-trips without k0, and
// nlohmann's conversion hooks go through the same members.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/CalibrationRecordCheck.h"
#include "api/ConvertConfigJson.h"
#include "api/ConvertConfigRecord.h"

namespace {

using nlohmann::json;
using Nv::OstrelC::ConvertConfig;
using Nv::OstrelC::GeometricCorrection;

// Frees whatever array the field already holds before allocating one of values.size() doubles, so
// a field can be set more than once. ASSERT_NE returns from this helper on a null allocation, and
// the count is written only after the copy has filled the array.
void SetCurve(uint64_t& count, double*& array, const std::vector<double>& values) {
    Nv::OstrelC::ReleaseCurveArray(array);
    array = Nv::OstrelC::AllocateCurveArray(values.size());
    ASSERT_NE(array, nullptr);
    std::memcpy(array, values.data(), values.size() * sizeof(double));
    count = values.size();
}

// Gives each of the twelve members in the JSON form a distinct non-zero value, with orientation
// 270. k0 is left at the type's own default, which is what a read from JSON is expected to
// restore.
GeometricCorrection Calibration() {
    GeometricCorrection g;
    g.xp = 0.125;
    g.yp = -0.5;
    g.k1 = 2e-5;
    g.k2 = -3e-9;
    g.k3 = 4e-13;
    g.p1 = 1e-6;
    g.p2 = -2e-6;
    g.b1 = 3e-5;
    g.b2 = -4e-5;
    g.c = 50.25;
    g.h = 0.0046;
    g.orientation = 270;
    return g;
}

// A recipe with values away from the defaults in every kind of field.
void FillRecipe(ConvertConfig& r) {
    r.scale = true;
    r.scaleFactor = 0.375;
    r.dstWidth = 640;
    r.outputFormat = 2;
    r.outputColorSpace = 2;
    r.canvasClip = 1;
    r.crop = true;
    r.x = 10;
    r.y = 20;
    r.width = 300;
    r.height = 200;
    r.contrastEnabled = true;
    r.contrast = -0.25f;
    r.exposureEnabled = true;
    r.exposure = 1.5f;
    r.gainEnabled = true;
    r.gain = 2.75f;
    r.whiteLevelEnabled = true;
    r.whiteLevelGreen = 0.875f;
    r.colorBalanceMidtoneEnabled = true;
    r.colorBalanceMidtoneBlue = 1.125f;
    r.sharpeningEnabled = true;
    r.sharpeningRadius = 1.5f;
    r.noiseReductionSinglePixelEnabled = true;
    r.clarityEnabled = true;
    r.clarityMethod = 2;
    r.clarityFactor = 0.5f;
    // The red curve gets four doubles and the RGB curve two; the green curve is left unset so the
    // read side can check that an absent curve stays empty.
    SetCurve(r.redCurveCount, r.redCurve, {0.0, 0.125, 1.0, 0.875});
    SetCurve(r.rgbCurveCount, r.rgbCurve, {0.25, 0.5});
    r.whiteBalanceMode = 0;
    r.whiteBalanceGainEnabled = true;
    r.whiteBalanceGainRed = 2.0f;
    r.geometricCorrectionEnabled = true;
    r.geometricCorrection = Calibration();
    r.clipWarningCount = 5;
    r.dualExposureOutput = 3;
    r.orientation = 1;
    r.polynomialTransformEnabled = true;
    r.polynomial_ay = -0.0625f;
}

// k0 is not part of the JSON form: it reads back as 1.0, Calibration()'s own.
void ExpectCalibration(const GeometricCorrection& g) { ostrel_test::ExpectSameCalibration(g, Calibration()); }

TEST(ConvertConfigRecordJson, WrittenWithToJsonAndReadWithFromJsonEqualsTheOriginal) {
    ConvertConfig original;
    FillRecipe(original);
    json written;
    written = json::array({1, 2}); // replaced whole
    original.toJSON(written);
    ASSERT_TRUE(written.is_object());
    // toJSON stamps model version 1 into the object, and fromJSON checks that member, as the next
    // test shows.
    EXPECT_EQ(written.at("modelVersion"), 1);

    // The record is default-constructed, so every value checked below can only have come from the
    // JSON.
    ConvertConfig read;
    ASSERT_TRUE(read.fromJSON(written));
    EXPECT_TRUE(read.scale);
    EXPECT_EQ(read.scaleFactor, 0.375);
    EXPECT_EQ(read.dstWidth, 640);
    EXPECT_EQ(read.outputFormat, 2);
    EXPECT_EQ(read.outputColorSpace, 2);
    EXPECT_EQ(read.canvasClip, 1);
    EXPECT_TRUE(read.crop);
    EXPECT_EQ(read.height, 200);
    EXPECT_TRUE(read.contrastEnabled);
    EXPECT_EQ(read.contrast, -0.25f);
    EXPECT_EQ(read.exposure, 1.5f);
    EXPECT_EQ(read.gain, 2.75f);
    EXPECT_EQ(read.whiteLevelGreen, 0.875f);
    EXPECT_EQ(read.colorBalanceMidtoneBlue, 1.125f);
    EXPECT_EQ(read.sharpeningRadius, 1.5f);
    EXPECT_TRUE(read.noiseReductionSinglePixelEnabled);
    EXPECT_EQ(read.clarityMethod, 2);
    EXPECT_EQ(read.clarityFactor, 0.5f);
    ASSERT_EQ(read.redCurveCount, 4u);
    EXPECT_EQ(std::vector<double>(read.redCurve, read.redCurve + 4), (std::vector<double>{0.0, 0.125, 1.0, 0.875}));
    ASSERT_EQ(read.rgbCurveCount, 2u);
    EXPECT_EQ(read.rgbCurve[1], 0.5);
    // The green curve was never written, so after the read it has no elements and no array.
    EXPECT_EQ(read.greenCurveCount, 0u);
    EXPECT_EQ(read.greenCurve, nullptr);
    EXPECT_EQ(read.whiteBalanceMode, 0);
    EXPECT_EQ(read.whiteBalanceGainRed, 2.0f);
    ExpectCalibration(read.geometricCorrection);
    EXPECT_EQ(read.clipWarningCount, 5);
    EXPECT_EQ(read.dualExposureOutput, 3);
    EXPECT_EQ(read.orientation, 1);
    EXPECT_EQ(read.polynomial_ay, -0.0625f);
    // Nothing keyed was lost: the read record writes the same object.
    json again;
    read.toJSON(again);
    EXPECT_EQ(again, written);
}

// The record starts with values away from its defaults, so a rejected read can be seen to leave
// every field as it was, not just to return false.
TEST(ConvertConfigRecordJson, AnotherModelVersionReadsNothing) {
    ConvertConfig record;
    record.contrast = 0.25f;
    record.outputFormat = 2;
    const json version2 = {{"modelVersion", 2}, {"contrast", 0.5}, {"outputFormat", 1}};
    EXPECT_FALSE(record.fromJSON(version2));
    EXPECT_EQ(record.contrast, 0.25f);
    EXPECT_EQ(record.outputFormat, 2);
}

TEST(ConvertConfigRecordJson, CalibrationObjectHasTwelveMembersAndNoK0) {
    GeometricCorrection g = Calibration();
    g.k0 = 0.5;
    json j;
    g.toJSON(j);
    // The twelve members are xp, yp, k1, k2, k3, p1, p2, b1, b2, c, h and orientation; k0, set to
    // 0.5 here, is not written.
    EXPECT_EQ(j.size(), 12u);
    EXPECT_FALSE(j.contains("k0"));
    EXPECT_EQ(j.at("orientation"), 270);
    EXPECT_EQ(j.at("c").get<double>(), 50.25);

    GeometricCorrection read;
    // Presetting 7.0 shows that the read resets k0 rather than keeping the record's earlier value.
    read.k0 = 7.0;
    EXPECT_TRUE(read.fromJSON(j));
    ExpectCalibration(read); // k0 back to 1.0

    // read still holds orientation 270 from the previous read, so getting 0 shows that an absent
    // member resets the field instead of leaving it.
    j.erase("orientation");
    EXPECT_TRUE(read.fromJSON(j));
    EXPECT_EQ(read.orientation, 0);
}

TEST(ConvertConfigRecordJson, ConversionHooksUseTheMembers) {
    ConvertConfig original;
    FillRecipe(original);
    // Initialising a json from the record goes through the to_json hook, which must produce the
    // same object as calling toJSON directly.
    const json viaHook = original;
    json viaMember;
    original.toJSON(viaMember);
    EXPECT_EQ(viaHook, viaMember);
    ConvertConfig read;
    // get_to fills an existing record through the from_json hook.
    viaHook.get_to(read);
    EXPECT_EQ(read.contrast, -0.25f);
    ExpectCalibration(read.geometricCorrection);

    const json calibration = Calibration();
    EXPECT_EQ(calibration, viaMember.at("geometricCorrection"));
    ExpectCalibration(calibration.get<GeometricCorrection>());
    // A member read with a default: the default when absent, otherwise a
    // fresh record read from it.
    GeometricCorrection fallback;
    fallback.c = 99.0;
    // json::value returns the given default when the key is missing, so the fallback's c of 99.0
    // comes back untouched.
    EXPECT_EQ(json::object().value("geometricCorrection", fallback).c, 99.0);
    ExpectCalibration(viaMember.value("geometricCorrection", fallback));
}

} // namespace
