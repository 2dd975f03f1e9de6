/*
 * Checks the defaults of a freshly constructed Settings: scalar image controls, white-balance
 * inputs, identity matrix and polynomial, empty curves and tables, the built-in film curve,
 * geometry, and what destruction releases. Each test builds its own Settings, so no test depends
 * on another's changes. The last test shows that Settings does not own the colour table's data,
 * while it shares histograms through shared_ptr.
 */
#include "engine/foundation/Settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

using namespace Nv::IC;

namespace {

// Compares a fixed-size member array with a brace list. The length ASSERT ends the helper before
// the element loop when the list has the wrong size.
template <size_t N>
void ExpectArray(const float (&values)[N], std::initializer_list<float> expected, const char* name) {
    ASSERT_EQ(expected.size(), N) << name;
    size_t i = 0;
    // i is incremented inside the comparison, so the message prints i - 1 to name the element just
    // compared.
    for (float e : expected) EXPECT_EQ(values[i++], e) << name << "[" << i - 1 << "]";
}

void ExpectRegion(const SRegion& r, int top, int left, int width, int height) {
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.width, width);
    EXPECT_EQ(r.height, height);
}

}  // namespace

TEST(SettingsTest, ScalarDefaults) {
    const Settings s;
    EXPECT_EQ(s.mScale, 1.0f);
    EXPECT_FALSE(s.mLinear);
    EXPECT_EQ(s.mOutputColorSpace, 0);
    EXPECT_EQ(s.mOverLevel, -1);
    EXPECT_EQ(s.mUnderLevel, -1);
    EXPECT_EQ(s.mClipWarning, -1);
    EXPECT_EQ(s.mFocusThreshold, 0);
    EXPECT_EQ(s.mMaskOutput, 0);
    ExpectArray(s.mWhiteBalance, {1, 1, 1}, "mWhiteBalance");
    EXPECT_EQ(s.mWhiteBalanceMode, WhiteBalanceAsShot);
    // The numeric value is pinned as well, so renumbering the enum fails this test.
    EXPECT_EQ(int(s.mWhiteBalanceMode), 1);
    EXPECT_FALSE(s.mBlackClamp);
    EXPECT_EQ(s.mBlackLevel, 0);
    EXPECT_FALSE(s.mMonochrome);
    EXPECT_EQ(s.mReadNoise, 5.0f);
    EXPECT_EQ(s.mShotNoise, 1.0f);
    EXPECT_EQ(s.mSensorGain, 1.0f);
    EXPECT_EQ(s.mGain, 1.0f);
    ExpectArray(s.mMidtone, {0, 0, 0, 0}, "mMidtone");
    ExpectArray(s.mShadow, {0, 0, 0, 0}, "mShadow");
    ExpectArray(s.mHighlight, {1, 1, 1, 1}, "mHighlight");
    ExpectArray(s.mTargetShadow, {0, 0, 0, 0}, "mTargetShadow");
    ExpectArray(s.mTargetHighlight, {1, 1, 1, 1}, "mTargetHighlight");
    EXPECT_EQ(s.mStyleTransformId, 0u);
    EXPECT_EQ(s.mExposure, 0);
    EXPECT_EQ(s.mContrast, 0);
    EXPECT_EQ(s.mBrightness, 0);
    EXPECT_EQ(s.mSaturation, 0);
    ExpectArray(s.mShadowColor, {1, 1, 1}, "mShadowColor");
    ExpectArray(s.mMidtoneColor, {1, 1, 1}, "mMidtoneColor");
    ExpectArray(s.mHighlightColor, {1, 1, 1}, "mHighlightColor");
    EXPECT_EQ(s.mSharpenAmount, 0.0f);
    EXPECT_EQ(s.mSharpenRadius, 0.8f);
    EXPECT_EQ(s.mSharpenThreshold, 0.0f);
    EXPECT_EQ(s.mSharpenHaloSuppression, 0.0f);
    EXPECT_EQ(s.mLumaNoiseReduction, 0.0f);
    EXPECT_EQ(s.mColorNoiseReduction, 0.0f);
    EXPECT_FALSE(s.mSpikeNoiseReduction);
    EXPECT_EQ(s.mClarityMethod, 0);
    EXPECT_EQ(s.mClarity, 0.0f);
    EXPECT_EQ(s.mShadowRecovery, 0.0f);
    EXPECT_EQ(s.mHighlightRecovery, 0.0f);
    EXPECT_EQ(s.mDebugGrid, 0.0f);
    EXPECT_FALSE(s.mGeometricCorrection);
    EXPECT_TRUE(s.mLightFalloff);
    EXPECT_TRUE(s.mChromaticAberration);
    EXPECT_FALSE(s.mPolynomial);
    EXPECT_FALSE(s.mPolynomialNormalized);
    EXPECT_EQ(s.mOutputConverter, 0);
    EXPECT_FALSE(s.mColorBalance);
    EXPECT_FALSE(s.mBuildPyramid);
    EXPECT_FALSE(s.mCacheBuildingRun);
    // The source region defaults to the full 11608 x 8708 frame, which matches the geometry's raw
    // width and height checked below.
    ExpectRegion(s.mSourceRegion, 0, 0, 11608, 8708);
}

