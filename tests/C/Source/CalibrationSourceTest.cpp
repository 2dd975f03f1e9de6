// The calibration and compensation read from an image's metadata: complete
// and incomplete sets, the orientation rule, compensation texts, values
// that are no numbers, and the serial numbers that bind a calibration to
// its lens and camera.
#include "C/Source/CaptureImageCalibrationSource.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/C_SdkManager.h"
#include "C/Source/CaptureImage.h"
#include "support/MetadataCaptures.h"
#include "support/StdoutCapture.h"

using namespace Nv::OstrelC;
using namespace ostrel_test;

namespace {

using Properties = std::map<std::string, std::string>;

// Every property of a complete set; the capture's serials are "SN-0042"
// and "LS-7781".
Properties CompleteSet()
{
    // Orientation 90 and both serials here must match the capture for all three sets to be
    // accepted.
    Properties p = {{"C", "80.5"},        {"H", "0.00376"},   {"XP", "0.25"},    {"YP", "-0.125"},
                    {"K1", "1e-5"},       {"K2", "-2e-9"},    {"K3", "3e-13"},   {"B1", "0.0001"},
                    {"B2", "-0.0002"},    {"P1", "4e-6"},     {"P2", "-5e-6"},   {"Orientation", "90"},
                    {"NominalFocalLength", "80"}, {"RefSensorTemperature", "21.5"}, {"RefPressure", "1013.25"},
                    {"LensSn", "LS-7781"}, {"CameraSn", "SN-0042"}};
    // Every slot of the three compensation records gets two numbers, so a and b are set and c is
    // expected to come out 0.
    for (const char* record : {"Comp_ST_", "Comp_LT_", "Comp_P_"})
        for (const char* slot : {"C", "XP", "YP", "K1", "K2", "K3", "P1", "P2", "B1", "B2"})
            p[std::string(record) + slot] = "0.5, 0.25";
    return p;
}

struct Result {
    GeometricCorrection correction;
    CompensationSet compensation;
    std::string printed;
};

// Wraps the properties in an XMP packet inside a TIFF capture; orientationCode becomes the
// capture's own orientation tag, and the orientation tests pass 1.
Result Load(const Properties& properties, int orientationCode = -1)
{
    std::vector<std::pair<std::string, std::string>> list(properties.begin(), properties.end());
    const std::string packet =
        XmpPacket({XmpDescription("metriccalibration", "http://example.com/metriccalibration/", list)});
    CaptureTagValues values;
    values.orientationCode = orientationCode;
    const std::vector<uint8_t> bytes = MetadataTiffCapture(false, packet, values);
    CaptureImage* image = new CaptureImage(Sdk::Instance(), bytes.data(), unsigned(bytes.size()));
    Result r;
    // Fields a set leaves alone keep what they held.
    r.correction.k3 = 7.0;
    r.correction.p2 = 7.0;
    r.compensation.sensorTemperature.k1 = Quadratic{7.0, 7.0, 7.0};
    {
        StdoutCapture quiet;
        // Parsing the metadata first under a quiet capture keeps its output out of the printed
        // text, so printed holds only what the load reports.
        image->GetMetaDataDatabase();
    }
    StdoutCapture capture;
    // The load returns 0 even when sets are rejected; rejection shows only in the printed flags
    // and the valid field.
    EXPECT_EQ(image->LoadCalibrationAndCompensationFromImage(r.correction, r.compensation), 0);
    r.printed = capture.Finish();
    // The image is released, not deleted, after both records have been copied out.
    image->Release();
    return r;
}

} // namespace

TEST(CalibrationSource, CompleteSetFillsBothRecords)
{
    const Result r = Load(CompleteSet());
    // The printed line reports, for aus, ref and compset, whether that set was accepted.
    EXPECT_EQ(r.printed, "Valid sets: aus=1 ref=1 compset=1\n");
    EXPECT_TRUE(r.compensation.valid);
    const GeometricCorrection& g = r.correction;
    EXPECT_EQ(g.c, 80.5);
    EXPECT_EQ(g.h, 0.00376);
    EXPECT_EQ(g.xp, 0.25);
    EXPECT_EQ(g.yp, -0.125);
    EXPECT_EQ(g.k1, 1e-5);
    EXPECT_EQ(g.k2, -2e-9);
    EXPECT_EQ(g.k3, 3e-13);
    EXPECT_EQ(g.b1, 0.0001);
    EXPECT_EQ(g.b2, -0.0002);
    EXPECT_EQ(g.p1, 4e-6);
    EXPECT_EQ(g.p2, -5e-6);
    EXPECT_EQ(g.orientation, 90);
    EXPECT_EQ(r.compensation.nominalFocalLength, 80.0);
    EXPECT_EQ(r.compensation.calibrationTemperature, 21.5);
    EXPECT_EQ(r.compensation.calibrationPressure, 1013.25);
    EXPECT_EQ(r.compensation.pressure.b2.a, 0.5);
    EXPECT_EQ(r.compensation.pressure.b2.b, 0.25);
    // Two numbers were given, so c is 0.
    EXPECT_EQ(r.compensation.pressure.b2.c, 0.0);
}

