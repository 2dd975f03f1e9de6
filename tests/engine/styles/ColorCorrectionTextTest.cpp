/*
 * Checks the text form of colour corrections. ParseColorCorrection reads one comma-separated
 * record of 14 to 18 tokens into a ColorCorrection and reports its tool type.
 * ParseSelectiveColorCorrections splits a semicolon-separated list and appends each record to one
 * of three vectors chosen by tool type. SplitString splits text at a separator. The tests pin the
 * token order, which tokens are optional, the exception text each malformed token produces, and
 * how much a failed parse has already written. The separators are global pointers read at each
 * call, so SeparatorGuard must put them back.
 */
#include "engine/styles/ColorCorrectionText.h"

#include "engine/styles/BuiltInStyles.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Nv::MC;

namespace {

// "kind: text" of what the call throws, "none" when it returns.
std::string Thrown(const std::function<void()>& call) {
    // Runs the call and turns the three exception families into comparable strings.
    // invalid_argument and out_of_range derive from logic_error, so the runtime_error clause never
    // catches them. Any other exception type leaves this function uncaught.
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
    return "none";
}

std::vector<ColorCorrection> ParseAll(const std::string& text) {
    std::vector<ColorCorrection> all;
    // The same vector is passed as all three outputs, so every parsed record lands in it in text
    // order, whatever its tool type.
    ParseSelectiveColorCorrections(all, all, all, text);
    return all;
}

// Restores the exported separators after a test changes them.
struct SeparatorGuard {
    // Copies both pointers at construction. The destructor puts them back even when an ASSERT
    // returns from the test body early.
    const char* list = COLOR_CORRECTION_LIST_SEPARATOR;
    const char* token = COLOR_CORRECTION_SEPARATOR;
    ~SeparatorGuard() {
        COLOR_CORRECTION_LIST_SEPARATOR = list;
        COLOR_CORRECTION_SEPARATOR = token;
    }
};

}  // namespace

TEST(ColorCorrectionTextTest, EighteenTokensFillEveryFieldWithRangeStartsBeforeEnds) {
    ColorCorrection c;
    ColorCorrectionToolType type = ColorCorrectionToolAdd;
    // Tokens in text order: selective, enabled, tool type, hue shift, saturation, lightness,
    // centre red, centre green, centre blue, hue min, hue max, saturation min, saturation max,
    // feather, hue pull, invert, chroma pull, lightness pull. Tool type 2 is Pull with pie type 3.
    // Enabled -3 and invert 9 are normalised to 1, like the selective flag.
    ParseColorCorrection(c, "5,-3,2,10.5,-20,30,127,63,119,-28.5,28.5,-50,50,12,25,9,40,-60", type);
    EXPECT_EQ(type, ColorCorrectionToolPull);
    EXPECT_EQ(c.selective, 1);  // non-zero gives 1
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.pieType, 3);
    EXPECT_FLOAT_EQ(c.hueShift, 10.5f);
    EXPECT_FLOAT_EQ(c.saturation, -20.0f);
    EXPECT_FLOAT_EQ(c.lightness, 30.0f);
    EXPECT_FLOAT_EQ(c.centerRed, 127.0f);
    EXPECT_FLOAT_EQ(c.centerGreen, 63.0f);
    EXPECT_FLOAT_EQ(c.centerBlue, 119.0f);
    EXPECT_FLOAT_EQ(c.hueMin, -28.5f);
    EXPECT_FLOAT_EQ(c.hueMax, 28.5f);
    EXPECT_FLOAT_EQ(c.saturationMin, -50.0f);
    EXPECT_FLOAT_EQ(c.saturationMax, 50.0f);
    EXPECT_FLOAT_EQ(c.feather, 12.0f);
    EXPECT_FLOAT_EQ(c.huePull, 25.0f);
    EXPECT_EQ(c.invert, 1);
    EXPECT_FLOAT_EQ(c.chromaPull, 40.0f);
    EXPECT_FLOAT_EQ(c.lightnessPull, -60.0f);

    // The record is 18 four-byte fields with the range starts before the ends.
    static_assert(sizeof(ColorCorrection) == 72);
    // In memory the range fields interleave as hueMin, saturationMin, hueMax, saturationMax
    // (offsets 28, 32, 36, 40). The text gives both hue ends before both saturation ends. Enabled
    // comes last, at 68.
    EXPECT_EQ(offsetof(ColorCorrection, hueMin), 28u);
    EXPECT_EQ(offsetof(ColorCorrection, saturationMin), 32u);
    EXPECT_EQ(offsetof(ColorCorrection, hueMax), 36u);
    EXPECT_EQ(offsetof(ColorCorrection, saturationMax), 40u);
    EXPECT_EQ(offsetof(ColorCorrection, enabled), 68u);
}

