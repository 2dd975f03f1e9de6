// The two kinds of structure of the calibration and compensation file.
//
// The calibration structure is read line by line as written (only "{" as the
// very first character opens it, "#" as the first character marks a comment),
// while a compensation structure is read on trimmed lines. Blank lines are
// skipped in both, so a file with carriage returns reads like one without.
#include "C/Source/CalibrationCompensation.h"

#include <iostream>

#include "C/Source/CalibrationFileKeys.h"
#include "C/Source/CalibrationFileText.h"

namespace Nv::OstrelC {

namespace {

using Status = CalibrationFileLines::Status;

// A bitmask with one bit per slot; with 10 slots it is 0x3FF.
constexpr unsigned kAllSlots = (1u << kCompensationSlotCount) - 1u;

void PrintFormatError(const CalibrationFileLines& lines)
{
    std::cout << "Format error in line: " << lines.LineNumber() << "\n";
}

void PrintStartError()
{
    std::cout << "Error must be start of structure\n";
}

void PrintCorrection(const GeometricCorrection& g)
{
    std::cout << "Set Correction to:" << " xp=" << g.xp << " yp=" << g.yp << " k1=" << g.k1 << " k2=" << g.k2
              << " k3=" << g.k3 << " p1=" << g.p1 << " p2=" << g.p2 << " b1=" << g.b1 << " b2=" << g.b2
              << " c=" << g.c << " h=" << g.h << "\n";
}

// The next line that is not blank, trimmed.
Status NextNonBlank(CalibrationFileLines& lines, std::string& text)
{
    // Loops past blank lines only. End and Malformed are returned at once, and text is empty for
    // them.
    for (;;) {
        const Status status = lines.Next(text);
        if (status != Status::Line)
            return status;
        text = TrimCalibrationText(text);
        if (!text.empty())
            return status;
    }
}

} // namespace

bool CCalibrationCompensation::ReadCalibration(std::ifstream& file, std::string name, GeometricCorrection& correction)
{
    CalibrationFileLines lines(file);
    return ReadCalibration(lines, name, correction);
}

bool CCalibrationCompensation::ReadCalibration(CalibrationFileLines& lines, const std::string& /*name*/,
                                               GeometricCorrection& correction)
{
    std::string line;
    // The name line, whatever it holds.
    if (lines.Next(line) == Status::Malformed) {
        PrintFormatError(lines);
        return false;
    }
    const Status open = lines.Next(line);
    if (open == Status::Malformed) {
        PrintFormatError(lines);
        return false;
    }
    // '{' must be the untrimmed first character, so " {" is refused. End also gives the start
    // error.
    if (open != Status::Line || line.empty() || line[0] != '{') {
        PrintStartError();
        return false;
    }

    for (;;) {
        const Status status = lines.Next(line);
        // Reaching the end without a closing line counts as success with whatever was read. The
        // correction is printed only on this path, not on '}'.
        if (status == Status::End) {
            PrintCorrection(correction);
            return true;
        }
        if (status == Status::Malformed) {
            PrintFormatError(lines);
            return false;
        }
        // The closing and comment tests look at the untrimmed line, so an indented "}" or "#"
        // falls through to entry parsing.
        if (!line.empty() && line[0] == '}')
            return true;
        if (!line.empty() && line[0] == '#')
            continue;
        if (TrimCalibrationText(line).empty())
            continue;

        const std::size_t equals = line.find('=');
        // A line without '=' gets an empty value and so a format error.
        const std::string key = TrimCalibrationText(std::string_view(line).substr(0, equals));
        const std::string value =
            equals == std::string::npos ? std::string() : TrimCalibrationText(std::string_view(line).substr(equals + 1));
        if (key.empty() || value.empty()) {
            PrintFormatError(lines);
            return false;
        }
        // The field in the caller's correction is written directly. A repeated key overwrites the
        // earlier value, and fields already written stay changed if a later line fails.
        double* const field = CalibrationFileField(correction, key);
        if (!field) {
            std::cout << "Error : unknown variable found in calibration file: " << line << "\n";
            return false;
        }
        if (!ParseCalibrationNumber(value, *field)) {
            PrintFormatError(lines);
            return false;
        }
    }
}

bool CCalibrationCompensation::ReadCompensationRecord(std::ifstream& file, std::string name,
                                                      CompensationRecord& record)
{
    CalibrationFileLines lines(file);
    return ReadCompensationRecord(lines, name, record);
}

bool CCalibrationCompensation::ReadCompensationRecord(CalibrationFileLines& lines, const std::string& /*name*/,
                                                      CompensationRecord& record)
{
    std::string text;
    // The name line, whatever it holds.
    if (NextNonBlank(lines, text) == Status::Malformed) {
        PrintFormatError(lines);
        return false;
    }
    const Status open = NextNonBlank(lines, text);
    if (open == Status::Malformed) {
        PrintFormatError(lines);
        return false;
    }
    // For Line, NextNonBlank returns non-empty trimmed text, so text[0] exists. Here an indented
    // "{" is accepted, unlike in the calibration structure.
    if (open != Status::Line || text[0] != '{') {
        PrintStartError();
        return false;
    }

    unsigned slotsRead = 0;
    for (;;) {
        const Status status = NextNonBlank(lines, text);
        // A file that ends without '}' succeeds only when all ten bits are set. For example, a
        // missing b2 gives 0x1FF and fails.
        if (status == Status::End)
            return slotsRead == kAllSlots;
        if (status == Status::Malformed) {
            PrintFormatError(lines);
            return false;
        }
        // A closing line succeeds whichever slots were given; slots not given keep the record's
        // values.
        if (text[0] == '}')
            return true;

        std::string key;
        Quadratic quadratic;
        const bool wellFormed = ReadNamedQuadratic(text, key, quadratic);
        // The key is checked before the line's form, so "zz : 1" reports an unknown variable while
        // "k1 : 1" reports a format error.
        const int slot = CompensationSlotIndex(key);
        if (slot < 0) {
            std::cout << "Error : unknown variable found in calibration file: " << text << " (" << key << ")\n";
            return false;
        }
        if (!wellFormed) {
            PrintFormatError(lines);
            return false;
        }
        // slot is 0 .. 9 here, so CompensationSlotAt does not throw.
        CompensationSlotAt(record, slot) = quadratic;
        // A repeated key sets the same bit again, so it counts once.
        slotsRead |= 1u << slot;
    }
}

} // namespace Nv::OstrelC
