// Polynomial gain: a separable quadratic of the pixel position.
// Pixel loops are written for the vectoriser; no float reassociation is
// allowed (-ffp-contract=off, no -ffast-math), so the results stay the same.
#pragma GCC optimize("O3")
#include "engine/ops/color/ImgOpPolynomialTransform.h"

#include "engine/foundation/Settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace Nv::IC {

namespace {

constexpr float kNeutral[6] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
// Pixels per row chunk (stack arrays).
constexpr int32_t kChunk = 64;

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
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    if (source.GetPixelFormat() != ePixelFormat_RGB16) {
        std::printf("PolynomialTransform: unsupported pixel format %d\n", int(source.GetPixelFormat()));
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const float s = parameters->mSettings->mScale;
    if (!(s > 0.0f)) {
        std::printf("PolynomialTransform: invalid processing scale\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const float g = 1.0f / s;
    const float ax = mCoefficients[0], bx = mCoefficients[1], cx = mCoefficients[2];
    const float ay = mCoefficients[3], by = mCoefficients[4], cy = mCoefficients[5];
    const int32_t left = parameters->mTileRegion->left, top = parameters->mTileRegion->top;
    const int32_t w = source.GetInnerWidth(), h = source.GetInnerHeight();

    // Columns in chunks: the column factors once per chunk, then per row the
    // row factor and the gains spread over the three samples of each pixel,
    // so that the sample loop runs over plain arrays.
    float fx[kChunk];
    float gains[3 * kChunk];
    for (int32_t j0 = 0; j0 < w; j0 += kChunk) {
        const int32_t n = std::min(kChunk, w - j0);
        for (int32_t j = 0; j < n; ++j) {
            const float X = float(left + j0 + j) * g;
            fx[j] = ax * X * X + bx * X + cx;
        }
        for (int32_t i = 0; i < h; ++i) {
            const float Y = float(top + i) * g;
            const float fy = ay * Y * Y + by * Y + cy;
            for (int32_t j = 0; j < n; ++j) {
                const float product = fx[j] * fy;
                // NaN and negative products give 0; a gain of 65535 already
                // saturates every non-zero sample and keeps 0 x gain finite.
                const float gain = product > 0.0f ? std::min(product, 65535.0f) : 0.0f;
                gains[3 * j] = gains[3 * j + 1] = gains[3 * j + 2] = gain;
            }
            uint16_t* samples = reinterpret_cast<uint16_t*>(source.GetInnerTopLeft(j0, i));
            for (int32_t k = 0; k < 3 * n; ++k)
                samples[k] = uint16_t(std::min(65535.0f, float(samples[k]) * gains[k]));
        }
    }
}

}  // namespace Nv::IC
