/*
 * Implements the storage lifecycle and layout setters of CImageBuffer. Owned pixel memory comes
 * only from SetMinimumCapacity, through std::aligned_alloc in 256-byte granules, and is freed only
 * in DetachBuffer, which skips views by testing mIsReference. The layout setters check the
 * requested size in 64 bits with CheckPaddedLayout before anything changes, then commit the
 * geometry through SetPaddedLayout. Copy and move share CopyMembersFrom and differ only in who
 * releases the pointer afterwards.
 */
#include "engine/foundation/ImageBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Nv::IC {

namespace {

// Must stay a power of two: RoundUpToGranule rounds with a mask, and aligned_alloc needs a size
// that is a multiple of this alignment.
constexpr int64_t kStorageGranule = 256;  // alignment and size granule of owned storage

// Example: 1000 becomes 1024, 256 stays 256 and 0 stays 0.
constexpr int64_t RoundUpToGranule(int64_t bytes) { return (bytes + kStorageGranule - 1) & ~(kStorageGranule - 1); }

// Stride of a layout in 64 bits, so a huge width cannot wrap before it is checked.
int64_t LayoutStride(int64_t width, EPixelFormat format, int32_t alignment) {
    // Example: width 1001 of a 2-byte format with alignment 64 gives 2002 bytes, rounded to 2048.
    return CImageBuffer::alignToSize(width * PixelFormatByteSize(format), alignment);
}

// Whole size of a padded layout, refused when it cannot be described by the
// 32-bit geometry fields (negative, or a row longer than 2 GiB).
void CheckPaddedLayout(int32_t innerWidth, int32_t innerHeight, int32_t padding, EPixelFormat format,
                       int32_t alignment, const char* failureText) {
    // Doubling the padding in 64 bits cannot wrap: inner width 2147483647 with padding 1 gives
    // 2147483649, which is above kMax and is refused.
    const int64_t w = int64_t(innerWidth) + 2 * int64_t(padding);
    const int64_t h = int64_t(innerHeight) + 2 * int64_t(padding);
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // The thrown value is the caller's text pointer, so callers name themselves in the message.
    if (w < 0 || h < 0 || w > kMax || h > kMax || alignment < 0 || LayoutStride(w, format, alignment) > kMax)
        throw failureText;
}

}  // namespace

CImageBuffer::CImageBuffer() : mName("N/A") { Reset(); }

CImageBuffer::~CImageBuffer() { DetachBuffer(); }

// The owning test runs before any member is touched, so a refused copy leaves this object
// default-initialised.
CImageBuffer::CImageBuffer(const CImageBuffer& other) {
    if (other.OwnsStorage())
        throw "CImageBuffer::CImageBuffer: copying a buffer that owns its storage is not allowed";
    CopyMembersFrom(other);
}

CImageBuffer& CImageBuffer::operator=(const CImageBuffer& other) {
    if (this == &other) return *this;
    if (other.OwnsStorage())
        throw "CImageBuffer::operator=: copying a buffer that owns its storage is not allowed";
    // This buffer's own storage is released first; otherwise overwriting mData would lose the only
    // pointer to it.
    DetachBuffer();
    CopyMembersFrom(other);
    return *this;
}

CImageBuffer::CImageBuffer(CImageBuffer&& other) noexcept {
    CopyMembersFrom(other);
    other.mData = nullptr;  // ownership moved: the source must not release it
    // Reset zeroes the source's geometry but leaves its name.
    other.Reset();
}

CImageBuffer& CImageBuffer::operator=(CImageBuffer&& other) noexcept {
    if (this == &other) return *this;
    // Releases what this buffer owned before it takes over other's pointer.
    DetachBuffer();
    CopyMembersFrom(other);
    other.mData = nullptr;
    other.Reset();
    return *this;
}

