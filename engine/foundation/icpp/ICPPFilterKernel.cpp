// Kernel filters (see ICPPFilterKernel.h for the contract).
#include "engine/foundation/icpp/ICPPFilterKernel.h"

#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/foundation/icpp/ICPPFilterPasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#pragma GCC optimize("O3")
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Nv::IC::ICPP {
namespace detail {
namespace {

// Eight output samples side by side. Each lane runs the scalar operations
// in the scalar order with the same rounding, so the vector and scalar
// loops give the same bits (there is no contraction into fused
// multiply-adds).
typedef float VF __attribute__((vector_size(32)));
// Eight floats or int32 lanes fill 32 bytes and eight 16-bit samples fill 16, so one load of
// 16-bit input converts to exactly one float vector.
typedef int32_t VI __attribute__((vector_size(32)));
typedef uint16_t VU16 __attribute__((vector_size(16)));
typedef int16_t VS16 __attribute__((vector_size(16)));
constexpr int kLanes = 8;

// Saturation bounds per sample type, shared by the scalar and vector stores so both paths clamp
// alike.
template <class T>
struct Range;
template <>
struct Range<uint16_t> {
    static constexpr float lo = 0.0f, hi = 65535.0f;
};
template <>
struct Range<int16_t> {
    static constexpr float lo = -32768.0f, hi = 32767.0f;
};
template <>
struct Range<float> {
    static constexpr float lo = 1.17549435e-38f, hi = 3.40282347e38f;
};

template <class T>
ICPP_ALWAYS_INLINE T SaturateScalar(float v) {
    v = v > Range<T>::lo ? v : Range<T>::lo;  // NaN takes the lower bound
    v = v < Range<T>::hi ? v : Range<T>::hi;
    // For integer types the clamp comes first so the int32 conversion stays in range, and the
    // conversion truncates toward zero: 3.7 stores 3 and -2.5 stores -2 for int16_t.
    if constexpr (std::is_same_v<T, float>) return v;
    else return T(int32_t(v));
}

// Widens 8 samples to floats; 16-bit input goes through int32, which holds every 16-bit value
// exactly, so each lane equals float(in[i]) in the scalar loop.
template <class T>
ICPP_ALWAYS_INLINE VF LoadV(const T* p) {
    if constexpr (std::is_same_v<T, float>) {
        VF v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        VU16 u;
        std::memcpy(&u, p, sizeof u);
        return __builtin_convertvector(__builtin_convertvector(u, VI), VF);
    } else {
        VS16 u;
        std::memcpy(&u, p, sizeof u);
        return __builtin_convertvector(__builtin_convertvector(u, VI), VF);
    }
}

// Clamps lanes with the same compare-and-select as SaturateScalar, so a NaN lane also takes the
// lower bound; integer types are then narrowed by truncation through int32.
template <class T>
ICPP_ALWAYS_INLINE void StoreV(T* p, VF v) {
    const VF lo = VF{} + Range<T>::lo, hi = VF{} + Range<T>::hi;
    v = v > lo ? v : lo;
    v = v < hi ? v : hi;
    if constexpr (std::is_same_v<T, float>) {
        std::memcpy(p, &v, sizeof v);
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        const VU16 u = __builtin_convertvector(__builtin_convertvector(v, VI), VU16);
        std::memcpy(p, &u, sizeof u);
    } else {
        const VS16 u = __builtin_convertvector(__builtin_convertvector(v, VI), VS16);
        std::memcpy(p, &u, sizeof u);
    }
}

// out[i] = saturate(sum over m of k[m] x in[i + m x tapStep]) for i < count.
// N > 0 fixes the tap count at compile time (the 3-, 5- and 7-tap paths).
template <class T, int N>
ICPP_ALWAYS_INLINE void FilterLine(const T* in, T* out, int64_t count, ptrdiff_t tapStep, const float* k,
                                   int32_t n) {
    // With N fixed the inner tap loop has a constant bound; with N = 0 it uses the run-time n.
    const int32_t taps = N > 0 ? N : n;
    int64_t i = 0;
    // Vector body over full groups of 8 samples; each lane adds k[0] first and then the taps in
    // order, as the scalar tail does, so where the split falls changes no result.
    for (; i + kLanes <= count; i += kLanes) {
        VF acc = k[0] * LoadV(in + i);
        for (int32_t m = 1; m < taps; ++m) acc = acc + k[m] * LoadV(in + i + m * tapStep);
        StoreV(out + i, acc);
    }
    // Tail of fewer than 8 samples, and the whole line when count < 8.
    for (; i < count; ++i) {
        float acc = k[0] * float(in[i]);
        for (int32_t m = 1; m < taps; ++m) acc = acc + k[m] * float(in[i + m * tapStep]);
        out[i] = SaturateScalar<T>(acc);
    }
}

// count is in samples, not pixels: each interleaved channel is filtered on its own because tapStep
// moves one whole pixel (C samples) along a row or one stride down a column. start moves the input
// back by -first taps, so first -2 with 5 taps reads from two pixels or rows before the output
// position through two after.
template <class T, int C, int N, bool Rows>
ICPP_ALWAYS_INLINE void PassBody(const Plane<const T>& s, const Plane<T>& d, const float* k, int32_t n,
                                 int32_t first) {
    const int64_t count = int64_t(s.width) * C;
    const ptrdiff_t tapStep = Rows ? C : s.stride;
    const ptrdiff_t start = Rows ? ptrdiff_t(first) * C : ptrdiff_t(first) * s.stride;
    for (int32_t y = 0; y < s.height; ++y) FilterLine<T, N>(s.Row(y) + start, d.Row(y), count, tapStep, k, n);
}

// The same body compiled under ICPP_TARGET_AVX2 for 256-bit vectors; PassBase is the copy for
// other processors.
template <class T, int C, int N, bool Rows>
ICPP_TARGET_AVX2 void PassAvx2(const Plane<const T>& s, const Plane<T>& d, const float* k, int32_t n,
                               int32_t first) {
    PassBody<T, C, N, Rows>(s, d, k, n, first);
}

template <class T, int C, int N, bool Rows>
void PassBase(const Plane<const T>& s, const Plane<T>& d, const float* k, int32_t n, int32_t first) {
    PassBody<T, C, N, Rows>(s, d, k, n, first);
}

template <class T, int C, int N, bool Rows>
void PassDispatch(const Plane<const T>& s, const Plane<T>& d, const float* k, int32_t n, int32_t first) {
    // CpuHasAvx2 picks the copy on every call; both run the same body.
    if (CpuHasAvx2()) PassAvx2<T, C, N, Rows>(s, d, k, n, first);
    else PassBase<T, C, N, Rows>(s, d, k, n, first);
}

template <class T, int C, bool Rows>
void Pass(const Plane<const T>& s, const Plane<T>& d, const float* k, int32_t n, int32_t first) {
    // Empty planes or a non-positive tap count return without writing dst.
    if (s.width <= 0 || s.height <= 0 || n <= 0) return;
    // 3, 5 and 7 taps get fixed-count copies; any other count runs the general loop with N = 0.
    switch (n) {
        case 3: PassDispatch<T, C, 3, Rows>(s, d, k, n, first); break;
        case 5: PassDispatch<T, C, 5, Rows>(s, d, k, n, first); break;
        case 7: PassDispatch<T, C, 7, Rows>(s, d, k, n, first); break;
        default: PassDispatch<T, C, 0, Rows>(s, d, k, n, first); break;
    }
}

}  // namespace

// Filters along each row: output x reads samples x + first .. x + first + n - 1 of that row, so
// the source needs -first columns of padding on the left and n - 1 + first on the right.
template <class T, int C>
void FloatRowPass(const Plane<const T>& src, const Plane<T>& dst, const float* kernel, int32_t n, int32_t first) {
    Pass<T, C, true>(src, dst, kernel, n, first);
}

// The same along columns, with first counted in rows.
template <class T, int C>
void FloatColPass(const Plane<const T>& src, const Plane<T>& dst, const float* kernel, int32_t n, int32_t first) {
    Pass<T, C, false>(src, dst, kernel, n, first);
}

// Each instantiation is one element type and channel count called by the public filters below and
// by the Gaussian blur.
template void FloatRowPass<int16_t, 1>(const Plane<const int16_t>&, const Plane<int16_t>&, const float*, int32_t, int32_t);
template void FloatRowPass<uint16_t, 1>(const Plane<const uint16_t>&, const Plane<uint16_t>&, const float*, int32_t, int32_t);
template void FloatRowPass<float, 1>(const Plane<const float>&, const Plane<float>&, const float*, int32_t, int32_t);
template void FloatRowPass<uint16_t, 3>(const Plane<const uint16_t>&, const Plane<uint16_t>&, const float*, int32_t, int32_t);
template void FloatRowPass<float, 3>(const Plane<const float>&, const Plane<float>&, const float*, int32_t, int32_t);
template void FloatColPass<int16_t, 1>(const Plane<const int16_t>&, const Plane<int16_t>&, const float*, int32_t, int32_t);
template void FloatColPass<uint16_t, 1>(const Plane<const uint16_t>&, const Plane<uint16_t>&, const float*, int32_t, int32_t);
template void FloatColPass<float, 1>(const Plane<const float>&, const Plane<float>&, const float*, int32_t, int32_t);
template void FloatColPass<uint16_t, 3>(const Plane<const uint16_t>&, const Plane<uint16_t>&, const float*, int32_t, int32_t);
template void FloatColPass<float, 3>(const Plane<const float>&, const Plane<float>&, const float*, int32_t, int32_t);

}  // namespace detail

namespace {

using detail::InnerPlane;

// Invalid arguments copy the source's inner region unchanged instead of filtering.
void Fallback(const CImageBuffer* src, CImageBuffer* dst) { dst->CopyRect(src); }

// Fixed-point scale for integer divisors: 65536 for uint16_t, 32768 for any other type.
template <class T>
constexpr int64_t kIntScale = std::is_same_v<T, uint16_t> ? 65536 : 32768;

// Clamps a wide sum to T's range; the int64 cast happens only once the value is known to lie
// inside it.
template <class T>
inline T ClampInt(__int128 v) {
    constexpr int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    return T(v < lo ? lo : (v > hi ? hi : int64_t(v)));
}

// (S x f) / F, truncated toward zero; the product in 128 bits so that no
// kernel can overflow it.
template <class T>
inline T ScaleGeneral(__int128 sum, int64_t f) {
    // With f = kIntScale / divisor truncated, dividing by the divisor becomes a product and a
    // division by the scale: uint16_t, divisor 3 and sum 300 give f 21845 and 300 x 21845 / 65536
    // = 99, where 300 / 3 would be 100.
    return ClampInt<T>(sum * f / kIntScale<T>);
}

// One-dimensional integer kernel along rows (tapStep 1) or columns (tapStep
// = stride), n taps starting `first` samples before the pixel.
template <class T>
void IntegerPass(const CImageBuffer* src, CImageBuffer* dst, const int32_t* kernel, int32_t n, int32_t divisor,
                 bool rows) {
    const auto s = InnerPlane<const T>(src);
    const auto d = InnerPlane<T>(dst);
    const ptrdiff_t tapStep = rows ? 1 : s.stride;
    // Taps are centred on the pixel: n = 5 starts two samples, or two rows, before it.
    const ptrdiff_t start = -ptrdiff_t(n / 2) * tapStep;
    // The divisor is at least 1 here because of IntegerArgsValid, so the power-of-two test holds
    // for 1 and __builtin_ctz never sees 0; a divisor of 16 gives a shift of 4.
    const bool fiveTapShift = n == 5 && (divisor & (divisor - 1)) == 0;
    const int shift = __builtin_ctz(uint32_t(divisor));
    const int64_t f = kIntScale<T> / divisor;
    for (int32_t y = 0; y < s.height; ++y) {
        const T* in = s.Row(y) + start;
        T* out = d.Row(y);
        for (int32_t x = 0; x < s.width; ++x) {
            if (fiveTapShift) {
                // Five taps and a power-of-two divisor: an arithmetic shift,
                // which floors where the general rule truncates. The sum is
                // formed in 64 bits.
                int64_t sum = 0;
                for (int32_t m = 0; m < 5; ++m) sum += int64_t(kernel[m]) * int64_t(in[x + m * tapStep]);
                // With divisor 16 a sum of -17 gives -2, where the general rule would give -1.
                out[x] = ClampInt<T>(sum >> shift);
            } else {
                // The sum is kept in 128 bits as well, so long kernels of large coefficients
                // cannot wrap it before the scaling.
                __int128 sum = 0;
                for (int32_t m = 0; m < n; ++m) sum += int64_t(kernel[m]) * int64_t(in[x + m * tapStep]);
                out[x] = ScaleGeneral<T>(sum, f);
            }
        }
    }
}

// Requires a kernel, 0 <= anchor < n (which also rules out n <= 0) and a divisor of at least 1.
template <class T>
bool IntegerArgsValid(const int32_t* kernel, int32_t n, int32_t anchor, int32_t divisor) {
    return kernel != nullptr && anchor >= 0 && anchor < n && divisor >= 1;
}

}  // namespace

// Row filter over the inner region; reads n / 2 padding columns on each side.
template <class T>
void FilterRow_T_C1R(const CImageBuffer* src, CImageBuffer* dst, const int32_t* kernel, int32_t length,
                     int32_t anchor, int32_t divisor) {
    if (!IntegerArgsValid<T>(kernel, length, anchor, divisor)) return Fallback(src, dst);
    IntegerPass<T>(src, dst, kernel, length, divisor, true);
}

// Column variant; reads n / 2 padding rows above and below.
template <class T>
void FilterCol_T_C1R(const CImageBuffer* src, CImageBuffer* dst, const int32_t* kernel, int32_t length,
                     int32_t anchor, int32_t divisor) {
    if (!IntegerArgsValid<T>(kernel, length, anchor, divisor)) return Fallback(src, dst);
    IntegerPass<T>(src, dst, kernel, length, divisor, false);
}

template OSTREL_EXPORT void FilterRow_T_C1R<unsigned short>(const CImageBuffer*, CImageBuffer*, const int32_t*,
                                                            int32_t, int32_t, int32_t);
template OSTREL_EXPORT void FilterRow_T_C1R<short>(const CImageBuffer*, CImageBuffer*, const int32_t*, int32_t,
                                                   int32_t, int32_t);
template OSTREL_EXPORT void FilterCol_T_C1R<unsigned short>(const CImageBuffer*, CImageBuffer*, const int32_t*,
                                                            int32_t, int32_t, int32_t);
template OSTREL_EXPORT void FilterCol_T_C1R<short>(const CImageBuffer*, CImageBuffer*, const int32_t*, int32_t,
                                                   int32_t, int32_t);

// A single odd-width row with anchor.y 0 goes to the row filter and a single odd-height column
// with anchor.x 0 to the column filter, each with its own checks and five-tap shift rule; every
// other shape runs the 2D loop below, which always uses the general scaled division.
void Filter_16u_C1R(const CImageBuffer* src, CImageBuffer* dst, const int32_t* kernel, IppiSize size,
                    IppiPoint anchor, int32_t divisor) {
    if (size.height == 1 && anchor.y == 0 && (size.width & 1))
        return FilterRow_T_C1R<unsigned short>(src, dst, kernel, size.width, anchor.x, divisor);
    if (size.width == 1 && anchor.x == 0 && (size.height & 1))
        return FilterCol_T_C1R<unsigned short>(src, dst, kernel, size.height, anchor.y, divisor);
    if (!(anchor.x >= 0 && anchor.x < size.width && anchor.y >= 0 && anchor.y < size.height && kernel &&
          divisor >= 1))
        return Fallback(src, dst);
    const auto s = InnerPlane<const uint16_t>(src);
    const auto d = InnerPlane<uint16_t>(dst);
    // The window is centred by cx and cy: a kernel 3 wide and 5 high reads rows y-2 .. y+2 and
    // columns x-1 .. x+1, so the source needs that much padding.
    const int32_t cx = size.width / 2, cy = size.height / 2;
    const int64_t f = 65536 / divisor;
    for (int32_t y = 0; y < s.height; ++y) {
        uint16_t* out = d.Row(y);
        for (int32_t x = 0; x < s.width; ++x) {
            __int128 sum = 0;
            for (int32_t k = 0; k < size.height; ++k) {
                const uint16_t* in = s.Row(y - cy + k) + (x - cx);
                const int32_t* kr = kernel + int64_t(k) * size.width;
                // The kernel is row-major, size.width coefficients per kernel row.
                for (int32_t l = 0; l < size.width; ++l) sum += int64_t(kr[l]) * int64_t(in[l]);
            }
            out[x] = ScaleGeneral<uint16_t>(sum, f);
        }
    }
}

void Filter_32f_C1R(const CImageBuffer* src, CImageBuffer* dst, const float* kernel, IppiSize size,
                    IppiPoint anchor, float divisor) {
    // A divisor of magnitude below 1e-14 is replaced by the sum of all kernel entries, added in
    // float onto the near-zero divisor itself.
    if (std::fabs(double(divisor)) < 1e-14) {
        if (size.height <= 0 || !kernel) return Fallback(src, dst);
        for (int32_t k = 0; k < size.height; ++k)
            for (int32_t l = 0; l < size.width; ++l) divisor += kernel[int64_t(k) * size.width + l];
    }
    // If that sum is also near zero, as for the kernel {1, -1}, the call falls back to the copy.
    if (!(anchor.x >= 0 && anchor.x < size.width && anchor.y >= 0 && anchor.y < size.height && kernel &&
          std::fabs(double(divisor)) >= 1e-14))
        return Fallback(src, dst);
    const auto s = InnerPlane<const float>(src);
    const auto d = InnerPlane<float>(dst);
    const int32_t cx = size.width / 2, cy = size.height / 2;
    const double div = divisor;
    // Strips of output pixels accumulate side by side (vectorised across
    // pixels); each pixel still adds its products in kernel order.
    constexpr int32_t kStrip = 256;
    // 256 doubles on the stack per strip; sums stay in double and are divided once, so the float
    // result is rounded only at the end.
    double acc[kStrip];
    for (int32_t y = 0; y < s.height; ++y) {
        float* out = d.Row(y);
        for (int32_t x0 = 0; x0 < s.width; x0 += kStrip) {
            const int32_t n = std::min(kStrip, s.width - x0);
            std::fill_n(acc, n, 0.0);
            for (int32_t k = 0; k < size.height; ++k) {
                // Each strip reads source rows y - cy .. y - cy + size.height - 1, from column x0
                // - cx onwards.
                const float* in = s.Row(y - cy + k) + (x0 - cx);
                for (int32_t l = 0; l < size.width; ++l) {
                    const double c = kernel[int64_t(k) * size.width + l];
                    const float* __restrict p = in + l;
                    for (int32_t i = 0; i < n; ++i) acc[i] += c * double(p[i]);
                }
            }
            for (int32_t i = 0; i < n; ++i) out[x0 + i] = float(acc[i] / div);
        }
    }
}

namespace {

// Requires a kernel and 0 <= anchor < n; with n <= 0 no anchor qualifies.
bool FloatArgsValid(const float* kernel, int32_t n, int32_t anchor) {
    return kernel != nullptr && anchor >= 0 && anchor < n;
}

template <class T, int C>
void FloatRow(const CImageBuffer* src, CImageBuffer* dst, const float* kernel, int32_t n, int32_t anchor) {
    if (!FloatArgsValid(kernel, n, anchor)) return Fallback(src, dst);
    // The row pass starts its taps anchor pixels before the output pixel, so tap number anchor
    // lands on the output position.
    detail::FloatRowPass<T, C>(InnerPlane<const T>(src), InnerPlane<T>(dst), kernel, n, -anchor);
}

template <class T, int C>
void FloatCol(const CImageBuffer* src, CImageBuffer* dst, const float* kernel, int32_t n, int32_t anchor) {
    if (!FloatArgsValid(kernel, n, anchor)) return Fallback(src, dst);
    detail::FloatColPass<T, C>(InnerPlane<const T>(src), InnerPlane<T>(dst), kernel, n, -(n / 2));
}

}  // namespace

// These wrappers fix the channel count (1 or 3) for the float-kernel passes; the macro below
// instantiates the supported element types.
template <class T>
void FilterRow32f_T_C1R(const CImageBuffer* src, CImageBuffer* dst, const float* kernel, int32_t length,
                        int32_t anchor) {
    FloatRow<T, 1>(src, dst, kernel, length, anchor);
}
template <class T>
void FilterCol32f_T_C1R(const CImageBuffer* src, CImageBuffer* dst, const float* kernel, int32_t length,
                        int32_t anchor) {
    FloatCol<T, 1>(src, dst, kernel, length, anchor);
}
template <class T>
void FilterRow32f_T_C3R(const CImageBuffer* src, CImageBuffer* dst, const float* kernel, int32_t length,
                        int32_t anchor) {
    FloatRow<T, 3>(src, dst, kernel, length, anchor);
}
template <class T>
void FilterCol32f_T_C3R(const CImageBuffer* src, CImageBuffer* dst, const float* kernel, int32_t length,
                        int32_t anchor) {
    FloatCol<T, 3>(src, dst, kernel, length, anchor);
}

#define ICPP_DEFINE_FLOAT_FILTER(Name, T) \
    template void Name<T>(const CImageBuffer*, CImageBuffer*, const float*, int32_t, int32_t);
ICPP_DEFINE_FLOAT_FILTER(FilterRow32f_T_C1R, short)
ICPP_DEFINE_FLOAT_FILTER(FilterRow32f_T_C1R, unsigned short)
ICPP_DEFINE_FLOAT_FILTER(FilterRow32f_T_C1R, float)
ICPP_DEFINE_FLOAT_FILTER(FilterCol32f_T_C1R, short)
ICPP_DEFINE_FLOAT_FILTER(FilterCol32f_T_C1R, unsigned short)
ICPP_DEFINE_FLOAT_FILTER(FilterCol32f_T_C1R, float)
ICPP_DEFINE_FLOAT_FILTER(FilterRow32f_T_C3R, unsigned short)
ICPP_DEFINE_FLOAT_FILTER(FilterRow32f_T_C3R, float)
ICPP_DEFINE_FLOAT_FILTER(FilterCol32f_T_C3R, unsigned short)
ICPP_DEFINE_FLOAT_FILTER(FilterCol32f_T_C3R, float)
#undef ICPP_DEFINE_FLOAT_FILTER

namespace {

// 1 2 1 / 2 4 2 / 1 2 1 over C interleaved channels, 32-bit sums; Round adds
// 8 before the shift.
template <int C, bool Round>
void Gauss3x3(const CImageBuffer* src, CImageBuffer* dst) {
    const auto s = InnerPlane<const uint16_t>(src);
    const auto d = InnerPlane<uint16_t>(dst);
    const int64_t n = int64_t(s.width) * C;
    // The nine weights sum to 16, so >> 4 divides by 16; the largest sum, 16 x 65535 + 8, still
    // shifts to 65535, so no clamp is needed. A flat 100 gives (1600 + 8) >> 4 = 100.
    const uint32_t bias = Round ? 8u : 0u;
    for (int32_t y = 0; y < s.height; ++y) {
        const uint16_t* __restrict a = s.Row(y - 1);
        const uint16_t* __restrict b = s.Row(y);
        const uint16_t* __restrict c = s.Row(y + 1);
        uint16_t* __restrict out = d.Row(y);
        for (int64_t i = 0; i < n; ++i) {
            // l, m and r are the vertical 1 2 1 sums of the left, centre and right pixel of the
            // same channel, C samples apart; rows y-1 and y+1 and one pixel on each side are read,
            // so one pixel of padding is needed.
            const uint32_t l = uint32_t(a[i - C]) + 2u * b[i - C] + c[i - C];
            const uint32_t m = uint32_t(a[i]) + 2u * b[i] + c[i];
            const uint32_t r = uint32_t(a[i + C]) + 2u * b[i + C] + c[i + C];
            out[i] = uint16_t((l + 2u * m + r + bias) >> 4);
        }
    }
}

}  // namespace

// One channel rounds to nearest through the bias of 8.
void FilterGauss3x3_16u_C1R(const CImageBuffer* src, CImageBuffer* dst) { Gauss3x3<1, true>(src, dst); }

// Three channels add no bias, so they truncate.
void FilterGauss3x3_16u_C3R(const CImageBuffer* src, CImageBuffer* dst) { Gauss3x3<3, false>(src, dst); }

}  // namespace Nv::IC::ICPP
