#pragma once
// Small helpers shared by the resampling paths.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/Region.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Nv::IC::ResamplingDetail {

// The part of an output region that fits the destination's inner region
// (written from its top-left): width and height limited to the inner size
// and to at least 0.
inline SRegion FitOutputRegion(const SRegion& region, const CImageBuffer& dst) {
    SRegion r = region;
    r.width = std::max(0, std::min(r.width, dst.GetInnerWidth()));
    r.height = std::max(0, std::min(r.height, dst.GetInnerHeight()));
    return r;
}

// v rounded to the nearest integer, halves away from zero; values within
// tolerance of a half count as the half. NaN gives 0; the result is limited
// to +-2^30 so that sums of a few of them cannot overflow.
inline int32_t NearestHalfAway(double v, double tolerance) {
    constexpr double kLimit = 1073741824.0;
    if (!(v == v)) return 0;
    v = std::clamp(v, -kLimit, kLimit);
    const double f = std::floor(v);
    const double frac = v - f;
    if (std::fabs(frac - 0.5) < tolerance) return v >= 0.0 ? int32_t(f) + 1 : int32_t(f);
    return frac > 0.5 ? int32_t(f) + 1 : int32_t(f);
}

// Whether a mask is an 8-bit image that covers a grid of width x height.
inline bool MaskCovers(const CImageBuffer* mask, int32_t width, int32_t height) {
    return mask != nullptr && mask->GetDataPtr() != nullptr && mask->GetPixelFormat() == ePixelFormat_Gray8 &&
           mask->GetWidth() >= width && mask->GetHeight() >= height;
}

}  // namespace Nv::IC::ResamplingDetail
