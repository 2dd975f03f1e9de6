// Automatic white balance: the sensor presets of modes 2 to 5 for every
// sensor family, the automatic estimate of mode 6 (and of every other mode
// that reaches the operation) from a raw histogram built so that red and
// blue sit at 1 / 2.5 and 1 / 2 of green, its default triple for empty
// histograms, the exposure mix, the gains and report written by
// SetParameters, and the steps of the estimate worked on small
// histograms: the three estimators, the histogram check, the Kelvin locus
// with its conversions, the Kelvin and tint clamp and the moderation.
// Values marked "reference" come from a separate double-precision
// computation of the same rules, not from this code.
#include "engine/ops/bayer/ImgOpWhiteBalance.h"

#include "engine/foundation/Settings.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

constexpr uint32_t kBins = 512;

// Channels of the raw histogram: red, green of the red rows, green of the
// blue rows, blue.
struct Band {
    uint32_t channel, first, last, count;  // count samples in each bin first..last
};

// A raw (stage-1) histogram of 512 bins holding the bands. A sample of
// 128 i + 64 falls into bin i.
std::shared_ptr<ICEHistogram> RawHistogram(const std::vector<Band>& bands) {
    auto h = std::make_shared<ICEHistogram>(kBins);
    h->Initialize(ICEHistogramTypeBayer);
    for (const Band& b : bands)
        for (uint32_t i = b.first; i <= b.last; ++i)
            for (uint32_t k = 0; k < b.count; ++k) h->CountChannelU16(uint16_t(128 * i + 64), b.channel);
    return h;
}

// Green spread evenly over bins 100..399, red over 40..159 (green / 2.5)
// and blue over 50..199 (green / 2), 60000 samples in each channel.
std::shared_ptr<ICEHistogram> ScaledScene() {
    return RawHistogram({{0, 40, 159, 500}, {1, 100, 399, 200}, {2, 100, 399, 200}, {3, 50, 199, 400}});
}

struct Outcome {
    float gains[3];
    std::string printed;
};

Outcome Apply(Settings& settings, CImgOpWhiteBalance* reuse = nullptr) {
    CImgOpWhiteBalance fresh;
    CImgOpWhiteBalance& op = reuse != nullptr ? *reuse : fresh;
    ostrel_test::StdoutCapture capture;
    op.SetParameters(&settings);
    return {{settings.mWhiteBalance[0], settings.mWhiteBalance[1], settings.mWhiteBalance[2]}, capture.Finish()};
}

Settings SceneSettings(int32_t mode, uint32_t sensorType = 26) {
    Settings settings;
    settings.mWhiteBalanceMode = WhiteBalanceMode(mode);
    settings.mSensorType = sensorType;
    settings.mHistograms[HistogramStageRaw] = ScaledScene();
    return settings;
}

#define EXPECT_TRIPLE_NEAR(actual, r, g, b, tol) \
    do {                                         \
        EXPECT_NEAR((actual)[0], (r), (tol));    \
        EXPECT_NEAR((actual)[1], (g), (tol));    \
        EXPECT_NEAR((actual)[2], (b), (tol));    \
    } while (0)

TEST(WhiteBalance, Description) {
    CImgOpWhiteBalance op;
    EXPECT_EQ(op.GetName(), "WhiteBalance");
    EXPECT_TRUE(op.OutputsInSrc());
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_Bayer16);
    EXPECT_EQ(op.UpdateSrcROI(SRegion{1, 2, 3, 4}, SRegion{5, 6, 7, 8}), (SRegion{5, 6, 7, 8}));
    const auto table = CImgOpWhiteBalance::ModeTable();
    for (auto [mode, setting] : {std::pair{2, 4}, std::pair{3, 1}, std::pair{4, 2}, std::pair{5, 3}, std::pair{6, 0}}) {
        ASSERT_TRUE(table.count(mode)) << mode;
        EXPECT_EQ(table.at(mode), setting) << mode;
    }
}

