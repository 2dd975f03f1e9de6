// GPS fields from the XMP packet: the coordinate, rational and time decoders
// (values worked by hand, malformed and out-of-range texts), and the "gps"
// list made from a packet's exif namespace.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/BinaryMetaData.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/XmpReader.h"
#include "support/StdoutCapture.h"

using namespace Nv::OstrelC;
using Six = std::array<std::uint32_t, 6>;
using Two = std::array<std::uint32_t, 2>;

namespace {

// One coordinate case holds the input text, the two allowed direction letters, the expected
// reference (the letter plus NUL, two bytes), and six numerator/denominator words for degrees,
// minutes and seconds.
struct CoordinateCase {
    const char* text;
    char positive;
    char negative;
    std::string ref; // empty: rejected
    Six out;
};

// Expected output for a rejected coordinate: the decoder sets all six parts to zero.
const Six kNone{0, 0, 0, 0, 0, 0};

} // namespace

TEST(XmpGpsTest, CoordinatesDecodeToDegreesMinutesSeconds)
{
    // Minutes get denominator 1000000 whenever minutes are present, and missing seconds become
    // 0/1. So "52,30.5N" gives 52/1, 30500000/1000000, 0/1, and "52,30,15N" adds 15000000/1000000.
    const CoordinateCase cases[] = {
        {"52,30.5N", 'N', 'S', std::string("N\0", 2), {52, 1, 30500000, 1000000, 0, 1}},
        {"52,30N", 'N', 'S', std::string("N\0", 2), {52, 1, 30000000, 1000000, 0, 1}},
        {"52,30,15N", 'N', 'S', std::string("N\0", 2), {52, 1, 30000000, 1000000, 15000000, 1000000}},
        {"52,30,15.25S", 'N', 'S', std::string("S\0", 2), {52, 1, 30000000, 1000000, 15250000, 1000000}},
        // Fractions are cut after the sixth digit, exactly.
        {"13,24.123456789E", 'E', 'W', std::string("E\0", 2), {13, 1, 24123456, 1000000, 0, 1}},
        {"0,0.0S", 'N', 'S', std::string("S\0", 2), {0, 1, 0, 1000000, 0, 1}},
        {"180,0W", 'E', 'W', std::string("W\0", 2), {180, 1, 0, 1000000, 0, 1}},
        {" 8,05.5E ", 'E', 'W', std::string("E\0", 2), {8, 1, 5500000, 1000000, 0, 1}},
        {"91,0N", 'N', 'S', "", kNone},
        {"181,0E", 'E', 'W', "", kNone},
        {"52,60N", 'N', 'S', "", kNone},
        {"52,30,60N", 'N', 'S', "", kNone},
        {"52,30.5,15N", 'N', 'S', "", kNone},
        {"52,30.5", 'N', 'S', "", kNone},
        {"52,30.5X", 'N', 'S', "", kNone},
        {"52,30.5E", 'N', 'S', "", kNone},
        {"52,30.5Nx", 'N', 'S', "", kNone},
        {"52,30.N", 'N', 'S', "", kNone},
        {"-52,30N", 'N', 'S', "", kNone},
        {"52;30N", 'N', 'S', "", kNone},
        {",30N", 'N', 'S', "", kNone},
        {"99999999999999999999,0N", 'N', 'S', "", kNone},
        {"", 'N', 'S', "", kNone},
    };
    // Rejected cases cover degrees above 90 or 180, minutes or seconds of 60, a fraction in
    // minutes when seconds follow, a missing, foreign or trailing letter, and a dot without
    // digits. They also cover a sign, a wrong separator, an empty degree, degree overflow and
    // empty text. Surrounding spaces are allowed.
    for (const CoordinateCase& c : cases) {
        // Filled with 9 so the comparison shows every part was written, on rejection as well.
        Six out{9, 9, 9, 9, 9, 9};
        EXPECT_EQ(InternalReadFromXRQFile::DecodeLatLongGpsTag(c.text, out, c.positive, c.negative), c.ref)
            << c.text;
        EXPECT_EQ(out, c.out) << c.text;
    }
}

