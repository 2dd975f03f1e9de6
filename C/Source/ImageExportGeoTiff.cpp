// The geotiff list built from the client's GeoTIFF entries: the three
// model tags as they are, and every key into the GeoKeyDirectory with its
// SHORT, DOUBLE and ASCII parameter lists.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "C/Source/ImageExportCommon.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/MetaDataRecord.h"

namespace Nv::OstrelC {

namespace {

// The GeoTIFF tags: the three model tags the client gives whole, then the GeoKeyDirectory and its
// DOUBLE and ASCII parameter tags, which this code builds.
constexpr std::int32_t kModelPixelScale = 33550;
constexpr std::int32_t kModelTiepoint = 33922;
constexpr std::int32_t kModelTransformation = 34264;
constexpr std::uint16_t kKeyDirectory = 34735;
constexpr std::uint16_t kDoubleParams = 34736;
constexpr std::uint16_t kAsciiParams = 34737;

// Raw host-order bytes of values; memcpy is skipped when empty, since data() may then be null.
template <class T>
std::vector<std::uint8_t> ElementBytes(const std::vector<T>& values)
{
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    if (!bytes.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Reads count elements of T from entry.data, which must hold count * sizeof(T) bytes; a zero count
// reads nothing.
template <class T>
std::vector<T> ReadValues(const GeoTiffEntry& entry)
{
    std::vector<T> values(entry.count);
    if (entry.count > 0)
        std::memcpy(values.data(), entry.data, std::size_t(entry.count) * sizeof(T));
    return values;
}

// A model tag's record, or the message that refuses it.
const char* CheckModelTag(const GeoTiffEntry& entry)
{
    // Tiepoints come in sixes of doubles (TIFF type 12): counts 6 or 18 pass, while 0, 7 and 12
    // are refused.
    switch (entry.tag) {
    case kModelTiepoint:
        if (entry.count == 0 || entry.count % 6 != 0)
            return "GeoTiff invalid tag: GeoTiePoints must have 6 * N values";
        if (entry.count == 12)
            return "GeoTiff invalid tag: GeoTiePoints invalid number of tiepoints";
        if (entry.type != 12)
            return "GeoTiff invalid tag: GeoTiePoints must have double values";
        return nullptr;
    case kModelTransformation:
        if (entry.count != 16)
            return "GeoTiff invalid tag: GeoTransformationMatrix must have 16 values";
        if (entry.type != 12)
            return "GeoTiff invalid tag: GeoTransformationMatrix must have double values";
        return nullptr;
    // Reached only for kModelPixelScale, as the caller passes nothing but the three model tags.
    default: // kModelPixelScale
        if (entry.count != 3)
            return "GeoTiff invalid tag: GeoPixelScale must have 3 values";
        if (entry.type != 12)
            return "GeoTiff invalid tag: GeoPixelScale must have double values";
        return nullptr;
    }
}

// One four-SHORT entry of the GeoKeyDirectory, written after its four-SHORT header.
struct KeyEntry {
    std::uint16_t key;
    std::uint16_t location; // 0: the value itself; else the tag holding it
    std::uint16_t count;
    std::uint16_t valueOrIndex;
};

} // namespace

void CImageExportCommon::ExtendGeoTiff()
{
    if (!m_Database || !m_Options || m_Options->geoTiffEntryCount == 0 || !m_Options->geoTiffEntries)
        return;
    CMetaDataList* geotiff = m_Database->GetRoot().LookupList("geotiff");
    if (!geotiff)
        geotiff = m_Database->Insert("geotiff", std::make_shared<CMetaDataList>(MetaKind::kGeoTiff));
    if (!geotiff)
        return;

    std::vector<GeoTiffEntry> entries(m_Options->geoTiffEntries,
                                      m_Options->geoTiffEntries + m_Options->geoTiffEntryCount);
    // Sorting by tag puts the directory's keys in ascending order, as GeoTIFF readers expect;
    // stable_sort keeps entries of equal tag in the client's order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const GeoTiffEntry& a, const GeoTiffEntry& b) { return a.tag < b.tag; });

    std::vector<KeyEntry> keys;
    std::vector<std::uint16_t> shorts;
    // Positions in keys, not offsets: a SHORT value's final place depends on the key count, known
    // only after the loop.
    std::vector<std::size_t> shortKeys; // keys whose index points into shorts
    std::vector<double> doubles;
    std::vector<char> ascii;

    auto refuse = [](const char* message) { std::printf("%s\n", message); };
    for (const GeoTiffEntry& entry : entries) {
        // A zero count with null data passes, which lets a SHORT key carry its value inline.
        if (!entry.data && entry.count != 0) {
            refuse("GeoTiff invalid field, data is NULL");
            continue;
        }
        if (entry.tag == kModelTiepoint || entry.tag == kModelTransformation || entry.tag == kModelPixelScale) {
            if (const char* message = CheckModelTag(entry)) {
                refuse(message);
                continue;
            }
            // A model tag that passes goes into the list as its own DOUBLE tag, outside the key
            // directory.
            geotiff->Insert(CGeoTiffData(static_cast<std::uint32_t>(entry.tag), TiffType::kDouble, entry.count,
                                         ElementBytes(ReadValues<double>(entry)), false));
            continue;
        }
        // Any other tag is a GeoKey; its number is truncated to 16 bits.
        const auto key = static_cast<std::uint16_t>(entry.tag);
        switch (entry.type) {
        case TiffType::kShort:
            if (entry.count > 0) {
                shortKeys.push_back(keys.size());
                // For now valueOrIndex is the offset in shorts: keys with 2 and then 3 values get
                // 0 and 2.
                keys.push_back({key, kKeyDirectory, static_cast<std::uint16_t>(entry.count),
                                static_cast<std::uint16_t>(shorts.size())});
                const std::vector<std::uint16_t> values = ReadValues<std::uint16_t>(entry);
                shorts.insert(shorts.end(), values.begin(), values.end());
            } else {
                // A value given inline is one value: GeoTIFF readers refuse
                // a key that claims none.
                keys.push_back({key, 0, 1, entry.value});
            }
            break;
        case TiffType::kDouble: {
            // DOUBLE values keep their offset in doubles: a key of 3 values after one of 2 points
            // at index 2 of tag 34736.
            keys.push_back({key, kDoubleParams, static_cast<std::uint16_t>(entry.count),
                            static_cast<std::uint16_t>(doubles.size())});
            const std::vector<double> values = ReadValues<double>(entry);
            doubles.insert(doubles.end(), values.begin(), values.end());
            break;
        }
        case TiffType::kAscii: {
            if (entry.count == 0) {
                refuse("GeoTiff invalid field, data is NULL");
                continue;
            }
            const auto* text = static_cast<const char*>(entry.data);
            // A trailing NUL is dropped and the '|' terminator counted instead: "WGS 84" with its
            // NUL (count 7) gives n 6, key count 7, and the 7 bytes "WGS 84|".
            std::uint32_t n = entry.count;
            if (text[n - 1] == '\0')
                --n;
            keys.push_back({key, kAsciiParams, static_cast<std::uint16_t>(n + 1),
                            static_cast<std::uint16_t>(ascii.size())});
            ascii.insert(ascii.end(), text, text + n);
            ascii.push_back('|');
            break;
        }
        // Keys of any other type are dropped without a message.
        default:
            break;
        }
    }

    if (!doubles.empty())
        geotiff->Insert(CGeoTiffData(kDoubleParams, TiffType::kDouble, static_cast<std::uint32_t>(doubles.size()),
                                     ElementBytes(doubles), false));
    if (!ascii.empty()) {
        // The ASCII tag ends with a NUL after the last '|'.
        ascii.push_back('\0');
        geotiff->Insert(CGeoTiffData(kAsciiParams, TiffType::kAscii, static_cast<std::uint32_t>(ascii.size()),
                                     ElementBytes(ascii), false));
    }

    // SHORT values follow the header and the key entries.
    const std::size_t shortsStart = 4 + 4 * keys.size();
    // With 3 keys the SHORT values start at 4 + 12 = 16, so offsets 0 and 2 become 16 and 18.
    for (const std::size_t k : shortKeys)
        keys[k].valueOrIndex = static_cast<std::uint16_t>(shortsStart + keys[k].valueOrIndex);
    // Header: KeyDirectoryVersion 1, KeyRevision 1, MinorRevision 0, then the number of keys; the
    // directory is written even when no key survived.
    std::vector<std::uint16_t> directory = {1, 1, 0, static_cast<std::uint16_t>(keys.size())};
    for (const KeyEntry& k : keys)
        directory.insert(directory.end(), {k.key, k.location, k.count, k.valueOrIndex});
    directory.insert(directory.end(), shorts.begin(), shorts.end());
    geotiff->Insert(CGeoTiffData(kKeyDirectory, TiffType::kShort, static_cast<std::uint32_t>(directory.size()),
                                 ElementBytes(directory), false));
}

} // namespace Nv::OstrelC
