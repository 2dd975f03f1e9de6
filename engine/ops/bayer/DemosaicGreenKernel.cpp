#include "engine/ops/bayer/DemosaicGreenKernel.h"

#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/ops/bayer/DemosaicLanes.h"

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

// The rows of plane row i of a colour that SiteDifferencePlanes fills.
struct SSiteDifferenceRows {
    int32_t *left, *right, *up, *down, *acrossH, *acrossV;
};

DEMOSAIC_INLINE SSiteDifferenceRows SiteDifferenceRows(int32_t* diffs, int colour, int i) {
    return {DiffRow(diffs, kDiffLeft, colour, i),    DiffRow(diffs, kDiffRight, colour, i),
            DiffRow(diffs, kDiffUp, colour, i),      DiffRow(diffs, kDiffDown, colour, i),
            DiffRow(diffs, kDiffAcrossH, colour, i), DiffRow(diffs, kDiffAcrossV, colour, i)};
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
        const SSiteDifferenceRows out = SiteDifferenceRows(diffs, colour, i);
        for (int j = j0; j < j1; ++j) {
            const SSiteDifferences d = SiteDifferences(RawSite<PR, PC>{raw + j}, 0, 0, f);
            out.left[j] = d.left;
            out.right[j] = d.right;
            out.up[j] = d.up;
            out.down[j] = d.down;
            out.acrossH[j] = d.acrossH;
            out.acrossV[j] = d.acrossV;
        }
    }
}

