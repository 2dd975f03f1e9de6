// Polynomial gain: gains at worked coordinates (coefficients chosen so that
// every step is exact in binary), neutral and short coefficient lists,
// negative and non-finite products, the processing scale and tile origin,
// normalised coefficients and tiling independence.
#include "engine/ops/color/ImgOpPolynomialTransform.h"

#include "engine/foundation/Settings.h"
#include "engine/ops/color/LensCurves.h"
#include "tests/engine/ops/color/DetailTestImage.h"
#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace Nv::IC;
using detail_test::ExactImage;
using detail_test::Task;

namespace {

using Rgb16 = ExactImage<uint16_t>;

// Runs the operation in place over a w x h band at tile origin (left, top).
void RunBand(CImgOpPolynomialTransform& op, Rgb16& image, float scale = 1.0f, int32_t left = 0, int32_t top = 0) {
    Settings s;
    s.mScale = scale;
    Task task(&s);
    // The first field is the tile's top and the second its left; the zero width and height are
    // left as they are.
    task.region = SRegion{top, left, 0, 0};
    // The operation writes into its source (OutputsInSrc), so a 1 x 1 destination is enough and is
    // never read back.
    Rgb16 untouched(1, 1, 0, ePixelFormat_RGB16);
    op.Run_tiled(image.image, untouched.image, &task.parameters);
}

TEST(PolynomialGain, Interface) {
    CImgOpPolynomialTransform op;
    EXPECT_EQ(op.GetName(), "PolynomialTransform");
    EXPECT_TRUE(op.OutputsInSrc());
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
    EXPECT_EQ(op.GetMiniTileSize(), (SRegion{0, 0, 64, 64}));
    EXPECT_EQ(op.GetOperationalHistogram(), HistogramStageOutput);
    // The six coefficients are ax, bx, cx, ay, by, cy; with these defaults fx = cx = 1 and fy = cy
    // = 1, so the gain is 1.
    EXPECT_EQ(op.GetCoefficients(), (std::vector<float>{0, 0, 1, 0, 0, 1}));
}

// ax = 2^-7, bx = 2^-4, cx = 1, ay = -2^-4, by = 2^-2, cy = 2^-1.
TEST(PolynomialGain, GainsAtWorkedCoordinates) {
    // The gain is fx * fy with fx = ax x^2 + bx x + cx and fy = ay y^2 + by y + cy; at (8, 2) this
    // gives 2 * 0.75 = 1.5.
    CImgOpPolynomialTransform op({0.0078125f, 0.0625f, 1.0f, -0.0625f, 0.25f, 0.5f});
    struct Case {
        int32_t x, y;
        uint16_t sample, expected;
    };
    const Case cases[] = {
        {0, 0, 1001, 500},     // fx 1, fy 0.5: 500.5 truncated
        {8, 2, 1000, 1500},    // fx 0.5 + 0.5 + 1 = 2, fy -0.25 + 0.5 + 0.5 = 0.75
        {12, 1, 1024, 2024},   // fx 1.125 + 0.75 + 1 = 2.875, fy 0.6875: gain 1.9765625
        {16, 4, 40000, 65535}, // fx 4, fy 0.5: 80000 limited to 16 bits
        {4, 8, 30000, 0},      // fy -4 + 2 + 0.5 = -1.5: a negative gain gives black
        {4, 6, 30000, 0},      // fy -0.25
    };
    Rgb16 image(20, 10, 0, ePixelFormat_RGB16);
    // Every other pixel is 0 and stays 0 under any finite gain.
    std::fill(image.samples.begin(), image.samples.end(), uint16_t(0));
    for (const Case& c : cases) std::fill_n(image.At(c.x, c.y), 3, c.sample);
    RunBand(op, image);
    for (const Case& c : cases)
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(image.At(c.x, c.y)[ch], c.expected) << c.x << "," << c.y;
}

TEST(PolynomialGain, ScaleAndTileOriginGiveFullResolutionPositions) {
    CImgOpPolynomialTransform op({0.0078125f, 0.0625f, 1.0f, -0.0625f, 0.25f, 0.5f});
    // Scale 0.5: pixel (4, 1) lies at (8, 2); gain 1.5.
    Rgb16 half(6, 3, 0, ePixelFormat_RGB16);
    std::fill(half.samples.begin(), half.samples.end(), uint16_t(1000));
    // Every pixel holds 1000, so the pixel checked reads 1000 * 1.5 = 1500 only if x is divided by
    // the scale.
    RunBand(op, half, 0.5f);
    EXPECT_EQ(half.At(4, 1)[0], 1500);
    // Tile origin (10, 1): its pixel (2, 0) lies at (12, 1); gain 1.9765625.
    Rgb16 tile(4, 2, 0, ePixelFormat_RGB16);
    std::fill(tile.samples.begin(), tile.samples.end(), uint16_t(1024));
    RunBand(op, tile, 1.0f, 10, 1);
    EXPECT_EQ(tile.At(2, 0)[1], 2024);
}

TEST(PolynomialGain, NeutralAndShortCoefficientLists) {
    struct Case {
        std::vector<float> coefficients;
        float gain;
    };
    // Missing coefficients take their neutral values.
    const Case cases[] = {
        {{0, 0, 1, 0, 0, 1}, 1.0f}, {{}, 1.0f}, {{0, 0, 3}, 3.0f}, {{0, 0, 1, 0, 0, 0.25f, 9.0f}, 0.25f}};
    for (const Case& c : cases) {
        CImgOpPolynomialTransform op(c.coefficients);
        ASSERT_EQ(op.GetCoefficients().size(), 6u);
        Rgb16 image(70, 5, 0, ePixelFormat_RGB16);
        // Gain 3 keeps these samples below 65535 (at most 20000 * 3 = 60000), but the expected
        // value still clamps and truncates.
        image.Fill([](int32_t x, int32_t y, uint16_t* p) {
            p[0] = uint16_t(100 * x + y);
            p[1] = uint16_t(20000 - 3 * x);
            p[2] = uint16_t(x * y);
        });
        const std::vector<uint16_t> before = image.samples;
        RunBand(op, image);
        for (size_t i = 0; i < before.size(); ++i)
            ASSERT_EQ(image.samples[i], uint16_t(std::min(65535.0f, before[i] * c.gain))) << i;
    }
}

TEST(PolynomialGain, NonFiniteProducts) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float cx;
        uint16_t expectedOne, expectedZero;
    };
    // inf * 1 saturates to 65535 while inf * 0 is NaN and gives 0; minus infinity and NaN give 0
    // for both pixels.
    const Case cases[] = {{inf, 65535, 0}, {-inf, 0, 0}, {nan, 0, 0}};
    for (const Case& c : cases) {
        CImgOpPolynomialTransform op({0, 0, c.cx, 0, 0, 1});
        Rgb16 image(2, 1, 0, ePixelFormat_RGB16);
        std::fill_n(image.At(0, 0), 3, uint16_t(1));
        std::fill_n(image.At(1, 0), 3, uint16_t(0));
        RunBand(op, image);
        EXPECT_EQ(image.At(0, 0)[0], c.expectedOne) << c.cx;
        EXPECT_EQ(image.At(1, 0)[0], c.expectedZero) << c.cx;
    }
}

