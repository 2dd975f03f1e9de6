// Minimum and maximum filters (see ICPPFilterMinMax.h for the contract).
//
// Every loop runs across output pixels: a strip of running values lives in
// a stack array and each tap of the window updates the whole strip, taps in
// window order, so the vector code makes the same choices as a scan of each
// window from its first sample. "Replace when strictly larger" is exactly
// the processor's max instruction with the sample as first operand, NaN and
// signed zeros included.
#include "engine/foundation/ICPPFilterMinMax.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>

#pragma GCC optimize("O3")

namespace Nv::IC::ICPP {
namespace {

using detail::Plane;

// Output samples per strip.
constexpr int32_t kStrip = 512;

template <class T, bool Max>
struct Rank;

template <bool Max>
struct Rank<float, Max> {
    static constexpr float kNeutral = Max ? -FLT_MAX : FLT_MAX;
};
template <bool Max>
struct Rank<uint16_t, Max> {
    static constexpr uint16_t kNeutral = Max ? 0 : 65535;
};
template <bool Max>
struct Rank<int16_t, Max> {
    static constexpr int16_t kNeutral = Max ? -32768 : 32767;
};

// The running value after sample s.
template <bool Max, class T>
ICPP_ALWAYS_INLINE T Pick(T s, T run) {
    if constexpr (Max) return s > run ? s : run;
    else return s < run ? s : run;
}

// out[i] = the pick over taps k = 0 .. n-1 of in[i + k * step], i < m.
// One row of taps (step 1) or one column (step = row stride).
template <class T, bool Max>
ICPP_ALWAYS_INLINE void ScanStrip(const T* in, ptrdiff_t step, int32_t n, T* __restrict out, int32_t m) {
    if (n == 3) {
        const T* __restrict a = in;
        const T* __restrict b = in + step;
        const T* __restrict c = in + 2 * step;
        for (int32_t i = 0; i < m; ++i)
            out[i] = Pick<Max>(c[i], Pick<Max>(b[i], Pick<Max>(a[i], Rank<T, Max>::kNeutral)));
        return;
    }
    T run[kStrip];
    std::fill(run, run + m, Rank<T, Max>::kNeutral);
    for (int32_t k = 0; k < n; ++k) {
        const T* __restrict tap = in + k * step;
        for (int32_t i = 0; i < m; ++i) run[i] = Pick<Max>(tap[i], run[i]);
    }
    std::copy(run, run + m, out);
}

template <class T, bool Max>
ICPP_ALWAYS_INLINE void Separable(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx,
                                  int32_t ry) {
    const auto s = detail::InnerPlane<const T>(src);
    const auto t = detail::InnerPlane<T>(scratch);
    const auto d = detail::InnerPlane<T>(dst);
    const int32_t w = s.width, h = s.height;
    for (int32_t y = -ry; y < h + ry; ++y)
        for (int32_t x0 = 0; x0 < w; x0 += kStrip)
            ScanStrip<T, Max>(s.Row(y) + x0 - rx, 1, 2 * rx + 1, t.Row(y) + x0, std::min(kStrip, w - x0));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x0 = 0; x0 < w; x0 += kStrip)
            ScanStrip<T, Max>(t.Row(y - ry) + x0, t.stride, 2 * ry + 1, d.Row(y) + x0, std::min(kStrip, w - x0));
}

template <class T, bool Max>
void SeparablePlain(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx, int32_t ry) {
    Separable<T, Max>(src, dst, scratch, rx, ry);
}

template <class T, bool Max>
ICPP_TARGET_AVX2 void SeparableAvx2(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx,
                                    int32_t ry) {
    Separable<T, Max>(src, dst, scratch, rx, ry);
}

template <class T, bool Max>
void RankFilter(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx, int32_t ry) {
    if (ry < 0) ry = rx;
    if (rx < 1) {
        dst->CopyRect(src);
        return;
    }
    if (src->GetInnerWidth() <= 0 || src->GetInnerHeight() <= 0) return;
    if (detail::CpuHasAvx2()) SeparableAvx2<T, Max>(src, dst, scratch, rx, ry);
    else SeparablePlain<T, Max>(src, dst, scratch, rx, ry);
}

// Windowed signed 16-bit filter: per output row, each window row is scanned
// tap by tap into the strip's running values, rows from the top.
template <bool Max>
ICPP_ALWAYS_INLINE void Windowed(const CImageBuffer* src, CImageBuffer* dst, IppiSize mask, IppiPoint anchor) {
    const auto s = detail::InnerPlane<const int16_t>(src);
    const auto d = detail::InnerPlane<int16_t>(dst);
    const int32_t w = s.width, h = s.height;
    int16_t run[kStrip];
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x0 = 0; x0 < w; x0 += kStrip) {
            const int32_t m = std::min(kStrip, w - x0);
            std::fill(run, run + m, Rank<int16_t, Max>::kNeutral);
            for (int32_t wy = 0; wy < mask.height; ++wy) {
                const int16_t* row = s.Row(y - anchor.y + wy) + x0 - anchor.x;
                for (int32_t wx = 0; wx < mask.width; ++wx) {
                    const int16_t* __restrict tap = row + wx;
                    for (int32_t i = 0; i < m; ++i) run[i] = Pick<Max>(tap[i], run[i]);
                }
            }
            std::copy(run, run + m, d.Row(y) + x0);
        }
}

