#pragma once
// CImageBuffer: the one image type of the processing engine.
//
// A buffer describes a whole rectangle of mWidth x mHeight pixels of one
// EPixelFormat, rows mStride bytes apart (the stride is the row size rounded
// up to mAlignment), and an inner region inside it. Pixels outside the inner
// region are padding that filters may read; operations produce the inner
// region. Pixel (x, y) of the whole rectangle lies at
// mData + y * mStride + x * bytes-per-pixel.
//
// The pixel memory is in one of three states:
//   empty   - no memory (mData null, mDataSize 0);
//   owning  - mIsReference false, 256-byte aligned storage of a 256-byte
//             multiple, from SetMinimumCapacity / SetFormatEx; it only grows
//             and is released by DetachBuffer, Reset and the destructor;
//   view    - mIsReference true, memory owned elsewhere (an arena block or
//             another buffer), made by SetReference, SetReferenceEx or
//             CloneFrom; never released by the buffer.
// A view cannot be given owned storage and an owning buffer cannot become a
// view until it is detached. Copies are allowed of views and empty buffers
// only (a copy of a view is a second view on the same pixels); copying an
// owning buffer would give two owners of one allocation and is refused.
// Moving transfers ownership and leaves the source empty.
//
// Misuse is reported by throwing a C-string text (const char*) naming the
// class and method. Coordinates, regions and formats are otherwise not
// checked: the caller keeps them inside the storage. Methods that take
// separate coordinates take the column (x) before the row (y).
//
// A buffer is used by one thread at a time; it starts no threads and takes
// no locks.
#include "engine/foundation/PixelFormat.h"
#include "engine/foundation/Region.h"

#include <cstdint>
#include <string>

namespace Nv::IC {

class CImageBuffer {
public:
    CImageBuffer();
    ~CImageBuffer();

    // Copy of a view or an empty buffer; throws for an owning source.
    CImageBuffer(const CImageBuffer& other);
    // Releases this buffer's own storage first; throws (changing nothing)
    // for an owning source.
    CImageBuffer& operator=(const CImageBuffer& other);
    CImageBuffer(CImageBuffer&& other) noexcept;
    CImageBuffer& operator=(CImageBuffer&& other) noexcept;

    // --- storage -----------------------------------------------------------

    // Back to empty: storage released (if owned), geometry, format,
    // alignment, stride, size and inner region zeroed. The name stays.
    void Reset();
    // Releases owned storage; afterwards not a view, no data, size 0.
    // Geometry and format stay.
    void DetachBuffer();

    // Grows the owned storage to RequiredSize(...) when it is smaller.
    // Contents are not preserved. Throws for a view.
    void SetMinimumCapacity(int32_t width, int32_t height, EPixelFormat format, int32_t alignment);
    // Replaces the owned storage by `bytes` rounded up to 256 (256-byte
    // aligned). On allocation failure the buffer is reset to empty and a text
    // is thrown. Throws for a view.
    void SetMinimumCapacity(int64_t bytes);

    // Owned padded layout: whole (innerWidth + 2 padding) x (innerHeight +
    // 2 padding), inner region {padding, padding, innerWidth, innerHeight}.
    // Grows storage when needed, never shrinks it. Returns the stride.
    int32_t SetFormatEx(int32_t innerWidth, int32_t innerHeight, int32_t padding, EPixelFormat format,
                        int32_t alignment);
    // Owned layout without padding; never grows: throws (changing nothing)
    // when the storage is too small.
    void SetFormat(int32_t width, int32_t height, EPixelFormat format, int32_t alignment);

    // View on `data` in the padded layout of SetFormatEx; mDataSize becomes
    // the layout's RequiredSize. Returns the stride. Throws for a buffer
    // that owns storage.
    int32_t SetReferenceEx(int32_t innerWidth, int32_t innerHeight, int32_t padding, EPixelFormat format,
                           int32_t alignment, unsigned char* data);
    // View with an explicit stride; keepInnerRegion false makes the inner
    // region the whole rectangle. Alignment and mDataSize stay. Throws for a
    // buffer that owns storage.
    void SetReference(int32_t width, int32_t height, EPixelFormat format, int32_t stride, unsigned char* data,
                      bool keepInnerRegion);
    // View on other's pixels with its width, height, stride and format; with
    // keepInnerRegion also its inner region, else the whole rectangle.
    // Alignment and mDataSize stay. Throws for a buffer that owns storage.
    void SetReference(const CImageBuffer* other, bool keepInnerRegion);
    void SetReference(const CImageBuffer& other, bool keepInnerRegion) { SetReference(&other, keepInnerRegion); }
    // Becomes a view on `memory` with source's geometry, stride, inner region
    // and size, and copies source's mDataSize bytes there. Alignment stays.
    // Throws for a buffer that owns storage.
    void CloneFrom(const CImageBuffer& source, unsigned char* memory);

    // Sets the size recorded for a view (for example the byte size of the
    // frame a sub-rectangle view lies in). Throws for an owning buffer,
    // whose size is its capacity.
    void SetTotalByteSize(int64_t bytes);