TEST(XmpGpsTest, RationalsDecodeFromFractionsWholeNumbersAndDecimals)
{
    // Each case holds the text, whether it is accepted, and the numerator/denominator pair
    // expected.
    const struct {
        const char* text;
        bool ok;
        Two out;
    } cases[] = {
        {"1234/10", true, {1234, 10}},
        {"1234", true, {1234, 1}},
        {"12.5", true, {125, 10}},
        {"0.001", true, {1, 1000}},
        {"4294967295/4294967295", true, {4294967295u, 4294967295u}},
        {"1/0", false, {}},
        {"-1/2", false, {}},
        {"4294967296/1", false, {}},
        {"1/2x", false, {}},
        {"1/", false, {}},
        {"/2", false, {}},
        {"abc", false, {}},
        {"", false, {}},
        {"0.0000000001", false, {}}, // denominator 10^10 does not fit
    };
    for (const auto& c : cases) {
        Two out{7, 7};
        // Status is "0" on success and "" on failure.
        const std::string status = InternalReadFromXRQFile::DecodeRationalGpsTag(c.text, out);
        EXPECT_EQ(status, c.ok ? "0" : "") << c.text;
        // Unlike the coordinate decoder, a failure leaves out untouched at {7, 7}. Decimals take a
        // power-of-ten denominator from their digit count: "12.5" gives 125/10, and ten places
        // would need 10^10, which does not fit 32 bits.
        EXPECT_EQ(out, (c.ok ? c.out : Two{7, 7})) << c.text;
    }
}

TEST(XmpGpsTest, TimesDecodeToHoursMinutesSeconds)
{
    // Hours must be below 24 and minutes below 60. Seconds may reach 60 with a fraction, but 61 is
    // refused. Seconds always use denominator 1000000, so "00:00:00" gives 0/1000000.
    const struct {
        const char* text;
        bool ok;
        Six out;
    } cases[] = {
        {"10:20:30.5", true, {10, 1, 20, 1, 30500000, 1000000}},
        {"23:59:60.25", true, {23, 1, 59, 1, 60250000, 1000000}},
        {"00:00:00", true, {0, 1, 0, 1, 0, 1000000}},
        {"10-20-30", false, {}},
        {"24:00:00", false, {}},
        {"10:60:00", false, {}},
        {"10:20:61", false, {}},
        {"10:20", false, {}},
        {"10:20:30x", false, {}},
        {"-1:00:00", false, {}},
    };
    for (const auto& c : cases) {
        Six out{7, 7, 7, 7, 7, 7};
        EXPECT_EQ(InternalReadFromXRQFile::DecodeTimeGpsTag(c.text, out), c.ok ? "0" : "") << c.text;
        // A failed time also leaves the prefilled output untouched.
        EXPECT_EQ(out, (c.ok ? c.out : Six{7, 7, 7, 7, 7, 7})) << c.text;
    }
}

namespace {

// A database whose packet has an exif namespace with the given properties.
struct GpsDatabase {
    // Builds a packet with a single description in the exif namespace, holding the given
    // properties, and stores whether ParseXmp accepted it.
    explicit GpsDatabase(const std::string& exifProperties)
    {
        db.RegisterInternalTypes();
        const std::string packet =
            "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
            "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
            "<rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/'>" +
            exifProperties + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
        parsed = InternalReadFromXRQFile(&db, nullptr).ParseXmp(packet);
    }

    // Runs the GPS generation on a new reader over the same database, capturing stdout so the
    // progress line can be compared.
    bool Generate()
    {
        ostrel_test::StdoutCapture capture;
        const bool result = InternalReadFromXRQFile(&db, nullptr).GenerateGpsTagsFromXmp();
        printed = capture.Finish();
        return result;
    }

    // Null when no "gps" list exists in the root.
    CMetaDataList* Gps() { return db.GetRoot().LookupList("gps"); }

