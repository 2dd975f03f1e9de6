#pragma once
// The shared state behind an ImageTag and its copies.
//
// The raw image fills it when it looks a tag up: the tag's id and header
// (type, count, inline value, byte size), a reference that keeps the image
// open, and readData, the core read of this image's tag data (TIFF and EXIF
// tags for sources 0 and 1, capture tags for source 2), which records its
// failure as the calling thread's latest error and returns its code.
// checkData, when set, is asked before a block of the tag's byte size is
// allocated: whether that many bytes can lie inside the file (the same
// failure rule); the size comes from the file and may be damaged.
#include <cstdint>
#include <functional>
#include <memory>

#include "Ostrel/ImageTag.h"
#include "Ostrel/SdkException.h"

namespace Nv::Ostrel {

struct ImageTagPimpl {
    using DataReader = std::function<ErrorCode(const TagId& id, unsigned char* buffer, uint32_t bytes)>;
    using DataCheck = std::function<ErrorCode(const TagId& id, uint32_t bytes)>;

    TagId id;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;
    uint32_t byteSize = 0;
    std::shared_ptr<void> image;
    DataReader readData;
    DataCheck checkData;
    std::shared_ptr<unsigned char> data; // empty until the first Data call
};

} // namespace Nv::Ostrel
