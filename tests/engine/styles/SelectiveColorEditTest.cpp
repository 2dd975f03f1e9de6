/*
 * Tests the selective colour editor. ColorEdits::init prepares a list of corrections, dropping
 * negligible ones and ordering the rest by a key derived from pie type and the selective flag.
 * apply then maps one CIELAB colour through them. A correction is matched against a colour by hue
 * and saturation ranges around a centre colour given in RGB, weighted by feathered edges.
 * Corrections are combined by pie type: weighted average, plain addition, override layers, or
 * pulls toward the centre. The static helpers of ColorEditsImpl are checked directly with
 * hand-worked numbers, and isSmall and isEqual compare corrections within a tolerance.
 */
#include "engine/styles/SelectiveColorEdit.h"

#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Nv::IC;
using Impl = ColorEdits::ColorEditsImpl;

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Values worked out by hand (double precision) for the checks below.
constexpr float kRedCentreL = 62.60242f;  // Adobe RGB (1998) red (255, 0, 0) in D50 LCh
constexpr float kRedCentreC = 119.47078f;
constexpr float kRedCentreH = 40.85262f;

// A correction that applies to every colour with full weight, whatever its
// selective flag: the hue range spans the circle, the saturation range 0..100.
ColorCorrection Everywhere(int pieType, int selective = 1) {
    ColorCorrection c;
    c.selective = selective;
    c.pieType = pieType;
    c.centerRed = 255.0f;
    c.saturationMin = -100.0f;
    c.saturationMax = 100.0f;
    c.feather = 10.0f;
    return c;
}

SLAB Apply(const std::vector<ColorCorrection>& list, SLAB lab) {
    ColorEdits edits;
    // A fresh ColorEdits for each call, so no state carries between checks. init reports success
    // as 0.
    EXPECT_EQ(edits.init(list), 0);
    return edits.apply(lab);
}

// The colour of lightness L, chroma C and hue h (degrees).
SLAB FromLCh(float L, float C, float h) {
    // Polar to Cartesian: a = C cos h and b = C sin h, with h converted to radians.
    return SLAB{L, float(C * std::cos(h * kDegree)), float(C * std::sin(h * kDegree))};
}

void ExpectLab(const SLAB& got, const SLAB& want, float tolerance = 2e-3f) {
    EXPECT_NEAR(got.L, want.L, tolerance);
    EXPECT_NEAR(got.a, want.a, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
}

}  // namespace

TEST(SelectiveColorEditTest, HueHelpers) {
    // The range includes its low end (100 is inside, 121 outside). A low end above the high end
    // means the range wraps through 0.
    EXPECT_TRUE(Impl::InHue(110, 100, 120));
    EXPECT_TRUE(Impl::InHue(100, 100, 120));
    EXPECT_FALSE(Impl::InHue(121, 100, 120));
    EXPECT_TRUE(Impl::InHue(355, 350, 10));  // across 0 degrees
    EXPECT_TRUE(Impl::InHue(5, 350, 10));
    EXPECT_FALSE(Impl::InHue(180, 350, 10));

    // Two arguments give the shorter way round the circle. With a third argument the direction is
    // fixed. False measures upward from the second hue to the first, in (0, 360]. True measures
    // downward and returns the result negated.
    EXPECT_FLOAT_EQ(Impl::HueDist(10, 350), 20);
    EXPECT_FLOAT_EQ(Impl::HueDist(350, 10), 20);
    EXPECT_FLOAT_EQ(Impl::HueDist(100, 40), 60);
    EXPECT_FLOAT_EQ(Impl::HueDist(30, 10, false), 20);   // up from 10 to 30
    EXPECT_FLOAT_EQ(Impl::HueDist(10, 30, false), 340);
    EXPECT_FLOAT_EQ(Impl::HueDist(45, 45, false), 360);  // equal hues: a whole turn
    EXPECT_FLOAT_EQ(Impl::HueDist(10, 30, true), -20);
    EXPECT_FLOAT_EQ(Impl::HueDist(30, 10, true), -340);
}