// --- presets -----------------------------------------------------------------

struct PresetCase {
    const char* name;
    uint32_t sensorType;
    int32_t mode;
    float redCal, blueCal;
    float r, g, b;  // the preset times the calibration, divided by its minimum, capped at 8
};

const PresetCase kPresets[] = {
    {"FeroxMode3Preset1", 26, 3, 1, 1, 3.04f, 1, 1.38f},
    {"FeroxMode2Preset4", 26, 2, 1, 1, 3.0f, 1, 1.48f},
    {"FeroxMode4Preset2", 26, 4, 1, 1, 2.15f / 1.05f, 1, 2.33f / 1.05f},
    {"FeroxMode5Preset3", 26, 5, 1, 1, 2.0f, 1, 2.57f},
    {"Type27IsFerox", 27, 3, 1, 1, 3.04f, 1, 1.38f},
    {"UnknownTypeIsFerox", 0, 2, 1, 1, 3.0f, 1, 1.48f},
    {"TasmoMode3", 25, 3, 1, 1, 2.75f, 1, 1.35f},
    {"TasmoMode4GreenAboveRed", 25, 4, 1, 1, 1.0f, 1.05f, 2.48f},
    {"FeroxVireoMode2", 28, 2, 1, 1, 2.5f, 1, 1.3f},
    {"MonochromeType29", 29, 3, 1, 1, 1, 1, 1},
    {"MonochromeType32", 32, 5, 1, 1, 1, 1, 1},
    {"MonochromeType33", 33, 2, 1, 1, 1, 1, 1},
    {"IMX4xxType30Mode5", 30, 5, 1, 1, 2.03f, 1, 2.73f},
    {"IMX4xxType31Mode3", 31, 3, 1, 1, 3.24f, 1, 1.52f},
    {"RedCalibration", 26, 3, 1.1f, 1, 3.344f, 1, 1.38f},
    // 6.08, 1, 0.69 over 0.69: red 8.81 capped at 8.
    {"CalibrationCapsAt8", 26, 3, 2.0f, 0.5f, 8.0f, 1 / 0.69f, 1},
};

class Presets : public ::testing::TestWithParam<PresetCase> {};

TEST_P(Presets, GainsConfidenceAndReport) {
    const PresetCase& c = GetParam();
    Settings settings = SceneSettings(c.mode, c.sensorType);
    settings.mKelvinCalibration[0] = c.redCal;
    settings.mKelvinCalibration[1] = c.blueCal;
    settings.mWhiteBalance[0] = 1.5f;
    const Outcome out = Apply(settings);
    EXPECT_TRIPLE_NEAR(out.gains, c.r, c.g, c.b, 1e-5f);
    EXPECT_EQ(out.printed.rfind("White balance mode: " + std::to_string(c.mode) +
                                    "Old white balance: 1.500000, 1.000000, 1.000000\nNew white balance: ",
                                0),
              0u)
        << out.printed;
    EXPECT_NE(out.printed.find(", (100)\n"), std::string::npos) << out.printed;
}

