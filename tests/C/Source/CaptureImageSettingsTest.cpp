// The preparation of an engine run: the engine tag map of a capture, the
// histogram requests and the translation of a flat recipe into the engine's
// settings, on small sensor-type-27 captures and a processing context just
// above the engine's arena minimum. Expected values are worked from the
// recipe by hand (x 50, x 100, x 255, rounding half away from zero).
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "C/Source/CaptureImageTagMap.h"
#include "C/Source/SdkError.h"
#include "CoreRunFixture.h"
#include "container/CaptureFile.h"
#include "engine/foundation/Settings.h"
#include "support/CalibrationBlockBuilder.h"

using namespace Nv::OstrelC;
using namespace core_runs;
using ostrel_test::StdoutCapture;
using ostrel_test::XrqWriter;

namespace {

// Every tag the map may take, plus some it must never take.
void AllTags(XrqWriter& w, const CaptureSpec& c)
{
    w.Scalar(523, 2).Scalar(524, 3).Float(581, 1.25f).Scalar(542, 4).Floats(559, {4.6f, 4.6f});
    w.Scalar(256, 1).Scalar(553, 5).Scalar(546, 100).Scalar(548, 90);
    w.Text(1042, "Lens", 40).Scalar(1334, 7).Scalar(1335, 8);
    w.Float(800, 0.001f).Float(801, 0.002f).Float(802, 0.003f);
    w.Words16(547, std::vector<uint16_t>(2 * c.height, 1)).Words16(549, std::vector<uint16_t>(2 * c.width, 2));
    w.Words16(543, std::vector<uint16_t>(c.height, 0)).Words16(608, std::vector<uint16_t>(c.height, 16384));
    w.Scalar(768, 9).Float(1027, 80.0f);
    w.Bytes(272, ostrel_test::CalibrationBlockBuilder().Entry(1052, ostrel_test::CalibrationBlockBuilder::Floats({0.9f, 1.1f})).Build());
}

// Opens a capture on a one-thread pool and reads its compressed data at construction. Tags can be
// called again and again: each call builds a fresh map and overwrites code and printed, so these
// fields only describe the latest call.
struct Opened {
    explicit Opened(const CaptureSpec& spec) : pool("Tags", 1), capture(PlainCapture(spec), &pool)
    {
        StdoutCapture quiet;
        loaded = capture.image->ReadCompressedImageData();
    }
    // An orientation of -2 keeps the orientation stored in the capture; OrientationModes shows 0
    // to 3 forcing it and other values falling back.
    Nv::IC::TagMap Tags(int orientation = -2)
    {
        Nv::IC::TagMap tags;
        StdoutCapture quiet;
        // Stdout is captured around the build so the tests can check the diagnostic lines it
        // prints, such as SensorType and Found calibration data.
        code = capture.image->BuildIceTagsFromCaptureFile(tags, orientation);
        printed = quiet.Finish();
        return tags;
    }
    ThreadPool pool;
    OpenedCapture capture;
    ErrorCode loaded = ErrorCode::Success;
    ErrorCode code = ErrorCode::Success;
    std::string printed;
};

// Gathers the map's keys into an ordered set, so the test can compare ids without depending on the
// map's iteration order.
std::set<uint32_t> Ids(const Nv::IC::TagMap& tags)
{
    std::set<uint32_t> ids;
    for (const auto& [id, tag] : tags) ids.insert(id);
    return ids;
}

}  // namespace

