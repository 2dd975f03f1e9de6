// The fast RGB colour-space transform against a double-precision reference
// built here from the encodings' definitions: primaries to XYZ (D50), the
// inverse taken numerically (not the stored inverse), and the textbook
// transfer curves with their exact exponents.
#include "engine/ops/color/ColorTransformFast.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Nv::IC;
using Intent = NvColorTransformFast::RGB2RGB_Intent;

namespace {

using Mat = std::array<double, 9>;

// Linear RGB -> XYZ (D50) of each encoding's primaries.
const Mat kSRGB = {0.4360419146, 0.385114561,   0.1430464053,  0.2224847383, 0.7169048637,
                   0.06061039805, 0.0139203907, 0.09706811338, 0.7139168914};
const Mat kAdobe = {0.6097419048,  0.205273679,   0.1491872971,  0.3111129081, 0.6256747278,
                    0.06321236413, 0.01946566433, 0.06087483891, 0.7445648923};
const Mat kProPhoto = {0.7976902203, 0.1351884905, 0.03132417005, 0.2880480199, 0.7118604781,
                       9.150195731e-05, 0.0, 0.0, 0.8249053955};
const Mat kBT2020 = {0.6734811207, 0.1656721948, 0.1250495653, 0.2790430351,  0.67534382,
                     0.0456131449, -0.001933419699, 0.02998263987, 0.7968561753};
const Mat kGamma24 = {0.315587154,  0.515345907,   0.1332698199, 0.1941003824, 0.7157022171,
                      0.0901974005, 0.03961946835, 0.1812808417, 0.6040050854};

Mat Inverse(const Mat& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
            (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
            (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

Mat Product(const Mat& a, const Mat& b) {
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return r;
}

const Mat& Primaries(int encoding) {
    static const Mat* const kTable[6] = {&kSRGB, &kAdobe, &kProPhoto, &kSRGB, &kBT2020, &kGamma24};
    return *kTable[encoding];
}

// BT.709 / BT.2020 curve constants in full precision.
constexpr double kAlpha = 1.09929682680944;
constexpr double kBeta = 0.018053968510807;

double Decode(int encoding, double x) {
    switch (encoding) {
        case 0:
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        case 1:
            return std::max(x / 32.0, std::pow(x, 563.0 / 256.0));
        case 2:
            return x <= 16.0 / 512.0 ? x / 16.0 : std::pow(x, 1.8);
        case 3:
        case 4:
            return x < 4.5 * kBeta ? x / 4.5 : std::pow((x + kAlpha - 1.0) / kAlpha, 1.0 / 0.45);
        default:
            return std::max(x / 24.0, std::pow(x, 2.4));
    }
}

double Encode(int encoding, double x) {
    switch (encoding) {
        case 0:
            return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
        case 1:
            return std::min(32.0 * x, std::pow(x, 256.0 / 563.0));
        case 2:
            return x <= 1.0 / 512.0 ? 16.0 * x : std::pow(x, 1.0 / 1.8);
        case 3:
        case 4:
            return x < kBeta ? 4.5 * x : kAlpha * std::pow(x, 0.45) - (kAlpha - 1.0);
        default:
            return std::min(24.0 * x, std::pow(x, 1.0 / 2.4));
    }
}

std::array<double, 3> ReferenceLinear(int source, int target, const uint16_t* in) {
    const Mat m = Product(Inverse(Primaries(target)), Primaries(source));
    double lin[3];
    for (int c = 0; c < 3; ++c) lin[c] = Decode(source, in[c] / 65535.0);
    std::array<double, 3> out{};
    for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * lin[0] + m[3 * r + 1] * lin[1] + m[3 * r + 2] * lin[2];
    return out;
}

// Colorimetric conversion in double, clamped to the target's range, in
// 16-bit code values (not rounded).
std::array<double, 3> Reference(int source, int target, const uint16_t* in) {
    std::array<double, 3> out = ReferenceLinear(source, target, in);
    for (double& v : out) v = 65535.0 * Encode(target, std::min(1.0, std::max(0.0, v)));
    return out;
}

// Every level of a 9-step grid per axis plus fixed pseudo-random pixels.
std::vector<uint16_t> TestPixels() {
    std::vector<uint16_t> px;
    const uint16_t levels[9] = {0, 1, 100, 2048, 9000, 20000, 40000, 60000, 65535};
    for (uint16_t r : levels)
        for (uint16_t g : levels)
            for (uint16_t b : levels) px.insert(px.end(), {r, g, b});
    uint32_t state = 12345;
    for (int i = 0; i < 3000; ++i) {
        state = state * 1664525u + 1013904223u;
        px.push_back(uint16_t(state >> 16));
    }
    return px;
}

RGB2RGB_ColorSpace Space(int v) { return static_cast<RGB2RGB_ColorSpace>(v); }

uint16_t Convert1(int source, int target, Intent intent, uint16_t r, uint16_t g, uint16_t b, int channel) {
    const uint16_t in[3] = {r, g, b};
    uint16_t out[3] = {0, 0, 0};
    EXPECT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(source), Space(target), intent, in, out, 1));
    return out[channel];
}

}  // namespace

// Every ordered pair of different encodings against the reference.
TEST(ColorTransformFastTest, EveryPairMatchesTheDoubleReference) {
    const std::vector<uint16_t> in = TestPixels();
    const int count = int(in.size() / 3);
    std::vector<uint16_t> out(in.size());
    for (int s = 0; s <= 5; ++s) {
        for (int t = 0; t <= 5; ++t) {
            if (s == t) continue;
            ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(s), Space(t), Intent::RGB2RGB_IntentColorimetric,
                                                         in.data(), out.data(), count));
            double worst = 0.0;
            for (int p = 0; p < count; ++p) {
                const auto ref = Reference(s, t, &in[3 * p]);
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(out[3 * p + c] - ref[c]));
            }
            EXPECT_LE(worst, 1.0) << "from " << s << " to " << t;
        }
    }
}

