#include "engine/ops/bayer/DemosaicGreenKernel.h"

#include "engine/foundation/icpp/ICPPCommon.h"

// The site loops are long straight-line bodies; the default -O2 cost model
// would not vectorise them.
#pragma GCC optimize("O3")

namespace Nv::IC::Demosaic {
namespace {

using L = GreenLayout;

// Raw mosaic around a site of class (PR, PC).
template <int PR, int PC>
struct RawSite {
    const uint16_t* p;
    DEMOSAIC_INLINE int32_t operator()(int dy, int dx) const { return p[L::Neighbour(PR, PC, kGreenRaw, dy, dx)]; }
};

// M around a site of class (PR, PC): green from the black-subtracted planes at
// green sites and from the estimates at red and blue sites; red and blue
// from the black-subtracted planes at their own sites.
template <int PR, int PC>
struct MSite {
    const uint16_t* p;
    DEMOSAIC_INLINE static constexpr int GreenSet(int dy, int dx) {
        const int cls = ((PR + dy) & 1) * 2 + ((PC + dx) & 1);
        return (cls == 1 || cls == 2) ? kGreenSub : kGreenEst;
    }
    DEMOSAIC_INLINE int32_t G(int dy, int dx) const { return p[L::Neighbour(PR, PC, GreenSet(dy, dx), dy, dx)]; }
    DEMOSAIC_INLINE int32_t C(int dy, int dx) const { return p[L::Neighbour(PR, PC, kGreenSub, dy, dx)]; }
    DEMOSAIC_INLINE int32_t O(int dy, int dx) const { return p[L::Neighbour(PR, PC, kGreenSub, dy, dx)]; }
};

DEMOSAIC_INLINE void SplitRow(const uint16_t* row, int first, int count, uint16_t* raw, uint16_t* sub, float K) {
    for (int j = 0; j < count; ++j) {
        const uint16_t s = row[first + 2 * j];
        raw[j] = s;
        sub[j] = SaturateU16(float(s) - K);
    }
}

DEMOSAIC_INLINE void SplitChunk(const uint16_t* src, ptrdiff_t srcStride, int w, int h, uint16_t* planes, float K) {
    const int a = kGreenApron;
    const int evenCount = CeilHalf(w + 2 * a), oddCount = (w + 2 * a) / 2;
    for (int y = -a; y < h + a; ++y) {
        const uint16_t* row = src + ptrdiff_t(y) * srcStride;
        const int i = L::First(y, y & 1);
        const int pr = y & 1;
        SplitRow(row, -a, evenCount, L::Row(planes, kGreenRaw, 2 * pr, i), L::Row(planes, kGreenSub, 2 * pr, i), K);
        SplitRow(row, -a + 1, oddCount, L::Row(planes, kGreenRaw, 2 * pr + 1, i),
                 L::Row(planes, kGreenSub, 2 * pr + 1, i), K);
    }
}

// M's green at the red (PR = PC = 0) or blue (PR = PC = 1) sites of the chunk
// grown by 2, clamped into 0..65535.
template <int PR, int PC>
DEMOSAIC_INLINE void EstimateSites(uint16_t* planes, int w, int h, const SClassifierFactors& f, float z, float T,
                                   float K) {
    constexpr int cls = 2 * PR + PC;
    const int i0 = L::First(-2, PR), i1 = L::First(h + 2, PR);
    const int j0 = L::First(-2, PC), j1 = L::First(w + 2, PC);
    for (int i = i0; i < i1; ++i) {
        const uint16_t* raw = L::Row(static_cast<const uint16_t*>(planes), kGreenRaw, cls, i);
        uint16_t* est = L::Row(planes, kGreenEst, cls, i);
        for (int j = j0; j < j1; ++j) {
            const RawSite<PR, PC> P{raw + j};
            const int32_t type = ClassifyEdgeDirection(P, f);
            est[j] = SaturateU16(EstimateGreenAtSite(P, type, z, T, K));
        }
    }
}

template <int PR, int PC>
DEMOSAIC_INLINE void RefineSites(uint16_t* planes, int w, int h) {
    constexpr int cls = 2 * PR + PC;
    const int i0 = L::First(0, PR), i1 = L::First(h, PR);
    const int j0 = L::First(0, PC), j1 = L::First(w, PC);
    for (int i = i0; i < i1; ++i) {
        const uint16_t* m = L::Row(static_cast<const uint16_t*>(planes), 0, cls, i);
        uint16_t* out = L::Row(planes, kGreenRefined, cls, i);
        for (int j = j0; j < j1; ++j) out[j] = uint16_t(BlendGreenAtSite(MSite<PR, PC>{m + j}));
    }
}

DEMOSAIC_INLINE void EstimateBody(const uint16_t* src, ptrdiff_t srcStride, int w, int h, uint16_t* planes,
                                  const SGreenParams& p) {
    SplitChunk(src, srcStride, w, h, planes, p.K);
    EstimateSites<0, 0>(planes, w, h, p.red, p.zRed, p.T, p.K);
    EstimateSites<1, 1>(planes, w, h, p.blue, p.zBlue, p.T, p.K);
}

DEMOSAIC_INLINE void RefineBody(uint16_t* planes, int w, int h) {
    RefineSites<0, 0>(planes, w, h);
    RefineSites<1, 1>(planes, w, h);
}

ICPP_TARGET_AVX2 void EstimateAvx2(const uint16_t* src, ptrdiff_t srcStride, int w, int h, uint16_t* planes,
                                   const SGreenParams& p) {
    EstimateBody(src, srcStride, w, h, planes, p);
}
void EstimateBase(const uint16_t* src, ptrdiff_t srcStride, int w, int h, uint16_t* planes, const SGreenParams& p) {
    EstimateBody(src, srcStride, w, h, planes, p);
}
ICPP_TARGET_AVX2 void RefineAvx2(uint16_t* planes, int w, int h) { RefineBody(planes, w, h); }
void RefineBase(uint16_t* planes, int w, int h) { RefineBody(planes, w, h); }

// Output rows. A red row holds red sites (red, refined green, 0) at even
// columns and greens (0, green, 0) at odd ones; a blue row greens at even
// columns and blue sites (0, refined green, blue) at odd ones.
void WriteRedRow(uint16_t* out, int w, const uint16_t* red, const uint16_t* green0, const uint16_t* green1) {
    const int pairs = w / 2;
    for (int j = 0; j < pairs; ++j) {
        uint16_t* o = out + 6 * j;
        o[0] = red[j];
        o[1] = green0[j];
        o[2] = 0;
        o[3] = 0;
        o[4] = green1[j];
        o[5] = 0;
    }
    if (w & 1) {
        uint16_t* o = out + 6 * pairs;
        o[0] = red[pairs];
        o[1] = green0[pairs];
        o[2] = 0;
    }
}

void WriteBlueRow(uint16_t* out, int w, const uint16_t* green0, const uint16_t* green1, const uint16_t* blue) {
    const int pairs = w / 2;
    for (int j = 0; j < pairs; ++j) {
        uint16_t* o = out + 6 * j;
        o[0] = 0;
        o[1] = green0[j];
        o[2] = 0;
        o[3] = 0;
        o[4] = green1[j];
        o[5] = blue[j];
    }
    if (w & 1) {
        uint16_t* o = out + 6 * pairs;
        o[0] = 0;
        o[1] = green0[pairs];
        o[2] = 0;
    }
}

}  // namespace

void DemosaicGreenChunk(const uint16_t* src, ptrdiff_t srcStride, int w, int h, uint16_t* planes,
                        const SGreenParams& p) {
    if (w <= 0 || h <= 0) return;
    if (ICPP::detail::CpuHasAvx2()) EstimateAvx2(src, srcStride, w, h, planes, p);
    else EstimateBase(src, srcStride, w, h, planes, p);
}

void ImproveGreenChunk(uint16_t* planes, int w, int h, uint16_t* dst, ptrdiff_t dstStride) {
    if (w <= 0 || h <= 0) return;
    if (ICPP::detail::CpuHasAvx2()) RefineAvx2(planes, w, h);
    else RefineBase(planes, w, h);
    const int j0 = L::First(0, 0);
    for (int y = 0; y < h; ++y) {
        const int pr = y & 1;
        const int i = L::First(y, pr);
        uint16_t* out = dst + ptrdiff_t(y) * dstStride;
        if (pr == 0)
            WriteRedRow(out, w, L::Row(planes, kGreenSub, 0, i) + j0, L::Row(planes, kGreenRefined, 0, i) + j0,
                        L::Row(planes, kGreenSub, 1, i) + j0);
        else
            WriteBlueRow(out, w, L::Row(planes, kGreenSub, 2, i) + j0, L::Row(planes, kGreenRefined, 3, i) + j0,
                         L::Row(planes, kGreenSub, 3, i) + j0);
    }
}

}  // namespace Nv::IC::Demosaic
