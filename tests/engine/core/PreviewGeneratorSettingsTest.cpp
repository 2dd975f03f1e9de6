// A run's settings from the engine front object: the sensor's values and the
// neutral style values, a style laid over them, the 3-D colour table baked
// once per sensor, style and colour space into the colour-table cache, the
// source region and scale from the geometry, and validation (refusals,
// polynomial units, lens curves from the compiled-in lens profiles).
// The arena is the smallest the layout allows (148 MiB + 1 MiB).
#include "engine/core/PreviewGenerator.h"

#include "engine/core/ImgOpResampling.h"
#include "engine/core/LensProfileData.h"
#include "engine/core/LensProfileJson.h"
#include "engine/foundation/Settings.h"
#include "engine/ops/color/ColorTransformFast.h"
#include "engine/sensor/RawImageRep.h"
#include "engine/styles/StyleManager.h"
#include "support/SensorProfileWriter.h"
#include "support/StdoutCapture.h"
#include "support/TagMapBuilder.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Nv::IC;
using ostrel_test::SensorProfileWriter;
using ostrel_test::StdoutCapture;
using ostrel_test::TagMapBuilder;

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kArenaSize = 149 * kMiB;
constexpr uint32_t kProfile25 = 0xBCCB27B4;  // colour-profile id of sensor type 25
constexpr uint32_t kProfile29 = 0x7E10D32E;  // of sensor type 29 (monochrome)
constexpr size_t kTableOffset = 28;          // a one-entry keyed list: 8 header bytes, 20 entry bytes

// A 2 x 2 x 2 sensor table: black first, white last, and muted colours
// (inside every output gamut) between them.
std::vector<uint8_t> TestProfile(uint32_t key) {
    std::vector<uint8_t> bytes = SensorProfileWriter(2, 1).Entry(key, 1, 1, 1).Bytes();
    uint16_t* nodes = reinterpret_cast<uint16_t*>(bytes.data() + kTableOffset);
    for (int n = 0; n < 8; ++n) {
        const bool end = n == 0 || n == 7;
        nodes[3 * n] = uint16_t(end ? n / 7 * 65535 : 9000 * n);
        nodes[3 * n + 1] = uint16_t(end ? n / 7 * 65535 : 8000 * n);
        nodes[3 * n + 2] = uint16_t(end ? n / 7 * 65535 : 7000 * n);
    }
    return bytes;
}

std::string StyleText(const std::string& entries) {
    return "<?xml version=\"1.0\"?><SL Engine=\"1100\">" + entries + "</SL>";
}
std::string Entry(const std::string& key, const std::string& value) {
    return "\t<E K=\"" + key + "\" V=\"" + value + "\" />";
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// APEX aperture value of an f-number: f = 2^(v / 2).
float Apex(double fNumber) { return float(2.0 * std::log2(fNumber)); }

class PreviewGeneratorSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sArena.reset(new unsigned char[kArenaSize]); }
    static void TearDownTestSuite() { sArena.reset(); }

    void SetUp() override {
        StdoutCapture quiet;
        mGen = std::make_unique<CPreviewGenerator>(sArena.get(), kArenaSize);
        ASSERT_TRUE(mGen->AddSensorProfile(mProfile.data(), mProfile.size()));
    }

    // Makes the capture of tags current (sensor type 25 unless the tags say
    // otherwise).
    void Source(TagMapBuilder& tags) {
        StdoutCapture quiet;
        const unsigned ids[2] = {1, 2};
        ASSERT_TRUE(mGen->SetSrc(ids, tags.Map()));
    }

    static std::unique_ptr<unsigned char[]> sArena;
    const std::vector<uint8_t> mProfile = TestProfile(kProfile25);
    std::unique_ptr<CPreviewGenerator> mGen;
    TagMapBuilder mTags;
};
std::unique_ptr<unsigned char[]> PreviewGeneratorSettingsTest::sArena;

}  // namespace

// --- values from the sensor ----------------------------------------------------------

TEST_F(PreviewGeneratorSettingsTest, SensorFillsItsValues) {
    mTags.Value(259, 25)
        .Geometry(64, 48, 0, 0, 64, 48)
        .Floats(263, {2.0f, 1.0f, 1.5f})
        .Floats(262, {1.5f, -0.25f, -0.25f, -0.125f, 1.25f, -0.125f, 0.0f, -0.5f, 1.5f})
        .Value(524, 2)
        .Float(800, 0.0004f)   // floor: sqrt(0.0004) x 65535 = 1310.7
        .Float(801, 0.0002f)   // photon: 0.0002 x 65535 = 13.107
        .Value(541, 1024);
    Source(mTags);

    Settings s;
    mGen->SetSettingsFromSrc(s);
    EXPECT_EQ(s.mWhiteBalance[0], 2.0f);
    EXPECT_EQ(s.mWhiteBalance[1], 1.0f);
    EXPECT_EQ(s.mWhiteBalance[2], 1.5f);
    EXPECT_EQ(s.mColorMatrix, (std::vector<float>{1.5f, -0.25f, -0.25f, -0.125f, 1.25f, -0.125f, 0.0f, -0.5f, 1.5f}));
    EXPECT_NEAR(s.mSensorGain, 2.13f, 1e-5);  // software gain 2 x the sensor's 1.065
    EXPECT_FALSE(s.mMonochrome);
    EXPECT_NEAR(s.mReadNoise, 1310.7f, 0.01f);
    EXPECT_NEAR(s.mShotNoise, 13.107f, 0.001f);
    EXPECT_EQ(s.mBlackLevel, 1024);
}

