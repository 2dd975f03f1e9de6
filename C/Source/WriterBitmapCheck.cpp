// The writers' check of a bitmap record.
#include "C/Source/WriterBitmapCheck.h"

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/ImageExportCommon.h"
#include "C/Source/SdkError.h"

namespace Nv::OstrelC {

namespace {

// The bit depth of a format's own samples: 16 for RGB16, Gray16 and RGBX16, and 8 for any other
// value.
int FormatBits(std::uint32_t format)
{
    switch (format) {
    case BitmapImageRepFormat_RGB16:
    case BitmapImageRepFormat_Gray16:
    case BitmapImageRepFormat_RGBX16: return 16;
    default: return 8;
    }
}

} // namespace

ErrorCode CheckWriterBitmap(const BitmapImageRep& image, const char* unit, const char* mismatchText)
{
    SampleOrder order;
    // The format needs a known sample order before anything else is checked, because the
    // comparison below uses order.samples.
    if (!GetSampleOrder(image.format, order))
        return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, unit, ErrorText::kFormatNotSupported);
    // Both the sample count and the bit depth must be the format's own. For example, Gray16 with
    // bitsPerSample 8 fails with mismatchText.
    if (image.samplesPerPixel != order.samples || image.bitsPerSample != FormatBits(image.format))
        return SdkError::SetText(ErrorCode::WriteFailed, unit, __LINE__, mismatchText);
    // CheckOutputBitmap gives null for a sound record; otherwise its reason text becomes the
    // recorded message.
    if (const char* why = CheckOutputBitmap(&image))
        return SdkError::SetText(ErrorCode::WriteFailed, unit, __LINE__, why);
    return ErrorCode::Success;
}

} // namespace Nv::OstrelC
