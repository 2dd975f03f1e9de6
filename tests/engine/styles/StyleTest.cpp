/*
 * Tests CStyle, which parses a style text into Settings and keeps the pairs it did not read. Its
 * id is the FNV-1a hash of the whole text. When the text holds enabled colour corrections, the
 * style builds a colour table in a CTransformCache under a key derived from those corrections
 * alone. ApplyToDefaultSettings resets the style's part of a Settings and writes the style's
 * values there. It multiplies white balance by the colour balance and points a ColorProfileLUT at
 * the cached table, rebuilding the table from the text if it was evicted. Cache gives each test
 * its own block, and Quiet discards printed output.
 */
#include "engine/styles/Style.h"

#include "engine/styles/BuiltInStyles.h"
#include "engine/styles/StyleColorTable.h"
#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <vector>

using namespace Nv::IC;

namespace {

// The eviction test below describes this size as room for two style colour tables.
constexpr uint64_t kFourMiB = 4u << 20;

std::string Entry(const std::string& key, const std::string& value) {
    return "\t<E K=\"" + key + "\" V=\"" + value + "\" />";
}

std::string StyleText(const std::string& entries) {
    return "<?xml version=\"1.0\"?><SL Engine=\"1100\">" + entries + "</SL>";
}

// FNV-1a over the text's bytes from the usual basis.
uint32_t Fnv1a(const std::string& text) {
    // Each byte is XORed in and then multiplied by the 32-bit FNV prime; an empty text returns the
    // basis unchanged, which the default-style check relies on.
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// A style text whose only colour correction turns every hue by the angle.
std::string TurnStyle(int degrees) {
    // Of the fourteen fields, the second enables the correction (set to 0, the same list counts as
    // disabled below) and the fourth carries the angle.
    return StyleText(Entry("ColorCorrections", "0,1,0," + std::to_string(degrees) + ",0,0,0,0,0,0,0,0,0,0"));
}

// A style colour-table cache on its own block.
struct Cache {
    // Members are destroyed in reverse order, so the cache goes before the block it was
    // initialised on.
    explicit Cache(uint64_t bytes) : block(bytes) { cache.Init(block.data(), block.size()); }
    std::vector<uint8_t> block;
    CTransformCache<uint32_t> cache;
};

// Holding a capture for a scope silences output without checking it.
struct Quiet {
    ostrel_test::StdoutCapture capture;
};

std::vector<uint16_t> TableCopy(const ColorProfileLUT& lut) {
    // Copies the whole 64 by 64 by 64 table of three values per node, so contents can be compared
    // after the cache reuses the slot.
    return std::vector<uint16_t>(lut.mData, lut.mData + 64 * 64 * 64 * 3);
}

}  // namespace

TEST(StyleTest, EveryKeySetsItsValue) {
    const std::string text = StyleText(
        Entry("Name", "All keys") + Entry("ColorBalance", "1.5;1;0.5") + Entry("ColorBalanceMidtone", "1;0.9;0.8") +
        Entry("Exposure", "0.5") + Entry("Brightness", "-0.206679657101631") +
        Entry("Contrast", "9.56693744659424") + Entry("Saturation", "-10.3034553527832") +
        Entry("Shadow", "0.1;0.2;0.3;0.4") + Entry("Midtone", "0.5;0.6;0.7;0.8") + Entry("Highlight", "0.9;1;1;0.95") +
        Entry("TargetShadow", "0.01;0.02;0.03;0.04") + Entry("TargetHighlight", "0.99;0.98;0.97;0.96") +
        Entry("Clarity", "0.25") + Entry("ClarityMethod", "2") + Entry("HighlightRecovery", "30.5") +
        Entry("ShadowRecovery", "40") + Entry("GradationCurve", "0,0;0.5,0.6;1,1") +
        Entry("GradationCurveRed", "0,0.1;1,1") + Entry("GradationCurveGreen", "0,0.2;1,1") +
        Entry("GradationCurveBlue", "0,0.3;1,1") + Entry("GradationCurveY", "0,0.4;1,1") +
        Entry("Sharpness", "3") + Entry("UUID", "X"));
    ostrel_test::StdoutCapture capture;
    // No cache is needed here because the text holds no colour corrections.
    const CStyle style(text, nullptr);
    // Exposure is the only key that prints when read; 0.5 is stored scaled by 50, giving 25.
    EXPECT_EQ(capture.Finish(), " ---- Found Exposure: 25\n");

    const Settings& s = style.GetSettings();
    EXPECT_EQ(style.GetName(), "All keys");
    EXPECT_EQ(style.GetText(), text);
    EXPECT_FLOAT_EQ(s.mWhiteBalance[0], 1.5f);
    EXPECT_FLOAT_EQ(s.mWhiteBalance[2], 0.5f);
    EXPECT_FLOAT_EQ(s.mMidtoneColor[1], 0.9f);
    // ColorBalanceMidtone sets only the midtone colour; the shadow colour keeps its default of 1.
    EXPECT_FLOAT_EQ(s.mShadowColor[0], 1.0f);  // not given
    EXPECT_TRUE(s.mColorBalance);
    EXPECT_EQ(s.mExposure, 25);
    EXPECT_EQ(s.mBrightness, 0);    // truncated toward zero
    EXPECT_EQ(s.mContrast, 9);
    EXPECT_EQ(s.mSaturation, -10);
    EXPECT_FLOAT_EQ(s.mShadow[3], 0.4f);
    EXPECT_FLOAT_EQ(s.mMidtone[0], 0.5f);
    EXPECT_FLOAT_EQ(s.mHighlight[3], 0.95f);
    EXPECT_FLOAT_EQ(s.mTargetShadow[1], 0.02f);
    EXPECT_FLOAT_EQ(s.mTargetHighlight[2], 0.97f);
    EXPECT_FLOAT_EQ(s.mClarity, 0.25f);
    EXPECT_EQ(s.mClarityMethod, 2);
    EXPECT_FLOAT_EQ(s.mHighlightRecovery, 30.5f);
    EXPECT_FLOAT_EQ(s.mShadowRecovery, 40.0f);
    ASSERT_EQ(s.mRgbCurve.size(), 3u);
    // Curve points are parsed as floats, so the expected values are floats widened to double.
    EXPECT_DOUBLE_EQ(s.mRgbCurve[1].y, double(0.6f));
    ASSERT_EQ(s.mRedCurve.size(), 2u);
    EXPECT_DOUBLE_EQ(s.mRedCurve[0].y, double(0.1f));
    EXPECT_DOUBLE_EQ(s.mGreenCurve[0].y, double(0.2f));
    EXPECT_DOUBLE_EQ(s.mBlueCurve[0].y, double(0.3f));
    EXPECT_DOUBLE_EQ(s.mLumaCurve[0].y, double(0.4f));
    EXPECT_EQ(style.GetColorTransformId(), 0u);
    // UUID is dropped by the parser and never reported; Sharpness is the one key no setting reads.
    EXPECT_EQ(style.GetUnrecognizedPairs(), (StylePairs{{"Sharpness", "3"}}));
}

TEST(StyleTest, NumbersThatAreNotQuiteNumbers) {
    struct Case {
        std::string key, value;
        // Member pointers let one loop check a different int field per case.
        int32_t Settings::*field;
        int32_t want;
    } cases[] = {
        {"Contrast", "abc", &Settings::mContrast, 0},  // no number gives 0
        {"Contrast", " 12.9xyz", &Settings::mContrast, 12},
        {"Saturation", "-0.99", &Settings::mSaturation, 0},
        {"Brightness", "1e300", &Settings::mBrightness, INT_MAX},  // limited, never undefined
        {"Brightness", "-1e300", &Settings::mBrightness, INT_MIN},
        {"Brightness", "nan", &Settings::mBrightness, 0},
        {"Exposure", "1e9", &Settings::mExposure, INT_MAX},
        {"Exposure", "-2.01", &Settings::mExposure, -100},
        {"ClarityMethod", "1.9", &Settings::mClarityMethod, 1},
        {"ClarityMethod", "99999999999", &Settings::mClarityMethod, INT_MAX},
    };
    // Values are truncated toward zero and clamped to the int range, with NaN giving 0. Exposure
    // is scaled by 50 first, so -2.01 becomes -100.5 and then -100, while 1e9 clamps to INT_MAX.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key + " " + k.value);
        Quiet quiet;
        const CStyle style(StyleText(Entry(k.key, k.value)), nullptr);
        EXPECT_EQ(style.GetSettings().*k.field, k.want);
    }
}

