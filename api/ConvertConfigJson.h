#pragma once
// The JSON form of a recipe's core record, for the public Serialize /
// SaveToFile / Deserialize / LoadFromFile members.
//
// - Writing makes one object with a member per keyed record field, the
//   nested "geometricCorrection" object and "modelVersion" 1. nlohmann's
//   object type is a sorted map, so the member order of every written text
//   is the byte-wise key order.
// - Reading takes "modelVersion" first (required). Any other version reads
//   nothing and answers false; version 1 reads every member it knows, gives
//   absent members their fixed "missing" values, clamps the tone and level
//   values and the curve points into their ranges and answers true.
// - A recipe file is outside input: every member is checked before it is
//   used. A member of the wrong JSON type, a number that is not finite or
//   that the field's type cannot hold, or a missing required member throws
//   RecipeJsonError naming the member. The record may then be partly read;
//   callers read into a temporary record and keep it only on success.
// - The hooks to_json / from_json let nlohmann convert records directly.
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "C/Source/GeometricCorrection.h"
#include "api/ConvertConfigRecord.h"

namespace Nv::OstrelC {

inline constexpr int kRecipeModelVersion = 1;

// A recipe document that cannot be read; what() describes the member.
class RecipeJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The recipe object itself is written and read by the record's own members
// ConvertConfig::toJSON and ConvertConfig::fromJSON (ConvertConfigRecord.h).

// The nested calibration object: twelve members (k0 and the record's
// trailing integer have none). Reading requires the eleven numbers, takes an
// absent orientation as 0 and starts from a default record, so k0 is 1.0; a
// malformed object throws RecipeJsonError and leaves the record as it was.
// The recipe's reader and writer use these; the record's own members toJSON
// and fromJSON (GeometricCorrectionJson.cpp) are the client's form of the
// same, behind the public exception boundary.
void WriteGeometricCorrection(const GeometricCorrection& record, nlohmann::json& j);
void ReadGeometricCorrection(const nlohmann::json& j, GeometricCorrection& record);

// The key of the first number in a written document that JSON cannot carry
// (NaN or an infinity, which nlohmann would print as null and no reader
// would take back); nothing when every number is finite.
std::optional<std::string> FirstNonFiniteMember(const nlohmann::json& j);

void to_json(nlohmann::json& j, const ConvertConfig& record);
void from_json(const nlohmann::json& j, ConvertConfig& record);
void to_json(nlohmann::json& j, const GeometricCorrection& record);
void from_json(const nlohmann::json& j, GeometricCorrection& record);

} // namespace Nv::OstrelC
