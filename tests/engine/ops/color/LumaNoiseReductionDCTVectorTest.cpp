// The luma noise reduction's AVX2 copies against its baseline forms, bit for
// bit: the direction measures over region widths 1-70 and shifted row
// starts, on random luma with extreme, tiny and huge samples, for the noise
// regimes that measure directions and several box radii.
#include "engine/ops/color/ImgOpLumaNoiseReductionDCT.h"

#include "engine/foundation/ICPPTestImage.h"
#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPPCommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace Nv::IC;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

// Luma samples as the filter sees them (noise-stabilised, mostly a few
// hundred) with repeated values, zeros, tiny values, samples spread over
// many orders of magnitude (so that the double sums round, and their order
// shows) and, rarely, a huge one whose square overflows.
float RandomLuma(std::mt19937& rng) {
    const unsigned k = rng() % 16;
    std::uniform_real_distribution<float> typical(0.0f, 600.0f);
    std::uniform_real_distribution<float> exponent(-12.0f, 9.0f);
    switch (k) {
        case 0: return 0.0f;
        case 1: return 1e-30f;
        case 2: return 250.0f;
        case 3: return (rng() % 256 == 0) ? 3e20f : 65535.0f;
        case 4:
        case 5:
        case 6:
        case 7: return std::pow(10.0f, exponent(rng));
        default: return typical(rng);
    }
}

struct MeasureCase {
    const char* name;
    float read, slope;  // a noise model with directional blocks
    int boxRadius;
};
const MeasureCase kMeasureCases[] = {
    {"poor, radius 6", 5.0f, 12.0f, 6},
    {"very poor, radius 6", 5.0f, 40.0f, 6},
    {"poor, radius 2", 5.0f, 12.0f, 2},
    {"strong noise, radius 3", 50.0f, 200.0f, 3},
};

// Index and minimum of DetermineDirectionalMeasures over luma's w x h inner
// region.
void Measure(const ImgOpLumaNoiseReductionDCT& op, TestImage& luma, int w, int h,
             std::vector<unsigned char>& index, std::vector<float>& minimum) {
    const int r = op.mBoxRadius;
    TestImage idx(w, h, ePixelFormat_Gray8), least(w, h, ePixelFormat_Gray32F);
    TestImage difference(w, h, ePixelFormat_Gray32F, Margins::All(r)), measure(w, h, ePixelFormat_Gray32F);
    CImageBuffer temporary;
    CImageBuffer lumaView;
    lumaView.SetReference(luma.get(), true);
    op.DetermineDirectionalMeasures(*idx.get(), *least.get(), lumaView, *difference.get(), *measure.get(),
                                    temporary);
    index.assign(size_t(w) * h, 0);
    minimum.assign(size_t(w) * h, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            index[size_t(y) * w + x] = idx.At<unsigned char>(x, y);
            minimum[size_t(y) * w + x] = least.At<float>(x, y);
        }
}

}  // namespace