// The classifier's sums of green differences for the red (PR = PC = 0) or
// blue (PR = PC = 1) sites of the chunk grown by 2. HB: the differences
// across the green pairs of the four nearest sites of the other colour (the
// green differences of rows -1 and +1), the part of the horizontal measures
// without the site's own colour term; HSum: AcrossH over the 3 x 3
// same-colour sites around the site and the two 4 columns away. VB and VSum
// likewise with the vertical differences. Neighbouring sites share most of
// these terms, so the sums of three along one axis are formed once for
// every plane row (column) and each shared by three sites. The sums are
// unsigned 32-bit: any order of the terms gives the same value.
template <int PR, int PC>
DEMOSAIC_INLINE void GreenSumPlanes(int32_t* diffs, int w, int h) {
    constexpr int colour = PR, other = 1 - PR;
    // The other colour's sites above-left of a site: plane row i + PR - 1,
    // column j + PC - 1; below and right one further.
    constexpr int oi = PR - 1, oj = PC - 1;
    const int i0 = L::First(-2, PR), i1 = L::First(h + 2, PR);
    const int j0 = L::First(-2, PC), j1 = L::First(w + 2, PC);
    uint32_t three[L::kRows][L::kStride];
    for (int i = i0 - 1; i < i1 + 1; ++i) {
        const int32_t* a = DiffRow(diffs, kDiffAcrossH, colour, i);
        for (int j = j0; j < j1; ++j) three[i][j] = uint32_t(a[j - 1]) + uint32_t(a[j]) + uint32_t(a[j + 1]);
    }
    for (int i = i0; i < i1; ++i) {
        const int32_t* a = DiffRow(diffs, kDiffAcrossH, colour, i);
        const int32_t* above = DiffRow(diffs, kDiffAcrossH, other, i + oi) + oj;
        const int32_t* below = DiffRow(diffs, kDiffAcrossH, other, i + oi + 1) + oj;
        int32_t* sum = DiffRow(diffs, kDiffHSum, colour, i);
        int32_t* hb = DiffRow(diffs, kDiffHB, colour, i);
        for (int j = j0; j < j1; ++j) {
            sum[j] = int32_t(three[i - 1][j] + three[i][j] + three[i + 1][j] + uint32_t(a[j - 2]) + uint32_t(a[j + 2]));
            hb[j] = int32_t(uint32_t(above[j]) + uint32_t(above[j + 1]) + uint32_t(below[j]) + uint32_t(below[j + 1]));
        }
    }
    for (int i = i0; i < i1; ++i) {
        const int32_t* up = DiffRow(diffs, kDiffAcrossV, colour, i - 1);
        const int32_t* mid = DiffRow(diffs, kDiffAcrossV, colour, i);
        const int32_t* down = DiffRow(diffs, kDiffAcrossV, colour, i + 1);
        for (int j = j0 - 1; j < j1 + 1; ++j) three[i][j] = uint32_t(up[j]) + uint32_t(mid[j]) + uint32_t(down[j]);
    }
    for (int i = i0; i < i1; ++i) {
        const int32_t* above = DiffRow(diffs, kDiffAcrossV, colour, i - 2);
        const int32_t* below = DiffRow(diffs, kDiffAcrossV, colour, i + 2);
        const int32_t* near0 = DiffRow(diffs, kDiffAcrossV, other, i + oi) + oj;
        const int32_t* near1 = DiffRow(diffs, kDiffAcrossV, other, i + oi + 1) + oj;
        int32_t* sum = DiffRow(diffs, kDiffVSum, colour, i);
        int32_t* vb = DiffRow(diffs, kDiffVB, colour, i);
        for (int j = j0; j < j1; ++j) {
            sum[j] = int32_t(three[i][j - 1] + three[i][j] + three[i][j + 1] + uint32_t(above[j]) + uint32_t(below[j]));
            vb[j] = int32_t(uint32_t(near0[j]) + uint32_t(near0[j + 1]) + uint32_t(near1[j]) + uint32_t(near1[j + 1]));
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

// --- eight sites at a time (AVX2) -----------------------------------------
// The classifier and the estimate of DemosaicGreenSite.h on lanes of eight
// consecutive sites of one plane row; see DemosaicLanes.h.
namespace lanes {

using namespace Demosaic::Lanes;

template <int PR, int PC>
struct Site {
    const uint16_t* p;
    const int32_t* d;
    DEMOSAIC_LANES VI operator()(int dy, int dx) const { return LoadU16(p + L::Neighbour(PR, PC, kGreenRaw, dy, dx)); }
    DEMOSAIC_LANES VI Left(int qy, int qx) const { return LoadI32(d + DiffOffset(kDiffLeft, qy, qx)); }
    DEMOSAIC_LANES VI Right(int qy, int qx) const { return LoadI32(d + DiffOffset(kDiffRight, qy, qx)); }
    DEMOSAIC_LANES VI Up(int qy, int qx) const { return LoadI32(d + DiffOffset(kDiffUp, qy, qx)); }
    DEMOSAIC_LANES VI Down(int qy, int qx) const { return LoadI32(d + DiffOffset(kDiffDown, qy, qx)); }
    DEMOSAIC_LANES VU AcrossH(int qy, int qx) const { return VU(LoadI32(d + DiffOffset(kDiffAcrossH, qy, qx))); }
    DEMOSAIC_LANES VU AcrossV(int qy, int qx) const { return VU(LoadI32(d + DiffOffset(kDiffAcrossV, qy, qx))); }
    // One of the site's sums of GreenSumPlanes.
    DEMOSAIC_LANES VU Sum(int kind) const { return VU(LoadI32(d + DiffOffset(kind, 0, 0))); }
    // Kind `kind` of the other colour's site (dy, dx) away, dy and dx +-1.
    DEMOSAIC_LANES VI Other(int kind, int dy, int dx) const {
        return LoadI32(d + ptrdiff_t(kind) * 2 * L::kPlane + ptrdiff_t(1 - 2 * PR) * L::kPlane +
                       ptrdiff_t((PR + dy) >> 1) * L::kStride + ((PC + dx) >> 1));
    }
};

// The sites of ForQ9 and ForQ25Ring as tables: the lane loops walk them in
// fully unrolled loops (a lambda would not be compiled for AVX2).
constexpr int kQ9[9][2] = {{-2, -2}, {-2, 0}, {-2, 2}, {0, -2}, {0, 0}, {0, 2}, {2, -2}, {2, 0}, {2, 2}};
constexpr int kQ25Ring[16][2] = {{-4, -4}, {-4, -2}, {-4, 0}, {-4, 2}, {-4, 4}, {-2, -4}, {-2, 4}, {0, -4},
                                 {0, 4},   {2, -4},  {2, 4},  {4, -4}, {4, -2}, {4, 0},  {4, 2},  {4, 4}};

DEMOSAIC_LANES VU MaxU(VU a, VU b) { return VU(_mm256_max_epu32(__m256i(a), __m256i(b))); }
DEMOSAIC_LANES VU MinU(VU a, VU b) { return VU(_mm256_min_epu32(__m256i(a), __m256i(b))); }

// Sums over same-colour sites of |difference - the centre's|, per direction.
struct Sums {
    VU left, right, up, down;
};

template <int PR, int PC>
DEMOSAIC_LANES void AddColourDifferences(const Site<PR, PC>& P, int qy, int qx, VI dL, VI dR, VI dU, VI dD,
                                         Sums& s) {
    s.left += VU(Abs(P.Left(qy, qx) - dL));
    s.right += VU(Abs(P.Right(qy, qx) - dR));
    s.up += VU(Abs(P.Up(qy, qx) - dU));
    s.down += VU(Abs(P.Down(qy, qx) - dD));
}

// Also returns the Q9 colour sums in q9: the wide test starts from them.
// The terms are formed in the order that lets each value go as soon as it
// is used (the four-way test first, then the horizontal measures, then the
// vertical ones), so that the lanes stay in registers; unsigned sums give
// the same values in any order.
template <int PR, int PC>
DEMOSAIC_LANES VI ClassifyAxial(const Site<PR, PC>& P, const SClassifierFactors& f, Sums& q9) {
    VI fourWay;
    {
        const VI gU = P(-1, 0), gD = P(1, 0), gL = P(0, -1), gR = P(0, 1);
        const VI n = Abs(gL + gR - gU - gD) >> 1;
        const VI nc = Select(VI(n < 1024), n, Splat(1024));
        fourWay = VI(nc * nc < gL + gR + gU + gD - f.fourK);
    }
    const uint32_t k2High = f.k2 >> 10, k2Low = f.k2 & 1023u;
    auto mulK2 = [&](VU d) ICPP_TARGET_AVX2 __attribute__((always_inline)) { return d * k2High + ((d * k2Low) >> 10); };

    const VI dU = P.Up(0, 0), dD = P.Down(0, 0), dL = P.Left(0, 0), dR = P.Right(0, 0);
    q9 = Sums{VU{}, VU{}, VU{}, VU{}};
#pragma GCC unroll 9
    for (const auto& q : kQ9) AddColourDifferences(P, q[0], q[1], dL, dR, dU, dD, q9);

    // HB and VB without their colour terms, and the green differences of H
    // and V, come from GreenSumPlanes.
    const VI S0 = P(0, 0);
    const VU HB = P.Sum(kDiffHB) + mulK2(VU(Abs(P(0, -2) + P(0, 2) - 2 * S0)));
    const VU H = HB + P.Sum(kDiffHSum);
    const VU Lt = HB + VU(Abs(P.Left(0, 4) - dL)) + VU(Abs(P.Left(0, -4) - dL)) + q9.left;
    const VU Rt = HB + VU(Abs(P.Right(0, 4) - dR)) + VU(Abs(P.Right(0, -4) - dR)) + q9.right;
    const VU maxLR = MaxU(Lt, Rt), minLR = MinU(Lt, Rt);

    const VU VB = P.Sum(kDiffVB) + mulK2(VU(Abs(P(-2, 0) + P(2, 0) - 2 * S0)));
    const VU V = VB + P.Sum(kDiffVSum);
    const VU Up = VB + VU(Abs(P.Up(-4, 0) - dU)) + VU(Abs(P.Up(4, 0) - dU)) + q9.up;
    const VU Dn = VB + VU(Abs(P.Down(4, 0) - dD)) + VU(Abs(P.Down(-4, 0) - dD)) + q9.down;
    const VU maxUD = MaxU(Up, Dn), minUD = MinU(Up, Dn);

    const VI horizontal = VI(maxLR < minUD) & VI(H < V);
    const VI vertical = VI(minLR > maxUD) & VI(H > V);
    return Select(horizontal, Splat(1), Select(vertical, Splat(2), Select(fourWay, Splat(3), Splat(0))));
}

// The wide test from the Q9 sums of the axial rules (integer sums: the
// order of the terms does not matter).
template <int PR, int PC>
DEMOSAIC_LANES VI ClassifyWide(const Site<PR, PC>& P, const Sums& q9) {
    const VI dU = P.Up(0, 0), dD = P.Down(0, 0), dL = P.Left(0, 0), dR = P.Right(0, 0);
    Sums s = q9;
#pragma GCC unroll 16
    for (const auto& q : kQ25Ring) AddColourDifferences(P, q[0], q[1], dL, dR, dU, dD, s);
    const VU maxLR = MaxU(s.left, s.right), minLR = MinU(s.left, s.right);
    const VU maxUD = MaxU(s.up, s.down), minUD = MinU(s.up, s.down);
    return Select(VI(minUD > maxLR), Splat(1), Select(VI(minLR > maxUD), Splat(2), Splat(3)));
}

template <int PR, int PC>
DEMOSAIC_LANES VF EstimateGreen(const Site<PR, PC>& P, VI type, float z, float T, float K) {
    const VI S0 = P(0, 0);
    // Every green difference of the gradients is one that the difference
    // planes already hold: |gU - gD| is the site's AcrossV, |P(-3, 0) - gU|
    // that of the same-colour site (-2, 0), |P(-2, -1) - gL| that of the
    // other colour's site (-1, -1), and so on. The integer sums are the
    // same, so are their conversions.
    const VI dUD = VI(P.AcrossV(0, 0)), dLR = VI(P.AcrossH(0, 0));
    const VF wU = ToFloat(1 + dUD + VI(P.AcrossV(-2, 0)) + P.Other(kDiffAcrossV, -1, -1) +
                          P.Other(kDiffAcrossV, -1, 1)) +
                  z * ToFloat(Abs(P(-2, 0) - S0));
    const VF wD = ToFloat(1 + dUD + VI(P.AcrossV(2, 0)) + P.Other(kDiffAcrossV, 1, -1) +
                          P.Other(kDiffAcrossV, 1, 1)) +
                  z * ToFloat(Abs(P(2, 0) - S0));
    const VF wL = ToFloat(1 + dLR + VI(P.AcrossH(0, -2)) + P.Other(kDiffAcrossH, -1, -1) +
                          P.Other(kDiffAcrossH, 1, -1)) +
                  z * ToFloat(Abs(P(0, -2) - S0));
    const VF wR = ToFloat(1 + dLR + VI(P.AcrossH(0, 2)) + P.Other(kDiffAcrossH, -1, 1) +
                          P.Other(kDiffAcrossH, 1, 1)) +
                  z * ToFloat(Abs(P(0, 2) - S0));
    const VI h = VI(type == 1), v = VI(type == 2);
    const VF zero = {};
    const VF pU = wL * wR * wD, pD = wL * wR * wU, pL = wR * wU * wD, pR = wL * wU * wD;
    const VF aU = Select(h, zero, Select(v, wD, pU));
    const VF aD = Select(h, zero, Select(v, wU, pD));
    const VF aL = Select(v, zero, Select(h, wR, pL));
    const VF aR = Select(v, zero, Select(h, wL, pR));
    const VF W = aU + aD + aL + aR;
    // The greens and the site colours read where they are used: fewer
    // values held across the products.
    const VF Gs = aU * ToFloat(P(-1, 0)) + aD * ToFloat(P(1, 0)) + aL * ToFloat(P(0, -1)) + aR * ToFloat(P(0, 1));
    const VF cU = ToFloat((P(-2, 0) + S0 + 1) >> 1), cD = ToFloat((P(2, 0) + S0 + 1) >> 1);
    const VF cL = ToFloat((P(0, -2) + S0 + 1) >> 1), cR = ToFloat((P(0, 2) + S0 + 1) >> 1);
    const VF Cs = aU * cU + aD * cD + aL * cL + aR * cR;
    const VF WT = W * T, WK = W * K;
    return (ToFloat(S0) - K + T) * MaxF(WT, Gs + WT - WK) / MaxF(WT, Cs + WT - WK) - T;
}

// Sites [j, j + 8) of a plane row.
template <int PR, int PC>
DEMOSAIC_LANES void EstimateEight(const uint16_t* raw, const int32_t* d, uint16_t* est, int j,
                                  const SClassifierFactors& f, float z, float T, float K) {
    const Site<PR, PC> P{raw + j, d + j};
    Sums q9;
    VI type = ClassifyAxial(P, f, q9);
    const VI undecided = VI(type == 0);
    if (Any(undecided)) type = Select(undecided, ClassifyWide(P, q9), type);
    StoreU16(est + j, Demosaic::Lanes::SaturateU16(EstimateGreen(P, type, z, T, K)));
}

// BlendGreenAtSite of DemosaicGreenSite.h on eight sites of M.
template <int PR, int PC>
struct MLanes {
    const uint16_t* p;
    DEMOSAIC_LANES VI G(int dy, int dx) const {
        return LoadU16(p + L::Neighbour(PR, PC, MSite<PR, PC>::GreenSet(dy, dx), dy, dx));
    }
    DEMOSAIC_LANES VI C(int dy, int dx) const { return LoadU16(p + L::Neighbour(PR, PC, kGreenSub, dy, dx)); }
    DEMOSAIC_LANES VI O(int dy, int dx) const { return LoadU16(p + L::Neighbour(PR, PC, kGreenSub, dy, dx)); }
};

// The directions in the order of the selection, each folded into the
// running choice as soon as its error and sum are known: the lanes then
// hold a few values at a time (the five nearest greens and the running
// choices) instead of all sixteen errors and sums, and stay in registers.
// The integer results are those of the one-site order.
template <int PR, int PC>
DEMOSAIC_LANES VI BlendGreen(const MLanes<PR, PC>& M) {
    const VI g0 = M.G(0, 0);
    const VI gu = M.G(-1, 0), gd = M.G(1, 0), gl = M.G(0, -1), gr = M.G(0, 1);

    // Best of V and H (a tie keeps V); the axial mean (H when e(H) <= e(V)).
    const VI eV = Abs(gu - g0) + Abs(gd - g0);
    const VI eH = Abs(gl - g0) + Abs(gr - g0);
    const VI sV = gu + g0 + gd;
    const VI sH = gl + g0 + gr;
    const VI takeH = VI(eV > eH);
    const VI e1 = Select(takeH, eH, eV), s1 = Select(takeH, sH, sV);
    const VI axialSum = Select(VI(eH <= eV), sH, sV);

    // Then A, then D.
    const VI c0 = M.C(0, 0);
    const VI eA = Abs(M.C(-2, 2) - c0) + Abs(M.C(2, -2) - c0) + Abs(M.O(1, -1) - M.O(-1, 1)) + Abs(gu - gl) +
                  Abs(gd - gr);
    const VI sA = M.G(-1, 1) + 2 * g0 + M.G(1, -1);
    const VI takeA = VI(e1 > eA);
    const VI e2 = Select(takeA, eA, e1), s2 = Select(takeA, sA, s1);
    const VI eD = Abs(M.C(-2, -2) - c0) + Abs(M.C(2, 2) - c0) + Abs(M.O(-1, -1) - M.O(1, 1)) + Abs(gu - gr) +
                  Abs(gd - gl);
    const VI sD = 2 * g0 + M.G(-1, -1) + M.G(1, 1);
    const VI takeD = VI(e2 > eD);
    const VI eBest = Select(takeD, eD, e2), sBest = Select(takeD, sD, s2);
    const VI axial = ~(takeA | takeD);

    // Smallest of K1..K4, a tie going to the earlier one.
    const VI eK1 = Abs(M.G(2, -1) - g0) + Abs(M.G(-2, 1) - g0) + Abs(gu - M.G(1, -1)) + Abs(gd - M.G(-1, 1));
    const VI sK1 = M.G(2, -1) + g0 + M.G(-2, 1);
    const VI eK2 = Abs(M.G(-1, 2) - g0) + Abs(M.G(1, -2) - g0) + Abs(gl - M.G(-1, 1)) + Abs(gr - M.G(1, -1));
    const VI sK2 = M.G(1, -2) + g0 + M.G(-1, 2);
    const VI take2 = VI(eK2 < eK1);
    const VI k1 = Select(take2, eK2, eK1), t1 = Select(take2, sK2, sK1);
    const VI eK3 = Abs(M.G(-2, -1) - g0) + Abs(M.G(2, 1) - g0) + Abs(gd - M.G(-1, -1)) + Abs(gu - M.G(1, 1));
    const VI sK3 = M.G(-2, -1) + g0 + M.G(2, 1);
    const VI take3 = VI(eK3 < k1);
    const VI k2 = Select(take3, eK3, k1), t2 = Select(take3, sK3, t1);
    const VI eK4 = Abs(gl - M.G(1, 1)) + Abs(gr - M.G(-1, -1)) + Abs(M.G(1, 2) - g0) + Abs(M.G(-1, -2) - g0);
    const VI sK4 = M.G(-1, -2) + g0 + M.G(1, 2);
    const VI take4 = VI(eK4 < k2);
    const VI eK = Select(take4, eK4, k2), sK = Select(take4, sK4, t2);

    const VF third = SplatF(0.33333334f), quarter = SplatF(0.25f);
    const VI knight = VI(eK < eBest);
    const VF r = ToFloat(Select(knight, sK, sBest)) * Select(knight | axial, third, quarter);
    const VF axialMean = ToFloat(axialSum) * third;
    const VF blended = (r + axialMean) * 0.5f;
    const VI limited = VI(_mm256_cvttps_epi32(__m256(MinF(MaxF(blended, SplatF(0.0f)), SplatF(65535.0f)))));
    return Select(~knight & axial, g0, limited);
}

}  // namespace lanes

// SiteDifferencePlanes on eight sites at a time (the compiler keeps the
// one-site loop scalar). Rows shorter than eight sites are left to the
// one-site form; a longer row ends with eight sites that overlap the
// previous ones (the same values again).
template <int PR, int PC>
ICPP_TARGET_AVX2 void SiteDifferencePlanesAvx2(const uint16_t* planes, int32_t* diffs, int w, int h,
                                               const SClassifierFactors& f) {
    using namespace Lanes;
    constexpr int cls = 2 * PR + PC, colour = PR;
    constexpr ptrdiff_t kLeft = L::Neighbour(PR, PC, kGreenRaw, 0, -1), kRight = L::Neighbour(PR, PC, kGreenRaw, 0, 1);
    constexpr ptrdiff_t kUp = L::Neighbour(PR, PC, kGreenRaw, -1, 0), kDown = L::Neighbour(PR, PC, kGreenRaw, 1, 0);
    const int i0 = L::First(-6, PR), i1 = L::First(h + 6, PR);
    const int j0 = L::First(-6, PC), j1 = L::First(w + 6, PC);
    const VU k1 = SplatU(f.k1);
    const VI offset = Splat(f.offset);
    if (j1 - j0 < kLanes) {
        SiteDifferencePlanes<PR, PC>(planes, diffs, w, h, f);
        return;
    }
    auto store = [](int32_t* p, VI v) ICPP_TARGET_AVX2 __attribute__((always_inline)) { std::memcpy(p, &v, sizeof v); };
    for (int i = i0; i < i1; ++i) {
        const uint16_t* raw = L::Row(planes, kGreenRaw, cls, i);
        const SSiteDifferenceRows out = SiteDifferenceRows(diffs, colour, i);
        for (int j = j0;; j += kLanes) {
            const int at = j + kLanes <= j1 ? j : j1 - kLanes;
            const uint16_t* p = raw + at;
            const VI sq = VI((VU(LoadU16(p)) * k1) >> 10) + offset;
            const VI l = LoadU16(p + kLeft), r = LoadU16(p + kRight);
            const VI u = LoadU16(p + kUp), d = LoadU16(p + kDown);
            store(out.left + at, l - sq);
            store(out.right + at, r - sq);
            store(out.up + at, u - sq);
            store(out.down + at, d - sq);
            store(out.acrossH + at, Abs(l - r));
            store(out.acrossV + at, Abs(u - d));
            if (at + kLanes >= j1) break;
        }
    }
}

// SplitChunk with sixteen source samples at a time: their even and odd
// columns are the low and high halves of eight 32-bit lanes.
ICPP_TARGET_AVX2 void SplitChunkAvx2(const uint16_t* src, ptrdiff_t srcStride, int w, int h, uint16_t* planes,
                                     float K) {
    using namespace Lanes;
    const int a = kGreenApron;
    const int count = w + 2 * a;
    for (int y = -a; y < h + a; ++y) {
        const uint16_t* row = src + ptrdiff_t(y) * srcStride - a;
        const int i = L::First(y, y & 1);
        const int pr = y & 1;
        uint16_t* raw[2] = {L::Row(planes, kGreenRaw, 2 * pr, i), L::Row(planes, kGreenRaw, 2 * pr + 1, i)};
        uint16_t* sub[2] = {L::Row(planes, kGreenSub, 2 * pr, i), L::Row(planes, kGreenSub, 2 * pr + 1, i)};
        int x = 0;
        for (; x + 16 <= count; x += 16) {
            VI both;
            std::memcpy(&both, row + x, sizeof both);
            const VI halves[2] = {both & 0xFFFF, VI(VU(both) >> 16)};
            for (int c = 0; c < 2; ++c) {
                StoreU16(raw[c] + x / 2, halves[c]);
                StoreU16(sub[c] + x / 2, SaturateU16(ToFloat(halves[c]) - K));
            }
        }
        for (; x < count; ++x) {
            const uint16_t v = row[x];
            raw[x & 1][x >> 1] = v;
            sub[x & 1][x >> 1] = Demosaic::SaturateU16(float(v) - K);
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

// RefineSites on lanes of eight; a chunk too narrow for eight sites is left
// to the one-site form.
template <int PR, int PC>
ICPP_TARGET_AVX2 void RefineSitesAvx2(uint16_t* planes, int w, int h) {
    constexpr int cls = 2 * PR + PC;
    const int i0 = L::First(0, PR), i1 = L::First(h, PR);
    const int j0 = L::First(0, PC), j1 = L::First(w, PC);
    if (j1 - j0 < lanes::kLanes) {
        RefineSites<PR, PC>(planes, w, h);
        return;
    }
    for (int i = i0; i < i1; ++i) {
        const uint16_t* m = L::Row(static_cast<const uint16_t*>(planes), 0, cls, i);
        uint16_t* out = L::Row(planes, kGreenRefined, cls, i);
        for (int j = j0;; j += lanes::kLanes) {
            const int at = j + lanes::kLanes <= j1 ? j : j1 - lanes::kLanes;
            Lanes::StoreU16(out + at, lanes::BlendGreen(lanes::MLanes<PR, PC>{m + at}));
            if (at + lanes::kLanes >= j1) break;
        }
    }
}

// EstimateSites on lanes of eight. Rows shorter than eight sites are left to
// the one-site form; a longer one ends with eight sites that overlap the
// previous ones (recomputed to the same values).
template <int PR, int PC>
ICPP_TARGET_AVX2 void EstimateSitesAvx2(uint16_t* planes, const int32_t* diffs, int w, int h,
                                        const SClassifierFactors& f, float z, float T, float K) {
    constexpr int cls = 2 * PR + PC, colour = PR;
    const int i0 = L::First(-2, PR), i1 = L::First(h + 2, PR);
    const int j0 = L::First(-2, PC), j1 = L::First(w + 2, PC);
    if (j1 - j0 < lanes::kLanes) {
        EstimateSites<PR, PC>(planes, diffs, w, h, f, z, T, K);
        return;
    }
    for (int i = i0; i < i1; ++i) {
        const uint16_t* raw = L::Row(static_cast<const uint16_t*>(planes), kGreenRaw, cls, i);
        const int32_t* d = diffs + ptrdiff_t(colour) * L::kPlane + ptrdiff_t(i) * L::kStride;
        uint16_t* est = L::Row(planes, kGreenEst, cls, i);
        for (int j = j0;; j += lanes::kLanes) {
            const int at = j + lanes::kLanes <= j1 ? j : j1 - lanes::kLanes;
            lanes::EstimateEight<PR, PC>(raw, d, est, at, f, z, T, K);
            if (at + lanes::kLanes >= j1) break;
        }
    }
}

template <bool Avx2>
DEMOSAIC_INLINE void EstimateBody(const uint16_t* src, ptrdiff_t srcStride, int w, int h, unsigned char* workspace,
                                  const SGreenParams& p) {
    auto* planes = reinterpret_cast<uint16_t*>(workspace);
    auto* diffs = reinterpret_cast<int32_t*>(workspace + kGreenPlaneBytes);
    if constexpr (Avx2) SplitChunkAvx2(src, srcStride, w, h, planes, p.K);
    else SplitChunk(src, srcStride, w, h, planes, p.K);
    if constexpr (Avx2) {
        SiteDifferencePlanesAvx2<0, 0>(planes, diffs, w, h, p.red);
        SiteDifferencePlanesAvx2<1, 1>(planes, diffs, w, h, p.blue);
        GreenSumPlanes<0, 0>(diffs, w, h);
        GreenSumPlanes<1, 1>(diffs, w, h);
        EstimateSitesAvx2<0, 0>(planes, diffs, w, h, p.red, p.zRed, p.T, p.K);
        EstimateSitesAvx2<1, 1>(planes, diffs, w, h, p.blue, p.zBlue, p.T, p.K);
    } else {
        SiteDifferencePlanes<0, 0>(planes, diffs, w, h, p.red);
        SiteDifferencePlanes<1, 1>(planes, diffs, w, h, p.blue);
        EstimateSites<0, 0>(planes, diffs, w, h, p.red, p.zRed, p.T, p.K);
        EstimateSites<1, 1>(planes, diffs, w, h, p.blue, p.zBlue, p.T, p.K);
    }
}

// Output rows. A red row holds red sites (red, refined green, 0) at even
// columns and greens (0, green, 0) at odd ones; a blue row greens at even
// columns and blue sites (0, refined green, blue) at odd ones. Each channel
// row is merged from its even and odd columns first, then the three are
// interleaved: two regular steps that vectorise.
DEMOSAIC_INLINE void WriteRow(uint16_t* out, int w, const uint16_t* const even[3], const uint16_t* const odd[3]) {
    uint16_t channels[3][kChunkWidth];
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

// WriteRow sixteen (then eight) pixels at a time: each channel's even and
// odd samples alternate, then the three channels are interleaved. Channel
// Zero is 0 in the whole row (blue in a red row, red in a blue row).
template <int Zero>
ICPP_TARGET_AVX2 void WriteRowAvx2(uint16_t* out, int w, const uint16_t* const even[3], const uint16_t* const odd[3]) {
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        __m256i channel[3];
        for (int c = 0; c < 3; ++c) {
            if (c == Zero) {
                channel[c] = _mm256_setzero_si256();
                continue;
            }
            const __m256i e = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(even[c] + x / 2)));
            const __m256i o = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(odd[c] + x / 2)));
            channel[c] = _mm256_or_si256(e, _mm256_slli_epi32(o, 16));
        }
        Lanes::Interleave3x16<Zero>(channel, out + 3 * x);
    }
    for (; x + 8 <= w; x += 8) {
        __m128i channel[3];
        for (int c = 0; c < 3; ++c)
            channel[c] = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(even[c] + x / 2)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(odd[c] + x / 2)));
        Lanes::Interleave3(channel, out + 3 * x);
    }
    if (x < w) {
        // The last pixels (x is even) as WriteRow writes them.
        const int j = x / 2;
        const uint16_t* const restEven[3] = {even[0] + j, even[1] + j, even[2] + j};
        const uint16_t* const restOdd[3] = {odd[0] + j, odd[1] + j, odd[2] + j};
        WriteRow(out + 3 * x, w - x, restEven, restOdd);
    }
}

