#pragma once
// A byte source over a file opened by path through the C file streams.
// Read and SetOffset never return false: failures throw
// std::runtime_error. A file of 4 GiB or more is refused like a file that
// cannot be opened (its size would not fit the 32-bit size).
#include "runtime/DataAccessor.h"

#include <cstdio>
#include <memory>
#include <string>

class FileAccessor : public DataAccessor {
public:
    // Opens path with "wb" when writable, else "rb"; measures the size.
    // Throws std::system_error (code 5, system category) with the text
    // "Failed to open file (" + path + "), errno: " + errno.
    FileAccessor(std::string path, bool writable);
    // Always throws std::system_error (code 95): wide paths are a
    // Windows-only extension.
    FileAccessor(std::wstring path, bool writable);
    ~FileAccessor() override;

    bool Read(void* buffer, uint32_t n) override;
    bool Write(void* buffer, uint32_t n) override;
    bool SetOffset(int32_t offset) override;
    void* GetZeroCopy(uint32_t n) override;  // always null
    DataAccessor* Clone() override;          // reopens the same path and mode

    const std::string& GetPath() const { return m_Path; }
    bool IsWritable() const { return m_Writable; }

private:
    std::string m_Path;
    std::unique_ptr<std::wstring> m_WidePath;
    bool m_Writable = false;
    std::FILE* m_File = nullptr;
};