TEST(StyleTest, ShortColourBalanceKeepsDefaultsAndSetsTheFlag) {
    ostrel_test::StdoutCapture capture;
    // Only two of three values are given. The third keeps its default of 1 and a parse error is
    // printed, yet the colour balance flag is still set.
    const CStyle style(StyleText(Entry("ColorBalanceShadow", "0.9;1")), nullptr);
    EXPECT_EQ(capture.Finish(), "Parse error \n");
    const Settings& s = style.GetSettings();
    EXPECT_FLOAT_EQ(s.mShadowColor[0], 0.9f);
    EXPECT_FLOAT_EQ(s.mShadowColor[1], 1.0f);
    EXPECT_FLOAT_EQ(s.mShadowColor[2], 1.0f);
    EXPECT_TRUE(s.mColorBalance);
}

TEST(StyleTest, RepeatedKeysOverwriteAndOddTagsAreUnrecognised) {
    Quiet quiet;
    // Entries inside Group are read as if at top level. The later ones win, so the curve becomes
    // the two-point one and contrast becomes 6.
    const CStyle style(StyleText(Entry("GradationCurve", "0,0;0.2,0.3;1,1") + Entry("Contrast", "4") +
                                 "<Group>" + Entry("GradationCurve", "0,0.5;1,1") + Entry("Contrast", "6") +
                                 "</Group>"),
                       nullptr);
    const Settings& s = style.GetSettings();
    ASSERT_EQ(s.mRgbCurve.size(), 2u);  // replaced as a whole
    EXPECT_DOUBLE_EQ(s.mRgbCurve[0].y, 0.5);
    EXPECT_EQ(s.mContrast, 6);
    // Tags without quotes come back with the whole tag text as both key and value.
    EXPECT_EQ(style.GetUnrecognizedPairs(), (StylePairs{{"Group", "Group"}, {"/Group", "/Group"}}));
}