TEST(CaptureImageTagMap, HoldsExactlyTheCaptureTagsWithTheirKindsAndSizes)
{
    CaptureSpec spec;
    spec.extra = [&spec](XrqWriter& w) { AllTags(w, spec); };
    Opened o(spec);
    ASSERT_EQ(o.loaded, ErrorCode::Success);
    const Nv::IC::TagMap tags = o.Tags();
    ASSERT_EQ(o.code, ErrorCode::Success);
    // The ids AllTags does not write appear here too, so the map also takes them from the capture
    // built from the spec. The ids 543, 608, 768 and 1027 are written but must not appear.
    EXPECT_EQ(Ids(tags), (std::set<uint32_t>{256, 259, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270, 272, 523,
                                             524, 541, 542, 546, 547, 548, 549, 553, 559, 581, 800, 801, 802, 1025,
                                             1042, 1334, 1335}));
    // Byte sizes of the data tags: 2*height 16-bit words give 4*height bytes for 547, and 2*width
    // words give 4*width bytes for 549. Every tag not listed here must be a plain value.
    const std::map<uint32_t, uint32_t> blocks = {{262, 36},
                                                 {263, 12},
                                                 {1042, 40},
                                                 {547, 4 * spec.height},
                                                 {549, 4 * spec.width},
                                                 {272, o.capture.image->GetCaptureFile()->m_CalibDataSize}};
    for (const auto& [id, tag] : tags) {
        if (blocks.count(id)) {
            EXPECT_EQ(tag.m_Kind, Nv::IC::kTagKindData) << id;
            EXPECT_EQ(tag.m_Value, blocks.at(id)) << id;
            EXPECT_NE(tag.m_Data, nullptr) << id;
        } else {
            EXPECT_EQ(tag.m_Kind, Nv::IC::kTagKindValue) << id;
        }
    }
    EXPECT_EQ(tags.at(259).m_Value, 27u);
    EXPECT_EQ(tags.at(524).m_Value, 3u);
    // Float tags carry the float's bit pattern in m_Value, so bit_cast recovers the written 1.25
    // exactly.
    EXPECT_EQ(std::bit_cast<float>(tags.at(581).m_Value), 1.25f);
    EXPECT_EQ(std::bit_cast<float>(tags.at(801).m_Value), 0.002f);
    // The default mode -2 keeps the stored orientation, and a stored orientation of 1 comes out as
    // 90 degrees.
    EXPECT_EQ(tags.at(256).m_Value, 90u);  // stored orientation 1
    EXPECT_EQ(tags.at(553).m_Value, 5u);
    // The vertical table lies right behind the horizontal one.
    EXPECT_EQ(static_cast<unsigned char*>(tags.at(549).m_Data),
              static_cast<unsigned char*>(tags.at(547).m_Data) + 4 * spec.height);
    // The calibration buffer holds the block.
    EXPECT_EQ(tags.at(272).m_Data, o.capture.image->GetCalibrationBuffer());
    EXPECT_NE(o.printed.find("SensorType: 27\n"), std::string::npos);
    EXPECT_NE(o.printed.find("ImageFormat: 4\n"), std::string::npos);
    EXPECT_NE(o.printed.find("Found calibration data\n"), std::string::npos);
}

TEST(CaptureImageTagMap, ValuesTheCaptureLacksStayOut)
{
    // An all-ones pitch and NaN noise values are the reader's "absent"; 524,
    // 263 and 272 are not written at all.
    CaptureSpec spec;
    spec.extra = [](XrqWriter& w) {
        // The pitch is written as two all-ones 32-bit words, so tag 559 must be dropped rather
        // than passed on as a value.
        w.Words32(559, {0xFFFFFFFFu, 0xFFFFFFFFu});
        w.Float(800, std::numeric_limits<float>::quiet_NaN()).Float(801, std::numeric_limits<float>::quiet_NaN());
        w.Float(802, std::numeric_limits<float>::quiet_NaN());
    };
    Opened o(spec);
    Nv::IC::TagMap tags = o.Tags();
    // Tag 523 is also never written here, so it joins the unwritten 524 and 272 in the absence
    // check.
    for (uint32_t id : {559u, 800u, 801u, 802u, 524u, 523u, 272u})
        EXPECT_EQ(tags.count(id), 0u) << id;
    EXPECT_EQ(o.printed.find("Found calibration data"), std::string::npos);
}

