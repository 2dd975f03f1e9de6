// Area averaging in two passes with 16.16 positions and weights in 1/1024
// of a source pixel: each source row the band needs is resampled
// horizontally once into a small ring of rows in the scratch memory, and
// every output row then sums the ring rows under its box. The ring holds the
// most rows one output row covers, so the source stays untouched and bands
// that share source rows never write to them.
#include "engine/ops/bayer/ImgOpFocusMask.h"

#include "engine/foundation/Settings.h"
#include "engine/ops/bayer/ImgOpCreateBaseProxy.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#pragma GCC optimize("O3")

namespace Nv::IC {

namespace {

constexpr int64_t kOne = 65536;
constexpr int32_t kChunk = 4096;

// The box of one output pixel along one axis: source cells lo .. hi - 1,
// the first weighted `first`, the whole ones 1024, the last `last` (all in
// 1/1024 of a cell). A box inside one cell weighs its whole width there.
struct Box {
    int64_t lo, hi;
    uint64_t first, last;
    Box(int64_t position, int64_t step, uint64_t total, bool roundFirst) {
        lo = position >> 16;
        hi = (position + step + 0xFFFF) >> 16;
        const int64_t frac = position & 0xFFFF;
        const int64_t a = (kOne - frac + (roundFirst ? 32 : 0)) >> 6;
        if (hi - lo <= 1) {
            first = total;
            last = 0;
        } else {
            first = uint64_t(a);
            last = uint64_t(std::max<int64_t>(0, int64_t(total) - (hi - lo - 2) * 1024 - a));
        }
    }
};

// ((sum >> 10) x norm + 0x8000) >> 16: the box sum back to one sample.
inline uint64_t Normalise(uint64_t sum, uint64_t norm) { return ((sum >> 10) * norm + 0x8000u) >> 16; }

}  // namespace

CImgOpFocusMask::CImgOpFocusMask() = default;
CImgOpFocusMask::~CImgOpFocusMask() = default;

std::string CImgOpFocusMask::GetName() { return "FocusMask"; }

SRegion CImgOpFocusMask::GetMiniTileSize() { return SRegion{0, 0, 0, 0}; }

EPixelFormat CImgOpFocusMask::GetOutputFormat() { return ePixelFormat_Gray8; }

void CImgOpFocusMask::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    const int32_t w = destination.GetInnerWidth(), h = destination.GetInnerHeight();
    const int32_t ox = destination.GetInnerOffsetLeft(), oy = destination.GetInnerOffsetTop();
    if (w <= 0 || h <= 0) return;
    if (parameters == nullptr || parameters->mSettings == nullptr || source.GetPixelByteSize() != 2 ||
        destination.GetPixelFormat() != ePixelFormat_Gray8 || ox < 0 || oy < 0 || source.GetWidth() < 1 ||
        source.GetHeight() < 1) {
        std::printf("CImgOpFocusMask: needs settings, a 16-bit source and an 8-bit band, band left as it was\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const Settings& settings = *parameters->mSettings;
    if (!(settings.mScale >= 1.0f / 65536.0f && settings.mScale <= 1.0f)) {
        std::printf("CImgOpFocusMask: processing scale %g outside 1/65536 .. 1, band left as it was\n",
                    double(settings.mScale));
        parameters->SetFailed();
        return;
    }

    // Steps: 1 / scale horizontally, G = (1 / scale) / e vertically.
    const CImgOpCreateBaseProxy::ScalingFactors f = CImgOpCreateBaseProxy::GetScalingFactors(settings.mScale);
    const double inverse = f.inverse, rowStep = f.inverse / f.block;
    const int64_t stepX = int64_t(inverse * double(kOne)), stepY = int64_t(rowStep * double(kOne));
    const uint64_t totalX = uint64_t(stepX >> 6), totalY = uint64_t(stepY >> 6);
    const uint64_t normX = uint64_t(65536.0f / float(inverse)), normY = uint64_t(65536.0f / float(rowStep));
    const uint8_t threshold = uint8_t(settings.mFocusThreshold & 0xFF);

    // Ring of horizontally resampled rows.
    const int64_t ringRows = ((stepY + 0xFFFF) >> 16) + 1;
    if (parameters->mScratch == nullptr ||
        uint64_t(ringRows) * uint64_t(w) * sizeof(uint16_t) > parameters->mScratchSize) {
        std::printf("CImgOpFocusMask: out of memory, band left as it was\n");
        parameters->SetFailed();
        return;
    }
    auto* ring = reinterpret_cast<uint16_t*>(parameters->mScratch);
    auto ringRow = [&](int64_t row) { return ring + (row % ringRows) * w; };

    const int64_t srcW = source.GetWidth(), srcH = source.GetHeight();
    const auto* srcBase = reinterpret_cast<const uint16_t*>(source.GetDataPtr());
    const ptrdiff_t srcStride = source.GetStride() / ptrdiff_t(sizeof(uint16_t));
    auto resampleRow = [&](int64_t row) {
        const uint16_t* in = srcBase + std::min(row, srcH - 1) * srcStride;
        uint16_t* out = ringRow(row);
        for (int32_t x = 0; x < w; ++x) {
            const Box box(int64_t(ox + x) * stepX, stepX, totalX, false);
            auto s = [&](int64_t c) { return uint64_t(in[std::min(c, srcW - 1)]); };
            uint64_t sum = box.first * s(box.lo);
            for (int64_t c = box.lo + 1; c < box.hi - 1; ++c) sum += 1024u * s(c);
            if (box.hi - box.lo > 1) sum += box.last * s(box.hi - 1);
            out[x] = uint16_t(std::min<uint64_t>(Normalise(sum, normX), 65535u));
        }
    };

    // The overlay mask, when the run keeps one that covers the band.
    CImageBuffer overlay;
    const CImageBuffer& mask = parameters->mOverlayMask;
    const SRegion band = destination.GetInnerRegion();
    const bool hasMask = mask.GetDataPtr() != nullptr && mask.GetPixelFormat() == ePixelFormat_Gray8 &&
                         int64_t(band.left) + band.width <= mask.GetWidth() &&
                         int64_t(band.top) + band.height <= mask.GetHeight();
    if (hasMask) {
        overlay.SetReference(&mask, false);
        overlay.SetInnerRegion(band);
    }

    uint64_t acc[kChunk];
    int64_t resampledEnd = -1;  // rows below this are in the ring
    for (int32_t k = 0; k < h; ++k) {
        const Box box(int64_t(oy + k) * stepY, stepY, totalY, true);
        for (int64_t row = std::max(resampledEnd, box.lo); row < box.hi; ++row) resampleRow(row);
        resampledEnd = std::max(resampledEnd, box.hi);

        uint8_t* out = destination.GetInnerTopLeft(0, k);
        uint8_t* marks = hasMask ? overlay.GetInnerTopLeft(0, k) : nullptr;
        for (int32_t x0 = 0; x0 < w; x0 += kChunk) {
            const int32_t n = std::min(kChunk, w - x0);
            const uint16_t* r = ringRow(box.lo) + x0;
            for (int32_t i = 0; i < n; ++i) acc[i] = box.first * r[i];
            for (int64_t row = box.lo + 1; row < box.hi; ++row) {
                const uint64_t weight = row == box.hi - 1 ? box.last : 1024u;
                const uint16_t* rr = ringRow(row) + x0;
                for (int32_t i = 0; i < n; ++i) acc[i] += weight * rr[i];
            }
            for (int32_t i = 0; i < n; ++i) {
                const uint8_t v = uint8_t(std::min<uint64_t>(Normalise(acc[i], normY), 255u));
                out[x0 + i] = v;
                if (marks != nullptr && v >= threshold) marks[x0 + i] |= kFocusMark;
            }
        }
    }
}

}  // namespace Nv::IC
