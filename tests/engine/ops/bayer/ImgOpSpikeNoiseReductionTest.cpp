// Spike noise reduction: hot and cold samples of every Bayer position in a
// flat field (worked from the noise model a = 5, b = 1: sigma(1000) = entry
// 1000 / 256 = 3 = trunc(sqrt(3 x 256 + 25)) = 28), pairs and triples of
// them, flat fields untouched, the noise table's limits, independence of
// the tile and band boundaries, and the padding contract: sources carry
// exactly the 16 samples of padding and destinations none, so a read or
// write beyond them fails under AddressSanitizer.
#include "engine/ops/bayer/ImgOpSpikeNoiseReduction.h"

#include "engine/foundation/ICPPTestImage.h"
#include "engine/foundation/Settings.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Nv::IC;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

constexpr int kPad = CImgOpSpikeNoiseReduction::kPadding;

struct Sample {
    int x, y;
    uint16_t v;
};

// A flat Bayer field with the operation's padding, filtered into a
// destination without any.
struct Field {
    Field(int w, int h, uint16_t level)
        : source(w, h, ePixelFormat_Bayer16, Margins::All(kPad)), destination(w, h, ePixelFormat_Bayer16) {
        source.FillWhole<uint16_t>([level] { return level; });
        destination.FillWhole<uint16_t>([] { return uint16_t(0xBEEF); });
    }
    void Set(const std::vector<Sample>& samples) {
        for (const Sample& s : samples) source.At<uint16_t>(s.x, s.y) = s.v;
    }
    void Filter(CImgOpSpikeNoiseReduction& op, Settings& settings) {
        op.SetParameters(&settings);
        SRegion region{};
        ProcessParameters parameters(&settings, &region, {}, nullptr, 0);
        op.Run_tiled(*source.get(), *destination.get(), &parameters);
        for (CImageBuffer* slot : parameters.mScratchImages) EXPECT_EQ(slot, nullptr);
    }
    uint16_t Out(int x, int y) { return destination.At<uint16_t>(x, y); }
    TestImage source, destination;
};

struct Case {
    const char* name;
    std::vector<Sample> spikes;    // in a field of 1000
    std::vector<Sample> expected;  // every other sample stays 1000
};

// Positions in the mosaic: (even x, even y) 00, (odd, even) 01, (even, odd)
// 10, (odd, odd) 11; neighbours of one position plane lie two samples apart.
const Case kCases[] = {
    {"HotRed", {{20, 20, 60000}}, {{20, 20, 1028}}},
    {"ColdRed", {{20, 20, 0}}, {{20, 20, 972}}},
    {"HotBlue", {{21, 21, 60000}}, {{21, 21, 1028}}},
    {"ColdBlue", {{21, 21, 0}}, {{21, 21, 972}}},
    // A pair survives the 3 x 3 pass (each is the other's neighbour
    // maximum); the third largest of the 5 x 5 window is 1000, so the
    // second pass takes both to 1000 + sigma(1000).
    {"HotRedPair", {{20, 20, 60000}, {22, 20, 60000}}, {{20, 20, 1028}, {22, 20, 1028}}},
    {"HotBluePairDiagonal", {{21, 21, 60000}, {23, 23, 60000}}, {{21, 21, 1028}, {23, 23, 1028}}},
    {"ColdRedPair", {{20, 20, 0}, {20, 22, 0}}, {{20, 20, 972}, {20, 22, 972}}},
    // Three in a row are a feature, not a spike: the third largest is one
    // of them.
    {"HotRedTriple",
     {{18, 20, 60000}, {20, 20, 60000}, {22, 20, 60000}},
     {{18, 20, 60000}, {20, 20, 60000}, {22, 20, 60000}}},
    // Greens: the per-quad maximum is filtered and caps both greens; the
    // per-quad minimum lifts both, so a cold green's partner stays.
    {"HotGreenOfRedRows", {{21, 20, 60000}}, {{21, 20, 1028}}},
    {"ColdGreenOfRedRows", {{21, 20, 0}}, {{21, 20, 972}}},
    {"HotGreenOfBlueRows", {{20, 21, 60000}}, {{20, 21, 1028}}},
    {"ColdGreenOfBlueRows", {{20, 21, 0}}, {{20, 21, 972}}},
    {"HotGreensOfOneQuad", {{21, 20, 60000}, {20, 21, 60000}}, {{21, 20, 1028}, {20, 21, 1028}}},
    {"HotGreenPair", {{21, 20, 60000}, {23, 20, 60000}}, {{21, 20, 1028}, {23, 20, 1028}}},
    // A small step inside the noise band stays.
    {"WithinNoise", {{20, 20, 1020}, {21, 21, 980}}, {{20, 20, 1020}, {21, 21, 980}}},
    // At the first and last samples of the tile (the padding holds 1000).
    {"HotCorners", {{0, 0, 60000}, {39, 39, 60000}}, {{0, 0, 1028}, {39, 39, 1028}}},
};

