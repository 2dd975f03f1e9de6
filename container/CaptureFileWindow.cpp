// Window reading of the container reader: a window of row pairs (or the
// lossless-JPEG tiles of a DNG) split over the worker pool, each job on its
// own clone of the source, every decoded line passed through the per-line
// hook; see CaptureFile.h.
#include "container/CaptureFile.h"

#include "container/LosslessJpeg.h"
#include "container/SimpleCompress.h"
#include "container/StaticCalibration.h"
#include "runtime/ByteStream.h"
#include "runtime/DataAccessor.h"
#include "runtime/Logger.h"
#include "runtime/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

// Scratch buffers are sized from the frame width up to this bound; a line
// that needs a larger one is left unread.
constexpr uint64_t kMaxScratchBytes = 64u << 20;

bool IndexBuffer(const unsigned* index) { return reinterpret_cast<uintptr_t>(index) > 1; }

uint32_t LoadEntry(unsigned* index, unsigned line) {
    return std::atomic_ref<unsigned>(index[line]).load(std::memory_order_relaxed);
}

void MarkRead(unsigned* index, unsigned line) {
    std::atomic_ref<unsigned>(index[line]).fetch_or(CaptureFile::kLineReadMark, std::memory_order_relaxed);
}

bool Position(DataAccessor& source, uint64_t position, uint64_t bytes) {
    if (!RangeInside(position, bytes, source.GetSize()) || position > static_cast<uint64_t>(INT32_MAX)) return false;
    return source.SetOffset(static_cast<int32_t>(position));
}

// The pool's workers (1 without a pool).
unsigned Workers(ThreadPool* pool) {
    const unsigned n = pool ? pool->GetNumberOfThreads() : 1;
    return n == 0 ? 1 : n;
}

// The hook to call: none for the base class, whose Run does nothing.
StaticCalibration* EffectiveHook(StaticCalibration* hook) {
    return hook && typeid(*hook) != typeid(StaticCalibration) ? hook : nullptr;
}

// Lines between the first rows of two pairs: 2 for |step| <= 1 (every pair).
uint64_t WindowStride(int step) {
    return step >= -1 && step <= 1 ? 2 : static_cast<uint64_t>(std::abs(static_cast<int64_t>(step)));
}

// The output row of frame line c, or null when the line has none (past the
// frame, or before the output's first row).
unsigned short* WindowRow(const CaptureFile::sWindowInfo& w, uint64_t c) {
    if (c >= w.frameHeight) return nullptr;
    uint64_t row;
    if (w.step >= 0) {
        if (c < w.outputRowBase) return nullptr;
        row = c - w.outputRowBase;
    } else {
        // Compact output: the pairs one after another.
        const uint64_t start = uint64_t{w.activeTop} + w.windowFirstLine;
        if (c < start) return nullptr;
        const uint64_t rel = c - start;
        const uint64_t stride = WindowStride(w.step);
        row = 2 * (rel / stride) + rel % stride;
    }
    return w.output + row * w.frameWidth;
}

// What became of one line of a window.
enum class LineResult {
    kDecoded,   // decoded (or copied) into its output row
    kMissing,   // cannot be located or decoded: its row is zeroed
    kReadFailed // the source failed a positioning or read: the job ends
};

// Reads the lines of one job; false on a failed positioning or read. A line
// that cannot be located (beyond the frame, already read, outside the stored
// data or of an impossible length) or whose codes run past its stored bytes
// has its output row zeroed and is counted in `missingLines`; the job goes on.
class LineJob {
public:
    LineJob(DataAccessor& source, CaptureFile::sWindowInfo& w) : m_Source(source), m_W(w) {}

