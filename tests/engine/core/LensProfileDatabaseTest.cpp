// The lens-profile database: the compiled-in profiles and their lens names,
// curve and profile reading from JSON fixtures, the loader's refusals, keys
// and lookups, and the nearest-aperture pick worked by hand.
#include "engine/core/LensProfile.h"
#include "engine/core/LensProfileData.h"
#include "engine/core/LensProfileDatabase.h"
#include "engine/core/LensProfileJson.h"
#include "engine/sensor/LensTable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Nv::IC;
using Nv::OstrelC::fromJson;
using Nv::OstrelC::LoadLensProfiles;
using nlohmann::json;

namespace {

// Builds a fresh database by inserting every profile the loader passes to the callback; a loader
// exception is not caught here and fails the calling test.
CLensDatabase LoadInto(std::string_view text) {
    CLensDatabase database;
    LoadLensProfiles(text, [&database](const CLensProfile& p) { database.InsertLensProfile(p); });
    return database;
}

// Only the loader's own message tells a corrupt text from other failures.
void ExpectCorrupted(std::string_view text, int* added = nullptr) {
    try {
        // The counter shows how many profiles were delivered before the loader threw; a null
        // pointer means the caller does not care.
        LoadLensProfiles(text, [added](const CLensProfile&) {
            if (added) ++*added;
        });
        // Reached only when loading returned normally, which is a failure for every text given
        // here.
        ADD_FAILURE() << "no exception for " << text;
    } catch (const std::runtime_error& e) {
        // Only std::runtime_error is caught, so any other exception type escapes and fails the
        // test.
        EXPECT_STREQ(e.what(), "The lens database is corrupted");
    }
}

// A curve with only its aperture set is enough for the nearest-aperture pick, which looks at the
// aperture alone.
CLensLightFalloffCurve FalloffAt(float aperture) {
    CLensLightFalloffCurve c;
    c.SetAperture(aperture);
    return c;
}

// Same as FalloffAt, for chromatic-aberration curves.
CLensChromaticAberrationCurve AberrationAt(float aperture) {
    CLensChromaticAberrationCurve c;
    c.SetAperture(aperture);
    return c;
}

// ---- The compiled-in profiles ------------------------------------------------

TEST(CompiledInLensProfiles, FiveOfSevenProfilesAreUsable) {
    // The compiled-in text holds seven entries (checked below), but only five survive loading.
    const CLensDatabase database = LoadInto(gLensProfiles);
    EXPECT_EQ(database.GetProfileCount(), 5u);
    // One row per usable lens: make id, model id, then the expected number of falloff and
    // chromatic-aberration curves.
    const struct {
        uint32_t make, model;
        std::size_t falloff, aberration;
    } expected[] = {{3, 108, 5, 2}, {3, 104, 1, 2}, {3, 115, 3, 1}, {21, 50, 4, 1}, {3, 124, 2, 2}};
    for (const auto& e : expected) {
        const CLensProfile* p = nullptr;
        // ASSERT rather than EXPECT, because p stays null after a miss and the checks below would
        // dereference it.
        ASSERT_TRUE(database.GetLensProfile(e.make, e.model, &p)) << e.make << "," << e.model;
        EXPECT_EQ(p->GetMakeID(), e.make);
        EXPECT_EQ(p->GetModelID(), e.model);
        EXPECT_EQ(p->GetLensLightFalloffCurves().size(), e.falloff);
        EXPECT_EQ(p->GetLensChromaticAberrationCurveList().size(), e.aberration);
    }
    // Falloff curves but no chromatic-aberration curves: skipped.
    const CLensProfile* p = nullptr;
    // This entry is dropped by the loader because it lacks the required chromatic-aberration
    // member.
    EXPECT_FALSE(database.GetLensProfile(33, 100, &p));
}

TEST(CompiledInLensProfiles, NamesComeFromTheLensTable) {
    // The raw text is parsed directly rather than loaded, so the two entries the loader drops are
    // checked too.
    const json profiles = json::parse(gLensProfiles);
    ASSERT_TRUE(profiles.is_array());
    EXPECT_EQ(profiles.size(), 7u);
    for (const json& p : profiles) {
        const std::string name = p.at("fullName").get<std::string>();
        // Every full name must be found in the lens table, neither unknown (none) nor marked
        // unlisted.
        const uint32_t group = LensGroupOf(name);
        EXPECT_NE(group, kLensGroupNone) << name;
        EXPECT_NE(group, kLensGroupUnlisted) << name;
        // The detection text names the same lens, and its ids are the profile's.
        const std::string detect = p.at("fileDetectID").at("#text").get<std::string>();
        // The detection text must contain the name wrapped as S[name].
        EXPECT_NE(detect.find("S[" + name + "]"), std::string::npos) << detect;
        // rfind(x, 0) == 0 is a starts-with test; only entries with a makeID and a detection text
        // starting with "N[" are checked.
        if (p.contains("makeID") && detect.rfind("N[", 0) == 0) {
            // For make 3, model 108 this builds "N[3,108]", which must open the detection text.
            const std::string ids = "N[" + std::to_string(p.at("makeID").get<unsigned>()) + "," +
                                    std::to_string(p.at("modelID").get<unsigned>()) + "]";
            EXPECT_EQ(detect.rfind(ids, 0), 0u) << detect;
        }
    }
}

TEST(CompiledInLensProfiles, CurvesPickedForAShot) {
    CLensDatabase database = LoadInto(gLensProfiles);
    CLensProfile* p = nullptr;
    ASSERT_TRUE(database.GetLensProfile(3, 108, &p));
    // Falloff measured at 2.8, 4, 5.6, 8, 11.
    const struct {
        float shot, picked;
    } falloff[] = {{6.0f, 5.6f}, {9.4f, 8.0f}, {9.6f, 11.0f}, {1.0f, 2.8f}, {22.0f, 11.0f}, {4.0f, 4.0f}};
    for (const auto& c : falloff) {
        const CLensLightFalloffCurve* curve = nullptr;
        // Focal length 80 and focus 0 are passed, but they do not affect the pick (see
        // ShotFocalLengthAndFocusTakeNoPart).
        ASSERT_TRUE(p->GetLightFalloffCorrectionCurve(c.shot, 80.0f, 0.0f, &curve)) << c.shot;
        EXPECT_EQ(curve->GetAperture(), c.picked) << c.shot;
    }
    // Chromatic aberration measured at 2.8 and 8: at 5.6 the distances are
    // 2.8 and 2.4.
    const CLensChromaticAberrationCurve* aberration = nullptr;
    ASSERT_TRUE(p->GetLensChromaticAberrationCurves(5.6f, 80.0f, 0.0f, &aberration));
    EXPECT_EQ(aberration->GetAperture(), 8.0f);
    // The chosen curve's red and blue shift lists each hold four points.
    EXPECT_EQ(aberration->GetData().redShift.size(), 4u);
    EXPECT_EQ(aberration->GetData().blueShift.size(), 4u);
}

TEST(CompiledInLensProfiles, CurveValuesAsWritten) {
    CLensDatabase database = LoadInto(gLensProfiles);
    CLensProfile* p = nullptr;
    ASSERT_TRUE(database.GetLensProfile(3, 108, &p));
    // Index 1 is the second curve in file order, the one measured at aperture 4.
    const CLensLightFalloffCurve& f4 = p->GetLensLightFalloffCurves()[1];
    EXPECT_EQ(f4.GetAperture(), 4.0f);
    EXPECT_EQ(f4.GetFocalLength(), 80.0f);
    EXPECT_FLOAT_EQ(f4.GetFocusDistance(), 0.08f);  // 80 / (1080 - 80)
    ASSERT_EQ(f4.GetData().falloff.size(), 6u);
    EXPECT_EQ(f4.GetData().falloff[0].x, 0.0);
    EXPECT_EQ(f4.GetData().falloff[0].y, 0.0);
    EXPECT_EQ(f4.GetData().falloff[5].x, 34.0);
    // An exact double comparison works because the JSON text and the C++ literal both round to the
    // same nearest double.
    EXPECT_EQ(f4.GetData().falloff[5].y, -1.0483);
    EXPECT_EQ(p->GetLensLightFalloffCurves()[0].GetFocusDistance(), 0.0f);  // "INF"

    // The 45 mm lens gives its falloff as one object rather than an array.
    ASSERT_TRUE(database.GetLensProfile(3, 104, &p));
    ASSERT_EQ(p->GetLensLightFalloffCurves().size(), 1u);
    EXPECT_EQ(p->GetLensLightFalloffCurves()[0].GetAperture(), 5.6f);
    EXPECT_EQ(p->GetLensLightFalloffCurves()[0].GetFocusDistance(), 0.0f);  // no focus distance
}

// ---- Curves from JSON ---------------------------------------------------------

struct CurveCase {
    // Used as the gtest parameter name, so it must be unique and contain only letters, digits and
    // underscores.
    const char* name;
    const char* text;
    // The value fromJson is expected to return; when it is false, the four fields below are
    // ignored.
    bool accepted;
    // focusTerm is the value stored as the focus distance: focal / (distance - focal), or 0 when
    // the distance is absent or text.
    float aperture, focalLength, focusTerm;
    std::size_t points;
};

// Worked examples: Complete gives 80 / (1080 - 80) = 0.08, and NegativeFocusTermAsItStands gives
// 100 / (60 - 100) = -2.5, which is kept rather than rejected.
const CurveCase kFalloffCases[] = {
    {"Complete", R"({"@focalLength": 80, "@aperture": 4, "@focusDistance": 1080,
                     "falloff": [{"x": 0, "y": 0}, {"x": 10, "y": -0.5}]})",
     true, 4.0f, 80.0f, 0.08f, 2},
    {"NoApertureIsZero", R"({"@focalLength": 50, "falloff": [{"x": 0, "y": 0}]})", true, 0.0f, 50.0f, 0.0f, 1},
    {"NothingButPoints", R"({"falloff": []})", true, 0.0f, 0.0f, 0.0f, 0},
    {"TextFocusDistanceIsInfinity", R"({"@focalLength": 80, "@focusDistance": "INF", "falloff": []})", true, 0.0f,
     80.0f, 0.0f, 0},
    {"NegativeFocusTermAsItStands", R"({"@focalLength": 100, "@focusDistance": 60, "falloff": []})", true, 0.0f,
     100.0f, -2.5f, 0},
    {"PointsAsObjectMembers", R"({"falloff": {"a": {"x": 1, "y": -1}, "b": {"x": 2, "y": -2}}})", true, 0.0f, 0.0f,
     0.0f, 2},
    {"NullPointsAreNone", R"({"@aperture": 8, "falloff": null})", true, 8.0f, 0.0f, 0.0f, 0},
    // An object's member values are the points: a lone point object gives
    // two numbers, neither of them a point.
    {"LonePointObject", R"({"falloff": {"x": 3, "y": -0.1}})", false, 0, 0, 0, 0},
    {"PointsMissing", R"({"@aperture": 4})", false, 0, 0, 0, 0},
    {"NotAnObject", R"([{"falloff": []}])", false, 0, 0, 0, 0},
    {"ApertureIsText", R"({"@aperture": "f/4", "falloff": []})", false, 0, 0, 0, 0},
    {"ApertureIsBoolean", R"({"@aperture": true, "falloff": []})", false, 0, 0, 0, 0},
    {"ApertureBeyondFloat", R"({"@aperture": 1e300, "falloff": []})", false, 0, 0, 0, 0},
    {"FocusDistanceIsNull", R"({"@focusDistance": null, "falloff": []})", false, 0, 0, 0, 0},
    {"PointWithoutY", R"({"falloff": [{"x": 0, "y": 0}, {"x": 1}]})", false, 0, 0, 0, 0},
    {"PointCoordinateIsText", R"({"falloff": [{"x": "1", "y": 0}]})", false, 0, 0, 0, 0},
    {"PointIsANumber", R"({"falloff": [0.5]})", false, 0, 0, 0, 0},
    {"PointsAreANumber", R"({"falloff": 3})", false, 0, 0, 0, 0},
};

