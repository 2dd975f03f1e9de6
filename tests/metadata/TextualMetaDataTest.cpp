// Text values: NUL characters never enter the text, only the string
// accessors work, and the flags refuse setting.
#include "metadata/TextualMetaData.h"

#include <string>

#include <gtest/gtest.h>

using namespace Nv::OstrelC;

TEST(TextualMetaDataTest, NulCharactersAreRemoved)
{
    struct Case {
        std::string in;
        std::string stored;
    };
    // Every NUL goes wherever it sits, so the six characters "a\0b\0\0c" become "abc" and a lone
    // NUL becomes empty; & and < pass through unchanged.
    const Case cases[] = {
        {std::string("a\0b\0\0c", 6), "abc"},
        {std::string("\0", 1), ""},
        {"plain & <text>", "plain & <text>"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // error starts true so that the next check shows a successful GetString clears it.
        bool error = true;
        EXPECT_EQ(CTextualMetaData(c.in).GetString(error), c.stored);
        EXPECT_FALSE(error);

        // SetString on a default-built value must drop NULs exactly as the constructor does.
        CTextualMetaData set;
        ASSERT_TRUE(set.SetString(c.in));
        EXPECT_EQ(set.GetString(error), c.stored);
    }
}

TEST(TextualMetaDataTest, ReadOnlyOrDisabledRefusesSetString)
{
    CTextualMetaData readOnly("keep", true);
    EXPECT_FALSE(readOnly.SetString("new"));
    // A disabled value refuses SetString and keeps its old text until it is enabled again.
    CTextualMetaData disabled("keep");
    disabled.SetDisabled(true);
    EXPECT_FALSE(disabled.SetString("new"));
    bool error = true;
    EXPECT_EQ(readOnly.GetString(error), "keep");
    EXPECT_EQ(disabled.GetString(error), "keep");
    disabled.SetDisabled(false);
    EXPECT_TRUE(disabled.SetString("new"));
    EXPECT_EQ(disabled.GetString(error), "new");
}

TEST(TextualMetaDataTest, TypedAccessIsRefused)
{
    CTextualMetaData text("42");
    // Type 2 and count 1 hold for a text value whatever the length of its text.
    EXPECT_EQ(text.GetType(), 2);
    EXPECT_EQ(text.GetCount(), 1u);
    // error is reset to false before each numeric getter, so each call must set it by itself; each
    // also returns zero.
    bool error = false;
    EXPECT_EQ(text.GetULong(error), 0u);
    EXPECT_TRUE(error);
    error = false;
    EXPECT_EQ(text.GetDouble(error), 0.0);
    EXPECT_TRUE(error);
    error = false;
    EXPECT_EQ(text.GetURational(error), (CURational{0, 0}));
    EXPECT_TRUE(error);
    std::uint8_t bytes[2] = {};
    EXPECT_FALSE(text.GetUBytes(bytes, 2));
    EXPECT_FALSE(text.SetULong(42));
    EXPECT_FALSE(text.SetUWord(42));
    EXPECT_FALSE(text.SetFloat(4.2f));
    EXPECT_FALSE(text.SetSRational({4, 2}));
    EXPECT_EQ(text.GetString(error), "42");
}

TEST(TextualMetaDataTest, BuildAndDump)
{
    CTextualMetaData source("old", true);
    // build makes a new, empty, writable text value; neither the source's text nor its read-only
    // flag is carried over.
    std::unique_ptr<CMetaDataBaseClass> fresh = source.build();
    ASSERT_NE(dynamic_cast<CTextualMetaData*>(fresh.get()), nullptr);
    bool error = true;
    EXPECT_EQ(fresh->GetString(error), "");
    EXPECT_FALSE(fresh->IsReadOnly());
    EXPECT_TRUE(fresh->IsWritable());

    testing::internal::CaptureStdout();
    CTextualMetaData("Ostrel").Dump(1);
    // The flush pushes buffered output into the capture before it ends; Dump(1) shows two spaces
    // of indent and no newline.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  Ostrel");
}
