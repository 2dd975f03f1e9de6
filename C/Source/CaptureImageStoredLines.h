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
#include <vector>

#include "engine/sensor/CompressedLines.h"

class CaptureFile;

namespace Nv::OstrelC {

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
StoredLinesResult LoadStoredLines(CaptureFile& file, std::vector<uint32_t>& storage, Nv::IC::CompressedLines& lines);

}  // namespace Nv::OstrelC
