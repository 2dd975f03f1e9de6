#pragma once
// NvBitmapImageRep: a plain descriptor of raw sensor pixels owned elsewhere
// (the decoded 16-bit frame in the processing arena): the bitmap's size and
// row size, where the sensor frame lies in it, and the frame's active and
// maximum-crop rectangles (both relative to the frame). It never frees the
// pixels.
//
// init() lays the frame into a bitmap that leaves at least the requested
// margins around the active area and whose rows are a multiple of 32 bytes;
// a description it rejects (samples per pixel outside 1..5, bits per sample
// other than 8 or 16, an active area larger than the frame) leaves the
// record unchanged.
//
// Unlike CImageBuffer, the region setters here take the row first.
#include <cstdint>

namespace Nv::IC {

class NvBitmapImageRep {
public:
    NvBitmapImageRep() = default;
    NvBitmapImageRep(unsigned char* data, uint32_t frameWidth, uint32_t frameHeight, uint32_t activeOffsetTop,
                     uint32_t activeOffsetLeft, uint32_t activeWidth, uint32_t activeHeight,
                     uint32_t maxCropOffsetTop, uint32_t maxCropOffsetLeft, uint32_t maxCropWidth,
                     uint32_t maxCropHeight, uint32_t bitsPerSample, uint32_t samplesPerPixel, bool hasAlpha,
                     bool isPlanar, uint32_t bytesPerRow, uint32_t bitsPerPixel);
    virtual ~NvBitmapImageRep() = default;
    NvBitmapImageRep(const NvBitmapImageRep&) = default;
    NvBitmapImageRep& operator=(const NvBitmapImageRep&) = default;

    // bytesPerRow 0: computed (32-byte multiple); bitsPerPixel 0: derived
    // from the samples. Margins are the minimum free columns / rows kept on
    // each side of the active area.
    void init(unsigned char* data, uint32_t frameWidth, uint32_t frameHeight, uint32_t activeOffsetTop,
              uint32_t activeOffsetLeft, uint32_t activeWidth, uint32_t activeHeight, uint32_t maxCropOffsetTop,
              uint32_t maxCropOffsetLeft, uint32_t maxCropWidth, uint32_t maxCropHeight, uint32_t bitsPerSample,
              uint32_t samplesPerPixel, bool hasAlpha, bool isPlanar, uint32_t bytesPerRow, uint32_t bitsPerPixel,
              int32_t minHorizontalMargin, int32_t minVerticalMargin);

    void SetActiveRegion(uint32_t top, uint32_t left, uint32_t width, uint32_t height);
    void SetMaxCropRegion(uint32_t top, uint32_t left, uint32_t width, uint32_t height);

    unsigned char* GetBitmapData() const { return mBitmapData; }
    uint32_t GetPixelsWide() const { return mPixelsWide; }
    uint32_t GetPixelsHigh() const { return mPixelsHigh; }
    uint32_t GetFrameOffsetTop() const { return mFrameOffsetTop; }
    uint32_t GetFrameOffsetLeft() const { return mFrameOffsetLeft; }
    uint32_t GetFrameWidth() const { return mFrameWidth; }
    uint32_t GetFrameHeight() const { return mFrameHeight; }
    uint32_t GetActiveOffsetTop() const { return mActiveOffsetTop; }
    uint32_t GetActiveOffsetLeft() const { return mActiveOffsetLeft; }
    uint32_t GetActiveWidth() const { return mActiveWidth; }
    uint32_t GetActiveHeight() const { return mActiveHeight; }
    uint32_t GetMaxCropOffsetTop() const { return mMaxCropOffsetTop; }
    uint32_t GetMaxCropOffsetLeft() const { return mMaxCropOffsetLeft; }
    uint32_t GetMaxCropWidth() const { return mMaxCropWidth; }
    uint32_t GetMaxCropHeight() const { return mMaxCropHeight; }
    uint32_t GetSamplesPerPixel() const { return mSamplesPerPixel; }
    uint32_t GetBytesPerRow() const { return mBytesPerRow; }
    uint32_t GetBitsPerPixel() const { return mBitsPerPixel; }
    bool GetIsPlanar() const { return mIsPlanar; }
    bool GetHasAlphaChannel() const { return mHasAlpha; }

    // Bytes per row x pixels high (32-bit).
    uint32_t GetBytesPerPlane() const { return mBytesPerRow * mPixelsHigh; }
    uint32_t GetBitmapByteSize() const { return GetBytesPerPlane(); }
    uint32_t GetBitmapDataSize() const { return GetBytesPerPlane(); }
    // Zeroes GetBitmapByteSize() bytes from the bitmap data.
    void SetToZero();

private:
    unsigned char* mBitmapData = nullptr;
    uint32_t mPixelsWide = 0;
    uint32_t mPixelsHigh = 0;
    uint32_t mFrameOffsetTop = 0;
    uint32_t mFrameOffsetLeft = 0;
    uint32_t mFrameWidth = 0;
    uint32_t mFrameHeight = 0;
    uint32_t mActiveOffsetTop = 0;
    uint32_t mActiveOffsetLeft = 0;
    uint32_t mActiveWidth = 0;
    uint32_t mActiveHeight = 0;
    uint32_t mMaxCropOffsetTop = 0;
    uint32_t mMaxCropOffsetLeft = 0;
    uint32_t mMaxCropWidth = 0;
    uint32_t mMaxCropHeight = 0;
    uint32_t mBitsPerSample = 0;
    uint32_t mSamplesPerPixel = 0;
    uint32_t mBytesPerRow = 0;
    uint32_t mBitsPerPixel = 0;
    bool mIsPlanar = false;
    bool mHasAlpha = false;
};

}  // namespace Nv::IC