template <bool Max>
void WindowedPlain(const CImageBuffer* src, CImageBuffer* dst, IppiSize mask, IppiPoint anchor) {
    Windowed<Max>(src, dst, mask, anchor);
}

template <bool Max>
ICPP_TARGET_AVX2 void WindowedAvx2(const CImageBuffer* src, CImageBuffer* dst, IppiSize mask, IppiPoint anchor) {
    Windowed<Max>(src, dst, mask, anchor);
}

template <bool Max>
void WindowedFilter(const CImageBuffer* src, CImageBuffer* dst, IppiSize mask, IppiPoint anchor) {
    if (anchor.x < 0 || anchor.x >= mask.width || anchor.y < 0 || anchor.y >= mask.height) {
        dst->CopyRect(src);
        return;
    }
    if (detail::CpuHasAvx2()) WindowedAvx2<Max>(src, dst, mask, anchor);
    else WindowedPlain<Max>(src, dst, mask, anchor);
}

}  // namespace

template <class T, int N>
void FilterMax_T_CNR(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx, int32_t ry) {
    static_assert(N == 1, "only one-channel rank filters exist");
    RankFilter<T, true>(src, dst, scratch, rx, ry);
}

template <class T, int N>
void FilterMin_T_CNR(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx, int32_t ry) {
    static_assert(N == 1, "only one-channel rank filters exist");
    RankFilter<T, false>(src, dst, scratch, rx, ry);
}

template void FilterMax_T_CNR<float, 1>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t);
template void FilterMax_T_CNR<unsigned short, 1>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t);
template void FilterMin_T_CNR<float, 1>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t);
template void FilterMin_T_CNR<unsigned short, 1>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t);

void FilterMax_32f_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, uint16_t r) {
    FilterMax_T_CNR<float, 1>(src, dst, scratch, r, -1);
}

void FilterMin_32f_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, uint16_t r) {
    FilterMin_T_CNR<float, 1>(src, dst, scratch, r, -1);
}

void FilterMax_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, uint16_t r) {
    FilterMax_T_CNR<unsigned short, 1>(src, dst, scratch, r, -1);
}

void FilterMin_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, uint16_t r) {
    FilterMin_T_CNR<unsigned short, 1>(src, dst, scratch, r, -1);
}

void FilterMin_16s_C1R(CImageBuffer* src, CImageBuffer* dst, IppiSize mask, IppiPoint anchor) {
    WindowedFilter<false>(src, dst, mask, anchor);
}

void FilterMax_16s_C1R(CImageBuffer* src, CImageBuffer* dst, IppiSize mask, IppiPoint anchor) {
    WindowedFilter<true>(src, dst, mask, anchor);
}

}  // namespace Nv::IC::ICPP
