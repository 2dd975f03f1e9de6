#pragma once
// The fused loop of colour management: every stage the settings enable run
// on a group of pixels (four, or eight where the processor has AVX2) before
// the next group is read, so the pixels stay in registers from the source
// row to the destination row and no line buffer is walked once per stage.
//
// The plan holds the stages' kernels (ColorManagementKernels.h), made by the
// same factories as the line stages, so a pixel comes out with the same bits
// whichever form ran it (NaN aside, see ColorManagementVector.h). The last group of a row, when shorter, is worked in
// a zero-filled block and only its own pixels are written and counted.
//
// A plan refers to the curve tables of the Settings it was made from: the
// record must outlive it. Plans are only read while rows run, so one plan
// may serve several threads.

#include "engine/foundation/Histogram.h"
#include "engine/ops/color/ColorManagementKernels.h"

#include <optional>

namespace Nv::IC {

struct Settings;

// The histogram taps between the stages (stages 13 to 21).
inline constexpr int kColorManagementTapCount = 9;

struct ColorManagementPlan {
    ColorManagementKernels::GainAndMatrix gainAndMatrix{};
    std::optional<ColorManagementKernels::EveryComponentCurve> filmCurve;  // empty on the linear path
    std::optional<ColorManagementKernels::SaturationLower> saturationLower;
    std::optional<ColorManagementKernels::SaturationRaise> saturationRaise;
    bool gamma = false;  // off on the linear path
    std::optional<ColorManagementKernels::Contrast> contrast;
    std::optional<ColorManagementKernels::Brightness> brightness;
    std::optional<ColorManagementKernels::LevelsChannel> levels[3];
    std::optional<ColorManagementKernels::LevelsCommon> levelsCommon;
    bool clamp = false;
    std::optional<ColorManagementKernels::ChannelCurve> curves[3];
    std::optional<ColorManagementKernels::LumaCurve> lumaCurve;
    std::optional<ColorManagementKernels::EveryComponentCurve> rgbCurve;
    std::optional<ColorManagementKernels::ColorBalance> colorBalance;
    // Null where the tap is not counted; counts only the row's own pixels.
    ICEHistogram* taps[kColorManagementTapCount] = {};
    // Nothing beyond gain and matrix, film curve and gamma acts and no tap
    // counts: the short loop serves.
    bool toneOnly = false;
};

ColorManagementPlan MakeColorManagementPlan(const Settings* settings,
                                            ICEHistogram* const taps[kColorManagementTapCount]);

// `width` pixels of float RGB from the source row (0..65535 scale) through
// the plan into the destination row (0..65535 scale, not limited). The rows
// may be the same; otherwise they must not overlap.
using ColorManagementRowFunc = void (*)(const ColorManagementPlan& plan, const float* sourceRow,
                                        float* destinationRow, int width);

// The row function for the plan: the eight-wide copy when `avx2`, else the
// four-wide one; the short loop when the plan allows it.
ColorManagementRowFunc SelectColorManagementRow(const ColorManagementPlan& plan, bool avx2);

}  // namespace Nv::IC
