// Reading a recipe object into a core record: the version gate, every
// member checked for its JSON type and for a value its field can hold, the
// fixed values of absent members, and the clamping of tone values, levels
// and curve points.
//
// Numbers: a number member takes any JSON number or a boolean (0 or 1); an
// integer field cuts a fraction off. Because the document comes from
// outside, a number that is not finite or that the field's type cannot hold
// (beyond int32, or beyond the float range for a float field that is not
// clamped) is refused instead of being converted with undefined results.
// Clamped fields are clamped in double precision first, so any finite value
// lands on the range's bound.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "api/ConvertConfigJson.h"

namespace Nv::OstrelC {

using nlohmann::json;

namespace {

[[noreturn]] void Refuse(const std::string& key, const std::string& what) {
    throw RecipeJsonError("member '" + key + "' " + what);
}

[[noreturn]] void WrongType(const std::string& key, const char* wanted, const json& value) {
    Refuse(key, std::string("must be ") + wanted + ", but is " + value.type_name());
}

// A number member's value as a finite double (booleans read as 0 or 1).
double FiniteNumber(const std::string& key, const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (!value.is_number()) WrongType(key, "a number", value);
    const double number = value.get<double>();
    if (!std::isfinite(number)) Refuse(key, "is not a finite number");
    return number;
}

int32_t IntegerValue(const std::string& key, const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const int64_t number = value.get<int64_t>();
        if (number < INT32_MIN || number > INT32_MAX) Refuse(key, "is out of the range of a 32-bit integer");
        return static_cast<int32_t>(number);
    }
    if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX)) {
            Refuse(key, "is out of the range of a 32-bit integer");
        }
        return static_cast<int32_t>(value.get<uint64_t>());
    }
    const double cut = std::trunc(FiniteNumber(key, value));
    if (cut < static_cast<double>(INT32_MIN) || cut > static_cast<double>(INT32_MAX)) {
        Refuse(key, "is out of the range of a 32-bit integer");
    }
    return static_cast<int32_t>(cut);
}

double Clamped(double value, double low, double high) { return std::max(low, std::min(high, value)); }

// Member access on one JSON object; each reader takes the member when it
// exists and the given missing value when it does not.
class MemberReader {
public:
    explicit MemberReader(const json& object) : mObject(object) {}

    const json* Find(const char* key) const {
        const auto it = mObject.find(key);
        return it == mObject.end() ? nullptr : &*it;
    }

    void Bool(const char* key, bool& field, bool missing) const {
        const json* value = Find(key);
        if (value == nullptr) {
            field = missing;
            return;
        }
        if (!value->is_boolean()) WrongType(key, "a boolean", *value);
        field = value->get<bool>();
    }

    void Int(const char* key, int32_t& field, int32_t missing) const {
        const json* value = Find(key);
        field = value == nullptr ? missing : IntegerValue(key, *value);
    }

    void Double(const char* key, double& field, double missing) const {
        const json* value = Find(key);
        field = value == nullptr ? missing : FiniteNumber(key, *value);
    }

    // A float field stored as read: it must fit the float range.
    void Float(const char* key, float& field, float missing) const {
        const json* value = Find(key);
        if (value == nullptr) {
            field = missing;
            return;
        }
        const double number = FiniteNumber(key, *value);
        if (std::fabs(number) > static_cast<double>(FLT_MAX)) Refuse(key, "is out of the range of a float");
        field = static_cast<float>(number);
    }

    // A float field clamped into [low, high]; the missing value is in range.
    void ClampedFloat(const char* key, float& field, float missing, float low, float high) const {
        const json* value = Find(key);
        field = value == nullptr ? missing : static_cast<float>(Clamped(FiniteNumber(key, *value), low, high));
    }

