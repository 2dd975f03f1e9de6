#pragma once
// Texts that only the public layer throws, beside the library's recorded
// texts (C/Source/ErrorCodesMessages.h).
namespace Nv::Ostrel::ApiText {

// 21 InvalidConfigurationInput: a curve cannot be sampled as asked.
inline constexpr char kFailedToGenerateLut[] = "Failed to generate LUT";

} // namespace Nv::Ostrel::ApiText