class FalloffCurveJson : public ::testing::TestWithParam<CurveCase> {};

TEST_P(FalloffCurveJson, ReadOrRefused) {
    const CurveCase& c = GetParam();
    // Starting from aperture 99 exposes any refusal that still wrote into the curve.
    CLensLightFalloffCurve curve = FalloffAt(99.0f);
    ASSERT_EQ(fromJson(json::parse(c.text), curve), c.accepted);
    if (!c.accepted) {
        EXPECT_EQ(curve.GetAperture(), 99.0f);  // a refused curve changes nothing
        return;
    }
    EXPECT_EQ(curve.GetAperture(), c.aperture);
    EXPECT_EQ(curve.GetFocalLength(), c.focalLength);
    // FLOAT_EQ because the focus term comes from a division, unlike the other fields, which are
    // copied.
    EXPECT_FLOAT_EQ(curve.GetFocusDistance(), c.focusTerm);
    EXPECT_EQ(curve.GetData().falloff.size(), c.points);
}

// The name generator turns each case's name field into the test name, so failures are reported as,
// for example, Cases/FalloffCurveJson.ReadOrRefused/Complete.
INSTANTIATE_TEST_SUITE_P(Cases, FalloffCurveJson, ::testing::ValuesIn(kFalloffCases),
                         [](const ::testing::TestParamInfo<CurveCase>& info) { return std::string(info.param.name); });