// The cases show that calibration values clear aus, reference temperature or pressure clears ref,
// and quadratics or serial mismatches clear compset.
TEST(CalibrationSource, IncompleteOrMalformedValuesClearTheirSet)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> change; // "" removes the property
        const char* printed;
    } cases[] = {
        {"K2 absent", {{"K2", ""}}, "Valid sets: aus=0 ref=1 compset=1\n"},
        {"C not a number", {{"C", "abc"}}, "Valid sets: aus=0 ref=1 compset=1\n"},
        {"H beyond double", {{"H", "1e999"}}, "Valid sets: aus=0 ref=1 compset=1\n"},
        {"XP nan", {{"XP", "nan"}}, "Valid sets: aus=0 ref=1 compset=1\n"},
        {"RefPressure absent", {{"RefPressure", ""}}, "Valid sets: aus=1 ref=0 compset=1\n"},
        {"one-number quadratic", {{"Comp_ST_K1", "0.001"}}, "Valid sets: aus=1 ref=1 compset=0\n"},
        {"quadratic not numbers", {{"Comp_LT_C", "abc"}}, "Valid sets: aus=1 ref=1 compset=0\n"},
        {"quadratic beyond double", {{"Comp_P_XP", "1e999, 1"}}, "Valid sets: aus=1 ref=1 compset=0\n"},
        {"quadratic nan", {{"Comp_P_P2", "nan, 1"}}, "Valid sets: aus=1 ref=1 compset=0\n"},
        {"quadratic absent", {{"Comp_P_B1", ""}}, "Valid sets: aus=1 ref=1 compset=0\n"},
        {"other lens", {{"LensSn", "LS-7782"}}, "Valid sets: aus=1 ref=1 compset=0\n"},
        {"other camera", {{"CameraSn", "SN-004"}}, "Valid sets: aus=1 ref=1 compset=0\n"},
        {"no camera serial", {{"CameraSn", ""}}, "Valid sets: aus=1 ref=1 compset=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Properties p = CompleteSet();
        // An empty value removes the property instead of setting it to an empty text.
        for (const auto& [key, value] : c.change) {
            if (value.empty())
                p.erase(key);
            else
                p[key] = value;
        }
        const Result r = Load(p);
        EXPECT_EQ(r.printed, c.printed);
        // Compensation is valid only when all three sets are accepted, so any one rejected set
        // makes it false.
        EXPECT_FALSE(r.compensation.valid);
    }
    // Reading stops at the first absent value: K3 to P2 keep what they held.
    Properties p = CompleteSet();
    p.erase("K2");
    const Result r = Load(p);
    // K1 is read before the absent K2, so it still holds the image's value.
    EXPECT_EQ(r.correction.k1, 1e-5);
    EXPECT_EQ(r.correction.k3, 7.0);
    EXPECT_EQ(r.correction.p2, 7.0);
    // A refused quadratic leaves its slot alone.
    p = CompleteSet();
    p["Comp_ST_K1"] = "0.001";
    // The one-number text is refused, so sensorTemperature.k1 keeps the sentinel a of 7.
    EXPECT_EQ(Load(p).compensation.sensorTemperature.k1.a, 7.0);
}

TEST(CalibrationSource, QuadraticTextsAndOrientationRule)
{
    Properties p = CompleteSet();
    p["Comp_ST_K1"] = "0.001, 0.0002";
    // A semicolon and repeated spaces are accepted as the separator, as is a comma.
    p["Comp_LT_K1"] = "-3;  4.5e-3";
    const Result r = Load(p);
    EXPECT_EQ(r.compensation.sensorTemperature.k1.a, 0.001);
    EXPECT_EQ(r.compensation.sensorTemperature.k1.b, 0.0002);
    EXPECT_EQ(r.compensation.sensorTemperature.k1.c, 0.0);
    EXPECT_EQ(r.compensation.lensTemperature.k1.a, -3.0);
    EXPECT_EQ(r.compensation.lensTemperature.k1.b, 4.5e-3);

    // Without an Orientation value: a principal point beyond 10 mm means a
    // calibration in the capture's own orientation.
    struct Case {
        const char* xp;
        int expected;
    } cases[] = {{"10.9", 0}, {"-10.9", 0}, {"-11.2", 90}, {"11.0", 90}};
    // With capture orientation 1 and no Orientation property, magnitudes of 10.9 give 0 while 11.0
    // and -11.2 give 90, on either sign.
    for (const Case& c : cases) {
        p = CompleteSet();
        p.erase("Orientation");
        p["XP"] = c.xp;
        EXPECT_EQ(Load(p, 1).correction.orientation, c.expected) << c.xp;
    }
    p = CompleteSet();
    p["Orientation"] = "99999999999";
    p["XP"] = "0.5";
    // An Orientation beyond the 32-bit range falls back to the XP rule, and XP of 0.5 gives 0.
    EXPECT_EQ(Load(p, 1).correction.orientation, 0) << "beyond 32 bits counts as absent";
}

// Two numbers separated by a comma or a space are required; on success a and b are written and c
// is set to 0, and on refusal all three keep their 9s.
TEST(CalibrationSource, LoadQuadraticReadsTwoNumbers)
{
    struct Case {
        const char* text;
        bool read;
        double a, b;
    } cases[] = {
        {"0.001, 0.0002", true, 0.001, 0.0002}, {"1,2", true, 1, 2},   {"1 2", true, 1, 2},
        {"0.001", false, 9, 9},                 {"1,", false, 9, 9},   {"abc", false, 9, 9},
        {"1e999, 2", false, 9, 9},              {"2, nan", false, 9, 9}, {"", true, 9, 9},
    };
    for (const Case& c : cases) {
        Quadratic q{9, 9, 9};
        EXPECT_EQ(LoadQuadratic(q, c.text), c.read) << c.text;
        EXPECT_EQ(q.a, c.a) << c.text;
        EXPECT_EQ(q.b, c.b) << c.text;
        // c becomes 0 only on a successful read of non-empty text; the empty text returns true yet
        // writes nothing.
        EXPECT_EQ(q.c, (c.read && *c.text) ? 0.0 : 9.0) << c.text;
    }
}