TEST(ColorCorrectionTextTest, OptionalTokensByCount) {
    // Tokens 14..17 are 0.5, 7, 3.5, 4.5 as far as the count reaches.
    const std::string base = "1,1,1,0,0,0,10,20,30,-5,5,-10,10,2";
    struct Case {
        std::string tail;
        float huePull;
        int invert;
        float chromaPull;
        float lightnessPull;
    } cases[] = {
        {"", 0.0f, 0, 0.0f, 0.0f},                    // 14 tokens
        {",0.5", 30.0f, 0, 0.0f, 0.0f},               // 15: hue pull in sixtieths
        {",0.5,7", 30.0f, 1, 0.0f, 0.0f},             // 16
        {",0.5,7,3.5", 0.5f, 1, 3.5f, 0.0f},          // 17: percent
        {",0.5,7,3.5,4.5", 0.5f, 1, 3.5f, 4.5f},      // 18
    };
    // With 15 or 16 tokens the hue pull 0.5 is multiplied by 60 to give 30. From 17 tokens on, the
    // same text is stored unchanged as 0.5, so the scale depends on the token count, not on the
    // value. Invert 7 normalises to 1.
    for (const Case& k : cases) {
        SCOPED_TRACE(base + k.tail);
        ColorCorrection c;
        c.invert = 5;  // every optional field is written, also when absent
        c.lightnessPull = 99.0f;
        ColorCorrectionToolType type;
        ParseColorCorrection(c, base + k.tail, type);
        EXPECT_FLOAT_EQ(c.huePull, k.huePull);
        EXPECT_EQ(c.invert, k.invert);
        EXPECT_FLOAT_EQ(c.chromaPull, k.chromaPull);
        EXPECT_FLOAT_EQ(c.lightnessPull, k.lightnessPull);
        EXPECT_FLOAT_EQ(c.feather, 2.0f);
    }
}

TEST(ColorCorrectionTextTest, ToolTypesChooseListAndPieType) {
    std::vector<ColorCorrection> first, second, third;
    // The fourth token (hue shift) numbers each record 1 to 4, so the checks below can tell which
    // record reached which list and in what order.
    const std::string text =
        "1,1,1,1,0,0,0,0,0,0,0,0,0,0;"   // tool type 1: first list, pie type 0
        "1,1,0,2,0,0,0,0,0,0,0,0,0,0;"   // tool type 0: second list, pie type 2
        "1,1,2,3,0,0,0,0,0,0,0,0,0,0;"   // tool type 2: third list, pie type 3
        "1,1,1,4,0,0,0,0,0,0,0,0,0,0";
    first.resize(1);  // the lists are appended to, not cleared
    ParseSelectiveColorCorrections(first, second, third, text);
    // The first list holds three: the pre-existing element, then records 1 and 4 in text order.
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_FLOAT_EQ(first[1].hueShift, 1.0f);
    EXPECT_EQ(first[1].pieType, 0);
    EXPECT_FLOAT_EQ(first[2].hueShift, 4.0f);
    EXPECT_FLOAT_EQ(second[0].hueShift, 2.0f);
    EXPECT_EQ(second[0].pieType, 2);
    EXPECT_FLOAT_EQ(third[0].hueShift, 3.0f);
    EXPECT_EQ(third[0].pieType, 3);

    // One list passed three times collects them in text order.
    const auto all = ParseAll(text);
    ASSERT_EQ(all.size(), 4u);
    // Records 1 to 4 come back in text order, so all[i] has hue shift i + 1.
    for (size_t i = 0; i < all.size(); ++i) EXPECT_FLOAT_EQ(all[i].hueShift, float(i + 1));
}

TEST(ColorCorrectionTextTest, EmptyPartsAreSkipped) {
    // A minimal 14-token record of tool type 0 with hue shift 5.
    const std::string one = "0,1,0,5,0,0,0,0,0,0,0,0,0,0";
    // Splitting keeps empty parts, but the list parser ignores them. Empty text, bare separators,
    // and leading, doubled or trailing separators therefore add no records.
    EXPECT_TRUE(ParseAll("").empty());
    EXPECT_TRUE(ParseAll(";;;").empty());
    EXPECT_EQ(ParseAll(one + ";").size(), 1u);
    EXPECT_EQ(ParseAll(";" + one + ";;" + one + ";").size(), 2u);
    // Trailing list separators of one correction are stripped.
    ColorCorrection c;
    ColorCorrectionToolType type;
    ParseColorCorrection(c, one + ";;", type);
    EXPECT_FLOAT_EQ(c.hueShift, 5.0f);
}

