// The recipe's setters, apart from the curves: each writes the record by its
// rule and returns a copy of the recipe taken after the change.
#include "Ostrel/ConvertConfig.h"
#include "api/ConvertConfigRecord.h"
#include "api/ConvertConfigRules.h"
#include "api/GeometricCorrectionConvert.h"

namespace Nv::Ostrel {

using detail::Clamp;
using detail::Differs;

namespace {

// Flag := whether x counts as a change; value := x clamped.
void ApplyScalar(bool& flag, float& value, float x, const FloatRange& range) {
    // The flag is decided on the unclamped x. With a default of 0 and x = 0.5, |0.5 - 0| = 0.5
    // exceeds 0.00005, so the flag is set. With x = 0, 0 > 0 is false, so the flag is cleared
    // while 0 is still stored.
    flag = Differs(x, range);
    // The stored value is always inside [minimum, maximum], even when the flag ends up false.
    value = Clamp(x, range);
}

// When any channel counts as a change, the flag is set and all three are
// stored clamped; otherwise nothing is written, so the flag is never
// cleared here.
void ApplyTriple(bool& flag, float& red, float& green, float& blue, float r, float g, float b,
                 const FloatRange& range) {
    // With a default of 0, the call (0, 0, 0) returns here and keeps the earlier values and flag.
    // The call (0.1, 0, 0) sets the flag and writes all three clamped channels, including the two
    // that equal the default.
    if (!(Differs(r, range) || Differs(g, range) || Differs(b, range))) return;
    flag = true;
    red = Clamp(r, range);
    green = Clamp(g, range);
    blue = Clamp(b, range);
}

// Noise reduction runs when the single-pixel filter is on or either stored
// (already clamped) amount counts as a change.
void UpdateNoiseReduction(Nv::OstrelC::ConvertConfig& r) {
    // All three setters that can change its inputs recompute this flag after writing, so it always
    // matches the stored amounts and the single-pixel switch.
    r.noiseReductionEnabled = r.noiseReductionSinglePixelEnabled ||
                              Differs(r.luminanceNoiseReductionAmount,
                                      ConvertConfig::LuminanceNoiseReductionAmountRange) ||
                              Differs(r.colorNoiseReductionAmount, ConvertConfig::ColorNoiseReductionAmountRange);
}

// Accepts -2 (the capture's own orientation) or 0 through 3 (the forced rotations).
bool IsOrientationCode(int32_t code) { return code == -2 || (code >= 0 && code <= 3); }

} // namespace

ConvertConfig ConvertConfig::SetCanvasClip(CanvasClip clip) {
    // The enum is stored as its integer value.
    mRecord->canvasClip = static_cast<int32_t>(clip);
    // Returning by value runs the copy constructor, which deep-copies the record and its curve
    // arrays. The recipe this setter was called on has already been changed.
    return *this;
}

ConvertConfig ConvertConfig::SetCrop(int x, int y, int width, int height) {
    // Crop coordinates are stored as given, and crop stays true until ResetCrop.
    mRecord->crop = true;
    mRecord->x = x;
    mRecord->y = y;
    mRecord->width = width;
    mRecord->height = height;
    return *this;
}

ConvertConfig ConvertConfig::SetCrop(const Rect& crop) { return SetCrop(crop.x, crop.y, crop.width, crop.height); }

ConvertConfig ConvertConfig::ResetCrop() {
    // Restores the crop fields to the record's defaults.
    mRecord->crop = false;
    mRecord->x = 0;
    mRecord->y = 0;
    mRecord->width = 0;
    mRecord->height = 0;
    return *this;
}

// The three output-size requests exclude each other: each clears the others.
ConvertConfig ConvertConfig::SetOutputScale(double scale) {
    // With scale set, a nonzero scaleFactor selects scaling. Example: SetOutputScale(0.5) followed
    // by SetOutputWidth(800) leaves scaleFactor 0, dstWidth 800 and dstHeight 0.
    mRecord->scale = true;
    mRecord->scaleFactor = scale;
    mRecord->dstWidth = 0;
    mRecord->dstHeight = 0;
    return *this;
}

ConvertConfig ConvertConfig::SetOutputWidth(int width) {
    mRecord->scale = true;
    mRecord->scaleFactor = 0.0;
    mRecord->dstWidth = width;
    mRecord->dstHeight = 0;
    return *this;
}

ConvertConfig ConvertConfig::SetOutputHeight(int height) {
    mRecord->scale = true;
    mRecord->scaleFactor = 0.0;
    mRecord->dstWidth = 0;
    mRecord->dstHeight = height;
    return *this;
}

ConvertConfig ConvertConfig::SetOutputFormat(BitmapFormat format) {
    const int32_t code = static_cast<int32_t>(format);
    // Codes 1 and 2 are kept. Any other code, for example 3, is stored as 0.
    mRecord->outputFormat = (code == 1 || code == 2) ? code : 0;
    return *this;
}

ConvertConfig ConvertConfig::SetOutputColorSpace(ColorSpace colorSpace) {
    // Every code except 2 is stored as 1.
    mRecord->outputColorSpace = static_cast<int32_t>(colorSpace) == 2 ? 2 : 1;
    return *this;
}

ConvertConfig ConvertConfig::SetOrientation(OrientationMode mode) {
    const int32_t code = static_cast<int32_t>(mode);
    // An unknown code leaves the previous orientation in place.
    if (IsOrientationCode(code)) mRecord->orientation = code;
    return *this;
}

ConvertConfig ConvertConfig::SetDualExposureOutput(DualExposureOutput output) {
    // Stored as its integer value, with no mapping.
    mRecord->dualExposureOutput = static_cast<int32_t>(output);
    return *this;
}

ConvertConfig ConvertConfig::SetContrast(float value) {
    // Uses the same flag-and-clamp rule as the other single-value tone setters below.
    ApplyScalar(mRecord->contrastEnabled, mRecord->contrast, value, ContrastRange);
    return *this;
}

ConvertConfig ConvertConfig::SetBrightness(float value) {
    ApplyScalar(mRecord->brightnessEnabled, mRecord->brightness, value, BrightnessRange);
    return *this;
}

ConvertConfig ConvertConfig::SetSaturation(float value) {
    ApplyScalar(mRecord->saturationEnabled, mRecord->saturation, value, SaturationRange);
    return *this;
}

ConvertConfig ConvertConfig::SetExposure(float value) {
    ApplyScalar(mRecord->exposureEnabled, mRecord->exposure, value, ExposureRange);
    return *this;
}

ConvertConfig ConvertConfig::SetShadowRecovery(float value) {
    ApplyScalar(mRecord->shadowRecoveryEnabled, mRecord->shadowRecovery, value, ShadowRecoveryRange);
    return *this;
}

ConvertConfig ConvertConfig::SetHighlightRecovery(float value) {
    ApplyScalar(mRecord->highlightRecoveryEnabled, mRecord->highlightRecovery, value, HighlightRecoveryRange);
    return *this;
}

ConvertConfig ConvertConfig::SetGain(float gain) {
    // Unlike the tone setters, gain always sets its flag, even at 1.0, and stores the value
    // unclamped.
    mRecord->gainEnabled = true;
    mRecord->gain = gain;
    return *this;
}

ConvertConfig ConvertConfig::SetBlackLevel(float r, float g, float b) {
    auto& c = *mRecord;
    // The triple rule means a neutral call never switches black level off. Only a value that
    // counts as a change writes anything.
    ApplyTriple(c.blackLevelEnabled, c.blackLevelRed, c.blackLevelGreen, c.blackLevelBlue, r, g, b, BlackLevelRange);
    return *this;
}

// The Color overloads forward their channels to the three-float form.
ConvertConfig ConvertConfig::SetBlackLevel(Color c) { return SetBlackLevel(c.r, c.g, c.b); }

ConvertConfig ConvertConfig::SetMidtoneLevel(float r, float g, float b) {
    auto& c = *mRecord;
    ApplyTriple(c.midtoneLevelEnabled, c.midtoneLevelRed, c.midtoneLevelGreen, c.midtoneLevelBlue, r, g, b,
                MidtoneLevelRange);
    return *this;
}

ConvertConfig ConvertConfig::SetMidtoneLevel(Color c) { return SetMidtoneLevel(c.r, c.g, c.b); }

ConvertConfig ConvertConfig::SetWhiteLevel(float r, float g, float b) {
    auto& c = *mRecord;
    ApplyTriple(c.whiteLevelEnabled, c.whiteLevelRed, c.whiteLevelGreen, c.whiteLevelBlue, r, g, b, WhiteLevelRange);
    return *this;
}

ConvertConfig ConvertConfig::SetWhiteLevel(Color c) { return SetWhiteLevel(c.r, c.g, c.b); }

ConvertConfig ConvertConfig::SetBlackLevelTarget(float r, float g, float b) {
    auto& c = *mRecord;
    // The black target shares BlackLevelRange with the black level itself, just as the white
    // target below shares WhiteLevelRange.
    ApplyTriple(c.blackLevelTargetEnabled, c.blackLevelTargetRed, c.blackLevelTargetGreen, c.blackLevelTargetBlue, r,
                g, b, BlackLevelRange);
    return *this;
}

ConvertConfig ConvertConfig::SetBlackLevelTarget(Color c) { return SetBlackLevelTarget(c.r, c.g, c.b); }

ConvertConfig ConvertConfig::SetWhiteLevelTarget(float r, float g, float b) {
    auto& c = *mRecord;
    ApplyTriple(c.whiteLevelTargetEnabled, c.whiteLevelTargetRed, c.whiteLevelTargetGreen, c.whiteLevelTargetBlue, r,
                g, b, WhiteLevelRange);
    return *this;
}

ConvertConfig ConvertConfig::SetWhiteLevelTarget(Color c) { return SetWhiteLevelTarget(c.r, c.g, c.b); }

ConvertConfig ConvertConfig::SetSharpening(float amount, float radius, float threshold, float haloSuppression) {
    // Sharpening is switched on by every call, whatever the amounts. Each parameter is clamped to
    // its own range.
    mRecord->sharpeningEnabled = true;
    mRecord->sharpeningAmount = Clamp(amount, SharpeningGain);
    mRecord->sharpeningRadius = Clamp(radius, SharpeningRadius);
    mRecord->sharpeningThreshold = Clamp(threshold, SharpeningThreshold);
    mRecord->haloSuppressionAmount = Clamp(haloSuppression, SharpeningHaloSuppression);
    return *this;
}

ConvertConfig ConvertConfig::SetLuminanceNoiseReductionAmount(float amount) {
    mRecord->luminanceNoiseReductionAmount = Clamp(amount, LuminanceNoiseReductionAmountRange);
    // The amount is clamped before the flag is recomputed, so the change test sees the stored
    // value.
    UpdateNoiseReduction(*mRecord);
    return *this;
}

ConvertConfig ConvertConfig::SetColorNoiseReductionAmount(float amount) {
    mRecord->colorNoiseReductionAmount = Clamp(amount, ColorNoiseReductionAmountRange);
    UpdateNoiseReduction(*mRecord);
    return *this;
}

ConvertConfig ConvertConfig::SetNoiseReductionSinglePixelEnabled(bool enabled) {
    mRecord->noiseReductionSinglePixelEnabled = enabled;
    UpdateNoiseReduction(*mRecord);
    return *this;
}

ConvertConfig ConvertConfig::SetClarity(int method, float amount) {
    // The flag follows only the unclamped amount. The method is clamped and stored even when the
    // amount leaves clarity off.
    mRecord->clarityEnabled = Differs(amount, ClarityAmountRange);
    mRecord->clarityMethod = Clamp(method, ClarityMethodRange);
    mRecord->clarityFactor = Clamp(amount, ClarityAmountRange);
    return *this;
}

ConvertConfig ConvertConfig::SetClarity(Clarity clarity) { return SetClarity(clarity.method, clarity.amount); }

ConvertConfig ConvertConfig::SetWhiteBalanceMode(WhiteBalanceMode mode) {
    mRecord->whiteBalanceMode = static_cast<int32_t>(mode);
    return *this;
}

// Unlike the levels, the gains are always stored and the flag follows them,
// so a later call with neutral gains switches explicit gains off again.
ConvertConfig ConvertConfig::SetWhiteBalanceGain(Color gains) {
    const FloatRange& range = WhiteBalanceGainRange;
    // Example: gains equal to the range default on all three channels give a false flag, yet the
    // three clamped gains are still written.
    mRecord->whiteBalanceGainEnabled = Differs(gains.r, range) || Differs(gains.g, range) || Differs(gains.b, range);
    mRecord->whiteBalanceGainRed = Clamp(gains.r, range);
    mRecord->whiteBalanceGainGreen = Clamp(gains.g, range);
    mRecord->whiteBalanceGainBlue = Clamp(gains.b, range);
    return *this;
}

ConvertConfig ConvertConfig::SetGeometricCorrectionEnabled(bool enabled) {
    mRecord->geometricCorrectionEnabled = enabled;
    return *this;
}

ConvertConfig ConvertConfig::SetGeometricCorrection(GeometricCorrection correction) {
    // Converted into the record's own form. Storing a correction does not switch it on, which
    // SetGeometricCorrectionEnabled does separately.
    mRecord->geometricCorrection = ConvertToCGeometricCorrection(correction);
    return *this;
}

ConvertConfig ConvertConfig::SetGeometricCorrectionCompensationEnabled(bool enabled) {
    mRecord->geometricCorrectionCompensationEnabled = enabled;
    return *this;
}

ConvertConfig ConvertConfig::SetGeometricCompensationPressure(float pressure) {
    // Stored as given, with no range check.
    mRecord->geometricCompensationPressure = pressure;
    return *this;
}

ConvertConfig ConvertConfig::SetLightFalloffCorrectionEnabled(bool enabled) {
    mRecord->lightFalloffCorrectionEnabled = enabled;
    return *this;
}

ConvertConfig ConvertConfig::SetChromaticAberrationCorrectionEnabled(bool enabled) {
    mRecord->chromaticAberrationCorrectionEnabled = enabled;
    return *this;
}

ConvertConfig ConvertConfig::SetExposureWarningMaskEnabled(bool enabled) {
    mRecord->exposureWarningMaskEnabled = enabled;
    return *this;
}

ConvertConfig ConvertConfig::SetExposureMaskThreadhold(float under, float over) {
    // Setting thresholds also switches the mask on. A later SetExposureWarningMaskEnabled(false)
    // switches it off and keeps the thresholds.
    mRecord->exposureWarningMaskEnabled = true;
    mRecord->exposureWarningThresholdUnder = under;
    mRecord->exposureWarningThresholdOver = over;
    return *this;
}

ConvertConfig ConvertConfig::SetClipWarningMaskEnabled(bool enabled) {
    mRecord->clipWarningMaskEnabled = enabled;
    return *this;
}

ConvertConfig ConvertConfig::SetMaskThresholdClipWarningCount(int count) {
    // Setting the count switches the clip mask on. SetClipWarningMaskEnabled(false) can switch it
    // off again without losing the count.
    mRecord->clipWarningMaskEnabled = true;
    mRecord->clipWarningCount = count;
    return *this;
}

ConvertConfig ConvertConfig::SetEnableLinearPath(bool enabled) {
    mRecord->enableLinearPath = enabled;
    return *this;
}

namespace {

void StorePolynomial(Nv::OstrelC::ConvertConfig& r, bool normalized, float ax, float bx, float cx, float ay, float by,
                     float cy) {
    // Every call switches the transform on, and none of the setters shown here switches it off.
    r.polynomialTransformEnabled = true;
    r.polynomialTransformNormalized = normalized;
    r.polynomial_ax = ax;
    r.polynomial_bx = bx;
    r.polynomial_cx = cx;
    r.polynomial_ay = ay;
    r.polynomial_by = by;
    r.polynomial_cy = cy;
}

} // namespace

ConvertConfig ConvertConfig::SetPolynomialTransformation(float ax, float bx, float cx, float ay, float by, float cy) {
    // The same six coefficients with the normalized flag false. The normalized variant below
    // stores them with the flag true.
    StorePolynomial(*mRecord, false, ax, bx, cx, ay, by, cy);
    return *this;
}

ConvertConfig ConvertConfig::SetPolynomialTransformationNormalized(float ax, float bx, float cx, float ay, float by,
                                                                   float cy) {
    StorePolynomial(*mRecord, true, ax, bx, cx, ay, by, cy);
    return *this;
}

} // namespace Nv::Ostrel
