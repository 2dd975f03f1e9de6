// The processing recipe's record mapped onto the flat processing recipe of
// a run.
#include "api/ConvertConfigToProcessSetup.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "C/Source/ErrorCodesMessages.h"
#include "Ostrel/SdkException.h"

namespace Nv::Ostrel {
namespace {
namespace Text = Nv::OstrelC::ErrorText;
using Nv::OstrelC::IceProcessSetup;
using Record = Nv::OstrelC::ConvertConfig;

// The smallest scale factor that still gives an image when no output size
// is asked for.
constexpr double kSmallestScale = 0.000001;

// A new array of the curve's whole pairs: the core reads points as pairs,
// so a lone trailing value (a file can bring an odd count) stays behind.
void CopyCurve(uint64_t& count, double*& array, uint64_t recipeCount, const double* recipeArray) {
    // Both outputs are cleared before anything can throw, so a refused or absent curve leaves this
    // curve marked absent (count 0, no array) and never half-set.
    count = 0;
    array = nullptr;
    // Rounds the count down to whole pairs: 7 values give 6 (three pairs), 1 value gives 0. A null
    // source array gives 0 whatever its count claims.
    const uint64_t whole = recipeArray == nullptr ? 0 : recipeCount / 2 * 2;
    if (whole == 0) return;
    // Release gives these arrays back with ReleaseCurveArray, so they must come from this
    // allocator and not from new[] or malloc.
    double* values = Nv::OstrelC::AllocateCurveArray(whole);
    if (values == nullptr) throw SdkException(ErrorCode::ProcessingFailed, Text::kAllocationFailed, "", -1);
    std::memcpy(values, recipeArray, static_cast<size_t>(whole) * sizeof(double));
    // The array and the count are stored only after the copy has finished, so the setup never
    // holds a count for an array it does not have.
    array = values;
    count = whole;
}

// The curves are copied red, green, blue, RGB, luma. If the blue copy throws, the red and green
// arrays are already in the setup, and the catch below gives them back.
void CopyCurves(IceProcessSetup& setup, const Record& recipe) {
    // The arrays already made go back should a later one fail.
    try {
        CopyCurve(setup.redCurveCount, setup.redCurve, recipe.redCurveCount, recipe.redCurve);
        CopyCurve(setup.greenCurveCount, setup.greenCurve, recipe.greenCurveCount, recipe.greenCurve);
        CopyCurve(setup.blueCurveCount, setup.blueCurve, recipe.blueCurveCount, recipe.blueCurve);
        CopyCurve(setup.rgbCurveCount, setup.rgbCurve, recipe.rgbCurveCount, recipe.rgbCurve);
        CopyCurve(setup.lumaCurveCount, setup.lumaCurve, recipe.lumaCurveCount, recipe.lumaCurve);
    } catch (...) {
        // Gives back every curve array the setup holds and marks each one absent, then rethrows
        // the same exception unchanged to the caller.
        ProcessSetupCurves::Release(setup);
        throw;
    }
}

} // namespace

// Each of the five curves goes back through ReleaseCurveArray and is left with a null array and a
// count of 0. A second Release, such as a ProcessSetupCurves destructor after CopyCurves' catch,
// then finds every curve already marked absent.
void ProcessSetupCurves::Release(IceProcessSetup& setup) {
    const auto release = [](uint64_t& count, double*& array) {
        Nv::OstrelC::ReleaseCurveArray(array);
        array = nullptr;
        count = 0;
    };
    release(setup.redCurveCount, setup.redCurve);
    release(setup.greenCurveCount, setup.greenCurve);
    release(setup.blueCurveCount, setup.blueCurve);
    release(setup.rgbCurveCount, setup.rgbCurve);
    release(setup.lumaCurveCount, setup.lumaCurve);
}

// The checks run in this order: null recipe, output format, scale. A refusal leaves the fields
// written before it in place, but it allocates nothing, because the curves are copied last.
void ConvertConfigToProcessSetup(IceProcessSetup& setup, const Record* recipe, bool maskRequested) {
    if (recipe == nullptr) throw SdkException(ErrorCode::InvalidArgument, Text::kArgNull, "", -1);
    const Record& r = *recipe;

    setup.canvasClip = r.canvasClip;
    // Without crop, the recipe's own x, y, width and height are ignored.
    if (r.crop) {
        setup.x = r.x;
        setup.y = r.y;
        setup.width = r.width;
        setup.height = r.height;
    } else {
        setup.x = 0;
        setup.y = 0;
        setup.width = INT_MAX; // the whole canvas
        setup.height = INT_MAX;
    }
    setup.orientation = r.orientation;

    // Only 1 and 2 pass. A value of 3, for example, throws with the text prefix followed by "3".
    if (r.outputFormat != 1 && r.outputFormat != 2) {
        throw SdkException(ErrorCode::UnsupportedParameter,
                           Text::kUnsupportedOutputFormatPrefix + std::to_string(r.outputFormat), "", -1);
    }
    setup.outputFormat = r.outputFormat;
    setup.outputColorSpace = r.outputColorSpace;

    // The scale is narrowed to float before it is checked, so a double beyond float's range, such
    // as 1e39, becomes infinite and is refused. With both sizes at 0, a factor of 0.0000005 is
    // refused. With dstWidth 1920, the same factor passes.
    if (r.scale) {
        setup.dstWidth = r.dstWidth;
        setup.dstHeight = r.dstHeight;
        setup.scale = static_cast<float>(r.scaleFactor);
        // A NaN compares false with every bound, so finiteness is asked for
        // on its own.
        const double scale = setup.scale;
        if (!std::isfinite(scale) || (r.dstWidth <= 0 && r.dstHeight <= 0 && scale < kSmallestScale))
            throw SdkException(ErrorCode::UnsupportedParameter, Text::kScalingOutOfBounds, "", -1);
    } else {
        // Without scaling, dstWidth and dstHeight are not written, so they keep the values the
        // setup already held.
        setup.scale = 1.0f;
    }

    // From here to the curves, fields are copied unchanged, with no range or consistency checks.
    // Values out of range reach the core as given.
    setup.noiseModelEnabled = r.noiseModelEnabled;
    setup.noiseModelReadNoise = r.noiseModelReadNoise;
    setup.noiseModelSlope = r.noiseModelSlope;

    setup.contrastEnabled = r.contrastEnabled;
    setup.contrast = r.contrast;
    setup.brightnessEnabled = r.brightnessEnabled;
    setup.brightness = r.brightness;
    setup.saturationEnabled = r.saturationEnabled;
    setup.saturation = r.saturation;
    setup.exposureEnabled = r.exposureEnabled;
    setup.exposure = r.exposure;
    setup.gainEnabled = r.gainEnabled;
    setup.gain = r.gain;

    setup.blackLevelEnabled = r.blackLevelEnabled;
    setup.blackLevelRed = r.blackLevelRed;
    setup.blackLevelGreen = r.blackLevelGreen;
    setup.blackLevelBlue = r.blackLevelBlue;
    setup.midtoneLevelEnabled = r.midtoneLevelEnabled;
    setup.midtoneLevelRed = r.midtoneLevelRed;
    setup.midtoneLevelGreen = r.midtoneLevelGreen;
    setup.midtoneLevelBlue = r.midtoneLevelBlue;
    setup.whiteLevelEnabled = r.whiteLevelEnabled;
    setup.whiteLevelRed = r.whiteLevelRed;
    setup.whiteLevelGreen = r.whiteLevelGreen;
    setup.whiteLevelBlue = r.whiteLevelBlue;
    setup.blackLevelTargetEnabled = r.blackLevelTargetEnabled;
    setup.blackLevelTargetRed = r.blackLevelTargetRed;
    setup.blackLevelTargetGreen = r.blackLevelTargetGreen;
    setup.blackLevelTargetBlue = r.blackLevelTargetBlue;
    setup.whiteLevelTargetEnabled = r.whiteLevelTargetEnabled;
    setup.whiteLevelTargetRed = r.whiteLevelTargetRed;
    setup.whiteLevelTargetGreen = r.whiteLevelTargetGreen;
    setup.whiteLevelTargetBlue = r.whiteLevelTargetBlue;
    setup.colorBalanceShadowEnabled = r.colorBalanceShadowEnabled;
    setup.colorBalanceShadowRed = r.colorBalanceShadowRed;
    setup.colorBalanceShadowGreen = r.colorBalanceShadowGreen;
    setup.colorBalanceShadowBlue = r.colorBalanceShadowBlue;
    setup.colorBalanceMidtoneEnabled = r.colorBalanceMidtoneEnabled;
    setup.colorBalanceMidtoneRed = r.colorBalanceMidtoneRed;
    setup.colorBalanceMidtoneGreen = r.colorBalanceMidtoneGreen;
    setup.colorBalanceMidtoneBlue = r.colorBalanceMidtoneBlue;
    setup.colorBalanceHighlightEnabled = r.colorBalanceHighlightEnabled;
    setup.colorBalanceHighlightRed = r.colorBalanceHighlightRed;
    setup.colorBalanceHighlightGreen = r.colorBalanceHighlightGreen;
    setup.colorBalanceHighlightBlue = r.colorBalanceHighlightBlue;

    setup.sharpeningEnabled = r.sharpeningEnabled;
    setup.sharpeningAmount = r.sharpeningAmount;
    setup.sharpeningRadius = r.sharpeningRadius;
    setup.sharpeningThreshold = r.sharpeningThreshold;
    setup.haloSuppressionAmount = r.haloSuppressionAmount;
    setup.noiseReductionEnabled = r.noiseReductionEnabled;
    setup.luminanceNoiseReductionAmount = r.luminanceNoiseReductionAmount;
    setup.colorNoiseReductionAmount = r.colorNoiseReductionAmount;
    setup.noiseReductionSinglePixelEnabled = r.noiseReductionSinglePixelEnabled;
    setup.clarityEnabled = r.clarityEnabled;
    setup.clarityMethod = r.clarityMethod;
    setup.clarityFactor = r.clarityFactor;
    setup.shadowRecoveryEnabled = r.shadowRecoveryEnabled;
    setup.shadowRecovery = r.shadowRecovery;
    setup.highlightRecoveryEnabled = r.highlightRecoveryEnabled;
    setup.highlightRecovery = r.highlightRecovery;

    setup.whiteBalanceGainEnabled = r.whiteBalanceGainEnabled;
    setup.whiteBalanceGainRed = r.whiteBalanceGainRed;
    setup.whiteBalanceGainGreen = r.whiteBalanceGainGreen;
    setup.whiteBalanceGainBlue = r.whiteBalanceGainBlue;
    setup.whiteBalanceMode = r.whiteBalanceMode;
    setup.geometricCorrectionEnabled = r.geometricCorrectionEnabled;
    setup.geometricCorrection = r.geometricCorrection;
    setup.geometricCorrectionCompensationEnabled = r.geometricCorrectionCompensationEnabled;
    setup.geometricCompensationPressure = r.geometricCompensationPressure;
    setup.lightFalloffCorrectionEnabled = r.lightFalloffCorrectionEnabled;
    setup.chromaticAberrationCorrectionEnabled = r.chromaticAberrationCorrectionEnabled;

    // When no mask is requested, the two thresholds are not written either and keep the setup's
    // earlier values.
    if (maskRequested) {
        setup.exposureWarningMaskEnabled = r.exposureWarningMaskEnabled;
        setup.exposureWarningThresholdOver = r.exposureWarningThresholdOver;
        setup.exposureWarningThresholdUnder = r.exposureWarningThresholdUnder;
    } else {
        setup.exposureWarningMaskEnabled = false; // nobody would receive the mask
    }

    // The clip-warning mask does not depend on maskRequested; it is copied as the recipe has it.
    setup.clipWarningMaskEnabled = r.clipWarningMaskEnabled;
    setup.clipWarningCount = r.clipWarningCount;
    setup.enableLinearPath = r.enableLinearPath;
    setup.polynomialTransformEnabled = r.polynomialTransformEnabled;
    setup.polynomialTransformNormalized = r.polynomialTransformNormalized;
    setup.polynomial_ax = r.polynomial_ax;
    setup.polynomial_bx = r.polynomial_bx;
    setup.polynomial_cx = r.polynomial_cx;
    setup.polynomial_ay = r.polynomial_ay;
    setup.polynomial_by = r.polynomial_by;
    setup.polynomial_cy = r.polynomial_cy;

    // A conversion decodes the exposure its recipe asks for.
    setup.dualExposureOutput = r.dualExposureOutput;

    // On success the caller owns the five curve arrays and must release them, for example by
    // keeping a ProcessSetupCurves alive for the run.
    CopyCurves(setup, r);
}

} // namespace Nv::Ostrel
