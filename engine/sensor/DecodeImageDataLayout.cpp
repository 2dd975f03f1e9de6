// Frame geometry checks and the frame bitmap (see DecodeImageDataLayout.h).
#include "engine/sensor/DecodeImageDataLayout.h"

#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/RawImageRep.h"

#include <algorithm>
#include <cstdio>

namespace Nv::IC {

// The result is built in a local and copied to `layout` only once every check passes, so on
// failure the caller's layout is left as it was.
bool MakeFrameLayout(const CRawImageRep& rep, FrameLayout& layout) {
    FrameLayout l;
    l.width = rep.GetFrameWidth();
    l.height = rep.GetFrameHeight();
    l.activeLeft = rep.GetActiveOffsetLeft();
    l.activeTop = rep.GetActiveOffsetTop();
    l.activeWidth = rep.GetActiveWidth();
    l.activeHeight = rep.GetActiveHeight();
    // Two bytes per sample, rounded up to a multiple of 32; for example, width 1001 gives 2002
    // bytes, which becomes 2016.
    const uint64_t bytesPerRow = (2ull * l.width + 31) / 32 * 32;
    // This counts the kExtraRows zeroed rows below the frame and is computed in 64 bits, so the
    // UINT32_MAX check sees the true size rather than a wrapped one.
    const uint64_t zeroedBytes = bytesPerRow * (uint64_t(l.height) + DecodeImageData::kExtraRows);
    if (l.width == 0 || l.height == 0 || zeroedBytes > UINT32_MAX) {
        std::printf("Frame decoder: frame size %u x %u cannot be decoded.\n", l.width, l.height);
        return false;
    }
    // The sums are taken in 64 bits so that a huge offset plus a width cannot wrap around to a
    // small value and pass the check.
    if (uint64_t(l.activeLeft) + l.activeWidth > l.width || uint64_t(l.activeTop) + l.activeHeight > l.height) {
        std::printf("Frame decoder: the active area (%u, %u, %u x %u) does not lie inside the %u x %u frame.\n",
                    l.activeLeft, l.activeTop, l.activeWidth, l.activeHeight, l.width, l.height);
        return false;
    }
    l.bytesPerRow = uint32_t(bytesPerRow);
    l.frameBytes = bytesPerRow * l.height;
    l.zeroedBytes = zeroedBytes;
    layout = l;
    return true;
}

NvBitmapImageRep MakeFrameBitmap(const FrameLayout& l, unsigned char* data) {
    return NvBitmapImageRep(data, l.width, l.height, l.activeTop, l.activeLeft, l.activeWidth, l.activeHeight, 0, 0,
                            l.activeWidth, l.activeHeight, 16, 1, false, false, 0, 0);
}

// Negative widths and heights count as 0. For example, left -10 and width 50 in a 30-wide frame
// give x0 = 0 and x1 = min(40, 30) = 30, so the clipped width is 30.
SRegion ClipRegion(const SRegion& r, uint32_t width, uint32_t height) {
    const int64_t x0 = std::max<int64_t>(r.left, 0);
    const int64_t y0 = std::max<int64_t>(r.top, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(r.left) + std::max(r.width, 0), width);
    const int64_t y1 = std::min<int64_t>(int64_t(r.top) + std::max(r.height, 0), height);
    if (x1 <= x0 || y1 <= y0) return SRegion{0, 0, 0, 0};
    return SRegion{int32_t(y0), int32_t(x0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

// Input 0, 2, 3, 5, 9 with height 8 keeps 0, 2 and 5. Row 3 shares row 3 with pair 2, and row 9
// lies outside. A pair starting at row height - 1 is still kept.
std::vector<uint32_t> UsableLines(const std::vector<uint32_t>& lines, uint32_t height) {
    std::vector<uint32_t> usable;
    usable.reserve(lines.size());
    for (uint32_t row : lines) {
        if (row >= height) continue;
        // The previous pair plus 2 is computed in 64 bits so a pair at UINT32_MAX cannot wrap
        // around.
        if (!usable.empty() && row < uint64_t(usable.back()) + 2) continue;
        usable.push_back(row);
    }
    return usable;
}

}  // namespace Nv::IC
