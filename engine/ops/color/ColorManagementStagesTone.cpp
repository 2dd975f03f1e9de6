// Saturation, contrast and brightness: the tone stages of colour management
// that act on each pixel as a whole. Contrast and brightness map each channel
// through a tone curve and then restore the pixel's hue, since a per-channel
// curve alone would shift hues towards the primaries or towards grey.
// Lines of `width` pixels of three floats on the 0..1 scale, in place.

#include "engine/ops/color/ColorManagementStages.h"

#include <algorithm>

namespace Nv::IC {

namespace {

float LumaW1(const float* p) { return kLumaW1[0] * p[0] + kLumaW1[1] * p[1] + kLumaW1[2] * p[2]; }

// Gives the channels below the pixel's largest new values that keep their
// distances to the largest in the proportions of the incoming pixel. The
// largest channel keeps its mapped value. `a` weighs the saturation of the
// mapped pixel against that of the incoming one. Channels are told apart by
// exact comparison with the incoming largest and smallest value, so tied
// channels take the same result and a grey pixel keeps its mapped values.
inline void RestoreHue(const float in[3], const float mapped[3], float a, float out[3]) {
    const float mx = std::max(in[0], std::max(in[1], in[2]));
    const float mn = std::min(in[0], std::min(in[1], in[2]));
    const float md = std::max(std::min(in[0], in[1]), std::min(std::max(in[0], in[1]), in[2]));
    const float mappedMax = std::max(mapped[0], std::max(mapped[1], mapped[2]));
    const float mappedMin = std::min(mapped[0], std::min(mapped[1], mapped[2]));
    const float A = a * (1.0f - mappedMin / (mappedMax + 1e-12f)) + (1.0f - a) * (1.0f - mn / (mx + 1e-12f));
    const float E = (1.0f - A) * mappedMax;
    const float B = (1.0f - A * (mx - md + 1e-12f) / (mx - mn + 1e-12f)) * mappedMax;
    for (int c = 0; c < 3; ++c) out[c] = in[c] == mx ? mapped[c] : (in[c] == mn ? E : B);
}

// The contrast curve's offset: zero at 0, 0.33 and 1, two cubic pieces that
// meet at 0.33 with the same slope; below 0.33 it darkens, above it lifts.
inline float ContrastOffset(float x) {
    if (x < 0.33f) return 6.8870516f * x * x * std::max(x, 0.0f) - 0.75f * x;
    const float y = 1.0f - x;
    return 0.75f * y - 1.6707509f * y * y * std::max(y, 0.0f);
}

}  // namespace

LineStage GetSaturationFunc(int width, float value, int raw) {
    if (raw == 0) return [](float*) {};
    if (raw < 0) {
        const float F = 1.0f + value;
        return [width, F](float* line) {
            for (int i = 0; i < width; ++i) {
                float* p = line + 3 * i;
                const float L = LumaW1(p);
                for (int c = 0; c < 3; ++c) p[c] = L + (p[c] - L) * F;
            }
        };
    }
    // Raising: the factor falls off with the pixel's own saturation e, so
    // that saturated colours (e near 1) are not driven out of gamut.
    const float F = 1.0f + 1.6f * value;
    return [width, F](float* line) {
        for (int i = 0; i < width; ++i) {
            float* p = line + 3 * i;
            const float L = LumaW1(p);
            const float e = 1.0f - std::min(p[0], std::min(p[1], p[2])) / std::max(1e-20f, L);
            const float f = e > 0.0f ? F / ((F - 1.0f) * e + 1.0f) : 1.0f;
            for (int c = 0; c < 3; ++c) p[c] = L + (p[c] - L) * f;
        }
    };
}

LineStage GetContrastFunc(int width, float value, int raw) {
    if (raw == 0) return [](float*) {};
    // Lowering contrast acts at one third of the strength.
    const float strength = value > 0.0f ? value : value * 0.33333334f;
    return [width, strength](float* line) {
        for (int i = 0; i < width; ++i) {
            float* p = line + 3 * i;
            const float in[3] = {p[0], p[1], p[2]};
            float mapped[3], restored[3];
            for (int c = 0; c < 3; ++c) mapped[c] = in[c] + strength * ContrastOffset(in[c]);
            RestoreHue(in, mapped, 0.5f, restored);
            // Keep the luma of the plain per-channel curve.
            const float Ym = LumaW1(mapped);
            float Yh = LumaW1(restored);
            if (Yh < 1e-12f) Yh = 1e-12f;
            const float f = std::max(1e-12f, Ym) / Yh;
            for (int c = 0; c < 3; ++c) p[c] = restored[c] * f;
        }
    };
}

LineStage GetBrightnessFunc(int width, float value, int raw) {
    if (raw == 0) return [](float*) {};
    const float F = value;
    const float Fm1 = F - 1.0f;
    return [width, F, Fm1](float* line) {
        for (int i = 0; i < width; ++i) {
            float* p = line + 3 * i;
            const float in[3] = {p[0], p[1], p[2]};
            float mapped[3];
            // 0 and 1 stay; values above 1 keep their place.
            for (int c = 0; c < 3; ++c) mapped[c] = F * in[c] / (1.0f + Fm1 * std::min(in[c], 1.0f));
            RestoreHue(in, mapped, 0.75f, p);
        }
    };
}

}  // namespace Nv::IC
