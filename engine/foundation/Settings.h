#pragma once
// Settings: the one record that describes a processing run of the engine.
// The constructor sets the engine defaults; the engine front object fills the
// sensor- and style-derived values, the SDK core lays the client's recipe
// over them, the chain builder decides from it which operations run, and
// every operation reads its parameters from it in SetParameters.
//
// A plain record with public fields. It owns its vectors, discretised tables
// and histogram map; the colour table (memory of the colour-table cache) and
// the pyramid images (the pyramid cache's) are held by pointer only and
// never freed here.
//
// Written by the requesting thread before a run; during a run the tasks only
// read it (the white-balance operation writes mWhiteBalance in its
// SetParameters, before any task starts).
//
// Where other parts of the engine speak of a field by another name, that
// name is noted beside it ("also: ...").

#include "engine/foundation/ColorProfileLUT.h"
#include "engine/foundation/DiscreteSpline.h"
#include "engine/foundation/Histogram.h"
#include "engine/foundation/Region.h"
#include "engine/foundation/Spline.h"

#include <cstdint>
#include <vector>

namespace Nv::IC {

class CImageBuffer;

// Camera calibration of the geometry model (millimetres). Accepted only with
// c in [23, 1000], h in [0.001, 0.01] and xp, yp in [-30, 30].
struct GeometricCorrection {
    double h = -1.0;   // pixel pitch
    double c = -1.0;   // focal length
    double xp = 0.0;   // principal-point offsets
    double yp = 0.0;
    double k0 = 1.0;   // the four radial terms
    double k1 = 0.0;
    double k2 = 0.0;
    double k3 = 0.0;
    double p1 = 0.0;  // the two decentring terms
    double p2 = 0.0;
    double b1 = 0.0;  // skew terms
    double b2 = 0.0;

};

// The geometric description of a run, handed whole to the resampler.
struct Geometry {
    float mRawWidth = 11608.0f;   // active sensor width (tag 268); also: image (active) width
    float mRawHeight = 8708.0f;   // active sensor height (tag 269); also: image (active) height
    float mRotation = 0.0f;       // orientation in degrees (tag 256)
    SRegion mCrop{0, 0, 11608, 8708};  // crop in canvas coordinates, top first
    int32_t mCanvasClip = 3;      // canvas clip mode of the geometry model (0 to 3)
    GeometricCorrection mCorrection;
    double mPrincipalPoint[2] = {0.0, 0.0};  // pixels (xp / h, yp / h); also: optic centre, principal-point offset
    double mOutputScale = -1.0;   // used above 1e-14, else derived from the output size; also: view scale
    int32_t mOutputWidth = 0;
    int32_t mOutputHeight = 0;
    double mFocalRatio = 1.0;     // nominal / calibrated focal length; also: warp scale
};

// Where the white-balance gains come from.
enum WhiteBalanceMode : int32_t {
    WhiteBalanceRecipe = 0,  // the recipe's gains
    WhiteBalanceAsShot = 1,  // the capture's as-shot gains
    // 2 to 6: automatic, estimated from the raw histogram by the
    // white-balance operation (estimator variants 4, 1, 2, 3, 0).
    WhiteBalanceAuto1 = 2,
    WhiteBalanceAuto2 = 3,
    WhiteBalanceAuto3 = 4,
    WhiteBalanceAuto4 = 5,
    WhiteBalanceAuto5 = 6,
};

// The pyramid is needed when |mClarity|, mShadowRecovery or
// mHighlightRecovery exceeds 0.001.
struct Settings {
    Settings();
    ~Settings();

