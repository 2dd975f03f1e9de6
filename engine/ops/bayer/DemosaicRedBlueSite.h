#pragma once
// Per-site formulas of the red/blue pass, in single precision on the
// white-balanced float image F, in the order the formulas are written (no
// contraction). Accessors return F's channels at (dy, dx) from the site; see
// DemosaicCommon.h for why these are templates.
#include "engine/ops/bayer/DemosaicCommon.h"

#include <cmath>

namespace Nv::IC::Demosaic {

// Ratio weight of a neighbour with green g and colour c: small where the
// neighbour's colour is close to its green.
DEMOSAIC_INLINE float RatioWeight(float g, float c) {
    const float sum = c + 1.0f + g;
    const float d = std::fabs(c - g);
    const float relative = d / sum + 0.03f;
    return Select(sum > 1.0f, relative, d + 0.03f);
}

// Missing colour at a red or blue site from its two diagonal neighbours along
// the smoother diagonal. A.g / A.t / A.o: green, target channel and the site's
// own channel. May be negative; not clamped.
template <class A>
DEMOSAIC_INLINE float EstimateTargetAtSite(const A& F, float T, float offset) {
    const float G0 = F.g(0, 0), S0 = F.o(0, 0);
    const float tNW = F.t(-1, -1), tNE = F.t(-1, 1), tSW = F.t(1, -1), tSE = F.t(1, 1);
    const float gNW = F.g(-1, -1), gNE = F.g(-1, 1), gSW = F.g(1, -1), gSE = F.g(1, 1);
    // Falling diagonal (NW, SE) when the rising one differs more; ties rise.
    const bool falling = std::fabs(tSW - tNE) > std::fabs(tNW - tSE);
    const float fw1 = offset + std::fabs(gNW - G0) + std::fabs(F.o(-2, -2) - S0);
    const float fw2 = offset + std::fabs(gSE - G0) + std::fabs(F.o(2, 2) - S0);
    const float rw1 = offset + std::fabs(gSW - G0) + std::fabs(F.o(2, -2) - S0);
    const float rw2 = offset + std::fabs(gNE - G0) + std::fabs(F.o(-2, 2) - S0);
    const float g1 = Select(falling, gNW, gSW), t1 = Select(falling, tNW, tSW);
    const float g2 = Select(falling, gSE, gNE), t2 = Select(falling, tSE, tNE);
    const float gSum = gNW + gNE + gSW + gSE;
    const float tSum = tNW + tNE + tSW + tSE;
    // Where green dominates, neighbours whose colour is close to their green
    // weigh more.
    const bool ratioWeighted = gSum > 0.75f * tSum;
    const float w1Plain = Select(falling, fw1, rw1), w2Plain = Select(falling, fw2, rw2);
    const float w1Ratio = w1Plain * RatioWeight(g1, t1), w2Ratio = w2Plain * RatioWeight(g2, t2);
    const float w1 = Select(ratioWeighted, w1Ratio, w1Plain);
    const float w2 = Select(ratioWeighted, w2Ratio, w2Plain);
    const float W = w1 + w2;
    const float WT = W * T;
    const float Cs = t1 * w2 + t2 * w1 + WT;
    const float Gs = g1 * w2 + g2 * w1 + WT;
    return (G0 + T) * Cs / MaxF(Gs, WT) - T;
}

// Directional gradients of a green site, shared by its red and its blue.
struct SGreenSiteGradients {
    float up, down, left, right;
};

// A.G: green. The four neighbours are red or blue sites.
template <class A>
DEMOSAIC_INLINE SGreenSiteGradients GreenSiteGradients(const A& F) {
    const float G0 = F.G(0, 0);
    const float vertical = std::fabs(F.G(-1, 0) - F.G(1, 0));
    const float horizontal = std::fabs(F.G(0, -1) - F.G(0, 1));
    return {std::fabs(F.G(-2, 0) - G0) + vertical + 1.0f, std::fabs(F.G(2, 0) - G0) + vertical + 1.0f,
            std::fabs(F.G(0, -2) - G0) + horizontal + 1.0f, std::fabs(F.G(0, 2) - G0) + horizontal + 1.0f};
}

// Red or blue (A.c) at a green site from its four neighbours, complete after
// the red/blue-site estimates. May be negative; not clamped.
template <class A>
DEMOSAIC_INLINE float EstimateColourAtGreenSite(const A& F, const SGreenSiteGradients& w0, float T) {
    const float G0 = F.G(0, 0);
    const float gu = F.G(-1, 0), gd = F.G(1, 0), gl = F.G(0, -1), gr = F.G(0, 1);
    const float cu = F.c(-1, 0), cd = F.c(1, 0), cl = F.c(0, -1), cr = F.c(0, 1);
    const bool ratioWeighted = gu + gd + gr + gl > 0.75f * (cu + cl + cr + cd);
    const float ru = w0.up * RatioWeight(gu, cu), rd = w0.down * RatioWeight(gd, cd);
    const float rl = w0.left * RatioWeight(gl, cl), rr = w0.right * RatioWeight(gr, cr);
    const float wu = Select(ratioWeighted, ru, w0.up), wd = Select(ratioWeighted, rd, w0.down);
    const float wl = Select(ratioWeighted, rl, w0.left), wr = Select(ratioWeighted, rr, w0.right);
    const float vu = 1.0f / wu, vd = 1.0f / wd, vl = 1.0f / wl, vr = 1.0f / wr;
    const float Vs = vu + vd + vl + vr;
    const float VT = Vs * T;
    const float Gs = vu * gu + vd * gd + vl * gl + vr * gr + VT;
    const float Cs = vu * cu + vd * cd + vl * cl + vr * cr + VT;
    return (G0 + T) * Cs / MaxF(Gs, VT) - T;
}

// Parameters of the low-signal detail compensation.
struct SCompensation {
    float T = 1.0f;          // 20 dB signal level
    float readNoise = 0.0f;  // not below 0
};

// Factor for one pixel from the sum image around it (S(dy, dx) at the pixel
// and its four diagonal neighbours) and its signal estimate m (the largest
// black-subtracted mosaic sample of its 3 x 3 neighbourhood).
template <class A>
DEMOSAIC_INLINE float CompensationFactor(const A& S, float m, const SCompensation& p) {
    const float T = p.T;
    const float l = S(0, 0);
    const float nw = S(-1, -1), ne = S(-1, 1), sw = S(1, -1), se = S(1, 1);
    const float twoL = 2.0f * l;
    const float pair = Select(std::fabs(twoL - ne - sw) > std::fabs(twoL - nw - se), nw + se, ne + sw);
    const float dv = 20.0f * (l - 0.25f * (twoL + pair));
    const float q = MinF(p.readNoise, l);
    const float den = q + std::fabs(dv);
    // den is 0 only for a read noise of 0 and a flat neighbourhood: no detail
    // to add.
    const float ratio = dv * q / den;
    const float detail = Select(den > 0.0f, ratio, 0.0f);
    const float fade = (4.0f * T - m) / (3.0f * T);
    const float k = Select(m < T, 1.0f, fade);
    const float factor = (k * detail * 0.75f + l) / l;
    return Select(m < 4.0f * T, factor, 1.0f);
}

}  // namespace Nv::IC::Demosaic
