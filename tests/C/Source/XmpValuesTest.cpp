// The XMP-derived values: packet text, GPS, event id, inertial and metric
// calibration, read from hand-written packets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "C/Source/XmpPatterns.h"
#include "C/Source/XmpValues.h"

using namespace Nv::OstrelC;

namespace {

// Tests the XMP value readers by building packets by hand and checking each reader's result code
// together with the latest error code and description. Element, GpsPacket, ImuPacket and
// CalibrationPacket produce packets shaped like a capture's, some passed through
// CollapseXmpWhiteSpace first, so both the multi-line and the one-line forms are exercised. The
// pattern tests pin down how matching treats line ends, greedy groups and very large input. Many
// failure cases preset output fields to sentinel values and then check which ones changed, which
// shows the order in which fields are read and that a failed read stops before writing the later
// fields.
std::string Element(const std::string& tag, const std::string& value)
{
    return "<" + tag + ">" + value + "</" + tag + ">";
}

// A packet as a capture writes it: indented elements on their own lines.
std::string GpsPacket(const std::string& date, const std::string& time, const std::string& lat,
                      const std::string& lon, const std::string& alt, const std::string& altRef)
{
    // An empty date leaves out the date element altogether, while any other empty argument still
    // yields an element with an empty value; the "no time" and "no altitude ref" cases rely on
    // that empty element not matching.
    std::string p = "<x:xmpmeta>\n  <rdf:Description>\n";
    if (!date.empty())
        p += "    " + Element("exif:GPSDateStamp", date) + "\n";
    p += "    " + Element("exif:GPSTimeStamp", time) + "\n";
    p += "    " + Element("exif:GPSLatitude", lat) + "\n";
    p += "    " + Element("exif:GPSLongitude", lon) + "\n";
    p += "    " + Element("exif:GPSAltitude", alt) + "\n";
    p += "    " + Element("exif:GPSAltitudeRef", altRef) + "\n";
    p += "  </rdf:Description>\n</x:xmpmeta>\n";
    return p;
}

// The returned reader always succeeds and stores value. Per the GPS tests, 1 gives isGpsTime 1, 0
// gives isGpsTime 0, and 2 is reported as an undefined time scale.
GpsTimeScaleReader TimeScale(uint32_t value)
{
    return [value](uint32_t& out) {
        out = value;
        return true;
    };
}

// Checks both parts of the latest error; EXPECT_STREQ compares the text, not the pointers.
void ExpectLatestError(ErrorCode code, const char* text)
{
    EXPECT_EQ(LatestErrorCode(), code);
    EXPECT_STREQ(LatestErrorDescription(), text);
}

} // namespace

TEST(XmpPacketText, TagTypeMustBeByteOrAscii)
{
    // Types 1 and 2, byte and ASCII, are accepted; every other type checked fails and also records
    // the matching latest error.
    EXPECT_EQ(CheckXmpTagType(1), 0);
    EXPECT_EQ(CheckXmpTagType(2), 0);
    for (unsigned short type : {0, 3, 7}) {
        EXPECT_EQ(CheckXmpTagType(type), Nv::Ostrel::UnsupportedTagType) << type;
        ExpectLatestError(Nv::Ostrel::UnsupportedTagType, ErrorText::kXmpTagTypeInvalid);
    }
}

TEST(XmpPacketText, WhiteSpaceRunsCollapseSingleOnesStay)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"A  \n\t B", "A B"},
        {"A\nB", "A\nB"},
        {"A\tB C", "A\tB C"},
        {"\r\n<x>\v\f</x>   ", " <x> </x> "},
        {"", ""},
    };
    // A run of two or more white-space characters becomes one space, while a single character
    // stays as it is, even a newline or tab. So "\r\n" and "\v\f" each become " ", trailing "   "
    // becomes " ", and empty input stays empty.
    for (const Case& c : cases)
        EXPECT_EQ(CollapseXmpWhiteSpace(c.in), c.out) << c.in;
}

TEST(XmpPacketText, StopsAtFirstZeroByte)
{
    const unsigned char bytes[] = {'<', 'a', '>', ' ', ' ', 'b', 0, 'z', 'z'};
    // The text ends at the first zero byte and is then collapsed, so the two spaces become one and
    // the trailing "zz" is dropped; a length of 3 ends before any zero byte, and a null pointer
    // with length 0 gives an empty string.
    EXPECT_EQ(XmpPacketFromTagBytes(bytes, sizeof bytes), "<a> b");
    EXPECT_EQ(XmpPacketFromTagBytes(bytes, 3), "<a>");
    EXPECT_EQ(XmpPacketFromTagBytes(nullptr, 0), "");
}