TEST(CaptureImageTagMap, ClampEntriesFollowTheLayout)
{
    // Each case lists the ids written and the ids that must come out. A vertical of 0 means only a
    // horizontal table is expected.
    struct Case {
        std::vector<uint32_t> written;  // horizontal first
        uint32_t horizontal, vertical;
    };
    // Cases pair a written horizontal id with an optional vertical id. For example, {602, 618}
    // must yield exactly 602 and 618, and every other clamp id in the list at 150 must stay
    // absent.
    const Case cases[] = {{{547}, 547, 0},      {{602}, 602, 0},      {{547, 549}, 547, 549},
                          {{601, 600}, 601, 600}, {{602, 600}, 602, 600}, {{602, 618}, 602, 618}};
    for (const Case& c : cases) {
        CaptureSpec spec;
        spec.extra = [&](XrqWriter& w) {
            // The horizontal table holds 2*height words of 16, and the optional vertical table
            // holds 2*width words of 32. That lets the check at 158 tell the vertical table apart
            // by its first value.
            w.Words16(c.written[0], std::vector<uint16_t>(2 * spec.height, 16));
            if (c.written.size() > 1) w.Words16(c.written[1], std::vector<uint16_t>(2 * spec.width, 32));
        };
        Opened o(spec);
        const Nv::IC::TagMap tags = o.Tags();
        SCOPED_TRACE(c.horizontal);
        ASSERT_EQ(tags.count(c.horizontal), 1u);
        EXPECT_EQ(tags.at(c.horizontal).m_Value, 4 * spec.height);
        for (uint32_t id : {543u, 547u, 549u, 600u, 601u, 602u, 618u})
            if (id != c.horizontal && id != c.vertical) {
                EXPECT_EQ(tags.count(id), 0u) << id;
            }
        if (c.vertical) {
            ASSERT_EQ(tags.count(c.vertical), 1u);
            EXPECT_EQ(tags.at(c.vertical).m_Value, 4 * spec.width);
            // The vertical table's data is read as signed 16-bit values; its first word must be
            // the 32 written for it, not the 16 of the horizontal table.
            const auto* v = static_cast<const int16_t*>(tags.at(c.vertical).m_Data);
            EXPECT_EQ(v[0], 32);
        }
    }
}

TEST(CaptureImageTagMap, AnEntryTheTableDoesNotCoverIsLeftOutWithOneLine)
{
    ThreadPool pool("Tags", 1);
    CaptureSpec spec;
    OpenedCapture capture(PlainCapture(spec), &pool);
    // The table has 2*height + 2*width - 1 words. The 2*height horizontal words fit, but only
    // 2*width - 1 words remain for the vertical part, so 549 falls short by one word.
    std::vector<int16_t> table(2 * spec.height + 2 * spec.width - 1, 0);  // one value short of the vertical part
    IceTagSources sources;
    sources.clampTable = table.data();
    // clampBytes counts bytes, which is two per int16_t entry.
    sources.clampBytes = 2 * table.size();
    // Layout 4 gives the 547/549 pair, as the expectations below show.
    sources.clampLayout = 4;
    Nv::IC::TagMap tags;
    StdoutCapture out;
    // Calls BuildIceTagMap directly with hand-made sources instead of going through the capture,
    // so the clamp table can be given a length the file could not hold.
    BuildIceTagMap(*capture.image->GetCaptureFile(), sources, -2, tags);
    const std::string printed = out.Finish();
    EXPECT_EQ(tags.count(547), 1u);
    EXPECT_EQ(tags.count(549), 0u);
    EXPECT_EQ(printed, "Black clamp table 549 does not cover the frame - left out\n");
}

TEST(CaptureImageTagMap, ACalibrationBlockLargerThanTheBufferIsRefused)
{
    CaptureSpec spec;
    // This is four bytes over the buffer; the message below gives the sizes as 10485764 and
    // 10485760.
    const uint64_t size = CaptureImage::kCalibrationBufferSize + 4;
    spec.extra = [size](XrqWriter& w) { w.Bytes(272, std::vector<uint8_t>(size, 0x5A)); };
    Opened o(spec);
    const Nv::IC::TagMap tags = o.Tags();
    // An oversized block fails the whole build with ReadFailed, not just leaving 272 out, and its
    // description carries both sizes.
    EXPECT_EQ(o.code, ErrorCode::ReadFailed);
    EXPECT_EQ(tags.count(272), 0u);
    EXPECT_EQ(std::string(LatestErrorDescription()),
              "Calibration data of 10485764 bytes exceeds the calibration buffer of 10485760 bytes");
}

