/*
 * Tests a style store that keeps styles under the hash of their text. The store starts with the
 * built-in styles. Add parses a text and stores the style under that hash, Remove drops it, and
 * GetStyle reaches a stored style. One store built on a 4 MiB block serves the whole suite, so
 * each test that adds a style removes it again and later tests still see exactly six. A second
 * test uses a store made without memory, which keeps styles but cannot give them a colour table.
 */
#include "engine/styles/StyleManager.h"

#include "engine/foundation/Hash32.h"
#include "engine/styles/BuiltInStyles.h"
#include "engine/styles/StyleColorTable.h"
#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Nv::IC;

namespace {

// Wraps entries in the list header with engine number 1100, which StyleTextTest shows is the
// lowest engine the parser accepts.
std::string StyleText(const std::string& entries) {
    return "<?xml version=\"1.0\"?><SL Engine=\"1100\">" + entries + "</SL>";
}

// Key and value are pasted in as given, with no escaping, so neither may contain a double quote.
std::string Entry(const std::string& key, const std::string& value) {
    return "\t<E K=\"" + key + "\" V=\"" + value + "\" />";
}

// One store on a 4 MiB block for the whole suite: building it bakes the
// black-and-white table once. Tests that add styles remove them again.
class StyleManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sBlock = std::make_unique<std::vector<uint8_t>>(4u << 20);
        // The capture lives until the end of this function and swallows anything the store prints
        // while baking its tables.
        ostrel_test::StdoutCapture quiet;
        sStore = std::make_unique<CStyleManager>(sBlock->data(), sBlock->size());
    }
    static void TearDownTestSuite() {
        // The store points into the block, so it must be destroyed before the block is freed.
        sStore.reset();
        sBlock.reset();
    }
    static std::unique_ptr<std::vector<uint8_t>> sBlock;
    static std::unique_ptr<CStyleManager> sStore;
};

std::unique_ptr<std::vector<uint8_t>> StyleManagerTest::sBlock;
std::unique_ptr<CStyleManager> StyleManagerTest::sStore;

}  // namespace

TEST_F(StyleManagerTest, StartsWithTheBuiltInStylesInIdOrder) {
    std::vector<uint32_t> want;
    // GetStyleIDs lists ids in ascending order, so the expected ids are the hashes of the built-in
    // texts, sorted.
    for (const char* text : BuiltInStyleTexts()) want.push_back(hash32(std::string(text)));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sStore->GetStyleIDs(), want);

    const std::vector<std::string> names = sStore->GetStyleNames();
    ASSERT_EQ(names.size(), 6u);
    // GetStyleNames follows id order, not alphabetical order, so names[i] must be the name of the
    // style with id want[i].
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(sStore->GetStyle(want[i]).GetName(), names[i]);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"B&W High Contrast", "B&W Neutral", "Fashion", "Landscape",
                                                "Still Life", "Vela Professor"}));
    // The two black-and-white styles share their one table.
    EXPECT_EQ(sStore->GetColorTableCache().GetItemCount(), 1u);
}

TEST_F(StyleManagerTest, AddStoresByIdAndReturnsTheUnrecognisedPairs) {
    const std::string text = StyleText(Entry("Name", "Mine") + Entry("Grain", "3") + Entry("Contrast", "12") +
                                       Entry("Vignette", "on"));
    const uint32_t id = hash32(text);
    ASSERT_FALSE(sStore->Exists(id));
    // Add returns the pairs no setting key consumed: Name and Contrast are read, so only Grain and
    // Vignette come back, in text order.
    const StylePairs pairs = sStore->Add(text);
    EXPECT_EQ(pairs, (StylePairs{{"Grain", "3"}, {"Vignette", "on"}}));
    EXPECT_TRUE(sStore->Exists(id));
    EXPECT_EQ(sStore->GetStyleIDs().size(), 7u);
    const CStyle& stored = sStore->GetStyle(id);
    EXPECT_EQ(stored.GetName(), "Mine");
    EXPECT_EQ(stored.GetText(), text);
    EXPECT_EQ(stored.GetSettings().mContrast, 12);

    // Adding the same text again replaces it by an equal style.
    EXPECT_EQ(sStore->Add(text), pairs);
    EXPECT_EQ(sStore->GetStyleIDs().size(), 7u);
    EXPECT_EQ(&sStore->GetStyle(id), &stored);  // the reference still reaches the stored style
    EXPECT_EQ(stored.GetName(), "Mine");

    EXPECT_TRUE(sStore->Remove(id));
    EXPECT_FALSE(sStore->Exists(id));
    // A second Remove of the same id finds nothing and returns false.
    EXPECT_FALSE(sStore->Remove(id));
    EXPECT_EQ(sStore->GetStyleIDs().size(), 6u);
}

