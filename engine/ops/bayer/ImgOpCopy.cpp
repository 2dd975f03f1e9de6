// CImgOpCopy: one-channel 16-bit copy with mirrored margins (formats 1 and
// 13, no padding, 64 x 64 tiles).
#include "engine/ops/bayer/ImgOpCopy.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Nv::IC {
namespace {

// Coordinate x outside 0 .. n - 1 (n >= 1) mirrored into it.
int32_t MirrorGrey(int64_t x, int32_t n) {
    if (x < 0) x = -x;
    else if (x >= n) x = 2 * (int64_t(n) - 1) - x;
    return int32_t(std::clamp<int64_t>(x, 0, n - 1));
}

// The same for the pairs of a Bayer row or column: even x < 0 takes -x, odd
// x < 0 takes 2 - x (pair -p takes pair p); past the end, x = n + d takes
// n - 2 - d for even d and n - d for odd d (the first pair past the edge
// takes the last pair). A result still outside (a margin wider than the
// frame) becomes the nearest coordinate of the same parity inside.
int32_t MirrorBayer(int64_t x, int32_t n) {
    if (x < 0) {
        x = (x & 1) ? 2 - x : -x;
    } else if (x >= n) {
        const int64_t d = x - n;
        x = (d & 1) ? n - d : n - 2 - d;
    }
    if (x < 0) x = x & 1;
    else if (x >= n) x = int64_t(n) - 1 - ((int64_t(n) - 1 - x) & 1);
    return int32_t(std::clamp<int64_t>(x, 0, n - 1));
}

template <EPixelFormat Format>
int32_t Mirror(int64_t x, int32_t n) {
    if constexpr (Format == ePixelFormat_Bayer16) return MirrorBayer(x, n);
    else return MirrorGrey(x, n);
}

}  // namespace

template <EPixelFormat Format>
CImgOpCopy<Format>::CImgOpCopy() = default;
template <EPixelFormat Format>
CImgOpCopy<Format>::~CImgOpCopy() = default;

template <EPixelFormat Format>
std::string CImgOpCopy<Format>::GetName() {
    return Format == ePixelFormat_Bayer16 ? "CopyBayer" : "CopyGrey";
}

template <EPixelFormat Format>
void CImgOpCopy<Format>::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    (void)parameters;
    if (source.GetPixelByteSize() != 2 || destination.GetPixelByteSize() != 2) {
        std::printf("%s: unsupported pixel format", GetName().c_str());
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const SRegion region = source.GetInnerRegion();
    const int32_t w = region.width, h = region.height;
    if (w <= 0 || h <= 0) return;
    const int32_t Ws = source.GetWidth(), Hs = source.GetHeight();
    const int64_t left = region.left, top = region.top;

    // Missing margins, each limited to the region (a region wholly outside
    // the frame is all margin).
    const int32_t lm = int32_t(std::clamp<int64_t>(-left, 0, w));
    const int32_t rm = int32_t(std::clamp<int64_t>(left + w - Ws, 0, w - lm));
    const int32_t tm = int32_t(std::clamp<int64_t>(-top, 0, h));
    const int32_t bm = int32_t(std::clamp<int64_t>(top + h - Hs, 0, h - tm));
    const int32_t cw = w - lm - rm, ch = h - tm - bm;

    if (cw > 0 && ch > 0) {
        // Views on both images, so that the caller's inner regions stay.
        CImageBuffer from, to;
        from.SetReference(source, true);
        to.SetReference(destination, true);
        from.SetInnerRegion(int32_t(left) + lm, int32_t(top) + tm, cw, ch);
        to.ShiftInnerRegion(lm, tm);
        to.SetInnerDim(cw, ch);
        to.CopyRect(from);
    }
    if (lm == 0 && rm == 0 && tm == 0 && bm == 0) return;

    if (Ws <= 0 || Hs <= 0 || source.GetDataPtr() == nullptr) {
        // Nothing to mirror from.
        for (int32_t r = 0; r < h; ++r) std::memset(destination.GetInnerTopLeft(0, r), 0, size_t(w) * 2);
        return;
    }

    // Margins: every sample is read from the frame at its mirrored
    // coordinates, so it never depends on destination rows of other tiles.
    const unsigned char* data = source.GetDataPtr();
    const int64_t stride = source.GetStride();
    for (int32_t r = 0; r < h; ++r) {
        const bool validRow = r >= tm && r < h - bm;
        const int32_t sy = validRow ? int32_t(top + r) : Mirror<Format>(top + r, Hs);
        const auto* src = reinterpret_cast<const uint16_t*>(data + sy * stride);
        auto* dst = reinterpret_cast<uint16_t*>(destination.GetInnerTopLeft(0, r));
        for (int32_t c = 0; c < lm; ++c) dst[c] = src[Mirror<Format>(left + c, Ws)];
        if (!validRow && cw > 0) std::memcpy(dst + lm, src + left + lm, size_t(cw) * 2);
        for (int32_t c = w - rm; c < w; ++c) dst[c] = src[Mirror<Format>(left + c, Ws)];
    }
}

template class CImgOpCopy<ePixelFormat_Bayer16>;
template class CImgOpCopy<ePixelFormat_Gray16>;

}  // namespace Nv::IC
