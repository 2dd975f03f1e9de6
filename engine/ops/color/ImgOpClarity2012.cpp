// Clarity: local contrast against a smooth level taken from the pyramid
// proxy.
//
// Contract: 16-bit RGB (format 3) source and destination of equal inner
// size, no padding read, tiles of up to 10240 x 10240; the tile's origin in
// the processed image comes from ProcessParameters::mTileRegion. Scratch
// images (views on the task's scratch memory, no border, 32-byte rows,
// RGB 16-bit for Punch and grey 16-bit otherwise), in this order: the
// low-resolution image, the blurred image and the blur's temporary image
// (equal sizes), then the enlarged image.
//
// Geometry of one tile of W x H at (left, top), r the blur radius at one
// eighth and G = r + 1: the low-resolution image covers the proxy columns
// floor(left / 8) - G .. floor(left / 8) + nx - 1 + G (nx = (W + left mod 8
// + 7) / 8, rows alike), so that the blur of the nx x ny pixels in its middle
// and of one ring around them sees complete windows. The enlargement by 8
// starts from that ring as well: an enlarged pixel is always the bilinear
// mix of its two nearest low-resolution pixels in each direction, the same
// for every tile that contains it, and tiles join without seams.
#include "engine/ops/color/ImgOpClarity2012.h"

#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPP.h"
#include "engine/foundation/icpp/ICPPCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <immintrin.h>

// Value-preserving: no FP traps are enabled and errno is never read, so
// selects over divisions and square roots may vectorise; every result
// stays the IEEE single-precision one.
#pragma GCC optimize("O3", "no-trapping-math", "no-math-errno")

