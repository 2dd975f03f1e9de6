// The calibration and compensation text file: a complete file, the printed
// diagnostics and results of malformed files, the single-line readers, the
// text helpers, and the load into an image's records with its latest error.
#include "C/Source/CalibrationCompensation.h"
#include "C/Source/CalibrationFileKeys.h"
#include "C/Source/CalibrationFileText.h"
#include "C/Source/SdkError.h"

#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

using namespace Nv::OstrelC;
using ostrel_test::StdoutCapture;
using ostrel_test::TempDir;

namespace {

// Slot keys in the order CompensationSlotIndex numbers them, with c first, which differs from the
// key order of the calibration block. Record writes its lines in this order, so slot i of a
// written record holds base + i.
const char* const kSlotKeys[10] = {"c", "xp", "yp", "k1", "k2", "k3", "p1", "p2", "b1", "b2"};

// A compensation structure whose slot i holds a = base + i, b = -(base + i).
std::string Record(const std::string& name, int base) {
    // Builds the name line, an opening brace line, ten "key : a, b" lines and a closing brace
    // line. For example, Record("lensTemp", 200) writes "k1 : 203, -203" as its fourth key line.
    std::string text = name + "\n{\n";
    for (int i = 0; i < 10; ++i)
        text += std::string(kSlotKeys[i]) + " : " + std::to_string(base + i) + ", " + std::to_string(-(base + i)) + "\n";
    // Several cases remove this final "}\n" or its line feed to probe how a structure that ends at
    // end of file is handled.
    return text + "}\n";
}

// The parts of a complete, valid file; a case edits one part.
struct FileParts {
    // The reader does not compare the header line's text. The '#' line is accepted only in this
    // calibration block; in a compensation block it counts as an unknown key. The keys appear in a
    // different order from GeometricCorrection's fields.
    std::string calibration =
        "camera 1 with lens 80\n"
        "{\n"
        "# measured on the bench\n"
        "xp = 0.012\n"
        "yp = -0.034\n"
        "k1 = -2.5e-5\n"
        "k2 = 1.1e-8\n"
        "k3 = 0\n"
        "p1 = 3e-6\n"
        "p2 = -4e-6\n"
        "b1 = 1e-5\n"
        "b2 = -2e-5\n"
        "c = 82.5\n"
        "h = 0.0053\n"
        "}\n";
    // The distinct bases make every number name both its record and its slot. For example, 309 can
    // only be the a of pressure's b2.
    std::string sensor = Record("sensorTemp", 100);
    std::string lens = Record("lensTemp", 200);
    std::string pressure = Record("pressure", 300);
    // The named lines are read in this fixed order. Swapping them fails, but dropping the third is
    // accepted.
    std::string named =
        "nominalFocalLength = 80\n"
        "calibrationTemperature = 22.5\n"
        "calibrationPressure = 1013.25\n";

    // Parts are joined in the order the reader consumes them: calibration, the three records, then
    // the named lines.
    std::string Text() const { return calibration + sensor + lens + pressure + named; }
};

// The 1-based number of the line of text on which needle begins.
int LineOf(const std::string& text, const std::string& needle) {
    const std::size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    int line = 1;
    for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n';
    return line;
}

// Edits only the first occurrence and returns the changed copy. So "\n{\n" hits the brace after
// the header, and "}\n" removes only the first closing line.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// Each test gets its own temporary directory. Write always uses the same file name, so a second
// Write in one test overwrites the first.
class CalibrationFile : public ::testing::Test {
protected:
    std::string Write(const std::string& text) {
        const std::string path = mDir.File("calibration.txt");
        ostrel_test::WriteTextFile(path, text);
        return path;
    }
    // Reads text as a file; the printed lines go to mOutput.
    bool Read(const std::string& text) {
        const std::string path = Write(text);
        StdoutCapture capture;
        // Only the reader's own printing is captured, so mOutput is compared whole. mSet and
        // mCorrection are not reset between calls, so a test can preset fields to see which ones
        // the reader leaves alone.
        const bool result = CCalibrationCompensation::ReadCompensationSet(path, mSet, mCorrection);
        mOutput = capture.Finish();
        return result;
    }