INSTANTIATE_TEST_SUITE_P(Sensors, Presets, ::testing::ValuesIn(kPresets),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the automatic estimate ----------------------------------------------------

// All three estimators find red at about 2.5 and blue at about 2 times
// green; the result lies on the Ferox locus's 2750..4700 K segment within
// the tint windows, so clamp and moderation leave it nearly alone.
// Reference: (2.51261, 1, 2.00560) with confidence 99.
TEST(WhiteBalance, AutomaticEstimateOfAScaledScene) {
    Settings settings = SceneSettings(6);
    const Outcome out = Apply(settings);
    EXPECT_TRIPLE_NEAR(out.gains, 2.51261f, 1.0f, 2.00560f, 2e-3f);
    EXPECT_TRIPLE_NEAR(out.gains, 2.5f, 1.0f, 2.0f, 0.02f);
    EXPECT_NE(out.printed.find("New white balance: 2.51"), std::string::npos) << out.printed;
    EXPECT_NE(out.printed.find(", 1.000000, 2.00"), std::string::npos) << out.printed;
    EXPECT_NE(out.printed.find(", (99)\n"), std::string::npos) << out.printed;
}

// Mode 7, a negative mode and mode 6 all take the automatic estimate; the
// new modes join the table with setting 0.
TEST(WhiteBalance, OtherModesTakeTheAutomaticEstimate) {
    Settings six = SceneSettings(6);
    const Outcome expected = Apply(six);
    for (const int32_t mode : {7, -3}) {
        Settings settings = SceneSettings(mode);
        const Outcome out = Apply(settings);
        EXPECT_TRIPLE_NEAR(out.gains, expected.gains[0], expected.gains[1], expected.gains[2], 0.0f);
        const auto table = CImgOpWhiteBalance::ModeTable();
        ASSERT_TRUE(table.count(mode)) << mode;
        EXPECT_EQ(table.at(mode), 0);
    }
}

// Modes 0 and 1 keep the caller's or the file's gains: only the mode is
// printed.
TEST(WhiteBalance, Modes0And1LeaveTheGains) {
    for (const int32_t mode : {0, 1}) {
        Settings settings = SceneSettings(mode);
        settings.mWhiteBalance[0] = 2.0f;
        const Outcome out = Apply(settings);
        EXPECT_TRIPLE_NEAR(out.gains, 2.0f, 1.0f, 1.0f, 0.0f);
        EXPECT_EQ(out.printed, "White balance mode: " + std::to_string(mode));
    }
}

TEST(WhiteBalance, MissingRawHistogramThrowsBeforeAnything) {
    Settings settings;
    settings.mWhiteBalanceMode = WhiteBalanceAuto5;
    settings.mHistograms[HistogramStageClarity] = ScaledScene();
    CImgOpWhiteBalance op;
    ostrel_test::StdoutCapture capture;
    EXPECT_THROW(op.SetParameters(&settings), std::out_of_range);
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(settings.mWhiteBalance[0], 1.0f);
}

// A histogram that is not the raw histogram's 4 x 512 bins is reported and
// changes nothing.
TEST(WhiteBalance, WrongHistogramShapeLeavesTheGains) {
    Settings settings = SceneSettings(6);
    auto small = std::make_shared<ICEHistogram>(256);
    small->Initialize(ICEHistogramTypeBayer);
    settings.mHistograms[HistogramStageRaw] = small;
    settings.mWhiteBalance[2] = 1.25f;
    const Outcome out = Apply(settings);
    EXPECT_TRIPLE_NEAR(out.gains, 1.0f, 1.0f, 1.25f, 0.0f);
    EXPECT_NE(out.printed.find("raw histogram"), std::string::npos) << out.printed;
}

// Without a usable mean (all samples in bin 0, nothing counted at all, or
// one channel empty) the result is the sensor's first preset times the
// calibration, not normalised, with confidence 0.
TEST(WhiteBalance, NoMeanGivesTheDefaultTriple) {
    const std::vector<std::vector<Band>> scenes = {
        {{0, 0, 0, 100}, {1, 0, 0, 100}, {2, 0, 0, 100}, {3, 0, 0, 100}},
        {},
        {{1, 100, 399, 200}, {2, 100, 399, 200}, {3, 50, 199, 400}},
    };
    for (const auto& bands : scenes) {
        Settings settings;
        settings.mWhiteBalanceMode = WhiteBalanceAuto5;
        settings.mSensorType = 26;
        settings.mKelvinCalibration[0] = 1.1f;
        settings.mKelvinCalibration[1] = 2.0f;
        settings.mHistograms[HistogramStageRaw] = RawHistogram(bands);
        const Outcome out = Apply(settings);
        EXPECT_TRIPLE_NEAR(out.gains, 3.344f, 1.0f, 2.76f, 1e-5f);
        EXPECT_NE(out.printed.find(", (0)\n"), std::string::npos) << out.printed;
    }
}

struct ExposureCase {
    const char* name;
    float aperture;
    uint32_t iso, integrationMs;
    float weight;  // of the estimate; the rest goes to the default triple
};

// E = v^2 / (ISO x seconds), v = 2.8 above 32; f = 1.5 / (log10 E + 1)
// when E > 1: no mix for f > 1, at least a quarter of the estimate.
const ExposureCase kExposures[] = {
    {"NoAperture", 0.0f, 100, 1000, 1.0f},
    {"ApertureAt1_8", 1.8f, 100, 1000, 1.0f},
    {"IsoZero", 8.0f, 0, 64, 1.0f},
    {"NoIntegrationTime", 8.0f, 1, 0, 1.0f},
    {"DimExposureE2", 2.0f, 1, 2000, 1.0f},
    {"E1000", 8.0f, 1, 64, 0.375f},
    {"VeryBrightQuarter", 32.0f, 1, 1, 0.25f},
    {"ApertureAbove32Counts2_8", 40.0f, 1, 1, float(1.5 / (std::log10(7840.0) + 1.0))},
};

class Exposure : public ::testing::TestWithParam<ExposureCase> {};

TEST_P(Exposure, MixesInTheDefaultTriple) {
    const ExposureCase& c = GetParam();
    Settings plain = SceneSettings(6);
    const Outcome unmixed = Apply(plain);
    Settings settings = SceneSettings(6);
    settings.mApertureValue = c.aperture;
    settings.mCameraCaptureISO = c.iso;
    settings.mIntegrationTime = c.integrationMs;
    const Outcome out = Apply(settings);
    const float dt[3] = {3.04f, 1.0f, 1.38f};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out.gains[i], c.weight * unmixed.gains[i] + (1 - c.weight) * dt[i], 1e-4f) << i;
    // The confidence is the estimate's own.
    EXPECT_EQ(out.printed.substr(out.printed.rfind('(')), unmixed.printed.substr(unmixed.printed.rfind('(')));
}

