// Lateral chromatic aberration: the profile-curve model, the copy rule,
// displacements checked on linear fields (where bilinear sampling is exact)
// against the geometry worked in double precision, red/blue edges moved back
// onto green, the optical centre, displacements beyond the padding, tiling
// independence on exact-size buffers and the scratch slots.
#include "engine/ops/color/ImgOpFixChromaticAberration.h"

#include "engine/foundation/Settings.h"
#include "tests/engine/ops/color/DetailTestImage.h"
#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Nv::IC;
using detail_test::ExactImage;
using detail_test::Task;

namespace {

using Rgb16 = ExactImage<uint16_t>;
constexpr int32_t kPad = 16;

std::vector<Point2D> Constant(double shift) { return {{0.0, shift}, {20000.0, shift}}; }

// Active area w x h (centre w / 2 + px, h / 2 + py), both shift curves.
Settings MakeSettings(float width, float height, double px, double py, std::vector<Point2D> red,
                      std::vector<Point2D> blue, float scale = 1.0f) {
    Settings s;
    s.mGeometry.mRawWidth = width;
    s.mGeometry.mRawHeight = height;
    s.mGeometry.mPrincipalPoint[0] = px;
    s.mGeometry.mPrincipalPoint[1] = py;
    s.mRedShiftCurve = std::move(red);
    s.mBlueShiftCurve = std::move(blue);
    s.mScale = scale;
    return s;
}

struct Band {
    Settings settings;
    CImgOpFixChromaticAberration op;
    Rgb16 src, dst;

