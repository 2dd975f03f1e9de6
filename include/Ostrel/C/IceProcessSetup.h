#pragma once
// IceProcessSetup: the flat processing recipe of one colour run, passed by
// value to the core.
//
// The public layer builds one with these defaults and fills it from the
// client's processing recipe; fields that carry a recipe value bear that
// recipe field's name. The core reads it when it translates the recipe into
// engine settings, picks the run's geometric correction and runs the
// processing.
//
// - Flags are one byte (bool), ints signed 32-bit, floats 32-bit IEEE.
// - The defaults are not the recipe's defaults in every place: the level and
//   colour-balance values here are all 0 and only matter with their enable
//   flag set, which the mapping from the recipe sets together with them.
// - A default record gives a colour run nothing to deliver: its region is
//   0 x 0, and a colour run with an empty region fails (13,
//   ProcessingFailed, "The RAW conversion failed"). A client sets the
//   region itself; x and y 0 with width and height INT_MAX is the whole
//   canvas (a width or height beyond the canvas is cut to its size), which
//   is what the public layer sets when its recipe has no crop.
// - scale 0 (the default) means 1 here when no output size is given either
//   (dstWidth and dstHeight 0); with one, the scale follows from that size
//   and the region. The public ConvertConfig refuses a scale factor of 0
//   (below 0.000001) without an output size: a run with it throws
//   SdkException 4 (UnsupportedParameter), "Scaling parameter(s) out of
//   bounds".
// - The curves are (count, pointer) pairs: count doubles x0, y0, x1, y1, ...
//   The arrays belong to whoever built the record (the public layer makes
//   them with malloc and frees them after the run); the record is copied by
//   value along the call chain and nobody in the core frees them.
// - The noise-model values are read only when noiseModelEnabled is set; they
//   still start at the engine's own model (read noise 5, slope 1) so that a
//   record never carries indeterminate values.
#include <cstdint>
#include <type_traits>

#include "Ostrel/C/GeometricCorrection.h"

namespace Nv::OstrelC {

struct IceProcessSetup {
    int32_t canvasClip = 3; // canvas clipping mode 1, 2 or 3; others keep the engine's mode 3
    // Region of the output canvas to deliver: 0 x 0 (the default) is empty,
    // INT_MAX x INT_MAX from 0, 0 the whole canvas.
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    float scale = 0.0f; // output scale factor; 0 without dstWidth / dstHeight: 1
    int32_t dstWidth = 0;
    int32_t dstHeight = 0;
    int32_t outputFormat = 0; // BitmapImageRepFormat of the colour run's output

    bool contrastEnabled = false;
    float contrast = 0.0f;
    bool brightnessEnabled = false;
    float brightness = 0.0f;
    bool saturationEnabled = false;
    float saturation = 0.0f;
    bool exposureEnabled = false;
    float exposure = 0.0f;
    bool gainEnabled = false;
    float gain = 1.0f;

    // Levels per channel: black point, midtone, white point, output black,
    // output white.
    bool blackLevelEnabled = false;
    float blackLevelRed = 0.0f;
    float blackLevelGreen = 0.0f;
    float blackLevelBlue = 0.0f;
    bool midtoneLevelEnabled = false;
    float midtoneLevelRed = 0.0f;
    float midtoneLevelGreen = 0.0f;
    float midtoneLevelBlue = 0.0f;
    bool whiteLevelEnabled = false;
    float whiteLevelRed = 0.0f;
    float whiteLevelGreen = 0.0f;
    float whiteLevelBlue = 0.0f;
    bool blackLevelTargetEnabled = false;
    float blackLevelTargetRed = 0.0f;
    float blackLevelTargetGreen = 0.0f;
    float blackLevelTargetBlue = 0.0f;
    bool whiteLevelTargetEnabled = false;
    float whiteLevelTargetRed = 0.0f;
    float whiteLevelTargetGreen = 0.0f;
    float whiteLevelTargetBlue = 0.0f;

