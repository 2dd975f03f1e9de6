// The single-line readers of the calibration and compensation file: named
// numbers and compensation quadratics.
#include "C/Source/CalibrationCompensation.h"

#include <cstdio>
#include <string_view>

#include "C/Source/CalibrationFileText.h"

namespace Nv::OstrelC {

bool CCalibrationCompensation::ReadNamedDouble(const std::string& line, const std::string& name, double& value)
{
    // A line that trims to nothing reads as 0 whatever name is expected; this is how a missing
    // third named line is accepted.
    if (TrimCalibrationText(line).empty()) {
        value = 0.0;
        return true;
    }
    // The key ends at the first '='. The number reader takes only the leading number after it, so
    // "c = 50.1 mm" reads 50.1.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    const std::string_view text(line);
    if (TrimCalibrationText(text.substr(0, equals)) != name)
        return false;
    return ParseCalibrationNumber(text.substr(equals + 1), value);
}

bool CCalibrationCompensation::ReadNamedQuadratic(const std::string& line, std::string& name, Quadratic& quadratic)
{
    const std::string_view text(line);
    const std::size_t colon = text.find(':');
    // name is set before the colon check so that the caller can report the key even for a
    // malformed line. With no colon, substr(0, npos) gives the whole line.
    name = TrimCalibrationText(text.substr(0, colon));
    if (colon == std::string_view::npos)
        return false;

    const std::string_view numbers = text.substr(colon + 1);
    const std::size_t comma = numbers.find(',');
    if (comma == std::string_view::npos)
        return false;
    const std::string_view second = numbers.substr(comma + 1);
    // Any comma after the first one refuses the line, so a third number is never read.
    if (second.find(',') != std::string_view::npos)
        return false;

    double a = 0.0;
    double b = 0.0;
    if (!ParseCalibrationNumber(numbers.substr(0, comma), a) || !ParseCalibrationNumber(second, b))
        return false;
    quadratic = Quadratic{a, b, 0.0};
    return true;
}

bool CCalibrationCompensation::ReadQuadratic(const std::string& line, Quadratic& quadratic)
{
    // The values start from the existing quadratic, so "1,2" sets a and b and keeps c. They are
    // written back only after every field has parsed.
    double values[3] = {quadratic.a, quadratic.b, quadratic.c};
    std::string_view rest(line);
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = rest.find(',');
        if (!ParseCalibrationNumber(rest.substr(0, comma), values[i]))
            return false;
        // A field without a comma after it is the last one, so reading stops early.
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    quadratic = Quadratic{values[0], values[1], values[2]};
    std::printf("read.Quad: %f  %f  %f\n", quadratic.a, quadratic.b, quadratic.c);
    return true;
}

} // namespace Nv::OstrelC
