/*
 * Lays a sensor frame into a padded bitmap descriptor. init rejects unsupported formats before
 * touching any field, then shifts the frame right or down so the active area keeps the requested
 * margins, widens the bitmap for the far margins, and rounds rows up to 32 bytes. The constructor
 * is init with zero margins. The region setters overwrite their rectangles as given, and SetToZero
 * clears bytes-per-row times pixels-high bytes at the data pointer.
 */
#include "engine/foundation/BitmapImageRep.h"

#include <cstring>

namespace Nv::IC {

namespace {
// Adds 31 and clears the low five bits: 100 becomes 128, while 96 stays 96.
constexpr uint32_t RoundUp32(uint32_t v) { return (v + 31u) & ~31u; }
}  // namespace

NvBitmapImageRep::NvBitmapImageRep(unsigned char* data, uint32_t frameWidth, uint32_t frameHeight,
                                   uint32_t activeOffsetTop, uint32_t activeOffsetLeft, uint32_t activeWidth,
                                   uint32_t activeHeight, uint32_t maxCropOffsetTop, uint32_t maxCropOffsetLeft,
                                   uint32_t maxCropWidth, uint32_t maxCropHeight, uint32_t bitsPerSample,
                                   uint32_t samplesPerPixel, bool hasAlpha, bool isPlanar, uint32_t bytesPerRow,
                                   uint32_t bitsPerPixel) {
    init(data, frameWidth, frameHeight, activeOffsetTop, activeOffsetLeft, activeWidth, activeHeight,
         maxCropOffsetTop, maxCropOffsetLeft, maxCropWidth, maxCropHeight, bitsPerSample, samplesPerPixel, hasAlpha,
         isPlanar, bytesPerRow, bitsPerPixel, 0, 0);
}

void NvBitmapImageRep::init(unsigned char* data, uint32_t frameWidth, uint32_t frameHeight,
                            uint32_t activeOffsetTop, uint32_t activeOffsetLeft, uint32_t activeWidth,
                            uint32_t activeHeight, uint32_t maxCropOffsetTop, uint32_t maxCropOffsetLeft,
                            uint32_t maxCropWidth, uint32_t maxCropHeight, uint32_t bitsPerSample,
                            uint32_t samplesPerPixel, bool hasAlpha, bool isPlanar, uint32_t bytesPerRow,
                            uint32_t bitsPerPixel, int32_t minHorizontalMargin, int32_t minVerticalMargin) {
    // A description we cannot lay out is ignored as a whole, so the record
    // never holds a half-updated geometry.
    if (samplesPerPixel < 1 || samplesPerPixel > 5) return;
    if (bitsPerSample != 8 && bitsPerSample != 16) return;
    if (activeWidth > frameWidth || activeHeight > frameHeight) return;

    mHasAlpha = hasAlpha;
    mBitmapData = data;
    mSamplesPerPixel = samplesPerPixel;
    mIsPlanar = isPlanar;
    mBitsPerSample = bitsPerSample;
    // A derived size counts one sample per pixel when planar and all samples when interleaved:
    // 16-bit RGB gives 16 planar or 48 interleaved.
    if (bitsPerPixel != 0)
        mBitsPerPixel = bitsPerPixel;
    else
        mBitsPerPixel = isPlanar ? bitsPerSample : bitsPerSample * samplesPerPixel;

    // Shift the frame right / down inside the bitmap when the active area
    // starts closer to the frame edge than the margin asks for.
    const int64_t mh = minHorizontalMargin, mv = minVerticalMargin;
    mFrameOffsetLeft = 0;
    mFrameOffsetTop = 0;
    int64_t workWidth = frameWidth, activeColumn = activeOffsetLeft;
    // Example: margin 8 and active offset 3 shift the frame 5 columns right, widen the work area
    // by 5 and put the active area at column 8.
    if (int64_t(int32_t(activeOffsetLeft)) < mh) {
        mFrameOffsetLeft = uint32_t(mh - int32_t(activeOffsetLeft));
        workWidth = int64_t(frameWidth) + mFrameOffsetLeft;
        activeColumn = mh;
    }
    int64_t workHeight = frameHeight, activeRow = activeOffsetTop;
    if (int64_t(int32_t(activeOffsetTop)) < mv) {
        mFrameOffsetTop = uint32_t(mv - int32_t(activeOffsetTop));
        workHeight = int64_t(frameHeight) + mFrameOffsetTop;
        activeRow = mv;
    }
    // Widen on the right / bottom for the far margins.
    if (workWidth - activeWidth - activeColumn < mh) workWidth = activeColumn + activeWidth + mh;
    if (workHeight - activeHeight - activeRow < mv) workHeight = activeRow + activeHeight + mv;

    // Rows are a whole number of pixels and a multiple of 32 bytes where the
    // pixel size allows it.
    const uint32_t bytesPerPixel = mBitsPerPixel / 8;
    // The width grows to the most whole pixels that fit in the rounded row. With 2-byte pixels,
    // width 106 gives 212 bytes, which round to 224, so the width becomes 112. With 6-byte pixels,
    // 636 rounds to 640, but 640 / 6 truncates to 106, so the width stays and the row stays at 636
    // bytes.
    uint32_t rowBytes = bytesPerPixel * uint32_t(workWidth);
    if (rowBytes % 32 != 0) {
        mPixelsWide = RoundUp32(rowBytes) / bytesPerPixel;
        rowBytes = bytesPerPixel * mPixelsWide;
    } else {
        mPixelsWide = uint32_t(workWidth);
    }
    mPixelsHigh = uint32_t(workHeight);

    mFrameWidth = frameWidth;
    mFrameHeight = frameHeight;
    mActiveOffsetTop = activeOffsetTop;
    mActiveOffsetLeft = activeOffsetLeft;
    mActiveWidth = activeWidth;
    mActiveHeight = activeHeight;
    mMaxCropOffsetTop = maxCropOffsetTop;
    mMaxCropOffsetLeft = maxCropOffsetLeft;
    mMaxCropWidth = maxCropWidth;
    mMaxCropHeight = maxCropHeight;

    // A caller's stride is taken as given; a computed stride is rounded again, so the 636-byte row
    // above becomes 640.
    mBytesPerRow = bytesPerRow != 0 ? bytesPerRow : RoundUp32(rowBytes);
}

void NvBitmapImageRep::SetActiveRegion(uint32_t top, uint32_t left, uint32_t width, uint32_t height) {
    mActiveOffsetTop = top;
    mActiveOffsetLeft = left;
    mActiveWidth = width;
    mActiveHeight = height;
}

void NvBitmapImageRep::SetMaxCropRegion(uint32_t top, uint32_t left, uint32_t width, uint32_t height) {
    mMaxCropOffsetTop = top;
    mMaxCropOffsetLeft = left;
    mMaxCropWidth = width;
    mMaxCropHeight = height;
}

void NvBitmapImageRep::SetToZero() {
    // The size is computed in 32 bits as bytes per row times pixels high, and no zeroing happens
    // without data.
    if (mBitmapData != nullptr) std::memset(mBitmapData, 0, GetBitmapByteSize());
}

}  // namespace Nv::IC