TEST(StyleTest, IdIsTheHashOfTheWholeText) {
    Quiet quiet;
    const std::string a = StyleText(Entry("Name", "n") + Entry("UUID", "A"));
    const std::string b = StyleText(Entry("Name", "n") + Entry("UUID", "B"));
    const CStyle styleA(a, nullptr), styleB(b, nullptr);
    EXPECT_EQ(styleA.GetId(), Fnv1a(a));
    EXPECT_EQ(styleB.GetId(), Fnv1a(b));
    EXPECT_NE(styleA.GetId(), styleB.GetId());  // the UUID counts though it is not read
    EXPECT_EQ(styleA.GetName(), styleB.GetName());

    // A default-constructed style hashes the empty text, so its id is the FNV basis itself.
    const CStyle empty;
    EXPECT_EQ(empty.GetId(), 2166136261u);
    EXPECT_EQ(empty.GetText(), "");
    EXPECT_EQ(empty.GetName(), "");
    EXPECT_EQ(empty.GetColorTransformId(), 0u);
}

TEST(StyleTest, UnsupportedEngineGivesDefaults) {
    const std::string text = "<?xml version=\"1.0\"?><SL Engine=\"1099\">" + Entry("Name", "old") +
                             Entry("Contrast", "20") + "</SL>";
    ostrel_test::StdoutCapture capture;
    const CStyle style(text, nullptr);
    // Below engine 1100 no entry is read, so name and contrast stay at their defaults, but the id
    // still hashes the full text.
    EXPECT_EQ(capture.Finish(), "HLStyle : Unsupported engine (1099) \n");
    EXPECT_EQ(style.GetName(), "");
    EXPECT_EQ(style.GetSettings().mContrast, 0);
    EXPECT_EQ(style.GetId(), Fnv1a(text));
}