INSTANTIATE_TEST_SUITE_P(Cases, Exposure, ::testing::ValuesIn(kExposures),
                         [](const auto& info) { return std::string(info.param.name); });

// The calibration factors are applied to copies of the sensor tables: the
// same image gives the same gains on every run, on the same object or a new
// one.
TEST(WhiteBalance, CalibrationGivesTheSameResultOnEveryRun) {
    CImgOpWhiteBalance op;
    float first[3] = {};
    for (int run = 0; run < 3; ++run) {
        Settings settings = SceneSettings(6);
        settings.mKelvinCalibration[0] = 1.2f;
        settings.mKelvinCalibration[1] = 0.9f;
        const Outcome out = Apply(settings, run < 2 ? &op : nullptr);
        if (run == 0) std::copy(out.gains, out.gains + 3, first);
        EXPECT_TRIPLE_NEAR(out.gains, first[0], first[1], first[2], 0.0f);
    }
    // The locus carries the factors: the 4700 K point (3, 1, 1.48) becomes
    // (3.6, 1, 1.332).
    EXPECT_NEAR(op.m_FixPoints[3].x, 3.6f / 5.932f, 1e-6f);
    EXPECT_NEAR(op.m_FixPoints[3].y, 1.332f / 5.932f, 1e-6f);
}

// A monochrome sensor's locus has no length: every conversion fails and is
// reported, and the estimate still comes out finite from the estimators.
TEST(WhiteBalance, MonochromeLocusStillGivesAFiniteEstimate) {
    Settings settings = SceneSettings(6, 29);
    const Outcome out = Apply(settings);
    for (float g : out.gains) EXPECT_TRUE(std::isfinite(g));
    EXPECT_TRIPLE_NEAR(out.gains, 2.5f, 1.0f, 2.0f, 0.03f);
    EXPECT_NE(out.printed.find("Could not convert XY to Kelvin\n"), std::string::npos);
}