TEST(CaptureImageTagMap, OrientationModes)
{
    CaptureSpec spec;
    // The capture stores orientation 3, which the map reports as 180 degrees, and orientation mode
    // 6.
    spec.extra = [](XrqWriter& w) { w.Scalar(256, 3).Scalar(553, 6); };  // stored: 180 degrees, mode 6
    Opened o(spec);
    struct Case {
        int mode;
        uint32_t degrees, orientationMode;
        bool warns;
    };
    // Mode -2 keeps the stored 180 degrees and mode 6. Modes 0 to 3 force the degrees (0, 90, 270,
    // 180) and use the mode itself as the orientation mode. Mode 7 is unknown: it warns and falls
    // back to the stored values.
    const Case cases[] = {{-2, 180, 6, false}, {0, 0, 0, false},  {1, 90, 1, false},
                          {2, 270, 2, false},  {3, 180, 3, false}, {7, 180, 6, true}};
    for (const Case& c : cases) {
        const Nv::IC::TagMap tags = o.Tags(c.mode);
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(tags.at(256).m_Value, c.degrees);
        EXPECT_EQ(tags.at(553).m_Value, c.orientationMode);
        // Each Tags call replaces printed, so the warning and the Forced mode line are checked
        // against this call's output only.
        EXPECT_EQ(o.printed.find("Warning unknown orientation - falling back to auto\n") != std::string::npos,
                  c.warns);
        // The Forced mode line is expected only for modes 0 to 3; neither -2 nor the unknown 7
        // prints it.
        EXPECT_EQ(o.printed.find("Forced mode: " + std::to_string(c.mode) + "\n") != std::string::npos,
                  c.mode >= 0 && c.mode <= 3);
    }
}

// --- recipe to settings ----------------------------------------------------------

class ProcessSettingsTest : public ::testing::Test {
protected:
    // The shared context must already exist when a fixture is built, because the capture takes
    // sCore's pool and core is bound from sCore. SetUpTestSuite runs first and guarantees that.
    ProcessSettingsTest() : capture(PlainCapture(Spec()), &sCore->pool) {}

    static CaptureSpec Spec()
    {
        CaptureSpec spec;
        spec.extra = [](XrqWriter& w) {
            // Tag 263 holds the grey factors 1.5, 1.0 and 2.5, which white balance mode 1 takes
            // instead of the recipe gains. Calibration entry 1052 supplies the Kelvin pair 0.9 and
            // 1.1.
            w.Floats(263, {1.5f, 1.0f, 2.5f});
            w.Bytes(272, ostrel_test::CalibrationBlockBuilder()
                             .Entry(1052, ostrel_test::CalibrationBlockBuilder::Floats({0.9f, 1.1f}))
                             .Build());
        };
        return spec;
    }

    // Reads the compressed data and, only if that succeeds, translates the recipe. Stdout from
    // both steps goes into printed, which later checks search. Each call reads the data again, so
    // one fixture can run several times.
    ErrorCode Run(const IceProcessSetup& setup, Nv::IC::Settings& settings)
    {
        StdoutCapture out;
        ErrorCode code = capture.image->ReadCompressedImageData();
        if (code == ErrorCode::Success) code = capture.image->ProcessSettings(setup, core.Generator(), settings);
        printed = out.Finish();
        return code;
    }

    // One context for the suite: building one is the slow part of a test.
    static void SetUpTestSuite() { sCore = new CoreContext(2); }
    // Deletes the shared context and resets the pointer, so nothing outside the suite is left
    // holding a freed context.
    static void TearDownTestSuite()
    {
        delete sCore;
        sCore = nullptr;
    }
    static CoreContext* sCore;

    CoreContext& core = *sCore;
    OpenedCapture capture;
    std::string printed;
};
CoreContext* ProcessSettingsTest::sCore = nullptr;

