// DCT luma noise reduction: the signal-to-noise test and threshold mapping
// at worked values, the padding each noise regime needs, flat fields, the
// amount's blend (0 leaves every pixel, noise falls by the factor the model
// predicts), steps that stay steps, the luma blend of single pixels, the
// coefficient shrinkage, independence of tile and band boundaries, and the
// padding contract: every source holds exactly the padding the operation
// declares and every destination none, so reads or writes beyond them fail
// under AddressSanitizer.
#include "engine/ops/color/ImgOpLumaNoiseReductionDCT.h"

#include "NoiseReductionTestSupport.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <memory>

#include <cmath>
#include <string>
#include <vector>

using namespace Nv::IC;
using icpptest::TestImage;
using nrtest::Rgb;
using nrtest::RgbField;

namespace {

// Noise models of the three regimes (neutral gains). SNR at 18 % grey =
// 10 log10(139152720 / (slope x 11796.3 + read^2)):
//   read 5, slope 1:  139152720 / 11821.3  = 11771 -> 40.7 dB (neutral blocks)
//   read 5, slope 12: 139152720 / 141580.6 = 982.9 -> 29.9 dB (directional)
//   read 5, slope 40: 139152720 / 471877   = 294.9 -> 24.7 dB (directional,
//   wider context)
struct Regime {
    const char* name;
    float read, slope;
    bool poor;
    int padding;     // extra margins + luma margin + 1
    float axisBias;  // 0.00005 x the luma's SNR ratio, limited to 0.05 .. 1
};
// The axis bias is taken from the luma's own model (g2 = 0.446966 below):
//   Normal:   139152720 / (0.446966 x 11796.3 + 11.174)      = 26336 -> 1.3168 -> 1
//   Poor:     139152720 / (0.446966 x 12 x 11796.3 + 11.174) = 2198.9 -> 0.109947
//   VeryPoor: 139152720 / (0.446966 x 40 x 11796.3 + 11.174) = 659.76 -> 0.0330 -> 0.05
const Regime kRegimes[] = {
    {"Normal", 5.0f, 1.0f, false, 0 + 16 + 1, 1.0f},
    {"Poor", 5.0f, 12.0f, true, 0 + 32 + 1, 0.109947f},
    {"VeryPoor", 5.0f, 40.0f, true, 6 + 64 + 1, 0.05f},
};

Settings MakeSettings(const Regime& regime, float amount) {
    Settings s;
    s.mReadNoise = regime.read;
    s.mShotNoise = regime.slope;
    s.mLumaNoiseReduction = amount;
    return s;
}

// The luma noise model of neutral gains: the luma weights' squares sum to
// g2 = 0.299^2 + 0.587^2 + 0.114^2 = 0.446966; read noise x sqrt(g2), slope
// x g2. Grey noise of this standard deviation at level S is exactly the
// noise the model expects of the luma.
double ModelSigma(const Regime& regime, double level) {
    const double g2 = 0.299 * 0.299 + 0.587 * 0.587 + 0.114 * 0.114;
    return std::sqrt(double(regime.read) * regime.read * g2 + regime.slope * g2 * level);
}

class SmallTiles : public ImgOpLumaNoiseReductionDCT {
public:
    SRegion GetMiniTileSize() override { return SRegion{0, 0, 37, 29}; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Noise model and set-up

struct SnrCase {
    float read, slope, limit;
    bool poor;
};

TEST(LumaNoiseReductionDCT, HasPoorSNRAtWorkedValues) {
    // 30 dB: slope x 11796.3 + read^2 = 139152.7, i.e. slope 11.7964 alone
    // or read 373.03 alone.
    const SnrCase cases[] = {
        {5.0f, 1.0f, 30.0f, false},   // 40.71 dB
        {5.0f, 1.0f, 40.0f, false},   // 40.71 > 40
        {5.0f, 1.0f, 41.0f, true},
        {0.0f, 11.7f, 30.0f, false},  // 30.036 dB
        {0.0f, 11.9f, 30.0f, true},   // 29.962 dB
        {373.0f, 0.0f, 30.0f, false}, // 30.0007 dB
        {374.0f, 0.0f, 30.0f, true},  // 29.977 dB
        {5.0f, 40.0f, 25.0f, true},   // 24.70 dB
        {5.0f, 12.0f, 25.0f, false},  // 29.92 dB
        {0.0f, 0.0f, 30.0f, false},   // no noise: never poor
    };
    for (const SnrCase& c : cases)
        EXPECT_EQ(HasPoorSNR(c.read, c.slope, c.limit), c.poor) << c.read << " " << c.slope << " " << c.limit;
}

TEST(LumaNoiseReductionDCT, MapDetailsToThresholdAtWorkedValues) {
    // x = 1 - 0.02 d; 2^(x/2) + 2 + (x^2 when x > 0).
    EXPECT_NEAR(MapDetailsToThreshold(0.5f), 1.4093211 + 2.0 + 0.9801, 1e-5);  // x = 0.99
    EXPECT_NEAR(MapDetailsToThreshold(0.0f), 1.4142136 + 2.0 + 1.0, 1e-5);     // x = 1
    EXPECT_NEAR(MapDetailsToThreshold(50.0f), 3.0, 1e-6);                      // x = 0
    EXPECT_NEAR(MapDetailsToThreshold(100.0f), 0.7071068 + 2.0, 1e-6);         // x = -1: no square
}

TEST(LumaNoiseReductionDCT, PaddingIs72UntilSetParameters) {
    ImgOpLumaNoiseReductionDCT op;
    int h = 0, v = 0;
    op.GetPadding(h, v);
    EXPECT_EQ(h, 72);
    EXPECT_EQ(v, 72);
    EXPECT_EQ(op.GetName(), "ImgOpLumaNoiseReductionDCT");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
    const SRegion tile = op.GetMiniTileSize();
    EXPECT_EQ(tile.width, 128);
    EXPECT_EQ(tile.height, 128);
}

class Regimes : public ::testing::TestWithParam<Regime> {};

TEST_P(Regimes, SetParametersDerivesPaddingAndDirections) {
    const Regime& regime = GetParam();
    Settings settings = MakeSettings(regime, 0.5f);
    ImgOpLumaNoiseReductionDCT op;
    op.SetParameters(&settings);
    int h = 0, v = 0;
    op.GetPadding(h, v);
    EXPECT_EQ(h, regime.padding);
    EXPECT_EQ(v, regime.padding);
    EXPECT_EQ(op.mPoorSnr, regime.poor);
    EXPECT_EQ(op.mPatchShifts.size(), regime.poor ? 8u : 1u);
    EXPECT_EQ(op.mTilts.size(), op.mPatchShifts.size());
    EXPECT_FLOAT_EQ(op.mAmount, 0.5f);
    EXPECT_NEAR(op.mThreshold, 4.3894211, 1e-5);
    // Luma noise of neutral gains (g2 = 0.446966).
    EXPECT_NEAR(op.mNoiseSlope, regime.slope * 0.446966, 1e-5 * regime.slope);
    EXPECT_NEAR(op.mNoiseRead, regime.read * 0.668555, 1e-5);
    if (regime.poor) {
        // Direction 0 (shear 1 px per row): offsets j - 8; direction 1
        // (half a pixel per row): (j - 8) + 8 = j, half-pixel steps and a
        // threshold 2^0.4 higher; direction 3 mirrors it: 16 - j.
        for (int j = 0; j < 16; ++j) {
            EXPECT_EQ(op.mTilts[0].offsets[j], j - 8);
            EXPECT_EQ(op.mTilts[1].offsets[j], j);
            EXPECT_EQ(op.mTilts[3].offsets[j], 16 - j);
            EXPECT_EQ(op.mTilts[2].offsets[j], 0);
        }
        EXPECT_EQ(op.mTilts[1].step, 1);
        EXPECT_EQ(op.mTilts[0].step, 2);
        EXPECT_NEAR(op.mTilts[1].thresholdFactor, 1.3195079, 1e-6);
    }
    EXPECT_NEAR(op.mAxisBias, regime.axisBias, 2e-6);
}

// ---------------------------------------------------------------------------
// Whole bands

TEST_P(Regimes, AmountZeroLeavesEveryPixel) {
    const Regime& regime = GetParam();
    Settings settings = MakeSettings(regime, 0.0f);
    ImgOpLumaNoiseReductionDCT op;
    op.SetParameters(&settings);
    RgbField field(70, 45, regime.padding);
    nrtest::NoisePlane noise(70, 45, regime.padding, 11), noise2(70, 45, regime.padding, 12);
    field.Fill([&](int x, int y) {
        return Rgb{float(3000 + 900 * noise(x, y)), float(20 * x + 5 * y), float(60000 + 3000 * noise2(x, y))};
    });
    field.Run(op, settings);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 70; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(field.Out(x, y, c), field.In(x, y, c)) << x << "," << y << "," << c;
}

TEST_P(Regimes, FlatFieldsStayFlat) {
    const Regime& regime = GetParam();
    Settings settings = MakeSettings(regime, 1.0f);
    ImgOpLumaNoiseReductionDCT op;
    op.SetParameters(&settings);
    // A constant block has only its DC coefficient, which is kept; the float
    // round trip may land just below the value, which truncation to 16 bits
    // turns into one code less.
    const Rgb levels[] = {{0, 0, 0}, {1000, 1000, 1000}, {5000, 3000, 1000}, {65535, 65535, 65535}, {0, 65535, 0}};
    for (const Rgb& level : levels) {
        RgbField field(40, 36, regime.padding);
        field.Fill([&](int, int) { return level; });
        field.Run(op, settings);
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 40; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(field.Out(x, y, c), field.In(x, y, c), 1) << x << "," << y << "," << c;
    }
}

// Grey noise of the model's standard deviation at level S: stabilised, it
// has unit variance. Every AC coefficient below 0.75 T = 3.29 of those
// units is removed (all but 0.1 %), so a block collapses to its mean, which
// keeps 1/256 of the variance; overlapping blocks only average further. The
// amount A blends (1 - A) of the input back in: the variance keeps (1 -
// A)^2 of its value, and the filtered part adds a few hundredths.
struct AmountCase {
    float amount;
    double minRatio, maxRatio;  // input variance / output variance
};

TEST_P(Regimes, NoiseOnAFlatFieldFallsAsTheModelPredicts) {
    const Regime& regime = GetParam();
    const AmountCase cases[] = {
        {1.0f, 256.0 / 2.0, 1e9},      // at least half the single-block factor
        {0.5f, 4.0 * 0.9, 4.0 * 1.05},  // 1 / 0.5^2
        {0.25f, 1.0 / 0.5625 * 0.95, 1.0 / 0.5625 * 1.05},
    };
    const double level = 2000.0;
    const double sigma = ModelSigma(regime, level);
    nrtest::NoisePlane noise(96, 96, regime.padding, 5);
    for (const AmountCase& c : cases) {
        Settings settings = MakeSettings(regime, c.amount);
        ImgOpLumaNoiseReductionDCT op;
        op.SetParameters(&settings);
        RgbField field(96, 96, regime.padding);
        field.Fill([&](int x, int y) {
            const float v = float(level + sigma * noise(x, y));
            return Rgb{v, v, v};
        });
        field.Run(op, settings);
        const auto in = nrtest::Measure(0, 0, 96, 96, [&](int x, int y) { return field.In(x, y, 1); });
        const auto out = nrtest::Measure(0, 0, 96, 96, [&](int x, int y) { return field.Out(x, y, 1); });
        const double ratio = in.variance / out.variance;
        EXPECT_GT(ratio, c.minRatio) << "amount " << c.amount;
        EXPECT_LT(ratio, c.maxRatio) << "amount " << c.amount;
        // The level itself stays (well within one standard deviation of the
        // input's mean).
        EXPECT_NEAR(out.mean, in.mean, 0.1 * sigma) << "amount " << c.amount;
        // Grey stays grey: the colour of each pixel is kept.
        for (int y = 0; y < 96; y += 7)
            for (int x = 0; x < 96; x += 5) {
                ASSERT_NEAR(field.Out(x, y, 0), field.Out(x, y, 1), 1);
                ASSERT_NEAR(field.Out(x, y, 2), field.Out(x, y, 1), 1);
            }
    }
}

// A step from 1000 to 4000 with the model's noise on both sides: the noise
// goes, the step stays where it was and as high as it was. Vertical,
// horizontal and diagonal steps (the diagonal one is what the sheared blocks
// of the poor regimes follow).
struct StepCase {
    const char* name;
    int dx, dy;  // step where dx x + dy y crosses the threshold
};

TEST_P(Regimes, StepsStaySteps) {
    const Regime& regime = GetParam();
    const StepCase steps[] = {{"Vertical", 1, 0}, {"Horizontal", 0, 1}, {"Diagonal", 1, 1}};
    Settings settings = MakeSettings(regime, 1.0f);
    ImgOpLumaNoiseReductionDCT op;
    op.SetParameters(&settings);
    const int size = 64;
    nrtest::NoisePlane noise(size, size, regime.padding, 3);
    for (const StepCase& step : steps) {
        const int edge = (step.dx + step.dy) * size / 2;
        auto level = [&](int x, int y) { return step.dx * x + step.dy * y < edge ? 1000.0 : 4000.0; };
        RgbField field(size, size, regime.padding);
        field.Fill([&](int x, int y) {
            const double l = level(x, y);
            const float v = float(l + ModelSigma(regime, l) * noise(x, y));
            return Rgb{v, v, v};
        });
        field.Run(op, settings);
        // Mean of the output at each signed distance from the step (in
        // pixels along its normal), over the middle of the image.
        for (int d = -6; d < 6; ++d) {
            double sum = 0.0;
            int count = 0;
            for (int y = 16; y < 48; ++y)
                for (int x = 16; x < 48; ++x)
                    if (step.dx * x + step.dy * y - edge == d * (step.dx + step.dy)) {
                        sum += field.Out(x, y, 1);
                        ++count;
                    }
            if (count == 0) continue;
            const double expected = d < 0 ? 1000.0 : 4000.0;
            // Ringing and residual noise stay within half of the noise that
            // was there (three quarters right at the step in the noisiest
            // regime); a blurred step would miss by a thousand there.
            const double tolerance = (d == -1 || d == 0) ? 0.75 : 0.5;
            EXPECT_NEAR(sum / count, expected, tolerance * ModelSigma(regime, expected))
                << step.name << " distance " << d;
        }
        // Away from the step the noise has gone.
        const auto flat = nrtest::Measure(0, 0, size, size, [&](int x, int y) {
            const double t = double(step.dx * x + step.dy * y - edge) / (step.dx + step.dy);
            return std::fabs(t) >= 10 && level(x, y) < 2000 ? double(field.Out(x, y, 1)) : 1000.0;
        });
        const double sigma = ModelSigma(regime, 1000.0);
        EXPECT_LT(flat.variance, sigma * sigma / 20.0) << step.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Luma, Regimes, ::testing::ValuesIn(kRegimes),
                         [](const auto& info) { return std::string(info.param.name); });

// The blocks sit on a grid fixed in image coordinates and every pixel adds
// its blocks in a fixed order: bands split anywhere and tiles of any size
// give the same bits.
TEST(LumaNoiseReductionDCT, TilesAndBandsDoNotChangeTheResult) {
    for (const Regime& regime : {kRegimes[0], kRegimes[2]}) {
        Settings settings = MakeSettings(regime, 0.8f);
        const int w = 150, h = 140;
        nrtest::NoisePlane noise(w, h, regime.padding, 17);
        auto fill = [&](RgbField& field) {
            field.Fill([&](int x, int y) {
                // Texture (rings), a colour gradient and the model's noise.
                const double l = 6000.0 + 4000.0 * std::sin(0.003 * ((x - 40) * (x - 40) + (y - 70) * (y - 70)));
                const double n = ModelSigma(regime, l) * noise(x, y);
                return Rgb{float(l + n + 10 * x), float(l + n), float(l + n - 8 * y)};
            });
        };
        ImgOpLumaNoiseReductionDCT whole;
        whole.SetParameters(&settings);
        RgbField reference(w, h, regime.padding);
        fill(reference);
        reference.Run(whole, settings);

        SmallTiles small;
        small.SetParameters(&settings);
        RgbField tiled(w, h, regime.padding);
        fill(tiled);
        tiled.Run(small, settings);
        EXPECT_EQ(tiled.Output(), reference.Output()) << regime.name << ": 37 x 29 tiles";

        RgbField banded(w, h, regime.padding);
        fill(banded);
        banded.RunBand(whole, settings, 0, 43);
        banded.RunBand(whole, settings, 43, 70);
        banded.RunBand(whole, settings, 113, h - 113);
        EXPECT_EQ(banded.Output(), reference.Output()) << regime.name << ": three bands";
    }
}

// SetParameters always picks 16 x 16 blocks; the filter also runs 8 x 8
// ones (a block mean keeps 1/64 of the variance; the sparser cover of the
// 32 x 16 block pattern leaves a little more), and any other size is
// reported and filters nothing.
TEST(LumaNoiseReductionDCT, BlockSizes) {
    struct Case {
        int size;
        double minRatio, maxRatio;
        bool reported;
    };
    const Case cases[] = {{16, 256.0 / 2.0, 1e9, false}, {8, 64.0 / 3.0, 1e9, false}, {12, 0.95, 1.05, true}};
    const Regime& regime = kRegimes[0];
    const double sigma = ModelSigma(regime, 2000.0);
    nrtest::NoisePlane noise(64, 64, regime.padding, 5);
    for (const Case& c : cases) {
        Settings settings = MakeSettings(regime, 1.0f);
        ImgOpLumaNoiseReductionDCT op;
        op.SetParameters(&settings);
        op.mBlockSize = c.size;  // the neutral direction samples whole rows of any size
        RgbField field(64, 64, regime.padding);
        field.Fill([&](int x, int y) {
            const float v = float(2000.0 + sigma * noise(x, y));
            return Rgb{v, v, v};
        });
        ostrel_test::StdoutCapture capture;
        field.Run(op, settings);
        const std::string printed = capture.Finish();
        EXPECT_EQ(printed.find("unsupported block size (12 x 12)") != std::string::npos, c.reported) << c.size;
        const auto in = nrtest::Measure(0, 0, 64, 64, [&](int x, int y) { return field.In(x, y, 1); });
        const auto out = nrtest::Measure(0, 0, 64, 64, [&](int x, int y) { return field.Out(x, y, 1); });
        EXPECT_GT(in.variance / out.variance, c.minRatio) << c.size;
        EXPECT_LT(in.variance / out.variance, c.maxRatio) << c.size;
    }
}

// ---------------------------------------------------------------------------
// Refusals

TEST(LumaNoiseReductionDCT, CreateAndAddToListAppendsAnEmptyImageTheListOwns) {
    std::vector<std::shared_ptr<CImageBuffer>> list;
    CImageBuffer* first = ImgOpLumaNoiseReductionDCT::CreateAndAddToList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(first, list[0].get());
    first->SetFormatEx(4, 2, 0, ePixelFormat_Gray32F, 32);
    CImageBuffer* second = ImgOpLumaNoiseReductionDCT::CreateAndAddToList(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(second, list[1].get());
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetDataPtr(), nullptr);
    EXPECT_EQ(second->GetWidth(), 0);
    EXPECT_EQ(list[0]->GetWidth(), 4);  // the earlier image keeps its storage
    EXPECT_NE(list[0]->GetDataPtr(), nullptr);
}

TEST(LumaNoiseReductionDCT, SourceWithoutThePaddingIsLeftAlone) {
    Settings settings = MakeSettings(kRegimes[1], 1.0f);
    ImgOpLumaNoiseReductionDCT op;
    op.SetParameters(&settings);
    RgbField field(20, 20, kRegimes[1].padding - 1);
    field.Fill([](int x, int y) { return Rgb{float(100 * x), float(100 * y), 500}; });
    ostrel_test::StdoutCapture capture;
    field.Run(op, settings);
    EXPECT_NE(capture.Finish().find("lacks 33 pixels of padding"), std::string::npos);
    for (uint16_t v : field.Output()) ASSERT_EQ(v, 0xBEEF);
}

// Built but never given its parameters, the operation has no direction
// tables: it must not run (it would index an empty table).
TEST(LumaNoiseReductionDCT, RunBeforeSetParametersIsLeftAlone) {
    Settings settings;
    ImgOpLumaNoiseReductionDCT op;
    RgbField field(20, 20, 72);
    field.Fill([](int, int) { return Rgb{100, 200, 300}; });
    ostrel_test::StdoutCapture capture;
    field.Run(op, settings);
    EXPECT_NE(capture.Finish().find("before SetParameters"), std::string::npos);
    for (uint16_t v : field.Output()) ASSERT_EQ(v, 0xBEEF);
}

// Without shot noise (or with a gain that cancels it) the stabilising
// transform divides by zero and would turn the band black: it is copied
// instead.
TEST(LumaNoiseReductionDCT, ModelWithoutShotNoiseCopiesTheBand) {
    struct Case {
        float slope, gain;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{-1.0f, 1.0f}, Case{1.0f, 0.0f}}) {
        Settings settings;
        settings.mShotNoise = c.slope;
        for (float& g : settings.mWhiteBalance) g = c.gain;
        settings.mLumaNoiseReduction = 1.0f;
        ImgOpLumaNoiseReductionDCT op;
        op.SetParameters(&settings);
        int pad = 0, unused = 0;
        op.GetPadding(pad, unused);
        RgbField field(30, 20, pad);
        nrtest::NoisePlane noise(30, 20, pad, 2);
        field.Fill([&](int x, int y) { return Rgb{float(1000 + 50 * noise(x, y)), float(40 * x), float(90 * y)}; });
        ostrel_test::StdoutCapture capture;
        field.Run(op, settings);
        EXPECT_NE(capture.Finish().find("no positive shot-noise slope"), std::string::npos);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(field.Out(x, y, ch), field.In(x, y, ch));
    }
}

// ---------------------------------------------------------------------------
// Pieces

// m = A L + (1 - A) Y, n = max(m, 0), s = min(max(m, 1) / max(Y, 1), 1.5),
// output s C + (n - s Y). Y = 0.299 R + 0.587 G + 0.114 B; for (200, 100,
// 50) Y = 124.2, for (1, 0.5, 0) Y = 0.5925.
struct BlendCase {
    const char* name;
    Rgb in;
    float luma, amount;
    Rgb out;
};

TEST(LumaNoiseReductionDCT, FinalizeOutputBlendsLumaAndKeepsColour) {
    const float nan = std::nanf("");
    const BlendCase cases[] = {
        // s = 100 / 124.2 = 0.805153, offset 0.
        {"Darker", {200, 100, 50}, 100.0f, 1.0f, {161.0306f, 80.5153f, 40.25765f}},
        // s = 300 / 124.2 limited to 1.5, offset 300 - 186.3 = 113.7.
        {"ScaleLimited", {200, 100, 50}, 300.0f, 1.0f, {413.7f, 263.7f, 188.7f}},
        // m = 50 + 62.1 = 112.1, s = 0.902576.
        {"HalfAmount", {200, 100, 50}, 100.0f, 0.5f, {180.5153f, 90.25765f, 45.12882f}},
        {"NoAmount", {200, 100, 50}, 5000.0f, 0.0f, {200, 100, 50}},
        // m = 0.8 <= 1: s = 1, offset 0.8 - 0.5925 = 0.2075.
        {"DarkKeepsChroma", {1, 0.5f, 0}, 0.8f, 1.0f, {1.2075f, 0.7075f, 0.2075f}},
        // m = 1.2 > 1: s = 1.2, offset 1.2 - 0.711 = 0.489.
        {"DarkScaled", {1, 0.5f, 0}, 1.2f, 1.0f, {1.689f, 1.089f, 0.489f}},
        // n = 0, s = 1 / 124.2, offset -1.
        {"NegativeLuma", {200, 100, 50}, -5.0f, 1.0f, {0.610306f, -0.194847f, -0.597424f}},
        {"NotANumber", {200, 100, 50}, nan, 1.0f, {0.610306f, -0.194847f, -0.597424f}},
    };
    const int n = int(std::size(cases));
    TestImage rgb(n, 1, ePixelFormat_RGB32F), dst(n, 1, ePixelFormat_RGB32F), luma(n, 1, ePixelFormat_Gray32F);
    for (const BlendCase& c : cases) {
        ImgOpLumaNoiseReductionDCT op;
        op.mAmount = c.amount;
        const int i = int(&c - cases);
        rgb.At<float>(i, 0, 0) = c.in.r;
        rgb.At<float>(i, 0, 1) = c.in.g;
        rgb.At<float>(i, 0, 2) = c.in.b;
        luma.At<float>(i, 0) = c.luma;
        op.FinalizeOutput(*rgb.get(), *dst.get(), *luma.get());
        EXPECT_NEAR(dst.At<float>(i, 0, 0), c.out.r, 2e-3) << c.name;
        EXPECT_NEAR(dst.At<float>(i, 0, 1), c.out.g, 2e-3) << c.name;
        EXPECT_NEAR(dst.At<float>(i, 0, 2), c.out.b, 2e-3) << c.name;
    }
}

TEST(LumaNoiseReductionDCT, AdjustDCTCoefficientsShrinksAroundTheThreshold) {
    // T = 4: removed up to 3, kept from 5, c (0.5 |c| - 1.5) between; the
    // DC term (first) is never touched.
    const float in[] = {1.0f, 2.9f, 3.0f, 3.5f, -4.0f, 5.0f, 5.5f, -6.0f};
    const float expected[] = {1.0f, 0.0f, 0.0f, 0.875f, -2.0f, 5.0f, 5.5f, -6.0f};
    float out[8] = {};
    ImgOpLumaNoiseReductionDCT op;
    op.AdjustDCTCoefficients(in, out, 4.0f, 8);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(ImgOpLumaNoiseReductionDCT::absSum(in, 2), 1.0f + 2.9f + 3.0f + 3.5f);
}
