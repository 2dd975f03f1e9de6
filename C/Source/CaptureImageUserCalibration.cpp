// Loading a calibration and compensation text file into the image's user
// records (see CaptureImage.h).
#include "C/Source/CalibrationCompensation.h"
#include "C/Source/CaptureImage.h"

namespace Nv::OstrelC {

ErrorCode CaptureImage::LoadUserCalibrationAndCompensationFromExternalFile(const char* path)
{
    // The file writes into the records directly, as far as it can be read.
    return CCalibrationCompensation::LoadExternalFile(path, m_CompensationSet, m_UserCalibration);
}

} // namespace Nv::OstrelC