namespace Nv::IC {

namespace {

constexpr int32_t kAlignment = 32;
constexpr int32_t kTile = 10240;
// The blur primitive serves radii up to 255 (an eighth-size radius of 255
// already spans more than 2000 full-size pixels).
constexpr int32_t kMaxRadius = 255;

inline uint16_t ToU16(float v) {
    // NaN fails the first test and gives 0.
    return v > 0.0f ? (v < 65535.0f ? uint16_t(v) : uint16_t(65535)) : uint16_t(0);
}

inline uint16_t EncodeSqrt(float v) { return ToU16(255.0f * __builtin_sqrtf(v + 4.0f)); }

inline int32_t FloorDiv8(int32_t v) { return v >> 3; }  // arithmetic shift: floor for negatives too

struct Layout {
    int32_t tx = 0, ty = 0;          // tile origin mod 8
    int32_t nx = 0, ny = 0;          // eighth-size blocks the tile touches
    int32_t margin = 0;              // G = r + 1
    EPixelFormat format = ePixelFormat_Gray16;
    int32_t lowWidth = 0, lowHeight = 0;
    int32_t bigWidth = 0, bigHeight = 0;  // the enlarged image, one low-res pixel of context each side
    uint64_t lowBytes = 0, bigBytes = 0;
    uint64_t Total() const { return 3 * lowBytes + bigBytes; }
};

Layout MakeLayout(int32_t radius, bool colour, int32_t width, int32_t height, int32_t left, int32_t top) {
    Layout l;
    l.tx = left & 7;
    l.ty = top & 7;
    l.nx = (width + l.tx + 7) / 8;
    l.ny = (height + l.ty + 7) / 8;
    l.margin = radius + 1;
    l.format = colour ? ePixelFormat_RGB16 : ePixelFormat_Gray16;
    l.lowWidth = l.nx + 2 * l.margin;
    l.lowHeight = l.ny + 2 * l.margin;
    l.bigWidth = 8 * (l.nx + 2);
    l.bigHeight = 8 * (l.ny + 2);
    l.lowBytes = uint64_t(CImageBuffer::RequiredSize(l.lowWidth, l.lowHeight, l.format, kAlignment));
    l.bigBytes = uint64_t(CImageBuffer::RequiredSize(l.bigWidth, l.bigHeight, l.format, kAlignment));
    return l;
}

bool IsRgb16(const CImageBuffer& image) { return image.GetPixelFormat() == ePixelFormat_RGB16; }

// --- per-pixel kernels ---------------------------------------------------
// Each row is worked in chunks: a per-pixel pass finds the pixel's gain
// (and, for Natural, its offset) from the luma and the smooth level, then a
// flat pass applies it to the three samples. Every value is formed by the
// same single-precision operations in the same order as one pixel at a
// time, so the vector copies (baseline and AVX2) give identical bits.

constexpr int32_t kChunk = 256;

// The three images' inner regions, row by row.
struct Rows {
    const uint8_t* src;
    const uint8_t* level;
    uint8_t* dst;
    ptrdiff_t srcStride, levelStride, dstStride;
    int32_t width, height;
    const uint16_t* Src(int32_t y) const { return reinterpret_cast<const uint16_t*>(src + y * srcStride); }
    const uint16_t* Level(int32_t y) const { return reinterpret_cast<const uint16_t*>(level + y * levelStride); }
    uint16_t* Dst(int32_t y) const { return reinterpret_cast<uint16_t*>(dst + y * dstStride); }
};

Rows MakeRows(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* level) {
    return Rows{src->GetInnerTopLeft(), level->GetInnerTopLeft(), dst->GetInnerTopLeft(),
                src->GetStride(),        level->GetStride(),        dst->GetStride(),
                dst->GetInnerWidth(),    dst->GetInnerHeight()};
}

ICPP_ALWAYS_INLINE float Luma(const uint16_t* p) {
    return 0.299f * float(p[0]) + 0.587f * float(p[1]) + 0.114f * float(p[2]);
}

// out = limit(in x gain + offset) per sample, the pixel's values spread
// over its three samples.
ICPP_ALWAYS_INLINE void ApplyToSamples(const uint16_t* in, uint16_t* out, const float* gain, const float* offset,
                                       int32_t n) {
    float g3[3 * kChunk], o3[3 * kChunk];
    for (int32_t x = 0; x < n; ++x) {
        g3[3 * x] = g3[3 * x + 1] = g3[3 * x + 2] = gain[x];
        o3[3 * x] = o3[3 * x + 1] = o3[3 * x + 2] = offset[x];
    }
    for (int32_t k = 0; k < 3 * n; ++k) out[k] = ICPP::detail::SaturateToU16(float(in[k]) * g3[k] + o3[k]);
}

ICPP_ALWAYS_INLINE void ApplyGainToSamples(const uint16_t* in, uint16_t* out, const float* gain, int32_t n) {
    float g3[3 * kChunk];
    for (int32_t x = 0; x < n; ++x) g3[3 * x] = g3[3 * x + 1] = g3[3 * x + 2] = gain[x];
    for (int32_t k = 0; k < 3 * n; ++k) out[k] = ICPP::detail::SaturateToU16(float(in[k]) * g3[k]);
}

// Square roots of a chunk with the vector instruction (correctly rounded,
// like the scalar one); the library call that may set errno keeps the
// compiler from vectorising std::sqrt itself.
using SqrtChunk = void (*)(const float* in, float* out, int32_t n);

void SqrtChunkSse(const float* in, float* out, int32_t n) {
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) _mm_storeu_ps(out + x, _mm_sqrt_ps(_mm_loadu_ps(in + x)));
    for (; x < n; ++x) _mm_store_ss(out + x, _mm_sqrt_ss(_mm_set_ss(in[x])));
}

ICPP_TARGET_AVX2 void SqrtChunkAvx2(const float* in, float* out, int32_t n) {
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) _mm256_storeu_ps(out + x, _mm256_sqrt_ps(_mm256_loadu_ps(in + x)));
    for (; x < n; ++x) _mm_store_ss(out + x, _mm_sqrt_ss(_mm_set_ss(in[x])));
}

// Neutral: one gain per pixel from y = luma + 16 and t = e / 255.
ICPP_ALWAYS_INLINE void NeutralBody(const Rows& rows, float a, float b, SqrtChunk sqrtChunk) {
    float gain[kChunk], luma[kChunk], root[kChunk];
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint16_t* s = rows.Src(y);
        const uint16_t* e = rows.Level(y);
        uint16_t* d = rows.Dst(y);
        for (int32_t x0 = 0; x0 < rows.width; x0 += kChunk) {
            const int32_t n = std::min(kChunk, rows.width - x0);
            const uint16_t* sp = s + 3 * x0;
            const uint16_t* ep = e + x0;
            if (a > 0.0f) {
                for (int32_t x = 0; x < n; ++x) {
                    const float y16 = Luma(sp + 3 * x) + 16.0f;
                    const float t = float(ep[x]) / 255.0f;
                    const float q = (y16 - t * t) * a / y16;
                    // Soft limits: at most +1 / b above, -1 / (16 b) below.
                    const float up = q / (b * q + 1.0f);
                    const float down = q / (1.0f - 16.0f * b * q);
                    gain[x] = 1.0f + (q > 0.0f ? up : down);
                }
            } else {
                // Negative strengths pull the square root towards its smooth
                // level.
                for (int32_t x = 0; x < n; ++x) luma[x] = Luma(sp + 3 * x) + 16.0f;
                sqrtChunk(luma, root, n);
                for (int32_t x = 0; x < n; ++x) {
                    const float t = float(ep[x]) / 255.0f;
                    const float f = 1.0f + (root[x] - t) * a / root[x];
                    gain[x] = f * f;
                }
            }
            ApplyGainToSamples(sp, d + 3 * x0, gain, n);
        }
    }
}

