// The generic resampling path: every output pixel's integer view position is
// mapped to the source through the geometry model (view, canvas, warp, the
// distortion table, raw) and sampled bilinearly in single precision. Used
// for lens correction and for rotations that are not a multiple of 90
// degrees, where no offset table can describe the map.
//
// Output pixels whose mapping is invalid (outside the corrected image) stay
// 0. The four samples of the bilinear read are limited to the source's inner
// region, so the last column and row (and positions beyond the region) take
// the edge pixels instead of reading past the buffer.
#include "engine/core/ImgOpResampling.h"

#include "engine/core/ImgOpResamplingDetail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Nv::IC {

template <typename T>
bool CImgOpResampling::ResampleGeneric(CImageBuffer* src, CImageBuffer* dst, const SThreadLocalData* data,
                                       SImgOpResamplingMembers* members) {
    (void)members;
    constexpr EPixelFormat kFormat = sizeof(T) == 1 ? ePixelFormat_RGB8 : ePixelFormat_RGB16;
    if (mResampler == nullptr || src == nullptr || dst == nullptr || data == nullptr) return false;
    if (dst->GetPixelFormat() != kFormat || src->GetPixelFormat() != kFormat) return false;

    dst->FillInner(0);
    const SRegion out = ResamplingDetail::FitOutputRegion(data->mOutputRegion, *dst);
    const int32_t sw = src->GetInnerWidth(), sh = src->GetInnerHeight();
    if (out.width <= 0 || out.height <= 0 || sw <= 0 || sh <= 0 || src->GetDataPtr() == nullptr) return true;

    const double sx = data->mSourceRegion.left, sy = data->mSourceRegion.top;
    const bool grid = data->mGrid;
    const unsigned char* origin = src->GetInnerTopLeft();
    const int64_t stride = src->GetStride();
    // Far beyond any image, small enough for int and for ix + 1.
    constexpr float kFar = 1.0e9f;

    for (int32_t j = 0; j < out.height; ++j) {
        T* row = reinterpret_cast<T*>(dst->GetInnerTopLeft(0, j));
        const double y = double(out.top) + j;
        for (int32_t k = 0; k < out.width; ++k) {
            double mx = double(out.left) + k, my = y;
            if (mResampler->p2p(eView2Raw, &mx, &my)) continue;
            float fx = float(mx - sx), fy = float(my - sy);
            if (!(std::isfinite(fx) && std::isfinite(fy))) continue;
            fx = std::clamp(fx, -kFar, kFar);
            fy = std::clamp(fy, -kFar, kFar);
            const float flx = std::floor(fx), fly = std::floor(fy);
            const int32_t ix = int32_t(flx), iy = int32_t(fly);
            const float ax = fx - flx, ay = fy - fly;
            // Remainders take the dividend's sign: negative indices are on a line.
            if (grid && (ix % 500 <= 10 || iy % 500 <= 10)) continue;

            const int32_t x0 = std::clamp(ix, 0, sw - 1), x1 = std::clamp(ix + 1, 0, sw - 1);
            const int32_t y0 = std::clamp(iy, 0, sh - 1), y1 = std::clamp(iy + 1, 0, sh - 1);
            const T* r0 = reinterpret_cast<const T*>(origin + int64_t(y0) * stride);
            const T* r1 = reinterpret_cast<const T*>(origin + int64_t(y1) * stride);
            const T* s00 = r0 + 3 * int64_t(x0);
            const T* s10 = r0 + 3 * int64_t(x1);
            const T* s01 = r1 + 3 * int64_t(x0);
            const T* s11 = r1 + 3 * int64_t(x1);
            const float bx = 1.0f - ax, by = 1.0f - ay;
            T* d = row + 3 * int64_t(k);
            for (int c = 0; c < 3; ++c) {
                const float v = float(s00[c]) * bx * by + float(s10[c]) * ax * by + float(s01[c]) * bx * ay +
                                float(s11[c]) * ax * ay;
                // Non-negative weights summing to one: v stays within T's range
                // up to rounding, and truncation drops that.
                d[c] = T(int32_t(v));
            }
        }
    }
    return true;
}

template bool CImgOpResampling::ResampleGeneric<unsigned char>(CImageBuffer*, CImageBuffer*, const SThreadLocalData*,
                                                               SImgOpResamplingMembers*);
template bool CImgOpResampling::ResampleGeneric<unsigned short>(CImageBuffer*, CImageBuffer*,
                                                                const SThreadLocalData*, SImgOpResamplingMembers*);

}  // namespace Nv::IC
