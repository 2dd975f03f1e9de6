#pragma once
// Internal helpers of the image primitives (not part of their interface).
//
// A primitive sees an engine image as a plane of samples: the first sample of
// the inner region, the row stride in samples (the byte stride divided by the
// sample size, rounded down) and the inner size. A "flat row" treats the
// samples of one inner row as width x samples-per-pixel consecutive values,
// so one loop serves one- and three-channel images. Samples per pixel are
// taken as bytes per pixel / sample size: the same as the format's channel
// count whenever the sample type is the format's own, and never more samples
// than a row holds (a Bayer row, format 1, has one 16-bit sample per pixel
// although its format counts the four pattern positions as channels).
//
// The saturating conversions here are the only way the primitives turn a
// float into an integer sample: NaN and out-of-range values never reach a
// C++ cast, whose result would be undefined.
#include "engine/foundation/ImageBuffer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#define ICPP_ALWAYS_INLINE inline __attribute__((always_inline))
// Wider vector copies of the hot loops; selected at run time (CpuHasAvx2).
// Never "fma": products and sums stay separately rounded on every path.
#define ICPP_TARGET_AVX2 __attribute__((target("avx2")))

namespace Nv::IC::ICPP::detail {

template <class T>
struct Plane {
    T* data = nullptr;       // first sample of the inner region
    ptrdiff_t stride = 0;    // row step in samples
    int32_t width = 0;       // inner width in pixels
    int32_t height = 0;      // inner height in rows
    int32_t spp = 1;         // samples per pixel
    T* Row(ptrdiff_t y) const { return data + y * stride; }
    int64_t FlatWidth() const { return int64_t(width) * spp; }
};

template <class T>
inline int32_t SamplesPerPixel(const CImageBuffer* img) {
    return img->GetPixelByteSize() / int32_t(sizeof(T));
}

// The inner region of `img` seen as samples of type T.
template <class T>
inline Plane<T> InnerPlane(const CImageBuffer* img) {
    Plane<T> p;
    p.data = reinterpret_cast<T*>(img->GetInnerTopLeft());
    p.stride = img->GetStride() / ptrdiff_t(sizeof(T));
    p.width = img->GetInnerWidth();
    p.height = img->GetInnerHeight();
    p.spp = SamplesPerPixel<T>(img);
    return p;
}

// The whole rectangle of `img` (padding included) from its data pointer.
template <class T>
inline Plane<T> WholePlane(const CImageBuffer* img) {
    Plane<T> p;
    p.data = reinterpret_cast<T*>(img->GetDataPtr());
    p.stride = img->GetStride() / ptrdiff_t(sizeof(T));
    p.width = img->GetWidth();
    p.height = img->GetHeight();
    p.spp = SamplesPerPixel<T>(img);
    return p;
}

// float -> unsigned 16-bit: below 0 (and NaN) gives 0, above 65535 gives
// 65535, otherwise truncation toward zero.
// Written as two selects so that loops over it vectorise.
ICPP_ALWAYS_INLINE uint16_t SaturateToU16(float v) {
    float c = v > 65535.0f ? 65535.0f : v;
    c = c > 0.0f ? c : 0.0f;  // NaN fails both tests and lands here
    return uint16_t(int32_t(c));
}

ICPP_ALWAYS_INLINE uint16_t SaturateToU16(double v) {
    if (!(v > 0.0)) return 0;
    if (v > 65535.0) return 65535;
    return uint16_t(int32_t(v));
}

// float -> unsigned 32-bit: below 0 (and NaN) gives 0, 2^32 or more gives
// 4294967295, otherwise truncation toward zero.
ICPP_ALWAYS_INLINE uint32_t SaturateToU32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return 4294967295u;
    return uint32_t(v);
}

// A double position or step as 16.16 fixed point: value x 65536 truncated
// toward zero, taken modulo 2^32. Positions advance by unsigned 32-bit
// addition, so source coordinates up to 65535 stay defined on images wider
// than 32768 pixels. Values outside -2^31 .. 2^32 (and NaN) give 0 instead of
// an undefined conversion.
inline uint32_t ToFixed16(double value) {
    const double v = value * 65536.0;
    if (!(v > -2147483649.0 && v < 4294967296.0)) return 0;
    return uint32_t(int64_t(v));
}

// True when the AVX2 copies of the hot loops run: the processor has AVX2
// and the tests have not switched them off.
bool CpuHasAvx2();
// Lets the tests run the baseline (SSE2) copies on an AVX2 machine, so both
// copies are checked against the scalar reference. Not for production use.
void UseAvx2ForTesting(bool enabled);

}  // namespace Nv::IC::ICPP::detail
