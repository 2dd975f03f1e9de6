// The single-pass form of the proxy (not used by the engine): the source's
// 2 x 2 quads form a half-resolution RGB grid (red the quad's first sample,
// green the mean of its two greens, blue its last; a monochrome sensor takes
// the mean of all four for every channel), and every destination pixel is
// the mean of the quads under its footprint, edge quads weighted by their
// covered part in sixteenths. The whole source maps onto the whole
// destination: the footprint of destination column X is X .. X + 1 times
// (source width / 2) / destination width quads, in 16.16 fixed point (rows
// alike). Black level and gains follow as in the collapse kernels; the
// overlay mask gets 8 where the covered quads hold more saturated samples
// than the clip-warning count.
#include "engine/ops/bayer/ImgOpCreateBaseProxy.h"
#include "engine/ops/bayer/ImgOpCreateBaseProxyKernels.h"

#include "engine/foundation/Settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace Nv::IC {

namespace {

// The quads under one footprint [start, end) (16.16) with their weights in
// sixteenths. A footprint narrower than a sixteenth of a quad takes the quad
// it starts in with weight 1.
struct Span {
    int64_t first = 0, last = 0;  // quads first .. last
    int64_t start = 0, end = 0;

    Span(int64_t start16, int64_t step16, int64_t quads) : start(start16), end(start16 + step16) {
        first = std::min(start >> 16, quads - 1);
        last = std::clamp((end - 1) >> 16, first, quads - 1);
    }
    uint64_t Weight(int64_t q) const {
        const int64_t lo = std::max(start, q << 16), hi = std::min(end, (q + 1) << 16);
        return hi > lo ? uint64_t((hi - lo) >> 12) : 0;
    }
};

}  // namespace

void CImgOpCreateBaseProxy::Run_Classic(CImageBuffer& source, CImageBuffer& destination,
                                        ProcessParameters* parameters) {
    if (parameters == nullptr || parameters->mSettings == nullptr) {
        std::printf("CImgOpCreateBaseProxy: no settings, tile left as it was\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const Settings& settings = *parameters->mSettings;
    const int64_t quadsX = source.GetWidth() / 2, quadsY = source.GetHeight() / 2;
    const int64_t wholeW = destination.GetWidth(), wholeH = destination.GetHeight();
    if (source.GetPixelByteSize() != 2 || destination.GetPixelFormat() != ePixelFormat_RGB16 || quadsX < 1 ||
        quadsY < 1 || wholeW < 1 || wholeH < 1) {
        std::printf("CImgOpCreateBaseProxy: no quads to resample, tile left as it was\n");
        parameters->SetFailed();
        return;
    }
    const int64_t stepX = (quadsX << 16) / wholeW, stepY = (quadsY << 16) / wholeH;
    const proxy::Levels lv(settings);
    const int32_t limit = settings.mClipWarning;
    const bool mono = settings.mMonochrome;

    CImageBuffer mask;
    const CImageBuffer& overlay = parameters->mOverlayMask;
    const SRegion tile = destination.GetInnerRegion();
    const bool hasMask = overlay.GetDataPtr() != nullptr && overlay.GetPixelFormat() == ePixelFormat_Gray8 &&
                         tile.left >= 0 && tile.top >= 0 && int64_t(tile.left) + tile.width <= overlay.GetWidth() &&
                         int64_t(tile.top) + tile.height <= overlay.GetHeight();
    if (hasMask) {
        mask.SetReference(&overlay, false);
        mask.SetInnerRegion(tile);
    }

    const auto* base = reinterpret_cast<const uint16_t*>(source.GetDataPtr());
    const ptrdiff_t stride = source.GetStride() / ptrdiff_t(sizeof(uint16_t));
    for (int32_t i = 0; i < tile.height; ++i) {
        const Span rows(int64_t(tile.top + i) * stepY, stepY, quadsY);
        auto* out = reinterpret_cast<uint16_t*>(destination.GetInnerTopLeft(0, i));
        uint8_t* marks = hasMask ? mask.GetInnerTopLeft(0, i) : nullptr;
        for (int32_t j = 0; j < tile.width; ++j) {
            const Span cols(int64_t(tile.left + j) * stepX, stepX, quadsX);
            uint64_t red = 0, green = 0, blue = 0, total = 0;
            int64_t saturated = 0;
            auto add = [&](int64_t qy, int64_t qx, uint64_t w) {
                const uint16_t* r0 = base + 2 * qy * stride;
                const uint16_t* r1 = r0 + stride;
                const uint16_t s00 = r0[2 * qx], s01 = r0[2 * qx + 1], s10 = r1[2 * qx], s11 = r1[2 * qx + 1];
                red += w * s00;
                green += w * (uint64_t(s01) + s10);
                blue += w * s11;
                total += w;
                saturated += (s00 == proxy::kSaturated) + (s01 == proxy::kSaturated) + (s10 == proxy::kSaturated) +
                             (s11 == proxy::kSaturated);
            };
            for (int64_t qy = rows.first; qy <= rows.last; ++qy) {
                const uint64_t wy = rows.first == rows.last ? 1 : rows.Weight(qy);
                for (int64_t qx = cols.first; qx <= cols.last && wy != 0; ++qx) {
                    const uint64_t w = wy * (cols.first == cols.last ? 1 : cols.Weight(qx));
                    if (w != 0) add(qy, qx, w);
                }
            }
            if (total == 0) add(rows.first, cols.first, 1);  // footprint below a sixteenth of a quad
            if (mono) {
                const uint64_t all = (red + green + blue) / (4 * total);
                lv.Store(out + 3 * j, int64_t(all), int64_t(all), int64_t(all));
            } else {
                lv.Store(out + 3 * j, int64_t(red / total), int64_t(green / (2 * total)), int64_t(blue / total));
            }
            if (marks != nullptr) marks[j] = limit >= 0 && saturated > limit ? 8 : 0;
        }
    }
}

}  // namespace Nv::IC