TEST(XmpPacketText, CopyIntoCallerMemory)
{
    std::vector<char> block;
    const XmpAllocator allocate = [&block](std::size_t n) {
        block.assign(n, 'x');
        return block.data();
    };
    char* out = nullptr;
    ASSERT_EQ(CopyXmpPacketOut("<a>1</a>", allocate, &out), 0);
    EXPECT_EQ(out, block.data());
    // The allocator is asked for the text length plus one for the terminator: "<a>1</a>" has 8
    // characters, so 9 bytes.
    EXPECT_EQ(block.size(), 9u);
    EXPECT_STREQ(out, "<a>1</a>");

    EXPECT_EQ(CopyXmpPacketOut("p", allocate, nullptr), Nv::Ostrel::InvalidArgument);
    ExpectLatestError(Nv::Ostrel::InvalidArgument, ErrorText::kXmpOutputStringArgNull);

    // Refusals leave the output pointer alone.
    char* untouched = reinterpret_cast<char*>(&block);
    EXPECT_EQ(CopyXmpPacketOut("p", [](std::size_t) -> char* { return nullptr; }, &untouched),
              Nv::Ostrel::ProcessingFailed);
    ExpectLatestError(Nv::Ostrel::ProcessingFailed, ErrorText::kAllocationFailed);
    // A default-constructed allocator counts as a null argument, not as a failed allocation.
    EXPECT_EQ(CopyXmpPacketOut("p", XmpAllocator(), &untouched), Nv::Ostrel::InvalidArgument);
    ExpectLatestError(Nv::Ostrel::InvalidArgument, ErrorText::kArgNull);
    EXPECT_EQ(untouched, reinterpret_cast<char*>(&block));
}

TEST(XmpPatternsTest, ExpressionsAsMatched)
{
    // The time pattern has an optional fourth group for a zone offset such as "+02:00".
    EXPECT_EQ(XmpPatternText(XmpField::GpsTime),
              R"(<exif:GPSTimeStamp>(\d+):(\d+):([\d.]+)([+-]\d\d:\d\d)?<\/exif:GPSTimeStamp>)");
    EXPECT_EQ(XmpPatternText(XmpField::ImuYawRef), R"(<aerialgps:GPSIMUYawRef>(.*)<\/aerialgps:GPSIMUYawRef>)");
    EXPECT_EQ(XmpPatternText(MetricCalibrationKey::H), R"(<metriccalibration:H>(.*)<\/metriccalibration:H>)");
}

TEST(XmpPatternsTest, FirstMatchGroupsOptionalGroupEmpty)
{
    // An absent optional group still takes its place, as an empty string.
    EXPECT_EQ(MatchToVector(XmpField::GpsTime, "<exif:GPSTimeStamp>1:2:3</exif:GPSTimeStamp>"),
              (std::vector<std::string>{"1", "2", "3", ""}));
    // A malformed first element is passed over for a later one that matches.
    EXPECT_EQ(MatchToVector(XmpField::EventId, Element("aerialgps:GPSEventID", "x") + " " +
                                                   Element("aerialgps:GPSEventID", "17")),
              (std::vector<std::string>{"17"}));
    EXPECT_TRUE(MatchToVector(XmpField::EventId, "no element").empty());
    // "." stops at a line end, so the greedy group takes the last closer of
    // the opener's line only.
    const std::string yaw = Element("aerialgps:GPSIMUYawRef", "T");
    EXPECT_EQ(MatchToVector(XmpField::ImuYawRef, yaw + "\n" + yaw), (std::vector<std::string>{"T"}));
    EXPECT_EQ(MatchToVector(XmpField::ImuYawRef, yaw + " " + yaw),
              (std::vector<std::string>{"T</aerialgps:GPSIMUYawRef> <aerialgps:GPSIMUYawRef>T"}));
    EXPECT_TRUE(MatchToVector(XmpField::ImuYawRef, "<aerialgps:GPSIMUYawRef>T\n</aerialgps:GPSIMUYawRef>").empty());
}

