// The geometric correction of a run: which calibration is taken, its turn
// into the output orientation, the compensation from the capture's own
// temperatures and the range checks. Expected values are worked by hand
// from the turn table and the quadratic (a (x - x0) + b)(x - x0) + c.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "C/Source/CalibrationCompensation.h"
#include "CoreRunFixture.h"
#include "engine/foundation/Settings.h"

using namespace Nv::OstrelC;
using namespace core_runs;
using ostrel_test::StdoutCapture;
using ostrel_test::XrqWriter;

namespace {

// Only c and h are set; with the default h of 0.005, an xp of 1 gives a principal point of 1 /
// 0.005 = 200.
GeometricCorrection Calibration(double c = 50.0, double h = 0.005)
{
    GeometricCorrection g;
    g.c = c;
    g.h = h;
    return g;
}

// A capture with the tags a compensation needs (pass `extra` to change them).
class GeometryTest : public ::testing::Test {
protected:
    // Tag 256 always carries storedOrientation, and extra then adds more tags. Calling Open again
    // replaces the capture and drops anything set on the old image.
    void Open(std::function<void(XrqWriter&)> extra = {}, uint32_t storedOrientation = 0)
    {
        CaptureSpec spec;
        spec.extra = [extra, storedOrientation](XrqWriter& w) {
            w.Scalar(256, storedOrientation);
            if (extra) extra(w);
        };
        capture = std::make_unique<OpenedCapture>(PlainCapture(spec), &pool);
    }

    // Works on the fixture's settings and scale, so a test must reset settings between calls. The
    // captured stdout goes to printed for the log-line checks.
    ErrorCode Collect(const IceProcessSetup& setup)
    {
        StdoutCapture out;
        const ErrorCode code = capture->image->CollectGeometricCorrection(setup, settings, scale);
        printed = out.Finish();
        return code;
    }

    ThreadPool pool{"Geometry", 1};
    std::unique_ptr<OpenedCapture> capture;
    Nv::IC::Settings settings;
    // Starts at -1, so a run that writes no scale can be told apart from one that writes 1.
    float scale = -1.0f;
    std::string printed;
};

void CompensationTags(XrqWriter& w)
{
    // Without tag 1335 the compensated record is unusable. The two temperatures average to (34 +
    // 36) / 2 = 35.
    w.Scalar(1335, 12).Float(599, 34.0f).Float(528, 36.0f);
}

// Only the sensor-temperature term of c is set. With a = 0, b = 0.001 and c = 0, the quadratic
// gives 0.001 (x - 25), so 35 degrees adds 0.01. The nominal focal length sets the scale as
// nominal / compensated c, so 0 here gives a scale of 0.
CompensationSet SensorTemperatureSet(double nominal = 50.0)
{
    CompensationSet set;
    set.sensorTemperature.c = Quadratic{0.0, 0.001, 0.0};
    set.nominalFocalLength = nominal;
    set.calibrationTemperature = 25.0;
    set.valid = true;
    return set;
}

}  // namespace

TEST_F(GeometryTest, NothingAskedNothingWritten)
{
    Open();
    IceProcessSetup setup;
    setup.geometricCorrection = Calibration();
    const Nv::IC::Settings before;
    // With nothing enabled the call succeeds, writes a scale of 1 and leaves settings untouched.
    EXPECT_EQ(Collect(setup), ErrorCode::Success);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_FALSE(settings.mGeometricCorrection);
    EXPECT_EQ(settings.mGeometry.mPrincipalPoint[0], 0.0);
    EXPECT_EQ(settings.mGeometry.mCorrection.h, before.mGeometry.mCorrection.h);
}

TEST_F(GeometryTest, WithoutACalibrationOnlyTheCorrectionFails)
{
    Open();
    IceProcessSetup setup;
    setup.geometricCorrectionEnabled = true;
    // Only the geometric correction needs a calibration; a lens correction alone succeeds without
    // one.
    EXPECT_EQ(Collect(setup), ErrorCode::NotInitialized);
    IceProcessSetup lensOnly;
    lensOnly.lightFalloffCorrectionEnabled = true;
    EXPECT_EQ(Collect(lensOnly), ErrorCode::Success);
}