// --- estimators ----------------------------------------------------------------

std::vector<uint32_t> Counts(const std::vector<std::pair<uint32_t, uint32_t>>& binCounts) {
    std::vector<uint32_t> h(kBins, 0);
    for (auto [bin, count] : binCounts) h[bin] += count;
    return h;
}

// The bright half of each channel, walked down from bin 510 until more than
// half of the unclipped samples are taken (the bin that crosses is taken
// too): green 151 bins 249..399 (mean 324 + 0.5), red 61 bins 99..159
// (129.5), blue 76 bins 124..199 (162). Nothing clipped or dark: 0.95^2.
TEST(WhiteBalanceEstimators, BrightHalfOfTheScaledScene) {
    const auto scene = ScaledScene();
    const uint32_t* c = scene->GetCounts().data();
    float f[3];
    const float q = CImgOpWhiteBalance::GetWBFactorsCmos_histogramAvg(c, c + 2 * kBins, c + 3 * kBins, kBins, 50, f);
    EXPECT_TRIPLE_NEAR(f, 324.5f / 129.5f, 1.0f, 324.5f / 162.0f, 1e-5f);
    EXPECT_NEAR(q, 0.9025f, 1e-6f);
}

// Clipped samples (last bin) and dark ones (bins 0..31) lower the
// confidence: red 50 clipped, 50 dark and 100 in bin 200 of 200:
// q = (150 / 200) x 0.95 = 0.7125, times 150 / 200 for red's dark samples.
TEST(WhiteBalanceEstimators, BrightHalfWithClippedAndDarkSamples) {
    const auto red = Counts({{511, 50}, {10, 50}, {200, 100}});
    const auto green = Counts({{300, 200}});
    const auto blue = Counts({{100, 200}});
    float f[3];
    const float q = CImgOpWhiteBalance::GetWBFactorsCmos_histogramAvg(red.data(), green.data(), blue.data(), kBins,
                                                                     50, f);
    EXPECT_TRIPLE_NEAR(f, 300.5f / 200.5f, 1.0f, 300.5f / 100.5f, 1e-5f);
    EXPECT_NEAR(q, 0.534375f * 0.534375f, 1e-6f);

    const auto empty = Counts({{0, 200}});  // nothing walked: no estimate
    EXPECT_EQ(CImgOpWhiteBalance::GetWBFactorsCmos_histogramAvg(red.data(), empty.data(), blue.data(), kBins, 50, f),
              0.0f);
    EXPECT_TRIPLE_NEAR(f, 1.0f, 1.0f, 1.0f, 0.0f);
}

// Cumulative a = min(2 i, 511) against green's g = i: the map is exactly
// 2 i, every fit gives slope 2 with no error, and every quantile of a
// crosses at half the bin of green's.
std::vector<uint32_t> CumulativeLine(uint32_t slope) {
    std::vector<uint32_t> h(kBins);
    for (uint32_t i = 0; i < kBins; ++i) h[i] = std::min(slope * i, kBins - 1);
    return h;
}

TEST(WhiteBalanceEstimators, MatchAndCrossingsOfAnExactRatio) {
    const auto a = CumulativeLine(2), g = CumulativeLine(1);
    float confidence = -1.0f;
    EXPECT_NEAR(CImgOpWhiteBalance::MatchHistograms_WB(a.data(), g.data(), kBins, &confidence), 2.0f, 1e-6f);
    EXPECT_NEAR(confidence, 1.0f, 1e-6f);
    EXPECT_NEAR(CImgOpWhiteBalance::wbFromCrossings(a.data(), g.data(), kBins, &confidence), 2.0f, 1e-5f);
    EXPECT_NEAR(confidence, 1.0f, 1e-5f);
    EXPECT_NEAR(CImgOpWhiteBalance::findAndMatchCrossing(a.data(), g.data(), kBins, 0.8f), 2.0f, 1e-5f);
    // The same channel against itself.
    EXPECT_NEAR(CImgOpWhiteBalance::MatchHistograms_WB(g.data(), g.data(), kBins, &confidence), 1.0f, 1e-6f);
}

