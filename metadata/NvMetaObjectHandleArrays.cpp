// The value handle's array getters (GetCount() elements of the getter's own
// type) and its array setters, which values do not support.
#include "Ostrel/NvMetaObject.h"

#include <climits>

#include "metadata/BinaryMetaData.h"
#include "metadata/MetaDataBaseClass.h"

namespace Nv::OstrelC {

namespace {

// A failed read hands back GetCount() zeros. But the count is data read from
// a file and need not match the bytes stored beside it: a count that the bytes
// do not back gets no vector beyond this many elements, so that a malformed
// field cannot make a read allocate gigabytes merely to report its failure.
constexpr std::uint32_t kMaxUnbackedElements = 1u << 16;

bool StoresElements(const CMetaDataBaseClass& value, std::uint32_t count, std::size_t elementSize)
{
    const auto* binary = dynamic_cast<const CBinaryMetaData*>(&value);
    return binary && binary->GetBytes().size() / elementSize >= count;
}

template <class T>
std::vector<T> Array(const std::shared_ptr<CMetaDataBaseClass>& value, bool& error,
                     bool (CMetaDataBaseClass::*get)(T*, int) const)
{
    error = true;
    if (!value)
        return {};
    const std::uint32_t count = value->GetCount();
    if (count > kMaxUnbackedElements && !StoresElements(*value, count, sizeof(T)))
        return {};
    std::vector<T> out(count);
    // A count beyond int cannot be read (the getter takes it as too many).
    const int n = count > static_cast<std::uint32_t>(INT_MAX) ? -1 : static_cast<int>(count);
    // An empty vector has no storage; the getter still decides by the type.
    T none{};
    error = !((*value).*get)(out.empty() ? &none : out.data(), n);
    return out;
}

} // namespace

std::vector<std::uint8_t> NvMetaObject::GetUBytes(bool& error) const
{
    return Array(m_Value, error, &CMetaDataBaseClass::GetUBytes);
}

std::vector<std::uint16_t> NvMetaObject::GetUWords(bool& error) const
{
    return Array(m_Value, error, &CMetaDataBaseClass::GetUWords);
}

std::vector<std::uint32_t> NvMetaObject::GetULongs(bool& error) const
{
    return Array(m_Value, error, &CMetaDataBaseClass::GetULongs);
}

std::vector<std::int8_t> NvMetaObject::GetSBytes(bool& error) const
{
    return Array(m_Value, error, &CMetaDataBaseClass::GetSBytes);
}

std::vector<std::int16_t> NvMetaObject::GetSWords(bool& error) const
{
    return Array(m_Value, error, &CMetaDataBaseClass::GetSWords);
}

std::vector<std::int32_t> NvMetaObject::GetSLongs(bool& error) const
{
    return Array(m_Value, error, &CMetaDataBaseClass::GetSLongs);
}

std::vector<float> NvMetaObject::GetFloats(bool& error) const
{
    return Array(m_Value, error, &CMetaDataBaseClass::GetFloats);
}

std::vector<double> NvMetaObject::GetDoubles(bool& error) const
{
    return Array(m_Value, error, &CMetaDataBaseClass::GetDoubles);
}

// Values keep one element per set; there is no array form to store into.
bool NvMetaObject::SetUBytes(const std::uint8_t*, unsigned) { return false; }
bool NvMetaObject::SetUWords(const std::uint16_t*, unsigned) { return false; }
bool NvMetaObject::SetULongs(const std::uint32_t*, unsigned) { return false; }
bool NvMetaObject::SetSBytes(const std::int8_t*, unsigned) { return false; }
bool NvMetaObject::SetSWords(const std::int16_t*, unsigned) { return false; }
bool NvMetaObject::SetSLongs(const std::int32_t*, unsigned) { return false; }
bool NvMetaObject::SetFloats(const float*, unsigned) { return false; }
bool NvMetaObject::SetDoubles(const double*, unsigned) { return false; }

} // namespace Nv::OstrelC