// Copies the pointer, not the pixels, and copies mIsReference along with it; the caller decides
// who releases the memory.
void CImageBuffer::CopyMembersFrom(const CImageBuffer& other) {
    mIsReference = other.mIsReference;
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    mInnerRegion = other.mInnerRegion;
    mPixelFormat = other.mPixelFormat;
    mAlignment = other.mAlignment;
    mStride = other.mStride;
    mData = other.mData;
    mDataSize = other.mDataSize;
    mName = other.mName;
}

// DetachBuffer runs before any field is cleared, because it needs mIsReference and mData to decide
// whether to free.
void CImageBuffer::Reset() {
    DetachBuffer();
    mWidth = 0;
    mHeight = 0;
    mPixelFormat = ePixelFormat_None;
    mAlignment = 0;
    mStride = 0;
    mInnerRegion = SRegion{};
}

void CImageBuffer::DetachBuffer() {
    // A null pointer is skipped. Clearing mIsReference afterwards turns a former view into an
    // empty buffer.
    if (!mIsReference && mData != nullptr) std::free(mData);
    mIsReference = false;
    mData = nullptr;
    mDataSize = 0;
}

int64_t CImageBuffer::alignToSize(int64_t value, int32_t alignment) {
    // Example: 2002 with alignment 64 gives mask 63, and (2002 + 63) & ~63 = 2048.
    if (alignment == 0) return value;
    const int64_t mask = int64_t(alignment) - 1;
    return (value + mask) & ~mask;
}

int64_t CImageBuffer::RequiredSize(int32_t width, int32_t height, EPixelFormat format, int32_t alignment) {
    // Example: 3 rows of stride 2048 give 6144, already a multiple of 256.
    return RoundUpToGranule(int64_t(height) * LayoutStride(width, format, alignment));
}

void CImageBuffer::SetMinimumCapacity(int32_t width, int32_t height, EPixelFormat format, int32_t alignment) {
    if (mIsReference)
        throw "CImageBuffer::SetMinimumCapacity: This buffer is a reference, not allowed to set minimum capacity on "
              "those.";
    const int64_t needed = RequiredSize(width, height, format, alignment);
    // When the capacity already suffices nothing is called, so the existing contents survive.
    if (mDataSize < needed) SetMinimumCapacity(needed);
}

void CImageBuffer::SetMinimumCapacity(int64_t bytes) {
    // Releasing a view's memory here would turn the view into an owner of
    // memory it never allocated.
    if (mIsReference)
        throw "CImageBuffer::SetMinimumCapacity: This buffer is a reference, not allowed to set minimum capacity on "
              "those.";
    DetachBuffer();  // contents are not preserved; free first to lower the peak
    const int64_t rounded = RoundUpToGranule(bytes);
    // A zero or negative request leaves the buffer empty without calling the allocator.
    if (rounded <= 0) return;
    // The rounding above makes the size a multiple of the alignment, as aligned_alloc requires.
    void* p = std::aligned_alloc(size_t(kStorageGranule), size_t(rounded));
    if (p == nullptr) {
        std::printf("CImageBuffer::SetMinimumCapacity: failed to resize buffer [%lli bytes; %s]",
                    static_cast<long long>(rounded), mName.c_str());
        std::fflush(stdout);
        // A geometry without storage would invite writes through a null
        // pointer: leave the buffer plainly empty.
        Reset();
        throw "CImageBuffer::SetMinimumCapacity: could not resize unmanaged buffer.";
    }
    mData = static_cast<unsigned char*>(p);
    mDataSize = rounded;
}

void CImageBuffer::SetPaddedLayout(int32_t innerWidth, int32_t innerHeight, int32_t padding, EPixelFormat format,
                                   int32_t alignment) {
    // No checks here: each caller runs CheckPaddedLayout first, so these int32 sums and the stride
    // cast fit.
    mWidth = innerWidth + 2 * padding;
    mHeight = innerHeight + 2 * padding;
    mPixelFormat = format;
    mAlignment = alignment;
    mStride = int32_t(LayoutStride(mWidth, format, alignment));
    mInnerRegion = SRegion{padding, padding, innerWidth, innerHeight};
}

