// EXIF values derived from the maker's capture tags: lens range, lens
// name and serial, focal-plane resolution, 35 mm equivalent focal length
// and the fixed EXIF fields of a camera capture.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "metadata/BinaryMetaData.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/MetaDataRecord.h"

namespace Nv::OstrelC {

namespace {

// The diagonal of a 36 x 24 mm frame.
constexpr float kFullFrameDiagonal = 43.266617f;

// A rational's denominator from a float product, truncated; false when the
// product cannot be one (not finite, below 1 or beyond 32 bits), so that no
// zero denominator and no out-of-range conversion arises.
bool Denominator(float product, std::uint32_t& out)
{
    if (!(product >= 1.0f && product < 4294967296.0f))
        return false;
    out = static_cast<std::uint32_t>(product);
    return true;
}

std::vector<std::uint8_t> RationalBytes(std::uint32_t numerator, std::uint32_t denominator)
{
    std::vector<std::uint8_t> bytes(8);
    std::memcpy(bytes.data(), &numerator, 4);
    std::memcpy(bytes.data() + 4, &denominator, 4);
    return bytes;
}

} // namespace

CBinaryMetaData* CMetaDataDatabase::LookupNorvaleTag(unsigned tag) const
{
    const CMetaDataList* list = GetRoot().LookupList("norvale");
    return list ? dynamic_cast<CBinaryMetaData*>(list->Lookup(tag)) : nullptr;
}

bool CMetaDataDatabase::CopyNorvaleTagToExif(unsigned from, unsigned to)
{
    CMetaDataList* exif = GetRoot().LookupList("exif");
    if (!exif)
        return false;
    const CBinaryMetaData* value = LookupNorvaleTag(from);
    if (!value)
        return false;
    bool error = false;
    if (value->GetType() == TiffType::kAscii) {
        const std::string text = value->GetString(error);
        return exif->Insert(CExifData(to, text, false));
    }
    const std::uint32_t number = value->GetULong(error);
    if (error)
        return false;
    return exif->Insert(CExifData(to, &number, 1, false));
}

bool CMetaDataDatabase::ExtendExifData()
{
    // Lens range: one failed read spoils the range; a missing tag does not.
    bool failed = false;
    auto read = [&](unsigned tag, float& member, bool aperture) {
        const CBinaryMetaData* value = failed ? nullptr : LookupNorvaleTag(tag);
        if (!value)
            return;
        bool error = false;
        const float v = value->GetFloat(error);
        if (error)
            failed = true;
        if (!aperture)
            member = v;
        else
            member = error ? 1.0f : std::sqrt(std::pow(2.0f, v)); // APEX aperture value to f-number
    };
    read(1046, m_FocalLengthMin, false);
    read(1047, m_FocalLengthMax, false);
    read(1044, m_MinApertureFNumber, true);
    read(1045, m_MaxApertureFNumber, true);
    m_LensRangeValid = !failed;

    CMetaDataList* exif = GetRoot().LookupList("exif");
    if (!exif)
        exif = Insert("exif", std::make_shared<CMetaDataList>(MetaKind::kExif));
    if (!exif)
        return true;

    // DateTimeDigitized from a numeric DateTimeOriginal.
    if (const auto* original = dynamic_cast<const CBinaryMetaData*>(exif->Lookup(36867u))) {
        bool error = false;
        const std::uint32_t time = original->GetULong(error);
        if (!error)
            exif->Insert(CExifData(36868, &time, 1, false));
    }

    CopyNorvaleTagToExif(1042, 42036); // LensModel
    CopyNorvaleTagToExif(1328, 42037); // LensSerialNumber
    exif->Insert(CExifData(36864, std::vector<std::uint8_t>{'0', '2', '3', '0'}, false)); // ExifVersion

    const CBinaryMetaData* pitch = LookupNorvaleTag(559);
    if (pitch && pitch->GetBytes().size() >= 8) {
        float px = 0.0f;
        float py = 0.0f;
        std::memcpy(&px, pitch->GetBytes().data(), 4);
        std::memcpy(&py, pitch->GetBytes().data() + 4, 4);
        // Pixels per centimetre: 10000 / pitch in micrometres, as a rational.
        std::uint32_t denominator = 0;
        if (Denominator(px * 100.0f, denominator))
            exif->Insert(CExifData(41486, TiffType::kRational, 1, RationalBytes(1000000, denominator), false));
        if (Denominator(py * 100.0f, denominator))
            exif->Insert(CExifData(41487, TiffType::kRational, 1, RationalBytes(1000000, denominator), false));
        exif->Insert(CExifData(41488, std::uint16_t{3}, false)); // centimetres

        auto activeSide = [&](unsigned tag) -> std::uint32_t {
            const CBinaryMetaData* value = LookupNorvaleTag(tag);
            bool error = false;
            const std::uint32_t n = value ? value->GetULong(error) : 0;
            return error ? 0 : n;
        };
        const std::uint32_t w = activeSide(268);
        const std::uint32_t h = activeSide(269);
        const auto* focal = dynamic_cast<const CBinaryMetaData*>(exif->Lookup(37386u));
        bool error = false;
        const CURational f = focal ? focal->GetURational(error) : CURational{};
        if (w > 0 && h > 0 && focal && !error && f.denominator != 0) {
            // The sensor's active area in whole millimetres against the
            // diagonal of the 35 mm frame.
            const float wmm = std::floor(static_cast<float>(w) * px / 1000.0f);
            const float hmm = std::floor(static_cast<float>(h) * py / 1000.0f);
            const float d = std::sqrt(wmm * wmm + hmm * hmm) / kFullFrameDiagonal;
            if (d != 0.0f) {
                const double equivalent = std::trunc(double(f.numerator) / double(f.denominator) / double(d) + 0.5);
                if (std::isfinite(equivalent) && std::fabs(equivalent) < 9.2e18) {
                    const auto value = static_cast<std::uint16_t>(static_cast<std::int64_t>(equivalent) & 0xFFFF);
                    exif->Insert(CExifData(41989, value, false)); // FocalLengthIn35mmFilm
                }
            }
        }
    }

    exif->Insert(CExifData(41495, std::uint16_t{2}, false));                              // SensingMethod
    exif->Insert(CExifData(41728, TiffType::kUndefined, 1, std::vector<std::uint8_t>{3}, false)); // FileSource
    exif->Insert(CExifData(41729, TiffType::kUndefined, 1, std::vector<std::uint8_t>{1}, false)); // SceneType

    if (m_LensRangeValid) {
        const float specification[4] = {m_FocalLengthMin, m_FocalLengthMax, m_MaxApertureFNumber, m_MinApertureFNumber};
        exif->Insert(CExifData(42034, specification, 4, false)); // LensSpecification
    }
    return true;
}

} // namespace Nv::OstrelC
