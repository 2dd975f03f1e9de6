// The pyramid of the current capture for clarity and the recoveries, and
// the raw histogram of the decoded frame.
//
// The pyramid is built once per capture from a proxy of the whole active
// area (at most half size) and kept in the pyramid cache while its size
// fits the processing scale; the raw histogram counts the Bayer view the
// chain will read, black subtracted.
#include "engine/core/PreviewGenerator.h"
#include "engine/sensor/HistogramTool.h"
#include "engine/sensor/RawImageRep.h"

#include <algorithm>
#include <cmath>

namespace Nv::IC {

namespace {

constexpr uint64_t kPyramidScratch = uint64_t(128) << 20;

}  // namespace

CPyramidCacheItem* CPreviewGenerator::FetchingCache(CImageBuffer* bayer, Settings* settings, ThreadPool& pool,
                                                    bool* abort, unsigned char* arena, unsigned long arenaSize) {
    if (settings == nullptr || !NeedPyramidCache(settings) || !mRawImageRep) return nullptr;
    const uint32_t id = mSourceIds[0];
    mPyramidCache.Add(id);
    CPyramidCacheItem* item = mPyramidCache.Get(id);
    if (item == nullptr) return nullptr;

    const int32_t activeWidth = int32_t(mRawImageRep->GetActiveWidth());
    const int32_t activeHeight = int32_t(mRawImageRep->GetActiveHeight());
    const bool fullSize = settings->mScale > 0.5f;
    const float m = std::min(settings->mScale, 0.5f);
    const int32_t u = int32_t(std::ceil(float(activeWidth) * m));
    const int32_t expected = fullSize ? u : (u + 1) / 2;
    const CImageBuffer* level0 = item->GetLevel(0);
    if (level0 != nullptr && level0->GetInnerWidth() == expected) {
        settings->mBuildPyramid = false;
        return item;
    }

    // A proxy-only run of the whole active area in this road's own settings.
    Settings own;
    SetSettingsFromSrc(own);
    own.mScale = m;
    own.mGeometry.mRotation = 0.0f;
    own.mSourceRegion = SRegion{0, 0, activeWidth, activeHeight};
    own.mCacheBuildingRun = true;
    std::copy(settings->mWhiteBalance, settings->mWhiteBalance + 3, own.mWhiteBalance);

    if (bayer == nullptr || bayer->GetDataPtr() == nullptr || arena == nullptr) return nullptr;
    CImageBuffer active;
    unsigned char* topLeft = bayer->GetDataPtr() + int64_t(mRawImageRep->GetActiveOffsetTop()) * bayer->GetStride() +
                             int64_t(mRawImageRep->GetActiveOffsetLeft()) * 2;
    active.SetReference(activeWidth, activeHeight, ePixelFormat_Bayer16, bayer->GetStride(), topLeft, false);

    CImageBuffer proxy;
    SRegion region{};
    bool finished = false;
    ProcessBuffer(&active, &proxy, nullptr, nullptr, &own, pool, abort, nullptr, arena, arenaSize, region, &finished);
    if (!finished || proxy.GetDataPtr() == nullptr) {
        mPyramidCache.Remove(id);
        return nullptr;
    }
    // The build's temporary images go behind the proxy, inside the arena.
    unsigned char* temporary = proxy.GetDataPtr() + proxy.GetTotalByteSize();
    const unsigned char* arenaEnd = arena + arenaSize;
    const uint64_t room = temporary < arenaEnd ? uint64_t(arenaEnd - temporary) : 0;
    CPyramidCacheItem* built = mPyramidCache.Build(id, &proxy, fullSize, temporary, std::min(room, kPyramidScratch));
    settings->mBuildPyramid = false;
    return built;
}

bool CPreviewGenerator::ComputeRawHistogram(CImageBuffer* bayer, Settings* settings, ThreadPool& pool,
                                            bool* /*abort*/) {
    if (settings == nullptr) return true;
    const auto found = settings->mHistograms.find(HistogramStageRaw);
    if (found == settings->mHistograms.end() || !found->second) return true;
    found->second->Initialize(ICEHistogramTypeBayer);
    return HistogramTool::ComputeHistogram(bayer, found->second, pool, settings->mBlackLevel);
}

}  // namespace Nv::IC
