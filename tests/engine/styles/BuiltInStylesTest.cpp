/*
 * Tests the six built-in style texts. A suite fixture parses each text once into a CStyle, and all
 * six share one colour-table cache. The tests then check the raw text layout, the parsed names,
 * curves and colour values, and how applying a style rewrites a sensor's default settings. Styles
 * are reached by their position in BuiltInStyleTexts(), so every index below depends on that
 * order.
 */
#include "engine/styles/BuiltInStyles.h"

#include "engine/styles/Style.h"
#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

// The six styles parsed once, on one colour-table cache.
class BuiltInStylesTest : public ::testing::Test {
protected:
    // Parsing runs once for the whole suite, not once per test. The cache is given a 4 MiB block
    // (4u << 20 bytes) as its storage, so the block must outlive both the cache and the styles.
    // Anything printed while parsing goes into the capture rather than the test log.
    static void SetUpTestSuite() {
        sBlock = std::make_unique<std::vector<uint8_t>>(4u << 20);
        sCache = std::make_unique<CTransformCache<uint32_t>>();
        sCache->Init(sBlock->data(), sBlock->size());
        ostrel_test::StdoutCapture quiet;
        for (const char* text : BuiltInStyleTexts()) sStyles.emplace_back(text, sCache.get());
    }
    // Teardown releases in reverse order of setup: the styles first, then the cache they were
    // built on, then the block that backs the cache.
    static void TearDownTestSuite() {
        sStyles.clear();
        sCache.reset();
        sBlock.reset();
    }
    static std::unique_ptr<std::vector<uint8_t>> sBlock;
    static std::unique_ptr<CTransformCache<uint32_t>> sCache;
    static std::vector<CStyle> sStyles;
};

std::unique_ptr<std::vector<uint8_t>> BuiltInStylesTest::sBlock;
std::unique_ptr<CTransformCache<uint32_t>> BuiltInStylesTest::sCache;
std::vector<CStyle> BuiltInStylesTest::sStyles;

// Points are compared exactly, with each expected float widened to double, so a parsed value must
// equal the float rounding of the text value. Because ASSERT_EQ sits in a void helper, a size
// mismatch returns only from this helper; the calling test goes on.
void ExpectCurve(const std::vector<Point2D>& got, const std::vector<std::pair<float, float>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].x, double(want[i].first)) << i;
        EXPECT_EQ(got[i].y, double(want[i].second)) << i;
    }
}

const std::vector<std::pair<float, float>> kIdentity = {{0.0f, 0.0f}, {1.0f, 1.0f}};

}  // namespace

// The head ends with a tab before the first entry, and no newline is allowed, so the tab count
// equals the entry count. For example, B&W High Contrast has 8 entries and Still Life has 7.
TEST_F(BuiltInStylesTest, TextsAreOneLineOfTabIndentedEntries) {
    const size_t entries[] = {8, 3, 8, 13, 7, 4};
    const std::string head = "<?xml version=\"1.0\"?><SL Engine=\"1100\">\t<E K=\"";
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const std::string text = BuiltInStyleTexts()[i];
        EXPECT_EQ(text.compare(0, head.size(), head), 0);
        EXPECT_EQ(text.substr(text.size() - 9), "\" /></SL>");
        EXPECT_EQ(text.find('\n'), std::string::npos);
        size_t tabs = 0;
        for (char c : text) tabs += c == '\t';
        EXPECT_EQ(tabs, entries[i]);
        EXPECT_TRUE(sStyles[i].GetUnrecognizedPairs().empty());  // every key known, the UUID dropped
    }
}

// After all six styles are parsed, the cache holds exactly one item, shared by the two B&W styles.
// No colour style adds a table, which is why Fashion's transform id is 0.
TEST_F(BuiltInStylesTest, BlackAndWhiteStyles) {
    const CStyle& high = sStyles[0];
    const CStyle& neutral = sStyles[1];
    EXPECT_EQ(high.GetName(), "B&W High Contrast");
    EXPECT_EQ(neutral.GetName(), "B&W Neutral");
    EXPECT_NE(high.GetColorTransformId(), 0u);
    EXPECT_EQ(neutral.GetColorTransformId(), high.GetColorTransformId());  // one shared table
    EXPECT_EQ(sCache->GetItemCount(), 1u);

    const Settings& s = high.GetSettings();
    ExpectCurve(s.mRgbCurve, kIdentity);
    ExpectCurve(s.mRedCurve, kIdentity);
    ExpectCurve(s.mGreenCurve, kIdentity);
    ExpectCurve(s.mBlueCurve, kIdentity);
    // The expected numbers are the float values from the style text, written out to the digits of
    // their double widening.
    ExpectCurve(s.mLumaCurve, {{0.0f, 0.0f},
                               {0.184000000357628f, 0.146999999880791f},
                               {0.702000021934509f, 0.797999978065491f},
                               {1.0f, 1.0f}});
    EXPECT_EQ(s.mContrast, 0);
    EXPECT_TRUE(neutral.GetSettings().mLumaCurve.empty());
}

