// The decimated collapse kernels of the proxy (N = 2 d = 4 .. 32): of each
// N x N block only its top row pair is read, the pair the decoder delivers
// when it decodes one row pair in d.
//
// Per block: the N/2 reds and N/2 greens of the first row, the N/2 greens
// and N/2 blues of the second. Red lies half a row above the pair's centre
// and blue half a row below, so each is moved to the centre along the green
// gradient of the pair (mean of the second row's greens minus the first
// row's, halved), converted to the red or blue raw scale by the ratio of the
// gains: red = Sr / (N/2) + kr (Sg1 - Sg0) / 65536 with kr = gG floor(65536
// / N) / gR (and blue mirrored). Green is the mean of all N greens.
//
// Blocks are whole. Collapsed columns past the last whole block of the
// source repeat that block and collapsed rows past the last whole row pair
// repeat that pair, so nothing outside the source extent is read. A source
// narrower than one block, or without a whole row pair, has no block to
// repeat: the kernel then writes 0 (black, unmarked) and says so.
#include "engine/ops/bayer/ImgOpCreateBaseProxy.h"
#include "engine/ops/bayer/ImgOpCreateBaseProxyKernels.h"

#include "engine/foundation/Settings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>

#pragma GCC optimize("O3")

namespace Nv::IC {

using proxy::ClipRule;
using proxy::kSaturated;
using proxy::Levels;
using proxy::Mosaic;

namespace {

// trunc(v) as a signed 32-bit value; NaN gives 0 and values beyond the range
// the nearest end, instead of an undefined conversion.
int64_t TruncLimited(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483648LL;
    return int64_t(v);
}

// The four sums of one block's row pair and its count of saturated samples.
template <int N>
struct BlockSums {
    uint32_t red = 0, green0 = 0, green1 = 0, blue = 0;
    int32_t saturated = 0;

