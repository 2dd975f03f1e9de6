#pragma once
// Arithmetic shared by the dual-exposure merges, the second-frame rescale
// and the blend of the two frames by a merge map.
//
// Every float that becomes an integer goes through TruncToInt, so a NaN or
// an infinity (a broken ratio or noise model) never reaches a C++ cast,
// whose result would be undefined.
#include "engine/foundation/ImageBuffer.h"

#include <cmath>
#include <cstdint>

namespace Nv::IC::merge {

// float -> int32 truncated toward zero, saturating; NaN gives 0.
inline int32_t TruncToInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;  // largest float below 2^31
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// A ratio the merges can divide by: finite, above 0, with a finite inverse.
inline bool IsUsableRatio(float ratio) {
    return std::isfinite(ratio) && ratio > 0.0f && std::isfinite(1.0f / ratio);
}

// One sample of the second frame brought to the main frame's exposure:
// truncate(max(v - black, 0) x factor + black) in float, 0 when that is
// <= 0 and 65535 when it is >= 65535.
inline uint16_t RescaleSample(uint16_t v, int32_t black, float factor) {
    const int32_t above = int32_t(v) - black;
    const float t = float(above > 0 ? above : 0) * factor + float(black);
    if (!(t > 0.0f)) return 0;
    if (t >= 65535.0f) return 65535;
    return uint16_t(t);
}

// Ramp of a second-frame sample towards full scale: 0 at `from`, `top` at
// 65535, in integers rounded as ((B - from) x top + (span - 1)) / span with
// span = 65535 - from.
inline int32_t SaturationRamp(uint16_t b, int32_t from, int32_t top) {
    const int32_t span = 65535 - from;
    return ((int32_t(b) - from) * top + (span - 1)) / span;
}

// Row y of an image's inner region as 16-bit samples.
inline uint16_t* InnerRow16(const CImageBuffer* img, int32_t y) {
    return reinterpret_cast<uint16_t*>(img->GetInnerTopLeft(0, y));
}

}  // namespace Nv::IC::merge