TEST(AberrationCurveJson, RedThenBlueBothRequired) {
    CLensChromaticAberrationCurve curve;
    ASSERT_TRUE(fromJson(json::parse(R"({"@aperture": 5.6, "@focalLength": 45,
        "redShift": [{"x": 0, "y": 0}, {"x": 30, "y": 0.001}], "blueShift": [{"x": 30, "y": -0.0008}]})"),
                         curve));
    // The 5.6 parsed as a double and narrowed to float equals the float literal 5.6f.
    EXPECT_EQ(curve.GetAperture(), 5.6f);
    ASSERT_EQ(curve.GetData().redShift.size(), 2u);
    EXPECT_EQ(curve.GetData().redShift[1].y, 0.001);
    ASSERT_EQ(curve.GetData().blueShift.size(), 1u);
    EXPECT_EQ(curve.GetData().blueShift[0].x, 30.0);
    EXPECT_EQ(curve.GetData().blueShift[0].y, -0.0008);

    // Refused in turn: red only, blue only, neither, and both present but with a blue point
    // lacking y. The same curve object is reused each time.
    for (const char* refused : {R"({"redShift": []})", R"({"blueShift": []})", R"({"falloff": []})",
                                R"({"redShift": [], "blueShift": [{"x": 1}]})"})
        EXPECT_FALSE(fromJson(json::parse(refused), curve)) << refused;
}