TEST(StyleTest, ColourCorrectionsBuildATableUnderTheirKey) {
    Cache c(kFourMiB);
    Quiet quiet;
    const CStyle style(TurnStyle(30), &c.cache);
    ColorCorrection turn;
    turn.pieType = 2;
    turn.hueShift = 30;
    // The key depends only on the corrections, so it can be computed from an equivalent
    // ColorCorrection built by hand.
    const uint32_t key = StyleColorTableKey({turn});
    EXPECT_EQ(style.GetColorTransformId(), key);
    EXPECT_EQ(style.GetSettings().mStyleTransformId, key);
    ASSERT_TRUE(c.cache.IsCached(key));
    EXPECT_EQ(c.cache.GetItemSize(), kStyleColorTableByteSize);

    // The same corrections in another style share the table: nothing is built.
    const uint32_t clock = c.cache.GetClock();
    // The trailing space changes the id but not the corrections, so twin gets the same key.
    const CStyle twin(TurnStyle(30) + " ", &c.cache);
    EXPECT_NE(twin.GetId(), style.GetId());
    EXPECT_EQ(twin.GetColorTransformId(), key);
    // An unchanged clock shows that constructing twin made no change the cache counts.
    EXPECT_EQ(c.cache.GetClock(), clock);
    EXPECT_EQ(c.cache.GetItemCount(), 1u);
}

TEST(StyleTest, BlackAndWhiteFlagLoadsTheBuiltInCorrections) {
    Cache c(kFourMiB);
    Quiet quiet;
    const CStyle on(StyleText(Entry("BwEnabled", "1")), &c.cache);
    const CStyle off(StyleText(Entry("BwEnabled", "0")), &c.cache);  // the value is not read
    // Spelling out the built-in black-and-white list gives the same key, so all three styles share
    // one table.
    const CStyle spelled(StyleText(Entry("ColorCorrections", kBlackAndWhiteCorrections)), &c.cache);
    EXPECT_NE(on.GetColorTransformId(), 0u);
    EXPECT_EQ(off.GetColorTransformId(), on.GetColorTransformId());
    EXPECT_EQ(spelled.GetColorTransformId(), on.GetColorTransformId());
    EXPECT_EQ(c.cache.GetItemCount(), 1u);
}

TEST(StyleTest, CorrectionsThatChangeNothingOrAreDisabled) {
    Cache c(kFourMiB);
    Quiet quiet;
    // An empty or all-disabled list has key 0, "no table": none is built.
    const CStyle empty(StyleText(Entry("ColorCorrections", "")), &c.cache);
    const CStyle disabled(StyleText(Entry("ColorCorrections", "0,0,0,30,0,0,0,0,0,0,0,0,0,0")), &c.cache);
    EXPECT_EQ(empty.GetColorTransformId(), 0u);
    EXPECT_EQ(disabled.GetColorTransformId(), 0u);
    EXPECT_EQ(c.cache.GetItemCount(), 0u);
    // A disabled correction beside an enabled one changes neither key nor table.
    const CStyle mixed(StyleText(Entry("ColorCorrections", "0,0,0,99,0,0,0,0,0,0,0,0,0,0;0,1,0,30,0,0,0,0,0,0,0,0,0,0")),
                       &c.cache);
    const CStyle plain(TurnStyle(30), &c.cache);
    EXPECT_EQ(mixed.GetColorTransformId(), plain.GetColorTransformId());
    EXPECT_EQ(c.cache.GetItemCount(), 1u);
}

