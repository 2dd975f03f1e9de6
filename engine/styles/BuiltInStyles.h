#pragma once
// The styles compiled into the library: the six style texts the style store
// starts with (in the order it adds them), and the black-and-white colour
// corrections that a style's "BwEnabled" entry stands for.
#include <array>

namespace Nv::IC {

constexpr int kBuiltInStyleCount = 6;

// B&W High Contrast, B&W Neutral, Fashion, Landscape, Still Life, Vela
// Professor. Each is a complete style text for engine 1100.
const std::array<const char*, kBuiltInStyleCount>& BuiltInStyleTexts();

// Seven corrections: six selective ones that change nothing and one that
// removes all chroma (saturation -80).
extern const char* const kBlackAndWhiteCorrections;

}  // namespace Nv::IC
