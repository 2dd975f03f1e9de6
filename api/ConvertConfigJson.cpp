// The public recipe's JSON members: text and file forms over the record's
// JSON object, and the one error every failure becomes (SdkException 21,
// "JSON Save Error: ..." or "JSON Parsing Error: ...").
//
// Loading reads into a temporary record and copies it into a new recipe only
// when the whole document was read, so a failed load never hands out a
// partly read recipe. A document of another model version is refused: read
// as nothing, it would silently become a default recipe.
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "Ostrel/ConvertConfig.h"
#include "Ostrel/ErrorCode.h"
#include "Ostrel/SdkException.h"
#include "api/ApiErrorTexts.h"
#include "api/ConvertConfigJson.h"
#include "api/PublicCallGuard.h"

namespace Nv::Ostrel {

using nlohmann::json;

namespace {

constexpr const char* kSaveError = ApiText::kJsonSaveError;
constexpr const char* kParseError = ApiText::kJsonParsingError;

[[noreturn]] void Fail(const char* prefix, const std::string& description) {
    throw SdkException(InvalidConfigurationInput, prefix + description, "", -1);
}

// The recipe's document, refused when it holds a number JSON cannot carry:
// nlohmann would write it as null, which no load takes back.
json WritableDocument(const Nv::OstrelC::ConvertConfig& record) {
    json document;
    record.toJSON(document);
    if (const auto key = Nv::OstrelC::FirstNonFiniteMember(document)) {
        Fail(kSaveError, "member '" + *key + "' is not a finite number");
    }
    return document;
}

std::string Indented(const json& document) { return document.dump(4, ' '); }

// A new recipe holding the parsed document.
ConvertConfig RecipeFromDocument(const json& document) {
    Nv::OstrelC::ConvertConfig read;
    if (!read.fromJSON(document)) {
        Fail(kParseError, "unsupported modelVersion " + document.at("modelVersion").dump() + " (expected " +
                              std::to_string(Nv::OstrelC::kRecipeModelVersion) + ")");
    }
    ConvertConfig result;
    ConvertConfigAccess::Record(result).DeepCopy(read);
    return result;
}

// Parses with parse() and reads the document into a new recipe. Every
// failure of the JSON library or of the reader (syntax, type, missing member,
// memory) becomes the parsing error with its description.
template <typename Parse> ConvertConfig LoadParsed(Parse parse) {
    try {
        return RecipeFromDocument(parse());
    } catch (const SdkException&) {
        throw;
    } catch (const std::exception& e) {
        Fail(kParseError, e.what());
    }
}

} // namespace

std::string ConvertConfig::Serialize() const {
    return GuardPublicCall([&] {
        return Indented(WritableDocument(ConvertConfigAccess::Record(*this)));
    });
}

void ConvertConfig::SaveToFile(const char* path) const {
    GuardPublicCall([&] {
        if (path == nullptr) Fail(kSaveError, "path argument cannot be a null pointer");
        // Checked before the file is opened, so a refused recipe leaves the file
        // untouched.
        const std::string text = Indented(WritableDocument(ConvertConfigAccess::Record(*this)));
        std::ofstream out(path, std::ios::out | std::ios::trunc);
        out << text << "\n";
        out.flush();
        out.close();
        // An unopened stream fails every write and its close, so one test after
        // closing covers opening, writing and flushing.
        if (out.fail() || out.bad()) Fail(kSaveError, std::string("Cannot write file at ") + path);
    });
}

ConvertConfig ConvertConfig::Deserialize(std::string text) {
    // The whole text: anything but white space after the value is an error.
    // The parser takes a NUL byte for the end of its input, so it would
    // accept a value followed by one and leave the rest unread; JSON has no
    // place for a NUL byte anywhere, so a text holding one is refused.
    return LoadParsed([&text] {
        json document = json::parse(text);
        if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
            Fail(kParseError, "syntax error at byte " + std::to_string(nul + 1) +
                                  ": a NUL byte follows the value, where only white space may");
        return document;
    });
}

ConvertConfig ConvertConfig::LoadFromFile(const char* path) {
    if (path == nullptr) Fail(kParseError, "path argument cannot be a null pointer");
    std::error_code ignored;
    // A directory opens as a stream on this platform but reads nothing.
    const bool isDirectory = std::filesystem::is_directory(path, ignored);
    std::ifstream in(path);
    if (isDirectory || in.fail() || in.bad()) Fail(kParseError, std::string("Cannot read file at ") + path);
    return LoadParsed([&in] {
        json document;
        in >> document; // one value; whatever follows it is not read
        return document;
    });
}

} // namespace Nv::Ostrel