    TempDir mDir;
    CompensationSet mSet;
    // A default-constructed correction starts with h = -1.0 and k0 = 1.0. The tests for a missing
    // pitch and for a load without a path rely on those values.
    GeometricCorrection mCorrection;
    std::string mOutput;
};

TEST_F(CalibrationFile, CompleteFileFillsEveryRecordAndIsValid) {
    ASSERT_TRUE(Read(FileParts().Text()));
    // A successful read prints exactly one line, ending in 1.
    EXPECT_EQ(mOutput, "Compensation file has been read: 1\n");
    EXPECT_TRUE(mSet.valid);

    EXPECT_EQ(mCorrection.xp, 0.012);
    EXPECT_EQ(mCorrection.yp, -0.034);
    EXPECT_EQ(mCorrection.k1, -2.5e-5);
    EXPECT_EQ(mCorrection.k2, 1.1e-8);
    EXPECT_EQ(mCorrection.k3, 0.0);
    EXPECT_EQ(mCorrection.p1, 3e-6);
    EXPECT_EQ(mCorrection.p2, -4e-6);
    EXPECT_EQ(mCorrection.b1, 1e-5);
    EXPECT_EQ(mCorrection.b2, -2e-5);
    EXPECT_EQ(mCorrection.c, 82.5);
    EXPECT_EQ(mCorrection.h, 0.0053);
    // k0 has no file key, so it keeps its default. orientation is not in the file either.
    EXPECT_EQ(mCorrection.k0, 1.0);  // not a file key
    EXPECT_EQ(mCorrection.orientation, 0);

    const struct {
        const CompensationRecord* record;
        int base;
    } records[] = {{&mSet.sensorTemperature, 100}, {&mSet.lensTemperature, 200}, {&mSet.pressure, 300}};
    for (const auto& r : records) {
        // The record is reached through a const pointer, while CompensationSlotAt is called on a
        // non-const record here and in the key test. So a copy is taken first.
        CompensationRecord copy = *r.record;
        for (int i = 0; i < 10; ++i) {
            const Quadratic& q = CompensationSlotAt(copy, i);
            EXPECT_EQ(q.a, r.base + i) << kSlotKeys[i];
            EXPECT_EQ(q.b, -(r.base + i)) << kSlotKeys[i];
            // Compensation lines carry two numbers, and the reader writes 0 into the third
            // coefficient. That overwrite is shown by the preset 5.0 that the RepeatedKeys test
            // expects to become 0.
            EXPECT_EQ(q.c, 0.0);
        }
    }
    // Slot order spot checks by name.
    EXPECT_EQ(mSet.sensorTemperature.c.a, 100.0);
    // k1 is slot 3, so lensTemperature gives 200 + 3 = 203. b2 is slot 9, so pressure's b is -(300
    // + 9).
    EXPECT_EQ(mSet.lensTemperature.k1.a, 203.0);
    EXPECT_EQ(mSet.pressure.b2.b, -309.0);

    EXPECT_EQ(mSet.nominalFocalLength, 80.0);
    EXPECT_EQ(mSet.calibrationTemperature, 22.5);
    EXPECT_EQ(mSet.calibrationPressure, 1013.25);
}

// One malformed-file case. edit is applied to a fresh FileParts, and result is the expected return
// value of ReadCompensationSet.
struct FileCase {
    const char* name;
    std::function<void(FileParts&)> edit;
    bool result;
    // Expected standard output; "@N" stands for the line number of the
    // needle (the bad line), found in the edited text.
    std::string output;
    std::string needle;
};

const FileCase kFileCases[] = {
    {"SpaceBeforeCalibrationBrace",
     [](FileParts& p) { p.calibration = Replace(p.calibration, "\n{\n", "\n {\n"); }, false,
     "Error must be start of structure\nCould not read australis calibration\n", ""},
    {"SpaceBeforeCompensationBraceIsAccepted",
     [](FileParts& p) { p.lens = Replace(p.lens, "\n{\n", "\n {\n"); }, true,
     "Compensation file has been read: 1\n", ""},
    {"UnknownCalibrationKey", [](FileParts& p) { p.calibration = Replace(p.calibration, "xp = 0.012", "k0 = 1.2"); },
     false, "Error : unknown variable found in calibration file: k0 = 1.2\nCould not read australis calibration\n",
     ""},
    {"CalibrationKeysAreCaseSensitive", [](FileParts& p) { p.calibration = Replace(p.calibration, "xp =", "XP ="); },
     false, "Error : unknown variable found in calibration file: XP = 0.012\nCould not read australis calibration\n",
     ""},
    {"EmptyCalibrationValue", [](FileParts& p) { p.calibration = Replace(p.calibration, "yp = -0.034", "yp =  "); },
     false, "Format error in line: @N\nCould not read australis calibration\n", "yp =  "},
    {"EmptyCalibrationKey", [](FileParts& p) { p.calibration = Replace(p.calibration, "k2 = 1.1e-8", " = 1.1e-8"); },
     false, "Format error in line: @N\nCould not read australis calibration\n", " = 1.1e-8"},
    {"CalibrationLineWithoutEquals", [](FileParts& p) { p.calibration = Replace(p.calibration, "c = 82.5", "c 82.5"); },
     false, "Format error in line: @N\nCould not read australis calibration\n", "c 82.5"},
    {"CalibrationValueNotANumber", [](FileParts& p) { p.calibration = Replace(p.calibration, "c = 82.5", "c = f80"); },
     false, "Format error in line: @N\nCould not read australis calibration\n", "c = f80"},
    {"CalibrationValueNotFinite", [](FileParts& p) { p.calibration = Replace(p.calibration, "h = 0.0053", "h = inf"); },
     false, "Format error in line: @N\nCould not read australis calibration\n", "h = inf"},
    {"CalibrationValueBeyondDouble", [](FileParts& p) { p.calibration = Replace(p.calibration, "c = 82.5", "c = 1e999"); },
     false, "Format error in line: @N\nCould not read australis calibration\n", "c = 1e999"},
    {"OverlongLine",
     [](FileParts& p) {
         // A 5000-character comment line is refused by length alone; its content would otherwise
         // be accepted. "#---" matches no other text.
         p.calibration = Replace(p.calibration, "# measured on the bench", "#" + std::string(5000, '-'));
     },
     false, "Format error in line: @N\nCould not read australis calibration\n", "#---"},
    {"TooManyLines",
     [](FileParts& p) { p.calibration = Replace(p.calibration, "{\n", "{\n" + std::string(100000, '\n')); }, false,
     "Format error in line: 100001\nCould not read australis calibration\n", ""},
    {"EmptyFile",
     [](FileParts& p) { p = FileParts{"", "", "", "", ""}; }, false,
     "Error must be start of structure\nCould not read australis calibration\n", ""},
    {"CalibrationEndsWithoutClosingLine",
     [](FileParts& p) { p = FileParts{Replace(p.calibration, "}\n", ""), "", "", "", ""}; }, false,
     "Set Correction to: xp=0.012 yp=-0.034 k1=-2.5e-05 k2=1.1e-08 k3=0 p1=3e-06 p2=-4e-06 b1=1e-05 b2=-2e-05 "
     "c=82.5 h=0.0053\n"
     "Error must be start of structure\nCould not read set of sensorTemp compensations\n",
     ""},
    {"UnknownCompensationKey", [](FileParts& p) { p.sensor = Replace(p.sensor, "k2 : 104, -104", "k4 : 1, 2"); },
     false,
     "Error : unknown variable found in calibration file: k4 : 1, 2 (k4)\n"
     "Could not read set of sensorTemp compensations\n",
     ""},
    {"HashIsNoCommentInCompensation", [](FileParts& p) { p.sensor = Replace(p.sensor, "{\n", "{\n# note\n"); }, false,
     "Error : unknown variable found in calibration file: # note (# note)\n"
     "Could not read set of sensorTemp compensations\n",
     ""},
    {"CompensationWithoutBrace", [](FileParts& p) { p.sensor = Replace(p.sensor, "{\n", ""); }, false,
     "Error must be start of structure\nCould not read set of sensorTemp compensations\n", ""},
    {"CompensationWithOneNumber", [](FileParts& p) { p.lens = Replace(p.lens, "k1 : 203, -203", "k1 : 0.001"); },
     false, "Format error in line: @N\nCould not read set of lensTemp compensations\n", "k1 : 0.001"},
    {"CompensationWithoutColon", [](FileParts& p) { p.lens = Replace(p.lens, "k1 : 203, -203", "k1"); }, false,
     "Format error in line: @N\nCould not read set of lensTemp compensations\n", "k1\n"},
    {"CompensationNumberNotANumber", [](FileParts& p) { p.lens = Replace(p.lens, "k1 : 203, -203", "k1 : 2, x"); },
     false, "Format error in line: @N\nCould not read set of lensTemp compensations\n", "k1 : 2, x"},
    {"CompensationWithThirdNumber", [](FileParts& p) { p.pressure = Replace(p.pressure, "p1 : 306, -306", "p1 : 1, 2, 3"); },
     false, "Format error in line: @N\nCould not read set of pressure compensations\n", "p1 : 1, 2, 3"},
    {"NamedLinesOutOfOrder",
     [](FileParts& p) {
         // The first line is then not nominalFocalLength, so reading stops there. The reader still
         // prints its read line, with 0.
         p.named = "calibrationTemperature = 22.5\nnominalFocalLength = 80\ncalibrationPressure = 1013.25\n";
     },
     false, "Compensation file has been read: 0\n", ""},
    {"NamedValueNotANumber", [](FileParts& p) { p.named = Replace(p.named, "= 80", "= eighty"); }, false,
     "Compensation file has been read: 0\n", ""},
    {"ThirdNamedLineMissing",
     [](FileParts& p) { p.named = "nominalFocalLength = 80\ncalibrationTemperature = 22.5\n"; }, true,
     "Compensation file has been read: 1\n", ""},
    {"ThirdNamedLineWithoutLineFeed", [](FileParts& p) { p.named.pop_back(); }, true,
     "Compensation file has been read: 1\n", ""},
    {"SecondNamedLineWithoutLineFeed",
     [](FileParts& p) { p.named = "nominalFocalLength = 80\ncalibrationTemperature = 22.5"; }, false,
     "Compensation file has been read: 0\n", ""},
    {"NoNamedLines", [](FileParts& p) { p.named = ""; }, false, "Compensation file has been read: 0\n", ""},
    {"PressureClosingLineWithoutLineFeed",
     [](FileParts& p) {
         // The text then ends in a "}" with no line feed and has no named lines. That fails,
         // unlike the ten-key record ending at end of file tested further down.
         p.pressure.pop_back();
         p.named = "";
     },
     false, "Compensation file has been read: 0\n", ""},
    {"CarriageReturnLineFeedFile", [](FileParts&) {}, true, "Compensation file has been read: 1\n", ""},
};

// Reuses the fixture's Read and fields for each parameterised case.
class CalibrationFileCases : public CalibrationFile, public ::testing::WithParamInterface<FileCase> {};

TEST_P(CalibrationFileCases, ResultAndPrintedLines) {
    const FileCase& c = GetParam();
    FileParts parts;
    c.edit(parts);
    std::string text = parts.Text();
    // The CRLF case has an empty edit. The conversion is done here on the whole joined text, so
    // every line, including those Record built, ends in "\r\n".
    if (std::string(c.name) == "CarriageReturnLineFeedFile") {
        std::string crlf;
        for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        text = crlf;
    }
    std::string expected = c.output;
    // The line number is looked up in the final text, after any CRLF conversion.
    if (!c.needle.empty()) expected = Replace(expected, "@N", std::to_string(LineOf(text, c.needle)));

    // The reader writes valid only once it reaches the named lines. Presetting true makes an
    // earlier failure visible as an untouched true.
    mSet.valid = true;  // shows whether the reader got as far as writing it
    EXPECT_EQ(Read(text), c.result);
    EXPECT_EQ(mOutput, expected);
    const bool reachedNamedLines = mOutput.find("Compensation file has been read") != std::string::npos;
    // Reaching the named lines is detected by the read line being printed. From then on, valid
    // must equal the returned result.
    EXPECT_EQ(mSet.valid, reachedNamedLines ? c.result : true);
}

INSTANTIATE_TEST_SUITE_P(Malformed, CalibrationFileCases, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// With the h line removed, h keeps its default -1.0 and IsPresent is false. The read still
// succeeds, so a missing calibration key is not an error.
TEST_F(CalibrationFile, MissingPitchKeepsTheRecordsAbsentCalibration) {
    FileParts parts;
    parts.calibration = Replace(parts.calibration, "h = 0.0053\n", "");
    ASSERT_TRUE(Read(parts.Text()));
    EXPECT_EQ(mCorrection.h, -1.0);
    EXPECT_FALSE(mCorrection.IsPresent());
    EXPECT_EQ(mCorrection.c, 82.5);
}

TEST_F(CalibrationFile, RepeatedKeysLastWinsAndMissingKeysKeepTheirValues) {
    FileParts parts;
    // Blank lines, an arbitrary header and a repeated key are all accepted, and the later xp wins.
    // The trailing " mm" is ignored because only the leading number is parsed. Blank lines between
    // the name and the brace, and indentation, are accepted in the record.
    parts.calibration = "australis\n{\n\nxp = 1\n\nxp = 2.5 mm\n}\n";
    parts.sensor = "sensorTemp\n\n{\n\n   k1 : 0.001, 0.0002\n\n}\n";
    // These presets show that fields without a line in the file keep their values. k1, which does
    // have a line, gets its third coefficient overwritten with 0.
    mCorrection.yp = 7.0;
    mSet.sensorTemperature.k1.c = 5.0;
    mSet.sensorTemperature.xp = Quadratic{1.0, 2.0, 3.0};
    ASSERT_TRUE(Read(parts.Text()));
    EXPECT_EQ(mCorrection.xp, 2.5);
    EXPECT_EQ(mCorrection.yp, 7.0);
    EXPECT_EQ(mSet.sensorTemperature.k1.a, 0.001);
    EXPECT_EQ(mSet.sensorTemperature.k1.b, 0.0002);
    EXPECT_EQ(mSet.sensorTemperature.k1.c, 0.0);
    EXPECT_EQ(mSet.sensorTemperature.xp.a, 1.0);
    EXPECT_EQ(mSet.sensorTemperature.xp.c, 3.0);
}

TEST_F(CalibrationFile, BlankTemperatureLineReadsAsZero) {
    FileParts parts;
    // An empty second named line succeeds and stores 0 as the temperature.
    parts.named = "nominalFocalLength = 80\n\ncalibrationPressure = 1013.25\n";
    ASSERT_TRUE(Read(parts.Text()));
    EXPECT_EQ(mSet.calibrationTemperature, 0.0);
    EXPECT_EQ(mSet.calibrationPressure, 1013.25);
}

TEST_F(CalibrationFile, FailureHalfWayLeavesTheFieldsReadBeforeIt) {
    FileParts parts;
    // The bad value is in pressure's k3, after every earlier structure and pressure's c through k2
    // have been stored. k3 stays at its default 0, and the named lines are never reached, so the
    // preset 55 survives.
    parts.pressure = Replace(parts.pressure, "k3 : 305, -305", "k3 : bad, 1");
    mSet.nominalFocalLength = 55.0;
    ASSERT_FALSE(Read(parts.Text()));
    EXPECT_EQ(mCorrection.c, 82.5);
    EXPECT_EQ(mSet.lensTemperature.b2.a, 209.0);
    EXPECT_EQ(mSet.pressure.k2.a, 304.0);  // the line before the bad one
    EXPECT_EQ(mSet.pressure.k3.a, 0.0);
    EXPECT_EQ(mSet.nominalFocalLength, 55.0);
}

TEST_F(CalibrationFile, NamedLinesStopAtTheFirstFailure) {
    FileParts parts;
    // The second line carries calibrationPressure where the temperature is expected. Reading stops
    // there: the temperature keeps its default 25.0, the pressure is never written and stays 0,
    // and valid becomes false.
    parts.named = "nominalFocalLength = 80\ncalibrationPressure = 1013.25\ncalibrationPressure = 990\n";
    ASSERT_FALSE(Read(parts.Text()));
    EXPECT_EQ(mSet.nominalFocalLength, 80.0);
    EXPECT_EQ(mSet.calibrationTemperature, 25.0);
    EXPECT_EQ(mSet.calibrationPressure, 0.0);
    EXPECT_FALSE(mSet.valid);
}

TEST_F(CalibrationFile, MissingFileIsReportedWithItsPath) {
    // The reader prints the failing path and returns false before touching valid.
    const std::string path = mDir.File("absent.txt");
    mSet.valid = true;
    StdoutCapture capture;
    EXPECT_FALSE(CCalibrationCompensation::ReadCompensationSet(path, mSet, mCorrection));
    EXPECT_EQ(capture.Finish(), "Could not open file: " + path + "\n");
    EXPECT_TRUE(mSet.valid);
}

TEST_F(CalibrationFile, StructureReadersTakeTurnsOnOneStream) {
    // Each reader consumes lines up to and including its closing brace, so the next reader starts
    // on the following line and "tail" is left unread. Neither reader prints anything, and
    // Record("any name", 10) makes b2.a = 10 + 9.
    const std::string path = Write(FileParts().calibration + Record("any name", 10) + "tail\n");
    // Binary mode keeps any '\r' in the lines the readers see.
    std::ifstream file(path, std::ios::binary);
    GeometricCorrection g;
    CompensationRecord r;
    StdoutCapture capture;
    EXPECT_TRUE(CCalibrationCompensation::ReadCalibration(file, "not compared", g));
    EXPECT_TRUE(CCalibrationCompensation::ReadCompensationRecord(file, "not compared", r));
    std::string rest;
    std::getline(file, rest);
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(g.h, 0.0053);
    EXPECT_EQ(r.b2.a, 19.0);
    EXPECT_EQ(rest, "tail");
}

// A record that ends at end of file without "}" is accepted only when all ten keys were read.
// Removing b1 (slot 8, so 1 + 8 = 9) leaves nine keys and fails. b2 is still stored as 10 in both
// runs.
TEST_F(CalibrationFile, CompensationEndingAtFileEndNeedsAllTenKeys) {
    for (int keys : {10, 9}) {
        std::string text = Record("sensorTemp", 1);
        text = Replace(text, "}\n", "");
        if (keys == 9) text = Replace(text, "b1 : 9, -9\n", "");
        const std::string path = Write(text);
        std::ifstream file(path, std::ios::binary);
        CompensationRecord r;
        EXPECT_EQ(CCalibrationCompensation::ReadCompensationRecord(file, "sensorTemp", r), keys == 10) << keys;
        EXPECT_EQ(r.b2.a, 10.0);
    }
}

// The key is the trimmed text before the colon and is written back even on failure. The quadratic
// is changed only on success, which needs exactly two numbers.
TEST(CalibrationFileLine, NamedQuadratic) {
    const struct {
        const char* line;
        bool ok;
        const char* name;
        double a, b;
    } cases[] = {
        {"k1 : 0.001, 0.0002", true, "k1", 0.001, 0.0002},
        {"  xp:-1e-3 ,  2  ", true, "xp", -0.001, 2.0},
        {": 1, 2", true, "", 1.0, 2.0},                      // the structure refuses the empty key
        {"k1 0.001, 0.0002", false, "k1 0.001, 0.0002", 0, 0},  // no colon: the whole line is the key
        {"k1 : 0.001", false, "k1", 0, 0},
        {"k1 : , 2", false, "k1", 0, 0},
        {"k1 : 1, two", false, "k1", 0, 0},
        {"k1 : 1, 2, 3", false, "k1", 0, 0},
    };
    // The name and q are preset so that both the written key and an untouched q can be told apart.
    for (const auto& c : cases) {
        std::string name = "unset";
        Quadratic q{7.0, 8.0, 9.0};
        EXPECT_EQ(CCalibrationCompensation::ReadNamedQuadratic(c.line, name, q), c.ok) << c.line;
        EXPECT_EQ(name, c.name) << c.line;
        if (c.ok) {
            EXPECT_EQ(q.a, c.a) << c.line;
            EXPECT_EQ(q.b, c.b) << c.line;
            EXPECT_EQ(q.c, 0.0) << c.line;
        } else {
            EXPECT_EQ(q.a, 7.0) << c.line;
        }
    }
}

// The key must equal the given name. A blank or whitespace-only line succeeds as 0, and text after
// the number is ignored. On failure the value keeps its preset -1.
TEST(CalibrationFileLine, NamedDouble) {
    const struct {
        const char* line;
        const char* name;
        bool ok;
        double value;
    } cases[] = {
        {"nominalFocalLength = 80", "nominalFocalLength", true, 80.0},
        {"  calibrationPressure=1013.25 hPa\r", "calibrationPressure", true, 1013.25},
        {"", "calibrationTemperature", true, 0.0},
        {" \t\r", "calibrationTemperature", true, 0.0},
        {"calibrationTemperature = 20", "nominalFocalLength", false, -1.0},
        {"nominalFocalLength 80", "nominalFocalLength", false, -1.0},
        {"nominalFocalLength = ", "nominalFocalLength", false, -1.0},
        {"nominalFocalLength = nan", "nominalFocalLength", false, -1.0},
    };
    for (const auto& c : cases) {
        double value = -1.0;
        EXPECT_EQ(CCalibrationCompensation::ReadNamedDouble(c.line, c.name, value), c.ok) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

// Takes the numbers in order into a, b and c and prints them with six decimals. A single number
// changes only a, and numbers beyond the third are ignored. A non-number leaves q unchanged.
TEST(CalibrationFileLine, QuadraticOfUpToThreeNumbers) {
    Quadratic q{7.0, 8.0, 9.0};
    StdoutCapture capture;
    EXPECT_TRUE(CCalibrationCompensation::ReadQuadratic("1, 2.5, -3", q));
    EXPECT_EQ(capture.Finish(), "read.Quad: 1.000000  2.500000  -3.000000\n");
    EXPECT_EQ(q.a, 1.0);
    EXPECT_EQ(q.b, 2.5);
    EXPECT_EQ(q.c, -3.0);

    q = Quadratic{7.0, 8.0, 9.0};
    EXPECT_TRUE(CCalibrationCompensation::ReadQuadratic("4", q));
    EXPECT_EQ(q.a, 4.0);
    EXPECT_EQ(q.b, 8.0);
    EXPECT_TRUE(CCalibrationCompensation::ReadQuadratic("1,2,3,4", q));
    EXPECT_EQ(q.c, 3.0);

    q = Quadratic{7.0, 8.0, 9.0};
    EXPECT_FALSE(CCalibrationCompensation::ReadQuadratic("1, x", q));
    EXPECT_EQ(q.a, 7.0);
}

// Leading blanks are skipped and any text after the leading number is ignored. "0x10" therefore
// reads as 0, stopping at the 'x'. Infinities, NaN and values overflowing a double are refused. On
// failure the preset -99 is left as it was.
TEST(CalibrationFileText, LeadingNumbers) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},     {"  -2e-3 mm", true, -0.002}, {"+7", true, 7.0},  {".5", true, 0.5},
        {"5.", true, 5.0},      {"0x10", true, 0.0},         {"12abc", true, 12.0},
        {"", false, 0},         {"   ", false, 0},           {"abc", false, 0},    {"-", false, 0},
        {"+-3", false, 0},      {"inf", false, 0},           {"-inf", false, 0},   {"nan", false, 0},
        {"1e999", false, 0},    {".", false, 0},             {"e5", false, 0},
    };
    for (const auto& c : cases) {
        double value = -99.0;
        EXPECT_EQ(ParseCalibrationNumber(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -99.0) << c.text;
    }
}

// Every standard blank kind (space, tab, CR, LF, form feed, vertical tab) is removed at both ends;
// inner spaces stay.
TEST(CalibrationFileText, TrimRemovesEveryBlankKindAtBothEnds) {
    EXPECT_EQ(TrimCalibrationText(" \t\r\n\f\vx = 1 \t\r\n\f\v"), "x = 1");
    EXPECT_EQ(TrimCalibrationText(" \t "), "");
    EXPECT_EQ(TrimCalibrationText("a"), "a");
}

// Keys must match exactly, with no trimming and with case mattering. k0 and orientation are fields
// without keys, so they return nullptr.
TEST(CalibrationFileKeys, CalibrationKeysNameTheirFields) {
    GeometricCorrection g;
    const struct {
        const char* key;
        double* field;
    } cases[] = {{"xp", &g.xp}, {"yp", &g.yp}, {"k1", &g.k1}, {"k2", &g.k2}, {"k3", &g.k3}, {"p1", &g.p1},
                 {"p2", &g.p2}, {"b1", &g.b1}, {"b2", &g.b2}, {"c", &g.c},   {"h", &g.h}};
    for (const auto& c : cases) EXPECT_EQ(CalibrationFileField(g, c.key), c.field) << c.key;
    for (const char* other : {"k0", "orientation", "H", "xp ", ""}) EXPECT_EQ(CalibrationFileField(g, other), nullptr);
}

// Indices follow kSlotKeys, with c at 0. h is no slot key, and indices outside 0..9 throw
// std::out_of_range.
TEST(CalibrationFileKeys, CompensationSlotsInRecordOrder) {
    CompensationRecord r;
    const Quadratic* slots[10] = {&r.c, &r.xp, &r.yp, &r.k1, &r.k2, &r.k3, &r.p1, &r.p2, &r.b1, &r.b2};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(CompensationSlotIndex(kSlotKeys[i]), i);
        EXPECT_EQ(&CompensationSlotAt(r, i), slots[i]);
    }
    EXPECT_EQ(CompensationSlotIndex("h"), -1);
    EXPECT_THROW(CompensationSlotAt(r, 10), std::out_of_range);
    EXPECT_THROW(CompensationSlotAt(r, -1), std::out_of_range);
}

// The load wraps ReadCompensationSet, printing its own line before the reader's output and one
// after it.
TEST_F(CalibrationFile, LoadIntoImageRecordsSucceeds) {
    const std::string path = Write(FileParts().Text());
    StdoutCapture capture;
    EXPECT_EQ(CCalibrationCompensation::LoadExternalFile(path.c_str(), mSet, mCorrection), ErrorCode::Success);
    EXPECT_EQ(capture.Finish(), "Load Compset from external file: " + path +
                                    "\nCompensation file has been read: 1\nRead Compensation set\n");
    EXPECT_TRUE(mSet.valid);
    EXPECT_EQ(mCorrection.h, 0.0053);
}

TEST_F(CalibrationFile, LoadFailureRecordsReadFailed) {
    // Clears the latest error first, so the checks below see only what this load records.
    SdkError::SetText(ErrorCode::Success, nullptr, 0, "");
    const std::string path = mDir.File("absent.txt");
    StdoutCapture capture;
    EXPECT_EQ(CCalibrationCompensation::LoadExternalFile(path.c_str(), mSet, mCorrection), ErrorCode::ReadFailed);
    EXPECT_EQ(capture.Finish(), "Load Compset from external file: " + path + "\nCould not open file: " + path +
                                    "\nCould not read User Calibration\n");
    EXPECT_EQ(LatestErrorCode(), 9);
    EXPECT_STREQ(LatestErrorDescription(), "Could not read calibration and compensation set");
}

TEST_F(CalibrationFile, LoadWithoutPathFailsTheSameWay) {
    SdkError::SetText(ErrorCode::Success, nullptr, 0, "");
    StdoutCapture capture;
    // A null path is refused before any file access: only the final line is printed, and the
    // correction keeps its default h.
    EXPECT_EQ(CCalibrationCompensation::LoadExternalFile(nullptr, mSet, mCorrection), ErrorCode::ReadFailed);
    EXPECT_EQ(capture.Finish(), "Could not read User Calibration\n");
    EXPECT_EQ(LatestErrorCode(), 9);
    EXPECT_EQ(mCorrection.h, -1.0);
}

}  // namespace