TEST_F(GeometryTest, TheCalibrationIsTurnedIntoTheOutputFrame)
{
    struct Case {
        int orientation;
        double xp, yp, p1, p2, b1, b2;
    };
    // Measured with xp 1, yp 2, p1 0.0001, p2 0.0002, b1 0.1, b2 0.2.
    const Case cases[] = {{0, 1, -2, 0.0001, 0.0002, 0.1, 0.2},
                          {90, -2, -1, -0.0002, 0.0001, -0.2, 0.1},
                          {180, -1, 2, -0.0002, -0.0001, -0.2, -0.1},
                          {270, 2, 1, 0.0002, -0.0001, 0.2, -0.1},
                          {-90, 2, 1, 0.0002, -0.0001, 0.2, -0.1}};
    // Worked from xp 1, yp 2: at 0 only yp is negated, giving (1, -2). At 90 the point becomes
    // (-yp, -xp) = (-2, -1), and at 180 it becomes (-xp, yp). At 270 and -90 it becomes (yp, xp) =
    // (2, 1).
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        IceProcessSetup setup;
        setup.geometricCorrectionEnabled = true;
        setup.geometricCorrection = Calibration();
        setup.geometricCorrection.xp = 1, setup.geometricCorrection.yp = 2;
        setup.geometricCorrection.p1 = 0.0001, setup.geometricCorrection.p2 = 0.0002;
        setup.geometricCorrection.b1 = 0.1, setup.geometricCorrection.b2 = 0.2;
        setup.geometricCorrection.orientation = c.orientation;
        // Settings are reset for each case, so no value carries over from the previous
        // orientation.
        settings = Nv::IC::Settings();
        ASSERT_EQ(Collect(setup), ErrorCode::Success);
        const Nv::IC::GeometricCorrection& e = settings.mGeometry.mCorrection;
        EXPECT_EQ(e.xp, c.xp);
        EXPECT_EQ(e.yp, c.yp);
        EXPECT_EQ(e.p1, c.p1);
        EXPECT_EQ(e.p2, c.p2);
        EXPECT_EQ(e.b1, c.b1);
        EXPECT_EQ(e.b2, c.b2);
        EXPECT_EQ(e.c, 50.0);
        EXPECT_EQ(e.h, 0.005);
        // k0 stays at 1 when no compensation is applied.
        EXPECT_EQ(e.k0, 1.0);
        EXPECT_TRUE(settings.mGeometricCorrection);
        // The principal point is the turned offset divided by h; at 0 the second coordinate is -2
        // / 0.005 = -400.
        EXPECT_EQ(settings.mGeometry.mPrincipalPoint[0], c.xp / 0.005);
        EXPECT_EQ(settings.mGeometry.mPrincipalPoint[1], c.yp / 0.005);
    }
}

TEST_F(GeometryTest, OpticCentreIsWrittenForLensCorrectionsAlone)
{
    Open();
    IceProcessSetup setup;
    setup.chromaticAberrationCorrectionEnabled = true;
    setup.geometricCorrection = Calibration();
    setup.geometricCorrection.xp = 1, setup.geometricCorrection.yp = 2;
    setup.geometricCorrection.orientation = 90;
    ASSERT_EQ(Collect(setup), ErrorCode::Success);
    // At 90, (1, 2) turns into (-2, -1), which over h 0.005 gives (-400, -200). The correction
    // flag and the correction itself stay as they were.
    EXPECT_DOUBLE_EQ(settings.mGeometry.mPrincipalPoint[0], -400.0);
    EXPECT_DOUBLE_EQ(settings.mGeometry.mPrincipalPoint[1], -200.0);
    EXPECT_FALSE(settings.mGeometricCorrection);
    EXPECT_EQ(settings.mGeometry.mCorrection.h, Nv::IC::GeometricCorrection{}.h);  // no correction written
}

