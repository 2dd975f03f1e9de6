// Writing a recipe's core record as its JSON object: float fields widened to
// double, int32 fields as integers, flags as booleans, each curve as the
// array of its count of doubles, and the calibration as a nested object.
#include <cmath>

#include "api/ConvertConfigJson.h"

namespace Nv::OstrelC {

using nlohmann::json;

namespace {

// Writes values[0] through values[count - 1], so a non-null array must hold at least count
// elements. The reader clamps every element into [0, 1] on load, so a stored curve {0.0, 1.2} is
// written [0.0, 1.2] and comes back as [0.0, 1.0].
json CurveArray(uint64_t count, const double* values) {
    // An empty array rather than a default (null) json, because the reader refuses a curve member
    // that is not an array but reads an empty one as no curve.
    json array = json::array();
    if (values == nullptr) return array; // an absent array is no curve, whatever the count
    for (uint64_t i = 0; i < count; ++i) array.push_back(values[i]);
    return array;
}

// Widening keeps the float's exact value: 0.8f is written 0.800000011920929.
double Wide(float value) { return static_cast<double>(value); }

} // namespace

void WriteGeometricCorrection(const GeometricCorrection& g, json& j) {
    // Gathered in the plain map first: nlohmann's destructor of a filled
    // object or array takes memory itself (and ends the program when it gets
    // none), a map's does not, so a failed allocation here unwinds cleanly.
    json::object_t members{
        {"b1", g.b1}, {"b2", g.b2}, {"c", g.c},   {"h", g.h},   {"k1", g.k1},          {"k2", g.k2},
        {"k3", g.k3}, {"p1", g.p1}, {"p2", g.p2}, {"xp", g.xp}, {"yp", g.yp}, {"orientation", g.orientation},
    };
    // j is assigned only once every member is gathered, so a throw while building them leaves the
    // caller's j as it was.
    j = json(std::move(members));
}

// Every field is written whether or not its flag is on, so a load gets back the stored value
// instead of the reader's missing value. For example, contrast 0.5 with contrastEnabled false
// survives a round trip.
void ConvertConfig::toJSON(json& j) const {
    const ConvertConfig& r = *this;
    // Built before the document and moved into it below.
    json geometric;
    WriteGeometricCorrection(r.geometricCorrection, geometric);

    json doc = json::object();
    // The reader needs this member and answers false for any other number, so without it no
    // written recipe could be loaded again.
    doc["modelVersion"] = kRecipeModelVersion;

    doc["scale"] = r.scale;
    doc["scaleFactor"] = r.scaleFactor;
    doc["dstWidth"] = r.dstWidth;
    doc["dstHeight"] = r.dstHeight;
    // Always written, because an absent outputFormat reads back as the invalid format 0.
    doc["outputFormat"] = r.outputFormat;
    doc["outputColorSpace"] = r.outputColorSpace;
    doc["canvasClip"] = r.canvasClip;
    doc["crop"] = r.crop;
    doc["x"] = r.x;
    doc["y"] = r.y;
    doc["width"] = r.width;
    doc["height"] = r.height;

    doc["contrastEnabled"] = r.contrastEnabled;
    // A widened float narrows back to the same float, and the reader's clamp to [-1, 1] leaves any
    // in-range stored value unchanged.
    doc["contrast"] = Wide(r.contrast);
    doc["brightnessEnabled"] = r.brightnessEnabled;
    doc["brightness"] = Wide(r.brightness);
    doc["saturationEnabled"] = r.saturationEnabled;
    doc["saturation"] = Wide(r.saturation);
    doc["exposureEnabled"] = r.exposureEnabled;
    doc["exposure"] = Wide(r.exposure);
    doc["gainEnabled"] = r.gainEnabled;
    // Gain is read back without a clamp; the reader refuses only values beyond the float range,
    // which a float field cannot hold anyway.
    doc["gain"] = Wide(r.gain);

    doc["blackLevelEnabled"] = r.blackLevelEnabled;
    // Written as stored; the reader clamps the levels, so a stored blackLevelRed of 1.5 loads as
    // 1.0.
    doc["blackLevelRed"] = Wide(r.blackLevelRed);
    doc["blackLevelGreen"] = Wide(r.blackLevelGreen);
    doc["blackLevelBlue"] = Wide(r.blackLevelBlue);
    doc["midtoneLevelEnabled"] = r.midtoneLevelEnabled;
    doc["midtoneLevelRed"] = Wide(r.midtoneLevelRed);
    doc["midtoneLevelGreen"] = Wide(r.midtoneLevelGreen);
    doc["midtoneLevelBlue"] = Wide(r.midtoneLevelBlue);
    doc["whiteLevelEnabled"] = r.whiteLevelEnabled;
    doc["whiteLevelRed"] = Wide(r.whiteLevelRed);
    doc["whiteLevelGreen"] = Wide(r.whiteLevelGreen);
    doc["whiteLevelBlue"] = Wide(r.whiteLevelBlue);
    doc["blackLevelTargetEnabled"] = r.blackLevelTargetEnabled;
    // The target levels are read back unclamped, so any finite stored value returns as written.
    doc["blackLevelTargetRed"] = Wide(r.blackLevelTargetRed);
    doc["blackLevelTargetGreen"] = Wide(r.blackLevelTargetGreen);
    doc["blackLevelTargetBlue"] = Wide(r.blackLevelTargetBlue);
    doc["whiteLevelTargetEnabled"] = r.whiteLevelTargetEnabled;
    doc["whiteLevelTargetRed"] = Wide(r.whiteLevelTargetRed);
    doc["whiteLevelTargetGreen"] = Wide(r.whiteLevelTargetGreen);
    doc["whiteLevelTargetBlue"] = Wide(r.whiteLevelTargetBlue);

    doc["colorBalanceShadowEnabled"] = r.colorBalanceShadowEnabled;
    doc["colorBalanceShadowRed"] = Wide(r.colorBalanceShadowRed);
    doc["colorBalanceShadowGreen"] = Wide(r.colorBalanceShadowGreen);
    doc["colorBalanceShadowBlue"] = Wide(r.colorBalanceShadowBlue);
    doc["colorBalanceMidtoneEnabled"] = r.colorBalanceMidtoneEnabled;
    doc["colorBalanceMidtoneRed"] = Wide(r.colorBalanceMidtoneRed);
    doc["colorBalanceMidtoneGreen"] = Wide(r.colorBalanceMidtoneGreen);
    doc["colorBalanceMidtoneBlue"] = Wide(r.colorBalanceMidtoneBlue);
    doc["colorBalanceHighlightEnabled"] = r.colorBalanceHighlightEnabled;
    doc["colorBalanceHighlightRed"] = Wide(r.colorBalanceHighlightRed);
    doc["colorBalanceHighlightGreen"] = Wide(r.colorBalanceHighlightGreen);
    doc["colorBalanceHighlightBlue"] = Wide(r.colorBalanceHighlightBlue);

    doc["sharpeningEnabled"] = r.sharpeningEnabled;
    doc["sharpeningAmount"] = Wide(r.sharpeningAmount);
    doc["sharpeningRadius"] = Wide(r.sharpeningRadius);
    doc["sharpeningThreshold"] = Wide(r.sharpeningThreshold);
    doc["haloSuppressionAmount"] = Wide(r.haloSuppressionAmount);

    doc["noiseReductionEnabled"] = r.noiseReductionEnabled;
    doc["luminanceNoiseReductionAmount"] = Wide(r.luminanceNoiseReductionAmount);
    doc["colorNoiseReductionAmount"] = Wide(r.colorNoiseReductionAmount);
    // The reader's missing value for this flag is true, unlike the others, so only writing it
    // keeps a false.
    doc["noiseReductionSinglePixelEnabled"] = r.noiseReductionSinglePixelEnabled;

    doc["clarityEnabled"] = r.clarityEnabled;
    // Written as an integer and read back through the 32-bit integer check with no clamp.
    doc["clarityMethod"] = r.clarityMethod;
    doc["clarityFactor"] = Wide(r.clarityFactor);
    doc["shadowRecoveryEnabled"] = r.shadowRecoveryEnabled;
    doc["shadowRecovery"] = Wide(r.shadowRecovery);
    doc["highlightRecoveryEnabled"] = r.highlightRecoveryEnabled;
    doc["highlightRecovery"] = Wide(r.highlightRecovery);

    // Each curve is written even when empty; the reader gives each one a newly allocated array.
    doc["redCurve"] = CurveArray(r.redCurveCount, r.redCurve);
    doc["greenCurve"] = CurveArray(r.greenCurveCount, r.greenCurve);
    doc["blueCurve"] = CurveArray(r.blueCurveCount, r.blueCurve);
    doc["lumaCurve"] = CurveArray(r.lumaCurveCount, r.lumaCurve);
    doc["rgbCurve"] = CurveArray(r.rgbCurveCount, r.rgbCurve);

    doc["whiteBalanceGainEnabled"] = r.whiteBalanceGainEnabled;
    doc["whiteBalanceGainRed"] = Wide(r.whiteBalanceGainRed);
    doc["whiteBalanceGainGreen"] = Wide(r.whiteBalanceGainGreen);
    doc["whiteBalanceGainBlue"] = Wide(r.whiteBalanceGainBlue);
    doc["whiteBalanceMode"] = r.whiteBalanceMode;

    doc["geometricCorrectionEnabled"] = r.geometricCorrectionEnabled;
    doc["geometricCorrection"] = std::move(geometric);
    doc["lightFalloffCorrectionEnabled"] = r.lightFalloffCorrectionEnabled;
    doc["chromaticAberrationCorrectionEnabled"] = r.chromaticAberrationCorrectionEnabled;

    doc["exposureWarningMaskEnabled"] = r.exposureWarningMaskEnabled;
    doc["exposureWarningThresholdOver"] = Wide(r.exposureWarningThresholdOver);
    doc["exposureWarningThresholdUnder"] = Wide(r.exposureWarningThresholdUnder);
    doc["clipWarningMaskEnabled"] = r.clipWarningMaskEnabled;
    // Must be written: an absent clipWarningCount reads back as -1, not 0.
    doc["clipWarningCount"] = r.clipWarningCount;
    doc["dualExposureOutput"] = r.dualExposureOutput;
    doc["enableLinearPath"] = r.enableLinearPath;
    // The recipe's orientation reads back as -2 when absent, while the calibration's own
    // orientation reads back as 0.
    doc["orientation"] = r.orientation;

    doc["polynomialTransformEnabled"] = r.polynomialTransformEnabled;
    doc["polynomialTransformNormalized"] = r.polynomialTransformNormalized;
    doc["polynomial_ax"] = Wide(r.polynomial_ax);
    doc["polynomial_bx"] = Wide(r.polynomial_bx);
    doc["polynomial_cx"] = Wide(r.polynomial_cx);
    doc["polynomial_ay"] = Wide(r.polynomial_ay);
    doc["polynomial_by"] = Wide(r.polynomial_by);
    doc["polynomial_cy"] = Wide(r.polynomial_cy);

    // The whole document replaces j only at the end, so a failure part-way leaves j untouched.
    j = std::move(doc);
}

// Checks the top-level members, the elements of arrays and the members of nested objects, whose
// keys are joined with a dot. An infinite k1 in the calibration answers "geometricCorrection.k1".
// Object members come in byte-wise key order, so a NaN in both "brightness" and "contrast" answers
// "brightness". A document that is not an object answers nothing.
std::optional<std::string> FirstNonFiniteMember(const json& j) {
    if (!j.is_object()) return std::nullopt;
    for (const auto& [key, value] : j.items()) {
        // Only floating values are tested; integers and booleans are always finite.
        if (value.is_number_float() && !std::isfinite(value.get<double>())) return key;
        if (value.is_array()) {
            for (const auto& element : value) {
                // Answers the array's key, not the element's index.
                if (element.is_number_float() && !std::isfinite(element.get<double>())) return key;
            }
        }
        if (value.is_object()) {
            if (auto inner = FirstNonFiniteMember(value)) return key + "." + *inner;
        }
    }
    return std::nullopt;
}

// This hook lets nlohmann build a document straight from a record, as in json j = record.
void to_json(json& j, const ConvertConfig& record) { record.toJSON(j); }

void to_json(json& j, const GeometricCorrection& record) { WriteGeometricCorrection(record, j); }

} // namespace Nv::OstrelC
