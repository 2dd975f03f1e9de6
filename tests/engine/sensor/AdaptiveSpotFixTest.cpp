// Adaptive-spot correction on synthetic Bayer frames: a round dip near a
// listed spot is found and filled in, a field without a dip is left alone,
// spots near the bitmap's edges never make the repair reach outside it, and
// the lens and aperture rules give the hand-worked values.
#include "engine/sensor/AdaptiveSpotFix.h"

#include "engine/sensor/CalibrationData.h"
#include "engine/sensor/RawImageRepFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Nv::IC::AdaptiveSpotFix;
using Nv::IC::NvBitmapImageRep;
using Nv::IC::SAdaptiveSpotLens;

// Brightness of the four Bayer positions relative to the first.
constexpr double kPhaseGain[4] = {1.0, 1.6, 1.55, 0.8};
double PhaseGain(int x, int y) { return kPhaseGain[(y & 1) * 2 + (x & 1)]; }

// A spot of value 20 << 8: disc radius R1 = 14, neighbours at gl = 20, so
// the repair reaches gl + 2 R1 + 2 = 50 pixels from its centre.
constexpr uint16_t kSpotValue = 20 << 8;
constexpr int kR1 = 14;
constexpr int kReach = 50;

// A frame in a bitmap of exactly its own size (1024 pixels = 2048 bytes per
// row, so rows carry no padding): a sensor-like textured field (Bayer
// phases, a slow pattern and fixed pseudo-random noise), optionally with a
// round dip of a given depth and radius.
struct SpotFrame {
    static constexpr int kSize = 1024;
    std::vector<uint16_t> pixels;
    NvBitmapImageRep rep;

    enum Field { kTextured, kFlat, kBayerGradient };

    explicit SpotFrame(Field field = kTextured) {
        pixels.assign(size_t(kSize) * kSize, 0);
        rep.init(reinterpret_cast<unsigned char*>(pixels.data()), kSize, kSize, 0, 0, kSize, kSize, 0, 0, kSize,
                 kSize, 16, 1, false, false, 0, 0, 0, 0);
        uint32_t state = 12345;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                double noise = 0.0;
                for (int k = 0; k < 4; ++k) {
                    state = state * 1664525u + 1013904223u;
                    noise += double(state >> 8) / double(1 << 24) - 0.5;
                }
                double v = 6000.0;
                if (field == kTextured)
                    v = 6000.0 * PhaseGain(x, y) + 100.0 * noise + 30.0 * std::sin(x * 0.05) * std::cos(y * 0.03);
                else if (field == kBayerGradient)
                    v = (4000.0 + 3.0 * x + 2.0 * y) * PhaseGain(x, y);
                At(x, y) = uint16_t(v);
            }
        }
    }

    uint16_t& At(int x, int y) { return pixels[size_t(y) * kSize + x]; }

    void AddDip(int cx, int cy, double depth = 0.08, double radius = 9.0) {
        for (int y = std::max(cy - 10, 0); y <= std::min(cy + 10, kSize - 1); ++y)
            for (int x = std::max(cx - 10, 0); x <= std::min(cx + 10, kSize - 1); ++x)
                if (std::hypot(x - cx, y - cy) < radius) At(x, y) = uint16_t(At(x, y) * (1.0 - depth));
    }

    // Phase-normalised mean inside radius 9 minus that of the ring 12 .. 20.
    double DiscGap(int cx, int cy) {
        double in = 0, out = 0;
        int nIn = 0, nOut = 0;
        for (int y = cy - 20; y <= cy + 20; ++y) {
            for (int x = cx - 20; x <= cx + 20; ++x) {
                const double r = std::hypot(x - cx, y - cy), v = At(x, y) / PhaseGain(x, y);
                if (r < 9) {
                    in += v;
                    ++nIn;
                } else if (r >= 12 && r < 20) {
                    out += v;
                    ++nOut;
                }
            }
        }
        return in / nIn - out / nOut;
    }
};

SDefect Spot(int x, int y, uint16_t value = kSpotValue) {
    SDefect s;
    s.m_X = uint16_t(x);
    s.m_Y = uint16_t(y);
    s.m_Value = value;
    return s;
}

SAdaptiveSpotLens Lens(double fNumber, const char* name = "unknown") {
    SAdaptiveSpotLens lens;
    lens.fNumber = fNumber;
    lens.lensName = name;
    return lens;
}

// The pixels that differ between two frames, and their bounding box.
struct Changes {
    int count = 0;
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
    int CentreX() const { return (minX + maxX) / 2; }
    int CentreY() const { return (minY + maxY) / 2; }
};