class SpikeCases : public ::testing::TestWithParam<Case> {};

TEST_P(SpikeCases, FlatFieldOf1000) {
    const Case& c = GetParam();
    Field field(40, 40, 1000);
    field.Set(c.spikes);
    Settings settings;  // black 0, read noise 5, slope 1
    CImgOpSpikeNoiseReduction op;
    field.Filter(op, settings);
    std::vector<uint16_t> expected(40 * 40, 1000);
    for (const Sample& s : c.expected) expected[size_t(s.y) * 40 + size_t(s.x)] = s.v;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(field.Out(x, y), expected[size_t(y) * 40 + size_t(x)]) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Spikes, SpikeCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Flat planes pass both passes unchanged, also at the ends of the range and
// with a different level per position.
TEST(SpikeNoiseReduction, FlatPlanesAreUntouched) {
    for (const uint16_t level : {uint16_t(0), uint16_t(1000), uint16_t(65535)}) {
        Field field(36, 30, level);
        Settings settings;
        CImgOpSpikeNoiseReduction op;
        field.Filter(op, settings);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 36; ++x) ASSERT_EQ(field.Out(x, y), level) << level << " at " << x << "," << y;
    }
    Field bayer(36, 30, 0);
    const uint16_t levels[2][2] = {{500, 9000}, {9000, 30000}};
    for (int y = -kPad; y < 30 + kPad; ++y)
        for (int x = -kPad; x < 36 + kPad; ++x) bayer.source.At<uint16_t>(x, y) = levels[y & 1][x & 1];
    Settings settings;
    CImgOpSpikeNoiseReduction op;
    bayer.Filter(op, settings);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 36; ++x) ASSERT_EQ(bayer.Out(x, y), levels[y & 1][x & 1]) << x << "," << y;
}

// Below the black level the noise is the read noise alone (entry 0, 5):
// in a field of 100 under a black level of 200 a hot sample leaves as 105
// and a cold one as 95.
TEST(SpikeNoiseReduction, BelowTheBlackLevelTheFirstEntryCounts) {
    Field field(24, 24, 100);
    field.Set({{10, 10, 60000}, {13, 13, 0}});
    Settings settings;
    settings.mBlackLevel = 200;
    CImgOpSpikeNoiseReduction op;
    field.Filter(op, settings);
    EXPECT_EQ(field.Out(10, 10), 105);
    EXPECT_EQ(field.Out(13, 13), 95);
    EXPECT_EQ(field.Out(11, 10), 100);
}

struct TableCase {
    const char* name;
    float readNoise, slope;
    int32_t black;
    uint16_t entry0, entry3, entry255;
    uint32_t probe;       // a sample value
    uint16_t probeSigma;  // its noise level
};