    bool Run() {
        const bool compressed = CaptureFile::CompressMode(m_W.imageFormat) != 0;
        const bool buffer = IndexBuffer(m_W.lineIndex) && !m_W.tileTableReady;
        if (compressed && !buffer) return false;
        // Another job may be marking line 0 read at this moment: an atomic load.
        m_UseIndex = buffer && m_W.indexEntries != 0 && LoadEntry(m_W.lineIndex, 0) != CaptureFile::kNoLineIndex;
        if (compressed && !m_UseIndex) return false;
        if ((m_W.containerKind == kContainerTiff || m_W.containerKind == kContainerDNG) && !m_W.greyOrCFA)
            return false;
        if (!m_W.output || m_W.frameWidth == 0) return false;

        m_Compressed = compressed;
        m_Mode = static_cast<LineCodec::Mode>(CaptureFile::CompressMode(m_W.imageFormat));
        m_Codec.SetSrc(nullptr, static_cast<int>(m_W.frameWidth), 0);
        m_Stride = WindowStride(m_W.step);
        if (m_UseIndex && m_W.ordering == kLineOrderUndecided)
            CaptureFile::CompressedLineLength(0, m_W.ordering, m_W.lineIndex, m_W.indexEntries, m_W.splitPos,
                                              m_W.imageDataSize, m_W.secondFrame);

        const uint64_t first = uint64_t{m_W.activeTop} + m_W.firstLine;
        if (m_Stride > 2) {
            for (uint64_t k = 0; k < m_W.passes; ++k)
                if (!ReadLine(first + k * m_Stride) || !ReadLine(first + k * m_Stride + 1)) return false;
            return true;
        }
        // Every pair: a split-ordered frame's bottom half is read from its
        // last line towards the split, in the order the lines are stored.
        const uint64_t end = first + 2 * uint64_t{m_W.passes};
        const uint64_t v = m_W.ordering == kLineOrderSplit ? m_W.splitPos : 0;
        if (v == 0) return ReadRange(first, end);
        const uint64_t topEnd = std::min(end, v);
        const uint64_t bottomBegin = std::max(first, v), bottomEnd = std::min(end, 2 * v);
        if (!ReadRange(first, topEnd)) return false;
        for (uint64_t c = bottomEnd; c > bottomBegin; --c)
            if (!ReadLine(c - 1)) return false;
        return ReadRange(std::max(first, 2 * v), end);
    }

private:
    bool ReadRange(uint64_t begin, uint64_t end) {
        for (uint64_t c = begin; c < end; ++c)
            if (!ReadLine(c)) return false;
        return true;
    }

    bool ReadLine(uint64_t c) {
        // A line past the frame has no row to write: it is missing.
        unsigned short* dst = WindowRow(m_W, c);
        if (!dst) {
            ++m_W.missingLines;
            return true;
        }
        const unsigned line = static_cast<unsigned>(c);
        // Decoded by an earlier pass of this window (its read mark is set).
        if (m_W.decoded && m_W.decoded[line]) return true;
        const LineResult result = m_Compressed ? ReadCompressed(line, dst) : ReadPlain(line, dst);
        switch (result) {
        case LineResult::kDecoded:
            if (m_W.decoded) m_W.decoded[line] = 1;
            if (m_W.hook) m_W.hook->Run(dst, line);
            return true;
        case LineResult::kMissing:
            std::memset(dst, 0, 2 * uint64_t{m_W.frameWidth});
            ++m_W.missingLines;
            return true;
        case LineResult::kReadFailed: break;
        }
        return false;
    }

