#pragma once
// A metadata value held as a TIFF field: type code, element count and the
// value bytes (elements packed in host byte order; a text carries no NUL of
// its own, bytes read from a file keep whatever the file held).
//
// Type rules:
// - A getter succeeds only on exactly its own type (no conversion, UNDEFINED
//   included) and only when the bytes hold the elements it reads.
// - A setter accepts its own type or UNDEFINED; the first successful setter
//   of an UNDEFINED value fixes the type for good. Read-only or disabled
//   values refuse every setter.
// - A setter replaces the bytes by its one element (a text by its
//   characters) and sets the count to match, so that count and bytes always
//   describe the same field for the serialisers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/MetaDataBaseClass.h"

namespace Nv::OstrelC {

class CBinaryMetaData : public CMetaDataBaseClass {
public:
    // An empty UNDEFINED value of count 0.
    CBinaryMetaData() = default;
    CBinaryMetaData(std::uint16_t type, std::uint32_t count, std::vector<std::uint8_t> bytes, bool readOnly);

    std::unique_ptr<CMetaDataBaseClass> build() const override;

    // "format=<type> count=<count> <data>", indented; no line end.
    void Dump(int indent) const override;

    std::uint16_t GetType() const override { return m_Type; }
    std::uint32_t GetCount() const override { return m_Count; }
    const std::vector<std::uint8_t>& GetBytes() const { return m_Bytes; }

    std::uint8_t GetUByte(bool& error) const override;
    std::uint16_t GetUWord(bool& error) const override;
    std::uint32_t GetULong(bool& error) const override;
    std::int8_t GetSByte(bool& error) const override;
    std::int16_t GetSWord(bool& error) const override;
    std::int32_t GetSLong(bool& error) const override;
    float GetFloat(bool& error) const override;
    double GetDouble(bool& error) const override;
    CURational GetURational(bool& error) const override;
    CSRational GetSRational(bool& error) const override;

    // False for another type, a null destination or fewer than n stored
    // elements (a negative n counts as too many); n = 0 copies nothing and
    // succeeds on the right type.
    bool GetUBytes(std::uint8_t* out, int n) const override;
    bool GetUWords(std::uint16_t* out, int n) const override;
    bool GetULongs(std::uint32_t* out, int n) const override;
    bool GetSBytes(std::int8_t* out, int n) const override;
    bool GetSWords(std::int16_t* out, int n) const override;
    bool GetSLongs(std::int32_t* out, int n) const override;
    bool GetFloats(float* out, int n) const override;
    bool GetDoubles(double* out, int n) const override;

    // ASCII only: every stored byte, a terminating NUL included.
    std::string GetString(bool& error) const override;

    bool SetUByte(std::uint8_t value) override;
    bool SetUWord(std::uint16_t value) override;
    bool SetULong(std::uint32_t value) override;
    bool SetSByte(std::uint8_t value) override;
    bool SetSWord(std::uint16_t value) override;
    bool SetSLong(std::uint32_t value) override;
    bool SetFloat(float value) override;
    bool SetDouble(double value) override;
    bool SetURational(CURational value) override;
    bool SetSRational(CSRational value) override;
    // ASCII: the characters without a terminating NUL; count = their number.
    bool SetString(const std::string& value) override;

private:
    template <class T>
    T GetScalar(std::uint16_t type, bool& error) const;
    template <class T>
    bool GetArray(std::uint16_t type, T* out, int n) const;
    bool Replace(std::uint16_t type, const void* data, std::size_t size, std::uint32_t count);
    template <class T>
    bool SetScalar(std::uint16_t type, const T& value)
    {
        return Replace(type, &value, sizeof value, 1);
    }

    std::uint16_t m_Type = TiffType::kUndefined;
    std::uint32_t m_Count = 0;
    std::vector<std::uint8_t> m_Bytes;
};

} // namespace Nv::OstrelC