    BlockSums(const uint16_t* first, const uint16_t* second, bool count) {
        for (int k = 0; k < N; k += 2) {
            red += first[k];
            green0 += first[k + 1];
            green1 += second[k];
            blue += second[k + 1];
        }
        if (count)
            for (int k = 0; k < N; ++k) saturated += (first[k] == kSaturated) + (second[k] == kSaturated);
    }
};

}  // namespace

template <int N>
void CImgOpCreateBaseProxy::BayerCollapse_subsampled(const CImageBuffer& source, CImageBuffer& collapsed,
                                                     CImageBuffer& mask, CImageBuffer& green,
                                                     const Settings* settings) {
    static_assert(N >= 4 && N % 2 == 0, "blocks of whole row pairs");
    const Mosaic m(source);
    const int32_t wc = collapsed.GetInnerWidth(), hc = collapsed.GetInnerHeight();
    const int64_t wholeBlocks = m.width / N;                  // absolute block columns 0 .. wholeBlocks - 1
    const int64_t pairHeight = m.height & ~int64_t(1);
    if (m.data == nullptr || wholeBlocks < 1 || pairHeight < 2) {
        std::printf("Nv::IC::CImgOpCreateBaseProxy: source smaller than one %d x %d block, proxy left black\n", N, N);
        for (int32_t y = 0; y < hc; ++y) {
            std::fill_n(proxy::CollapsedRow(collapsed, y), size_t(wc) * 3, uint16_t(0));
            if (uint8_t* mk = proxy::MaskRow(mask, y)) std::fill_n(mk, size_t(wc), uint8_t(0));
        }
        return;
    }
    const int64_t lastPair = (pairHeight - 2) / N;            // absolute block row of the last whole pair
    const Levels lv(*settings);
    const ClipRule clip(*settings, N * N);

    // Centring factors, once per call in single precision.
    const float t = settings->mWhiteBalance[1] * float(65536 / N);
    const int64_t kr = TruncLimited(t / settings->mWhiteBalance[0]);
    const int64_t kb = TruncLimited(t / settings->mWhiteBalance[2]);

    // Green image: rows from the view's top, columns from its left; writes
    // stay inside the image.
    const bool hasGreen =
        green.GetDataPtr() != nullptr && green.GetStride() >= 2 && green.GetPixelByteSize() == int32_t(sizeof(uint16_t));
    const int64_t greenW = green.GetWidth(), greenH = green.GetHeight();
    const int64_t blockX0 = m.left / N, blockY0 = m.top / N;

    for (int32_t y = 0; y < hc; ++y) {
        const int64_t by = std::min<int64_t>(blockY0 + y, lastPair);
        const uint16_t* first = m.data + by * N * m.stride;
        const uint16_t* second = first + m.stride;
        uint16_t* out = proxy::CollapsedRow(collapsed, y);
        uint8_t* mk = proxy::MaskRow(mask, y);

        uint16_t* greenRow = nullptr;
        if (hasGreen) {
            const int64_t gy = green.GetInnerOffsetTop() + (by - blockY0);
            if (gy >= 0 && gy < greenH)
                greenRow = reinterpret_cast<uint16_t*>(green.GetDataPtr() + gy * green.GetStride());
        }

        for (int32_t x = 0; x < wc; ++x) {
            const int64_t bx = std::min<int64_t>(blockX0 + x, wholeBlocks - 1);
            const uint16_t* f = first + bx * N;
            const uint16_t* s = second + bx * N;
            const BlockSums<N> sums(f, s, mk != nullptr && clip.active);
            const int64_t gradient = int64_t(sums.green1) - int64_t(sums.green0);
            const int64_t red = int64_t(sums.red / uint32_t(N / 2)) + (kr * gradient) / 65536;
            const int64_t grn = int64_t((sums.green0 + sums.green1) / uint32_t(N));
            const int64_t blue = int64_t(sums.blue / uint32_t(N / 2)) + (kb * -gradient) / 65536;
            lv.Store(out + 3 * x, red, grn, blue);
            if (mk != nullptr) mk[x] = clip.Mark(sums.saturated * (N / 2));

            if (greenRow != nullptr) {
                // One green per source column: the second row's at even
                // columns, the first row's at odd ones. Neighbouring tiles
                // write the same values to shared rows, hence the relaxed
                // atomic stores.
                const int64_t c0 = green.GetInnerOffsetLeft() + int64_t(x) * N;
                for (int k = 0; k < N; ++k) {
                    const int64_t c = c0 + k;
                    if (c < 0 || c >= greenW) continue;
                    std::atomic_ref<uint16_t>(greenRow[c]).store((k & 1) == 0 ? s[k] : f[k],
                                                                 std::memory_order_relaxed);
                }
            }
        }
    }
}

template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<4>(const CImageBuffer&, CImageBuffer&, CImageBuffer&,
                                                                 CImageBuffer&, const Settings*);
template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<6>(const CImageBuffer&, CImageBuffer&, CImageBuffer&,
                                                                 CImageBuffer&, const Settings*);
template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<8>(const CImageBuffer&, CImageBuffer&, CImageBuffer&,
                                                                 CImageBuffer&, const Settings*);
template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<10>(const CImageBuffer&, CImageBuffer&, CImageBuffer&,
                                                                  CImageBuffer&, const Settings*);
template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<12>(const CImageBuffer&, CImageBuffer&, CImageBuffer&,
                                                                  CImageBuffer&, const Settings*);
template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<14>(const CImageBuffer&, CImageBuffer&, CImageBuffer&,
                                                                  CImageBuffer&, const Settings*);
template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<16>(const CImageBuffer&, CImageBuffer&, CImageBuffer&,
                                                                  CImageBuffer&, const Settings*);
template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<24>(const CImageBuffer&, CImageBuffer&, CImageBuffer&,
                                                                  CImageBuffer&, const Settings*);
template void CImgOpCreateBaseProxy::BayerCollapse_subsampled<32>(const CImageBuffer&, CImageBuffer&, CImageBuffer&,
                                                                  CImageBuffer&, const Settings*);

}  // namespace Nv::IC
