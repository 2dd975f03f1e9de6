// Loading a client's calibration and compensation file into an image's user
// records, with the flat interface's error reporting.
#include "C/Source/CalibrationCompensation.h"

#include <exception>
#include <iostream>

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"

namespace Nv::OstrelC {

ErrorCode CCalibrationCompensation::LoadExternalFile(const char* path, CompensationSet& set,
                                                     GeometricCorrection& correction)
{
    bool read = false;
    if (path) {
        std::cout << "Load Compset from external file: " << path << "\n";
        // The reader reports malformed input by its result; what could still
        // escape (memory exhaustion) must not cross the flat interface.
        try {
            read = ReadCompensationSet(path, set, correction);
        } catch (const std::exception&) {
            read = false;
        }
    }
    if (read) {
        std::cout << "Read Compensation set\n";
        return ErrorCode::Success;
    }
    std::cout << "Could not read User Calibration\n";
    return SdkError::SetText(ErrorCode::ReadFailed, ErrorUnit::kCaptureImage, __LINE__,
                             ErrorText::kCalibrationSetUnreadable);
}

} // namespace Nv::OstrelC