// entry i = trunc(sqrt(256 i b + a^2)), a at most 2048.
const TableCase kTables[] = {
    {"Defaults", 5.0f, 1.0f, 0, 5, 28, 255, 1000, 28},  // sqrt(65305) = 255.5
    {"ReadNoiseCapped", 3000.0f, 1.0f, 0, 2048, 2048, 2063, 0, 2048},  // sqrt(4259584) = 2063.9
    {"ReadNoiseAtCap", 2048.0f, 1.0f, 0, 2048, 2048, 2063, 0, 2048},
    {"SteepSlope", 0.0f, 100.0f, 0, 0, 277, 2554, 65535, 2554},  // sqrt(76800) = 277.1, sqrt(6528000) = 2554.99
    {"NegativeSlopeGivesNoTolerance", 5.0f, -1.0f, 0, 5, 0, 0, 65535, 0},
    {"BelowBlackEntryZero", 5.0f, 1.0f, 4000, 5, 28, 255, 3999, 5},
    {"AboveBlack", 5.0f, 1.0f, 4000, 5, 28, 255, 4000 + 3 * 256, 28},
    // A negative black level reaches past the table's end: the last entry.
    {"NegativeBlackStopsAtTheLastEntry", 5.0f, 1.0f, -70000, 5, 28, 255, 0, 255},
};

class NoiseTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(NoiseTable, Entries) {
    const TableCase& c = GetParam();
    Settings settings;
    settings.mReadNoise = c.readNoise;
    settings.mShotNoise = c.slope;
    settings.mBlackLevel = c.black;
    CImgOpSpikeNoiseReduction op;
    op.SetParameters(&settings);
    EXPECT_EQ(op.m_NoiseTable[0], c.entry0);
    EXPECT_EQ(op.m_NoiseTable[3], c.entry3);
    EXPECT_EQ(op.m_NoiseTable[255], c.entry255);
    EXPECT_EQ(op.Sigma(c.probe), c.probeSigma);
    EXPECT_LE(op.m_ReadNoise, 2048.0f);
}

INSTANTIATE_TEST_SUITE_P(Tables, NoiseTable, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

// A read noise above 2048 filters exactly as 2048: a spike of 3000 in a field
// of 1000 stays (1000 + 2048 is above it), a spike of 4000 is cut to 3048.
TEST(SpikeNoiseReduction, ReadNoiseAbove2048ActsAs2048) {
    std::vector<uint16_t> results[2];
    for (int k = 0; k < 2; ++k) {
        Field field(24, 24, 1000);
        field.Set({{6, 6, 3000}, {15, 15, 4000}});
        Settings settings;
        settings.mReadNoise = k == 0 ? 2048.0f : 100000.0f;
        settings.mShotNoise = 0.0f;
        CImgOpSpikeNoiseReduction op;
        field.Filter(op, settings);
        EXPECT_EQ(field.Out(6, 6), 3000);
        EXPECT_EQ(field.Out(15, 15), 3048);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) results[k].push_back(field.Out(x, y));
    }
    EXPECT_EQ(results[0], results[1]);
}

// The rank filters against a plain sort of each 5 x 5 window, on planes with
// many equal values (duplicates count).
TEST(SpikeNoiseReduction, ThirdLargestAndSmallestOfTheWindow) {
    const int w = 300, h = 7;
    TestImage plane(w, h, ePixelFormat_Gray16, Margins::All(2));
    std::mt19937 rng(5);
    plane.FillWhole<uint16_t>([&] { return uint16_t(rng() % 7 * 10000); });
    TestImage largest(w, h, ePixelFormat_Gray16), smallest(w, h, ePixelFormat_Gray16);
    CImgOpSpikeNoiseReduction::ClampTo3rdLargest(*plane.get(), *largest.get());
    CImgOpSpikeNoiseReduction::ClampTo3rdSmallest(*plane.get(), *smallest.get());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::vector<uint16_t> window;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) window.push_back(plane.At<uint16_t>(x + dx, y + dy));
            std::sort(window.begin(), window.end());
            ASSERT_EQ(largest.At<uint16_t>(x, y), window[22]) << x << "," << y;
            ASSERT_EQ(smallest.At<uint16_t>(x, y), window[2]) << x << "," << y;
        }
}

