#pragma once
// The integer geometry records of the public interface and their text forms:
// Rect (a region: origin and extent), Size and Point. Plain values; the
// numbers are written as decimal ints.
#include <string>

#include "Ostrel/Export.h"

namespace Nv::Ostrel {

struct OSTREL_EXPORT Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    Rect() = default;
    Rect(int xValue, int yValue, int widthValue, int heightValue)
        : x(xValue), y(yValue), width(widthValue), height(heightValue)
    {
    }

    // "{ (x, y), (width, height) }"
    std::string ToString() const;
};

struct OSTREL_EXPORT Size {
    int width = 0;
    int height = 0;

    Size() = default;
    Size(int widthValue, int heightValue) : width(widthValue), height(heightValue) {}

    // "(width, height)"
    std::string ToString() const;
};

struct OSTREL_EXPORT Point {
    int x = 0;
    int y = 0;

    Point() = default;
    Point(int xValue, int yValue) : x(xValue), y(yValue) {}

    // "(x, y)"
    std::string ToString() const;
};

} // namespace Nv::Ostrel
