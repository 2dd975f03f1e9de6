// BayerOverwriteData: replaces a Bayer image's samples with a reference
// image's of the same size (see C_NvBayerModifier.h and Ostrel/C/BayerModifier.h). Runs on the calling
// thread: a copy is bound by memory bandwidth, not by arithmetic.
//
// With equal non-zero strides the rows are copied as one block, from the
// first row's start to the last row's last sample, which lies inside both
// images' checked byte sizes. Otherwise each row's samples are copied and the
// Bayer image's row padding is left alone. memmove keeps a reference that
// shares the Bayer image's memory well-defined.
#include "C/Source/C_NvBayerModifier.h"

#include <cstring>

#include "C/Source/C_NvBayerModifierPlane.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/FlatCallGuard.h"
#include "C/Source/SdkError.h"

namespace Nv::OstrelC {

using BayerModifier::Plane;
using BayerModifier::PlaneFault;

namespace {

constexpr char kFunction[] = "BayerOverwriteData";

ErrorCode OverwriteData(BitmapImageRep* bayer, BitmapImageRep* reference)
{
    if (!BayerModifier::RecordsPresent({bayer, reference}))
        return ErrorCode::InvalidArgument;
    const auto refuse = [](const char* text) {
        return OSTREL_SDK_ERROR(ErrorCode::UnsupportedImageFormat, ErrorUnit::kCNvBayerModifier, "%s", text);
    };
    if (bayer->format != BitmapImageRepFormat_Bayer16)
        return refuse(ErrorText::kBayerOverwriteNotBayer);
    if (reference->format != BitmapImageRepFormat_Bayer16)
        return refuse(ErrorText::kBayerOverwriteReferenceNot16);
    // The flat interface reports a size mismatch here with the
    // gain-and-offset text; clients compare against it, so it is kept.
    if (reference->width != bayer->width || reference->height != bayer->height)
        return refuse(ErrorText::kBayerGainOffsetDimensions);

    Plane target, source;
    if (auto fault = BayerModifier::DescribePlane(*bayer, 2, target); fault != PlaneFault::None)
        return BayerModifier::ReportPlaneFault(fault, kFunction, "input");
    if (auto fault = BayerModifier::DescribePlane(*reference, 2, source); fault != PlaneFault::None)
        return BayerModifier::ReportPlaneFault(fault, kFunction, "reference");
    if (target.height == 0)
        return ErrorCode::Success;

    const std::size_t rowBytes = std::size_t(target.width) * 2;
    if (bayer->stride != 0 && bayer->stride == reference->stride) {
        std::memmove(target.data, source.data, std::size_t(target.height - 1) * target.step + rowBytes);
        return ErrorCode::Success;
    }
    for (std::uint32_t y = 0; y < target.height; ++y)
        std::memmove(target.Row<unsigned char>(y), source.Row<unsigned char>(y), rowBytes);
    return ErrorCode::Success;
}

} // namespace

ErrorCode BayerOverwriteData(BitmapImageRep* bayer, BitmapImageRep* reference)
{
    return GuardFlatCall(__func__, ErrorUnit::kCNvBayerModifier,
                         [&]() -> ErrorCode { return OverwriteData(bayer, reference); });
}

} // namespace Nv::OstrelC