// Round trips through a wider encoding come back within the quantisation
// of the intermediate 16-bit values, measured in linear light (a dark
// channel beside bright ones moves by many code values for a tiny linear
// error, so code values are no fair measure).
TEST(ColorTransformFastTest, RoundTripsThroughWiderEncodings) {
    struct Trip {
        int narrow, wide;
        double tolerance;  // linear light; 1 / 65535 = 1.5e-5
    };
    // Encoding 5 has primaries close together: its matrix from XYZ has
    // large entries that amplify the intermediate's quantisation.
    const Trip trips[] = {{0, 1, 4e-5}, {0, 2, 4e-5}, {1, 2, 4e-5}, {0, 4, 4e-5},
                          {3, 4, 4e-5}, {3, 2, 4e-5}, {5, 4, 8e-5}, {5, 1, 8e-5}};
    const std::vector<uint16_t> in = TestPixels();
    const int count = int(in.size() / 3);
    for (const Trip& trip : trips) {
        std::vector<uint16_t> mid(in.size()), back(in.size());
        ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(trip.narrow), Space(trip.wide),
                                                     Intent::RGB2RGB_IntentColorimetric, in.data(), mid.data(),
                                                     count));
        ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(trip.wide), Space(trip.narrow),
                                                     Intent::RGB2RGB_IntentColorimetric, mid.data(), back.data(),
                                                     count));
        double worst = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
            worst = std::max(worst, std::fabs(Decode(trip.narrow, back[i] / 65535.0) -
                                              Decode(trip.narrow, in[i] / 65535.0)));
        EXPECT_LE(worst, trip.tolerance) << trip.narrow << " via " << trip.wide;
    }
}

