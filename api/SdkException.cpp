// SdkException: construction, copying and the out-of-line destructor that
// anchors its type information in the library.
#include "Ostrel/SdkException.h"

#include <utility>

namespace Nv::Ostrel {

SdkException::SdkException(ErrorCode code, std::string message, std::string file, int line)
    : std::runtime_error(message), m_Code(code), m_File(std::move(file)), m_Line(line)
{
}

SdkException::SdkException(const SdkException& other) = default;

// std::runtime_error keeps its message in a reference-counted block, so
// "moving" the base is a copy that cannot throw.
SdkException::SdkException(SdkException&& other) noexcept
    : std::runtime_error(other), m_Code(other.m_Code), m_File(std::move(other.m_File)), m_Line(other.m_Line)
{
}

SdkException& SdkException::operator=(const SdkException& other) = default;

SdkException& SdkException::operator=(SdkException&& other) noexcept
{
    std::runtime_error::operator=(other);
    m_Code = other.m_Code;
    m_File = std::move(other.m_File);
    m_Line = other.m_Line;
    return *this;
}

SdkException::~SdkException() = default;

} // namespace Nv::Ostrel