// ---- Profiles from JSON -------------------------------------------------------

TEST(LensProfileJson, ProfileKeepsItsGoodCurvesInOrder) {
    // 4294967295 is the largest uint32_t, so it must still load; the unknown "brand" member is
    // ignored, and the lone chromAberCurve object counts as one curve.
    const json value = json::parse(R"({"makeID": 7, "modelID": 4294967295, "brand": "ignored",
        "lensLightFalloff": [{"@aperture": 2, "falloff": []}, {"@aperture": 4}, {"@aperture": 8, "falloff": []}],
        "chromAberCurve": {"@aperture": 4, "redShift": [], "blueShift": []}})");
    CLensProfile profile;
    ASSERT_TRUE(fromJson(value, profile));
    EXPECT_EQ(profile.GetMakeID(), 7u);
    EXPECT_EQ(profile.GetModelID(), 4294967295u);
    ASSERT_EQ(profile.GetLensLightFalloffCurves().size(), 2u);  // the curve without points is dropped
    EXPECT_EQ(profile.GetLensLightFalloffCurves()[0].GetAperture(), 2.0f);
    EXPECT_EQ(profile.GetLensLightFalloffCurves()[1].GetAperture(), 8.0f);
    EXPECT_EQ(profile.GetLensChromaticAberrationCurveList().size(), 1u);
}

