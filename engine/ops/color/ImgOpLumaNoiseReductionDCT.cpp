// The luma noise reduction's set-up, band and tile driver, and the luma
// planes in and out (the block filter and the direction measures live in
// their own files).
#include "engine/ops/color/ImgOpLumaNoiseReductionDCT.h"

#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPP.h"
#include "engine/ops/color/NoiseReductionCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <xmmintrin.h>

#pragma GCC optimize("O3")

namespace Nv::IC {

namespace {

constexpr int kAlignment = 32;
constexpr int kTileSize = 128;
constexpr float kPoorSnrLimit = 30.0f;      // dB: directional blocks below
constexpr float kVeryPoorSnrLimit = 25.0f;  // dB: wider context below
constexpr float kDetails = 0.5f;

// Slot indices of ProcessParameters::mScratchImages ([0] is slot 1).
constexpr int kSlotLuma = 0;

constexpr float kLumaR = kNoiseReductionLumaWeights[0];
constexpr float kLumaG = kNoiseReductionLumaWeights[1];
constexpr float kLumaB = kNoiseReductionLumaWeights[2];

const ImgOpLumaNoiseReductionDCT::patchShift_t kDirections[8] = {
    {-2, -2, false, 1.0f, 1.125f}, {-1, -2, false, 0.5f, 1.25f}, {0, -2, false, 0.0f, 1.0f},
    {1, -2, false, -0.5f, 1.25f},  {2, -2, false, -1.0f, 1.125f}, {2, -1, true, -0.5f, 1.25f},
    {2, 0, false, 0.0f, 1.0f},     {2, 1, true, 0.5f, 1.25f},
};
const ImgOpLumaNoiseReductionDCT::patchShift_t kNeutralDirection = {0, 0, false, 0.0f, 1.0f};

// Four interleaved RGB float pixels (12 floats) as red, green and blue
// vectors, and back.
inline void LoadPixels4(const float* p, __m128& r, __m128& g, __m128& b) {
    const __m128 v0 = _mm_loadu_ps(p), v1 = _mm_loadu_ps(p + 4), v2 = _mm_loadu_ps(p + 8);
    // v0 = R0 G0 B0 R1, v1 = G1 B1 R2 G2, v2 = B2 R3 G3 B3.
    const __m128 r23 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(1, 0, 2, 2));
    r = _mm_shuffle_ps(v0, r23, _MM_SHUFFLE(3, 0, 3, 0));
    const __m128 g01 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 1, 1));
    const __m128 g23 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(2, 2, 3, 3));
    g = _mm_shuffle_ps(g01, g23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 b01 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128 b23 = _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(3, 3, 0, 0));
    b = _mm_shuffle_ps(b01, b23, _MM_SHUFFLE(2, 0, 2, 0));
}

inline void StorePixels4(float* p, __m128 r, __m128 g, __m128 b) {
    const __m128 rg01 = _mm_unpacklo_ps(r, g);  // R0 G0 R1 G1
    const __m128 rg23 = _mm_unpackhi_ps(r, g);  // R2 G2 R3 G3
    // v0 = R0 G0 B0 R1
    const __m128 b0r1 = _mm_shuffle_ps(b, rg01, _MM_SHUFFLE(2, 2, 0, 0));  // B0 B0 R1 R1
    _mm_storeu_ps(p, _mm_shuffle_ps(rg01, b0r1, _MM_SHUFFLE(2, 0, 1, 0)));
    // v1 = G1 B1 R2 G2
    const __m128 g1b1 = _mm_shuffle_ps(rg01, b, _MM_SHUFFLE(1, 1, 3, 3));  // G1 G1 B1 B1
    _mm_storeu_ps(p + 4, _mm_shuffle_ps(g1b1, rg23, _MM_SHUFFLE(1, 0, 2, 0)));
    // v2 = B2 R3 G3 B3
    const __m128 b2r3 = _mm_shuffle_ps(b, rg23, _MM_SHUFFLE(2, 2, 2, 2));  // B2 B2 R3 R3
    const __m128 g3b3 = _mm_shuffle_ps(rg23, b, _MM_SHUFFLE(3, 3, 3, 3));  // G3 G3 B3 B3
    _mm_storeu_ps(p + 8, _mm_shuffle_ps(b2r3, g3b3, _MM_SHUFFLE(2, 0, 2, 0)));
}