TEST(ColorTransformFastTest, BlackAndWhiteMapToThemselves) {
    for (int s = 0; s <= 5; ++s) {
        for (int t = 0; t <= 5; ++t) {
            const uint16_t in[6] = {0, 0, 0, 65535, 65535, 65535};
            uint16_t out[6];
            ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(s), Space(t), Intent::RGB2RGB_IntentColorimetric,
                                                         in, out, 2));
            for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], in[i]) << s << " -> " << t << " sample " << i;
        }
    }
}

// sRGB and Adobe RGB (1998) share the red and blue primaries: those keep
// zero in the other channels and scale by the ratio of the primaries'
// luminances, 0.2224847 / 0.3111129 for red and 0.0606104 / 0.0632124 for
// blue, encoded with 256/563 (8-bit: 219 and 250).
TEST(ColorTransformFastTest, SharedPrimariesKeepTheirHue) {
    const double red = 65535.0 * std::pow(0.2224847383 / 0.3111129081, 256.0 / 563.0);
    const double blue = 65535.0 * std::pow(0.06061039805 / 0.06321236413, 256.0 / 563.0);
    EXPECT_NEAR(Convert1(0, 1, Intent::RGB2RGB_IntentColorimetric, 65535, 0, 0, 0), red, 1.0);
    EXPECT_LE(Convert1(0, 1, Intent::RGB2RGB_IntentColorimetric, 65535, 0, 0, 1), 1);
    EXPECT_LE(Convert1(0, 1, Intent::RGB2RGB_IntentColorimetric, 65535, 0, 0, 2), 1);
    EXPECT_NEAR(Convert1(0, 1, Intent::RGB2RGB_IntentColorimetric, 0, 0, 65535, 2), blue, 1.0);
    EXPECT_LE(Convert1(0, 1, Intent::RGB2RGB_IntentColorimetric, 0, 0, 65535, 0), 1);
    EXPECT_LE(Convert1(0, 1, Intent::RGB2RGB_IntentColorimetric, 0, 0, 65535, 1), 1);
    EXPECT_EQ(int(std::lround(red / 257.0)), 219);
    EXPECT_EQ(int(std::lround(blue / 257.0)), 250);
    // Adobe green lies outside sRGB: it clips to the sRGB gamut edge.
    EXPECT_EQ(Convert1(1, 0, Intent::RGB2RGB_IntentColorimetric, 0, 65535, 0, 0), 0);
    EXPECT_EQ(Convert1(1, 0, Intent::RGB2RGB_IntentColorimetric, 0, 65535, 0, 1), 65535);
}

// Encodings 0 and 3 share their primaries: only the curve changes, channel
// by channel.
TEST(ColorTransformFastTest, SamePrimariesChangeOnlyTheCurve) {
    const uint16_t levels[] = {0, 1, 500, 2650, 2651, 5323, 30000, 65534, 65535};
    for (uint16_t a : levels) {
        const uint16_t grey = Convert1(0, 3, Intent::RGB2RGB_IntentColorimetric, a, a, a, 0);
        EXPECT_NEAR(grey, 65535.0 * Encode(3, Decode(0, a / 65535.0)), 1.0) << a;
        for (uint16_t b : levels) {
            EXPECT_EQ(Convert1(0, 3, Intent::RGB2RGB_IntentColorimetric, a, b, 0, 0), grey) << a << ", " << b;
            EXPECT_EQ(Convert1(0, 3, Intent::RGB2RGB_IntentColorimetric, b, 0, a, 2), grey) << a << ", " << b;
        }
    }
}

TEST(ColorTransformFastTest, EqualEncodingsCopyWhateverTheIntent) {
    const uint16_t in[6] = {1, 2, 3, 65535, 0, 40000};
    for (int e : {0, 5, 6, -3}) {
        for (int intent : {0, 1, 7}) {
            uint16_t out[6] = {9, 9, 9, 9, 9, 9};
            EXPECT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(e), Space(e), static_cast<Intent>(intent), in, out, 2));
            for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], in[i]);
        }
    }
}