// Each case is timed as well as matched, so runaway matching on large input shows up as a failure.
TEST(XmpPatternsTest, HostileTextStaysBoundedAndCrashFree)
{
    const std::string opener = "<aerialgps:GPSIMUYawRef>";
    const std::string closer = "</aerialgps:GPSIMUYawRef>";
    struct Case {
        const char* name;
        std::string text;
        bool matches;
    } cases[] = {
        // One megabyte of value on one line: an unbounded match would recurse
        // once per byte and overflow the stack.
        {"long value", opener + std::string(1 << 20, 'a') + closer, false},
        {"many openers, closer at the end", [&] {
             // The greedy group runs from the first opener to the single closer, so this matches.
             std::string t;
             for (int i = 0; i < 40000; ++i)
                 t += opener;
             return t + closer;
         }(), true},
        {"openers without closer", [&] {
             std::string t;
             for (int i = 0; i < 40000; ++i)
                 t += opener + "x";
             return t;
         }(), false},
        {"element after a megabyte of white space", CollapseXmpWhiteSpace(std::string(1 << 20, ' ')) +
                                                        opener + "M" + closer, true},
        {"element after a long line", std::string(1 << 20, 'q') + "\n" + opener + "T" + closer, true},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(!MatchToVector(XmpField::ImuYawRef, c.text).empty(), c.matches) << c.name;
        // Very loose: only catches runaway (quadratic) matching.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.name;
    }
    // A number longer than any element is passed over, not matched.
    const std::string digits = Element("aerialgps:GPSEventID", std::string(1 << 20, '7'));
    EXPECT_TRUE(MatchToVector(XmpField::EventId, digits).empty());
    // Starts at -1 so the test can show that a failed read leaves the id alone.
    int id = -1;
    EXPECT_EQ(ExtractGpsEventId(digits, id), Nv::Ostrel::InvalidXmpValue);
    EXPECT_EQ(id, -1);
}

TEST(XmpGps, ReadsEveryField)
{
    // Collapsing puts every element on one line; southern and western hemispheres and a
    // below-sea-level altitude are all exercised.
    const std::string packet = CollapseXmpWhiteSpace(
        GpsPacket("2023-08-28", "12:30:05.25+02:00", "52,30.5000S", "13,24.25W", "-5/1", "1"));
    GpsData gps;
    ASSERT_EQ(ExtractGpsData(packet, TimeScale(1), gps), 0);
    EXPECT_EQ(gps.time.dateValid, 1);
    EXPECT_EQ(gps.time.year, 2023);
    EXPECT_EQ(gps.time.month, 8);
    EXPECT_EQ(gps.time.day, 28);
    EXPECT_EQ(gps.time.hour, 12); // the zone offset is not applied
    EXPECT_EQ(gps.time.minute, 30);
    EXPECT_EQ(gps.time.seconds, 5.25);
    EXPECT_EQ(gps.time.isGpsTime, 1);
    // S and W negate the degrees only: "52,30.5000S" gives -52 degrees and 30.5 minutes.
    EXPECT_EQ(gps.latitudeDegrees, -52);
    EXPECT_EQ(gps.latitudeMinutes, 30.5);
    EXPECT_EQ(gps.longitudeDegrees, -13);
    EXPECT_EQ(gps.longitudeMinutes, 24.25);
    EXPECT_EQ(gps.altitude.numerator, 5); // -5 below sea level: negated twice
    EXPECT_EQ(gps.altitude.denominator, 1);
}

TEST(XmpGps, NorthEastAboveSeaLevelUtcWithoutDate)
{
    // Not collapsed, so the elements are each on their own line; the hour and minute have single
    // digits.
    const std::string packet = GpsPacket("", "9:5:7", "0,30.0N", "179,59.999E", "345/10", "0");
    GpsData gps;
    gps.time.year = 1999; // kept: there is no date stamp
    ASSERT_EQ(ExtractGpsData(packet, TimeScale(0), gps), 0);
    EXPECT_EQ(gps.time.dateValid, 0);
    EXPECT_EQ(gps.time.year, 1999);
    EXPECT_EQ(gps.time.hour, 9);
    EXPECT_EQ(gps.time.seconds, 7.0);
    EXPECT_EQ(gps.time.isGpsTime, 0);
    EXPECT_EQ(gps.latitudeDegrees, 0);
    EXPECT_EQ(gps.latitudeMinutes, 30.0);
    EXPECT_EQ(gps.longitudeDegrees, 179);
    EXPECT_EQ(gps.altitude.numerator, 345);
    EXPECT_EQ(gps.altitude.denominator, 10);
}