    Band(const Settings& s, int32_t w, int32_t h)
        : settings(s), src(w, h, kPad, ePixelFormat_RGB16), dst(w, h, 0, ePixelFormat_RGB16) {
        op.SetParameters(&settings);
        std::fill(dst.samples.begin(), dst.samples.end(), uint16_t(0xDEAD));
    }
    void Run(int32_t left = 0, int32_t top = 0) {
        Task task(&settings);
        task.region = SRegion{top, left, 0, 0};
        op.Run_tiled(src.image, dst.image, &task.parameters);
        for (CImageBuffer* slot : task.parameters.mScratchImages) EXPECT_EQ(slot, nullptr);
    }
    bool DestinationEqualsSource() const {
        for (int32_t y = 0; y < src.height; ++y)
            if (std::memcmp(src.At(0, y), dst.At(0, y), 6 * size_t(src.width)) != 0) return false;
        return true;
    }
};

// ---------------------------------------------------------------------------

TEST(ChromaticAberrationModel, DividesRadiusAndShiftByThePitch) {
    std::vector<Point2D> red{{9.0, 9.0}}, blue{{9.0, 9.0}};  // emptied first
    EXPECT_TRUE(CImgOpFixChromaticAberration::ChromaticAberrationModel({{0.5, 0.001}, {2.0, -0.004}}, {{1.0, 0.002}},
                                                                       0.005, red, blue));
    ASSERT_EQ(red.size(), 2u);
    ASSERT_EQ(blue.size(), 1u);
    EXPECT_DOUBLE_EQ(red[0].x, 100.0);
    EXPECT_DOUBLE_EQ(red[0].y, 0.2);
    EXPECT_DOUBLE_EQ(red[1].x, 400.0);
    EXPECT_DOUBLE_EQ(red[1].y, -0.8);
    EXPECT_DOUBLE_EQ(blue[0].x, 200.0);
    EXPECT_DOUBLE_EQ(blue[0].y, 0.4);

    EXPECT_TRUE(CImgOpFixChromaticAberration::ChromaticAberrationModel({}, {}, 0.005, red, blue));
    EXPECT_TRUE(red.empty() && blue.empty());
    // No usable pitch: nothing that would turn into infinities.
    for (double pitch : {0.0, -0.005, std::nan("")}) {
        EXPECT_FALSE(
            CImgOpFixChromaticAberration::ChromaticAberrationModel({{1.0, 0.1}}, {{1.0, 0.1}}, pitch, red, blue));
        EXPECT_TRUE(red.empty() && blue.empty());
    }
}

TEST(ChromaticAberration, InterfaceAndParameters) {
    CImgOpFixChromaticAberration op;
    EXPECT_EQ(op.GetName(), "FixChromaticAberration");
    int h = 0, v = 0;
    op.GetPadding(h, v);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(op.GetMiniTileSize(), (SRegion{0, 0, 256, 256}));
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
    EXPECT_EQ(op.GetOperationalHistogram(), HistogramStageChromaticAberration);
    EXPECT_FALSE(op.OutputsInSrc());

    Settings s = MakeSettings(11608.0f, 8708.0f, -12.5, 40.25, Constant(1.0), {}, 0.25f);
    op.SetParameters(&s);
    EXPECT_DOUBLE_EQ(op.GetCentre().x, 5804.0 - 12.5);
    EXPECT_DOUBLE_EQ(op.GetCentre().y, 4354.0 + 40.25);
    EXPECT_FLOAT_EQ(op.GetScale(), 0.25f);
    EXPECT_DOUBLE_EQ(op.GetRedSpline().GetY(123.0), 1.0);
    EXPECT_DOUBLE_EQ(op.GetBlueSpline().GetY(123.0), 0.0);  // empty curve: no shift
}

TEST(ChromaticAberration, CopiesWhenThereIsNothingToCorrect) {
    struct Case {
        const char* what;
        bool flag;
        std::vector<Point2D> red, blue;
        float scale;
        bool runs;
    };
    const Case cases[] = {
        {"flag clear", false, Constant(3.0), Constant(3.0), 1.0f, false},
        {"both curves empty", true, {}, {}, 1.0f, false},
        {"largest knot x scale = 0.1", true, Constant(0.2), Constant(-0.05), 0.5f, false},
        {"largest knot x scale = 0.125", true, Constant(0.05), Constant(-0.25), 0.5f, true},
        {"only blue", true, {}, Constant(4.0), 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s = MakeSettings(40.0f, 20.0f, 0.0, 0.0, c.red, c.blue, c.scale);
        s.mChromaticAberration = c.flag;
        Band band(s, 40, 20);
        band.src.Fill([](int32_t x, int32_t y, uint16_t* p) {
            p[0] = uint16_t(1000 + 900 * x);
            p[1] = uint16_t(500 + 3 * x * y);
            p[2] = uint16_t(60000 - 1100 * y);
        });
        EXPECT_EQ(band.op.MustRun(&band.settings), c.runs);
        band.Run();
        EXPECT_EQ(band.DestinationEqualsSource(), !c.runs);
    }
}

// Red and blue are linear in x and y, so bilinear sampling is exact and each
// output is the field at the pixel moved by u x shift x scale, with u the
// unit vector from the centre to the pixel's centre (worked here in double).
TEST(ChromaticAberration, DisplacementAlongTheRadius) {
    struct Case {
        double red, blue;
        float scale;
        double px, py;
        int32_t left, top;
    };
    const Case cases[] = {
        {1.0, -1.0, 1.0f, 0.0, 0.0, 0, 0},
        {2.5, 0.75, 1.0f, 3.3, -7.1, 0, 0},
        {1.0, -3.0, 0.5f, 0.0, 0.0, 0, 0},        // half a processed pixel per full-resolution pixel
        {-4.0, 6.5, 0.25f, 10.0, 5.0, 40, 8},    // tile away from the band origin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "red " << c.red << " blue " << c.blue << " scale " << c.scale);
        const int32_t w = 48, h = 36;
        // Active area chosen so that the centre lies inside this band.
        const float activeW = float((c.left + w / 2) / c.scale) * 2.0f,
                    activeH = float((c.top + h / 2) / c.scale) * 2.0f;
        Band band(MakeSettings(activeW, activeH, c.px, c.py, Constant(c.red), Constant(c.blue), c.scale), w, h);
        auto red = [](double x, double y) { return 20000.0 + 400.0 * x + 250.0 * y; };
        auto blue = [](double x, double y) { return 30000.0 - 300.0 * x + 450.0 * y; };
        band.src.Fill([&](int32_t x, int32_t y, uint16_t* p) {
            p[0] = uint16_t(red(x, y));
            p[1] = uint16_t(7 * x + 11 * y);
            p[2] = uint16_t(blue(x, y));
        });
        band.Run(c.left, c.top);
        const double cx = activeW * 0.5 + c.px, cy = activeH * 0.5 + c.py;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const double dx = (c.left + x + 0.5) / c.scale - cx, dy = (c.top + y + 0.5) / c.scale - cy;
                const double d = std::hypot(dx, dy), ux = dx / d, uy = dy / d;
                const double r = red(x + ux * c.red * c.scale, y + uy * c.red * c.scale);
                const double b = blue(x + ux * c.blue * c.scale, y + uy * c.blue * c.scale);
                const uint16_t* out = band.dst.At(x, y);
                ASSERT_NEAR(out[0], std::trunc(r), 1.0) << x << "," << y;
                ASSERT_EQ(out[1], band.src.At(x, y)[1]);
                ASSERT_NEAR(out[2], std::trunc(b), 1.0) << x << "," << y;
            }
    }
}

// A grey step edge across the centre row and column; the lens has put red
// 2 pixels farther out and blue 1 pixel farther in. The correction puts
// both edges back onto green, to within the truncation of the sampling.
TEST(ChromaticAberration, RedAndBlueEdgesMovedBackOntoGreen) {
    const int32_t w = 40, h = 40;
    // Centre at the middle of pixel (20, 20).
    Band band(MakeSettings(41.0f, 41.0f, 0.0, 0.0, Constant(2.0), Constant(-1.0)), w, h);
    auto edge = [](double radius) { return radius < 9.5 ? 8000.0 : 50000.0; };
    band.src.Fill([&](int32_t x, int32_t y, uint16_t* p) {
        const double d = std::max(std::abs(x - 20), std::abs(y - 20));  // distance along the axes
        p[0] = uint16_t(edge(d - 2.0));
        p[1] = uint16_t(edge(d));
        p[2] = uint16_t(edge(d + 1.0));
    });
    band.Run();
    for (int32_t i = 0; i < w; ++i) {
        for (const uint16_t* out : {band.dst.At(i, 20), band.dst.At(20, i)}) {
            EXPECT_NEAR(out[0], out[1], 1) << i;
            EXPECT_NEAR(out[2], out[1], 1) << i;
        }
    }
    // Before the correction the edges disagreed there.
    EXPECT_NE(band.src.At(30, 20)[0], band.src.At(30, 20)[1]);
    EXPECT_NE(band.src.At(20, 29)[2], band.src.At(20, 29)[1]);
}

TEST(ChromaticAberration, PixelAtTheCentreKeepsItsValues) {
    // Centre (10.5, 6.5): the middle of pixel (10, 6) of the band.
    Band band(MakeSettings(21.0f, 13.0f, 0.0, 0.0, Constant(5.0), Constant(-7.0)), 24, 16);
    band.src.Fill([](int32_t x, int32_t y, uint16_t* p) {
        p[0] = uint16_t((x * 7919 + y * 104729) % 65536);
        p[1] = uint16_t((x * 31 + y * 17) % 65536);
        p[2] = uint16_t((x * 104729 + y * 7919) % 65536);
    });
    band.Run();
    EXPECT_EQ(std::memcmp(band.dst.At(10, 6), band.src.At(10, 6), 6), 0);
    EXPECT_NE(std::memcmp(band.dst.At(11, 6), band.src.At(11, 6), 6), 0);
}

// Shifts far beyond the padding are held just inside it: on the centre row
// the reads come from 16 pixels out at most (the exact-size source would
// report anything farther).
TEST(ChromaticAberration, DisplacementsHeldInsideThePadding) {
    const int32_t w = 32, h = 9;
    Band band(MakeSettings(32.0f, 9.0f, 0.0, 0.0, Constant(40.0), Constant(-40.0)), w, h);  // centre (16, 4.5)
    band.src.Fill([](int32_t x, int32_t, uint16_t* p) {
        p[0] = uint16_t(20000 + 300 * x);
        p[1] = 1;
        p[2] = uint16_t(20000 + 300 * x);
    });
    band.Run();
    for (int32_t x = 0; x < w; ++x) {
        const double out = x >= 16 ? 16.0 : -16.0;  // red pulled from outside, blue from inside
        EXPECT_NEAR(band.dst.At(x, 4)[0], 20000 + 300 * (x + out), 1.0) << x;
        EXPECT_NEAR(band.dst.At(x, 4)[2], 20000 + 300 * (x - out), 1.0) << x;
    }
}

// Each pixel depends only on its position and the source: the base tiling
// of 256 x 256 and hand-cut odd tiles run through Run alone (which then uses
// scratch images of its own) give the same bits.
TEST(ChromaticAberration, TilingIndependent) {
    const int32_t w = 300, h = 40;
    Band band(MakeSettings(600.0f, 60.0f, 7.0, -3.0,
                           {{0.0, 0.0}, {100.0, 1.5}, {250.0, 2.0}, {400.0, 6.0}},
                           {{0.0, 0.0}, {150.0, -1.0}, {400.0, -2.5}}, 0.5f),
              w, h);
    band.src.Fill([](int32_t x, int32_t y, uint16_t* p) {
        p[0] = uint16_t((x * 7919 + y * 104729) % 65536);
        p[1] = uint16_t(x * 100 + y);
        p[2] = uint16_t((x * 104729 + y * 7919) % 65536);
    });
    band.Run(100, 200);

    Rgb16 tiled(w, h, 0, ePixelFormat_RGB16);
    Task task(&band.settings);
    for (int32_t y = 0; y < h; y += 13)
        for (int32_t x = 0; x < w; x += 37) {
            const int32_t tw = std::min(37, w - x), th = std::min(13, h - y);
            band.src.image.SetInnerRegion(kPad + x, kPad + y, tw, th);
            tiled.image.SetInnerRegion(x, y, tw, th);
            task.region = SRegion{200 + y, 100 + x, 0, 0};
            band.op.Run(band.src.image, tiled.image, &task.parameters);
        }
    EXPECT_EQ(tiled.samples, band.dst.samples);
}

TEST(ChromaticAberration, UnusableImagesReported) {
    Settings s = MakeSettings(20.0f, 20.0f, 0.0, 0.0, Constant(2.0), Constant(2.0));
    CImgOpFixChromaticAberration op;
    op.SetParameters(&s);
    ExactImage<float> src(8, 8, kPad, ePixelFormat_RGB32F), dst(8, 8, 0, ePixelFormat_RGB32F);
    std::fill(dst.samples.begin(), dst.samples.end(), 5.0f);
    Task task(&s);
    ostrel_test::StdoutCapture out;
    op.Run_tiled(src.image, dst.image, &task.parameters);
    EXPECT_NE(out.Finish(), "");
    EXPECT_EQ(dst.At(3, 3)[0], 5.0f);
}

}  // namespace
