// Local tone mapping: shadow and highlight recovery through gain maps worked
// from the pyramid's log-luma levels.
//
// Contract: 16-bit RGB (format 3) source and destination of equal inner
// size, no padding read, tiles of 256 x 256; the tile origin (left, top) in
// the processed image comes from ProcessParameters::mTileRegion.
//
// Working images, views carved one after another from the task's scratch
// memory (no border, 32-byte rows, each taking its byte size rounded up to
// 256), for a tile of w x h at (left, top) and base radius R:
//   margins mx = 4R + 10 + left mod 8, my = 4R + 10 + top mod 8; the grown
//   area (w + 2 mx) x (h + 2 my), each side rounded up to 8 and halved, is
//   the half-size extent hw x hh; fw, fh = w + 31, h + 31 rounded down to 8;
//   X, L, B, C: 16-bit, max(fw + 2 (left mod 8), hw) x max(fh + 2 (top mod
//   8), hh) (box scratch, half-size luma, base, eighth-size luma);
//   T1, T2, Gh, Gs: float, fw x fh (up-sampling work, the two gain maps);
//   W1, W2, W3: 16-bit, hw x hh (guided-filter work).
//
// Alignment: L's pixel (px, py) holds the half-size level pixel that covers
// (left - mx + 2 px, top - my + 2 py) of the processed image; left - mx =
// 8 floor(left / 8) - 4R - 10, so every tile of one 8-pixel column block
// works on the same grid. The base B covers L's pixels from 4 + 2R on, the
// first of which lies at 8 floor(left / 8) - 2; doubled, with 2 + left mod 8
// cut off, the gain maps land on the tile.
//
// Where the work differs from a plain reading of the algorithm, for sound
// results:
//   - coarse-guide coefficients are enlarged from one coarse pixel beyond
//     their region, so that the base next to a tile edge is interpolated
//     like everywhere else (repeating the edge coefficient there would make
//     neighbouring tiles disagree);
//   - G's samples are placed into T1 only as far as T1's storage reaches
//     (for a tile origin with left or top mod 8 of 7 the last sample of a
//     row would land in the next row, and the last row beyond the image;
//     the tile never needs them);
//   - the half-size luma is filled only where the filters read it (the base
//     region plus twice the largest fine radius), which gives the same bits
//     with far less work.
#include "engine/ops/color/ImgOpLocalToneMappingV8.h"

#include "engine/foundation/ICPPFilterBox.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/Spline.h"
#include "engine/foundation/icpp/ICPP.h"
#include "engine/foundation/icpp/ICPPCommon.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <initializer_list>

// Value-preserving: no FP traps are enabled and errno is never read, so
// selects over divisions may vectorise; every result stays the IEEE one.
#pragma GCC optimize("O3", "no-trapping-math", "no-math-errno")

