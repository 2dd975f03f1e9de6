#include "engine/ops/bayer/DemosaicRedBlueKernel.h"

#include "engine/foundation/icpp/ICPPCommon.h"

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

// One source row (n pixels from column -kRedBlueApron) into the planes of
// its parity: first into three white-balanced channel rows, then each split
// into its even and odd columns. Two steps of regular strides, so both
// vectorise where a direct scatter into six planes would not.
DEMOSAIC_INLINE void LoadRow(const uint16_t* row, int n, float* const out[3][2], const SRedBlueParams& p) {
    float channels[3][kChunk + 2 * kRedBlueApron];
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

DEMOSAIC_INLINE void LoadBody(const uint16_t* src, ptrdiff_t srcStride, int w, int h, float* F,
                              const SRedBlueParams& p) {
    const int a = kRedBlueApron;
    for (int y = -a; y < h + a; ++y) {
        const int pr = y & 1;
        const int i = L::First(y, pr);
        float* const out[3][2] = {{L::Row(F, kRed, 2 * pr, i), L::Row(F, kRed, 2 * pr + 1, i)},
                                  {L::Row(F, kGreen, 2 * pr, i), L::Row(F, kGreen, 2 * pr + 1, i)},
                                  {L::Row(F, kBlue, 2 * pr, i), L::Row(F, kBlue, 2 * pr + 1, i)}};
        LoadRow(src + ptrdiff_t(y) * srcStride - 3 * a, w + 2 * a, out, p);
    }
}

// Target channel at the red (PR = PC = 0) or blue (PR = PC = 1) sites of the
// chunk grown by 8.
template <int PR, int PC, int Target, int Own>
DEMOSAIC_INLINE void TargetSites(float* F, int w, int h, float T, float offset) {
    constexpr int cls = 2 * PR + PC;
    const int i0 = L::First(-8, PR), i1 = L::First(h + 8, PR);
    const int j0 = L::First(-8, PC), j1 = L::First(w + 8, PC);
    for (int i = i0; i < i1; ++i) {
        const float* c = L::Row(static_cast<const float*>(F), 0, cls, i);
        float* out = L::Row(F, Target, cls, i);
        for (int j = j0; j < j1; ++j) out[j] = EstimateTargetAtSite(TargetSite<PR, PC, Target, Own>{c + j}, T, offset);
    }
}

// Red and blue at the green sites of class (PR, PC) of the chunk grown by 6.
template <int PR, int PC>
DEMOSAIC_INLINE void GreenSites(float* F, int w, int h, float T) {
    constexpr int cls = 2 * PR + PC;
    const int i0 = L::First(-6, PR), i1 = L::First(h + 6, PR);
    const int j0 = L::First(-6, PC), j1 = L::First(w + 6, PC);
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

DEMOSAIC_INLINE void EstimateBody(float* F, int w, int h, const SRedBlueParams& p) {
    TargetSites<0, 0, kBlue, kRed>(F, w, h, p.T, p.weightOffset);
    TargetSites<1, 1, kRed, kBlue>(F, w, h, p.T, p.weightOffset);
    GreenSites<0, 1>(F, w, h, p.T);
    GreenSites<1, 0>(F, w, h, p.T);
}

// Sum image and signal of the pixels of class (PR, PC) of the chunk grown by 1.
template <int PR, int PC>
DEMOSAIC_INLINE void SumAndSignal(const float* F, float* aux, int w, int h, const SRedBlueParams& p) {
    constexpr int cls = 2 * PR + PC;
    constexpr int own = OwnChannel(cls);
    const float gain = p.gain[own];
    const float fr = p.sumFactor[0], fg = p.sumFactor[1], fb = p.sumFactor[2];
    const int i0 = L::First(-1, PR), i1 = L::First(h + 1, PR);
    const int j0 = L::First(-1, PC), j1 = L::First(w + 1, PC);
    for (int i = i0; i < i1; ++i) {
        const float* r = L::Row(F, kRed, cls, i);
        const float* g = L::Row(F, kGreen, cls, i);
        const float* b = L::Row(F, kBlue, cls, i);
        const float* v = L::Row(F, own, cls, i);
        float* sum = L::Row(aux, kSum, cls, i);
        float* signal = L::Row(aux, kSignal, cls, i);
        for (int j = j0; j < j1; ++j) {
            const float s = r[j] * fr + g[j] * fg + b[j] * fb + 1.0f;
            sum[j] = Select(s > 1.0f, s, 1.0f);
        }
        // A channel without gain carries no signal.
        if (gain > 0.0f) {
            for (int j = j0; j < j1; ++j) signal[j] = v[j] / gain;
        } else {
            for (int j = j0; j < j1; ++j) signal[j] = 0.0f;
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
    SumAndSignal<0, 0>(F, aux, w, h, p);
    SumAndSignal<0, 1>(F, aux, w, h, p);
    SumAndSignal<1, 0>(F, aux, w, h, p);
    SumAndSignal<1, 1>(F, aux, w, h, p);
    CompensateClass<0, 0>(F, aux, w, h, p.compensation);
    CompensateClass<0, 1>(F, aux, w, h, p.compensation);
    CompensateClass<1, 0>(F, aux, w, h, p.compensation);
    CompensateClass<1, 1>(F, aux, w, h, p.compensation);
}

ICPP_TARGET_AVX2 void LoadAvx2(const uint16_t* src, ptrdiff_t srcStride, int w, int h, float* F,
                               const SRedBlueParams& p) {
    LoadBody(src, srcStride, w, h, F, p);
}
void LoadBase(const uint16_t* src, ptrdiff_t srcStride, int w, int h, float* F, const SRedBlueParams& p) {
    LoadBody(src, srcStride, w, h, F, p);
}
ICPP_TARGET_AVX2 void EstimateAvx2(float* F, int w, int h, const SRedBlueParams& p) { EstimateBody(F, w, h, p); }
void EstimateBase(float* F, int w, int h, const SRedBlueParams& p) { EstimateBody(F, w, h, p); }
ICPP_TARGET_AVX2 void CompensateAvx2(float* F, float* aux, int w, int h, const SRedBlueParams& p) {
    CompensateBody(F, aux, w, h, p);
}
void CompensateBase(float* F, float* aux, int w, int h, const SRedBlueParams& p) { CompensateBody(F, aux, w, h, p); }

// One output row: pixels of class (pr, 0) at even columns, (pr, 1) at odd
// ones. The reverse of LoadRow: even and odd columns merged into three
// channel rows, then interleaved with saturation.
DEMOSAIC_INLINE void StoreRow(uint16_t* out, int w, const float* F, int pr, int i) {
    float channels[3][kChunk];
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

ICPP_TARGET_AVX2 void StoreAvx2(const float* F, int w, int h, uint16_t* dst, ptrdiff_t dstStride) {
    StoreBody(F, w, h, dst, dstStride);
}
void StoreBase(const float* F, int w, int h, uint16_t* dst, ptrdiff_t dstStride) { StoreBody(F, w, h, dst, dstStride); }

}  // namespace

void LoadRedBlueChunk(const uint16_t* src, ptrdiff_t srcStride, int w, int h, float* F, const SRedBlueParams& p) {
    if (w <= 0 || h <= 0) return;
    if (ICPP::detail::CpuHasAvx2()) LoadAvx2(src, srcStride, w, h, F, p);
    else LoadBase(src, srcStride, w, h, F, p);
}

void EstimateRedBlueChunk(float* F, int w, int h, const SRedBlueParams& p) {
    if (w <= 0 || h <= 0) return;
    if (ICPP::detail::CpuHasAvx2()) EstimateAvx2(F, w, h, p);
    else EstimateBase(F, w, h, p);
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
