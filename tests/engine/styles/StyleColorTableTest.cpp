/*
 * Tests the style colour table. BuildStyleColorTable fills a 64 x 64 x 64 grid of 16-bit RGB
 * samples from a correction list. StyleColorTableKey hashes a list into a key.
 * ColorCorrectionAdaptor turns parsed text corrections into this namespace's records, dropping
 * disabled ones. Expected values come from the double-precision ProPhoto RGB and CIELAB
 * conversions and the FNV-1a hash written here. Table and Build wrap the sample buffer so nodes
 * can be read by grid index.
 */
#include "engine/styles/StyleColorTable.h"

#include "engine/styles/BuiltInStyles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Nv::IC;

namespace {

// --- independent references -------------------------------------------------

// FNV-1a, byte by byte.
uint32_t Fnv1a(const uint8_t* bytes, size_t n, uint32_t h) {
    // The starting value is a parameter so records can be chained, each continuing from the
    // previous hash.
    for (size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= 16777619u;
    }
    return h;
}

// The key as the records lie in memory on this (little-endian) machine.
uint32_t ReferenceKey(const std::vector<ColorCorrection>& list) {
    static_assert(sizeof(ColorCorrection) == 68, "17 four-byte fields, no gaps");
    // Starting from 0 makes the empty list's key 0. Each record's bytes continue from the previous
    // result, so swapping two records changes the key.
    uint32_t h = 0;
    for (const ColorCorrection& c : list) {
        uint8_t bytes[68];
        std::memcpy(bytes, &c, sizeof bytes);
        h = Fnv1a(bytes, sizeof bytes, h);
    }
    return h;
}

// Encoded ProPhoto RGB (0..1) and D50 CIELAB in double precision, from the
// colour space's definition (gamma 1.8, D50 white).
struct Lab {
    double L, a, b;
};

// The CIELAB companding function and its inverse: a cube root or cube on one side of a small
// threshold, a linear piece on the other.
double LabF(double t) { return t > 0.008856452 ? std::cbrt(t) : 7.787037 * t + 0.13793103; }
double LabFInverse(double t) { return t > 6.0 / 29.0 ? t * t * t : (t - 4.0 / 29.0) * 3.0 * (6.0 / 29.0) * (6.0 / 29.0); }

Lab ProPhotoToLab(double r, double g, double b) {
    // Decode the gamma, then a fixed matrix gives XYZ and the Lab formulas give L, a and b.
    r = std::pow(r, 1.80078125);
    g = std::pow(g, 1.80078125);
    b = std::pow(b, 1.80078125);
    const double X = (0.7976902 * r + 0.13518849 * g + 0.03132417 * b) * 1.0371262;
    const double Y = 0.28804803 * r + 0.7118605 * g + 9.1502e-05 * b;
    const double Z = 0.8249054 * b * 1.2122602;
    return Lab{116.0 * LabF(Y) - 16.0, 500.0 * (LabF(X) - LabF(Y)), 200.0 * (LabF(Y) - LabF(Z))};
}

void LabToProPhoto(const Lab& lab, double rgb[3]) {
    const double fy = (lab.L + 16.0) / 116.0;
    const double X = LabFInverse(fy + lab.a / 500.0) * 0.9642029;
    const double Y = LabFInverse(fy);
    const double Z = LabFInverse(fy - lab.b / 200.0) * 0.8249054;
    const double lin[3] = {1.3459178 * X - 0.2556015 * Y - 0.051080246 * Z,
                           -0.5446137 * X + 1.5081965 * Y + 0.020513345 * Z, 1.2122602 * Z};
    // Negative linear values are raised to 0 before the power, and results are capped at 1.
    // Out-of-gamut colours therefore land on the gamut edge instead of producing NaN from a
    // fractional power of a negative number.
    for (int c = 0; c < 3; ++c) rgb[c] = std::min(1.0, std::pow(std::max(0.0, lin[c]), 1.0 / 1.80078125));
}

// Grid position i/63 rounded to the nearest 16-bit code. For i = 32, (2097120 + 32) / 63 = 33288,
// about 0.50794. For i = 63 the result is exactly 1.
double GridValue(int i) { return double((i * 65535 + 32) / 63) / 65535.0; }

struct Table {
    // The byte size in 16-bit samples: three per grid node plus one extra, since the size is 64^3
    // x 6 + 2 bytes.
    std::vector<uint16_t> samples = std::vector<uint16_t>(kStyleColorTableByteSize / 2);
    // i steps 4096 nodes, j steps 64 and k steps 1, and each node holds three channels in order.
    const uint16_t* Node(int i, int j, int k) const { return &samples[3 * (i * 4096 + j * 64 + k)]; }
};

Table Build(const std::vector<ColorCorrection>& list) {
    Table t;
    BuildStyleColorTable(t.samples.data(), list);
    return t;
}

// The node (i, j, k) after the hue of its colour turned by the given angle.
void ExpectRotatedNode(const Table& t, int i, int j, int k, double degrees, int tolerance) {
    // The reference keeps L and chroma, turns the hue angle, converts back and scales to 16 bits.
    // The tolerance is in sample units.
    const Lab in = ProPhotoToLab(GridValue(i), GridValue(j), GridValue(k));
    const double C = std::hypot(in.a, in.b);
    const double h = std::atan2(in.b, in.a) + degrees * 3.14159265358979323846 / 180.0;
    double want[3];
    LabToProPhoto(Lab{in.L, C * std::cos(h), C * std::sin(h)}, want);
    const uint16_t* got = t.Node(i, j, k);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(got[c], want[c] * 65535.0, tolerance) << "node " << i << "," << j << "," << k << " channel " << c;
    }
}

}  // namespace

