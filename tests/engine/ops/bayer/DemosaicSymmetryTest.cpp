// The two demosaicing passes together, checked against properties of the
// mosaic rather than against values of the implementation:
// - red/blue symmetry: the same scene read one row and one column later has
//   its red sites where the blue ones were (and the other way round), so
//   with the red and blue gains exchanged the result must be the first one
//   moved by one pixel with red and blue exchanged;
// - coloured flat fields and smooth ramps come back as the scene's colour
//   times the gains, within the truncations of the two passes.
#include "engine/ops/bayer/ImgOpBayerDemosaic.h"

#include "engine/foundation/ICPPTestImage.h"
#include "engine/foundation/Settings.h"
#include "tests/engine/ops/bayer/DemosaicTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>

using namespace Nv::IC;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

constexpr int kGreenPad = CImgOpBayerDemosaicGreen::kPadding;
constexpr int kRedBluePad = CImgOpBayerDemosaicRedBlue::kPadding;

// The colour of a Bayer site: 0 red (even, even), 1 green, 2 blue (odd, odd).
int SiteColour(int x, int y) {
    if ((y & 1) == 0 && (x & 1) == 0) return 0;
    if ((y & 1) == 1 && (x & 1) == 1) return 2;
    return 1;
}

// Both passes over a w x h output from the mosaic sample(x, y), x and y in
// output coordinates (the passes read 18 pixels around the output).
TestImage DemosaicBoth(const Settings& settings, int w, int h, const std::function<int(int, int)>& sample) {
    Settings s = settings;
    const int mw = w + 2 * kRedBluePad, mh = h + 2 * kRedBluePad;
    TestImage mosaic(mw, mh, ePixelFormat_Bayer16, Margins::All(kGreenPad));
    for (int y = -kGreenPad; y < mh + kGreenPad; ++y)
        for (int x = -kGreenPad; x < mw + kGreenPad; ++x)
            mosaic.At<uint16_t>(x, y) = uint16_t(std::clamp(sample(x - kRedBluePad, y - kRedBluePad), 0, 65535));
    CImgOpBayerDemosaicGreen green;
    CImgOpBayerDemosaicRedBlue redBlue;
    green.SetParameters(&s);
    redBlue.SetParameters(&s);
    TestImage middle(w, h, ePixelFormat_RGB16, Margins::All(kRedBluePad));
    middle->SetInnerRegion(0, 0, mw, mh);
    ProcessParameters params(&s, nullptr, {}, nullptr, 0);
    green.Run_tiled(*mosaic.get(), *middle.get(), &params);
    middle->SetInnerRegion(kRedBluePad, kRedBluePad, w, h);
    return demosaic_test::RunOp(redBlue, middle);
}

// A deterministic value in 0..255 per position (a hash, so that a shifted
// read sees the same noise at the same scene point).
int Noise(int x, int y) {
    uint32_t v = uint32_t(x) * 0x9E3779B1u ^ (uint32_t(y) * 0x85EBCA77u + 0x165667B1u);
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return int(v >> 24);
}

// A scene with smooth shading, hard-edged blocks and noise, its colour
// changing over the frame; `level` and `amplitude` set its range. The
// mosaic samples channel SiteColour(x, y) of it, plus black.
struct TexturedScene {
    double level, amplitude;
    int black;
    int noise;  // noise amplitude, 0..255
    int operator()(int x, int y) const {
        const int c = SiteColour(x, y);
        const double shade = std::sin(x * 0.19 + c) * std::cos(y * 0.13 - c);
        const double blocks = ((x / 9 + y / 7) & 1) ? 0.6 : -0.3;
        const double tint = c == 1 ? 1.0 : (c == 0 ? 0.55 + 0.004 * x : 0.8 - 0.003 * y);
        const double v = (level + amplitude * (0.6 * shade + 0.4 * blocks)) * tint;
        return black + int(std::lround(v)) + (Noise(x, y) * noise) / 255 - noise / 2;
    }
};

struct SymmetryCase {
    const char* name;
    TexturedScene scene;
    float gains[3];
    float readNoise, shotNoise;
};

// The result from the mosaic read one row and one column later, with the red
// and blue gains exchanged, against the first result moved by one pixel with
// red and blue exchanged. Returns the largest difference in codes.
int SymmetryDifference(const SymmetryCase& c, int w, int h) {
    Settings s;
    s.mBlackLevel = c.scene.black;
    s.mReadNoise = c.readNoise;
    s.mShotNoise = c.shotNoise;
    for (int k = 0; k < 3; ++k) s.mWhiteBalance[k] = c.gains[k];
    Settings swapped = s;
    std::swap(swapped.mWhiteBalance[0], swapped.mWhiteBalance[2]);
    auto first = DemosaicBoth(s, w, h, c.scene);
    auto moved = DemosaicBoth(swapped, w, h, [&](int x, int y) { return c.scene(x + 1, y + 1); });
    int worst = 0;
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x)
            for (int k = 0; k < 3; ++k) {
                const int d = std::abs(int(moved.At<uint16_t>(x, y, k)) - int(first.At<uint16_t>(x + 1, y + 1, 2 - k)));
                worst = std::max(worst, d);
            }
    return worst;
}

