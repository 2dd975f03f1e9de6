// The "gps" list made from the GPS properties of the packet's exif namespace.
//
// The fields follow the EXIF GPS directory: ASCII fields carry their
// terminating NUL (TIFF requires it, and the binary block writes values as
// they are stored), and a property whose text is not of the field's form adds
// no field rather than a made-up one.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "metadata/MetaDataDatabaseBase.h"
#include "metadata/MetaDataList.h"
#include "metadata/MetaDataRecord.h"
#include "metadata/TextualMetaData.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpParserText.h"
#include "metadata/XmpReader.h"

namespace Nv::OstrelC {

namespace {

// EXIF GPS tag numbers.
constexpr std::uint32_t kLatitudeRef = 1, kLatitude = 2, kLongitudeRef = 3, kLongitude = 4, kAltitudeRef = 5,
                        kAltitude = 6, kTimeStamp = 7, kSpeedRef = 12, kSpeed = 13, kTrackRef = 14, kTrack = 15,
                        kDateStamp = 29;

// bytes as an ASCII field, its count the number of bytes (NUL included).
void AddAscii(CMetaDataList& gps, std::uint32_t tag, const std::string& bytes)
{
    gps.Insert(CGpsData(tag, TiffType::kAscii, static_cast<std::uint32_t>(bytes.size()),
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), false));
}

template <std::size_t N>
void AddRationals(CMetaDataList& gps, std::uint32_t tag, const std::array<std::uint32_t, N>& parts)
{
    static_assert(N % 2 == 0);
    std::uint8_t bytes[N * 4];
    std::memcpy(bytes, parts.data(), sizeof bytes);
    gps.Insert(CGpsData(tag, TiffType::kRational, N / 2, bytes, static_cast<int>(sizeof bytes), false));
}

// A one-letter reference out of the allowed letters, with its NUL.
std::string RefLetter(const std::string& text, std::string_view allowed)
{
    const std::string_view letter = XmpText::Trim(text);
    if (letter.size() != 1 || allowed.find(letter[0]) == std::string_view::npos)
        return {};
    return std::string{letter[0], '\0'};
}

// "YYYY-MM-DD" (or with colons) as the EXIF "YYYY:MM:DD" with its NUL.
std::string DateStamp(const std::string& text)
{
    const std::string_view date = XmpText::Trim(text);
    if (date.size() != 10)
        return {};
    std::string out;
    for (std::size_t i = 0; i < date.size(); ++i) {
        const char c = date[i];
        if (i == 4 || i == 7) {
            if (c != '-' && c != ':')
                return {};
            out.push_back(':');
        } else {
            if (c < '0' || c > '9')
                return {};
            out.push_back(c);
        }
    }
    out.push_back('\0');
    return out;
}

} // namespace

CTextualMetaData* InternalReadFromXRQFile::LookupXmpExifProperty(CMetaDataDatabaseBase* database, const char* name)
{
    if (!database || !name)
        return nullptr;
    auto* file = dynamic_cast<CXmpFile*>(database->GetRoot().LookupList("xmp"));
    CMetaDataList* exif = file ? file->LookupList("exif") : nullptr;
    return exif ? dynamic_cast<CTextualMetaData*>(exif->Lookup(std::string(name))) : nullptr;
}

bool InternalReadFromXRQFile::GenerateGpsTagsFromXmp()
{
    if (!m_Database)
        return false;
    const auto text = [this](const char* name) {
        const CTextualMetaData* value = LookupXmpExifProperty(m_Database, name);
        bool error = false;
        return value ? value->GetString(error) : std::string();
    };
    const std::string latitude = text("GPSLatitude"), longitude = text("GPSLongitude"),
                      altitudeRef = text("GPSAltitudeRef"), altitude = text("GPSAltitude"),
                      dateStamp = text("GPSDateStamp"), timeStamp = text("GPSTimeStamp"), speed = text("GPSSpeed"),
                      speedRef = text("GPSSpeedRef"), track = text("GPSTrack"), trackRef = text("GPSTrackRef");

    CMetaDataList* gps = m_Database->Insert("gps", std::make_shared<CMetaDataList>(MetaKind::kGps));
    if (!gps)
        return false;

    std::array<std::uint32_t, 6> six{};
    std::array<std::uint32_t, 2> two{};
    if (!latitude.empty()) {
        const std::string ref = DecodeLatLongGpsTag(latitude, six, 'N', 'S');
        if (!ref.empty()) {
            AddAscii(*gps, kLatitudeRef, ref);
            AddRationals(*gps, kLatitude, six);
        }
    }
    if (!longitude.empty()) {
        const std::string ref = DecodeLatLongGpsTag(longitude, six, 'E', 'W');
        if (!ref.empty()) {
            AddAscii(*gps, kLongitudeRef, ref);
            AddRationals(*gps, kLongitude, six);
        }
    }
    if (!altitude.empty() && !DecodeRationalGpsTag(altitude, two).empty()) {
        // Without a reference the altitude is above sea level (0); a
        // reference other than 0 or 1 leaves the altitude's sign unknown.
        const std::string_view ref = XmpText::Trim(altitudeRef);
        if (ref.empty() || ref == "0" || ref == "1") {
            gps->Insert(CGpsData(kAltitudeRef, static_cast<std::uint8_t>(ref == "1" ? 1 : 0), false));
            AddRationals(*gps, kAltitude, two);
        }
    }
    if (!speed.empty() && !speedRef.empty()) {
        const std::string ref = RefLetter(speedRef, "KMN");
        if (!ref.empty() && !DecodeRationalGpsTag(speed, two).empty()) {
            AddAscii(*gps, kSpeedRef, ref);
            AddRationals(*gps, kSpeed, two);
        }
    }
    if (!track.empty() && !trackRef.empty()) {
        const std::string ref = RefLetter(trackRef, "TM");
        if (!ref.empty() && !DecodeRationalGpsTag(track, two).empty()) {
            AddAscii(*gps, kTrackRef, ref);
            AddRationals(*gps, kTrack, two);
        }
    }
    if (!timeStamp.empty() && !DecodeTimeGpsTag(timeStamp, six).empty())
        AddRationals(*gps, kTimeStamp, six);
    if (!dateStamp.empty()) {
        const std::string date = DateStamp(dateStamp);
        if (!date.empty())
            AddAscii(*gps, kDateStamp, date);
    }
    std::printf("Generate Gps tags...done\n");
    return true;
}

} // namespace Nv::OstrelC
