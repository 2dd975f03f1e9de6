/*
 * Tests of CResampler's coordinate model: canvas sizes by rotation and clip mode, point
 * conversions between raw, warp, canvas and view, and their round trips. It also covers the
 * calibration ranges, worked distortion values, boxes and polylines carried through the correction
 * table, direction inversion, and state rebuilt when a calibration changes. Most tests build a
 * Geometry with MakeGeometry or Calibrated, load it with SetResamplerSettings, and then query one
 * CResampler. The conversion calls change x and y in place and return true when the point is
 * invalid; the tests rely on that convention throughout.
 */
#include "engine/core/GeometryModel.h"
#include "engine/core/Resampler.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace Nv::IC;

namespace {

// Fed in as an invalid view scale, calibration field, canvas point and raw width, to check that
// NaN is treated as absent or invalid rather than spreading into results.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Rotations are taken in degrees times 0.0174532925, so a quarter turn keeps a
// cosine of a few 1e-9: canvas sizes and positions of a few hundred pixels
// move by up to about 2e-6.
constexpr double kRotTol = 1e-5;

// A 400 x 300 raw image unless said otherwise: raw centre (200, 150).
Geometry MakeGeometry(float rotation = 0.0f, int clip = 3, float width = 400.0f, float height = 300.0f) {
    // The crop covers the whole raw image, and clip defaults to 3, the mode that keeps a distorted
    // canvas at raw size in CanvasSizeByClipMode.
    Geometry g;
    g.mRawWidth = width;
    g.mRawHeight = height;
    g.mRotation = rotation;
    g.mCanvasClip = clip;
    g.mCrop = SRegion{0, 0, int(width), int(height)};
    return g;
}

// Valid calibration without distortion: h 0.01 mm, c 50 mm, k0 1.
GeometricCorrection IdentityCalibration() {
    // The remaining fields keep their defaults, which the tests take as k0 1 and no distortion
    // terms.
    GeometricCorrection c;
    c.h = 0.01;
    c.c = 50.0;
    return c;
}

// Pincushion: at the raw corner (2 mm, 1.5 mm from the centre) R = 1.00625.
GeometricCorrection Pincushion() {
    // Worked: X = 2, Y = 1.5 gives r2 = 4 + 2.25 = 6.25 and R = 1 + 0.001 x 6.25 = 1.00625.
    GeometricCorrection c = IdentityCalibration();
    c.k1 = 0.001;
    return c;
}

// Only rotation and clip vary; the image stays 400 x 300.
Geometry Calibrated(const GeometricCorrection& correction, float rotation = 0.0f, int clip = 3) {
    Geometry g = MakeGeometry(rotation, clip);
    g.mCorrection = correction;
    return g;
}

// The resampler reports argument errors by throwing C strings. Returning the text lets a test
// compare the exact message; any other exception type escapes and fails the test.
std::string ThrownText(const std::function<void()>& f) {
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return "(nothing thrown)";
}

}  // namespace

// --- without a calibration ----------------------------------------------------------

TEST(GeometryModel, WithoutCalibrationCanvasIsTheRawImage) {
    Geometry g = MakeGeometry();
    CResampler r;
    r.SetResamplerSettings(g);
    // Complexity 0 means no rotation and no calibration: raw and canvas coordinates coincide.
    EXPECT_EQ(r.complexity(), 0);
    EXPECT_DOUBLE_EQ(r.GetCanvasWidth(), 400.0);
    EXPECT_DOUBLE_EQ(r.GetCanvasHeight(), 300.0);
    double x = 0.0, y = 0.0;
    // False is the valid result; the point is left where it was.
    EXPECT_FALSE(r.raw2canvas(&x, &y));
    EXPECT_DOUBLE_EQ(x, 0.0);
    EXPECT_DOUBLE_EQ(y, 0.0);
    // Sub-pixel raw points must come back bit for bit, since no rotation or table is involved.
    for (double px : {0.0, 0.5, 17.25, 399.0})
        for (double py : {0.0, 3.75, 299.5}) {
            double cx = px, cy = py;
            r.raw2canvas(&cx, &cy);
            EXPECT_FALSE(r.canvas2raw(&cx, &cy));
            EXPECT_EQ(cx, px);
            EXPECT_EQ(cy, py);
        }
}

