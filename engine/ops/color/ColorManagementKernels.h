#pragma once
// The per-pixel arithmetic of the colour-management stages, one kernel per
// stage. A kernel holds what its factory worked out from the settings and
// transforms one pixel in place: kernel(r, g, b), with r, g, b plain floats,
// four-wide or eight-wide vectors (see ColorManagementVector.h for why the
// three forms give the same bits). The stage functions of
// ColorManagementStages.h run one kernel over a line; the fused loop
// (ColorManagementFused.h) runs every kernel a recipe enables on a group of
// pixels before moving on, so the pixels stay in registers. Both call the
// same kernels, so the two can only differ in which pixels they visit, never
// in what a pixel becomes.
//
// The kernels are inlined wherever they are used (always_inline): a copy
// built for AVX2 then carries them in AVX2 code, and no out-of-line copy of
// a kernel ever needs an instruction set the processor may lack.

#include "engine/ops/color/ColorManagementCurveTable.h"
#include "engine/ops/color/ColorManagementVector.h"

#include <array>
#include <cmath>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // as in ColorManagementVector.h

#define CM_KERNEL_INLINE inline __attribute__((always_inline))

namespace Nv::IC {

// Luma weightings (each sums to 1). W1 serves saturation, contrast and the
// histograms' luma; W2 the luma curve and the colour balance. They are not
// interchangeable.
inline constexpr float kLumaW1[3] = {0.288047f, 0.711861f, 0.000092f};
inline constexpr float kLumaW2[3] = {0.299f, 0.587f, 0.114f};

}  // namespace Nv::IC