TEST_F(BuiltInStylesTest, ColourStylesCarryTheirValues) {
    const Settings& fashion = sStyles[2].GetSettings();
    EXPECT_EQ(sStyles[2].GetName(), "Fashion");
    EXPECT_EQ(fashion.mContrast, 9);
    EXPECT_EQ(fashion.mSaturation, -10);
    EXPECT_TRUE(fashion.mColorBalance);
    EXPECT_EQ(fashion.mWhiteBalance[0], 1.0f);
    EXPECT_EQ(fashion.mWhiteBalance[2], 1.0f);
    EXPECT_FLOAT_EQ(fashion.mHighlightColor[1], 0.999989986419678f);
    EXPECT_FLOAT_EQ(fashion.mMidtoneColor[1], 0.985436677932739f);
    EXPECT_FLOAT_EQ(fashion.mMidtoneColor[2], 0.965211689472198f);
    EXPECT_FLOAT_EQ(fashion.mShadowColor[0], 0.959908604621887f);
    EXPECT_FLOAT_EQ(fashion.mShadowColor[1], 0.985918879508972f);
    EXPECT_EQ(sStyles[2].GetColorTransformId(), 0u);

    const Settings& landscape = sStyles[3].GetSettings();
    EXPECT_EQ(sStyles[3].GetName(), "Landscape");
    EXPECT_EQ(landscape.mBrightness, 0);
    EXPECT_EQ(landscape.mContrast, 5);
    EXPECT_EQ(landscape.mSaturation, 20);
    ExpectCurve(landscape.mRgbCurve, {{0.0f, 0.0f},
                                      {0.0570000000298023f, 0.0989999994635582f},
                                      {0.189999997615814f, 0.256000012159348f},
                                      {0.797999978065491f, 0.763999998569489f},
                                      {1.0f, 1.0f}});
    ExpectCurve(landscape.mLumaCurve, kIdentity);
    EXPECT_FLOAT_EQ(landscape.mShadow[3], 0.00783600006252527f);
    EXPECT_EQ(landscape.mShadow[0], 0.0f);
    EXPECT_EQ(landscape.mHighlight[2], 1.0f);
    EXPECT_FALSE(landscape.mColorBalance);

    const Settings& still = sStyles[4].GetSettings();
    EXPECT_EQ(sStyles[4].GetName(), "Still Life");
    ExpectCurve(still.mRgbCurve, {{0.0f, 0.0f},
                                  {0.281291395425797f, 0.232049852609634f},
                                  {0.760780155658722f, 0.761941969394684f},
                                  {1.0f, 1.0f}});
    ExpectCurve(still.mLumaCurve, {{0.0f, 0.0f}, {0.409921586513519f, 0.491927087306976f}, {1.0f, 1.0f}});

    const Settings& vela = sStyles[5].GetSettings();
    EXPECT_EQ(sStyles[5].GetName(), "Vela Professor");
    EXPECT_EQ(vela.mContrast, -34);
    EXPECT_EQ(vela.mSaturation, 10);
}

// Each case starts from sensor-like values: contrast 40, saturation -3, a three-point RGB curve
// and white balance 2.1/1.4. It then checks what the style overwrites. Contrast and saturation
// always take the style's value, even 0. The RGB curve becomes the style's own, with 0 points for
// B&W Neutral, Fashion and Vela Professor, and 5 for Landscape. Only the two B&W styles fill the
// LUT and set a transform id.
TEST_F(BuiltInStylesTest, ApplyingToASensorsSettings) {
    struct Case {
        size_t style;
        int32_t contrast, saturation;
        bool colorBalance, table;
        size_t rgbCurvePoints;
    } cases[] = {
        {0, 0, 0, false, true, 2}, {1, 0, 0, false, true, 0}, {2, 9, -10, true, false, 0},
        {3, 5, 20, false, false, 5}, {4, 0, 0, false, false, 4}, {5, -34, 10, false, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(sStyles[k.style].GetName());
        Settings s;  // as filled from a sensor before the style
        s.mWhiteBalance[0] = 2.1f;
        s.mWhiteBalance[2] = 1.4f;
        s.mContrast = 40;
        s.mSaturation = -3;
        s.mRgbCurve = {{0, 0}, {0.5, 0.4}, {1, 1}};
        ColorProfileLUT table;
        // Applying a style may print, so the output is captured to keep each case quiet.
        ostrel_test::StdoutCapture quiet;
        sStyles[k.style].ApplyToDefaultSettings(s, table);
        EXPECT_EQ(s.mContrast, k.contrast);
        EXPECT_EQ(s.mSaturation, k.saturation);
        EXPECT_EQ(s.mColorBalance, k.colorBalance);
        EXPECT_EQ(s.mRgbCurve.size(), k.rgbCurvePoints);
        EXPECT_EQ(table.mData != nullptr, k.table);
        EXPECT_EQ(s.mStyleTransformId != 0, k.table);
        EXPECT_FLOAT_EQ(s.mWhiteBalance[0], 2.1f);  // every built-in colour balance factor is 1
        EXPECT_FLOAT_EQ(s.mWhiteBalance[2], 1.4f);
    }
}
