// The plain line stages of colour management: gain and matrix, film curve,
// channel and RGB curves, histogram taps, and loading and storing a line.
// Each works pixel by pixel on `width` pixels of three floats in place.

#include "engine/foundation/Settings.h"
#include "engine/ops/color/ColorManagementCurveTable.h"
#include "engine/ops/color/ColorManagementStages.h"
#include "engine/ops/color/ColorManagementVector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace Nv::IC {

using namespace ColorManagementVector;

ColorManagementKernels::GainAndMatrix MakeGainAndMatrix(const Settings* settings) {
    // One factor for both gains and the exposure, folded into the matrix
    // together with the step from the 16-bit scale to 0..1.
    const float factor = settings->mGain * settings->mSensorGain *
                         std::exp2(float(settings->mExposure) / 50.0f) / 65535.0f;
    static constexpr float kIdentity[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // A short matrix cannot be read as nine entries; it is taken as none.
    const float* matrix = settings->mColorMatrix.size() >= 9 ? settings->mColorMatrix.data() : kIdentity;
    ColorManagementKernels::GainAndMatrix kernel{};
    for (int i = 0; i < 9; ++i) kernel.k[i] = matrix[i] * factor;
    return kernel;
}

LineStage GetGainAndMatrixFunc(int width, const Settings* settings) {
    return [width, kernel = MakeGainAndMatrix(settings)](float* line) { ForEachPixel(width, line, kernel); };
}

ColorManagementKernels::EveryComponentCurve MakeFilmCurve(const DiscreteSpline& filmCurve) {
    // A disabled curve is the identity; sampled into a table it would limit
    // the values to 0..1, and so does a view without a table. A table left
    // from an earlier curve is not read then.
    return {{}, filmCurve.enabled ? CurveTableView(filmCurve) : CurveTableView()};
}

LineStage GetFilmCurveFunc(int width, const DiscreteSpline& filmCurve) {
    return [width, lookup = MakeFilmCurve(filmCurve).lookup](float* line) {
        const int n = 3 * width;
        for (int i = 0; i < n; ++i) line[i] = lookup(line[i]);
    };
}

std::optional<ColorManagementKernels::ChannelCurve> MakeChannelCurve(int channel, const DiscreteSpline& curve) {
    if (!curve.enabled || channel < 0 || channel > 2) return std::nullopt;
    return ColorManagementKernels::ChannelCurve{channel, CurveTableView(curve)};
}

LineStage GetCurveFunc(int width, int channel, const DiscreteSpline& curve) {
    const auto kernel = MakeChannelCurve(channel, curve);
    if (!kernel) return [](float*) {};
    return [width, channel, lookup = kernel->map](float* line) {
        float* p = line + channel;
        for (int i = 0; i < width; ++i) p[3 * i] = lookup(p[3 * i]);
    };
}

std::optional<ColorManagementKernels::EveryComponentCurve> MakeRgbCurve(const DiscreteSpline& curve) {
    if (!curve.enabled) return std::nullopt;
    return ColorManagementKernels::EveryComponentCurve{{}, CurveTableView(curve)};
}

LineStage GetRGBCurveFunc(int width, const DiscreteSpline& curve) {
    const auto kernel = MakeRgbCurve(curve);
    if (!kernel) return [](float*) {};
    return [width, lookup = kernel->lookup](float* line) {
        const int n = 3 * width;
        for (int i = 0; i < n; ++i) line[i] = lookup(line[i]);
    };
}

LineStage GetHistogramFunc(int width, std::shared_ptr<ICEHistogram> histogram) {
    if (!histogram) return [](float*) {};
    return [width, histogram = std::move(histogram)](float* line) {
        for (int i = 0; i < width; ++i) histogram->CountRGBNormedFloat(line + 3 * i);
    };
}

StoreLineStage GetStoreLineFunc(int width, int alignedWidth, int padding) {
    (void)padding;  // the line's tail is never written
    const int grouped = std::clamp(alignedWidth, 0, std::max(width, 0)) / 4 * 4;
    return [width, grouped](const float* line, float* destinationRow) {
        // Groups of four pixels, then the rest.
        for (int i = 0; i < 3 * grouped; i += 12)
            for (int k = 0; k < 12; ++k) destinationRow[i + k] = line[i + k] * 65535.0f;
        for (int i = 3 * grouped; i < 3 * width; ++i) destinationRow[i] = line[i] * 65535.0f;
    };
}

LoadLineStage GetLoadLineFunc(int width, int alignedWidth, int padding) {
    (void)alignedWidth;  // a block copy serves every width
    const size_t bytes = size_t(std::max(width, 0)) * 3 * sizeof(float);
    const size_t tail = size_t(std::max(padding, 0)) * 3;
    return [width, bytes, tail](const float* sourceRow, float* line) {
        std::memcpy(line, sourceRow, bytes);
        std::fill_n(line + 3 * std::max(width, 0), tail, 0.0f);
    };
}

}  // namespace Nv::IC