TEST_F(StyleManagerTest, NamesFollowTheIds) {
    const std::string a = StyleText(Entry("Name", "first"));
    const std::string b = StyleText(Entry("Name", "second"));
    sStore->Add(a);
    sStore->Add(b);
    const auto ids = sStore->GetStyleIDs();
    const auto names = sStore->GetStyleNames();
    ASSERT_EQ(ids.size(), names.size());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // Locate b's id in the sorted list; the name at that same index must be b's.
    const size_t at = std::find(ids.begin(), ids.end(), hash32(b)) - ids.begin();
    ASSERT_LT(at, ids.size());
    EXPECT_EQ(names[at], "second");
    // Both styles are removed so the shared store is back to its six built-ins.
    sStore->Remove(hash32(a));
    sStore->Remove(hash32(b));
}

TEST_F(StyleManagerTest, ARejectedTextStoresNothing) {
    // Five fields are too few for a colour correction, which takes fourteen (see TurnStyle in
    // StyleTest), so Add throws before anything is stored.
    const std::string text = StyleText(Entry("Name", "bad") + Entry("ColorCorrections", "1,1,1,0,0"));
    try {
        sStore->Add(text);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ParseColorCorrection WrongNumberOfTokens");
    }
    EXPECT_FALSE(sStore->Exists(hash32(text)));
    EXPECT_EQ(sStore->GetStyleIDs().size(), 6u);
}

TEST_F(StyleManagerTest, GetStyleOfAnUnknownIdInsertsAnEmptyStyle) {
    const uint32_t id = 12345;
    ASSERT_FALSE(sStore->Exists(id));
    // Like a map subscript, GetStyle on an unknown id inserts a default style rather than failing,
    // so the test must remove it again.
    const CStyle& style = sStore->GetStyle(id);
    EXPECT_TRUE(sStore->Exists(id));
    EXPECT_EQ(style.GetName(), "");
    EXPECT_EQ(style.GetText(), "");
    EXPECT_EQ(style.GetColorTransformId(), 0u);
    EXPECT_EQ(style.GetSettings().mContrast, 0);
    EXPECT_TRUE(sStore->Remove(id));
}

TEST_F(StyleManagerTest, AStyleFromTheStoreAppliesItsTable) {
    const std::vector<uint32_t> ids = sStore->GetStyleIDs();
    const auto bw = std::find_if(ids.begin(), ids.end(),
                                 [](uint32_t id) { return sStore->GetStyle(id).GetName() == "B&W Neutral"; });
    ASSERT_NE(bw, ids.end());
    Settings settings;
    ColorProfileLUT table;
    // B&W Neutral's table was baked when the suite built the store, so apply can point the view
    // straight at it.
    sStore->GetStyle(*bw).ApplyToDefaultSettings(settings, table);
    EXPECT_NE(settings.mStyleTransformId, 0u);
    ASSERT_NE(table.mData, nullptr);
    EXPECT_EQ(table.mByteSize, kStyleColorTableByteSize);
    // A saturated red node comes out grey.
    const uint16_t* red = table.mData + 3 * (63 * 4096);
    EXPECT_NEAR(red[0], red[1], 1);
    EXPECT_NEAR(red[2], red[1], 1);
}

TEST(StyleManagerDefaultTest, AnEmptyStoreWithoutMemory) {
    // A default-constructed store has no block, so it also has no built-in styles.
    CStyleManager store;
    EXPECT_TRUE(store.GetStyleIDs().empty());
    EXPECT_TRUE(store.GetStyleNames().empty());

    ostrel_test::StdoutCapture capture;
    const std::string plain = StyleText(Entry("Name", "plain") + Entry("Saturation", "20"));
    store.Add(plain);
    const std::string withTable = StyleText(Entry("Name", "bw") + Entry("BwEnabled", "1"));
    // BwEnabled calls for a colour table, which a store without memory cannot hold. The style is
    // still stored, with transform id 0, and one message is printed.
    store.Add(withTable);  // kept, but without its table
    EXPECT_EQ(capture.Finish(), "CStyle: no room for the style colour table, colour corrections ignored\n");
    EXPECT_EQ(store.GetStyleIDs().size(), 2u);
    // Settings that need no table are read as usual.
    EXPECT_EQ(store.GetStyle(hash32(plain)).GetSettings().mSaturation, 20);
    EXPECT_EQ(store.GetStyle(hash32(withTable)).GetColorTransformId(), 0u);
}
