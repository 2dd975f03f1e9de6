#pragma once
// Small value types of the processing recipe.
//
// - Point2D: a curve point (both coordinates in [0, 1]) or a picked image
//   point; the same layout {x, y} as the engine's point, so curves pass
//   through unchanged.
// - Color: four floats; getters that return a Color set a to 1.0 and setters
//   that take one ignore a.
// - Clarity: the local-contrast method and its amount.
// - FloatRange, DoubleRange, IntRange: a published {minimum, maximum,
//   default} range of a recipe adjustment.
//
// All are plain copyable records.
#include <cstdint>

namespace Nv::Ostrel {

struct Point2D {
    double x = 0.0;
    double y = 0.0;
};

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    constexpr Color() = default;
    constexpr Color(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}
};

struct Clarity {
    int32_t method = 0;
    float amount = 0.0f;

    constexpr Clarity() = default;
    constexpr Clarity(int m, float amountValue) : method(m), amount(amountValue) {}
};

struct FloatRange {
    float minimum;
    float maximum;
    float defaultValue;
};

struct DoubleRange {
    double minimum;
    double maximum;
    double defaultValue;
};

struct IntRange {
    int32_t minimum;
    int32_t maximum;
    int32_t defaultValue;
};

} // namespace Nv::Ostrel
