// The recipe's core record (deep copy, curve arrays) and the public
// recipe's construction, copy and destruction around it.
#include "api/ConvertConfigRecord.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "Ostrel/ConvertConfig.h"

namespace Nv::OstrelC {

double* AllocateCurveArray(uint64_t count) {
    if (count == 0 || count > std::numeric_limits<size_t>::max() / sizeof(double)) return nullptr;
    return static_cast<double*>(std::malloc(static_cast<size_t>(count) * sizeof(double)));
}

void ReleaseCurveArray(double* array) { std::free(array); }

namespace {

// Gives `count`/`array` a copy of the other curve. An absent array or one
// that cannot be allocated leaves the curve empty, never a count without
// its doubles.
void CopyCurve(uint64_t& count, double*& array, uint64_t otherCount, const double* otherArray) {
    ReleaseCurveArray(array);
    array = nullptr;
    count = 0;
    if (otherArray == nullptr || otherCount == 0) return;
    double* copy = AllocateCurveArray(otherCount);
    if (copy == nullptr) return;
    std::memcpy(copy, otherArray, static_cast<size_t>(otherCount) * sizeof(double));
    array = copy;
    count = otherCount;
}

void FreeCurve(uint64_t& count, double*& array) {
    ReleaseCurveArray(array);
    array = nullptr;
    count = 0;
}

} // namespace

void ConvertConfig::DeepCopy(const ConvertConfig& other) {
    if (this == &other) return;
    scale = other.scale;
    scaleFactor = other.scaleFactor;
    dstWidth = other.dstWidth;
    dstHeight = other.dstHeight;
    outputFormat = other.outputFormat;
    outputColorSpace = other.outputColorSpace;
    canvasClip = other.canvasClip;
    crop = other.crop;
    x = other.x;
    y = other.y;
    width = other.width;
    height = other.height;

    contrastEnabled = other.contrastEnabled;
    contrast = other.contrast;
    brightnessEnabled = other.brightnessEnabled;
    brightness = other.brightness;
    saturationEnabled = other.saturationEnabled;
    saturation = other.saturation;
    exposureEnabled = other.exposureEnabled;
    exposure = other.exposure;
    gainEnabled = other.gainEnabled;
    gain = other.gain;

    blackLevelEnabled = other.blackLevelEnabled;
    blackLevelRed = other.blackLevelRed;
    blackLevelGreen = other.blackLevelGreen;
    blackLevelBlue = other.blackLevelBlue;
    midtoneLevelEnabled = other.midtoneLevelEnabled;
    midtoneLevelRed = other.midtoneLevelRed;
    midtoneLevelGreen = other.midtoneLevelGreen;
    midtoneLevelBlue = other.midtoneLevelBlue;
    whiteLevelEnabled = other.whiteLevelEnabled;
    whiteLevelRed = other.whiteLevelRed;
    whiteLevelGreen = other.whiteLevelGreen;
    whiteLevelBlue = other.whiteLevelBlue;
    blackLevelTargetEnabled = other.blackLevelTargetEnabled;
    blackLevelTargetRed = other.blackLevelTargetRed;
    blackLevelTargetGreen = other.blackLevelTargetGreen;
    blackLevelTargetBlue = other.blackLevelTargetBlue;
    whiteLevelTargetEnabled = other.whiteLevelTargetEnabled;
    whiteLevelTargetRed = other.whiteLevelTargetRed;
    whiteLevelTargetGreen = other.whiteLevelTargetGreen;
    whiteLevelTargetBlue = other.whiteLevelTargetBlue;

    colorBalanceShadowEnabled = other.colorBalanceShadowEnabled;
    colorBalanceShadowRed = other.colorBalanceShadowRed;
    colorBalanceShadowGreen = other.colorBalanceShadowGreen;
    colorBalanceShadowBlue = other.colorBalanceShadowBlue;
    colorBalanceMidtoneEnabled = other.colorBalanceMidtoneEnabled;
    colorBalanceMidtoneRed = other.colorBalanceMidtoneRed;
    colorBalanceMidtoneGreen = other.colorBalanceMidtoneGreen;
    colorBalanceMidtoneBlue = other.colorBalanceMidtoneBlue;
    colorBalanceHighlightEnabled = other.colorBalanceHighlightEnabled;
    colorBalanceHighlightRed = other.colorBalanceHighlightRed;
    colorBalanceHighlightGreen = other.colorBalanceHighlightGreen;
    colorBalanceHighlightBlue = other.colorBalanceHighlightBlue;

    sharpeningEnabled = other.sharpeningEnabled;
    sharpeningAmount = other.sharpeningAmount;
    sharpeningRadius = other.sharpeningRadius;
    sharpeningThreshold = other.sharpeningThreshold;
    haloSuppressionAmount = other.haloSuppressionAmount;

    noiseReductionEnabled = other.noiseReductionEnabled;
    luminanceNoiseReductionAmount = other.luminanceNoiseReductionAmount;
    colorNoiseReductionAmount = other.colorNoiseReductionAmount;
    noiseReductionSinglePixelEnabled = other.noiseReductionSinglePixelEnabled;
    noiseModelEnabled = other.noiseModelEnabled;
    noiseModelReadNoise = other.noiseModelReadNoise;
    noiseModelSlope = other.noiseModelSlope;

    clarityEnabled = other.clarityEnabled;
    clarityMethod = other.clarityMethod;
    clarityFactor = other.clarityFactor;
    shadowRecoveryEnabled = other.shadowRecoveryEnabled;
    shadowRecovery = other.shadowRecovery;
    highlightRecoveryEnabled = other.highlightRecoveryEnabled;
    highlightRecovery = other.highlightRecovery;

    CopyCurve(redCurveCount, redCurve, other.redCurveCount, other.redCurve);
    CopyCurve(greenCurveCount, greenCurve, other.greenCurveCount, other.greenCurve);
    CopyCurve(blueCurveCount, blueCurve, other.blueCurveCount, other.blueCurve);
    CopyCurve(lumaCurveCount, lumaCurve, other.lumaCurveCount, other.lumaCurve);
    CopyCurve(rgbCurveCount, rgbCurve, other.rgbCurveCount, other.rgbCurve);

    whiteBalanceGainEnabled = other.whiteBalanceGainEnabled;
    whiteBalanceGainRed = other.whiteBalanceGainRed;
    whiteBalanceGainGreen = other.whiteBalanceGainGreen;
    whiteBalanceGainBlue = other.whiteBalanceGainBlue;
    whiteBalanceMode = other.whiteBalanceMode;

    geometricCorrectionEnabled = other.geometricCorrectionEnabled;
    geometricCorrection = other.geometricCorrection;
    geometricCorrectionCompensationEnabled = other.geometricCorrectionCompensationEnabled;
    geometricCompensationPressure = other.geometricCompensationPressure;
    lightFalloffCorrectionEnabled = other.lightFalloffCorrectionEnabled;
    chromaticAberrationCorrectionEnabled = other.chromaticAberrationCorrectionEnabled;

    exposureWarningMaskEnabled = other.exposureWarningMaskEnabled;
    exposureWarningThresholdOver = other.exposureWarningThresholdOver;
    exposureWarningThresholdUnder = other.exposureWarningThresholdUnder;
    clipWarningMaskEnabled = other.clipWarningMaskEnabled;
    clipWarningCount = other.clipWarningCount;
    dualExposureOutput = other.dualExposureOutput;
    enableLinearPath = other.enableLinearPath;
    orientation = other.orientation;

    polynomialTransformEnabled = other.polynomialTransformEnabled;
    polynomialTransformNormalized = other.polynomialTransformNormalized;
    polynomial_ax = other.polynomial_ax;
    polynomial_bx = other.polynomial_bx;
    polynomial_cx = other.polynomial_cx;
    polynomial_ay = other.polynomial_ay;
    polynomial_by = other.polynomial_by;
    polynomial_cy = other.polynomial_cy;
}

void ConvertConfig::freeElements() {
    FreeCurve(redCurveCount, redCurve);
    FreeCurve(greenCurveCount, greenCurve);
    FreeCurve(blueCurveCount, blueCurve);
    FreeCurve(lumaCurveCount, lumaCurve);
    FreeCurve(rgbCurveCount, rgbCurve);
}

} // namespace Nv::OstrelC

namespace Nv::Ostrel {

Nv::OstrelC::ConvertConfig& ConvertConfigAccess::Record(ConvertConfig& config) { return *config.mRecord; }

const Nv::OstrelC::ConvertConfig& ConvertConfigAccess::Record(const ConvertConfig& config) {
    return *config.mRecord;
}

ConvertConfig::ConvertConfig() : mRecord(new Nv::OstrelC::ConvertConfig()) {}

ConvertConfig::ConvertConfig(const ConvertConfig& other) : mRecord(new Nv::OstrelC::ConvertConfig()) {
    mRecord->DeepCopy(*other.mRecord);
}

ConvertConfig& ConvertConfig::operator=(const ConvertConfig& other) {
    // The copy is made before the old record goes, so assigning an object to
    // itself keeps its values.
    auto fresh = std::make_unique<Nv::OstrelC::ConvertConfig>();
    fresh->DeepCopy(*other.mRecord);
    delete mRecord;
    mRecord = fresh.release();
    return *this;
}

ConvertConfig::~ConvertConfig() { delete mRecord; }

} // namespace Nv::Ostrel
