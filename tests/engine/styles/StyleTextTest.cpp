/*
 * Tests the low-level style text reader. readTag returns the text between the next < and >.
 * ParseStyle skips the first tag, checks the Engine number in the second, and collects a key and
 * value from the quoted parts of each later tag until </SL> or the end of the text. The atof, atod
 * and atoi helpers split semicolon-separated numbers. Entries runs ParseStyle while capturing what
 * it prints, so each case can check both the pairs and the messages.
 */
#include "engine/styles/StyleText.h"

#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

using namespace Nv::IC;

namespace {

// Engine 1100 is the lowest number ParseStyle accepts.
const std::string kHead = "<?xml version=\"1.0\"?><SL Engine=\"1100\">";

// printed may be null, in which case the captured output is discarded.
StylePairs Entries(const std::string& text, std::string* printed = nullptr) {
    ostrel_test::StdoutCapture capture;
    StylePairs entries;
    ParseStyle(text, entries);
    const std::string out = capture.Finish();
    if (printed) *printed = out;
    return entries;
}

}  // namespace

TEST(StyleTextTest, ReadTagSkipsTextBetweenTagsAndStopsAtTheEnd) {
    // Text before a <, including newlines and tabs, is skipped.
    std::istringstream in("junk<abc>\n\t<d \"e\">tail");
    EXPECT_EQ(readTag(in), "abc");
    EXPECT_TRUE(in);
    EXPECT_EQ(readTag(in), "d \"e\"");
    EXPECT_TRUE(in);
    // With no < left, readTag returns an empty string and leaves the stream failed.
    EXPECT_EQ(readTag(in), "");  // no further "<"
    EXPECT_FALSE(in);

    std::istringstream cut("<complete><cut off");
    EXPECT_EQ(readTag(cut), "complete");
    // A tag with no closing > still returns its partial text, so callers must check the stream
    // state as well as the result.
    EXPECT_EQ(readTag(cut), "cut off");  // the partial text, with the stream failed
    EXPECT_FALSE(cut);
}

TEST(StyleTextTest, EntriesInTextOrderWithoutTheUuid) {
    // UUID is dropped, the X tag is read by quote position whatever its attribute names, and
    // nothing after </SL> is read.
    const std::string text = kHead + "\t<E K=\"Name\" V=\"My style\" />\n\t<E K=\"UUID\" V=\"1234\" />" +
                             "<X A=\"Contrast\" B=\"5\"/></SL><E K=\"After\" V=\"end\" />";
    std::string printed;
    const StylePairs entries = Entries(text, &printed);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(entries, (StylePairs{{"Name", "My style"}, {"Contrast", "5"}}));
}

TEST(StyleTextTest, KeysAndValuesBetweenQuotes) {
    struct Case {
        std::string tag;
        std::string key, value;
    } cases[] = {
        {"E K=\"k\" V=\"v\" /", "k", "v"},
        {"E K=\"\" V=\"\" /", "", ""},
        {"/Group", "/Group", "/Group"},            // no quote: the whole tag twice
        {"E K=\"open", "open", "open"},            // one quote: the rest twice
        {"E K=\"k\" V=", "k", "E K="},             // two quotes: the value is the text before them
        {"E K=\"k\" V=\"open", "k", "open"},       // three quotes
        {"\"a\"\"b\"\"c\"", "a", "b"},
    };
    // Key and value come from the positions of the quotes, not from attribute names; with fewer
    // than four quotes, each row's comment gives the fallback.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tag);
        EXPECT_EQ(Entries(kHead + "<" + k.tag + "></SL>"), (StylePairs{{k.key, k.value}}));
    }
}

TEST(StyleTextTest, OnlyEnginesFrom1100AreRead) {
    const std::string body = "<E K=\"Name\" V=\"n\" /></SL>";
    struct Case {
        std::string head;
        std::string printed;
        size_t entries;
    } cases[] = {
        {"<?xml?><SL Engine=\"1100\">", "", 1},
        {"<?xml?><SL Engine=\"2000\">", "", 1},
        {"<anything at all><SL\t Engine=\" 1200\">", "", 1},  // blanks as the format allows them
        {"<?xml?><SLEngine=\"1100\">", "", 1},
        {"<?xml?><SL Engine=\"1099\">", "HLStyle : Unsupported engine (1099) \n", 0},
        {"<?xml?><SL Engine=\"-5\">", "HLStyle : Unsupported engine (-5) \n", 0},
        {"<?xml?><SL Engine=\"99999999999\">", "", 1},  // limited to the int range
        {"<?xml?><SL Version=\"1100\">", "HLStyle : Unsupported engine (0) \n", 0},
        {"<?xml?><SL Engine=\"x\">", "HLStyle : Unsupported engine (0) \n", 0},
        {"<SL Engine=\"1100\">", "HLStyle : Unsupported engine (0) \n", 0},  // first tag is always skipped
        {"", "HLStyle : Unsupported engine (0) \n", 0},
    };
    // Engine is read as an int clamped to range, so 99999999999 becomes INT_MAX and passes. A
    // missing or non-numeric value reads as 0 and is rejected, and the message prints the number
    // that was read.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.head);
        std::string printed;
        EXPECT_EQ(Entries(k.head + body, &printed).size(), k.entries);
        EXPECT_EQ(printed, k.printed);
    }
}