TEST_F(PreviewGeneratorSettingsTest, NoiseModelFromHardwareGainWithoutNoiseTags) {
    struct Case {
        int gainTag;  // -1: absent
        float slope;
    };
    const Case cases[] = {
        {-1, 1.0f}, {0, 1.0f}, {2, 4.0f}, {3, 8.0f},
        // Codes past the largest 32-bit shift stay at 2^30 instead of
        // overflowing.
        {30, 1073741824.0f}, {31, 1073741824.0f}, {200, 1073741824.0f},
    };
    for (const Case& c : cases) {
        TagMapBuilder tags;
        tags.Value(259, 25).Geometry(64, 48, 0, 0, 64, 48).Float(800, 0.0004f);  // floor alone is no model
        if (c.gainTag >= 0) tags.Value(523, uint32_t(c.gainTag));
        Source(tags);
        Settings s;
        s.mBlackLevel = 77;
        mGen->SetSettingsFromSrc(s);
        EXPECT_EQ(s.mShotNoise, c.slope) << c.gainTag;
        EXPECT_EQ(s.mReadNoise, 5.0f * c.slope) << c.gainTag;
        EXPECT_EQ(s.mBlackLevel, 77) << "no clamp offset keeps the level";
    }
}

TEST_F(PreviewGeneratorSettingsTest, MonochromeSensorKeepsItsOwnMatrix) {
    const std::vector<uint8_t> profile = TestProfile(kProfile29);
    ASSERT_TRUE(mGen->AddSensorProfile(profile.data(), profile.size()));
    mTags.Value(259, 29).Geometry(64, 48, 0, 0, 64, 48).Floats(262, {2, 0, 0, 0, 2, 0, 0, 0, 2});
    Source(mTags);
    Settings s;
    mGen->SetSettingsFromSrc(s);
    EXPECT_TRUE(s.mMonochrome);
    EXPECT_EQ(s.mColorMatrix, mGen->GetRawImageRep()->GetMatrix());  // the sensor's own, not the tag's
    EXPECT_NE(s.mColorMatrix, (std::vector<float>{2, 0, 0, 0, 2, 0, 0, 0, 2}));
}

TEST_F(PreviewGeneratorSettingsTest, StyleValuesStartNeutral) {
    mTags.Value(259, 25).Geometry(64, 48, 0, 0, 64, 48);
    Source(mTags);
    Settings s;
    s.mSharpenAmount = 0.0f;
    s.mSharpenRadius = 1.7f;
    s.mLumaNoiseReduction = s.mColorNoiseReduction = 0.4f;
    s.mStyleTransformId = 99;
    s.mExposure = s.mContrast = s.mBrightness = s.mSaturation = 7;
    s.mShadowColor[1] = s.mMidtoneColor[2] = s.mHighlightColor[0] = 0.5f;
    s.mClarity = s.mShadowRecovery = s.mHighlightRecovery = 0.3f;
    s.mMidtone[3] = s.mShadow[0] = s.mTargetShadow[2] = 0.2f;
    s.mHighlight[1] = s.mTargetHighlight[3] = 0.8f;
    s.mFilmCurve = {{0, 0}, {0.5, 0.6}, {1, 1}};
    s.mRedCurve = s.mGreenCurve = s.mBlueCurve = s.mLumaCurve = s.mRgbCurve = {{0, 0}, {1, 1}};
    s.mOutputColorSpace = 1;

    mGen->SetSettingsFromSrc(s);
    EXPECT_EQ(s.mSharpenAmount, 2.0f);
    EXPECT_EQ(s.mLumaNoiseReduction, 0.0f);
    EXPECT_EQ(s.mColorNoiseReduction, 0.0f);
    EXPECT_EQ(s.mStyleTransformId, 0u);
    for (int v : {s.mExposure, s.mContrast, s.mBrightness, s.mSaturation}) EXPECT_EQ(v, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.mShadowColor[i], 1.0f);
        EXPECT_EQ(s.mMidtoneColor[i], 1.0f);
        EXPECT_EQ(s.mHighlightColor[i], 1.0f);
    }
    EXPECT_EQ(s.mClarity, 0.0f);
    EXPECT_EQ(s.mShadowRecovery, 0.0f);
    EXPECT_EQ(s.mHighlightRecovery, 0.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.mMidtone[i], 0.0f);
        EXPECT_EQ(s.mShadow[i], 0.0f);
        EXPECT_EQ(s.mHighlight[i], 1.0f);
        EXPECT_EQ(s.mTargetShadow[i], 0.0f);
        EXPECT_EQ(s.mTargetHighlight[i], 1.0f);
    }
    for (const auto* curve : {&s.mRedCurve, &s.mGreenCurve, &s.mBlueCurve, &s.mLumaCurve, &s.mRgbCurve})
        EXPECT_TRUE(curve->empty());
    // Not style-driven: kept.
    EXPECT_EQ(s.mFilmCurve.size(), 3u);
    EXPECT_EQ(s.mSharpenRadius, 1.7f);
    EXPECT_EQ(s.mOutputColorSpace, 1);
}