TEST(SelectiveColorEditTest, SoftEdgesOfTheHueAndSaturationRanges) {
    // smoothstep(0.5) = 0.5, smoothstep(0.75) = 0.84375.
    struct Case {
        const char* what;
        bool hue;
        float x, low, high, featherLow, featherHigh, want;
    } cases[] = {
        {"hue inside", true, 110, 100, 120, 10, 10, 1.0f},
        {"hue above by half the feather", true, 125, 100, 120, 10, 10, 0.5f},
        {"hue below by a quarter", true, 97.5f, 100, 120, 10, 10, 0.84375f},
        {"hue beyond the feather", true, 131, 100, 120, 10, 10, 0.0f},
        {"hue across 0", true, 15, 350, 10, 10, 10, 0.5f},
        {"hue across 0 from below", true, 345, 350, 10, 10, 10, 0.5f},
        {"hue nearer the low end uses the low feather", true, 95, 100, 120, 20, 4, 0.84375f},
        {"hue tie goes to the low feather", true, 290, 100, 120, 400, 1, 0.61165625f},  // t = 0.575
        {"hue feather 0", true, 121, 100, 120, 0, 0, 0.0f},
        {"hue feather negative", true, 121, 100, 120, -5, -5, 0.0f},
        {"saturation inside", false, 30, 20, 40, 10, 10, 1.0f},
        {"saturation above", false, 45, 20, 40, 10, 10, 0.5f},
        {"saturation below", false, 15, 20, 40, 10, 10, 0.5f},
        {"saturation tie goes to the high feather", false, 35, 30, 30, 100, 10, 0.5f},
        {"saturation feather limited to 100", false, 80, 10, 30, 10, 200, 0.5f},
        {"saturation feather negative", false, 41, 20, 40, -5, -5, 0.0f},
    };
    // Inside the range the weight is 1. Outside, d is the distance to the nearer end, t = d /
    // feather, and the weight is smoothstep(1 - t), which reaches 0 at t = 1. For example, 97.5
    // with feather 10 gives t = 0.25 and 0.84375. At hue 290 both ends are 170 away, so the low
    // feather 400 is used: t = 0.425 and smoothstep(0.575) = 0.61165625. Saturation feathers are
    // capped at 100 and ties take the high feather. A zero or negative feather gives 0 anywhere
    // outside.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const float got = k.hue ? Impl::GetSmoothHueDist(k.x, k.low, k.high, k.featherLow, k.featherHigh)
                                : Impl::GetSmoothSatDist(k.x, k.low, k.high, k.featherLow, k.featherHigh);
        EXPECT_NEAR(got, k.want, 1e-6f);
    }
}

TEST(SelectiveColorEditTest, SmartWeight) {
    // A zero change leaves the chroma as it is, and a grey stays at 0 whatever the change. The
    // other two values are reference numbers.
    EXPECT_FLOAT_EQ(SmartWeight(50, 0), 50.0f);  // no change keeps the chroma
    EXPECT_NEAR(SmartWeight(50, 20), 56.400656f, 1e-4f);
    EXPECT_NEAR(SmartWeight(30, 100), 56.352704f, 1e-4f);
    EXPECT_FLOAT_EQ(SmartWeight(0, 50), 0.0f);
}

