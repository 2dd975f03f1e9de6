// CImgOpBayerDemosaicRedBlue, shadow colours from a soft demosaic: members
// that no operation path calls (Run does not use them). Float RGB images
// (format 4); the green pass's output (format 3) as the source of the soft
// demosaic; tiles of even size on even coordinates; the source and the
// demosaiced image readable 2 pixels around the tile. Filters are the ICPP
// primitives; the working images are carved from scratch slots 2 and 3.
#include "engine/ops/bayer/ImgOpBayerDemosaicRedBlue.h"

#include "engine/foundation/ICPPFilterBox.h"
#include "engine/foundation/icpp/ICPPArithmetic.h"
#include "engine/foundation/icpp/ICPPFilterGauss.h"
#include "engine/ops/bayer/DemosaicScratchSlots.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Nv::IC {
namespace {

// The sigma at which a radius-1 Gaussian is the kernel 1/4, 1/2, 1/4
// (exp(-1 / (2 sigma^2)) = 1/2): blurring the own-site samples with it is a
// bilinear demosaic, which the factors 4, 2, 4 bring back to full level.
constexpr float kSoftSigma = 0.84932180f;
constexpr int32_t kAlignment = 32;

// Views carved one after another from a scratch image's storage.
class Carver {
public:
    Carver(CImageBuffer& block, int64_t bytes) {
        block.SetMinimumCapacity(256, int32_t((bytes + 255) / 256), ePixelFormat_Gray8, 0);
        mCursor = block.GetDataPtr();
    }
    static int64_t Bytes(int32_t w, int32_t h, int32_t padding) {
        return CImageBuffer::RequiredSize(w + 2 * padding, h + 2 * padding, ePixelFormat_RGB32F, kAlignment);
    }
    void Carve(CImageBuffer& image, int32_t w, int32_t h, int32_t padding) {
        image.SetReferenceEx(w, h, padding, ePixelFormat_RGB32F, kAlignment, mCursor);
        mCursor += image.GetTotalByteSize();
    }

private:
    unsigned char* mCursor = nullptr;
};

// A view on `image` with its inner region grown by d on every side.
void GrownView(const CImageBuffer& image, CImageBuffer& view, int32_t d) {
    view.SetReference(image, true);
    view.ShrinkInnerRegion(-d);
}

}  // namespace

bool CImgOpBayerDemosaicRedBlue::StripInterpolatedData(const CImageBuffer& source, CImageBuffer& stripped) const {
    const int32_t w = stripped.GetInnerWidth(), h = stripped.GetInnerHeight();
    if ((w & 1) || (h & 1)) {
        std::printf("Nv::IC::CImgOpBayerDemosaicRedBlue::StripInterpolatedData: invalid dimensions");
        stripped.FillInner(0);
        return false;
    }
    for (int32_t y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const uint16_t*>(source.GetInnerTopLeft(0, y));
        auto* d = reinterpret_cast<float*>(stripped.GetInnerTopLeft(0, y));
        for (int32_t x = 0; x < w; ++x) {
            // Channel sampled at (x, y): red 0, green 1, blue 2.
            const int own = (y & 1) == (x & 1) ? 2 * (y & 1) : 1;
            for (int c = 0; c < 3; ++c) d[3 * x + c] = c == own ? float(s[3 * x + c]) : 0.0f;
        }
    }
    return true;
}

void CImgOpBayerDemosaicRedBlue::FilterGauss(const CImageBuffer& src, CImageBuffer& dst, CImageBuffer& scratch,
                                             int32_t radius, float sigma) const {
    ICPP::FilterGauss_T_C3R<float>(&src, &dst, &scratch, radius, radius, sigma);
}

void CImgOpBayerDemosaicRedBlue::FilterBox3(const CImageBuffer& src, CImageBuffer& dst, CImageBuffer& scratch) const {
    ICPP::FilterBox_32f_C3R(&src, &dst, &scratch, 1);
}

bool CImgOpBayerDemosaicRedBlue::GetSoftDemosaic(const CImageBuffer& source, CImageBuffer& soft,
                                                 CImageBuffer& stripped, CImageBuffer& scratch) const {
    if (!StripInterpolatedData(source, stripped)) return false;
    CImageBuffer inner;
    inner.SetReference(stripped, true);
    inner.ShrinkInnerRegion(1);
    FilterGauss(inner, soft, scratch, 1, kSoftSigma);
    // (This primitive scales soft's whole rectangle.)
    ICPP::MulC_32f_C3R(4.0f * mGain[0], 2.0f * mGain[1], 4.0f * mGain[2], &soft, &soft);
    return true;
}