    float mScale = 1.0f;  // output pixels per sensor pixel; also: processing scale
    Geometry mGeometry;
    bool mLinear = false;           // linear path: no film curve, working gamma or 3-D table
    int32_t mOutputColorSpace = 0;  // 0 sRGB, 1 Adobe RGB (1998)
    int32_t mOverLevel = -1;        // exposure-warning highlight level, 8-bit scale; negative: off
    int32_t mUnderLevel = -1;       // exposure-warning shadow level, 8-bit scale
    int32_t mClipWarning = -1;      // raw clipping warning count; negative: off; also: clip-warning count
    // Focus-mask level of the focus-masking operations (its low byte is
    // compared); also: focus threshold.
    int32_t mFocusThreshold = 0;
    int32_t mMaskOutput = 0;        // 1: the chain gets the caller's overlay-mask image
    float mWhiteBalance[3] = {1.0f, 1.0f, 1.0f};  // gains red, green, blue
    WhiteBalanceMode mWhiteBalanceMode = WhiteBalanceAsShot;
    bool mBlackClamp = false;       // apply the frame's black clamp
    int32_t mBlackLevel = 0;        // 16-bit scale
    bool mMonochrome = false;       // sensor without colour filter
    float mReadNoise = 5.0f;        // noise model a; also: read noise a
    float mShotNoise = 1.0f;        // noise model b (variance a^2 + b S); also: shot-noise slope b
    float mSensorGain = 1.0f;
    float mGain = 1.0f;
    std::vector<float> mColorMatrix;  // nine floats, row-major
    std::vector<Point2D> mFilmCurve;  // base tone curve
    // Levels, each {common, red, green, blue}.
    float mMidtone[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mShadow[4] = {0.0f, 0.0f, 0.0f, 0.0f};               // also: black levels
    float mHighlight[4] = {1.0f, 1.0f, 1.0f, 1.0f};            // also: white levels
    float mTargetShadow[4] = {0.0f, 0.0f, 0.0f, 0.0f};         // also: black targets
    float mTargetHighlight[4] = {1.0f, 1.0f, 1.0f, 1.0f};      // also: white targets
    std::vector<Point2D> mRedCurve, mGreenCurve, mBlueCurve, mLumaCurve, mRgbCurve;
    uint32_t mStyleTransformId = 0;  // 0 = none; second member of the colour-table key
    int32_t mExposure = 0;           // fiftieths of a stop
    int32_t mContrast = 0;           // recipe x 50
    int32_t mBrightness = 0;         // recipe x 50
    int32_t mSaturation = 0;         // recipe x 100
    float mShadowColor[3] = {1.0f, 1.0f, 1.0f};     // colour balance, red, green, blue
    float mMidtoneColor[3] = {1.0f, 1.0f, 1.0f};
    float mHighlightColor[3] = {1.0f, 1.0f, 1.0f};
    float mSharpenAmount = 0.0f;
    float mSharpenRadius = 0.8f;
    float mSharpenThreshold = 0.0f;
    float mSharpenHaloSuppression = 0.0f;
    float mLumaNoiseReduction = 0.0f;
    float mColorNoiseReduction = 0.0f;
    bool mSpikeNoiseReduction = false;
    int32_t mClarityMethod = 0;      // 0 Neutral, 1 Punch, 2 Natural
    float mClarity = 0.0f;           // -1 to 1
    float mShadowRecovery = 0.0f;    // recipe x 100
    float mHighlightRecovery = 0.0f; // recipe x 100
    float mDebugGrid = 0.0f;         // above 0.5: diagnostic grid in the final resampling
    bool mGeometricCorrection = false;  // a geometric calibration is in force
    bool mLightFalloff = true;
    std::vector<Point2D> mLightFalloffCurve;  // radius (pixels) to correction (stops)
    bool mChromaticAberration = true;
    std::vector<Point2D> mRedShiftCurve, mBlueShiftCurve;  // radius to shift, pixels
    bool mPolynomial = false;
    bool mPolynomialNormalized = false;
    std::vector<float> mPolynomialCoefficients;  // a, b, c, d, e, f; also: ax, bx, cx, ay, by, cy
    int32_t mOutputConverter = 0;  // 1 BGR 8-bit, 2 RGB 8-bit, 3 RGB 16-bit, other: four 8-bit channels
    ColorProfileLUT mColorTable;   // the run's 3-D table (memory of the colour-table cache); also: engine colour-table handle
    bool mColorBalance = false;    // apply the colour balance
    DiscreteSpline mFilmCurveTable;  // 14 bits
    DiscreteSpline mRedCurveTable, mGreenCurveTable, mBlueCurveTable, mLumaCurveTable, mRgbCurveTable;  // 11 bits
    bool mBuildPyramid = false;      // build the pyramid item after "CreateBaseProxy"
    bool mCacheBuildingRun = false;  // this run only builds the pyramid cache
    // Not owned: [0] the RGB16 proxy (also: clarity pyramid slot), [1..3] the
    // 8-bit log-luma levels at 1/2, 1/4, 1/8 (also: tone-mapping pyramid slots).
    CImageBuffer* mPyramidImages[4] = {nullptr, nullptr, nullptr, nullptr};
    HistogramMap mHistograms;        // requested histograms of the run
    SRegion mSourceRegion{0, 0, 11608, 8708};  // sensor region the run needs
    // Inputs of the automatic white balance, written by every recipe
    // translation; set here too so that no record carries indeterminate values.
    uint32_t mSensorType = 0;         // capture tag 259
    uint32_t mCameraCaptureISO = 0;   // capture tag 261
    float mApertureValue = 0.0f;      // APEX (capture tag 1025)
    uint32_t mIntegrationTime = 0;    // capture tag 257
    float mKelvinCalibration[2] = {1.0f, 1.0f};  // also: red and blue Kelvin calibration factors
};

}  // namespace Nv::IC
