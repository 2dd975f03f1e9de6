// Bilinear resize by one factor (see ICPPResample.h for the contract).
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/foundation/icpp/ICPPResample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#pragma GCC optimize("O3")

namespace Nv::IC::ICPP {
namespace {

// Destination columns per strip; their source columns and weights are
// computed once per strip, on the stack.
constexpr int32_t kResizeStrip = 1024;

// Source coordinate of destination index n: (n + 0.5) / s - 0.5, limited to
// at most last and then at least 0; integer part and fraction, in float.
inline void SourcePos(int32_t n, float s, int32_t last, int32_t& i0, float& f) {
    float p = (float(n) + 0.5f) / s - 0.5f;
    p = std::min(p, float(last));
    p = std::max(p, 0.0f);
    const float fl = std::floor(p);
    i0 = int32_t(fl);
    f = p - fl;
}

template <int C>
void Resize(const CImageBuffer* src, CImageBuffer* dst) {
    const auto s = detail::InnerPlane<const uint16_t>(src);
    const auto d = detail::InnerPlane<uint16_t>(dst);
    if (d.width == s.width) {
        dst->CopyRect(src);
        return;
    }
    if (s.width <= 0 || s.height <= 0 || d.width <= 0 || d.height <= 0) return;
    const float scale = float(d.width) / float(s.width);
    int32_t xs[kResizeStrip];
    int32_t xn[kResizeStrip];
    float fxs[kResizeStrip];
    for (int32_t i0 = 0; i0 < d.width; i0 += kResizeStrip) {
        const int32_t n = std::min(kResizeStrip, d.width - i0);
        for (int32_t i = 0; i < n; ++i) {
            SourcePos(i0 + i, scale, s.width - 1, xs[i], fxs[i]);
            // The right neighbour of the last column has weight 0 (the
            // fraction is 0 there); the edge pixel stands in for it, so no
            // column beyond the region is read.
            xn[i] = std::min(xs[i] + 1, s.width - 1);
        }
        for (int32_t row = 0; row < d.height; ++row) {
            int32_t y0;
            float fy;
            SourcePos(row, scale, s.height - 1, y0, fy);
            const uint16_t* a = s.Row(y0);
            const uint16_t* b = s.Row(std::min(y0 + 1, s.height - 1));
            uint16_t* out = d.Row(row) + ptrdiff_t(i0) * C;
            const float gy = 1.0f - fy;
            for (int32_t i = 0; i < n; ++i) {
                const float fx = fxs[i], gx = 1.0f - fx;
                const float w00 = gy * gx, w10 = gy * fx, w01 = gx * fy, w11 = fx * fy;
                const int32_t p0 = xs[i] * C, p1 = xn[i] * C;
                for (int k = 0; k < C; ++k) {
                    const float v = float(a[p0 + k]) * w00 + float(a[p1 + k]) * w10 + float(b[p0 + k]) * w01 +
                                    float(b[p1 + k]) * w11;
                    out[i * C + k] = detail::SaturateToU16(v);
                }
            }
        }
    }
}

}  // namespace

void ResizeLinear_16u_C3R(const CImageBuffer* src, CImageBuffer* dst) { Resize<3>(src, dst); }

void ResizeLinear_16u_C1R(const CImageBuffer* src, CImageBuffer* dst) { Resize<1>(src, dst); }

}  // namespace Nv::IC::ICPP