    LineResult ReadCompressed(unsigned c, unsigned short* dst) {
        if (c >= m_W.indexEntries) return LineResult::kMissing;
        const uint32_t entry = LoadEntry(m_W.lineIndex, c);
        if (entry & CaptureFile::kLineReadMark) return LineResult::kMissing;
        const uint64_t length = CaptureFile::CompressedLineLength(c, m_W.ordering, m_W.lineIndex, m_W.indexEntries,
                                                                  m_W.splitPos, m_W.imageDataSize, m_W.secondFrame);
        if (length == 0 || length > 4 * uint64_t{m_W.frameWidth}) return LineResult::kMissing;
        const uint64_t padded = (length + 3) & ~uint64_t{3};
        const bool swap = m_W.bigEndian != 0;
        if (swap && padded > m_W.scratchBytes) return LineResult::kMissing;

        // Stored bytes that a truncated source does not hold: missing.
        const uint64_t position = uint64_t{m_W.dataStart} + (entry & CaptureFile::kLineOffsetMask);
        if (!RangeInside(position, length, m_Source.GetSize())) return LineResult::kMissing;
        if (!Position(m_Source, position, length)) return LineResult::kReadFailed;
        const auto* bytes = static_cast<const unsigned char*>(m_Source.GetZeroCopy(static_cast<uint32_t>(length)));
        uint64_t decodeBytes = length;
        if (swap) {
            // A borrowed line belongs to the client: it is swapped in this
            // job's scratch, with the partial last word padded with zeros.
            if (bytes) std::memcpy(m_W.scratch, bytes, length);
            else if (!m_Source.Read(m_W.scratch, static_cast<uint32_t>(length))) return LineResult::kReadFailed;
            std::memset(m_W.scratch + length, 0, padded - length);
            for (uint64_t i = 0; i < padded; i += 4) {
                uint32_t word;
                std::memcpy(&word, m_W.scratch + i, 4);
                word = __builtin_bswap32(word);
                std::memcpy(m_W.scratch + i, &word, 4);
            }
            bytes = m_W.scratch;
            decodeBytes = padded;
        } else if (!bytes) {
            if (length > m_W.scratchBytes) return LineResult::kMissing;
            if (!m_Source.Read(m_W.scratch, static_cast<uint32_t>(length))) return LineResult::kReadFailed;
            bytes = m_W.scratch;
        }
        // Codes that run past the line's stored bytes: the line is cut short
        // or corrupt, and is not taken as decoded.
        if (!m_Codec.DecodeLine(bytes, static_cast<size_t>(decodeBytes), dst, m_Mode)) return LineResult::kMissing;
        MarkRead(m_W.lineIndex, c);
        return LineResult::kDecoded;
    }

    LineResult ReadPlain(unsigned c, unsigned short* dst) {
        const uint64_t length = 2 * uint64_t{m_W.frameWidth};
        uint64_t position = uint64_t{m_W.dataStart} + length * c;
        if (m_UseIndex) {
            if (c >= m_W.indexEntries) return LineResult::kMissing;
            const uint32_t entry = LoadEntry(m_W.lineIndex, c);
            if (entry & CaptureFile::kLineReadMark) return LineResult::kMissing;
            position = uint64_t{m_W.dataStart} + (entry & CaptureFile::kLineOffsetMask);
        }
        if (!RangeInside(position, length, m_Source.GetSize())) return LineResult::kMissing;
        if (!Position(m_Source, position, length) || !m_Source.Read(dst, static_cast<uint32_t>(length)))
            return LineResult::kReadFailed;
        if (m_UseIndex) MarkRead(m_W.lineIndex, c);
        const bool big = m_W.bigEndian != 0;
        switch (m_W.imageFormat) {
        case 1: CaptureFormat::DescrampleAndByteSwap(dst, m_W.frameWidth, m_W.timeStamp, big); break;
        case 2: CaptureFormat::DescrampleAltAndByteSwap(dst, m_W.frameWidth, m_W.timeStamp, big); break;
        default:
            if (big) CaptureFormat::ByteSwapImageData(dst, m_W.frameWidth, true);
            break;
        }
        return LineResult::kDecoded;
    }

    DataAccessor& m_Source;
    CaptureFile::sWindowInfo& m_W;
    cSimpleCompress m_Codec;
    LineCodec::Mode m_Mode = LineCodec::kModeXRQL14;
    uint64_t m_Stride = 2;
    bool m_Compressed = false;
    bool m_UseIndex = false;
};

// Zeroes the part of the frame that tile i covers.
void ZeroTile(const CaptureFile::sWindowInfo& w, uint64_t i) {
    const uint64_t width = w.frameWidth, height = w.frameHeight;
    const uint64_t across = (width + w.tileWidth - 1) / w.tileWidth;
    const uint64_t row = w.tileLength * (i / across), column = w.tileWidth * (i % across);
    if (row >= height || column >= width) return;
    const uint64_t writeLength = std::min<uint64_t>(w.tileWidth, width - column);
    const uint64_t rows = std::min<uint64_t>(w.tileLength, height - row);
    for (uint64_t r = 0; r < rows; ++r) std::memset(w.output + (row + r) * width + column, 0, 2 * writeLength);
}