TEST(SelectiveColorEditTest, PreparingACorrection) {
    // Centre pure red: HSV (0, 100, 100).
    ColorCorrection c;
    c.selective = 1;
    c.centerRed = 255;
    c.hueMin = -20;
    c.hueMax = 30;
    c.saturationMin = -50;
    c.saturationMax = 50;
    c.feather = 4;
    c.saturation = 5;
    // The centre's HSV hue 0 plus the range -20..30 gives 340..30, wrapped into 0..360. The centre
    // saturation 100 plus -50..50 gives 50..150, clipped to 100. saturationUp follows the positive
    // saturation change.
    HCL_Correction p = Impl::LCHCorrectCorrection2017(c);
    EXPECT_NEAR(p.centerL, kRedCentreL, 2e-3f);
    EXPECT_NEAR(p.centerC, kRedCentreC, 2e-3f);
    EXPECT_NEAR(p.centerH, kRedCentreH, 2e-3f);
    EXPECT_FLOAT_EQ(p.hueLow, 340);  // across 0
    EXPECT_FLOAT_EQ(p.hueHigh, 30);
    EXPECT_NEAR(p.hueFeatherLow, 6, 1e-4f);  // feather + 2
    EXPECT_NEAR(p.hueFeatherHigh, 6, 1e-4f);
    EXPECT_FLOAT_EQ(p.saturationLow, 50);
    EXPECT_FLOAT_EQ(p.saturationHigh, 100);
    EXPECT_FLOAT_EQ(p.saturationFeatherLow, 4);
    EXPECT_FLOAT_EQ(p.saturationFeatherHigh, 4);
    EXPECT_TRUE(p.saturationUp);

    // Equal range ends select the whole circle.
    c.hueMin = c.hueMax = 15;
    // The range ends become -500 and 500, wider than any hue, and both hue feathers become 1
    // instead of feather + 2.
    p = Impl::LCHCorrectCorrection2017(c);
    EXPECT_FLOAT_EQ(p.hueLow, -500);
    EXPECT_FLOAT_EQ(p.hueHigh, 500);
    EXPECT_FLOAT_EQ(p.hueFeatherLow, 1);
    EXPECT_FLOAT_EQ(p.hueFeatherHigh, 1);

    // Pie type 3 is always selective, with saturation feathers of at least 1.
    c.selective = 0;
    c.pieType = 3;
    c.saturationMin = -30;
    c.saturationMax = 0;
    c.feather = 10;
    c.saturation = -5;
    // Saturation range -30..0 around 100 gives 70..100, and the negative saturation change clears
    // saturationUp.
    p = Impl::LCHCorrectCorrection2017(c);
    EXPECT_EQ(p.c.selective, 1);
    EXPECT_EQ(p.pieType, 3);
    EXPECT_FALSE(p.saturationUp);
    EXPECT_FLOAT_EQ(p.saturationLow, 70);
    EXPECT_FLOAT_EQ(p.saturationHigh, 100);
    EXPECT_FLOAT_EQ(p.saturationFeatherLow, 12);  // 70 - 58
    EXPECT_FLOAT_EQ(p.saturationFeatherHigh, 1);  // 100 - 100, raised to 1

    // A blue centre (hue 240) with a range of +100..+130 crosses 0.
    ColorCorrection blue;
    blue.centerBlue = 255;
    blue.hueMin = 100;
    blue.hueMax = 130;
    // Blue has HSV hue 240, so 240 + 100 = 340 and 240 + 130 = 370, which wraps to 10.
    p = Impl::LCHCorrectCorrection2017(blue);
    EXPECT_FLOAT_EQ(p.hueLow, 340);
    EXPECT_FLOAT_EQ(p.hueHigh, 10);
}

TEST(SelectiveColorEditTest, NegligibleCorrectionsAreDroppedAndTheRestOrdered) {
    std::vector<ColorCorrection> list;
    auto add = [&](int pieType, int selective, float hueShift) {
        ColorCorrection c = Everywhere(pieType, selective);
        c.hueShift = hueShift;
        list.push_back(c);
    };
    add(1, 0, 1);   // key 6
    add(0, 1, 2);   // key 1
    add(3, 0, 3);   // key 5 (made selective)
    add(2, 0, 4);   // key 2
    add(0, 0, 5);   // key 0
    add(7, 0, 6);   // key 10
    add(0, 0, 0.0005f);  // changes nothing: dropped
    add(0, 0, 8);   // key 0, after the first key-0 one
    // Corrections are sorted by the key noted on each line, keeping list order among equal keys,
    // so the two key-0 ones come first as 5, then 8. The 0.0005 hue shift counts as negligible and
    // is removed.
    const auto prepared = Impl::InitializeCorrections(list);
    std::vector<float> order;
    for (const auto& p : prepared) order.push_back(p.c.hueShift);
    EXPECT_EQ(order, (std::vector<float>{5, 8, 2, 4, 3, 1, 6}));
}

