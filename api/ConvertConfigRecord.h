#pragma once
// Nv::OstrelC::ConvertConfig: the core record of a processing recipe, the
// one thing a conversion reads of it. The public ConvertConfig owns exactly
// one; the conversion maps it onto the flat processing recipe and the JSON
// form writes and reads it field by field (each field's name is its key).
//
// - Flags are one byte holding 0 or 1; ints signed 32-bit; floats 32-bit.
// - The defaults are those of a new recipe.
// - Each curve is a (count, array) pair: count doubles x0, y0, x1, y1, ...
//   The array belongs to the record, comes from AllocateCurveArray and is
//   released by freeElements (or ReleaseCurveArray). A count is the number
//   of doubles: even for every curve set through the recipe's setters, odd
//   possible for one read from a file. An absent array has count 0 after
//   the recipe's own operations.
// - DeepCopy copies every field and gives this record its own copies of the
//   other's curve arrays, releasing any arrays this record held before.
//   When a copy cannot be allocated it throws SdkException code 13 "Failed
//   to allocate memory" and leaves this record as it was.
//
// ConvertConfigAccess gives the library's own code (conversion, JSON form)
// the record of a public recipe.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "C/Source/GeometricCorrection.h"

namespace Nv::Ostrel {
class ConvertConfig;
}

namespace Nv::OstrelC {

struct ConvertConfig {
    bool scale = false;
    double scaleFactor = 0.0;
    int32_t dstWidth = 0;
    int32_t dstHeight = 0;
    int32_t outputFormat = 1;     // BitmapImageRepFormat: 1 RGB8, 2 RGB16, 0 invalid
    int32_t outputColorSpace = 1; // 1 sRGB, 2 Adobe RGB (1998)
    int32_t canvasClip = 3;
    bool crop = false;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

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

    bool blackLevelEnabled = false;
    float blackLevelRed = 0.0f;
    float blackLevelGreen = 0.0f;
    float blackLevelBlue = 0.0f;
    bool midtoneLevelEnabled = false;
    float midtoneLevelRed = 0.0f;
    float midtoneLevelGreen = 0.0f;
    float midtoneLevelBlue = 0.0f;
    bool whiteLevelEnabled = false;
    float whiteLevelRed = 1.0f;
    float whiteLevelGreen = 1.0f;
    float whiteLevelBlue = 1.0f;
    bool blackLevelTargetEnabled = false;
    float blackLevelTargetRed = 0.0f;
    float blackLevelTargetGreen = 0.0f;
    float blackLevelTargetBlue = 0.0f;
    bool whiteLevelTargetEnabled = false;
    float whiteLevelTargetRed = 1.0f;
    float whiteLevelTargetGreen = 1.0f;
    float whiteLevelTargetBlue = 1.0f;

    // Colour balance of shadows, midtones and highlights: set only through
    // the JSON form.
    bool colorBalanceShadowEnabled = false;
    float colorBalanceShadowRed = 1.0f;
    float colorBalanceShadowGreen = 1.0f;
    float colorBalanceShadowBlue = 1.0f;
    bool colorBalanceMidtoneEnabled = false;
    float colorBalanceMidtoneRed = 1.0f;
    float colorBalanceMidtoneGreen = 1.0f;
    float colorBalanceMidtoneBlue = 1.0f;
    bool colorBalanceHighlightEnabled = false;
    float colorBalanceHighlightRed = 1.0f;
    float colorBalanceHighlightGreen = 1.0f;
    float colorBalanceHighlightBlue = 1.0f;

    bool sharpeningEnabled = false;
    float sharpeningAmount = 0.0f;
    float sharpeningRadius = 0.8f; // the engine's radius, not the range default
    float sharpeningThreshold = 0.0f;
    float haloSuppressionAmount = 0.0f;

