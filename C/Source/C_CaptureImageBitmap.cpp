// RawImage_CreateBitmapRep: describes a plain image in a BitmapImageRep
// without allocating it (see Ostrel/C/RawImage.h).
//
// Sizes are computed in 64 bits: the record's byteSize holds images of 4 GiB
// and more, and a row that a 32-bit stride cannot describe is refused rather
// than cut.
#include "C/Source/C_CaptureImage.h"

#include <cstdint>
#include <limits>

#include "C/Source/C_CaptureImageCommon.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/FlatCallGuard.h"
#include "C/Source/SdkError.h"

namespace Nv::OstrelC {

using FlatImage::kUnit;

namespace {

struct FormatLayout {
    std::uint16_t samplesPerPixel;
    std::uint16_t bitsPerSample;
    std::uint32_t colorSpace;
};

// The layout of the formats a caller may describe; false for the others
// (0, the float stage format 8, 9 and everything above 11).
bool LayoutOf(BitmapImageRepFormat format, FormatLayout& layout)
{
    switch (format) {
    case BitmapImageRepFormat_RGB8: layout = {3, 8, 1}; return true;
    case BitmapImageRepFormat_RGB16: layout = {3, 16, 0}; return true;
    case BitmapImageRepFormat_BGR8: layout = {3, 8, 1}; return true;
    case BitmapImageRepFormat_RGBX8: layout = {4, 8, 0}; return true;
    case BitmapImageRepFormat_Gray8: layout = {1, 8, 0}; return true;
    case BitmapImageRepFormat_Gray16: layout = {1, 16, 0}; return true;
    case BitmapImageRepFormat_RGBX16: layout = {4, 16, 0}; return true;
    case BitmapImageRepFormat_Bayer16: layout = {1, 16, 0}; return true;
    case BitmapImageRepFormat_Float32: layout = {1, 32, 0}; return true;
    default: return false;
    }
}

} // namespace

ErrorCode RawImage_CreateBitmapRep(BitmapImageRep* rep, int width, int height, BitmapImageRepFormat format,
                                   int rowAlignment)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (rep == nullptr)
            return FlatImage::ArgumentNull(ErrorText::kArgNull, __LINE__);
        FormatLayout layout{};
        if (!LayoutOf(format, layout))
            return OSTREL_SDK_ERROR(ErrorCode::UnsupportedImageFormat, kUnit, "%s", ErrorText::kBitmapFormatNotSet);
        if (width < 0 || height < 0)
            return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, ErrorText::kBitmapSizeNegative, width, height);

        const std::uint64_t rowUnits = std::uint64_t(width) * layout.samplesPerPixel;
        std::uint64_t stride = rowUnits * layout.bitsPerSample / 8;
        if (rowAlignment > 1) {
            const auto alignment = std::uint64_t(rowAlignment);
            stride = (stride + alignment - 1) / alignment * alignment;
        }
        if (stride > std::numeric_limits<std::uint32_t>::max())
            return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, ErrorText::kBitmapStrideTooLarge,
                                    static_cast<unsigned long long>(stride));

        rep->width = std::uint32_t(width);
        rep->height = std::uint32_t(height);
        rep->bitsPerSample = layout.bitsPerSample;
        rep->samplesPerPixel = layout.samplesPerPixel;
        rep->format = format;
        rep->colorSpace = layout.colorSpace;
        rep->stride = std::uint32_t(stride);
        rep->byteSize = stride * std::uint64_t(height);
        rep->sourceCrop = BitmapImageRepCrop{0, 0, 0, 0};
        rep->data = nullptr;
        return ErrorCode::Success;
    });
}

} // namespace Nv::OstrelC
