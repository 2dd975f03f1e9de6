#pragma once
// IceContext: the one processing context of the process, shared by every
// raw processing run.
//
// It owns the processing arena (the configured processing memory), the
// 320 MiB line-cache arena, the engine front object carved on the processing
// arena, the decoded-line cache on the line-cache arena, the contents of the
// sensor colour-profile files (the engine keeps pointers into them, so they
// live exactly as long as the context), the style list of the front object
// and the compiled-in lens profiles.
//
// Construction prints its progress lines on stdout and reads every profile
// file of the profiles folder; a missing or unreadable file is skipped. An
// allocation failure leaves the constructor with nothing of the context left.
// Not thread-safe: the SDK object builds and drops it under its mutex, and
// runs use it under the processing lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Nv::IC {
class CPreviewGenerator;
class CLineCache;
}  // namespace Nv::IC

namespace Nv::OstrelC {

class IceContext {
public:
    static constexpr uint32_t kLineCacheSize = 335544320;  // 320 MiB
    // The folder the profile files are read from; ends in a separator.
    static std::string kSensorProfilesFolder;

    // Both arenas are reserved, not written: the kernel backs their pages
    // as the runs first write them, so the process holds what its runs use
    // rather than the whole setting. Throws std::bad_alloc when the arenas
    // together exceed what the machine can back (RAM and swap), before
    // anything is allocated.
    IceContext(unsigned threadCount, uint64_t arenaBytes);
    ~IceContext();
    IceContext(const IceContext&) = delete;
    IceContext& operator=(const IceContext&) = delete;

    // Loads the compiled-in lens profiles into the front object.
    void LoadLensProfileDatabase();

    Nv::IC::CPreviewGenerator* GetPreviewGenerator() const { return m_PreviewGenerator.get(); }
    Nv::IC::CLineCache* GetLineCache() const { return m_LineCache.get(); }
    unsigned GetThreadCount() const { return m_ThreadCount; }
    uint64_t GetArenaSize() const { return m_ArenaSize; }
    const unsigned char* GetArena() const { return m_Arena.get(); }
    uint64_t GetLineCacheArenaSize() const { return m_LineCacheArenaSize; }
    // The profile files' contents, back to back, in profile-name order.
    const std::vector<unsigned char>& GetProfileData() const { return m_ProfileData; }
    const std::vector<uint32_t>& GetStyleIds() const { return m_StyleIds; }
    const std::vector<std::string>& GetStyleNames() const { return m_StyleNames; }
    const std::vector<std::string>& GetProfileNames() const { return m_ProfileNames; }

private:
    void LoadSensorProfiles();

    uint32_t m_LineCacheSize = kLineCacheSize;
    unsigned m_ThreadCount = 0;
    // Declared before the engine objects so that those are destroyed first.
    std::unique_ptr<unsigned char[]> m_Arena;
    uint64_t m_ArenaSize = 0;
    std::unique_ptr<unsigned char[]> m_LineCacheArena;
    uint64_t m_LineCacheArenaSize = 0;
    std::vector<unsigned char> m_ProfileData;
    std::unique_ptr<Nv::IC::CPreviewGenerator> m_PreviewGenerator;
    std::unique_ptr<Nv::IC::CLineCache> m_LineCache;
    std::vector<uint32_t> m_StyleIds;
    std::vector<std::string> m_StyleNames;
    std::vector<std::string> m_ProfileNames;
};

}  // namespace Nv::OstrelC