TEST(StyleColorTableTest, ShapeOfATable) {
    const ColorProfileLUT shape = StyleColorTableShape();
    // The shape carries no data pointer. Its byte size and maximum indices of 63 describe the grid
    // that Table indexes.
    EXPECT_EQ(shape.mData, nullptr);
    EXPECT_EQ(shape.mByteSize, 64u * 64u * 64u * 6u + 2u);
    EXPECT_EQ(shape.mMaxA, 63u);
    EXPECT_EQ(shape.mMaxB, 63u);
    EXPECT_EQ(shape.mMaxC, 63u);
}

TEST(StyleColorTableTest, AdaptorKeepsEnabledCorrectionsWithTheirFields) {
    Nv::MC::ColorCorrection m;
    float* fields[] = {&m.hueShift, &m.saturation, &m.lightness, &m.centerRed, &m.centerGreen,
                       &m.centerBlue, &m.hueMin, &m.saturationMin, &m.hueMax, &m.saturationMax,
                       &m.feather, &m.huePull, &m.chromaPull, &m.lightnessPull};
    // Each float field gets a distinct value from 1 to 14, so a field copied into the wrong place
    // would fail its own check.
    for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = float(i + 1);
    m.selective = 1;
    m.pieType = 3;
    m.invert = 1;
    m.enabled = 1;
    Nv::MC::ColorCorrection disabled = m;
    disabled.enabled = 0;
    Nv::MC::ColorCorrection second = m;
    second.hueShift = 100;

    // The disabled record is dropped and the other two keep their order.
    const auto out = ColorCorrectionAdaptor({m, disabled, second});
    ASSERT_EQ(out.size(), 2u);
    const ColorCorrection& c = out[0];
    EXPECT_EQ(c.selective, 1);
    const float got[] = {c.hueShift, c.saturation, c.lightness, c.centerRed, c.centerGreen,
                         c.centerBlue, c.hueMin, c.saturationMin, c.hueMax, c.saturationMax,
                         c.feather, c.huePull, c.chromaPull, c.lightnessPull};
    for (size_t i = 0; i < std::size(got); ++i) EXPECT_EQ(got[i], float(i + 1)) << i;
    EXPECT_EQ(c.pieType, 3);
    EXPECT_EQ(c.invert, 1);
    EXPECT_EQ(out[1].hueShift, 100.0f);
    EXPECT_TRUE(ColorCorrectionAdaptor({disabled}).empty());
}

