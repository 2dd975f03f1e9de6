// The fused loop of colour management: the plan from the settings, and the
// row loops that run it, four-wide for every processor and eight-wide for
// AVX2. The stages run in the order of the line-by-line form, with the taps
// between them at the same places.

#include "engine/ops/color/ColorManagementFused.h"

#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/ops/color/ColorManagementStages.h"
#include "engine/ops/color/ColorManagementVector.h"

#include <cmath>
#include <cstring>

// Eight-wide values never cross a call here (see ColorManagementVector.h);
// the compiler reports the calling convention of inlined helpers at the end
// of the file, so the warning is off for the whole file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Nv::IC {

using namespace ColorManagementVector;

ColorManagementPlan MakeColorManagementPlan(const Settings* settings,
                                            ICEHistogram* const taps[kColorManagementTapCount]) {
    ColorManagementPlan plan;
    const bool linear = settings->mLinear;
    plan.gainAndMatrix = MakeGainAndMatrix(settings);
    if (!linear) plan.filmCurve = MakeFilmCurve(settings->mFilmCurveTable);
    plan.saturationLower = MakeSaturationLower(float(settings->mSaturation) * 0.01f, settings->mSaturation);
    plan.saturationRaise = MakeSaturationRaise(float(settings->mSaturation) * 0.01f, settings->mSaturation);
    plan.gamma = !linear;
    plan.contrast = MakeContrast(float(settings->mContrast) / 50.0f, settings->mContrast);
    plan.brightness =
        MakeBrightness(std::exp2(float(settings->mBrightness) / 50.0f * 1.8f), settings->mBrightness);
    for (int c = 0; c < 3; ++c) plan.levels[c] = MakeLevelsChannel(settings, c);
    plan.levelsCommon = MakeLevelsCommon(settings);
    plan.clamp = ClampActs(settings);
    plan.curves[0] = MakeChannelCurve(0, settings->mRedCurveTable);
    plan.curves[1] = MakeChannelCurve(1, settings->mGreenCurveTable);
    plan.curves[2] = MakeChannelCurve(2, settings->mBlueCurveTable);
    plan.lumaCurve = MakeLumaCurve(settings->mLumaCurveTable);
    plan.rgbCurve = MakeRgbCurve(settings->mRgbCurveTable);
    plan.colorBalance = MakeColorBalance(settings);
    bool anyTap = false;
    for (int k = 0; k < kColorManagementTapCount; ++k) {
        plan.taps[k] = taps != nullptr ? taps[k] : nullptr;
        anyTap = anyTap || plan.taps[k] != nullptr;
    }
    plan.toneOnly = !anyTap && !plan.saturationLower && !plan.saturationRaise && !plan.contrast &&
                    !plan.brightness && !plan.levels[0] && !plan.levels[1] && !plan.levels[2] &&
                    !plan.levelsCommon && !plan.clamp && !plan.curves[0] && !plan.curves[1] && !plan.curves[2] &&
                    !plan.lumaCurve && !plan.rgbCurve && !plan.colorBalance;
    return plan;
}

namespace {

#define CM_FUSED_INLINE inline __attribute__((always_inline))

template <class V>
constexpr int kLanes = int(sizeof(V) / sizeof(float));

// Counts the group's first `count` pixels into a tap.
template <class V>
CM_FUSED_INLINE void Count(ICEHistogram* tap, const V& r, const V& g, const V& b, int count) {
    float pixels[3 * kLanes<V>];
    StorePixels(pixels, r, g, b);
    for (int i = 0; i < count; ++i) tap->CountRGBNormedFloat(pixels + 3 * i);
}

// One group of pixels through every stage of the plan; `count` of them are
// the row's own (the taps count only those).
template <class V, bool kToneOnly>
CM_FUSED_INLINE void Stages(const ColorManagementPlan& p, V& r, V& g, V& b, int count) {
    const auto tap = [&](int k) {
        if constexpr (!kToneOnly) {
            if (p.taps[k] != nullptr) Count(p.taps[k], r, g, b, count);
        }
    };
    p.gainAndMatrix(r, g, b);
    tap(0);  // 13
    if (p.filmCurve) (*p.filmCurve)(r, g, b);
    if constexpr (kToneOnly) {
        if (p.gamma) ColorManagementKernels::Gamma{}(r, g, b);
    } else {
        tap(1);  // 14
        if (p.saturationLower) (*p.saturationLower)(r, g, b);
        if (p.saturationRaise) (*p.saturationRaise)(r, g, b);
        tap(2);  // 15
        if (p.gamma) ColorManagementKernels::Gamma{}(r, g, b);
        tap(3);  // 16
        if (p.contrast) (*p.contrast)(r, g, b);
        tap(4);  // 17
        if (p.brightness) (*p.brightness)(r, g, b);
        tap(5);  // 18
        for (int c = 0; c < 3; ++c)
            if (p.levels[c]) (*p.levels[c])(r, g, b);
        if (p.levelsCommon) (*p.levelsCommon)(r, g, b);
        tap(6);  // 19
        if (p.clamp) ColorManagementKernels::Clamp{}(r, g, b);
        tap(7);  // 20
        for (int c = 0; c < 3; ++c)
            if (p.curves[c]) (*p.curves[c])(r, g, b);
        if (p.lumaCurve) (*p.lumaCurve)(r, g, b);
        if (p.rgbCurve) (*p.rgbCurve)(r, g, b);
        tap(8);  // 21
        if (p.colorBalance) (*p.colorBalance)(r, g, b);
    }
}

template <class V, bool kToneOnly>
CM_FUSED_INLINE void Row(const ColorManagementPlan& plan, const float* source, float* destination, int width) {
    constexpr int kGroup = kLanes<V>;
    int x = 0;
    for (; x + kGroup <= width; x += kGroup) {
        V r, g, b;
        LoadPixels(source + 3 * x, r, g, b);
        Stages<V, kToneOnly>(plan, r, g, b, kGroup);
        StorePixels(destination + 3 * x, r * 65535.0f, g * 65535.0f, b * 65535.0f);
    }
    if (x < width) {
        // The short last group: zeros beyond the row, which no stage lets
        // into the row's own pixels.
        const size_t bytes = size_t(width - x) * 3 * sizeof(float);
        float block[3 * kGroup] = {};
        std::memcpy(block, source + 3 * x, bytes);
        V r, g, b;
        LoadPixels(block, r, g, b);
        Stages<V, kToneOnly>(plan, r, g, b, width - x);
        StorePixels(block, r * 65535.0f, g * 65535.0f, b * 65535.0f);
        std::memcpy(destination + 3 * x, block, bytes);
    }
}

template <bool kToneOnly>
void RowFour(const ColorManagementPlan& plan, const float* source, float* destination, int width) {
    Row<F4, kToneOnly>(plan, source, destination, width);
}

template <bool kToneOnly>
ICPP_TARGET_AVX2 void RowEight(const ColorManagementPlan& plan, const float* source, float* destination, int width) {
    Row<F8, kToneOnly>(plan, source, destination, width);
}

}  // namespace

ColorManagementRowFunc SelectColorManagementRow(const ColorManagementPlan& plan, bool avx2) {
    if (avx2) return plan.toneOnly ? RowEight<true> : RowEight<false>;
    return plan.toneOnly ? RowFour<true> : RowFour<false>;
}

}  // namespace Nv::IC