TEST(WhiteBalanceEstimators, NoFitNoCrossing) {
    const auto map = CumulativeLine(2);
    EXPECT_EQ(CImgOpWhiteBalance::simpleLineFit(map.data(), 5, 0.5f), -1.0f);  // too few bins
    const std::vector<uint32_t> flat(kBins, 0);
    EXPECT_EQ(CImgOpWhiteBalance::simpleLineFit(flat.data(), kBins, 0.5f), -1.0f);
    float confidence = -1.0f;
    EXPECT_EQ(CImgOpWhiteBalance::MatchHistograms_WB(flat.data(), flat.data(), kBins, &confidence), 1.0f);
    EXPECT_EQ(confidence, 0.0f);
    EXPECT_EQ(CImgOpWhiteBalance::findAndMatchCrossing(map.data(), map.data(), 9, 0.8f), 0.0f);
    // Everything in the last bin: every quantile is clipped.
    std::vector<uint32_t> clipped(kBins, 0);
    clipped[kBins - 1] = 1000;
    EXPECT_EQ(CImgOpWhiteBalance::wbFromCrossings(clipped.data(), clipped.data(), kBins, &confidence), 1.0f);
    EXPECT_EQ(confidence, 0.0f);
    // A level below bin 8's count has no crossing.
    const auto low = Counts({{8, 1000}});
    std::vector<uint32_t> lowCumulative(kBins);
    for (uint32_t i = 0, s = 0; i < kBins; ++i) lowCumulative[i] = s += low[i];
    EXPECT_EQ(CImgOpWhiteBalance::findAndMatchCrossing(lowCumulative.data(), map.data(), kBins, 0.8f), 0.0f);
}

// lo: last bin below 2 % of the total, hi: last below 98 %.
TEST(WhiteBalanceEstimators, CheckHistogram) {
    const auto line = CumulativeLine(1);  // lo 10, hi 500
    EXPECT_EQ(CImgOpWhiteBalance::checkHistogram(line.data(), kBins), 1.0f);
    // 100 samples in each of bins 20..23: lo 19, hi 22: 3 x 0.0625 x 22 / 32.
    std::vector<uint32_t> narrow(kBins, 400);
    for (uint32_t i = 0; i < 20; ++i) narrow[i] = 0;
    narrow[20] = 100, narrow[21] = 200, narrow[22] = 300;
    EXPECT_FLOAT_EQ(CImgOpWhiteBalance::checkHistogram(narrow.data(), kBins), 0.12890625f);
}

// --- Kelvin locus ----------------------------------------------------------------

class Locus : public ::testing::Test {
protected:
    void SetUp() override { op.GetKelvinXYFixPoints(26); }  // Ferox
    CImgOpWhiteBalance op;
};

TEST_F(Locus, FixPointsOfTheFeroxTable) {
    ASSERT_EQ(op.m_FixPointCount, 6);
    // 800 K: (0.2, 1, 5) / 0.2 = (1, 5, 25), blue capped at 8.
    EXPECT_NEAR(op.m_FixPoints[0].x, 1.0f / 14.0f, 1e-6f);
    EXPECT_NEAR(op.m_FixPoints[0].y, 8.0f / 14.0f, 1e-6f);
    EXPECT_EQ(op.m_FixPoints[0].kelvin, 800u);
    EXPECT_NEAR(op.m_FixPoints[3].x, 3.0f / 5.48f, 1e-6f);
    EXPECT_NEAR(op.m_FixPoints[3].y, 1.48f / 5.48f, 1e-6f);
    EXPECT_EQ(op.m_FixPoints[5].kelvin, 20000u);
}

