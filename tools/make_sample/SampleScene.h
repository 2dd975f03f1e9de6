#pragma once
// The scene of the sample capture: six colour patches, eight grey steps and
// a ramp from black to white on a mid-grey background, laid out in
// proportion to the active area so that every size shows the same picture.
//
// Values are linear, white-balanced camera RGB: 0 is black and 1 the
// sensor's clipping point. The patches run through the hues in order (red,
// yellow, green, cyan, blue, magenta); the grey steps run from dark to light.
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel_sample {

struct SceneRgb {
    double r = 0.0, g = 0.0, b = 0.0;
};

// A rectangle of the active area, [left, right) x [top, bottom), of one
// colour.
struct SceneRegion {
    std::string name;
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    SceneRgb colour;
};

class SampleScene {
public:
    // The smallest active area the layout fits into.
    static constexpr uint32_t kMinimumWidth = 64;
    static constexpr uint32_t kMinimumHeight = 48;

    // Throws std::invalid_argument for an area below the minimum.
    SampleScene(uint32_t width, uint32_t height);

    uint32_t Width() const { return mWidth; }
    uint32_t Height() const { return mHeight; }

    // Hues in increasing order, starting at red.
    const std::vector<SceneRegion>& ColourPatches() const { return mPatches; }
    // Darkest first.
    const std::vector<SceneRegion>& GreySteps() const { return mSteps; }
    // The ramp's rectangle; its grey rises from 0 at the left edge to
    // kRampTop at the right one.
    const SceneRegion& Ramp() const { return mRamp; }
    static constexpr double kRampTop = 0.9;

    // The scene at a pixel of the active area.
    SceneRgb At(uint32_t x, uint32_t y) const;

private:
    uint32_t mWidth, mHeight;
    std::vector<SceneRegion> mPatches;
    std::vector<SceneRegion> mSteps;
    SceneRegion mRamp;
};

}  // namespace ostrel_sample
