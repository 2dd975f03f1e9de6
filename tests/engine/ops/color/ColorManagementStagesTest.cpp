// The line stages of colour management, one by one: neutral settings leave a
// line bit for bit, and active settings give the values worked out by hand
// (with a calculator, in double precision) from the stage definitions.
#include "engine/ops/color/ColorManagementStages.h"

#include "engine/foundation/Settings.h"
#include "engine/ops/color/ColorManagementCurveTable.h"
#include "engine/ops/color/ImgOpColorManagement.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

using Pixel = std::array<float, 3>;
// The quiet NaN goes into test lines to check that every stage treats a NaN pixel the same way
// wherever it sits, and maps it to the values the clamp and gamma tests expect.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A stage applied to a line of one pixel.
Pixel Apply(const LineStage& stage, Pixel p) {
    // A stage built for width 1 reads and writes exactly these three floats. The pixel is taken by
    // value, so the caller's copy stays as it was and can serve as the expected value.
    stage(p.data());
    return p;
}

// Each channel is checked on its own, so a failure names the channel. The curve tests pass a
// tolerance of 0, which makes EXPECT_NEAR demand the exact table entry.
void ExpectPixel(const Pixel& actual, const Pixel& expected, float tolerance, const std::string& what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << what << " channel " << c;
}

// A curve table with the given entries (lookups take the nearest lower one).
DiscreteSpline MakeCurve(std::vector<float> entries) {
    // The curve is built by hand instead of through Discretize, so each lookup returns a known
    // entry with no interpolation to work out.
    DiscreteSpline curve;
    curve.table = std::move(entries);
    // The scale is the entry count minus one, so x = 1 lands on the last entry. With four entries
    // the scale is 3: x = 0.5 gives index 1.5, which reads entry 1.
    curve.scale = float(curve.table.size() - 1);
    // The flag is set so that the stages read the table; the neutral tests then clear it to show
    // that a cleared flag turns the lookup off.
    curve.enabled = true;
    return curve;
}

// A line mixing ordinary values with values outside 0..1 and a NaN.
std::vector<float> AwkwardLine() {
    // The line holds 24 floats, that is 8 pixels: zeros, negatives, values above 1, a NaN, a
    // near-zero 1e-7 and an equal-channel grey. Whole lines must then pass unchanged byte for
    // byte.
    return {0.0f, 0.25f, 0.5f, 1.0f, 0.75f, 0.1f, -0.25f, 1.75f, 0.3f, kNaN, 0.2f, 0.9f,
            0.33f, 0.33f, 0.33f, 1e-7f, 0.6f, 2.0f, 0.05f, 0.95f, 0.45f, 0.8f, 0.0f, 0.4f};
}

// These weights sum to 1 (0.288047 + 0.711861 + 0.000092). The saturation and contrast values
// below keep this luma; for (0.2, 0.5, 0.8) it is 0.4136135.
float LumaW1(const Pixel& p) { return 0.288047f * p[0] + 0.711861f * p[1] + 0.000092f * p[2]; }
// These weights also sum to 1. After the luma curve, this luma of the output equals the curve's
// value (0.25 for the flat curve).
float LumaW2(const Pixel& p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }

}  // namespace

// --- neutral settings --------------------------------------------------------

TEST(ColorManagementStagesTest, NeutralSettingsLeaveTheLineBitForBit) {
    // A default Settings has neutral levels, curves and colour balance, so any stage built from it
    // must be a no-op.
    Settings settings;  // engine defaults: levels, curves and colour balance neutral
    const std::vector<float> line = AwkwardLine();
    // The 24 floats give a width of 8 pixels.
    const int width = int(line.size() / 3);
    // This table would map every value to 0.5. If a stage read it despite the cleared flag, the
    // line would visibly change.
    DiscreteSpline disabled = MakeCurve({0.5f, 0.5f});
    disabled.enabled = false;  // a table left behind by an earlier curve is not read
    // The luma curve stage takes two extra pointer arguments. It is wrapped below with nullptr for
    // both, so it fits the one-pointer LineStage signature used by the table.
    const LumaCurveStage luma = GetLumaCurveFunc(width, disabled);
    // Each row pairs a name for the failure message with a stage built at neutral values:
    // saturation and contrast 0, brightness factor 1 (2^0), or the default settings.
    const struct {
        const char* name;
        LineStage stage;
    } stages[] = {
        {"saturation", GetSaturationFunc(width, 0.0f, 0)},
        {"contrast", GetContrastFunc(width, 0.0f, 0)},
        {"brightness", GetBrightnessFunc(width, 1.0f, 0)},
        {"levels red", GetLevelsSeparateFunc(width, &settings, 0)},
        {"levels green", GetLevelsSeparateFunc(width, &settings, 1)},
        {"levels blue", GetLevelsSeparateFunc(width, &settings, 2)},
        {"levels common", GetLevelsCommonFunc(width, &settings)},
        {"clamp", GetClampFunc(width, &settings)},
        {"curve red", GetCurveFunc(width, 0, disabled)},
        {"curve blue", GetCurveFunc(width, 2, settings.mBlueCurveTable)},
        {"rgb curve", GetRGBCurveFunc(width, disabled)},
        {"luma curve", [&](float* l) { luma(l, nullptr, nullptr); }},
        {"colour balance", GetColorBalanceFunc(width, &settings)},
    };
    // Each stage gets a fresh copy of the line, so a change made by one stage cannot hide or cause
    // a failure in the next.
    for (const auto& s : stages) {
        std::vector<float> work = line;
        s.stage(work.data());
        // memcmp compares bits. A float comparison would fail on the NaN, since NaN never equals
        // itself, and would let a 0 turn into -0; this check catches both.
        EXPECT_EQ(std::memcmp(work.data(), line.data(), line.size() * sizeof(float)), 0) << s.name;
    }
}

