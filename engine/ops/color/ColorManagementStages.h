#pragma once
// The line stages of the colour-management operation (CImgOpColorManagement).
//
// A stage is a function object that transforms one line in place: `width`
// pixels of three interleaved floats (red, green, blue). Each stage is made
// by a factory named after it, which reads its settings once and does all
// per-run arithmetic (reciprocals, thresholds, matrix products) so that the
// per-line call is a fixed sequence of float operations. A factory whose
// settings are neutral returns a stage that does nothing.
//
// Scale: the line holds source values (0..65535) until the gain-and-matrix
// stage, which brings it to 0..1; every later stage works on 0..1 and the
// store stage multiplies by 65535 again. Apart from the clamp, the working
// gamma (negatives become 0) and the curve lookups (whose index is limited),
// values outside 0..1 pass through every stage.
//
// A stage holds copies of what it needs, except the curve tables, which it
// reads from the Settings record: that record must outlive the stage. Stages
// are built once per tile, only read during their calls and may run on
// several threads at once (each on its own line). Every stage is a pure
// per-pixel function, so a pixel's result does not depend on the line width
// or on its place in the line.

#include "engine/foundation/DiscreteSpline.h"
#include "engine/foundation/Histogram.h"
#include "engine/ops/color/ColorManagementKernels.h"

#include <functional>
#include <memory>
#include <optional>

namespace Nv::IC {

struct Settings;

// Most stages: the line alone.
using LineStage = std::function<void(float* line)>;
// The working gamma: a pixel count and the line.
using GammaStage = std::function<void(int count, float* line)>;
// The luma curve: the line and two work arrays of `width` floats each.
using LumaCurveStage = std::function<void(float* line, float* work0, float* work1)>;
// Copies between an image row and the line.
using LoadLineStage = std::function<void(const float* sourceRow, float* line)>;
using StoreLineStage = std::function<void(const float* line, float* destinationRow)>;

// --- pipeline stages -------------------------------------------------------

// Gain, sensor gain, exposure (fiftieths of a stop) and the 3 x 3 colour
// matrix in one product, which also divides by 65535. Never a no-op. A colour
// matrix of fewer than nine entries is taken as the identity.
LineStage GetGainAndMatrixFunc(int width, const Settings* settings);
// Every component through the film-curve table. Never a no-op; a disabled
// (identity) curve limits the components to 0..1, as an identity table would.
LineStage GetFilmCurveFunc(int width, const DiscreteSpline& filmCurve);
// Limits every component to 0..1 (NaN becomes 1) when any levels block is
// not neutral (see LevelsBlockIsNeutral); otherwise a no-op.
LineStage GetClampFunc(int width, const Settings* settings);
// One channel (0 red, 1 green, 2 blue) through its curve; a no-op unless the
// curve is enabled.
LineStage GetCurveFunc(int width, int channel, const DiscreteSpline& curve);
// All three channels through one curve; a no-op unless it is enabled.
LineStage GetRGBCurveFunc(int width, const DiscreteSpline& curve);
// Counts the first `width` pixels (0..1 scale) into the histogram; a null
// histogram gives a stage that counts nothing.
LineStage GetHistogramFunc(int width, std::shared_ptr<ICEHistogram> histogram);
// Writes the first `width` pixels times 65535 to the destination row
// (floats, no limiting). `alignedWidth` is `width` lowered to a multiple of
// four (the grouped part of the loop); `padding` is the count of line pixels
// beyond `width`, which are never written.
StoreLineStage GetStoreLineFunc(int width, int alignedWidth, int padding);
// Copies `width` pixels from the source row into the line and sets the
// `padding` pixels after them to 0, so that the line's tail never carries
// stale scratch contents through the stages. `alignedWidth` as above.
LoadLineStage GetLoadLineFunc(int width, int alignedWidth, int padding);

// --- tone and colour stages ------------------------------------------------

// raw: the settings' saturation (recipe x 100); value = raw x 0.01. Negative
// values pull every pixel towards its W1 luma (-100: grey); positive values
// push away from it, less for pixels that are already saturated.
LineStage GetSaturationFunc(int width, float value, int raw);
// raw: the settings' contrast (recipe x 50); value = raw / 50. An S-curve
// about 0.33 per channel with the hue restored and the W1 luma kept at the
// curve's value; negative strengths act at one third.
LineStage GetContrastFunc(int width, float value, int raw);
// raw: the settings' brightness (recipe x 50); value = 2^(raw / 50 x 1.8).
// A rational lift of the values between 0 and 1 with the hue restored.
LineStage GetBrightnessFunc(int width, float value, int raw);
// Black and white level, midtone and output targets of one channel
// (0 red, 1 green, 2 blue).
LineStage GetLevelsSeparateFunc(int width, const Settings* settings, int channel);
// The common levels block, applied to all three channels.
LineStage GetLevelsCommonFunc(int width, const Settings* settings);
// The midtone function of the levels: positive midtones lift the middle
// tones, negative ones darken them; 0 and 1 stay, midtone 0 returns x.
float applyMidtone_v11(float x, float midtone);
// Scales every pixel so that its W2 luma follows the curve (with a blend
// towards white where the curve lifts beyond what scaling can give); a
// no-op unless the curve is enabled. The work arrays are not used.
LumaCurveStage GetLumaCurveFunc(int width, const DiscreteSpline& lumaCurve);
// Shadow, midtone and highlight colour balance with highlight compression;
// a no-op unless the colour-balance flag is set.
LineStage GetColorBalanceFunc(int width, const Settings* settings);

// --- the kernels behind the stages ------------------------------------------
//
// The same settings make the same kernel as the stage factories above use;
// an empty result is a stage that does nothing. The fused loop builds its
// kernels through these.

ColorManagementKernels::GainAndMatrix MakeGainAndMatrix(const Settings* settings);
ColorManagementKernels::EveryComponentCurve MakeFilmCurve(const DiscreteSpline& filmCurve);
std::optional<ColorManagementKernels::ChannelCurve> MakeChannelCurve(int channel, const DiscreteSpline& curve);
std::optional<ColorManagementKernels::EveryComponentCurve> MakeRgbCurve(const DiscreteSpline& curve);
// Lowering for raw < 0, raising for raw > 0; the other is empty.
std::optional<ColorManagementKernels::SaturationLower> MakeSaturationLower(float value, int raw);
std::optional<ColorManagementKernels::SaturationRaise> MakeSaturationRaise(float value, int raw);
std::optional<ColorManagementKernels::Contrast> MakeContrast(float value, int raw);
std::optional<ColorManagementKernels::Brightness> MakeBrightness(float value, int raw);
std::optional<ColorManagementKernels::LevelsChannel> MakeLevelsChannel(const Settings* settings, int channel);
std::optional<ColorManagementKernels::LevelsCommon> MakeLevelsCommon(const Settings* settings);
// True when the clamp after the levels acts.
bool ClampActs(const Settings* settings);
std::optional<ColorManagementKernels::LumaCurve> MakeLumaCurve(const DiscreteSpline& lumaCurve);
std::optional<ColorManagementKernels::ColorBalance> MakeColorBalance(const Settings* settings);

// True when levels block `index` (0 common, 1 red, 2 green, 3 blue) leaves
// values unchanged: black level and target about 0, white level and target
// about 1 (their spans within 1e-4 of 1), midtone below 1e-4 in size.
bool LevelsBlockIsNeutral(const Settings* settings, int index);

}  // namespace Nv::IC
