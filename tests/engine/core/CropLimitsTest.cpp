#include "engine/core/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Nv::IC;

namespace {

// Fits stop within 0.01 pixels of the exact touching position, and targets
// tolerate up to 0.02 pixels outside.
constexpr double kFitTol = 0.03;

Geometry MakeGeometry(float rotation, float width = 400.0f, float height = 300.0f) {
    Geometry g;
    g.mRawWidth = width;
    g.mRawHeight = height;
    g.mRotation = rotation;
    g.mCrop = SRegion{0, 0, int(width), int(height)};
    return g;
}

// A 400 x 300 image without calibration or rotation: the limit (warp region)
// is [-200, 200] x [-150, 150] and the canvas [0, 400] x [0, 300]; warp to
// canvas (direction 8) adds (200, 150).
class CropLimits : public testing::Test {
protected:
    void SetUp() override {
        Geometry g = MakeGeometry(0.0f);
        mResampler.SetResamplerSettings(g);
        mLimit = mResampler.GetWarpRegion();
    }
    CResampler mResampler;
    CRegionD mLimit;
};

void ExpectSides(const CRegionD& box, double left, double top, double right, double bottom, double tol) {
    EXPECT_NEAR(box.left(), left, tol);
    EXPECT_NEAR(box.top(), top, tol);
    EXPECT_NEAR(box.right(), right, tol);
    EXPECT_NEAR(box.bottom(), bottom, tol);
}

}  // namespace

