// Light falloff: the profile-curve model, gains at radii worked from the
// curve, the centre, doubling with the 16-bit limit, the processing scale,
// rows wider than one curve batch, the in-place contract and gains too large
// for float.
#include "engine/ops/color/ImgOpLensLightFalloff.h"

#include "engine/foundation/Settings.h"
#include "tests/engine/ops/color/DetailTestImage.h"
#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Nv::IC;
using detail_test::ExactImage;
using detail_test::Task;

namespace {

using Rgb16 = ExactImage<uint16_t>;

// Profile points in millimetres at a 5 micrometre pitch.
constexpr double kPitch = 0.005;
// Falloff falling by 1/40 stop per pixel: through (0, 0), (20, -0.5), (40, -1).
const std::vector<Point2D> kLinearProfile{{0.1, -0.5}, {0.2, -1.0}};
const std::vector<Point2D> kCurvedProfile{{0.05, -0.2}, {0.15, -1.3}, {0.3, -2.0}};

Settings MakeSettings(const std::vector<Point2D>& profile, float width, float height, float scale = 1.0f) {
    Settings s;
    EXPECT_TRUE(CImgOpLensLightFalloff::LightFalloffModel(profile, kPitch, s.mLightFalloffCurve));
    s.mGeometry.mRawWidth = width;
    s.mGeometry.mRawHeight = height;
    s.mScale = scale;
    return s;
}

struct Band {
    Settings settings;
    CImgOpLensLightFalloff op;
    Rgb16 image, untouched;

