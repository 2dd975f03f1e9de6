#pragma once
// Handle over one metadata value of an image's metadata tree, as handed out by
// NvMetaDataBase::GetMetaObject and CreateMetaObject.
//
// - Never throws. Typed getters report through error (true = no value) and
//   return 0, an empty text or an empty vector; setters return false when the
//   value refuses them (wrong type, read-only or disabled).
// - An empty handle (the path named nothing) answers every getter with error
//   true, every setter with false, and reports itself read-only and disabled,
//   neither writable nor modifiable.
// - The handle shares ownership of the value: it stays safe to use after the
//   value was replaced in its list or its database was destroyed (edits then
//   no longer reach any database). Copies refer to the same value.
// - A value made by CreateMetaObject starts UNDEFINED with count 0 (or as an
//   empty text in an XMP namespace) and takes its type at the first typed set;
//   after that only setters of that type succeed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Ostrel/Export.h"
#include "Ostrel/MetaRational.h"

namespace Nv::OstrelC {

class CMetaDataBaseClass;

class OSTREL_EXPORT NvMetaObject {
public:
    // An empty handle.
    NvMetaObject() noexcept;
    // A handle over the value (empty when value is null).
    explicit NvMetaObject(std::shared_ptr<CMetaDataBaseClass> value) noexcept;

    bool IsValid() const;
    // TIFF field type (2 for a text); 0 without a value.
    std::uint16_t GetType() const;
    // Element count of the field; 0 without a value.
    std::uint32_t GetCount() const;

    // The first element, when the stored type is exactly the getter's own.
    std::uint8_t GetUByte(bool& error) const;
    std::uint16_t GetUWord(bool& error) const;
    std::uint32_t GetULong(bool& error) const;
    std::int8_t GetSByte(bool& error) const;
    std::int16_t GetSWord(bool& error) const;
    std::int32_t GetSLong(bool& error) const;
    float GetFloat(bool& error) const;
    double GetDouble(bool& error) const;
    CURational GetURational(bool& error) const;
    CSRational GetSRational(bool& error) const;

    // The text as stored (an ASCII field's bytes, NUL characters included).
    std::string GetRawString(bool& error) const;
    // As GetRawString, with every NUL character removed.
    std::string GetString(bool& error) const;

    // GetCount() elements. When the read fails the vector holds GetCount()
    // zeros, except for a count that the value's stored bytes do not back and
    // that exceeds 65536 elements: then it is empty.
    std::vector<std::uint8_t> GetUBytes(bool& error) const;
    std::vector<std::uint16_t> GetUWords(bool& error) const;
    std::vector<std::uint32_t> GetULongs(bool& error) const;
    std::vector<std::int8_t> GetSBytes(bool& error) const;
    std::vector<std::int16_t> GetSWords(bool& error) const;
    std::vector<std::int32_t> GetSLongs(bool& error) const;
    std::vector<float> GetFloats(bool& error) const;
    std::vector<double> GetDoubles(bool& error) const;

    // One element of the setter's type; the signed setters take the
    // element's bit pattern.
    bool SetUByte(std::uint8_t value);
    bool SetUWord(std::uint16_t value);
    bool SetULong(std::uint32_t value);
    bool SetSByte(std::uint8_t value);
    bool SetSWord(std::uint16_t value);
    bool SetSLong(std::uint32_t value);
    bool SetFloat(float value);
    bool SetDouble(double value);
    bool SetURational(CURational value);
    bool SetSRational(CSRational value);
    bool SetString(std::string value);

    // Values hold one element per set; arrays cannot be stored through the
    // handle: these always return false and change nothing.
    bool SetUBytes(const std::uint8_t* values, unsigned count);
    bool SetUWords(const std::uint16_t* values, unsigned count);
    bool SetULongs(const std::uint32_t* values, unsigned count);
    bool SetSBytes(const std::int8_t* values, unsigned count);
    bool SetSWords(const std::int16_t* values, unsigned count);
    bool SetSLongs(const std::int32_t* values, unsigned count);
    bool SetFloats(const float* values, unsigned count);
    bool SetDoubles(const double* values, unsigned count);

    // Read-only is fixed when the value is made; writable decides whether
    // exports write the value; disabled refuses every setter like read-only.
    bool IsReadOnly() const;
    bool IsWritable() const;
    void SetWritable(bool writable);
    bool IsDisabled() const;
    void SetDisabled(bool disabled);
    // Neither read-only nor disabled.
    bool IsModifiable() const;

private:
    std::shared_ptr<CMetaDataBaseClass> m_Value;
};

} // namespace Nv::OstrelC
