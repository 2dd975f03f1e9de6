// Decoding one frame (GetFrame) and calibrating an already decoded frame
// (Calibrate).
//
// GetFrame: the line cache splits the wanted pairs into pairs it holds and
// pairs to decode (Prepare); the frame bitmap is laid over the frame memory;
// every row that no pair writes is zeroed (together with the 20 rows below
// the frame); then one batch on the pool copies the held pairs from their
// cache items into the frame and decodes, line-calibrates and stores in
// their items the pairs to decode. Doing the cache's two copies (what its
// Update does, item for item) inside the jobs spreads them over the workers
// instead of leaving a frame-sized copy to the calling thread. The
// frame-wide calibration follows.
//
// Line-cache keys carry the calibration state (kCalibratedPairsBit on the
// frame id when the pairs are line-calibrated), so raw and calibrated pairs
// of the same lines are never taken for each other.
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/DecodeImageDataLayout.h"
#include "engine/sensor/DecodeImageDataSteps.h"
#include "engine/sensor/RawImageRep.h"
#include "runtime/ThreadPool.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace Nv::IC {

namespace {

// Zeroes every row of [0, rows) that no pair of `decoded` writes, in bands
// on the pool (the decoder jobs write whole rows, padding included).
void ZeroUnwrittenRows(unsigned char* data, uint64_t bytesPerRow, uint32_t rows, uint32_t frameHeight,
                       const std::vector<uint32_t>& decoded, ThreadPool& pool) {
    std::vector<uint8_t> written(rows, 0);
    for (uint32_t r : decoded)
        for (uint32_t row = r; row < uint64_t(r) + 2 && row < frameHeight; ++row) written[row] = 1;
    const uint32_t threads = std::max(1u, pool.GetNumberOfThreads());
    const uint32_t band = (rows + threads - 1) / threads;
    const uint8_t* mask = written.data();
    for (uint32_t i = 0; i < threads; ++i) {
        const uint32_t y0 = i * band;
        if (y0 >= rows) break;
        const uint32_t y1 = std::min(rows, y0 + band);
        pool.Setup([=]() {
            uint32_t y = y0;
            while (y < y1) {
                if (mask[y]) {
                    ++y;
                    continue;
                }
                uint32_t end = y;
                while (end < y1 && !mask[end]) ++end;
                std::memset(data + y * bytesPerRow, 0, (end - y) * bytesPerRow);
                y = end;
            }
        });
    }
    pool.SynchRun();
}

// Splits `lines` into one contiguous chunk of ceil(n / threads) per pool
// thread: [begin, end) of chunk i.
struct Chunk {
    uint64_t begin, end;
};
Chunk ChunkOf(uint64_t i, uint64_t n, uint64_t threads) {
    const uint64_t chunk = (n + threads - 1) / threads;
    return {std::min(n, i * chunk), std::min(n, (i + 1) * chunk)};
}

}  // namespace

