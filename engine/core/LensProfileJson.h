#pragma once
// Reading lens profiles from their JSON text.
//
// Profile object: "makeID" and "modelID" (unsigned integers as the capture
// reports them), "lensLightFalloff" and "chromAberCurve" (a curve object or an
// array of them); all other members are carried in the text and ignored.
// Curve object: "@aperture" and "@focalLength" (numbers, 0 when absent),
// "@focusDistance" (a number, or a text such as "INF" for infinity), and the
// points: "falloff", or "redShift" and "blueShift"; a point is
// {"x": number, "y": number}.
//
// - A profile without all four members is skipped (fromJson false).
// - A malformed curve (not an object, a missing or mistyped member, a number
//   that does not fit a float) is dropped alone; its profile keeps the rest.
// - Ids are the one thing a profile cannot do without: an id that is not an
//   unsigned integer of 32 bits makes the text corrupt, and
//   LoadLensProfiles then throws std::runtime_error("The lens database is
//   corrupted"), as it does for text that is not JSON. Profiles handed out
//   before that stay handed out.
#include <functional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/LensProfile.h"

namespace Nv::OstrelC {

// One curve; false when it is refused.
bool fromJson(const nlohmann::json& value, Nv::IC::CLensLightFalloffCurve& curve);
bool fromJson(const nlohmann::json& value, Nv::IC::CLensChromaticAberrationCurve& curve);

// One profile; false when it is skipped. Throws std::runtime_error for an id
// that is not an unsigned 32-bit integer.
bool fromJson(const nlohmann::json& value, Nv::IC::CLensProfile& profile);

// Parses text (a JSON array of profile objects; the members of an object are
// taken the same way) and hands every profile that fromJson accepts to add,
// in order. Throws std::runtime_error("The lens database is corrupted") for
// a text that is not JSON or a profile with a bad id.
void LoadLensProfiles(std::string_view text, const std::function<void(const Nv::IC::CLensProfile&)>& add);

}  // namespace Nv::OstrelC