// Decodes the tiles of one job; false when a tile could not be read or
// decoded (its part of the frame is zeroed, the other tiles go on) or the
// source failed a positioning or read (the job ends there).
bool DecodeTiles(DataAccessor& source, CaptureFile::sWindowInfo& w) {
    if (w.tileWidth == 0 || w.tileLength == 0 || !IndexBuffer(w.lineIndex) || !w.tileTableReady) return false;
    if (w.jobTiles == 0) return true;
    if (!w.output || w.frameWidth == 0) return false;
    const uint64_t width = w.frameWidth, height = w.frameHeight;
    const uint64_t across = (width + w.tileWidth - 1) / w.tileWidth;
    const uint64_t end = std::min<uint64_t>(uint64_t{w.firstTile} + w.jobTiles, w.tileCount);
    bool ok = true;
    std::vector<unsigned char> large;  // tiles larger than the scratch buffer
    auto failTile = [&](uint64_t i) {
        ZeroTile(w, i);
        ok = false;
    };

    for (uint64_t i = w.firstTile; i < end; ++i) {
        const uint64_t row = w.tileLength * (i / across), column = w.tileWidth * (i % across);
        if (row >= height || column >= width) {
            if (w.decoded) w.decoded[i] = 1;  // nothing of it lies in the frame
            continue;
        }
        const uint32_t offset = w.lineIndex[i];
        const uint32_t bytes = w.lineIndex[w.tileCount + i];
        if (bytes == 0 || bytes > static_cast<uint32_t>(INT_MAX) || !RangeInside(offset, bytes, source.GetSize())) {
            failTile(i);
            continue;
        }
        if (!Position(source, offset, bytes)) return false;
        const auto* data = static_cast<const unsigned char*>(source.GetZeroCopy(bytes));
        if (!data) {
            unsigned char* target = w.scratch;
            if (bytes > w.scratchBytes) {
                large.resize(bytes);
                target = large.data();
            }
            if (!source.Read(target, bytes)) return false;
            data = target;
        }
        lj92 handle = nullptr;
        int tileWidth = 0, tileHeight = 0, bitDepth = 0;
        if (lj92_open(&handle, data, static_cast<int>(bytes), &tileWidth, &tileHeight, &bitDepth) != LJ92_ERROR_NONE) {
            failTile(i);
            continue;
        }
        const uint64_t writeLength = std::min<uint64_t>(w.tileWidth, width - column);
        const uint64_t rows = std::min<uint64_t>(w.tileLength, height - row);
        // A tile smaller than its place in the frame would land its rows
        // on one another: it counts as corrupt.
        const bool decoded =
            static_cast<uint64_t>(tileWidth) >= writeLength && static_cast<uint64_t>(tileHeight) >= rows &&
            lj92_decode(handle, w.output + row * width + column, static_cast<int>(writeLength),
                        static_cast<int>(width - writeLength), static_cast<int>(rows), nullptr, 0) == LJ92_ERROR_NONE;
        lj92_close(handle);
        if (!decoded) failTile(i);
        else if (w.decoded) w.decoded[i] = 1;
    }
    if (w.hook) {
        const uint64_t firstRow = w.tileLength * (w.firstTile / across);
        const uint64_t endRow = std::min(height, w.tileLength * ((end + across - 1) / across));
        for (uint64_t r = firstRow; r < endRow; ++r) w.hook->Run(w.output + r * width, static_cast<unsigned>(r));
    }
    return ok;
}

// A pool job: its own clone of the source, and no exception leaves it.
void RunJob(DataAccessor* source, CaptureFile::sWindowInfo* info) {
    std::unique_ptr<DataAccessor> clone;
    try {
        clone.reset(source->Clone());
    } catch (...) {
        clone.reset();
    }
    if (!clone) {
        std::printf("Could not clone accessor\n");
        return;
    }
    Nv::Weftlib::LogDebug("Start decoder thread for lines [%d-%d]", static_cast<int>(info->firstLine),
                          static_cast<int>(info->firstLine + info->lineCount));
    if (info->losslessDNG) CaptureFile::ReadCompressedDNG_Static(clone.get(), info);
    else CaptureFile::ReadWindow_Static(clone.get(), info);
    Nv::Weftlib::LogDebug("Decoder thread is done.");
}

}  // namespace

