// The engine front object: how it carves the processing arena, the refusal
// of an arena too small for the layout, the sensor gate with and without a
// loaded colour profile, sensor colour-profile buffers, styles and lens
// profiles. The arena is the smallest the layout allows (148 MiB + 1 MiB).
#include "engine/core/PreviewGenerator.h"

#include "engine/foundation/Settings.h"
#include "engine/sensor/FastStaticCalibration.h"
#include "engine/sensor/RawImageRep.h"
#include "engine/styles/BuiltInStyles.h"
#include "engine/styles/StyleManager.h"
#include "support/SensorProfileWriter.h"
#include "support/StdoutCapture.h"
#include "support/TagMapBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace Nv::IC;
using ostrel_test::SensorProfileWriter;
using ostrel_test::StdoutCapture;
using ostrel_test::TagMapBuilder;

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
// With the fixed blocks taking 148 MiB, 149 MiB is a valid arena that leaves exactly 1 MiB of work
// arena, which the carving test checks.
constexpr uint64_t kArenaSize = 149 * kMiB;

// Sensor colour-profile ids of sensor types 25, 27 and 30.
constexpr uint32_t kProfile25 = 0xBCCB27B4;
constexpr uint32_t kProfile27 = 0x3A38376F;
constexpr uint32_t kProfile30 = 0xADA5FE0E;

// FNV-1a written out here, as an independent reference for style ids.
uint32_t Fnv1a(const std::string& text) {
    // These are the standard 32-bit FNV-1a offset basis and prime. An empty string therefore
    // hashes to 2166136261.
    uint32_t h = 2166136261u;
    // Each byte is XORed in before the multiply, and the product wraps modulo 2^32. Reading
    // through unsigned char keeps bytes above 127 from being sign-extended.
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

// The style tests hash the whole returned text, so any change to this wrapper changes every
// expected style id.
std::string StyleText(const std::string& entries) {
    return "<?xml version=\"1.0\"?><SL Engine=\"1100\">" + entries + "</SL>";
}
// Builds one tab-prefixed E element holding the key in K and the value in V. The style tests
// concatenate several of these inside StyleText.
std::string Entry(const std::string& key, const std::string& value) {
    return "\t<E K=\"" + key + "\" V=\"" + value + "\" />";
}

// One arena for the suite; each test builds its own front object on it
// (building one bakes the built-in styles' tables into the arena again).
class PreviewGeneratorTest : public ::testing::Test {
protected:
    // new[] leaves the 149 MiB uninitialised. It is shared by every fixture test, so any layout
    // check must hold whatever an earlier test's generator left behind.
    static void SetUpTestSuite() { sArena.reset(new unsigned char[kArenaSize]); }
    static void TearDownTestSuite() { sArena.reset(); }

    // Runs before every fixture test, so each one starts from a freshly built generator on the
    // shared arena.
    void SetUp() override {
        // The capture lives only for the body of SetUp and swallows whatever construction prints.
        StdoutCapture quiet;
        mGen = std::make_unique<CPreviewGenerator>(sArena.get(), kArenaSize);
    }

    // The arena outlives every generator built on it, because TearDownTestSuite runs only after
    // the last test has destroyed its mGen.
    static std::unique_ptr<unsigned char[]> sArena;
    std::unique_ptr<CPreviewGenerator> mGen;
};
std::unique_ptr<unsigned char[]> PreviewGeneratorTest::sArena;

}  // namespace

// --- processing arena -------------------------------------------------------------