ImgOpLumaNoiseReductionDCT::tiltInfo_t MakeTilt(float tilt, int n) {
    ImgOpLumaNoiseReductionDCT::tiltInfo_t info{};
    const int s = tilt >= 0.0f ? 1 : -1;
    const float magnitude = std::fabs(tilt);
    info.step = 2;
    info.thresholdFactor = 1.0f;
    for (int j = 0; j < n; ++j) {
        if (magnitude == 1.0f) {
            info.offsets[j] = static_cast<signed char>((j - n / 2) * s);
        } else if (magnitude == 0.5f) {
            info.offsets[j] = static_cast<signed char>((j - n / 2) * s + n / 2);
        } else if (tilt != 0.0f) {
            info.offsets[j] = static_cast<signed char>(std::lround(std::roundf(float(j - n / 2) * tilt)));
        }
    }
    if (magnitude == 0.5f) {
        // Half-pixel sampling averages pairs: the noise of a block's
        // coefficients is larger, so is the threshold (2^0.4).
        info.step = 1;
        info.thresholdFactor = 1.3195079f;
    }
    return info;
}

}  // namespace

bool HasPoorSNR(float read, float slope, float limit) {
    const float snr = 10.0f * std::log10(kNoiseReferenceSignalSquared / (slope * kNoiseReferenceSignal + read * read));
    return limit > snr;
}

float MapDetailsToThreshold(float details) {
    const float x = 1.0f - 0.02f * details;
    return std::pow(2.0f, x / 2.0f) + 2.0f + (x > 0.0f ? x * x : 0.0f);
}

const float ImgOpLumaNoiseReductionDCT::mWindowFunction8[8] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f};
const float ImgOpLumaNoiseReductionDCT::mWindowFunction16[16] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                                                 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f};