struct BlendCase {
    const char* name;
    int32_t black;
    uint16_t p, limit;
    uint16_t afterGEQ, afterLEQ;
};

// k = 2896; sigma from the defaults (entry 0: 5, entry 3: 28). GEQ acts
// where 1024 (p - black) > 2896 (L - black), LEQ where 2896 (p - black) <
// 1024 (L - black).
const BlendCase kBlends[] = {
    {"InsideBoth", 0, 1028, 1000, 1028, 1028},
    {"HotCapped", 0, 3000, 1000, 1028, 3000},
    {"ColdLifted", 0, 300, 1000, 300, 972},
    {"BlackShiftsTheRatio", 900, 1200, 1000, 1005, 1200},      // 307200 > 289600; sigma(1000) = entry 0
    {"NegativeBlack", -70000, 3000, 1000, 3000, 3000},         // neither test holds
    {"BlackAboveEverySample", 100000, 0, 65535, 0, 65530},     // LEQ: -289600000 < -35292160
    {"HugeBlack", 2000000000, 3000, 1000, 1005, 3000},         // both tests hold; GEQ caps
};

class ReplaceBlend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(ReplaceBlend, AgainstTheLimit) {
    const BlendCase& c = GetParam();
    Settings settings;
    settings.mBlackLevel = c.black;
    CImgOpSpikeNoiseReduction op;
    op.SetParameters(&settings);
    TestImage plane(1, 1, ePixelFormat_Gray16), limit(1, 1, ePixelFormat_Gray16);
    limit.At<uint16_t>(0, 0) = c.limit;
    plane.At<uint16_t>(0, 0) = c.p;
    op.ReplaceBlendGEQ(*plane.get(), *limit.get(), 2896);
    EXPECT_EQ(plane.At<uint16_t>(0, 0), c.afterGEQ);
    plane.At<uint16_t>(0, 0) = c.p;
    op.ReplaceBlendLEQ(*plane.get(), *limit.get(), 2896);
    EXPECT_EQ(plane.At<uint16_t>(0, 0), c.afterLEQ);
}

INSTANTIATE_TEST_SUITE_P(Limits, ReplaceBlend, ::testing::ValuesIn(kBlends),
                         [](const auto& info) { return std::string(info.param.name); });

// Tiles of another size, bands that start elsewhere and the whole image as
// one tile all give the same samples: every step of both passes sees its
// complete neighbourhood, whatever the boundaries. The odd width ends in a
// tile of odd width.
class OtherTiles : public CImgOpSpikeNoiseReduction {
public:
    OtherTiles(int w, int h) : mW(w), mH(h) {}
    SRegion GetMiniTileSize() override { return SRegion{0, 0, mW, mH}; }

private:
    int mW, mH;
};