// Lines are worked in groups of four pixels; the pixels left over one by
// one. Either way a pixel must come out the same, bit for bit, also for
// ties, values outside 0..1 and NaN.
TEST(ColorManagementStagesTest, EveryPixelComesOutTheSameWhereverItSitsInTheLine) {
    // Every field set here moves some stage away from neutral, so that each stage in the table
    // below really computes something.
    Settings s;
    // Exposure is counted in 1/50 stops in the gain test, so 13 is a fraction of a stop.
    s.mExposure = 13;
    s.mColorMatrix = {0.9f, 0.15f, -0.05f, 0.05f, 0.9f, 0.05f, -0.02f, 0.1f, 0.92f};
    // Levels blocks follow the layout used in the levels tests: block 0 is common and blocks 1 to
    // 3 are red, green and blue. Green has shadow, highlight, midtone and target set, blue a
    // midtone, and the common block a black level and a midtone.
    s.mShadow[1] = 0.05f;
    s.mHighlight[1] = 0.9f;
    s.mMidtone[1] = 0.4f;
    s.mTargetShadow[1] = 0.1f;
    s.mMidtone[2] = -0.3f;
    s.mHighlight[3] = 0.2f;
    s.mShadow[3] = 0.2f;
    s.mShadow[0] = 0.02f;
    s.mMidtone[0] = -0.6f;
    s.mColorBalance = true;
    s.mShadowColor[0] = 1.2f;
    s.mMidtoneColor[2] = 0.9f;
    s.mHighlightColor[1] = 0.93f;
    // The copy differs only in one highlight colour, raised from 0.93 to 1.3. The colour balance
    // stage is thus checked with a highlight colour below 1 and with one above it.
    Settings bright = s;
    bright.mHighlightColor[1] = 1.3f;
    DiscreteSpline luma;
    luma.Discretize({{0.0, 0.05}, {0.3, 0.2}, {0.6, 0.7}, {1.0, 1.0}}, 11);
    const struct {
        const char* name;
        // Each entry builds its stage for any width, so the same settings yield both the full-line
        // stage and the single-pixel stage being compared.
        std::function<LineStage(int)> make;
    } stages[] = {
        {"gain and matrix", [&](int w) { return GetGainAndMatrixFunc(w, &s); }},
        {"saturation -", [&](int w) { return GetSaturationFunc(w, -0.4f, -40); }},
        {"saturation +", [&](int w) { return GetSaturationFunc(w, 0.7f, 70); }},
        {"contrast +", [&](int w) { return GetContrastFunc(w, 0.8f, 40); }},
        {"contrast -", [&](int w) { return GetContrastFunc(w, -1.0f, -50); }},
        {"brightness", [&](int w) { return GetBrightnessFunc(w, 1.7f, 21); }},
        {"levels red", [&](int w) { return GetLevelsSeparateFunc(w, &s, 0); }},
        {"levels green", [&](int w) { return GetLevelsSeparateFunc(w, &s, 1); }},
        {"levels blue", [&](int w) { return GetLevelsSeparateFunc(w, &s, 2); }},
        {"levels common", [&](int w) { return GetLevelsCommonFunc(w, &s); }},
        {"clamp", [&](int w) { return GetClampFunc(w, &s); }},
        {"gamma", [](int w) { return LineStage([w](float* l) { doGamma(w, l); }); }},
        {"luma curve", [&](int w) { return LineStage([st = GetLumaCurveFunc(w, luma)](float* l) { st(l, nullptr, nullptr); }); }},
        {"colour balance dim", [&](int w) { return GetColorBalanceFunc(w, &s); }},
        {"colour balance bright", [&](int w) { return GetColorBalanceFunc(w, &bright); }},
    };
    // The line holds 15 pixels: three groups of four and three left over. Ties, grey, black,
    // values outside 0..1 and a NaN each appear among the grouped pixels.
    const std::vector<float> line = {
        0.2f,  0.5f,  0.8f,  0.5f,  0.5f,  0.2f,  0.3f, 0.3f, 0.3f,  0.0f,  0.0f, 0.0f,   // ties, grey, black
        1.5f,  0.5f,  0.2f,  -0.1f, 0.4f,  0.5f,  kNaN, 0.4f, 0.5f,  0.9f,  1.0f, 0.95f,  // outside 0..1, NaN
        0.01f, 0.02f, 0.0f,  0.6f,  0.6f,  0.61f, 2.0f, 2.0f, 0.1f,  1e-8f, 0.7f, 0.33f,
        0.25f, 0.75f, 0.5f,  1.0f,  0.0f,  1.0f,  0.45f, 0.2f, 0.2f,  // three left over
    };
    const int width = int(line.size() / 3);
    // With 15 pixels, 15 % 4 = 3, so the leftover path really runs, and on more than one pixel.
    ASSERT_EQ(width % 4, 3);
    for (const auto& st : stages) {
        std::vector<float> grouped = line;
        // The whole line runs through the width-15 stage, so twelve pixels take the grouped path
        // and three the leftover one.
        st.make(width)(grouped.data());
        // A width-1 stage has no full group of four, so every pixel it handles takes the
        // one-by-one path. It is built once and reused for all 15 pixels.
        const LineStage single = st.make(1);
        for (int i = 0; i < width; ++i) {
            Pixel p{line[3 * i], line[3 * i + 1], line[3 * i + 2]};
            single(p.data());
            // The pixels are compared bit for bit, so a NaN, or a 0 against a -0, must come out
            // identically on both paths. The message prints both results for diagnosis.
            EXPECT_EQ(std::memcmp(p.data(), &grouped[3 * i], sizeof p), 0)
                << st.name << " pixel " << i << ": " << p[0] << " " << p[1] << " " << p[2] << " vs "
                << grouped[3 * i] << " " << grouped[3 * i + 1] << " " << grouped[3 * i + 2];
        }
    }
}

