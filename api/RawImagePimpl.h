#pragma once
// The shared state behind a RawImage and its copies: the one core reference
// that the creation function returned, and the caller's memory block when
// the image reads one in place. The last holder (a RawImage copy, or an
// ImageTag made from it) releases the core image first and only then lets go
// of the block, which the core may read until it is released.
#include <memory>

#include "Ostrel/RawImage.h"

namespace Nv::Ostrel {

struct RawImagePimpl {
    RawImagePimpl(void* image, std::shared_ptr<const unsigned char> buffer);
    ~RawImagePimpl();
    RawImagePimpl(const RawImagePimpl&) = delete;
    RawImagePimpl& operator=(const RawImagePimpl&) = delete;

    void* Get() const { return m_Image; }

private:
    std::shared_ptr<const unsigned char> m_Buffer; // declared first: dropped after the release
    void* m_Image = nullptr;
};

struct RawImageAccess {
    static const std::shared_ptr<RawImagePimpl>& Pimpl(const RawImage& image) { return image.m_Pimpl; }
};

// The core handle of image: the image, or null for an empty RawImage.
void* CoreHandle(const RawImage& image);
// The core handle of image; throws code 19 "Raw image not referencing a
// real image" when there is none.
void* RequireCoreHandle(const RawImage& image);

} // namespace Nv::Ostrel
