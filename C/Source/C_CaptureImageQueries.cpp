// The flat image functions that answer queries: sizes, tags, the preview and
// the user calibration (see Ostrel/C/RawImage.h). Each tests its pointers in
// the documented order and forwards to one member of the image.
#include "C/Source/C_CaptureImage.h"

#include "C/Source/C_CaptureImageCommon.h"
#include "C/Source/CalibrationCompensation.h"
#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/FlatCallGuard.h"
#include "C/Source/SdkError.h"

namespace Nv::OstrelC {

using FlatImage::ArgumentNull;
using FlatImage::From;
using FlatImage::kUnit;

// Reports the image's IceImageWidth and IceImageHeight as int, while the raw sensor width and
// height below stay unsigned.
ErrorCode RawImage_GetDimensions(void* image, int* width, int* height)
{
    // The body runs as a lambda inside the flat exception boundary, like every function in this
    // file, so the checks and the member call share one guard.
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        // The handle is tested first, so a call with a null image and null outputs records the
        // image-argument text, not the general one.
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        // Both outputs are tested before either is written, so on this failure neither *width nor
        // *height changes.
        if (width == nullptr || height == nullptr)
            return ArgumentNull(ErrorText::kArgNull, __LINE__);
        *width = static_cast<int>(From(image).IceImageWidth());
        *height = static_cast<int>(From(image).IceImageHeight());
        return ErrorCode::Success;
    });
}

ErrorCode RawImage_GetRawSensorWidth(void* image, unsigned* width)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        if (width == nullptr)
            return ArgumentNull(ErrorText::kArgNull, __LINE__);
        *width = From(image).Width();
        return ErrorCode::Success;
    });
}

ErrorCode RawImage_GetRawSensorHeight(void* image, unsigned* height)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        if (height == nullptr)
            return ArgumentNull(ErrorText::kArgNull, __LINE__);
        *height = From(image).Height();
        return ErrorCode::Success;
    });
}

ErrorCode RawImage_GetExposedOffsets(void* image, int* x, int* y)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        // x is tested before y, so with both null the x-offset text is recorded. Nothing is
        // written unless all three pointers are set.
        if (x == nullptr)
            return ArgumentNull(ErrorText::kXOffsetArgNull, __LINE__);
        if (y == nullptr)
            return ArgumentNull(ErrorText::kYOffsetArgNull, __LINE__);
        *x = static_cast<int>(From(image).ActiveXOffset());
        *y = static_cast<int>(From(image).ActiveYOffset());
        return ErrorCode::Success;
    });
}

ErrorCode RawImage_GetTiffTag(void* image, unsigned short tag, unsigned short* type, unsigned* count,
                              unsigned* value, unsigned* size)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        // Only the handle is tested here. type, count, value and size reach GetTiffTag untested,
        // and its code is returned unchanged.
        return From(image).GetTiffTag(tag, type, count, value, size);
    });
}

ErrorCode RawImage_GetTiffTagData(void* image, unsigned short tag, void* buffer, unsigned size)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        // A null buffer is refused, but size is not checked here. The member receives it as given,
        // e.g. size 0 with a set buffer is left to it.
        if (buffer == nullptr)
            return ArgumentNull(ErrorText::kBufferArgNull, __LINE__);
        return From(image).GetTiffTagData(tag, buffer, size);
    });
}

ErrorCode RawImage_GetCaptureTag(void* image, unsigned short tag, unsigned short* type, unsigned* count,
                                 unsigned* value, unsigned* size)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        // As with the TIFF tag query, the four outputs go to the member untested.
        return From(image).GetCaptureTag(tag, type, count, value, size);
    });
}

ErrorCode RawImage_GetCaptureTagData(void* image, unsigned short tag, void* buffer, unsigned size)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        if (buffer == nullptr)
            return ArgumentNull(ErrorText::kBufferArgNull, __LINE__);
        return From(image).GetCaptureTagData(tag, buffer, size);
    });
}

// The byte count is uint64_t, so a claim of 4 GiB or more reaches the member whole, instead of
// being cut to the unsigned size that the data reads take.
ErrorCode CheckTiffTagDataClaim(void* image, unsigned short tag, uint64_t bytes)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        return From(image).CheckTiffTagClaim(tag, bytes);
    });
}

ErrorCode CheckCaptureTagDataClaim(void* image, unsigned short tag, uint64_t bytes)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        return From(image).CheckCaptureTagClaim(tag, bytes);
    });
}

ErrorCode RawImage_GetPreview(void* image, unsigned char* (*allocate)(unsigned), BitmapImageRep* out)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        // The order is image, out, allocate. A call with out and allocate both null records the
        // thumbnail-bitmap text.
        if (out == nullptr)
            return ArgumentNull(ErrorText::kThumbnailBitmapArgNull, __LINE__);
        if (allocate == nullptr)
            return ArgumentNull(ErrorText::kArgNull, __LINE__);
        return From(image).GetPreview(allocate, out);
    });
}

ErrorCode RawImage_GetUserGeometricCorrection(void* image, GeometricCorrection& out)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        // A null handle here records 35 with the cannot-cast text, not the image-argument text the
        // other queries use. out is a reference, so it has no null test.
        if (image == nullptr)
            return ArgumentNull(ErrorText::kCannotCastImage, __LINE__);
        return From(image).GetUserCalibration(out);
    });
}

ErrorCode RawImage_GetNominalFocalLength(void* image, double& out)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kCannotCastImage, __LINE__);
        // A default-constructed set is filled by the image. GetCompensationSet's return is not
        // consulted, so any set handle yields Success with out taken from the set.
        CompensationSet set;
        From(image).GetCompensationSet(set);
        out = set.nominalFocalLength;
        return ErrorCode::Success;
    });
}

ErrorCode RawImage_LoadUserCalibrationAndCompensationFromExternalFile(void* image, const char* path)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        // Only null is refused here. The path is forwarded as given; reading the file, and the
        // codes of that, belong to the member.
        if (path == nullptr)
            return ArgumentNull(ErrorText::kArgNull, __LINE__);
        return From(image).LoadUserCalibrationAndCompensationFromExternalFile(path);
    });
}

} // namespace Nv::OstrelC