TEST(ColorManagementStagesTest, LevelsAndClampCountAsNeutralOnlyWithinTheirTolerances) {
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        // The flags say which of the five stages should change the probe. They are red, green,
        // blue, common and clamp, in the order the checks below use them.
        bool red, green, blue, common, clamp;  // which stages act
    } cases[] = {
        {"black 5e-5", [](Settings& s) { s.mShadow[0] = 5e-5f; }, false, false, false, false, false},
        {"white 0.99995", [](Settings& s) { s.mHighlight[1] = 0.99995f; }, false, false, false, false, false},
        {"midtone 5e-5", [](Settings& s) { s.mMidtone[0] = 5e-5f; }, false, false, false, false, false},
        {"common black 0.01", [](Settings& s) { s.mShadow[0] = 0.01f; }, false, false, false, true, true},
        {"common midtone 1e-4", [](Settings& s) { s.mMidtone[0] = 1e-4f; }, false, false, false, true, true},
        {"red midtone 2e-4", [](Settings& s) { s.mMidtone[1] = 2e-4f; }, true, false, false, false, true},
        {"green white target 0.99", [](Settings& s) { s.mTargetHighlight[2] = 0.99f; }, false, true, false, false,
         true},
        {"blue black target 0.01", [](Settings& s) { s.mTargetShadow[3] = 0.01f; }, false, false, true, false, true},
        // Outside 0..1: a negative black level and a white level above 1
        // move the values too, so they are not taken for neutral.
        {"red window -0.1..0.9",
         [](Settings& s) {
             // A black level below 0 with a white level of 0.9 changes the probe 0.5, so red acts.
             // The clamp follows any acting block.
             s.mShadow[1] = -0.1f;
             s.mHighlight[1] = 0.9f;
         },
         true, false, false, false, true},
        {"blue black target -0.1", [](Settings& s) { s.mTargetShadow[3] = -0.1f; }, false, false, true, false,
         true},
        {"common window 0.2..1.2",
         [](Settings& s) {
             // The common window 0.2..1.2 moves 0.5 to 0.3, so the common block acts.
             s.mShadow[0] = 0.2f;
             s.mHighlight[0] = 1.2f;
         },
         false, false, false, true, true},
        {"common white 1.5", [](Settings& s) { s.mHighlight[0] = 1.5f; }, false, false, false, true, true},
    };
    // One probe pixel per channel test; the clamp shows on values outside 0..1.
    for (const Case& c : cases) {
        Settings settings;
        c.change(settings);
        // A mid-grey probe is moved by any acting levels block, because none of the cases maps 0.5
        // to itself.
        const Pixel probe{0.5f, 0.5f, 0.5f};
        // std::array has element-wise !=, so any changed channel counts as a change.
        auto changes = [&](const LineStage& stage) { return Apply(stage, probe) != probe; };
        EXPECT_EQ(changes(GetLevelsSeparateFunc(1, &settings, 0)), c.red) << c.name;
        EXPECT_EQ(changes(GetLevelsSeparateFunc(1, &settings, 1)), c.green) << c.name;
        EXPECT_EQ(changes(GetLevelsSeparateFunc(1, &settings, 2)), c.blue) << c.name;
        EXPECT_EQ(changes(GetLevelsCommonFunc(1, &settings)), c.common) << c.name;
        // One value below 0 and one above 1 make the clamp visible. The third channel stays inside
        // the range.
        const Pixel outside{-0.5f, 1.5f, 0.5f};
        // In every case the clamp acts exactly when some levels block acts; the three cases within
        // tolerance turn it off along with the blocks.
        EXPECT_EQ(Apply(GetClampFunc(1, &settings), outside) != outside, c.clamp) << c.name;
    }
}

// --- saturation, contrast, brightness -----------------------------------------