Changes Diff(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    Changes c;
    for (int y = 0; y < SpotFrame::kSize; ++y) {
        for (int x = 0; x < SpotFrame::kSize; ++x) {
            const size_t i = size_t(y) * SpotFrame::kSize + x;
            if (a[i] == b[i]) continue;
            ++c.count;
            c.minX = std::min(c.minX, x);
            c.maxX = std::max(c.maxX, x);
            c.minY = std::min(c.minY, y);
            c.maxY = std::max(c.maxY, y);
        }
    }
    return c;
}

// ------------------------------------------------------------ the repair --

struct DipCase {
    const char* name;
    int spotX, spotY;  // listed spot
    int dipDx, dipDy;  // dip centre relative to the spot
};

class DipRepair : public ::testing::TestWithParam<DipCase> {};

// The dip lies a few pixels off the listed place, in every direction from
// the frame centre: the search finds it, the repair moves there and fills
// the disc in so that it nearly matches its surroundings.
TEST_P(DipRepair, FoundAndFilledIn) {
    const DipCase& c = GetParam();
    SpotFrame frame;
    const int dipX = c.spotX + c.dipDx, dipY = c.spotY + c.dipDy;
    frame.AddDip(dipX, dipY);
    const std::vector<uint16_t> before = frame.pixels;
    const double gapBefore = frame.DiscGap(dipX, dipY);
    ASSERT_LT(gapBefore, -400.0);  // the 8 % dip is plainly there

    const SDefect spot = Spot(c.spotX, c.spotY);
    AdaptiveSpotFix(&frame.rep, &spot, 1, Lens(8.0));

    const Changes ch = Diff(before, frame.pixels);
    ASSERT_GT(ch.count, 0) << "spot not accepted";
    // The repaired disc sits on the dip, closer to it than the listed place.
    EXPECT_LE(std::abs(ch.CentreX() - dipX), 4);
    EXPECT_LE(std::abs(ch.CentreY() - dipY), 4);
    EXPECT_LT(std::hypot(ch.CentreX() - dipX, ch.CentreY() - dipY), std::hypot(c.dipDx, c.dipDy) / 2);
    // Only the disc of radius R1 changes.
    EXPECT_LE(ch.maxX - ch.minX, 2 * kR1);
    EXPECT_LE(ch.maxY - ch.minY, 2 * kR1);
    // The disc is much closer to its surroundings than before.
    EXPECT_LT(std::abs(frame.DiscGap(dipX, dipY)), 0.4 * std::abs(gapBefore));
}