// Punch: every sample against its own level.
ICPP_ALWAYS_INLINE void PunchBody(const Rows& rows, float a, float b) {
    const int32_t n = 3 * rows.width;
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint16_t* s = rows.Src(y);
        const uint16_t* e = rows.Level(y);
        uint16_t* d = rows.Dst(y);
        for (int32_t k = 0; k < n; ++k) {
            const float r = float(s[k]) + 16.0f;
            const float t = float(e[k]) / 255.0f;
            const float q = (r - t * t) * a;
            // A darkening step never takes more than r / b away.
            const float limited = q * r / (r - b * q);
            d[k] = ICPP::detail::SaturateToU16(r + (q < 0.0f ? limited : q) - 16.0f);
        }
    }
}

// Natural: below the local level one offset for all three samples (dark
// detail keeps its colour), above it one gain.
ICPP_ALWAYS_INLINE void NaturalBody(const Rows& rows, float a) {
    constexpr float k = 3.8147555e-5f;  // 2.5 / 65535
    constexpr float kk = k * k;
    float gain[kChunk], offset[kChunk];
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint16_t* s = rows.Src(y);
        const uint16_t* e = rows.Level(y);
        uint16_t* out = rows.Dst(y);
        for (int32_t x0 = 0; x0 < rows.width; x0 += kChunk) {
            const int32_t n = std::min(kChunk, rows.width - x0);
            const uint16_t* sp = s + 3 * x0;
            const uint16_t* ep = e + x0;
            for (int32_t x = 0; x < n; ++x) {
                const float m = Luma(sp + 3 * x) + 16.0f;
                const float t = float(ep[x]) / 255.0f;
                const float o = t * t;
                const float d = m - o;
                const float ad = __builtin_fabsf(d);
                const float add = d * m / (m + 6.0f * ad) * a;
                const float mul = 1.0f + o * d / (o + (kk * m * m + 0.3f) * ad) * a / m;
                // C x 1 + add is C + add, and C x mul + 0 is C x mul, exactly.
                gain[x] = d < 0.0f ? 1.0f : mul;
                offset[x] = d < 0.0f ? add : 0.0f;
            }
            ApplyToSamples(sp, out + 3 * x0, gain, offset, n);
        }
    }
}

ICPP_TARGET_AVX2 void NeutralAvx2(const Rows& rows, float a, float b) { NeutralBody(rows, a, b, SqrtChunkAvx2); }
void NeutralBase(const Rows& rows, float a, float b) { NeutralBody(rows, a, b, SqrtChunkSse); }
ICPP_TARGET_AVX2 void PunchAvx2(const Rows& rows, float a, float b) { PunchBody(rows, a, b); }
void PunchBase(const Rows& rows, float a, float b) { PunchBody(rows, a, b); }
ICPP_TARGET_AVX2 void NaturalAvx2(const Rows& rows, float a) { NaturalBody(rows, a); }
void NaturalBase(const Rows& rows, float a) { NaturalBody(rows, a); }

}  // namespace

CImgOpClarity2012::CImgOpClarity2012() = default;
CImgOpClarity2012::~CImgOpClarity2012() = default;

std::string CImgOpClarity2012::GetName() { return "Clarity2012"; }
SRegion CImgOpClarity2012::GetMiniTileSize() { return SRegion{0, 0, kTile, kTile}; }
EPixelFormat CImgOpClarity2012::GetOutputFormat() { return ePixelFormat_RGB16; }
HistogramStage CImgOpClarity2012::GetOperationalHistogram() { return HistogramStageClarity; }

float CImgOpClarity2012::GetSigma(int radius) {
    if (radius == 1) return 0.85f;
    if (radius == 2) return 1.0f;
    return 0.6f * float(radius);
}

void CImgOpClarity2012::SetParameters(Settings* settings) {
    if (settings == nullptr) return;
    const float w = settings->mGeometry.mRawWidth > 0.0f ? settings->mGeometry.mRawWidth : 6000.0f;
    const float h = settings->mGeometry.mRawHeight > 0.0f ? settings->mGeometry.mRawHeight : 4000.0f;
    const float d = std::min(h, w);
    const float s = settings->mScale >= 0.001f && settings->mScale <= 1.0f ? settings->mScale : 1.0f;
    mMethod = settings->mClarityMethod;
    // The integer parts are taken in float and limited before the
    // conversion, so an absurd image size cannot overflow the int.
    const float negative = std::floor(100.0f * s * w / 14204.0f);
    const float positive = std::floor(d * 0.125f * s);
    mRadiusNegative = negative < 8.0f ? 8 : int(std::min(negative, 1.0e6f));
    mRadiusPositive = positive < 8.0f ? 8 : int(std::min(positive, 1.0e6f));
}