TEST(PreviewGeneratorSettingsNoSource, SensorValuesNeedACurrentCapture) {
    CPreviewGenerator gen;
    Settings s;
    s.mSharpenAmount = 0.5f;
    s.mWhiteBalance[0] = 3.0f;
    gen.SetSettingsFromSrc(s);
    EXPECT_EQ(s.mSharpenAmount, 0.5f);
    EXPECT_EQ(s.mWhiteBalance[0], 3.0f);

    // A style request then has no sensor table to bake from.
    StdoutCapture capture;
    gen.SetSettingsFromStyle(s, 0);
    const std::string out = capture.Finish();
    EXPECT_EQ(Count(out, "No Color transform associated with sensor \n"), 1) << out;
    EXPECT_EQ(s.mColorTable.mData, nullptr);
    EXPECT_EQ(s.mColorTable.mByteSize, 0u);
}

// --- style and colour table ------------------------------------------------------------

TEST_F(PreviewGeneratorSettingsTest, StyleValuesAreApplied) {
    const std::string text = StyleText(Entry("Name", "Test") + Entry("Contrast", "12") + Entry("Clarity", "0.5") +
                                       Entry("GradationCurveY", "0,0;0.5,0.7;1,1"));
    const uint32_t id = mGen->GetStyleIdFromData(text);
    mTags.Value(259, 25).Geometry(64, 48, 0, 0, 64, 48);
    Source(mTags);

    Settings s;
    s.mFilmCurve = {{0, 0}, {1, 1}};
    {
        StdoutCapture quiet;
        mGen->SetSettingsFromStyle(s, id);
    }
    EXPECT_EQ(s.mContrast, 12);
    EXPECT_EQ(s.mClarity, 0.5f);
    EXPECT_EQ(s.mSharpenAmount, 2.0f);
    // Tables: film curve 14 bits, the curves 11 bits; curves without points
    // stay disabled.
    ASSERT_TRUE(s.mFilmCurveTable.enabled);
    EXPECT_EQ(s.mFilmCurveTable.table.size(), 16384u);
    ASSERT_TRUE(s.mLumaCurveTable.enabled);
    ASSERT_EQ(s.mLumaCurveTable.table.size(), 2048u);
    EXPECT_NEAR(s.mLumaCurveTable.table[1024], 0.7f, 1e-3f);  // x = 1024 x 32 / 65535, just past 0.5
    EXPECT_EQ(s.mLumaCurveTable.table[0], 0.0f);
    for (const DiscreteSpline* t : {&s.mRedCurveTable, &s.mGreenCurveTable, &s.mBlueCurveTable, &s.mRgbCurveTable})
        EXPECT_FALSE(t->enabled);
}

TEST_F(PreviewGeneratorSettingsTest, UnknownStyleIsReportedAndTheSensorTableStillBaked) {
    mTags.Value(259, 25).Geometry(64, 48, 0, 0, 64, 48);
    Source(mTags);
    Settings s;
    StdoutCapture capture;
    mGen->SetSettingsFromStyle(s, 5);
    const std::string out = capture.Finish();
    EXPECT_EQ(Count(out, "Style id 5 does not exist\n"), 1) << out;
    EXPECT_EQ(s.mStyleTransformId, 0u);
    EXPECT_NE(s.mColorTable.mData, nullptr);
}