TEST_F(GeometryTest, ACalibrationInFinalOrientationTakesTheCaptures)
{
    // By these cases, only the negative xp of -11.2 marks a calibration already in final
    // orientation; 10.9 and NaN do not.
    EXPECT_FALSE(CaptureImage::IsGeometricCalibrationInFinalOrientation(GeometricCorrection{.xp = 10.9}));
    EXPECT_TRUE(CaptureImage::IsGeometricCalibrationInFinalOrientation(GeometricCorrection{.xp = -11.2}));
    EXPECT_FALSE(CaptureImage::IsGeometricCalibrationInFinalOrientation(
        GeometricCorrection{.xp = std::numeric_limits<double>::quiet_NaN()}));

    Open({}, 1);  // stored orientation 1: 90 degrees
    IceProcessSetup setup;
    setup.geometricCorrectionEnabled = true;
    setup.geometricCorrection = Calibration();
    setup.geometricCorrection.xp = -11.2, setup.geometricCorrection.yp = 2;
    setup.geometricCorrection.orientation = 0;  // ignored: the capture's 90 applies
    ASSERT_EQ(Collect(setup), ErrorCode::Success);
    // The capture's 90 degrees turns (-11.2, 2) into (-yp, -xp) = (-2, 11.2).
    EXPECT_EQ(settings.mGeometry.mCorrection.xp, -2.0);
    EXPECT_EQ(settings.mGeometry.mCorrection.yp, 11.2);
}

TEST_F(GeometryTest, SourcesAndTheirCompensation)
{
    Open(CompensationTags);
    CaptureImage& image = *capture->image;
    image.SetUserCalibration(Calibration());
    image.SetCompensationSet(SensorTemperatureSet());

    // The recipe's own calibration comes without a set: it stays raw.
    IceProcessSetup own;
    // The chained assignment sets both flags to true.
    own.geometricCorrectionEnabled = own.geometricCorrectionCompensationEnabled = true;
    own.geometricCorrection = Calibration(60.0);
    // The recipe's calibration wins over the user one and is not compensated, even with the flag
    // on and a valid set: c stays 60, k0 1 and the scale 1.
    ASSERT_EQ(Collect(own), ErrorCode::Success);
    EXPECT_EQ(settings.mGeometry.mCorrection.c, 60.0);
    EXPECT_EQ(settings.mGeometry.mCorrection.k0, 1.0);
    EXPECT_EQ(scale, 1.0f);

    // The user calibration with its valid set is compensated: the sensor at
    // (34 + 36) / 2 = 35, 10 above the reference, adds 0.001 x 10 to c.
    IceProcessSetup user;
    // This setup has no calibration of its own, so the image's user calibration is taken and
    // compensated.
    user.geometricCorrectionEnabled = user.geometricCorrectionCompensationEnabled = true;
    settings = Nv::IC::Settings();
    ASSERT_EQ(Collect(user), ErrorCode::Success) << printed;
    EXPECT_NEAR(settings.mGeometry.mCorrection.c, 50.01, 1e-12);
    EXPECT_NEAR(settings.mGeometry.mCorrection.k0, 1.0002, 1e-12);
    // The scale is 50 / 50.01 narrowed to float; mFocalRatio holds that same float widened back to
    // double.
    EXPECT_EQ(scale, float(50.0 / 50.01));
    EXPECT_EQ(settings.mGeometry.mFocalRatio, double(float(50.0 / 50.01)));
    // This capture has no tag 1052, so pressure compensation is turned off.
    EXPECT_NE(printed.find("Could not find pressure in file - disable compensation\n"), std::string::npos);
    EXPECT_NE(printed.find("Geomcorr ena: 1\n"), std::string::npos);

    // Without the compensation flag the same calibration stays raw.
    IceProcessSetup raw;
    raw.geometricCorrectionEnabled = true;
    settings = Nv::IC::Settings();
    ASSERT_EQ(Collect(raw), ErrorCode::Success);
    EXPECT_EQ(settings.mGeometry.mCorrection.c, 50.0);
    // mFocalRatio stays at 1 when there is no compensation.
    EXPECT_EQ(settings.mGeometry.mFocalRatio, 1.0);
}

