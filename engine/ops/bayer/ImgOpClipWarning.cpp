#include "engine/ops/bayer/ImgOpClipWarning.h"

// Row loops written for the compiler's vector code at this level.
#pragma GCC optimize("O3")

#include "engine/foundation/Settings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Nv::IC {

namespace {

constexpr uint16_t kSat = CImgOpClipWarning::kSaturated;

// Adds to count[x] the saturated samples among row[x - 1], row[x] and
// row[x + 1] for x = 0 .. w-1. hasLeft and hasRight tell whether the samples
// just left of column 0 and just right of column w-1 exist. The middle
// columns form one branch-free loop; only the two end columns look at the
// storage edge.
void AddRowCounts(const uint16_t* row, int32_t w, bool hasLeft, bool hasRight, uint8_t* count) {
    for (int32_t x = 1; x < w - 1; ++x)
        count[x] = uint8_t(count[x] + (row[x - 1] == kSat) + (row[x] == kSat) + (row[x + 1] == kSat));
    auto end = [&](int32_t x) {
        int32_t k = row[x] == kSat;
        if (x > 0 || hasLeft) k += row[x - 1] == kSat;
        if (x < w - 1 || hasRight) k += row[x + 1] == kSat;
        count[x] = uint8_t(count[x] + k);
    };
    end(0);
    if (w > 1) end(w - 1);
}

}  // namespace

CImgOpClipWarning::CImgOpClipWarning() = default;
CImgOpClipWarning::~CImgOpClipWarning() = default;

void CImgOpClipWarning::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    if (parameters == nullptr || parameters->mSettings == nullptr) {
        std::printf("ClipWarning: no settings, mask left as it was\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const CImageBuffer& overlay = parameters->mOverlayMask;
    if (overlay.GetDataPtr() == nullptr) return;  // the run keeps no mask: nothing to mark
    const SRegion tile = destination.GetInnerRegion();
    if (overlay.GetPixelByteSize() != 1 || tile.left < 0 || tile.top < 0 ||
        int64_t(tile.left) + tile.width > overlay.GetWidth() || int64_t(tile.top) + tile.height > overlay.GetHeight()) {
        std::printf("ClipWarning: the overlay mask does not cover the tile, mask left as it was\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    CImageBuffer mask;
    mask.SetReference(&overlay, false);
    mask.SetInnerRegion(tile);

    const int32_t w = tile.width, h = tile.height;
    const int32_t n = parameters->mSettings->mClipWarning;
    if (w <= 0 || h <= 0) return;
    if (n < 0) {
        mask.FillInner(0);
        return;
    }
    // A neighbourhood holds at most nine samples, so a count of 9 or more
    // never marks; below that the per-pixel counts fit a byte.
    const uint8_t limit = uint8_t(n < 9 ? n : 9);
    const int32_t left = source.GetInnerOffsetLeft(), top = source.GetInnerOffsetTop();
    const bool hasLeft = left > 0;
    const bool hasRight = int64_t(left) + w < source.GetWidth();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* m = mask.GetInnerTopLeft(0, y);
        std::memset(m, 0, size_t(w));
        for (int32_t dy = -1; dy <= 1; ++dy) {
            const int64_t row = int64_t(top) + y + dy;
            if (row < 0 || row >= source.GetHeight()) continue;
            AddRowCounts(reinterpret_cast<const uint16_t*>(source.GetInnerTopLeft(0, y + dy)), w, hasLeft, hasRight, m);
        }
        for (int32_t x = 0; x < w; ++x) m[x] = m[x] > limit ? kMark : 0;
    }
}

}  // namespace Nv::IC
