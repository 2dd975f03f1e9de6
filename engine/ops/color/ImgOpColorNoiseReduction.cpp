// The colour noise reduction's set-up and its band and tile driver (the
// pixel conversions and the filter live in ImgOpColorNoiseReductionFilter).
#include "engine/ops/color/ImgOpColorNoiseReduction.h"

#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPP.h"
#include "engine/ops/color/NoiseReductionCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Nv::IC {

namespace {

constexpr int kAlignment = 32;
constexpr int kTileSize = 128;
constexpr int kDeclaredPadding = 40;

// Slot indices of ProcessParameters::mScratchImages ([0] is slot 1).
constexpr int kSlotSquareA = 0;
constexpr int kSlotSquareB = 1;
constexpr int kSlotTile = 2;

// Three views on one stack: plane k covers `width` x `height` pixels from
// row k x planeRows of the stack's storage, shifted by `inset` on both axes.
void PlaneViews(CImageBuffer (&views)[3], CImageBuffer& stack, int planeRows, int inset, int width, int height) {
    for (int k = 0; k < 3; ++k) {
        views[k].SetReference(&stack, false);
        views[k].SetInnerRegion(inset, k * planeRows + inset, width, height);
    }
}

}  // namespace

CImgOpColorNoiseReduction::CImgOpColorNoiseReduction() = default;
CImgOpColorNoiseReduction::~CImgOpColorNoiseReduction() = default;

std::string CImgOpColorNoiseReduction::GetName() { return "ImgOpColorNoiseReduction"; }

void CImgOpColorNoiseReduction::GetPadding(int& horizontal, int& vertical) {
    horizontal = kDeclaredPadding;
    vertical = kDeclaredPadding;
}

SRegion CImgOpColorNoiseReduction::GetMiniTileSize() { return SRegion{0, 0, kTileSize, kTileSize}; }

EPixelFormat CImgOpColorNoiseReduction::GetOutputFormat() { return ePixelFormat_RGB16; }

void CImgOpColorNoiseReduction::SetNoisePar(SColorNoisePar* par, Settings* settings) {
    (void)settings;
    mRadius = 20;
    par->radius = 20;
    par->step = 4;
    par->chromaFloor = 0.0001f;
    par->chromaFactor = 4.0f;
}

void CImgOpColorNoiseReduction::SetParameters(Settings* settings) {
    if (settings == nullptr) {
        std::printf("ImgOpColorNoiseReduction: no settings\n");
        return;
    }
    SetNoisePar(&mNoisePar, settings);
    mGainRed = settings->mWhiteBalance[0];
    mGainGreen = settings->mWhiteBalance[1];
    mGainBlue = settings->mWhiteBalance[2];
    for (int c = 0; c < 3; ++c) mLumaWeights[c] = kNoiseReductionLumaWeights[c];
    mAmount = settings->mColorNoiseReduction;

    // The noise of the white-balanced luminance, green counting most.
    const float k = (2.0f * mGainRed + 4.0f * mGainGreen + mGainBlue) * 0.14285715f;
    float s = settings->mShotNoise * k;
    float n = settings->mReadNoise * k;

    // The amount scales the assumed noise around a knee that sits higher
    // for captures whose full-scale SNR is below 10.
    const float q = 65535.0f / std::sqrt(n * n + s * 65535.0f);
    const float knee = q < 10.0f ? 70.0f : 50.0f;
    const float a = 100.0f * mAmount;
    n *= a < knee ? std::pow(2.0f, (a - knee) * 0.04f) : std::pow(2.0f, (a - knee) * 0.08f);
    s *= std::pow(2.0f, (a - knee) * 0.08f);
    mLumaOffset = 2.0f * n;

    // Red-minus-green differences count less in the range distance as the
    // SNR at 18 % grey rises above 25 dB (down to a third).
    const float p = 10.0f * std::log10(kNoiseReferenceSignalSquared / (n * n + s * 65535.0f * 0.18f));
    if (p <= 25.0f) {
        mStrength = 1.0f;
    } else {
        const float u = std::pow(2.0f, (p - 25.0f) * 0.2f);
        mStrength = u < 1.0f ? 1.0f : (u > 3.0f ? 0.33333331f : 1.6f / (1.6f * u));
    }
    // Blue differences are weighted by the red-to-blue gain ratio; without
    // a usable blue gain they count like red ones.
    mBlueWeight = (mGainBlue > 0.0f && std::isfinite(mGainRed / mGainBlue)) ? mGainRed / mGainBlue * mStrength
                                                                            : mStrength;
    mNoiseRead = n * 0.57735026f;
    mNoiseSlope = s * 0.33333334f;
}