TEST_F(PreviewGeneratorSettingsTest, DefaultStyleBakesTheSensorTableIntoTheOutputSpace) {
    mTags.Value(259, 25).Geometry(64, 48, 0, 0, 64, 48);
    Source(mTags);
    const uint16_t* sensor = reinterpret_cast<const uint16_t*>(mProfile.data() + kTableOffset);

    for (int32_t space : {0, 1}) {
        Settings s;
        s.mOutputColorSpace = space;
        StdoutCapture capture;
        mGen->SetSettingsFromStyle(s, 0);
        const std::string out = capture.Finish();
        EXPECT_EQ(Count(out, "SetSettingsFromStyle LUT baking : "), 1) << out;
        EXPECT_EQ(Count(out, "SetSettingsFromStyle : "), 2) << out;

        const ColorProfileLUT& t = s.mColorTable;
        ASSERT_NE(t.mData, nullptr);
        EXPECT_EQ(t.mByteSize, 48u);
        EXPECT_EQ(t.mMaxA, 1u);
        EXPECT_EQ(t.mMaxB, 1u);
        EXPECT_EQ(t.mMaxC, 1u);
        // The baked table lives in the colour-table cache, not in the profile.
        const auto* at = reinterpret_cast<const unsigned char*>(t.mData);
        EXPECT_GE(at, sArena.get());
        EXPECT_LT(at, sArena.get() + 8 * kMiB);
        // Black and white are black and white in every space; the other
        // nodes are re-encoded from ProPhoto.
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(t.mData[c], 0) << space;
            EXPECT_NEAR(t.mData[21 + c], 65535, 2) << space;
        }
        std::vector<uint16_t> expected(sensor, sensor + 24);
        ASSERT_TRUE(NvColorTransformFast::RGB_to_RGB(RGB2RGB_ProPhotoRGB, RGB2RGB_ColorSpace(space),
                                                     NvColorTransformFast::RGB2RGB_IntentGamutMapped,
                                                     expected.data(), expected.data(), 8));
        EXPECT_EQ(std::vector<uint16_t>(t.mData, t.mData + 24), expected) << space;
        EXPECT_NE(std::vector<uint16_t>(t.mData, t.mData + 24), std::vector<uint16_t>(sensor, sensor + 24));
    }
}

TEST_F(PreviewGeneratorSettingsTest, ColorTableIsBakedOncePerSensorStyleAndSpace) {
    mTags.Value(259, 25).Geometry(64, 48, 0, 0, 64, 48);
    Source(mTags);
    uint32_t bw = 0;
    for (uint32_t id : mGen->GetStyleManager().GetStyleIDs())
        if (mGen->GetStyleManager().GetStyle(id).GetName() == "B&W Neutral") bw = id;
    ASSERT_NE(bw, 0u);

    struct Case {
        uint32_t style;
        int32_t space;
        bool bakes;
    };
    const Case cases[] = {
        {0, 0, true}, {0, 0, false},   // second request takes the cached table
        {0, 1, true}, {bw, 0, true},   // another space, another style: new keys
        {bw, 0, false}, {0, 1, false}, {0, 0, false},
    };
    std::map<std::pair<uint32_t, int32_t>, const uint16_t*> tables;
    for (const Case& c : cases) {
        Settings s;
        s.mOutputColorSpace = c.space;
        StdoutCapture capture;
        mGen->SetSettingsFromStyle(s, c.style);
        const std::string out = capture.Finish();
        EXPECT_EQ(Count(out, "LUT baking"), c.bakes ? 1 : 0) << c.style << " " << c.space << out;
        ASSERT_NE(s.mColorTable.mData, nullptr);
        const auto key = std::make_pair(c.style, c.space);
        if (tables.count(key)) {
            EXPECT_EQ(tables[key], s.mColorTable.mData);
        }
        tables[key] = s.mColorTable.mData;
        EXPECT_EQ(s.mStyleTransformId != 0, c.style != 0);
    }
    EXPECT_EQ(tables.size(), 3u);
    EXPECT_NE(tables[std::make_pair(0u, 0)], tables[std::make_pair(0u, 1)]);
    EXPECT_NE(tables[std::make_pair(0u, 0)], tables[std::make_pair(bw, 0)]);

    // The black-and-white style's table renders every node grey.
    Settings s;
    {
        StdoutCapture quiet;
        mGen->SetSettingsFromStyle(s, bw);
    }
    const uint16_t* n = s.mColorTable.mData;
    for (int node = 0; node < 8; ++node) {
        EXPECT_NEAR(n[3 * node], n[3 * node + 1], 2) << node;
        EXPECT_NEAR(n[3 * node], n[3 * node + 2], 2) << node;
    }
    EXPECT_EQ(n[0], 0);
    EXPECT_NEAR(n[21], 65535, 2);
}