TEST(GeometryModel, RotationsWithoutCalibration) {
    // Canvas sizes and where the raw corners land, worked by hand for a
    // 400 x 300 image: 90 degrees turns the top edge to the right side.
    struct Case {
        float degrees;
        double canvasW, canvasH;
        int complexity;
        double rawX, rawY, canvasX, canvasY;
    };
    // The canvas at 45 degrees is the bounding box of the turned image: 400 cos 45 + 300 sin 45 =
    // 700 / sqrt 2, about 494.97, on both axes.
    const double diagonal = 700.0 / std::sqrt(2.0);  // (w + h) / sqrt 2
    const Case cases[] = {
        {0.0f, 400, 300, 0, 400, 0, 400, 0},
        {90.0f, 300, 400, 1, 0, 0, 300, 0},
        {90.0f, 300, 400, 1, 400, 0, 300, 400},
        {180.0f, 400, 300, 1, 0, 0, 400, 300},
        {270.0f, 300, 400, 1, 0, 0, 0, 400},
        {45.0f, diagonal, diagonal, 2, 200, 150, diagonal / 2, diagonal / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        Geometry g = MakeGeometry(c.degrees);
        // The output scale only affects view coordinates, so view = canvas x 0.5 in the checks
        // below.
        g.mOutputScale = 0.5;
        CResampler r;
        r.SetResamplerSettings(g);
        EXPECT_EQ(r.complexity(), c.complexity);
        EXPECT_NEAR(r.GetCanvasWidth(), c.canvasW, kRotTol);
        EXPECT_NEAR(r.GetCanvasHeight(), c.canvasH, kRotTol);
        double x = c.rawX, y = c.rawY;
        r.raw2canvas(&x, &y);
        EXPECT_NEAR(x, c.canvasX, kRotTol);
        EXPECT_NEAR(y, c.canvasY, kRotTol);
        x = c.rawX, y = c.rawY;
        r.raw2view(&x, &y);
        EXPECT_NEAR(x, c.canvasX * 0.5, kRotTol);
        EXPECT_NEAR(y, c.canvasY * 0.5, kRotTol);
        // raw -> view -> raw over the image.
        for (double px = 0.0; px < 400.0; px += 37.5)
            for (double py = 0.0; py < 300.0; py += 29.0) {
                // The exact 1e-9 tolerance shows that the view scale and the rotation are both
                // undone without a table.
                double vx = px, vy = py;
                r.raw2view(&vx, &vy);
                EXPECT_FALSE(r.view2raw(&vx, &vy));
                EXPECT_NEAR(vx, px, 1e-9);
                EXPECT_NEAR(vy, py, 1e-9);
            }
    }
}

TEST(GeometryModel, WarpScaleWithoutCalibrationIsUndoneOnTheWayBack) {
    // With clip 1 the canvas follows the warp region, so a focal ratio of 2 doubles it to 800 x
    // 600.
    Geometry g = MakeGeometry(0.0f, 1);
    g.mFocalRatio = 2.0;
    CResampler r;
    r.SetResamplerSettings(g);
    EXPECT_DOUBLE_EQ(r.GetCanvasWidth(), 800.0);
    EXPECT_DOUBLE_EQ(r.GetCanvasHeight(), 600.0);
    // Warp (2 (100 - 200), 2 (50 - 150)) = (-200, -200); canvas origin (-400, -300).
    double x = 100.0, y = 50.0;
    r.raw2canvas(&x, &y);
    EXPECT_DOUBLE_EQ(x, 200.0);
    EXPECT_DOUBLE_EQ(y, 100.0);
    EXPECT_FALSE(r.canvas2raw(&x, &y));
    EXPECT_DOUBLE_EQ(x, 100.0);
    EXPECT_DOUBLE_EQ(y, 50.0);
}

TEST(GeometryModel, RawScaleAppliesToRawResults) {
    Geometry g = MakeGeometry();
    CResampler r;
    r.SetResamplerSettings(g);
    // The raw scale multiplies raw results: canvas (120, 60) becomes raw (60, 30).
    r.SetScaleRaw(0.5);
    double x = 120.0, y = 60.0;
    r.canvas2raw(&x, &y);
    EXPECT_DOUBLE_EQ(x, 60.0);
    EXPECT_DOUBLE_EQ(y, 30.0);
    x = 120.0, y = 60.0;
    // Expected 120 to 30: on this path the factor 0.5 is applied twice.
    r.p2p(eView2RawScaled, &x, &y);  // the raw scale once more
    EXPECT_DOUBLE_EQ(x, 30.0);
    EXPECT_DOUBLE_EQ(y, 15.0);
    // A view scale that is not positive maps every view point to the canvas origin.
    r.SetScaleView(0.0);
    x = 120.0, y = 60.0;
    r.view2raw(&x, &y);
    EXPECT_DOUBLE_EQ(x, 0.0);
    EXPECT_DOUBLE_EQ(y, 0.0);
}

// The canvas test accepts the half-open range [0, 400) x [0, 300), so x = 400 or y = 300 already
// fail, and so does NaN.
TEST(GeometryModel, CanvasTestMarksPointsOutsideTheCanvas) {
    Geometry g = MakeGeometry();
    CResampler r;
    r.SetResamplerSettings(g);
    struct Case {
        double x, y;
        bool invalid;
    };
    const Case cases[] = {{0, 0, false},      {399.9, 299.9, false}, {-0.1, 0, true},
                          {0, -0.1, true},    {400, 10, true},       {10, 300, true},
                          {kNaN, 10, true}};
    for (const Case& c : cases) {
        double x = c.x, y = c.y;
        EXPECT_EQ(r.p2p(eCanvas2Canvas, &x, &y), c.invalid) << c.x << ", " << c.y;
    }
}

// --- crop and view scale ----------------------------------------------------------------

TEST(GeometryModel, CropIsClampedAndViewScaleDerived) {
    // Derived scales, worked: 100 / 400 = 0.25 from the output width, 600 / 300 = 2 from the
    // output height. At 90 degrees the canvas is 300 x 400, so the crop height 999 clamps to 400
    // and the scale is 75 / 150 = 0.5. A width of 0 skips the width rule, so the height rule gives
    // 150 / 300 = 0.5.
    struct Case {
        const char* name;
        float rotation;
        SRegion crop;  // top, left, width, height
        double viewScale;
        int outputWidth, outputHeight;
        SRegion clamped;
        double expectedScale;
    };
    const Case cases[] = {
        {"left -5, width 99999", 0.0f, {-3, -5, 99999, 5}, -1.0, 0, 0, {0, 0, 400, 5}, 1.0},
        {"from the output width", 0.0f, {0, 0, 400, 300}, -1.0, 100, 0, {0, 0, 400, 300}, 0.25},
        {"from the output height", 0.0f, {0, 0, 400, 300}, -1.0, 0, 600, {0, 0, 400, 300}, 2.0},
        {"explicit scale wins", 0.0f, {0, 0, 400, 300}, 0.75, 100, 0, {0, 0, 400, 300}, 0.75},
        {"tiny scale counts as none", 0.0f, {0, 0, 400, 300}, 1e-15, 100, 0, {0, 0, 400, 300}, 0.25},
        {"NaN scale counts as none", 0.0f, {0, 0, 400, 300}, kNaN, 0, 150, {0, 0, 400, 300}, 0.5},
        {"crop at 90 degrees", 90.0f, {0, 0, 150, 999}, -1.0, 75, 0, {0, 0, 150, 400}, 0.5},
        // An empty crop gives no scale from the output width (no division by 0).
        {"empty crop", 0.0f, {0, 0, 0, 300}, -1.0, 100, 0, {0, 0, 0, 300}, 1.0},
        {"empty crop, height next", 0.0f, {0, 0, 0, 300}, -1.0, 100, 150, {0, 0, 0, 300}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry g = MakeGeometry(c.rotation);
        g.mCrop = c.crop;
        g.mOutputScale = c.viewScale;
        g.mOutputWidth = c.outputWidth;
        g.mOutputHeight = c.outputHeight;
        CResampler r;
        r.SetResamplerSettings(g);
        // The check reads g after loading, so SetResamplerSettings is expected to write the
        // clamped crop back into the caller's Geometry.
        EXPECT_EQ(g.mCrop, c.clamped);
        EXPECT_DOUBLE_EQ(r.GetScaleView(), c.expectedScale);
    }
}

TEST(GeometryModel, FullSizeDefaultsGiveTheScaleOfTheOutputWidth) {
    Geometry g;  // 11608 x 8708, no calibration
    g.mOutputWidth = 1000;
    CResampler r;
    r.SetResamplerSettings(g);
    EXPECT_DOUBLE_EQ(r.GetCanvasWidth(), 11608.0);
    // The scale is taken from the output width over the full canvas width.
    EXPECT_DOUBLE_EQ(r.GetScaleView(), 1000.0 / 11608.0);
}

// The free functions take the Geometry itself and clamp its crop as well, so mCrop.left -5 becomes
// 0. At 90 degrees raw (0, 0) lands on canvas (300, 0), and canvas (300, 400) maps back to raw
// (400, 0), matching the 90-degree rows of RotationsWithoutCalibration.
TEST(GeometryModel, FreeFunctionsConvertOnePointAndClampTheCrop) {
    Geometry g = MakeGeometry(90.0f);
    g.mOutputScale = 0.5;
    g.mCrop.left = -5;
    const Point2D canvas = Raw2Canvas(g, Point2D{0.0, 0.0});
    EXPECT_EQ(g.mCrop.left, 0);
    EXPECT_NEAR(canvas.x, 300.0, kRotTol);
    EXPECT_NEAR(canvas.y, 0.0, kRotTol);
    const Point2D view = Raw2View(g, Point2D{0.0, 0.0});
    EXPECT_NEAR(view.x, 150.0, kRotTol);
    EXPECT_NEAR(view.y, 0.0, kRotTol);
    const Point2D back = View2Raw(g, Point2D{150.0, 0.0});
    EXPECT_NEAR(back.x, 0.0, kRotTol);
    EXPECT_NEAR(back.y, 0.0, kRotTol);
    const Point2D raw = Canvas2Raw(g, Point2D{300.0, 400.0});
    EXPECT_NEAR(raw.x, 400.0, kRotTol);
    EXPECT_NEAR(raw.y, 0.0, kRotTol);
}

// --- calibration ---------------------------------------------------------------------------

TEST(GeometryModel, CalibrationValidity) {
    // The bounds as the cases fix them: c from 23 to 1000 inclusive, h failing at 0.0009 and at
    // 0.011, xp 30 allowed and yp -30.5 refused, k1 0.0011 and p2 0.002 refused, b2 -1.5 refused
    // while b1 1 passes. k0 has no range but must not be NaN.
    struct Case {
        const char* name;
        std::function<void(GeometricCorrection&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"base", [](GeometricCorrection&) {}, true},
        {"c 22.9", [](GeometricCorrection& c) { c.c = 22.9; }, false},
        {"c 23", [](GeometricCorrection& c) { c.c = 23.0; }, true},
        {"c 1000", [](GeometricCorrection& c) { c.c = 1000.0; }, true},
        {"c 1000.1", [](GeometricCorrection& c) { c.c = 1000.1; }, false},
        {"h 0.011", [](GeometricCorrection& c) { c.h = 0.011; }, false},
        {"h 0.0009", [](GeometricCorrection& c) { c.h = 0.0009; }, false},
        {"h 0", [](GeometricCorrection& c) { c.h = 0.0; }, false},
        {"h -1", [](GeometricCorrection& c) { c.h = -1.0; }, false},
        // Compared in single precision, where this equals the bound.
        {"h just above 0.01", [](GeometricCorrection& c) { c.h = 0.01 + 1e-12; }, true},
        {"xp 30", [](GeometricCorrection& c) { c.xp = 30.0; }, true},
        {"yp -30.5", [](GeometricCorrection& c) { c.yp = -30.5; }, false},
        {"k1 0.0011", [](GeometricCorrection& c) { c.k1 = 0.0011; }, false},
        {"k3 -0.001", [](GeometricCorrection& c) { c.k3 = -0.001; }, true},
        {"p2 0.002", [](GeometricCorrection& c) { c.p2 = 0.002; }, false},
        {"b1 1", [](GeometricCorrection& c) { c.b1 = 1.0; }, true},
        {"b2 -1.5", [](GeometricCorrection& c) { c.b2 = -1.5; }, false},
        {"k0 5 (no range)", [](GeometricCorrection& c) { c.k0 = 5.0; }, true},
        {"k0 NaN", [](GeometricCorrection& c) { c.k0 = kNaN; }, false},
        {"c NaN", [](GeometricCorrection& c) { c.c = kNaN; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeometricCorrection correction = IdentityCalibration();
        c.change(correction);
        EXPECT_EQ(IsValidGeometricCorrection(correction), c.valid);
        Geometry g = Calibrated(correction);
        CResampler r;
        r.SetResamplerSettings(g);
        // A valid calibration always gives complexity 3. An invalid one is dropped entirely, so
        // complexity falls back to 0 for the unrotated image.
        EXPECT_EQ(r.complexity(), c.valid ? 3 : 0);
        if (!c.valid) {
            // Treated as absent: plain centring.
            double x = 13.0, y = 7.0;
            // Without a calibration, raw to warp only subtracts the raw centre: 13 - 200 = -187, 7
            // - 150 = -143.
            r.raw2warp(&x, &y);
            EXPECT_DOUBLE_EQ(x, -187.0);
            EXPECT_DOUBLE_EQ(y, -143.0);
        }
    }
}

TEST(GeometryModel, ForwardDistortionWorkedByHand) {
    // Raw (400, 300) is X = 2 mm, Y = -1.5 mm from the centre (h 0.01):
    // r2 = 6.25, and with k1 0.001 R = 1.00625.
    struct Case {
        const char* name;
        std::function<void(GeometricCorrection&)> change;
        double warpScale;
        double rawX, rawY, warpX, warpY;
    };
    const Case cases[] = {
        {"identity", [](GeometricCorrection&) {}, 1.0, 400, 300, 200, 150},
        {"identity, other point", [](GeometricCorrection&) {}, 1.0, 13, 7, -187, -143},
        {"identity, warp scale 2", [](GeometricCorrection&) {}, 2.0, 400, 300, 400, 300},
        // X R / h = 2 x 1.00625 / 0.01; -(Y R) / h = 1.5 x 1.00625 / 0.01.
        {"radial", [](GeometricCorrection& c) { c.k1 = 0.001; }, 1.0, 400, 300, 201.25, 150.9375},
        // p1 (r2 + 2 X^2) = 0.001425 in x; 2 p1 X Y = -0.0006 in y.
        {"radial + p1", [](GeometricCorrection& c) { c.k1 = 0.001, c.p1 = 0.0001; }, 1.0, 400, 300, 201.3925,
         150.9975},
        // 2 p2 X Y = -0.0006 in x; p2 (r2 + 2 Y^2) = 0.001075 in y.
        {"radial + p2", [](GeometricCorrection& c) { c.k1 = 0.001, c.p2 = 0.0001; }, 1.0, 400, 300, 201.19, 150.83},
        // b1 X / h = +0.2, b2 Y / h = -0.3.
        {"radial + p1 + b1 + b2", [](GeometricCorrection& c) { c.k1 = 0.001, c.p1 = 0.0001, c.b1 = 0.001, c.b2 = 0.002; },
         1.0, 400, 300, 201.2925, 150.9975},
        // The principal point (xp / h, -yp / h) = (10, 20) pixels from the centre.
        {"principal point", [](GeometricCorrection& c) { c.xp = 0.1, c.yp = 0.2; }, 1.0, 210, 170, 0, 0},
        {"principal point, centre", [](GeometricCorrection& c) { c.xp = 0.1, c.yp = 0.2; }, 1.0, 200, 150, -10, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeometricCorrection correction = IdentityCalibration();
        c.change(correction);
        // Clip 1 with mFocalRatio as the warp scale. Scale 2 doubles the plain centring, so raw
        // (400, 300) goes to warp (400, 300).
        Geometry g = Calibrated(correction, 0.0f, 1);
        g.mFocalRatio = c.warpScale;
        CResampler r;
        r.SetResamplerSettings(g);
        double x = c.rawX, y = c.rawY;
        EXPECT_FALSE(r.raw2warp(&x, &y));
        EXPECT_NEAR(x, c.warpX, 1e-9);
        EXPECT_NEAR(y, c.warpY, 1e-9);
    }
}

TEST(GeometryModel, IdentityCalibrationLeavesCoordinatesUnchanged) {
    for (float degrees : {0.0f, 90.0f, 180.0f, 270.0f, 30.0f}) {
        SCOPED_TRACE(degrees);
        Geometry plain = MakeGeometry(degrees);
        Geometry identity = Calibrated(IdentityCalibration(), degrees);
        CResampler a, b;
        a.SetResamplerSettings(plain);
        b.SetResamplerSettings(identity);
        // An identity calibration still counts as complexity 3 and runs through the table. Forward
        // results must match the plain model to 1e-9, while the way back is only held to 1e-6.
        EXPECT_EQ(b.complexity(), 3);
        EXPECT_NEAR(b.GetCanvasWidth(), a.GetCanvasWidth(), 1e-9);
        EXPECT_NEAR(b.GetCanvasHeight(), a.GetCanvasHeight(), 1e-9);
        for (double px = 1.0; px < 399.0; px += 41.5)
            for (double py = 1.0; py < 299.0; py += 31.25) {
                double ax = px, ay = py, bx = px, by = py;
                a.raw2canvas(&ax, &ay);
                b.raw2canvas(&bx, &by);
                EXPECT_NEAR(bx, ax, 1e-9);
                EXPECT_NEAR(by, ay, 1e-9);
                EXPECT_FALSE(b.canvas2raw(&bx, &by));
                EXPECT_NEAR(bx, px, 1e-6);
                EXPECT_NEAR(by, py, 1e-6);
            }
    }
}

TEST(GeometryModel, RoundTripThroughTheDistortionTable) {
    // Displacements reach 1.6 pixels at the corners; the table holds the mean
    // displacement of a cell's corner, so the way back is good to the
    // displacement's change across one cell (under 0.03 pixels here).
    GeometricCorrection correction = Pincushion();
    correction.p1 = 0.0001;
    correction.b1 = 0.001;
    correction.xp = 0.05;
    // Clip 1 sizes the canvas to the outer corrected box and clip 3 to the raw size; the round
    // trip must hold under both.
    for (int clip : {1, 3})
        for (float degrees : {0.0f, 90.0f, 180.0f, 270.0f, 30.0f}) {
            SCOPED_TRACE(testing::Message() << "clip " << clip << ", " << degrees << " degrees");
            Geometry g = Calibrated(correction, degrees, clip);
            g.mOutputScale = 0.5;
            CResampler r;
            r.SetResamplerSettings(g);
            ASSERT_EQ(r.complexity(), 3);
            double worst = 0.0;
            for (double px = 2.0; px <= 398.0; px += 12.3)
                for (double py = 2.0; py <= 298.0; py += 9.7) {
                    double x = px, y = py;
                    r.raw2view(&x, &y);
                    // Every sampled raw point must come back valid; the worst error across the
                    // grid is what gets checked.
                    ASSERT_FALSE(r.view2raw(&x, &y)) << px << ", " << py;
                    worst = std::max(worst, std::hypot(x - px, y - py));
                }
            EXPECT_LT(worst, 0.05);
        }
}

TEST(GeometryModel, CorrectedRegionWorkedByHand) {
    // Pincushion: the outer box reaches the corners (R = 1.00625), the inner
    // box the middles of the sides (R = 1.004 left and right, 1.00225 top
    // and bottom).
    Geometry g = Calibrated(Pincushion());
    CResampler r;
    r.SetResamplerSettings(g);
    CRegionD outer, inner;
    // True asks for the outer box through the corrected corners, false for the inner box through
    // the side middles. Worked: 400 x 1.00625 = 402.5 and 300 x 1.00625 = 301.875; 400 x 1.004 =
    // 401.6 and 300 x 1.00225 = 300.675.
    EXPECT_TRUE(r.GetCorrectedRegion(r.GetRawRegion(), true, outer));
    EXPECT_TRUE(r.GetCorrectedRegion(r.GetRawRegion(), false, inner));
    EXPECT_NEAR(outer.cx, 0.0, 1e-9);
    EXPECT_NEAR(outer.cy, 0.0, 1e-9);
    EXPECT_NEAR(outer.width, 402.5, 1e-9);
    EXPECT_NEAR(outer.height, 301.875, 1e-9);
    EXPECT_NEAR(inner.width, 401.6, 1e-9);
    EXPECT_NEAR(inner.height, 300.675, 1e-9);
}

// The expected sizes: clip 0 and 2 give the inner box, clip 1 the outer box, clip 3 the raw size.
// Quarter turns swap width and height.
TEST(GeometryModel, CanvasSizeByClipModeWithDistortion) {
    struct Case {
        int clip;
        float degrees;
        double width, height;
    };
    const Case cases[] = {
        {0, 0.0f, 401.6, 300.675},  {2, 0.0f, 401.6, 300.675},  {1, 0.0f, 402.5, 301.875},
        {3, 0.0f, 400.0, 300.0},    {1, 90.0f, 301.875, 402.5}, {0, 270.0f, 300.675, 401.6},
        {3, 180.0f, 400.0, 300.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clip " << c.clip << ", " << c.degrees << " degrees");
        Geometry g = Calibrated(Pincushion(), c.degrees, c.clip);
        CResampler r;
        r.SetResamplerSettings(g);
        EXPECT_NEAR(r.GetCanvasWidth(), c.width, kRotTol);
        EXPECT_NEAR(r.GetCanvasHeight(), c.height, kRotTol);
    }
}

TEST(GeometryModel, ClipModeThreeMarksPointsOutsideTheRawImage) {
    // k0 0.5 halves the image: the corrected picture covers only the middle
    // of the raw-sized warp region.
    GeometricCorrection half = IdentityCalibration();
    // With k0 0.5 the canvas still keeps raw size under clip 3, but corrected pixels fill only its
    // middle half.
    half.k0 = 0.5;
    Geometry g = Calibrated(half, 0.0f, 3);
    CResampler r;
    r.SetResamplerSettings(g);
    double x = 200.0, y = 150.0;  // canvas centre = warp (0, 0) = raw centre
    EXPECT_FALSE(r.canvas2raw(&x, &y));
    EXPECT_NEAR(x, 200.0, 1e-6);
    EXPECT_NEAR(y, 150.0, 1e-6);
    x = 5.0, y = 5.0;  // canvas corner: no raw pixel lands there
    EXPECT_TRUE(r.canvas2raw(&x, &y));
}

// --- boxes ---------------------------------------------------------------------------------------

TEST(GeometryModel, BoxThroughTheTable) {
    GeometricCorrection half = IdentityCalibration();
    half.k0 = 0.5;
    Geometry g = Calibrated(half, 0.0f, 3);
    CResampler r;
    r.SetResamplerSettings(g);
    const CRegionD rawBox = r.GetRawRegion();
    // Covered: warp x in [-50, 50] is raw 2 x + 200 in [100, 300].
    const CRegionD covered = r.BoxCircum(eWarp2Raw, CRegionD{0.0, 0.0, 100.0, 50.0}, nullptr, true);
    EXPECT_NEAR(covered.left(), 100.0, 1e-4);
    EXPECT_NEAR(covered.right(), 300.0, 1e-4);
    EXPECT_NEAR(covered.top(), 100.0, 1e-4);
    EXPECT_NEAR(covered.bottom(), 200.0, 1e-4);
    // Not covered anywhere: the clip box, or sides left at +-DBL_MAX.
    const CRegionD corner{-180.0, -130.0, 20.0, 20.0};
    // When the warp box is not covered anywhere, a given clip box is returned unchanged.
    const CRegionD clipped = r.BoxCircum(eWarp2Raw, corner, &rawBox, true);
    EXPECT_DOUBLE_EQ(clipped.cx, rawBox.cx);
    EXPECT_DOUBLE_EQ(clipped.cy, rawBox.cy);
    EXPECT_DOUBLE_EQ(clipped.width, rawBox.width);
    EXPECT_DOUBLE_EQ(clipped.height, rawBox.height);
    // Without a clip box, width and height come out as negative infinity.
    const CRegionD open = r.BoxCircum(eWarp2Raw, corner, nullptr, true);
    EXPECT_TRUE(std::isinf(open.width) && open.width < 0.0);
    EXPECT_TRUE(std::isinf(open.height) && open.height < 0.0);
}

TEST(GeometryModel, PolylineFindsTheExtremeBetweenItsPoints) {
    // Barrel (k1 -0.001): the top edge bulges outward most at x = 200, where
    // R = 1 - 0.001 x 2.25 and y = -150 R = -149.6625; the ends give less.
    GeometricCorrection barrel = IdentityCalibration();
    barrel.k1 = -0.001;
    // The expected values, worked: at x = 0, X = -2 and r2 = 6.25, so R = 0.99375, y = -149.0625
    // and left = -198.75. At x = 300, X = 1 and r2 = 3.25, so right = 99.675. The top is reached
    // between the two points, so it only has to be near -149.6625 (within 0.01).
    Geometry g = Calibrated(barrel, 0.0f, 1);
    CResampler r;
    r.SetResamplerSettings(g);
    const double xs[2] = {0.0, 300.0}, ys[2] = {0.0, 0.0};
    PolyLineExtrema_t e;
    const CRegionD box = r.PolyLineCircum(eRaw2Warp, xs, ys, 2, nullptr, &e);
    EXPECT_NEAR(box.top(), -149.6625, 0.01);
    EXPECT_NEAR(box.bottom(), -149.0625, 1e-9);          // x = 0: R = 0.99375
    EXPECT_NEAR(box.left(), -200.0 * 0.99375, 1e-9);
    EXPECT_NEAR(box.right(), 100.0 * (1.0 - 0.00325), 1e-9);  // x = 300: r2 = 3.25
    // The extremes record the source point of each side. The refined top only needs to lie near x
    // = 200, while minX and maxX sit exactly at the end points.
    EXPECT_NEAR(e.minY.srcX, 200.0, 30.0);
    EXPECT_DOUBLE_EQ(e.minY.srcY, 0.0);
    EXPECT_DOUBLE_EQ(e.minY.y, box.top());
    EXPECT_DOUBLE_EQ(e.minX.srcX, 0.0);
    EXPECT_DOUBLE_EQ(e.maxX.srcX, 300.0);
    // With a clip, a refined extreme beyond it stops at the clip side.
    const CRegionD clip{0.0, 0.0, 1000.0, 2.0 * 149.5};
    const CRegionD clipped = r.PolyLineCircum(eRaw2Warp, xs, ys, 2, &clip, nullptr);
    EXPECT_DOUBLE_EQ(clipped.top(), -149.5);
}

TEST(GeometryModel, PolylineArgumentLimits) {
    Geometry g = MakeGeometry();
    CResampler r;
    r.SetResamplerSettings(g);
    const double one[1] = {0.0};
    EXPECT_EQ(ThrownText([&] { r.PolyLineCircum(eRaw2Warp, one, one, 1, nullptr, nullptr); }),
              "CResampler::PolyCircum: Not enough input points.");
    // Sixty points are cut to the first 50 with a printed notice. The box is then built from x
    // 0..49 and y 0..98, centred by subtracting (200, 150): right -151, bottom -52.
    double xs[60], ys[60];
    for (int i = 0; i < 60; ++i) xs[i] = i, ys[i] = 2.0 * i;
    ostrel_test::StdoutCapture out;
    const CRegionD box = r.PolyLineCircum(eRaw2Warp, xs, ys, 60, nullptr, nullptr);
    EXPECT_EQ(out.Finish(), "Too many points (60); only the first 50 are used.");
    EXPECT_DOUBLE_EQ(box.left(), -200.0);
    EXPECT_DOUBLE_EQ(box.right(), 49.0 - 200.0);
    EXPECT_DOUBLE_EQ(box.bottom(), 98.0 - 150.0);
}

// --- directions --------------------------------------------------------------------------------------

TEST(GeometryModel, Directions) {
    struct Pair {
        int dir, inverse;
    };
    // Inverse directions come in pairs, and direction 10 is its own inverse. The directions 0, 5
    // and 11 have no inverse and throw.
    for (const Pair p : {Pair{1, 2}, Pair{2, 1}, Pair{3, 4}, Pair{4, 3}, Pair{6, 7}, Pair{7, 6}, Pair{8, 9},
                         Pair{9, 8}, Pair{10, 10}})
        EXPECT_EQ(CResampler::InverseDir(resampler_dir_t(p.dir)), p.inverse) << p.dir;
    for (int dir : {0, 5, 11})
        EXPECT_EQ(ThrownText([&] { CResampler::InverseDir(resampler_dir_t(dir)); }),
                  "CResampler::InverseDir: transformation can not be inverted.")
            << dir;
    Geometry g = MakeGeometry();
    CResampler r;
    r.SetResamplerSettings(g);
    // p2p refuses directions outside its known set, negative ones included.
    for (int dir : {0, 11, -1}) {
        double x = 1.0, y = 1.0;
        EXPECT_EQ(ThrownText([&] { r.p2p(resampler_dir_t(dir), &x, &y); }), "CResampler::p2p: Unknown direction.")
            << dir;
    }
}

// --- state --------------------------------------------------------------------------------------------------

TEST(GeometryModel, TableIsKeptForTheSameCalibration) {
    Geometry g = Calibrated(Pincushion());
    CResampler r;
    r.SetResamplerSettings(g);
    // Returns true only when it rebuilds the table. The table built during loading is current, and
    // a change of 1e-15 in k1 still counts as the same calibration.
    EXPECT_FALSE(r.UpdateGeometricCorrectionLUT());  // built and current
    GeometricCorrection nearly = Pincushion();
    nearly.k1 += 1e-15;
    r.SetGeometricCorrection(nearly);
    EXPECT_FALSE(r.UpdateGeometricCorrectionLUT());
    GeometricCorrection other = Pincushion();
    other.k1 = 0.0009;
    r.SetGeometricCorrection(other);
    EXPECT_TRUE(r.UpdateGeometricCorrectionLUT());
}

TEST(GeometryModel, CalibrationSetAfterLoadingIsUsedByTheNextMap) {
    Geometry g = MakeGeometry(0.0f, 1);
    CResampler r;
    r.SetResamplerSettings(g);
    GeometricCorrection half = IdentityCalibration();
    half.k0 = 0.5;
    // The new calibration takes effect on the next mapping, not here. That map rebuilds the
    // geometry, halving the canvas to 200 x 150 with its centre (100, 75) at the raw centre.
    r.SetGeometricCorrection(half);
    // The next map rebuilds geometry and table: the canvas halves and its
    // centre is the raw centre.
    double x = 100.0, y = 75.0;
    EXPECT_FALSE(r.canvas2raw(&x, &y));
    EXPECT_NEAR(x, 200.0, 1e-6);
    EXPECT_NEAR(y, 150.0, 1e-6);
    EXPECT_NEAR(r.GetCanvasWidth(), 200.0, 1e-9);
    EXPECT_NEAR(r.GetCanvasHeight(), 150.0, 1e-9);
}

TEST(GeometryModel, EmptyRawImage) {
    // Zero, negative and NaN widths all clamp the raw width to 0. The view scale then falls back
    // to 1 despite the output width of 100, since the crop width is 0.
    for (float size : {0.0f, -3.0f, float(kNaN)}) {
        SCOPED_TRACE(size);
        Geometry g = Calibrated(IdentityCalibration());
        g.mRawWidth = size;
        g.mOutputWidth = 100;
        CResampler r;
        r.SetResamplerSettings(g);
        EXPECT_EQ(r.GetRawWidth(), 0);
        EXPECT_DOUBLE_EQ(r.GetCanvasWidth(), 0.0);
        EXPECT_DOUBLE_EQ(r.GetWarpRegion().width, 0.0);
        EXPECT_EQ(g.mCrop.width, 0);
        EXPECT_DOUBLE_EQ(r.GetScaleView(), 1.0);
        double x = 0.0, y = 0.0;
        // Both fail: there is no table, and the canvas range [0, 0) holds no point.
        EXPECT_TRUE(r.canvas2raw(&x, &y));  // no table for an empty image
        EXPECT_TRUE(r.p2p(eCanvas2Canvas, &x, &y));
    }
}

TEST(GeometryModel, OversizedTableIsRefusedNotAllocated) {
    // k0 1e6 throws the corrected image 1e8 pixels wide: no table, every
    // point through it invalid, the canvas still finite.
    GeometricCorrection wild = IdentityCalibration();
    // k0 1e6 makes the table too large. Loading prints a message containing "refused", yet the
    // canvas stays finite at about 4e8 pixels wide.
    wild.k0 = 1e6;
    Geometry g = Calibrated(wild, 0.0f, 1);
    CResampler r;
    ostrel_test::StdoutCapture out;
    r.SetResamplerSettings(g);
    EXPECT_NE(out.Finish().find("refused"), std::string::npos);
    EXPECT_TRUE(std::isfinite(r.GetCanvasWidth()));
    EXPECT_NEAR(r.GetCanvasWidth(), 400.0 * 1e6, 1.0);
    double x = r.GetCanvasWidth() / 2.0, y = r.GetCanvasHeight() / 2.0;
    // Even the canvas centre is invalid, because every lookup goes through the missing table.
    EXPECT_TRUE(r.canvas2raw(&x, &y));
}