int32_t CImageBuffer::SetFormatEx(int32_t innerWidth, int32_t innerHeight, int32_t padding, EPixelFormat format,
                                  int32_t alignment) {
    if (mIsReference)
        throw "CImageBuffer::SetFormatEx: mIsReference is true. This instance is already being used as a reference";
    // Checking before allocating leaves both the storage and the geometry untouched when a size is
    // refused.
    CheckPaddedLayout(innerWidth, innerHeight, padding, format, alignment,
                      "CImageBuffer::SetFormatEx: the requested size cannot be laid out");
    // Allocation comes before the layout change, so a failed allocation resets the buffer rather
    // than leaving a geometry with no storage.
    SetMinimumCapacity(innerWidth + 2 * padding, innerHeight + 2 * padding, format, alignment);
    SetPaddedLayout(innerWidth, innerHeight, padding, format, alignment);
    return mStride;
}

void CImageBuffer::SetFormat(int32_t width, int32_t height, EPixelFormat format, int32_t alignment) {
    if (mIsReference)
        throw "CImageBuffer::SetFormat: mIsReference is true. This instance is already being used as a reference";
    CheckPaddedLayout(width, height, 0, format, alignment,
                      "CImageBuffer::SetFormat: the requested size cannot be laid out");
    // Never allocates: an empty buffer has mDataSize 0, so every request needing any storage
    // throws.
    if (mDataSize < RequiredSize(width, height, format, alignment))
        throw "CImageBuffer::SetFormat: the storage is too small for this size and format";
    SetPaddedLayout(width, height, 0, format, alignment);
}

int32_t CImageBuffer::SetReferenceEx(int32_t innerWidth, int32_t innerHeight, int32_t padding, EPixelFormat format,
                                     int32_t alignment, unsigned char* data) {
    // Overwriting the pointer of owned storage would leak it.
    if (OwnsStorage()) throw "CImageBuffer::SetReferenceEx: This instance already has an allocated buffer";
    CheckPaddedLayout(innerWidth, innerHeight, padding, format, alignment,
                      "CImageBuffer::SetReferenceEx: the requested size cannot be laid out");
    SetPaddedLayout(innerWidth, innerHeight, padding, format, alignment);
    // The recorded size comes from the layout, not from what the caller actually allocated at
    // data.
    mDataSize = RequiredSize(mWidth, mHeight, format, alignment);
    mData = data;
    mIsReference = true;
    return mStride;
}

void CImageBuffer::SetReference(int32_t width, int32_t height, EPixelFormat format, int32_t stride,
                                unsigned char* data, bool keepInnerRegion) {
    // Only owned storage is refused, so an existing view may be re-pointed.
    if (OwnsStorage()) throw "CImageBuffer::SetReference: This instance already has an allocated buffer";
    mWidth = width;
    mHeight = height;
    mPixelFormat = format;
    mStride = stride;
    mData = data;
    mIsReference = true;
    if (!keepInnerRegion) ResetInnerRegion();
}

void CImageBuffer::SetReference(const CImageBuffer* other, bool keepInnerRegion) {
    if (OwnsStorage()) throw "CImageBuffer::SetReference2: This instance already has an allocated buffer";
    mWidth = other->mWidth;
    mHeight = other->mHeight;
    mStride = other->mStride;
    mPixelFormat = other->mPixelFormat;
    mData = other->mData;
    mIsReference = true;
    // When other is this buffer and keepInnerRegion is set, the buffer keeps its own inner region.
    if (!keepInnerRegion)
        ResetInnerRegion();
    else if (other != this)
        mInnerRegion = other->mInnerRegion;
}

void CImageBuffer::CloneFrom(const CImageBuffer& source, unsigned char* memory) {
    if (OwnsStorage()) throw "CImageBuffer::CloneFrom: This instance already has an allocated buffer";
    mWidth = source.mWidth;
    mHeight = source.mHeight;
    mPixelFormat = source.mPixelFormat;
    mStride = source.mStride;
    mInnerRegion = source.mInnerRegion;
    mDataSize = source.mDataSize;
    mData = memory;
    mIsReference = true;
    // With a zero size or a null pointer nothing is copied, yet the buffer still becomes a view on
    // memory.
    if (mDataSize > 0 && memory != nullptr && source.mData != nullptr)
        std::memcpy(memory, source.mData, size_t(mDataSize));
}