TEST(SettingsTest, WhiteBalanceInputsStartDefined) {
    const Settings s;
    // These inputs must start at zero, and the Kelvin calibration at one, rather than being left
    // uninitialised.
    EXPECT_EQ(s.mSensorType, 0u);
    EXPECT_EQ(s.mCameraCaptureISO, 0u);
    EXPECT_EQ(s.mIntegrationTime, 0u);
    EXPECT_EQ(s.mApertureValue, 0.0f);
    ExpectArray(s.mKelvinCalibration, {1, 1}, "mKelvinCalibration");
}

TEST(SettingsTest, VectorsTablesAndPointers) {
    const Settings s;
    // The colour matrix defaults to the 3 x 3 identity, stored as nine floats.
    EXPECT_EQ(s.mColorMatrix, (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(s.mPolynomialCoefficients, (std::vector<float>{0, 0, 1, 0, 0, 1}));
    for (const auto* curve : {&s.mRedCurve, &s.mGreenCurve, &s.mBlueCurve, &s.mLumaCurve, &s.mRgbCurve,
                              &s.mLightFalloffCurve, &s.mRedShiftCurve, &s.mBlueShiftCurve})
        EXPECT_TRUE(curve->empty());
    for (const DiscreteSpline* table : {&s.mFilmCurveTable, &s.mRedCurveTable, &s.mGreenCurveTable,
                                        &s.mBlueCurveTable, &s.mLumaCurveTable, &s.mRgbCurveTable}) {
        EXPECT_FALSE(table->enabled);
        EXPECT_TRUE(table->table.empty());
    }
    // An empty colour table is a null data pointer with every size field zero.
    EXPECT_EQ(s.mColorTable.mData, nullptr);
    EXPECT_EQ(s.mColorTable.mByteSize, 0u);
    EXPECT_EQ(s.mColorTable.mMaxA, 0u);
    EXPECT_EQ(s.mColorTable.mMaxB, 0u);
    EXPECT_EQ(s.mColorTable.mMaxC, 0u);
    // Every pyramid image slot must start null.
    for (CImageBuffer* image : s.mPyramidImages) EXPECT_EQ(image, nullptr);
    EXPECT_TRUE(s.mHistograms.empty());
}

TEST(SettingsTest, FilmCurvePointsAreSinglePrecisionValues) {
    const Settings s;
    const float expected[10][2] = {{0.0f, 0.0f},
                                   {0.02850877f, 0.03759082f},
                                   {0.07675438f, 0.14161876f},
                                   {0.12280702f, 0.25602791f},
                                   {0.22587720f, 0.48139665f},
                                   {0.47807017f, 0.79936773f},
                                   {0.60964912f, 0.88499421f},
                                   {0.74122804f, 0.93991113f},
                                   {0.84868419f, 0.97005266f},
                                   {1.0f, 1.0f}};
    ASSERT_EQ(s.mFilmCurve.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        // Each expected point is a float widened to double, so the stored values must have passed
        // through single precision.
        EXPECT_EQ(s.mFilmCurve[i].x, double(expected[i][0])) << i;
        EXPECT_EQ(s.mFilmCurve[i].y, double(expected[i][1])) << i;
    }
    // Widened floats, not the decimal doubles.
    EXPECT_NE(s.mFilmCurve[1].x, 0.02850877);
}

TEST(SettingsTest, GeometryDefaults) {
    // Copying the geometry out of a temporary Settings also requires Geometry to be copyable.
    const Geometry g = Settings().mGeometry;
    EXPECT_EQ(g.mRawWidth, 11608.0f);
    EXPECT_EQ(g.mRawHeight, 8708.0f);
    EXPECT_EQ(g.mRotation, 0.0f);
    ExpectRegion(g.mCrop, 0, 0, 11608, 8708);
    EXPECT_EQ(g.mCanvasClip, 3);
    EXPECT_EQ(g.mPrincipalPoint[0], 0.0);
    EXPECT_EQ(g.mPrincipalPoint[1], 0.0);
    EXPECT_EQ(g.mOutputScale, -1.0);
    EXPECT_EQ(g.mOutputWidth, 0);
    EXPECT_EQ(g.mOutputHeight, 0);
    EXPECT_EQ(g.mFocalRatio, 1.0);

    const GeometricCorrection& c = g.mCorrection;
    const double expected[12] = {-1, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // Gathering the twelve fields into one array keeps their order next to the expected values.
    const double actual[12] = {c.h, c.c, c.xp, c.yp, c.k0, c.k1, c.k2, c.k3, c.p1, c.p2, c.b1, c.b2};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(actual[i], expected[i]) << i;
    // The size check ties these twelve fields to the whole of GeometricCorrection, so a new field
    // cannot be added without this test noticing.
    static_assert(sizeof(GeometricCorrection) == 12 * sizeof(double));
}

TEST(SettingsTest, DestructionLeavesTheColourTableAndSharesHistograms) {
    // The table is a local array owned by the test; reading table[7] after the scope ends checks
    // that destroying Settings leaves its contents alone.
    uint16_t table[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    auto histogram = std::make_shared<ICEHistogram>(16);
    {
        Settings s;
        s.mColorTable.mData = table;
        s.mColorTable.mByteSize = sizeof(table);
        s.mHistograms[HistogramStageRaw] = histogram;
        // One count belongs to the local pointer and one to the histogram slot in Settings.
        EXPECT_EQ(histogram.use_count(), 2);
    }
    // After destruction only the local pointer remains, so Settings released its share without
    // destroying the histogram.
    EXPECT_EQ(histogram.use_count(), 1);
    EXPECT_EQ(table[7], 8);
}