TEST(SpikeNoiseReduction, ResultDoesNotDependOnTilesOrBands) {
    const int w = 301, h = 270;
    std::mt19937 rng(11);
    std::vector<uint16_t> mosaic(size_t(w + 2 * kPad) * size_t(h + 2 * kPad));
    for (size_t i = 0; i < mosaic.size(); ++i) {
        // A textured field (each position its own level) with noise and
        // many spikes, singles and neighbours, hot and cold.
        const size_t x = i % size_t(w + 2 * kPad), y = i / size_t(w + 2 * kPad);
        int v = 3000 + 2000 * int((x & 1) + 2 * (y & 1)) + int(x * 7 % 300) + std::normal_distribution<float>(0, 40)(rng);
        const uint32_t r = rng() % 100;
        if (r < 4) v = 60000;
        else if (r < 7) v = 0;
        mosaic[i] = uint16_t(std::clamp(v, 0, 65535));
    }
    auto run = [&](CImgOpSpikeNoiseReduction& op, const std::vector<std::pair<int, int>>& bands) {
        Field field(w, h, 0);
        std::memcpy(field.source.Raw(), mosaic.data(), field.source.Bytes());
        Settings settings;
        settings.mBlackLevel = 256;
        settings.mReadNoise = 20.0f;
        settings.mShotNoise = 2.0f;
        op.SetParameters(&settings);
        SRegion region{};
        ProcessParameters parameters(&settings, &region, {}, nullptr, 0);
        CImageBuffer& src = *field.source.get();
        CImageBuffer& dst = *field.destination.get();
        for (auto [top, rows] : bands) {
            src.SetInnerRegion(kPad, kPad + top, w, rows);
            dst.SetInnerRegion(0, top, w, rows);
            op.Run_tiled(src, dst, &parameters);
        }
        std::vector<uint16_t> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.push_back(field.destination.Whole<uint16_t>(x, y));
        return out;
    };
    // The number of samples that differ from the reference, and the first.
    auto differences = [&](const std::vector<uint16_t>& out, const std::vector<uint16_t>& reference) {
        int count = 0;
        std::string first;
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != reference[i] && count++ == 0)
                first = " first at " + std::to_string(i % size_t(w)) + "," + std::to_string(i / size_t(w));
        return std::to_string(count) + first;
    };
    CImgOpSpikeNoiseReduction standard;
    const std::vector<uint16_t> reference = run(standard, {{0, h}});
    OtherTiles small(38, 22), wholeImage(0, 0);
    EXPECT_EQ(differences(run(small, {{0, h}}), reference), "0");
    EXPECT_EQ(differences(run(wholeImage, {{0, h}}), reference), "0");
    EXPECT_EQ(differences(run(standard, {{0, 136}, {136, 64}, {200, h - 200}}), reference), "0");
    EXPECT_EQ(differences(run(small, {{0, 8}, {8, h - 8}}), reference), "0");

    // The filter did act: about 7 in 100 samples are spikes.
    int changed = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        const size_t x = i % size_t(w), y = i / size_t(w);
        changed += reference[i] != mosaic[(y + kPad) * size_t(w + 2 * kPad) + x + kPad];
    }
    EXPECT_GT(changed, w * h / 20);
}

TEST(SpikeNoiseReduction, Description) {
    CImgOpSpikeNoiseReduction op;
    EXPECT_EQ(op.GetName(), "SpikeNoiseReduction");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_Bayer16);
    EXPECT_FALSE(op.OutputsInSrc());
    int h = 0, v = 0;
    op.GetPadding(h, v);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(op.GetMiniTileSize().width, 256);
    EXPECT_EQ(op.GetMiniTileSize().height, 256);
    EXPECT_EQ(op.GetSrcROI(SRegion{100, 200, 50, 60}), (SRegion{84, 184, 82, 92}));
}

// Outside Run_tiled there are no scratch images, and a source without the
// padding cannot be filtered: both are reported and leave the destination.
TEST(SpikeNoiseReduction, RefusedTilesStayAsTheyWere) {
    Settings settings;
    CImgOpSpikeNoiseReduction op;
    op.SetParameters(&settings);
    SRegion region{};
    {
        Field field(20, 20, 1000);
        ProcessParameters parameters(&settings, &region, {}, nullptr, 0);
        ostrel_test::StdoutCapture capture;
        op.Run(*field.source.get(), *field.destination.get(), &parameters);
        EXPECT_NE(capture.Finish().find("SpikeNoiseReduction"), std::string::npos);
        EXPECT_EQ(field.Out(5, 5), 0xBEEF);
    }
    {
        TestImage source(20, 20, ePixelFormat_Bayer16, Margins::All(11)), destination(20, 20, ePixelFormat_Bayer16);
        source.FillWhole<uint16_t>([] { return uint16_t(1000); });
        destination.FillWhole<uint16_t>([] { return uint16_t(0xBEEF); });
        ProcessParameters parameters(&settings, &region, {}, nullptr, 0);
        ostrel_test::StdoutCapture capture;
        op.Run_tiled(*source.get(), *destination.get(), &parameters);
        EXPECT_NE(capture.Finish().find("padding"), std::string::npos);
        EXPECT_EQ(destination.At<uint16_t>(5, 5), 0xBEEF);
        for (CImageBuffer* slot : parameters.mScratchImages) EXPECT_EQ(slot, nullptr);
    }
}