TEST(StyleTest, RejectedCorrectionsThrowOutOfTheConstructor) {
    Cache c(kFourMiB);
    Quiet quiet;
    try {
        // A third field of 5 is rejected as an invalid enum. The exception leaves the constructor,
        // so no style object exists.
        CStyle style(StyleText(Entry("ColorCorrections", "1,1,5,0,0,0,0,0,0,0,0,0,0,0")), &c.cache);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ParseColorCorrection InvalidEnum");
    }
    // Too few fields throw runtime_error, while an empty numeric field throws invalid_argument, a
    // different exception type.
    EXPECT_THROW(CStyle(StyleText(Entry("ColorCorrections", "1,1")), &c.cache), std::runtime_error);
    EXPECT_THROW(CStyle(StyleText(Entry("ColorCorrections", "1,1,1,,0,0,0,0,0,0,0,0,0,0")), &c.cache),
                 std::invalid_argument);
}

TEST(StyleTest, NoRoomForATableLeavesTheStyleWithoutOne) {
    // One byte short of a table, so the cache can never hold it.
    Cache tooSmall(kStyleColorTableByteSize - 1);
    // A block that is too small and a missing cache must behave the same way.
    for (CTransformCache<uint32_t>* cache : {&tooSmall.cache, static_cast<CTransformCache<uint32_t>*>(nullptr)}) {
        SCOPED_TRACE(cache ? "block too small" : "no cache");
        ostrel_test::StdoutCapture capture;
        CStyle style(TurnStyle(30), cache);
        EXPECT_EQ(capture.Finish(), "CStyle: no room for the style colour table, colour corrections ignored\n");
        EXPECT_EQ(style.GetColorTransformId(), 0u);
        EXPECT_EQ(style.GetSettings().mStyleTransformId, 0u);

        Settings target;
        // Starting from 5 shows that apply clears the transform id to 0 when the style has no
        // table.
        target.mStyleTransformId = 5;
        ColorProfileLUT table;
        style.ApplyToDefaultSettings(target, table);
        EXPECT_EQ(table.mData, nullptr);
        EXPECT_EQ(target.mStyleTransformId, 0u);
    }
}

TEST(StyleTest, ApplyReplacesTheStylesPartOfTheSettings) {
    Quiet quiet;
    const CStyle plain(StyleText(Entry("ColorBalance", "2;1;0.5") + Entry("Saturation", "15") +
                                 Entry("GradationCurveY", "0,0;0.5,0.7;1,1") + Entry("Clarity", "0.3")),
                       nullptr);
    // Apply is called on a copy, which carries the parsed settings and no table.
    CStyle style = plain;

    Settings target;
    target.mContrast = 17;  // the style sets no contrast: back to 0
    target.mBrightness = 4;
    target.mExposure = 30;
    target.mClarityMethod = 2;
    target.mRedCurve = {{0, 0}, {1, 0.5}};
    target.mColorBalance = true;
    target.mShadow[0] = 0.2f;
    target.mStyleTransformId = 77;
    target.mWhiteBalance[0] = 1.5f;
    target.mWhiteBalance[1] = 1.0f;
    target.mWhiteBalance[2] = 3.0f;
    target.mSharpenAmount = 0.7f;  // not the style's: left alone
    target.mScale = 0.25f;
    target.mWhiteBalanceMode = WhiteBalanceAuto2;
    ColorProfileLUT table;
    uint16_t sentinel = 0;
    table.mData = &sentinel;
    // Non-zero values show that apply clears the data pointer and size but keeps the maxima.
    table.mByteSize = 99;
    table.mMaxA = table.mMaxB = table.mMaxC = 16;

    // White balance is multiplied channel by channel by the colour balance 2;1;0.5: 1.5 × 2 = 3, 1
    // × 1 = 1, 3 × 0.5 = 1.5.
    style.ApplyToDefaultSettings(target, table);
    EXPECT_EQ(target.mContrast, 0);
    EXPECT_EQ(target.mBrightness, 0);
    EXPECT_EQ(target.mExposure, 0);
    EXPECT_EQ(target.mSaturation, 15);
    EXPECT_EQ(target.mClarityMethod, 0);
    EXPECT_FLOAT_EQ(target.mClarity, 0.3f);
    EXPECT_TRUE(target.mRedCurve.empty());
    ASSERT_EQ(target.mLumaCurve.size(), 3u);
    EXPECT_FALSE(target.mColorBalance);
    EXPECT_EQ(target.mShadow[0], 0.0f);
    EXPECT_EQ(target.mStyleTransformId, 0u);
    EXPECT_FLOAT_EQ(target.mWhiteBalance[0], 3.0f);  // multiplied by the colour balance
    EXPECT_FLOAT_EQ(target.mWhiteBalance[1], 1.0f);
    EXPECT_FLOAT_EQ(target.mWhiteBalance[2], 1.5f);
    EXPECT_FLOAT_EQ(target.mSharpenAmount, 0.7f);
    EXPECT_FLOAT_EQ(target.mScale, 0.25f);
    EXPECT_EQ(target.mWhiteBalanceMode, WhiteBalanceAuto2);
    EXPECT_EQ(table.mData, nullptr);  // no table
    EXPECT_EQ(table.mByteSize, 0u);
    EXPECT_EQ(table.mMaxA, 16u);  // maxima left as they were

    // Applying again multiplies the gains again.
    style.ApplyToDefaultSettings(target, table);
    // Second pass: 3 × 2 = 6 and 1.5 × 0.5 = 0.75.
    EXPECT_FLOAT_EQ(target.mWhiteBalance[0], 6.0f);
    EXPECT_FLOAT_EQ(target.mWhiteBalance[2], 0.75f);
}

