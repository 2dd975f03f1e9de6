#pragma once
// Per-site formulas of the green pass, over an accessor P(dy, dx) that returns
// the raw mosaic sample dy rows below and dx columns right of a red or blue
// site (negative: above, left), and an accessor of the intermediate M for the
// refinement. See DemosaicCommon.h for why they are templates.
//
// Integer parts: absolute differences of signed 32-bit values; the direction
// sums are unsigned 32-bit. The white-balance ratio z enters the classifier
// in 10-bit fixed point (x 1024). The estimate and the refinement are single
// precision, in the order the formulas are written (no contraction).
#include "engine/ops/bayer/DemosaicCommon.h"

#include <cstdint>

namespace Nv::IC::Demosaic {

// Largest white-balance ratio the classifier accepts: with k1 = 1024 z at
// most 65536, a 16-bit sample times k1 stays inside unsigned 32 bits.
inline constexpr float kMaxRatio = 64.0f;

// The ratio as the green pass uses it: NaN and values below 0 give 0 (a
// channel without gain), values above kMaxRatio (an infinite one from a
// green gain of 0 included) give kMaxRatio.
DEMOSAIC_INLINE float SanitizeRatio(float z) { return z > 0.0f ? (z < kMaxRatio ? z : kMaxRatio) : 0.0f; }

// Fixed-point factors of the classifier for one colour (ratio z, black K).
struct SClassifierFactors {
    uint32_t k1 = 1024;    // trunc(1024 z)
    uint32_t k2 = 1638;    // trunc((1024 z) x 1.6)
    int32_t offset = 0;    // trunc(K - z K): puts a scaled sample back on the black level
    int32_t fourK = 0;     // trunc(4 K)
};

// z must be sanitized and |K| at most 65535, so that every conversion is in
// range.
inline SClassifierFactors MakeClassifierFactors(float z, float K) {
    SClassifierFactors f;
    const float scaled = 1024.0f * z;
    f.k1 = uint32_t(int32_t(scaled));
    f.k2 = uint32_t(int32_t(scaled * 1.6f));
    f.offset = int32_t(K - z * K);
    f.fourK = int32_t(4.0f * K);
    return f;
}

// A same-colour sample on the green scale: ((v x k1) >> 10) + offset, the
// product unsigned 32-bit (it cannot wrap for z <= kMaxRatio).
DEMOSAIC_INLINE int32_t ScaleToGreen(int32_t v, const SClassifierFactors& f) {
    return int32_t((uint32_t(v) * f.k1) >> 10) + f.offset;
}

// (d x k2) >> 10 exactly, in 32-bit arithmetic: d < 2^17 and k2 < 2^17, so the
// product needs 34 bits; splitting k2 at 1024 keeps both parts below 2^27.
DEMOSAIC_INLINE uint32_t MulK2Shift10(uint32_t d, uint32_t k2) {
    return d * (k2 >> 10) + ((d * (k2 & 1023u)) >> 10);
}

template <class F>
DEMOSAIC_INLINE void ForQ9(F&& f) {
    f(-2, -2); f(-2, 0); f(-2, 2);
    f(0, -2);  f(0, 0);  f(0, 2);
    f(2, -2);  f(2, 0);  f(2, 2);
}

// The 16 same-colour sites of the 5 x 5 grid (offsets -4..4) outside Q9.
template <class F>
DEMOSAIC_INLINE void ForQ25Ring(F&& f) {
    f(-4, -4); f(-4, -2); f(-4, 0); f(-4, 2); f(-4, 4);
    f(-2, -4); f(-2, 4);
    f(0, -4);  f(0, 4);
    f(2, -4);  f(2, 4);
    f(4, -4);  f(4, -2);  f(4, 0);  f(4, 2);  f(4, 4);
}

// What the classifier needs of each same-colour site q (both offsets even):
// its colour differences, each green neighbour minus the site scaled to the
// green scale (left(q) = P(q + (0, -1)) - sc(P(q)), and right, up, down), and
// the green differences across it (|left green - right green|, |up - down|).
// They depend on the site alone, so the plane loops compute them once per
// site (DemosaicGreenKernel.cpp); an accessor provides them as
// P.Left(qy, qx), P.Right, P.Up, P.Down, P.AcrossH, P.AcrossV.
struct SSiteDifferences {
    int32_t left, right, up, down, acrossH, acrossV;
};

template <class A>
DEMOSAIC_INLINE SSiteDifferences SiteDifferences(const A& P, int qy, int qx, const SClassifierFactors& f) {
    const int32_t sq = ScaleToGreen(P(qy, qx), f);
    const int32_t left = P(qy, qx - 1), right = P(qy, qx + 1);
    const int32_t up = P(qy - 1, qx), down = P(qy + 1, qx);
    return {left - sq, right - sq, up - sq, down - sq, Abs(left - right), Abs(up - down)};
}

// Sums of |colour difference - the centre's| over a set of same-colour
// sites, per direction.
struct SColourSums {
    uint32_t left = 0, right = 0, up = 0, down = 0;
};

template <class A>
DEMOSAIC_INLINE SColourSums CentreDifferences(const A& P) {
    return {uint32_t(P.Left(0, 0)), uint32_t(P.Right(0, 0)), uint32_t(P.Up(0, 0)), uint32_t(P.Down(0, 0))};
}

template <class A>
DEMOSAIC_INLINE void AddColourDifferences(const A& P, int qy, int qx, const SColourSums& centre, SColourSums& sums) {
    sums.left += uint32_t(Abs(P.Left(qy, qx) - int32_t(centre.left)));
    sums.right += uint32_t(Abs(P.Right(qy, qx) - int32_t(centre.right)));
    sums.up += uint32_t(Abs(P.Up(qy, qx) - int32_t(centre.up)));
    sums.down += uint32_t(Abs(P.Down(qy, qx) - int32_t(centre.down)));
}

// Over the nine same-colour sites Q9 (offsets -2, 0, 2).
template <class A>
DEMOSAIC_INLINE SColourSums Q9ColourSums(const A& P, const SColourSums& centre) {
    SColourSums sums;
    ForQ9([&](int qy, int qx) __attribute__((always_inline)) { AddColourDifferences(P, qy, qx, centre, sums); });
    return sums;
}

// Rules 1 to 3 of the edge-direction classifier at a red or blue site on the
// raw mosaic: 1 horizontal, 2 vertical, 3 four-way, or 0 when the wide test
// (ClassifyWide) must decide. Reads up to 5 rows and columns from the site.
template <class A>
DEMOSAIC_INLINE int32_t ClassifyAxial(const A& P, const SClassifierFactors& f) {
    const int32_t S0 = P(0, 0);
    const int32_t gU = P(-1, 0), gD = P(1, 0), gL = P(0, -1), gR = P(0, 1);
    // The centre's colour differences: gU - sc(S0), ...
    const SColourSums centre = CentreDifferences(P);
    const int32_t dU = int32_t(centre.up), dD = int32_t(centre.down);
    const int32_t dL = int32_t(centre.left), dR = int32_t(centre.right);

    const uint32_t HB = uint32_t(Abs(gU - P(-1, -2))) + uint32_t(Abs(gU - P(-1, 2))) +
                        uint32_t(Abs(gD - P(1, -2))) + uint32_t(Abs(gD - P(1, 2))) +
                        MulK2Shift10(uint32_t(Abs(P(0, -2) + P(0, 2) - 2 * S0)), f.k2);
    const uint32_t VB = uint32_t(Abs(gL - P(-2, -1))) + uint32_t(Abs(gL - P(2, -1))) +
                        uint32_t(Abs(gR - P(-2, 1))) + uint32_t(Abs(gR - P(2, 1))) +
                        MulK2Shift10(uint32_t(Abs(P(-2, 0) + P(2, 0) - 2 * S0)), f.k2);

    // Green differences across the sites of Q9 and across (0, +-4) and
    // (+-4, 0): |P(0, 3) - P(0, 5)| is the difference across (0, 4).
    uint32_t h9 = 0, v9 = 0;
    ForQ9([&](int qy, int qx) __attribute__((always_inline)) {
        h9 += uint32_t(P.AcrossH(qy, qx));
        v9 += uint32_t(P.AcrossV(qy, qx));
    });
    const SColourSums q9 = Q9ColourSums(P, centre);
    const uint32_t H = HB + uint32_t(P.AcrossH(0, 4)) + uint32_t(P.AcrossH(0, -4)) + h9;
    const uint32_t V = VB + uint32_t(P.AcrossV(4, 0)) + uint32_t(P.AcrossV(-4, 0)) + v9;
    const uint32_t L = HB + uint32_t(Abs(P.Left(0, 4) - dL)) + uint32_t(Abs(P.Left(0, -4) - dL)) + q9.left;
    const uint32_t R = HB + uint32_t(Abs(P.Right(0, 4) - dR)) + uint32_t(Abs(P.Right(0, -4) - dR)) + q9.right;
    const uint32_t U = VB + uint32_t(Abs(P.Up(-4, 0) - dU)) + uint32_t(Abs(P.Up(4, 0) - dU)) + q9.up;
    const uint32_t D = VB + uint32_t(Abs(P.Down(4, 0) - dD)) + uint32_t(Abs(P.Down(-4, 0) - dD)) + q9.down;

    const uint32_t maxLR = L > R ? L : R, minLR = L < R ? L : R;
    const uint32_t maxUD = U > D ? U : D, minUD = U < D ? U : D;
    // Four-way when the horizontal and vertical green pairs differ by less
    // than the signal: n^2 < gL + gR + gU + gD - 4K. The sum minus 4K is at
    // most 524280 < 1024^2, so n is capped at 1024 to keep n^2 in 32 bits.
    const int32_t n = Abs(gL + gR - gU - gD) >> 1;
    const int32_t nc = n < 1024 ? n : 1024;
    const bool fourWay = nc * nc < gL + gR + gU + gD - f.fourK;

    const bool horizontal = (maxLR < minUD) & (H < V);
    const bool vertical = (minLR > maxUD) & (H > V);
    return Select(horizontal, 1, Select(vertical, 2, Select(fourWay, 3, 0)));
}

// Rule 4, the wide test over the 25 same-colour sites at offsets -4..4:
// 1 when the vertical colour differences vary more than the horizontal ones,
// 2 the other way round, else 3. Only sites that rules 1 to 3 leave
// undecided need it (few on ordinary images), so the plane loops run it only
// for blocks of sites that hold one.
template <class A>
DEMOSAIC_INLINE int32_t ClassifyWide(const A& P) {
    const SColourSums centre = CentreDifferences(P);
    SColourSums sums = Q9ColourSums(P, centre);
    ForQ25Ring([&](int qy, int qx) __attribute__((always_inline)) { AddColourDifferences(P, qy, qx, centre, sums); });
    const uint32_t maxLR = sums.left > sums.right ? sums.left : sums.right;
    const uint32_t minLR = sums.left < sums.right ? sums.left : sums.right;
    const uint32_t maxUD = sums.up > sums.down ? sums.up : sums.down;
    const uint32_t minUD = sums.up < sums.down ? sums.up : sums.down;
    return Select(minUD > maxLR, 1, Select(minLR > maxUD, 2, 3));
}

// Edge direction at a red or blue site: 1 horizontal, 2 vertical, 3 four-way.
template <class A>
DEMOSAIC_INLINE int32_t ClassifyEdgeDirection(const A& P, const SClassifierFactors& f) {
    const int32_t axial = ClassifyAxial(P, f);
    return Select(axial == 0, ClassifyWide(P), axial);
}

// Green at a red or blue site on the black-subtracted scale (not clamped),
// from colour-sum ratios along the classified direction.
template <class A>
DEMOSAIC_INLINE float EstimateGreenAtSite(const A& P, int32_t type, float z, float T, float K) {
    const int32_t S0 = P(0, 0);
    const int32_t gU = P(-1, 0), gD = P(1, 0), gL = P(0, -1), gR = P(0, 1);
    const int32_t dUD = Abs(gU - gD), dLR = Abs(gL - gR);
    const float wU = float(1 + dUD + Abs(P(-3, 0) - gU) + Abs(P(-2, -1) - gL) + Abs(P(-2, 1) - gR)) +
                     z * float(Abs(P(-2, 0) - S0));
    const float wD = float(1 + dUD + Abs(P(3, 0) - gD) + Abs(P(2, -1) - gL) + Abs(P(2, 1) - gR)) +
                     z * float(Abs(P(2, 0) - S0));
    const float wL = float(1 + dLR + Abs(P(0, -3) - gL) + Abs(P(-1, -2) - gU) + Abs(P(1, -2) - gD)) +
                     z * float(Abs(P(0, -2) - S0));
    const float wR = float(1 + dLR + Abs(P(0, 3) - gR) + Abs(P(-1, 2) - gU) + Abs(P(1, 2) - gD)) +
                     z * float(Abs(P(0, 2) - S0));
    const float cU = float((P(-2, 0) + S0 + 1) >> 1), cD = float((P(2, 0) + S0 + 1) >> 1);
    const float cL = float((P(0, -2) + S0 + 1) >> 1), cR = float((P(0, 2) + S0 + 1) >> 1);

    // Each direction weighted by the product of the other directions'
    // gradients; unused directions weigh 0, which adds nothing to the sums.
    const bool h = type == 1, v = type == 2;
    const float pU = wL * wR * wD, pD = wL * wR * wU, pL = wR * wU * wD, pR = wL * wU * wD;
    const float aU = Select(h, 0.0f, Select(v, wD, pU));
    const float aD = Select(h, 0.0f, Select(v, wU, pD));
    const float aL = Select(v, 0.0f, Select(h, wR, pL));
    const float aR = Select(v, 0.0f, Select(h, wL, pR));
    const float W = aU + aD + aL + aR;
    const float Gs = aU * float(gU) + aD * float(gD) + aL * float(gL) + aR * float(gR);
    const float Cs = aU * cU + aD * cD + aL * cL + aR * cR;
    const float WT = W * T, WK = W * K;
    return (float(S0) - K + T) * MaxF(WT, Gs + WT - WK) / MaxF(WT, Cs + WT - WK) - T;
}

// Refinement of the green of one red or blue site of M. M.G(dy, dx) is M's
// green, M.C(dy, dx) the site's own colour (read at even offsets) and
// M.O(dy, dx) the other colour (read at odd, odd offsets). Reads M only.
// Returns a value in 0..65535.
template <class A>
DEMOSAIC_INLINE int32_t BlendGreenAtSite(const A& M) {
    const int32_t g0 = M.G(0, 0);
    const int32_t gu = M.G(-1, 0), gd = M.G(1, 0), gl = M.G(0, -1), gr = M.G(0, 1);
    const int32_t c0 = M.C(0, 0);
    // The errors are sums of differences of 16-bit values, exact in float and
    // in integers alike; integers keep the comparisons cheap.
    const int32_t eV = Abs(gu - g0) + Abs(gd - g0);
    const int32_t eH = Abs(gl - g0) + Abs(gr - g0);
    const int32_t eA = Abs(M.C(-2, 2) - c0) + Abs(M.C(2, -2) - c0) + Abs(M.O(1, -1) - M.O(-1, 1)) +
                       Abs(gu - gl) + Abs(gd - gr);
    const int32_t eD = Abs(M.C(-2, -2) - c0) + Abs(M.C(2, 2) - c0) + Abs(M.O(-1, -1) - M.O(1, 1)) +
                       Abs(gu - gr) + Abs(gd - gl);
    const int32_t eK1 = Abs(M.G(2, -1) - g0) + Abs(M.G(-2, 1) - g0) + Abs(gu - M.G(1, -1)) + Abs(gd - M.G(-1, 1));
    const int32_t eK2 = Abs(M.G(-1, 2) - g0) + Abs(M.G(1, -2) - g0) + Abs(gl - M.G(-1, 1)) + Abs(gr - M.G(1, -1));
    const int32_t eK3 = Abs(M.G(-2, -1) - g0) + Abs(M.G(2, 1) - g0) + Abs(gd - M.G(-1, -1)) + Abs(gu - M.G(1, 1));
    const int32_t eK4 = Abs(gl - M.G(1, 1)) + Abs(gr - M.G(-1, -1)) + Abs(M.G(1, 2) - g0) + Abs(M.G(-1, -2) - g0);

    // Means: sums of 16-bit values (exact in float) times 1/3 (0.33333334) or
    // 1/4. The selections below pick integer sums and factors; the one
    // conversion to float follows them, so no arm of a selection holds work
    // of its own and the site loop stays free of branches.
    const int32_t sV = gu + g0 + gd;
    const int32_t sH = gl + g0 + gr;
    const int32_t sA = M.G(-1, 1) + 2 * g0 + M.G(1, -1);
    const int32_t sD = 2 * g0 + M.G(-1, -1) + M.G(1, 1);
    const int32_t sK1 = M.G(2, -1) + g0 + M.G(-2, 1);
    const int32_t sK2 = M.G(1, -2) + g0 + M.G(-1, 2);
    const int32_t sK3 = M.G(-2, -1) + g0 + M.G(2, 1);
    const int32_t sK4 = M.G(-1, -2) + g0 + M.G(1, 2);
    const float third = 0.33333334f, quarter = 0.25f;

    // Best of V and H (a tie keeps V), then A, then D.
    const bool takeH = eV > eH;
    const int32_t e1 = Select(takeH, eH, eV), s1 = Select(takeH, sH, sV);
    const bool takeA = e1 > eA;
    const int32_t e2 = Select(takeA, eA, e1), s2 = Select(takeA, sA, s1);
    const bool takeD = e2 > eD;
    const int32_t eBest = Select(takeD, eD, e2), sBest = Select(takeD, sD, s2);
    const bool axial = !(takeA | takeD);
    // Smallest of K1..K4, a tie going to the earlier one.
    const bool take2 = eK2 < eK1;
    const int32_t k1 = Select(take2, eK2, eK1), t1 = Select(take2, sK2, sK1);
    const bool take3 = eK3 < k1;
    const int32_t k2 = Select(take3, eK3, k1), t2 = Select(take3, sK3, t1);
    const bool take4 = eK4 < k2;
    const int32_t eK = Select(take4, eK4, k2), sK = Select(take4, sK4, t2);

    const bool knight = eK < eBest;
    // The mean of A and D is a quarter sum, every other one a third.
    const float r = float(Select(knight, sK, sBest)) * Select(knight | axial, third, quarter);
    const float axialMean = float(Select(eH <= eV, sH, sV)) * third;
    const float blended = (r + axialMean) * 0.5f;
    const int32_t limited = int32_t(MinF(MaxF(blended, 0.0f), 65535.0f));  // truncated
    // An axial best that no knight direction beats keeps the site's green.
    // (The selection is made on 32-bit values, like every other lane of the
    // site loop, so that it vectorises.)
    return Select(!knight & axial, g0, limited);
}

}  // namespace Nv::IC::Demosaic
