// The flat calibration record's own JSON members, the form a client calls.
//
// They are the recipe's calibration object (ConvertConfigJson.h) behind the
// public exception boundary: the recipe reader throws RecipeJsonError, which
// must not reach a client, so a malformed object leaves here as the same
// SdkException that loading a recipe text with it gives (21, "JSON Parsing
// Error: " and the reader's description), recorded as the thread's latest
// error too. Anything else, a failed allocation above all, becomes what
// GuardPublicCall makes of it.
//
// The members are templates in the installed header, which cannot name the
// JSON type; they are defined here and instantiated for nlohmann::json only.
// An explicit instantiation (not a specialisation) is what lets a client's
// call of the declared template bind to the library's definition.
#include <string>
#include <type_traits>

#include "C/Source/ErrorCodes.h"
#include "C/Source/SdkError.h"
#include "Ostrel/SdkException.h"
#include "api/ApiErrorTexts.h"
#include "api/ConvertConfigJson.h"
#include "api/PublicCallGuard.h"

namespace Nv::OstrelC {

template <class Json>
void GeometricCorrection::toJSON(Json& j) const {
    static_assert(std::is_same_v<Json, nlohmann::json>, "the library's JSON type only");
    GuardPublicCall([&] { WriteGeometricCorrection(*this, j); }, "GeometricCorrection::toJSON");
}

template <class Json>
bool GeometricCorrection::fromJSON(const Json& j) {
    static_assert(std::is_same_v<Json, nlohmann::json>, "the library's JSON type only");
    return GuardPublicCall(
        [&] {
            try {
                ReadGeometricCorrection(j, *this);
            } catch (const RecipeJsonError& e) {
                // Recorded as well, like every failure of the flat interface
                // the record belongs to.
                const std::string text = std::string(Nv::Ostrel::ApiText::kJsonParsingError) + e.what();
                SdkError::SetText(ErrorCode::InvalidConfigurationInput, "", -1, text.c_str());
                throw Nv::Ostrel::SdkException(ErrorCode::InvalidConfigurationInput, text, "", -1);
            }
            return true;
        },
        "GeometricCorrection::fromJSON");
}

// Marked here, on the instantiations: the library is built with hidden
// visibility, so nlohmann's type is hidden in it, and a template instantiated
// for a hidden type stays hidden unless the instantiation itself says
// otherwise (the header's mark alone leaves it hidden).
template OSTREL_EXPORT void GeometricCorrection::toJSON<nlohmann::json>(nlohmann::json& j) const;
template OSTREL_EXPORT bool GeometricCorrection::fromJSON<nlohmann::json>(const nlohmann::json& j);

} // namespace Nv::OstrelC