TEST_F(PreviewGeneratorSettingsTest, ReplacedProfileOfAnotherShapeIsBakedAgain) {
    mTags.Value(259, 25).Geometry(64, 48, 0, 0, 64, 48);
    Source(mTags);
    Settings s;
    {
        StdoutCapture quiet;
        mGen->SetSettingsFromStyle(s, 0);
    }
    // The same key, now with a 3 x 3 x 3 table: the cached 2 x 2 x 2 bake
    // must not be handed out with the new description.
    const std::vector<uint8_t> bigger = SensorProfileWriter(2, 1).Entry(kProfile25, 2, 2, 2).Bytes();
    ASSERT_TRUE(mGen->AddSensorProfile(bigger.data(), bigger.size()));
    StdoutCapture capture;
    mGen->SetSettingsFromStyle(s, 0);
    EXPECT_EQ(Count(capture.Finish(), "LUT baking"), 1);
    EXPECT_EQ(s.mColorTable.mByteSize, 27u * 6u);
    EXPECT_EQ(s.mColorTable.mMaxA, 2u);
}

TEST_F(PreviewGeneratorSettingsTest, UnknownOutputSpaceGetsNoTable) {
    mTags.Value(259, 25).Geometry(64, 48, 0, 0, 64, 48);
    Source(mTags);
    Settings s;
    s.mOutputColorSpace = 9;
    StdoutCapture capture;
    mGen->SetSettingsFromStyle(s, 0);
    const std::string out = capture.Finish();
    EXPECT_EQ(Count(out, "output colour space 9 unknown"), 1) << out;
    EXPECT_EQ(Count(out, "LUT baking"), 0);
    EXPECT_EQ(s.mColorTable.mData, nullptr);
}

TEST(PreviewGeneratorSettingsNoArena, NoColorTableWithoutCacheMemory) {
    // Without a processing arena the colour-table cache has no block: the
    // bake must not write anywhere.
    CPreviewGenerator gen;
    const std::vector<uint8_t> profile = TestProfile(kProfile25);
    ASSERT_TRUE(gen.AddSensorProfile(profile.data(), profile.size()));
    TagMapBuilder tags;
    tags.Value(259, 25).Geometry(64, 48, 0, 0, 64, 48);
    const unsigned ids[2] = {1, 2};
    ASSERT_TRUE(gen.SetSrc(ids, tags.Map()));
    Settings s;
    StdoutCapture capture;
    gen.SetSettingsFromStyle(s, 0);
    const std::string out = capture.Finish();
    EXPECT_EQ(Count(out, "no room for the colour table"), 1) << out;
    EXPECT_EQ(Count(out, "LUT baking"), 0);
    EXPECT_EQ(s.mColorTable.mData, nullptr);
    EXPECT_EQ(s.mColorTable.mByteSize, 0u);
}

// --- pyramid --------------------------------------------------------------------------

TEST(PreviewGeneratorSettingsPyramid, NeededForClarityOrRecoveries) {
    struct Case {
        float clarity, shadow, highlight;
        bool need;
    };
    const Case cases[] = {
        {0, 0, 0, false},          {0.001f, 0, 0, false},  {0.0011f, 0, 0, true}, {-0.0011f, 0, 0, true},
        {-0.001f, 0, 0, false},    {0, 0.0011f, 0, true},  {0, 0, 0.0011f, true}, {0, -5, -5, false},
        {0, 0.001f, 0.001f, false},
    };
    CPreviewGenerator gen;
    for (const Case& c : cases) {
        Settings s;
        s.mClarity = c.clarity;
        s.mShadowRecovery = c.shadow;
        s.mHighlightRecovery = c.highlight;
        EXPECT_EQ(gen.NeedPyramidCache(&s), c.need) << c.clarity << " " << c.shadow << " " << c.highlight;
    }
    EXPECT_FALSE(gen.NeedPyramidCache(nullptr));
}

// --- geometry -----------------------------------------------------------------------

namespace {

Settings GeometrySettings(float scale, SRegion crop) {
    Settings s;
    s.mGeometry.mRawWidth = 4000.0f;
    s.mGeometry.mRawHeight = 3000.0f;
    s.mGeometry.mCrop = crop;
    s.mGeometry.mOutputScale = scale;
    return s;
}

}  // namespace