TEST(ColorTransformFastTest, RejectsUnknownEncodingsAndWritesNothing) {
    struct Case {
        int source, target;
    };
    const Case cases[] = {{6, 0}, {0, 6}, {-1, 2}, {2, -1}, {100, 1}};
    const uint16_t in[3] = {1000, 2000, 3000};
    for (const Case& c : cases) {
        uint16_t out[3] = {7, 7, 7};
        EXPECT_FALSE(NvColorTransformFast::RGB_to_RGB(Space(c.source), Space(c.target),
                                                      Intent::RGB2RGB_IntentColorimetric, in, out, 1));
        EXPECT_EQ(out[0], 7);
        EXPECT_EQ(out[1], 7);
        EXPECT_EQ(out[2], 7);
    }
}

TEST(ColorTransformFastTest, CountsOfZeroOrLessDoNothingAndNullBuffersAreRefused) {
    const uint16_t in[3] = {1000, 2000, 3000};
    uint16_t out[3] = {7, 7, 7};
    EXPECT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(0), Space(2), Intent::RGB2RGB_IntentColorimetric, in, out, 0));
    EXPECT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(0), Space(2), Intent::RGB2RGB_IntentColorimetric, in, out, -4));
    EXPECT_EQ(out[0], 7);
    EXPECT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(0), Space(2), Intent::RGB2RGB_IntentColorimetric, nullptr,
                                                 nullptr, 0));
    EXPECT_FALSE(NvColorTransformFast::RGB_to_RGB(Space(0), Space(2), Intent::RGB2RGB_IntentColorimetric, nullptr,
                                                  out, 1));
    EXPECT_FALSE(NvColorTransformFast::RGB_to_RGB(Space(0), Space(2), Intent::RGB2RGB_IntentColorimetric, in,
                                                  nullptr, 1));
    EXPECT_FALSE(NvColorTransformFast::RGB_to_RGB(Space(1), Space(1), Intent::RGB2RGB_IntentColorimetric, in,
                                                  nullptr, 1));
    EXPECT_EQ(out[0], 7);
}

TEST(ColorTransformFastTest, InPlaceGivesTheSameAsSeparateBuffers) {
    std::vector<uint16_t> data = TestPixels();
    const int count = int(data.size() / 3);
    for (int intent : {0, 1}) {
        std::vector<uint16_t> separate(data.size());
        std::vector<uint16_t> inPlace = data;
        ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(2), Space(5), static_cast<Intent>(intent), data.data(),
                                                     separate.data(), count));
        ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(2), Space(5), static_cast<Intent>(intent),
                                                     inPlace.data(), inPlace.data(), count));
        EXPECT_EQ(inPlace, separate);
    }
}

// The gamut-mapped intent (target 5 only): colours away from red and
// inside the target gamut convert as the colorimetric path does.
TEST(ColorTransformFastTest, GamutMappingLeavesNonRedInGamutColoursAlone) {
    // Linear Adobe RGB sources: grey, a green, a cyan, a blue-violet and a
    // yellow (hues 0, 120, 200, 246 and 55 degrees).
    const double linear[][3] = {{0.2, 0.2, 0.2}, {0.2, 0.3, 0.2}, {0.15, 0.25, 0.3}, {0.12, 0.1, 0.3},
                                {0.35, 0.33, 0.12}};
    for (const auto& lin : linear) {
        uint16_t in[3];
        for (int c = 0; c < 3; ++c) in[c] = uint16_t(std::lround(65535.0 * Encode(1, lin[c])));
        // The fixture lies inside the target gamut: nothing is clipped.
        for (double v : ReferenceLinear(1, 5, in)) ASSERT_TRUE(v > 0.0 && v < 1.0);
        uint16_t mapped[3], plain[3];
        ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(1), Space(5), Intent::RGB2RGB_IntentGamutMapped, in,
                                                     mapped, 1));
        ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(1), Space(5), Intent::RGB2RGB_IntentColorimetric, in,
                                                     plain, 1));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(mapped[c], plain[c], 2) << lin[0] << " " << lin[1] << " " << lin[2];
    }
    // The intent matters only for target 5.
    const uint16_t red[3] = {60000, 8000, 8000};
    uint16_t a[3], b[3];
    ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(1), Space(0), Intent::RGB2RGB_IntentGamutMapped, red, a, 1));
    ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(1), Space(0), Intent::RGB2RGB_IntentColorimetric, red, b, 1));
    EXPECT_EQ(std::vector<uint16_t>(a, a + 3), std::vector<uint16_t>(b, b + 3));
}

