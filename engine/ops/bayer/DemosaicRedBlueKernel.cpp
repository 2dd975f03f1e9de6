#include "engine/ops/bayer/DemosaicRedBlueKernel.h"

#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/ops/bayer/DemosaicLanes.h"

// The site loops are long straight-line bodies; the default -O2 cost model
// would not vectorise them.
#pragma GCC optimize("O3")

namespace Nv::IC::Demosaic {
namespace {

using L = RedBlueLayout;

// F around a red (target blue) or blue (target red) site.
template <int PR, int PC, int Target, int Own>
struct TargetSite {
    const float* p;
    DEMOSAIC_INLINE float g(int dy, int dx) const { return p[L::Neighbour(PR, PC, kGreen, dy, dx)]; }
    DEMOSAIC_INLINE float t(int dy, int dx) const { return p[L::Neighbour(PR, PC, Target, dy, dx)]; }
    DEMOSAIC_INLINE float o(int dy, int dx) const { return p[L::Neighbour(PR, PC, Own, dy, dx)]; }
};

// F around a green site, for channel Colour.
template <int PR, int PC, int Colour>
struct GreenSite {
    const float* p;
    DEMOSAIC_INLINE float G(int dy, int dx) const { return p[L::Neighbour(PR, PC, kGreen, dy, dx)]; }
    DEMOSAIC_INLINE float c(int dy, int dx) const { return p[L::Neighbour(PR, PC, Colour, dy, dx)]; }
};

// One set of the auxiliary block around a pixel of class (PR, PC).
template <int PR, int PC, int Set>
struct AuxSite {
    const float* p;
    DEMOSAIC_INLINE float operator()(int dy, int dx) const { return p[L::Neighbour(PR, PC, Set, dy, dx)]; }
};

// The channel a pixel class samples: red, green, green, blue.
constexpr int OwnChannel(int cls) { return cls == 0 ? kRed : (cls == 3 ? kBlue : kGreen); }

// How far around the chunk each step works. The output of a pixel depends
// on its sum-image neighbours at distance 1, which need every channel there:
// the green-site estimates over the chunk grown by 1, reading red and blue at
// distance 1 (so the red/blue-site estimates over the chunk grown by 2) and
// green at distance 2; the red/blue-site estimates read the loaded samples
// at distance 2. So the chunk grown by 4 is loaded. Whatever the passes
// would compute further out never reaches a destination pixel.
constexpr int kLoadReach = 4;
constexpr int kTargetReach = 2;
constexpr int kGreenSiteReach = 1;

// One source row (n pixels from column -kLoadReach, an even column) into
// the planes of its parity: first into three white-balanced channel rows, then each split
// into its even and odd columns. Two steps of regular strides, so both
// vectorise where a direct scatter into six planes would not.
DEMOSAIC_INLINE void LoadRow(const uint16_t* row, int n, float* const out[3][2], const SRedBlueParams& p) {
    float channels[3][kChunkWidth + 2 * kLoadReach];
    const float gr = p.gain[0], gg = p.gain[1], gb = p.gain[2];
    for (int x = 0; x < n; ++x) {
        const uint16_t* s = row + 3 * x;
        channels[0][x] = float(s[0]) * gr;
        channels[1][x] = float(s[1]) * gg;
        channels[2][x] = float(s[2]) * gb;
    }
    const int pairs = n / 2;
    for (int c = 0; c < 3; ++c) {
        const float* in = channels[c];
        float* even = out[c][0];
        float* odd = out[c][1];
        for (int j = 0; j < pairs; ++j) {
            even[j] = in[2 * j];
            odd[j] = in[2 * j + 1];
        }
        if (n & 1) even[pairs] = in[n - 1];
    }
}

// The plane rows that source row y is loaded into, from column -kLoadReach:
// [channel][column parity].
struct SLoadRows {
    float* row[3][2];
};

DEMOSAIC_INLINE SLoadRows LoadRows(float* F, int y) {
    const int pr = y & 1;
    const int i = L::First(y, pr);
    const int j0 = L::First(-kLoadReach, 0);  // the plane column of pixel column -kLoadReach (even), and of the next
    SLoadRows rows;
    for (int c = 0; c < 3; ++c)
        for (int q = 0; q < 2; ++q) rows.row[c][q] = L::Row(F, c, 2 * pr + q, i) + j0;
    return rows;
}

DEMOSAIC_INLINE void LoadBody(const uint16_t* src, ptrdiff_t srcStride, int w, int h, float* F,
                              const SRedBlueParams& p) {
    const int a = kLoadReach;
    for (int y = -a; y < h + a; ++y) LoadRow(src + ptrdiff_t(y) * srcStride - 3 * a, w + 2 * a, LoadRows(F, y).row, p);
}

// Target channel at the red (PR = PC = 0) or blue (PR = PC = 1) sites of the
// chunk grown by kTargetReach.
template <int PR, int PC, int Target, int Own>
DEMOSAIC_INLINE void TargetSites(float* F, int w, int h, float T, float offset) {
    constexpr int cls = 2 * PR + PC;
    const int i0 = L::First(-kTargetReach, PR), i1 = L::First(h + kTargetReach, PR);
    const int j0 = L::First(-kTargetReach, PC), j1 = L::First(w + kTargetReach, PC);
    for (int i = i0; i < i1; ++i) {
        const float* c = L::Row(static_cast<const float*>(F), 0, cls, i);
        float* out = L::Row(F, Target, cls, i);
        for (int j = j0; j < j1; ++j) out[j] = EstimateTargetAtSite(TargetSite<PR, PC, Target, Own>{c + j}, T, offset);
    }
}

// Red and blue at the green sites of class (PR, PC) of the chunk grown by
// kGreenSiteReach.
template <int PR, int PC>
DEMOSAIC_INLINE void GreenSites(float* F, int w, int h, float T) {
    constexpr int cls = 2 * PR + PC;
    const int i0 = L::First(-kGreenSiteReach, PR), i1 = L::First(h + kGreenSiteReach, PR);
    const int j0 = L::First(-kGreenSiteReach, PC), j1 = L::First(w + kGreenSiteReach, PC);
    for (int i = i0; i < i1; ++i) {
        const float* c = L::Row(static_cast<const float*>(F), 0, cls, i);
        float* red = L::Row(F, kRed, cls, i);
        float* blue = L::Row(F, kBlue, cls, i);
        for (int j = j0; j < j1; ++j) {
            const GreenSite<PR, PC, kRed> forRed{c + j};
            const GreenSite<PR, PC, kBlue> forBlue{c + j};
            const SGreenSiteGradients w0 = GreenSiteGradients(forRed);
            const float r = EstimateColourAtGreenSite(forRed, w0, T);
            const float b = EstimateColourAtGreenSite(forBlue, w0, T);
            red[j] = r;
            blue[j] = b;
        }
    }
}

// --- eight sites at a time (AVX2) -----------------------------------------
// The estimates of DemosaicRedBlueSite.h on lanes of eight consecutive sites
// of one plane row; see DemosaicLanes.h.
namespace lanes {

using namespace Demosaic::Lanes;

DEMOSAIC_LANES VF RatioWeight(VF g, VF c) {
    const VF sum = c + 1.0f + g;
    const VF d = AbsF(c - g);
    const VF relative = d / sum + 0.03f;
    return Select(VI(sum > 1.0f), relative, d + 0.03f);
}

template <int PR, int PC, int Target, int Own>
DEMOSAIC_LANES VF EstimateTarget(const float* p, float T, float offset) {
    auto g = [](int dy, int dx) __attribute__((always_inline)) { return L::Neighbour(PR, PC, kGreen, dy, dx); };
    auto t = [](int dy, int dx) __attribute__((always_inline)) { return L::Neighbour(PR, PC, Target, dy, dx); };
    auto o = [](int dy, int dx) __attribute__((always_inline)) { return L::Neighbour(PR, PC, Own, dy, dx); };
    const VF G0 = LoadF(p + g(0, 0)), S0 = LoadF(p + o(0, 0));
    const VF tNW = LoadF(p + t(-1, -1)), tNE = LoadF(p + t(-1, 1)), tSW = LoadF(p + t(1, -1)),
             tSE = LoadF(p + t(1, 1));
    const VF gNW = LoadF(p + g(-1, -1)), gNE = LoadF(p + g(-1, 1)), gSW = LoadF(p + g(1, -1)),
             gSE = LoadF(p + g(1, 1));
    const VI falling = VI(AbsF(tSW - tNE) > AbsF(tNW - tSE));
    const VF fw1 = offset + AbsF(gNW - G0) + AbsF(LoadF(p + o(-2, -2)) - S0);
    const VF fw2 = offset + AbsF(gSE - G0) + AbsF(LoadF(p + o(2, 2)) - S0);
    const VF rw1 = offset + AbsF(gSW - G0) + AbsF(LoadF(p + o(2, -2)) - S0);
    const VF rw2 = offset + AbsF(gNE - G0) + AbsF(LoadF(p + o(-2, 2)) - S0);
    const VF g1 = Select(falling, gNW, gSW), t1 = Select(falling, tNW, tSW);
    const VF g2 = Select(falling, gSE, gNE), t2 = Select(falling, tSE, tNE);
    const VF gSum = gNW + gNE + gSW + gSE;
    const VF tSum = tNW + tNE + tSW + tSE;
    const VI ratioWeighted = VI(gSum > 0.75f * tSum);
    const VF w1Plain = Select(falling, fw1, rw1), w2Plain = Select(falling, fw2, rw2);
    const VF w1Ratio = w1Plain * RatioWeight(g1, t1), w2Ratio = w2Plain * RatioWeight(g2, t2);
    const VF w1 = Select(ratioWeighted, w1Ratio, w1Plain);
    const VF w2 = Select(ratioWeighted, w2Ratio, w2Plain);
    const VF W = w1 + w2;
    const VF WT = W * T;
    const VF Cs = t1 * w2 + t2 * w1 + WT;
    const VF Gs = g1 * w2 + g2 * w1 + WT;
    return (G0 + T) * Cs / MaxF(Gs, WT) - T;
}

struct Gradients {
    VF up, down, left, right;
};

// a: the auxiliary block at the same site, holding the neighbours' ratio
// weights RatioWeight(green, Colour) (RatioWeightPlanes).
template <int PR, int PC, int Colour>
DEMOSAIC_LANES VF EstimateColour(const float* p, const float* a, const Gradients& w0, VF G0, VF gu, VF gd, VF gl,
                                 VF gr, float T) {
    constexpr int ratioSet = Colour == kRed ? kRatioRed : kRatioBlue;
    auto c = [](int dy, int dx) __attribute__((always_inline)) { return L::Neighbour(PR, PC, Colour, dy, dx); };
    auto q = [](int dy, int dx) __attribute__((always_inline)) { return L::Neighbour(PR, PC, ratioSet, dy, dx); };
    const VF cu = LoadF(p + c(-1, 0)), cd = LoadF(p + c(1, 0)), cl = LoadF(p + c(0, -1)), cr = LoadF(p + c(0, 1));
    const VI ratioWeighted = VI(gu + gd + gr + gl > 0.75f * (cu + cl + cr + cd));
    const VF ru = w0.up * LoadF(a + q(-1, 0)), rd = w0.down * LoadF(a + q(1, 0));
    const VF rl = w0.left * LoadF(a + q(0, -1)), rr = w0.right * LoadF(a + q(0, 1));
    const VF wu = Select(ratioWeighted, ru, w0.up), wd = Select(ratioWeighted, rd, w0.down);
    const VF wl = Select(ratioWeighted, rl, w0.left), wr = Select(ratioWeighted, rr, w0.right);
    const VF vu = 1.0f / wu, vd = 1.0f / wd, vl = 1.0f / wl, vr = 1.0f / wr;
    const VF Vs = vu + vd + vl + vr;
    const VF VT = Vs * T;
    const VF Gs = vu * gu + vd * gd + vl * gl + vr * gr + VT;
    const VF Cs = vu * cu + vd * cd + vl * cl + vr * cr + VT;
    return (G0 + T) * Cs / MaxF(Gs, VT) - T;
}

template <int PR, int PC>
DEMOSAIC_LANES void GreenSiteEight(const float* p, const float* a, float* red, float* blue, float T) {
    auto g = [](int dy, int dx) __attribute__((always_inline)) { return L::Neighbour(PR, PC, kGreen, dy, dx); };
    const VF G0 = LoadF(p + g(0, 0));
    const VF gu = LoadF(p + g(-1, 0)), gd = LoadF(p + g(1, 0)), gl = LoadF(p + g(0, -1)), gr = LoadF(p + g(0, 1));
    const VF vertical = AbsF(gu - gd);
    const VF horizontal = AbsF(gl - gr);
    const Gradients w0 = {AbsF(LoadF(p + g(-2, 0)) - G0) + vertical + 1.0f,
                          AbsF(LoadF(p + g(2, 0)) - G0) + vertical + 1.0f,
                          AbsF(LoadF(p + g(0, -2)) - G0) + horizontal + 1.0f,
                          AbsF(LoadF(p + g(0, 2)) - G0) + horizontal + 1.0f};
    const VF r = EstimateColour<PR, PC, kRed>(p, a, w0, G0, gu, gd, gl, gr, T);
    const VF b = EstimateColour<PR, PC, kBlue>(p, a, w0, G0, gu, gd, gl, gr, T);
    StoreF(red, r);
    StoreF(blue, b);
}

}  // namespace lanes

template <int PR, int PC, int Target, int Own>
ICPP_TARGET_AVX2 void TargetSitesAvx2(float* F, int w, int h, float T, float offset) {
    constexpr int cls = 2 * PR + PC;
    const int i0 = L::First(-kTargetReach, PR), i1 = L::First(h + kTargetReach, PR);
    const int j0 = L::First(-kTargetReach, PC), j1 = L::First(w + kTargetReach, PC);
    if (j1 - j0 < lanes::kLanes) {
        TargetSites<PR, PC, Target, Own>(F, w, h, T, offset);
        return;
    }
    for (int i = i0; i < i1; ++i) {
        const float* c = L::Row(static_cast<const float*>(F), 0, cls, i);
        float* out = L::Row(F, Target, cls, i);
        for (int j = j0;; j += lanes::kLanes) {
            const int at = j + lanes::kLanes <= j1 ? j : j1 - lanes::kLanes;
            Lanes::StoreF(out + at, lanes::EstimateTarget<PR, PC, Target, Own>(c + at, T, offset));
            if (at + lanes::kLanes >= j1) break;
        }
    }
}

// RatioWeight(green, red) and RatioWeight(green, blue) at the red
// (PR = PC = 0) or blue (PR = PC = 1) sites that are neighbours of the green
// sites GreenSitesAvx2 estimates; after the red/blue-site estimates.
template <int PR, int PC>
ICPP_TARGET_AVX2 void RatioWeightPlanes(const float* F, float* aux, int w, int h) {
    constexpr int cls = 2 * PR + PC;
    const int i0 = L::First(-kGreenSiteReach - 1, PR), i1 = L::First(h + kGreenSiteReach + 1, PR);
    const int j0 = L::First(-kGreenSiteReach - 1, PC), j1 = L::First(w + kGreenSiteReach + 1, PC);
    for (int i = i0; i < i1; ++i) {
        const float* g = L::Row(F, kGreen, cls, i);
        const float* r = L::Row(F, kRed, cls, i);
        const float* b = L::Row(F, kBlue, cls, i);
        float* outRed = L::Row(aux, kRatioRed, cls, i);
        float* outBlue = L::Row(aux, kRatioBlue, cls, i);
        if (j1 - j0 < lanes::kLanes) {
            for (int j = j0; j < j1; ++j) {
                outRed[j] = RatioWeight(g[j], r[j]);
                outBlue[j] = RatioWeight(g[j], b[j]);
            }
            continue;
        }
        for (int j = j0;; j += lanes::kLanes) {
            const int at = j + lanes::kLanes <= j1 ? j : j1 - lanes::kLanes;
            const Lanes::VF green = Lanes::LoadF(g + at);
            Lanes::StoreF(outRed + at, lanes::RatioWeight(green, Lanes::LoadF(r + at)));
            Lanes::StoreF(outBlue + at, lanes::RatioWeight(green, Lanes::LoadF(b + at)));
            if (at + lanes::kLanes >= j1) break;
        }
    }
}

// GreenSites on lanes of eight, with the ratio weights of RatioWeightPlanes;
// a chunk too narrow for eight sites is left to the one-site form.
template <int PR, int PC>
ICPP_TARGET_AVX2 void GreenSitesAvx2(float* F, const float* aux, int w, int h, float T) {
    constexpr int cls = 2 * PR + PC;
    const int i0 = L::First(-kGreenSiteReach, PR), i1 = L::First(h + kGreenSiteReach, PR);
    const int j0 = L::First(-kGreenSiteReach, PC), j1 = L::First(w + kGreenSiteReach, PC);
    if (j1 - j0 < lanes::kLanes) {
        GreenSites<PR, PC>(F, w, h, T);
        return;
    }
    for (int i = i0; i < i1; ++i) {
        const float* c = L::Row(static_cast<const float*>(F), 0, cls, i);
        const float* a = L::Row(aux, 0, cls, i);
        float* red = L::Row(F, kRed, cls, i);
        float* blue = L::Row(F, kBlue, cls, i);
        for (int j = j0;; j += lanes::kLanes) {
            const int at = j + lanes::kLanes <= j1 ? j : j1 - lanes::kLanes;
            lanes::GreenSiteEight<PR, PC>(c + at, a + at, red + at, blue + at, T);
            if (at + lanes::kLanes >= j1) break;
        }
    }
}

template <bool Avx2>
DEMOSAIC_INLINE void EstimateBody(float* F, float* aux, int w, int h, const SRedBlueParams& p) {
    if constexpr (Avx2) {
        TargetSitesAvx2<0, 0, kBlue, kRed>(F, w, h, p.T, p.weightOffset);
        TargetSitesAvx2<1, 1, kRed, kBlue>(F, w, h, p.T, p.weightOffset);
        RatioWeightPlanes<0, 0>(F, aux, w, h);
        RatioWeightPlanes<1, 1>(F, aux, w, h);
        GreenSitesAvx2<0, 1>(F, aux, w, h, p.T);
        GreenSitesAvx2<1, 0>(F, aux, w, h, p.T);
    } else {
        TargetSites<0, 0, kBlue, kRed>(F, w, h, p.T, p.weightOffset);
        TargetSites<1, 1, kRed, kBlue>(F, w, h, p.T, p.weightOffset);
        GreenSites<0, 1>(F, w, h, p.T);
        GreenSites<1, 0>(F, w, h, p.T);
    }
}

// Signal of the pixels of class (PR, PC) of the chunk grown by 1: the
// black-subtracted mosaic read back from F. Returns true when one of them
// lies below the level (4 T) under which a pixel gets compensated.
template <int PR, int PC>
DEMOSAIC_INLINE bool SignalPlane(const float* F, float* aux, int w, int h, const SRedBlueParams& p) {
    constexpr int cls = 2 * PR + PC;
    constexpr int own = OwnChannel(cls);
    const float gain = p.gain[own];
    const float fourT = 4.0f * p.compensation.T;
    const int i0 = L::First(-1, PR), i1 = L::First(h + 1, PR);
    const int j0 = L::First(-1, PC), j1 = L::First(w + 1, PC);
    int32_t dark = 0;
    for (int i = i0; i < i1; ++i) {
        const float* v = L::Row(F, own, cls, i);
        float* signal = L::Row(aux, kSignal, cls, i);
        // A channel without gain carries no signal.
        if (gain > 0.0f) {
            for (int j = j0; j < j1; ++j) {
                const float s = v[j] / gain;
                signal[j] = s;
                dark |= int32_t(s < fourT);
            }
        } else {
            for (int j = j0; j < j1; ++j) signal[j] = 0.0f;
            dark |= int32_t(0.0f < fourT);
        }
    }
    return dark != 0;
}

// Sum image of the pixels of class (PR, PC) of the chunk grown by 1.
template <int PR, int PC>
DEMOSAIC_INLINE void SumPlane(const float* F, float* aux, int w, int h, const SRedBlueParams& p) {
    constexpr int cls = 2 * PR + PC;
    const float fr = p.sumFactor[0], fg = p.sumFactor[1], fb = p.sumFactor[2];
    const int i0 = L::First(-1, PR), i1 = L::First(h + 1, PR);
    const int j0 = L::First(-1, PC), j1 = L::First(w + 1, PC);
    for (int i = i0; i < i1; ++i) {
        const float* r = L::Row(F, kRed, cls, i);
        const float* g = L::Row(F, kGreen, cls, i);
        const float* b = L::Row(F, kBlue, cls, i);
        float* sum = L::Row(aux, kSum, cls, i);
        for (int j = j0; j < j1; ++j) {
            const float s = r[j] * fr + g[j] * fg + b[j] * fb + 1.0f;
            sum[j] = Select(s > 1.0f, s, 1.0f);
        }
    }
}

template <int PR, int PC>
DEMOSAIC_INLINE void CompensateClass(float* F, const float* aux, int w, int h, const SCompensation& c) {
    constexpr int cls = 2 * PR + PC;
    const int i0 = L::First(0, PR), i1 = L::First(h, PR);
    const int j0 = L::First(0, PC), j1 = L::First(w, PC);
    for (int i = i0; i < i1; ++i) {
        const float* a = L::Row(aux, 0, cls, i);
        float* r = L::Row(F, kRed, cls, i);
        float* g = L::Row(F, kGreen, cls, i);
        float* b = L::Row(F, kBlue, cls, i);
        for (int j = j0; j < j1; ++j) {
            const AuxSite<PR, PC, kSignal> S{a + j};
            const float m = MaxF(MaxF(MaxF(S(-1, -1), S(-1, 0)), MaxF(S(-1, 1), S(0, -1))),
                                 MaxF(MaxF(S(0, 0), S(0, 1)), MaxF(MaxF(S(1, -1), S(1, 0)), S(1, 1))));
            const float factor = CompensationFactor(AuxSite<PR, PC, kSum>{a + j}, m, c);
            r[j] = r[j] * factor;
            g[j] = g[j] * factor;
            b[j] = b[j] * factor;
        }
    }
}

DEMOSAIC_INLINE void CompensateBody(float* F, float* aux, int w, int h, const SRedBlueParams& p) {
    // Every factor is taken from the sum and signal images of F as the
    // estimates left it, never from already compensated pixels.
    bool dark = SignalPlane<0, 0>(F, aux, w, h, p);
    dark |= SignalPlane<0, 1>(F, aux, w, h, p);
    dark |= SignalPlane<1, 0>(F, aux, w, h, p);
    dark |= SignalPlane<1, 1>(F, aux, w, h, p);
    // A pixel's signal estimate is the largest signal around it; where no
    // signal of the chunk lies below 4 T, every factor is 1 and the chunk
    // stays as it is (most chunks of an ordinary exposure).
    if (!dark) return;
    SumPlane<0, 0>(F, aux, w, h, p);
    SumPlane<0, 1>(F, aux, w, h, p);
    SumPlane<1, 0>(F, aux, w, h, p);
    SumPlane<1, 1>(F, aux, w, h, p);
    CompensateClass<0, 0>(F, aux, w, h, p.compensation);
    CompensateClass<0, 1>(F, aux, w, h, p.compensation);
    CompensateClass<1, 0>(F, aux, w, h, p.compensation);
    CompensateClass<1, 1>(F, aux, w, h, p.compensation);
}

// LoadBody sixteen pixels at a time, and only the samples that the pixels
// have: a red row holds red and green at even pixels and green at odd ones,
// a blue row green at even pixels and green and blue at odd ones. The
// channels a pixel lacks (0 in the source) are never read before the
// estimates write them, so they are not loaded; the last pixels of a row
// take LoadRow.
ICPP_TARGET_AVX2 void LoadAvx2(const uint16_t* src, ptrdiff_t srcStride, int w, int h, float* F,
                               const SRedBlueParams& p) {
    using namespace Lanes;
    const int a = kLoadReach;
    const int n = w + 2 * a;
    for (int y = -a; y < h + a; ++y) {
        const int pr = y & 1;
        const SLoadRows rows = LoadRows(F, y);
        const auto& out = rows.row;
        // The site's own channel: red at even pixels of a red row, blue at
        // odd pixels of a blue row.
        const int own = pr == 0 ? kRed : kBlue;
        const int ownParity = pr;
        const float ownGain = p.gain[own], greenGain = p.gain[kGreen];
        const uint16_t* row = src + ptrdiff_t(y) * srcStride - 3 * a;
        auto sixteen = [&](int x) ICPP_TARGET_AVX2 __attribute__((always_inline)) {
            __m256i block[3];
            LoadPixels16(row + 3 * x, block);
            const int j = x / 2;
            StoreF(out[own][ownParity] + j, ToFloat(EveryOther(block, 3 * ownParity + own)) * ownGain);
            StoreF(out[kGreen][0] + j, ToFloat(EveryOther(block, kGreen)) * greenGain);
            StoreF(out[kGreen][1] + j, ToFloat(EveryOther(block, 3 + kGreen)) * greenGain);
        };
        int x = 0;
        for (; x + 16 <= n; x += 16) sixteen(x);
        if (x < n && n >= 16) {
            // The last sixteen pixels that start on an even column, over
            // pixels already loaded (the same values again).
            x = (n - 16) & ~1;
            sixteen(x);
            x += 16;
        }
        if (x < n) {
            // The last pixels (x is even) as LoadRow loads them.
            const int j = x / 2;
            float* const rest[3][2] = {{out[0][0] + j, out[0][1] + j},
                                       {out[1][0] + j, out[1][1] + j},
                                       {out[2][0] + j, out[2][1] + j}};
            LoadRow(row + 3 * x, n - x, rest, p);
        }
    }
}
void LoadBase(const uint16_t* src, ptrdiff_t srcStride, int w, int h, float* F, const SRedBlueParams& p) {
    LoadBody(src, srcStride, w, h, F, p);
}
ICPP_TARGET_AVX2 void EstimateAvx2(float* F, float* aux, int w, int h, const SRedBlueParams& p) {
    EstimateBody<true>(F, aux, w, h, p);
}
void EstimateBase(float* F, float* aux, int w, int h, const SRedBlueParams& p) { EstimateBody<false>(F, aux, w, h, p); }
ICPP_TARGET_AVX2 void CompensateAvx2(float* F, float* aux, int w, int h, const SRedBlueParams& p) {
    CompensateBody(F, aux, w, h, p);
}
void CompensateBase(float* F, float* aux, int w, int h, const SRedBlueParams& p) { CompensateBody(F, aux, w, h, p); }

// One output row: pixels of class (pr, 0) at even columns, (pr, 1) at odd
// ones. The reverse of LoadRow: even and odd columns merged into three
// channel rows, then interleaved with saturation.
DEMOSAIC_INLINE void StoreRow(uint16_t* out, int w, const float* F, int pr, int i) {
    float channels[3][kChunkWidth];
    const int j0 = L::First(0, 0);
    const int pairs = w / 2;
    for (int c = 0; c < 3; ++c) {
        const float* even = L::Row(F, c, 2 * pr, i) + j0;
        const float* odd = L::Row(F, c, 2 * pr + 1, i) + j0;
        float* row = channels[c];
        for (int j = 0; j < pairs; ++j) {
            row[2 * j] = even[j];
            row[2 * j + 1] = odd[j];
        }
        if (w & 1) row[w - 1] = even[pairs];
    }
    for (int x = 0; x < w; ++x) {
        uint16_t* o = out + 3 * x;
        o[0] = SaturateU16(channels[0][x]);
        o[1] = SaturateU16(channels[1][x]);
        o[2] = SaturateU16(channels[2][x]);
    }
}

DEMOSAIC_INLINE void StoreBody(const float* F, int w, int h, uint16_t* dst, ptrdiff_t dstStride) {
    for (int y = 0; y < h; ++y) StoreRow(dst + ptrdiff_t(y) * dstStride, w, F, y & 1, L::First(y, y & 1));
}

// StoreBody sixteen (then eight) pixels at a time: each channel's even and
// odd pixels saturated into the low and high halves of 32-bit lanes, then
// the three channels interleaved.
ICPP_TARGET_AVX2 void StoreAvx2(const float* F, int w, int h, uint16_t* dst, ptrdiff_t dstStride) {
    const int j0 = L::First(0, 0);
    for (int y = 0; y < h; ++y) {
        const int pr = y & 1;
        const int i = L::First(y, pr);
        uint16_t* out = dst + ptrdiff_t(y) * dstStride;
        const float* even[3] = {L::Row(F, 0, 2 * pr, i) + j0, L::Row(F, 1, 2 * pr, i) + j0,
                                L::Row(F, 2, 2 * pr, i) + j0};
        const float* odd[3] = {L::Row(F, 0, 2 * pr + 1, i) + j0, L::Row(F, 1, 2 * pr + 1, i) + j0,
                               L::Row(F, 2, 2 * pr + 1, i) + j0};
        int x = 0;
        for (; x + 16 <= w; x += 16) {
            __m256i channel[3];
            for (int c = 0; c < 3; ++c) {
                const Lanes::VI e = Lanes::SaturateU16(Lanes::LoadF(even[c] + x / 2));
                const Lanes::VI o = Lanes::SaturateU16(Lanes::LoadF(odd[c] + x / 2));
                channel[c] = __m256i(e | (o << 16));
            }
            Lanes::Interleave3x16(channel, out + 3 * x);
        }
        for (; x + 8 <= w; x += 8) {
            __m128i channel[3];
            for (int c = 0; c < 3; ++c) {
                // The four even pixels in the low half, the four odd ones in
                // the high half.
                const __m256 both = _mm256_set_m128(_mm_loadu_ps(odd[c] + x / 2), _mm_loadu_ps(even[c] + x / 2));
                const __m256i s = __m256i(Lanes::SaturateU16(Lanes::VF(both)));
                channel[c] = _mm_or_si128(_mm256_castsi256_si128(s), _mm_slli_epi32(_mm256_extracti128_si256(s, 1), 16));
            }
            Lanes::Interleave3(channel, out + 3 * x);
        }
        // The last pixels, x even.
        for (; x < w; x += 2) {
            for (int c = 0; c < 3; ++c) out[3 * x + c] = SaturateU16(even[c][x / 2]);
            if (x + 1 < w)
                for (int c = 0; c < 3; ++c) out[3 * x + 3 + c] = SaturateU16(odd[c][x / 2]);
        }
    }
}
void StoreBase(const float* F, int w, int h, uint16_t* dst, ptrdiff_t dstStride) { StoreBody(F, w, h, dst, dstStride); }

}  // namespace

void LoadRedBlueChunk(const uint16_t* src, ptrdiff_t srcStride, int w, int h, float* F, const SRedBlueParams& p) {
    if (w <= 0 || h <= 0) return;
    if (ICPP::detail::CpuHasAvx2()) LoadAvx2(src, srcStride, w, h, F, p);
    else LoadBase(src, srcStride, w, h, F, p);
}

void EstimateRedBlueChunk(float* F, float* aux, int w, int h, const SRedBlueParams& p) {
    if (w <= 0 || h <= 0) return;
    if (ICPP::detail::CpuHasAvx2()) EstimateAvx2(F, aux, w, h, p);
    else EstimateBase(F, aux, w, h, p);
}

void CompensateRedBlueChunk(float* F, float* aux, int w, int h, const SRedBlueParams& p) {
    if (w <= 0 || h <= 0) return;
    if (ICPP::detail::CpuHasAvx2()) CompensateAvx2(F, aux, w, h, p);
    else CompensateBase(F, aux, w, h, p);
}

void StoreRedBlueChunk(const float* F, int w, int h, uint16_t* dst, ptrdiff_t dstStride) {
    if (w <= 0 || h <= 0) return;
    if (ICPP::detail::CpuHasAvx2()) StoreAvx2(F, w, h, dst, dstStride);
    else StoreBase(F, w, h, dst, dstStride);
}

}  // namespace Nv::IC::Demosaic