TEST_F(Locus, ConversionsAtAndBetweenFixPoints) {
    float x = 0, y = 0, tint = 1;
    int32_t kelvin = 0;
    ASSERT_TRUE(op.Kelvin2XY(4700, 0.0f, &x, &y));
    EXPECT_NEAR(x, 3.0f / 5.48f, 1e-6f);
    EXPECT_NEAR(y, 1.48f / 5.48f, 1e-6f);
    ASSERT_TRUE(op.Kelvin4XY(x, y, &kelvin, &tint));
    EXPECT_EQ(kelvin, 4700);
    EXPECT_NEAR(tint, 0.0f, 1e-6f);

    // Halfway along 2750..4700 K; the tint moves the point 0.01 across the
    // segment, and back.
    float x0 = 0, y0 = 0;
    ASSERT_TRUE(op.Kelvin2XY(3725, 0.0f, &x0, &y0));
    EXPECT_NEAR(x0, (2.0f / 5.57f + 3.0f / 5.48f) / 2, 1e-6f);
    EXPECT_NEAR(y0, (2.57f / 5.57f + 1.48f / 5.48f) / 2, 1e-6f);
    ASSERT_TRUE(op.Kelvin2XY(3725, 0.01f, &x, &y));
    const float dx = 3.0f / 5.48f - 2.0f / 5.57f, dy = 1.48f / 5.48f - 2.57f / 5.57f;
    EXPECT_NEAR(std::hypot(x - x0, y - y0), 0.01f, 1e-6f);
    EXPECT_NEAR((x - x0) * dx + (y - y0) * dy, 0.0f, 1e-7f);
    ASSERT_TRUE(op.Kelvin4XY(x, y, &kelvin, &tint));
    EXPECT_NEAR(kelvin, 3725, 1);
    EXPECT_NEAR(tint, 0.01f, 1e-5f);
}

TEST_F(Locus, ConversionsOutsideTheLocusFail) {
    float x = -1, y = -1, tint = 0;
    int32_t kelvin = 0;
    EXPECT_FALSE(op.Kelvin2XY(799, 0.0f, &x, &y));
    EXPECT_FALSE(op.Kelvin2XY(20001, 0.0f, &x, &y));
    EXPECT_TRUE(op.Kelvin2XY(20000, 0.0f, &x, &y));
    EXPECT_FALSE(op.Kelvin2XY(4700, 0.6f, &x, &y));  // pushed out of the triangle
    EXPECT_FALSE(op.Kelvin4XY(0.8f, 0.5f, &kelvin, &tint));
    EXPECT_FALSE(op.Kelvin4XY(-0.1f, 0.2f, &kelvin, &tint));
    EXPECT_FALSE(op.Kelvin4XY(0.3f, 0.3f, nullptr, &tint));

    CImgOpWhiteBalance mono;
    mono.GetKelvinXYFixPoints(29);  // ten identical points
    EXPECT_FALSE(mono.Kelvin4XY(1 / 3.0f, 1 / 3.0f, &kelvin, &tint));
    EXPECT_FALSE(mono.Kelvin2XY(5000, 0.0f, &x, &y));
}

struct ClampCase {
    const char* name;
    float r, g, b;
    float tintMin, tintMax, kelvinMin, kelvinMax;
    float er, eg, eb, confidence;
    float tolerance = 2e-4f;
};

