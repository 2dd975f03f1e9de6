#pragma once
// The enumerations that a processing recipe takes. Only the numbers are
// fixed: they are the codes that the recipe stores and hands to the core.
#include <cstdint>

namespace Nv::Ostrel {

// Pixel format of a bitmap (a recipe's output takes RGB8 or RGB16 only).
enum class BitmapFormat : int32_t {
    Invalid = 0,
    RGB8 = 1,
    RGB16 = 2,
    RGBA8 = 3,
    Gray8 = 4,
    Gray16 = 5,
    RGBA16 = 6,
    Bayer16 = 7,
    Float32 = 8,
};

// Output colour space.
enum class ColorSpace : int32_t {
    sRGB = 1,
    AdobeRGB1998 = 2,
};

// Output orientation: the capture's own, or forced.
enum class OrientationMode : int32_t {
    Automatic = -2, // as the capture was taken
    Undefined = -1, // not a mode: a recipe ignores it
    Rotate0 = 0,
    Rotate90 = 1,
    Rotate270 = 2,
    Rotate180 = 3,
};

// How the output canvas relates to the geometrically corrected image:
// 1 and 3 circumscribe it, 0 and 2 inscribe it.
enum class CanvasClip : int32_t {
    Inscribe = 0,
    Circumscribe = 1,
    InscribeAlt = 2,
    CircumscribeTable = 3,
};

// Where the white-balance gains come from.
enum class WhiteBalanceMode : int32_t {
    RecipeGains = 0,
    AsShot = 1,
    Auto1 = 2,
    Auto2 = 3,
    Auto3 = 4,
    Auto4 = 5,
    Auto5 = 6,
};

// Which exposure, or which merge, of a dual-exposure capture is delivered.
enum class DualExposureOutput : int32_t {
    MainFrameWarn = 0, // main frame; warns when a second frame exists
    MainFrame = 1,
    SecondFrame = 2,
    SecondFrameRescaledMerge = 3,
    HdrMerge1 = 4,
    HdrMerge2 = 5,
    HdrMerge3 = 6,
    NoiseWeightedMerge = 7,
};

} // namespace Nv::Ostrel
