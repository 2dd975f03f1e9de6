// The whole calibration and compensation file: the calibration structure,
// the three compensation structures and the three named lines.
//
// The set counts as read (and becomes valid) only when the file reaches the
// named lines intact: the pressure structure's closing line and the first two
// named lines must each end with a line feed, and all three named lines must
// read. The third line may be missing altogether (read as a blank line, value
// 0), so a file cut after the second named line still loads. The named lines
// are read in order and reading stops at the first one that fails or is
// missing, leaving the fields after it as they were.
#include "C/Source/CalibrationCompensation.h"

#include <iostream>

namespace Nv::OstrelC {

bool CCalibrationCompensation::ReadCompensationSet(std::string path, CompensationSet& set,
                                                   GeometricCorrection& correction)
{
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        std::cout << "Could not open file: " << path << "\n";
        return false;
    }
    CalibrationFileLines lines(file);

    if (!ReadCalibration(lines, "australis", correction)) {
        std::cout << "Could not read australis calibration\n";
        return false;
    }
    const struct {
        const char* name;
        CompensationRecord* record;
    } records[] = {
        {"sensorTemp", &set.sensorTemperature},
        {"lensTemp", &set.lensTemperature},
        {"pressure", &set.pressure},
    };
    for (const auto& r : records) {
        if (!ReadCompensationRecord(lines, r.name, *r.record)) {
            std::cout << "Could not read set of " << r.name << " compensations\n";
            return false;
        }
    }

    bool result = lines.LastLineEndedWithLineFeed();
    const struct {
        const char* name;
        double* field;
    } named[] = {
        {"nominalFocalLength", &set.nominalFocalLength},
        {"calibrationTemperature", &set.calibrationTemperature},
        {"calibrationPressure", &set.calibrationPressure},
    };
    for (int i = 0; i < 3; ++i) {
        std::string line;
        const CalibrationFileLines::Status status = lines.Next(line);
        if (status == CalibrationFileLines::Status::Malformed) {
            std::cout << "Format error in line: " << lines.LineNumber() << "\n";
            result = false;
            break;
        }
        // Only the third line may be missing (it then reads as a blank
        // line); a file cut earlier is incomplete and writes nothing more.
        if (status == CalibrationFileLines::Status::End && i < 2) {
            result = false;
            break;
        }
        if (!ReadNamedDouble(line, named[i].name, *named[i].field)) {
            result = false;
            break;
        }
        if (i < 2 && !lines.LastLineEndedWithLineFeed())
            result = false;
    }

    std::cout << "Compensation file has been read: " << (result ? 1 : 0) << "\n";
    set.valid = result;
    return result;
}

} // namespace Nv::OstrelC
