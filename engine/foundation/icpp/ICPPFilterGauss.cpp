/*
 * Builds normalised Gaussian kernels and applies them as a separable blur over padded images.
 * GetGaussianKernel fills 2r + 1 taps, and Gauss builds one kernel per axis, runs the vertical
 * pass from src into scratch and then the horizontal pass from scratch into dst, both through the
 * shared float-kernel passes. The exported templates only fix the channel count (1 or 3) and are
 * instantiated for the sample types listed at the end.
 */
#include "engine/foundation/icpp/ICPPFilterGauss.h"

#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/foundation/icpp/ICPPFilterPasses.h"

#include <cmath>

void GetGaussianKernel(float* kernel, int32_t radius, double sigma) {
    if (radius < 0) return;
    if (!(sigma > 0.0)) {
        for (int32_t i = 0; i <= 2 * radius; ++i) kernel[i] = i == radius ? 1.0f : 0.0f;
        return;
    }
    for (int32_t i = -radius; i <= radius; ++i)
        kernel[i + radius] = float(std::exp(-double(i * i) / (2.0 * sigma * sigma)));
    // The sum is taken over the float values as stored, so the scaled kernel sums to 1 up to
    // single-precision rounding.
    double sum = 0.0;
    for (int32_t i = 0; i <= 2 * radius; ++i) sum += kernel[i];
    const float g = float(1.0 / sum);
    for (int32_t i = 0; i <= 2 * radius; ++i) kernel[i] *= g;
}

namespace Nv::IC::ICPP {
namespace {

constexpr int32_t kMaxRadius = 255;

template <class T, int C>
void Gauss(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t rx, int32_t ry, float sigma) {
    if (rx < 0 || rx > kMaxRadius || ry < 0 || ry > kMaxRadius) {
        dst->CopyRect(src);
        return;
    }
    // A radius of 0 with no usable sigma gives 0.6 x 0 = 0, which GetGaussianKernel turns into the
    // identity kernel; rx 5 with no sigma gives 3.0.
    const double sx = sigma > 0.0f ? double(sigma) : 0.6 * rx;
    const double sy = sigma > 0.0f ? double(sigma) : 0.6 * ry;
    float kx[2 * kMaxRadius + 1];
    float ky[2 * kMaxRadius + 1];
    GetGaussianKernel(kx, rx, sx);
    GetGaussianKernel(ky, ry, sy);

    // Vertical pass over the source's inner region widened by rx columns on
    // each side, so the horizontal pass finds its whole window in scratch.
    auto s = detail::InnerPlane<const T>(src);
    auto t = detail::InnerPlane<T>(scratch);
    // Moving both origins left by rx pixels and widening by 2 rx makes the column pass fill
    // scratch columns -rx .. w-1+rx, the horizontal window of every output pixel.
    s.data -= ptrdiff_t(rx) * C;
    t.data -= ptrdiff_t(rx) * C;
    s.width += 2 * rx;
    detail::FloatColPass<T, C>(s, t, ky, 2 * ry + 1, -ry);

    // Back to the unshifted inner region at src's size; the row pass's first of -rx then reads the
    // padding columns written above.
    auto tr = detail::InnerPlane<const T>(scratch);
    tr.width = src->GetInnerWidth();
    tr.height = src->GetInnerHeight();
    detail::FloatRowPass<T, C>(tr, detail::InnerPlane<T>(dst), kx, 2 * rx + 1, -rx);
}

}  // namespace

template <class T>
void FilterGauss_T_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t radiusX,
                       int32_t radiusY, float sigma) {
    Gauss<T, 1>(src, dst, scratch, radiusX, radiusY, sigma);
}

template <class T>
void FilterGauss_T_C3R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int32_t radiusX,
                       int32_t radiusY, float sigma) {
    Gauss<T, 3>(src, dst, scratch, radiusX, radiusY, sigma);
}

template void FilterGauss_T_C1R<short>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t, float);
template void FilterGauss_T_C1R<unsigned short>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t,
                                                float);
template void FilterGauss_T_C1R<float>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t, float);
template void FilterGauss_T_C3R<unsigned short>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t,
                                                float);
template void FilterGauss_T_C3R<float>(const CImageBuffer*, CImageBuffer*, CImageBuffer*, int32_t, int32_t, float);

}  // namespace Nv::IC::ICPP
