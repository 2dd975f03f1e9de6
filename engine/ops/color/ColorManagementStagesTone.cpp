// Saturation, contrast and brightness: the tone stages of colour management
// that act on each pixel as a whole. Contrast and brightness map each channel
// through a tone curve and then restore the pixel's hue, since a per-channel
// curve alone would shift hues towards the primaries or towards grey.
// Lines of `width` pixels of three floats on the 0..1 scale, in place.

#include "engine/ops/color/ColorManagementStages.h"
#include "engine/ops/color/ColorManagementVector.h"

#include <optional>

namespace Nv::IC {

using namespace ColorManagementVector;

using ColorManagementKernels::Brightness;
using ColorManagementKernels::Contrast;
using ColorManagementKernels::SaturationLower;
using ColorManagementKernels::SaturationRaise;

std::optional<SaturationLower> MakeSaturationLower(float value, int raw) {
    if (raw >= 0) return std::nullopt;
    return SaturationLower{1.0f + value};
}

std::optional<SaturationRaise> MakeSaturationRaise(float value, int raw) {
    if (raw <= 0) return std::nullopt;
    return SaturationRaise{1.0f + 1.6f * value};
}

LineStage GetSaturationFunc(int width, float value, int raw) {
    if (const auto lower = MakeSaturationLower(value, raw))
        return [width, kernel = *lower](float* line) { ForEachPixel(width, line, kernel); };
    if (const auto raise = MakeSaturationRaise(value, raw))
        return [width, kernel = *raise](float* line) { ForEachPixel(width, line, kernel); };
    return [](float*) {};
}

std::optional<Contrast> MakeContrast(float value, int raw) {
    if (raw == 0) return std::nullopt;
    // Lowering contrast acts at one third of the strength.
    return Contrast{value > 0.0f ? value : value * 0.33333334f};
}

LineStage GetContrastFunc(int width, float value, int raw) {
    const auto kernel = MakeContrast(value, raw);
    if (!kernel) return [](float*) {};
    return [width, kernel = *kernel](float* line) { ForEachPixel(width, line, kernel); };
}

std::optional<Brightness> MakeBrightness(float value, int raw) {
    if (raw == 0) return std::nullopt;
    return Brightness{value, value - 1.0f};
}

LineStage GetBrightnessFunc(int width, float value, int raw) {
    const auto kernel = MakeBrightness(value, raw);
    if (!kernel) return [](float*) {};
    return [width, kernel = *kernel](float* line) { ForEachPixel(width, line, kernel); };
}

}  // namespace Nv::IC
