#pragma once
// The stored sensor data of one capture as the engine's frame decoder takes
// it: the reader's combined black-clamp table, and the whole stored block
// with one line offset per row of each frame.
//
// The decoder takes the stored bytes as they lie, so everything the reader's
// own road does per line is done here once, at load: plain samples that are
// scrambled (coding values 1 and 2, keyed by the capture's time stamp) are
// descrambled, plain samples of a big-endian file are swapped per sample, and
// the compressed lines of a big-endian file are swapped per 32-bit word of
// each line, every line moved to a word-aligned offset with its last word
// padded with zeros. The coding mode handed on is the reader's compress mode
// of the stored-data coding value (plain 0, or the codec's mode).
//
// Without a line index (entry 0 = 0x0bad0bad, or a container kind that has
// none) plain rows lie back to back: row r at r x 2 x width, a second frame
// right after the first.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sensor/CompressedLines.h"

class CaptureFile;

namespace Nv::OstrelC {

// Storage whose resize leaves new elements uninitialised: the stored block
// (175 MB on a large capture) is overwritten by the read right away, so a
// zero fill first would only write every page twice. A value given to
// resize is still written.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The whole stored block as 32-bit words.
using StoredWords = std::vector<uint32_t, UninitialisedAllocator<uint32_t>>;

// Reads the reader's combined clamp table into table (whole 16-bit words);
// false when the reader refuses. No clamp data is a success with layout 0.
bool ReadCombinedClampTable(CaptureFile& file, std::vector<int16_t>& table, unsigned& layout);

enum class StoredLinesResult {
    Ok,
    Unsupported,  // lossless-JPEG or tiled DNG frames: not stored as lines
    Unreadable,   // no data, no usable index, or the reader refused the block
};

// Reads the whole stored block of both frames into storage (replaced) and
// fills lines from it; lines.m_Data points into storage. Nothing is read for
// an unsupported coding.
StoredLinesResult LoadStoredLines(CaptureFile& file, StoredWords& storage, Nv::IC::CompressedLines& lines);

}  // namespace Nv::OstrelC