// The whole-image helpers: minimum, maximum and box mean of radius 1 of a
// field of 3 with one 12 in the middle. The box mean rounds each pass:
// (3 + 12 + 3 + 1) / 3 = 6 across, then (3 + 6 + 3 + 1) / 3 = 4 down.
TEST(SpikeNoiseReduction, FilterHelpers) {
    TestImage source(5, 5, ePixelFormat_Gray16, Margins::All(1));
    source.FillWhole<uint16_t>([] { return uint16_t(3); });
    source.At<uint16_t>(2, 2) = 12;
    auto centre = [](int x, int y) { return x >= 1 && x <= 3 && y >= 1 && y <= 3; };
    struct {
        void (*filter)(const CImageBuffer*, CImageBuffer*, int32_t);
        uint16_t inCentre;
    } helpers[] = {{&CImgOpSpikeNoiseReduction::FilterMax, 12},
                   {&CImgOpSpikeNoiseReduction::FilterMin, 3},
                   {&CImgOpSpikeNoiseReduction::FilterAvg, 4}};
    for (const auto& helper : helpers) {
        TestImage destination(5, 5, ePixelFormat_Gray16);
        helper.filter(source.get(), destination.get(), 1);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(destination.At<uint16_t>(x, y), centre(x, y) ? helper.inCentre : uint16_t(3)) << x << "," << y;
    }
}

// One position of a 4 x 4 mosaic of 1100 (black 100) against neighbour
// planes of 900 (gain 1) and 500 (gain 2): 1024 x 1000 > 1024 x 800 and
// > 2048 x 400, so each sample of that position takes the candidate; at
// quad (1, 1) the second neighbour holds 1000 and 2048 x 900 > 1024 x 1000,
// so that sample stays. Samples of the other positions never change.
TEST(SpikeNoiseReduction, ClusterUpdateReplacesSamplesStandingOutAgainstBothNeighbours) {
    Settings settings;
    settings.mBlackLevel = 100;
    CImgOpSpikeNoiseReduction op;
    op.SetParameters(&settings);
    TestImage candidate(2, 2, ePixelFormat_Gray16), first(2, 2, ePixelFormat_Gray16), second(2, 2, ePixelFormat_Gray16);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            candidate.At<uint16_t>(j, i) = uint16_t(10 * i + j + 1);
            first.At<uint16_t>(j, i) = 900;
            second.At<uint16_t>(j, i) = 500;
        }
    second.At<uint16_t>(1, 1) = 1000;
    for (int position = 0; position < 4; ++position) {
        TestImage mosaic(4, 4, ePixelFormat_Bayer16);
        mosaic.FillWhole<uint16_t>([] { return uint16_t(1100); });
        op.UpdateColorChannels_Cluster(*candidate.get(), *first.get(), *second.get(), 1024, 2048, position,
                                       *mosaic.get());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int i = y / 2, j = x / 2;
                const bool replaced = (y & 1) * 2 + (x & 1) == position && !(i == 1 && j == 1);
                EXPECT_EQ(mosaic.At<uint16_t>(x, y), replaced ? uint16_t(10 * i + j + 1) : uint16_t(1100))
                    << "position " << position << " at " << x << ", " << y;
            }
    }
}

}  // namespace
