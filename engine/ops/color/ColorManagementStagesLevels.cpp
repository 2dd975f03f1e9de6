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

namespace Nv::IC {

using namespace ColorManagementVector;

namespace {

// The midtone function for plain floats and for four-float vectors.
template <class T>
inline T Midtone(T x, float midtone) {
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
    T operator()(T x) const {
        if (scale > 0.0f) {
            x = scale * x - offset;
            if (applyMidtone) x = Midtone(x, midtone);
            return range * x + blackTarget;
        }
        return x > white ? 1.0f : 0.0f;
    }
};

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

float applyMidtone_v11(float x, float midtone) { return Midtone(x, midtone); }

LineStage GetLevelsSeparateFunc(int width, const Settings* settings, int channel) {
    if (channel < 0 || channel > 2) return [](float*) {};
    const int block = 1 + channel;
    const float midtone = settings->mMidtone[block];
    const LevelsMapping mapping = MakeMapping(settings, block, std::fabs(midtone) > 1e-4f);
    const float blackTarget = mapping.blackTarget;
    const bool active = std::fabs(mapping.scale - 1.0f) > 1e-4f || std::fabs(mapping.offset) > 1e-4f ||
                        mapping.range < 0.9999f || mapping.range > 1.0001f || std::fabs(blackTarget) > 1e-4f ||
                        std::fabs(midtone) > 1e-4f;
    if (!active) return [](float*) {};
    return [width, channel, mapping](float* line) {
        ForEachPixel(width, line, [channel, &mapping](auto& r, auto& g, auto& b) {
            auto& v = channel == 0 ? r : (channel == 1 ? g : b);
            v = mapping(v);
        });
    };
}

LineStage GetLevelsCommonFunc(int width, const Settings* settings) {
    if (LevelsBlockIsNeutral(settings, 0)) return [](float*) {};
    // The common block maps like a channel block: with the neutral targets
    // the output step leaves the value as it is, and other targets spread
    // the result onto black target .. white target.
    const LevelsMapping mapping = MakeMapping(settings, 0, std::fabs(settings->mMidtone[0]) >= 1e-4f);
    return [width, mapping](float* line) { ForEachValue(3 * int64_t(width), line, mapping); };
}

LineStage GetClampFunc(int width, const Settings* settings) {
    bool neutral = true;
    for (int block = 0; block < 4; ++block) neutral = neutral && LevelsBlockIsNeutral(settings, block);
    if (neutral) return [](float*) {};
    return [width](float* line) {
        // As fmaxf(0, fminf(1, x)): a NaN component becomes 1.
        ForEachValue(3 * int64_t(width), line, [](auto x) {
            x = x <= 1.0f ? x : 1.0f;
            return x < 0.0f ? 0.0f : x;
        });
    };
}

}  // namespace Nv::IC