    // Null both when there is no list and when the record under tag is not binary data.
    const CBinaryMetaData* Field(unsigned tag)
    {
        CMetaDataList* gps = Gps();
        return gps ? dynamic_cast<const CBinaryMetaData*>(gps->Lookup(tag)) : nullptr;
    }

    CMetaDataDatabase db;
    bool parsed = false;
    std::string printed;
};

std::string Prop(const char* name, const char* value)
{
    return std::string("<exif:") + name + ">" + value + "</exif:" + name + ">";
}

template <std::size_t N>
std::vector<std::uint8_t> Bytes(const std::array<std::uint32_t, N>& parts)
{
    std::vector<std::uint8_t> bytes(N * 4);
    std::memcpy(bytes.data(), parts.data(), bytes.size());
    return bytes;
}

// n counts the NUL when the caller includes it, as in Bytes("N", 2).
std::vector<std::uint8_t> Bytes(const char* text, std::size_t n)
{
    return std::vector<std::uint8_t>(text, text + n);
}

void ExpectField(GpsDatabase& d, unsigned tag, std::uint16_t type, std::uint32_t count,
                 const std::vector<std::uint8_t>& bytes)
{
    // The ASSERT returns only from this helper, and the tag is printed with each failed check.
    const CBinaryMetaData* field = d.Field(tag);
    ASSERT_NE(field, nullptr) << "tag " << tag;
    EXPECT_EQ(field->GetType(), type) << "tag " << tag;
    EXPECT_EQ(field->GetCount(), count) << "tag " << tag;
    EXPECT_EQ(field->GetBytes(), bytes) << "tag " << tag;
}

} // namespace

TEST(XmpGpsTest, EveryGpsPropertyBecomesItsExifField)
{
    // These nine properties make 12 fields. Latitude and longitude each add a reference, altitude
    // adds reference byte 0 though none is given, and speed and track pair with their references.
    // The date's dashes become colons.
    GpsDatabase d(Prop("GPSLatitude", "52,30.5N") + Prop("GPSLongitude", "13,24.5E") +
                  Prop("GPSAltitude", "1234/10") + Prop("GPSTimeStamp", "10:20:30.5") +
                  Prop("GPSDateStamp", "2023-08-28") + Prop("GPSSpeed", "50") + Prop("GPSSpeedRef", "K") +
                  Prop("GPSTrack", "180.5") + Prop("GPSTrackRef", "T"));
    ASSERT_TRUE(d.parsed);
    ASSERT_TRUE(d.Generate());
    EXPECT_EQ(d.printed, "Generate Gps tags...done\n");
    ExpectField(d, 1, TiffType::kAscii, 2, Bytes("N", 2));
    ExpectField(d, 2, TiffType::kRational, 3, Bytes(Six{52, 1, 30500000, 1000000, 0, 1}));
    ExpectField(d, 3, TiffType::kAscii, 2, Bytes("E", 2));
    ExpectField(d, 4, TiffType::kRational, 3, Bytes(Six{13, 1, 24500000, 1000000, 0, 1}));
    ExpectField(d, 5, TiffType::kByte, 1, {0});
    ExpectField(d, 6, TiffType::kRational, 1, Bytes(Two{1234, 10}));
    ExpectField(d, 7, TiffType::kRational, 3, Bytes(Six{10, 1, 20, 1, 30500000, 1000000}));
    ExpectField(d, 12, TiffType::kAscii, 2, Bytes("K", 2));
    ExpectField(d, 13, TiffType::kRational, 1, Bytes(Two{50, 1}));
    ExpectField(d, 14, TiffType::kAscii, 2, Bytes("T", 2));
    // 180.5 is kept as 1805/10 and the speed 50 as 50/1.
    ExpectField(d, 15, TiffType::kRational, 1, Bytes(Two{1805, 10}));
    // The date field counts its NUL: ten characters plus one gives 11.
    ExpectField(d, 29, TiffType::kAscii, 11, Bytes("2023:08:28", 11));
    EXPECT_EQ(d.Gps()->GetRecords().size(), 12u);
}

