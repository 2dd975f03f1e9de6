#pragma once
// Test images for the image primitives: a view on memory that is exactly as
// large as the whole rectangle (no row alignment, no slack), so a read or
// write one sample outside it fails under AddressSanitizer. Margins are given
// per side; a left margin of k shifts every row start by k pixels, which is
// how the tests vary the alignment of rows.
#include "engine/foundation/ImageBuffer.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

namespace icpptest {

using Nv::IC::CImageBuffer;
using Nv::IC::EPixelFormat;

struct Margins {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    static Margins All(int32_t m) { return {m, m, m, m}; }
};

class TestImage {
public:
    TestImage(int32_t width, int32_t height, EPixelFormat format, Margins m = {}) : mMargins(m) {
        const int32_t bpp = CImageBuffer::GetPixelByteSize(format);
        mWholeW = width + m.left + m.right;
        mWholeH = height + m.top + m.bottom;
        mStride = mWholeW * bpp;
        mBytes = size_t(mStride) * size_t(mWholeH);
        mMem.reset(new uint8_t[mBytes > 0 ? mBytes : 1]);
        std::memset(mMem.get(), 0, mBytes);
        mBuf.SetReference(mWholeW, mWholeH, format, mStride, mMem.get(), false);
        mBuf.SetInnerRegion(m.left, m.top, width, height);
    }

    CImageBuffer* operator->() { return &mBuf; }
    CImageBuffer* get() { return &mBuf; }
    const CImageBuffer* cget() const { return &mBuf; }

    // Sample c of inner pixel (x, y); negative or out-of-region coordinates
    // address the margins.
    template <class T>
    T& At(int32_t x, int32_t y, int32_t c = 0) {
        return reinterpret_cast<T*>(mBuf.GetInnerTopLeft(x, y))[c];
    }
    template <class T>
    T& Whole(int32_t x, int32_t y, int32_t c = 0) {
        const int32_t spp = mBuf.GetPixelByteSize() / int32_t(sizeof(T));
        return reinterpret_cast<T*>(mMem.get() + size_t(y) * mStride)[x * spp + c];
    }

    int32_t WholeWidth() const { return mWholeW; }
    int32_t WholeHeight() const { return mWholeH; }
    size_t Bytes() const { return mBytes; }
    uint8_t* Raw() { return mMem.get(); }
    const Margins& margins() const { return mMargins; }

    // Every sample of the whole rectangle (margins included) from gen().
    template <class T, class Gen>
    void FillWhole(Gen gen) {
        T* p = reinterpret_cast<T*>(mMem.get());
        for (size_t i = 0; i < mBytes / sizeof(T); ++i) p[i] = gen();
    }

private:
    Margins mMargins;
    int32_t mWholeW = 0, mWholeH = 0, mStride = 0;
    size_t mBytes = 0;
    std::unique_ptr<uint8_t[]> mMem;
    CImageBuffer mBuf;
};

}  // namespace icpptest
