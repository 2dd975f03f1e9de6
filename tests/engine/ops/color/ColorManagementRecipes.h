#pragma once
// Recipes for the colour-management comparisons: each stage acting alone
// (both branches of the stages that have two), every stage at once, the
// default and the linear path; and float RGB lines of random values with
// the awkward ones mixed in (zero, negatives, values past the 16-bit range,
// tiny and subnormal values, huge values, infinities and NaN).
#include "engine/foundation/Settings.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace cmtest {

using Nv::IC::Settings;

struct Recipe {
    const char* name;
    void (*apply)(Settings&);
};

inline const std::vector<float> kSensorMatrix = {1.62f, -0.48f, -0.14f, -0.21f, 1.43f,
                                                 -0.22f, 0.03f, -0.52f, 1.49f};

// Every stage acts; colour balance with all three colours away from white.
inline void EveryStage(Settings& s) {
    s.mExposure = 20;
    s.mGain = 1.1f;
    s.mSensorGain = 0.97f;
    s.mColorMatrix = kSensorMatrix;
    s.mSaturation = 30;
    s.mContrast = 25;
    s.mBrightness = -10;
    s.mShadow[1] = 0.03f;
    s.mHighlight[2] = 0.97f;
    s.mMidtone[3] = -0.1f;
    s.mMidtone[0] = 0.2f;
    s.mTargetHighlight[0] = 0.98f;
    s.mRedCurveTable.Discretize({{0.0, 0.0}, {0.5, 0.52}, {1.0, 1.0}}, 11);
    s.mGreenCurveTable.Discretize({{0.0, 0.0}, {0.5, 0.55}, {1.0, 1.0}}, 11);
    s.mBlueCurveTable.Discretize({{0.0, 0.02}, {0.5, 0.48}, {1.0, 1.0}}, 11);
    s.mLumaCurveTable.Discretize({{0.0, 0.02}, {0.4, 0.45}, {1.0, 0.97}}, 11);
    s.mRgbCurveTable.Discretize({{0.0, 0.0}, {0.25, 0.2}, {0.75, 0.8}, {1.0, 1.0}}, 11);
    s.mColorBalance = true;
    s.mShadowColor[2] = 1.1f;
    s.mMidtoneColor[0] = 1.05f;
    s.mHighlightColor[1] = 0.95f;
}

