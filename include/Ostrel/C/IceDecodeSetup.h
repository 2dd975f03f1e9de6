#pragma once
// IceDecodeSetup: the flat decode recipe, passed by value to the core. It is
// the record that the public decode recipe holds and hands over unchanged.
//
// The defaults are those of a freshly made public decode recipe: the main
// exposure, no black subtraction by the decoder, black clamp applied, the
// whole sensor frame at scale 1.0.
//
// A full conversion does not use these defaults: it decodes with
// {its recipe's dualExposureOutput, digitalOffset false, blackClamp true,
// fullFrame false} and lets the colour run subtract the black level.
#include <cstdint>
#include <type_traits>

namespace Nv::OstrelC {

struct IceDecodeSetup {
    int32_t dualExposureOutput = 0; // which exposure, or which merge, of a dual-exposure capture (0 to 7)
    bool digitalOffset = false;     // the decoder subtracts the digital offset
    bool blackClamp = true;         // the decoder applies the black clamp (line-based calibration)
    bool fullFrame = true;          // whole frame at scale 1.0 instead of the recipe's region and scale
};

static_assert(sizeof(bool) == 1, "flags are one byte");
static_assert(std::is_trivially_copyable_v<IceDecodeSetup>, "passed by value through the flat interface");
static_assert(std::is_standard_layout_v<IceDecodeSetup>, "passed by value through the flat interface");

} // namespace Nv::OstrelC
