#pragma once
// DecodeImageData: turns the stored sensor lines of one capture into a
// calibrated 16-bit Bayer frame inside a memory arena that the caller owns.
//
// For every wanted line pair the decoder either takes the pair from the line
// cache or decodes it with the engine's line codec; a freshly decoded pair is
// calibrated at once by the line-based calibration. The finished frame then
// goes through the frame-wide static calibration and, when asked, a black
// subtraction. A capture with a second (dual-exposure) frame yields the main
// frame, the second frame, or a merge of both computed tile by tile.
//
// Arena layout of one Decode: [arena, + frame bytes) the delivered frame (the
// second frame in mode 2), followed by the 20 zeroed rows the frame keeps
// below it; in merge modes the second frame (with its zeroed rows) lies
// directly behind the main frame's zeroed rows, then the merge map (the
// region's size, rows aligned to 32 bytes), then one scratch share per pool
// thread up to the arena's end.
//
// Failures: geometry, arena size and settings are checked before anything is
// written. A decode that cannot be done returns a descriptor whose data
// pointer is null; the caller treats that as a failed decode. That is also
// the result when a wanted stored line lies outside the stored data or
// cannot be decoded from it: the frame memory then holds the partial frame,
// and the line cache keeps none of that decode's pairs. Notices go to
// standard output.
//
// Threads: all heavy work runs as batches of jobs on the caller's pool (one
// job per pool thread over contiguous bands); the line cache is used only by
// the calling thread, before and after the decoding batch.
#include "engine/foundation/BitmapImageRep.h"
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/LineCache.h"
#include "engine/foundation/Region.h"
#include "engine/sensor/CompressedLines.h"
#include "engine/sensor/DecodeSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ThreadPool;

namespace Nv::IC {

class CRawImageRep;
class CFastStaticCalibration;

// One decoder job: a contiguous chunk of the line list and everything needed
// to decode and line-calibrate its pairs into the frame bitmap.
struct DecoderInformation_s {
    const uint32_t* m_ChunkBegin = nullptr;
    const uint32_t* m_ChunkEnd = nullptr;
    const std::vector<uint32_t>* m_LineOffsets = nullptr;
    const unsigned char* m_StoredData = nullptr;
    unsigned char* m_FrameData = nullptr;
    // Every offset (and for plain samples the whole row) is checked against it.
    uint32_t m_StoredDataSize = 0;
    uint32_t m_FrameOffsetLeft = 0;
    uint32_t m_FrameOffsetTop = 0;
    uint32_t m_BytesPerRow = 0;
    uint32_t m_CodingMode = 0;
    uint32_t m_FrameHeight = 0;
    uint32_t m_FrameWidth = 0;
    uint32_t m_Reserved[2] = {0, 0};
    CFastStaticCalibration* m_Calibration = nullptr;
    // Line-cache items: for each chunk entry the item that keeps the decoded
    // pair (null: not kept); and a chunk of pairs the cache holds, copied
    // from their items into the frame (rows and items side by side).
    uint8_t* const* m_PairItems = nullptr;
    const uint32_t* m_HeldBegin = nullptr;
    const uint32_t* m_HeldEnd = nullptr;
    const uint8_t* const* m_HeldItems = nullptr;
    // Out: rows left zero because their stored line lies outside the data or
    // cannot be decoded from it.
    uint32_t m_BadLines = 0;
};

// Writes one 16-bit map value into every pixel of the result tile's inner
// region: (main tile, second tile, result tile, scratch begin, scratch end,
// settings).
using MergeFunction = std::function<void(CImageBuffer*, CImageBuffer*, CImageBuffer*, unsigned char*,
                                         const unsigned char*, DecodeSettings*)>;

class DecodeImageData {
public:
    // Zeroed rows every frame bitmap keeps below its last row.
    static constexpr uint32_t kExtraRows = 20;
    // Merge tiles are kMergeTile x kMergeTile pixels.
    static constexpr int32_t kMergeTile = 64;
    // Pixels the noise-weighted merge reads around a tile (its 7 x 7 means).
    static constexpr int32_t kMinNoiseMargin = 3;
    // Line-cache frame ids use 31 bits; this bit tells line-calibrated pairs
    // from raw ones, so that a decode never reuses pairs of the other kind.
    static constexpr uint32_t kCalibratedPairsBit = 0x80000000u;

    DecodeImageData() = default;

