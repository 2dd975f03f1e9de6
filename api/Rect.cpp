// Rect, Size, Point: text forms.
#include "Ostrel/Rect.h"

namespace Nv::Ostrel {
namespace {

std::string Pair(int first, int second)
{
    return "(" + std::to_string(first) + ", " + std::to_string(second) + ")";
}

} // namespace

std::string Rect::ToString() const
{
    return "{ " + Pair(x, y) + ", " + Pair(width, height) + " }";
}

std::string Size::ToString() const
{
    return Pair(width, height);
}

std::string Point::ToString() const
{
    return Pair(x, y);
}

} // namespace Nv::Ostrel