    Band(const Settings& s, int32_t w, int32_t h, uint16_t value)
        : settings(s), image(w, h, 0, ePixelFormat_RGB16), untouched(w, h, 0, ePixelFormat_RGB16) {
        op.SetParameters(&settings);
        std::fill(image.samples.begin(), image.samples.end(), value);
        std::fill(untouched.samples.begin(), untouched.samples.end(), uint16_t(77));
    }
    void Run() {
        Task task(&settings);
        op.Run_tiled(image.image, untouched.image, &task.parameters);
        // In place: the destination is never written.
        EXPECT_TRUE(
            std::all_of(untouched.samples.begin(), untouched.samples.end(), [](uint16_t v) { return v == 77; }));
    }
    void Set(int32_t x, int32_t y, uint16_t v) { std::fill_n(image.At(x, y), 3, v); }
};

TEST(LightFalloffModel, PrependsTheCentreAndDividesOnlyTheRadius) {
    std::vector<Point2D> out{{1.0, 1.0}};
    EXPECT_TRUE(CImgOpLensLightFalloff::LightFalloffModel({{0.1, -0.5}, {0.25, -1.25}}, kPitch, out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].x, 0.0);
    EXPECT_EQ(out[0].y, 0.0);
    EXPECT_DOUBLE_EQ(out[1].x, 20.0);
    EXPECT_EQ(out[1].y, -0.5);
    EXPECT_DOUBLE_EQ(out[2].x, 50.0);
    EXPECT_EQ(out[2].y, -1.25);
    EXPECT_TRUE(CImgOpLensLightFalloff::LightFalloffModel({}, kPitch, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(CImgOpLensLightFalloff::LightFalloffModel({{0.1, -0.5}}, 0.0, out));
    EXPECT_TRUE(out.empty());
}

TEST(LightFalloff, Interface) {
    CImgOpLensLightFalloff op;
    EXPECT_EQ(op.GetName(), "LensLightFalloff");
    EXPECT_TRUE(op.OutputsInSrc());
    int h = -1, v = -1;
    op.GetPadding(h, v);
    EXPECT_EQ(h + v, 0);
    EXPECT_EQ(op.GetMiniTileSize(), (SRegion{0, 0, 64, 64}));
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
    EXPECT_EQ(op.GetOperationalHistogram(), HistogramStageLightFalloff);
    Settings s = MakeSettings(kLinearProfile, 101.0f, 40.0f);
    s.mGeometry.mPrincipalPoint[0] = -2.25;
    s.mGeometry.mPrincipalPoint[1] = 1.5;
    op.SetParameters(&s);
    EXPECT_DOUBLE_EQ(op.GetCentre().x, 48.25);
    EXPECT_DOUBLE_EQ(op.GetCentre().y, 21.5);
}

// Centre (50, 30); integer pixel positions; gain 2^(R / 40).
TEST(LightFalloff, GainsAtWorkedRadii) {
    struct Case {
        int32_t x, y;  // pixel
        uint16_t sample, expected;
    };
    const Case cases[] = {
        {50, 30, 20000, 20000},  // R 0: gain 1
        {60, 30, 20000, 23784},  // R 10: 2^0.25 = 1.189207
        {56, 38, 20000, 23784},  // R 10 along (6, 8)
        {50, 50, 20000, 28284},  // R 20: 2^0.5 = 1.414214
        {32, 6, 20000, 33635},   // R 30 along (-18, -24): 2^0.75 = 1.681793
        {90, 30, 30000, 60000},  // R 40: -1 stop doubles
        {90, 30, 40000, 65535},  // ... limited to 16 bits
        {20, 70, 20000, 47568},  // R 50, beyond the last point, linear: 2^1.25 = 2.378414
        {20, 70, 0, 0},
    };
    for (const Case& c : cases) {
        Band band(MakeSettings(kLinearProfile, 100.0f, 60.0f), 100, 72, 1000);
        band.Set(c.x, c.y, c.sample);
        band.Run();
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(band.image.At(c.x, c.y)[ch], c.expected, 1) << c.x << "," << c.y;
    }
}

TEST(LightFalloff, ProcessingScaleMeasuresRadiiInFullResolutionPixels) {
    // At scale 0.5 pixel (30, 15) lies at (60, 30): R 10 from (50, 30).
    Band band(MakeSettings(kLinearProfile, 100.0f, 60.0f, 0.5f), 40, 20, 20000);
    band.Run();
    EXPECT_NEAR(band.image.At(30, 15)[0], 23784, 1);
    EXPECT_EQ(band.image.At(25, 15)[0], 20000);
}

TEST(LightFalloff, GainIsExactlyOneAtTheCentre) {
    // The profile's first point lies beyond the centre; the model adds (0, 0).
    Band band(MakeSettings(kCurvedProfile, 64.0f, 32.0f), 64, 32, 12345);
    band.Run();
    EXPECT_EQ(band.image.At(32, 16)[1], 12345);
    EXPECT_GT(band.image.At(0, 0)[1], 12345);
}

// The curve is evaluated in batches of 64 whatever the tile width: one tile
// over a 150-pixel row and the base's 64 x 64 tiles give the same bits.
TEST(LightFalloff, RowsWiderThanOneBatchMatchTiles) {
    const Settings s = MakeSettings(kCurvedProfile, 130.0f, 50.0f, 0.75f);
    Band tiled(s, 150, 70, 0), whole(s, 150, 70, 0);
    for (Band* b : {&tiled, &whole})
        b->image.Fill([](int32_t x, int32_t y, uint16_t* p) {
            p[0] = uint16_t(100 * x + y);
            p[1] = uint16_t(30000 - 150 * y);
            p[2] = uint16_t(7 * x * y);
        });
    tiled.Run();
    Task task(&whole.settings);
    whole.op.Run(whole.image.image, whole.untouched.image, &task.parameters);
    EXPECT_EQ(tiled.image.samples, whole.image.samples);
    EXPECT_NE(tiled.image.At(149, 69)[0], uint16_t(100 * 149 + 69));
}

TEST(LightFalloff, GainsBeyondFloatRangeKeepBlackBlack) {
    Settings s = MakeSettings({}, 20.0f, 20.0f);
    s.mLightFalloffCurve = {{0.0, -200.0}, {100.0, -200.0}};  // 2^200 overflows float
    Band band(s, 8, 4, 0);
    band.Set(5, 2, 1);
    band.Run();
    EXPECT_EQ(band.image.At(0, 0)[0], 0);
    EXPECT_EQ(band.image.At(5, 2)[2], 65535);
}

TEST(LightFalloff, UnusableImageReported) {
    Settings s = MakeSettings(kLinearProfile, 20.0f, 20.0f);
    CImgOpLensLightFalloff op;
    op.SetParameters(&s);
    ExactImage<float> image(4, 4, 0, ePixelFormat_RGB32F);
    std::fill(image.samples.begin(), image.samples.end(), 3.0f);
    Task task(&s);
    ostrel_test::StdoutCapture out;
    op.Run(image.image, image.image, &task.parameters);
    EXPECT_NE(out.Finish(), "");
    EXPECT_EQ(image.At(0, 0)[0], 3.0f);
}

}  // namespace
