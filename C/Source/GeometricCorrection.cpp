// The principal point of a calibration in pixels.
#include "C/Source/GeometricCorrection.h"

namespace Nv::OstrelC {

bool GeometricCorrection::GetPrincipalPointPixels(double& x, double& y) const
{
    if (!IsPresent())
        return false;
    x = xp / h;
    y = yp / h;
    return true;
}

} // namespace Nv::OstrelC
