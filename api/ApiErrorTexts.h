#pragma once
// Texts that only the public layer throws, beside the library's recorded
// texts (C/Source/ErrorCodesMessages.h).
namespace Nv::Ostrel::ApiText {

// 21 InvalidConfigurationInput: a curve cannot be sampled as asked.
inline constexpr char kFailedToGenerateLut[] = "Failed to generate LUT";

// 21 InvalidConfigurationInput: the prefixes of a recipe document that cannot
// be written or read, followed by what is wrong with it.
inline constexpr char kJsonSaveError[] = "JSON Save Error: ";
inline constexpr char kJsonParsingError[] = "JSON Parsing Error: ";

} // namespace Nv::Ostrel::ApiText
