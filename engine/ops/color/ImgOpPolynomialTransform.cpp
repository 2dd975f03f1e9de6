// Polynomial gain: a separable quadratic of the pixel position.
#include "engine/ops/color/ImgOpPolynomialTransform.h"

#include "engine/foundation/Settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace Nv::IC {

namespace {

constexpr float kNeutral[6] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};

}  // namespace

CImgOpPolynomialTransform::CImgOpPolynomialTransform() : mCoefficients(kNeutral, kNeutral + 6) {}

CImgOpPolynomialTransform::CImgOpPolynomialTransform(const std::vector<float>& coefficients)
    : mCoefficients(kNeutral, kNeutral + 6) {
    // A short list must not make Run read past its end.
    std::copy_n(coefficients.begin(), std::min<size_t>(coefficients.size(), 6), mCoefficients.begin());
}

CImgOpPolynomialTransform::~CImgOpPolynomialTransform() = default;

std::string CImgOpPolynomialTransform::GetName() { return "PolynomialTransform"; }
bool CImgOpPolynomialTransform::OutputsInSrc() { return true; }
EPixelFormat CImgOpPolynomialTransform::GetOutputFormat() { return ePixelFormat_RGB16; }
const std::vector<float>& CImgOpPolynomialTransform::GetCoefficients() const { return mCoefficients; }

void CImgOpPolynomialTransform::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    (void)destination;
    if (parameters == nullptr || parameters->mSettings == nullptr || parameters->mTileRegion == nullptr) {
        std::printf("PolynomialTransform: no processing parameters\n");
        return;
    }
    if (source.GetPixelFormat() != ePixelFormat_RGB16) {
        std::printf("PolynomialTransform: unsupported pixel format %d\n", int(source.GetPixelFormat()));
        return;
    }
    const float s = parameters->mSettings->mScale;
    if (!(s > 0.0f)) {
        std::printf("PolynomialTransform: invalid processing scale\n");
        return;
    }
    const float g = 1.0f / s;
    const float ax = mCoefficients[0], bx = mCoefficients[1], cx = mCoefficients[2];
    const float ay = mCoefficients[3], by = mCoefficients[4], cy = mCoefficients[5];
    const int32_t left = parameters->mTileRegion->left, top = parameters->mTileRegion->top;
    const int32_t w = source.GetInnerWidth(), h = source.GetInnerHeight();

    for (int32_t i = 0; i < h; ++i) {
        const float Y = float(top + i) * g;
        const float fy = ay * Y * Y + by * Y + cy;
        auto* row = reinterpret_cast<uint16_t*>(source.GetInnerTopLeft(0, i));
        for (int32_t j = 0; j < w; ++j) {
            const float X = float(left + j) * g;
            const float fx = ax * X * X + bx * X + cx;
            const float product = fx * fy;
            // NaN and negative products give 0; a gain of 65535 already
            // saturates every non-zero sample and keeps 0 x gain finite.
            const float gain = product > 0.0f ? std::min(product, 65535.0f) : 0.0f;
            for (int c = 0; c < 3; ++c) {
                const float v = std::min(65535.0f, float(row[3 * j + c]) * gain);
                row[3 * j + c] = uint16_t(v);
            }
        }
    }
}

}  // namespace Nv::IC