TEST(XmpGps, MissingOrMalformedFieldsFailInOrderKeepingEarlierFields)
{
    // A valid time, so the later cases fail at the field they name. Fields are read in the order
    // time, latitude, longitude, altitude, altitude reference.
    const char* kT = "1:2:3";
    struct Case {
        const char* name;
        std::string packet;
        const char* message;
    } cases[] = {
        {"no time", GpsPacket("", "", "1,1.0N", "1,1.0E", "1/1", "0"), ErrorText::kXmpGpsTimeStamp},
        {"seconds only dots", GpsPacket("", "1:2:...", "1,1.0N", "1,1.0E", "1/1", "0"), ErrorText::kXmpGpsTimeStamp},
        {"hour beyond 32 bits", GpsPacket("", "99999999999:2:3", "1,1.0N", "1,1.0E", "1/1", "0"),
         ErrorText::kXmpGpsTimeStamp},
        {"minutes without point", GpsPacket("", kT, "52,30S", "1,1.0E", "1/1", "0"), ErrorText::kXmpGpsLatitude},
        {"degrees beyond 32 bits", GpsPacket("", kT, "3000000000,1.0N", "1,1.0E", "1/1", "0"),
         ErrorText::kXmpGpsLatitude},
        {"minutes beyond double", GpsPacket("", kT, "1," + std::string(400, '9') + ".0N", "1,1.0E", "1/1", "0"),
         ErrorText::kXmpGpsLatitude},
        {"bad hemisphere", GpsPacket("", kT, "1,1.0N", "1,1.0N", "1/1", "0"), ErrorText::kXmpGpsLongitude},
        {"altitude not rational", GpsPacket("", kT, "1,1.0N", "1,1.0E", "12.5", "0"), ErrorText::kXmpGpsAltitude},
        {"altitude without negation", GpsPacket("", kT, "1,1.0N", "1,1.0E", "-2147483648/1", "1"),
         ErrorText::kXmpGpsAltitude},
        {"no altitude ref", GpsPacket("", kT, "1,1.0N", "1,1.0E", "1/1", ""), ErrorText::kXmpGpsAltitudeRef},
    };
    for (const Case& c : cases) {
        GpsData gps;
        // Sentinel: the altitude is written only once its own read and the reference read both
        // succeed, so only the reference case may change it.
        gps.altitude.numerator = 77;
        EXPECT_EQ(ExtractGpsData(c.packet, TimeScale(0), gps), Nv::Ostrel::InvalidXmpValue) << c.name;
        ExpectLatestError(Nv::Ostrel::InvalidXmpValue, c.message);
        // Compares the pointers of the ErrorText constants, which is enough because each case uses
        // the same constant. A longitude failure comes after the time and latitude have been
        // written.
        if (c.message == ErrorText::kXmpGpsLongitude) {
            EXPECT_EQ(gps.time.hour, 1) << c.name;
            EXPECT_EQ(gps.latitudeDegrees, 1) << c.name;
        }
        if (c.message != ErrorText::kXmpGpsAltitudeRef) {
            EXPECT_EQ(gps.altitude.numerator, 77) << c.name;
        }
    }
}

TEST(XmpGps, TimeScaleMissingOrUndefinedAfterPositionWritten)
{
    // The packet is otherwise valid, so only the time scale reader can make the read fail.
    const std::string packet = GpsPacket("2020-01-02", "1:2:3", "10,1.5N", "20,2.5E", "7/2", "1");
    struct Case {
        GpsTimeScaleReader reader;
        const char* message;
    } cases[] = {
        {[](uint32_t&) { return false; }, ErrorText::kXmpGpsTimeScaleMissing},
        {GpsTimeScaleReader(), ErrorText::kXmpGpsTimeScaleMissing},
        {TimeScale(2), ErrorText::kXmpGpsTimeScaleUndefined},
    };
    for (const Case& c : cases) {
        GpsData gps;
        gps.time.isGpsTime = 9;
        EXPECT_EQ(ExtractGpsData(packet, c.reader, gps), Nv::Ostrel::InvalidXmpValue);
        ExpectLatestError(Nv::Ostrel::InvalidXmpValue, c.message);
        // The position and the altitude (7/2 with reference 1, so -7) are written before the time
        // scale is read, while isGpsTime keeps its sentinel 9.
        EXPECT_EQ(gps.latitudeDegrees, 10);
        EXPECT_EQ(gps.longitudeMinutes, 2.5);
        EXPECT_EQ(gps.altitude.numerator, -7);
        EXPECT_EQ(gps.time.isGpsTime, 9);
    }
}

