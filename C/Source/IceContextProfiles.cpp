// Reading the sensor colour-profile files of the profiles folder into one
// buffer and handing each file's bytes to the engine.
//
// Two passes: the first measures the files to size the buffer once (the
// engine keeps pointers into it, so it must never move), the second reads
// them. A file that changed size between the passes must not write past the
// buffer: a file that no longer fits what is left of it is skipped.
//
// Each file starts at a multiple of 4 bytes: the engine reads the tables in
// place as 16- and 32-bit words and refuses a misaligned table, so a file of
// odd size must not shift the ones behind it. Well-formed files are whole
// words long and therefore still lie back to back.
#include <cstdio>
#include <memory>

#include "C/Source/IceContext.h"
#include "engine/core/PreviewGenerator.h"

namespace Nv::OstrelC {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens path for binary reading, positioned at its end; size receives the
// position (the file's size). Null when it does not open or cannot be measured.
FilePtr OpenAtEnd(const std::string& path, uint64_t& size)
{
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return nullptr;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return nullptr;
    const long position = std::ftell(file.get());
    if (position < 0) return nullptr;
    size = static_cast<uint64_t>(position);
    return file;
}

uint64_t Aligned(uint64_t size)
{
    return (size + 3) & ~uint64_t(3);
}

}  // namespace

void IceContext::LoadSensorProfiles()
{
    if (m_ProfileNames.empty()) {
        std::printf("TotalSize: %llu\n", 0ULL);
        return;
    }

    uint64_t total = 0;
    for (const std::string& name : m_ProfileNames) {
        const std::string path = kSensorProfilesFolder + name + ".tab";
        std::printf("Look for profile: %s\n", path.c_str());
        uint64_t size = 0;
        if (OpenAtEnd(path, size)) total += Aligned(size);
    }
    std::printf("TotalSize: %llu\n", static_cast<unsigned long long>(total));
    if (total == 0) return;

    m_ProfileData.resize(total);
    uint64_t position = 0;
    for (const std::string& name : m_ProfileNames) {
        const std::string path = kSensorProfilesFolder + name + ".tab";
        uint64_t size = 0;
        FilePtr file = OpenAtEnd(path, size);
        if (!file) continue;
        std::printf("SizeOf %s  Size: %llu\n", path.c_str(), static_cast<unsigned long long>(size));
        if (Aligned(size) > total - position) continue;
        unsigned char* at = m_ProfileData.data() + position;
        if (std::fseek(file.get(), 0, SEEK_SET) == 0 && std::fread(at, 1, size, file.get()) == size)
            m_PreviewGenerator->AddSensorProfile(at, size);
        position += Aligned(size);
    }
}

}  // namespace Nv::OstrelC
