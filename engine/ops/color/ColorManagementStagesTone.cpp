// Saturation, contrast and brightness: the tone stages of colour management
// that act on each pixel as a whole. Contrast and brightness map each channel
// through a tone curve and then restore the pixel's hue, since a per-channel
// curve alone would shift hues towards the primaries or towards grey.
// Lines of `width` pixels of three floats on the 0..1 scale, in place.

#include "engine/ops/color/ColorManagementStages.h"
#include "engine/ops/color/ColorManagementVector.h"

namespace Nv::IC {

using namespace ColorManagementVector;

namespace {

template <class T>
inline T LumaW1(T r, T g, T b) {
    return kLumaW1[0] * r + kLumaW1[1] * g + kLumaW1[2] * b;
}

// Gives the channels below the pixel's largest new values that keep their
// distances to the largest in the proportions of the incoming pixel. The
// largest channel keeps its mapped value. `a` weighs the saturation of the
// mapped pixel against that of the incoming one. Channels are told apart by
// exact comparison with the incoming largest and smallest value, so tied
// channels take the same result and a grey pixel keeps its mapped values.
// In: the incoming r, g, b and their mapped values; out: r, g, b restored.
template <class T>
inline void RestoreHue(T& r, T& g, T& b, T mappedR, T mappedG, T mappedB, float a) {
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
inline T ContrastOffset(T x) {
    const T y = 1.0f - x;
    return x < 0.33f ? 6.8870516f * x * x * Max(x, 0.0f) - 0.75f * x
                     : 0.75f * y - 1.6707509f * y * y * Max(y, 0.0f);
}

}  // namespace

LineStage GetSaturationFunc(int width, float value, int raw) {
    if (raw == 0) return [](float*) {};
    if (raw < 0) {
        const float F = 1.0f + value;
        return [width, F](float* line) {
            ForEachPixel(width, line, [F](auto& r, auto& g, auto& b) {
                const auto L = LumaW1(r, g, b);
                r = L + (r - L) * F;
                g = L + (g - L) * F;
                b = L + (b - L) * F;
            });
        };
    }
    // Raising: the factor falls off with the pixel's own saturation e, so
    // that saturated colours (e near 1) are not driven out of gamut.
    const float F = 1.0f + 1.6f * value;
    return [width, F](float* line) {
        ForEachPixel(width, line, [F](auto& r, auto& g, auto& b) {
            const auto L = LumaW1(r, g, b);
            const auto e = 1.0f - Min(r, Min(g, b)) / Max(1e-20f, L);
            const auto f = e > 0.0f ? F / ((F - 1.0f) * e + 1.0f) : 1.0f;
            r = L + (r - L) * f;
            g = L + (g - L) * f;
            b = L + (b - L) * f;
        });
    };
}

LineStage GetContrastFunc(int width, float value, int raw) {
    if (raw == 0) return [](float*) {};
    // Lowering contrast acts at one third of the strength.
    const float strength = value > 0.0f ? value : value * 0.33333334f;
    return [width, strength](float* line) {
        ForEachPixel(width, line, [strength](auto& r, auto& g, auto& b) {
            const auto mappedR = r + strength * ContrastOffset(r);
            const auto mappedG = g + strength * ContrastOffset(g);
            const auto mappedB = b + strength * ContrastOffset(b);
            RestoreHue(r, g, b, mappedR, mappedG, mappedB, 0.5f);
            // Keep the luma of the plain per-channel curve.
            const auto Ym = LumaW1(mappedR, mappedG, mappedB);
            auto Yh = LumaW1(r, g, b);
            Yh = Yh < 1e-12f ? 1e-12f : Yh;
            const auto f = Max(1e-12f, Ym) / Yh;
            r = r * f;
            g = g * f;
            b = b * f;
        });
    };
}

LineStage GetBrightnessFunc(int width, float value, int raw) {
    if (raw == 0) return [](float*) {};
    const float F = value;
    const float Fm1 = F - 1.0f;
    return [width, F, Fm1](float* line) {
        ForEachPixel(width, line, [F, Fm1](auto& r, auto& g, auto& b) {
            // 0 and 1 stay; values above 1 keep their place.
            const auto mappedR = F * r / (1.0f + Fm1 * Min(r, 1.0f));
            const auto mappedG = F * g / (1.0f + Fm1 * Min(g, 1.0f));
            const auto mappedB = F * b / (1.0f + Fm1 * Min(b, 1.0f));
            RestoreHue(r, g, b, mappedR, mappedG, mappedB, 0.75f);
        });
    };
}

}  // namespace Nv::IC
