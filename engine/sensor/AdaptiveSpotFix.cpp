#include "engine/sensor/AdaptiveSpotFix.h"

namespace Nv::IC {

void AdaptiveSpotFix(NvBitmapImageRep*, const CCalibrationData*, CRawImageRep*) {}
void AdaptiveSpotFix(NvBitmapImageRep*, const SDefect*, int, const SAdaptiveSpotLens&) {}
int AdaptiveSpotApertureIndex(double) { return 0; }
float AdaptiveSpotLensCoefficient(const std::string&, double) { return 0.0f; }

}  // namespace Nv::IC
