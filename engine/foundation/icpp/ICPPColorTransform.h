#pragma once
// Per-pixel colour transforms of RGB images: the log-domain YCoCg pair and
// the robust luma. Inner regions only, no padding read; every pixel is
// independent, so any tiling works. Source and destination are distinct.
//
// YCoCg: each channel X becomes l = log2(min(X + 1024, 65535)) / 16 (0.625 up
// to 1 for 16-bit input), then Oc = lR - lB, Gc = lG - (lB + Oc/2),
// Y = lB + Oc/2 + Gc/2; destination samples in the order Y, Oc, Gc. The
// inverse clamps the recovered logs to 0..1 and gives 2^(16 l) - 1024,
// truncated; a pixel made by the forward form comes back in 0..64511.
//
// Robust luma: (R + 2G + B + 4) / 4 in double precision, saturated into the
// destination type (truncated for 16-bit). Extent: width of src, height of
// dst.
#include "engine/foundation/ImageBuffer.h"

namespace Nv::IC::ICPP {

// src 16u C3, dst 32f C3 (Y, Oc, Gc).
void ConvertRGBToYCoCg(const CImageBuffer* src, CImageBuffer* dst);
// src 32f C3 (Y, Oc, Gc), dst 16u C3.
void ConvertYCoCgToRGB(const CImageBuffer* src, CImageBuffer* dst);

// Instances: <float, float> and <unsigned short, unsigned short>.
template <class S, class D>
void ConvertToRobustLuma(const CImageBuffer* src, CImageBuffer* dst);
template <>
void ConvertToRobustLuma<float, float>(const CImageBuffer* src, CImageBuffer* dst);
template <>
void ConvertToRobustLuma<unsigned short, unsigned short>(const CImageBuffer* src, CImageBuffer* dst);

// src 32f C3 -> dst 32f C1.
void ConvertToRobustLuma_32f(const CImageBuffer* src, CImageBuffer* dst);
// src 16u C3 -> dst 16u C1.
void ConvertToRobustLuma_16u(const CImageBuffer* src, CImageBuffer* dst);

}  // namespace Nv::IC::ICPP
