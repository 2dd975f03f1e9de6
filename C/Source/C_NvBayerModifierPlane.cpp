// Layout checks of the Bayer-data modifiers' image records (see
// C_NvBayerModifierPlane.h).
#include "C/Source/C_NvBayerModifierPlane.h"

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"

namespace Nv::OstrelC::BayerModifier {

PlaneFault DescribePlane(const BitmapImageRep& record, unsigned sampleBytes, Plane& plane)
{
    plane = Plane{};
    if (record.width == 0 || record.height == 0)
        return PlaneFault::None;
    if (record.data == nullptr)
        return PlaneFault::NoData;
    const std::uint64_t rowBytes = std::uint64_t(record.width) * sampleBytes;
    const std::uint64_t step = record.stride ? record.stride : rowBytes;
    // A stride that is not a whole number of samples would misalign every
    // other row; one shorter than a row would make rows overlap (samples
    // modified twice, and by two workers at once).
    if (step % sampleBytes != 0 || step < rowBytes)
        return PlaneFault::Stride;
    if (reinterpret_cast<std::uintptr_t>(record.data) % sampleBytes != 0)
        return PlaneFault::Stride;
    // The last row ends at (height - 1) * step + rowBytes; compared without
    // forming the product, which may exceed 64 bits.
    if (record.byteSize < rowBytes || (record.byteSize - rowBytes) / step < std::uint64_t(record.height) - 1)
        return PlaneFault::Size;
    plane.data = record.data;
    plane.step = std::size_t(step);
    plane.width = record.width;
    plane.height = record.height;
    return PlaneFault::None;
}

ErrorCode ReportPlaneFault(PlaneFault fault, const char* function, const char* role)
{
    const char* what = "";
    switch (fault) {
    case PlaneFault::None:
        return ErrorCode::Success;
    case PlaneFault::NoData:
        what = "has no pixel data";
        break;
    case PlaneFault::Stride:
        what = "stride or data address does not fit its samples";
        break;
    case PlaneFault::Size:
        what = "byte size is smaller than its rows";
        break;
    }
    return OSTREL_SDK_ERROR(ErrorCode::UnsupportedImageFormat, ErrorUnit::kCNvBayerModifier, "%s:: %s bitmap %s",
                            function, role, what);
}

bool RecordsPresent(std::initializer_list<const BitmapImageRep*> records)
{
    for (const BitmapImageRep* record : records) {
        if (record == nullptr) {
            OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, ErrorUnit::kCNvBayerModifier, "%s", ErrorText::kArgNull);
            return false;
        }
    }
    return true;
}

} // namespace Nv::OstrelC::BayerModifier