    // Decodes the frame (or merge) the settings ask for into the arena.
    NvBitmapImageRep Decode(DecodeSettings* settings, std::shared_ptr<CRawImageRep> rep, CompressedLines& lines,
                            ThreadPool& pool, std::shared_ptr<CFastStaticCalibration> calibration,
                            unsigned char* arena, unsigned long arenaSize, LineTable& wanted, CLineCache* cache,
                            unsigned int* frameIds);

    // Decodes one frame into frameMemory (which must hold the frame bitmap
    // and its zeroed rows before arenaEnd) and returns its descriptor, with
    // the line-based and the frame-wide calibration applied; the failed
    // descriptor (null data) when a wanted line could not be decoded.
    NvBitmapImageRep GetFrame(std::shared_ptr<CRawImageRep> rep, std::vector<unsigned int>& offsets,
                              const unsigned char* data, uint32_t dataSize, uint32_t codingMode, ThreadPool& pool,
                              std::shared_ptr<CFastStaticCalibration> calibration, unsigned char* frameMemory,
                              unsigned char* arenaEnd, LineTable& wanted, CLineCache* cache, unsigned int frameId);

    // Applies the line-based and the frame-wide calibration to a decoded
    // frame held in `buffer` (rows of the frame bitmap's bytes per row).
    // False when the buffer cannot hold the frame (nothing is changed).
    bool Calibrate(CImageBuffer* buffer, std::shared_ptr<CRawImageRep> rep, ThreadPool& pool,
                   std::shared_ptr<CFastStaticCalibration> calibration, LineTable& lines, unsigned char* unused1,
                   unsigned char* unused2);

    // Runs `merge` over the inner regions of the two views, in bands per
    // pool thread and 64 x 64 tiles, into a map laid at the scratch start;
    // each job gets its own share of the rest of the scratch. Returns the
    // map (a view at the scratch start), or an empty buffer when the map
    // does not fit the scratch.
    CImageBuffer Combine(CImageBuffer* main, CImageBuffer* second, unsigned char* scratch,
                         const unsigned char* scratchEnd, DecodeSettings* settings, ThreadPool* pool,
                         MergeFunction merge);

    // The four merges (see MergeHDR.cpp and MergeMinNoise.cpp).
    static void CombineHDR(CImageBuffer* a, CImageBuffer* b, CImageBuffer* out, unsigned char* scratch,
                           const unsigned char* scratchEnd, DecodeSettings* settings);
    static void CombineHDR2(CImageBuffer* a, CImageBuffer* b, CImageBuffer* out, unsigned char* scratch,
                            const unsigned char* scratchEnd, DecodeSettings* settings);
    static void CombineHDR3(CImageBuffer* a, CImageBuffer* b, CImageBuffer* out, unsigned char* scratch,
                            const unsigned char* scratchEnd, DecodeSettings* settings);
    static void CombineMinNoise(CImageBuffer* a, CImageBuffer* b, CImageBuffer* out, unsigned char* scratch,
                                const unsigned char* scratchEnd, DecodeSettings* settings);

    // Calls f with the samples at the same position of a, b and c, for every
    // position of a's inner region grown by margin, rows outer.
    static void AtomicOperator3_U16(CImageBuffer* a, CImageBuffer* b, CImageBuffer* c, int margin,
                                    std::function<void(unsigned short*, unsigned short*, unsigned short*)> f);
    // Same width, height and inner region.
    static bool IsSameDimension(CImageBuffer* a, CImageBuffer* b);

    // Scratch bytes one job of the noise-weighted merge needs for a tile.
    static uint64_t MinNoiseShareBytes();

    unsigned char* GetArena() const { return m_Arena; }
    uint64_t GetArenaSize() const { return m_ArenaSize; }
    // After a Decode refused because the arena cannot hold what it writes:
    // the bytes it needs (more than the arena size); 0 after any other.
    uint64_t GetNeededBytes() const { return m_NeededBytes; }

private:
    unsigned char* m_Arena = nullptr;
    uint64_t m_ArenaSize = 0;
    uint64_t m_NeededBytes = 0;
};

// The decoder job.
void DoDecoding1(DecoderInformation_s* info);

// Subtracts black from every sample of the region (clamping at 0), in bands
// on the pool; the region is clipped to the frame.
void BlackSubtract(NvBitmapImageRep* frame, unsigned short black, ThreadPool* pool, SRegion region);

}  // namespace Nv::IC