TEST(SelectiveColorEditTest, NoCorrectionsOnlyClamps) {
    ColorEdits unprepared;
    const SLAB odd{120, 300, -7};
    const SLAB same = unprepared.apply(odd);  // without init nothing happens
    EXPECT_EQ(same.L, odd.L);
    EXPECT_EQ(same.a, odd.a);
    EXPECT_EQ(same.b, odd.b);

    // Once initialised, even an empty list clamps the result: L into 0..100, and chroma to a
    // limit. Here chroma 200 on the a axis is cut to 181.01933 at L 50.
    ExpectLab(Apply({}, SLAB{50, 20, -30}), SLAB{50, 20, -30});
    ExpectLab(Apply({}, SLAB{120, 0, 0}), SLAB{100, 0, 0});
    ExpectLab(Apply({}, SLAB{-3, 0, 0}), SLAB{0, 0, 0});
    ExpectLab(Apply({}, SLAB{50, 200, 0}), SLAB{50, 181.01933f, 0});  // chroma limit
}

TEST(SelectiveColorEditTest, PlainChangesOfHueLightnessAndSaturation) {
    ColorCorrection hue = Everywhere(2, 0);
    hue.hueShift = 30;
    // Pie type 2 adds the shift plainly, and 350 + 30 = 380 wraps to 20.
    ExpectLab(Apply({hue}, FromLCh(50, 30, 0)), FromLCh(50, 30, 30));
    ExpectLab(Apply({hue}, FromLCh(50, 30, 350)), FromLCh(50, 30, 20));  // wraps past 360

    // Lightness scales with chroma: 0.1 x 10 x C, so greys keep theirs.
    ColorCorrection light = Everywhere(2, 0);
    light.lightness = 10;
    // 50 + 0.1 x 10 x 30 = 80.
    ExpectLab(Apply({light}, FromLCh(50, 30, 0)), FromLCh(80, 30, 0));
    ExpectLab(Apply({light}, SLAB{50, 0, 0}), SLAB{50, 0, 0});

    // Saturation +20 of the weighted-average kind goes through the smart
    // weight: chroma 50 becomes 56.4007.
    ColorCorrection sat = Everywhere(0, 0);
    sat.saturation = 20;
    ExpectLab(Apply({sat}, FromLCh(40, 50, 120)), FromLCh(40, 56.400656f, 120), 5e-3f);
    // ... a plain addition of -40 takes half the chroma away (40 / 80).
    ColorCorrection less = Everywhere(2, 0);
    less.saturation = -40;
    ExpectLab(Apply({less}, FromLCh(40, 50, 120)), FromLCh(40, 25, 120));
    // ... and a grey has no chroma to raise.
    ExpectLab(Apply({sat}, SLAB{40, 0, 0}), SLAB{40, 0, 0});
    ColorCorrection pullSat = Everywhere(3, 1);
    pullSat.saturation = 50;
    ExpectLab(Apply({pullSat}, SLAB{40, 0, 0}), SLAB{40, 0, 0});
}

TEST(SelectiveColorEditTest, BlackAndWhiteRemovesAllChroma) {
    std::vector<ColorCorrection> list(6);  // six selective corrections that change nothing
    for (auto& c : list) {
        c.selective = 1;
        c.centerRed = 127;
        c.centerGreen = 63;
        c.hueMin = -20;
        c.hueMax = 20;
        c.feather = 12;
    }
    ColorCorrection grey;  // non-selective, weighted-average kind, saturation -80
    grey.saturation = -80;
    list.push_back(grey);
    ColorEdits edits;
    // Each sample colour comes out with a and b exactly 0 and with its lightness within 1e-5,
    // whatever its hue.
    ASSERT_EQ(edits.init(list), 0);
    for (const SLAB& lab : {SLAB{60, 30, 40}, SLAB{20, -50, 10}, SLAB{90, 5, -70}}) {
        const SLAB out = edits.apply(lab);
        EXPECT_NEAR(out.L, lab.L, 1e-5f);
        EXPECT_EQ(out.a, 0.0f);
        EXPECT_EQ(out.b, 0.0f);
    }
}

