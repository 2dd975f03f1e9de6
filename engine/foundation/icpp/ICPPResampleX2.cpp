// Binomial halving and doubling (see ICPPResample.h for the contract).
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/foundation/icpp/ICPPResample.h"

#include <algorithm>
#include <cstdint>

#pragma GCC optimize("O3")

namespace Nv::IC::ICPP {
namespace {

// Output pixels per strip: the strip's column sums stay on the stack.
constexpr int32_t kHalveStrip = 512;

// An inner coordinate c mirrored into [lo, hi] (the buffer's first and last
// row or column) without repeating the edge, then clamped for the one case
// with no mirror partner (a region one pixel wide without border).
inline int32_t Mirror(int32_t c, int32_t lo, int32_t hi) {
    if (c < lo) c = 2 * lo - c;
    else if (c > hi) c = 2 * hi - c;
    return std::clamp(c, lo, std::max(lo, hi));
}

// 1 2 1 / 2 4 2 / 1 2 1 halving of C interleaved channels. Per output row
// the three source rows are summed column by column (1 2 1) for one strip of
// columns, then every second column sum is combined with its neighbours
// (1 2 1) and shifted by 4. Sums of 16 x 65535 fit 32 bits, so the order of
// the integer additions does not matter.
template <int C>
ICPP_ALWAYS_INLINE void HalveRows(const CImageBuffer* src, CImageBuffer* dst, int32_t j0, int32_t j1) {
    const auto s = detail::InnerPlane<const uint16_t>(src);
    const auto d = detail::InnerPlane<uint16_t>(dst);
    const int32_t w = s.width;
    const int32_t colLo = -src->GetInnerOffsetLeft();
    const int32_t colHi = src->GetWidth() - src->GetInnerOffsetLeft() - 1;
    const int32_t rowLo = -src->GetInnerOffsetTop();
    const int32_t rowHi = src->GetHeight() - src->GetInnerOffsetTop() - 1;
    const int32_t ow = (w + 1) / 2;
    uint32_t sums[(2 * kHalveStrip + 1) * C];

    for (int32_t j = j0; j < j1; ++j) {
        const int32_t y = 2 * j;
        const uint16_t* rm = s.Row(Mirror(y - 1, rowLo, rowHi));
        const uint16_t* r0 = s.Row(Mirror(y, rowLo, rowHi));
        const uint16_t* rp = s.Row(Mirror(y + 1, rowLo, rowHi));
        uint16_t* out = d.Row(j);
        for (int32_t i0 = 0; i0 < ow; i0 += kHalveStrip) {
            const int32_t i1 = std::min(ow, i0 + kHalveStrip);
            // Source columns c0 .. c1 feed output pixels i0 .. i1 - 1.
            const int32_t c0 = 2 * i0 - 1, c1 = 2 * (i1 - 1) + 1;
            auto columnSum = [&](int32_t c) {
                const int32_t pc = Mirror(c, colLo, colHi);
                for (int k = 0; k < C; ++k)
                    sums[(c - c0) * C + k] = uint32_t(rm[pc * C + k]) + 2u * r0[pc * C + k] + rp[pc * C + k];
            };
            // Only column -1 and column w can lie beyond the inner region;
            // the columns between are summed in one vector loop.
            const int32_t m0 = std::max(c0, 0), m1 = std::min(c1, w - 1);
            if (c0 < m0) columnSum(c0);
            {
                uint32_t* __restrict o = sums + (m0 - c0) * C;
                const uint16_t* __restrict a = rm + m0 * C;
                const uint16_t* __restrict b = r0 + m0 * C;
                const uint16_t* __restrict e = rp + m0 * C;
                const int32_t n = (m1 - m0 + 1) * C;
                for (int32_t k = 0; k < n; ++k) o[k] = uint32_t(a[k]) + 2u * b[k] + e[k];
            }
            if (c1 > m1) columnSum(c1);
            const uint32_t* __restrict cs = sums;
            uint16_t* __restrict o = out + i0 * C;
            const int32_t n = i1 - i0;
            for (int32_t i = 0; i < n; ++i)
                for (int k = 0; k < C; ++k)
                    o[i * C + k] =
                        uint16_t((cs[(2 * i) * C + k] + 2u * cs[(2 * i + 1) * C + k] + cs[(2 * i + 2) * C + k]) >> 4);
        }
    }
}

// The same rows compiled for AVX2 and for the baseline; both give the same
// bits (integer arithmetic).
template <int C>
ICPP_TARGET_AVX2 void HalveAvx2(const CImageBuffer* src, CImageBuffer* dst, int32_t j0, int32_t j1) {
    HalveRows<C>(src, dst, j0, j1);
}

template <int C>
void HalveBase(const CImageBuffer* src, CImageBuffer* dst, int32_t j0, int32_t j1) {
    HalveRows<C>(src, dst, j0, j1);
}

template <int C>
void Halve(const CImageBuffer* src, CImageBuffer* dst) {
    const int32_t w = src->GetInnerWidth(), h = src->GetInnerHeight();
    if (w <= 0 || h <= 0) return;
    const int32_t oh = (h + 1) / 2;
    if (detail::CpuHasAvx2()) HalveAvx2<C>(src, dst, 0, oh);
    else HalveBase<C>(src, dst, 0, oh);
}

}  // namespace

void DownsampleX2_16u_C3R(const CImageBuffer* src, CImageBuffer* dst) { Halve<3>(src, dst); }

void DownsampleX2_16u_C1R(const CImageBuffer* src, CImageBuffer* dst) { Halve<1>(src, dst); }

void UpsampleX2_16u_C3R(const CImageBuffer* src, CImageBuffer* dst) {
    const auto s = detail::InnerPlane<const uint16_t>(src);
    const auto d = detail::InnerPlane<uint16_t>(dst);
    for (int32_t i = 0; i < d.height; i += 2) {
        const uint16_t* a = s.Row(i / 2);
        const uint16_t* b = s.Row(i / 2 + 1);
        uint16_t* o0 = d.Row(i);
        uint16_t* o1 = d.Row(i + 1);
        for (int32_t j = 0; j < d.width; j += 2) {
            const int32_t x = 3 * (j / 2), q = 3 * j;
            for (int k = 0; k < 3; ++k) {
                const uint32_t a0 = a[x + k], a1 = a[x + 3 + k], b0 = b[x + k], b1 = b[x + 3 + k];
                o0[q + k] = uint16_t(a0);
                o0[q + 3 + k] = uint16_t((a0 + a1 + 1) >> 1);
                o1[q + k] = uint16_t((a0 + b0 + 1) >> 1);
                o1[q + 3 + k] = uint16_t((a0 + a1 + b0 + b1 + 2) >> 2);
            }
        }
    }
}

}  // namespace Nv::IC::ICPP