TEST(PreviewGeneratorLayout, NeedsMoreThan148MiB) {
    // Every non-null case points at this single byte, even with sizes up to 8 GiB. The layout is
    // therefore expected to come from the pointer and size alone.
    unsigned char byte = 0;
    struct Case {
        const void* arena;
        uint64_t size;
        bool valid;
        uint64_t work;
    };
    // The bound is exclusive: exactly 148 MiB is invalid, while 148 MiB + 1 is valid with a 1-byte
    // work area. The work size is size minus 148 MiB, so 8 GiB gives 8044 MiB. A null arena is
    // invalid at any size, and every invalid layout reports a work size of 0.
    const Case cases[] = {
        {&byte, 0, false, 0},
        {&byte, 148 * kMiB - 1, false, 0},
        {&byte, 148 * kMiB, false, 0},
        {&byte, 148 * kMiB + 1, true, 1},
        {&byte, 8ull << 30, true, (8ull << 30) - 148 * kMiB},
        {nullptr, 8ull << 30, false, 0},
    };
    for (const Case& c : cases) {
        const SPreviewGeneratorLayout layout = SPreviewGeneratorLayout::For(c.arena, c.size);
        // Streaming the size labels which case failed.
        EXPECT_EQ(layout.valid, c.valid) << c.size;
        EXPECT_EQ(layout.workSize, c.work) << c.size;
    }
}

TEST_F(PreviewGeneratorTest, CarvesTheArenaIntoItsBlocks) {
    unsigned char* const arena = sArena.get();
    ASSERT_TRUE(mGen->HasArena());
    EXPECT_EQ(mGen->GetArena(), arena);
    // The work arena starts right after the 148 MiB of fixed blocks.
    EXPECT_EQ(mGen->GetWorkArena(), arena + 148 * kMiB);
    EXPECT_EQ(mGen->GetWorkArenaSize(), kMiB);

    // Colour-table cache: its first slot is the arena's start; 8 MiB hold
    // exactly eight 1 MiB tables.
    ColorProfileLUT shape;
    // Only the byte size matters to the cache here, so the rest of the LUT is left default.
    shape.mByteSize = uint32_t(kMiB);
    CTransformCache<transformID_t>& tables = mGen->GetColorTableCache();
    // The first key prepared in an empty cache lands in slot 0, at the arena's start.
    EXPECT_EQ(tables.Prepare(transformID_t{1, 0, 0}, shape), arena);
    // Keys 2 to 8 fill the remaining seven slots, so the 8 MiB cache is now full.
    for (uint32_t k = 2; k <= 8; ++k) EXPECT_NE(tables.Prepare(transformID_t{k, 0, 0}, shape), nullptr) << k;
    // {7,7,7} counts as a ninth distinct key even though {7,0,0} is already present, so all three
    // fields take part in matching.
    EXPECT_EQ(tables.Prepare(transformID_t{7, 7, 7}, shape) - arena, 0);  // the oldest table's slot is reused

    // Pyramid cache: 68 MiB from 80 MiB.
    CPyramidCache& pyramid = mGen->GetPyramidCache();
    // The pyramid block spans [80 MiB, 148 MiB), since 80 + 68 = 148. It ends exactly where the
    // work arena begins.
    EXPECT_EQ(pyramid.GetCapacity(), 68 * kMiB);
    // 42 is just an arbitrary key. The first item added gets the block at the pyramid region's
    // start.
    CPyramidCacheItem* item = pyramid.Add(42);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetBlock(), arena + 80 * kMiB);

    // Style tables: the built-in black-and-white styles keep theirs in
    // [8 MiB, 12 MiB).
    CStyleManager& styles = mGen->GetStyleManager();
    int withTable = 0;
    for (uint32_t id : styles.GetStyleIDs()) {
        CStyle& style = styles.GetStyle(id);
        // A transform id of 0 marks a style without a colour table, so it has nothing to
        // range-check.
        if (style.GetColorTransformId() == 0) continue;
        Settings settings;
        ColorProfileLUT table;
        // Applying the style is what hands out its table pointer and size, which are then checked
        // against the style region.
        style.ApplyToDefaultSettings(settings, table);
        ASSERT_NE(table.mData, nullptr) << style.GetName();
        const auto* start = reinterpret_cast<unsigned char*>(table.mData);
        EXPECT_GE(start, arena + 8 * kMiB) << style.GetName();
        EXPECT_LE(start + table.mByteSize, arena + 12 * kMiB) << style.GetName();
        ++withTable;
    }
    // This guards against the loop passing vacuously with no table-bearing style at all.
    EXPECT_GT(withTable, 0);
}