TEST(PreviewGeneratorSettingsGeometry, ProxyScalesStartOnWholeDecimationBlocks) {
    // `needed` is the region the resampling reads for the crop (checked
    // below against the resampling itself); `want` the region after the
    // proxy's alignment: top down to a multiple of 2 x decimation factor,
    // left down to even, (extent - 1) down to even plus 2 (plus 4 for an odd
    // crop extent), never past the 4000 x 3000 sensor.
    struct Case {
        float scale;
        SRegion crop, needed, want;
    };
    const Case cases[] = {
        // factor 2: top to a multiple of 4
        {0.25f, {101, 203, 801, 401}, {101, 203, 802, 402}, {100, 202, 804, 404}},
        {0.25f, {100, 200, 800, 400}, {100, 200, 801, 401}, {100, 200, 802, 402}},
        {0.25f, {0, 0, 4000, 3000}, {0, 0, 4000, 3000}, {0, 0, 4000, 3000}},
        // factor 1 at one half: top to even
        {0.5f, {3, 5, 999, 777}, {3, 5, 1000, 778}, {2, 4, 1002, 780}},
        // factor 4: top to a multiple of 8
        {0.125f, {13, 13, 800, 400}, {13, 13, 801, 401}, {8, 12, 802, 402}},
    };
    for (const Case& c : cases) {
        Settings s = GeometrySettings(c.scale, c.crop);
        CPreviewGenerator gen;
        gen.SettingsToSettings(s);
        EXPECT_EQ(s.mScale, c.scale);

        Settings reference = GeometrySettings(c.scale, c.crop);
        CResampler resampler;
        resampler.SetResamplerSettings(reference.mGeometry);
        SRegion crop = reference.mGeometry.mCrop, needed;
        CImgOpResampling(&resampler, &reference).CalcSrcROI(&needed, &crop);
        EXPECT_EQ(needed, c.needed) << c.scale << " " << c.crop.top;

        EXPECT_EQ(s.mSourceRegion, c.want) << c.scale << " " << c.crop.top;
    }
}

TEST(PreviewGeneratorSettingsGeometry, OddCropAtTheSensorEdgeStaysOnTheSensor) {
    // The rule would make the width 3998 + 4 = 4002 on a 4000-pixel sensor.
    Settings s = GeometrySettings(0.25f, {0, 0, 3999, 2999});
    CPreviewGenerator gen;
    gen.SettingsToSettings(s);
    EXPECT_EQ(s.mSourceRegion, (SRegion{0, 0, 4000, 3000}));
}

TEST(PreviewGeneratorSettingsGeometry, FullScaleTakesTheResamplingRegionAsItIs) {
    Settings s = GeometrySettings(1.0f, {100, 200, 800, 400});
    CPreviewGenerator gen;
    gen.SettingsToSettings(s);
    EXPECT_EQ(s.mScale, 1.0f);
    // The crop widened by the interpolation margin of 2.7 pixels, outward.
    const SRegion& r = s.mSourceRegion;
    EXPECT_EQ(r.top, 97);
    EXPECT_EQ(r.left, 197);
    EXPECT_GE(r.left + r.width, 1003);
    EXPECT_LE(r.left + r.width, 1004);
    EXPECT_GE(r.top + r.height, 503);
    EXPECT_LE(r.top + r.height, 504);
}

TEST(PreviewGeneratorSettingsGeometry, RawSizesBeyondAnySensorSaturateAndEndQuickly) {
    // A 128 x 104 crop needs the same source region whatever raw size lies
    // around it: at one quarter {0, 0, 129, 105} aligned to whole decimation
    // blocks, at full scale the crop widened by 2.7 outward. Raw sizes
    // beyond the int range must neither wrap the region to nothing nor make
    // the geometry model walk a billion positions.
    struct Case {
        float width, height, scale;
        SRegion want;
    };
    const Case cases[] = {
        {1073741920.0f, 1040.0f, 0.25f, {0, 0, 130, 106}},
        {4294967295.0f, 1040.0f, 0.25f, {0, 0, 130, 106}},
        {128.0f, 3.0e9f, 0.25f, {0, 0, 128, 106}},  // the alignment stops at the 128 columns
        {4294967295.0f, 4294967295.0f, 1.0f, {-3, -3, 135, 111}},
        {4000.0f, 3000.0f, 0.25f, {0, 0, 130, 106}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.scale);
        Settings s = GeometrySettings(c.scale, {0, 0, 128, 104});
        s.mGeometry.mRawWidth = c.width;
        s.mGeometry.mRawHeight = c.height;
        CPreviewGenerator gen;
        const auto start = std::chrono::steady_clock::now();
        gen.SettingsToSettings(s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 1.0);
        EXPECT_EQ(s.mSourceRegion, c.want);
    }
}

TEST(PreviewGeneratorSettingsGeometry, CacheBuildingRunIsLeftAlone) {
    Settings s = GeometrySettings(0.25f, {101, 203, 801, 401});
    s.mCacheBuildingRun = true;
    s.mScale = 0.7f;
    s.mSourceRegion = {1, 2, 3, 4};
    CPreviewGenerator gen;
    gen.SettingsToSettings(s);
    EXPECT_EQ(s.mScale, 0.7f);
    EXPECT_EQ(s.mSourceRegion, (SRegion{1, 2, 3, 4}));
}

