/*
 * Serves a byte source from a file through C stdio streams, keeping the base position and size in
 * step with the stream. The path constructor opens the file, measures its length once and rewinds;
 * Read, Write and SetOffset then move the shared position. Read and SetOffset report trouble by
 * throwing, while Write answers false.
 */
#include "runtime/FileAccessor.h"

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace {

[[noreturn]] void ThrowOpenFailure(const std::string& path, int error) {
    throw std::system_error(EIO, std::system_category(),
                            "Failed to open file (" + path + "), errno: " + std::to_string(error));
}

}  // namespace

FileAccessor::FileAccessor(std::string path, bool writable) : m_Path(std::move(path)), m_Writable(writable) {
    m_Position = 0;
    m_Size = 0;
    // Opening with "wb" truncates an existing file, so a writable accessor always starts with size
    // 0.
    m_File = std::fopen(m_Path.c_str(), m_Writable ? "wb" : "rb");
    if (!m_File) ThrowOpenFailure(m_Path, errno);

    // Measure the size in 64-bit arithmetic: a file of 4 GiB or more cannot
    // be described by the 32-bit size and is refused like an unopenable file
    // (otherwise its size would be its length modulo 2^32).
    off_t end = -1;
    if (fseeko(m_File, 0, SEEK_END) == 0) end = ftello(m_File);
    // errno is saved here because the fclose below may change it.
    const int error = errno;
    // A destructor does not run when a constructor throws, so the stream is closed here; a 5 GiB
    // file is refused with EFBIG.
    if (end < 0 || static_cast<uint64_t>(end) > UINT32_MAX) {
        std::fclose(m_File);
        m_File = nullptr;
        ThrowOpenFailure(m_Path, end < 0 ? error : EFBIG);
    }
    m_Size = static_cast<uint32_t>(end);
    // Rewinding puts the stream back at 0 to match m_Position.
    std::rewind(m_File);
}

FileAccessor::FileAccessor(std::wstring path, bool writable)
    : m_WidePath(std::make_unique<std::wstring>(std::move(path))), m_Writable(writable) {
    m_Position = 0;
    m_Size = 0;
    throw std::system_error(EOPNOTSUPP, std::system_category(),
                            "wchar_t fopen() call is a Windows-only extension to C");
}

FileAccessor::~FileAccessor() {
    if (m_File) std::fclose(m_File);
}

bool FileAccessor::Read(void* buffer, uint32_t n) {
    if (!m_File) throw std::runtime_error("Read: mFile is null!");
    if (m_Writable) throw std::runtime_error("Read: FileAccessor, file is writable!");
    // A zero-length read skips fread and succeeds without touching buffer.
    const size_t got = n ? std::fread(buffer, 1, n, m_File) : 0;
    if (got < n)
        throw std::runtime_error("Read: FileAccessor could not read: " + std::to_string(n) +
                                 " bytes, got: " + std::to_string(got));
    m_Position += n;
    return true;
}

bool FileAccessor::Write(void* buffer, uint32_t n) {
    if (!m_File || !m_Writable) return false;
    const size_t put = n ? std::fwrite(buffer, 1, n, m_File) : 0;
    if (put < n) return false;
    m_Position += n;
    return true;
}

bool FileAccessor::SetOffset(int32_t offset) {
    if (!m_File) throw std::runtime_error("SetOffset: FileAcessor fseek returned non-zero: 0");
    const int result = offset >= 0 ? std::fseek(m_File, offset, SEEK_SET) : std::fseek(m_File, offset, SEEK_END);
    if (result != 0)
        throw std::runtime_error("SetOffset: FileAcessor fseek returned non-zero: " + std::to_string(result));
    // Negative offsets rely on unsigned wrap: size 1000 and offset -10 give 1000 + 0xFFFFFFF6,
    // which wraps to 990.
    m_Position = offset >= 0 ? static_cast<uint32_t>(offset) : m_Size + static_cast<uint32_t>(offset);
    return true;
}

void* FileAccessor::GetZeroCopy(uint32_t) { return nullptr; }

DataAccessor* FileAccessor::Clone() {
    if (m_WidePath) return new FileAccessor(*m_WidePath, m_Writable);
    return new FileAccessor(m_Path, m_Writable);
}