// Noise model (5, 1): compensation below a signal of 4 x 120.7. Noise model
// (30, 2): 20 dB level 50 x (2 + sqrt(40)) = 416, compensation below 1665.
TEST(DemosaicSymmetry, RedAndBlueSitesExchangeExactlyAtMidLevel) {
    const SymmetryCase cases[] = {
        {"mid level", {14000, 9000, 256, 160}, {2.1f, 1.0f, 1.45f}, 5.0f, 1.0f},
        {"mid level, green gain 1.3", {9000, 6000, 0, 60}, {1.7f, 1.3f, 2.6f}, 5.0f, 1.0f},
        {"bright, clipping", {40000, 30000, 512, 255}, {2.5f, 1.0f, 1.2f}, 5.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SymmetryDifference(c, 134, 98), 0);
    }
}

// Below the compensation level the sum image adds red, green and blue
// weighted by the inverse gains in that order; exchanging red and blue
// changes the order of a float sum, which may round differently. With gains
// that are powers of two every term and every sum is exact, so the exchange
// must be exact there too; with other gains the products round, and the
// result may move by a code where the compensation amplifies that rounding.
TEST(DemosaicSymmetry, RedAndBlueSitesExchangeBelowTheCompensationLevel) {
    const SymmetryCase exact[] = {
        {"shadows, gains 2 and 4", {500, 450, 64, 40}, {2.0f, 1.0f, 4.0f}, 30.0f, 2.0f},
        {"shadows, gains 0.5 and 2", {800, 700, 0, 90}, {0.5f, 1.0f, 2.0f}, 30.0f, 2.0f},
        {"deep shadows, gains 4 and 2", {120, 110, 32, 20}, {4.0f, 1.0f, 2.0f}, 30.0f, 2.0f},
    };
    for (const auto& c : exact) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SymmetryDifference(c, 134, 98), 0);
    }
    const SymmetryCase rounded = {"shadows, gains 2.1 and 1.45", {500, 450, 64, 40}, {2.1f, 1.0f, 1.45f}, 30.0f, 2.0f};
    EXPECT_LE(SymmetryDifference(rounded, 134, 98), 1);
}

// A scene of one colour (per-channel levels over black) comes out as those
// levels times the gains; a smooth ramp of one hue as the ramp's colour at
// each pixel. The passes truncate twice (the green pass to whole codes of the
// mosaic, the red/blue pass after the gains), which allows 2 codes. A code
// that the green pass loses is a code times the green gain in the output,
// and red and blue are interpolated as ratios to green, so it becomes
// (colour / green) times as many codes of a channel brighter than green:
// the bound is 2 codes times the larger of those factors.
struct FieldCase {
    const char* name;
    int black;
    float gains[3];
    // Channel c's scene level (over black) at output pixel (x, y); whole codes.
    std::function<int(int c, int x, int y)> level;
};

TEST(DemosaicSymmetry, ColouredFlatFieldsAndRampsKeepTheirColour) {
    auto flat = [](int r, int g, int b) {
        return [=](int c, int, int) { return c == 0 ? r : (c == 1 ? g : b); };
    };
    // Ramps of one hue: each channel its own multiple of one intensity.
    auto ramp = [](int r, int g, int b, int base, int sx, int sy) {
        return [=](int c, int x, int y) { return (c == 0 ? r : (c == 1 ? g : b)) * (base + sx * x + sy * y); };
    };
    const FieldCase cases[] = {
        {"orange", 256, {2.1f, 1.0f, 1.45f}, flat(3000, 5200, 900)},
        {"teal", 0, {1.8f, 1.0f, 2.4f}, flat(400, 6000, 5000)},
        {"dark red, compensated", 64, {2.0f, 1.0f, 1.5f}, flat(300, 120, 60)},
        {"magenta, green gain 1.2", 128, {1.6f, 1.2f, 1.9f}, flat(9000, 2500, 8000)},
        {"bright, near clipping", 512, {1.0f, 1.0f, 1.0f}, flat(64000, 40000, 20000)},
        {"ramp along x", 256, {2.1f, 1.0f, 1.45f}, ramp(2, 4, 3, 500, 9, 0)},
        {"ramp along y", 256, {2.1f, 1.0f, 1.45f}, ramp(3, 4, 1, 700, 0, 11)},
        {"diagonal ramp", 100, {1.7f, 1.0f, 2.2f}, ramp(2, 4, 3, 400, 6, 5)},
    };
    const int w = 70, h = 66;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.mBlackLevel = c.black;
        s.mReadNoise = 5.0f;
        s.mShotNoise = 1.0f;
        for (int k = 0; k < 3; ++k) s.mWhiteBalance[k] = c.gains[k];
        auto out = DemosaicBoth(s, w, h, [&](int x, int y) { return c.black + c.level(SiteColour(x, y), x, y); });
        int failures = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double green = double(c.level(1, x, y)) * c.gains[1];
                for (int k = 0; k < 3; ++k) {
                    const double expected = std::min(65535.0, double(c.level(k, x, y)) * c.gains[k]);
                    const double bound = 2.0 * std::max(1.0, c.gains[1] * std::max(1.0, expected / green));
                    const double got = out.At<uint16_t>(x, y, k);
                    if (std::fabs(got - expected) > bound && ++failures <= 3)
                        ADD_FAILURE() << x << "," << y << " channel " << k << ": " << got << " for " << expected;
                }
            }
        EXPECT_EQ(failures, 0);
    }
}

}  // namespace