// 18 corners per 32 x 16 cell: about nine 16 x 16 blocks over every pixel.
const unsigned char ImgOpLumaNoiseReductionDCT::kBlockMask[16 * 32] = {
    // row 0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // row 1
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // row 2: 10, 26
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,
    // row 3: 15, 31
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
    // row 4: 5, 21
    0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // row 5
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // row 6
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // row 7: 12, 28
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
    // row 8
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // row 9: 2, 7, 18, 23
    0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
    // row 10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // row 11
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // row 12
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // row 13: 11, 27
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
    // row 14: 0, 5, 16, 21
    1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // row 15
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

ImgOpLumaNoiseReductionDCT::ImgOpLumaNoiseReductionDCT() = default;
ImgOpLumaNoiseReductionDCT::~ImgOpLumaNoiseReductionDCT() = default;

std::string ImgOpLumaNoiseReductionDCT::GetName() { return "ImgOpLumaNoiseReductionDCT"; }

void ImgOpLumaNoiseReductionDCT::GetPadding(int& horizontal, int& vertical) {
    horizontal = mPadding;
    vertical = mPadding;
}

SRegion ImgOpLumaNoiseReductionDCT::GetMiniTileSize() { return SRegion{0, 0, kTileSize, kTileSize}; }

EPixelFormat ImgOpLumaNoiseReductionDCT::GetOutputFormat() { return ePixelFormat_RGB16; }

bool ImgOpLumaNoiseReductionDCT::HasUsableNoiseModel() const {
    return std::isfinite(mNoiseSlope) && mNoiseSlope > 0.0f && std::isfinite(mNoiseRead) && mNoiseRead >= 0.0f;
}

void ImgOpLumaNoiseReductionDCT::SetParameters(Settings* settings) {
    if (settings == nullptr) {
        std::printf("ImgOpLumaNoiseReductionDCT: no settings\n");
        return;
    }
    const float read = settings->mReadNoise;
    const float slope = settings->mShotNoise;
    mPoorSnr = HasPoorSNR(read, slope, kPoorSnrLimit);
    mDetails = kDetails;
    mThreshold = MapDetailsToThreshold(kDetails);
    mWeightConstant = 1024.0f;
    mAmount = settings->mLumaNoiseReduction;

    // The luma is a weighted sum of white-balanced channels: its read noise
    // grows with the root of the summed squared weights, its shot noise
    // (a variance) with the sum itself.
    const float wr = kLumaR * settings->mWhiteBalance[0];
    const float wg = kLumaG * settings->mWhiteBalance[1];
    const float wb = kLumaB * settings->mWhiteBalance[2];
    const float g2 = wr * wr + wg * wg + wb * wb;
    mNoiseRead = read * std::sqrt(g2);
    mNoiseSlope = slope * g2;
    mBlockSize = 16;
    const int n = mBlockSize;

    // Axis-aligned directions get a bonus that shrinks as the noise grows.
    const float u = kNoiseReferenceSignalSquared / (mNoiseSlope * kNoiseReferenceSignal + mNoiseRead * mNoiseRead) *
                    0.00005f;
    mAxisBias = u > 0.05f ? std::min(u, 1.0f) : 0.05f;

    mPatchShifts.clear();
    mPatchShifts.reserve(8);
    if (mPoorSnr) mPatchShifts.assign(std::begin(kDirections), std::end(kDirections));
    else mPatchShifts.push_back(kNeutralDirection);
    mTilts.clear();
    mTilts.reserve(mPatchShifts.size());
    for (const patchShift_t& shift : mPatchShifts) mTilts.push_back(MakeTilt(shift.tilt, n));

    mExtraMargin[0] = mExtraMargin[1] = mExtraMargin[2] = 0;
    mBlockMask = kBlockMask;
    mMaskPeriodX = 32;
    mMaskPeriodY = 16;
    mBoxRadius = std::min((2 * n - 1) / 2, 6);
    mLumaMargin = mPoorSnr ? 2 * n : n;
    if (mPoorSnr && HasPoorSNR(read, slope, kVeryPoorSnrLimit)) {
        mExtraMargin[0] = mExtraMargin[1] = mExtraMargin[2] = 2;
        mLumaMargin *= 2;
    }
    mPadding = static_cast<uint16_t>(mExtraMargin[0] + mExtraMargin[1] + mExtraMargin[2] + mLumaMargin + 1);
}

void ImgOpLumaNoiseReductionDCT::Run_tiled(CImageBuffer& source, CImageBuffer& destination,
                                           ProcessParameters* parameters) {
    if (!NoiseReductionBandUsable("ImgOpLumaNoiseReductionDCT", IsConfigured(), source, destination, parameters)) return;
    const int w = source.GetInnerWidth(), h = source.GetInnerHeight();
    const int pad = mPadding;
    if (!NoiseReductionHasMargin(source, pad)) {
        std::printf("ImgOpLumaNoiseReductionDCT: the source lacks %d pixels of padding, band left as it was\n", pad);
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    if (!HasUsableNoiseModel()) {
        std::printf("ImgOpLumaNoiseReductionDCT: the noise model has no positive shot-noise slope, band copied\n");
        CImageBuffer band;
        band.SetReference(&source, true);
        band.SetInnerDim(w, h);
        destination.CopyRect(&band);
        return;
    }

    // The float tile copies and the scratch images are heap images: a failed
    // allocation fails the band.
    Guarded(parameters, [&] {
        NoiseReductionScratchSlots slots(parameters, 5);
        NoiseReductionOnFloatBand(*this, source, destination, pad, parameters);
    });
}

void ImgOpLumaNoiseReductionDCT::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    CImageBuffer* const* slots = parameters != nullptr ? parameters->mScratchImages : nullptr;
    if (slots == nullptr || std::any_of(slots, slots + 5, [](const CImageBuffer* s) { return s == nullptr; })) {
        std::printf("ImgOpLumaNoiseReductionDCT: no scratch images (run through Run_tiled), tile left as it was\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    if (!IsConfigured() || !HasUsableNoiseModel()) {
        std::printf("ImgOpLumaNoiseReductionDCT: no usable parameters, tile left as it was\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const int w = source.GetInnerWidth(), h = source.GetInnerHeight();
    if (w <= 0 || h <= 0) return;
    const int extra = mExtraMargin[0] + mExtraMargin[1] + mExtraMargin[2];
    const int context = extra + mLumaMargin;
    if (!NoiseReductionHasMargin(source, context)) {
        std::printf("ImgOpLumaNoiseReductionDCT: the tile lacks %d pixels of context, tile left as it was\n", context);
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }

    // The luma and the denoised luma over the tile grown by the context.
    CImageBuffer rgb;
    rgb.SetReference(&source, true);
    rgb.ShrinkInnerRegion(-context);
    CImageBuffer planes[2];
    InitWorkBuffers(planes, 2, *slots[kSlotLuma], w + 2 * context, h + 2 * context);
    CImageBuffer& luma = planes[0];
    CImageBuffer& denoised = planes[1];
    CalculateLuma(rgb, luma);
    ICPP::anscombe_fwd_32f_C1IR(&luma, mNoiseRead, mNoiseSlope, 0.0f);

    // Blocks are placed over the tile and its extra margins; the luma
    // margin is what blocks reaching out of that region read.
    luma.ShrinkInnerRegion(mLumaMargin);
    denoised.ShrinkInnerRegion(mLumaMargin);
    const SRegion* tile = parameters->mTileRegion;
    const int originX = (tile != nullptr ? tile->left : 0) + 65536;
    const int originY = (tile != nullptr ? tile->top : 0) + 65536;
    ApplyDCTFilter(luma, denoised, parameters, mThreshold, mBlockSize, originX, originY);
    ICPP::anscombe_inv_32f_C1IR(&denoised, mNoiseRead, mNoiseSlope, 0.0f);

    denoised.ShrinkInnerRegion(extra);
    FinalizeOutput(source, destination, denoised);
}

void ImgOpLumaNoiseReductionDCT::InitWorkBuffers(CImageBuffer* views, int count, CImageBuffer& storage, int width,
                                                 int height) {
    storage.SetFormatEx(width, height * count, 0, ePixelFormat_Gray32F, kAlignment);
    for (int i = 0; i < count; ++i) {
        views[i].SetReference(&storage, false);
        views[i].SetInnerRegion(0, height * i, width, height);
    }
}

CImageBuffer* ImgOpLumaNoiseReductionDCT::CreateAndAddToList(std::vector<std::shared_ptr<CImageBuffer>>& list) {
    list.push_back(std::make_shared<CImageBuffer>());
    return list.back().get();
}

void ImgOpLumaNoiseReductionDCT::CalculateLuma(const CImageBuffer& rgb, CImageBuffer& luma) const {
    const int w = luma.GetInnerWidth(), h = luma.GetInnerHeight();
    const __m128 wr = _mm_set1_ps(kLumaR), wg = _mm_set1_ps(kLumaG), wb = _mm_set1_ps(kLumaB);
    for (int y = 0; y < h; ++y) {
        const float* __restrict in = reinterpret_cast<const float*>(rgb.GetInnerTopLeft(0, y));
        float* __restrict out = reinterpret_cast<float*>(luma.GetInnerTopLeft(0, y));
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            __m128 r, g, b;
            LoadPixels4(in + 3 * x, r, g, b);
            _mm_storeu_ps(out + x, _mm_add_ps(_mm_add_ps(_mm_mul_ps(wr, r), _mm_mul_ps(wg, g)), _mm_mul_ps(wb, b)));
        }
        for (; x < w; ++x) out[x] = kLumaR * in[3 * x] + kLumaG * in[3 * x + 1] + kLumaB * in[3 * x + 2];
    }
}

void ImgOpLumaNoiseReductionDCT::FinalizeOutput(const CImageBuffer& rgb, CImageBuffer& dst,
                                                const CImageBuffer& luma) const {
    const int w = dst.GetInnerWidth(), h = dst.GetInnerHeight();
    const __m128 wr = _mm_set1_ps(kLumaR), wg = _mm_set1_ps(kLumaG), wb = _mm_set1_ps(kLumaB);
    const __m128 amount = _mm_set1_ps(mAmount), keep = _mm_set1_ps(1.0f - mAmount);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), limit = _mm_set1_ps(1.5f);
    for (int y = 0; y < h; ++y) {
        const float* __restrict in = reinterpret_cast<const float*>(rgb.GetInnerTopLeft(0, y));
        const float* __restrict l = reinterpret_cast<const float*>(luma.GetInnerTopLeft(0, y));
        float* __restrict out = reinterpret_cast<float*>(dst.GetInnerTopLeft(0, y));
        int x = 0;
        // Four pixels at a time; the tail runs the same operations one
        // lane wide, so every pixel gets the same bits either way.
        auto blend = [&](__m128 r, __m128 g, __m128 b, __m128 denoised, __m128& s, __m128& offset) {
            const __m128 lumaIn = _mm_add_ps(_mm_add_ps(_mm_mul_ps(wr, r), _mm_mul_ps(wg, g)), _mm_mul_ps(wb, b));
            const __m128 m = _mm_add_ps(_mm_mul_ps(amount, denoised), _mm_mul_ps(keep, lumaIn));
            // A blended luma that is negative or not a number counts as 0
            // (max gives its second operand for a NaN first one); the
            // colour scales with the luma, at most by 1.5, counted from one
            // code value.
            const __m128 n = _mm_max_ps(m, zero);
            s = _mm_min_ps(_mm_div_ps(_mm_max_ps(m, one), _mm_max_ps(lumaIn, one)), limit);
            offset = _mm_sub_ps(n, _mm_mul_ps(s, lumaIn));
        };
        for (; x + 4 <= w; x += 4) {
            __m128 r, g, b, s, offset;
            LoadPixels4(in + 3 * x, r, g, b);
            blend(r, g, b, _mm_loadu_ps(l + x), s, offset);
            StorePixels4(out + 3 * x, _mm_add_ps(_mm_mul_ps(s, r), offset), _mm_add_ps(_mm_mul_ps(s, g), offset),
                         _mm_add_ps(_mm_mul_ps(s, b), offset));
        }
        for (; x < w; ++x) {
            __m128 s, offset;
            const __m128 r = _mm_set_ss(in[3 * x]), g = _mm_set_ss(in[3 * x + 1]), b = _mm_set_ss(in[3 * x + 2]);
            blend(r, g, b, _mm_set_ss(l[x]), s, offset);
            out[3 * x] = _mm_cvtss_f32(_mm_add_ps(_mm_mul_ps(s, r), offset));
            out[3 * x + 1] = _mm_cvtss_f32(_mm_add_ps(_mm_mul_ps(s, g), offset));
            out[3 * x + 2] = _mm_cvtss_f32(_mm_add_ps(_mm_mul_ps(s, b), offset));
        }
    }
}

}  // namespace Nv::IC