TEST(LensProfileJson, ProfileWithoutARequiredMemberIsSkipped) {
    // The first four each lack one required member (makeID, modelID, lensLightFalloff,
    // chromAberCurve); the last two are not objects at all.
    const char* const skipped[] = {
        R"({"modelID": 1, "lensLightFalloff": [], "chromAberCurve": []})",
        R"({"makeID": 1, "lensLightFalloff": [], "chromAberCurve": []})",
        R"({"makeID": 1, "modelID": 1, "chromAberCurve": []})",
        R"({"makeID": 1, "modelID": 1, "lensLightFalloff": [{"@aperture": 4, "falloff": []}]})",
        R"([1, 2])",
        R"("profile")",
    };
    for (const char* text : skipped) {
        CLensProfile profile;
        // The preset 99 shows that a refused profile is left untouched.
        profile.SetMakeID(99);
        EXPECT_FALSE(fromJson(json::parse(text), profile)) << text;
        EXPECT_EQ(profile.GetMakeID(), 99u) << text;
    }
}

TEST(LensProfileJson, ProfileWithoutCurvesIsStillAProfile) {
    CLensProfile profile;
    // An empty falloff array and a null aberration member both satisfy the required-member check.
    ASSERT_TRUE(fromJson(json::parse(R"({"makeID": 1, "modelID": 2, "lensLightFalloff": [], "chromAberCurve": null})"),
                         profile));
    EXPECT_TRUE(profile.GetLensLightFalloffCurves().empty());
    EXPECT_TRUE(profile.GetLensChromaticAberrationCurveList().empty());  // null is one refused curve
}

// ---- Loading a whole text ------------------------------------------------------

TEST(LensProfileLoading, TextThatIsNotJsonIsCorrupt) {
    // Covers empty text, an unclosed array, a trailing comma, a bare word and trailing content
    // after valid JSON.
    for (const char* text : {"", "[", "[{\"makeID\": 1,}]", "not json", "[1] trailing"}) ExpectCorrupted(text);
}

TEST(LensProfileLoading, IdThatIsNotAnUnsignedIntegerIsCorrupt) {
    // None of these is a uint32_t: a string, a negative number, a fraction, 2^32 (one past the
    // maximum), a boolean and null. Unlike a missing member, which only skips the profile, these
    // stop the whole load.
    const char* const ids[] = {R"("3")", "-1", "2.5", "4294967296", "true", "null"};
    for (const char* id : ids) {
        // A good profile first: it has been handed out when the bad one stops the loading.
        const std::string text = R"([{"makeID": 1, "modelID": 1, "lensLightFalloff": [], "chromAberCurve": []},
            {"makeID": )" + std::string(id) + R"(, "modelID": 2, "lensLightFalloff": [], "chromAberCurve": []},
            {"makeID": 3, "modelID": 3, "lensLightFalloff": [], "chromAberCurve": []}])";
        int added = 0;
        ExpectCorrupted(text, &added);
        // Exactly one profile was delivered, so loading stops at the bad entry and the third
        // profile is never reached.
        EXPECT_EQ(added, 1) << id;
    }
}

TEST(LensProfileLoading, SkippedProfilesAndObjectMembers) {
    // A top-level object's members are taken like array elements; what is
    // not a profile is passed by.
    const CLensDatabase database = LoadInto(R"({
        "a": {"makeID": 1, "modelID": 2, "lensLightFalloff": [], "chromAberCurve": []},
        "b": 5,
        "c": {"makeID": 1, "modelID": 3, "lensLightFalloff": []}})");
    EXPECT_EQ(database.GetProfileCount(), 1u);
    // An empty array and a top-level null both load nothing, and neither throws.
    EXPECT_EQ(LoadInto("[]").GetProfileCount(), 0u);
    EXPECT_EQ(LoadInto("null").GetProfileCount(), 0u);
}

