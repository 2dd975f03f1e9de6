// Sharpening: working images carved from the task's scratch memory and the
// filters that run on them (luma, Gaussian, box, coring, resampling).
// Pixel loops are written for the vectoriser; no float reassociation is
// allowed (-ffp-contract=off, no -ffast-math), so the results stay the same.
#pragma GCC optimize("O3")
#include "engine/foundation/ICPPFilterBox.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPP.h"
#include "engine/ops/color/ImgOpSharpening.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace Nv::IC {

namespace {

// Row y of the image's inner region read as floats, starting at inner column 0; for format 4 each
// pixel is three consecutive floats (R, G, B).
const float* FloatRow(const CImageBuffer& image, int32_t y) {
    return reinterpret_cast<const float*>(image.GetInnerTopLeft(0, y));
}
float* FloatRowW(CImageBuffer& image, int32_t y) { return reinterpret_cast<float*>(image.GetInnerTopLeft(0, y)); }

// The filter members report a failure without its details; only the carves
// Run makes itself keep their text.
template <class Fn>
auto Plainly(Fn&& fn) -> decltype(fn()) {
    // Any exception derived from std::exception is rethrown as a bare std::exception, so the "Out
    // of memory" text of a carve inside a filter member is lost; other exception types pass
    // through unchanged.
    try {
        return fn();
    } catch (const std::exception&) {
        throw std::exception();
    }
}

}  // namespace

CImageBuffer CImgOpSharpening::AllocateCImageFromMemPool(int32_t width, int32_t height, int32_t padding,
                                                         EPixelFormat format, uint8_t*& cursor, uint8_t* end) const {
    // Null bounds and negative extents are refused with the same error as a carve that overflows,
    // so callers see one kind of failure.
    if (cursor == nullptr || end == nullptr || width < 0 || height < 0 || padding < 0)
        throw std::runtime_error("Sharpening: Out of memory");
    CImageBuffer image;
    // Only describes the memory; nothing is written before the size check.
    image.SetReferenceEx(width, height, padding, format, 0, cursor);
    // end - cursor is the room left; the cursor moves only once the whole view, inner region plus
    // padding on every side, fits. For example, 64 x 64 with padding 2 needs at least 68 x 68 x 4
    // = 18496 bytes.
    if (image.GetTotalByteSize() > end - cursor) throw std::runtime_error("Sharpening: Out of memory");
    cursor += image.GetTotalByteSize();
    return image;
}

CImageBuffer CImgOpSharpening::CalculateLumaF32(const CImageBuffer& src, const Settings* settings,
                                                uint8_t*& cursor, uint8_t* end) const {
    (void)settings;
    return Plainly([&] {
        // The weights sum to exactly 1.0, so a grey pixel (v, v, v) gives v up to float rounding;
        // for example (100, 200, 50) gives 28.8047 + 142.3722 + 0.0046 = 171.1815.
        const int32_t w = src.GetInnerWidth(), h = src.GetInnerHeight();
        CImageBuffer luma = AllocateCImageFromMemPool(w, h, 0, ePixelFormat_Gray32F, cursor, end);
        for (int32_t y = 0; y < h; ++y) {
            const float* in = FloatRow(src, y);
            float* out = FloatRowW(luma, y);
            for (int32_t x = 0; x < w; ++x)
                out[x] = 0.288047f * in[3 * x] + 0.711861f * in[3 * x + 1] + 0.000092f * in[3 * x + 2];
        }
        return luma;
    });
}

CImageBuffer CImgOpSharpening::GaussianFilterF32(const CImageBuffer& image, const SharpeningConfig& config,
                                                 uint8_t*& cursor, uint8_t* end) const {
    return GaussianFilterF32(image, config.kernelRadius, config.sigma, cursor, end);
}

CImageBuffer CImgOpSharpening::GaussianFilterF32(const CImageBuffer& image, int32_t radius, float sigma,
                                                 uint8_t*& cursor, uint8_t* end) const {
    return Plainly([&] {
        const int32_t w = image.GetInnerWidth(), h = image.GetInnerHeight();
        // The result is carved on the caller's cursor so that it outlives the call; the work image
        // goes on a private copy, so the call needs room for two images padded by radius but keeps
        // only one.
        CImageBuffer out = AllocateCImageFromMemPool(w, h, radius, ePixelFormat_Gray32F, cursor, end);
        uint8_t* temporary = cursor;
        CImageBuffer scratch = AllocateCImageFromMemPool(w, h, radius, ePixelFormat_Gray32F, temporary, end);
        ICPP::FilterGauss_T_C1R<float>(&image, &out, &scratch, radius, radius, sigma);
        return out;
    });
}

