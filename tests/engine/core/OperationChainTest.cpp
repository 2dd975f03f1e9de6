// The operation-chain builder: which operations a run gets for representative
// settings, and the regions and paddings it propagates (worked by hand from
// the operations' paddings: demosaic green 8, red/blue 10, sharpening 10,
// luma noise reduction 72 as constructed, spike noise reduction 16, focus
// detector 42 x 3).
#include "engine/core/OperationChain.h"

#include "engine/foundation/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

using Names = std::vector<std::string>;

// Collects each operation's GetName in chain order, so the tests compare both which operations are
// present and their order.
Names NamesOf(const COperationChain& chain) {
    Names names;
    for (int i = 0; i < chain.Size(); ++i) names.push_back(chain.Get(i)->GetName());
    return names;
}

// Concatenates the parts in the order given.
Names Join(std::initializer_list<Names> parts) {
    Names all;
    for (const Names& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The colour-sensor full path: copy, clip warning, then demosaicing of green before red and blue.
const Names kBayerFull = {"CopyBayer", "ClipWarning", "CImgOpBayerDemosaicGreen", "CImgOpBayerDemosaicRedBlue"};
// The monochrome full path has no demosaicing; the green plane is copied into red and blue
// instead.
const Names kMonoFull = {"CopyBayer", "ClipWarning", "CopyGtoRB"};
const Names kHead = {"Convert16To32f", "ColorManagement"};
const Names kTail = {"Convert32fTo16", "Convert"};
// On the proxy path, this single operation replaces the whole decode sequence.
const Names kProxy = {"CreateBaseProxy"};

// Any non-empty curve enables the correction it feeds; the point values do not matter here.
std::vector<Point2D> Curve() { return {{0.0, 0.0}, {100.0, 0.5}}; }

// A zero-filled table; only its non-zero size matters to whether the table operation is added (see
// "3-D table without size").
uint16_t gTable[3 * 8] = {};

struct ContentCase {
    const char* label;
    std::function<void(Settings&)> setup;
    Names expected;
};

class ChainContents : public ::testing::TestWithParam<ContentCase> {};

// A null input buffer gives the decode and colour chains; only a grey buffer gives the focus
// chain.
TEST_P(ChainContents, BuildsTheOperationsTheSettingsAskFor) {
    const ContentCase& c = GetParam();
    Settings settings;
    c.setup(settings);
    const COperationChain chain(&settings, nullptr);
    EXPECT_EQ(NamesOf(chain), c.expected) << c.label;
}

const ContentCase kContentCases[] = {
    {"constructed settings, colour sensor", [](Settings&) {}, Join({kBayerFull, kHead, kTail})},
    {"falloff curve supplied", [](Settings& s) { s.mLightFalloffCurve = Curve(); },
     Join({kBayerFull, {"LensLightFalloff"}, kHead, kTail})},
    {"falloff curve but flag clear",
     [](Settings& s) {
         // The curve alone adds LensLightFalloff, as the case above shows; clearing the flag
         // removes it again.
         s.mLightFalloffCurve = Curve();
         s.mLightFalloff = false;
     },
     Join({kBayerFull, kHead, kTail})},
    {"converter 1", [](Settings& s) { s.mOutputConverter = 1; },
     Join({kBayerFull, kHead, {"Convert32fTo16", "ConvertToBgr"}})},
    {"converter 2", [](Settings& s) { s.mOutputConverter = 2; },
     Join({kBayerFull, kHead, {"Convert32fTo16", "ConvertToRgb"}})},
    {"converter 3", [](Settings& s) { s.mOutputConverter = 3; },
     Join({kBayerFull, kHead, {"Convert32fTo16", "ConvertToRgb16"}})},
    {"converter 7", [](Settings& s) { s.mOutputConverter = 7; }, Join({kBayerFull, kHead, kTail})},
    {"white balance as shot", [](Settings& s) { s.mWhiteBalanceMode = WhiteBalanceAsShot; },
     Join({kBayerFull, kHead, kTail})},
    {"white balance from recipe", [](Settings& s) { s.mWhiteBalanceMode = WhiteBalanceRecipe; },
     Join({kBayerFull, kHead, kTail})},
    {"automatic white balance 2", [](Settings& s) { s.mWhiteBalanceMode = WhiteBalanceAuto1; },
     Join({{"WhiteBalance"}, kBayerFull, kHead, kTail})},
    {"automatic white balance 6", [](Settings& s) { s.mWhiteBalanceMode = WhiteBalanceAuto5; },
     Join({{"WhiteBalance"}, kBayerFull, kHead, kTail})},
    {"negative mode read as unsigned", [](Settings& s) { s.mWhiteBalanceMode = WhiteBalanceMode(-1); },
     Join({{"WhiteBalance"}, kBayerFull, kHead, kTail})},
    {"automatic white balance on the proxy path",
     [](Settings& s) {
         // Scale 0.25 selects the proxy path, and automatic white balance still runs first, before
         // the proxy.
         s.mScale = 0.25f;
         s.mWhiteBalanceMode = WhiteBalanceAuto3;
     },
     Join({{"WhiteBalance"}, kProxy, kHead, kTail})},
    {"scale 0.5 takes the proxy path", [](Settings& s) { s.mScale = 0.5f; }, Join({kProxy, kHead, kTail})},
    {"scale 0.5000001 takes the full path", [](Settings& s) { s.mScale = 0.5000001f; },
     Join({kBayerFull, kHead, kTail})},
    {"NaN scale takes the full path", [](Settings& s) { s.mScale = std::numeric_limits<float>::quiet_NaN(); },
     Join({kBayerFull, kHead, kTail})},
    {"spike noise reduction before demosaicing", [](Settings& s) { s.mSpikeNoiseReduction = true; },
     Join({{"CopyBayer", "ClipWarning", "SpikeNoiseReduction", "CImgOpBayerDemosaicGreen",
            "CImgOpBayerDemosaicRedBlue"},
           kHead, kTail})},
    {"monochrome", [](Settings& s) { s.mMonochrome = true; }, Join({kMonoFull, kHead, kTail})},
    {"monochrome with black level and spike reduction",
     [](Settings& s) {
         // The black-level subtraction appears only for monochrome; the colour case below ignores
         // the same level.
         s.mMonochrome = true;
         s.mBlackLevel = 256;
         s.mSpikeNoiseReduction = true;
     },
     Join({{"CopyBayer", "ClipWarning", "BayerBlackSubtract", "SpikeNoiseReduction", "CopyGtoRB"}, kHead, kTail})},
    {"black level ignored for colour sensors", [](Settings& s) { s.mBlackLevel = 256; },
     Join({kBayerFull, kHead, kTail})},
    {"monochrome full path: no colour noise reduction, no aberration correction",
     [](Settings& s) {
         // On the monochrome full path, colour noise reduction and aberration correction are both
         // dropped even when requested.
         s.mMonochrome = true;
         s.mColorNoiseReduction = 0.5f;
         s.mRedShiftCurve = Curve();
         s.mBlueShiftCurve = Curve();
     },
     Join({kMonoFull, kHead, kTail})},
    {"monochrome proxy path keeps the aberration correction",
     [](Settings& s) {
         // The monochrome proxy path, by contrast, does add the aberration correction when both
         // curves are present.
         s.mMonochrome = true;
         s.mScale = 0.25f;
         s.mRedShiftCurve = Curve();
         s.mBlueShiftCurve = Curve();
     },
     Join({kProxy, {"FixChromaticAberration"}, kHead, kTail})},
    {"aberration needs both curves", [](Settings& s) { s.mRedShiftCurve = Curve(); },
     Join({kBayerFull, kHead, kTail})},
    {"aberration flag clear",
     [](Settings& s) {
         // Both curves are present, but the cleared flag still removes the correction.
         s.mRedShiftCurve = Curve();
         s.mBlueShiftCurve = Curve();
         s.mChromaticAberration = false;
     },
     Join({kBayerFull, kHead, kTail})},
    {"luma noise reduction 0.001f (widened, above the double 0.001)",
     [](Settings& s) { s.mLumaNoiseReduction = 0.001f; },
     Join({kBayerFull, {"ImgOpLumaNoiseReductionDCT"}, kHead, kTail})},
    {"luma noise reduction 0.0009", [](Settings& s) { s.mLumaNoiseReduction = 0.0009f; },
     Join({kBayerFull, kHead, kTail})},
    {"colour noise reduction 0.001f", [](Settings& s) { s.mColorNoiseReduction = 0.001f; },
     Join({kBayerFull, {"ImgOpColorNoiseReduction"}, kHead, kTail})},
    {"noise reductions are full-path only",
     [](Settings& s) {
         // Neither noise reduction appears on the proxy path, whatever its strength.
         s.mScale = 0.25f;
         s.mLumaNoiseReduction = 0.5f;
         s.mColorNoiseReduction = 0.5f;
     },
     Join({kProxy, kHead, kTail})},
    {"clarity 0.001 is neutral", [](Settings& s) { s.mClarity = 0.001f; }, Join({kBayerFull, kHead, kTail})},
    {"clarity -0.5", [](Settings& s) { s.mClarity = -0.5f; },
     Join({kBayerFull, {"Clarity2012"}, kHead, kTail})},
    {"recovery -0.5 is neutral", [](Settings& s) { s.mShadowRecovery = -0.5f; }, Join({kBayerFull, kHead, kTail})},
    {"highlight recovery 0.2", [](Settings& s) { s.mHighlightRecovery = 0.2f; },
     Join({kBayerFull, {"LocalToneMappingV8"}, kHead, kTail})},
    {"full linear path: no tone mapping",
     [](Settings& s) {
         // The linear full path drops tone mapping even with shadow recovery requested.
         s.mLinear = true;
         s.mShadowRecovery = 0.2f;
     },
     Join({kBayerFull, kHead, kTail})},
    {"proxy linear path: tone mapping kept, no 3-D table",
     [](Settings& s) {
         // The proxy linear path keeps tone mapping but drops the Tetrahedral table step.
         s.mScale = 0.25f;
         s.mLinear = true;
         s.mShadowRecovery = 0.2f;
         s.mColorTable = ColorProfileLUT{gTable, sizeof(gTable), 1, 1, 1};
     },
     Join({kProxy, {"LocalToneMappingV8"}, kHead, kTail})},
    {"3-D table", [](Settings& s) { s.mColorTable = ColorProfileLUT{gTable, sizeof(gTable), 1, 1, 1}; },
     Join({kBayerFull, kHead, {"Convert32fTo16", "Tetrahedral", "Convert"}})},
    {"3-D table without size", [](Settings& s) { s.mColorTable = ColorProfileLUT{gTable, 0, 1, 1, 1}; },
     Join({kBayerFull, kHead, kTail})},
    {"over-exposure warning", [](Settings& s) { s.mOverLevel = 250; },
     Join({kBayerFull, kHead, {"Convert32fTo16", "Threshold", "Convert"}})},
    {"under-exposure warning", [](Settings& s) { s.mUnderLevel = 3; },
     Join({kBayerFull, kHead, {"Convert32fTo16", "Threshold", "Convert"}})},
    {"warning levels 0 are off",
     [](Settings& s) {
         // A level of 0 counts as off for both warnings, so Threshold is not added.
         s.mOverLevel = 0;
         s.mUnderLevel = 0;
     },
     Join({kBayerFull, kHead, kTail})},
    {"sharpening -0.5", [](Settings& s) { s.mSharpenAmount = -0.5f; },
     Join({kBayerFull, kHead, {"Sharpening"}, kTail})},
    {"polynomial gain", [](Settings& s) { s.mPolynomial = true; },
     Join({kBayerFull, {"PolynomialTransform"}, kHead, kTail})},
    {"cache-building proxy run: the proxy alone",
     [](Settings& s) {
         // A cache-building proxy run consists of the proxy alone: aberration, falloff,
         // polynomial, sharpening, and the head and tail are all dropped.
         s.mScale = 0.5f;
         s.mCacheBuildingRun = true;
         s.mRedShiftCurve = Curve();
         s.mBlueShiftCurve = Curve();
         s.mLightFalloffCurve = Curve();
         s.mPolynomial = true;
         s.mSharpenAmount = 1.0f;
     },
     kProxy},
    {"cache-building proxy run keeps clarity and tone mapping",
     [](Settings& s) {
         // Clarity and tone mapping survive the cache-building proxy run and run right after the
         // proxy.
         s.mScale = 0.5f;
         s.mCacheBuildingRun = true;
         s.mClarity = 0.3f;
         s.mHighlightRecovery = 10.0f;
     },
     Join({kProxy, {"Clarity2012", "LocalToneMappingV8"}})},
    {"cache-building full run: lens corrections kept, no tail",
     [](Settings& s) {
         // A cache-building full run keeps the lens corrections but has no colour head or tail.
         s.mCacheBuildingRun = true;
         s.mLightFalloffCurve = Curve();
         s.mPolynomial = true;
     },
     Join({kBayerFull, {"LensLightFalloff", "PolynomialTransform"}})},
    {"proxy path with every lens correction",
     [](Settings& s) {
         // Scale 0.125 is proxy; the lens corrections follow the proxy in the order aberration,
         // falloff, polynomial, clarity.
         s.mScale = 0.125f;
         s.mRedShiftCurve = Curve();
         s.mBlueShiftCurve = Curve();
         s.mLightFalloffCurve = Curve();
         s.mPolynomial = true;
         s.mClarity = 0.2f;
     },
     Join({kProxy, {"FixChromaticAberration", "LensLightFalloff", "PolynomialTransform", "Clarity2012"}, kHead,
           kTail})},
    {"everything on, full path, in execution order",
     [](Settings& s) {
         // Turning every option on fixes the full execution order: white balance first, noise
         // reductions right after demosaicing, sharpening between the head and the 16-bit
         // conversion, table and threshold before the converter.
         s.mWhiteBalanceMode = WhiteBalanceAuto5;
         s.mSpikeNoiseReduction = true;
         s.mLumaNoiseReduction = 0.5f;
         s.mColorNoiseReduction = 0.5f;
         s.mRedShiftCurve = Curve();
         s.mBlueShiftCurve = Curve();
         s.mLightFalloffCurve = Curve();
         s.mPolynomial = true;
         s.mClarity = 0.5f;
         s.mShadowRecovery = 20.0f;
         s.mSharpenAmount = 1.0f;
         s.mColorTable = ColorProfileLUT{gTable, sizeof(gTable), 1, 1, 1};
         s.mOverLevel = 250;
         // Converter 3 puts ConvertToRgb16 at the end in place of Convert.
         s.mOutputConverter = 3;
     },
     {"WhiteBalance", "CopyBayer", "ClipWarning", "SpikeNoiseReduction", "CImgOpBayerDemosaicGreen",
      "CImgOpBayerDemosaicRedBlue", "ImgOpLumaNoiseReductionDCT", "ImgOpColorNoiseReduction",
      "FixChromaticAberration", "LensLightFalloff", "PolynomialTransform", "Clarity2012", "LocalToneMappingV8",
      "Convert16To32f", "ColorManagement", "Sharpening", "Convert32fTo16", "Tetrahedral", "Threshold",
      "ConvertToRgb16"}},
};

// No name generator is given, so cases get index names; the label printed on failure identifies
// the case.
INSTANTIATE_TEST_SUITE_P(Settings, ChainContents, ::testing::ValuesIn(kContentCases));

struct FocusCase {
    float scale;
    Names expected;
    // The chain's output format: 8-bit grey for the single focus mask, 16-bit grey for the
    // two-step chain.
    EPixelFormat format;
};

TEST(OperationChain, GreyInputBuildsTheFocusMaskChainByScale) {
    const FocusCase cases[] = {
        {0.97f, {"FocusMask"}, ePixelFormat_Gray8},
        // The single-precision 0.98 widened exceeds the double 0.98.
        {0.98f, {"CopyGrey", "FindHighFreq"}, ePixelFormat_Gray16},
        {1.0f, {"CopyGrey", "FindHighFreq"}, ePixelFormat_Gray16},
        {0.25f, {"FocusMask"}, ePixelFormat_Gray8},
    };
    CImageBuffer grey;
    // Only the pixel format decides which chain is built: Gray16 gives the focus chains, while
    // Bayer16 below does not.
    grey.SetFormatEx(16, 16, 0, ePixelFormat_Gray16, 32);
    for (const FocusCase& c : cases) {
        Settings settings;
        settings.mScale = c.scale;
        const COperationChain chain(&settings, &grey);
        EXPECT_EQ(NamesOf(chain), c.expected) << c.scale;
        EXPECT_EQ(chain.GetOutputFormat(), c.format) << c.scale;
    }
    // Any other input format gets the decode and colour chains.
    CImageBuffer bayer;
    bayer.SetFormatEx(16, 16, 0, ePixelFormat_Bayer16, 32);
    Settings settings;
    // A Bayer buffer builds the same chain as a null buffer.
    EXPECT_EQ(NamesOf(COperationChain(&settings, &bayer)), Join({kBayerFull, kHead, kTail}));
}

TEST(OperationChain, OutputFormatFollowsTheConverter) {
    const std::pair<int, EPixelFormat> cases[] = {
        {0, ePixelFormat_RGBA8}, {1, ePixelFormat_RGB8}, {2, ePixelFormat_RGB8}, {3, ePixelFormat_RGB16}};
    for (const auto& [selector, format] : cases) {
        Settings settings;
        settings.mOutputConverter = selector;
        EXPECT_EQ(COperationChain(&settings, nullptr).GetOutputFormat(), format) << selector;
    }
}

TEST(OperationChain, LinearPathRendersWithTheIdentityMatrix) {
    const std::vector<float> sensor = {1.5f, -0.3f, -0.2f, -0.1f, 1.2f, -0.1f, 0.0f, -0.4f, 1.4f};
    const std::vector<float> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Settings normal;
    normal.mColorMatrix = sensor;
    // The temporary chain is built only for its effect on the settings; the non-linear path leaves
    // the matrix as given.
    COperationChain(&normal, nullptr);
    EXPECT_EQ(normal.mColorMatrix, sensor);

    Settings linear;
    linear.mLinear = true;
    linear.mColorMatrix = sensor;
    COperationChain(&linear, nullptr);
    // The linear path overwrites the sensor matrix with the 3x3 identity.
    EXPECT_EQ(linear.mColorMatrix, identity);

    // A record whose matrix was never filled still gets nine values.
    Settings empty;
    empty.mLinear = true;
    empty.mColorMatrix.clear();
    COperationChain(&empty, nullptr);
    // An empty matrix is filled with the nine identity values rather than left empty.
    EXPECT_EQ(empty.mColorMatrix, identity);

    // The cache-building run has no colour tail and leaves the matrix alone.
    Settings cache;
    cache.mLinear = true;
    cache.mCacheBuildingRun = true;
    cache.mColorMatrix = sensor;
    COperationChain(&cache, nullptr);
    // The cache-building run skips the matrix replacement even when linear is set.
    EXPECT_EQ(cache.mColorMatrix, sensor);
}

TEST(OperationChain, DefaultChainIsEmpty) {
    // With no settings, every query returns zero, empty, scale 1 or no format.
    const COperationChain chain;
    EXPECT_EQ(chain.Size(), 0);
    EXPECT_EQ(chain.GetProxyIndex(), 0);
    EXPECT_EQ(chain.GetProxyRegion(), SRegion{});
    EXPECT_EQ(chain.GetScale(), 1.0);
    EXPECT_EQ(chain.GetMaxROI(), SRegion{});
    EXPECT_EQ(chain.GetOutputFormat(), ePixelFormat_None);
    int h = -1, v = -1;
    chain.GetTotalPadding(h, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
}

// --- regions -----------------------------------------------------------------

TEST(OperationChainRegions, FullPathStartsOnTheBayerGridAndGrowsBackwards) {
    Settings settings;
    // SRegion fields are top, left, width, height.
    settings.mSourceRegion = SRegion{3, 5, 100, 50};
    const COperationChain chain(&settings, nullptr);
    ASSERT_EQ(NamesOf(chain), Join({kBayerFull, kHead, kTail}));

    // Output: top 3 -> 2, left 5 -> 4, width (5 + 100 - 4 + 1) -> 102,
    // height (3 + 50 - 2 + 1) -> 52.
    const SRegion out{2, 4, 102, 52};
    // Red/blue reads 10 around its output, green 8 around that.
    const SRegion afterGreen{-8, -6, 122, 72};
    // Green reads 8 around its output: -8 - 8 = -16, -6 - 8 = -14, 122 + 16 = 138, 72 + 16 = 88.
    const SRegion raw{-16, -14, 138, 88};
    // GetAbsROI(i) is what operation i writes in source coordinates: copy and clip warning write
    // the raw region, green writes what red/blue reads, and everything from red/blue onward writes
    // the output.
    const SRegion expectedAbs[] = {raw, raw, afterGreen, out, out, out, out, out};
    for (int i = 0; i < chain.Size(); ++i) EXPECT_EQ(chain.GetAbsROI(i), expectedAbs[i]) << i;
    EXPECT_EQ(chain.GetOutputROI(), out);

    // Inside the buffers: operation i writes at the paddings of 1 .. i.
    const SRegion expectedRel[] = {{0, 0, 138, 88},   {0, 0, 138, 88},    {8, 8, 122, 72},    {18, 18, 102, 52},
                                   {18, 18, 102, 52}, {18, 18, 102, 52}, {18, 18, 102, 52}, {18, 18, 102, 52}};
    // Worked: green writes 8 in from the buffer corner, and red/blue 8 + 10 = 18 in; operations
    // without padding keep 18.
    for (int i = 0; i < chain.Size(); ++i) EXPECT_EQ(chain.GetRelROI(i), expectedRel[i]) << i;
    EXPECT_EQ(chain.GetMaxROI(), (SRegion{18, 18, 102, 52}));
    // On the full path the proxy index is 1, the first operation after the copy.
    EXPECT_EQ(chain.GetProxyIndex(), 1);
    EXPECT_EQ(chain.GetProxyRegion(), SRegion{});
    EXPECT_EQ(chain.GetScale(), 1.0);
}

TEST(OperationChainRegions, FullPathOutputRegionRounding) {
    struct Case {
        SRegion source;
        SRegion out;
    };
    const Case cases[] = {
        {{3, 5, 100, 50}, {2, 4, 102, 52}},
        {{4, 4, 100, 50}, {4, 4, 100, 50}},
        {{4, 4, 101, 51}, {4, 4, 102, 52}},
        {{0, 0, 11608, 8708}, {0, 0, 11608, 8708}},
        {{1, 1, 1, 1}, {0, 0, 2, 2}},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.mSourceRegion = c.source;
        EXPECT_EQ(COperationChain(&settings, nullptr).GetOutputROI(), c.out);
    }
}

TEST(OperationChainRegions, ProxyPathScalesTheRegionAndReadsTheWholeSource) {
    Settings settings;
    settings.mScale = 0.25f;
    settings.mSharpenAmount = 1.0f;
    settings.mSourceRegion = SRegion{8, 12, 403, 201};
    const COperationChain chain(&settings, nullptr);
    ASSERT_EQ(NamesOf(chain), Join({kProxy, kHead, {"Sharpening"}, kTail}));

    // {floor(8/4), floor(12/4), ceil(403/4), ceil(201/4)}.
    const SRegion out{2, 3, 101, 51};
    // Sharpening reads 10 around the output: 2 - 10 = -8, 3 - 10 = -7, 101 + 20 = 121, 51 + 20 =
    // 71.
    const SRegion beforeSharpening{-8, -7, 121, 71};
    // The proxy keeps the source's width and height but moves its origin to 0, 0.
    const SRegion source{0, 0, 403, 201};
    // The proxy at 0 reads the source, the two head operations write what sharpening reads, and
    // sharpening and the tail write the output.
    const SRegion expectedAbs[] = {source, beforeSharpening, beforeSharpening, out, out, out};
    for (int i = 0; i < chain.Size(); ++i) EXPECT_EQ(chain.GetAbsROI(i), expectedAbs[i]) << i;
    // The proxy and head write from the buffer corner; sharpening and later operations write 10
    // in.
    const SRegion expectedRel[] = {{0, 0, 121, 71},   {0, 0, 121, 71},   {0, 0, 121, 71},
                                   {10, 10, 101, 51}, {10, 10, 101, 51}, {10, 10, 101, 51}};
    for (int i = 0; i < chain.Size(); ++i) EXPECT_EQ(chain.GetRelROI(i), expectedRel[i]) << i;
    EXPECT_EQ(chain.GetProxyIndex(), 1);
    EXPECT_EQ(chain.GetProxyRegion(), source);
    EXPECT_EQ(chain.GetScale(), 0.25);
    EXPECT_TRUE(chain.IsProxyPath());
}

TEST(OperationChainRegions, WhiteBalanceBeforeTheProxyWorksOnTheSource) {
    Settings settings;
    settings.mScale = 0.5f;
    settings.mWhiteBalanceMode = WhiteBalanceAuto1;
    settings.mSourceRegion = SRegion{0, 0, 200, 100};
    const COperationChain chain(&settings, nullptr);
    ASSERT_EQ(NamesOf(chain), Join({{"WhiteBalance"}, kProxy, kHead, kTail}));
    // White balance sits at 0 and the proxy at 1, so the proxy index, the first operation after
    // the proxy, is 2.
    EXPECT_EQ(chain.GetProxyIndex(), 2);
    EXPECT_EQ(chain.GetAbsROI(0), (SRegion{0, 0, 200, 100}));
    EXPECT_EQ(chain.GetAbsROI(1), (SRegion{0, 0, 200, 100}));
    // The first operation after the proxy works at half size: 200 x 100 -> 100 x 50.
    EXPECT_EQ(chain.GetAbsROI(2), (SRegion{0, 0, 100, 50}));
    // Before the proxy the buffers are sized like the first operation after it.
    EXPECT_EQ(chain.GetRelROI(0), (SRegion{0, 0, 100, 50}));
    EXPECT_EQ(chain.GetRelROI(1), (SRegion{0, 0, 100, 50}));
    EXPECT_EQ(chain.GetMaxROI(), (SRegion{0, 0, 100, 50}));
}

TEST(OperationChainRegions, ProxyAloneKeepsTheReducedOutputRegion) {
    // The cache-building run: the proxy's output is the reduced image, not the
    // source-sized region the proxy reads.
    Settings settings;
    settings.mScale = 0.5f;
    settings.mCacheBuildingRun = true;
    settings.mSourceRegion = SRegion{0, 0, 11608, 8708};
    const COperationChain chain(&settings, nullptr);
    ASSERT_EQ(NamesOf(chain), kProxy);
    EXPECT_EQ(chain.GetAbsROI(0), (SRegion{0, 0, 11608, 8708}));  // what it reads
    // Worked: 11608 / 2 = 5804 and 8708 / 2 = 4354.
    EXPECT_EQ(chain.GetRelROI(0), (SRegion{0, 0, 5804, 4354}));   // what it writes
    EXPECT_EQ(chain.GetMaxROI(), (SRegion{0, 0, 5804, 4354}));
    EXPECT_EQ(chain.GetOutputROI(), (SRegion{0, 0, 5804, 4354}));
    EXPECT_EQ(chain.GetProxyIndex(), 1);

    // With the white balance in front the proxy is still last; the relative
    // regions stay inside the lists.
    settings.mWhiteBalanceMode = WhiteBalanceAuto1;
    // Worked: the source becomes {0, 0, 101, 51}, and the proxy output is top 4/2 = 2, left 8/2 =
    // 4, width ceil(101/2) = 51, height ceil(51/2) = 26.
    settings.mSourceRegion = SRegion{4, 8, 101, 51};
    const COperationChain balanced(&settings, nullptr);
    ASSERT_EQ(NamesOf(balanced), Join({{"WhiteBalance"}, kProxy}));
    EXPECT_EQ(balanced.GetProxyIndex(), 2);
    EXPECT_EQ(balanced.GetAbsROI(0), (SRegion{0, 0, 101, 51}));
    EXPECT_EQ(balanced.GetAbsROI(1), (SRegion{2, 4, 51, 26}));
    EXPECT_EQ(balanced.GetRelROI(0), (SRegion{0, 0, 51, 26}));
    EXPECT_EQ(balanced.GetMaxROI(), (SRegion{0, 0, 51, 26}));
}

TEST(OperationChainRegions, FocusChainPadsAsymmetrically) {
    CImageBuffer grey;
    grey.SetFormatEx(16, 16, 0, ePixelFormat_Gray16, 32);
    Settings settings;
    settings.mSourceRegion = SRegion{10, 20, 100, 50};
    const COperationChain chain(&settings, &grey);
    ASSERT_EQ(NamesOf(chain), (Names{"CopyGrey", "FindHighFreq"}));
    EXPECT_EQ(chain.GetAbsROI(1), (SRegion{10, 20, 100, 50}));
    // The detector pads 3 vertically and 42 horizontally: 10 - 3 = 7, 20 - 42 = -22, 100 + 84 =
    // 184, 50 + 6 = 56.
    EXPECT_EQ(chain.GetAbsROI(0), (SRegion{7, -22, 184, 56}));
    // The copy writes everything the detector reads around its output.
    EXPECT_EQ(chain.GetRelROI(0), (SRegion{0, 0, 184, 56}));
    // The detector writes 3 rows and 42 columns into the copy's buffer.
    EXPECT_EQ(chain.GetRelROI(1), (SRegion{3, 42, 100, 50}));
    int h = 0, v = 0;
    chain.GetTotalPadding(h, v);
    // h is the horizontal total (42) and v the vertical total (3), so the two arguments are not
    // interchangeable.
    EXPECT_EQ(h, 42);
    EXPECT_EQ(v, 3);

    // The single focus-mask operation writes from the buffer's corner.
    settings.mScale = 0.9f;
    const COperationChain single(&settings, &grey);
    ASSERT_EQ(single.Size(), 1);
    EXPECT_EQ(single.GetRelROI(0), (SRegion{0, 0, 100, 50}));
    EXPECT_EQ(single.GetAbsROI(0), SRegion{});  // full path: no proxy region
    EXPECT_EQ(single.GetOutputROI(), (SRegion{10, 20, 100, 50}));
}

struct PaddingCase {
    const char* label;
    std::function<void(Settings&)> setup;
    int total;
};

// Worked totals: demosaic 8 + 10 = 18; sharpening adds 10 for 28; luma noise reduction adds a
// fixed 72 for 100 whatever the noise settings; spike adds 16 for 34; colour noise reduction and
// aberration together add 56 for 74.
TEST(OperationChainRegions, TotalPaddingCountsEveryOperation) {
    const PaddingCase cases[] = {
        {"demosaic only (8 + 10)", [](Settings&) {}, 18},
        {"with sharpening", [](Settings& s) { s.mSharpenAmount = 0.5f; }, 28},
        {"with luma noise reduction, whatever its settings",
         [](Settings& s) {
             s.mSharpenAmount = 0.5f;
             s.mLumaNoiseReduction = 0.5f;
             s.mReadNoise = 0.1f;
             s.mShotNoise = 0.01f;
         },
         100},
        {"with luma noise reduction on a noisy sensor",
         [](Settings& s) {
             s.mSharpenAmount = 0.5f;
             s.mLumaNoiseReduction = 100.0f;
             s.mReadNoise = 400.0f;
             s.mShotNoise = 50.0f;
         },
         100},
        {"spike noise reduction", [](Settings& s) { s.mSpikeNoiseReduction = true; }, 34},
        {"colour noise reduction and aberration",
         [](Settings& s) {
             s.mColorNoiseReduction = 0.5f;
             s.mRedShiftCurve = Curve();
             s.mBlueShiftCurve = Curve();
         },
         74},
        {"monochrome", [](Settings& s) { s.mMonochrome = true; }, 0},
        {"proxy path with sharpening",
         [](Settings& s) {
             s.mScale = 0.25f;
             s.mSharpenAmount = 0.5f;
         },
         10},
    };
    for (const PaddingCase& c : cases) {
        Settings settings;
        c.setup(settings);
        const COperationChain chain(&settings, nullptr);
        int h = -1, v = -1;
        chain.GetTotalPadding(h, v);
        EXPECT_EQ(h, c.total) << c.label;
        EXPECT_EQ(v, c.total) << c.label;
        // Operation 0 (copy or proxy) pads nothing, so the buffers' padding
        // is the same total.
        EXPECT_EQ(chain.GetMaxROI().left, c.total) << c.label;
        EXPECT_EQ(chain.GetMaxROI().top, c.total) << c.label;
    }
}

TEST(OperationChainRegions, RemoveUnusedRoiKeepsARange) {
    Settings settings;
    settings.mSourceRegion = SRegion{3, 5, 100, 50};
    COperationChain chain(&settings, nullptr);
    const SRegion second = chain.GetAbsROI(2), third = chain.GetAbsROI(3);
    // Keeps the entries from index 2 up to but not including 4, moving them to the front.
    chain.RemoveUnusedROI(2, 4);
    EXPECT_EQ(chain.GetAbsROI(0), second);
    EXPECT_EQ(chain.GetAbsROI(1), third);
    // The kept entry keeps its relative offset of 8, which was the green operation's.
    EXPECT_EQ(chain.GetRelROI(0), (SRegion{8, 8, second.width, second.height}));
    EXPECT_EQ(chain.Size(), 8);  // the operations stay
}

TEST(OperationChainRegions, GivenOperationsGetRegionsToo) {
    Settings settings;
    settings.mSourceRegion = SRegion{0, 0, 64, 32};
    // The static builder returns the four colour-sensor decode operations without building a
    // chain.
    OperationList ops = COperationChain::InitDecodeBayerChain(&settings);
    ASSERT_EQ(ops.size(), 4u);
    // A chain built from a given list still computes regions: 18 of padding on each side gives 64
    // + 36 = 100 by 32 + 36 = 68, starting at -18.
    const COperationChain chain(ops, &settings);
    EXPECT_EQ(chain.Size(), 4);
    EXPECT_EQ(chain.GetMaxROI(), (SRegion{18, 18, 64, 32}));
    EXPECT_EQ(chain.GetAbsROI(0), (SRegion{-18, -18, 100, 68}));
    EXPECT_EQ(chain.GetOutputFormat(), ePixelFormat_RGB16);
}

}  // namespace
