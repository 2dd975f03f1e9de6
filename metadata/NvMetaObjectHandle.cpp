// The value handle: type and count, typed scalar getters and setters, texts
// and flags. Every operation first checks that the handle holds a value.
#include "Ostrel/NvMetaObject.h"

#include <algorithm>
#include <utility>

#include "metadata/MetaDataBaseClass.h"
#include "metadata/MetaDataTypes.h"

namespace Nv::OstrelC {

namespace {

// Each typed getter of the handle goes through here by member pointer. An empty handle sets error
// and returns a value-initialised T, which is 0 for the integer and floating types.
template <class T>
T Scalar(const std::shared_ptr<CMetaDataBaseClass>& value, bool& error, T (CMetaDataBaseClass::*get)(bool&) const)
{
    if (!value) {
        error = true;
        return T{};
    }
    // Once a value is present, the value's own getter decides error and the result.
    return ((*value).*get)(error);
}

} // namespace

NvMetaObject::NvMetaObject() noexcept = default;

// The handle shares ownership of the value, so it stays usable after the value is replaced in its
// list.
NvMetaObject::NvMetaObject(std::shared_ptr<CMetaDataBaseClass> value) noexcept : m_Value(std::move(value)) {}

// Validity means only that a value is held. A path lookup that misses yields a handle without one.
bool NvMetaObject::IsValid() const { return m_Value != nullptr; }
// 0 is no TIFF 6.0 type code, so a type of 0 tells an empty handle apart from a real type.
std::uint16_t NvMetaObject::GetType() const { return m_Value ? m_Value->GetType() : 0; }
std::uint32_t NvMetaObject::GetCount() const { return m_Value ? m_Value->GetCount() : 0; }

std::uint8_t NvMetaObject::GetUByte(bool& error) const { return Scalar(m_Value, error, &CMetaDataBaseClass::GetUByte); }
std::uint16_t NvMetaObject::GetUWord(bool& error) const { return Scalar(m_Value, error, &CMetaDataBaseClass::GetUWord); }
std::uint32_t NvMetaObject::GetULong(bool& error) const { return Scalar(m_Value, error, &CMetaDataBaseClass::GetULong); }
std::int8_t NvMetaObject::GetSByte(bool& error) const { return Scalar(m_Value, error, &CMetaDataBaseClass::GetSByte); }
std::int16_t NvMetaObject::GetSWord(bool& error) const { return Scalar(m_Value, error, &CMetaDataBaseClass::GetSWord); }
std::int32_t NvMetaObject::GetSLong(bool& error) const { return Scalar(m_Value, error, &CMetaDataBaseClass::GetSLong); }
float NvMetaObject::GetFloat(bool& error) const { return Scalar(m_Value, error, &CMetaDataBaseClass::GetFloat); }
double NvMetaObject::GetDouble(bool& error) const { return Scalar(m_Value, error, &CMetaDataBaseClass::GetDouble); }

CURational NvMetaObject::GetURational(bool& error) const
{
    return Scalar(m_Value, error, &CMetaDataBaseClass::GetURational);
}

CSRational NvMetaObject::GetSRational(bool& error) const
{
    return Scalar(m_Value, error, &CMetaDataBaseClass::GetSRational);
}

std::string NvMetaObject::GetRawString(bool& error) const
{
    // error is set to true first, so an empty handle reports failure; when a value is held, its
    // GetString decides error.
    error = true;
    return m_Value ? m_Value->GetString(error) : std::string();
}

std::string NvMetaObject::GetString(bool& error) const
{
    std::string text = GetRawString(error);
    // Every NUL is removed, trailing or embedded: "Cam\0" becomes "Cam". On error the text is
    // returned untouched.
    if (!error)
        std::erase(text, '\0');
    return text;
}

// Each setter returns false for an empty handle; otherwise it returns whatever the value's setter
// returns.
bool NvMetaObject::SetUByte(std::uint8_t value) { return m_Value && m_Value->SetUByte(value); }
bool NvMetaObject::SetUWord(std::uint16_t value) { return m_Value && m_Value->SetUWord(value); }
bool NvMetaObject::SetULong(std::uint32_t value) { return m_Value && m_Value->SetULong(value); }
bool NvMetaObject::SetSByte(std::uint8_t value) { return m_Value && m_Value->SetSByte(value); }
bool NvMetaObject::SetSWord(std::uint16_t value) { return m_Value && m_Value->SetSWord(value); }
bool NvMetaObject::SetSLong(std::uint32_t value) { return m_Value && m_Value->SetSLong(value); }
bool NvMetaObject::SetFloat(float value) { return m_Value && m_Value->SetFloat(value); }
bool NvMetaObject::SetDouble(double value) { return m_Value && m_Value->SetDouble(value); }
bool NvMetaObject::SetURational(CURational value) { return m_Value && m_Value->SetURational(value); }
bool NvMetaObject::SetSRational(CSRational value) { return m_Value && m_Value->SetSRational(value); }
bool NvMetaObject::SetString(std::string value) { return m_Value && m_Value->SetString(value); }

// An empty handle reads as read-only and disabled, and as neither writable nor modifiable, so
// every check refuses it.
bool NvMetaObject::IsReadOnly() const { return !m_Value || m_Value->IsReadOnly(); }
bool NvMetaObject::IsWritable() const { return m_Value && m_Value->IsWritable(); }
bool NvMetaObject::IsDisabled() const { return !m_Value || m_Value->IsDisabled(); }
bool NvMetaObject::IsModifiable() const { return m_Value && m_Value->IsModifiable(); }

void NvMetaObject::SetWritable(bool writable)
{
    // On an empty handle the flag setters do nothing and report nothing.
    if (m_Value)
        m_Value->SetWritable(writable);
}

void NvMetaObject::SetDisabled(bool disabled)
{
    if (m_Value)
        m_Value->SetDisabled(disabled);
}

} // namespace Nv::OstrelC