CImageBuffer CImgOpSharpening::BoxFilter(const CImageBuffer& image, int32_t radius, uint8_t*& cursor,
                                         uint8_t* end) const {
    return Plainly([&] {
        const int32_t w = image.GetInnerWidth(), h = image.GetInnerHeight();
        // A negative radius is clamped to zero padding for the carves only; the box filter still
        // receives the radius unchanged.
        const int32_t pad = std::max(radius, 0);
        CImageBuffer out = AllocateCImageFromMemPool(w, h, pad, ePixelFormat_Gray32F, cursor, end);
        uint8_t* temporary = cursor;
        CImageBuffer scratch = AllocateCImageFromMemPool(w, h, pad, ePixelFormat_Gray32F, temporary, end);
        ICPP::FilterBox_32f_C1R(&image, &out, &scratch, radius);
        return out;
    });
}

CImageBuffer CImgOpSharpening::GuidedFilterF32(const CImageBuffer& image, int32_t radius, float level,
                                               uint8_t*& cursor, uint8_t* end) const {
    return Plainly([&] {
        const int32_t w = image.GetInnerWidth(), h = image.GetInnerHeight();
        CImageBuffer out = AllocateCImageFromMemPool(w, h, 0, ePixelFormat_Gray32F, cursor, end);
        uint8_t* temporary = cursor;
        // A and B carry 2 r of padding, as ComputeGuidedFilterCoeff requires. They and its
        // temporaries sit beyond out on the private cursor, so only out stays carved.
        CImageBuffer A = AllocateCImageFromMemPool(w, h, 2 * radius, ePixelFormat_Gray32F, temporary, end);
        CImageBuffer B = AllocateCImageFromMemPool(w, h, 2 * radius, ePixelFormat_Gray32F, temporary, end);
        // eps is level squared and the coefficients take its square root again, so the threshold
        // is |level|: a negative level acts like its magnitude.
        ComputeGuidedFilterCoeff(image, radius, level * level, A, B, temporary, end);
        for (int32_t y = 0; y < h; ++y) {
            const float* d = FloatRow(image, y);
            const float* a = FloatRow(A, y);
            const float* b = FloatRow(B, y);
            float* o = FloatRowW(out, y);
            // Where A is 1 the detail passes unchanged; where A is 0 the result is B. For example,
            // with r = 1 and 3 strong samples among the 9 in the window, A = 1/3 and o = d / 3 +
            // B.
            for (int32_t x = 0; x < w; ++x) o[x] = a[x] * d[x] + b[x];
        }
        return out;
    });
}

void CImgOpSharpening::ComputeGuidedFilterCoeff(const CImageBuffer& image, int32_t radius, float eps,
                                                CImageBuffer& A, CImageBuffer& B, uint8_t* cursor,
                                                uint8_t* end) const {
    Plainly([&] {
        const int32_t w = image.GetInnerWidth(), h = image.GetInnerHeight();
        const int32_t pad = 2 * radius;
        // All four temporaries carry 2 r of padding, so their inner regions can later be grown by
        // r.
        CImageBuffer scratch = AllocateCImageFromMemPool(w, h, pad, ePixelFormat_Gray32F, cursor, end);
        CImageBuffer mean = AllocateCImageFromMemPool(w, h, pad, ePixelFormat_Gray32F, cursor, end);
        CImageBuffer strong = AllocateCImageFromMemPool(w, h, pad, ePixelFormat_Gray32F, cursor, end);
        CImageBuffer weak = AllocateCImageFromMemPool(w, h, pad, ePixelFormat_Gray32F, cursor, end);

        // Over the inner region grown by r, so that the second box pass finds
        // its whole window: mean of D, a = [|D| >= level], b = (1 - a) mean.
        CImageBuffer grown(image);
        // A negative shrink grows the inner region by r on every side. The first pass then covers
        // (w + 2 r) x (h + 2 r), and the second box pass finds its full window around each inner
        // pixel. That is why the image needs 2 r of valid padding.
        grown.ShrinkInnerRegion(-radius);
        for (CImageBuffer* im : {&scratch, &mean, &strong, &weak}) im->ShrinkInnerRegion(-radius);
        ICPP::FilterBox_32f_C1R(&grown, &mean, &scratch, radius);
        const float level = std::sqrt(eps);
        for (int32_t y = 0; y < h + 2 * radius; ++y) {
            const float* d = FloatRow(grown, y);
            const float* md = FloatRow(mean, y);
            float* pa = FloatRowW(strong, y);
            float* pb = FloatRowW(weak, y);
            for (int32_t x = 0; x < w + 2 * radius; ++x) {
                // Unordered comparisons (NaN) count as strong: the detail passes.
                const float a = std::fabs(d[x]) < level ? 0.0f : 1.0f;
                pa[x] = a;
                pb[x] = (1.0f - a) * md[x];
            }
        }
        // The images go back to the inner size. The ring of r filled above now lies in the
        // padding, where the second box pass reads it. mean is not shrunk because it is not read
        // again.
        for (CImageBuffer* im : {&scratch, &strong, &weak}) im->ShrinkInnerRegion(radius);
        // A becomes the fraction of strong samples in each (2 r + 1) x (2 r + 1) window, and B the
        // window mean of the weak image.
        ICPP::FilterBox_32f_C1R(&strong, &A, &scratch, radius);
        ICPP::FilterBox_32f_C1R(&weak, &B, &scratch, radius);
    });
}

