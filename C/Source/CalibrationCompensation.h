#pragma once
// CCalibrationCompensation: the calibration and compensation text file that a
// client may load for an image, and the evaluation of a compensation
// Quadratic. Static functions only.
//
// The file holds, in this order (lines end with a line feed):
//
//   <name line>                 calibration structure
//   {
//   xp = <number>               key "=" value; keys xp yp k1 k2 k3 p1 p2 b1 b2 c h;
//   # comment                   any order, repeats (the last wins), missing
//   }                           keys keep the record's value
//   <name>                      three compensation structures: sensor
//   {                           temperature, lens temperature, pressure
//   k1 : <a>, <b>               key ":" a "," b; keys c xp yp k1 k2 k3 p1 p2
//   }                           b1 b2; the quadratic's constant c is 0
//   nominalFocalLength = <number>
//   calibrationTemperature = <number>
//   calibrationPressure = <number>
//
// Reading writes into the caller's records field by field as it goes, so a
// file that fails half-way leaves the fields read before the failure changed;
// the set's `valid` is written only when the reader reaches the three named
// lines. Every problem is printed as a diagnostic line on stdout and reported
// by a false result; nothing here throws for a malformed file (numbers that
// are not finite are format errors, and line length and count are bounded,
// see CalibrationFileLines).
//
// Structure names are read but never compared: the file's layout, not its
// names, decides which structure is which.
//
// The structure readers come in two forms: on a CalibrationFileLines (line
// numbers of diagnostics count from the start of the file) and on a stream
// (they count from the stream's position when the call starts).
#include <fstream>
#include <string>

#include "C/Source/CalibrationFileLines.h"
#include "C/Source/CompensationSet.h"
#include "C/Source/ErrorCodes.h"
#include "C/Source/GeometricCorrection.h"

namespace Nv::OstrelC {

class CCalibrationCompensation {
public:
    CCalibrationCompensation() = delete;

    // Reads the whole file at path into set and correction. True only when
    // every structure and all three named lines were read (see the .cpp for
    // the exact rule); set.valid receives that result.
    static bool ReadCompensationSet(std::string path, CompensationSet& set, GeometricCorrection& correction);

    // The calibration structure: name line, "{" as the very first character
    // of the next line, entries up to a line starting with "}". A file that
    // ends before the closing line still counts as read.
    static bool ReadCalibration(std::ifstream& file, std::string name, GeometricCorrection& correction);
    static bool ReadCalibration(CalibrationFileLines& lines, const std::string& name,
                                GeometricCorrection& correction);

    // One compensation structure (lines trimmed, blank lines skipped). A file
    // that ends before the closing line counts as read only when all ten keys
    // were given.
    static bool ReadCompensationRecord(std::ifstream& file, std::string name, CompensationRecord& record);
    static bool ReadCompensationRecord(CalibrationFileLines& lines, const std::string& name,
                                       CompensationRecord& record);

    // One "name = number" line; the trimmed key must equal name. A blank line
    // counts as name with the value 0. value is written only on success.
    static bool ReadNamedDouble(const std::string& line, const std::string& name, double& value);

    // One "key : a , b" line: name receives the trimmed key (the whole
    // trimmed line when there is no ":"), quadratic {a, b, 0} on success.
    // Exactly two numbers: a third would be a constant term the format does
    // not have, so the line is refused rather than read as something else.
    static bool ReadNamedQuadratic(const std::string& line, std::string& name, Quadratic& quadratic);

    // Up to three numbers separated by "," into a, b and c (fields beyond the
    // third are ignored); prints "read.Quad: %f  %f  %f". False, quadratic
    // unchanged, when one of them is not a number. Not used by the file reader.
    static bool ReadQuadratic(const std::string& line, Quadratic& quadratic);

    // Q(x, x0) = (a (x - x0) + b) (x - x0) + c.
    static double CalculateQuadratic(double x, double x0, const Quadratic& quadratic);

    // The calibration corrected for the capture's sensor temperature (mean of
    // capture tags 599 and 528), lens temperature (1051) and air pressure
    // (the caller's when not 0, else tag 1052), each against the set's
    // references; k0 becomes compensated c / calibrated c. image is the
    // CaptureImage whose capture tags are read; without tags 259 and 1335 the
    // result has h = -1.0 (unusable).
    static GeometricCorrection CalculateCompensatedCalibration(void* image, CompensationSet& set,
                                                               GeometricCorrection& correction, float pressure);

    // Loads the file into an image's user records for the flat interface:
    // prints the load lines, and on failure records ReadFailed ("Could not
    // read calibration and compensation set") as the thread's latest error.
    // A null path fails the same way.
    static ErrorCode LoadExternalFile(const char* path, CompensationSet& set, GeometricCorrection& correction);
};

} // namespace Nv::OstrelC