TEST(PreviewGeneratorSettingsGeometry, CanvasSizeClampsTheCropInPlace) {
    struct Case {
        float rotation, width, height;
    };
    const Case cases[] = {{0.0f, 4000.0f, 3000.0f}, {90.0f, 3000.0f, 4000.0f}, {180.0f, 4000.0f, 3000.0f}};
    CPreviewGenerator gen;
    for (const Case& c : cases) {
        Geometry g = GeometrySettings(1.0f, {0, 0, 9000, 9000}).mGeometry;
        g.mRotation = c.rotation;
        const std::pair<float, float> size = gen.CanvasSize(g);
        EXPECT_NEAR(size.first, c.width, 1e-3) << c.rotation;
        EXPECT_NEAR(size.second, c.height, 1e-3) << c.rotation;
        EXPECT_EQ(g.mCrop.width, int32_t(c.width)) << c.rotation;
        EXPECT_EQ(g.mCrop.height, int32_t(c.height)) << c.rotation;
    }
}

// --- validation ---------------------------------------------------------------------

TEST(PreviewGeneratorSettingsValidate, RefusesScaleOrRegionThatCannotBeProcessed) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scale;
        int32_t width, height;
        bool ok;
    };
    const Case cases[] = {
        {1.0f, 10, 10, true}, {0.01f, 1, 1, true}, {0.0f, 10, 10, false}, {-1.0f, 10, 10, false},
        {nan, 10, 10, false}, {inf, 10, 10, false}, {1.0f, 0, 10, false}, {1.0f, 10, 0, false},
        {1.0f, -4, 10, false},
    };
    CPreviewGenerator gen;
    for (const Case& c : cases) {
        Settings s;
        s.mScale = c.scale;
        s.mSourceRegion = {0, 0, c.width, c.height};
        s.mPolynomialNormalized = true;  // no sensor: nothing to divide by, and no polynomial asked for
        s.mPolynomialCoefficients = {3, 3, 3, 3, 3, 3};
        StdoutCapture capture;
        EXPECT_EQ(gen.ValidateSettings(&s), c.ok) << c.scale << " " << c.width << "x" << c.height;
        EXPECT_EQ(capture.Finish().empty(), c.ok);
        EXPECT_EQ(s.mPolynomialCoefficients, (std::vector<float>{3, 3, 3, 3, 3, 3}));
    }
    StdoutCapture capture;
    EXPECT_FALSE(gen.ValidateSettings(nullptr));
    EXPECT_EQ(capture.Finish(), "ValidateSettings: no settings\n");
}

TEST_F(PreviewGeneratorSettingsTest, NormalisedPolynomialInPixelsOnce) {
    mTags.Value(259, 25).Geometry(1000, 800, 0, 0, 1000, 800);
    Source(mTags);
    Settings s;
    s.mSourceRegion = {0, 0, 1000, 800};
    s.mPolynomial = true;
    s.mPolynomialNormalized = true;
    s.mPolynomialCoefficients = {1, 1, 1, 1, 1, 1};
    const std::vector<float> want = {0.000001f, 0.001f, 1.0f, 0.000001f, 0.001f, 1.0f};
    ASSERT_TRUE(mGen->ValidateSettings(&s));
    EXPECT_EQ(s.mPolynomialCoefficients, want);
    EXPECT_FALSE(s.mPolynomialNormalized);
    // A second validation of the same settings leaves the pixel units.
    ASSERT_TRUE(mGen->ValidateSettings(&s));
    EXPECT_EQ(s.mPolynomialCoefficients, want);

    // Plain coefficients are not touched.
    Settings plain;
    plain.mPolynomial = true;
    plain.mPolynomialCoefficients = {1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(mGen->ValidateSettings(&plain));
    EXPECT_EQ(plain.mPolynomialCoefficients, (std::vector<float>{1, 1, 1, 1, 1, 1}));
}

TEST(PreviewGeneratorSettingsValidate, NormalisedPolynomialThatCannotBeConvertedIsRefused) {
    // Without an active width (no capture) or with fewer than six
    // coefficients the polynomial would run in the wrong units.
    struct Case {
        std::vector<float> coefficients;
    };
    const Case cases[] = {{{1, 1, 1, 1, 1, 1}}, {{1, 1, 1, 1}}};
    CPreviewGenerator gen;
    for (const Case& c : cases) {
        Settings s;
        s.mPolynomial = true;
        s.mPolynomialNormalized = true;
        s.mPolynomialCoefficients = c.coefficients;
        StdoutCapture capture;
        EXPECT_FALSE(gen.ValidateSettings(&s));
        EXPECT_EQ(capture.Finish(),
                  "ValidateSettings: normalised polynomial needs six coefficients and an active width\n");
        EXPECT_EQ(s.mPolynomialCoefficients, c.coefficients);
    }
}

// --- lens curves from the compiled-in lens profiles ----------------------------------

namespace {

constexpr float kPitch = 0.0078125f;  // 2^-7: profile lengths divide exactly

void ExpectPoints(const std::vector<Point2D>& got, const std::vector<Point2D>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << what << " " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-6) << what << " " << i;
    }
}

}  // namespace