    // Retypes the buffer: a positive width, height or stride replaces the
    // current one. The change is made only when RequiredSize(new width, new
    // height, format, mAlignment) fits mDataSize (the stride does not enter
    // the test); otherwise nothing changes and a text is thrown, unless the
    // call would change nothing at all. Returns that required size.
    int64_t SetPixelFormat(EPixelFormat format, int32_t width, int32_t height, int32_t stride);

    // height x stride in 64 bits, rounded up to a multiple of 256.
    static int64_t RequiredSize(int32_t width, int32_t height, EPixelFormat format, int32_t alignment);
    // value rounded up to a multiple of alignment (a power of two); 0 = none.
    static int64_t alignToSize(int64_t value, int32_t alignment);
    static int32_t GetPixelByteSize(EPixelFormat format) { return PixelFormatByteSize(format); }
    static int32_t GetPixelChannels(EPixelFormat format) { return PixelFormatChannels(format); }
    int32_t GetPixelByteSize() const { return PixelFormatByteSize(mPixelFormat); }
    int32_t GetPixelChannels() const { return PixelFormatChannels(mPixelFormat); }

    // --- inner region (plain updates, no checks) ---------------------------

    void SetInnerRegion(int32_t x, int32_t y, int32_t width, int32_t height) {
        mInnerRegion = SRegion{y, x, width, height};
    }
    void SetInnerRegion(const SRegion& region) { mInnerRegion = region; }
    SRegion GetInnerRegion() const { return mInnerRegion; }
    void GetInnerRegion(SRegion& region) const { region = mInnerRegion; }
    void ResetInnerRegion() { mInnerRegion = SRegion{0, 0, mWidth, mHeight}; }
    void SetInnerDim(int32_t width, int32_t height) {
        mInnerRegion.width = width;
        mInnerRegion.height = height;
    }
    void ShiftInnerRegion(int32_t dx, int32_t dy) {
        mInnerRegion.left += dx;
        mInnerRegion.top += dy;
    }
    void ShrinkInnerRegion(int32_t d) { ShrinkInnerRegion(d, d); }
    void ShrinkInnerRegion(int32_t dx, int32_t dy) {
        mInnerRegion.left += dx;
        mInnerRegion.width -= 2 * dx;
        mInnerRegion.top += dy;
        mInnerRegion.height -= 2 * dy;
    }
    // Address of inner pixel (x, y); negative or out-of-region coordinates
    // address the padding.
    unsigned char* GetInnerTopLeft(int32_t x, int32_t y) const {
        return mData + (int64_t(mInnerRegion.top) + y) * mStride +
               (int64_t(mInnerRegion.left) + x) * GetPixelByteSize();
    }
    unsigned char* GetInnerTopLeft() const { return GetInnerTopLeft(0, 0); }
    int32_t GetInnerWidth() const { return mInnerRegion.width; }
    int32_t GetInnerHeight() const { return mInnerRegion.height; }
    int32_t GetInnerOffsetLeft() const { return mInnerRegion.left; }
    int32_t GetInnerOffsetTop() const { return mInnerRegion.top; }

    // --- plain queries -----------------------------------------------------

    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    int32_t GetStride() const { return mStride; }
    int32_t GetAlignment() const { return mAlignment; }
    EPixelFormat GetPixelFormat() const { return mPixelFormat; }
    unsigned char* GetDataPtr() const { return mData; }
    int64_t GetTotalByteSize() const { return mDataSize; }
    bool IsReference() const { return mIsReference; }
    bool IsLandscape() const { return mWidth > mHeight; }
    float GetAspectRatio() const { return float(mWidth) / (float(mHeight) + 1e-5f); }
    const std::string& GetName() const { return mName; }

    // --- pixels ------------------------------------------------------------

    // Every byte of the storage (mDataSize bytes from mData).
    void Fill(unsigned char value);
    // Every byte of every inner row.
    void FillInner(unsigned char value);
    // Copies `region` (relative to source's inner region) of source to this
    // buffer's inner top-left, row by row with source's bytes per pixel.
    // Unchecked: both rectangles must lie in storage, formats must match.
    void CopyRect(const CImageBuffer* source, const SRegion& region);
    void CopyRect(const CImageBuffer& source, const SRegion& region) { CopyRect(&source, region); }
    // Source's whole inner region to this buffer's inner top-left.
    void CopyRect(const CImageBuffer* source);
    void CopyRect(const CImageBuffer& source) { CopyRect(&source); }

    // Prints the geometry to standard output.
    void Debug() const;
    // Kept for callers that trace image statistics; does nothing.
    void DebugMean(const char* label) const;

private:
    bool OwnsStorage() const { return !mIsReference && mData != nullptr; }
    void SetPaddedLayout(int32_t innerWidth, int32_t innerHeight, int32_t padding, EPixelFormat format,
                         int32_t alignment);
    void CopyMembersFrom(const CImageBuffer& other);

    bool mIsReference = false;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    SRegion mInnerRegion;
    EPixelFormat mPixelFormat = ePixelFormat_None;
    int32_t mAlignment = 0;
    int32_t mStride = 0;
    unsigned char* mData = nullptr;
    int64_t mDataSize = 0;
    std::string mName;
};

}  // namespace Nv::IC
