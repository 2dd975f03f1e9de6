#pragma once
// PrefetchTileToTheRight: asks for the source rows of the next tile while the
// current one is processed. Tiles are visited left to right; the 80 or more
// rows a tile reads (with its padding) are more streams than the hardware
// prefetcher follows, so without this every tile starts with a wait for
// memory. Only addresses inside the image's whole rectangle are touched.
#include "engine/foundation/ImageBuffer.h"
#include "engine/ops/bayer/DemosaicCommon.h"

#include <algorithm>
#include <cstdint>

namespace Nv::IC::Demosaic {

// The region right of inner pixels (x .. x + w - 1, y .. y + h - 1) of `image`
// as the next chunk will read it: kChunkWidth columns starting `apron` past the
// chunk, on the chunk's rows grown by `apron`.
inline void PrefetchTileToTheRight(const CImageBuffer& image, int32_t x, int32_t y, int32_t w, int32_t h,
                                   int32_t apron) {
    const int64_t bpp = image.GetPixelByteSize();
    const int64_t x0 = int64_t(image.GetInnerOffsetLeft()) + x + w + apron;
    const int64_t x1 = std::min<int64_t>(x0 + kChunkWidth, image.GetWidth());
    const int64_t y0 = std::max<int64_t>(0, int64_t(image.GetInnerOffsetTop()) + y - apron);
    const int64_t y1 = std::min<int64_t>(int64_t(image.GetInnerOffsetTop()) + y + h + apron, image.GetHeight());
    if (x0 >= x1 || image.GetDataPtr() == nullptr) return;
    for (int64_t r = y0; r < y1; ++r) {
        const unsigned char* row = image.GetDataPtr() + r * image.GetStride();
        for (int64_t b = x0 * bpp; b < x1 * bpp; b += 64) __builtin_prefetch(row + b);
    }
}

}  // namespace Nv::IC::Demosaic
