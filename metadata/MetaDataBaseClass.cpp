// Refusing defaults of the value interface.
#include "metadata/MetaDataBaseClass.h"

namespace Nv::OstrelC {

namespace {
// Every refusing scalar getter ends here: it sets the error flag and returns a value-initialised
// T, which is 0 for numbers and default-constructed rationals.
template <class T>
T NoValue(bool& error)
{
    error = true;
    return T{};
}
} // namespace

// Text values keep these defaults, so reading any number from them always reports an error.
std::uint8_t CMetaDataBaseClass::GetUByte(bool& error) const { return NoValue<std::uint8_t>(error); }
std::uint16_t CMetaDataBaseClass::GetUWord(bool& error) const { return NoValue<std::uint16_t>(error); }
std::uint32_t CMetaDataBaseClass::GetULong(bool& error) const { return NoValue<std::uint32_t>(error); }
std::int8_t CMetaDataBaseClass::GetSByte(bool& error) const { return NoValue<std::int8_t>(error); }
std::int16_t CMetaDataBaseClass::GetSWord(bool& error) const { return NoValue<std::int16_t>(error); }
std::int32_t CMetaDataBaseClass::GetSLong(bool& error) const { return NoValue<std::int32_t>(error); }
float CMetaDataBaseClass::GetFloat(bool& error) const { return NoValue<float>(error); }
double CMetaDataBaseClass::GetDouble(bool& error) const { return NoValue<double>(error); }
CURational CMetaDataBaseClass::GetURational(bool& error) const { return NoValue<CURational>(error); }
CSRational CMetaDataBaseClass::GetSRational(bool& error) const { return NoValue<CSRational>(error); }

// These refuse for every n, even 0. CBinaryMetaData differs: with n = 0 it succeeds on the right
// type.
bool CMetaDataBaseClass::GetUBytes(std::uint8_t*, int) const { return false; }
bool CMetaDataBaseClass::GetUWords(std::uint16_t*, int) const { return false; }
bool CMetaDataBaseClass::GetULongs(std::uint32_t*, int) const { return false; }
bool CMetaDataBaseClass::GetSBytes(std::int8_t*, int) const { return false; }
bool CMetaDataBaseClass::GetSWords(std::int16_t*, int) const { return false; }
bool CMetaDataBaseClass::GetSLongs(std::int32_t*, int) const { return false; }
bool CMetaDataBaseClass::GetFloats(float*, int) const { return false; }
bool CMetaDataBaseClass::GetDoubles(double*, int) const { return false; }

// The refusing setters leave the value unchanged. GetString and SetString are pure virtual, so
// each concrete class supplies its own text handling.
bool CMetaDataBaseClass::SetUByte(std::uint8_t) { return false; }
bool CMetaDataBaseClass::SetUWord(std::uint16_t) { return false; }
bool CMetaDataBaseClass::SetULong(std::uint32_t) { return false; }
bool CMetaDataBaseClass::SetSByte(std::uint8_t) { return false; }
bool CMetaDataBaseClass::SetSWord(std::uint16_t) { return false; }
bool CMetaDataBaseClass::SetSLong(std::uint32_t) { return false; }
bool CMetaDataBaseClass::SetFloat(float) { return false; }
bool CMetaDataBaseClass::SetDouble(double) { return false; }
bool CMetaDataBaseClass::SetURational(CURational) { return false; }
bool CMetaDataBaseClass::SetSRational(CSRational) { return false; }

} // namespace Nv::OstrelC
