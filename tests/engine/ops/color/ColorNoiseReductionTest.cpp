// Colour noise reduction: the noise figures SetParameters derives (worked by
// hand from the noise model, gains and amount), grey and flat colour fields
// that pass unchanged, chroma noise that falls by the factor of the filter's
// 11 x 11 taps while every pixel keeps its luma, colour edges that stay,
// an amount of 0 that leaves the band, models without read noise or
// without any noise, independence of tile and band boundaries, and the
// padding contract: every source holds exactly the 20 pixels the operation
// reads around a band and every destination none, so reads or writes
// beyond them fail under AddressSanitizer.
#include "engine/ops/color/ImgOpColorNoiseReduction.h"

#include "NoiseReductionTestSupport.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Nv::IC;
using nrtest::Rgb;
using nrtest::RgbField;

namespace {

constexpr int kReach = 20;  // what the filter reads around a tile

Settings MakeSettings(float amount, float read = 5.0f, float slope = 1.0f) {
    Settings s;
    s.mColorNoiseReduction = amount;
    s.mReadNoise = read;
    s.mShotNoise = slope;
    return s;
}

double Luma(RgbField& f, int x, int y, bool out) {
    auto v = [&](int c) { return double(out ? f.Out(x, y, c) : f.In(x, y, c)); };
    return 0.299 * v(0) + 0.587 * v(1) + 0.114 * v(2);
}

class SmallTiles : public CImgOpColorNoiseReduction {
public:
    SRegion GetMiniTileSize() override { return SRegion{0, 0, 37, 29}; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Set-up

TEST(ColorNoiseReduction, Accessors) {
    CImgOpColorNoiseReduction op;
    int h = 0, v = 0;
    op.GetPadding(h, v);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(v, 40);
    EXPECT_EQ(op.GetName(), "ImgOpColorNoiseReduction");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
    EXPECT_EQ(op.GetMiniTileSize().width, 128);
    EXPECT_EQ(op.GetMiniTileSize().height, 128);
}

// k = (2 gR + 4 gG + gB) / 7; s = slope k, n = read k; knee 70 when
// 65535 / sqrt(n^2 + 65535 s) < 10, else 50; with A = 100 x amount, n x
// 2^((A - knee) 0.04) below the knee (0.08 above), s x 2^((A - knee) 0.08);
// offset 2 n; p = 10 log10(139152720 / (n^2 + 11796.3 s)); strength 1 up to
// 25 dB, then 1 / 2^((p - 25) / 5), at least 1/3.
struct ParameterCase {
    const char* name;
    float read, slope, gains[3], amount;
    float offset, strength, blueWeight, noiseRead, noiseSlope;
};

TEST(ColorNoiseReduction, SetParametersAtWorkedValues) {
    const ParameterCase cases[] = {
        // q = 255.9, A = 50 at the knee: the model as it is; p = 40.7 dB.
        {"Default", 5, 1, {1, 1, 1}, 0.5f, 10.0f, 1.0f / 3, 1.0f / 3, 2.8867513f, 0.33333334f},
        // A = 100: n x 16 = 80, s x 16; p = 28.53 dB, u = 1.6316.
        {"FullAmount", 5, 1, {1, 1, 1}, 1.0f, 160.0f, 0.6128954f, 0.6128954f, 46.188022f, 5.3333335f},
        // A = 25: n / 2, s / 4; p = 46.7 dB.
        {"QuarterAmount", 5, 1, {1, 1, 1}, 0.25f, 5.0f, 1.0f / 3, 1.0f / 3, 1.4433757f, 0.083333336f},
        // q = 9.05 < 10: knee 70, A = 50 below it: s x 2^-1.6; p = 16.5 dB.
        {"NoisyKnee", 0, 800, {1, 1, 1}, 0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 87.967194f},
        // k = 9.5 / 7; blue weight gR / gB x strength = 4/3 x 1/3.
        {"Gains", 5, 1, {2, 1, 1.5f}, 0.5f, 13.571428f, 1.0f / 3, 4.0f / 9, 3.917734f, 0.45238096f},
    };
    for (const ParameterCase& c : cases) {
        Settings settings = MakeSettings(c.amount, c.read, c.slope);
        for (int i = 0; i < 3; ++i) settings.mWhiteBalance[i] = c.gains[i];
        CImgOpColorNoiseReduction op;
        op.SetParameters(&settings);
        EXPECT_EQ(op.mRadius, 20u) << c.name;
        EXPECT_EQ(op.mNoisePar.radius, 20) << c.name;
        EXPECT_EQ(op.mNoisePar.step, 4) << c.name;
        EXPECT_FLOAT_EQ(op.mLumaWeights[1], 0.587f) << c.name;
        EXPECT_NEAR(op.mLumaOffset, c.offset, 1e-5 * (1 + c.offset)) << c.name;
        EXPECT_NEAR(op.mStrength, c.strength, 1e-5) << c.name;
        EXPECT_NEAR(op.mBlueWeight, c.blueWeight, 1e-5) << c.name;
        EXPECT_NEAR(op.mNoiseRead, c.noiseRead, 1e-5 * (1 + c.noiseRead)) << c.name;
        EXPECT_NEAR(op.mNoiseSlope, c.noiseSlope, 1e-5 * (1 + c.noiseSlope)) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Whole bands

// Grey pixels have no chroma to smooth: a grey ramp with a hard step and
// noise comes back as it was (the float rebuild may land just below a
// value, which truncation turns into one code less).
TEST(ColorNoiseReduction, GreyPassesUnchanged) {
    Settings settings = MakeSettings(1.0f);
    CImgOpColorNoiseReduction op;
    op.SetParameters(&settings);
    nrtest::NoisePlane noise(80, 60, kReach, 4);
    RgbField field(80, 60, kReach);
    field.Fill([&](int x, int y) {
        const float v = float((x < 40 ? 500.0 : 30000.0) + 100.0 * y + 40.0 * noise(x, y));
        return Rgb{v, v, v};
    });
    field.Run(op, settings);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(field.Out(x, y, c), field.In(x, y, c), 1) << x << "," << y;
}

// Two flat colours meeting at a step: across it the colour difference is far
// beyond the noise, so no tap crosses and both sides stay as they were.
TEST(ColorNoiseReduction, ColourEdgesStay) {
    Settings settings = MakeSettings(1.0f);
    CImgOpColorNoiseReduction op;
    op.SetParameters(&settings);
    RgbField field(64, 48, kReach);
    field.Fill([](int x, int y) { return x + y / 2 < 40 ? Rgb{6000, 3000, 3000} : Rgb{3000, 4000, 3000}; });
    field.Run(op, settings);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(field.Out(x, y, c), field.In(x, y, c), 1) << x << "," << y;
}

// Independent noise of standard deviation 10 on red and blue of a flat
// colour at 10000. At that level the noise is far below what the model
// expects (range weights 0.99) and the chroma far below the floor of the
// saturation weight (weights 1): each pass averages its 11 taps evenly, so
// red minus green keeps 1/121 of its variance, plus the 1/6 that truncating
// red and green to 16 bits adds. Every pixel keeps its own luma.
TEST(ColorNoiseReduction, ChromaNoiseFallsByTheTapCount) {
    Settings settings = MakeSettings(0.5f);
    CImgOpColorNoiseReduction op;
    op.SetParameters(&settings);
    const int size = 96;
    nrtest::NoisePlane red(size, size, kReach, 1), blue(size, size, kReach, 2);
    RgbField field(size, size, kReach);
    field.Fill([&](int x, int y) {
        return Rgb{float(10500.0 + 10.0 * red(x, y)), 10000.0f, float(9700.0 + 10.0 * blue(x, y))};
    });
    field.Run(op, settings);
    for (const int channel : {0, 2}) {
        auto diff = [&](bool out) {
            return nrtest::Measure(0, 0, size, size, [&](int x, int y) {
                return out ? double(field.Out(x, y, channel)) - field.Out(x, y, 1)
                           : double(field.In(x, y, channel)) - field.In(x, y, 1);
            });
        };
        const auto in = diff(false), out = diff(true);
        const double predicted = in.variance / 121.0 + 1.0 / 6.0;
        EXPECT_GT(out.variance, 0.6 * predicted) << "channel " << channel;
        EXPECT_LT(out.variance, 1.25 * predicted) << "channel " << channel;
        // The colour itself stays (truncation lowers every channel by half
        // a code on average).
        EXPECT_NEAR(out.mean, in.mean, 1.0) << "channel " << channel;
    }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) ASSERT_NEAR(Luma(field, x, y, true), Luma(field, x, y, false), 1.0);
}

// The amount moves the assumed noise: with noise well above the model's at
// 1000 (standard deviation 30 on red and blue), a small amount lets few
// taps count and a large one smooths fully.
TEST(ColorNoiseReduction, LargerAmountsSmoothMore) {
    const int size = 64;
    nrtest::NoisePlane red(size, size, kReach, 8), blue(size, size, kReach, 9);
    double previous = 0.0;
    for (const float amount : {0.25f, 0.5f, 1.0f}) {
        Settings settings = MakeSettings(amount);
        CImgOpColorNoiseReduction op;
        op.SetParameters(&settings);
        RgbField field(size, size, kReach);
        field.Fill([&](int x, int y) {
            return Rgb{float(1000.0 + 30.0 * red(x, y)), 1000.0f, float(1000.0 + 30.0 * blue(x, y))};
        });
        field.Run(op, settings);
        const auto in = nrtest::Measure(0, 0, size, size, [&](int x, int y) {
            return double(field.In(x, y, 0)) - field.In(x, y, 1);
        });
        const auto out = nrtest::Measure(0, 0, size, size, [&](int x, int y) {
            return double(field.Out(x, y, 0)) - field.Out(x, y, 1);
        });
        const double ratio = in.variance / out.variance;
        EXPECT_GT(ratio, 1.5 * previous) << "amount " << amount;
        previous = ratio;
    }
    EXPECT_GT(previous, 100.0);  // amount 1: close to the 121 of even taps
}

// The chain never runs the operation at an amount of 0; run anyway, it
// leaves the band as it was.
TEST(ColorNoiseReduction, AmountZeroLeavesEveryPixel) {
    for (const float amount : {0.0f, -0.5f}) {
        Settings settings = MakeSettings(amount);
        CImgOpColorNoiseReduction op;
        op.SetParameters(&settings);
        nrtest::NoisePlane noise(50, 40, kReach, 6), noise2(50, 40, kReach, 7);
        RgbField field(50, 40, kReach);
        field.Fill([&](int x, int y) {
            return Rgb{float(2000 + 300 * noise(x, y)), float(50 * x), float(7000 + 300 * noise2(x, y))};
        });
        field.Run(op, settings);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 50; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(field.Out(x, y, c), field.In(x, y, c));
    }
}

// Without read noise the luma offset is 0, so a black pixel has no
// luminance to divide its chroma by: its chroma is 0 (not 0 / 0), and it
// does not spoil its dark neighbours, which would otherwise sum a tap whose
// saturation weight is not a number.
TEST(ColorNoiseReduction, BlackPixelsWithoutReadNoise) {
    Settings settings = MakeSettings(0.5f, 0.0f, 800.0f);
    CImgOpColorNoiseReduction op;
    op.SetParameters(&settings);
    ASSERT_EQ(op.mLumaOffset, 0.0f);

    // One black and one dark pixel, planes side by side (stride 2 floats,
    // plane step 2 x 1 floats).
    const float rgb[6] = {0, 60, 0, 40, 0, 20};
    float lab[6] = {-1, -1, -1, -1, -1, -1};
    op.RGB2LAB_32f_P3P3R(rgb, 8, 2, lab, 8, 2, 2, 1);
    EXPECT_EQ(lab[0], 0.0f);  // L
    EXPECT_EQ(lab[2], 0.0f);  // a
    EXPECT_EQ(lab[4], 0.0f);  // b
    // Dark pixel: L = 0.299 x 60 + 0.587 x 40 + 0.114 x 20 = 43.7,
    // a = 20 / 43.7, b = -20 / 43.7.
    EXPECT_NEAR(lab[1], 43.7f, 1e-4);
    EXPECT_NEAR(lab[3], 20.0f / 43.7f, 1e-6);
    EXPECT_NEAR(lab[5], -20.0f / 43.7f, 1e-6);

    RgbField field(48, 48, kReach);
    auto black = [](int x, int y) { return x >= 20 && x < 26 && y >= 18 && y < 30; };
    field.Fill([&](int x, int y) { return black(x, y) ? Rgb{0, 0, 0} : Rgb{60, 40, 20}; });
    field.Run(op, settings);
    // Black stays black; the dark pixels keep their luma and their hue (red
    // above green above blue), only as desaturated as the black taps within
    // this very noisy model make them.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            if (black(x, y)) {
                for (int c = 0; c < 3; ++c) ASSERT_EQ(field.Out(x, y, c), 0) << x << "," << y;
                continue;
            }
            ASSERT_NEAR(Luma(field, x, y, true), 43.7, 1.0) << x << "," << y;
            ASSERT_GE(field.Out(x, y, 0), field.Out(x, y, 1)) << x << "," << y;
            ASSERT_GE(field.Out(x, y, 1), field.Out(x, y, 2)) << x << "," << y;
            ASSERT_GT(field.Out(x, y, 0), field.Out(x, y, 2)) << x << "," << y;
        }
}

// A model without any noise expects no noise: no tap counts (its weight
// would be 0 / 0), and every pixel keeps its chroma.
TEST(ColorNoiseReduction, ModelWithoutNoiseKeepsEveryPixel) {
    Settings settings = MakeSettings(1.0f, 0.0f, 0.0f);
    CImgOpColorNoiseReduction op;
    op.SetParameters(&settings);
    nrtest::NoisePlane noise(40, 40, kReach, 12), noise2(40, 40, kReach, 13);
    RgbField field(40, 40, kReach);
    field.Fill([&](int x, int y) {
        return Rgb{float(3000 + 500 * noise(x, y)), float(2000 + 30 * x), float(1500 + 500 * noise2(x, y))};
    });
    field.Run(op, settings);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(field.Out(x, y, c), field.In(x, y, c), 1) << x << "," << y;
}

// Every output pixel depends only on the source within 20 pixels of it:
// tiles of any size (wide, tall and clipped ones) and bands split anywhere
// give the same bits.
TEST(ColorNoiseReduction, TilesAndBandsDoNotChangeTheResult) {
    Settings settings = MakeSettings(0.7f);
    const int w = 150, h = 140;
    nrtest::NoisePlane noise(w, h, kReach, 21), noise2(w, h, kReach, 22);
    auto fill = [&](RgbField& field) {
        field.Fill([&](int x, int y) {
            const double l = 5000.0 + 3000.0 * std::sin(0.05 * x + 0.03 * y);
            return Rgb{float(l * 1.3 + 60 * noise(x, y)), float(l), float(l * 0.7 + 60 * noise2(x, y))};
        });
    };
    CImgOpColorNoiseReduction whole;
    whole.SetParameters(&settings);
    RgbField reference(w, h, kReach);
    fill(reference);
    reference.Run(whole, settings);

    SmallTiles small;
    small.SetParameters(&settings);
    RgbField tiled(w, h, kReach);
    fill(tiled);
    tiled.Run(small, settings);
    EXPECT_EQ(tiled.Output(), reference.Output()) << "37 x 29 tiles";

    RgbField banded(w, h, kReach);
    fill(banded);
    banded.RunBand(whole, settings, 0, 31);
    banded.RunBand(whole, settings, 31, 90);
    banded.RunBand(whole, settings, 121, h - 121);
    EXPECT_EQ(banded.Output(), reference.Output()) << "three bands";
}

// ---------------------------------------------------------------------------
// Refusals

TEST(ColorNoiseReduction, SourceWithoutThePaddingIsLeftAlone) {
    Settings settings = MakeSettings(1.0f);
    CImgOpColorNoiseReduction op;
    op.SetParameters(&settings);
    RgbField field(20, 20, kReach - 1);
    field.Fill([](int x, int y) { return Rgb{float(100 * x), float(100 * y), 500}; });
    ostrel_test::StdoutCapture capture;
    field.Run(op, settings);
    EXPECT_NE(capture.Finish().find("lacks 20 pixels of padding"), std::string::npos);
    for (uint16_t v : field.Output()) ASSERT_EQ(v, 0xBEEF);
}

TEST(ColorNoiseReduction, RunBeforeSetParametersIsLeftAlone) {
    Settings settings = MakeSettings(1.0f);
    CImgOpColorNoiseReduction op;
    RgbField field(20, 20, kReach);
    field.Fill([](int, int) { return Rgb{100, 200, 300}; });
    ostrel_test::StdoutCapture capture;
    field.Run(op, settings);
    EXPECT_NE(capture.Finish().find("before SetParameters"), std::string::npos);
    for (uint16_t v : field.Output()) ASSERT_EQ(v, 0xBEEF);
}