namespace Nv::IC::ColorManagementKernels {

using ColorManagementVector::Max;
using ColorManagementVector::Min;
using ColorManagementVector::Sqrt;

template <class T>
CM_KERNEL_INLINE T LumaW1(const T& r, const T& g, const T& b) {
    return kLumaW1[0] * r + kLumaW1[1] * g + kLumaW1[2] * b;
}
template <class T>
CM_KERNEL_INLINE T LumaW2(const T& r, const T& g, const T& b) {
    return kLumaW2[0] * r + kLumaW2[1] * g + kLumaW2[2] * b;
}

// --- plain stages ----------------------------------------------------------

// Gain, exposure and the colour matrix in one product (see the factory).
struct GainAndMatrix {
    std::array<float, 9> k;
    template <class T>
    CM_KERNEL_INLINE void operator()(T& r, T& g, T& b) const {
        const T r0 = r, g0 = g, b0 = b;
        r = k[0] * r0 + k[1] * g0 + k[2] * b0;
        g = k[3] * r0 + k[4] * g0 + k[5] * b0;
        b = k[6] * r0 + k[7] * g0 + k[8] * b0;
    }
};

// The stages that treat every component alike: Derived::Value on r, g, b.
template <class Derived>
struct EveryComponent {
    template <class T>
    CM_KERNEL_INLINE void operator()(T& r, T& g, T& b) const {
        const Derived& stage = static_cast<const Derived&>(*this);
        r = stage.Value(r);
        g = stage.Value(g);
        b = stage.Value(b);
    }
};

// Every component through one curve (the film curve and the RGB curve).
struct EveryComponentCurve : EveryComponent<EveryComponentCurve> {
    CurveTableView lookup;
    template <class T>
    CM_KERNEL_INLINE T Value(const T& x) const {
        return lookup(x);
    }
};

// One channel (0 red, 1 green, 2 blue) through a mapping: its curve or its
// levels block.
template <class Map>
struct OneChannel {
    int channel;
    Map map;
    template <class T>
    CM_KERNEL_INLINE void operator()(T& r, T& g, T& b) const {
        T& v = channel == 0 ? r : (channel == 1 ? g : b);
        v = map(v);
    }
};

using ChannelCurve = OneChannel<CurveTableView>;

// The working gamma: a square root with a linear toe; the two pieces meet
// at 0.01947. Zero, negative and NaN components become 0.
struct Gamma : EveryComponent<Gamma> {
    template <class T>
    CM_KERNEL_INLINE T Value(const T& x) const {
        return x > 0.01947f ? 1.075f * Sqrt(x) - 0.07500005f : (x > 0.0f ? 3.8521f * x : 0.0f);
    }
};

// --- tone stages -------------------------------------------------------------

// Gives the channels below the pixel's largest new values that keep their
// distances to the largest in the proportions of the incoming pixel. The
// largest channel keeps its mapped value. `a` weighs the saturation of the
// mapped pixel against that of the incoming one. Channels are told apart by
// exact comparison with the incoming largest and smallest value, so tied
// channels take the same result and a grey pixel keeps its mapped values.
// In: the incoming r, g, b and their mapped values; out: r, g, b restored.
template <class T>
CM_KERNEL_INLINE void RestoreHue(T& r, T& g, T& b, const T& mappedR, const T& mappedG, const T& mappedB, float a) {
    const T mx = Max(r, Max(g, b));
    const T mn = Min(r, Min(g, b));
    const T md = Max(Min(r, g), Min(Max(r, g), b));
    const T mappedMax = Max(mappedR, Max(mappedG, mappedB));
    const T mappedMin = Min(mappedR, Min(mappedG, mappedB));
    const T A = a * (1.0f - mappedMin / (mappedMax + 1e-12f)) + (1.0f - a) * (1.0f - mn / (mx + 1e-12f));
    const T E = (1.0f - A) * mappedMax;
    const T B = (1.0f - A * (mx - md + 1e-12f) / (mx - mn + 1e-12f)) * mappedMax;
    r = r == mx ? mappedR : (r == mn ? E : B);
    g = g == mx ? mappedG : (g == mn ? E : B);
    b = b == mx ? mappedB : (b == mn ? E : B);
}

// The contrast curve's offset: zero at 0, 0.33 and 1, two cubic pieces that
// meet at 0.33 with the same slope; below 0.33 it darkens, above it lifts.
template <class T>
CM_KERNEL_INLINE T ContrastOffset(const T& x) {
    const T y = 1.0f - x;
    return x < 0.33f ? 6.8870516f * x * x * Max(x, 0.0f) - 0.75f * x
                     : 0.75f * y - 1.6707509f * y * y * Max(y, 0.0f);
}

// Lowering saturation: every pixel towards its W1 luma by the factor F.
struct SaturationLower {
    float F;
    template <class T>
    CM_KERNEL_INLINE void operator()(T& r, T& g, T& b) const {
        const T L = LumaW1(r, g, b);
        r = L + (r - L) * F;
        g = L + (g - L) * F;
        b = L + (b - L) * F;
    }
};

// Raising saturation: the factor falls off with the pixel's own saturation
// e, so that saturated colours (e near 1) are not driven out of gamut.
struct SaturationRaise {
    float F;
    template <class T>
    CM_KERNEL_INLINE void operator()(T& r, T& g, T& b) const {
        const T L = LumaW1(r, g, b);
        const T e = 1.0f - Min(r, Min(g, b)) / Max(1e-20f, L);
        const T f = e > 0.0f ? F / ((F - 1.0f) * e + 1.0f) : 1.0f;
        r = L + (r - L) * f;
        g = L + (g - L) * f;
        b = L + (b - L) * f;
    }
};

struct Contrast {
    float strength;
    template <class T>
    CM_KERNEL_INLINE void operator()(T& r, T& g, T& b) const {
        const T mappedR = r + strength * ContrastOffset(r);
        const T mappedG = g + strength * ContrastOffset(g);
        const T mappedB = b + strength * ContrastOffset(b);
        RestoreHue(r, g, b, mappedR, mappedG, mappedB, 0.5f);
        // Keep the luma of the plain per-channel curve.
        const T Ym = LumaW1(mappedR, mappedG, mappedB);
        T Yh = LumaW1(r, g, b);
        Yh = Yh < 1e-12f ? 1e-12f : Yh;
        const T f = Max(1e-12f, Ym) / Yh;
        r = r * f;
        g = g * f;
        b = b * f;
    }
};

struct Brightness {
    float F, Fm1;
    template <class T>
    CM_KERNEL_INLINE void operator()(T& r, T& g, T& b) const {
        // 0 and 1 stay; values above 1 keep their place.
        const T mappedR = F * r / (1.0f + Fm1 * Min(r, 1.0f));
        const T mappedG = F * g / (1.0f + Fm1 * Min(g, 1.0f));
        const T mappedB = F * b / (1.0f + Fm1 * Min(b, 1.0f));
        RestoreHue(r, g, b, mappedR, mappedG, mappedB, 0.75f);
    }
};

// --- levels ------------------------------------------------------------------

// The midtone function of the levels: positive midtones lift the middle
// tones, negative ones darken them; 0 and 1 stay, midtone 0 returns x.
template <class T>
CM_KERNEL_INLINE T Midtone(const T& x, float midtone) {
    // Blend weight: 0 for midtone 0, 1 for |midtone| 1.
    const float u = 1.0f - std::fabs(midtone);
    const float w = 1.0f - u * u;
    T y;
    if (midtone > 0.0f) {
        // A fourth root through (0, 0) and (1, 1); below 0 its slope at 0.
        y = x < 0.0f ? 4.3832927f * x : 1.8539069f * Sqrt(Sqrt(x + 0.05f)) - 0.87665844f;
    } else {
        // The inverse curve: a fourth power.
        const T t = 0.5394014f * x + 0.4728708f;
        const T t2 = t * t;
        y = x < 0.0f ? 0.228139f * x : t2 * t2 - 0.05f;
    }
    return (1.0f - w) * x + w * y;
}

// One channel's levels: normalise the black-to-white window to 0..1, bend
// the middle tones, then spread onto the target range. A window narrower
// than 1e-4 (or reversed) cannot be normalised and thresholds at the white
// level instead.
struct LevelsMapping {
    float scale;   // 1 / (white - black); not above 0: threshold
    float offset;  // black x scale
    float midtone;
    bool applyMidtone;
    float white;
    float range;   // max(0, white target - black target)
    float blackTarget;

