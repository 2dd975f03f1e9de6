// The recipe's getters (curves apart): the record's values, with the output
// codes mapped back onto the public enumerations.
#include "Ostrel/ConvertConfig.h"
#include "api/ConvertConfigRecord.h"
#include "api/GeometricCorrectionConvert.h"
#include "api/PublicCallGuard.h"

#include <cmath>

namespace Nv::Ostrel {

// The code is cast without a range check, so any value stored in the record comes back as it is.
CanvasClip ConvertConfig::GetCanvasClip() const { return static_cast<CanvasClip>(mRecord->canvasClip); }

// Built from the record whether or not the crop flag is set; HasCrop tells whether it applies.
Rect ConvertConfig::GetCrop() const { return Rect(mRecord->x, mRecord->y, mRecord->width, mRecord->height); }

bool ConvertConfig::HasCrop() const { return mRecord->crop; }

bool ConvertConfig::HasOutputScaling() const { return mRecord->scale; }

// A zero factor means "no factor" (an output width or height, or nothing).
double ConvertConfig::GetOutputScale() const {
    const double s = mRecord->scaleFactor;
    // The test holds only when s is zero: for s = 2 it is 0.0002 >= 2 and for s = -2 it is -0.0002
    // >= 2, both false. So only 0 maps to -1, and a NaN factor is returned as it is.
    return 0.0001 * s >= std::fabs(s) ? -1.0 : s;
}

// A stored 0 means no width was set and reads as -1, as with the height below.
int ConvertConfig::GetOutputWidth() const { return mRecord->dstWidth == 0 ? -1 : mRecord->dstWidth; }

int ConvertConfig::GetOutputHeight() const { return mRecord->dstHeight == 0 ? -1 : mRecord->dstHeight; }

BitmapFormat ConvertConfig::GetOutputFormat() const {
    const int32_t code = mRecord->outputFormat;
    // Only codes 1 and 2 pass through; any other code reads as the enumeration's value 0.
    return static_cast<BitmapFormat>((code == 1 || code == 2) ? code : 0);
}

ColorSpace ConvertConfig::GetOutputColorSpace() const {
    // Only code 2 is Adobe RGB; every other code reads as sRGB.
    return mRecord->outputColorSpace == 2 ? ColorSpace::AdobeRGB1998 : ColorSpace::sRGB;
}

OrientationMode ConvertConfig::GetOrientation() const {
    const int32_t code = mRecord->orientation;
    // Codes 0 to 3 are cast directly; any code outside that range reads as Automatic.
    return (code >= 0 && code <= 3) ? static_cast<OrientationMode>(code) : OrientationMode::Automatic;
}

float ConvertConfig::GetContrast() const { return mRecord->contrast; }
float ConvertConfig::GetBrightness() const { return mRecord->brightness; }
float ConvertConfig::GetSaturation() const { return mRecord->saturation; }
float ConvertConfig::GetExposure() const { return mRecord->exposure; }
float ConvertConfig::GetGain() const { return mRecord->gain; }
float ConvertConfig::GetShadowRecovery() const { return mRecord->shadowRecovery; }
float ConvertConfig::GetHighlightRecovery() const { return mRecord->highlightRecovery; }

Color ConvertConfig::GetBlackLevel() const {
    // The record holds three channels only, so alpha is always 1 in these colour getters.
    return Color(mRecord->blackLevelRed, mRecord->blackLevelGreen, mRecord->blackLevelBlue, 1.0f);
}

Color ConvertConfig::GetMidtoneLevel() const {
    return Color(mRecord->midtoneLevelRed, mRecord->midtoneLevelGreen, mRecord->midtoneLevelBlue, 1.0f);
}

Color ConvertConfig::GetWhiteLevel() const {
    return Color(mRecord->whiteLevelRed, mRecord->whiteLevelGreen, mRecord->whiteLevelBlue, 1.0f);
}

Color ConvertConfig::GetBlackLevelTarget() const {
    return Color(mRecord->blackLevelTargetRed, mRecord->blackLevelTargetGreen, mRecord->blackLevelTargetBlue, 1.0f);
}

Color ConvertConfig::GetWhiteLevelTarget() const {
    return Color(mRecord->whiteLevelTargetRed, mRecord->whiteLevelTargetGreen, mRecord->whiteLevelTargetBlue, 1.0f);
}

Color ConvertConfig::GetWhiteBalanceGain() const {
    return Color(mRecord->whiteBalanceGainRed, mRecord->whiteBalanceGainGreen, mRecord->whiteBalanceGainBlue, 1.0f);
}

float ConvertConfig::GetSharpeningAmount() const { return mRecord->sharpeningAmount; }
float ConvertConfig::GetSharpeningRadius() const { return mRecord->sharpeningRadius; }
float ConvertConfig::GetSharpeningThreshold() const { return mRecord->sharpeningThreshold; }
float ConvertConfig::GetHaloSuppressionAmount() const { return mRecord->haloSuppressionAmount; }

float ConvertConfig::GetLuminanceNoiseReductionAmount() const { return mRecord->luminanceNoiseReductionAmount; }
float ConvertConfig::GetColorNoiseReductionAmount() const { return mRecord->colorNoiseReductionAmount; }
bool ConvertConfig::GetNoiseReductionSinglePixelEnabled() const { return mRecord->noiseReductionSinglePixelEnabled; }

// Built from the stored method and factor without checking either.
Clarity ConvertConfig::GetClarity() const { return Clarity(mRecord->clarityMethod, mRecord->clarityFactor); }

std::vector<float> ConvertConfig::GetPolynomialTransformation() const {
    // Guarded because building the vector allocates. The order is ax, bx, cx, ay, by, cy, as the
    // record names them.
    return GuardPublicCall([&]() -> std::vector<float> {
        const auto& r = *mRecord;
        return {r.polynomial_ax, r.polynomial_bx, r.polynomial_cx, r.polynomial_ay, r.polynomial_by, r.polynomial_cy};
    });
}

WhiteBalanceMode ConvertConfig::GetWhiteBalanceMode() const {
    // Cast without a range check, like the canvas clip.
    return static_cast<WhiteBalanceMode>(mRecord->whiteBalanceMode);
}

bool ConvertConfig::GetGeometricCorrectionEnabled() const { return mRecord->geometricCorrectionEnabled; }

GeometricCorrection ConvertConfig::GetGeometricCorrection() const {
    // Converted from the record's form whether or not the enabled flag below is set.
    return ConvertFromCGeometricCorrection(mRecord->geometricCorrection);
}

bool ConvertConfig::GetLightFalloffCorrectionEnabled() const { return mRecord->lightFalloffCorrectionEnabled; }
bool ConvertConfig::GetChromaticAberrationCorrectionEnabled() const {
    return mRecord->chromaticAberrationCorrectionEnabled;
}
bool ConvertConfig::GetExposureWarningMaskEnabled() const { return mRecord->exposureWarningMaskEnabled; }
bool ConvertConfig::GetClipWarningMaskEnabled() const { return mRecord->clipWarningMaskEnabled; }
bool ConvertConfig::GetEnableLinearPath() const { return mRecord->enableLinearPath; }
// Both thresholds are read from the record's exposure warning fields, Over here and Under below.
float ConvertConfig::GetMaskThresholdOverExposure() const { return mRecord->exposureWarningThresholdOver; }
float ConvertConfig::GetMaskThresholdUnderExposure() const { return mRecord->exposureWarningThresholdUnder; }
int ConvertConfig::GetMaskThresholdClipWarningCount() const { return mRecord->clipWarningCount; }

} // namespace Nv::Ostrel