TEST(StyleTest, ApplyPointsAtTheTableAndRebuildsAnEvictedOne) {
    Cache c(kFourMiB);  // room for two tables
    Quiet quiet;
    // The tables for a and b fill both slots of the block.
    CStyle a(TurnStyle(10), &c.cache);
    CStyle b(TurnStyle(20), &c.cache);
    const uint32_t keyA = a.GetColorTransformId(), keyB = b.GetColorTransformId();

    Settings target;
    ColorProfileLUT table;
    a.ApplyToDefaultSettings(target, table);  // a fetch counts as a use of a's table
    ASSERT_NE(table.mData, nullptr);
    EXPECT_EQ(table.mByteSize, kStyleColorTableByteSize);
    // 63 is the highest node index on each axis of 64 nodes.
    EXPECT_EQ(table.mMaxA, 63u);
    EXPECT_EQ(table.mMaxC, 63u);
    EXPECT_EQ(target.mStyleTransformId, keyA);
    const std::vector<uint16_t> tableA = TableCopy(table);

    b.ApplyToDefaultSettings(target, table);
    const std::vector<uint16_t> tableB = TableCopy(table);
    // Different angles give different tables.
    EXPECT_NE(tableA, tableB);

    a.ApplyToDefaultSettings(target, table);  // a used after b
    // Because a was applied after b, b is the least recently used table, so third's table takes
    // b's slot.
    const CStyle third(TurnStyle(40), &c.cache);  // evicts the least recently used: b
    EXPECT_TRUE(c.cache.IsCached(keyA));
    EXPECT_FALSE(c.cache.IsCached(keyB));

    // b rebuilds its table from its own text: same key, same contents.
    b.ApplyToDefaultSettings(target, table);
    EXPECT_TRUE(c.cache.IsCached(keyB));
    EXPECT_EQ(b.GetColorTransformId(), keyB);
    EXPECT_EQ(target.mStyleTransformId, keyB);
    ASSERT_NE(table.mData, nullptr);
    EXPECT_EQ(TableCopy(table), tableB);
    // b's rebuild also needed a slot; of a and third, a was used longer ago, so a is evicted.
    EXPECT_FALSE(c.cache.IsCached(keyA));  // a was the older of the two left
}
