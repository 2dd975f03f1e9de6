// The luma curve and the colour balance of colour management. Both weigh
// the channels with W2 (0.299, 0.587, 0.114). Lines of `width` pixels of
// three floats on the 0..1 scale, in place.

#include "engine/foundation/Settings.h"
#include "engine/ops/color/ColorManagementCurveTable.h"
#include "engine/ops/color/ColorManagementStages.h"

#include <algorithm>
#include <cmath>

namespace Nv::IC {

namespace {

float LumaW2(const float* p) { return kLumaW2[0] * p[0] + kLumaW2[1] * p[1] + kLumaW2[2] * p[2]; }

}  // namespace

LumaCurveStage GetLumaCurveFunc(int width, const DiscreteSpline& lumaCurve) {
    if (!lumaCurve.enabled) return [](float*, float*, float*) {};
    const CurveTableView lookup(lumaCurve);
    return [width, lookup](float* line, float*, float*) {
        for (int i = 0; i < width; ++i) {
            float* p = line + 3 * i;
            float Y = LumaW2(p);
            float y = lookup(Y);
            if (Y < 1e-12f && y < 1e-12f) continue;  // black stays black
            y = std::clamp(y, 1e-12f, 1.0f);
            Y = std::max(Y, 1e-12f);
            if (y <= Y) {
                // Darkening: a plain scale keeps the hue.
                const float f = y / Y;
                for (int c = 0; c < 3; ++c) p[c] *= f;
                continue;
            }
            // Lifting: scale as far as the largest channel allows (at most
            // 1 / M, and at most 3), and reach the curve's luma by a blend
            // towards white: luma(x s k + 1 - k) = 1 - k (1 - Y s) = y.
            const float M = std::max(1e-12f, std::max(p[0], std::max(p[1], p[2])));
            const float h = y / ((1.0f - M) * Y + y * M);
            const float s = std::min(0.5f * (y / Y + h), std::min(1.0f / M, 3.0f));
            const float k = (1.0f - y) / std::max(1e-12f, 1.0f - Y * s);
            for (int c = 0; c < 3; ++c) p[c] = p[c] * s * k + (1.0f - k);
        }
    };
}

LineStage GetColorBalanceFunc(int width, const Settings* settings) {
    if (!settings->mColorBalance) return [](float*) {};

    struct Balance {
        float shadow[3], midtone[3], highlight[3];
        float sMax, mMax, hMax, hMin;
        // Per channel: (value - smallest) / smallest of each colour.
        float shadowLift[3], midtoneLift[3], highlightLift[3];
        float e;  // highlight factor 2^(-4 (hMax - 1))
        float T;  // highlight threshold
    } b{};
    const float* colours[3] = {settings->mShadowColor, settings->mMidtoneColor, settings->mHighlightColor};
    float* values[3] = {b.shadow, b.midtone, b.highlight};
    float* lifts[3] = {b.shadowLift, b.midtoneLift, b.highlightLift};
    float minima[3], maxima[3];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) values[k][c] = colours[k][c] > 1e-6f ? colours[k][c] : 1e-6f;
        minima[k] = std::min(values[k][0], std::min(values[k][1], values[k][2]));
        maxima[k] = std::max(values[k][0], std::max(values[k][1], values[k][2]));
        for (int c = 0; c < 3; ++c) lifts[k][c] = (values[k][c] - minima[k]) / minima[k];
    }
    b.sMax = maxima[0];
    b.mMax = maxima[1];
    b.hMax = maxima[2];
    b.hMin = minima[2];
    b.e = std::exp2(-4.0f * (b.hMax - 1.0f));
    // Only the blue term is divided by the largest highlight value.
    b.T = 0.299f * b.highlight[0] + 0.587f * b.highlight[1] + 0.114f * b.highlight[2] / b.hMax;

    return [width, b](float* line) {
        constexpr float kStep = 1.0f / 65535.0f;
        for (int i = 0; i < width; ++i) {
            float* p = line + 3 * i;
            const float V = std::max(p[0], std::max(p[1], p[2]));
            const float wS = 0.5f * (1.0f - V) * (1.0f - V);
            const float q4 = 4.0f * V * (1.0f - V);
            const float wM = 0.5f * (q4 * q4 * q4);
            const float wH = V * V;
            float C[3];
            for (int c = 0; c < 3; ++c)
                C[c] = p[c] + b.highlightLift[c] * wH + b.midtoneLift[c] * wM + b.shadowLift[c] * wS;
            float Y0 = LumaW2(p);
            float Y1 = LumaW2(C);
            if (std::fabs(b.sMax - 1.0f) > 0.001f) {
                const float D = wS * (b.sMax - 1.0f);
                for (int c = 0; c < 3; ++c) C[c] += b.shadow[c] / b.sMax * D;
                Y0 += std::max(D, 0.0f);
                Y1 += std::max(D, 0.0f);
            }
            if (std::fabs(b.mMax - 1.0f) > 0.001f) Y0 += wM * (b.mMax - 1.0f) * Y0 / std::max(kStep, V);
            if (b.hMax > 1.001f) {
                for (int c = 0; c < 3; ++c) C[c] += b.highlight[c] / b.hMax * (b.hMax - 1.0f) * wH;
            } else if (b.hMax < 0.999f) {
                const float G = Y0 * Y0 * wH * ((Y0 - 1.0f) * b.e + 0.75f * b.hMax + 0.25f - Y0);
                for (int c = 0; c < 3; ++c) C[c] += (1.0f - (b.highlight[c] - b.hMin) / b.hMax) * G;
            }
            Y0 = Y0 > 0.0f ? Y0 + kStep : kStep;
            Y1 = Y1 > 0.0f ? Y1 + kStep : kStep;
            for (int c = 0; c < 3; ++c) C[c] = std::max(C[c], 0.0f) * Y0 / Y1;
            // Soft compression above 0.8 when a channel passes the threshold;
            // values up to 0.8 stay.
            if (C[0] > b.T || C[1] > b.T || C[2] > b.T) {
                float q = 0.0f;
                for (int c = 0; c < 3; ++c) q = std::max(q, (C[c] + 1e-6f) / std::min(b.T, C[c] + 1e-6f));
                const float Q = 0.19999999f * (q - 0.8f);
                for (int c = 0; c < 3; ++c)
                    C[c] = Q * (C[c] - 0.8f) / (std::max(C[c] - 0.8f, 0.0f) * (q - 1.0f) + Q) + 0.8f;
            }
            p[0] = C[0];
            p[1] = C[1];
            p[2] = C[2];
        }
    };
}

}  // namespace Nv::IC
