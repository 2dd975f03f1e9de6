#include "engine/ops/bayer/DemosaicGreenKernel.h"

#include "engine/foundation/icpp/ICPPCommon.h"

// The site loops are long straight-line bodies; the default -O2 cost model
// would not vectorise them.
#pragma GCC optimize("O3")

namespace Nv::IC::Demosaic {
namespace {

using L = GreenLayout;

// Sites classified together; with 16 the block loops use the full AVX2
// width (8 lanes of 32 bits), with 8 the compiler halves it.
constexpr int kSiteBlock = 16;

// Raw mosaic around a site of class (PR, PC).
template <int PR, int PC>
struct RawSite {
    const uint16_t* p;
    DEMOSAIC_INLINE int32_t operator()(int dy, int dx) const { return p[L::Neighbour(PR, PC, kGreenRaw, dy, dx)]; }
};

// From a site's entry in the difference planes of its colour to kind `kind`
// of the same-colour site (qy, qx) away.
DEMOSAIC_INLINE constexpr ptrdiff_t DiffOffset(int kind, int qy, int qx) {
    return ptrdiff_t(kind) * 2 * L::kPlane + ptrdiff_t(qy >> 1) * L::kStride + (qx >> 1);
}

// The raw mosaic and the precomputed site differences around a red or blue
// site: what the classifier reads.
template <int PR, int PC>
struct ClassifierSite {
    const uint16_t* p;
    const int32_t* d;
    DEMOSAIC_INLINE int32_t operator()(int dy, int dx) const { return p[L::Neighbour(PR, PC, kGreenRaw, dy, dx)]; }
    DEMOSAIC_INLINE int32_t Left(int qy, int qx) const { return d[DiffOffset(kDiffLeft, qy, qx)]; }
    DEMOSAIC_INLINE int32_t Right(int qy, int qx) const { return d[DiffOffset(kDiffRight, qy, qx)]; }
    DEMOSAIC_INLINE int32_t Up(int qy, int qx) const { return d[DiffOffset(kDiffUp, qy, qx)]; }
    DEMOSAIC_INLINE int32_t Down(int qy, int qx) const { return d[DiffOffset(kDiffDown, qy, qx)]; }
    DEMOSAIC_INLINE int32_t AcrossH(int qy, int qx) const { return d[DiffOffset(kDiffAcrossH, qy, qx)]; }
    DEMOSAIC_INLINE int32_t AcrossV(int qy, int qx) const { return d[DiffOffset(kDiffAcrossV, qy, qx)]; }
};

DEMOSAIC_INLINE int32_t* DiffRow(int32_t* diffs, int kind, int colour, int i) {
    return diffs + ptrdiff_t(kind * 2 + colour) * L::kPlane + ptrdiff_t(i) * L::kStride;
}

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

// The differences of the red (PR = PC = 0) or blue (PR = PC = 1) sites that
// the classifier reads: those of the chunk grown by 2, and 4 further.
template <int PR, int PC>
DEMOSAIC_INLINE void SiteDifferencePlanes(const uint16_t* planes, int32_t* diffs, int w, int h,
                                          const SClassifierFactors& f) {
    constexpr int cls = 2 * PR + PC, colour = PR;
    const int i0 = L::First(-6, PR), i1 = L::First(h + 6, PR);
    const int j0 = L::First(-6, PC), j1 = L::First(w + 6, PC);
    for (int i = i0; i < i1; ++i) {
        const uint16_t* raw = L::Row(planes, kGreenRaw, cls, i);
        int32_t* left = DiffRow(diffs, kDiffLeft, colour, i);
        int32_t* right = DiffRow(diffs, kDiffRight, colour, i);
        int32_t* up = DiffRow(diffs, kDiffUp, colour, i);
        int32_t* down = DiffRow(diffs, kDiffDown, colour, i);
        int32_t* acrossH = DiffRow(diffs, kDiffAcrossH, colour, i);
        int32_t* acrossV = DiffRow(diffs, kDiffAcrossV, colour, i);
        for (int j = j0; j < j1; ++j) {
            const SSiteDifferences d = SiteDifferences(RawSite<PR, PC>{raw + j}, 0, 0, f);
            left[j] = d.left;
            right[j] = d.right;
            up[j] = d.up;
            down[j] = d.down;
            acrossH[j] = d.acrossH;
            acrossV[j] = d.acrossV;
        }
    }
}

// M's green at the red (PR = PC = 0) or blue (PR = PC = 1) sites of the chunk
// grown by 2, clamped into 0..65535.
template <int PR, int PC>
DEMOSAIC_INLINE void EstimateSites(uint16_t* planes, const int32_t* diffs, int w, int h, const SClassifierFactors& f,
                                   float z, float T, float K) {
    constexpr int cls = 2 * PR + PC, colour = PR;
    const int i0 = L::First(-2, PR), i1 = L::First(h + 2, PR);
    const int j0 = L::First(-2, PC), j1 = L::First(w + 2, PC);
    for (int i = i0; i < i1; ++i) {
        const uint16_t* raw = L::Row(static_cast<const uint16_t*>(planes), kGreenRaw, cls, i);
        const int32_t* d = diffs + ptrdiff_t(colour) * L::kPlane + ptrdiff_t(i) * L::kStride;
        uint16_t* est = L::Row(planes, kGreenEst, cls, i);
        // Blocks of kSiteBlock sites: rules 1 to 3 for all of them, the wide
        // test only when one of them needs it.
        int j = j0;
        for (; j + kSiteBlock <= j1; j += kSiteBlock) {
            int32_t type[kSiteBlock];
            int32_t undecided = 0;
            for (int k = 0; k < kSiteBlock; ++k) {
                type[k] = ClassifyAxial(ClassifierSite<PR, PC>{raw + j + k, d + j + k}, f);
                undecided |= int32_t(type[k] == 0);
            }
            if (undecided != 0) {
                for (int k = 0; k < kSiteBlock; ++k)
                    type[k] = Select(type[k] == 0, ClassifyWide(ClassifierSite<PR, PC>{raw + j + k, d + j + k}),
                                     type[k]);
            }
            for (int k = 0; k < kSiteBlock; ++k)
                est[j + k] = SaturateU16(EstimateGreenAtSite(RawSite<PR, PC>{raw + j + k}, type[k], z, T, K));
        }
        for (; j < j1; ++j) {
            const int32_t type = ClassifyEdgeDirection(ClassifierSite<PR, PC>{raw + j, d + j}, f);
            est[j] = SaturateU16(EstimateGreenAtSite(RawSite<PR, PC>{raw + j}, type, z, T, K));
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

DEMOSAIC_INLINE void EstimateBody(const uint16_t* src, ptrdiff_t srcStride, int w, int h, unsigned char* workspace,
                                  const SGreenParams& p) {
    auto* planes = reinterpret_cast<uint16_t*>(workspace);
    auto* diffs = reinterpret_cast<int32_t*>(workspace + kGreenPlaneBytes);
    SplitChunk(src, srcStride, w, h, planes, p.K);
    SiteDifferencePlanes<0, 0>(planes, diffs, w, h, p.red);
    SiteDifferencePlanes<1, 1>(planes, diffs, w, h, p.blue);
    EstimateSites<0, 0>(planes, diffs, w, h, p.red, p.zRed, p.T, p.K);
    EstimateSites<1, 1>(planes, diffs, w, h, p.blue, p.zBlue, p.T, p.K);
}

// Output rows. A red row holds red sites (red, refined green, 0) at even
// columns and greens (0, green, 0) at odd ones; a blue row greens at even
// columns and blue sites (0, refined green, blue) at odd ones. Each channel
// row is merged from its even and odd columns first, then the three are
// interleaved: two regular steps that vectorise.
DEMOSAIC_INLINE void WriteRow(uint16_t* out, int w, const uint16_t* const even[3], const uint16_t* const odd[3]) {
    uint16_t channels[3][kChunk];
    const int pairs = w / 2;
    for (int c = 0; c < 3; ++c) {
        uint16_t* row = channels[c];
        const uint16_t* e = even[c];
        const uint16_t* o = odd[c];
        for (int j = 0; j < pairs; ++j) {
            row[2 * j] = e[j];
            row[2 * j + 1] = o[j];
        }
        if (w & 1) row[w - 1] = e[pairs];
    }
    for (int x = 0; x < w; ++x) {
        uint16_t* o = out + 3 * x;
        o[0] = channels[0][x];
        o[1] = channels[1][x];
        o[2] = channels[2][x];
    }
}

DEMOSAIC_INLINE void RefineBody(uint16_t* planes, int w, int h, uint16_t* dst, ptrdiff_t dstStride) {
    RefineSites<0, 0>(planes, w, h);
    RefineSites<1, 1>(planes, w, h);
    static const uint16_t kZeros[kChunk / 2 + 1] = {};
    const int j0 = L::First(0, 0);
    for (int y = 0; y < h; ++y) {
        const int pr = y & 1;
        const int i = L::First(y, pr);
        auto row = [&](int set, int cls) { return L::Row(static_cast<const uint16_t*>(planes), set, cls, i) + j0; };
        uint16_t* out = dst + ptrdiff_t(y) * dstStride;
        if (pr == 0) {
            const uint16_t* even[3] = {row(kGreenSub, 0), row(kGreenRefined, 0), kZeros};
            const uint16_t* odd[3] = {kZeros, row(kGreenSub, 1), kZeros};
            WriteRow(out, w, even, odd);
        } else {
            const uint16_t* even[3] = {kZeros, row(kGreenSub, 2), kZeros};
            const uint16_t* odd[3] = {kZeros, row(kGreenRefined, 3), row(kGreenSub, 3)};
            WriteRow(out, w, even, odd);
        }
    }
}

ICPP_TARGET_AVX2 void EstimateAvx2(const uint16_t* src, ptrdiff_t srcStride, int w, int h,
                                   unsigned char* workspace, const SGreenParams& p) {
    EstimateBody(src, srcStride, w, h, workspace, p);
}
void EstimateBase(const uint16_t* src, ptrdiff_t srcStride, int w, int h, unsigned char* workspace,
                  const SGreenParams& p) {
    EstimateBody(src, srcStride, w, h, workspace, p);
}
ICPP_TARGET_AVX2 void RefineAvx2(uint16_t* planes, int w, int h, uint16_t* dst, ptrdiff_t dstStride) {
    RefineBody(planes, w, h, dst, dstStride);
}
void RefineBase(uint16_t* planes, int w, int h, uint16_t* dst, ptrdiff_t dstStride) {
    RefineBody(planes, w, h, dst, dstStride);
}

}  // namespace

void DemosaicGreenChunk(const uint16_t* src, ptrdiff_t srcStride, int w, int h, unsigned char* workspace,
                        const SGreenParams& p) {
    if (w <= 0 || h <= 0) return;
    if (ICPP::detail::CpuHasAvx2()) EstimateAvx2(src, srcStride, w, h, workspace, p);
    else EstimateBase(src, srcStride, w, h, workspace, p);
}

void ImproveGreenChunk(unsigned char* workspace, int w, int h, uint16_t* dst, ptrdiff_t dstStride) {
    if (w <= 0 || h <= 0) return;
    auto* planes = reinterpret_cast<uint16_t*>(workspace);
    if (ICPP::detail::CpuHasAvx2()) RefineAvx2(planes, w, h, dst, dstStride);
    else RefineBase(planes, w, h, dst, dstStride);
}

}  // namespace Nv::IC::Demosaic
