/*
 * Creates a raw image from a file path or from a caller's memory block, and answers size questions
 * through the core handle. Creation stores the core reference in shared RawImagePimpl state, which
 * releases the core image when its last holder goes. The sensor width and height calls pass an
 * empty image's null handle to the core, while GetDimensions rejects it first with code 19.
 */
#include "Ostrel/RawImage.h"

#include <utility>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "api/PublicCallGuard.h"
#include "api/RawImagePimpl.h"
#include "api/SdkExceptionLatest.h"

namespace Nv::Ostrel {
namespace Text = Nv::OstrelC::ErrorText;
using namespace Nv::OstrelC;

// The pimpl takes over the reference in image; the buffer member is declared first, so it is
// destroyed only after the destructor has released the image.
RawImagePimpl::RawImagePimpl(void* image, std::shared_ptr<const unsigned char> buffer)
    : m_Buffer(std::move(buffer)), m_Image(image)
{
}

RawImagePimpl::~RawImagePimpl()
{
    // Only a non-null reference is given back to the core.
    if (m_Image != nullptr)
        RawImage_Release(m_Image);
}

void* CoreHandle(const RawImage& image)
{
    const std::shared_ptr<RawImagePimpl>& pimpl = RawImageAccess::Pimpl(image);
    // No pimpl means no image, so null.
    return pimpl ? pimpl->Get() : nullptr;
}

void* RequireCoreHandle(const RawImage& image)
{
    void* handle = CoreHandle(image);
    if (handle == nullptr)
        throw SdkException(ErrorCode::NotInitialized, Text::kRawImageNotReal, "", -1);
    return handle;
}

namespace {

// The state of a freshly created core image. Should the state itself not be
// allocatable, the core reference is given back before the failure leaves
// (for the public boundary to report).
std::shared_ptr<RawImagePimpl> Adopt(void* handle, std::shared_ptr<const unsigned char> buffer)
{
    try {
        return std::make_shared<RawImagePimpl>(handle, std::move(buffer));
    } catch (...) {
        // No pimpl took the reference over, so it would otherwise leak.
        RawImage_Release(handle);
        throw;
    }
}

} // namespace

RawImage::RawImage(std::string path)
{
    GuardPublicCall([&] {
        void* handle = nullptr;
        ThrowForErrorCode(RawImage_CreateImageFromFile(path.c_str(), &handle));
        m_Pimpl = Adopt(handle, nullptr);
    });
}

RawImage::RawImage(std::shared_ptr<const unsigned char> buffer, unsigned size)
{
    GuardPublicCall([&] {
        void* handle = nullptr;
        ThrowForErrorCode(RawImage_CreateImageFromBuffer(buffer.get(), size, &handle));
        // The pimpl keeps the caller's block alive, since the core may go on reading it in place.
        m_Pimpl = Adopt(handle, std::move(buffer));
    });
}

unsigned RawImage::RawSensorWidth() const
{
    return GuardPublicCall([&] {
        // No handle test of its own: an empty handle reaches the core as null.
        unsigned width = 0;
        ThrowForErrorCode(RawImage_GetRawSensorWidth(CoreHandle(*this), &width));
        return width;
    });
}

unsigned RawImage::RawSensorHeight() const
{
    return GuardPublicCall([&] {
        unsigned height = 0;
        ThrowForErrorCode(RawImage_GetRawSensorHeight(CoreHandle(*this), &height));
        return height;
    });
}

Size RawImage::GetDimensions() const
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        int width = 0;
        int height = 0;
        ThrowForErrorCode(RawImage_GetDimensions(handle, &width, &height));
        return Size(width, height);
    });
}

int RawImage::Width() const
{
    // Each call asks the core again; call GetDimensions once when both values are needed.
    return GetDimensions().width;
}

int RawImage::Height() const
{
    return GetDimensions().height;
}

} // namespace Nv::Ostrel
