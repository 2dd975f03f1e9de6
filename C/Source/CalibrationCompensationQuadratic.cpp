// The value of a compensation quadratic at x for the reference x0.
#include "C/Source/CalibrationCompensation.h"

namespace Nv::OstrelC {

double CCalibrationCompensation::CalculateQuadratic(double x, double x0, const Quadratic& quadratic)
{
    const double d = x - x0;
    return (quadratic.a * d + quadratic.b) * d + quadratic.c;
}

} // namespace Nv::OstrelC
