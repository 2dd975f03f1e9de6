// Rect, Size, Point: text forms.
#include "Ostrel/Rect.h"
#include "api/PublicCallGuard.h"

namespace Nv::Ostrel {
namespace {

// Pair(3, -4) gives "(3, -4)"; negative values keep their sign from std::to_string.
std::string Pair(int first, int second)
{
    return "(" + std::to_string(first) + ", " + std::to_string(second) + ")";
}

} // namespace

std::string Rect::ToString() const
{
    return GuardPublicCall([&] {
        // A Rect at x 1, y 2, 30 wide and 40 high gives "{ (1, 2), (30, 40) }".
        return "{ " + Pair(x, y) + ", " + Pair(width, height) + " }";
    });
}

std::string Size::ToString() const
{
    return GuardPublicCall([&] {
        return Pair(width, height);
    });
}

std::string Point::ToString() const
{
    return GuardPublicCall([&] {
        return Pair(x, y);
    });
}

} // namespace Nv::Ostrel