TEST(PreviewGeneratorArena, ArenaOf148MiBOrLessIsRefused) {
    // The block is never touched when refused: a small buffer stands in for
    // the claimed size.
    unsigned char small[64] = {};
    // These sizes cover zero, a size well short of the bound, and the exact 148 MiB bound. The
    // 155189248 in the message is 148 × 1048576.
    for (uint64_t size : {uint64_t(0), 100 * kMiB, 148 * kMiB}) {
        StdoutCapture capture;
        CPreviewGenerator gen(small, size);
        EXPECT_EQ(capture.Finish(), "CPreviewGenerator: processing memory of " + std::to_string(size) +
                                        " bytes refused, more than 155189248 needed\n");
        EXPECT_FALSE(gen.HasArena());
        EXPECT_EQ(gen.GetWorkArena(), nullptr);
        EXPECT_EQ(gen.GetWorkArenaSize(), 0u);
        EXPECT_EQ(gen.GetPyramidCache().GetCapacity(), 0u);
        // Without an arena, no built-in style is loaded, so only the default style's id 0 remains.
        EXPECT_EQ(gen.GetStyleIDs(), std::vector<uint32_t>{0});
    }
    // This runs after all three generators have been built and destroyed, so neither construction
    // nor destruction wrote to the buffer.
    for (unsigned char b : small) EXPECT_EQ(b, 0);
}

TEST(PreviewGeneratorArena, DefaultConstructionHasNoArenaAndOnlyTheDefaultStyle) {
    CPreviewGenerator gen;
    EXPECT_FALSE(gen.HasArena());
    EXPECT_EQ(gen.GetWorkArenaSize(), 0u);
    EXPECT_EQ(gen.GetStyleIDs(), std::vector<uint32_t>{0});
    EXPECT_EQ(gen.GetStyleNames(), std::vector<std::string>{"Default Style"});
    EXPECT_EQ(gen.GetRawImageRep(), nullptr);

    const GeometricCorrection& g = gen.GetGeometricCorrection();
    // With no arena, the geometric correction comes up with h and c at -1, k0 at 1 and every other
    // coefficient at 0.
    EXPECT_EQ(g.h, -1.0);
    EXPECT_EQ(g.c, -1.0);
    EXPECT_EQ(g.k0, 1.0);
    for (double v : {g.xp, g.yp, g.k1, g.k2, g.k3, g.p1, g.p2, g.b1, g.b2}) EXPECT_EQ(v, 0.0);
    CImageBuffer image;
    // The default write-image hook returns -1 for any image and stage name.
    EXPECT_EQ(gen.GetWriteImageHook()(image, "stage"), -1);
}

// --- sensor gate ------------------------------------------------------------------

