// Rational: value and text form.
#include "Ostrel/Rational.h"
#include "api/PublicCallGuard.h"

namespace Nv::Ostrel {

double Rational::DoubleValue() const
{
    // Both parts become double first: 1 and 3 give about 0.333, not 0.
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

std::string Rational::ToString() const
{
    return GuardPublicCall([&] {
        // For example, 3 and 2 give "3 / 2".
        return std::to_string(numerator) + " / " + std::to_string(denominator);
    });
}

} // namespace Nv::Ostrel