void CaptureFile::ReadWindow_Static(DataAccessor* source, sWindowInfo* const& info) {
    if (!info) return;
    info->done = false;
    if (!source) return;
    try {
        info->done = LineJob(*source, *info).Run();
    } catch (...) {
        // A file source throws on a short read: the job fails, the process goes on.
        info->done = false;
    }
}

void CaptureFile::ReadCompressedDNG_Static(DataAccessor* source, sWindowInfo* const& info) {
    if (!info) return;
    info->done = false;
    if (!source) return;
    try {
        info->done = DecodeTiles(*source, *info);
    } catch (...) {
        info->done = false;
    }
}

void CaptureFile::PrepareThreadBuffers() {
    // Room for the longest line a job may read (4 bytes per sample) and the
    // padding of its last word.
    const uint64_t need = std::min(kMaxScratchBytes, std::max<uint64_t>(kThreadBufferSize, 4 * uint64_t{m_FrameWidth} + 8));
    const unsigned workers = Workers(m_ThreadPool);
    if (m_ThreadBuffers.size() < workers) m_ThreadBuffers.resize(workers);
    for (auto& buffer : m_ThreadBuffers)
        if (buffer.size() < need) buffer.resize(need);
}

void CaptureFile::FillWindowInfo(sWindowInfo& info, unsigned* out, int step) const {
    info.output = reinterpret_cast<unsigned short*>(out);
    info.step = step;
    info.frameWidth = m_FrameWidth;
    info.activeLeft = m_ActiveLeft;
    info.splitPos = m_VerticalSplitPos;
    info.imageFormat = m_ImageFormat;
    info.lineIndex = m_LineIndex;
    info.imageDataSize = m_ImageDataSize;
    info.containerKind = m_ContainerKind;
    info.bigEndian = m_BigEndian;
    info.timeStamp = m_TimeStamp;
    info.tileCount = m_TileCount;
    info.tileWidth = m_TileWidth;
    info.tileLength = m_TileLength;
    if (m_ContainerKind == kContainerTiff) info.greyOrCFA = m_TiffFile->IsGrayscaleImage();
    else if (m_ContainerKind == kContainerDNG) info.greyOrCFA = m_TiffFile->IsCFAImage();
    info.losslessDNG = m_ContainerKind == kContainerDNG && m_ImageFormat == kImageFormatLosslessJpeg;
    info.secondFrame = HasSecondFrame();
    info.ordering = m_LineOrdering;
    info.hook = EffectiveHook(m_StaticCalibration);
    info.tileTableReady = m_TileTableReady;
    const uint64_t entries = uint64_t{m_FrameHeight} * (info.secondFrame ? 2 : 1);
    info.indexEntries = entries <= kLineIndexEntries ? static_cast<unsigned>(entries) : 0;
}