void CImgOpBayerDemosaicRedBlue::TransferColorsFromSimpleDemosaic(const CImageBuffer& rgb, const CImageBuffer& soft,
                                                                  const CImageBuffer& difference,
                                                                  const CImageBuffer& blurred,
                                                                  CImageBuffer& destination) const {
    const int32_t w = destination.GetInnerWidth(), h = destination.GetInnerHeight();
    const float a2 = mReadNoise * mReadNoise, b = mShotNoise;
    for (int32_t y = 0; y < h; ++y) {
        const auto* pr = reinterpret_cast<const float*>(rgb.GetInnerTopLeft(0, y));
        const auto* ps = reinterpret_cast<const float*>(soft.GetInnerTopLeft(0, y));
        const auto* pd = reinterpret_cast<const float*>(difference.GetInnerTopLeft(0, y));
        const auto* pb = reinterpret_cast<const float*>(blurred.GetInnerTopLeft(0, y));
        auto* out = reinterpret_cast<float*>(destination.GetInnerTopLeft(0, y));
        for (int32_t x = 0; x < 3 * w; ++x) {
            const float g = mGain[x % 3];
            const float raw = g > 0.0f ? std::max(ps[x] / g, 0.0f) : 0.0f;
            const float noise = 2.0f * g * g * (a2 + b * raw);
            // Weight 1 within one noise, 0 from four on; a noise of 0 accepts
            // only an exact match.
            const float weight = noise > 0.0f ? std::clamp((4.0f - pd[x] / noise) / 3.0f, 0.0f, 1.0f)
                                              : (pd[x] <= 0.0f ? 1.0f : 0.0f);
            out[x] = pr[x] + weight * (ps[x] - pb[x]);
        }
    }
}

void CImgOpBayerDemosaicRedBlue::MatchShadowColors(CImageBuffer& source, CImageBuffer& destination, CImageBuffer& rgb,
                                                   ProcessParameters* parameters) {
    const int32_t w = destination.GetInnerWidth(), h = destination.GetInnerHeight();
    if (w <= 0 || h <= 0) return;
    if (source.GetPixelFormat() != ePixelFormat_RGB16 || rgb.GetPixelFormat() != ePixelFormat_RGB32F ||
        destination.GetPixelFormat() != ePixelFormat_RGB32F) {
        std::printf("CImgOpBayerDemosaicRedBlue::MatchShadowColors: unsupported pixel format");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    CImageBuffer fallback2, fallback3;
    CImageBuffer& block2 = ScratchImage(parameters, 2, fallback2);
    CImageBuffer& block3 = ScratchImage(parameters, 3, fallback3);
    // Slot 2: the soft demosaic and the squared differences; slot 3: the blur.
    Carver first(block2, 3 * Carver::Bytes(w + 2, h + 2, 1) + 3 * Carver::Bytes(w, h, 1));
    CImageBuffer stripped, gaussScratch, soft, squares, boxScratch, difference;
    first.Carve(stripped, w + 2, h + 2, 1);
    first.Carve(gaussScratch, w + 2, h + 2, 1);
    first.Carve(soft, w + 2, h + 2, 0);
    first.Carve(squares, w, h, 1);
    first.Carve(boxScratch, w, h, 1);
    first.Carve(difference, w, h, 1);
    Carver second(block3, 2 * Carver::Bytes(w, h, 2));
    CImageBuffer blurScratch, blurred;
    second.Carve(blurScratch, w, h, 2);
    second.Carve(blurred, w, h, 2);

    // The soft demosaic over the tile grown by 1, from the samples over it
    // grown by 2 (an even region on even coordinates, like the tile).
    CImageBuffer source2, strippedAll;
    GrownView(source, source2, 2);
    GrownView(stripped, strippedAll, 1);
    if (!GetSoftDemosaic(source2, soft, strippedAll, gaussScratch)) {
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(destination.GetInnerTopLeft(0, y), rgb.GetInnerTopLeft(0, y), size_t(w) * 12);
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    // (rgb - soft)^2 over the tile grown by 1, then its 3 x 3 mean.
    CImageBuffer rgb1, squaresAll;
    GrownView(rgb, rgb1, 1);
    GrownView(squares, squaresAll, 1);
    ICPP::Sub_32f_C3R(&rgb1, &soft, &squaresAll);
    ICPP::Sqr_32f_C3IR(&squaresAll);
    FilterBox3(squares, difference, boxScratch);
    // rgb's own detail: its radius-2 blur.
    FilterGauss(rgb, blurred, blurScratch, 2, 0.0f);

    CImageBuffer softTile;
    softTile.SetReference(soft, true);
    softTile.ShrinkInnerRegion(1);
    TransferColorsFromSimpleDemosaic(rgb, softTile, difference, blurred, destination);
}

}  // namespace Nv::IC