TEST(ColorManagementStagesTest, SaturationWorkedValues) {
    const struct {
        int raw;
        Pixel in, out;
    } cases[] = {
        {-100, {0.2f, 0.5f, 0.8f}, {0.4136135f, 0.4136135f, 0.4136135f}},  // grey at the W1 luma
        {-50, {0.2f, 0.5f, 0.8f}, {0.3068068f, 0.4568067f, 0.6068068f}},
        {50, {0.2f, 0.5f, 0.8f}, {0.1415262f, 0.5236471f, 0.905768f}},
        {100, {0.2f, 0.5f, 0.8f}, {0.1095092f, 0.536595f, 0.9636808f}},
        {100, {0.4f, 0.4f, 0.4f}, {0.4f, 0.4f, 0.4f}},  // grey: unchanged
        {100, {0.0f, 0.5f, 0.8f}, {0.0f, 0.5f, 0.8f}},  // a zero component: fully saturated already
    };
    // The stage gets the raw percentage and the factor raw / 100. At -100 the pixel becomes the
    // grey 0.4136135, its W1 luma. At -50 it lands halfway there: (0.2 + 0.4136135) / 2 =
    // 0.3068068.
    for (const auto& c : cases)
        ExpectPixel(Apply(GetSaturationFunc(1, float(c.raw) * 0.01f, c.raw), c.in), c.out, 2e-6f,
                    "saturation " + std::to_string(c.raw));
}