void CImageBuffer::SetTotalByteSize(int64_t bytes) {
    // Allowed for views and empty buffers only.
    if (OwnsStorage())
        throw "CImageBuffer::SetTotalByteSize: the size of owned storage is its capacity and cannot be set";
    mDataSize = bytes;
}

int64_t CImageBuffer::SetPixelFormat(EPixelFormat format, int32_t width, int32_t height, int32_t stride) {
    // A zero or negative argument keeps the current value, so SetPixelFormat(format, 0, 0, 0)
    // changes only the format.
    const int32_t newWidth = width > 0 ? width : mWidth;
    const int32_t newHeight = height > 0 ? height : mHeight;
    const int32_t newStride = stride > 0 ? stride : mStride;
    const int64_t needed = RequiredSize(newWidth, newHeight, format, mAlignment);
    // The test uses mAlignment and the new width, not newStride.
    if (mDataSize < needed) {
        // Retyping to what the buffer already is changes nothing and cannot fail.
        if (newWidth == mWidth && newHeight == mHeight && newStride == mStride && format == mPixelFormat)
            return needed;
        throw "CImageBuffer::SetPixelFormat: the storage is too small for this size and format";
    }
    mWidth = newWidth;
    mHeight = newHeight;
    mStride = newStride;
    mPixelFormat = format;
    return needed;
}

void CImageBuffer::Fill(unsigned char value) {
    if (mData != nullptr && mDataSize > 0) std::memset(mData, value, size_t(mDataSize));
}

void CImageBuffer::FillInner(unsigned char value) {
    // The row size is computed in 64 bits; an empty or negative width returns without writing.
    const int64_t rowBytes = int64_t(mInnerRegion.width) * GetPixelByteSize();
    if (rowBytes <= 0) return;
    // Rows are reached through the stride, so the padding bytes between them are left as they
    // were.
    for (int32_t r = 0; r < mInnerRegion.height; ++r) std::memset(GetInnerTopLeft(0, r), value, size_t(rowBytes));
}

void CImageBuffer::CopyRect(const CImageBuffer* source, const SRegion& region) {
    // Uses the source's bytes per pixel; this buffer's own format is never consulted.
    const int64_t rowBytes = int64_t(region.width) * source->GetPixelByteSize();
    if (rowBytes <= 0) return;
    const unsigned char* src = source->GetInnerTopLeft(region.left, region.top);
    unsigned char* dst = GetInnerTopLeft();
    // Each side advances by its own stride, so the two buffers may have different row layouts.
    for (int32_t r = 0; r < region.height; ++r)
        std::memcpy(dst + int64_t(r) * mStride, src + int64_t(r) * source->mStride, size_t(rowBytes));
}

void CImageBuffer::CopyRect(const CImageBuffer* source) {
    // The region is relative to the source's inner region, so {0, 0, w, h} means the whole of it.
    CopyRect(source, SRegion{0, 0, source->GetInnerWidth(), source->GetInnerHeight()});
}

void CImageBuffer::Debug() const {
    std::printf("*** Image buffer:\n");
    // mDataSize is cast to long to match %ld.
    std::printf("*** - W: %d H: %d isRef: %d Format: %d Align: %d Stride: %d DataSize: %ld\n", mWidth, mHeight,
                mIsReference ? 1 : 0, int(mPixelFormat), mAlignment, mStride, long(mDataSize));
    std::printf("*** - { %d %d - %d %d }\n", mInnerRegion.left, mInnerRegion.top, mInnerRegion.width,
                mInnerRegion.height);
}

// The label is ignored and nothing is printed.
void CImageBuffer::DebugMean(const char*) const {}

}  // namespace Nv::IC