    bool noiseReductionEnabled = false; // derived from the three below
    float luminanceNoiseReductionAmount = 0.0f;
    float colorNoiseReductionAmount = 0.0f;
    bool noiseReductionSinglePixelEnabled = false;
    // No setter and no JSON key: when set, the conversion hands the two
    // values to the engine as its noise model.
    bool noiseModelEnabled = false;
    float noiseModelReadNoise = 5.0f;
    float noiseModelSlope = 1.0f;

    bool clarityEnabled = false;
    int32_t clarityMethod = 0;
    float clarityFactor = 0.0f;
    bool shadowRecoveryEnabled = false;
    float shadowRecovery = 0.0f;
    bool highlightRecoveryEnabled = false;
    float highlightRecovery = 0.0f;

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
    int32_t whiteBalanceMode = 1;

    bool geometricCorrectionEnabled = false;
    GeometricCorrection geometricCorrection; // h -1.0: the recipe gives none
    // No JSON key: temperature and pressure compensation of the calibration.
    bool geometricCorrectionCompensationEnabled = false;
    float geometricCompensationPressure = 0.0f;
    bool lightFalloffCorrectionEnabled = false;
    bool chromaticAberrationCorrectionEnabled = false;

    bool exposureWarningMaskEnabled = false;
    float exposureWarningThresholdOver = 1.0f;
    float exposureWarningThresholdUnder = 0.0f;
    bool clipWarningMaskEnabled = false;
    int32_t clipWarningCount = -1;
    int32_t dualExposureOutput = 0;
    bool enableLinearPath = false;
    int32_t orientation = -2; // -2 the capture's own; 0, 1, 2, 3 forced 0, 90, 270, 180 degrees

    bool polynomialTransformEnabled = false;
    bool polynomialTransformNormalized = false;
    float polynomial_ax = 0.0f;
    float polynomial_bx = 0.0f;
    float polynomial_cx = 1.0f;
    float polynomial_ay = 0.0f;
    float polynomial_by = 0.0f;
    float polynomial_cy = 1.0f;

    ConvertConfig() = default;
    // The record owns arrays: copies go through DeepCopy only.
    ConvertConfig(const ConvertConfig&) = delete;
    ConvertConfig& operator=(const ConvertConfig&) = delete;
    ~ConvertConfig() { freeElements(); }

    // Copies every field of other; the curves get arrays of their own. When
    // an array cannot be allocated: code 13, this record unchanged.
    void DeepCopy(const ConvertConfig& other);

    // Releases the five curve arrays and marks them absent (count 0).
    void freeElements();

    // The recipe's JSON object (ConvertConfigJson.h). toJSON replaces
    // whatever j held. fromJSON reads "modelVersion" first: another version
    // reads nothing and answers false; version 1 reads every member, gives
    // absent ones their "missing" values, clamps the tone and level values
    // and the curve points, and answers true. A malformed object throws
    // RecipeJsonError and may leave the record partly read: read into a
    // fresh record and keep it only on success.
    void toJSON(nlohmann::json& j) const;
    bool fromJSON(const nlohmann::json& j);
};

// A curve array of count doubles from the C allocator (null for 0 or when
// memory runs out), and its release; the record's arrays and the flat
// recipe's curve copies are made and released only through these.
double* AllocateCurveArray(uint64_t count);
void ReleaseCurveArray(double* array);

// Test seam: the allocation AllocateCurveArray makes (bytes in, memory that
// free releases, or null, out). Null restores malloc.
using CurveArrayAllocation = void* (*)(size_t bytes);
void SetCurveArrayAllocation(CurveArrayAllocation allocation);

} // namespace Nv::OstrelC

namespace Nv::Ostrel {

// The library's own way to the record of a public recipe.
struct ConvertConfigAccess {
    static Nv::OstrelC::ConvertConfig& Record(ConvertConfig& config);
    static const Nv::OstrelC::ConvertConfig& Record(const ConvertConfig& config);
};

} // namespace Nv::Ostrel
