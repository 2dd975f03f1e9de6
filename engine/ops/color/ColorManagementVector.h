#pragma once
// Four-wide evaluation of the colour-management stages.
//
// A stage writes its per-pixel (or per-value) arithmetic once, as a generic
// function of the value type. ForEachPixel runs it on groups of four pixels,
// one four-float vector per channel, and on the pixels left over one at a
// time with plain floats; ForEachValue does the same for stages that treat
// every component alike. Both forms perform the same IEEE operations in the
// same order (the build never contracts or reassociates), and branches are
// written as selects (`condition ? a : b`), which the vector form evaluates
// on both sides and the float form on one. So a pixel's result is the same
// bit for bit whichever form computed it, and does not depend on the line
// width or on the pixel's place in the line. The one latitude: where two NaN
// meet in a sum or product, the processor passes on the first operand's,
// and the forms may order the operands differently; a NaN comes out either
// way, only its sign bit may differ, which no later reader looks at.
//
// Min and Max keep the choice of std::min and std::max: when the comparison
// is unordered (a NaN), the first argument is returned.
//
// F8 is the eight-wide form for the AVX2 copy of the fused loop. Its
// operations are written with the compiler's generic vector extensions only,
// so the functions here compile for any processor and become AVX2 code where
// they are inlined into a function built for it.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <immintrin.h>
#endif

// Eight-wide values are only passed inside inlined code, never across a
// call, so the calling convention the compiler warns about does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Nv::IC::ColorManagementVector {

typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef int32_t I8 __attribute__((vector_size(32)));

#define CM_VECTOR_INLINE inline __attribute__((always_inline))

template <class A, class B>
CM_VECTOR_INLINE auto Max(const A& a, const B& b) {
    return a < b ? b : a;
}
template <class A, class B>
CM_VECTOR_INLINE auto Min(const A& a, const B& b) {
    return b < a ? b : a;
}

CM_VECTOR_INLINE float Sqrt(float x) { return std::sqrt(x); }
CM_VECTOR_INLINE F4 Sqrt(const F4& x) {
#if defined(__SSE__)
    return F4(_mm_sqrt_ps(__m128(x)));
#else
    return F4{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

// Square roots of the two halves: the same correctly rounded results as
// the four-wide form.
CM_VECTOR_INLINE F8 Sqrt(const F8& x) {
    const F4 low = Sqrt(F4(__builtin_shufflevector(x, x, 0, 1, 2, 3)));
    const F4 high = Sqrt(F4(__builtin_shufflevector(x, x, 4, 5, 6, 7)));
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

CM_VECTOR_INLINE F4 LoadValues(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
CM_VECTOR_INLINE void StoreValues(float* p, const F4& v) { std::memcpy(p, &v, sizeof v); }

// Four interleaved pixels (r0 g0 b0 r1 ... b3) to one vector per channel
// and back.
CM_VECTOR_INLINE void LoadPixels(const float* p, F4& r, F4& g, F4& b) {
    const F4 a = LoadValues(p), c = LoadValues(p + 4), d = LoadValues(p + 8);
    r = __builtin_shufflevector(__builtin_shufflevector(a, c, 0, 3, 6, 6), d, 0, 1, 2, 5);
    g = __builtin_shufflevector(__builtin_shufflevector(a, c, 1, 4, 7, 7), d, 0, 1, 2, 6);
    b = __builtin_shufflevector(__builtin_shufflevector(a, c, 2, 5, 5, 5), d, 0, 1, 4, 7);
}
CM_VECTOR_INLINE void StorePixels(float* p, const F4& r, const F4& g, const F4& b) {
    const F4 rgLow = __builtin_shufflevector(r, g, 0, 4, 1, 5);   // r0 g0 r1 g1
    const F4 rgHigh = __builtin_shufflevector(r, g, 2, 6, 3, 7);  // r2 g2 r3 g3
    const F4 gbb = __builtin_shufflevector(rgLow, b, 3, 5, 6, 6);  // g1 b1 b2 b2
    StoreValues(p, __builtin_shufflevector(rgLow, b, 0, 1, 4, 2));      // r0 g0 b0 r1
    StoreValues(p + 4, __builtin_shufflevector(gbb, rgHigh, 0, 1, 4, 5));  // g1 b1 r2 g2
    StoreValues(p + 8, __builtin_shufflevector(rgHigh, b, 6, 2, 3, 7));    // b2 r3 g3 b3
}

// Eight interleaved pixels to one eight-wide vector per channel and back.
CM_VECTOR_INLINE void LoadPixels(const float* p, F8& r, F8& g, F8& b) {
    F4 r0, g0, b0, r1, g1, b1;
    LoadPixels(p, r0, g0, b0);
    LoadPixels(p + 12, r1, g1, b1);
    r = __builtin_shufflevector(r0, r1, 0, 1, 2, 3, 4, 5, 6, 7);
    g = __builtin_shufflevector(g0, g1, 0, 1, 2, 3, 4, 5, 6, 7);
    b = __builtin_shufflevector(b0, b1, 0, 1, 2, 3, 4, 5, 6, 7);
}
CM_VECTOR_INLINE void StorePixels(float* p, const F8& r, const F8& g, const F8& b) {
    StorePixels(p, __builtin_shufflevector(r, r, 0, 1, 2, 3), __builtin_shufflevector(g, g, 0, 1, 2, 3),
                __builtin_shufflevector(b, b, 0, 1, 2, 3));
    StorePixels(p + 12, __builtin_shufflevector(r, r, 4, 5, 6, 7), __builtin_shufflevector(g, g, 4, 5, 6, 7),
                __builtin_shufflevector(b, b, 4, 5, 6, 7));
}

// kernel(r, g, b) with r, g, b either F4& or float&, changed in place.
template <class Kernel>
inline void ForEachPixel(int width, float* line, const Kernel& kernel) {
    int i = 0;
    for (; i + 4 <= width; i += 4) {
        float* p = line + 3 * i;
        F4 r, g, b;
        LoadPixels(p, r, g, b);
        kernel(r, g, b);
        StorePixels(p, r, g, b);
    }
    for (; i < width; ++i) {
        float* p = line + 3 * i;
        kernel(p[0], p[1], p[2]);
    }
}

// value = kernel(value) for `count` consecutive floats.
template <class Kernel>
inline void ForEachValue(int64_t count, float* values, const Kernel& kernel) {
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) StoreValues(values + i, kernel(LoadValues(values + i)));
    for (; i < count; ++i) values[i] = kernel(values[i]);
}

}  // namespace Nv::IC::ColorManagementVector

#undef CM_VECTOR_INLINE

#pragma GCC diagnostic pop
