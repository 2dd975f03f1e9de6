/*
 * Forward and inverse generalised Anscombe transform, applied in place over a one-channel float
 * image's inner plane. The forward pass handles four samples per SSE step and finishes each row
 * with the scalar helper; the inverse is scalar only.
 */
#include "engine/foundation/icpp/ICPPAnscombe.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#include <immintrin.h>

#pragma GCC optimize("O3")

namespace Nv::IC::ICPP {
namespace {

// One forward sample; the vector loop below computes the same per lane.
ICPP_ALWAYS_INLINE float AnscombeFwd(float v, float b, float k, float twoOverB) {
    const float t = v * b + k;
    // A NaN t fails the t < 0 test, so its root stays NaN, which matches the masked vector lanes.
    return t < 0.0f ? 0.0f : twoOverB * _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(t)));
}

ICPP_ALWAYS_INLINE float AnscombeInv(float v, float halfB, float k, float invB) {
    // A NaN input fails v > 0 and becomes 0. For example, with a=0, b=1, c=0, K is 0.375, and
    // u≈2.345 maps to 1.1726² − 0.375 = 1.
    float u = v > 0.0f ? v : 0.0f;
    u = u * halfB;
    u = u * u - k;
    u = u * invB;
    return u > 0.0f ? u : 0.0f;
}

}  // namespace

void anscombe_fwd_32f_C1IR(CImageBuffer* image, float a, float b, float c) {
    // With a=0, b=1, c=0, K is 0.375 and twoOverB is 2, so v=1 gives 2·sqrt(1.375)≈2.345.
    const float k = ((b * b) * 0.375f) + a * a - c * b;
    const float twoOverB = 2.0f / b;
    const auto p = detail::InnerPlane<float>(image);
    const __m128 vb = _mm_set1_ps(b), vk = _mm_set1_ps(k), vf = _mm_set1_ps(twoOverB), zero = _mm_setzero_ps();
    for (int32_t y = 0; y < p.height; ++y) {
        float* row = p.Row(y);
        int32_t x = 0;
        for (; x + 4 <= p.width; x += 4) {
            const __m128 t = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(row + x), vb), vk);
            // sqrt of a negative t is NaN and is masked out; NaN t keeps NaN.
            const __m128 r = _mm_mul_ps(vf, _mm_sqrt_ps(t));
            _mm_storeu_ps(row + x, _mm_andnot_ps(_mm_cmplt_ps(t, zero), r));
        }
        for (; x < p.width; ++x) row[x] = AnscombeFwd(row[x], b, k, twoOverB);
    }
}

void anscombe_inv_32f_C1IR(CImageBuffer* image, float a, float b, float c) {
    const float k = (0.375f * b) * b + a * a - c * b;
    const float halfB = b / 2.0f;
    const float invB = 1.0f / b;
    const auto p = detail::InnerPlane<float>(image);
    for (int32_t y = 0; y < p.height; ++y) {
        float* row = p.Row(y);
        for (int32_t x = 0; x < p.width; ++x) row[x] = AnscombeInv(row[x], halfB, k, invB);
    }
}

}  // namespace Nv::IC::ICPP
