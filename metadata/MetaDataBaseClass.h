#pragma once
// The value interface of the metadata model: typed getters and setters that
// never throw.
//
// - Scalar getters report through error (true = no value) and return 0.
// - Array getters and setters return false when they refuse.
// - The defaults here refuse everything and describe the value as one ASCII
//   element; CBinaryMetaData overrides them, text values keep them.
#include <cstdint>
#include <memory>
#include <string>

#include "metadata/MetaDataTypes.h"
#include "metadata/MetaObject.h"

namespace Nv::OstrelC {

class CMetaDataBaseClass : public CMetaObject {
public:
    explicit CMetaDataBaseClass(bool readOnly = false) : CMetaObject(readOnly) {}

    // A fresh, empty value of the same class (no bytes or text; read-only
    // false, writable, not disabled): the prototype mechanism of the database.
    virtual std::unique_ptr<CMetaDataBaseClass> build() const = 0;

    virtual std::uint16_t GetType() const { return TiffType::kAscii; }
    virtual std::uint32_t GetCount() const { return 1; }

    virtual std::uint8_t GetUByte(bool& error) const;
    virtual std::uint16_t GetUWord(bool& error) const;
    virtual std::uint32_t GetULong(bool& error) const;
    virtual std::int8_t GetSByte(bool& error) const;
    virtual std::int16_t GetSWord(bool& error) const;
    virtual std::int32_t GetSLong(bool& error) const;
    virtual float GetFloat(bool& error) const;
    virtual double GetDouble(bool& error) const;
    virtual CURational GetURational(bool& error) const;
    virtual CSRational GetSRational(bool& error) const;

    // Copy the first n elements into out.
    virtual bool GetUBytes(std::uint8_t* out, int n) const;
    virtual bool GetUWords(std::uint16_t* out, int n) const;
    virtual bool GetULongs(std::uint32_t* out, int n) const;
    virtual bool GetSBytes(std::int8_t* out, int n) const;
    virtual bool GetSWords(std::int16_t* out, int n) const;
    virtual bool GetSLongs(std::int32_t* out, int n) const;
    virtual bool GetFloats(float* out, int n) const;
    virtual bool GetDoubles(double* out, int n) const;

    virtual std::string GetString(bool& error) const = 0;

    // The signed setters take the element's bit pattern in an unsigned type.
    virtual bool SetUByte(std::uint8_t value);
    virtual bool SetUWord(std::uint16_t value);
    virtual bool SetULong(std::uint32_t value);
    virtual bool SetSByte(std::uint8_t value);
    virtual bool SetSWord(std::uint16_t value);
    virtual bool SetSLong(std::uint32_t value);
    virtual bool SetFloat(float value);
    virtual bool SetDouble(double value);
    virtual bool SetURational(CURational value);
    virtual bool SetSRational(CSRational value);
    virtual bool SetString(const std::string& value) = 0;

    // True when neither read-only nor disabled: setters may change the value.
    bool IsModifiable() const { return !IsReadOnly() && !IsDisabled(); }
};

} // namespace Nv::OstrelC