TEST(LensProfileLoading, LaterProfileOfTheSameLensReplacesTheEarlier) {
    // Both entries share make 5 and model 6; the second one, with its single falloff object at
    // aperture 11, must be the one kept.
    CLensDatabase database = LoadInto(R"([
        {"makeID": 5, "modelID": 6, "lensLightFalloff": [], "chromAberCurve": []},
        {"makeID": 5, "modelID": 6, "lensLightFalloff": {"@aperture": 11, "falloff": []}, "chromAberCurve": []}])");
    EXPECT_EQ(database.GetProfileCount(), 1u);
    CLensProfile* p = nullptr;
    ASSERT_TRUE(database.GetLensProfile(5, 6, &p));
    ASSERT_EQ(p->GetLensLightFalloffCurves().size(), 1u);
    EXPECT_EQ(p->GetLensLightFalloffCurves()[0].GetAperture(), 11.0f);
}

// ---- Database ------------------------------------------------------------------

TEST(LensDatabase, KeyIsMakeAboveModel) {
    EXPECT_EQ(CLensDatabase::GetHash(3, 108), 12884901996ull);  // 3 * 2^32 + 108
    // The make fills the high 32 bits and the model the low 32, so even the largest ids cannot
    // overlap.
    EXPECT_EQ(CLensDatabase::GetHash(0xFFFFFFFFu, 1), 0xFFFFFFFF00000001ull);
    EXPECT_EQ(CLensDatabase::GetHash(0, 0xFFFFFFFFu), 0xFFFFFFFFull);
    // Swapping make and model changes the key, so lookups depend on argument order.
    EXPECT_NE(CLensDatabase::GetHash(1, 2), CLensDatabase::GetHash(2, 1));
}

TEST(LensDatabase, LookupMissesLeaveTheOutputAlone) {
    CLensDatabase database;
    CLensProfile profile;
    profile.SetMakeID(3);
    profile.SetModelID(108);
    // true because the key was not present before.
    EXPECT_TRUE(database.InsertLensProfile(profile));

    CLensProfile sentinel;
    CLensProfile* out = &sentinel;
    // The swapped ids (108, 3) form a different key and miss.
    EXPECT_FALSE(database.GetLensProfile(108, 3, &out));
    EXPECT_FALSE(database.GetLensProfile(3, 109, &out));
    // Neither miss wrote to the output pointer.
    EXPECT_EQ(out, &sentinel);
    // A null output pointer makes even a present key report false.
    EXPECT_FALSE(database.GetLensProfile(3, 108, static_cast<CLensProfile**>(nullptr)));
    ASSERT_TRUE(database.GetLensProfile(3, 108, &out));
    EXPECT_NE(out, &profile);  // the database keeps its own copy
    EXPECT_EQ(out->GetModelID(), 108u);
    // The export reports success here, with one profile that has no curves.
    EXPECT_TRUE(database.ExtractLightFalloffForFirmware());
}

// ---- The nearest-aperture pick ---------------------------------------------------