CImageBuffer CImgOpSharpening::WeightSum(const CImageBuffer& A, float wa, const CImageBuffer& B, float wb,
                                         uint8_t*& cursor, uint8_t* end) const {
    return Plainly([&] {
        const int32_t w = A.GetInnerWidth(), h = A.GetInnerHeight();
        CImageBuffer out = AllocateCImageFromMemPool(w, h, 0, ePixelFormat_Gray32F, cursor, end);
        for (int32_t y = 0; y < h; ++y) {
            const float* a = FloatRow(A, y);
            const float* b = FloatRow(B, y);
            float* o = FloatRowW(out, y);
            // For example, wa = 1 and wb = -1 give the difference of the two images: samples 5 and
            // 3 give 2.
            for (int32_t x = 0; x < w; ++x) o[x] = wa * a[x] + wb * b[x];
        }
        return out;
    });
}

void CImgOpSharpening::ElementwiseMultiplyC1F32(const CImageBuffer& A, const CImageBuffer& B,
                                                CImageBuffer& C) const {
    // Only A's inner size is walked, so B and C must be at least that large. C may be A or B,
    // since each element is read before the same index is written. Nothing is carved.
    const int32_t w = A.GetInnerWidth(), h = A.GetInnerHeight();
    for (int32_t y = 0; y < h; ++y) {
        const float* a = FloatRow(A, y);
        const float* b = FloatRow(B, y);
        float* c = FloatRowW(C, y);
        for (int32_t x = 0; x < w; ++x) c[x] = a[x] * b[x];
    }
}

CImageBuffer CImgOpSharpening::DownSampleX2C1F32(const CImageBuffer& image, int32_t padding, uint8_t*& cursor,
                                                 uint8_t* end) const {
    // The extents are halved and rounded down: 7 x 5 gives 3 x 2, and the last odd row and column
    // are dropped. Samples are taken without averaging.
    const int32_t w = image.GetInnerWidth() / 2, h = image.GetInnerHeight() / 2;
    CImageBuffer out = AllocateCImageFromMemPool(w, h, padding, ePixelFormat_Gray32F, cursor, end);
    for (int32_t y = 0; y < h; ++y) {
        const float* in = FloatRow(image, 2 * y);
        float* o = FloatRowW(out, y);
        for (int32_t x = 0; x < w; ++x) o[x] = in[2 * x];
    }
    return out;
}

CImageBuffer CImgOpSharpening::UpSampleX2C1F32WithRef(const CImageBuffer& small, const CImageBuffer& reference,
                                                      uint8_t*& cursor, uint8_t* end) const {
    const int32_t W = reference.GetInnerWidth(), H = reference.GetInnerHeight();
    const int32_t sw = small.GetInnerWidth(), sh = small.GetInnerHeight();
    CImageBuffer out = AllocateCImageFromMemPool(W, H, 0, ePixelFormat_Gray32F, cursor, end);
    // An empty small image gives an all-zero image of the reference's size.
    if (sw < 1 || sh < 1) {
        // Nothing to interpolate from.
        for (int32_t y = 0; y < H; ++y) std::fill_n(FloatRowW(out, y), W, 0.0f);
        return out;
    }
    // Blocks past the small image's second-to-last sample extrapolate from
    // its last pair; a small image of one row or column has no pair and
    // repeats its samples. Blocks are clipped to an odd reference size.
    for (int32_t i = 0; 2 * i < H; ++i) {
        // Row pairs are clamped to [0, sh - 2]. For sh = 3, blocks 0, 1 and 2 use row pairs (0,
        // 1), (1, 2) and (1, 2). For sh = 1 both rows are row 0.
        const int32_t r0 = std::max(0, std::min(i, sh - 2)), r1 = std::min(r0 + 1, sh - 1);
        const float* s0 = FloatRow(small, r0);
        const float* s1 = FloatRow(small, r1);
        float* top = FloatRowW(out, 2 * i);
        // With an odd H the last block row has no bottom row to write.
        float* bottom = 2 * i + 1 < H ? FloatRowW(out, 2 * i + 1) : nullptr;
        for (int32_t j = 0; 2 * j < W; ++j) {
            const int32_t c0 = std::max(0, std::min(j, sw - 2)), c1 = std::min(c0 + 1, sw - 1);
            const float a = s0[c0], b = s0[c1], c = s1[c0], d = s1[c1];
            const bool right = 2 * j + 1 < W;
            // Example with a = 0, b = 4, c = 8, d = 12: the top row gets 0 and 2, the bottom row
            // gets 4 and 6.
            top[2 * j] = a;
            if (right) top[2 * j + 1] = (a + b) * 0.5f;
            if (bottom != nullptr) {
                bottom[2 * j] = (a + c) * 0.5f;
                if (right) bottom[2 * j + 1] = (a + b + c + d) * 0.25f;
            }
        }
    }
    return out;
}

}  // namespace Nv::IC