TEST(SelectiveColorEditTest, HowCorrectionsCombine) {
    const SLAB colour = FromLCh(50, 30, 0);
    auto shift = [](int pieType, float degrees) {
        ColorCorrection c = Everywhere(pieType, 1);
        c.hueShift = degrees;
        return c;
    };
    struct Case {
        const char* what;
        std::vector<ColorCorrection> list;
        float hue;
    } cases[] = {
        {"weighted average of two full selections", {shift(0, 10), shift(0, 20)}, 15},
        {"plain additions", {shift(2, 10), shift(2, 20)}, 30},
        {"override layers of total weight 2 replace the rest", {shift(2, 10), shift(1, 40), shift(1, 20)}, 30},
        {"one override layer of weight 1 replaces the rest", {shift(0, 5), shift(2, 10), shift(1, 40)}, 40},
    };
    // Every correction here has full weight on the colour. Pie 0 averages its shifts: (10 + 20) /
    // 2 = 15. Pie 2 adds them: 10 + 20 = 30. Pie 1 layers replace the other results with their
    // average, so (40 + 20) / 2 = 30 stands in place of the pie 2 shift of 10. A single layer of
    // 40 replaces both the average 5 and the addition 10.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ExpectLab(Apply(k.list, colour), FromLCh(50, 30, k.hue));
    }
}

TEST(SelectiveColorEditTest, SelectionAndItsInversion) {
    // A narrow range around red: hue of the colour's Adobe RGB rendering
    // within 0 +/- 10 degrees, any saturation.
    ColorCorrection red;
    red.selective = 1;
    red.centerRed = 255;
    red.hueMin = -10;
    red.hueMax = 10;
    red.saturationMin = -100;
    red.saturationMax = 100;
    red.feather = 1;
    red.hueShift = 20;

    const SLAB green{60, -60, 50};  // far outside the range
    // Green lies far outside ±10 degrees of red, so the non-inverted correction has weight 0
    // there.
    ExpectLab(Apply({red}, green), green);
    red.invert = 1;  // acts fully far outside, not at all at the centre
    const SLCh g = CNumUtil::Lab_to_LCh(green);
    // Inverted, the weight at green is 1, so the full 20-degree shift turns green's own hue.
    ExpectLab(Apply({red}, green), FromLCh(g.L, g.C, g.h + 20));
    const SLAB centre{kRedCentreL, float(kRedCentreC * std::cos(kRedCentreH * kDegree)),
                      float(kRedCentreC * std::sin(kRedCentreH * kDegree))};
    ExpectLab(Apply({red}, centre), centre, 5e-3f);
}

TEST(SelectiveColorEditTest, PullsTowardTheCentre) {
    // Hue pull 100 with full weight moves the hue to the centre's, plus the
    // shift.
    ColorCorrection pull = Everywhere(3, 1);
    pull.huePull = 100;
    pull.hueShift = 5;
    // A hue of 90 ends at about 45.85, the red centre hue 40.85 plus 5.
    ExpectLab(Apply({pull}, FromLCh(50, 30, 90)), FromLCh(50, 30, kRedCentreH + 5), 5e-3f);

    // Chroma pull 100: 40 + 40 x (119.4708 - 40) / 80.
    ColorCorrection chroma = Everywhere(3, 1);
    chroma.chromaPull = 100;
    ExpectLab(Apply({chroma}, FromLCh(50, 40, 200)), FromLCh(50, 79.7354f, 200), 5e-3f);

    // Lightness pull 100 toward L 62.6024, from below and from above.
    ColorCorrection light = Everywhere(3, 1);
    light.lightnessPull = 100;
    // A pull of 100 moves the lightness only part of the way toward the centre: 20 goes to 26.53
    // and 80 goes to 74.07.
    ExpectLab(Apply({light}, SLAB{20, 0, 0}), SLAB{26.533471f, 0, 0}, 5e-3f);
    ExpectLab(Apply({light}, SLAB{80, 0, 0}), SLAB{74.066944f, 0, 0}, 5e-3f);
}