    // A curve: a new array of the element count (odd counts included), each
    // element clamped into [0, 1]. Absent or empty: no curve.
    void Curve(const char* key, uint64_t& count, double*& array) const {
        ReleaseCurveArray(array);
        array = nullptr;
        count = 0;
        const json* value = Find(key);
        if (value == nullptr) return;
        if (!value->is_array()) WrongType(key, "an array of numbers", *value);
        if (value->empty()) return;
        double* values = AllocateCurveArray(value->size());
        if (values == nullptr) Refuse(key, "is too long to be held in memory");
        size_t i = 0;
        try {
            for (const json& element : *value) values[i++] = Clamped(FiniteNumber(key, element), 0.0, 1.0);
        } catch (...) {
            ReleaseCurveArray(values);
            throw;
        }
        array = values;
        count = value->size();
    }

private:
    const json& mObject;
};

void RequireObject(const char* what, const json& value) {
    if (!value.is_object()) {
        throw RecipeJsonError(std::string(what) + " must be an object, but is " + value.type_name());
    }
}

} // namespace

void ReadGeometricCorrection(const json& j, GeometricCorrection& record) {
    RequireObject("the geometric correction", j);
    const MemberReader in(j);
    GeometricCorrection read; // k0 1.0 and h -1.0 until the members say otherwise
    static constexpr struct {
        const char* key;
        double GeometricCorrection::*field;
    } kNumbers[] = {
        {"b1", &GeometricCorrection::b1}, {"b2", &GeometricCorrection::b2}, {"c", &GeometricCorrection::c},
        {"h", &GeometricCorrection::h},   {"k1", &GeometricCorrection::k1}, {"k2", &GeometricCorrection::k2},
        {"k3", &GeometricCorrection::k3}, {"p1", &GeometricCorrection::p1}, {"p2", &GeometricCorrection::p2},
        {"xp", &GeometricCorrection::xp}, {"yp", &GeometricCorrection::yp},
    };
    for (const auto& number : kNumbers) {
        const json* value = in.Find(number.key);
        if (value == nullptr) {
            throw RecipeJsonError(std::string("the geometric correction lacks its member '") + number.key + "'");
        }
        read.*number.field = FiniteNumber(std::string("geometricCorrection.") + number.key, *value);
    }
    in.Int("orientation", read.orientation, 0);
    record = read;
}

