// The luma curve and the colour balance of colour management. Both weigh
// the channels with W2 (0.299, 0.587, 0.114). Lines of `width` pixels of
// three floats on the 0..1 scale, in place.

#include "engine/foundation/Settings.h"
#include "engine/ops/color/ColorManagementCurveTable.h"
#include "engine/ops/color/ColorManagementStages.h"
#include "engine/ops/color/ColorManagementVector.h"

#include <cmath>
#include <optional>

namespace Nv::IC {

using namespace ColorManagementVector;

LumaCurveStage GetLumaCurveFunc(int width, const DiscreteSpline& lumaCurve) {
    const auto kernel = MakeLumaCurve(lumaCurve);
    if (!kernel) return [](float*, float*, float*) {};
    return [width, kernel = *kernel](float* line, float*, float*) { ForEachPixel(width, line, kernel); };
}

std::optional<ColorManagementKernels::LumaCurve> MakeLumaCurve(const DiscreteSpline& lumaCurve) {
    if (!lumaCurve.enabled) return std::nullopt;
    return ColorManagementKernels::LumaCurve{CurveTableView(lumaCurve)};
}

std::optional<ColorManagementKernels::ColorBalance> MakeColorBalance(const Settings* settings) {
    if (!settings->mColorBalance) return std::nullopt;

    // Everything that depends on the settings alone, worked out once.
    ColorManagementKernels::ColorBalance cb{};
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

    return cb;
}

LineStage GetColorBalanceFunc(int width, const Settings* settings) {
    const auto kernel = MakeColorBalance(settings);
    if (!kernel) return [](float*) {};
    return [width, kernel = *kernel](float* line) { ForEachPixel(width, line, kernel); };
}

}  // namespace Nv::IC
