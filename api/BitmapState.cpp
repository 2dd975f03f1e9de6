// The state of public bitmaps: image kinds and layouts, pixel blocks held
// with the allocator they came from, and the states of client-made bitmaps
// and of the core's output images.
#include "api/BitmapImagePimpl.h"

#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "C/Source/ErrorCodesMessages.h"
#include "Ostrel/SdkException.h"

namespace Nv::Ostrel {
namespace {
namespace Text = Nv::OstrelC::ErrorText;
using Nv::OstrelC::BitmapImageRep;

// One image kind: its public number, core code and sample layout.
struct Kind {
    int32_t publicNumber;
    uint32_t coreFormat;
    uint16_t samplesPerPixel;
    uint16_t bitsPerSample;
    uint32_t colorSpace; // what a new bitmap of the kind is tagged with
};

constexpr Kind kKinds[] = {
    {1, Nv::OstrelC::BitmapImageRepFormat_RGB8, 3, 8, 1},
    {2, Nv::OstrelC::BitmapImageRepFormat_RGB16, 3, 16, 0},
    {3, Nv::OstrelC::BitmapImageRepFormat_RGBX8, 4, 8, 0},
    {4, Nv::OstrelC::BitmapImageRepFormat_Gray8, 1, 8, 0},
    {5, Nv::OstrelC::BitmapImageRepFormat_Gray16, 1, 16, 0},
    {6, Nv::OstrelC::BitmapImageRepFormat_RGBX16, 4, 16, 0},
    {7, Nv::OstrelC::BitmapImageRepFormat_Bayer16, 1, 16, 0},
    {8, Nv::OstrelC::BitmapImageRepFormat_Float32, 1, 32, 0},
};

const Kind* KindOfPublic(BitmapFormat format) {
    for (const Kind& kind : kKinds)
        if (kind.publicNumber == static_cast<int32_t>(format)) return &kind;
    return nullptr;
}

[[noreturn]] void ThrowAllocationFailed() {
    throw SdkException(ErrorCode::ProcessingFailed, Text::kAllocationFailed, "", -1);
}

// The layout of a new bitmap: rows of width x samples x bits / 8 bytes,
// padded up to a multiple of rowAlignment. A size that no block can hold (a
// negative size, a stride beyond 32 bits) is a failed allocation.
BitmapImageRep Layout(const Kind& kind, int width, int height, int rowAlignment) {
    if (width < 0 || height < 0) ThrowAllocationFailed();
    const uint64_t rowBytes = uint64_t(width) * kind.samplesPerPixel * kind.bitsPerSample / 8;
    uint64_t stride = rowBytes;
    if (rowAlignment > 1) stride = (rowBytes + uint64_t(rowAlignment) - 1) / uint64_t(rowAlignment) * uint64_t(rowAlignment);
    if (stride > std::numeric_limits<uint32_t>::max()) ThrowAllocationFailed();
    BitmapImageRep rep{};
    rep.width = uint32_t(width);
    rep.height = uint32_t(height);
    rep.bitsPerSample = kind.bitsPerSample;
    rep.samplesPerPixel = kind.samplesPerPixel;
    rep.format = kind.coreFormat;
    rep.colorSpace = kind.colorSpace;
    rep.stride = uint32_t(stride);
    rep.byteSize = stride * uint64_t(height); // below 2^64: both factors are below 2^32
    return rep;
}

} // namespace

uint64_t PackedRowBytes(const BitmapImageRep& rep) {
    return uint64_t(rep.width) * rep.samplesPerPixel * rep.bitsPerSample / 8;
}

int32_t PublicFormatNumber(uint32_t coreFormat) {
    for (const Kind& kind : kKinds)
        if (kind.coreFormat == coreFormat) return kind.publicNumber;
    return 0;
}

std::shared_ptr<unsigned char> AdoptBlock(unsigned char* block, std::size_t bytes,
                                          std::allocator<unsigned char> allocator) {
    if (block == nullptr || bytes == 0) return {};
    // Should the holder itself not be allocatable, the shared pointer gives
    // the block back through the deleter before it throws.
    return std::shared_ptr<unsigned char>(
        block, [allocator, bytes](unsigned char* p) mutable { allocator.deallocate(p, bytes); });
}

std::shared_ptr<BitmapImagePimpl> WrapOutput(const BitmapImageRep& rep, std::size_t allocatedBytes,
                                             std::allocator<unsigned char> allocator) {
    try {
        std::shared_ptr<unsigned char> pixels = AdoptBlock(rep.data, allocatedBytes, allocator);
        auto state = std::make_shared<BitmapImagePimpl>();
        state->rep = rep;
        state->pixels = std::move(pixels);
        return state;
    } catch (const std::bad_alloc&) {
        ThrowAllocationFailed();
    }
}

namespace detail {

std::shared_ptr<BitmapImagePimpl> CreateBitmapState(int width, int height, BitmapFormat format, int rowAlignment,
                                                    std::allocator<unsigned char> allocator) {
    const Kind* kind = KindOfPublic(format);
    if (kind == nullptr)
        throw SdkException(ErrorCode::UnsupportedImageFormat, Text::kImageFormatNotSupported, "", -1);
    const BitmapImageRep rep = Layout(*kind, width, height, rowAlignment);
    if (rep.byteSize > std::numeric_limits<std::size_t>::max()) ThrowAllocationFailed();
    const std::size_t bytes = std::size_t(rep.byteSize);
    try {
        // Allocated before the state so that the allocator's failure, not a
        // half-built bitmap, is what the client sees.
        unsigned char* block = bytes == 0 ? nullptr : allocator.allocate(bytes);
        std::shared_ptr<unsigned char> pixels = AdoptBlock(block, bytes, allocator);
        auto state = std::make_shared<BitmapImagePimpl>();
        state->rep = rep;
        state->pixels = std::move(pixels);
        return state;
    } catch (const std::bad_alloc&) {
        ThrowAllocationFailed();
    } catch (const std::length_error&) {
        ThrowAllocationFailed(); // more bytes than the allocator can ever give
    }
}

} // namespace detail
} // namespace Nv::Ostrel