// Confidence factors: min(1, K / (1.25 kmin)), kmax / (1.25 K) when below
// 1, 10 / (|tint units| + 10).
const ClampCase kClamps[] = {
    {"FixPointInsideStays", 3, 1, 1.48f, -15, 25, 2500, 11000, 3, 1, 1.48f, 1},
    {"NearTheLowEnd", 2, 1, 2.57f, -10, 20, 2700, 10000, 2, 1, 2.57f, 2750 / 3375.0f},
    // Single precision finds 7999 K for the 8000 K point (9000 / 9998.75).
    {"NearTheHighEnd", 3.5f, 1, 0.8f, -15, 25, 2500, 9000, 4.375f, 1.25f, 1, 0.9f, 2e-3f},
    // 1300 K is moved up to 2500 K; reference triple.
    {"BelowTheWindow", 0.6f, 1, 4, -15, 25, 2500, 11000, 1.759692f, 1, 2.815458f, 1300 / 3125.0f},
    // 4000 K with tint 0.03 (-30 units, rounded here so that it reads 3999
    // K): tint limited to -15 units; reference triple.
    {"TintLimited", 2.048014f, 1, 1.419294f, -15, 25, 2500, 11000, 2.314696f, 1, 1.620302f, 0.25f},
};

class Clamp : public Locus, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(Clamp, MovesIntoTheWindow) {
    const ClampCase& c = GetParam();
    float r = c.r, g = c.g, b = c.b, q = 1.0f;
    EXPECT_TRUE(op.clampKelvinAndTint(r, g, b, q, c.tintMin, c.tintMax, c.kelvinMin, c.kelvinMax));
    EXPECT_NEAR(r, c.er, c.tolerance);
    EXPECT_NEAR(g, c.eg, c.tolerance);
    EXPECT_NEAR(b, c.eb, c.tolerance);
    EXPECT_NEAR(q, c.confidence, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Windows, Clamp, ::testing::ValuesIn(kClamps),
                         [](const auto& info) { return std::string(info.param.name); });

// A locus without length (a monochrome sensor's) converts nothing: the
// clamp reports it and leaves triple and confidence.
TEST(WhiteBalanceLocus, ClampReportsAFailedConversion) {
    CImgOpWhiteBalance mono;
    mono.GetKelvinXYFixPoints(29);
    float r = 2, g = 1, b = 1.5f, q = 0.5f;
    ostrel_test::StdoutCapture capture;
    EXPECT_FALSE(mono.clampKelvinAndTint(r, g, b, q, 0, 0, 2500, 10000));
    EXPECT_EQ(capture.Finish(), "Could not convert XY to Kelvin\n");
    EXPECT_EQ(r, 2.0f);
    EXPECT_EQ(b, 1.5f);
    EXPECT_EQ(q, 0.5f);
}

// The moderation pulls toward an anchor between the estimate's locus point
// and the default triple; full confidence keeps the estimate, a triple on
// the locus or equal to the default stays.
TEST_F(Locus, Moderation) {
    const float dt[3] = {3.04f, 1.0f, 1.38f};
    struct {
        float in[3], confidence, out[3];
    } cases[] = {
        {{2.048014f, 1, 1.419294f}, 1.0f, {2.048014f, 1, 1.419294f}},
        {{2.048014f, 1, 1.419294f}, 0.25f, {2.635726f, 1, 1.582467f}},  // reference
        {{2.048014f, 1, 1.419294f}, 0.1f, {2.635726f, 1, 1.582467f}},   // limited to 0.25
        {{2.048014f, 1, 1.419294f}, 0.6f, {2.361461f, 1, 1.506319f}},   // reference
        {{3, 1, 1.48f}, 0.25f, {3, 1, 1.48f}},
        {{3.04f, 1, 1.38f}, 0.25f, {3.04f, 1, 1.38f}},
    };
    for (const auto& c : cases) {
        float r = c.in[0], g = c.in[1], b = c.in[2];
        op.moderateWhiteBalanceEstimate(r, g, b, c.confidence, dt[0], dt[1], dt[2]);
        EXPECT_NEAR(r, c.out[0], 2e-4f) << c.confidence;
        EXPECT_NEAR(g, c.out[1], 2e-4f) << c.confidence;
        EXPECT_NEAR(b, c.out[2], 2e-4f) << c.confidence;
    }
}

}  // namespace
