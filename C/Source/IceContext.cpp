// Building and dropping the processing context: arenas, engine front object,
// line cache, styles and lens profiles.
#include "C/Source/IceContext.h"

#include "C/Source/IceContextMemory.h"

#include <cstdio>

#include "engine/core/LensProfileData.h"
#include "engine/core/LensProfileJson.h"
#include "engine/core/PreviewGenerator.h"
#include "engine/foundation/LineCache.h"

namespace Nv::OstrelC {

std::string IceContext::kSensorProfilesFolder = "./SensorProfiles/";

IceContext::IceContext(unsigned threadCount, uint64_t arenaBytes) : m_ThreadCount(threadCount)
{
    m_ProfileNames = {"SensorID25_NorvalePhotoRGB", "SensorID27_NorvalePhotoRGB", "SensorID28_NorvalePhotoRGB",
                      "SensorID29_NorvalePhotoRGB", "SensorID30_NorvalePhotoRGB", "SensorID31_NorvalePhotoRGB",
                      "SensorID34_NorvalePhotoRGB"};

    std::printf("Set Size Of Ice Processing Memory: %llu\n", static_cast<unsigned long long>(arenaBytes));
    // A setting the machine cannot back fails here, not in the middle of a run.
    CheckBackable(arenaBytes + m_LineCacheSize);
    // Left uninitialised and unwritten: the engine writes before it reads,
    // and a page is backed only when a run first writes it.
    m_Arena.reset(new unsigned char[arenaBytes]);
    m_ArenaSize = arenaBytes;
    AdviseHugePages(m_Arena.get(), m_ArenaSize);

    std::printf("IceCacheSize: %llu\n", static_cast<unsigned long long>(m_ArenaSize));
    m_LineCacheArena.reset(new unsigned char[m_LineCacheSize]);
    m_LineCacheArenaSize = m_LineCacheSize;
    AdviseHugePages(m_LineCacheArena.get(), m_LineCacheArenaSize);

    m_PreviewGenerator = std::make_unique<Nv::IC::CPreviewGenerator>(m_Arena.get(), arenaBytes);
    m_LineCache = std::make_unique<Nv::IC::CLineCache>(m_LineCacheArena.get(), m_LineCacheArenaSize);
    m_PreviewGenerator->SetLineCache(m_LineCache.get());

    m_StyleIds = m_PreviewGenerator->GetStyleIDs();
    m_StyleNames = m_PreviewGenerator->GetStyleNames();

    LoadSensorProfiles();
    LoadLensProfileDatabase();
}

IceContext::~IceContext()
{
    // The front object refers to the line cache and both live on the arenas:
    // take them down before the memory goes.
    m_PreviewGenerator.reset();
    m_LineCache.reset();
}

void IceContext::LoadLensProfileDatabase()
{
    Nv::IC::CPreviewGenerator* generator = m_PreviewGenerator.get();
    LoadLensProfiles(gLensProfiles, [generator](const Nv::IC::CLensProfile& profile) {
        generator->AddLensProfile(profile);
    });
}

}  // namespace Nv::OstrelC