TEST_F(ProcessSettingsTest, AdjustmentsAreScaledAndRounded)
{
    struct Case {
        const char* what;
        std::function<void(IceProcessSetup&)> set;
        std::function<void(const Nv::IC::Settings&)> check;
    };
    // Expected values follow the scales in the header. Exposure 0.5 x 50 gives 25. Saturation
    // -0.333 x 100 gives -33.3, rounded to -33. Contrast 0.25 x 50 gives 12.5, which rounds away
    // from zero to 13, and -0.25 gives -13. Shadow recovery 0.125 x 100 gives 12.5, stored as
    // 13.0.
    const Case cases[] = {
        {"exposure and saturation",
         [](IceProcessSetup& s) {
             s.exposureEnabled = s.saturationEnabled = true;
             s.exposure = 0.5f;
             s.saturation = -0.333f;
         },
         [](const Nv::IC::Settings& t) {
             EXPECT_EQ(t.mExposure, 25);
             EXPECT_EQ(t.mSaturation, -33);
         }},
        {"contrast half away from zero", [](IceProcessSetup& s) { s.contrastEnabled = true, s.contrast = 0.25f; },
         [](const Nv::IC::Settings& t) { EXPECT_EQ(t.mContrast, 13); }},
        {"negative contrast", [](IceProcessSetup& s) { s.contrastEnabled = true, s.contrast = -0.25f; },
         [](const Nv::IC::Settings& t) { EXPECT_EQ(t.mContrast, -13); }},
        {"shadow recovery", [](IceProcessSetup& s) { s.shadowRecoveryEnabled = true, s.shadowRecovery = 0.125f; },
         [](const Nv::IC::Settings& t) { EXPECT_EQ(t.mShadowRecovery, 13.0f); }},
        {"exposure beyond the int range saturates",
         [](IceProcessSetup& s) { s.exposureEnabled = true, s.exposure = 1e30f; },
         [](const Nv::IC::Settings& t) { EXPECT_EQ(t.mExposure, std::numeric_limits<int32_t>::max()); }},
        {"NaN exposure counts as 0",
         [](IceProcessSetup& s) { s.exposureEnabled = true, s.exposure = std::numeric_limits<float>::quiet_NaN(); },
         [](const Nv::IC::Settings& t) { EXPECT_EQ(t.mExposure, 0); }},
        {"warning levels cut toward zero",
         [](IceProcessSetup& s) {
             // The warning levels scale by 255 and are cut toward zero rather than rounded: 0.9 x
             // 255 = 229.5 gives 229, and 0.1 x 255 = 25.5 gives 25.
             s.exposureWarningMaskEnabled = true;
             s.exposureWarningThresholdOver = 0.9f;
             s.exposureWarningThresholdUnder = 0.1f;
         },
         [](const Nv::IC::Settings& t) {
             EXPECT_EQ(t.mOverLevel, 229);
             EXPECT_EQ(t.mUnderLevel, 25);
         }},
        {"NaN warning level",
         [](IceProcessSetup& s) {
             s.exposureWarningMaskEnabled = true;
             s.exposureWarningThresholdOver = std::numeric_limits<float>::quiet_NaN();
         },
         [](const Nv::IC::Settings& t) { EXPECT_EQ(t.mOverLevel, 0); }},
        {"sharpening off", [](IceProcessSetup& s) { s.sharpeningAmount = 1.5f; },
         [](const Nv::IC::Settings& t) { EXPECT_EQ(t.mSharpenAmount, 0.0f); }},
        {"sharpening without correction",
         [](IceProcessSetup& s) { s.sharpeningEnabled = true, s.sharpeningAmount = 1.5f; },
         [](const Nv::IC::Settings& t) { EXPECT_EQ(t.mSharpenAmount, 1.5f); }},
        {"sharpening with correction",
         [](IceProcessSetup& s) {
             // With geometric correction on, the same 1.5 amount comes out as 1.99995, so the
             // correction changes the sharpening amount.
             s.sharpeningEnabled = true, s.sharpeningAmount = 1.5f;
             s.geometricCorrectionEnabled = true;
             s.geometricCorrection.h = 0.005, s.geometricCorrection.c = 50;
         },
         [](const Nv::IC::Settings& t) { EXPECT_FLOAT_EQ(t.mSharpenAmount, 1.99995f); }},
        {"canvas clip 0 keeps the mode", [](IceProcessSetup& s) { s.canvasClip = 0; },
         [](const Nv::IC::Settings& t) { EXPECT_EQ(t.mGeometry.mCanvasClip, Nv::IC::Geometry{}.mCanvasClip); }},
        {"canvas clip 1", [](IceProcessSetup& s) { s.canvasClip = 1; },
         [](const Nv::IC::Settings& t) { EXPECT_EQ(t.mGeometry.mCanvasClip, 1); }},
        {"black level kept", [](IceProcessSetup& s) { s.subtractDigitalOffset = true; },
         [](const Nv::IC::Settings& t) { EXPECT_EQ(t.mBlackLevel, 256); }},
        {"black level dropped", [](IceProcessSetup& s) { s.subtractDigitalOffset = false; },
         [](const Nv::IC::Settings& t) { EXPECT_EQ(t.mBlackLevel, 0); }},
        {"white balance of the recipe, flag clear",
         [](IceProcessSetup& s) {
             s.whiteBalanceMode = 0;
             s.whiteBalanceGainRed = 2.0f, s.whiteBalanceGainGreen = 1.0f, s.whiteBalanceGainBlue = 3.0f;
         },
         [](const Nv::IC::Settings& t) {
             EXPECT_EQ(t.mWhiteBalance[0], 2.0f);
             EXPECT_EQ(t.mWhiteBalance[2], 3.0f);
             EXPECT_EQ(t.mWhiteBalanceMode, 0);
         }},
        {"white balance as shot: the grey factors",
         [](IceProcessSetup& s) {
             // Mode 1 ignores the recipe's red gain of 2.0 and takes the grey factors 1.5, 1.0 and
             // 2.5 written to tag 263 in Spec.
             s.whiteBalanceMode = 1;
             s.whiteBalanceGainRed = 2.0f;
         },
         [](const Nv::IC::Settings& t) {
             EXPECT_EQ(t.mWhiteBalance[0], 1.5f);
             EXPECT_EQ(t.mWhiteBalance[1], 1.0f);
             EXPECT_EQ(t.mWhiteBalance[2], 2.5f);
         }},
        {"levels and colour balance",
         [](IceProcessSetup& s) {
             s.blackLevelEnabled = true, s.blackLevelRed = 0.1f, s.blackLevelGreen = 0.2f, s.blackLevelBlue = 0.3f;
             s.colorBalanceMidtoneEnabled = true, s.colorBalanceMidtoneRed = 1.1f;
             s.colorBalanceMidtoneGreen = 1.0f, s.colorBalanceMidtoneBlue = 0.9f;
         },
         [](const Nv::IC::Settings& t) {
             // The shadow values start at index 1, so red 0.1 lands in mShadow[1] and blue 0.3 in
             // mShadow[3]. Enabling the midtone colour balance sets mColorBalance.
             EXPECT_EQ(t.mShadow[1], 0.1f);
             EXPECT_EQ(t.mShadow[3], 0.3f);
             EXPECT_EQ(t.mMidtoneColor[0], 1.1f);
             EXPECT_TRUE(t.mColorBalance);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh recipe, so no case's changes carry into the next one.
        IceProcessSetup setup = Recipe(Spec());
        c.set(setup);
        Nv::IC::Settings settings;
        ASSERT_EQ(Run(setup, settings), ErrorCode::Success) << LatestErrorDescription();
        c.check(settings);
    }
}

TEST_F(ProcessSettingsTest, PrintsEachEnabledAdjustment)
{
    IceProcessSetup setup = Recipe(Spec());
    setup.exposureEnabled = true;
    setup.exposure = 0.5f;
    setup.midtoneLevelEnabled = true;
    setup.midtoneLevelRed = setup.midtoneLevelGreen = setup.midtoneLevelBlue = 0.5f;
    Nv::IC::Settings settings;
    ASSERT_EQ(Run(setup, settings), ErrorCode::Success);
    // 0.5 x 50 is printed as the scaled integer 25. Contrast is disabled in the recipe, so no
    // contrast line appears.
    EXPECT_NE(printed.find("exposure: 25\n"), std::string::npos);
    EXPECT_NE(printed.find("Setting MidToneColor: 0.500000 0.500000 0.500000\n"), std::string::npos);
    EXPECT_EQ(printed.find("contrast:"), std::string::npos);
}

TEST_F(ProcessSettingsTest, OutputColourSpaces)
{
    // Recipe space 1 maps to engine value 0 and space 2 maps to engine value 1.
    for (const auto& [space, expected] : {std::pair{1, 0}, std::pair{2, 1}}) {
        IceProcessSetup setup = Recipe(Spec());
        setup.outputColorSpace = space;
        Nv::IC::Settings settings;
        ASSERT_EQ(Run(setup, settings), ErrorCode::Success);
        EXPECT_EQ(settings.mOutputColorSpace, expected);
    }
    IceProcessSetup setup = Recipe(Spec());
    // Any other space is refused with UnsupportedParameter before any settings are relied on.
    setup.outputColorSpace = 3;
    Nv::IC::Settings settings;
    EXPECT_EQ(Run(setup, settings), ErrorCode::UnsupportedParameter);
    EXPECT_STREQ(LatestErrorDescription(), "Only sRGB and Adobe RGB (1998) output color spaces are supported");
}

TEST_F(ProcessSettingsTest, GainIsTheUsersAndTheSensorGainStays)
{
    Nv::IC::Settings plain;
    // A run without a user gain records the sensor gain, so it can be compared with a run that
    // sets a gain.
    ASSERT_EQ(Run(Recipe(Spec()), plain), ErrorCode::Success);
    IceProcessSetup setup = Recipe(Spec());
    setup.gainEnabled = true;
    setup.gain = 2.0f;
    Nv::IC::Settings settings;
    ASSERT_EQ(Run(setup, settings), ErrorCode::Success);
    EXPECT_EQ(settings.mGain, 2.0f);
    EXPECT_EQ(settings.mSensorGain, plain.mSensorGain);
    EXPECT_NE(printed.find("gain: 2.000000\n"), std::string::npos);
}

TEST_F(ProcessSettingsTest, AutomaticWhiteBalanceReplacesTheRawRequestWith512Bins)
{
    // A raw histogram of 100 bins is requested first. Automatic white balance (mode 2) must
    // replace it with 512 bins, not keep the earlier request.
    capture.image->RequestIceHistogram(Nv::IC::HistogramStageRaw, 100);
    IceProcessSetup setup = Recipe(Spec());
    setup.whiteBalanceMode = 2;
    Nv::IC::Settings settings;
    ASSERT_EQ(Run(setup, settings), ErrorCode::Success);
    std::shared_ptr<Nv::IC::ICEHistogram> raw;
    ASSERT_EQ(capture.image->GetIceHistogram(Nv::IC::HistogramStageRaw, &raw), ErrorCode::Success);
    EXPECT_EQ(raw->GetBins(), 512u);
    EXPECT_EQ(settings.mWhiteBalanceMode, 2);
}

TEST_F(ProcessSettingsTest, HistogramRequests)
{
    CaptureImage& image = *capture.image;
    std::shared_ptr<Nv::IC::ICEHistogram> h;
    // Asking for a histogram that was never requested fails with UnsupportedParameter.
    EXPECT_EQ(image.GetIceHistogram(Nv::IC::HistogramStageOutput, &h), ErrorCode::UnsupportedParameter);
    EXPECT_EQ(image.RequestIceHistogram(Nv::IC::HistogramStageOutput, 64), ErrorCode::Success);
    // A second request for the same stage succeeds but changes nothing: the 64-bin histogram
    // stays.
    EXPECT_EQ(image.RequestIceHistogram(Nv::IC::HistogramStageOutput, 128), ErrorCode::Success);
    ASSERT_EQ(image.GetIceHistogram(Nv::IC::HistogramStageOutput, &h), ErrorCode::Success);
    EXPECT_EQ(h->GetBins(), 64u);  // the first request stays
    EXPECT_EQ(image.RemoveIceHistogram(Nv::IC::HistogramStageOutput), ErrorCode::Success);
    // Removing an absent histogram still succeeds, so removal can be repeated. Afterwards, getting
    // the histogram fails again.
    EXPECT_EQ(image.RemoveIceHistogram(Nv::IC::HistogramStageOutput), ErrorCode::Success);
    EXPECT_EQ(image.GetIceHistogram(Nv::IC::HistogramStageOutput, &h), ErrorCode::UnsupportedParameter);
}

TEST_F(ProcessSettingsTest, RecipeCurvesFollowTheStylesPoints)
{
    const std::string style = "<?xml version=\"1.0\"?><SL Engine=\"1100\">\t<E K=\"Name\" V=\"Curvy\" />"
                              "\t<E K=\"GradationCurveRed\" V=\"0,0;0.5,0.6;1,1\" /></SL>";
    // The style's red gradation curve has three points, (0,0), (0.5,0.6) and (1,1), so the
    // recipe's points are appended after them.
    capture.image->SetStyleId(int32_t(core.Generator().GetStyleIdFromData(style)));
    double red[4] = {0.25, 0.2, 0.75, 0.8};
    double green[3] = {0.0, 0.1, 0.9};  // an odd count: the last x has no y
    IceProcessSetup setup = Recipe(Spec());
    // Red takes 4 doubles as two points, (0.25, 0.2) and (0.75, 0.8). Added to the style's three
    // points they make five, and indices 3 and 4 hold the recipe's points. The red curve also gets
    // an enabled 2048-entry table.
    setup.redCurveCount = 4;
    setup.redCurve = red;
    // Green takes 3 doubles, which make one point (0.0, 0.1); the leftover 0.9 is dropped. The
    // style has no green curve, so only that one point remains.
    setup.greenCurveCount = 3;
    setup.greenCurve = green;
    Nv::IC::Settings settings;
    ASSERT_EQ(Run(setup, settings), ErrorCode::Success);
    ASSERT_EQ(settings.mRedCurve.size(), 5u);
    EXPECT_EQ(settings.mRedCurve[3].x, 0.25);
    EXPECT_EQ(settings.mRedCurve[4].y, 0.8);
    EXPECT_EQ(settings.mRedCurveTable.table.size(), 2048u);
    EXPECT_TRUE(settings.mRedCurveTable.enabled);
    ASSERT_EQ(settings.mGreenCurve.size(), 1u);
    EXPECT_EQ(settings.mGreenCurve[0].y, 0.1);
}

TEST_F(ProcessSettingsTest, WhiteBalanceInputsReachTheSettingsAfterTheStyle)
{
    const std::string style = "<?xml version=\"1.0\"?><SL Engine=\"1100\">\t<E K=\"Name\" V=\"Warm\" />"
                              "\t<E K=\"Exposure\" V=\"0.5\" /></SL>";
    // Runs with no style (id 0) and with a style that changes exposure. The capture's sensor type,
    // ISO, integration time, aperture and Kelvin pair must reach the settings unchanged in both
    // runs.
    for (uint32_t styleId : {0u, core.Generator().GetStyleIdFromData(style)}) {
        capture.image->SetStyleId(int32_t(styleId));
        Nv::IC::Settings settings;
        ASSERT_EQ(Run(Recipe(Spec()), settings), ErrorCode::Success);
        EXPECT_EQ(settings.mSensorType, 27u);
        EXPECT_EQ(settings.mCameraCaptureISO, 400u);
        EXPECT_EQ(settings.mIntegrationTime, 8000u);
        EXPECT_EQ(settings.mApertureValue, 5.6f);
        EXPECT_EQ(settings.mKelvinCalibration[0], 0.9f);
        EXPECT_EQ(settings.mKelvinCalibration[1], 1.1f);
    }
}

TEST_F(ProcessSettingsTest, WithoutAKelvinRecordThePairIsOne)
{
    CaptureSpec spec;
    // The default spec writes no calibration block, so this capture has no Kelvin record.
    OpenedCapture capture(PlainCapture(spec), &core.pool);
    Nv::IC::Settings settings;
    // Starting from 7.0 shows that ProcessSettings writes the pair itself, setting it to 1.0
    // instead of leaving the caller's values.
    settings.mKelvinCalibration[0] = settings.mKelvinCalibration[1] = 7.0f;
    StdoutCapture quiet;
    ASSERT_EQ(capture.image->ReadCompressedImageData(), ErrorCode::Success);
    ASSERT_EQ(capture.image->ProcessSettings(Recipe(spec), core.Generator(), settings), ErrorCode::Success);
    EXPECT_EQ(settings.mKelvinCalibration[0], 1.0f);
    EXPECT_EQ(settings.mKelvinCalibration[1], 1.0f);
}

TEST_F(ProcessSettingsTest, AnUnprofiledSensorIsRefused)
{
    CaptureSpec spec;
    // Sensor type 25 replaces the default 27, so the capture names a sensor with no loaded
    // profile.
    spec.extra = [](XrqWriter& w) { w.Scalar(259, 25); };  // no profile loaded for it
    OpenedCapture capture(PlainCapture(spec), &core.pool);
    Nv::IC::Settings settings;
    StdoutCapture quiet;
    ASSERT_EQ(capture.image->ReadCompressedImageData(), ErrorCode::Success);
    // The data reads normally, and the sensor is refused only when the settings are built, with
    // ProcessingFailed and the description Unsupported sensor.
    EXPECT_EQ(capture.image->ProcessSettings(Recipe(spec), core.Generator(), settings), ErrorCode::ProcessingFailed);
    EXPECT_STREQ(LatestErrorDescription(), "Unsupported sensor");
}
