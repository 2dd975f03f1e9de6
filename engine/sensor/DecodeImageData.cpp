// Decode: chooses what a decode delivers (main frame, second frame or a
// merge of both), checks that the arena holds everything that choice needs,
// and runs it.
//
// A merge decodes both frames (each with its own calibration; the second
// frame behind the main frame's zeroed rows, so that those stay zero under
// the delivered frame), makes the merge map over the decode region (mode 3 first brings the second frame to
// the main frame's exposure), blends the second frame into the main frame's
// region by the map (see MergeBlend.h) and delivers the main frame.
//
// The exposure ratio must be finite and above 0 (with a finite inverse) for
// any merge; otherwise the main frame is delivered after a notice.
#include "engine/sensor/DecodeImageData.h"

#include "engine/sensor/DecodeImageDataLayout.h"
#include "engine/sensor/DecodeImageDataSteps.h"
#include "engine/sensor/MergeBlend.h"
#include "engine/sensor/MergeSupport.h"
#include "runtime/ThreadPool.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace Nv::IC {

namespace {

enum class Delivery { Main, Second, Merge };

MergeFunction MergeFor(int32_t mode) {
    switch (mode) {
    case 4: return DecodeImageData::CombineHDR;
    case 5: return DecodeImageData::CombineHDR2;
    case 6: return DecodeImageData::CombineHDR3;
    default: return DecodeImageData::CombineMinNoise;
    }
}

bool UsesMinNoise(int32_t mode) { return mode < 4 || mode > 6; }

// A 16-bit view of the region inside a frame bitmap; the region is the
// view's whole rectangle and its inner region.
CImageBuffer RegionView(const NvBitmapImageRep& frame, const SRegion& region) {
    CImageBuffer view;
    unsigned char* origin = frame.GetBitmapData() + uint64_t(region.top) * frame.GetBytesPerRow() +
                            uint64_t(region.left) * 2;
    view.SetReference(region.width, region.height, ePixelFormat_Bayer16, int32_t(frame.GetBytesPerRow()), origin,
                      false);
    view.SetTotalByteSize(int64_t(frame.GetBitmapByteSize()));
    return view;
}

}  // namespace

NvBitmapImageRep DecodeImageData::Decode(DecodeSettings* settings, std::shared_ptr<CRawImageRep> rep,
                                         CompressedLines& lines, ThreadPool& pool,
                                         std::shared_ptr<CFastStaticCalibration> calibration, unsigned char* arena,
                                         unsigned long arenaSize, LineTable& wanted, CLineCache* cache,
                                         unsigned int* frameIds) {
    m_Arena = arena;
    m_ArenaSize = arenaSize;
    m_NeededBytes = 0;
    const NvBitmapImageRep failed;
    FrameLayout layout;
    if (settings == nullptr || arena == nullptr || !rep || !MakeFrameLayout(*rep, layout)) return failed;

    const int32_t mode = settings->m_DualExposureMode;
    const SRegion region = ClipRegion(settings->m_Region, layout.width, layout.height);
    const uint16_t black = uint16_t(settings->m_BlackLevel);
    const bool subtractBlack = settings->m_BlackSubtract != 0 && settings->m_BlackLevel > 0;
    // Without frame ids the cache cannot tell the frames apart.
    if (frameIds == nullptr) cache = nullptr;
    const unsigned int mainId = frameIds ? frameIds[0] : 0, secondId = frameIds ? frameIds[1] : 0;

    Delivery delivery = Delivery::Main;
    if (lines.m_SecondLineOffsets.empty()) {
        if (mode != 0) std::printf("This image does not contain dual exposure. Dual exposure settings ignored!\n");
    } else if (mode == 0) {
        std::printf("This image contains dual exposure. Use dual exposure setting to handle it correctly!\n");
    } else if (mode == 2) {
        delivery = Delivery::Second;
    } else if (mode != 1) {
        if (!merge::IsUsableRatio(settings->m_ExposureRatio))
            std::printf("This image has no usable dual exposure ratio. Dual exposure settings ignored!\n");
        else if (region.width > 0)
            delivery = Delivery::Merge;
    }

    // Everything this decode writes must lie inside the arena.
    const uint32_t threads = std::max(1u, pool.GetNumberOfThreads());
    uint64_t needed = layout.zeroedBytes;
    uint64_t mapBytes = 0;
    if (delivery == Delivery::Merge) {
        mapBytes = uint64_t(CImageBuffer::RequiredSize(region.width, region.height, ePixelFormat_Bayer16, 32));
        const uint64_t share = UsesMinNoise(mode) ? MinNoiseShareBytes() + 256 : 0;
        needed = 2 * layout.zeroedBytes + mapBytes + uint64_t(threads) * share;
    }
    if (arenaSize < needed) {
        m_NeededBytes = needed;
        std::printf("Frame decoder: the arena of %" PRIu64 " bytes cannot hold the %" PRIu64
                    " bytes this decode needs; nothing decoded.\n",
                    uint64_t(arenaSize), needed);
        return failed;
    }
    unsigned char* const arenaEnd = arena + arenaSize;

    auto finish = [&](NvBitmapImageRep& frame) {
        if (subtractBlack) BlackSubtract(&frame, black, &pool, region);
    };

    if (delivery != Delivery::Merge) {
        const bool second = delivery == Delivery::Second;
        NvBitmapImageRep frame =
            GetFrame(rep, second ? lines.m_SecondLineOffsets : lines.m_LineOffsets, lines.m_Data, lines.m_DataSize,
                     lines.m_CodingMode, pool, calibration, arena, arenaEnd, wanted, cache, second ? secondId : mainId);
        if (frame.GetBitmapData() != nullptr) finish(frame);
        return frame;
    }

    NvBitmapImageRep mainFrame = GetFrame(rep, lines.m_LineOffsets, lines.m_Data, lines.m_DataSize,
                                          lines.m_CodingMode, pool, calibration, arena, arenaEnd, wanted, cache, mainId);
    if (mainFrame.GetBitmapData() == nullptr) return failed;
    unsigned char* const secondMemory = arena + layout.zeroedBytes;
    NvBitmapImageRep secondFrame =
        GetFrame(rep, lines.m_SecondLineOffsets, lines.m_Data, lines.m_DataSize, lines.m_CodingMode, pool,
                 calibration, secondMemory, arenaEnd, wanted, cache, secondId);
    if (secondFrame.GetBitmapData() == nullptr) return failed;

    if (mode == 3)
        RescaleSecondFrame(&secondFrame, UsableLines(wanted.mLines, layout.height), region,
                           1.0f / settings->m_ExposureRatio, black, &pool);
    CImageBuffer mainView = RegionView(mainFrame, region);
    CImageBuffer secondView = RegionView(secondFrame, region);
    unsigned char* const scratch = secondMemory + layout.zeroedBytes;
    CImageBuffer map = Combine(&mainView, &secondView, scratch, arenaEnd, settings, &pool, MergeFor(mode));
    if (map.GetDataPtr() != nullptr)
        BlendByMap(&mainView, &secondView, &map, mode, *settings, &pool);
    finish(mainFrame);
    return mainFrame;
}

}  // namespace Nv::IC
