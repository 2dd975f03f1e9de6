// BayerGainAndOffset: every sample s of a Bayer image becomes
// s * gain + offset, gain and offset read from two float images of the same
// size at the same position (see C_NvBayerModifier.h and Ostrel/C/BayerModifier.h). The three images may
// have different strides.
// The sample loops are vectorised only at O3 (the widening to double and
// the clamp); the arithmetic is exact IEEE either way.
#pragma GCC optimize("O3")

#include "C/Source/C_NvBayerModifier.h"

#include "C/Source/C_NvBayerModifierPlane.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"

namespace Nv::OstrelC {

using BayerModifier::Plane;
using BayerModifier::PlaneFault;

namespace {
constexpr char kFunction[] = "BayerGainAndOffset";
}

ErrorCode BayerGainAndOffset(ThreadPool& pool, BitmapImageRep* bayer, BitmapImageRep* gain, BitmapImageRep* offset)
{
    const auto refuse = [](const char* text) {
        return OSTREL_SDK_ERROR(ErrorCode::UnsupportedImageFormat, ErrorUnit::kCNvBayerModifier, "%s", text);
    };
    if (!BayerModifier::RecordsPresent({bayer, gain, offset}))
        return ErrorCode::InvalidArgument;
    if (bayer->format != BitmapImageRepFormat_Bayer16)
        return refuse(ErrorText::kBayerGainOffsetNotBayer);
    if (gain->format != BitmapImageRepFormat_Float32)
        return refuse(ErrorText::kBayerGainOffsetGainNotFloat);
    if (offset->format != BitmapImageRepFormat_Float32)
        return refuse(ErrorText::kBayerGainOffsetOffsetNotFloat);
    if (gain->width != bayer->width || offset->width != bayer->width || gain->height != bayer->height ||
        offset->height != bayer->height)
        return refuse(ErrorText::kBayerGainOffsetDimensions);

    Plane samples, gains, offsets;
    if (auto fault = BayerModifier::DescribePlane(*bayer, 2, samples); fault != PlaneFault::None)
        return BayerModifier::ReportPlaneFault(fault, kFunction, "input");
    if (auto fault = BayerModifier::DescribePlane(*gain, 4, gains); fault != PlaneFault::None)
        return BayerModifier::ReportPlaneFault(fault, kFunction, "gain");
    if (auto fault = BayerModifier::DescribePlane(*offset, 4, offsets); fault != PlaneFault::None)
        return BayerModifier::ReportPlaneFault(fault, kFunction, "offset");

    BayerModifier::RunInBands(pool, samples.height, [&](std::uint32_t y0, std::uint32_t y1) {
        for (std::uint32_t y = y0; y < y1; ++y) {
            auto* row = samples.Row<std::uint16_t>(y);
            const auto* g = gains.Row<const float>(y);
            const auto* o = offsets.Row<const float>(y);
            for (std::uint32_t x = 0; x < samples.width; ++x)
                row[x] = BayerModifier::ToSample(double(row[x]) * double(g[x]) + double(o[x]));
        }
    });
    return ErrorCode::Success;
}

} // namespace Nv::OstrelC
