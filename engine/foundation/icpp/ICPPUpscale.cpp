// In-place nearest-neighbour enlargement (see ICPPResample.h).
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/foundation/icpp/ICPPResample.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Nv::IC::ICPP {

void Upscale_8u_C4R(CImageBuffer* image, float factor) {
    // Below 1 the source would not fit in the top-left part, and the
    // bottom-up order no longer protects unread pixels.
    if (!(factor >= 1.0f)) return;
    const int32_t w = image->GetInnerWidth(), h = image->GetInnerHeight();
    const int32_t bytes = image->GetPixelByteSize();
    const int64_t stride = image->GetStride();
    uint8_t* base = image->GetInnerTopLeft();
    const float inv = 1.0f / factor;
    // Rows from the bottom and columns from the right: every source pixel
    // (sx <= m, sy <= n) is read before its place is written.
    int32_t previous = h + 1;
    for (int32_t n = h - 1; n >= 0; --n) {
        const int32_t sy = int32_t(std::floor((float(n) + 0.5f) * inv));
        uint8_t* row = base + int64_t(n) * stride;
        if (sy >= previous && n + 1 < h) {
            std::memcpy(row, row + stride, size_t(w) * size_t(bytes));
        } else {
            const uint8_t* from = base + int64_t(sy) * stride;
            for (int32_t m = w - 1; m >= 0; --m) {
                const int32_t sx = int32_t(std::floor((float(m) + 0.5f) * inv));
                std::memmove(row + int64_t(m) * bytes, from + int64_t(sx) * bytes, size_t(bytes));
            }
        }
        previous = sy;
    }
}

}  // namespace Nv::IC::ICPP