TEST(XmpEventId, ReadsNumberOrFails)
{
    // Leading zeros are accepted ("0007" is 7); a minus sign, a value above the int range, a
    // closing tag spelt differently and an empty packet all fail.
    struct Case {
        std::string packet;
        int expected; // -1: failure
    } cases[] = {
        {" " + Element("aerialgps:GPSEventID", "4711") + " ", 4711},
        {Element("aerialgps:GPSEventID", "0007"), 7},
        {Element("aerialgps:GPSEventID", "-3"), -1},
        {Element("aerialgps:GPSEventID", "2147483648"), -1},
        {"<aerialgps:GPSEventID>12</aerialgps:GPSEventId>", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        int id = -1;
        const ErrorCode code = ExtractGpsEventId(c.packet, id);
        EXPECT_EQ(id, c.expected) << c.packet;
        if (c.expected < 0) {
            EXPECT_EQ(code, Nv::Ostrel::InvalidXmpValue) << c.packet;
            ExpectLatestError(Nv::Ostrel::InvalidXmpValue, ErrorText::kXmpGpsEventId);
        } else {
            EXPECT_EQ(code, 0);
        }
    }
}

namespace {

std::string ImuPacket(const std::string& pitch, const std::string& roll, const std::string& yaw,
                      const std::string& ref)
{
    // Collapsing turns each newline and indent into one space, so the four elements end up on a
    // single line.
    return CollapseXmpWhiteSpace("<rdf:Description>\n  " + Element("aerialgps:GPSIMUPitch", pitch) + "\n  " +
                                 Element("aerialgps:GPSIMURoll", roll) + "\n  " +
                                 Element("aerialgps:GPSIMUYaw", yaw) + "\n  " +
                                 Element("aerialgps:GPSIMUYawRef", ref) + "\n</rdf:Description>");
}

} // namespace

TEST(XmpImu, ReadsAttitudeAndReference)
{
    // Only exactly "T" means true north; "M", "TT" and an empty value all give 0, and the read
    // still succeeds as long as the element is present.
    struct Case {
        std::string ref;
        int32_t trueNorth;
    } cases[] = {{"T", 1}, {"M", 0}, {"", 0}, {"TT", 0}};
    for (const Case& c : cases) {
        ImuData imu;
        // A negative numerator such as -125/100 is accepted as it stands.
        ASSERT_EQ(ExtractImuData(ImuPacket("-125/100", "3/2", "35999/100", c.ref), imu), 0) << c.ref;
        EXPECT_EQ(imu.pitch.numerator, -125);
        EXPECT_EQ(imu.pitch.denominator, 100);
        EXPECT_EQ(imu.roll.numerator, 3);
        EXPECT_EQ(imu.roll.denominator, 2);
        EXPECT_EQ(imu.yaw.numerator, 35999);
        EXPECT_EQ(imu.yawReferenceTrueNorth, c.trueNorth) << c.ref;
    }
}

TEST(XmpImu, EachElementRequired)
{
    struct Case {
        std::string packet;
        const char* message;
    } cases[] = {
        {ImuPacket("1.5/1", "1/1", "1/1", "T"), ErrorText::kXmpImuPitch},
        {ImuPacket("1/1", "1/-1", "1/1", "T"), ErrorText::kXmpImuRoll},
        {ImuPacket("1/1", "1/1", "1/99999999999", "T"), ErrorText::kXmpImuYaw},
        {Element("aerialgps:GPSIMUPitch", "1/1") + Element("aerialgps:GPSIMURoll", "2/1") +
             Element("aerialgps:GPSIMUYaw", "3/1"),
         ErrorText::kXmpImuYawRef},
    };
    for (const Case& c : cases) {
        ImuData imu;
        // Sentinel: the reference flag is written only when the read succeeds.
        imu.yawReferenceTrueNorth = 5;
        EXPECT_EQ(ExtractImuData(c.packet, imu), Nv::Ostrel::InvalidXmpValue) << c.message;
        ExpectLatestError(Nv::Ostrel::InvalidXmpValue, c.message);
        EXPECT_EQ(imu.yawReferenceTrueNorth, 5);
    }
}

namespace {

// The order in which the keys are read and written. CalibrationPacket uses the first values.size()
// keys, so callers pass at most eleven values, and passing fewer leaves out the trailing keys.
const char* const kCalibrationKeys[] = {"XP", "YP", "K1", "K2", "K3", "P1", "P2", "B1", "B2", "C", "H"};

std::string CalibrationPacket(const std::vector<std::string>& values)
{
    std::string p = "<rdf:Description>\n";
    for (std::size_t i = 0; i < values.size(); ++i)
        p += "  " + Element(std::string("metriccalibration:") + kCalibrationKeys[i], values[i]) + "\n";
    return CollapseXmpWhiteSpace(p + "</rdf:Description>");
}

} // namespace

TEST(XmpMetricCalibration, ReadsElevenValuesInFloatPrecision)
{
    // These show that leading space and a "+" sign are accepted and that trailing text after a
    // number is ignored.
    const std::string packet = CalibrationPacket(
        {"11.0", " -0.25", "1e-5", "+2", "-3.5e-9", "0.1", "0.2", "0.5abc", "0", "100.5", "0.0046"});
    GeometricCorrection g;
    g.k0 = 0.75;
    // The orientation argument (90) is stored because |XP| is 11.0; see the next test for the
    // threshold.
    ASSERT_EQ(ExtractMetricCalibration(packet, 90, g), 0);
    EXPECT_EQ(g.xp, 11.0);
    EXPECT_EQ(g.yp, -0.25);
    EXPECT_EQ(g.k1, static_cast<double>(1e-5f));
    EXPECT_EQ(g.k2, 2.0);
    EXPECT_EQ(g.k3, static_cast<double>(-3.5e-9f));
    EXPECT_EQ(g.p1, static_cast<double>(0.1f)); // widened from float, not 0.1
    EXPECT_NE(g.p1, 0.1);
    EXPECT_EQ(g.b1, 0.5); // trailing text ignored
    EXPECT_EQ(g.c, 100.5);
    EXPECT_EQ(g.h, static_cast<double>(0.0046f));
    EXPECT_EQ(g.k0, 0.75); // not part of the packet
    EXPECT_EQ(g.orientation, 90);
}

TEST(XmpMetricCalibration, OrientationFromXpMagnitude)
{
    struct Case {
        const char* xp;
        int32_t orientation;
    } cases[] = {{"10.9", 0}, {"11.0", 180}, {"-11.0", 180}, {"-10.99", 0}, {"3e38", 180}};
    // The stored orientation is the one passed in when |XP| is at least 11.0 (11.0, -11.0 and
    // 3e38); values below that, such as 10.9 and -10.99, give 0. The sentinel 45 never survives a
    // successful read.
    for (const Case& c : cases) {
        std::vector<std::string> values(11, "1");
        values[0] = c.xp;
        GeometricCorrection g;
        g.orientation = 45;
        ASSERT_EQ(ExtractMetricCalibration(CalibrationPacket(values), 180, g), 0) << c.xp;
        EXPECT_EQ(g.orientation, c.orientation) << c.xp;
    }
}

TEST(XmpMetricCalibration, FirstBadValueEndsTheReadKeepingEarlierOnes)
{
    struct Case {
        const char* name;
        std::size_t count; // elements present
        std::string h;     // value of H when present
    } cases[] = {
        {"H no number", 11, "pixel"}, {"H empty", 11, ""},        {"H beyond float", 11, "1e39"},
        {"H infinite", 11, "inf"},    {"H not a number", 11, "nan"}, {"H missing", 10, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> values = {"12", "2", "3", "4", "5", "6", "7", "8", "9", "10", c.h};
        values.resize(c.count);
        GeometricCorrection g;
        g.h = -1.0;
        g.orientation = 33;
        EXPECT_EQ(ExtractMetricCalibration(CalibrationPacket(values), 90, g), Nv::Ostrel::InvalidXmpValue) << c.name;
        ExpectLatestError(Nv::Ostrel::InvalidXmpValue, ErrorText::kXmpMetricCalibration);
        // The values read before H are kept, while H and the orientation keep their sentinels, so
        // the orientation is set only after all eleven values have been read.
        EXPECT_EQ(g.xp, 12.0) << c.name;
        EXPECT_EQ(g.c, 10.0) << c.name;
        EXPECT_EQ(g.h, -1.0) << c.name;
        EXPECT_EQ(g.orientation, 33) << c.name;
    }
    GeometricCorrection g;
    // An empty packet fails at the first key, so XP keeps its default of 0.0.
    EXPECT_EQ(ExtractMetricCalibration("", 0, g), Nv::Ostrel::InvalidXmpValue);
    EXPECT_EQ(g.xp, 0.0);
}
