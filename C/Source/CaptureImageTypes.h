#pragma once
// Small records of the raw image object's interface: the bitmap record the
// core fills for its callers, the flags of the decoded-frame road, the
// stage-image callback and the reference-counted base of handle objects.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Nv::OstrelC {

// A bitmap in caller memory (the data pointer is never owned).
struct BitmapImageRep {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    uint64_t byteSize = 0;
    int32_t format = 0;
    int32_t colorSpace = 0;  // 0 none, 1 sRGB, 2 Adobe RGB (1998)
    int32_t sourceCrop[4] = {0, 0, 0, 0};  // x, y, width, height
    unsigned char* data = nullptr;
    int64_t stride = 0;
};

// Byte 0: bit 0 applies the black clamp, bit 1 leaves out the clamp offset.
struct ProcessingFlags {
    uint8_t bits = 0;
    bool ApplyBlackClamp() const { return (bits & 1) != 0; }
    bool OmitClampOffset() const { return (bits & 2) != 0; }
};

// Receives a stage name and a view of the stage's image during a run.
using StageImageCallback = std::function<void(const std::string&, const BitmapImageRep&)>;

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