class PreviewGeneratorSettingsLensTest : public PreviewGeneratorSettingsTest {
protected:
    void SetUp() override {
        PreviewGeneratorSettingsTest::SetUp();
        Nv::OstrelC::LoadLensProfiles(gLensProfiles, [this](const CLensProfile& p) { mGen->AddLensProfile(p); });
        ASSERT_GT(mGen->GetLensDatabase().GetProfileCount(), 0u);
    }

    // A capture with lens make 3, the given model and f-number and the test
    // pitch (a pitch <= 0 leaves the tag out), validated with both
    // corrections asked for.
    Settings Validate(uint32_t model, double fNumber, float pitch) {
        TagMapBuilder tags;
        tags.Value(259, 25).Geometry(64, 48, 0, 0, 64, 48).Value(1334, 3).Value(1335, model).Float(1025, Apex(fNumber));
        if (pitch > 0.0f) tags.Float(559, pitch);
        Source(tags);
        Settings s;
        s.mSourceRegion = {0, 0, 64, 48};
        s.mLightFalloff = true;
        s.mChromaticAberration = true;
        s.mLightFalloffCurve = s.mRedShiftCurve = s.mBlueShiftCurve = {{1, 1}};  // left from an earlier run
        EXPECT_TRUE(mGen->ValidateSettings(&s));
        return s;
    }
};

TEST_F(PreviewGeneratorSettingsLensTest, CurvesOfTheNearestApertureInPixels) {
    // LS 80mm f/2.8 II (3, 108) at f/8: its f/8 curves, lengths / 2^-7.
    const Settings s = Validate(108, 8.0, kPitch);
    ASSERT_TRUE(s.mLightFalloff);
    ExpectPoints(s.mLightFalloffCurve,
                 {{0, 0}, {0, 0}, {1024, -0.0144}, {2048, -0.0611}, {3072, -0.1504}, {3840, -0.2557}, {4352, -0.3494}},
                 "falloff f/8");
    ASSERT_TRUE(s.mChromaticAberration);
    ExpectPoints(s.mRedShiftCurve, {{0, 0}, {1536, 0.01088}, {3072, 0.047488}, {4224, 0.10752}}, "red f/8");
    ExpectPoints(s.mBlueShiftCurve, {{0, 0}, {1536, -0.000768}, {3072, -0.019968}, {4224, -0.0576}}, "blue f/8");

    // f/3.2 is nearest the f/2.8 curves.
    const Settings wide = Validate(108, 3.2, kPitch);
    ASSERT_TRUE(wide.mLightFalloff);
    ExpectPoints(wide.mLightFalloffCurve,
                 {{0, 0}, {0, 0}, {1024, -0.066}, {2048, -0.2799}, {3072, -0.6895}, {3840, -1.1721}, {4352, -1.6015}},
                 "falloff f/2.8");
    ASSERT_TRUE(wide.mChromaticAberration);
    ExpectPoints(wide.mRedShiftCurve, {{0, 0}, {1536, 0.013952}, {3072, 0.061056}, {4224, 0.13824}}, "red f/2.8");
}

TEST_F(PreviewGeneratorSettingsLensTest, CorrectionsThatCannotBeDerivedAreSwitchedOff) {
    struct Case {
        const char* what;
        uint32_t model;
        float pitch;
    };
    const Case cases[] = {
        {"lens not in the database", 999, kPitch},
        {"no pixel pitch", 108, 0.0f},
    };
    for (const Case& c : cases) {
        const Settings s = Validate(c.model, 8.0, c.pitch);
        EXPECT_FALSE(s.mLightFalloff) << c.what;
        EXPECT_FALSE(s.mChromaticAberration) << c.what;
        EXPECT_TRUE(s.mLightFalloffCurve.empty()) << c.what;
        EXPECT_TRUE(s.mRedShiftCurve.empty()) << c.what;
        EXPECT_TRUE(s.mBlueShiftCurve.empty()) << c.what;
    }
}

TEST_F(PreviewGeneratorSettingsLensTest, CorrectionsNotAskedForAreLeftAlone) {
    TagMapBuilder tags;
    tags.Value(259, 25).Geometry(64, 48, 0, 0, 64, 48).Value(1334, 3).Value(1335, 108).Float(559, kPitch);
    Source(tags);
    Settings s;
    s.mSourceRegion = {0, 0, 64, 48};
    s.mLightFalloff = false;
    s.mChromaticAberration = false;
    s.mLightFalloffCurve = {{1, 1}};
    ASSERT_TRUE(mGen->ValidateSettings(&s));
    EXPECT_FALSE(s.mLightFalloff);
    EXPECT_FALSE(s.mChromaticAberration);
    EXPECT_EQ(s.mLightFalloffCurve.size(), 1u);
}