bool CaptureFile::RunTiles(unsigned* out) {
    if (!out || !m_TileTableReady || m_TileWidth == 0 || m_TileLength == 0 || m_TileCount == 0) return false;
    const unsigned workers = Workers(m_ThreadPool);
    PrepareThreadBuffers();
    const uint64_t across = (uint64_t{m_FrameWidth} + m_TileWidth - 1) / m_TileWidth;
    uint64_t perJob = (uint64_t{m_TileCount} + workers - 1) / workers;
    // Whole rows of tiles per job, so that each job's rows can be handed to
    // the hook once its tiles are done.
    if (across > 1) perJob = (perJob + across - 1) / across * across;

    std::vector<uint8_t> decoded(m_TileCount, 0);
    std::vector<sWindowInfo> jobs(workers);
    for (unsigned i = 0; i < workers; ++i) {
        sWindowInfo& w = jobs[i];
        FillWindowInfo(w, out, 1);
        w.frameHeight = m_FrameHeight;
        w.scratch = m_ThreadBuffers[i].data();
        w.scratchBytes = m_ThreadBuffers[i].size();
        w.decoded = decoded.data();
        const uint64_t first = perJob * i;
        if (first >= m_TileCount) {
            w.done = true;
            continue;
        }
        w.firstTile = static_cast<unsigned>(first);
        w.jobTiles = static_cast<unsigned>(std::min<uint64_t>(perJob, m_TileCount - first));
        w.firstLine = static_cast<unsigned>(std::min<uint64_t>(m_TileLength * (first / across), UINT32_MAX));
        w.lineCount = static_cast<unsigned>(std::min<uint64_t>(m_TileLength * ((w.jobTiles + across - 1) / across), UINT32_MAX));
        if (m_ThreadPool) m_ThreadPool->Setup([source = m_Accessor, info = &w] { RunJob(source, info); });
        else RunJob(m_Accessor, &w);
    }
    if (m_ThreadPool) m_ThreadPool->SynchRun();
    // The tile size implies how many tiles cover the frame; tiles the table
    // does not name leave their part of the frame undecoded.
    const uint64_t down = (uint64_t{m_FrameHeight} + m_TileLength - 1) / m_TileLength;
    const uint64_t implied = across * down;
    if (m_TileCount >= implied && std::all_of(jobs.begin(), jobs.end(), [](const sWindowInfo& w) { return w.done; }))
        return true;
    // A failed frame keeps no tile it could not decode, none that a job
    // ending early never reached, and none the table does not name.
    for (uint64_t i = 0; i < m_TileCount; ++i)
        if (!decoded[i]) ZeroTile(jobs[0], i);
    for (uint64_t i = m_TileCount; i < implied; ++i) ZeroTile(jobs[0], i);
    return false;
}

bool CaptureFile::RunWindow(unsigned* out, unsigned lines, int step, unsigned firstLine, unsigned activeTop,
                            unsigned lineBound, unsigned rowBase) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    if (!m_Accessor || !out) return false;
    if (m_ContainerKind == kContainerDNG && (m_TileCount != 0 || m_ImageFormat == kImageFormatLosslessJpeg)) {
        // Tiles are decoded whole; a tiled frame is never read as lines.
        if (m_ImageFormat != kImageFormatLosslessJpeg) return false;
        return RunTiles(out);
    }
    std::vector<uint8_t> decoded(lineBound, 0);
    // Image data the source does not reach: the calling thread's pass fails
    // the same way and clears the window.
    if (!GoToFrameStart()) return RunWindowSingle(out, lines, step, firstLine, activeTop, lineBound, rowBase, decoded);
    const unsigned dataStart = m_Accessor->GetPosition();
    const unsigned workers = Workers(m_ThreadPool);
    const uint64_t stride = WindowStride(step);
    const uint64_t passes = lines >= 2 ? (uint64_t{lines} - 2) / stride + 1 : 0;
    const uint64_t perJob = (passes + workers - 1) / workers;
    PrepareThreadBuffers();

    std::vector<sWindowInfo> jobs(workers);
    for (unsigned i = 0; i < workers; ++i) {
        sWindowInfo& w = jobs[i];
        FillWindowInfo(w, out, step);
        w.activeTop = activeTop;
        w.frameHeight = lineBound;
        w.outputRowBase = rowBase;
        w.windowFirstLine = firstLine;
        w.dataStart = dataStart;
        w.scratch = m_ThreadBuffers[i].data();
        w.scratchBytes = m_ThreadBuffers[i].size();
        w.decoded = decoded.data();
        // Each job reads a contiguous band of passes, the last band clipped.
        const uint64_t begin = perJob * i, end = std::min(passes, begin + perJob);
        if (begin >= end) {
            w.done = true;
            continue;
        }
        const uint64_t jobFirst = uint64_t{firstLine} + begin * stride;
        if (jobFirst > UINT32_MAX) {
            // Lines past what an index can name are never read: the window
            // fails for them.
            w.done = true;
            w.missingLines = static_cast<unsigned>(2 * (end - begin));
            continue;
        }
        w.firstLine = static_cast<unsigned>(jobFirst);
        w.passes = static_cast<unsigned>(end - begin);
        w.lineCount = 2 * w.passes;
        if (m_ThreadPool) m_ThreadPool->Setup([source = m_Accessor, info = &w] { RunJob(source, info); });
        else RunJob(m_Accessor, &w);
    }
    if (m_ThreadPool) m_ThreadPool->SynchRun();
    if (std::all_of(jobs.begin(), jobs.end(), [](const sWindowInfo& w) { return w.done; })) {
        // Every job read what it could; rows of lines it could not decode
        // are zero already.
        return std::all_of(jobs.begin(), jobs.end(), [](const sWindowInfo& w) { return w.missingLines == 0; });
    }
    // A job met a failing read: the calling thread reads again every line
    // not decoded yet.
    return RunWindowSingle(out, lines, step, firstLine, activeTop, lineBound, rowBase, decoded);
}