TEST(StyleColorTableTest, KeyChainsTheHashFromZero) {
    ColorCorrection a;
    a.selective = 1;
    a.hueShift = 12.5f;
    a.centerRed = 200;
    a.feather = 3;
    a.pieType = 3;
    ColorCorrection b;
    b.saturation = -80;

    EXPECT_EQ(StyleColorTableKey({}), 0u);  // "no table"
    EXPECT_EQ(StyleColorTableKey({a}), ReferenceKey({a}));
    EXPECT_EQ(StyleColorTableKey({a, b}), ReferenceKey({a, b}));
    EXPECT_EQ(StyleColorTableKey({b, a}), ReferenceKey({b, a}));
    EXPECT_NE(StyleColorTableKey({a, b}), StyleColorTableKey({b, a}));  // order matters
    // Chaining: the second record is hashed from the first one's key.
    uint8_t bytes[68];
    std::memcpy(bytes, &b, sizeof bytes);
    EXPECT_EQ(StyleColorTableKey({a, b}), Fnv1a(bytes, sizeof bytes, StyleColorTableKey({a})));

    // The built-in black-and-white list, as a style reads it.
    std::vector<Nv::MC::ColorCorrection> parsed;
    // The built-in text, parsed and adapted, yields seven records with a non-zero key.
    Nv::MC::ParseSelectiveColorCorrections(parsed, parsed, parsed, kBlackAndWhiteCorrections);
    const auto bw = ColorCorrectionAdaptor(parsed);
    ASSERT_EQ(bw.size(), 7u);
    EXPECT_EQ(StyleColorTableKey(bw), ReferenceKey(bw));
    EXPECT_NE(StyleColorTableKey(bw), 0u);
}

TEST(StyleColorTableTest, WithoutChangesTheTableIsTheIdentityGrid) {
    const Table t = Build({});
    // Corners of the grid, exactly.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(t.Node(0, 0, 0)[c], 0);
        EXPECT_NEAR(t.Node(63, 63, 63)[c], 65535, 1);
    }
    // Colours of moderate chroma come back where they were (the round trip
    // through Lab costs a few units at most).
    const int nodes[][3] = {{32, 32, 32}, {40, 20, 10}, {10, 30, 50}, {63, 40, 40}, {20, 55, 30}};
    for (const auto& n : nodes) {
        const uint16_t* got = t.Node(n[0], n[1], n[2]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], GridValue(n[c]) * 65535.0, 3) << n[0] << n[1] << n[2];
    }
}

TEST(StyleColorTableTest, HueShiftTurnsEveryNode) {
    ColorCorrection turn;
    turn.pieType = 2;  // plain addition, every colour
    turn.hueShift = 30;
    const Table t = Build({turn});
    const int nodes[][3] = {{40, 20, 10}, {10, 30, 50}, {20, 55, 30}, {50, 45, 20}, {32, 32, 32}, {25, 12, 40}};
    // Each node must match the reference 30-degree rotation within 4 units out of 65535.
    for (const auto& n : nodes) ExpectRotatedNode(t, n[0], n[1], n[2], 30.0, 4);
}

TEST(StyleColorTableTest, BlackAndWhiteTableIsNeutralAndKeepsLightness) {
    std::vector<Nv::MC::ColorCorrection> parsed;
    Nv::MC::ParseSelectiveColorCorrections(parsed, parsed, parsed, kBlackAndWhiteCorrections);
    const Table t = Build(ColorCorrectionAdaptor(parsed));

    // Across all 64^3 nodes, no channel differs from green by more than 1, so every output is
    // neutral.
    int worst = 0;
    for (size_t n = 0; n < t.samples.size() / 3; ++n) {
        const uint16_t* s = &t.samples[3 * n];
        worst = std::max({worst, std::abs(s[0] - s[1]), std::abs(s[2] - s[1])});
    }
    EXPECT_LE(worst, 1);

    // A neutral of the same lightness: turning by any angle with chroma 0.
    const int nodes[][3] = {{63, 0, 0}, {0, 63, 0}, {10, 30, 50}, {40, 20, 10}, {63, 63, 0}};
    for (const auto& n : nodes) {
        const Lab in = ProPhotoToLab(GridValue(n[0]), GridValue(n[1]), GridValue(n[2]));
        double want[3];
        LabToProPhoto(Lab{in.L, 0.0, 0.0}, want);
        const uint16_t* got = t.Node(n[0], n[1], n[2]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c] * 65535.0, 4) << n[0] << n[1] << n[2];
    }
}