inline const std::vector<Recipe>& Recipes() {
    static const std::vector<Recipe> recipes = {
        // The engine's defaults with a sensor's colour matrix.
        {"default", [](Settings& s) { s.mColorMatrix = kSensorMatrix; }},
        {"linear", [](Settings& s) { s.mLinear = true; }},
        {"gain and matrix", [](Settings& s) {
             s.mExposure = -35;
             s.mGain = 1.3f;
             s.mColorMatrix = kSensorMatrix;
         }},
        {"short matrix", [](Settings& s) { s.mColorMatrix = {2.0f, 0.0f, 0.0f}; }},
        {"film curve disabled", [](Settings& s) { s.mFilmCurveTable.enabled = false; }},
        {"saturation lowered", [](Settings& s) { s.mSaturation = -60; }},
        {"saturation raised", [](Settings& s) { s.mSaturation = 45; }},
        {"contrast raised", [](Settings& s) { s.mContrast = 40; }},
        {"contrast lowered", [](Settings& s) { s.mContrast = -50; }},
        {"brightness raised", [](Settings& s) { s.mBrightness = 35; }},
        {"brightness lowered", [](Settings& s) { s.mBrightness = -25; }},
        {"levels red", [](Settings& s) { s.mShadow[1] = 0.05f; s.mMidtone[1] = 0.3f; }},
        {"levels green", [](Settings& s) { s.mHighlight[2] = 0.9f; s.mTargetShadow[2] = 0.02f; }},
        {"levels blue", [](Settings& s) { s.mMidtone[3] = -0.4f; s.mTargetHighlight[3] = 0.9f; }},
        {"levels blue threshold", [](Settings& s) { s.mShadow[3] = 0.5f; s.mHighlight[3] = 0.5f; }},
        {"levels common", [](Settings& s) { s.mShadow[0] = 0.02f; s.mMidtone[0] = 0.25f; }},
        {"levels common targets", [](Settings& s) { s.mTargetShadow[0] = 0.05f; s.mTargetHighlight[0] = 0.9f; }},
        {"red curve", [](Settings& s) { s.mRedCurveTable.Discretize({{0.0, 0.0}, {0.5, 0.6}, {1.0, 1.0}}, 11); }},
        {"green curve", [](Settings& s) { s.mGreenCurveTable.Discretize({{0.0, 0.1}, {1.0, 0.9}}, 11); }},
        {"blue curve", [](Settings& s) { s.mBlueCurveTable.Discretize({{0.0, 0.0}, {0.3, 0.2}, {1.0, 1.0}}, 11); }},
        {"luma curve", [](Settings& s) {
             s.mLumaCurveTable.Discretize({{0.0, 0.02}, {0.4, 0.45}, {1.0, 0.97}}, 11);
         }},
        {"rgb curve", [](Settings& s) {
             s.mRgbCurveTable.Discretize({{0.0, 0.0}, {0.25, 0.2}, {0.75, 0.8}, {1.0, 1.0}}, 11);
         }},
        {"colour balance bright highlights", [](Settings& s) {
             s.mColorBalance = true;
             s.mShadowColor[0] = 1.2f;
             s.mMidtoneColor[2] = 1.1f;
             s.mHighlightColor[1] = 1.15f;
         }},
        {"colour balance dim highlights", [](Settings& s) {
             s.mColorBalance = true;
             s.mHighlightColor[0] = 0.9f;
             s.mHighlightColor[2] = 0.8f;
         }},
        {"colour balance neutral colours", [](Settings& s) { s.mColorBalance = true; }},
        {"every stage", EveryStage},
        {"every stage linear", [](Settings& s) { EveryStage(s); s.mLinear = true; }},
        {"every stage lowering", [](Settings& s) {
             EveryStage(s);
             s.mSaturation = -30;
             s.mContrast = -20;
             s.mBrightness = 30;
             s.mHighlightColor[1] = 1.2f;
         }},
    };
    return recipes;
}

// The recipe of that name (the first one when none has it).
inline const Recipe& RecipeNamed(const char* name) {
    for (const Recipe& r : Recipes())
        if (std::strcmp(r.name, name) == 0) return r;
    return Recipes().front();
}

// The settings of a recipe: the engine's defaults with their film curve
// sampled as the engine does, then the recipe's changes.
inline Settings MakeSettings(const Recipe& recipe) {
    Settings s;
    s.mFilmCurveTable.Discretize(s.mFilmCurve, 14);
    recipe.apply(s);
    return s;
}

// A pseudo-random value on the 16-bit scale; about one in five is awkward.
class Values {
public:
    explicit Values(uint32_t seed) : mState(seed) {}
    float Next() {
        const uint32_t r = Step();
        const float u = float(Step() >> 8) / float(1 << 24);
        switch (r % 40) {
            case 0: return 0.0f;
            case 1: return -u * 3000.0f;
            case 2: return 65535.0f;
            case 3: return 65535.0f + u * 40000.0f;
            case 4: return u * 2.0f;  // just above black
            case 5: return std::numeric_limits<float>::denorm_min() * float(1 + (r >> 8) % 1000);
            case 6: return 3.0e38f;
            case 7: return std::numeric_limits<float>::infinity();
            case 8: return -std::numeric_limits<float>::infinity();
            case 9: return std::numeric_limits<float>::quiet_NaN();
            case 10: return -0.0f;
            default: return u * 65535.0f;
        }
    }

    // `pixels` pixels of three values; some pixels grey, some with two
    // channels alike, so that the stages' tie rules are exercised.
    void FillPixels(float* p, int64_t pixels) {
        for (int64_t i = 0; i < pixels; ++i, p += 3) {
            for (int c = 0; c < 3; ++c) p[c] = Next();
            const uint32_t r = Step() % 8;
            if (r == 0) p[1] = p[2] = p[0];
            if (r == 1) p[2] = p[1];
        }
    }

private:
    uint32_t Step() {
        mState = mState * 1664525u + 1013904223u;
        return mState;
    }
    uint32_t mState;
};

}  // namespace cmtest