TEST(PreviewGeneratorGate, AcceptsASensorOnlyOnceItsProfileIsLoaded) {
    struct Case {
        uint32_t type;
        uint32_t profile;
    };
    // Each sensor type is paired with the profile id its gate requires.
    const Case cases[] = {{25, kProfile25}, {27, kProfile27}, {30, kProfile30}};
    for (const Case& c : cases) {
        CPreviewGenerator gen;
        TagMapBuilder tags;
        // The value under tag 259 is the sensor type the gate checks. The geometry is a 64×48
        // frame.
        tags.Value(259, c.type).Geometry(64, 48, 0, 0, 64, 48);
        const unsigned ids[2] = {11, 12};

        StdoutCapture refused;
        // With no profile loaded, the gate refuses and nothing is set up: no rep, no calibration,
        // and source id 0.
        EXPECT_FALSE(gen.SetSrc(ids, tags.Map())) << c.type;
        EXPECT_EQ(refused.Finish(), "Unsupported sensor - validation failed\n") << c.type;
        EXPECT_EQ(gen.GetRawImageRep(), nullptr);
        EXPECT_EQ(gen.GetFastStaticCalibration(), nullptr);
        EXPECT_EQ(gen.GetSourceId(0), 0u);

        // A profile for another sensor does not open the gate.
        const std::vector<uint8_t> other = SensorProfileWriter(2, 1).Entry(c.profile ^ 1, 0, 0, 0).Bytes();
        ASSERT_TRUE(gen.AddSensorProfile(other.data(), other.size()));
        {
            StdoutCapture quiet;
            EXPECT_FALSE(gen.SetSrc(ids, tags.Map())) << c.type;
        }

        const std::vector<uint8_t> own = SensorProfileWriter(2, 1).Entry(c.profile, 0, 0, 0).Bytes();
        ASSERT_TRUE(gen.AddSensorProfile(own.data(), own.size()));
        StdoutCapture accepted;
        EXPECT_TRUE(gen.SetSrc(ids, tags.Map())) << c.type;
        EXPECT_EQ(accepted.Finish(), "");
        ASSERT_NE(gen.GetRawImageRep(), nullptr);
        // The accepted rep carries the matching profile id as its transform hash.
        EXPECT_EQ(gen.GetRawImageRep()->GetTransformHash(), c.profile);
        EXPECT_NE(gen.GetFastStaticCalibration(), nullptr);
        // Both ids passed to SetSrc are kept, in order.
        EXPECT_EQ(gen.GetSourceId(0), 11u);
        EXPECT_EQ(gen.GetSourceId(1), 12u);
    }
}

TEST(PreviewGeneratorGate, RefusedCaptureLeavesNoCurrentCapture) {
    CPreviewGenerator gen;
    const std::vector<uint8_t> profile = SensorProfileWriter(2, 1).Entry(kProfile25, 0, 0, 0).Bytes();
    ASSERT_TRUE(gen.AddSensorProfile(profile.data(), profile.size()));
    TagMapBuilder good, unprofiled, unknown, empty;
    good.Value(259, 25).Geometry(64, 48, 0, 0, 64, 48);
    unprofiled.Value(259, 27).Geometry(64, 48, 0, 0, 64, 48);
    unknown.Value(259, 99);

    struct Case {
        const TagMapBuilder* tags;
        const char* line;
    };
    // A known sensor with no loaded profile fails validation. An unknown type, or no tags at all,
    // fails earlier because no raw rep can be made.
    const Case cases[] = {{&unprofiled, "Unsupported sensor - validation failed\n"},
                          {&unknown, "Unsupported sensor - no raw rep\n"},
                          {&empty, "Unsupported sensor - no raw rep\n"}};
    for (const Case& c : cases) {
        const unsigned first[2] = {1, 2}, second[2] = {3, 4};
        {
            StdoutCapture quiet;
            // Each case first re-establishes a good capture under ids 1 and 2, so the refusal is
            // measured against a live capture.
            ASSERT_TRUE(gen.SetSrc(first, good.Map()));
        }
        StdoutCapture capture;
        EXPECT_FALSE(gen.SetSrc(second, c.tags->Map()));
        EXPECT_EQ(capture.Finish(), c.line);
        // Neither the refused sensor nor the previous capture's calibration
        // stays current; the ids are not taken.
        EXPECT_EQ(gen.GetRawImageRep(), nullptr) << c.line;
        EXPECT_EQ(gen.GetFastStaticCalibration(), nullptr) << c.line;
        // The refused call's ids 3 and 4 never replace 1 and 2, even though the rep and
        // calibration are dropped.
        EXPECT_EQ(gen.GetSourceId(0), 1u);
        EXPECT_EQ(gen.GetSourceId(1), 2u);
    }
}