    template <class T>
    CM_KERNEL_INLINE T operator()(const T& value) const {
        T x = value;
        if (scale > 0.0f) {
            x = scale * x - offset;
            if (applyMidtone) x = Midtone(x, midtone);
            return range * x + blackTarget;
        }
        return x > white ? 1.0f : 0.0f;
    }
};

// One channel's block (0 red, 1 green, 2 blue).
using LevelsChannel = OneChannel<LevelsMapping>;

// The common block, on every component.
struct LevelsCommon : EveryComponent<LevelsCommon> {
    LevelsMapping mapping;
    template <class T>
    CM_KERNEL_INLINE T Value(const T& x) const {
        return mapping(x);
    }
};

// Every component limited to 0..1; as fmaxf(0, fminf(1, x)), a NaN
// component becomes 1.
struct Clamp : EveryComponent<Clamp> {
    template <class T>
    CM_KERNEL_INLINE T Value(const T& x) const {
        const T y = x <= 1.0f ? x : 1.0f;
        return y < 0.0f ? 0.0f : y;
    }
};

// --- luma curve and colour balance -------------------------------------------

// Scales every pixel so that its W2 luma follows the curve, with a blend
// towards white where the curve lifts beyond what scaling can give.
struct LumaCurve {
    CurveTableView lookup;
    template <class T>
    CM_KERNEL_INLINE void operator()(T& r, T& g, T& b) const {
        T Y = LumaW2(r, g, b);
        T y = lookup(Y);
        const auto keepBlack = (Y < 1e-12f) & (y < 1e-12f);  // black stays black
        y = y < 1e-12f ? 1e-12f : (1.0f < y ? 1.0f : y);
        Y = Max(Y, 1e-12f);
        const auto darken = y <= Y;
        // Darkening: a plain scale keeps the hue.
        const T f = y / Y;
        // Lifting: scale as far as the largest channel allows (at most
        // 1 / M, and at most 3), and reach the curve's luma by a blend
        // towards white: luma(x s k + 1 - k) = 1 - k (1 - Y s) = y.
        const T M = Max(1e-12f, Max(r, Max(g, b)));
        const T h = y / ((1.0f - M) * Y + y * M);
        const T s = Min(0.5f * (y / Y + h), Min(1.0f / M, 3.0f));
        const T k = (1.0f - y) / Max(1e-12f, 1.0f - Y * s);
        r = keepBlack ? r : (darken ? r * f : r * s * k + (1.0f - k));
        g = keepBlack ? g : (darken ? g * f : g * s * k + (1.0f - k));
        b = keepBlack ? b : (darken ? b * f : b * s * k + (1.0f - k));
    }
};

// Shadow, midtone and highlight colour balance with highlight compression.
// Everything that depends on the settings alone is worked out by the
// factory. The per-channel shares are the leading factors of the pixel
// formulas, so taking them out changes no rounding.
struct ColorBalance {
    float shadowLift[3], midtoneLift[3], highlightLift[3];  // (value - smallest) / smallest
    float shadowShare[3];     // shadow value / sMax
    float highlightShare[3];  // highlight value / hMax x (hMax - 1)
    float dimShare[3];        // 1 - (highlight value - hMin) / hMax
    float sMax, mMax, hMax;
    float e;  // highlight factor 2^(-4 (hMax - 1))
    float T;  // highlight threshold