    // Colour balance of shadows, midtones and highlights.
    bool colorBalanceShadowEnabled = false;
    float colorBalanceShadowRed = 0.0f;
    float colorBalanceShadowGreen = 0.0f;
    float colorBalanceShadowBlue = 0.0f;
    bool colorBalanceMidtoneEnabled = false;
    float colorBalanceMidtoneRed = 0.0f;
    float colorBalanceMidtoneGreen = 0.0f;
    float colorBalanceMidtoneBlue = 0.0f;
    bool colorBalanceHighlightEnabled = false;
    float colorBalanceHighlightRed = 0.0f;
    float colorBalanceHighlightGreen = 0.0f;
    float colorBalanceHighlightBlue = 0.0f;

    bool sharpeningEnabled = false;
    float sharpeningAmount = 0.0f;
    float sharpeningRadius = 0.8f;
    float sharpeningThreshold = 0.0f;
    float haloSuppressionAmount = 0.0f;

    bool noiseReductionEnabled = false;
    float luminanceNoiseReductionAmount = 0.0f;
    float colorNoiseReductionAmount = 0.0f;
    bool noiseReductionSinglePixelEnabled = false; // single-pixel (spike) noise reduction
    bool noiseModelEnabled = false;                // the two values replace the engine's noise model
    float noiseModelReadNoise = 5.0f;
    float noiseModelSlope = 1.0f;

    bool clarityEnabled = false;
    int32_t clarityMethod = 0;
    float clarityFactor = 0.0f;
    bool shadowRecoveryEnabled = false;
    float shadowRecovery = 0.0f;
    bool highlightRecoveryEnabled = false;
    float highlightRecovery = 0.0f;

    // Temperature and pressure compensation of the geometric correction;
    // a pressure of 0 takes the capture's own.
    bool geometricCorrectionCompensationEnabled = false;
    float geometricCompensationPressure = 0.0f;

    // Tone curves: count doubles (two per point), not owned.
    uint64_t redCurveCount = 0;
    double* redCurve = nullptr;
    uint64_t greenCurveCount = 0;
    double* greenCurve = nullptr;
    uint64_t blueCurveCount = 0;
    double* blueCurve = nullptr;
    uint64_t lumaCurveCount = 0;
    double* lumaCurve = nullptr;
    uint64_t rgbCurveCount = 0;
    double* rgbCurve = nullptr;

    bool whiteBalanceGainEnabled = false;
    float whiteBalanceGainRed = 0.0f;
    float whiteBalanceGainGreen = 0.0f;
    float whiteBalanceGainBlue = 0.0f;
    int32_t whiteBalanceMode = 1; // 0 the gains above, 1 as shot, 2 to 6 automatic

    bool geometricCorrectionEnabled = false;
    GeometricCorrection geometricCorrection; // the recipe's own calibration (h -1.0: none)
    bool lightFalloffCorrectionEnabled = false;
    bool chromaticAberrationCorrectionEnabled = false;

    bool exposureWarningMaskEnabled = false;
    float exposureWarningThresholdOver = 1.0f;
    float exposureWarningThresholdUnder = 0.0f;
    bool clipWarningMaskEnabled = false;
    int32_t clipWarningCount = -1;

    bool enableLinearPath = false;
    int32_t orientation = -2; // -2 as the capture says, 0 to 3 forced

    bool polynomialTransformEnabled = false;
    bool polynomialTransformNormalized = false;
    float polynomial_ax = 0.0f;
    float polynomial_bx = 0.0f;
    float polynomial_cx = 1.0f;
    float polynomial_ay = 0.0f;
    float polynomial_by = 0.0f;
    float polynomial_cy = 1.0f;

    // What the colour run still has to do to the Bayer data: subtract the
    // sensor's black level (0: the data has it subtracted already) and apply
    // the black clamp (the data has not had it).
    bool subtractDigitalOffset = true;
    bool applyBlackClamp = false;
    int32_t dualExposureOutput = 0; // the decode step's dual-exposure mode in a full conversion
    int32_t outputColorSpace = 1;   // 1 sRGB, 2 Adobe RGB (1998); the run refuses others
};

static_assert(sizeof(bool) == 1, "flags are one byte");
static_assert(std::is_trivially_copyable_v<IceProcessSetup>, "passed by value through the flat interface");
static_assert(std::is_standard_layout_v<IceProcessSetup>, "passed by value through the flat interface");

} // namespace Nv::OstrelC