bool CaptureFile::RunWindowSingle(unsigned* out, unsigned lines, int step, unsigned firstLine, unsigned activeTop,
                                  unsigned lineBound, unsigned rowBase, std::vector<uint8_t>& decoded) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    if (!m_Accessor || !out) return false;
    if (m_ContainerKind == kContainerDNG && (m_TileCount != 0 || m_ImageFormat == kImageFormatLosslessJpeg))
        return false;
    if (decoded.size() < lineBound) decoded.resize(lineBound, 0);
    const uint64_t stride = WindowStride(step);
    sWindowInfo w;
    FillWindowInfo(w, out, step);
    w.activeTop = activeTop;
    w.frameHeight = lineBound;
    w.outputRowBase = rowBase;
    w.windowFirstLine = firstLine;
    w.firstLine = firstLine;
    w.passes = lines >= 2 ? static_cast<unsigned>((uint64_t{lines} - 2) / stride + 1) : 0;
    w.lineCount = 2 * w.passes;
    w.decoded = decoded.data();
    bool ok = GoToFrameStart();
    if (ok) {
        PrepareThreadBuffers();
        w.dataStart = m_Accessor->GetPosition();
        w.scratch = m_ThreadBuffers[0].data();
        w.scratchBytes = m_ThreadBuffers[0].size();
        ReadWindow_Static(m_Accessor, &w);
        m_LineOrdering = w.ordering;
        ok = w.done && w.missingLines == 0;
    }
    if (!ok) {
        // No row of a failed window keeps what the caller's buffer held.
        for (uint64_t k = 0; k < w.passes; ++k)
            for (uint64_t j = 0; j < 2; ++j) {
                const uint64_t c = uint64_t{activeTop} + firstLine + k * stride + j;
                unsigned short* row = WindowRow(w, c);
                if (row && !decoded[c]) std::memset(row, 0, 2 * uint64_t{w.frameWidth});
            }
    }
    return ok;
}

bool CaptureFile::ReadWindow(unsigned* out, unsigned lines, int step, unsigned firstLine) {
    return RunWindow(out, lines, step, firstLine, m_ActiveTop, m_FrameHeight, 0);
}

bool CaptureFile::ReadWindow_SingleThread(unsigned* out, unsigned lines, int step, unsigned firstLine) {
    std::vector<uint8_t> decoded(m_FrameHeight, 0);
    return RunWindowSingle(out, lines, step, firstLine, m_ActiveTop, m_FrameHeight, 0, decoded);
}

bool CaptureFile::ReadFrame(unsigned* out) {
    // The first frame only: a second frame's lines follow it and are read
    // by ReadSecondFrame.
    return RunWindow(out, m_FrameHeight, 1, 0, 0, m_FrameHeight, 0);
}

bool CaptureFile::ReadSecondFrame(unsigned* out) {
    if (!HasSecondFrame()) return false;
    const uint64_t bound = 2 * uint64_t{m_FrameHeight};
    if (bound > UINT32_MAX) return false;
    return RunWindow(out, m_FrameHeight, 1, m_FrameHeight, 0, static_cast<unsigned>(bound), m_FrameHeight);
}
