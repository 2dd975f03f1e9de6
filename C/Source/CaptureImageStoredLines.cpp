// Loading a capture's stored sensor data for the engine's frame decoder (see
// CaptureImageStoredLines.h).
#include "C/Source/CaptureImageStoredLines.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "C/Source/IceContextMemory.h"
#include "container/CaptureFile.h"

namespace Nv::OstrelC {

namespace {

// Offsets that lie outside any block: the decoder leaves such rows unread.
constexpr uint32_t kOutside = std::numeric_limits<uint32_t>::max();

bool HasLineIndex(const CaptureFile& file)
{
    const unsigned* index = file.m_LineIndex;
    return reinterpret_cast<uintptr_t>(index) > 1 && !file.m_TileTableReady && index[0] != CaptureFile::kNoLineIndex;
}

// Plain rows as the reader's own road delivers them: descrambled and in the
// machine's byte order. Rows are copied out and back, since an offset need
// not be aligned for 16-bit access.
void PreparePlainRows(const CaptureFile& file, unsigned char* data, uint64_t size,
                      const std::vector<uint32_t>& offsets)
{
    const unsigned format = file.m_ImageFormat;
    const bool big = file.m_BigEndian != 0;
    if (format != 1 && format != 2 && !big) return;
    const uint64_t rowBytes = 2ull * file.m_FrameWidth;
    std::vector<uint16_t> row(file.m_FrameWidth);
    for (const uint32_t offset : offsets) {
        if (offset > size || size - offset < rowBytes) continue;
        std::memcpy(row.data(), data + offset, rowBytes);
        if (format == 1) CaptureFormat::DescrampleAndByteSwap(row.data(), file.m_FrameWidth, file.m_TimeStamp, big);
        else if (format == 2)
            CaptureFormat::DescrampleAltAndByteSwap(row.data(), file.m_FrameWidth, file.m_TimeStamp, big);
        else CaptureFormat::ByteSwapImageData(row.data(), file.m_FrameWidth, true);
        std::memcpy(data + offset, row.data(), rowBytes);
    }
}

// Compressed lines of a big-endian file: the codec reads little-endian
// words, so each line is copied to a word-aligned place, padded to whole
// words with zeros and swapped word by word; its offset moves with it.
bool SwapCompressedLines(CaptureFile& file, StoredWords& storage, uint32_t size,
                         std::vector<uint32_t>& main, std::vector<uint32_t>& second)
{
    const unsigned height = file.m_FrameHeight;
    const unsigned entries = unsigned(main.size() + second.size());
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(storage.data());
    eFileLineOrdering ordering = file.m_LineOrdering;
    StoredWords out;
    out.reserve(storage.size() + entries);
    for (unsigned c = 0; c < entries; ++c) {
        uint32_t& target = c < height ? main[c] : second[c - height];
        const uint32_t offset = target;
        const uint64_t length = CaptureFile::CompressedLineLength(c, ordering, file.m_LineIndex, entries,
                                                                  file.m_VerticalSplitPos, size, !second.empty());
        if (length == 0 || length > 4ull * file.m_FrameWidth || offset > size || size - offset < length) {
            target = kOutside;
            continue;
        }
        const uint64_t start = out.size();
        const uint64_t words = (length + 3) / 4;
        if (4 * (start + words) > std::numeric_limits<uint32_t>::max()) return false;
        out.resize(start + words, 0);
        std::memcpy(out.data() + start, bytes + offset, length);
        for (uint64_t i = start; i < start + words; ++i) out[i] = __builtin_bswap32(out[i]);
        target = uint32_t(4 * start);
    }
    storage = std::move(out);
    return true;
}

}  // namespace

bool ReadCombinedClampTable(CaptureFile& file, std::vector<int16_t>& table, unsigned& layout)
{
    layout = 0;
    table.clear();
    unsigned kind = 0;
    try {
        const unsigned size = file.GetCombinedClampTableSize(kind);
        if (size == 0) return true;
        table.assign((uint64_t(size) + 1) / 2, 0);
        if (!file.GetClampTable(table.data(), size, kind)) {
            table.clear();
            return false;
        }
    } catch (const std::runtime_error&) {
        table.clear();
        return false;
    }
    layout = kind;
    return true;
}

StoredLinesResult LoadStoredLines(CaptureFile& file, StoredWords& storage, Nv::IC::CompressedLines& lines)
{
    // Lossless-JPEG and tiled frames are not stored as lines.
    if (file.m_ContainerKind == kContainerDNG &&
        (file.m_ImageFormat == CaptureFile::kImageFormatLosslessJpeg || file.m_TileCount != 0))
        return StoredLinesResult::Unsupported;

    const uint32_t size = file.m_ImageDataSize;
    const uint64_t width = file.m_FrameWidth, height = file.m_FrameHeight;
    if (size == 0 || width == 0 || height == 0) return StoredLinesResult::Unreadable;
    const unsigned mode = CaptureFile::CompressMode(file.m_ImageFormat);
    const bool second = file.HasSecondFrame();
    const uint64_t frames = second ? 2 : 1;
    const bool indexed = HasLineIndex(file);
    // The codec needs each line's start; an index must cover every row.
    if ((mode != 0 && !indexed) || (indexed && height * frames > CaptureFile::kLineIndexEntries))
        return StoredLinesResult::Unreadable;

    // The size comes from the file: a block the source cannot hold is refused
    // before memory is committed for it.
    if (!file.CompressedDataInside()) return StoredLinesResult::Unreadable;

    // One read straight into storage that is not zero-filled first; only
    // the bytes of the last word beyond the block are cleared, since the
    // codec may read a line's last word whole.
    StoredWords data;
    data.resize((uint64_t(size) + 3) / 4);
    // Huge pages: far fewer first-touch faults while the read fills the block.
    AdviseHugePages(reinterpret_cast<unsigned char*>(data.data()), 4 * data.size());
    data.back() = 0;
    bool ok = false;
    try {
        ok = file.ReadCompressedData(data.data());
    } catch (const std::runtime_error&) {
        ok = false;
    }
    file.m_CompressedData = nullptr;
    if (!ok) return StoredLinesResult::Unreadable;

    std::vector<uint32_t> main(height), other(second ? height : 0);
    for (uint64_t r = 0; r < height; ++r) {
        if (indexed) {
            main[r] = file.m_LineIndex[r] & CaptureFile::kLineOffsetMask;
            if (second) other[r] = file.m_LineIndex[height + r] & CaptureFile::kLineOffsetMask;
        } else {
            const uint64_t rowBytes = 2 * width;
            const uint64_t a = r * rowBytes, b = (height + r) * rowBytes;
            main[r] = a <= kOutside ? uint32_t(a) : kOutside;
            if (second) other[r] = b <= kOutside ? uint32_t(b) : kOutside;
        }
    }

    uint32_t dataSize = size;
    if (mode == 0) {
        auto* bytes = reinterpret_cast<unsigned char*>(data.data());
        PreparePlainRows(file, bytes, size, main);
        PreparePlainRows(file, bytes, size, other);
    } else if (file.m_BigEndian != 0) {
        if (!SwapCompressedLines(file, data, size, main, other)) return StoredLinesResult::Unreadable;
        dataSize = uint32_t(4 * data.size());
    }

    storage = std::move(data);
    lines.m_CodingMode = mode;
    lines.m_LineOffsets = std::move(main);
    lines.m_SecondLineOffsets = std::move(other);
    lines.m_Data = reinterpret_cast<const unsigned char*>(storage.data());
    lines.m_DataSize = dataSize;
    return StoredLinesResult::Ok;
}

}  // namespace Nv::OstrelC