TEST_F(CropLimits, DistanceOfABoxAndTheMoveThatBringsItInside) {
    struct Case {
        const char* name;
        CRegionD box;  // canvas
        double distance;
        Point2D move;
    };
    const Case cases[] = {
        // x 150..250, y 100..200: 100 from the top and bottom.
        {"inside", {200, 150, 100, 100}, 100.0, {0, 0}},
        {"out on the right", {380, 150, 100, 100}, -30.0, {-30, 0}},
        {"out on the left and top", {40, 30, 100, 100}, -std::hypot(10.0, 20.0), {10, 20}},
        // Right by 30 and bottom by 20: one diagonal move serves both.
        {"out at a corner", {380, 270, 100, 100}, -std::hypot(30.0, 20.0), {-30, -20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Point2D move{99.0, 99.0};
        const double d = mResampler.BoxBoxDist(c.box, mLimit, eCanvas2Warp, &move);
        EXPECT_NEAR(d, c.distance, 1e-9);
        EXPECT_NEAR(move.x, c.move.x, 1e-9);
        EXPECT_NEAR(move.y, c.move.y, 1e-9);
        if (c.distance < 0.0) {
            CRegionD moved = c.box;
            moved.cx += move.x;
            moved.cy += move.y;
            EXPECT_NEAR(mResampler.BoxBoxDist(moved, mLimit, eCanvas2Warp, nullptr), 0.0, 1e-9);
        }
    }
}

TEST_F(CropLimits, PolygonScaleLimit) {
    // Triangle from the canvas centre to x = 500: it fits up to 200 / 300.
    const double xs[4] = {200, 500, 500, 200}, ys[4] = {150, 150, 200, 150};
    const double s =
        mResampler.LimitPolySize(4, xs, ys, mLimit, eWarp2Canvas, 200.0, 150.0, eResizeUniform, 0.0);
    EXPECT_NEAR(s, 2.0 / 3.0, 0.01 / 300.0 + 1e-9);
    // Vertical-only scaling cannot pull x = 500 back: nothing fits.
    EXPECT_NEAR(mResampler.LimitPolySize(4, xs, ys, mLimit, eWarp2Canvas, 200.0, 150.0, eResizeVertical, 0.0), 0.0,
                1e-4);
    // Below 0.01 pixels of extent there is nothing to scale.
    const double tinyX[3] = {500.0, 500.005, 500.0}, tinyY[3] = {150.0, 150.0, 150.0};
    EXPECT_EQ(mResampler.LimitPolySize(3, tinyX, tinyY, mLimit, eWarp2Canvas, 0, 0, eResizeUniform, 0.0), 1.0);
    // More than ten points are refused with factor 0.
    double manyX[11], manyY[11];
    for (int i = 0; i < 11; ++i) manyX[i] = 200.0 + i, manyY[i] = 150.0;
    EXPECT_EQ(mResampler.LimitPolySize(11, manyX, manyY, mLimit, eWarp2Canvas, 200, 150, eResizeUniform, 0.0), 0.0);
}

TEST_F(CropLimits, ShrinkByRule) {
    struct Case {
        const char* name;
        double left, top, right, bottom;  // box in canvas pixels
        IC_AnchorPoint anchor;
        IC_ResizeCropType type;
        double eLeft, eTop, eRight, eBottom;
    };
    const Case cases[] = {
        {"uniform about the left top corner", 100, 50, 500, 150, eAnchorLeftTop, eResizeUniform, 100, 50, 400, 125},
        {"horizontal about the left middle", 100, 50, 500, 150, eAnchorLeft, eResizeHorizontal, 100, 50, 400, 150},
        {"vertical about the top middle", 100, 200, 200, 400, eAnchorTop, eResizeVertical, 100, 200, 200, 300},
        // Centre (150, 150), 400 x 200, out by 50 on the left: the left side
        // moves to 0; the top and bottom triangles reach that corner too.
        {"uniform about the centre", -50, 50, 350, 250, eAnchorCentre, eResizeUniform, 0, 75, 300, 225},
        {"each side about the centre", -50, 50, 350, 250, eAnchorCentre, eResizeEachSide, 0, 75, 350, 225},
        // Out by 50 at top and bottom only: the best-axis fit keeps the width.
        {"best axis about the centre", 50, -50, 350, 350, eAnchorCentre, eResizeBestAxis, 50, 0, 350, 300},
        {"each side, same box", 50, -50, 350, 350, eAnchorCentre, eResizeEachSide, 87.5, 0, 312.5, 300},
        {"uniform, same box", 50, -50, 350, 350, eAnchorCentre, eResizeUniform, 87.5, 0, 312.5, 300},
        // An unknown anchor acts as the centre.
        {"unknown anchor", -50, 50, 350, 250, IC_AnchorPoint(42), eResizeUniform, 0, 75, 300, 225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRegionD box = CRegionD::FromSides(c.left, c.top, c.right, c.bottom);
        const CRegionD fit = mResampler.LimitBoxSize(box, mLimit, eWarp2Canvas, c.anchor, c.type);
        ExpectSides(fit, c.eLeft, c.eTop, c.eRight, c.eBottom, kFitTol);
        EXPECT_GE(mResampler.BoxBoxDist(fit, mLimit, eCanvas2Warp, nullptr), -0.02);
    }
}

TEST_F(CropLimits, ShrinkEdgeCases) {
    // Inside by 0.02 or more: returned as it was.
    const CRegionD inside{200, 150, 300, 200};
    const CRegionD same = mResampler.LimitBoxSize(inside, mLimit, eWarp2Canvas, eAnchorCentre, eResizeUniform);
    EXPECT_EQ(same.cx, inside.cx);
    EXPECT_EQ(same.cy, inside.cy);
    EXPECT_EQ(same.width, inside.width);
    EXPECT_EQ(same.height, inside.height);
    // An anchor 0.05 or more outside: the empty box at the anchor.
    const CRegionD outside = CRegionD::FromSides(-1, 50, 99, 100);
    const CRegionD empty = mResampler.LimitBoxSize(outside, mLimit, eWarp2Canvas, eAnchorLeftTop, eResizeUniform);
    EXPECT_DOUBLE_EQ(empty.cx, -1.0);
    EXPECT_DOUBLE_EQ(empty.cy, 50.0);
    EXPECT_EQ(empty.width, 0.0);
    EXPECT_EQ(empty.height, 0.0);
    // A centre anchor on the limit's side is not inside either.
    const CRegionD onEdge{0, 150, 100, 100};
    const CRegionD emptyCentre = mResampler.LimitBoxSize(onEdge, mLimit, eWarp2Canvas, eAnchorCentre, eResizeUniform);
    EXPECT_EQ(emptyCentre.width, 0.0);
    EXPECT_DOUBLE_EQ(emptyCentre.cx, 0.0);
    // A corner anchor 0.03 outside is tolerated, and so is the box along it.
    const CRegionD slightly = CRegionD::FromSides(-0.03, 50, 99.97, 100);
    const CRegionD kept = mResampler.LimitBoxSize(slightly, mLimit, eWarp2Canvas, eAnchorLeftTop, eResizeUniform);
    EXPECT_DOUBLE_EQ(kept.width, slightly.width);
    EXPECT_DOUBLE_EQ(kept.height, slightly.height);
}

TEST_F(CropLimits, MoveStopsAtTheLimit) {
    struct Case {
        const char* name;
        CRegionD box;
        Point2D move;
        Point2D expectedCentre;
    };
    const Case cases[] = {
        {"fits where asked", {200, 150, 100, 100}, {50, 20}, {250, 170}},
        {"stops at the right side", {200, 150, 100, 100}, {200, 0}, {350, 150}},
        // The centre is first pulled back to the canvas corner (400, 300).
        {"stops in the corner", {200, 150, 100, 100}, {200, 200}, {350, 250}},
        {"stops at the top side", {200, 150, 100, 100}, {-30, -500}, {170, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Point2D made{0.0, 0.0};
        const CRegionD moved = mResampler.LimitBoxMove(c.box, mLimit, eWarp2Canvas, c.move, &made);
        EXPECT_NEAR(moved.cx, c.expectedCentre.x, 0.01);
        EXPECT_NEAR(moved.cy, c.expectedCentre.y, 0.01);
        EXPECT_EQ(moved.width, c.box.width);
        EXPECT_EQ(moved.height, c.box.height);
        EXPECT_NEAR(made.x, moved.cx - c.box.cx, 1e-9);
        EXPECT_NEAR(made.y, moved.cy - c.box.cy, 1e-9);
        EXPECT_GE(mResampler.BoxBoxDist(moved, mLimit, eCanvas2Warp, nullptr), -0.01);
    }
    // Exactly the requested move when it fits.
    Point2D made{0.0, 0.0};
    mResampler.LimitBoxMove(CRegionD{200, 150, 100, 100}, mLimit, eWarp2Canvas, Point2D{50, 20}, &made);
    EXPECT_EQ(made.x, 50.0);
    EXPECT_EQ(made.y, 20.0);
}

TEST_F(CropLimits, MoveThatCannotFit) {
    // Wider than the canvas: no position fits, the box stays and the move
    // made is none.
    const CRegionD wide{200, 150, 500, 100};
    Point2D made{7.0, 0.0};
    const CRegionD moved = mResampler.LimitBoxMove(wide, mLimit, eWarp2Canvas, Point2D{10, 0}, &made);
    EXPECT_EQ(moved.cx, wide.cx);
    EXPECT_EQ(moved.cy, wide.cy);
    EXPECT_EQ(made.x, 0.0);
    EXPECT_EQ(made.y, 0.0);
}

TEST_F(CropLimits, MoveOfAPointReportsThePulledBackMove) {
    // An empty box asked to go 300 to the right ends on the canvas side at
    // x = 400: the move made is 200, not the 300 asked for.
    Point2D made{0.0, 0.0};
    const CRegionD moved =
        mResampler.LimitBoxMove(CRegionD{200, 150, 0, 0}, mLimit, eWarp2Canvas, Point2D{300, 0}, &made);
    EXPECT_DOUBLE_EQ(moved.cx, 400.0);
    EXPECT_DOUBLE_EQ(made.x, 200.0);
    EXPECT_DOUBLE_EQ(made.y, 0.0);
}

TEST(CropLimitsCanvas, ProposedCropByRotation) {
    // The largest box of the raw aspect inside the rotated image, worked by
    // hand: at angle a, f (w/2 |sin a| + h/2 |cos a|) <= h/2 and
    // f (w/2 |cos a| + h/2 |sin a|) <= w/2.
    struct Case {
        float degrees;
        float width, height;
        IC_SetCropType kind;
        double boxW, boxH;
    };
    const double f30 = 150.0 / (200.0 * 0.5 + 150.0 * std::sqrt(3.0) / 2.0);
    const Case cases[] = {
        {0.0f, 400, 300, eCropRawSize, 400, 300},
        {0.0f, 400, 300, eCropWholeCanvas, 400, 300},
        {0.0f, 400, 300, eCropGrown, 400, 300},
        {0.0f, 400, 300, eCropGrownBestAxis, 400, 300},
        {45.0f, 300, 300, eCropRawSize, 300 / std::sqrt(2.0), 300 / std::sqrt(2.0)},
        {30.0f, 400, 300, eCropRawSize, 400 * f30, 300 * f30},
        {30.0f, 400, 300, eCropGrown, 400 * f30, 300 * f30},
        {-30.0f, 400, 300, eCropRawSize, 400 * f30, 300 * f30},
        // A quarter turn swaps the raw box: the whole canvas.
        {90.0f, 400, 300, eCropRawSize, 300, 400},
        {270.0f, 400, 300, eCropGrown, 300, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, kind " << c.kind);
        Geometry g = MakeGeometry(c.degrees, c.width, c.height);
        CResampler r;
        r.SetResamplerSettings(g);
        const CRegionD crop = r.GetCanvasCrop(c.kind);
        EXPECT_NEAR(crop.cx, r.GetCanvasWidth() / 2.0, 1e-6);
        EXPECT_NEAR(crop.cy, r.GetCanvasHeight() / 2.0, 1e-6);
        EXPECT_NEAR(crop.width, c.boxW, kFitTol);
        EXPECT_NEAR(crop.height, c.boxH, kFitTol);
        EXPECT_GE(r.BoxBoxDist(crop, r.GetWarpRegion(), eCanvas2Warp, nullptr), -0.02);
    }
}

TEST(CropLimitsCanvas, BestAxisCropIsNoSmallerAndStaysInside) {
    for (float degrees : {10.0f, 30.0f, 60.0f}) {
        SCOPED_TRACE(degrees);
        Geometry g = MakeGeometry(degrees);
        CResampler r;
        r.SetResamplerSettings(g);
        const CRegionD uniform = r.GetCanvasCrop(eCropGrown);
        const CRegionD best = r.GetCanvasCrop(eCropGrownBestAxis);
        EXPECT_GE(best.width * best.height, uniform.width * uniform.height - 1.0);
        EXPECT_GE(r.BoxBoxDist(best, r.GetWarpRegion(), eCanvas2Warp, nullptr), -0.02);
    }
}

TEST(CropLimitsCanvas, CropWithDistortionStaysInsideTheCorrectedImage) {
    // Inscribed clip mode: the warp region holds only corrected pixels, and
    // the proposed crop stays inside it.
    GeometricCorrection barrel;
    barrel.h = 0.01;
    barrel.c = 50.0;
    barrel.k1 = -0.001;
    for (float degrees : {0.0f, 90.0f, 20.0f}) {
        SCOPED_TRACE(degrees);
        Geometry g = MakeGeometry(degrees);
        g.mCanvasClip = 0;
        g.mCorrection = barrel;
        CResampler r;
        r.SetResamplerSettings(g);
        const CRegionD crop = r.GetCanvasCrop(eCropRawSize);
        EXPECT_GT(crop.width, 100.0);
        EXPECT_GE(r.BoxBoxDist(crop, r.GetWarpRegion(), eCanvas2Warp, nullptr), -0.02);
    }
}

TEST(CropLimitsCanvas, DegenerateGeometries) {
    // An empty raw image: an empty proposal, no NaN.
    {
        Geometry g = MakeGeometry(0.0f, 0.0f, 0.0f);
        CResampler r;
        r.SetResamplerSettings(g);
        for (IC_SetCropType kind : {eCropRawSize, eCropWholeCanvas, eCropGrown, eCropGrownBestAxis}) {
            const CRegionD crop = r.GetCanvasCrop(kind);
            EXPECT_FALSE(std::isnan(crop.cx) || std::isnan(crop.width)) << kind;
            EXPECT_EQ(crop.width, 0.0) << kind;
        }
    }
    // A huge angle is reduced rather than stepped down by 180 forever.
    {
        Geometry g = MakeGeometry(1e12f);
        CResampler r;
        r.SetResamplerSettings(g);
        const CRegionD crop = r.GetCanvasCrop(eCropRawSize);
        EXPECT_TRUE(std::isfinite(crop.width) && std::isfinite(crop.height));
        EXPECT_GE(r.BoxBoxDist(crop, r.GetWarpRegion(), eCanvas2Warp, nullptr), -0.02);
    }
}