INSTANTIATE_TEST_SUITE_P(Directions, DipRepair,
                         ::testing::Values(DipCase{"UpperRight", 700, 300, 8, -4},
                                           DipCase{"LowerLeft", 300, 700, 8, -4},
                                           DipCase{"UpperLeft", 300, 300, -8, 4},
                                           DipCase{"LowerRight", 700, 700, 0, 8},
                                           DipCase{"Above", 512, 200, 6, 6},
                                           DipCase{"Left", 200, 512, -8, -4},
                                           DipCase{"NearLeftEdge", 64, 500, 8, -4},
                                           DipCase{"NearBottomEdge", 500, 940, 8, -4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a dip nothing is dark enough where the spot is listed: the frame
// stays as it was, whether flat, a smooth gradient or textured.
TEST(AdaptiveSpotFix, FieldWithoutDipIsLeftAlone) {
    for (SpotFrame::Field field : {SpotFrame::kFlat, SpotFrame::kBayerGradient, SpotFrame::kTextured}) {
        SpotFrame frame(field);
        const std::vector<uint16_t> before = frame.pixels;
        const SDefect spots[] = {Spot(700, 300), Spot(300, 700), Spot(512, 512), Spot(100, 900)};
        AdaptiveSpotFix(&frame.rep, spots, 4, Lens(8.0));
        EXPECT_EQ(Diff(before, frame.pixels).count, 0) << "field " << field;
    }
}

// Dips close to every edge and corner of the bitmap: whatever the search
// decides, nothing is written within the repair's reach of an edge (a
// repair there would read outside the bitmap), and the bitmap is allocated
// to its exact size so that the sanitizer builds catch any stray access.
TEST(AdaptiveSpotFix, SpotsNearEveryEdgeStayInsideTheBitmap) {
    const int n = SpotFrame::kSize;
    const int near[] = {2, 20, 36, 44, 52, 60};
    int repaired = 0, skipped = 0;
    for (int d : near) {
        const int far = n - 1 - d;
        const int places[8][2] = {{d, n / 2}, {far, n / 2}, {n / 2, d}, {n / 2, far},
                                  {d, d},     {far, d},     {d, far},   {far, far}};
        for (const auto& p : places) {
            SpotFrame frame;
            frame.AddDip(p[0], p[1]);
            const std::vector<uint16_t> before = frame.pixels;
            const SDefect spot = Spot(std::max(0, p[0] - 4), std::max(0, p[1] - 2));
            AdaptiveSpotFix(&frame.rep, &spot, 1, Lens(8.0));
            const Changes ch = Diff(before, frame.pixels);
            if (ch.count == 0) {
                ++skipped;
                continue;
            }
            ++repaired;
            const int margin = kReach - kR1;  // nearest a written pixel may be to an edge
            EXPECT_GE(ch.minX, margin) << "dip at " << p[0] << ", " << p[1];
            EXPECT_GE(ch.minY, margin) << "dip at " << p[0] << ", " << p[1];
            EXPECT_LE(ch.maxX, n - 1 - margin) << "dip at " << p[0] << ", " << p[1];
            EXPECT_LE(ch.maxY, n - 1 - margin) << "dip at " << p[0] << ", " << p[1];
        }
    }
    // Both outcomes occur: dips far enough in are still repaired.
    EXPECT_GT(repaired, 0);
    EXPECT_GT(skipped, 0);
}

// Spots listed outside the frame, and the largest spot size (whose repair
// reaches 464 pixels) around the frame, leave the frame alone.
TEST(AdaptiveSpotFix, SpotsOutsideOrTooLargeForTheFrameAreSkipped) {
    SpotFrame frame;
    frame.AddDip(300, 300);
    const std::vector<uint16_t> before = frame.pixels;
    const SDefect spots[] = {Spot(65535, 65535), Spot(2000, 10), Spot(10, 60000), Spot(300, 300, 0xFFFF),
                             Spot(0, 0, 0xFFFF)};
    AdaptiveSpotFix(&frame.rep, spots, 5, Lens(8.0));
    EXPECT_EQ(Diff(before, frame.pixels).count, 0);
}

// A frame lying inside a larger bitmap: spot coordinates are frame
// coordinates. The same pixels seen as a 1000 x 1000 frame at bitmap
// (24, 24) with a 976 x 976 active area have their active centre at the
// same bitmap place, so the spot listed 24 pixels further up and left gives
// the same repair, bit for bit.
TEST(AdaptiveSpotFix, FrameAndActiveOffsetsAreHonoured) {
    SpotFrame reference;
    reference.AddDip(608, 404);
    const std::vector<uint16_t> before = reference.pixels;
    const SDefect spot = Spot(600, 400);
    AdaptiveSpotFix(&reference.rep, &spot, 1, Lens(8.0));
    ASSERT_GT(Diff(before, reference.pixels).count, 0);

    SpotFrame frame;
    frame.AddDip(608, 404);
    NvBitmapImageRep inner;
    inner.init(reinterpret_cast<unsigned char*>(frame.pixels.data()), 1000, 1000, 0, 0, 976, 976, 0, 0, 976, 976,
               16, 1, false, false, 2048, 0, 24, 24);
    ASSERT_EQ(inner.GetFrameOffsetLeft(), 24u);
    ASSERT_EQ(inner.GetFrameOffsetTop(), 24u);
    ASSERT_EQ(inner.GetPixelsWide(), 1024u);
    const SDefect shifted = Spot(600 - 24, 400 - 24);
    AdaptiveSpotFix(&inner, &shifted, 1, Lens(8.0));
    EXPECT_EQ(frame.pixels, reference.pixels);
}

// Values below 256 are read as value << 8.
TEST(AdaptiveSpotFix, SmallValueIsReadAsHighByte) {
    SpotFrame a, b;
    a.AddDip(708, 296);
    b.AddDip(708, 296);
    const std::vector<uint16_t> before = a.pixels;
    const SDefect small = Spot(700, 300, 0x14), full = Spot(700, 300, 0x1400);
    AdaptiveSpotFix(&a.rep, &small, 1, Lens(8.0));
    AdaptiveSpotFix(&b.rep, &full, 1, Lens(8.0));
    EXPECT_GT(Diff(before, a.pixels).count, 0);
    EXPECT_EQ(a.pixels, b.pixels);
}

// Only the first 100 listed spots are used.
TEST(AdaptiveSpotFix, OnlyTheFirstHundredSpotsAreUsed) {
    SpotFrame frame;
    frame.AddDip(708, 296);
    const std::vector<uint16_t> before = frame.pixels;
    std::vector<SDefect> spots(100, Spot(300, 700));  // nothing there
    spots.push_back(Spot(700, 300));                  // the dip, 101st
    AdaptiveSpotFix(&frame.rep, spots.data(), int(spots.size()), Lens(8.0));
    EXPECT_EQ(Diff(before, frame.pixels).count, 0);
    spots.erase(spots.begin());  // now the 100th
    AdaptiveSpotFix(&frame.rep, spots.data(), int(spots.size()), Lens(8.0));
    EXPECT_GT(Diff(before, frame.pixels).count, 0);
}

// Below f/0.6 the aperture index is 0: the blend is that of index 13, and
// other apertures blend differently.
TEST(AdaptiveSpotFix, ApertureBelowPointSixBlendsLikeThirteen) {
    auto repaired = [](double fNumber) {
        SpotFrame frame;
        frame.AddDip(708, 296);
        const SDefect spot = Spot(700, 300);
        AdaptiveSpotFix(&frame.rep, &spot, 1, Lens(fNumber));
        return frame.pixels;
    };
    const std::vector<uint16_t> f05 = repaired(0.5), f13 = repaired(13.0), f4 = repaired(4.0);
    EXPECT_EQ(f05, f13);
    EXPECT_NE(f05, f4);
}

// ------------------------------------------------------------ lens rules --

TEST(AdaptiveSpotFix, ApertureIndex) {
    const struct {
        double f;
        int n;
    } cases[] = {{0.5, 0}, {0.59, 0}, {0.6, 1}, {1.0, 1}, {2.8, 3}, {5.6, 6},
                 {12.6, 13}, {12.5, 12}, {22.0, 13}, {-3.0, 0}, {std::nan(""), 0}};
    for (const auto& c : cases) EXPECT_EQ(Nv::IC::AdaptiveSpotApertureIndex(c.f), c.n) << c.f;
}

TEST(AdaptiveSpotFix, LensCoefficient) {
    const struct {
        const char* name;
        double focal;
        float k;
    } cases[] = {
        {"Ostrel LS 55mm f/2.8", 0, 1.15f},     // a whole entry
        {"Ostrel LS 110", 0, -0.9f},            // a prefix of an entry
        {"Ostrel LS 15", 0, -1.5f},
        {"Ost", 0, -1.8f},                      // a prefix of all: the first entry
        {"Ostrel LS 55mm f/2.8 II", 0, 0.0f},   // longer than the entry
        {"Ostrel LS 24mm f/3.5", 0, 0.0f},      // a lens of the line without a coefficient
        {"unknown", 80, 0.0f},                  // long names never look at the focal length
        {"", 35, 3.5f},                         // short names select by focal length
        {"ab", 79.95, 0.9f},
        {"", 120, -2.35f},
        {"", 150, -3.6f},
        {"", 300, -3.6f},
        {"", 210, -2.5f},
        {"", 75, -0.7f},                        // 0.5 * (-1.4 - 0)
        {"", 100, -1.6666666f},                 // 0.5 * (-1.4 - 25 * 5.8 / 75)
        {"", 74.8, 0.0f},
        {"", 0, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Nv::IC::AdaptiveSpotLensCoefficient(c.name, c.focal), c.k, 1e-5) << c.name << " " << c.focal;
}

// ------------------------------------------------- the calibration step --

// The step reads the spot list of the calibration record and the lens facts
// of the representation; without spots (or without a record) nothing
// happens.
TEST(AdaptiveSpotFix, CalibrationStepUsesRecordAndRepresentation) {
    Nv::IC::TagMap tags;
    tags[259] = Nv::IC::CTag{Nv::IC::kTagKindValue, 27, nullptr};
    float apertureValue = 6.0f;  // f = 2^(6 / 2) = 8
    uint32_t bits;
    std::memcpy(&bits, &apertureValue, 4);
    tags[1025] = Nv::IC::CTag{Nv::IC::kTagKindValue, bits, nullptr};
    auto rep = Nv::IC::CRawImageRepFactory(tags);
    ASSERT_TRUE(rep);

    CCalibrationData calibration;
    SpotFrame frame;
    frame.AddDip(708, 296);
    const std::vector<uint16_t> before = frame.pixels;
    AdaptiveSpotFix(&frame.rep, &calibration, rep.get());
    AdaptiveSpotFix(&frame.rep, static_cast<const CCalibrationData*>(nullptr), rep.get());
    AdaptiveSpotFix(&frame.rep, &calibration, nullptr);
    EXPECT_EQ(frame.pixels, before);

    calibration.m_AdaptiveSpots.push_back(Spot(700, 300));
    calibration.m_AdaptiveSpotCount = 1;
    AdaptiveSpotFix(&frame.rep, &calibration, rep.get());

    SpotFrame reference;
    reference.AddDip(708, 296);
    const SDefect spot = Spot(700, 300);
    AdaptiveSpotFix(&reference.rep, &spot, 1, Lens(8.0));
    EXPECT_GT(Diff(before, reference.pixels).count, 0);
    EXPECT_EQ(frame.pixels, reference.pixels);
}

}  // namespace
