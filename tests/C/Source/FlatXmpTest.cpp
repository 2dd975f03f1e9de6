// The flat XMP functions on written captures: the packet as the file stores
// it (types, embedded zeros, sizes the file cannot hold), and the GPS,
// event, inertial and calibration values with the capture tags they use.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/FlatCaptureFixture.h"
#include "C/Source/SdkError.h"

using namespace Nv::OstrelC;
using namespace flat_test;

namespace {

// Wraps the value in an opening and a closing tag with no escaping; Element("exif:GPSAltitude",
// "-5/1") gives "<exif:GPSAltitude>-5/1</exif:GPSAltitude>".
std::string Element(const std::string& tag, const std::string& value)
{
    return "<" + tag + ">" + value + "</" + tag + ">";
}

// Puts the elements, one per line and indented four spaces, inside an x:xmpmeta and
// rdf:Description frame; an empty list gives the bare frame.
std::string Packet(const std::vector<std::string>& elements)
{
    std::string p = "<x:xmpmeta>\n  <rdf:Description>\n";
    for (const std::string& e : elements)
        p += "    " + e + "\n";
    return p + "  </rdf:Description>\n</x:xmpmeta>\n";
}

// Date, time, altitude and altitude reference are the same in every GPS packet, so only the
// position varies between the cases that use it.
std::string GpsPacket(const std::string& lat, const std::string& lon)
{
    return Packet({Element("exif:GPSDateStamp", "2023-08-28"), Element("exif:GPSTimeStamp", "12:30:05.25+02:00"),
                   Element("exif:GPSLatitude", lat), Element("exif:GPSLongitude", lon),
                   Element("exif:GPSAltitude", "-5/1"), Element("exif:GPSAltitudeRef", "1")});
}

// All eleven calibration keys are present and read "0.5", except XP, which takes the argument; the
// orientation test below varies only XP.
std::string CalibrationPacket(const std::string& xp)
{
    std::vector<std::string> elements;
    const char* keys[] = {"XP", "YP", "K1", "K2", "K3", "P1", "P2", "B1", "B2", "C", "H"};
    for (const char* key : keys) {
        const std::string tag = std::string("metriccalibration:") + key;
        elements.push_back(Element(tag, std::string(key) == "XP" ? xp : "0.5"));
    }
    return Packet(elements);
}

// A callback that hands out one std::string-backed block and counts calls.
struct PacketSink {
    // Holds only the latest block: each call reassigns it and fills it with 'X', so any byte the
    // reader leaves unwritten shows up in the result.
    std::vector<char> block;
    int calls = 0;
    // The callback captures this, so the sink must outlive every use of the returned allocator.
    XmpAllocator Allocator()
    {
        return [this](std::size_t bytes) {
            ++calls;
            block.assign(bytes, 'X');
            return block.data();
        };
    }
};

// Checks both halves of the last recorded error, the code and its description.
void ExpectLatest(ErrorCode code, const std::string& text)
{
    EXPECT_EQ(LatestErrorCode(), code);
    EXPECT_EQ(std::string(LatestErrorDescription()), text);
}

// Runs all five functions on the image and expects code and text from each.
void ExpectAllFive(void* handle, ErrorCode code, const std::string& text)
{
    PacketSink sink;
    char* out = nullptr;
    GpsData gps;
    ImuData imu;
    int id = 0;
    GeometricCorrection correction;
    // The five calls in one list, so that each one is checked against the same code and text.
    const std::function<ErrorCode()> calls[] = {
        [&] { return RawImage_GetXmpPacket(handle, sink.Allocator(), &out); },
        [&] { return RawImage_GetGpsData(handle, gps); },
        [&] { return RawImage_GetGpsEventId(handle, id); },
        [&] { return RawImage_GetImuData(handle, imu); },
        [&] { return RawImage_GetGeometricCorrection(handle, correction); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(call(), code);
        ExpectLatest(code, text);
    }
    // No call reached the allocator, so the refusal comes before anything is allocated.
    EXPECT_EQ(sink.calls, 0);
    EXPECT_EQ(out, nullptr);
}

TEST(FlatXmpPacket, MissingOrNonTextTagIsRefusedByAllFive)
{
    {
        // The capture as Capture() builds it, with no xmp setting in the spec.
        OpenImage image(Capture());
        ASSERT_EQ(image.Status(), 0);
        ExpectAllFive(image.Handle(), ErrorCode::UnsupportedTagType, ErrorText::kXmpTagTypeInvalid);
    }
    CaptureSpec spec;
    // Tag 700 (0x2bc, as the error text in the size test shows) stored as two SHORT values, a type
    // that is not read as text.
    spec.xmp = [](TiffIfd& ifd) { ifd.Short(700, {60, 120}); };
    OpenImage image(Capture(spec));
    ASSERT_EQ(image.Status(), 0);
    ExpectAllFive(image.Handle(), ErrorCode::UnsupportedTagType, ErrorText::kXmpTagTypeInvalid);
}

TEST(FlatXmpPacket, TextUpToTheFirstZeroWithWhiteSpaceRunsCollapsed)
{
    const std::string text = "<x:xmpmeta>A  \n\t B\nC</x:xmpmeta>";
    // Both whitespace runs, "  \n\t " between A and B and the single "\n" between B and C, are
    // expected as written here: the first becomes one space and the second is kept.
    const std::string expected = "<x:xmpmeta>A B\nC</x:xmpmeta>";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    std::vector<uint8_t> withZero = bytes;
    withZero.push_back(0);
    // Bytes after the zero ("tail") must not reach the result, because the text ends at the first
    // zero.
    withZero.insert(withZero.end(), {'t', 'a', 'i', 'l'});
    const struct {
        const char* name;
        std::function<void(TiffIfd&)> add;
    } cases[] = {
        {"ASCII", [&](TiffIfd& ifd) { ifd.Ascii(700, text); }},
        {"BYTE", [&](TiffIfd& ifd) { ifd.Byte(700, bytes); }},
        {"BYTE with an embedded zero", [&](TiffIfd& ifd) { ifd.Byte(700, withZero); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureSpec spec;
        spec.xmp = c.add;
        OpenImage image(Capture(spec));
        ASSERT_EQ(image.Status(), 0);
        PacketSink sink;
        char* out = nullptr;
        ASSERT_EQ(RawImage_GetXmpPacket(image.Handle(), sink.Allocator(), &out), 0);
        EXPECT_EQ(sink.calls, 1);
        // One allocation of the collapsed length plus one for the terminating zero; without that
        // zero, std::string(out) would run into the 'X' fill.
        EXPECT_EQ(sink.block.size(), expected.size() + 1);
        EXPECT_EQ(out, sink.block.data());
        EXPECT_EQ(std::string(out), expected);
    }
}

TEST(FlatXmpPacket, SizeBeyondTheFileIsRefusedBeforeAnythingIsAllocated)
{
    // Both counts claim more bytes than the file holds, as the assertion below makes sure.
    for (uint32_t count : {0xFFFFFFF0u, 4096u}) {
        SCOPED_TRACE(count);
        CaptureSpec spec;
        // Type 1 (BYTE) with the given count, but only four bytes of data behind it.
        spec.xmp = [count](TiffIfd& ifd) { ifd.RawField(700, 1, count, {'<', 'x', '>', 0}); };
        const std::vector<uint8_t> bytes = Capture(spec);
        ASSERT_LT(bytes.size(), 4096u);
        OpenImage image(bytes);
        ASSERT_EQ(image.Status(), 0);
        PacketSink sink;
        char* out = nullptr;
        EXPECT_EQ(RawImage_GetXmpPacket(image.Handle(), sink.Allocator(), &out), ErrorCode::TagDataReadFailed);
        EXPECT_EQ(sink.calls, 0);
        EXPECT_EQ(out, nullptr);
        const std::string text = LatestErrorDescription();
        // The count is printed as a signed int, so 0xFFFFFFF0 appears as "-16" in the expected
        // prefix.
        EXPECT_EQ(text.rfind("Failed reading Tiff/Exif tag data for 0x2bc (" + std::to_string(int(count)) + ", ptr: 0x0)",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find(ErrorText::kTagDataBeyondSource), std::string::npos) << text;
        GpsData gps;
        // The GPS read fails in the same way as the packet read.
        EXPECT_EQ(RawImage_GetGpsData(image.Handle(), gps), ErrorCode::TagDataReadFailed);
    }
}

TEST(FlatXmpPacket, ArgumentsAndAllocationFailure)
{
    OpenImage image(CaptureWithPacket("<x/>"));
    PacketSink sink;
    char* out = nullptr;
    // Each call passes only one bad argument, and each bad argument has its own text.
    EXPECT_EQ(RawImage_GetXmpPacket(nullptr, sink.Allocator(), &out), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kImageArgNull);
    EXPECT_EQ(RawImage_GetXmpPacket(image.Handle(), sink.Allocator(), nullptr), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kXmpOutputStringArgNull);
    EXPECT_EQ(RawImage_GetXmpPacket(image.Handle(), XmpAllocator(), &out), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kArgNull);
    // An allocator that returns null makes the call fail with ProcessingFailed, and out stays
    // null.
    EXPECT_EQ(RawImage_GetXmpPacket(image.Handle(), [](std::size_t) -> char* { return nullptr; }, &out),
              ErrorCode::ProcessingFailed);
    ExpectLatest(ErrorCode::ProcessingFailed, ErrorText::kAllocationFailed);
    EXPECT_EQ(out, nullptr);
}

TEST(FlatXmpGps, ReadsThePacketAndTheCapturesTimeScale)
{
    // The hemisphere letter makes the degrees negative: "52,30.5000S" gives -52 degrees and 30.5
    // minutes.
    OpenImage image(CaptureWithPacket(GpsPacket("52,30.5000S", "13,24.25W")));
    GpsData gps;
    ASSERT_EQ(RawImage_GetGpsData(image.Handle(), gps), 0);
    EXPECT_EQ(gps.time.dateValid, 1);
    EXPECT_EQ(gps.time.year, 2023);
    EXPECT_EQ(gps.time.hour, 12);
    EXPECT_EQ(gps.time.seconds, 5.25);
    EXPECT_EQ(gps.time.isGpsTime, 1);  // capture tag 1286 = 1
    EXPECT_EQ(gps.latitudeDegrees, -52);
    EXPECT_EQ(gps.latitudeMinutes, 30.5);
    EXPECT_EQ(gps.longitudeDegrees, -13);
    EXPECT_EQ(gps.longitudeMinutes, 24.25);
    // The packet's "-5/1", with altitude reference 1, is expected back with numerator 5.
    EXPECT_EQ(gps.altitude.numerator, 5);
    EXPECT_EQ(gps.altitude.denominator, 1);
}

// An int degree of 0 cannot carry a sign, so in that case the minutes take it.
TEST(FlatXmpGps, UnderOneDegreeTheMinutesCarryTheHemisphere)
{
    const struct {
        const char *lat, *lon;
        int latDegrees;
        double latMinutes;
        int lonDegrees;
        double lonMinutes;
    } cases[] = {
        {"0,30.5000S", "0,15.25W", 0, -30.5, 0, -15.25},
        {"0,30.5000N", "0,15.25E", 0, 30.5, 0, 15.25},
        {"52,30.5000S", "1,0.5W", -52, 30.5, -1, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lat);
        OpenImage image(CaptureWithPacket(GpsPacket(c.lat, c.lon)));
        GpsData gps;
        ASSERT_EQ(RawImage_GetGpsData(image.Handle(), gps), 0);
        EXPECT_EQ(gps.latitudeDegrees, c.latDegrees);
        EXPECT_EQ(gps.latitudeMinutes, c.latMinutes);
        EXPECT_EQ(gps.longitudeDegrees, c.lonDegrees);
        EXPECT_EQ(gps.longitudeMinutes, c.lonMinutes);
    }
}

// Tag value 2 and a missing tag each have their own text, and both fail only after the position
// and altitude are filled in.
TEST(FlatXmpGps, TimeScaleUndefinedOrMissingFailsAfterThePosition)
{
    const struct {
        bool withTag;
        uint32_t value;
        const char* text;
    } cases[] = {
        {true, 2, ErrorText::kXmpGpsTimeScaleUndefined},
        {false, 0, ErrorText::kXmpGpsTimeScaleMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CaptureSpec spec;
        // withTimeScale false leaves the tag out, so the value 0 in that case is never written.
        spec.withTimeScale = c.withTag;
        spec.timeScale = c.value;
        OpenImage image(CaptureWithPacket(GpsPacket("52,30.5000S", "13,24.25W"), spec));
        GpsData gps;
        EXPECT_EQ(RawImage_GetGpsData(image.Handle(), gps), ErrorCode::InvalidXmpValue);
        ExpectLatest(ErrorCode::InvalidXmpValue, c.text);
        EXPECT_EQ(gps.latitudeDegrees, -52);  // written before the failure
        EXPECT_EQ(gps.altitude.numerator, 5);
    }
}

TEST(FlatXmpValues, EventIdAndAttitude)
{
    // The rationals are expected exactly as written, with -15/10 not reduced, and the yaw
    // reference "T" reads as true north.
    OpenImage image(CaptureWithPacket(Packet({Element("aerialgps:GPSEventID", "4711"),
                                              Element("aerialgps:GPSIMUPitch", "-15/10"),
                                              Element("aerialgps:GPSIMURoll", "3/100"),
                                              Element("aerialgps:GPSIMUYaw", "2700/10"),
                                              Element("aerialgps:GPSIMUYawRef", "T")})));
    int id = 0;
    ASSERT_EQ(RawImage_GetGpsEventId(image.Handle(), id), 0);
    EXPECT_EQ(id, 4711);
    ImuData imu;
    ASSERT_EQ(RawImage_GetImuData(image.Handle(), imu), 0);
    EXPECT_EQ(imu.pitch.numerator, -15);
    EXPECT_EQ(imu.pitch.denominator, 10);
    EXPECT_EQ(imu.roll.numerator, 3);
    EXPECT_EQ(imu.yaw.numerator, 2700);
    EXPECT_EQ(imu.yawReferenceTrueNorth, 1);

    GpsData gps;
    // The packet has no GPS date or time elements, so the GPS read fails on the time stamp.
    EXPECT_EQ(RawImage_GetGpsData(image.Handle(), gps), ErrorCode::InvalidXmpValue);
    ExpectLatest(ErrorCode::InvalidXmpValue, ErrorText::kXmpGpsTimeStamp);
}

// Only XP changes: 10.9 gives orientation 0, while 11.0 and -11.0 both give the image's 90, so the
// magnitude counts and not the sign.
TEST(FlatXmpValues, CalibrationOrientationFollowsTheImageFromXp11)
{
    const struct {
        const char* xp;
        int orientation;
    } cases[] = {{"10.9", 0}, {"11.0", 90}, {"-11.0", 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xp);
        CaptureSpec spec;
        spec.orientationCode = 1;  // 90 degrees
        OpenImage image(CaptureWithPacket(CalibrationPacket(c.xp), spec));
        GeometricCorrection correction;
        // Preset to a value that no case expects, so that a call which leaves the field alone
        // fails the check.
        correction.orientation = 7;
        ASSERT_EQ(RawImage_GetGeometricCorrection(image.Handle(), correction), 0);
        EXPECT_EQ(correction.orientation, c.orientation);
        // The expected XP is the text parsed as float and then widened, so 10.9 is compared at
        // float precision.
        EXPECT_EQ(correction.xp, double(std::stof(c.xp)));
        EXPECT_EQ(correction.h, 0.5);
        EXPECT_EQ(correction.k0, 1.0);  // not a packet value
    }
}

} // namespace
