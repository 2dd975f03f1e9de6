// The metric calibration and compensation a raw file carries in its metadata.
// Until the metadata import provides them, an image carries none: both
// records are left as they are (the set stays invalid).
#include "C/Source/CaptureImage.h"

namespace Nv::OstrelC {

ErrorCode CaptureImage::LoadCalibrationAndCompensationFromImage(GeometricCorrection&, CompensationSet&)
{
    return ErrorCode::Success;
}

}  // namespace Nv::OstrelC