TEST(ColorCorrectionTextTest, MalformedTextsThrowTheirTexts) {
    // Prefixing three tokens gives exactly 14, so each such case varies only the leading integer
    // tokens.
    const std::string tail = ",0,0,0,0,0,0,0,0,0,0,0";  // tokens 3..13
    struct Case {
        std::string text;
        std::string thrown;
    } cases[] = {
        {"", "runtime_error: ParseColorCorrection WrongNumberOfTokens"},
        {";", "runtime_error: ParseColorCorrection WrongNumberOfTokens"},
        {"1,1,1,0,0,0,0,0,0,0,0,0,0", "runtime_error: ParseColorCorrection WrongNumberOfTokens"},  // 13
        {"1,1,1" + tail + ",0,0,0,0,0", "runtime_error: ParseColorCorrection WrongNumberOfTokens"},  // 19
        {" ", "runtime_error: ParseColorCorrection WrongNumberOfTokens"},
        {"1,1,3" + tail, "runtime_error: ParseColorCorrection InvalidEnum"},
        {"1,1,-1" + tail, "runtime_error: ParseColorCorrection InvalidEnum"},
        {"1,1,1.5" + tail, "runtime_error: Colorcorrection parsing: Alphanumerical String"},
        {"1x,1,1" + tail, "runtime_error: Colorcorrection parsing: Alphanumerical String"},
        {"1,1,1,7a,0,0,0,0,0,0,0,0,0,0", "runtime_error: Colorcorrection parsing: Alphanumerical String"},
        {"1,1,1,0 x,0,0,0,0,0,0,0,0,0,0", "runtime_error: Colorcorrection parsing: Alphanumerical String"},
        {"1,1,1,1e39,0,0,0,0,0,0,0,0,0,0", "runtime_error: ParseFloat: overflow"},
        {"1,1,1,-1e39,0,0,0,0,0,0,0,0,0,0", "runtime_error: ParseFloat: underflow"},
        {"1,1,1,inf,0,0,0,0,0,0,0,0,0,0", "runtime_error: ParseFloat: overflow"},
        {"1,1,1,,0,0,0,0,0,0,0,0,0,0", "invalid_argument: stod"},
        {",1,1" + tail, "invalid_argument: stoi"},
        {"1,1,abc" + tail, "invalid_argument: stoi"},
        {"1,1,99999999999" + tail, "out_of_range: stoi"},
        {"1,1,1,1e999,0,0,0,0,0,0,0,0,0,0", "out_of_range: stod"},
    };
    // Integers go through stoi and floats through stod. Empty or non-numeric starts raise their
    // invalid_argument, and values beyond int or double raise out_of_range. Characters left after
    // a number, such as ".5" after 1 or "x" after a blank, give the alphanumerical error. Finite
    // doubles beyond float range, and inf, are reported as overflow, and large negatives as
    // underflow. A lone blank counts as one token, so it fails the count.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        ColorCorrection c;
        ColorCorrectionToolType type;
        EXPECT_EQ(Thrown([&] { ParseColorCorrection(c, k.text, type); }), k.thrown);
        // The list parser passes the same exception on (an empty list text
        // and a lone separator are no corrections there).
        if (!k.text.empty() && k.text != ";") {
            EXPECT_EQ(Thrown([&] { ParseAll(k.text); }), k.thrown);
        }
    }
}

TEST(ColorCorrectionTextTest, BlanksAfterANumberAreAccepted) {
    ColorCorrection c;
    ColorCorrectionToolType type;
    // Leading whitespace is skipped by the number conversion, and trailing blanks and tabs are
    // allowed. So " 2 " still reads as tool type 2 (Pull), and "7.25 \t" as 7.25.
    ParseColorCorrection(c, " 1 ,1\t, 2 ,7.25 \t,0,0,0,0,0,0,0,0,0,0", type);
    EXPECT_EQ(type, ColorCorrectionToolPull);
    EXPECT_FLOAT_EQ(c.hueShift, 7.25f);
}