void CImgOpColorNoiseReduction::Run_tiled(CImageBuffer& source, CImageBuffer& destination,
                                          ProcessParameters* parameters) {
    if (!NoiseReductionBandUsable("ImgOpColorNoiseReduction", IsConfigured(), source, destination, parameters)) return;
    const int w = source.GetInnerWidth(), h = source.GetInnerHeight();
    CImageBuffer band;
    band.SetReference(&source, true);
    band.SetInnerDim(w, h);
    if (!(mAmount > 0.0f)) {
        destination.CopyRect(&band);
        return;
    }
    const int r = int(mRadius);
    if (!NoiseReductionHasMargin(source, r)) {
        std::printf("ImgOpColorNoiseReduction: the source lacks %d pixels of padding, band left as it was\n", r);
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }

    // The float tile copies and the scratch images are heap images: a failed
    // allocation fails the band.
    Guarded(parameters, [&] {
        NoiseReductionScratchSlots slots(parameters, 3);
        NoiseReductionOnFloatBand(*this, source, destination, r, parameters);
    });
}

void CImgOpColorNoiseReduction::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    CImageBuffer* const* slots = parameters != nullptr ? parameters->mScratchImages : nullptr;
    if (slots == nullptr || slots[kSlotSquareA] == nullptr || slots[kSlotSquareB] == nullptr ||
        slots[kSlotTile] == nullptr) {
        std::printf("ImgOpColorNoiseReduction: no scratch images (run through Run_tiled), tile left as it was\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    if (!IsConfigured()) {
        std::printf("ImgOpColorNoiseReduction: run before SetParameters, tile left as it was\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const int w = source.GetInnerWidth(), h = source.GetInnerHeight();
    if (w <= 0 || h <= 0) return;
    const int r = int(mRadius);
    if (!NoiseReductionHasMargin(source, r)) {
        std::printf("ImgOpColorNoiseReduction: the tile lacks %d pixels of context, tile left as it was\n", r);
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }

    // Square stacks hold the planes in either orientation; the tile stack
    // holds the split source and the rebuilt RGB.
    const int side = std::max(w, h) + 2 * r;
    const int gw = w + 2 * r, gh = h + 2 * r;
    CImageBuffer& squareA = *slots[kSlotSquareA];
    CImageBuffer& squareB = *slots[kSlotSquareB];
    CImageBuffer& tileStack = *slots[kSlotTile];
    squareA.SetFormatEx(side, 3 * side, 0, ePixelFormat_Gray32F, kAlignment);
    squareB.SetFormatEx(side, 3 * side, 0, ePixelFormat_Gray32F, kAlignment);
    tileStack.SetFormatEx(gw, 3 * gh, 0, ePixelFormat_Gray32F, kAlignment);
    const int strideA = squareA.GetStride(), strideB = squareB.GetStride(), strideT = tileStack.GetStride();
    const int stepA = side * (strideA / int(sizeof(float)));
    const int stepB = side * (strideB / int(sizeof(float)));
    const int stepT = gh * (strideT / int(sizeof(float)));
    float* const baseA = reinterpret_cast<float*>(squareA.GetDataPtr());
    float* const baseB = reinterpret_cast<float*>(squareB.GetDataPtr());
    float* const baseT = reinterpret_cast<float*>(tileStack.GetDataPtr());
    const int rowA = strideA / int(sizeof(float));

    // The tile and its margin split into planes and converted to L, a, b.
    CImageBuffer grown;
    grown.SetReference(&source, true);
    grown.ShrinkInnerRegion(-r);
    CImageBuffer split[3];
    PlaneViews(split, tileStack, gh, 0, gw, gh);
    ICPP::Copy_32f_C3P3R(&grown, &split[0], &split[1], &split[2]);
    RGB2LAB_32f_P3P3R(baseT, strideT, stepT, baseA, strideA, stepA, gw, gh);

    // Down the columns: the tile's rows in every column of the margin too,
    // which the row pass reads.
    BilateralFilter1D(baseA, strideA, stepA, baseB, strideB, stepB, gw, gh, &mNoisePar);

    // The filtered rows, transposed, become columns r to h + r - 1 of A.
    for (int k = 0; k < 3; ++k) {
        CImageBuffer from, to;
        from.SetReference(&squareB, false);
        from.SetInnerRegion(0, k * side + r, gw, h);
        to.SetReference(&squareA, false);
        to.SetInnerRegion(r, k * side, h, gw);
        ICPP::Transpose_32f_C1R(&from, &to);
    }

    // Along the rows (now columns), for the tile's columns only.
    BilateralFilter1D(baseA + r, strideA, stepA, baseB + r, strideB, stepB, h, gw, &mNoisePar);

    // The tile back in its orientation, at (r, r) of A.
    for (int k = 0; k < 3; ++k) {
        CImageBuffer from, to;
        from.SetReference(&squareB, false);
        from.SetInnerRegion(r, k * side + r, h, w);
        to.SetReference(&squareA, false);
        to.SetInnerRegion(r, k * side + r, w, h);
        ICPP::Transpose_32f_C1R(&from, &to);
    }

    LAB2RGB_32f_P3P3R(baseT + ptrdiff_t(r) * (strideT / int(sizeof(float))) + r, strideT, stepT,
                      baseA + ptrdiff_t(r) * rowA + r, strideA, stepA, w, h);
    CImageBuffer rebuilt[3];
    PlaneViews(rebuilt, tileStack, gh, r, w, h);
    ICPP::Copy_32f_P3C3R(&rebuilt[0], &rebuilt[1], &rebuilt[2], &destination);
}

}  // namespace Nv::IC
