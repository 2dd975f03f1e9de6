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

#include <algorithm>
#include <cmath>
#include <cstdio>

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

inline uint16_t EncodeSqrt(float v) { return ToU16(255.0f * std::sqrt(v + 4.0f)); }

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
        return;
    }
    const int32_t W = dst.GetInnerWidth(), H = dst.GetInnerHeight();
    if (!IsRgb16(src) || !IsRgb16(dst) || src.GetInnerWidth() != W || src.GetInnerHeight() != H) {
        std::printf("Clarity2012 : unsupported image format");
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
        return;
    }
    const CImageBuffer* proxy = settings.mPyramidImages[0];
    if (proxy == nullptr || !IsRgb16(*proxy) || proxy->GetInnerWidth() < 1 || proxy->GetInnerHeight() < 1 ||
        proxy->GetDataPtr() == nullptr) {
        std::printf("CImgOpClarity2012::CalculateLowresImg: Missing pyramid buffer");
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
    const int32_t w = dst->GetInnerWidth(), h = dst->GetInnerHeight();
    const float a = amount, b = limit;
    for (int32_t y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const uint16_t*>(src->GetInnerTopLeft(0, y));
        const auto* e = reinterpret_cast<const uint16_t*>(enlarged->GetInnerTopLeft(0, y));
        auto* d = reinterpret_cast<uint16_t*>(dst->GetInnerTopLeft(0, y));
        if (a > 0.0f) {
            for (int32_t x = 0; x < w; ++x) {
                const float R = s[3 * x], G = s[3 * x + 1], B = s[3 * x + 2];
                const float luma = 0.299f * R + 0.587f * G + 0.114f * B + 16.0f;
                const float t = float(e[x]) / 255.0f;
                float q = (luma - t * t) * a / luma;
                // Soft limits: at most +1 / b above, at most -1 / (16 b) below.
                q = q > 0.0f ? q / (b * q + 1.0f) : q / (1.0f - 16.0f * b * q);
                const float gain = 1.0f + q;
                d[3 * x] = ToU16(R * gain);
                d[3 * x + 1] = ToU16(G * gain);
                d[3 * x + 2] = ToU16(B * gain);
            }
        } else {
            for (int32_t x = 0; x < w; ++x) {
                const float R = s[3 * x], G = s[3 * x + 1], B = s[3 * x + 2];
                const float luma = 0.299f * R + 0.587f * G + 0.114f * B + 16.0f;
                const float t = float(e[x]) / 255.0f;
                // Negative strengths pull the square root towards its smooth
                // level, which flattens without changing the tone as much.
                const float root = std::sqrt(luma);
                const float f = 1.0f + (root - t) * a / root;
                const float gain = f * f;
                d[3 * x] = ToU16(R * gain);
                d[3 * x + 1] = ToU16(G * gain);
                d[3 * x + 2] = ToU16(B * gain);
            }
        }
    }
}

void CImgOpClarity2012::ApplyClarity_Punch_REF(const CImageBuffer* src, CImageBuffer* dst,
                                               const CImageBuffer* enlarged, float amount, float limit) const {
    const int32_t n = 3 * dst->GetInnerWidth(), h = dst->GetInnerHeight();
    const float a = amount, b = limit;
    for (int32_t y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const uint16_t*>(src->GetInnerTopLeft(0, y));
        const auto* e = reinterpret_cast<const uint16_t*>(enlarged->GetInnerTopLeft(0, y));
        auto* d = reinterpret_cast<uint16_t*>(dst->GetInnerTopLeft(0, y));
        for (int32_t x = 0; x < n; ++x) {
            const float r = float(s[x]) + 16.0f;
            const float t = float(e[x]) / 255.0f;
            float q = (r - t * t) * a;
            // A darkening step never takes more than r / b away.
            if (q < 0.0f) q = q * r / (r - b * q);
            d[x] = ToU16(r + q - 16.0f);
        }
    }
}

void CImgOpClarity2012::ApplyClarity_Natural_REF(const CImageBuffer* src, CImageBuffer* dst,
                                                 const CImageBuffer* enlarged, float amount) const {
    const int32_t w = dst->GetInnerWidth(), h = dst->GetInnerHeight();
    const float a = amount;
    constexpr float k = 3.8147555e-5f;  // 2.5 / 65535
    constexpr float kk = k * k;
    for (int32_t y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const uint16_t*>(src->GetInnerTopLeft(0, y));
        const auto* e = reinterpret_cast<const uint16_t*>(enlarged->GetInnerTopLeft(0, y));
        auto* out = reinterpret_cast<uint16_t*>(dst->GetInnerTopLeft(0, y));
        for (int32_t x = 0; x < w; ++x) {
            const float R = s[3 * x], G = s[3 * x + 1], B = s[3 * x + 2];
            const float m = 0.299f * R + 0.587f * G + 0.114f * B + 16.0f;
            const float t = float(e[x]) / 255.0f;
            const float o = t * t;
            const float d = m - o;
            const float ad = std::fabs(d);
            if (d < 0.0f) {
                // Below the local level: one offset for all three channels,
                // so dark detail keeps its colour.
                const float add = d * m / (m + 6.0f * ad) * a;
                out[3 * x] = ToU16(R + add);
                out[3 * x + 1] = ToU16(G + add);
                out[3 * x + 2] = ToU16(B + add);
            } else {
                const float gain = 1.0f + o * d / (o + (kk * m * m + 0.3f) * ad) * a / m;
                out[3 * x] = ToU16(R * gain);
                out[3 * x + 1] = ToU16(G * gain);
                out[3 * x + 2] = ToU16(B * gain);
            }
        }
    }
}

}  // namespace Nv::IC