TEST(LensCurvePick, FirstOfTheNearestWins) {
    CLensProfile profile;
    // Curves at 4 and 8, in that order; the table below relies on this order to break ties.
    profile.SetLensLightFalloffCurves({FalloffAt(4.0f), FalloffAt(8.0f)});
    const struct {
        float shot, picked;
    } cases[] = {
        {6.0f, 4.0f},  // a tie: 2 and 2, the first stays
        {7.0f, 8.0f},  // 3 and 1
        {5.0f, 4.0f},
        {100.0f, 8.0f},
        {-std::numeric_limits<float>::infinity(), 4.0f},  // both infinitely far: the first
    };
    for (const auto& c : cases) {
        const CLensLightFalloffCurve* out = nullptr;
        ASSERT_TRUE(profile.GetLightFalloffCorrectionCurve(c.shot, 0.0f, 0.0f, &out)) << c.shot;
        EXPECT_EQ(out->GetAperture(), c.picked) << c.shot;
    }
    // In the other order the tie goes to 8.
    profile.SetLensLightFalloffCurves({FalloffAt(8.0f), FalloffAt(4.0f)});
    const CLensLightFalloffCurve* out = nullptr;
    ASSERT_TRUE(profile.GetLightFalloffCorrectionCurve(6.0f, 0.0f, 0.0f, &out));
    EXPECT_EQ(out->GetAperture(), 8.0f);
}

TEST(LensCurvePick, ShotFocalLengthAndFocusTakeNoPart) {
    CLensProfile profile;
    // Worked: shot 6.3 is 0.7 from 5.6 and 4.7 from 11, so the near curve wins even though the far
    // curve's focal length matches the shot's 150.
    CLensChromaticAberrationCurve near = AberrationAt(5.6f);
    near.SetFocalLength(35.0f);
    near.SetScale(0.5f);
    CLensChromaticAberrationCurve far = AberrationAt(11.0f);
    far.SetFocalLength(150.0f);
    profile.SetLensChromaticAberrationCurves({near, far});
    const CLensChromaticAberrationCurve* out = nullptr;
    ASSERT_TRUE(profile.GetLensChromaticAberrationCurves(6.3f, 150.0f, 0.0f, &out));
    EXPECT_EQ(out->GetAperture(), 5.6f);
    // The distance comes out the same whatever focal length and focus are passed.
    EXPECT_EQ(far.GetDistance(6.3f, 150.0f, 0.5f), far.GetDistance(6.3f, 35.0f, 0.0f));
}

TEST(LensCurvePick, CurveWithoutApertureIsAtZero) {
    const CLensLightFalloffCurve curve;
    // A default curve has aperture 0, so its distance from 5.6 is 5.6.
    EXPECT_FLOAT_EQ(curve.GetDistance(5.6f, 80.0f, 0.0f), 5.6f);
}

TEST(LensCurvePick, NothingToPick) {
    CLensProfile profile;
    const CLensLightFalloffCurve* out = nullptr;
    EXPECT_FALSE(profile.GetLightFalloffCorrectionCurve(4.0f, 0.0f, 0.0f, &out));  // no curves
    profile.SetLensLightFalloffCurves({FalloffAt(4.0f)});
    // A null output pointer makes the pick report false, even with a matching curve present.
    EXPECT_FALSE(profile.GetLightFalloffCorrectionCurve(4.0f, 0.0f, 0.0f, nullptr));
    // Every distance from a NaN shot is NaN, which never compares smaller, so no curve is picked.
    EXPECT_FALSE(profile.GetLightFalloffCorrectionCurve(std::nanf(""), 0.0f, 0.0f, &out));
    // The failed picks above left out unchanged.
    EXPECT_EQ(out, nullptr);
    const CLensChromaticAberrationCurve* aberration = nullptr;
    // This profile has falloff curves but no aberration curves, so the aberration pick fails on
    // its own.
    EXPECT_FALSE(profile.GetLensChromaticAberrationCurves(4.0f, 0.0f, 0.0f, &aberration));
}

TEST(LensCurvePick, NotANumberCurveNeverWins) {
    CLensProfile profile;
    // The NaN curve's distance is NaN, so the 11 wins despite coming second in the list.
    profile.SetLensLightFalloffCurves({FalloffAt(std::nanf("")), FalloffAt(11.0f)});
    const CLensLightFalloffCurve* out = nullptr;
    ASSERT_TRUE(profile.GetLightFalloffCorrectionCurve(2.8f, 0.0f, 0.0f, &out));
    EXPECT_EQ(out->GetAperture(), 11.0f);
}

}  // namespace
