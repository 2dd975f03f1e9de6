// The generic resampling path: every output pixel's integer view position is
// mapped to the source through the geometry model (view, canvas, warp, the
// distortion table, raw) and sampled bilinearly in single precision, each
// channel alike (three or four). Used for lens correction and for rotations
// that are not a multiple of 90 degrees, where no offset table can describe
// the map.
//
// Every pixel of the output region is written: those whose mapping is
// invalid (outside the corrected image) are 0. The four samples of the
// bilinear read are limited to the source's inner region, so the last column
// and row (and positions beyond the region) take the edge pixels instead of
// reading past the buffer.
//
// The warning mask goes along as on the fast path (same mask layouts): each
// output pixel takes the mask byte of the source pixel nearest to its source
// position, and 0 where the mapping is invalid.
#include "engine/core/ImgOpResampling.h"

#include "engine/core/ImgOpResamplingDetail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Nv::IC {

namespace {

// Channels of the formats the generic path writes with samples of T; 0 for
// the others.
template <typename T>
int32_t GenericChannels(EPixelFormat format) {
    if constexpr (sizeof(T) == 1) {
        if (format == ePixelFormat_RGB8) return 3;
        if (format == ePixelFormat_RGBA8 || format == ePixelFormat_Reserved19) return 4;
        return 0;
    } else {
        return format == ePixelFormat_RGB16 ? 3 : 0;
    }
}

}  // namespace

template <typename T>
bool CImgOpResampling::ResampleGeneric(CImageBuffer* src, CImageBuffer* dst, const SThreadLocalData* data,
                                       SImgOpResamplingMembers* members) {
    (void)members;
    if (mResampler == nullptr || src == nullptr || dst == nullptr || data == nullptr) return false;
    const int32_t channels = GenericChannels<T>(dst->GetPixelFormat());
    if (channels == 0 || src->GetPixelFormat() != dst->GetPixelFormat()) return false;

    dst->FillInner(0);
    const SRegion out = ResamplingDetail::FitOutputRegion(data->mOutputRegion, *dst);
    const int32_t sw = src->GetInnerWidth(), sh = src->GetInnerHeight();
    const bool masks = ResamplingDetail::MaskCovers(data->mMaskSource, src->GetWidth(), src->GetHeight()) &&
                       ResamplingDetail::MaskCovers(data->mMaskDestination, dst->GetWidth(), dst->GetHeight());
    const bool hasSource = sw > 0 && sh > 0 && src->GetDataPtr() != nullptr;
    if (masks) {
        // Cleared first, like the pixels: an unmapped pixel has no warning.
        const int32_t left = dst->GetInnerOffsetLeft(), top = dst->GetInnerOffsetTop();
        for (int32_t j = 0; j < out.height; ++j)
            std::fill_n(data->mMaskDestination->GetDataPtr() + int64_t(top + j) * data->mMaskDestination->GetStride() +
                            left,
                        size_t(out.width), uint8_t(0));
    }
    if (out.width <= 0 || out.height <= 0 || !hasSource) return true;

    const double sx = data->mSourceRegion.left, sy = data->mSourceRegion.top;
    const bool grid = data->mGrid;
    const unsigned char* origin = src->GetInnerTopLeft();
    const int64_t stride = src->GetStride();
    const unsigned char* maskOrigin = nullptr;
    int64_t maskStride = 0;
    if (masks) {
        maskStride = data->mMaskSource->GetStride();
        maskOrigin = data->mMaskSource->GetDataPtr() + int64_t(src->GetInnerOffsetTop()) * maskStride +
                     src->GetInnerOffsetLeft();
    }
    // Far beyond any image, small enough for int and for ix + 1.
    constexpr float kFar = 1.0e9f;

    for (int32_t j = 0; j < out.height; ++j) {
        T* row = reinterpret_cast<T*>(dst->GetInnerTopLeft(0, j));
        unsigned char* maskRow =
            masks ? data->mMaskDestination->GetDataPtr() +
                        int64_t(dst->GetInnerOffsetTop() + j) * data->mMaskDestination->GetStride() +
                        dst->GetInnerOffsetLeft()
                  : nullptr;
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
            const int32_t x0 = std::clamp(ix, 0, sw - 1), x1 = std::clamp(ix + 1, 0, sw - 1);
            const int32_t y0 = std::clamp(iy, 0, sh - 1), y1 = std::clamp(iy + 1, 0, sh - 1);
            if (maskRow != nullptr) {
                const int32_t nx = ax >= 0.5f ? x1 : x0, ny = ay >= 0.5f ? y1 : y0;
                maskRow[k] = maskOrigin[int64_t(ny) * maskStride + nx];
            }
            // Remainders take the dividend's sign: negative indices are on a line.
            if (grid && (ix % 500 <= 10 || iy % 500 <= 10)) continue;

            const T* r0 = reinterpret_cast<const T*>(origin + int64_t(y0) * stride);
            const T* r1 = reinterpret_cast<const T*>(origin + int64_t(y1) * stride);
            const T* s00 = r0 + channels * int64_t(x0);
            const T* s10 = r0 + channels * int64_t(x1);
            const T* s01 = r1 + channels * int64_t(x0);
            const T* s11 = r1 + channels * int64_t(x1);
            const float bx = 1.0f - ax, by = 1.0f - ay;
            T* d = row + channels * int64_t(k);
            for (int c = 0; c < channels; ++c) {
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
