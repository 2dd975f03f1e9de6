// The public histogram stages are the engine's own numbers: a request passes
// them through unchanged.
#include "Ostrel/Histogram.h"
#include "engine/foundation/Histogram.h"

namespace Nv::Ostrel {
namespace {

// Compares the underlying numbers, so the public enum and the engine's enum can be compared inside
// a constant expression.
constexpr bool Same(HistogramStage stage, Nv::IC::HistogramStage engine) {
    return static_cast<int32_t>(stage) == static_cast<int32_t>(engine);
}

// Each assertion stops the build if a public stage's number drifts from the engine's, which the
// unchanged pass-through of a request relies on. The Unused entries are checked too, so a gap in
// the numbering cannot shift the stages after it.
static_assert(Same(HistogramStage::Output, Nv::IC::HistogramStageOutput));
static_assert(Same(HistogramStage::Raw, Nv::IC::HistogramStageRaw));
static_assert(Same(HistogramStage::BayerBlackSubtract, Nv::IC::HistogramStageBayerBlackSubtract));
static_assert(Same(HistogramStage::Unused3, Nv::IC::HistogramStageUnused3));
static_assert(Same(HistogramStage::Clarity, Nv::IC::HistogramStageClarity));
static_assert(Same(HistogramStage::BaseProxy, Nv::IC::HistogramStageBaseProxy));
static_assert(Same(HistogramStage::ChromaticAberration, Nv::IC::HistogramStageChromaticAberration));
static_assert(Same(HistogramStage::LightFalloff, Nv::IC::HistogramStageLightFalloff));
static_assert(Same(HistogramStage::LocalToneMapping, Nv::IC::HistogramStageLocalToneMapping));
static_assert(Same(HistogramStage::Unused9, Nv::IC::HistogramStageUnused9));
static_assert(Same(HistogramStage::Sharpening, Nv::IC::HistogramStageSharpening));
static_assert(Same(HistogramStage::Tetrahedral, Nv::IC::HistogramStageTetrahedral));
static_assert(Same(HistogramStage::ColorManagement, Nv::IC::HistogramStageColorManagement));
static_assert(Same(HistogramStage::ColorManagementTapFirst, Nv::IC::HistogramStageColorManagementTapFirst));
static_assert(Same(HistogramStage::ColorManagementTapLast, Nv::IC::HistogramStageColorManagementTapLast));

} // namespace
} // namespace Nv::Ostrel