// A red (hue 0) of linear Adobe RGB (0.4, 0.15, 0.15): the spread d = 0.25
// and the strength 0.36364 at hue 0 give k = 1 - 0.36364 x 0.0625 =
// 0.9772725 toward Y2 = 0.2243362, i.e. (0.3960072, 0.1516896, 0.1516896),
// which lies inside the target gamut; the result keeps the source's
// luminance Y1 = 0.2258992 (measured in the target with its own weights).
TEST(ColorTransformFastTest, GamutMappingPullsRedTowardGreyAndKeepsLuminance) {
    const double source[3] = {0.4, 0.15, 0.15};
    const double pulled[3] = {0.3960072, 0.1516896, 0.1516896};
    uint16_t in[3];
    for (int c = 0; c < 3; ++c) in[c] = uint16_t(std::lround(65535.0 * Encode(1, source[c])));
    uint16_t mapped[3], plain[3];
    ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(1), Space(5), Intent::RGB2RGB_IntentGamutMapped, in, mapped, 1));
    ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(1), Space(5), Intent::RGB2RGB_IntentColorimetric, in, plain, 1));

    double lin[3], plainLin[3];
    for (int c = 0; c < 3; ++c) {
        lin[c] = Decode(5, mapped[c] / 65535.0);
        plainLin[c] = Decode(5, plain[c] / 65535.0);
    }
    // Less spread than the colorimetric result.
    const double spread = lin[0] - std::min(lin[1], lin[2]);
    const double plainSpread = plainLin[0] - std::min(plainLin[1], plainLin[2]);
    EXPECT_LT(spread, plainSpread * 0.99);

    // The pulled colour in the target primaries (double reference), with
    // the luminance it lacks added back; luminance measured with the
    // weights the mapping keeps in the target encoding.
    const double weights[3] = {0.1906182, 0.7109774, 0.0984044};
    const Mat toTarget = Product(Inverse(kGamma24), kAdobe);
    double expected[3];
    double y3 = 0.0;
    for (int r = 0; r < 3; ++r) {
        expected[r] = toTarget[3 * r] * pulled[0] + toTarget[3 * r + 1] * pulled[1] + toTarget[3 * r + 2] * pulled[2];
        ASSERT_TRUE(expected[r] > 0.0 && expected[r] < 1.0);
        y3 += weights[r] * expected[r];
    }
    const double y1 = 0.2258992;
    for (int c = 0; c < 3; ++c) {
        expected[c] += std::max(0.0, y1 - y3);
        EXPECT_NEAR(mapped[c], 65535.0 * Encode(5, expected[c]), 1.0) << c;
    }
    double y = 0.0;
    for (int c = 0; c < 3; ++c) y += weights[c] * lin[c];
    EXPECT_NEAR(y, y1, 2e-5);
}

