// Lens profiles and their curves from JSON, and the loading of a whole text.
#include "engine/core/LensProfileJson.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace Nv::OstrelC {

using nlohmann::json;
using Nv::IC::CLensChromaticAberrationCurve;
using Nv::IC::CLensCorrectionCurveBase;
using Nv::IC::CLensLightFalloffCurve;
using Nv::IC::CLensProfile;
using Nv::IC::Point2D;

namespace {

constexpr char kCorrupted[] = "The lens database is corrupted";

// A finite JSON number.
bool ReadDouble(const json& value, double& out) {
    if (!value.is_number()) return false;
    const double v = value.get<double>();
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

// A member that must fit a float; absent gives 0.
bool ReadFloatMember(const json& object, const char* key, float& out) {
    const auto it = object.find(key);
    if (it == object.end()) {
        out = 0.0f;
        return true;
    }
    double v = 0.0;
    if (!ReadDouble(*it, v) || std::fabs(v) > static_cast<double>(FLT_MAX)) return false;
    out = static_cast<float>(v);
    return true;
}

// A double narrowed to float; a finite value beyond the float range becomes
// an infinity of its sign instead of an undefined conversion.
float NarrowToFloat(double v) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    if (std::isfinite(v) && std::fabs(v) > static_cast<double>(FLT_MAX)) return v > 0.0 ? kInfinity : -kInfinity;
    return static_cast<float>(v);
}

// Aperture, focal length and focus term of a curve object.
bool ReadCurveBase(const json& value, CLensCorrectionCurveBase& curve) {
    if (!value.is_object()) return false;
    float focalLength = 0.0f;
    float aperture = 0.0f;
    if (!ReadFloatMember(value, "@focalLength", focalLength) || !ReadFloatMember(value, "@aperture", aperture))
        return false;
    float focusTerm = 0.0f;
    const auto focus = value.find("@focusDistance");
    if (focus != value.end() && !focus->is_string()) {
        double distance = 0.0;
        if (!ReadDouble(*focus, distance)) return false;
        // Only kept for diagnostics; a distance equal to the focal length
        // gives an infinite (or, at 0, undefined) term as it stands.
        const double f = static_cast<double>(focalLength);
        focusTerm = NarrowToFloat(f / (distance - f));
    }
    curve.SetFocalLength(focalLength);
    curve.SetAperture(aperture);
    curve.SetScale(focusTerm);
    return true;
}

// The points of a member: the elements of an array, the member values of an
// object, nothing for null, any other value as one (refused) element.
bool ReadPoints(const json& object, const char* key, std::vector<Point2D>& points) {
    const auto member = object.find(key);
    if (member == object.end()) return false;
    const auto readPoint = [&points](const json& element) {
        if (!element.is_object()) return false;
        const auto x = element.find("x");
        const auto y = element.find("y");
        Point2D p{0.0, 0.0};
        if (x == element.end() || y == element.end() || !ReadDouble(*x, p.x) || !ReadDouble(*y, p.y)) return false;
        points.push_back(p);
        return true;
    };
    if (member->is_array() || member->is_object()) {
        for (const json& element : *member)
            if (!readPoint(element)) return false;
        return true;
    }
    if (member->is_null()) return true;
    return readPoint(*member);
}

// Every accepted curve of a member: each element of an array, else the
// value as one curve.
template <class Curve>
std::vector<Curve> ReadCurves(const json& value) {
    std::vector<Curve> curves;
    const auto take = [&curves](const json& element) {
        Curve curve;
        if (fromJson(element, curve)) curves.push_back(std::move(curve));
    };
    if (value.is_array()) {
        for (const json& element : value) take(element);
    } else {
        take(value);
    }
    return curves;
}

uint32_t ReadId(const json& value) {
    // JSON keeps non-negative integers as unsigned; negative integers and
    // fractions are not lens ids.
    if (!value.is_number_unsigned()) throw std::runtime_error("lens id is not an unsigned integer");
    const uint64_t id = value.get<uint64_t>();
    if (id > std::numeric_limits<uint32_t>::max()) throw std::runtime_error("lens id exceeds 32 bits");
    return static_cast<uint32_t>(id);
}

}  // namespace

bool fromJson(const json& value, CLensLightFalloffCurve& curve) {
    CLensLightFalloffCurve read;
    if (!ReadCurveBase(value, read) || !ReadPoints(value, "falloff", read.GetData().falloff)) return false;
    curve = std::move(read);
    return true;
}

bool fromJson(const json& value, CLensChromaticAberrationCurve& curve) {
    CLensChromaticAberrationCurve read;
    if (!ReadCurveBase(value, read) || !ReadPoints(value, "redShift", read.GetData().redShift) ||
        !ReadPoints(value, "blueShift", read.GetData().blueShift))
        return false;
    curve = std::move(read);
    return true;
}

bool fromJson(const json& value, CLensProfile& profile) {
    if (!value.is_object()) return false;
    for (const char* key : {"makeID", "modelID", "lensLightFalloff", "chromAberCurve"})
        if (!value.contains(key)) return false;
    CLensProfile read;
    read.SetMakeID(ReadId(value.at("makeID")));
    read.SetModelID(ReadId(value.at("modelID")));
    read.SetLensLightFalloffCurves(ReadCurves<CLensLightFalloffCurve>(value.at("lensLightFalloff")));
    read.SetLensChromaticAberrationCurves(ReadCurves<CLensChromaticAberrationCurve>(value.at("chromAberCurve")));
    profile = std::move(read);
    return true;
}

void LoadLensProfiles(std::string_view text, const std::function<void(const CLensProfile&)>& add) {
    json root;
    try {
        root = json::parse(text.begin(), text.end());
    } catch (const std::exception&) {
        throw std::runtime_error(kCorrupted);
    }
    for (const json& element : root) {
        CLensProfile profile;
        bool accepted = false;
        try {
            accepted = fromJson(element, profile);
        } catch (const std::exception&) {
            throw std::runtime_error(kCorrupted);
        }
        if (accepted) add(profile);
    }
}

}  // namespace Nv::OstrelC