TEST(PreviewGeneratorGate, NullIdsAreRefusedWithoutChange) {
    CPreviewGenerator gen;
    const std::vector<uint8_t> profile = SensorProfileWriter(2, 1).Entry(kProfile25, 0, 0, 0).Bytes();
    ASSERT_TRUE(gen.AddSensorProfile(profile.data(), profile.size()));
    TagMapBuilder tags;
    tags.Value(259, 25).Geometry(64, 48, 0, 0, 64, 48);
    const unsigned ids[2] = {5, 6};
    {
        StdoutCapture quiet;
        ASSERT_TRUE(gen.SetSrc(ids, tags.Map()));
    }
    // This holds the current rep pointer so that identity, not just non-nullness, can be compared
    // afterwards.
    const auto rep = gen.GetRawImageRep();
    StdoutCapture capture;
    // Unlike a sensor refusal, null ids are rejected before the current rep is touched, so the
    // same rep survives.
    EXPECT_FALSE(gen.SetSrc(nullptr, tags.Map()));
    EXPECT_EQ(capture.Finish(), "SetSrc: no source ids\n");
    EXPECT_EQ(gen.GetRawImageRep(), rep);
    EXPECT_EQ(gen.GetSourceId(0), 5u);
}

// --- sensor colour profiles --------------------------------------------------------

TEST(PreviewGeneratorProfiles, ShortBufferPrintsAndAddsNothing) {
    CPreviewGenerator gen;
    // This builds the smallest well-formed buffer: 28 bytes, with an 8-byte table at offset 20
    // that ends exactly at the buffer's end.
    const std::vector<uint8_t> smallest = SensorProfileWriter::Single(0, 0, 0, 2);
    StdoutCapture capture;
    // Cutting one byte from the 28-byte buffer makes it illegal, and nothing is registered.
    EXPECT_FALSE(gen.AddSensorProfile(smallest.data(), 27));
    EXPECT_EQ(capture.Finish(), "Illegal color profile buffer\n");
    EXPECT_EQ(gen.GetSensorProfileCount(), 0u);

    EXPECT_TRUE(gen.AddSensorProfile(smallest.data(), 28));
    ColorProfileLUT lut;
    ASSERT_TRUE(gen.GetSensorProfile(0, lut));
    // The LUT points into the caller's buffer rather than at a copy, so the buffer must outlive
    // lookups.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(lut.mData), smallest.data() + 20);
    EXPECT_EQ(lut.mByteSize, 8u);
}

TEST(PreviewGeneratorProfiles, EmptyListAddsNothing) {
    CPreviewGenerator gen;
    SensorProfileWriter writer(2, 0);
    // The five zero words complete a header with zero entries. That is accepted silently and
    // registers nothing.
    writer.Word(0).Word(0).Word(0).Word(0).Word(0);
    StdoutCapture capture;
    EXPECT_TRUE(gen.AddSensorProfile(writer.Bytes().data(), writer.Bytes().size()));
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(gen.GetSensorProfileCount(), 0u);
}

TEST(PreviewGeneratorProfiles, LaterTableOfTheSameKeyWins) {
    CPreviewGenerator gen;
    const std::vector<uint8_t> first = SensorProfileWriter(2, 2).Entry(7, 0, 0, 0).Entry(8, 1, 1, 1).Bytes();
    const std::vector<uint8_t> second = SensorProfileWriter(2, 1).Entry(7, 1, 0, 0, 0, 500).Bytes();
    ASSERT_TRUE(gen.AddSensorProfile(first.data(), first.size()));
    ASSERT_TRUE(gen.AddSensorProfile(second.data(), second.size()));
    // Key 7 is replaced rather than duplicated, so the count stays at 2.
    EXPECT_EQ(gen.GetSensorProfileCount(), 2u);

    ColorProfileLUT lut;
    ASSERT_TRUE(gen.GetSensorProfile(7, lut));
    // Key 7 now resolves into the second buffer. Its mMaxA of 1, 12-byte size and first value of
    // 500 all come from that second entry's arguments.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(lut.mData), second.data() + 28);
    EXPECT_EQ(lut.mMaxA, 1u);
    EXPECT_EQ(lut.mByteSize, 12u);
    EXPECT_EQ(lut.mData[0], 500);
    ASSERT_TRUE(gen.GetSensorProfile(8, lut));
    // Key 8's table sits after key 7's 8-byte table and 20 further bytes, 56 bytes in.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(lut.mData), first.data() + 28 + 8 + 20);
    EXPECT_FALSE(gen.GetSensorProfile(9, lut));
}