TEST(SelectiveColorEditTest, AnUnknownPieTypeIsReportedAndSkipped) {
    ColorCorrection odd = Everywhere(5, 0);
    odd.hueShift = 10;
    ostrel_test::StdoutCapture capture;
    // Pie type 5 matches no known kind. apply prints this message on standard output, and the
    // correction has no effect on the colour.
    const SLAB out = Apply({odd}, FromLCh(50, 30, 0));
    EXPECT_EQ(capture.Finish(), "ColorEditsImpl::ApplyColorCorrectionToPoint_v2017: unknown pie type");
    ExpectLab(out, FromLCh(50, 30, 0));
}

TEST(SelectiveColorEditTest, SmallAndEqualCorrections) {
    ColorCorrection zero;
    ColorCorrection lightOnly;
    lightOnly.lightness = 5;  // not looked at unless selective
    ColorCorrection selectiveLight = lightOnly;
    selectiveLight.selective = 1;
    ColorCorrection hue;
    hue.hueShift = 10;
    ColorCorrection hueNear = hue;
    hueNear.hueShift = 10.05f;
    hueNear.centerRed = 200;  // centres are not compared
    ColorCorrection hueOtherPie = hue;
    hueOtherPie.pieType = 2;

    // isSmall looks at lightness only for selective corrections, so a non-selective lightness
    // change of 5 counts as small. An empty list is small, and a list holding any non-small
    // element is not.
    EXPECT_TRUE(ColorEdits::isSmall(zero, 0.1f));
    EXPECT_TRUE(ColorEdits::isSmall(lightOnly, 0.1f));
    EXPECT_FALSE(ColorEdits::isSmall(selectiveLight, 0.1f));
    EXPECT_FALSE(ColorEdits::isSmall(hue, 0.1f));
    EXPECT_TRUE(ColorEdits::isSmall(std::vector<ColorCorrection>{}, 0.1f));
    EXPECT_FALSE(ColorEdits::isSmall(std::vector<ColorCorrection>{zero, hue}, 0.1f));

    // isEqual compares the change fields within the tolerance. 10 and 10.05 differ by 0.05, which
    // is inside 0.1 but outside 0.01. Lightness of non-selective corrections is ignored here too.
    // Pie type and invert must match.
    EXPECT_TRUE(ColorEdits::isEqual(zero, lightOnly, 0.1f));
    EXPECT_TRUE(ColorEdits::isEqual(hue, hueNear, 0.1f));
    EXPECT_FALSE(ColorEdits::isEqual(hue, hueNear, 0.01f));
    EXPECT_FALSE(ColorEdits::isEqual(hue, hueOtherPie, 0.1f));
    ColorCorrection invertedSelective = selectiveLight;
    invertedSelective.invert = 1;
    EXPECT_FALSE(ColorEdits::isEqual(selectiveLight, invertedSelective, 0.1f));

    // Lists: small elements are skipped on both sides.
    using L = std::vector<ColorCorrection>;
    // Small elements are dropped from both lists before comparing. So {zero, hue, zero} matches
    // {hueNear}, and {zero} matches the empty list. The remaining elements must match one for one.
    EXPECT_TRUE(ColorEdits::isEqual(L{zero, hue, zero}, L{hueNear}, 0.1f));
    EXPECT_FALSE(ColorEdits::isEqual(L{hue, hue}, L{hue}, 0.1f));
    EXPECT_FALSE(ColorEdits::isEqual(L{hue}, L{hue, hueOtherPie}, 0.1f));
    EXPECT_TRUE(ColorEdits::isEqual(L{zero}, L{}, 0.1f));
}