template <bool Avx2>
DEMOSAIC_INLINE void RefineBody(uint16_t* planes, int w, int h, uint16_t* dst, ptrdiff_t dstStride) {
    if constexpr (Avx2) {
        RefineSitesAvx2<0, 0>(planes, w, h);
        RefineSitesAvx2<1, 1>(planes, w, h);
    } else {
        RefineSites<0, 0>(planes, w, h);
        RefineSites<1, 1>(planes, w, h);
    }
    static const uint16_t kZeros[kChunkWidth / 2 + 1] = {};
    const int j0 = L::First(0, 0);
    for (int y = 0; y < h; ++y) {
        const int pr = y & 1;
        const int i = L::First(y, pr);
        auto row = [&](int set, int cls) { return L::Row(static_cast<const uint16_t*>(planes), set, cls, i) + j0; };
        uint16_t* out = dst + ptrdiff_t(y) * dstStride;
        if (pr == 0) {
            const uint16_t* even[3] = {row(kGreenSub, 0), row(kGreenRefined, 0), kZeros};
            const uint16_t* odd[3] = {kZeros, row(kGreenSub, 1), kZeros};
            if constexpr (Avx2) WriteRowAvx2<2>(out, w, even, odd);
            else WriteRow(out, w, even, odd);
        } else {
            const uint16_t* even[3] = {kZeros, row(kGreenSub, 2), kZeros};
            const uint16_t* odd[3] = {kZeros, row(kGreenRefined, 3), row(kGreenSub, 3)};
            if constexpr (Avx2) WriteRowAvx2<0>(out, w, even, odd);
            else WriteRow(out, w, even, odd);
        }
    }
}

ICPP_TARGET_AVX2 void EstimateAvx2(const uint16_t* src, ptrdiff_t srcStride, int w, int h,
                                   unsigned char* workspace, const SGreenParams& p) {
    EstimateBody<true>(src, srcStride, w, h, workspace, p);
}
void EstimateBase(const uint16_t* src, ptrdiff_t srcStride, int w, int h, unsigned char* workspace,
                  const SGreenParams& p) {
    EstimateBody<false>(src, srcStride, w, h, workspace, p);
}
ICPP_TARGET_AVX2 void RefineAvx2(uint16_t* planes, int w, int h, uint16_t* dst, ptrdiff_t dstStride) {
    RefineBody<true>(planes, w, h, dst, dstStride);
}
void RefineBase(uint16_t* planes, int w, int h, uint16_t* dst, ptrdiff_t dstStride) {
    RefineBody<false>(planes, w, h, dst, dstStride);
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
