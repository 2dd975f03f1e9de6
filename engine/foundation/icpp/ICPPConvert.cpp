/*
 * Converts between 16-bit, unsigned 32-bit and float samples over the flat rows of the
 * destination's inner region. Convert decides once whether the scale is exactly 1 and then hands
 * each row to ConvertRow. That function either converts each sample directly through ConvertOne or
 * multiplies in float and saturates through SaturateFloat. The four named functions forward to the
 * four explicit instances, and the integer pairs always pass a scale of 1.
 */
#include "engine/foundation/icpp/ICPPConvert.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#pragma GCC optimize("O3")

namespace Nv::IC::ICPP {
namespace {

template <class D>
ICPP_ALWAYS_INLINE D SaturateFloat(float v) {
    if constexpr (std::is_same_v<D, uint16_t>) {
        return detail::SaturateToU16(v);
    } else if constexpr (std::is_same_v<D, uint32_t>) {
        return detail::SaturateToU32(v);
    } else {
        // For a float destination, values are clamped to plus or minus the largest finite float.
        // NaN fails both comparisons and comes back unchanged.
        float c = v > 3.4028235e38f ? 3.4028235e38f : v;
        return c < -3.4028235e38f ? -3.4028235e38f : c;
    }
}

// Scale exactly 1: the sample converts directly.
template <class S, class D>
ICPP_ALWAYS_INLINE D ConvertOne(S s) {
    // A float source still goes through saturation at unity scale, since it may hold NaN or
    // out-of-range values.
    if constexpr (std::is_same_v<S, float>) {
        return SaturateFloat<D>(s);
    } else if constexpr (std::is_same_v<D, float>) {
        return float(s);
    } else if constexpr (sizeof(D) < sizeof(S)) {
        return D(s < S(65535) ? s : S(65535));
    } else {
        return D(s);
    }
}

template <class S, class D>
void ConvertRow(const S* __restrict in, D* __restrict out, int64_t n, float scale, bool unity) {
    if (unity) {
        for (int64_t i = 0; i < n; ++i) out[i] = ConvertOne<S, D>(in[i]);
    } else {
        // With scale 0.5, a 16-bit sample of 3 gives 1.5, which truncates to 1.
        for (int64_t i = 0; i < n; ++i) out[i] = SaturateFloat<D>(float(in[i]) * scale);
    }
}

}  // namespace

template <class S, class D>
void Convert(const CImageBuffer* src, CImageBuffer* dst, float scale) {
    // |scale - 1| formed in float and compared in double: only a scale of
    // exactly 1 passes.
    const bool unity = double(std::fabs(scale - 1.0f)) < 1e-14;
    const auto s = detail::InnerPlane<const S>(src);
    const auto d = detail::InnerPlane<D>(dst);
    // The sample count per row comes from dst, its inner width times its samples per pixel. Each
    // source row must hold at least that many samples and is stepped with src's own stride.
    const int64_t n = d.FlatWidth();
    for (int32_t y = 0; y < d.height; ++y) ConvertRow<S, D>(s.Row(y), d.Row(y), n, scale, unity);
}

// Only these four type pairs are instantiated from the definition above.
template void Convert<unsigned short, float>(const CImageBuffer*, CImageBuffer*, float);
template void Convert<float, unsigned short>(const CImageBuffer*, CImageBuffer*, float);
template void Convert<unsigned short, unsigned int>(const CImageBuffer*, CImageBuffer*, float);
template void Convert<unsigned int, unsigned short>(const CImageBuffer*, CImageBuffer*, float);

void Convert_16u_32f(const CImageBuffer* src, CImageBuffer* dst, float scale) {
    Convert<unsigned short, float>(src, dst, scale);
}
void Convert_32f_16u(const CImageBuffer* src, CImageBuffer* dst, float scale) {
    Convert<float, unsigned short>(src, dst, scale);
}
void Convert_16u_32u(const CImageBuffer* src, CImageBuffer* dst) {
    Convert<unsigned short, unsigned int>(src, dst, 1.0f);
}
void Convert_32u_16u(const CImageBuffer* src, CImageBuffer* dst) {
    Convert<unsigned int, unsigned short>(src, dst, 1.0f);
}

}  // namespace Nv::IC::ICPP