TEST(XmpGpsTest, AltitudeAndItsReference)
{
    const struct {
        const char* altitude;
        const char* ref; // nullptr: no GPSAltitudeRef property
        bool made;
        std::uint8_t refByte;
        Two value;
    } cases[] = {
        {"1234/10", nullptr, true, 0, {1234, 10}},
        {"1234", nullptr, true, 0, {1234, 1}},
        {"1234/10", "1", true, 1, {1234, 10}},
        {"1234/10", "0", true, 0, {1234, 10}},
        {"1234/10", "2", false, 0, {}},
        {"1234/10", "A", false, 0, {}},
        {"1234/0", nullptr, false, 0, {}},
        {"-5", "1", false, 0, {}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh database. The reference property is added only when the case
        // names one.
        GpsDatabase d(Prop("GPSAltitude", c.altitude) + (c.ref ? Prop("GPSAltitudeRef", c.ref) : ""));
        ASSERT_TRUE(d.Generate());
        SCOPED_TRACE(std::string(c.altitude) + " ref " + (c.ref ? c.ref : "none"));
        // A reference other than "0" or "1", a zero denominator or a negative altitude drops both
        // the reference byte and the value.
        if (!c.made) {
            EXPECT_EQ(d.Field(5), nullptr);
            EXPECT_EQ(d.Field(6), nullptr);
            continue;
        }
        ExpectField(d, 5, TiffType::kByte, 1, {c.refByte});
        ExpectField(d, 6, TiffType::kRational, 1, Bytes(c.value));
    }
}

TEST(XmpGpsTest, FieldsNeedTheirReferenceAndAValidForm)
{
    // Speed has no GPSSpeedRef, the track reference "X" is invalid, latitude has no direction
    // letter, the time uses dashes and the date uses dots. Only longitude survives.
    GpsDatabase d(Prop("GPSSpeed", "50") + Prop("GPSTrack", "90") + Prop("GPSTrackRef", "X") +
                  Prop("GPSLatitude", "52,30.5") + Prop("GPSLongitude", "13,24.5W") +
                  Prop("GPSTimeStamp", "10-20-30") + Prop("GPSDateStamp", "28.08.2023"));
    ASSERT_TRUE(d.Generate());
    for (unsigned tag : {1u, 2u, 7u, 12u, 13u, 14u, 15u, 29u})
        EXPECT_EQ(d.Field(tag), nullptr) << "tag " << tag;
    ExpectField(d, 3, TiffType::kAscii, 2, Bytes("W", 2));
    // The two records are longitude's reference (3) and its value (4).
    EXPECT_EQ(d.Gps()->GetRecords().size(), 2u);
}

TEST(XmpGpsTest, PacketWithoutGpsPropertiesStillGetsAnEmptyGpsList)
{
    // A packet without GPS properties, and a "gps" list from before that the
    // generation replaces.
    GpsDatabase d("<exif:ISO>100</exif:ISO>");
    // A stale "gps" list holding a record under tag 99 must be replaced by the generation.
    auto old = std::make_shared<CMetaDataList>(MetaKind::kGps);
    old->Insert(CGpsData(99, std::uint8_t{1}, false));
    d.db.Insert("gps", old);
    ASSERT_TRUE(d.Generate());
    EXPECT_EQ(d.printed, "Generate Gps tags...done\n");
    ASSERT_NE(d.Gps(), nullptr);
    // The replacement list is empty, yet generation reports success and prints its progress line.
    EXPECT_TRUE(d.Gps()->GetRecords().empty());
}

TEST(XmpGpsTest, WithoutDatabaseNothingIsMade)
{
    // With a null database, generation returns false and the property lookup gives null.
    EXPECT_FALSE(InternalReadFromXRQFile(nullptr, nullptr).GenerateGpsTagsFromXmp());
    EXPECT_EQ(InternalReadFromXRQFile::LookupXmpExifProperty(nullptr, "GPSLatitude"), nullptr);
}