TEST(PreviewGeneratorProfiles, MalformedBufferAddsNoneOfItsEntries) {
    CPreviewGenerator gen;
    // Entry 7 is sound; entry 8 claims 48 bytes of table and carries 10.
    const std::vector<uint8_t> bytes =
        SensorProfileWriter(2, 2).Entry(7, 0, 0, 0).RawEntry(8, 1, 1, 1, 48, 10).Bytes();
    StdoutCapture capture;
    // Entry 7 is sound but is still not added: a buffer is registered whole or not at all. The
    // message names the failing entry by zero-based index.
    EXPECT_FALSE(gen.AddSensorProfile(bytes.data(), bytes.size()));
    EXPECT_EQ(capture.Finish(), "Illegal color profile buffer: entry 1: table past the end of the buffer\n");
    EXPECT_EQ(gen.GetSensorProfileCount(), 0u);
}

// --- styles -----------------------------------------------------------------------

TEST_F(PreviewGeneratorTest, StyleIdsAndNamesPutTheDefaultStyleFirst) {
    std::vector<uint32_t> builtIn;
    // Style ids are the FNV-1a hash of each style's full text.
    for (const char* text : BuiltInStyleTexts()) builtIn.push_back(Fnv1a(text));
    std::sort(builtIn.begin(), builtIn.end());
    std::vector<uint32_t> want{0};
    want.insert(want.end(), builtIn.begin(), builtIn.end());
    // Ids come back with the default style's 0 first, followed by the built-in ids in ascending
    // order.
    EXPECT_EQ(mGen->GetStyleIDs(), want);

    const std::vector<std::string> names = mGen->GetStyleNames();
    // Seven names: the default style plus six built-in ones.
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[0], "Default Style");
    EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()), mGen->GetStyleManager().GetStyleNames());
}

TEST_F(PreviewGeneratorTest, StyleIdFromDataAddsANewTextOnce) {
    // An empty text maps to id 0 and registers nothing.
    EXPECT_EQ(mGen->GetStyleIdFromData(""), 0u);
    EXPECT_EQ(mGen->GetStyleIDs().size(), 7u);

    const std::string text = StyleText(Entry("Name", "Mine") + Entry("Contrast", "12"));
    const uint32_t id = mGen->GetStyleIdFromData(text);
    EXPECT_EQ(id, Fnv1a(text));
    EXPECT_EQ(mGen->GetStyleIDs().size(), 8u);
    // Asking again with the same text returns the existing id without adding a second copy.
    EXPECT_EQ(mGen->GetStyleIdFromData(text), id);
    EXPECT_EQ(mGen->GetStyleIDs().size(), 8u);
    // The stored data is the exact text supplied, and its Name entry becomes the listed name.
    EXPECT_EQ(mGen->GetStyleData(id), text);
    const std::vector<std::string> names = mGen->GetStyleNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Mine"), names.end());
}

TEST_F(PreviewGeneratorTest, StyleDataOfZeroAndOfAnUnknownId) {
    StdoutCapture zero;
    EXPECT_EQ(mGen->GetStyleData(0), "");
    // Id 0 yields empty data silently. An unknown id also yields empty data, but prints a message
    // first.
    EXPECT_EQ(zero.Finish(), "");

    StdoutCapture unknown;
    EXPECT_EQ(mGen->GetStyleData(5), "");
    EXPECT_EQ(unknown.Finish(), "Style id 5 does not exist\n");
    EXPECT_EQ(mGen->GetStyleIDs().size(), 7u);  // asking adds nothing
}

