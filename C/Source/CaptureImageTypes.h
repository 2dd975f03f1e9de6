#pragma once
// Small records of the raw image object's interface (beside the bitmap
// record of BitmapImageRep.h): the flags of the decoded-frame road, the
// stage-image callback and the reference-counted base of handle objects.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "C/Source/BitmapImageRep.h"
#include "Ostrel/C/RawImage.h" // StageImageCallback

namespace Nv::OstrelC {

// Byte 0: bit 0 applies the black clamp, bit 1 leaves out the clamp offset.
struct ProcessingFlags {
    uint8_t bits = 0;
    bool ApplyBlackClamp() const { return (bits & 1) != 0; }
    bool OmitClampOffset() const { return (bits & 2) != 0; }
};

template <bool Counted>
class RootObject;

// A handle object with an atomic reference count, 1 when created. The
// caller that drops the last reference destroys the object.
template <>
class RootObject<true> {
public:
    RootObject() = default;
    virtual ~RootObject() = default;
    RootObject(const RootObject&) = delete;
    RootObject& operator=(const RootObject&) = delete;

    // Adds one reference; returns the new count.
    int32_t Retain() { return m_RefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Removes one reference and destroys the object at 0; returns the new count
    // (the object must not be touched after a 0).
    int32_t Release()
    {
        const int32_t left = m_RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }
    int32_t RefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_RefCount{1};
};

}  // namespace Nv::OstrelC