namespace Nv::IC {

namespace {

constexpr int32_t kAlignment = 32;
constexpr int32_t kTile = 256;
// Filter passes below this radius are guided by the half-size luma, the
// others by the eighth-size luma at a quarter of the radius.
constexpr int32_t kCoarseRadius = 16;
// The half-size luma is filled this far around the base region: 2 r for the
// largest fine radius (15), plus a spare pair.
constexpr int32_t kLumaReach = 2 * (kCoarseRadius - 1) + 2;

SRegion Grow(const SRegion& r, int32_t d) { return SRegion{r.top - d, r.left - d, r.width + 2 * d, r.height + 2 * d}; }

void SetRegion(const SRegion& region, std::initializer_list<CImageBuffer*> images) {
    for (CImageBuffer* image : images) image->SetInnerRegion(region);
}

int32_t FloorDiv(int32_t a, int32_t b) {
    const int32_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int32_t RoundUp8(int32_t v) { return (v + 7) & ~7; }

struct Layout {
    int32_t lm8 = 0, tm8 = 0;
    int32_t mx = 0, my = 0;
    int32_t hw = 0, hh = 0;
    int32_t fw = 0, fh = 0;
    int32_t bigWidth = 0, bigHeight = 0;
    uint64_t bigBytes = 0, floatBytes = 0, halfBytes = 0;
    uint64_t Total() const { return 4 * bigBytes + 4 * floatBytes + 3 * halfBytes; }
};

Layout MakeLayout(int32_t R, int32_t w, int32_t h, int32_t left, int32_t top) {
    Layout l;
    l.lm8 = left & 7;
    l.tm8 = top & 7;
    l.mx = 4 * R + 10 + l.lm8;
    l.my = 4 * R + 10 + l.tm8;
    l.hw = RoundUp8(w + 2 * l.mx) / 2;
    l.hh = RoundUp8(h + 2 * l.my) / 2;
    l.fw = (w + 31) & ~7;
    l.fh = (h + 31) & ~7;
    l.bigWidth = std::max(l.fw + 2 * l.lm8, l.hw);
    l.bigHeight = std::max(l.fh + 2 * l.tm8, l.hh);
    l.bigBytes = uint64_t(CImageBuffer::RequiredSize(l.bigWidth, l.bigHeight, ePixelFormat_Gray16, kAlignment));
    l.floatBytes = uint64_t(CImageBuffer::RequiredSize(l.fw, l.fh, ePixelFormat_Gray32F, kAlignment));
    l.halfBytes = uint64_t(CImageBuffer::RequiredSize(l.hw, l.hh, ePixelFormat_Gray16, kAlignment));
    return l;
}

// Carves the next view from the scratch cursor.
void Carve(CImageBuffer& image, int32_t width, int32_t height, EPixelFormat format, uint8_t*& cursor) {
    image.SetReferenceEx(width, height, 0, format, kAlignment, cursor);
    cursor += image.GetTotalByteSize();
}

// The soft ramp of the gain exponents: 0.5 at 0, tending to 0 below and to
// A = 2z above.
float Ramp(float z) {
    const float A = 2.0f * z;
    const float m = std::fabs(A) + 1.0f;
    const float s = A * m / (m + A * A);
    return z < 0.0f ? 0.5f * s + 0.5f : A - (0.5f * s + 0.5f) + 1.0f;
}

float Pc(float c) { return ((c + 1.0f) + c * c) * (c + c * c * c * c); }

// Pixels per chunk of the per-pixel loops (their arrays live on the stack).
constexpr int32_t kChunk = 256;

template <class T>
T* Row(const CImageBuffer* image, int32_t y) {
    return reinterpret_cast<T*>(image->GetInnerTopLeft(0, y));
}

// --- 16-bit and gain kernels ---------------------------------------------
// Baseline and AVX2 copies of one body each; integer arithmetic and IEEE
// single-precision operations in the same order, so both copies give the
// same bits.

struct Plane16 {
    uint8_t* data;
    ptrdiff_t stride;
    int32_t width, height;
    explicit Plane16(const CImageBuffer* image)
        : data(image->GetInnerTopLeft()), stride(image->GetStride()), width(image->GetInnerWidth()),
          height(image->GetInnerHeight()) {}
    uint16_t* Row(int32_t y) const { return reinterpret_cast<uint16_t*>(data + y * stride); }
};

// a and b of the guided filter. The quotient v / (e + (v >> 16)) is taken
// in double: for operands below 2^53 the rounded quotient never reaches the
// next integer, so its truncation is the exact integer quotient.
ICPP_ALWAYS_INLINE void CoefficientsBody(const Plane16& meanI, const Plane16& absResidual, const Plane16& meanI2,
                                         uint32_t e) {
    for (int32_t y = 0; y < meanI.height; ++y) {
        const uint16_t* mean = meanI.Row(y);
        uint16_t* res = absResidual.Row(y);
        uint16_t* mean2 = meanI2.Row(y);
        for (int32_t x = 0; x < meanI.width; ++x) {
            const uint32_t m = mean[x];
            // The variance wraps when truncation leaves E[I^2] below E[I]^2;
            // the residual bound then takes over.
            const uint32_t var = (uint32_t(mean2[x]) << 16) - m * m;
            const uint32_t bound = uint32_t(res[x]) << 15;
            const uint32_t v = var < bound ? var : bound;
            const uint32_t divisor = e + (v >> 16);  // below 2^31
            // v as a double without an unsigned conversion: flip the top bit.
            const double dv = double(int32_t(v ^ 0x80000000u)) + 2147483648.0;
            uint32_t f = uint32_t(int32_t(dv / double(int32_t(divisor))));  // at most 2^17
            f += f >> 3;
            const uint32_t a = f < 65535u ? f : 65535u;
            res[x] = uint16_t(a);
            mean2[x] = uint16_t((m * (65536u - a)) >> 16);
        }
    }
}

// M = |I - M|.
ICPP_ALWAYS_INLINE void AbsResidualBody(const Plane16& I, const Plane16& M) {
    for (int32_t y = 0; y < M.height; ++y) {
        const uint16_t* in = I.Row(y);
        uint16_t* m = M.Row(y);
        for (int32_t x = 0; x < M.width; ++x) {
            const int32_t d = int32_t(in[x]) - int32_t(m[x]);
            m[x] = uint16_t(d < 0 ? -d : d);
        }
    }
}

// p = min(65535, (a p >> 16) + b).
ICPP_ALWAYS_INLINE void FilteredOutputBody(const Plane16& p, const Plane16& a, const Plane16& b) {
    for (int32_t y = 0; y < p.height; ++y) {
        uint16_t* out = p.Row(y);
        const uint16_t* ra = a.Row(y);
        const uint16_t* rb = b.Row(y);
        for (int32_t x = 0; x < p.width; ++x) {
            const uint32_t v = ((uint32_t(ra[x]) * out[x]) >> 16) + rb[x];
            out[x] = uint16_t(v < 65535u ? v : 65535u);
        }
    }
}

struct GainApply {
    const CImageBuffer* src;
    CImageBuffer* dst;
    const CImageBuffer* Gs;
    const CImageBuffer* Gh;
    float s, h;  // shadow and highlight amounts / 100
};

// Per chunk: the pixels' gains, spread to their three samples, then one
// flat multiply.
ICPP_ALWAYS_INLINE void ApplyGainBody(const GainApply& g) {
    const int32_t w = g.dst->GetInnerWidth(), h = g.dst->GetInnerHeight();
    const float s0 = 1.0f - g.s, h0 = 1.0f - g.h, s = g.s, hl = g.h;
    float gain[kChunk];
    float spread[3 * kChunk];
    for (int32_t y = 0; y < h; ++y) {
        const uint16_t* in = Row<const uint16_t>(g.src, y);
        uint16_t* out = Row<uint16_t>(g.dst, y);
        const float* gs = Row<const float>(g.Gs, y);
        const float* gh = Row<const float>(g.Gh, y);
        for (int32_t x0 = 0; x0 < w; x0 += kChunk) {
            const int32_t n = std::min(kChunk, w - x0);
            for (int32_t x = 0; x < n; ++x) gain[x] = (s0 + s * gs[x0 + x]) / (h0 + hl / gh[x0 + x]);
            for (int32_t x = 0; x < n; ++x) spread[3 * x] = spread[3 * x + 1] = spread[3 * x + 2] = gain[x];
            const uint16_t* pin = in + 3 * x0;
            uint16_t* pout = out + 3 * x0;
            for (int32_t k = 0; k < 3 * n; ++k) pout[k] = ICPP::detail::SaturateToU16(float(pin[k]) * spread[k]);
        }
    }
}

ICPP_TARGET_AVX2 void CoefficientsAvx2(const Plane16& m, const Plane16& r, const Plane16& m2, uint32_t e) {
    CoefficientsBody(m, r, m2, e);
}
void CoefficientsBase(const Plane16& m, const Plane16& r, const Plane16& m2, uint32_t e) {
    CoefficientsBody(m, r, m2, e);
}
ICPP_TARGET_AVX2 void AbsResidualAvx2(const Plane16& i, const Plane16& m) { AbsResidualBody(i, m); }
void AbsResidualBase(const Plane16& i, const Plane16& m) { AbsResidualBody(i, m); }
ICPP_TARGET_AVX2 void FilteredOutputAvx2(const Plane16& p, const Plane16& a, const Plane16& b) {
    FilteredOutputBody(p, a, b);
}
void FilteredOutputBase(const Plane16& p, const Plane16& a, const Plane16& b) { FilteredOutputBody(p, a, b); }
ICPP_TARGET_AVX2 void ApplyGainAvx2(const GainApply& g) { ApplyGainBody(g); }
void ApplyGainBase(const GainApply& g) { ApplyGainBody(g); }

}  // namespace

uint32_t FloorPowerOfTwo(uint32_t v) { return v <= 1 ? 0u : uint32_t(std::bit_width(v)) - 1u; }

CImgOpLocalToneMappingV8::CImgOpLocalToneMappingV8() = default;

CImgOpLocalToneMappingV8::~CImgOpLocalToneMappingV8() = default;

std::string CImgOpLocalToneMappingV8::GetName() { return "LocalToneMappingV8"; }
SRegion CImgOpLocalToneMappingV8::GetMiniTileSize() { return SRegion{0, 0, kTile, kTile}; }
EPixelFormat CImgOpLocalToneMappingV8::GetOutputFormat() { return ePixelFormat_RGB16; }
HistogramStage CImgOpLocalToneMappingV8::GetOperationalHistogram() { return HistogramStageLocalToneMapping; }

void CImgOpLocalToneMappingV8::InitializeRawCropAdjustments() {
    mRawCropAdjustX = 0;
    mRawCropAdjustY = 0;
}

void CImgOpLocalToneMappingV8::InitializeUpsamplingKernel() {
    // The centred kernel puts sample i on output 2i (0.1, 0.8, 0.1 there,
    // the mean of both neighbours in between); the half-pixel kernel puts it
    // between outputs 2i - 1 and 2i (0.75 / 0.25 mixes everywhere).
    static constexpr float kCentred[5] = {0.1f, 0.5f, 0.8f, 0.5f, 0.1f};
    static constexpr float kHalfPixel[5] = {0.0f, 0.25f, 0.75f, 0.75f, 0.25f};
    const float* k = mCentredKernel ? kCentred : kHalfPixel;
    std::copy(k, k + 5, mRowKernel);
    std::copy(k, k + 5, mColumnKernel);
}

void CImgOpLocalToneMappingV8::SetParameters(Settings* settings) {
    if (settings == nullptr) return;
    const float p = settings->mScale;
    // NaN takes the full-scale radius too.
    mBaseRadius = (p >= 0.001f && p <= 1.0f) ? uint16_t((int32_t(p * 192.0f) + 1) & ~1) : uint16_t(192);
    mCentredKernel = p > 0.5f && !settings->mMonochrome;
    InitializeUpsamplingKernel();
    InitializeRawCropAdjustments();
    mShadowAmount = settings->mShadowRecovery;
    mHighlightAmount = 0.6f * settings->mHighlightRecovery;
    mRegularisation[0] = 3686;
    mRegularisation[1] = 1843;
    mRegularisation[2] = 1843;

    // The anchor is the log level that the film curve renders at 0.25 after
    // exposure, sensor gain and brightness, as a fraction of 16 stops.
    const float x = std::exp2(float(settings->mExposure) / 50.0f) * settings->mSensorGain;
    CSpline film(settings->mFilmCurve);
    float d = film.IsNoop() ? 0.25f : float(film.GetX(0.25));
    // A curve that cannot be inverted (not monotonic) answers 0: take the
    // level of a plain curve instead of an anchor at minus infinity.
    if (!(d > 0.0f) || !std::isfinite(d)) d = 0.25f;
    float anchor = std::log2(std::exp2(-float(settings->mBrightness) / 50.0f) * (d / x) * 65535.0f) / 15.999978f;
    // Beyond -1 or 2 every level lies at the same end of the tables; the
    // limits keep the anchor's 16-bit position an integer (NaN: 0).
    anchor = anchor >= -1.0f ? std::min(anchor, 2.0f) : (anchor < -1.0f ? -1.0f : 0.0f);
    mAnchor = anchor;

    mShadowGain.assign(kTableSize, 0.0f);
    mShadowSlope.assign(kTableSize, 0.0f);
    mHighlightGain.assign(kTableSize, 0.0f);
    mHighlightSlope.assign(kTableSize, 0.0f);
    float E[kTableSize], H[kTableSize];
    for (int i = 0; i < kTableSize; ++i) {
        // t: sixteenths of a stop by which the base lies below the anchor.
        const float t = float(128 - i);
        const float cs = Ramp(0.9f * t / 16.0f) * 0.23809525f;
        const float ps = Pc(cs);
        E[i] = 2.1f * ps / (ps + 1.0f);
        const float ch = Ramp(-0.9f * t / 16.0f) * 0.16666667f;
        const float ph = Pc(ch);
        H[i] = 3.0f * ph / (ph + 1.0f);
        mShadowGain[i] = std::exp2(E[i]);
        mHighlightGain[i] = std::exp2(-H[i]);
    }
    for (int i = 0; i + 1 < kTableSize; ++i) {
        mShadowSlope[i] = 0.001220703125f * (E[i] - E[i + 1]);
        if (i < 128) mShadowSlope[i] += (1.0f - float(i) / 128.0f) * 4.3158372e-5f;
        mHighlightSlope[i] = 0.001220703125f * (H[i + 1] - H[i]);
    }
}

uint64_t CImgOpLocalToneMappingV8::GetScratchSize(int32_t width, int32_t height, int32_t left, int32_t top) const {
    return MakeLayout(mBaseRadius, width, height, left, top).Total();
}

void CImgOpLocalToneMappingV8::Run(CImageBuffer& src, CImageBuffer& dst, ProcessParameters* parameters) {
    if (parameters == nullptr || parameters->mSettings == nullptr) {
        std::printf("LocaltoneMappingV8 : missing parameters");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const int32_t w = dst.GetInnerWidth(), h = dst.GetInnerHeight();
    if (src.GetPixelFormat() != ePixelFormat_RGB16 || dst.GetPixelFormat() != ePixelFormat_RGB16 ||
        src.GetInnerWidth() != w || src.GetInnerHeight() != h) {
        std::printf("LocaltoneMappingV8 : unsupported image format");
        parameters->SetFailed();
        return;
    }
    if (w < 1 || h < 1) return;
    if (mShadowAmount == 0.0f && mHighlightAmount == 0.0f) {
        // The combined gain is exactly 1.
        dst.CopyRect(src);
        return;
    }
    const int32_t R = mBaseRadius;
    const SRegion tile{parameters->mTileRegion != nullptr ? parameters->mTileRegion->top : 0,
                       parameters->mTileRegion != nullptr ? parameters->mTileRegion->left : 0, w, h};
    const Layout l = MakeLayout(R, w, h, tile.left, tile.top);
    if (parameters->mScratch == nullptr || l.Total() > parameters->mScratchSize) {
        std::printf("LocaltoneMappingV8 : out of mem");
        parameters->SetFailed();
        return;
    }
    const Settings& settings = *parameters->mSettings;
    auto usable = [](const CImageBuffer* level) {
        return level != nullptr && level->GetPixelFormat() == ePixelFormat_Gray8 && level->GetInnerWidth() > 0 &&
               level->GetInnerHeight() > 0 && level->GetDataPtr() != nullptr;
    };
    if (!usable(settings.mPyramidImages[1]) || (R >= kCoarseRadius && !usable(settings.mPyramidImages[3])) ||
        mShadowGain.size() != size_t(kTableSize)) {
        std::printf("LocaltoneMappingV8 : missing pyramid buffer");
        parameters->SetFailed();
        return;
    }

    uint8_t* cursor = parameters->mScratch;
    CImageBuffer X, L, B, C, T1, T2, Gh, Gs, W1, W2, W3;
    for (CImageBuffer* image : {&X, &L, &B, &C}) Carve(*image, l.bigWidth, l.bigHeight, ePixelFormat_Gray16, cursor);
    for (CImageBuffer* image : {&T1, &T2, &Gh, &Gs}) Carve(*image, l.fw, l.fh, ePixelFormat_Gray32F, cursor);
    for (CImageBuffer* image : {&W1, &W2, &W3}) Carve(*image, l.hw, l.hh, ePixelFormat_Gray16, cursor);

    // Base region: the half-size extent less 4 + 2R on every side.
    const int32_t inset = 4 + 2 * R;
    const SRegion base{inset, inset, l.hw - 2 * inset, l.hh - 2 * inset};

    // Half-size luma where the fine passes read it; L's whole pixel (px, py)
    // stays the level pixel at (left - mx + 2 px, top - my + 2 py).
    const SRegion fill = Grow(base, std::min(inset, kLumaReach));
    L.SetInnerRegion(fill);
    ConstructLumaMap_PyramidInput(nullptr, &L, parameters, tile, l.mx - 2 * fill.left, l.my - 2 * fill.top, 2);

    // Eighth-size luma around the coarse region {3 + R/2, .., hw/4 - 2 - R}.
    C.SetInnerRegion(2, 2, l.hw / 4, l.hh / 4);
    if (R >= kCoarseRadius) {
        C.ShrinkInnerRegion(-1);
        ConstructLumaMap_PyramidInput(nullptr, &C, parameters, tile, l.mx + 6, l.my + 6, 8);
        C.ShrinkInnerRegion(1);
    }
    C.ShrinkInnerRegion(1 + R / 2);

    SetRegion(base, {&L, &B, &W1, &W2, &W3});
    B.CopyRect(L);
    if (R > 0) {
        for (int32_t n = int32_t(FloorPowerOfTwo(uint32_t(R))); n >= 0; --n) {
            const int32_t r = R >> n;
            const uint32_t regularisation = mRegularisation[std::min(n, 2)];
            if (r >= kCoarseRadius)
                GuidedFilter_16u(&C, &B, &W1, &W2, &W3, &X, r / 4, regularisation);
            else
                GuidedFilter_16u(&L, &B, &W1, &W2, &W3, &X, r, regularisation);
        }
    }

    Gs.SetInnerRegion(2, 2, base.width, base.height);
    Gh.SetInnerRegion(2, 2, base.width, base.height);
    CalculateGainMaps(&L, &B, &Gs, &Gh);

    T1.ShrinkInnerRegion(2);
    T2.ShrinkInnerRegion(2);
    UpsampleGainMap(&Gh, &T1, &T2);
    UpsampleGainMap(&Gs, &T1, &T2);
    for (CImageBuffer* G : {&Gs, &Gh}) {
        G->ShrinkInnerRegion(2);
        G->ShrinkInnerRegion(l.lm8, l.tm8);
        G->SetInnerDim(w, h);
    }
    ApplyGainMap(&src, &dst, &Gs, &Gh);
}

void CImgOpLocalToneMappingV8::ConstructLumaMap_PyramidInput(const CImageBuffer* unused, CImageBuffer* map,
                                                             ProcessParameters* parameters, const SRegion& tile,
                                                             int xOffset, int yOffset, int factor) const {
    (void)unused;
    if (parameters == nullptr || parameters->mSettings == nullptr || factor < 2) return;
    const int32_t k = int32_t(FloorPowerOfTwo(uint32_t(factor))) - 1;
    if (k < 0 || k > 2) return;
    const CImageBuffer* level = parameters->mSettings->mPyramidImages[1 + k];
    if (level == nullptr) return;
    const int32_t lw = level->GetInnerWidth(), lh = level->GetInnerHeight();
    const int32_t w = map->GetInnerWidth(), h = map->GetInnerHeight();
    if (lw < 1 || lh < 1) return;
    const int32_t x0 = FloorDiv(tile.left + mRawCropAdjustX - xOffset, factor);
    const int32_t y0 = FloorDiv(tile.top + mRawCropAdjustY - yOffset, factor);
    // Columns [0, j0) repeat the level's first column, [j1, w) its last, the
    // columns between are copied.
    const int32_t j0 = std::clamp(-x0, 0, w);
    const int32_t j1 = std::clamp(lw - x0, j0, w);
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t* in = level->GetInnerTopLeft(0, std::clamp(y0 + i, 0, lh - 1));
        uint16_t* out = Row<uint16_t>(map, i);
        const uint16_t first = uint16_t(in[0] << 8), last = uint16_t(in[lw - 1] << 8);
        for (int32_t j = 0; j < j0; ++j) out[j] = first;
        for (int32_t j = j0; j < j1; ++j) out[j] = uint16_t(in[x0 + j] << 8);
        for (int32_t j = j1; j < w; ++j) out[j] = last;
    }
}

void CImgOpLocalToneMappingV8::filterBox_16u_C1R(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch,
                                                 int radius) const {
    if (radius < 1) {
        dst->CopyRect(src);
        return;
    }
    scratch->SetInnerRegion(dst->GetInnerRegion());
    ICPP::FilterBox_16u_C1R(src, dst, scratch, radius, radius);
}

void CImgOpLocalToneMappingV8::GuidedFilter_16u(CImageBuffer* I, CImageBuffer* p, CImageBuffer* W1, CImageBuffer* W2,
                                                CImageBuffer* W3, CImageBuffer* X, int radius,
                                                unsigned regularisation) const {
    const SRegion savedI = I->GetInnerRegion(), saved1 = W1->GetInnerRegion(), saved2 = W2->GetInnerRegion();
    const SRegion saved3 = W3->GetInnerRegion(), savedX = X->GetInnerRegion();
    const SRegion target = p->GetInnerRegion();
    const bool coarse = savedI.width < target.width || savedI.height < target.height;
    // A coarse guide's coefficients are worked one pixel beyond its region,
    // for the enlargement's outermost interpolations.
    const SRegion region = coarse ? Grow(savedI, 1) : savedI;
    const int32_t r = radius, half = radius / 2;
    uint32_t e = (uint32_t(regularisation) * uint32_t(regularisation)) >> 16;
    if (e == 0) e = 1;

    // Mean of I^2 (in 0.16 of the 16-bit square).
    SetRegion(Grow(region, 2 * r), {I, W1});
    ICPP::Sqr_16u_C1RSfs(I, W1, 16);
    SetRegion(Grow(region, r), {W1, W2});
    filterBox_16u_C1R(W1, W2, X, r);
    // Mean absolute residual against the mean at half the radius: it bounds
    // the variance, so a thin edge in a wide window does not count as much
    // texture as its variance alone would say.
    if (half > 0) {
        SetRegion(Grow(region, r + half), {I, W1});
        filterBox_16u_C1R(I, W1, X, half);
        CalculateAbsResidual(I, W1);
        SetRegion(Grow(region, r), {W1, W3});
        filterBox_16u_C1R(W1, W3, X, half);
    } else {
        W3->SetInnerRegion(Grow(region, r));
        ICPP::Set_T_C1R<unsigned short>(65535, W3);
    }
    SetRegion(Grow(region, r), {I, W1, W2, W3});
    filterBox_16u_C1R(I, W1, X, r);
    CalculateLocalCoefficients(W1, W3, W2, int(e));
    // Mean coefficients: a in W3, b in W2.
    SetRegion(region, {W1, W2, W3});
    filterBox_16u_C1R(W3, W1, X, r);
    W3->CopyRect(*W1);
    filterBox_16u_C1R(W2, W1, X, r);
    W2->CopyRect(*W1);

    if (coarse) {
        const int32_t f = savedI.width > 0 ? target.width / savedI.width : 0;
        if (f >= 2 && target.width == f * savedI.width && target.height == f * savedI.height) {
            // Whole factor: enlarge from the ring around the guide's region
            // onto p's region grown by f, so that p's outermost pixels are
            // interpolated between two coarse coefficients.
            SetRegion(Grow(target, f), {W1, X});
        } else {
            SetRegion(savedI, {W2, W3});
            SetRegion(target, {W1, X});
        }
        ICPP::ResizeLinear_16u_C1R(W3, W1);
        ICPP::ResizeLinear_16u_C1R(W2, X);
        SetRegion(target, {W1, X});
        CalculateFilteredOutput(p, W1, X);
    } else {
        CalculateFilteredOutput(p, W3, W2);
    }
    I->SetInnerRegion(savedI);
    W1->SetInnerRegion(saved1);
    W2->SetInnerRegion(saved2);
    W3->SetInnerRegion(saved3);
    X->SetInnerRegion(savedX);
}

void CImgOpLocalToneMappingV8::CalculateLocalCoefficients(CImageBuffer* meanI, CImageBuffer* absResidual,
                                                          CImageBuffer* meanI2, int e) const {
    CalculateLocalCoefficients_REF(meanI, absResidual, meanI2, e);
}

void CImgOpLocalToneMappingV8::CalculateLocalCoefficients_REF(CImageBuffer* meanI, CImageBuffer* absResidual,
                                                              CImageBuffer* meanI2, int e) const {
    const Plane16 m{meanI}, r{absResidual}, m2{meanI2};
    const uint32_t eu = e > 0 ? uint32_t(e) : 1u;
    if (ICPP::detail::CpuHasAvx2()) CoefficientsAvx2(m, r, m2, eu);
    else CoefficientsBase(m, r, m2, eu);
}

void CImgOpLocalToneMappingV8::CalculateAbsResidual(const CImageBuffer* I, CImageBuffer* M) const {
    CalculateAbsResidual_REF(I, M);
}

void CImgOpLocalToneMappingV8::CalculateAbsResidual_REF(const CImageBuffer* I, CImageBuffer* M) const {
    const Plane16 i{I}, m{M};
    if (ICPP::detail::CpuHasAvx2()) AbsResidualAvx2(i, m);
    else AbsResidualBase(i, m);
}

void CImgOpLocalToneMappingV8::CalculateFilteredOutput(CImageBuffer* p, const CImageBuffer* a,
                                                       const CImageBuffer* b) const {
    CalculateFilteredOutput_REF(p, a, b);
}

void CImgOpLocalToneMappingV8::CalculateFilteredOutput_REF(CImageBuffer* p, const CImageBuffer* a,
                                                           const CImageBuffer* b) const {
    const Plane16 pp{p}, pa{a}, pb{b};
    if (ICPP::detail::CpuHasAvx2()) FilteredOutputAvx2(pp, pa, pb);
    else FilteredOutputBase(pp, pa, pb);
}

void CImgOpLocalToneMappingV8::CalculateGainMaps(const CImageBuffer* L, const CImageBuffer* B, CImageBuffer* Gs,
                                                 CImageBuffer* Gh) const {
    if (mShadowGain.size() != size_t(kTableSize)) return;
    const int32_t w = B->GetInnerWidth(), h = B->GetInnerHeight();
    const int32_t u = int32_t(65535.0f * mAnchor);
    const float* sg = mShadowGain.data();
    const float* ss = mShadowSlope.data();
    const float* hg = mHighlightGain.data();
    const float* hs = mHighlightSlope.data();
    for (int32_t y = 0; y < h; ++y) {
        const uint16_t* luma = Row<const uint16_t>(L, y);
        const uint16_t* base = Row<const uint16_t>(B, y);
        float* gs = Row<float>(Gs, y);
        float* gh = Row<float>(Gh, y);
        for (int32_t x = 0; x < w; ++x) {
            const float detail = float(luma[x]) - float(base[x]);
            // Table position in 1/65536 of a sixteenth of a stop, the anchor
            // at entry 128.
            const int32_t pos = std::clamp(256 * (int32_t(base[x]) - u) + 8388480, 0, 16777215);
            const int32_t k = pos >> 16;
            const float f = float(pos & 0xFFFF) / 65536.0f;
            const float g = 1.0f - f;
            gs[x] = (g * sg[k] + f * sg[k + 1]) * std::exp2((g * ss[k] + f * ss[k + 1]) * detail);
            gh[x] = (g * hg[k] + f * hg[k + 1]) * std::exp2((g * hs[k] + f * hs[k + 1]) * detail);
        }
    }
}

void CImgOpLocalToneMappingV8::UpsampleGainMap(CImageBuffer* G, CImageBuffer* T1, CImageBuffer* T2) const {
    const SRegion t = T1->GetInnerRegion();
    // Views on every second row from a given inner row on; the row pass
    // reads and writes only the even inner rows, the column pass reads all
    // of T2's rows from 2 above to 2 below its region.
    auto rowsOf = [&t](CImageBuffer* T, int32_t first, int32_t count, int32_t step) {
        CImageBuffer view;
        view.SetReference(T->GetWidth(), std::max(count, 1), ePixelFormat_Gray32F, step * T->GetStride(),
                          T->GetDataPtr() + int64_t(t.top + first) * T->GetStride(), false);
        view.SetInnerRegion(t.left, 0, t.width, count);
        return view;
    };
    const int32_t evenRows = (t.height + 1) / 2, oddRows = t.height / 2;
    CImageBuffer even1 = rowsOf(T1, 0, evenRows, 2), even2 = rowsOf(T2, 0, evenRows, 2);
    // Zeros where no sample lands but a kernel reads: T1's even rows with 2
    // columns either side, T2's odd rows and the 2 rows around its region.
    {
        CImageBuffer odd2 = rowsOf(T2, 1, oddRows, 2), above = rowsOf(T2, -2, 2, 1), below = rowsOf(T2, t.height, 2, 1);
        for (CImageBuffer* view : {&even1, &odd2, &above, &below}) {
            if (view == &odd2 && oddRows == 0) continue;
            view->ShrinkInnerRegion(-2, 0);
            ICPP::Set_T_C1R<float>(0.0f, view);
            view->ShrinkInnerRegion(2, 0);
        }
    }
    // Samples to the even places, as far as T1's storage reaches.
    const int32_t rows = std::min(G->GetInnerHeight(), (T1->GetHeight() - t.top + 1) / 2);
    const int32_t cols = std::min(G->GetInnerWidth(), (T1->GetWidth() - t.left + 1) / 2);
    for (int32_t i = 0; i < rows; ++i) {
        const float* in = Row<const float>(G, i);
        float* out = Row<float>(T1, 2 * i);
        for (int32_t j = 0; j < cols; ++j) out[2 * j] = in[j];
    }
    G->SetInnerDim(t.width, t.height);
    ICPP::FilterRow32f_T_C1R<float>(&even1, &even2, mRowKernel, 5, 2);
    ICPP::FilterCol32f_T_C1R<float>(T2, G, mColumnKernel, 5, 2);
}

void CImgOpLocalToneMappingV8::ApplyGainMap(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* Gs,
                                            const CImageBuffer* Gh) const {
    ApplyGainMap_REF(src, dst, Gs, Gh);
}

void CImgOpLocalToneMappingV8::ApplyGainMap_REF(const CImageBuffer* src, CImageBuffer* dst, const CImageBuffer* Gs,
                                                const CImageBuffer* Gh) const {
    const GainApply g{src, dst, Gs, Gh, 0.01f * mShadowAmount, 0.01f * mHighlightAmount};
    if (ICPP::detail::CpuHasAvx2()) ApplyGainAvx2(g);
    else ApplyGainBase(g);
}

}  // namespace Nv::IC