CImgOpClarity2012::Strength CImgOpClarity2012::GetStrength(float clarity) const {
    float v = 1.2f * clarity;
    if (v < 0.0f) v = 0.3f * clarity;
    if (mMethod == 2 && v < 0.0f) v *= 2.0f;
    const int32_t rNegative = std::clamp(mRadiusNegative / 8, 1, kMaxRadius);
    const int32_t rPositive = std::clamp(mRadiusPositive / 8, 1, kMaxRadius);
    Strength result;
    if (v > -1.0f) {
        result.amount = v;
        result.radius = v < 0.0f ? rNegative : rPositive;
    } else {  // also NaN
        result.amount = -1.0f;
        result.radius = rNegative;
    }
    return result;
}

uint64_t CImgOpClarity2012::GetScratchSize(float clarity, int32_t width, int32_t height, int32_t left,
                                           int32_t top) const {
    return MakeLayout(GetStrength(clarity).radius, mMethod == 1, width, height, left, top).Total();
}

void CImgOpClarity2012::Run(CImageBuffer& src, CImageBuffer& dst, ProcessParameters* parameters) {
    if (parameters == nullptr || parameters->mSettings == nullptr) {
        std::printf("Clarity2012 : missing parameters");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const int32_t W = dst.GetInnerWidth(), H = dst.GetInnerHeight();
    if (!IsRgb16(src) || !IsRgb16(dst) || src.GetInnerWidth() != W || src.GetInnerHeight() != H) {
        std::printf("Clarity2012 : unsupported image format");
        parameters->SetFailed();
        return;
    }
    if (W < 1 || H < 1) return;
    const Settings& settings = *parameters->mSettings;
    const SRegion tile{parameters->mTileRegion != nullptr ? parameters->mTileRegion->top : 0,
                       parameters->mTileRegion != nullptr ? parameters->mTileRegion->left : 0, W, H};
    const Strength strength = GetStrength(settings.mClarity);
    const bool colour = mMethod == 1;
    const Layout layout = MakeLayout(strength.radius, colour, W, H, tile.left, tile.top);

    if (parameters->mScratch == nullptr || layout.Total() > parameters->mScratchSize) {
        std::printf("Clarity2012 : out of mem");
        parameters->SetFailed();
        return;
    }
    const CImageBuffer* proxy = settings.mPyramidImages[0];
    if (proxy == nullptr || !IsRgb16(*proxy) || proxy->GetInnerWidth() < 1 || proxy->GetInnerHeight() < 1 ||
        proxy->GetDataPtr() == nullptr) {
        std::printf("CImgOpClarity2012::CalculateLowresImg: Missing pyramid buffer");
        parameters->SetFailed();
        return;
    }
    if (mMethod < 0 || mMethod > 2) {
        dst.CopyRect(src);
        std::printf("Clarity2012: method not recognized.");
        return;
    }
    if (strength.amount == 0.0f) {
        // Every method leaves every sample as it is at strength 0.
        dst.CopyRect(src);
        return;
    }

    uint8_t* cursor = parameters->mScratch;
    CImageBuffer lowres, blurred, temporary, enlarged;
    lowres.SetReferenceEx(layout.lowWidth, layout.lowHeight, 0, layout.format, kAlignment, cursor);
    cursor += lowres.GetTotalByteSize();
    blurred.SetReferenceEx(layout.lowWidth, layout.lowHeight, 0, layout.format, kAlignment, cursor);
    cursor += lowres.GetTotalByteSize();
    temporary.SetReferenceEx(layout.lowWidth, layout.lowHeight, 0, layout.format, kAlignment, cursor);
    cursor += lowres.GetTotalByteSize();
    enlarged.SetReferenceEx(layout.bigWidth, layout.bigHeight, 0, layout.format, kAlignment, cursor);

    CalculateLowresImg(proxy, &lowres, tile, layout.margin, colour);

    // Blur the middle and one ring around it; r pixels remain outside for
    // the kernel's reach.
    const int32_t g = layout.margin - 1;
    const SRegion ring{g, g, layout.nx + 2, layout.ny + 2};
    lowres.SetInnerRegion(ring);
    blurred.SetInnerRegion(ring);
    temporary.SetInnerRegion(ring);
    FilterGauss(&lowres, &blurred, &temporary, strength.radius);

    // Enlarged pixel 8 + X lies on image column 8 floor(left / 8) + X.
    Resize(&blurred, &enlarged);
    enlarged.SetInnerRegion(8 + layout.tx, 8 + layout.ty, W, H);

    switch (mMethod) {
        case 1:
            ApplyClarity_Punch(&src, &dst, &enlarged, strength.amount, 4.0f);
            break;
        case 0:
            ApplyClarity_Neutral(&src, &dst, &enlarged, strength.amount, 0.25f);
            break;
        default:
            ApplyClarity_Natural(&src, &dst, &enlarged, strength.amount);
            break;
    }
}

void CImgOpClarity2012::CalculateLowresImg(const CImageBuffer* proxy, CImageBuffer* lowres, const SRegion& tile,
                                           int margin, bool colour) const {
    const int32_t pw = proxy->GetInnerWidth(), ph = proxy->GetInnerHeight();
    const int32_t x0 = FloorDiv8(tile.left) - margin, y0 = FloorDiv8(tile.top) - margin;
    const int32_t w = lowres->GetInnerWidth(), h = lowres->GetInnerHeight();
    for (int32_t i = 0; i < h; ++i) {
        const int32_t py = std::clamp(y0 + i, 0, ph - 1);
        const auto* in = reinterpret_cast<const uint16_t*>(proxy->GetInnerTopLeft(0, py));
        auto* out = reinterpret_cast<uint16_t*>(lowres->GetInnerTopLeft(0, i));
        for (int32_t k = 0; k < w; ++k) {
            const uint16_t* p = in + 3 * std::clamp(x0 + k, 0, pw - 1);
            if (colour) {
                for (int c = 0; c < 3; ++c) out[3 * k + c] = EncodeSqrt(float(p[c]));
            } else {
                out[k] = EncodeSqrt(0.299f * float(p[0]) + 0.587f * float(p[1]) + 0.114f * float(p[2]));
            }
        }
    }
}

void CImgOpClarity2012::FilterGauss(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* tmp, int radius) const {
    const float sigma = GetSigma(radius);
    if (src->GetPixelFormat() == ePixelFormat_Gray16)
        ICPP::FilterGauss_T_C1R<unsigned short>(src, dst, tmp, radius, radius, sigma);
    else
        ICPP::FilterGauss_T_C3R<unsigned short>(src, dst, tmp, radius, radius, sigma);
}

void CImgOpClarity2012::Resize(const CImageBuffer* src, CImageBuffer* dst) const {
    if (src->GetPixelFormat() == ePixelFormat_Gray16)
        ICPP::ResizeLinear_16u_C1R(src, dst);
    else
        ICPP::ResizeLinear_16u_C3R(src, dst);
}

void CImgOpClarity2012::ApplyClarity_Neutral(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* enlarged,
                                             float amount, float limit) const {
    ApplyClarity_Neutral_REF(src, dst, enlarged, amount, limit);
}

void CImgOpClarity2012::ApplyClarity_Punch(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* enlarged,
                                           float amount, float limit) const {
    ApplyClarity_Punch_REF(src, dst, enlarged, amount, limit);
}

void CImgOpClarity2012::ApplyClarity_Natural(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* enlarged,
                                             float amount) const {
    ApplyClarity_Natural_REF(src, dst, enlarged, amount);
}

void CImgOpClarity2012::ApplyClarity_Neutral_REF(const CImageBuffer* src, CImageBuffer* dst,
                                                 const CImageBuffer* enlarged, float amount, float limit) const {
    const Rows rows = MakeRows(src, dst, enlarged);
    if (ICPP::detail::CpuHasAvx2()) NeutralAvx2(rows, amount, limit);
    else NeutralBase(rows, amount, limit);
}

void CImgOpClarity2012::ApplyClarity_Punch_REF(const CImageBuffer* src, CImageBuffer* dst,
                                               const CImageBuffer* enlarged, float amount, float limit) const {
    const Rows rows = MakeRows(src, dst, enlarged);
    if (ICPP::detail::CpuHasAvx2()) PunchAvx2(rows, amount, limit);
    else PunchBase(rows, amount, limit);
}

void CImgOpClarity2012::ApplyClarity_Natural_REF(const CImageBuffer* src, CImageBuffer* dst,
                                                 const CImageBuffer* enlarged, float amount) const {
    const Rows rows = MakeRows(src, dst, enlarged);
    if (ICPP::detail::CpuHasAvx2()) NaturalAvx2(rows, amount);
    else NaturalBase(rows, amount);
}

}  // namespace Nv::IC