NvBitmapImageRep DecodeImageData::GetFrame(std::shared_ptr<CRawImageRep> rep, std::vector<unsigned int>& offsets,
                                           const unsigned char* data, uint32_t dataSize, uint32_t codingMode,
                                           ThreadPool& pool, std::shared_ptr<CFastStaticCalibration> calibration,
                                           unsigned char* frameMemory, unsigned char* arenaEnd, LineTable& wanted,
                                           CLineCache* cache, unsigned int frameId) {
    const NvBitmapImageRep failed;
    FrameLayout layout;
    if (!rep || frameMemory == nullptr || !MakeFrameLayout(*rep, layout)) return failed;
    if (arenaEnd == nullptr || arenaEnd < frameMemory || uint64_t(arenaEnd - frameMemory) < layout.zeroedBytes) {
        std::printf("Frame decoder: the frame needs %" PRIu64 " bytes of memory; nothing decoded.\n",
                    layout.zeroedBytes);
        return failed;
    }

    const LineTable table{UsableLines(wanted.mLines, layout.height), wanted.mSubsampled};
    const bool linePass = LinePassEnabled(calibration.get());
    const uint32_t cacheId = linePass ? (frameId ^ kCalibratedPairsBit) : frameId;
    LineTable held, toDecode;
    if (cache != nullptr)
        cache->Prepare(cacheId, LinePairBytes(layout.width), table, held, toDecode);
    else
        toDecode = table;

    // The pairs' cache items: held pairs are copied from theirs into the
    // frame, decoded pairs into theirs, by the decoder jobs on every worker.
    std::vector<uint32_t> heldRows;
    std::vector<const uint8_t*> heldItems;
    std::vector<uint8_t*> pairItems;
    if (cache != nullptr && cache->GetItemSize() >= 2ull * layout.bytesPerRow) {
        for (uint32_t r : held.mLines) {
            if (const uint8_t* item = cache->Get(CLineCache::Key(cacheId, r))) {
                heldRows.push_back(r);
                heldItems.push_back(item);
            } else {
                toDecode.mLines.push_back(r);
            }
        }
        for (uint32_t r : toDecode.mLines) pairItems.push_back(cache->Get(CLineCache::Key(cacheId, r)));
    } else if (cache != nullptr) {
        toDecode.mLines.insert(toDecode.mLines.end(), held.mLines.begin(), held.mLines.end());
    }

    NvBitmapImageRep frame = MakeFrameBitmap(layout, frameMemory);
    std::vector<uint32_t> written = toDecode.mLines;
    written.insert(written.end(), heldRows.begin(), heldRows.end());
    ZeroUnwrittenRows(frameMemory, layout.bytesPerRow, layout.height + kExtraRows, layout.height, written, pool);
    if (calibration) SetCalibrationFrame(calibration.get(), frame);

    uint64_t badLines = 0;
    const uint64_t n = toDecode.mLines.size(), nHeld = heldRows.size();
    if (n + nHeld > 0) {
        const uint32_t threads = std::max(1u, pool.GetNumberOfThreads());
        std::vector<DecoderInformation_s> jobs(threads);
        for (uint32_t i = 0; i < threads; ++i) {
            DecoderInformation_s& job = jobs[i];
            const Chunk c = ChunkOf(i, n, threads);
            job.m_ChunkBegin = toDecode.mLines.data() + c.begin;
            job.m_ChunkEnd = toDecode.mLines.data() + c.end;
            job.m_LineOffsets = &offsets;
            job.m_StoredData = data;
            job.m_FrameData = frameMemory;
            job.m_StoredDataSize = dataSize;
            job.m_FrameOffsetLeft = frame.GetFrameOffsetLeft();
            job.m_FrameOffsetTop = frame.GetFrameOffsetTop();
            job.m_BytesPerRow = frame.GetBytesPerRow();
            job.m_CodingMode = codingMode;
            job.m_FrameHeight = layout.height;
            job.m_FrameWidth = layout.width;
            job.m_Calibration = calibration.get();
            if (!pairItems.empty()) job.m_PairItems = pairItems.data() + c.begin;
            const Chunk h = ChunkOf(i, nHeld, threads);
            job.m_HeldBegin = heldRows.data() + h.begin;
            job.m_HeldEnd = heldRows.data() + h.end;
            job.m_HeldItems = heldItems.data() + h.begin;
            DecoderInformation_s* record = &job;
            pool.Setup([record]() { DoDecoding1(record); });
        }
        pool.SynchRun();
        for (const DecoderInformation_s& job : jobs) badLines += job.m_BadLines;
    }
    if (badLines > 0) {
        // A frame with rows that hold no stored line is no frame. The cache
        // has taken this decode's pairs under their keys: it forgets them
        // all, so that a later decode does not find the zeroed rows there.
        std::printf("Frame decoder: %" PRIu64 " stored lines cannot be read from the stored data; the decode fails.\n",
                    badLines);
        if (cache != nullptr) cache->Clear();
        return failed;
    }

    RunFrameCalibration(pool, rep.get(), calibration.get(), frame, table.mSubsampled);
    return frame;
}

bool DecodeImageData::Calibrate(CImageBuffer* buffer, std::shared_ptr<CRawImageRep> rep, ThreadPool& pool,
                                std::shared_ptr<CFastStaticCalibration> calibration, LineTable& lines,
                                unsigned char*, unsigned char*) {
    FrameLayout layout;
    if (buffer == nullptr || !rep || buffer->GetDataPtr() == nullptr || !MakeFrameLayout(*rep, layout)) return false;
    // The buffer must hold the frame in the bitmap's row layout.
    if (uint64_t(buffer->GetStride()) != layout.bytesPerRow ||
        uint64_t(buffer->GetTotalByteSize()) < layout.frameBytes) {
        std::printf("Frame decoder: the buffer does not hold a %u x %u frame; not calibrated.\n", layout.width,
                    layout.height);
        return false;
    }
    NvBitmapImageRep frame = MakeFrameBitmap(layout, buffer->GetDataPtr());
    if (!calibration) return true;

    SetCalibrationFrame(calibration.get(), frame);
    const CalibrationWindow window = GetCalibrationWindow(calibration.get());
    const std::vector<uint32_t> usable = UsableLines(lines.mLines, layout.height);
    const uint32_t threads = std::max(1u, pool.GetNumberOfThreads());
    uint16_t* const data = reinterpret_cast<uint16_t*>(buffer->GetDataPtr());
    const uint64_t stride = layout.bytesPerRow / 2;
    const CFastStaticCalibration* const pass = calibration.get();
    const uint32_t* const list = usable.data();
    for (uint32_t i = 0; i < threads; ++i) {
        const Chunk c = ChunkOf(i, usable.size(), threads);
        pool.Setup([=]() {
            for (uint64_t k = c.begin; k < c.end; ++k) CalibratePair(pass, window, data + list[k] * stride, list[k]);
        });
    }
    pool.SynchRun();
    RunFrameCalibration(pool, rep.get(), calibration.get(), frame, lines.mSubsampled);
    return true;
}

}  // namespace Nv::IC
