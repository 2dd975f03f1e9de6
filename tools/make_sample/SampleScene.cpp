// Layout of the sample scene; see SampleScene.h.
#include "tools/make_sample/SampleScene.h"

#include <iterator>
#include <stdexcept>
#include <utility>

namespace ostrel_sample {

namespace {

// A mid grey: 18 % reflectance.
constexpr SceneRgb kBackground{0.18, 0.18, 0.18};

// Clearly coloured, but with every channel well inside the sensor's range
// after white balance.
struct NamedColour {
    const char* name;
    SceneRgb colour;
};
constexpr NamedColour kPatches[] = {
    {"red", {0.42, 0.08, 0.06}},  {"yellow", {0.48, 0.42, 0.07}}, {"green", {0.09, 0.34, 0.08}},
    {"cyan", {0.07, 0.34, 0.42}}, {"blue", {0.07, 0.09, 0.40}},   {"magenta", {0.38, 0.08, 0.36}},
};

// Roughly even steps in lightness.
constexpr double kSteps[] = {0.02, 0.04, 0.08, 0.14, 0.22, 0.34, 0.52, 0.80};

// Splits [from, to) of a side of `size` pixels (fractions of the side) into
// `count` cells with a gap of a tenth of a cell between them.
std::vector<std::pair<uint32_t, uint32_t>> Cells(uint32_t size, double from, double to, size_t count) {
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    const double span = (to - from) * size / double(count);
    for (size_t i = 0; i < count; ++i) {
        const double start = from * size + span * double(i);
        cells.emplace_back(uint32_t(start + 0.05 * span), uint32_t(start + 0.95 * span));
    }
    return cells;
}

SceneRegion Region(std::string name, std::pair<uint32_t, uint32_t> columns, uint32_t top, uint32_t bottom,
                   SceneRgb colour) {
    return SceneRegion{std::move(name), columns.first, top, columns.second, bottom, colour};
}

bool Inside(const SceneRegion& r, uint32_t x, uint32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

SampleScene::SampleScene(uint32_t width, uint32_t height) : mWidth(width), mHeight(height) {
    if (width < kMinimumWidth || height < kMinimumHeight)
        throw std::invalid_argument("the sample scene needs an active area of at least 64 x 48 pixels");

    // Three bands: patches, steps, ramp.
    const auto band = [height](double from, double to) {
        return std::make_pair(uint32_t(from * height), uint32_t(to * height));
    };
    const auto patchRows = band(0.08, 0.36), stepRows = band(0.44, 0.66), rampRows = band(0.74, 0.92);

    const auto patchCells = Cells(width, 0.05, 0.95, std::size(kPatches));
    for (size_t i = 0; i < std::size(kPatches); ++i)
        mPatches.push_back(
            Region(kPatches[i].name, patchCells[i], patchRows.first, patchRows.second, kPatches[i].colour));

    const auto stepCells = Cells(width, 0.05, 0.95, std::size(kSteps));
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        const double v = kSteps[i];
        mSteps.push_back(Region("grey " + std::to_string(i + 1), stepCells[i], stepRows.first, stepRows.second,
                                SceneRgb{v, v, v}));
    }

    mRamp = SceneRegion{"ramp", uint32_t(0.05 * width), rampRows.first, uint32_t(0.95 * width), rampRows.second,
                        SceneRgb{}};
}

SceneRgb SampleScene::At(uint32_t x, uint32_t y) const {
    if (Inside(mRamp, x, y)) {
        const double t = double(x - mRamp.left) / double(mRamp.right - 1 - mRamp.left);
        // Even steps in lightness: a square keeps the dark end from
        // crowding into a few codes.
        const double v = kRampTop * t * t;
        return SceneRgb{v, v, v};
    }
    for (const SceneRegion& r : mPatches)
        if (Inside(r, x, y)) return r.colour;
    for (const SceneRegion& r : mSteps)
        if (Inside(r, x, y)) return r.colour;
    return kBackground;
}

}  // namespace ostrel_sample
