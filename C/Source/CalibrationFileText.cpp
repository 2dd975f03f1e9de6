// Trimming and number reading for the calibration and compensation file.
#include "C/Source/CalibrationFileText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace Nv::OstrelC {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string TrimCalibrationText(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(kBlanks);
    return std::string(text.substr(first, last - first + 1));
}

bool ParseCalibrationNumber(std::string_view text, double& value)
{
    std::size_t end = 0;
    return ParseCalibrationNumber(text, value, end);
}

bool ParseCalibrationNumber(std::string_view text, double& value, std::size_t& end)
{
    std::size_t pos = text.find_first_not_of(kBlanks);
    if (pos == std::string_view::npos)
        return false;
    // One sign at most; from_chars takes a '-' but no '+'.
    std::size_t digits = pos;
    if (text[pos] == '+')
        digits = ++pos;
    else if (text[pos] == '-')
        digits = pos + 1;
    // Only a digit or a decimal point may begin the number itself: this
    // refuses "inf", "nan" and a second sign.
    if (digits >= text.size())
        return false;
    if (!IsDigit(text[digits]) && !(text[digits] == '.' && digits + 1 < text.size() && IsDigit(text[digits + 1])))
        return false;

    double parsed = 0.0;
    const char* begin = text.data() + pos;
    const char* last = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(begin, last, parsed, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(parsed))
        return false;
    value = parsed;
    end = static_cast<std::size_t>(result.ptr - text.data());
    return true;
}

} // namespace Nv::OstrelC