TEST_F(PreviewGeneratorTest, AddAndRemoveStyles) {
    const std::string text = StyleText(Entry("Name", "Grainy") + Entry("Grain", "3") + Entry("Contrast", "5"));
    const StylePairs unrecognised = mGen->AddHLStyle(text);
    // Only the pairs the style parser did not recognise come back. Here Name and Contrast are
    // consumed and Grain is returned.
    EXPECT_EQ(unrecognised, (StylePairs{{"Grain", "3"}}));
    const uint32_t id = Fnv1a(text);
    EXPECT_EQ(mGen->GetStyleData(id), text);
    EXPECT_TRUE(mGen->RemoveHLStyle(id));
    // A second removal of the same id reports false. The id count is back to the six built-ins
    // plus the default.
    EXPECT_FALSE(mGen->RemoveHLStyle(id));
    EXPECT_EQ(mGen->GetStyleIDs().size(), 7u);
}

TEST_F(PreviewGeneratorTest, RejectedStyleTextIsReportedNotThrown) {
    const std::string text = StyleText(Entry("Name", "bad") + Entry("ColorCorrections", "1,1,1,0,0"));
    {
        StdoutCapture capture;
        // The parse failure is caught and printed, and AddHLStyle returns no unrecognised pairs.
        EXPECT_NO_THROW(EXPECT_TRUE(mGen->AddHLStyle(text).empty()));
        EXPECT_EQ(capture.Finish(), "Style text refused: ParseColorCorrection WrongNumberOfTokens\n");
    }
    {
        StdoutCapture capture;
        // Refused text also maps to 0, the same id an empty text gets, so 0 alone cannot tell the
        // two cases apart.
        EXPECT_EQ(mGen->GetStyleIdFromData(text), 0u);
        EXPECT_EQ(capture.Finish(), "Style text refused: ParseColorCorrection WrongNumberOfTokens\n");
    }
    EXPECT_EQ(mGen->GetStyleIDs().size(), 7u);
}

// --- lens profiles -----------------------------------------------------------------

TEST(PreviewGeneratorLens, ProfilesAreKeptByMakeAndModel) {
    // Each built profile carries one light-falloff curve at the given aperture.
    auto profile = [](uint32_t make, uint32_t model, float aperture) {
        CLensProfile p;
        p.SetMakeID(make);
        p.SetModelID(model);
        CLensLightFalloffCurve curve;
        curve.SetAperture(aperture);
        curve.SetData(SLensLightFalloffAberration{{{0.0, 0.0}, {10.0, -0.5}}});
        p.SetLensLightFalloffCurves({curve});
        return p;
    };
    CPreviewGenerator gen;
    gen.AddLensProfile(profile(1, 2, 4.0f));
    gen.AddLensProfile(profile(2, 1, 5.6f));
    // A profile with the same make and model replaces the earlier one instead of adding to it.
    gen.AddLensProfile(profile(1, 2, 8.0f));  // replaces the first
    EXPECT_EQ(gen.GetLensDatabase().GetProfileCount(), 2u);

    const CLensProfile* found = nullptr;
    ASSERT_TRUE(gen.GetLensDatabase().GetLensProfile(1, 2, &found));
    ASSERT_EQ(found->GetLensLightFalloffCurves().size(), 1u);
    EXPECT_EQ(found->GetLensLightFalloffCurves()[0].GetAperture(), 8.0f);
    EXPECT_EQ(found->GetLensLightFalloffCurves()[0].GetData().falloff[1].y, -0.5);
    ASSERT_TRUE(gen.GetLensDatabase().GetLensProfile(2, 1, &found));
    EXPECT_EQ(found->GetLensLightFalloffCurves()[0].GetAperture(), 5.6f);
    // Make 2 with model 2 was never added. (1,2) and (2,1) are distinct keys, so argument order
    // matters.
    EXPECT_FALSE(gen.GetLensDatabase().GetLensProfile(2, 2, &found));
}