// Adobe RGB green and blue lie outside the target gamut: cutting the
// negative parts would brighten them (the colorimetric result does), the
// gamut mapping scales them back to the source's luminance. Worked values:
// green Y1 = 0.6227825, blue Y1 = 0.0736206.
TEST(ColorTransformFastTest, GamutMappingKeepsTheLuminanceOfClippedColours) {
    const double weights[3] = {0.1906182, 0.7109774, 0.0984044};
    struct Case {
        uint16_t in[3];
        double y1;
    };
    const Case cases[] = {{{0, 65535, 0}, 0.6227825}, {{0, 0, 65535}, 0.0736206}};
    for (const Case& c : cases) {
        uint16_t mapped[3], plain[3];
        ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(1), Space(5), Intent::RGB2RGB_IntentGamutMapped, c.in,
                                                     mapped, 1));
        ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(Space(1), Space(5), Intent::RGB2RGB_IntentColorimetric, c.in,
                                                     plain, 1));
        double y = 0.0, yPlain = 0.0;
        for (int k = 0; k < 3; ++k) {
            y += weights[k] * Decode(5, mapped[k] / 65535.0);
            yPlain += weights[k] * Decode(5, plain[k] / 65535.0);
        }
        EXPECT_NEAR(y, c.y1, 3e-5);
        EXPECT_GT(yPlain, c.y1 * 1.1);
    }
}

TEST(ColorTransformFastTest, MakeLutConvertsTheRegularGrid) {
    uint16_t* table = NvColorTransformFast::MakeLUT(Space(2), Space(0), Intent::RGB2RGB_IntentGamutMapped, 64);
    ASSERT_NE(table, nullptr);
    for (int i : {0, 1, 17, 31, 62, 63}) {
        for (int j : {0, 5, 63}) {
            for (int k : {0, 40, 63}) {
                const uint16_t grid[3] = {uint16_t((i * 65535 + 32) / 63), uint16_t((j * 65535 + 32) / 63),
                                          uint16_t((k * 65535 + 32) / 63)};
                const auto ref = Reference(2, 0, grid);
                const uint16_t* node = table + 3 * ((i * 64 + j) * 64 + k);
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(node[c], ref[c], 1.0) << i << "," << j << "," << k;
            }
        }
    }
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[3 * (64 * 64 * 64 - 1)], 65535);
    delete[] table;
}

// Equal encodings leave the grid itself: its end nodes are 0 and 65535 for
// every step, two nodes per axis included.
TEST(ColorTransformFastTest, MakeLutGridEndsAtZeroAndFullScale) {
    for (int step : {2, 3, 4, 17, 64}) {
        uint16_t* table = NvColorTransformFast::MakeLUT(Space(1), Space(1), Intent::RGB2RGB_IntentColorimetric, step);
        ASSERT_NE(table, nullptr) << step;
        const int last = step - 1;
        for (int n = 0; n < step; ++n) {
            const uint16_t expected = uint16_t(step == 2 ? n * 65535 : (n * 65535 + step / 2) / last);
            EXPECT_EQ(table[3 * ((n * step + 0) * step + 0)], expected) << step << " red " << n;
            EXPECT_EQ(table[3 * ((0 * step + n) * step + 0) + 1], expected) << step << " green " << n;
            EXPECT_EQ(table[3 * n + 2], expected) << step << " blue " << n;
        }
        EXPECT_EQ(table[3 * (step * step * step - 1)], 65535);
        delete[] table;
    }
}

TEST(ColorTransformFastTest, MakeLutRefusesDegenerateStepsAndUnknownEncodings) {
    for (int step : {1, 0, -5, 1291})
        EXPECT_EQ(NvColorTransformFast::MakeLUT(Space(2), Space(0), Intent::RGB2RGB_IntentColorimetric, step), nullptr)
            << step;
    EXPECT_EQ(NvColorTransformFast::MakeLUT(Space(7), Space(0), Intent::RGB2RGB_IntentColorimetric, 8), nullptr);
    EXPECT_EQ(NvColorTransformFast::MakeLUT(Space(0), Space(-1), Intent::RGB2RGB_IntentColorimetric, 8), nullptr);
}
