// The calibration record's own JSON members, the form a client calls: a
// malformed object gives the recipe's parsing error as an SdkException (and
// as the thread's latest error) and leaves the record alone, while the
// recipe reader keeps its own exception; a failed allocation in either
// member leaves as an SdkException too. The replaced operator new of
// AllocationProbe.h makes the n-th allocation fail.
#include "api/AllocationProbe.h"
#include "api/CalibrationRecordCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "Ostrel/C/ErrorCode.h"
#include "Ostrel/C/GeometricCorrection.h"
#include "Ostrel/ConvertConfig.h"
#include "Ostrel/SdkException.h"
#include "api/ConvertConfigJson.h"
#include "api/ConvertConfigRecord.h"

namespace {

using nlohmann::json;
using Nv::OstrelC::GeometricCorrection;
using Nv::Ostrel::SdkException;

GeometricCorrection Held() {
    GeometricCorrection g;
    g.xp = 0.25;
    g.yp = -0.75;
    g.k0 = 0.5;
    g.k1 = 1e-4;
    g.c = 35.5;
    g.h = 0.004;
    g.orientation = 90;
    return g;
}

void ExpectHeld(const GeometricCorrection& g) { ostrel_test::ExpectSameCalibration(g, Held()); }

// A well-formed calibration object, written out by hand.
json WellFormed() {
    return json{{"xp", 0.1}, {"yp", 0.2}, {"k1", 0.0}, {"k2", 0.0}, {"k3", 0.0},   {"p1", 0.0},
                {"p2", 0.0}, {"b1", 0.0}, {"b2", 0.0}, {"c", 50.0}, {"h", 0.005}, {"orientation", 0}};
}

TEST(GeometricCorrectionJson, AMalformedObjectGivesTheRecipeParsingErrorAndLeavesTheRecord) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::function<void(json&)> spoil;
        const char* text;
    } cases[] = {
        {"not an object", [](json& j) { j = json::array({1}); },
         "JSON Parsing Error: the geometric correction must be an object, but is array"},
        {"no h", [](json& j) { j.erase("h"); }, "JSON Parsing Error: the geometric correction lacks its member 'h'"},
        {"text for c", [](json& j) { j["c"] = "50"; },
         "JSON Parsing Error: member 'geometricCorrection.c' must be a number, but is string"},
        {"null for xp", [](json& j) { j["xp"] = nullptr; },
         "JSON Parsing Error: member 'geometricCorrection.xp' must be a number, but is null"},
        {"NaN for k1", [nan](json& j) { j["k1"] = nan; },
         "JSON Parsing Error: member 'geometricCorrection.k1' is not a finite number"},
    };
    for (const auto& c : cases) {
        json j = WellFormed();
        c.spoil(j);
        GeometricCorrection g = Held();
        try {
            g.fromJSON(j);
            ADD_FAILURE() << c.name << ": read";
        } catch (const SdkException& e) {
            EXPECT_EQ(e.GetErrorCode(), Nv::Ostrel::InvalidConfigurationInput) << c.name;
            EXPECT_STREQ(e.what(), c.text) << c.name;
            EXPECT_EQ(e.GetFile(), "") << c.name;
            EXPECT_EQ(e.GetLine(), -1) << c.name;
        }
        EXPECT_EQ(Nv::OstrelC::LatestErrorCode(), Nv::OstrelC::ErrorCode::InvalidConfigurationInput) << c.name;
        EXPECT_STREQ(Nv::OstrelC::LatestErrorDescription(), c.text) << c.name;
        ExpectHeld(g);
    }
}

TEST(GeometricCorrectionJson, ARecipeHoldingTheObjectReportsItAlikeAndTheReaderKeepsItsOwnError) {
    json calibration = WellFormed();
    calibration.erase("h");
    const json recipe = {{"modelVersion", 1}, {"geometricCorrection", calibration}};
    std::string loaded;
    try {
        Nv::Ostrel::ConvertConfig::Deserialize(recipe.dump());
    } catch (const SdkException& e) {
        EXPECT_EQ(e.GetErrorCode(), Nv::Ostrel::InvalidConfigurationInput);
        loaded = e.what();
    }
    EXPECT_EQ(loaded, "JSON Parsing Error: the geometric correction lacks its member 'h'");

    // The library's own reader of the recipe object still throws its
    // internal error, which the loading call above turns into its text.
    Nv::OstrelC::ConvertConfig record;
    EXPECT_THROW(record.fromJSON(recipe), Nv::OstrelC::RecipeJsonError);
}

// Every allocation of a call failing in turn: the call succeeds or throws an
// SdkException, with code 13 or (for a malformed object, when the failing
// allocation is not on its way) the parsing error's 21; nothing else.
// reset() runs after each call with nothing failing: nlohmann's destructor
// of a filled object takes memory itself, so the test's own JSON values are
// emptied outside the counted call.
void FailEachAllocation(const char* name, const std::function<void()>& call, const std::function<void()>& reset,
                        bool malformed = false) {
    probe::StartCounting();
    try {
        call();
    } catch (const SdkException&) {
    }
    const long total = probe::StopCounting();
    reset();
    ASSERT_GT(total, 0) << name;
    int refused = 0;
    for (long n = 1; n <= total; ++n) {
        probe::StartCounting(n);
        try {
            call();
            if (malformed) ADD_FAILURE() << name << ", allocation " << n << ": read";
        } catch (const SdkException& e) {
            const bool parsing = malformed && e.GetErrorCode() == Nv::Ostrel::InvalidConfigurationInput;
            if (!parsing) {
                EXPECT_EQ(e.GetErrorCode(), Nv::Ostrel::ProcessingFailed) << name << ", allocation " << n;
                ++refused;
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ", allocation " << n << ": " << typeid(e).name() << " " << e.what();
        } catch (...) {
            ADD_FAILURE() << name << ", allocation " << n << ": unknown exception";
        }
        probe::StopCounting();
        reset();
    }
    // The failures reached the call.
    EXPECT_GT(refused, 0) << name;
}

TEST(GeometricCorrectionJson, AFailedAllocationGivesAnSdkExceptionOnly) {
    const GeometricCorrection held = Held();
    json written;
    FailEachAllocation("toJSON", [&] { held.toJSON(written); }, [&] { written = json(); });

    const json wellFormed = WellFormed();
    GeometricCorrection read;
    FailEachAllocation("fromJSON", [&] { read.fromJSON(wellFormed); }, [] {});

    json spoiled = WellFormed();
    spoiled.erase("h");
    FailEachAllocation("fromJSON, malformed", [&] { read.fromJSON(spoiled); }, [] {}, true);
}

} // namespace