    template <class V>
    CM_KERNEL_INLINE void operator()(V& r, V& g, V& b) const {
        const ColorBalance& cb = *this;
        constexpr float kStep = 1.0f / 65535.0f;
        const float sM1 = cb.sMax - 1.0f, mM1 = cb.mMax - 1.0f;
        const V V_ = Max(r, Max(g, b));
        const V wS = 0.5f * (1.0f - V_) * (1.0f - V_);
        const V q4 = 4.0f * V_ * (1.0f - V_);
        const V wM = 0.5f * (q4 * q4 * q4);
        const V wH = V_ * V_;
        V C0 = r + cb.highlightLift[0] * wH + cb.midtoneLift[0] * wM + cb.shadowLift[0] * wS;
        V C1 = g + cb.highlightLift[1] * wH + cb.midtoneLift[1] * wM + cb.shadowLift[1] * wS;
        V C2 = b + cb.highlightLift[2] * wH + cb.midtoneLift[2] * wM + cb.shadowLift[2] * wS;
        V Y0 = LumaW2(r, g, b);
        V Y1 = LumaW2(C0, C1, C2);
        if (std::fabs(sM1) > 0.001f) {
            const V D = wS * sM1;
            C0 = C0 + cb.shadowShare[0] * D;
            C1 = C1 + cb.shadowShare[1] * D;
            C2 = C2 + cb.shadowShare[2] * D;
            Y0 = Y0 + Max(D, 0.0f);
            Y1 = Y1 + Max(D, 0.0f);
        }
        if (std::fabs(mM1) > 0.001f) Y0 = Y0 + wM * mM1 * Y0 / Max(kStep, V_);
        if (cb.hMax > 1.001f) {
            C0 = C0 + cb.highlightShare[0] * wH;
            C1 = C1 + cb.highlightShare[1] * wH;
            C2 = C2 + cb.highlightShare[2] * wH;
        } else if (cb.hMax < 0.999f) {
            const V G = Y0 * Y0 * wH * ((Y0 - 1.0f) * cb.e + 0.75f * cb.hMax + 0.25f - Y0);
            C0 = C0 + cb.dimShare[0] * G;
            C1 = C1 + cb.dimShare[1] * G;
            C2 = C2 + cb.dimShare[2] * G;
        }
        Y0 = Y0 > 0.0f ? Y0 + kStep : kStep;
        Y1 = Y1 > 0.0f ? Y1 + kStep : kStep;
        C0 = Max(C0, 0.0f) * Y0 / Y1;
        C1 = Max(C1, 0.0f) * Y0 / Y1;
        C2 = Max(C2, 0.0f) * Y0 / Y1;
        // Soft compression above 0.8 when a channel passes the threshold;
        // values up to 0.8 stay.
        const auto over = (C0 > cb.T) | (C1 > cb.T) | (C2 > cb.T);
        const V t0 = C0 + 1e-6f, t1 = C1 + 1e-6f, t2 = C2 + 1e-6f;
        const V q = Max(t0 / Min(cb.T, t0), Max(t1 / Min(cb.T, t1), t2 / Min(cb.T, t2)));
        const V Q = 0.19999999f * (q - 0.8f);
        r = over ? Q * (C0 - 0.8f) / (Max(C0 - 0.8f, 0.0f) * (q - 1.0f) + Q) + 0.8f : C0;
        g = over ? Q * (C1 - 0.8f) / (Max(C1 - 0.8f, 0.0f) * (q - 1.0f) + Q) + 0.8f : C1;
        b = over ? Q * (C2 - 0.8f) / (Max(C2 - 0.8f, 0.0f) * (q - 1.0f) + Q) + 0.8f : C2;
    }
};

}  // namespace Nv::IC::ColorManagementKernels

#undef CM_KERNEL_INLINE
#pragma GCC diagnostic pop
