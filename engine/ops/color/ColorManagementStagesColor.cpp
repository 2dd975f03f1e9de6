// The luma curve and the colour balance of colour management. Both weigh
// the channels with W2 (0.299, 0.587, 0.114). Lines of `width` pixels of
// three floats on the 0..1 scale, in place.

#include "engine/foundation/Settings.h"
#include "engine/ops/color/ColorManagementCurveTable.h"
#include "engine/ops/color/ColorManagementStages.h"
#include "engine/ops/color/ColorManagementVector.h"

#include <cmath>

namespace Nv::IC {

using namespace ColorManagementVector;

namespace {

template <class T>
inline T LumaW2(T r, T g, T b) {
    return kLumaW2[0] * r + kLumaW2[1] * g + kLumaW2[2] * b;
}

// The curve's lookup, one lane at a time for vectors.
inline float LookUp(const CurveTableView& curve, float x) { return curve(x); }
inline F4 LookUp(const CurveTableView& curve, F4 x) { return F4{curve(x[0]), curve(x[1]), curve(x[2]), curve(x[3])}; }

}  // namespace

LumaCurveStage GetLumaCurveFunc(int width, const DiscreteSpline& lumaCurve) {
    if (!lumaCurve.enabled) return [](float*, float*, float*) {};
    const CurveTableView lookup(lumaCurve);
    return [width, lookup](float* line, float*, float*) {
        ForEachPixel(width, line, [&lookup](auto& r, auto& g, auto& b) {
            auto Y = LumaW2(r, g, b);
            auto y = LookUp(lookup, Y);
            const auto keepBlack = (Y < 1e-12f) & (y < 1e-12f);  // black stays black
            y = y < 1e-12f ? 1e-12f : (1.0f < y ? 1.0f : y);
            Y = Max(Y, 1e-12f);
            const auto darken = y <= Y;
            // Darkening: a plain scale keeps the hue.
            const auto f = y / Y;
            // Lifting: scale as far as the largest channel allows (at most
            // 1 / M, and at most 3), and reach the curve's luma by a blend
            // towards white: luma(x s k + 1 - k) = 1 - k (1 - Y s) = y.
            const auto M = Max(1e-12f, Max(r, Max(g, b)));
            const auto h = y / ((1.0f - M) * Y + y * M);
            const auto s = Min(0.5f * (y / Y + h), Min(1.0f / M, 3.0f));
            const auto k = (1.0f - y) / Max(1e-12f, 1.0f - Y * s);
            r = keepBlack ? r : (darken ? r * f : r * s * k + (1.0f - k));
            g = keepBlack ? g : (darken ? g * f : g * s * k + (1.0f - k));
            b = keepBlack ? b : (darken ? b * f : b * s * k + (1.0f - k));
        });
    };
}

LineStage GetColorBalanceFunc(int width, const Settings* settings) {
    if (!settings->mColorBalance) return [](float*) {};

    // Everything that depends on the settings alone, worked out once. The
    // per-channel shares are the leading factors of the pixel formulas, so
    // taking them out changes no rounding.
    struct Balance {
        float shadowLift[3], midtoneLift[3], highlightLift[3];  // (value - smallest) / smallest
        float shadowShare[3];     // shadow value / sMax
        float highlightShare[3];  // highlight value / hMax x (hMax - 1)
        float dimShare[3];        // 1 - (highlight value - hMin) / hMax
        float sMax, mMax, hMax;
        float e;  // highlight factor 2^(-4 (hMax - 1))
        float T;  // highlight threshold
    } cb{};
    const float* colours[3] = {settings->mShadowColor, settings->mMidtoneColor, settings->mHighlightColor};
    float* lifts[3] = {cb.shadowLift, cb.midtoneLift, cb.highlightLift};
    float values[3][3], minima[3], maxima[3];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) values[k][c] = colours[k][c] > 1e-6f ? colours[k][c] : 1e-6f;
        minima[k] = std::fmin(values[k][0], std::fmin(values[k][1], values[k][2]));
        maxima[k] = std::fmax(values[k][0], std::fmax(values[k][1], values[k][2]));
        for (int c = 0; c < 3; ++c) lifts[k][c] = (values[k][c] - minima[k]) / minima[k];
    }
    cb.sMax = maxima[0];
    cb.mMax = maxima[1];
    cb.hMax = maxima[2];
    const float hMin = minima[2];
    const float* highlight = values[2];
    for (int c = 0; c < 3; ++c) {
        cb.shadowShare[c] = values[0][c] / cb.sMax;
        cb.highlightShare[c] = highlight[c] / cb.hMax * (cb.hMax - 1.0f);
        cb.dimShare[c] = 1.0f - (highlight[c] - hMin) / cb.hMax;
    }
    cb.e = std::exp2(-4.0f * (cb.hMax - 1.0f));
    // Only the blue term is divided by the largest highlight value.
    cb.T = 0.299f * highlight[0] + 0.587f * highlight[1] + 0.114f * highlight[2] / cb.hMax;

    return [width, cb](float* line) {
        ForEachPixel(width, line, [&cb](auto& r, auto& g, auto& b) {
            constexpr float kStep = 1.0f / 65535.0f;
            const float sM1 = cb.sMax - 1.0f, mM1 = cb.mMax - 1.0f;
            const auto V = Max(r, Max(g, b));
            const auto wS = 0.5f * (1.0f - V) * (1.0f - V);
            const auto q4 = 4.0f * V * (1.0f - V);
            const auto wM = 0.5f * (q4 * q4 * q4);
            const auto wH = V * V;
            auto C0 = r + cb.highlightLift[0] * wH + cb.midtoneLift[0] * wM + cb.shadowLift[0] * wS;
            auto C1 = g + cb.highlightLift[1] * wH + cb.midtoneLift[1] * wM + cb.shadowLift[1] * wS;
            auto C2 = b + cb.highlightLift[2] * wH + cb.midtoneLift[2] * wM + cb.shadowLift[2] * wS;
            auto Y0 = LumaW2(r, g, b);
            auto Y1 = LumaW2(C0, C1, C2);
            if (std::fabs(sM1) > 0.001f) {
                const auto D = wS * sM1;
                C0 = C0 + cb.shadowShare[0] * D;
                C1 = C1 + cb.shadowShare[1] * D;
                C2 = C2 + cb.shadowShare[2] * D;
                Y0 = Y0 + Max(D, 0.0f);
                Y1 = Y1 + Max(D, 0.0f);
            }
            if (std::fabs(mM1) > 0.001f) Y0 = Y0 + wM * mM1 * Y0 / Max(kStep, V);
            if (cb.hMax > 1.001f) {
                C0 = C0 + cb.highlightShare[0] * wH;
                C1 = C1 + cb.highlightShare[1] * wH;
                C2 = C2 + cb.highlightShare[2] * wH;
            } else if (cb.hMax < 0.999f) {
                const auto G = Y0 * Y0 * wH * ((Y0 - 1.0f) * cb.e + 0.75f * cb.hMax + 0.25f - Y0);
                C0 = C0 + cb.dimShare[0] * G;
                C1 = C1 + cb.dimShare[1] * G;
                C2 = C2 + cb.dimShare[2] * G;
            }
            Y0 = Y0 > 0.0f ? Y0 + kStep : kStep;
            Y1 = Y1 > 0.0f ? Y1 + kStep : kStep;
            C0 = Max(C0, 0.0f) * Y0 / Y1;
            C1 = Max(C1, 0.0f) * Y0 / Y1;
            C2 = Max(C2, 0.0f) * Y0 / Y1;
            // Soft compression above 0.8 when a channel passes the
            // threshold; values up to 0.8 stay.
            const auto over = (C0 > cb.T) | (C1 > cb.T) | (C2 > cb.T);
            const auto t0 = C0 + 1e-6f, t1 = C1 + 1e-6f, t2 = C2 + 1e-6f;
            const auto q = Max(t0 / Min(cb.T, t0), Max(t1 / Min(cb.T, t1), t2 / Min(cb.T, t2)));
            const auto Q = 0.19999999f * (q - 0.8f);
            r = over ? Q * (C0 - 0.8f) / (Max(C0 - 0.8f, 0.0f) * (q - 1.0f) + Q) + 0.8f : C0;
            g = over ? Q * (C1 - 0.8f) / (Max(C1 - 0.8f, 0.0f) * (q - 1.0f) + Q) + 0.8f : C1;
            b = over ? Q * (C2 - 0.8f) / (Max(C2 - 0.8f, 0.0f) * (q - 1.0f) + Q) + 0.8f : C2;
        });
    };
}

}  // namespace Nv::IC