// Client coefficients 1, 0, 0, ay, by, cy over the active width W give
// (X / W)^2 (ay (Y / W)^2 + by (Y / W) + cy).
TEST(PolynomialGain, NormalisedCoefficients) {
    std::vector<float> k{1.0f, 0.0f, 0.0f, 2.0f, 1.0f, 0.5f};
    ASSERT_TRUE(NormalizePolynomialCoefficients(k, 400));
    CImgOpPolynomialTransform op(k);
    // Pixel (200, 100): 0.25 x (2 x 0.0625 + 0.25 + 0.5) = 0.21875.
    Rgb16 image(2, 2, 0, ePixelFormat_RGB16);
    std::fill(image.samples.begin(), image.samples.end(), uint16_t(32000));
    // At origin (200, 100) with W = 400, X / W = 0.5 and Y / W = 0.25; 32000 * 0.21875 = 7000,
    // with a tolerance of 1 for the float rounding of the normalised coefficients.
    RunBand(op, image, 1.0f, 200, 100);
    EXPECT_NEAR(image.At(0, 0)[0], 7000, 1);
}

TEST(PolynomialGain, NormalisationRule) {
    struct Case {
        std::vector<float> in;
        int32_t width;
        bool changed;
        std::vector<float> out;
    };
    // With W = 2, ax and ay are divided by W^2 = 4 and bx and by by W = 2, while cx and cy stay:
    // 4, 2, 7, 8, 6, 5 becomes 1, 1, 7, 2, 3, 5.
    const Case cases[] = {
        {{4, 2, 7, 8, 6, 5}, 2, true, {1, 1, 7, 2, 3, 5}},
        // The square of a wide sensor does not fit 32 bits.
        {{2.5e9f, 5e4f, 1, 2.5e9f, 5e4f, 1}, 50000, true, {1, 1, 1, 1, 1, 1}},
        {{4, 2, 7}, 2, false, {4, 2, 7}},
        {{4, 2, 7, 8, 6, 5}, 0, false, {4, 2, 7, 8, 6, 5}},
    };
    for (const Case& c : cases) {
        std::vector<float> k = c.in;
        EXPECT_EQ(NormalizePolynomialCoefficients(k, c.width), c.changed);
        ASSERT_EQ(k.size(), c.out.size());
        for (size_t i = 0; i < k.size(); ++i) EXPECT_FLOAT_EQ(k[i], c.out[i]) << c.width << " #" << i;
    }
}

