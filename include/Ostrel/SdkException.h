#pragma once
// SdkException: how every failure of the public interface reaches the client.
//
// It carries the library's error number and its message (what()); file and
// line name where the failure was raised, and the library itself always
// leaves them "" and -1. The class is exported with its type information so
// that a client catches it (or std::runtime_error) across the library
// boundary.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "Ostrel/ErrorCode.h"
#include "Ostrel/Export.h"

namespace Nv::Ostrel {

class OSTREL_EXPORT SdkException : public std::runtime_error {
public:
    SdkException(ErrorCode code, std::string message, std::string file, int line);
    SdkException(const SdkException& other);
    SdkException(SdkException&& other) noexcept;
    SdkException& operator=(const SdkException& other);
    SdkException& operator=(SdkException&& other) noexcept;
    ~SdkException() override;

    ErrorCode GetErrorCode() const noexcept { return m_Code; }
    const std::string& GetFile() const noexcept { return m_File; }
    int GetLine() const noexcept { return m_Line; }

private:
    ErrorCode m_Code;
    std::string m_File;
    int32_t m_Line;
};

} // namespace Nv::Ostrel
