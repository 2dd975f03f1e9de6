#pragma once
// Records pair a key with a value and name the family (kind) of list that may
// hold them.
//
// CBinaryDataBase<kind> builds TIFF-field records (tag-number key,
// CBinaryMetaData value, writable and not disabled, read-only from its last
// argument); CXmpData builds XMP property records (name key, text value).
// The argument-less record has an invalid key, so that a failed load yields
// a record no list accepts.
//
// Pointer-and-size inputs are read defensively: a null pointer or a
// negative size gives a value without bytes and count 0, never a count that
// promises bytes which are not there.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/BinaryMetaData.h"
#include "metadata/MetaKey.h"
#include "metadata/MetaDataTypes.h"
#include "metadata/TextualMetaData.h"

namespace Nv::OstrelC {

class CMetaDataRecord {
public:
    CMetaDataRecord(std::shared_ptr<CMetaKeyBaseClass> key, std::shared_ptr<CMetaDataBaseClass> value, std::uint32_t kind)
        : m_Key(std::move(key)), m_Value(std::move(value)), m_Kind(kind)
    {
    }

    const std::shared_ptr<CMetaKeyBaseClass>& GetKey() const { return m_Key; }
    const std::shared_ptr<CMetaDataBaseClass>& GetValue() const { return m_Value; }
    std::uint32_t GetKind() const { return m_Kind; }

private:
    std::shared_ptr<CMetaKeyBaseClass> m_Key;
    std::shared_ptr<CMetaDataBaseClass> m_Value;
    std::uint32_t m_Kind;
};

// The one step every TIFF-field record ends in: key CMetaKeyInteger(tag).
CMetaDataRecord MakeIntegerKeyRecord(std::uint32_t tag, std::shared_ptr<CBinaryMetaData> value, std::uint32_t kind);

namespace RecordBytes {
// size bytes from data; none for a null pointer or a size <= 0.
std::vector<std::uint8_t> FromBuffer(const std::uint8_t* data, int size);
// The elements' bytes in host order; none for a null pointer or n <= 0.
std::vector<std::uint8_t> FromFloats(const float* values, int n);
std::vector<std::uint8_t> FromLongs(const std::uint32_t* values, int n);
// The characters, no NUL added.
std::vector<std::uint8_t> FromText(const std::string& text);
} // namespace RecordBytes

template <std::uint32_t Kind>
class CBinaryDataBase : public CMetaDataRecord {
public:
    static constexpr std::uint32_t kKind = Kind;

    // UNDEFINED, count 0, key 4294967295 (invalid).
    explicit CBinaryDataBase(bool readOnly = false)
        : CMetaDataRecord(Make(CMetaKeyInteger::kInvalidId, TiffType::kUndefined, 0, {}, readOnly))
    {
    }

    // UNDEFINED, count = number of bytes.
    CBinaryDataBase(std::uint32_t tag, const std::vector<std::uint8_t>& bytes, bool readOnly)
        : CMetaDataRecord(Make(tag, TiffType::kUndefined, Count(bytes.size()), bytes, readOnly))
    {
    }

    // Type and count as given, bytes as given.
    CBinaryDataBase(std::uint32_t tag, std::uint16_t type, std::uint32_t count, const std::vector<std::uint8_t>& bytes,
                    bool readOnly)
        : CMetaDataRecord(Make(tag, type, count, bytes, readOnly))
    {
    }

    // Type and count as given, size bytes copied (count 0 when none are).
    CBinaryDataBase(std::uint32_t tag, std::uint16_t type, std::uint32_t count, const std::uint8_t* data, int size,
                    bool readOnly)
        : CMetaDataRecord(Make(tag, type, (data && size > 0) ? count : 0, RecordBytes::FromBuffer(data, size), readOnly))
    {
    }

    // ASCII, count = length, no NUL.
    CBinaryDataBase(std::uint32_t tag, const std::string& text, bool readOnly)
        : CMetaDataRecord(Make(tag, TiffType::kAscii, Count(text.size()), RecordBytes::FromText(text), readOnly))
    {
    }

    // FLOAT, count n.
    CBinaryDataBase(std::uint32_t tag, const float* values, int n, bool readOnly)
        : CMetaDataRecord(Make(tag, TiffType::kFloat, Elements(values, n), RecordBytes::FromFloats(values, n), readOnly))
    {
    }

    // LONG, count n.
    CBinaryDataBase(std::uint32_t tag, const std::uint32_t* values, int n, bool readOnly)
        : CMetaDataRecord(Make(tag, TiffType::kLong, Elements(values, n), RecordBytes::FromLongs(values, n), readOnly))
    {
    }

    // SHORT, count 1.
    CBinaryDataBase(std::uint32_t tag, std::uint16_t value, bool readOnly)
        : CMetaDataRecord(Make(tag, TiffType::kShort, 1, Bytes(value), readOnly))
    {
    }

    // BYTE, count 1.
    CBinaryDataBase(std::uint32_t tag, std::uint8_t value, bool readOnly)
        : CMetaDataRecord(Make(tag, TiffType::kByte, 1, Bytes(value), readOnly))
    {
    }

private:
    static CMetaDataRecord Make(std::uint32_t tag, std::uint16_t type, std::uint32_t count,
                                std::vector<std::uint8_t> bytes, bool readOnly)
    {
        return MakeIntegerKeyRecord(tag, std::make_shared<CBinaryMetaData>(type, count, std::move(bytes), readOnly),
                                    Kind);
    }
    static std::uint32_t Count(std::size_t n) { return static_cast<std::uint32_t>(n); }
    template <class T>
    static std::uint32_t Elements(const T* values, int n)
    {
        return (values && n > 0) ? static_cast<std::uint32_t>(n) : 0;
    }
    template <class T>
    static std::vector<std::uint8_t> Bytes(T value)
    {
        return RecordBytes::FromBuffer(reinterpret_cast<const std::uint8_t*>(&value), static_cast<int>(sizeof value));
    }
};

using CExifData = CBinaryDataBase<MetaKind::kExif>;
using CNorvaleData = CBinaryDataBase<MetaKind::kNorvale>;
using CGpsData = CBinaryDataBase<MetaKind::kGps>;
using CTiffData = CBinaryDataBase<MetaKind::kTiff>;
using CGeoTiffData = CBinaryDataBase<MetaKind::kGeoTiff>;

// One XMP property: key CMetaKeyString(name), a CTextualMetaData of value
// (NUL characters removed), kind 4.
class CXmpData : public CMetaDataRecord {
public:
    CXmpData(const std::string& name, const std::string& value, bool readOnly);
};

} // namespace Nv::OstrelC