TEST(PolynomialGain, TilingIndependent) {
    // Coefficients that are not exact in binary, so any difference in evaluation order between
    // tiles would show in the results.
    CImgOpPolynomialTransform op({-1e-4f, 0.01f, 0.9f, 2e-4f, -0.003f, 1.1f});
    Rgb16 tiled(150, 70, 0, ePixelFormat_RGB16), whole(150, 70, 0, ePixelFormat_RGB16);
    for (Rgb16* im : {&tiled, &whole})
        im->Fill([](int32_t x, int32_t y, uint16_t* p) {
            p[0] = uint16_t(300 * x + y);
            p[1] = uint16_t(40000 - 200 * y);
            p[2] = uint16_t(11 * x * y);
        });
    // Run_tiled cuts the band into mini tiles, each placed by the tile origin (30, 40) and scale
    // 0.8.
    RunBand(op, tiled, 0.8f, 30, 40);
    Settings s;
    s.mScale = 0.8f;
    Task task(&s);
    task.region = SRegion{40, 30, 0, 0};
    // The same band in one direct call with the same origin and scale must give identical samples.
    op.Run(whole.image, whole.image, &task.parameters);
    EXPECT_EQ(tiled.samples, whole.samples);
}

TEST(PolynomialGain, UnusableInputsReported) {
    CImgOpPolynomialTransform op({0, 0, 2, 0, 0, 1});
    ExactImage<float> floats(3, 3, 0, ePixelFormat_RGB32F);
    std::fill(floats.samples.begin(), floats.samples.end(), 3.0f);
    Rgb16 image(3, 3, 0, ePixelFormat_RGB16);
    std::fill(image.samples.begin(), image.samples.end(), uint16_t(10));
    Settings s;
    // A zero scale cannot map pixels to full-resolution positions.
    s.mScale = 0.0f;
    Task task(&s);
    ostrel_test::StdoutCapture out;
    op.Run(floats.image, floats.image, &task.parameters);  // not 16-bit RGB
    op.Run(image.image, image.image, &task.parameters);    // no usable scale
    op.Run(image.image, image.image, nullptr);
    // Each of the three calls is reported, and neither image changes.
    EXPECT_NE(out.Finish(), "");
    EXPECT_EQ(floats.At(1, 1)[0], 3.0f);
    EXPECT_EQ(image.At(1, 1)[0], 10);
}

}  // namespace
