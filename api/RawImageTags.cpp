// Tag lookups of a raw image. TIFF and EXIF tags (sources 0 and 1) come from
// the file's directories, capture tags (source 2) from the raw container's
// own directory; the two sets share numbers, so every lookup goes by source.
#include <cstdint>
#include <memory>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "Ostrel/RawImage.h"
#include "api/ImageTagPimpl.h"
#include "api/PublicCallGuard.h"
#include "api/RawImagePimpl.h"
#include "api/SdkExceptionLatest.h"

namespace Nv::Ostrel {
namespace Text = Nv::OstrelC::ErrorText;
using namespace Nv::OstrelC;

namespace {

bool IsFileSource(int32_t source)
{
    return static_cast<uint32_t>(source) <= static_cast<uint32_t>(TagId::kExif);
}

} // namespace

bool RawImage::TagExists(TagId id) const
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        uint16_t type = 0;
        uint32_t count = 0;
        uint32_t value = 0;
        uint32_t size = 0;
        const auto tag = static_cast<unsigned short>(id.tag);
        const ErrorCode code = id.source == TagId::kCapture
                                   ? RawImage_GetCaptureTag(handle, tag, &type, &count, &value, &size)
                                   : RawImage_GetTiffTag(handle, tag, &type, &count, &value, &size);
        return code == ErrorCode::Success && count > 0;
    });
}

ImageTag RawImage::GetTag(TagId id) const
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        if (!IsFileSource(id.source) && id.source != TagId::kCapture)
            throw SdkException(ErrorCode::UnsupportedParameter, Text::kMetaTagTypeNotSupported, "", -1);

        auto state = std::make_shared<ImageTagPimpl>();
        state->id = id;
        state->image = m_Pimpl; // the tag keeps the image open
        const auto tag = static_cast<unsigned short>(id.tag);
        // The header starts at zero: a TIFF lookup of a tag the file lacks
        // reports size 0 and leaves the type as it was.
        ErrorCode code;
        if (IsFileSource(id.source)) {
            code = RawImage_GetTiffTag(handle, tag, &state->type, &state->count, &state->value, &state->byteSize);
            state->readData = [handle](const TagId& which, unsigned char* buffer, uint32_t bytes) {
                return RawImage_GetTiffTagData(handle, static_cast<unsigned short>(which.tag), buffer, bytes);
            };
            state->checkData = [handle](const TagId& which, uint32_t bytes) {
                return CheckTiffTagDataClaim(handle, static_cast<unsigned short>(which.tag), bytes);
            };
        } else {
            code = RawImage_GetCaptureTag(handle, tag, &state->type, &state->count, &state->value, &state->byteSize);
            state->readData = [handle](const TagId& which, unsigned char* buffer, uint32_t bytes) {
                return RawImage_GetCaptureTagData(handle, static_cast<unsigned short>(which.tag), buffer, bytes);
            };
            state->checkData = [handle](const TagId& which, uint32_t bytes) {
                return CheckCaptureTagDataClaim(handle, static_cast<unsigned short>(which.tag), bytes);
            };
        }
        ThrowForErrorCode(code);
        return ImageTag(std::move(state));
    });
}

} // namespace Nv::Ostrel