TEST(LumaNoiseReductionDCTVector, DirectionMeasuresEqualTheBaselineBitForBit) {
    if (!ICPP::detail::CpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(11);
    for (const MeasureCase& c : kMeasureCases) {
        Settings settings;
        settings.mReadNoise = c.read;
        settings.mShotNoise = c.slope;
        settings.mLumaNoiseReduction = 0.5f;
        ImgOpLumaNoiseReductionDCT op;
        op.SetParameters(&settings);
        ASSERT_EQ(op.mPatchShifts.size(), 8u) << c.name;
        op.mBoxRadius = c.boxRadius;
        const int reach = c.boxRadius + 2;  // the box and the largest shift
        for (int w = 1; w <= 70; ++w) {
            const int h = 1 + (w * 7) % 11;
            const int shift = w % 8;  // the rows start 0 .. 7 floats further into the storage
            TestImage luma(w, h, ePixelFormat_Gray32F, Margins{reach + shift, reach, reach, reach});
            for (int y = -reach; y < h + reach; ++y)
                for (int x = -reach - shift; x < w + reach; ++x) luma.At<float>(x, y) = RandomLuma(rng);
            std::vector<unsigned char> baseIndex, wideIndex;
            std::vector<float> baseMinimum, wideMinimum;
            ICPP::detail::UseAvx2ForTesting(false);
            Measure(op, luma, w, h, baseIndex, baseMinimum);
            ICPP::detail::UseAvx2ForTesting(true);
            Measure(op, luma, w, h, wideIndex, wideMinimum);
            ASSERT_EQ(baseIndex, wideIndex) << c.name << " w=" << w << " h=" << h;
            ASSERT_EQ(0, std::memcmp(baseMinimum.data(), wideMinimum.data(), baseMinimum.size() * sizeof(float)))
                << c.name << " w=" << w << " h=" << h;
        }
    }
    ICPP::detail::UseAvx2ForTesting(true);
}

namespace {

struct FilterCase {
    const char* name;
    float read, slope;
};
// Neutral blocks (40.7 dB), eight directions (29.9 dB), eight directions
// with the wider context (24.7 dB), and a very noisy model.
const FilterCase kFilterCases[] = {
    {"neutral", 5.0f, 1.0f},
    {"directional", 5.0f, 12.0f},
    {"directional, wide", 5.0f, 40.0f},
    {"very noisy", 50.0f, 200.0f},
};

// The block filter of a w x h luma region whose rows start `shift` floats
// into the storage, with the block pattern's origin at (ox, oy).
std::vector<float> Filter(const ImgOpLumaNoiseReductionDCT& op, TestImage& luma, int w, int h, int shift, int ox,
                          int oy) {
    const int border = 2 * op.mBlockSize;
    TestImage out(w, h, ePixelFormat_Gray32F, Margins{border + shift, border, border, border});
    CImageBuffer scratch[5];
    Settings settings;
    SRegion region{0, 0, w, h};
    ProcessParameters parameters(&settings, &region, {}, nullptr, 0);
    for (int k = 0; k < 5; ++k) parameters.mScratchImages[k] = &scratch[k];
    op.ApplyDCTFilter(*luma.get(), *out.get(), &parameters, op.mThreshold, op.mBlockSize, ox, oy);
    for (CImageBuffer*& slot : parameters.mScratchImages) slot = nullptr;
    std::vector<float> result(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) result[size_t(y) * w + x] = out.At<float>(x, y);
    return result;
}

}  // namespace

// The whole block filter (direction measures, transforms, shrinkage, block
// weights and the aggregation of the blocks) with the AVX2 copies and
// without, over region widths 1-70, shifted row starts and block-pattern
// phases.
TEST(LumaNoiseReductionDCTVector, BlockFilterEqualsTheBaselineBitForBit) {
    if (!ICPP::detail::CpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> typical(0.0f, 600.0f);
    for (const FilterCase& c : kFilterCases) {
        Settings settings;
        settings.mReadNoise = c.read;
        settings.mShotNoise = c.slope;
        settings.mLumaNoiseReduction = 0.5f;
        ImgOpLumaNoiseReductionDCT op;
        op.SetParameters(&settings);
        const int border = 2 * op.mBlockSize;
        for (int w = 1; w <= 70; ++w) {
            const int h = 1 + (w * 5) % 23;
            const int shift = w % 8;
            TestImage luma(w, h, ePixelFormat_Gray32F, Margins{border + shift, border, border, border});
            for (int y = -border; y < h + border; ++y)
                for (int x = -border - shift; x < w + border; ++x) {
                    const unsigned k = rng() % 32;
                    luma.At<float>(x, y) = k == 0 ? 0.0f : k == 1 ? 1e-30f : k == 2 ? 60000.0f : typical(rng);
                }
            const int ox = 65536 + 7 * w, oy = 65536 + 3 * w;
            ICPP::detail::UseAvx2ForTesting(false);
            const std::vector<float> base = Filter(op, luma, w, h, shift, ox, oy);
            ICPP::detail::UseAvx2ForTesting(true);
            const std::vector<float> wide = Filter(op, luma, w, h, shift, ox, oy);
            ASSERT_EQ(0, std::memcmp(base.data(), wide.data(), base.size() * sizeof(float)))
                << c.name << " w=" << w << " h=" << h;
        }
    }
    ICPP::detail::UseAvx2ForTesting(true);
}

// The per-block steps on their own, with samples the filter rarely meets:
// signed zeros, subnormals, infinities and NaN.
TEST(LumaNoiseReductionDCTVector, ShrinkageAndAbsoluteSumEqualTheBaselineBitForBit) {
    if (!ICPP::detail::CpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> wide(-1e4f, 1e4f);
    const float specials[] = {0.0f, -0.0f, 1e-42f, -1e-42f, INFINITY, -INFINITY, NAN, 3.0f, -2.9f, 4.38943f};
    ImgOpLumaNoiseReductionDCT op;
    for (int count : {64, 256}) {
        for (int round = 0; round < 40; ++round) {
            std::vector<float> c(static_cast<size_t>(count));
            for (float& v : c) v = rng() % 4 == 0 ? specials[rng() % 10] : wide(rng) * (rng() % 2 ? 1e-3f : 1.0f);
            std::vector<float> base(c.size()), vec(c.size());
            const float t = round % 2 ? 4.38943f : 5.79f;
            ICPP::detail::UseAvx2ForTesting(false);
            op.AdjustDCTCoefficients(c.data(), base.data(), t, count);
            const float baseSum = ImgOpLumaNoiseReductionDCT::absSum(c.data(), count == 64 ? 8 : 16);
            ICPP::detail::UseAvx2ForTesting(true);
            op.AdjustDCTCoefficients(c.data(), vec.data(), t, count);
            const float wideSum = ImgOpLumaNoiseReductionDCT::absSum(c.data(), count == 64 ? 8 : 16);
            ASSERT_EQ(0, std::memcmp(base.data(), vec.data(), base.size() * sizeof(float))) << count << " " << round;
            ASSERT_EQ(0, std::memcmp(&baseSum, &wideSum, sizeof(float))) << count << " " << round;
        }
    }
    ICPP::detail::UseAvx2ForTesting(true);
}