TEST(ColorManagementStagesTest, ContrastWorkedValues) {
    const struct {
        int raw;
        Pixel in, out;
    } cases[] = {
        {50, {0.2f, 0.2f, 0.2f}, {0.1050964f, 0.1050964f, 0.1050964f}},  // grey stays grey at m(x)
        {50, {0.5f, 0.5f, 0.5f}, {0.6661561f, 0.6661561f, 0.6661561f}},
        {-50, {0.2f, 0.2f, 0.2f}, {0.2316345f, 0.2316345f, 0.2316345f}},  // one third of the strength
        {50, {0.2f, 0.5f, 0.8f}, {0.1933341f, 0.6304348f, 1.067535f}},
        {-50, {0.2f, 0.5f, 0.8f}, {0.1993956f, 0.4576648f, 0.715934f}},
        {100, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},  // the curve's fixed points
        {100, {0.33f, 0.33f, 0.33f}, {0.33f, 0.33f, 0.33f}},
        {-100, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        // The strength is raw / 50, so 50 gives 1, -50 gives -1 and 100 gives 2. Per the case
        // comments, negative strengths act with one third of the strength.
        const Pixel out = Apply(GetContrastFunc(1, float(c.raw) / 50.0f, c.raw), c.in);
        ExpectPixel(out, c.out, 3e-6f, "contrast " + std::to_string(c.raw));
    }
    // The restored pixel keeps the W1 luma of the plain per-channel curve:
    // (0.1050964, 0.6661561, 0.9366340) for (0.2, 0.5, 0.8) at strength 1.
    const Pixel out = Apply(GetContrastFunc(1, 1.0f, 50), {0.2f, 0.5f, 0.8f});
    // Contrast runs per channel and then restores luma. At strength 1, the output's W1 luma equals
    // that of the plain curve's output (0.1050964, 0.6661561, 0.9366340).
    EXPECT_NEAR(LumaW1(out), LumaW1({0.1050964f, 0.6661561f, 0.9366340f}), 2e-6f);
}

TEST(ColorManagementStagesTest, BrightnessWorkedValues) {
    const struct {
        int raw;
        Pixel in, out;
    } cases[] = {
        {50, {0.25f, 0.25f, 0.25f}, {0.5371943f, 0.5371943f, 0.5371943f}},
        {50, {1.5f, 0.5f, 0.2f}, {1.5f, 0.6531143f, 0.3990485f}},  // the largest, above 1, stays
        {-50, {0.3f, 0.6f, 0.9f}, {0.1422761f, 0.4316513f, 0.7210266f}},
        {50, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {-50, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        // The factor is 2 to the power raw / 50 x 1.8. Raw 50 gives 2^1.8, about 3.482; raw -50
        // gives 2^-1.8, about 0.287.
        const float value = std::exp2(float(c.raw) / 50.0f * 1.8f);
        ExpectPixel(Apply(GetBrightnessFunc(1, value, c.raw), c.in), c.out, 2e-6f,
                    "brightness " + std::to_string(c.raw));
    }
}

// --- levels ------------------------------------------------------------------

TEST(ColorManagementStagesTest, MidtoneFunction) {
    // A midtone of 0 must return x exactly, including values outside 0..1, so neutral levels never
    // cost a rounding step.
    for (float x : {-0.3f, 0.0f, 0.2f, 0.5f, 0.9f, 1.0f, 1.4f}) EXPECT_EQ(applyMidtone_v11(x, 0.0f), x) << x;
    for (float m : {-1.0f, -0.5f, -0.01f, 0.01f, 0.3f, 1.0f}) {
        // For every strength tried, 0 and 1 map to themselves within 1e-6, so the bend changes
        // only values between them.
        EXPECT_NEAR(applyMidtone_v11(0.0f, m), 0.0f, 1e-6f) << m;
        EXPECT_NEAR(applyMidtone_v11(1.0f, m), 1.0f, 1e-6f) << m;
    }
    const struct {
        float x, m, y;
    } cases[] = {
        {0.5f, 0.5f, 0.6649078f},    // w = 0.75 blend with the fourth root
        {0.5f, -0.5f, 0.3155418f},   // ... and with the fourth power
        {0.25f, 1.0f, 0.4953862f},   // the curves alone
        {0.25f, -1.0f, 0.0864010f},
        {-0.1f, 1.0f, -0.43832927f},  // below 0: the slopes at 0
        {-0.1f, -1.0f, -0.0228139f},
    };
    // These are the hand-worked values. Below 0 the result follows the curve's slope at 0; for
    // example, -0.1 at m = 1 gives -0.43832927.
    for (const auto& c : cases) EXPECT_NEAR(applyMidtone_v11(c.x, c.m), c.y, 2e-6f) << c.x << " " << c.m;
    // The two full curves undo each other.
    for (float x : {0.05f, 0.3f, 0.7f, 0.95f})
        EXPECT_NEAR(applyMidtone_v11(applyMidtone_v11(x, 1.0f), -1.0f), x, 2e-6f) << x;
}

TEST(ColorManagementStagesTest, LevelsPerChannelWorkedValues) {
    const struct {
        const char* name;
        int channel;
        float black, white, midtone, blackTarget, whiteTarget;
        std::vector<std::pair<float, float>> values;  // in -> out
    } cases[] = {
        {"window 0.1..0.9", 0, 0.1f, 0.9f, 0.0f, 0.0f, 1.0f,
         {{0.5f, 0.5f}, {0.1f, 0.0f}, {0.9f, 1.0f}, {0.05f, -0.0625f}, {0.95f, 1.0625f}}},
        {"equal black and white", 1, 0.5f, 0.5f, 0.3f, 0.2f, 0.8f, {{0.6f, 1.0f}, {0.5f, 0.0f}, {0.4f, 0.0f}}},
        {"white below black", 2, 0.7f, 0.3f, 0.0f, 0.0f, 1.0f, {{0.31f, 1.0f}, {0.3f, 0.0f}}},
        {"targets 0.2..0.8", 2, 0.0f, 1.0f, 0.0f, 0.2f, 0.8f, {{0.0f, 0.2f}, {0.5f, 0.5f}, {1.0f, 0.8f}}},
        {"midtone 0.5", 0, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f, {{0.5f, 0.6649078f}, {0.0f, 0.0f}, {1.0f, 1.0f}}},
        // Normalise, bend, then spread: (0.5 - 0.1) / 0.8 = 0.5 -> 0.3155418
        // -> 0.6 x 0.3155418 + 0.2.
        {"all together", 1, 0.1f, 0.9f, -0.5f, 0.2f, 0.8f, {{0.5f, 0.3893251f}}},
    };
    for (const auto& c : cases) {
        Settings settings;
        // Block 0 holds the common levels, so channel c uses block 1 + c.
        const int block = 1 + c.channel;
        settings.mShadow[block] = c.black;
        settings.mHighlight[block] = c.white;
        settings.mMidtone[block] = c.midtone;
        settings.mTargetShadow[block] = c.blackTarget;
        settings.mTargetHighlight[block] = c.whiteTarget;
        for (const auto& [in, out] : c.values) {
            // The other channels sit at 0.3 and the expected pixel changes only the tested
            // channel. A per-channel stage touching the wrong channel therefore fails.
            Pixel p{0.3f, 0.3f, 0.3f};
            p[c.channel] = in;
            Pixel expected = p;
            expected[c.channel] = out;
            // All three per-channel stages run in turn, so the two whose blocks are neutral must
            // pass the pixel unchanged.
            for (int ch = 0; ch < 3; ++ch) p = Apply(GetLevelsSeparateFunc(1, &settings, ch), p);
            ExpectPixel(p, expected, 2e-6f, std::string(c.name) + " at " + std::to_string(in));
        }
    }
}

TEST(ColorManagementStagesTest, LevelsCommonWorkedValues) {
    const struct {
        const char* name;
        float black, white, midtone, blackTarget, whiteTarget;
        Pixel in, out;
    } cases[] = {
        {"window 0.1..0.9", 0.1f, 0.9f, 0.0f, 0.0f, 1.0f, {0.5f, 0.05f, 0.95f}, {0.5f, -0.0625f, 1.0625f}},
        {"midtone -0.5", 0.0f, 1.0f, -0.5f, 0.0f, 1.0f, {0.5f, 0.0f, 1.0f}, {0.3155418f, 0.0f, 1.0f}},
        // Other targets spread like the channel levels.
        {"targets 0.2..0.8", 0.0f, 1.0f, 0.0f, 0.2f, 0.8f, {0.0f, 0.5f, 1.0f}, {0.2f, 0.5f, 0.8f}},
        // A window that cannot be normalised thresholds at the white level.
        {"equal black and white", 0.4f, 0.4f, 0.0f, 0.0f, 1.0f, {0.41f, 0.4f, 0.1f}, {1.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        Settings settings;
        // The common stage reads block 0 and applies the same mapping to all three channels. In
        // the first case, 0.05 goes to (0.05 - 0.1) / 0.8 = -0.0625 and is not limited.
        settings.mShadow[0] = c.black;
        settings.mHighlight[0] = c.white;
        settings.mMidtone[0] = c.midtone;
        settings.mTargetShadow[0] = c.blackTarget;
        settings.mTargetHighlight[0] = c.whiteTarget;
        ExpectPixel(Apply(GetLevelsCommonFunc(1, &settings), c.in), c.out, 2e-6f, c.name);
    }
}

TEST(ColorManagementStagesTest, ClampLimitsToTheUnitRangeWhenLevelsAct) {
    Settings settings;
    // Only the blue block (index 3 is blue, 2 is green) moves, by 0.01, above the 5e-5 neutral
    // tolerance. The clamp acts anyway, as the tolerance test also shows.
    settings.mShadow[2] = 0.01f;  // any block that acts turns the clamp on
    // The three pixels hold values below 0, above 1, a NaN, a -0 and 1e30. The expected line maps
    // NaN and 1e30 to 1 and -0.5 to 0.
    std::vector<float> line = {-0.5f, 0.25f, 1.5f, kNaN, 1.0f, 0.0f, -0.0f, 0.999f, 1e30f};
    GetClampFunc(3, &settings)(line.data());
    const std::vector<float> expected = {0.0f, 0.25f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.999f, 1.0f};
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so here the -0 entry only has to compare equal to 0.
    for (size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i], expected[i]) << i;
}

// --- curves --------------------------------------------------------------------

TEST(ColorManagementStagesTest, CurveViewAnswersLikeTheDiscreteCurve) {
    DiscreteSpline curve;
    curve.Discretize({{0.0, 0.1}, {0.3, 0.5}, {0.7, 0.6}, {1.0, 0.95}}, 11);
    ASSERT_TRUE(curve.enabled);
    // The view must return exactly what GetY returns. The loop walks x from -0.02 to 1.1 in steps
    // of 0.001, beyond both ends of the curve.
    const CurveTableView view(curve);
    for (int i = -20; i <= 1100; ++i) {
        const float x = float(i) / 1000.0f;
        EXPECT_EQ(view(x), curve.GetY(x)) << x;
    }
    EXPECT_EQ(view(kNaN), curve.GetY(kNaN));
    // A default DiscreteSpline has no table. The view must still answer every x, NaN included,
    // with the same value GetY gives.
    const DiscreteSpline empty;
    const CurveTableView none(empty);
    for (float x : {-1.0f, 0.0f, 0.4f, 1.0f, 3.0f, kNaN}) EXPECT_EQ(none(x), empty.GetY(x)) << x;
}

TEST(ColorManagementStagesTest, CurvesLookUpTheNearestLowerEntry) {
    // Four entries: x in [0, 1/3) reads 0.1, [1/3, 2/3) 0.3, [2/3, 1) 0.6, 1 and above 0.9.
    const DiscreteSpline curve = MakeCurve({0.1f, 0.3f, 0.6f, 0.9f});
    const Pixel in{0.2f, 0.5f, 0.9f};
    // With scale 3, 0.2 reads entry 0 (0.1), 0.5 reads entry 1 (0.3) and 0.9 reads entry 2 (0.6).
    // Each single-channel stage changes only its own channel.
    ExpectPixel(Apply(GetCurveFunc(1, 0, curve), in), {0.1f, 0.5f, 0.9f}, 0.0f, "red");
    ExpectPixel(Apply(GetCurveFunc(1, 1, curve), in), {0.2f, 0.3f, 0.9f}, 0.0f, "green");
    ExpectPixel(Apply(GetCurveFunc(1, 2, curve), in), {0.2f, 0.5f, 0.6f}, 0.0f, "blue");
    ExpectPixel(Apply(GetRGBCurveFunc(1, curve), in), {0.1f, 0.3f, 0.6f}, 0.0f, "rgb");
    // The index is limited: below 0 reads the first entry, above 1 and NaN the last.
    ExpectPixel(Apply(GetRGBCurveFunc(1, curve), {-1.0f, 7.0f, kNaN}), {0.1f, 0.9f, 0.9f}, 0.0f, "limits");
    // The film curve makes the same lookups at the limits: below 0 reads the first entry, NaN the
    // last.
    ExpectPixel(Apply(GetFilmCurveFunc(1, curve), {-1.0f, 0.5f, kNaN}), {0.1f, 0.3f, 0.9f}, 0.0f, "film");
}

TEST(ColorManagementStagesTest, DisabledFilmCurveLimitsLikeAnIdentityTable) {
    DiscreteSpline curve = MakeCurve({0.5f, 0.5f});  // stale table of an earlier curve
    curve.enabled = false;
    // A disabled film curve ignores the stale table but still limits values to 0..1: -0.2 goes to
    // 0, 0.37 stays and 1.2 goes to 1.
    ExpectPixel(Apply(GetFilmCurveFunc(1, curve), {-0.2f, 0.37f, 1.2f}), {0.0f, 0.37f, 1.0f}, 0.0f, "film");
}

TEST(ColorManagementStagesTest, LumaCurveWorkedValues) {
    // With 2048 equal entries, every luma maps to 0.25, whatever the lookup index.
    const DiscreteSpline flat = MakeCurve(std::vector<float>(2048, 0.25f));  // every luma to 0.25
    const struct {
        const char* name;
        Pixel in, out;
    } cases[] = {
        {"darkened: scaled, hue kept", {0.2f, 0.5f, 0.8f}, {0.1124859f, 0.2812148f, 0.4499438f}},
        {"lifted: scaled and blended to white", {0.1f, 0.2f, 0.05f}, {0.1697759f, 0.3211422f, 0.09409271f}},
        {"black lifted to neutral grey", {0.0f, 0.0f, 0.0f}, {0.25f, 0.25f, 0.25f}},
    };
    const LumaCurveStage stage = GetLumaCurveFunc(1, flat);
    for (const auto& c : cases) {
        Pixel p = c.in;
        // The two extra arguments are null, as in the stage table above.
        stage(p.data(), nullptr, nullptr);
        ExpectPixel(p, c.out, 2e-6f, c.name);
        // In every case the W2 luma of the output is the curve value. For example, (0.2, 0.5, 0.8)
        // has luma 0.4445, and scaling by 0.25 / 0.4445 gives 0.1124859 for red.
        EXPECT_NEAR(LumaW2(p), 0.25f, 2e-6f) << c.name;
    }
    // A curve through 0 keeps black black.
    std::vector<float> ramp(2048);
    // The ramp runs from 0 to 0.5 and starts at exactly 0, so a black pixel with luma 0 must stay
    // exactly black.
    for (int i = 0; i < 2048; ++i) ramp[i] = float(i) / 2047.0f * 0.5f;
    Pixel black{0.0f, 0.0f, 0.0f};
    GetLumaCurveFunc(1, MakeCurve(ramp))(black.data(), nullptr, nullptr);
    EXPECT_EQ(black, (Pixel{0.0f, 0.0f, 0.0f}));
}

// --- colour balance ------------------------------------------------------------

TEST(ColorManagementStagesTest, ColorBalanceWorkedValues) {
    const struct {
        const char* name;
        Pixel shadow, midtone, highlight;
        Pixel in, out;
    } cases[] = {
        // Neutral colours: only the compression above T = 1 acts.
        {"neutral, over 1", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1.5f, 0.5f, 0.2f}, {1.0f, 0.5f, 0.2f}},
        {"neutral, negative", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0.5f, 0.4f, -0.1f}, {0.5f, 0.4f, 0.0f}},
        {"red midtones", {1, 1, 1}, {1.1f, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.5874346f, 0.5340314f, 0.5340314f}},
        {"red highlights", {1, 1, 1}, {1, 1, 1}, {1.2f, 1, 1}, {0.9f, 0.9f, 0.9f}, {1.017327f, 0.9365139f, 0.9365139f}},
        {"blue shadows", {1, 1, 1.3f}, {1, 1, 1}, {1, 1, 1}, {0.1f, 0.2f, 0.3f}, {0.1515587f, 0.2483776f, 0.4327802f}},
        {"dimmed highlights", {1, 1, 1}, {1, 1, 1}, {0.9f, 0.8f, 0.95f}, {0.7f, 0.8f, 0.9f},
         {0.7260595f, 0.7214458f, 0.9238906f}},
    };
    for (const auto& c : cases) {
        Settings settings;
        // Without this flag the colour balance stage would not act on the colours set below.
        settings.mColorBalance = true;
        for (int ch = 0; ch < 3; ++ch) {
            settings.mShadowColor[ch] = c.shadow[ch];
            settings.mMidtoneColor[ch] = c.midtone[ch];
            settings.mHighlightColor[ch] = c.highlight[ch];
        }
        // With neutral colours, only limiting remains: 1.5 goes to 1 and -0.1 to 0.
        ExpectPixel(Apply(GetColorBalanceFunc(1, &settings), c.in), c.out, 3e-6f, c.name);
    }
}

TEST(ColorManagementStagesTest, ColorBalanceTakesZeroColoursAsOneMillionth) {
    Settings zero, tiny;
    zero.mColorBalance = tiny.mColorBalance = true;
    zero.mMidtoneColor[1] = 0.0f;
    tiny.mMidtoneColor[1] = 1e-6f;
    const Pixel in{0.3f, 0.45f, 0.6f};
    // A zero colour must give bit-for-bit the result of 1e-6, and every channel must be finite.
    const Pixel a = Apply(GetColorBalanceFunc(1, &zero), in);
    EXPECT_EQ(a, Apply(GetColorBalanceFunc(1, &tiny), in));
    for (float v : a) EXPECT_TRUE(std::isfinite(v));
}

// --- gain and matrix, working gamma, taps, load and store -----------------------

TEST(ColorManagementStagesTest, GainAndMatrixWorkedValues) {
    const struct {
        const char* name;
        float gain, sensorGain;
        int exposure;
        std::vector<float> matrix;
        Pixel out;
    } cases[] = {
        // (1000, 2000, 3000) x 6 / 65535 through the matrix rows.
        {"gains and +1 stop", 2.0f, 1.5f, 50, {0.5f, 0.25f, 0.25f, 0, 1, 0, 0.1f, 0.2f, 0.7f},
         {0.16021973f, 0.18310826f, 0.23804074f}},
        {"-1 stop", 1.0f, 1.0f, -50, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.0076295109f, 0.015259022f, 0.022888533f}},
        {"short matrix: identity", 1.0f, 1.0f, 0, {2, 2, 2}, {0.015259022f, 0.030518044f, 0.045777066f}},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.mGain = c.gain;
        settings.mSensorGain = c.sensorGain;
        settings.mExposure = c.exposure;
        settings.mColorMatrix = c.matrix;
        // In the first case the factor is 2 x 1.5 x 2 (exposure 50 is one stop), that is 6. So red
        // becomes 6000 / 65535 = 0.0915541, and the first matrix row gives 0.5 x 0.0915541 + 0.25
        // x 0.1831083 + 0.25 x 0.2746624 = 0.1602197. A matrix with only three entries counts as
        // identity, so that case gives 1000 / 65535.
        ExpectPixel(Apply(GetGainAndMatrixFunc(1, &settings), {1000.0f, 2000.0f, 3000.0f}), c.out, 1e-7f, c.name);
    }
}

TEST(ColorManagementStagesTest, WorkingGammaWorkedValues) {
    const struct {
        float in, out;
    } cases[] = {
        {0.25f, 0.46249995f}, {1.0f, 0.99999995f}, {0.01947f, 0.0750004f},  // the pieces meet here
        {0.01f, 0.038521f},   {0.0f, 0.0f},        {-0.5f, 0.0f},
        {kNaN, 0.0f},
    };
    std::vector<float> line;
    // Each case fills all three channels of one pixel, so the line has one pixel per case.
    for (const auto& c : cases) line.insert(line.end(), {c.in, c.in, c.in});
    // A float past the given width must stay as it is, which shows the stage stops at its count.
    line.push_back(-7.0f);  // past the count: untouched
    // Above the joint the gamma is 1.075 sqrt(x) - 0.075, and below it the toe is 3.8521 x. For
    // example, 0.25 gives 1.075 x 0.5 - 0.075 = 0.4625; negatives and NaN give 0.
    doGamma(int(std::size(cases)), line.data());
    for (size_t i = 0; i < std::size(cases); ++i)
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(line[3 * i + ch], cases[i].out, 2e-7f) << cases[i].in;
    EXPECT_EQ(line.back(), -7.0f);
    // Just below the joint the linear toe gives the same value.
    EXPECT_NEAR(3.8521f * 0.01947f, 1.075f * std::sqrt(0.01947f) - 0.07500005f, 1e-6f);
}

TEST(ColorManagementStagesTest, TapCountsTheGivenWidthOnly) {
    // Eleven bins of 0.1 put 0.25 in bin 2, 0.5 in bin 5 and 1 in bin 10.
    auto histogram = std::make_shared<ICEHistogram>(11);  // bins of 0.1
    ASSERT_TRUE(histogram->Initialize(ICEHistogramTypeRGBL));
    std::vector<float> line = {0.0f, 0.5f, 1.0f, 0.25f, 0.25f, 0.25f, 0.9f, 0.9f, 0.9f};
    // The width is 2, so the third pixel (0.9 grey) must add nothing to any bin.
    GetHistogramFunc(2, histogram)(line.data());
    EXPECT_EQ(histogram->GetCount(0, 0), 1u);   // red 0
    EXPECT_EQ(histogram->GetCount(0, 2), 1u);   // red 0.25
    EXPECT_EQ(histogram->GetCount(1, 5), 1u);   // green 0.5
    EXPECT_EQ(histogram->GetCount(2, 10), 1u);  // blue 1
    EXPECT_EQ(histogram->GetCount(3, 2), 1u);   // grey 0.25 in the luma channel
    uint32_t total = 0;
    for (uint32_t v : histogram->GetCounts()) total += v;
    // Two pixels counted in red, green, blue and luma give 8 counts in all.
    EXPECT_EQ(total, 8u);  // two pixels, four channels
    // With a null histogram the stage must still run over the line without failing.
    GetHistogramFunc(3, nullptr)(line.data());  // counts nothing, harms nothing
}

TEST(ColorManagementStagesTest, LoadAndStoreMoveOnlyTheTilePixels) {
    const std::vector<float> row = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f,
                                    1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 9.0f, 9.0f, 9.0f};
    // The line buffer starts as NaN, so the zero checks below show that the load really wrote the
    // tail.
    std::vector<float> line(8 * 3, kNaN);
    GetLoadLineFunc(5, 4, 3)(row.data(), line.data());
    // The first 15 floats (5 pixels) are copied as they are. The sixth pixel of the row, holding
    // 9.0, must not arrive.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(line[i], row[i]) << i;
    for (int i = 15; i < 24; ++i) EXPECT_EQ(line[i], 0.0f) << i;  // the tail is zeroed

    std::vector<float> destination(8 * 3, -1.0f);
    GetStoreLineFunc(5, 4, 3)(line.data(), destination.data());
    // Store scales each value by 65535 and writes only the same 5 pixels. Everything after them
    // keeps its -1.
    for (int i = 0; i < 15; ++i) EXPECT_FLOAT_EQ(destination[i], row[i] * 65535.0f) << i;
    for (int i = 15; i < 24; ++i) EXPECT_EQ(destination[i], -1.0f) << i;
}
