// Typed access to a value held as TIFF type, count and bytes.
#include "metadata/BinaryMetaData.h"

#include <cstdio>
#include <cstring>

namespace Nv::OstrelC {

// Keeps type, count and bytes as given; count is not checked against the byte size here, and
// readOnly goes to the base class, which decides IsModifiable.
CBinaryMetaData::CBinaryMetaData(std::uint16_t type, std::uint32_t count, std::vector<std::uint8_t> bytes, bool readOnly)
    : CMetaDataBaseClass(readOnly), m_Type(type), m_Count(count), m_Bytes(std::move(bytes))
{
}

// Returns a new default-built CBinaryMetaData; it does not carry this value's type, count or
// bytes.
std::unique_ptr<CMetaDataBaseClass> CBinaryMetaData::build() const
{
    return std::make_unique<CBinaryMetaData>();
}

// Indents two spaces per level, clamping a negative indent to zero (indent 3 gives 6 spaces). Only
// type and count are printed; the bytes appear as "<data>", and no newline follows.
void CBinaryMetaData::Dump(int indent) const
{
    std::printf("%*sformat=%u count=%u <data>", 2 * (indent > 0 ? indent : 0), "", unsigned(m_Type), unsigned(m_Count));
}

template <class T>
T CBinaryMetaData::GetScalar(std::uint16_t type, bool& error) const
{
    T value{};
    // Both the exact type and enough bytes for one element are needed; a SHORT value holding a
    // single byte reports error and returns 0. memcpy reads the first element without any
    // alignment demand on the byte buffer.
    error = m_Type != type || m_Bytes.size() < sizeof(T);
    if (!error)
        std::memcpy(&value, m_Bytes.data(), sizeof(T));
    return value;
}

template <class T>
bool CBinaryMetaData::GetArray(std::uint16_t type, T* out, int n) const
{
    // A negative n fails. n == 0 succeeds without touching out, even when out is null.
    if (m_Type != type || n < 0)
        return false;
    if (n == 0)
        return true;
    // Only the byte size limits n; m_Count is not consulted. With 6 bytes and 4-byte elements, 6 /
    // 4 = 1, so n = 2 fails.
    if (!out || m_Bytes.size() / sizeof(T) < static_cast<std::size_t>(n))
        return false;
    std::memcpy(out, m_Bytes.data(), static_cast<std::size_t>(n) * sizeof(T));
    return true;
}

bool CBinaryMetaData::Replace(std::uint16_t type, const void* data, std::size_t size, std::uint32_t count)
{
    // An UNDEFINED value takes any type, so the first successful set fixes the type; after that
    // only the same type passes. Both checks come before any change, so a refused call leaves the
    // value untouched.
    if (m_Type != type && m_Type != TiffType::kUndefined)
        return false;
    if (!IsModifiable())
        return false;
    m_Type = type;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_Bytes.assign(bytes, bytes + size);
    m_Count = count;
    return true;
}

// Each getter accepts only its own TIFF type; a SHORT value is not widened for GetULong.
std::uint8_t CBinaryMetaData::GetUByte(bool& error) const { return GetScalar<std::uint8_t>(TiffType::kByte, error); }
std::uint16_t CBinaryMetaData::GetUWord(bool& error) const { return GetScalar<std::uint16_t>(TiffType::kShort, error); }
std::uint32_t CBinaryMetaData::GetULong(bool& error) const { return GetScalar<std::uint32_t>(TiffType::kLong, error); }
std::int8_t CBinaryMetaData::GetSByte(bool& error) const { return GetScalar<std::int8_t>(TiffType::kSByte, error); }
std::int16_t CBinaryMetaData::GetSWord(bool& error) const { return GetScalar<std::int16_t>(TiffType::kSShort, error); }
std::int32_t CBinaryMetaData::GetSLong(bool& error) const { return GetScalar<std::int32_t>(TiffType::kSLong, error); }
float CBinaryMetaData::GetFloat(bool& error) const { return GetScalar<float>(TiffType::kFloat, error); }
double CBinaryMetaData::GetDouble(bool& error) const { return GetScalar<double>(TiffType::kDouble, error); }
CURational CBinaryMetaData::GetURational(bool& error) const { return GetScalar<CURational>(TiffType::kRational, error); }
CSRational CBinaryMetaData::GetSRational(bool& error) const { return GetScalar<CSRational>(TiffType::kSRational, error); }

// Each array getter checks its own TIFF type in the same way and fills out with the first n
// elements.
bool CBinaryMetaData::GetUBytes(std::uint8_t* out, int n) const { return GetArray(TiffType::kByte, out, n); }
bool CBinaryMetaData::GetUWords(std::uint16_t* out, int n) const { return GetArray(TiffType::kShort, out, n); }
bool CBinaryMetaData::GetULongs(std::uint32_t* out, int n) const { return GetArray(TiffType::kLong, out, n); }
bool CBinaryMetaData::GetSBytes(std::int8_t* out, int n) const { return GetArray(TiffType::kSByte, out, n); }
bool CBinaryMetaData::GetSWords(std::int16_t* out, int n) const { return GetArray(TiffType::kSShort, out, n); }
bool CBinaryMetaData::GetSLongs(std::int32_t* out, int n) const { return GetArray(TiffType::kSLong, out, n); }
bool CBinaryMetaData::GetFloats(float* out, int n) const { return GetArray(TiffType::kFloat, out, n); }
bool CBinaryMetaData::GetDoubles(double* out, int n) const { return GetArray(TiffType::kDouble, out, n); }

std::string CBinaryMetaData::GetString(bool& error) const
{
    // The whole byte buffer becomes the text, embedded NUL bytes included; m_Count is not used.
    error = m_Type != TiffType::kAscii;
    if (error)
        return {};
    return std::string(m_Bytes.begin(), m_Bytes.end());
}

// Each setter names its exact TIFF type; the signed ones pass the unsigned bit pattern under the
// signed type code.
bool CBinaryMetaData::SetUByte(std::uint8_t value) { return SetScalar(TiffType::kByte, value); }
bool CBinaryMetaData::SetUWord(std::uint16_t value) { return SetScalar(TiffType::kShort, value); }
bool CBinaryMetaData::SetULong(std::uint32_t value) { return SetScalar(TiffType::kLong, value); }
bool CBinaryMetaData::SetSByte(std::uint8_t value) { return SetScalar(TiffType::kSByte, value); }
bool CBinaryMetaData::SetSWord(std::uint16_t value) { return SetScalar(TiffType::kSShort, value); }
bool CBinaryMetaData::SetSLong(std::uint32_t value) { return SetScalar(TiffType::kSLong, value); }
bool CBinaryMetaData::SetFloat(float value) { return SetScalar(TiffType::kFloat, value); }
bool CBinaryMetaData::SetDouble(double value) { return SetScalar(TiffType::kDouble, value); }
bool CBinaryMetaData::SetURational(CURational value) { return SetScalar(TiffType::kRational, value); }
bool CBinaryMetaData::SetSRational(CSRational value) { return SetScalar(TiffType::kSRational, value); }

bool CBinaryMetaData::SetString(const std::string& value)
{
    // The count is the text length with no terminating NUL added, so "abc" is stored as 3 bytes
    // with count 3.
    return Replace(TiffType::kAscii, value.data(), value.size(), static_cast<std::uint32_t>(value.size()));
}

} // namespace Nv::OstrelC
