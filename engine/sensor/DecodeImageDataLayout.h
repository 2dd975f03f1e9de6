#pragma once
// Geometry of the frame bitmaps the decoder lays into its arena, computed in
// 64-bit arithmetic from the sensor representation and checked before
// anything is written.
#include "engine/foundation/BitmapImageRep.h"
#include "engine/foundation/Region.h"

#include <cstdint>
#include <vector>

namespace Nv::IC {

class CRawImageRep;

struct FrameLayout {
    uint32_t width = 0;         // sensor frame width
    uint32_t height = 0;        // sensor frame height
    uint32_t activeLeft = 0;
    uint32_t activeTop = 0;
    uint32_t activeWidth = 0;
    uint32_t activeHeight = 0;
    uint32_t bytesPerRow = 0;   // 2 x width rounded up to 32
    uint64_t frameBytes = 0;    // bytes per row x height
    uint64_t zeroedBytes = 0;   // bytes per row x (height + the zeroed rows below)
};

// False (with a notice) when the frame is empty, its bitmap would not be
// addressable with 32-bit sizes, or the active area leaves the frame.
bool MakeFrameLayout(const CRawImageRep& rep, FrameLayout& layout);

// The frame bitmap over `data`: frame offsets 0 (sensor row r is bitmap row
// r), the active area, a maximum crop of {0, 0, active width, active height},
// 16-bit samples, one per pixel.
NvBitmapImageRep MakeFrameBitmap(const FrameLayout& layout, unsigned char* data);

// The part of `region` that lies inside a width x height frame; an empty
// region (width or height 0) when nothing does.
SRegion ClipRegion(const SRegion& region, uint32_t width, uint32_t height);

// Line-cache item size of one line pair: 4 x width rounded up to 64.
inline uint64_t LinePairBytes(uint32_t width) { return (4ull * width + 63) / 64 * 64; }

// The wanted line pairs that can be decoded into a frame of `height` rows:
// rows below the height, ascending, no two pairs sharing a row (entries out
// of order or overlapping the pair before are dropped).
std::vector<uint32_t> UsableLines(const std::vector<uint32_t>& lines, uint32_t height);

}  // namespace Nv::IC
