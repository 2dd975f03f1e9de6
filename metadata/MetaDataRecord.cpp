// Record construction shared by the TIFF-field and XMP records.
#include "metadata/MetaDataRecord.h"


namespace Nv::OstrelC {

CMetaDataRecord MakeIntegerKeyRecord(std::uint32_t tag, std::shared_ptr<CBinaryMetaData> value, std::uint32_t kind)
{
    // The kind travels with the record so that Insert can match it against the list's kind.
    return CMetaDataRecord(std::make_shared<CMetaKeyInteger>(tag), std::move(value), kind);
}

namespace RecordBytes {

namespace {
std::vector<std::uint8_t> Copy(const void* data, std::size_t elementSize, int n)
{
    // A size of zero or less gives no bytes, so a negative size is never converted into a huge
    // size_t.
    if (!data || n <= 0)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The bytes are copied in host memory order: two floats give 8 bytes.
    return std::vector<std::uint8_t>(bytes, bytes + elementSize * static_cast<std::size_t>(n));
}
} // namespace

std::vector<std::uint8_t> FromBuffer(const std::uint8_t* data, int size) { return Copy(data, 1, size); }
std::vector<std::uint8_t> FromFloats(const float* values, int n) { return Copy(values, sizeof(float), n); }
std::vector<std::uint8_t> FromLongs(const std::uint32_t* values, int n) { return Copy(values, sizeof(std::uint32_t), n); }
// No terminator is added, so "abc" gives 3 bytes.
std::vector<std::uint8_t> FromText(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

} // namespace RecordBytes

// The key is the property name and the kind is kXmp, so only lists of that kind accept the record.
CXmpData::CXmpData(const std::string& name, const std::string& value, bool readOnly)
    : CMetaDataRecord(std::make_shared<CMetaKeyString>(name), std::make_shared<CTextualMetaData>(value, readOnly),
                      MetaKind::kXmp)
{
}

} // namespace Nv::OstrelC