bool ConvertConfig::fromJSON(const json& j) {
    ConvertConfig& r = *this;
    RequireObject("a recipe", j);
    const MemberReader in(j);

    const json* version = in.Find("modelVersion");
    if (version == nullptr) throw RecipeJsonError("member 'modelVersion' is missing");
    if (IntegerValue("modelVersion", *version) != kRecipeModelVersion) return false;

    in.Bool("scale", r.scale, false);
    in.Double("scaleFactor", r.scaleFactor, 0.0);
    in.Int("dstWidth", r.dstWidth, 0);
    in.Int("dstHeight", r.dstHeight, 0);
    // An absent format is invalid (0): a recipe naming no output format is
    // not converted with a guessed one.
    in.Int("outputFormat", r.outputFormat, 0);
    in.Int("outputColorSpace", r.outputColorSpace, 1);
    in.Int("canvasClip", r.canvasClip, 3);
    in.Bool("crop", r.crop, false);
    in.Int("x", r.x, 0);
    in.Int("y", r.y, 0);
    in.Int("width", r.width, 0);
    in.Int("height", r.height, 0);

    // Enabled flags are taken as written, never recomputed from the values.
    in.Bool("contrastEnabled", r.contrastEnabled, false);
    in.ClampedFloat("contrast", r.contrast, 0.0f, -1.0f, 1.0f);
    in.Bool("brightnessEnabled", r.brightnessEnabled, false);
    in.ClampedFloat("brightness", r.brightness, 0.0f, -1.0f, 1.0f);
    in.Bool("saturationEnabled", r.saturationEnabled, false);
    in.ClampedFloat("saturation", r.saturation, 0.0f, -1.0f, 1.0f);
    in.Bool("exposureEnabled", r.exposureEnabled, false);
    in.ClampedFloat("exposure", r.exposure, 0.0f, -4.0f, 4.0f);
    in.Bool("gainEnabled", r.gainEnabled, false);
    in.Float("gain", r.gain, 1.0f);

    in.Bool("blackLevelEnabled", r.blackLevelEnabled, false);
    in.ClampedFloat("blackLevelRed", r.blackLevelRed, 0.0f, 0.0f, 1.0f);
    in.ClampedFloat("blackLevelGreen", r.blackLevelGreen, 0.0f, 0.0f, 1.0f);
    in.ClampedFloat("blackLevelBlue", r.blackLevelBlue, 0.0f, 0.0f, 1.0f);
    in.Bool("midtoneLevelEnabled", r.midtoneLevelEnabled, false);
    in.ClampedFloat("midtoneLevelRed", r.midtoneLevelRed, 0.0f, -1.0f, 1.0f);
    in.ClampedFloat("midtoneLevelGreen", r.midtoneLevelGreen, 0.0f, -1.0f, 1.0f);
    in.ClampedFloat("midtoneLevelBlue", r.midtoneLevelBlue, 0.0f, -1.0f, 1.0f);
    in.Bool("whiteLevelEnabled", r.whiteLevelEnabled, false);
    in.ClampedFloat("whiteLevelRed", r.whiteLevelRed, 1.0f, 0.0f, 1.0f);
    in.ClampedFloat("whiteLevelGreen", r.whiteLevelGreen, 1.0f, 0.0f, 1.0f);
    in.ClampedFloat("whiteLevelBlue", r.whiteLevelBlue, 1.0f, 0.0f, 1.0f);
    in.Bool("blackLevelTargetEnabled", r.blackLevelTargetEnabled, false);
    in.Float("blackLevelTargetRed", r.blackLevelTargetRed, 0.0f);
    in.Float("blackLevelTargetGreen", r.blackLevelTargetGreen, 0.0f);
    in.Float("blackLevelTargetBlue", r.blackLevelTargetBlue, 0.0f);
    in.Bool("whiteLevelTargetEnabled", r.whiteLevelTargetEnabled, false);
    in.Float("whiteLevelTargetRed", r.whiteLevelTargetRed, 1.0f);
    in.Float("whiteLevelTargetGreen", r.whiteLevelTargetGreen, 1.0f);
    in.Float("whiteLevelTargetBlue", r.whiteLevelTargetBlue, 1.0f);

    // The colour balances read 0 when absent; their flags then read false,
    // so an absent balance has no effect.
    in.Bool("colorBalanceShadowEnabled", r.colorBalanceShadowEnabled, false);
    in.Float("colorBalanceShadowRed", r.colorBalanceShadowRed, 0.0f);
    in.Float("colorBalanceShadowGreen", r.colorBalanceShadowGreen, 0.0f);
    in.Float("colorBalanceShadowBlue", r.colorBalanceShadowBlue, 0.0f);
    in.Bool("colorBalanceMidtoneEnabled", r.colorBalanceMidtoneEnabled, false);
    in.Float("colorBalanceMidtoneRed", r.colorBalanceMidtoneRed, 0.0f);
    in.Float("colorBalanceMidtoneGreen", r.colorBalanceMidtoneGreen, 0.0f);
    in.Float("colorBalanceMidtoneBlue", r.colorBalanceMidtoneBlue, 0.0f);
    in.Bool("colorBalanceHighlightEnabled", r.colorBalanceHighlightEnabled, false);
    in.Float("colorBalanceHighlightRed", r.colorBalanceHighlightRed, 0.0f);
    in.Float("colorBalanceHighlightGreen", r.colorBalanceHighlightGreen, 0.0f);
    in.Float("colorBalanceHighlightBlue", r.colorBalanceHighlightBlue, 0.0f);

    in.Bool("sharpeningEnabled", r.sharpeningEnabled, false);
    in.Float("sharpeningAmount", r.sharpeningAmount, 0.0f);
    in.Float("sharpeningRadius", r.sharpeningRadius, 0.0f);
    in.Float("sharpeningThreshold", r.sharpeningThreshold, 0.0f);
    in.Float("haloSuppressionAmount", r.haloSuppressionAmount, 0.0f);

    in.Bool("noiseReductionEnabled", r.noiseReductionEnabled, false);
    in.Float("luminanceNoiseReductionAmount", r.luminanceNoiseReductionAmount, 0.0f);
    in.Float("colorNoiseReductionAmount", r.colorNoiseReductionAmount, 0.0f);
    in.Bool("noiseReductionSinglePixelEnabled", r.noiseReductionSinglePixelEnabled, true);

    in.Bool("clarityEnabled", r.clarityEnabled, false);
    in.Int("clarityMethod", r.clarityMethod, 0);
    in.Float("clarityFactor", r.clarityFactor, 0.0f);
    in.Bool("shadowRecoveryEnabled", r.shadowRecoveryEnabled, false);
    in.ClampedFloat("shadowRecovery", r.shadowRecovery, 0.0f, 0.0f, 1.0f);
    in.Bool("highlightRecoveryEnabled", r.highlightRecoveryEnabled, false);
    in.ClampedFloat("highlightRecovery", r.highlightRecovery, 0.0f, 0.0f, 1.0f);

    in.Curve("redCurve", r.redCurveCount, r.redCurve);
    in.Curve("greenCurve", r.greenCurveCount, r.greenCurve);
    in.Curve("blueCurve", r.blueCurveCount, r.blueCurve);
    in.Curve("lumaCurve", r.lumaCurveCount, r.lumaCurve);
    in.Curve("rgbCurve", r.rgbCurveCount, r.rgbCurve);

    in.Bool("whiteBalanceGainEnabled", r.whiteBalanceGainEnabled, false);
    in.Float("whiteBalanceGainRed", r.whiteBalanceGainRed, 0.0f);
    in.Float("whiteBalanceGainGreen", r.whiteBalanceGainGreen, 0.0f);
    in.Float("whiteBalanceGainBlue", r.whiteBalanceGainBlue, 0.0f);
    in.Int("whiteBalanceMode", r.whiteBalanceMode, 1);

    in.Bool("geometricCorrectionEnabled", r.geometricCorrectionEnabled, false);
    if (const json* geometric = in.Find("geometricCorrection")) {
        ReadGeometricCorrection(*geometric, r.geometricCorrection);
    } else {
        r.geometricCorrection = GeometricCorrection{};
    }
    in.Bool("lightFalloffCorrectionEnabled", r.lightFalloffCorrectionEnabled, false);
    in.Bool("chromaticAberrationCorrectionEnabled", r.chromaticAberrationCorrectionEnabled, false);

    in.Bool("exposureWarningMaskEnabled", r.exposureWarningMaskEnabled, false);
    in.Float("exposureWarningThresholdOver", r.exposureWarningThresholdOver, 1.0f);
    in.Float("exposureWarningThresholdUnder", r.exposureWarningThresholdUnder, 0.0f);
    in.Bool("clipWarningMaskEnabled", r.clipWarningMaskEnabled, false);
    in.Int("clipWarningCount", r.clipWarningCount, -1);
    in.Int("dualExposureOutput", r.dualExposureOutput, 0);
    in.Bool("enableLinearPath", r.enableLinearPath, false);
    in.Int("orientation", r.orientation, -2);

    in.Bool("polynomialTransformEnabled", r.polynomialTransformEnabled, false);
    in.Bool("polynomialTransformNormalized", r.polynomialTransformNormalized, false);
    in.Float("polynomial_ax", r.polynomial_ax, 0.0f);
    in.Float("polynomial_bx", r.polynomial_bx, 0.0f);
    in.Float("polynomial_cx", r.polynomial_cx, 1.0f);
    in.Float("polynomial_ay", r.polynomial_ay, 0.0f);
    in.Float("polynomial_by", r.polynomial_by, 0.0f);
    in.Float("polynomial_cy", r.polynomial_cy, 1.0f);
    return true;
}

void from_json(const json& j, ConvertConfig& record) { record.fromJSON(j); }

void from_json(const json& j, GeometricCorrection& record) { ReadGeometricCorrection(j, record); }

} // namespace Nv::OstrelC
