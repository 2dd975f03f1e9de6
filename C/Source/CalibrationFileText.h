#pragma once
// Text helpers of the calibration and compensation file reader: trimming and
// the reading of numbers.
//
// Numbers are read as the leading decimal number of a text (optional sign,
// digits with an optional fraction and exponent; the rest of the text is
// ignored). Reading never throws: a text without a leading number, a number
// beyond the double range and the words "inf" and "nan" are refused, because
// a calibration value that is not a finite number would only travel on into
// the geometry as garbage. The C locale's '.' is the decimal point whatever
// the process locale.
#include <cstddef>
#include <string>
#include <string_view>

namespace Nv::OstrelC {

// The text without spaces, tabs, carriage returns, line feeds, form feeds and
// vertical tabs at either end.
std::string TrimCalibrationText(std::string_view text);

// Reads the leading number of text (leading white space skipped) into value;
// false, value unchanged, when there is no finite leading number.
bool ParseCalibrationNumber(std::string_view text, double& value);

// As above; end receives the index just past the number in text.
bool ParseCalibrationNumber(std::string_view text, double& value, std::size_t& end);

} // namespace Nv::OstrelC