TEST(StyleTextTest, ATextCutShortKeepsTheEntriesBeforeTheCut) {
    EXPECT_EQ(Entries(kHead + "<E K=\"a\" V=\"1\" /><E K=\"b\" V=\"2\" /> trailing"),
              (StylePairs{{"a", "1"}, {"b", "2"}}));  // no closing tag
    // The second entry is cut inside its value, so only the first is kept.
    EXPECT_EQ(Entries(kHead + "<E K=\"a\" V=\"1\" /><E K=\"b\" V=\"2"), (StylePairs{{"a", "1"}}));
    EXPECT_TRUE(Entries("<?xml version=\"1.0\"?><SL Engine=\"11").empty());
    EXPECT_TRUE(Entries("<?xml version").empty());
}

TEST(StyleTextTest, MultiNumberValues) {
    struct Case {
        const char* text;
        std::array<float, 3> rgb;
        std::array<float, 4> rgbx;
        bool rgbError, rgbxError;
    } cases[] = {
        {"0.5;0.25;2", {0.5f, 0.25f, 2.0f}, {0.5f, 0.25f, 2.0f, 0.0f}, false, true},
        {"0.9;1", {0.9f, 1.0f, 1.0f}, {0.9f, 1.0f, 0.0f, 0.0f}, true, true},
        {"1;2;3;4", {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f, 4.0f}, false, false},
        {"", {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, true, true},
        {"x;2;3;4", {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        ostrel_test::StdoutCapture rgbOut;
        // atofRGB defaults to 1,1,1 and wants three values; atofRGBX defaults to zeros and wants
        // four. A short list keeps the values read before it ended and prints one error, and a bad
        // first token leaves all defaults.
        EXPECT_EQ(atofRGB(k.text), k.rgb);
        EXPECT_EQ(rgbOut.Finish(), k.rgbError ? "Parse error \n" : "");
        ostrel_test::StdoutCapture rgbxOut;
        EXPECT_EQ(atofRGBX(k.text), k.rgbx);
        EXPECT_EQ(rgbxOut.Finish(), k.rgbxError ? "Parse error \n" : "");
    }
}

TEST(StyleTextTest, DoubleAndIntPairs) {
    double d4[4] = {9, 9, 9, 9};
    double d2[2] = {9, 9};
    int i2[2] = {9, 9};
    ostrel_test::StdoutCapture quiet;
    EXPECT_EQ(atod4("1.5;2;3;4.25", d4), 4);
    EXPECT_EQ(d4[3], 4.25);
    EXPECT_EQ(atod4("7;8", d4), 2);
    EXPECT_EQ(d4[0], 7.0);
    EXPECT_EQ(d4[2], 0.0);  // zeroed first
    EXPECT_EQ(atod2("0.5;-1", d2), 2);
    EXPECT_EQ(d2[1], -1.0);
    EXPECT_EQ(atod2("", d2), 0);
    EXPECT_EQ(d2[0], 0.0);
    EXPECT_EQ(atoi2("3;-4", i2), 2);
    EXPECT_EQ(i2[0], 3);
    EXPECT_EQ(i2[1], -4);
    i2[1] = 9;
    EXPECT_EQ(atoi2("12", i2), 1);
    EXPECT_EQ(i2[0], 12);
    // atoi2 does not zero its output first, unlike atod4 and atod2.
    EXPECT_EQ(i2[1], 9);  // left alone
    EXPECT_EQ(atoi2("99999999999;-99999999999", i2), 2);
    EXPECT_EQ(i2[0], INT_MAX);
    EXPECT_EQ(i2[1], INT_MIN);
    // Three errors: atod4 got two of four values, atod2 got none, and atoi2 got one of two.
    EXPECT_EQ(quiet.Finish(), "Parse error \nParse error \nParse error \n");
}

TEST(StyleTextTest, CurvePoints) {
    using P = std::vector<std::pair<double, double>>;
    auto points = [](const char* text) {
        P out;
        for (const Point2D& p : atofGCurve(text)) out.emplace_back(p.x, p.y);
        return out;
    };
    ostrel_test::StdoutCapture quiet;
    // Empty segments and a trailing semicolon are skipped.
    EXPECT_EQ(points("0,0;0.5,0.6;;1,1;"), (P{{0, 0}, {double(0.5f), double(0.6f)}, {1, 1}}));
    // A malformed point is dropped, and the points after it are still read.
    EXPECT_EQ(points("0,0;bad;0.25,1"), (P{{0, 0}, {0.25, 1}}));
    EXPECT_EQ(points("0.184000000357628,0.146999999880791"),
              (P{{double(0.184000000357628f), double(0.146999999880791f)}}));  // read as floats
    EXPECT_TRUE(points("").empty());
    EXPECT_TRUE(points(";;").empty());
    EXPECT_EQ(quiet.Finish(), "");  // skipped silently
}
