// Levels of colour management: per channel and common black and white
// levels with the midtone function and the output targets, and the clamp
// that follows them. Lines of `width` pixels of three floats on the 0..1
// scale, in place. The level blocks of the Settings hold {common, red,
// green, blue}.
//
// Neutral tests: a stage is skipped only when its mapping is the identity
// within 1e-4. The tests look at both sides of every value (a negative black
// level or target, or a span above 1, is not neutral), so that settings
// outside 0..1 are applied rather than silently dropped.

#include "engine/foundation/Settings.h"
#include "engine/ops/color/ColorManagementStages.h"
#include "engine/ops/color/ColorManagementVector.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Nv::IC {

using namespace ColorManagementVector;

namespace {

using ColorManagementKernels::LevelsMapping;

LevelsMapping MakeMapping(const Settings* settings, int block, bool applyMidtone) {
    const float black = settings->mShadow[block], white = settings->mHighlight[block];
    const float span = white - black;
    const float scale = std::fabs(span) > 1e-4f ? 1.0f / span : 0.0f;
    const float range = std::max(0.0f, settings->mTargetHighlight[block] - settings->mTargetShadow[block]);
    return LevelsMapping{scale, black * scale, settings->mMidtone[block], applyMidtone,
                         white, range, settings->mTargetShadow[block]};
}

}  // namespace

bool LevelsBlockIsNeutral(const Settings* settings, int index) {
    const float black = settings->mShadow[index], white = settings->mHighlight[index];
    const float blackTarget = settings->mTargetShadow[index], whiteTarget = settings->mTargetHighlight[index];
    const float span = white - black, targetSpan = whiteTarget - blackTarget;
    // Written so that NaN settings count as not neutral.
    return span > 0.9999f && span < 1.0001f && std::fabs(black) <= 1e-4f && targetSpan > 0.9999f &&
           targetSpan < 1.0001f && std::fabs(blackTarget) <= 1e-4f && std::fabs(settings->mMidtone[index]) < 1e-4f;
}

float applyMidtone_v11(float x, float midtone) { return ColorManagementKernels::Midtone(x, midtone); }

std::optional<ColorManagementKernels::LevelsChannel> MakeLevelsChannel(const Settings* settings, int channel) {
    if (channel < 0 || channel > 2) return std::nullopt;
    const int block = 1 + channel;
    const float midtone = settings->mMidtone[block];
    const LevelsMapping mapping = MakeMapping(settings, block, std::fabs(midtone) > 1e-4f);
    const float blackTarget = mapping.blackTarget;
    const bool active = std::fabs(mapping.scale - 1.0f) > 1e-4f || std::fabs(mapping.offset) > 1e-4f ||
                        mapping.range < 0.9999f || mapping.range > 1.0001f || std::fabs(blackTarget) > 1e-4f ||
                        std::fabs(midtone) > 1e-4f;
    if (!active) return std::nullopt;
    return ColorManagementKernels::LevelsChannel{channel, mapping};
}

LineStage GetLevelsSeparateFunc(int width, const Settings* settings, int channel) {
    const auto kernel = MakeLevelsChannel(settings, channel);
    if (!kernel) return [](float*) {};
    return [width, kernel = *kernel](float* line) { ForEachPixel(width, line, kernel); };
}

std::optional<ColorManagementKernels::LevelsCommon> MakeLevelsCommon(const Settings* settings) {
    if (LevelsBlockIsNeutral(settings, 0)) return std::nullopt;
    // The common block maps like a channel block: with the neutral targets
    // the output step leaves the value as it is, and other targets spread
    // the result onto black target .. white target.
    return ColorManagementKernels::LevelsCommon{{}, MakeMapping(settings, 0, std::fabs(settings->mMidtone[0]) >= 1e-4f)};
}

LineStage GetLevelsCommonFunc(int width, const Settings* settings) {
    const auto kernel = MakeLevelsCommon(settings);
    if (!kernel) return [](float*) {};
    return [width, mapping = kernel->mapping](float* line) { ForEachValue(3 * int64_t(width), line, mapping); };
}

bool ClampActs(const Settings* settings) {
    bool neutral = true;
    for (int block = 0; block < 4; ++block) neutral = neutral && LevelsBlockIsNeutral(settings, block);
    return !neutral;
}

LineStage GetClampFunc(int width, const Settings* settings) {
    if (!ClampActs(settings)) return [](float*) {};
    return [width](float* line) {
        ForEachValue(3 * int64_t(width), line, [](auto x) { return ColorManagementKernels::Clamp{}.Value(x); });
    };
}

}  // namespace Nv::IC