TEST(ColorCorrectionTextTest, AFailureKeepsWhatWasAlreadyWritten) {
    // Token 6 (centre red) is read last of all: everything else is written.
    ColorCorrection c;
    c.centerRed = -1.0f;
    // Type starts as Selective, so the test can see that token 2 was stored before the failure.
    ColorCorrectionToolType type = ColorCorrectionToolSelective;
    // The record has 14 tokens, so the count check passes. The tool type becomes Add with pie type
    // 2, and hue shift 4 and feather 3 are stored. Only the bad centre red throws, leaving its
    // preset -1.
    EXPECT_EQ(Thrown([&] { ParseColorCorrection(c, "1,1,0,4,0,0,bad,0,0,0,0,0,0,3", type); }),
              "invalid_argument: stod");
    EXPECT_EQ(type, ColorCorrectionToolAdd);
    EXPECT_FLOAT_EQ(c.hueShift, 4.0f);
    EXPECT_FLOAT_EQ(c.feather, 3.0f);
    EXPECT_EQ(c.pieType, 2);
    EXPECT_FLOAT_EQ(c.centerRed, -1.0f);

    // Corrections before the failing one stay in the lists.
    std::vector<ColorCorrection> all;
    EXPECT_NE(Thrown([&] {
                  // The second record has only 13 tokens and throws. The first record was already
                  // appended, so the result holds just that one.
                  ParseSelectiveColorCorrections(all, all, all,
                                                 "1,1,1,1,0,0,0,0,0,0,0,0,0,0;1,1,1,2,0,0,0,0,0,0,0,0,0;x");
              }),
              "none");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_FLOAT_EQ(all[0].hueShift, 1.0f);
}

TEST(ColorCorrectionTextTest, SplitKeepsEmptyParts) {
    using V = std::vector<std::string>;
    // An empty input still yields one empty part, and a trailing separator yields a trailing empty
    // part. The two-character separator is matched whole, so the single colon in "b:c" stays.
    EXPECT_EQ(SplitString("", ";"), V{""});
    EXPECT_EQ(SplitString("a;", ";"), (V{"a", ""}));
    EXPECT_EQ(SplitString("a;;b", ";"), (V{"a", "", "b"}));
    EXPECT_EQ(SplitString("a::b:c", "::"), (V{"a", "b:c"}));
    EXPECT_EQ(SplitString("a;b", ""), V{"a;b"});  // an empty separator does not split
}

TEST(ColorCorrectionTextTest, SeparatorsAreReadAtEveryCall) {
    SeparatorGuard guard;
    // The globals are plain pointers read at each call, so assigning new strings changes parsing
    // at once. The trailing "|" leaves an empty part that is skipped, giving 2 records.
    COLOR_CORRECTION_LIST_SEPARATOR = "|";
    COLOR_CORRECTION_SEPARATOR = " ";
    auto all = ParseAll("1 1 1 6 0 0 0 0 0 0 0 0 0 0|0 1 0 7 0 0 0 0 0 0 0 0 0 0|");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FLOAT_EQ(all[1].hueShift, 7.0f);

    // Separators set to nothing fall back to ";" and "," instead of never
    // finishing the split or reading through a null pointer.
    COLOR_CORRECTION_LIST_SEPARATOR = "";
    COLOR_CORRECTION_SEPARATOR = nullptr;
    all = ParseAll("1,1,1,6,0,0,0,0,0,0,0,0,0,0;0,1,0,7,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(all.size(), 2u);
}

TEST(ColorCorrectionTextTest, BuiltInBlackAndWhiteList) {
    std::vector<ColorCorrection> first, second, third;
    // The built-in text holds seven records, all of tool type 1, so the other two lists stay
    // empty.
    ParseSelectiveColorCorrections(first, second, third, Nv::IC::kBlackAndWhiteCorrections);
    ASSERT_EQ(first.size(), 7u);
    EXPECT_TRUE(second.empty());
    EXPECT_TRUE(third.empty());
    // The first six records are selective and change nothing themselves: zero hue shift,
    // saturation and lightness. They have symmetric hue ranges, saturation min -50 and feather 12.
    // The seventh is non-selective with saturation -80.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i].selective, 1);
        EXPECT_EQ(first[i].enabled, 1);
        EXPECT_EQ(first[i].pieType, 0);
        EXPECT_EQ(first[i].hueShift, 0.0f);
        EXPECT_EQ(first[i].saturation, 0.0f);
        EXPECT_EQ(first[i].lightness, 0.0f);
        EXPECT_FLOAT_EQ(first[i].saturationMin, -50.0f);
        EXPECT_FLOAT_EQ(first[i].feather, 12.0f);
        EXPECT_FLOAT_EQ(first[i].hueMin, -first[i].hueMax);
    }
    EXPECT_FLOAT_EQ(first[0].hueMax, 28.822566986084f);
    EXPECT_FLOAT_EQ(first[3].centerGreen, 127.0f);
    EXPECT_EQ(first[6].selective, 0);
    EXPECT_EQ(first[6].enabled, 1);
    EXPECT_FLOAT_EQ(first[6].saturation, -80.0f);
}