TEST_F(GeometryTest, PressureFromTheCallerOrTheCapture)
{
    Open([](XrqWriter& w) {
        CompensationTags(w);
        // Tag 1052 carries the capture's pressure, 900.
        w.Float(1052, 900.0f);
    });
    CaptureImage& image = *capture->image;
    image.SetUserCalibration(Calibration());
    CompensationSet set = SensorTemperatureSet();
    set.calibrationPressure = 1000.0;
    set.pressure.c = Quadratic{0.0, 0.0001, 0.0};
    image.SetCompensationSet(set);
    IceProcessSetup setup;
    setup.geometricCorrectionEnabled = setup.geometricCorrectionCompensationEnabled = true;
    ASSERT_EQ(Collect(setup), ErrorCode::Success);
    // 0.01 from the temperature, 0.0001 x (900 - 1000) from the pressure.
    EXPECT_NEAR(settings.mGeometry.mCorrection.c, 50.0, 1e-9);
    EXPECT_NE(printed.find("Found pressure in file - enable lens pressure compensation: 900\n"), std::string::npos);

    // A caller pressure replaces the capture's 900: 0.01 + 0.0001 x (1100 - 1000) = 0.02, so c
    // becomes 50.02.
    setup.geometricCompensationPressure = 1100.0f;
    settings = Nv::IC::Settings();
    ASSERT_EQ(Collect(setup), ErrorCode::Success);
    EXPECT_NEAR(settings.mGeometry.mCorrection.c, 50.02, 1e-9);
    EXPECT_NE(printed.find("User inject pressure: 1100\n"), std::string::npos);
}

TEST_F(GeometryTest, RangeChecks)
{
    Open();
    struct Case {
        const char* what;
        double c;
        ErrorCode expected;
    };
    // 1000.00001 lies within half a float step (about 3e-5 at 1000) of 1000, so it narrows to
    // exactly 1000 and passes; 1000.001 stays above it and fails.
    const Case cases[] = {{"narrows to 1000", 1000.00001, ErrorCode::Success},
                          {"beyond 1000", 1000.001, ErrorCode::UnsupportedImageFormat},
                          {"below 23", 22.5, ErrorCode::UnsupportedImageFormat}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IceProcessSetup setup;
        setup.geometricCorrectionEnabled = true;
        setup.geometricCorrection = Calibration(c.c);
        settings = Nv::IC::Settings();
        EXPECT_EQ(Collect(setup), c.expected);
    }
}

TEST_F(GeometryTest, ACompensationThatCannotStartOrScaleFails)
{
    // No tag 1335: the compensated record is unusable.
    Open([](XrqWriter& w) { w.Float(599, 34.0f).Float(528, 36.0f); });
    capture->image->SetUserCalibration(Calibration());
    capture->image->SetCompensationSet(SensorTemperatureSet());
    IceProcessSetup setup;
    setup.geometricCorrectionEnabled = setup.geometricCorrectionCompensationEnabled = true;
    EXPECT_EQ(Collect(setup), ErrorCode::UnsupportedImageFormat);

    // A set without a nominal focal length would scale every warp position by 0.
    Open(CompensationTags);
    capture->image->SetUserCalibration(Calibration());
    capture->image->SetCompensationSet(SensorTemperatureSet(0.0));
    settings = Nv::IC::Settings();
    // The scale would be 0 / 50.01 = 0, so the run is refused.
    EXPECT_EQ(Collect(setup), ErrorCode::UnsupportedImageFormat);
}

TEST(CompensatedCalibration, WithoutTheSensorTypeTheRecordIsUnusable)
{
    ThreadPool pool("Geometry", 1);
    CaptureSpec spec;
    spec.extra = CompensationTags;
    OpenedCapture capture(PlainCapture(spec), &pool);
    CompensationSet set = SensorTemperatureSet();
    GeometricCorrection g = Calibration();
    StdoutCapture quiet;
    // Called directly with the image: h is kept and c is compensated as in the tests above.
    const GeometricCorrection r = CCalibrationCompensation::CalculateCompensatedCalibration(capture.image.get(), set, g, 0.0f);
    EXPECT_EQ(r.h, 0.005);
    EXPECT_NEAR(r.c, 50.01, 1e-12);
    // A null image gives h -1, which marks the record unusable, and leaves c uncompensated.
    const GeometricCorrection none = CCalibrationCompensation::CalculateCompensatedCalibration(nullptr, set, g, 0.0f);
    EXPECT_EQ(none.h, -1.0);
    EXPECT_EQ(none.c, 50.0);
}
