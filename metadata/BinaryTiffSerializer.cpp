// The binary TIFF block: value data, directory tables and their serialisation.
#include "metadata/BinaryTiffSerializer.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>

#include "metadata/BinaryMetaData.h"
#include "metadata/MetaDataList.h"
#include "metadata/TiffFieldSerializerTags.h"

namespace Nv::OstrelC {

// Values hold their elements in host byte order and go into the "II" block as
// they are.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kMaxEntries = 0xFFFF;
constexpr std::uint16_t kExifIfdTag = 34665;
constexpr std::uint16_t kGpsIfdTag = 34853;
constexpr std::uint32_t kLensSpecificationTag = 42034;

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::array<std::uint8_t, 4> U32Bytes(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

std::size_t TableSize(std::size_t entries)
{
    return 2 + 12 * entries;
}

void PutTable(std::vector<std::uint8_t>& out, const std::vector<BinaryMeta::Entry>& entries)
{
    PutU16(out, static_cast<std::uint16_t>(entries.size()));
    for (const BinaryMeta::Entry& entry : entries) {
        PutU16(out, entry.tag);
        PutU16(out, entry.type);
        PutU32(out, entry.count);
        out.insert(out.end(), entry.value.begin(), entry.value.end());
    }
}

} // namespace

BinaryData::BinaryData() : m_Bytes{'I', 'I', 42, 0, 0, 0, 0, 0} {}

std::optional<std::uint32_t> BinaryData::Add(const std::uint8_t* bytes, std::size_t n)
{
    const std::size_t offset = (m_Bytes.size() + 7) / 8 * 8;
    if (offset > kMaxOffset || n > kMaxOffset - offset || (n > 0 && !bytes))
        return std::nullopt;
    m_Bytes.resize(offset, 0);
    m_Bytes.insert(m_Bytes.end(), bytes, bytes + n);
    return static_cast<std::uint32_t>(offset);
}

bool BinaryMeta::AddItem(unsigned tag, const CBinaryMetaData* value, BinaryData* data)
{
    if (tag > 0xFFFF || !value || m_Entries.size() >= kMaxEntries)
        return false;
    std::uint32_t count = TiffTags::HeldElements(*value);
    if (count == 0)
        return false;
    const std::uint8_t* bytes = value->GetBytes().data();
    // A text is stored without its NUL when a setter made it, and with any
    // number of them when a file gave it; TIFF wants the characters up to the
    // first NUL and exactly one NUL, counted. An empty text is no entry.
    std::vector<std::uint8_t> text;
    if (value->GetType() == TiffType::kAscii) {
        const std::uint8_t* end = std::find(bytes, bytes + count, std::uint8_t{0});
        if (end == bytes)
            return false;
        text.assign(bytes, end);
        text.push_back(0);
        bytes = text.data();
        count = static_cast<std::uint32_t>(text.size());
    }
    const std::size_t n = count * TiffTags::TypeSize(value->GetType());
    Entry entry;
    entry.tag = static_cast<std::uint16_t>(tag);
    entry.type = value->GetType();
    entry.count = count;
    if (n <= 4) {
        std::copy_n(bytes, n, entry.value.begin());
    } else {
        if (!data)
            return false;
        const std::optional<std::uint32_t> offset = data->Add(bytes, n);
        if (!offset)
            return false;
        entry.value = U32Bytes(*offset);
    }
    m_Entries.push_back(entry);
    return true;
}

std::vector<BinaryMeta::Entry> BinaryMeta::Sorted() const
{
    std::vector<Entry> sorted = m_Entries;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // Of a run of equal tags the stable sort leaves the last added last.
    std::vector<Entry> unique;
    unique.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (i + 1 == sorted.size() || sorted[i + 1].tag != sorted[i].tag)
            unique.push_back(sorted[i]);
    return unique;
}

TiffAndExifAndGpsBinaryWriter::TiffAndExifAndGpsBinaryWriter()
{
    // The database keeps LensSpecification as the camera gives it (FLOAT);
    // EXIF defines it as four RATIONALs, and readers ignore or reject it
    // otherwise.
    m_Converters[kLensSpecificationTag] = ConvertToRational;
}

bool TiffAndExifAndGpsBinaryWriter::WriteListStart(const std::string& name, CMetaDataList& list)
{
    (void)name;
    switch (list.GetKind()) {
    case MetaKind::kExif: m_Current = &m_Exif; return true;
    case MetaKind::kGps: m_Current = &m_Gps; return true;
    case MetaKind::kTiff:
    case MetaKind::kGeoTiff: m_Current = &m_Ifd0; return true;
    default: return false;
    }
}

bool TiffAndExifAndGpsBinaryWriter::WriteListEnd(const std::string& name, CMetaDataList& list)
{
    (void)name;
    (void)list;
    m_Current = nullptr;
    return true;
}

bool TiffAndExifAndGpsBinaryWriter::Write(const std::string& listName, const std::string& key,
                                          CMetaDataBaseClass& value)
{
    (void)listName;
    auto* binary = dynamic_cast<CBinaryMetaData*>(&value);
    const std::optional<std::uint16_t> tag = TiffTags::ParseTagKey(key);
    if (!binary || !tag) {
        std::printf("Unexpected data - not compatible with writer\n");
        return false;
    }
    if (!m_Current || TiffTags::IsFileOffsetTag(*tag))
        return false;
    const auto converter = m_Converters.find(*tag);
    if (converter == m_Converters.end() || !converter->second)
        return m_Current->AddItem(*tag, binary, &m_Data);
    CBinaryMetaData target;
    if (!converter->second(binary, &target))
        return false;
    return m_Current->AddItem(*tag, &target, &m_Data);
}

std::vector<std::uint8_t> TiffAndExifAndGpsBinaryWriter::GetBinaryFormat() const
{
    const std::vector<BinaryMeta::Entry> exif = m_Exif.Sorted();
    const std::vector<BinaryMeta::Entry> gps = m_Gps.Sorted();
    const std::vector<BinaryMeta::Entry> ifd1 = m_Ifd1.Sorted();
    // TIFF wants every directory on a word boundary: the data area is padded
    // to an even length (directory sizes are even themselves).
    const std::uint64_t d = (m_Data.Size() + 1) / 2 * 2;
    const std::uint64_t e = TableSize(exif.size());
    const std::uint64_t g = TableSize(gps.size());
    const std::uint64_t exifOffset = d;
    const std::uint64_t gpsOffset = d + e + 4;
    const std::uint64_t ifd0Offset = gpsOffset + g + 4;

    // The pointers go in last, so that they win over any entry of the same
    // tags; the offsets are checked before they are cut to 32 bits.
    BinaryMeta withPointers = m_Ifd0;
    BinaryMeta::Entry pointer;
    pointer.type = TiffType::kLong;
    pointer.count = 1;
    pointer.tag = kExifIfdTag;
    pointer.value = U32Bytes(static_cast<std::uint32_t>(exifOffset));
    withPointers.AddEntry(pointer);
    pointer.tag = kGpsIfdTag;
    pointer.value = U32Bytes(static_cast<std::uint32_t>(gpsOffset));
    withPointers.AddEntry(pointer);
    const std::vector<BinaryMeta::Entry> ifd0 = withPointers.Sorted();

    const std::uint64_t z = TableSize(ifd0.size());
    const std::uint64_t ifd1Offset = ifd0Offset + z + 4;
    const std::uint64_t total = ifd1Offset + (ifd1.empty() ? 0 : TableSize(ifd1.size()) + 4);
    if (total > kMaxOffset || ifd0.size() > kMaxEntries)
        return {};

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(total));
    out.insert(out.end(), m_Data.GetBytes().begin(), m_Data.GetBytes().end());
    out.resize(static_cast<std::size_t>(d), 0);
    const std::array<std::uint8_t, 4> first = U32Bytes(static_cast<std::uint32_t>(ifd0Offset));
    std::copy(first.begin(), first.end(), out.begin() + 4);
    PutTable(out, exif);
    PutU32(out, 0);
    PutTable(out, gps);
    PutU32(out, 0);
    PutTable(out, ifd0);
    PutU32(out, ifd1.empty() ? 0 : static_cast<std::uint32_t>(ifd1Offset));
    if (!ifd1.empty()) {
        PutTable(out, ifd1);
        PutU32(out, 0);
    }
    return out;
}

} // namespace Nv::OstrelC
