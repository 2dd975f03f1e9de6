// The colour noise reduction's AVX2 copies against its baseline forms, bit
// for bit: the split into luminance and chroma, the rebuild and the
// cross-bilateral filter over widths 1-70 and shifted row starts, on random
// planes with extreme, tiny and non-positive samples, for a table of noise
// models and amounts.
#include "engine/ops/color/ImgOpColorNoiseReduction.h"

#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPPCommon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace Nv::IC;

namespace {

// One noise model and amount, copied into Settings by Configured; the name only labels failure
// messages.
struct Model {
    const char* name;
    float read, slope, amount, gainRed, gainBlue;
};
// Four models: a clean baseline, strong noise with high red and blue gains, light noise with high
// gains, and zero read noise.
const Model kModels[] = {
    {"clean", 5.0f, 1.0f, 0.5f, 1.0f, 1.0f},
    {"noisy, strong", 20.0f, 40.0f, 1.0f, 2.1f, 1.6f},
    {"quiet, light", 1.0f, 0.2f, 0.2f, 1.4f, 2.5f},
    {"no read noise", 0.0f, 3.0f, 0.7f, 1.0f, 1.0f},
};

// Three planes of `rows` rows of `stride` floats, the samples of each row
// starting `shift` floats in.
struct Planes {
    // The stride is width + 8, so a shift of up to 7 keeps every row inside its stride; the
    // largest shifted row ends at y * stride + width + 6.
    int width, rows, stride, shift;
    std::vector<float> data;
    // Every float starts at -7, and SameBits compares the whole buffer, so any write outside the
    // samples (before the shift or past the width) makes the two paths differ.
    Planes(int w, int h, int s) : width(w), rows(h), stride(w + 8), shift(s), data(size_t(3) * h * (w + 8), -7.0f) {}
    float* Base() { return data.data() + shift; }
    // StrideBytes counts bytes while PlaneStep counts floats; both are passed to the op as they
    // are.
    int StrideBytes() const { return stride * int(sizeof(float)); }
    int PlaneStep() const { return rows * stride; }
    float& At(int plane, int x, int y) { return data[size_t(plane) * rows * stride + size_t(y) * stride + shift + x]; }
};

float RandomSample(std::mt19937& rng, float lo, float hi) {
    // Five of the sixteen values of k give fixed edge samples (zero, a tiny value below the normal
    // float range, both ends and one); the other eleven give a uniform draw in [lo, hi).
    const unsigned k = rng() % 16;
    std::uniform_real_distribution<float> d(lo, hi);
    switch (k) {
        case 0: return 0.0f;
        case 1: return 1e-38f;
        case 2: return hi;
        case 3: return lo;
        case 4: return 1.0f;
        default: return d(rng);
    }
}

// Only the red and blue white-balance gains are set; the op is configured through SetParameters
// and returned by value.
CImgOpColorNoiseReduction Configured(const Model& m) {
    Settings settings;
    settings.mReadNoise = m.read;
    settings.mShotNoise = m.slope;
    settings.mColorNoiseReduction = m.amount;
    settings.mWhiteBalance[0] = m.gainRed;
    settings.mWhiteBalance[2] = m.gainBlue;
    CImgOpColorNoiseReduction op;
    op.SetParameters(&settings);
    return op;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    // memcmp compares bit patterns, so +0 against -0 or different NaN payloads count as a
    // mismatch; the sizes are checked first so memcmp never reads past the shorter vector.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(ColorNoiseReductionVector, SplitAndRebuildEqualTheBaselineBitForBit) {
    // The wide path cannot run without AVX2, so the comparison is skipped rather than failed.
    if (!ICPP::detail::CpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(3);
    for (const Model& m : kModels) {
        const CImgOpColorNoiseReduction op = Configured(m);
        for (int w = 1; w <= 70; ++w) {
            // Height cycles through 1 to 4 and shift through 0 to 7 with the width; for example w
            // = 13 gives h = 2 and shift = 5.
            const int h = 1 + w % 4, shift = w % 8;
            Planes rgb(w, h, shift), lab(w, h, shift);
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        rgb.At(p, x, y) = RandomSample(rng, -100.0f, 65535.0f);
                        lab.At(p, x, y) = p == 0 ? RandomSample(rng, -50.0f, 70000.0f) : RandomSample(rng, -3.0f, 3.0f);
                    }
            Planes split[2] = {Planes(w, h, shift), Planes(w, h, shift)};
            // Both rebuild targets start as copies of rgb, so their padding begins identical.
            Planes rebuilt[2] = {rgb, rgb};
            for (int wide = 0; wide < 2; ++wide) {
                // Pass 0 runs the baseline and pass 1 runs AVX2, on the same inputs.
                ICPP::detail::UseAvx2ForTesting(wide == 1);
                op.RGB2LAB_32f_P3P3R(rgb.Base(), rgb.StrideBytes(), rgb.PlaneStep(), split[wide].Base(),
                                     split[wide].StrideBytes(), split[wide].PlaneStep(), w, h);
                op.LAB2RGB_32f_P3P3R(rebuilt[wide].Base(), rebuilt[wide].StrideBytes(), rebuilt[wide].PlaneStep(),
                                     lab.Base(), lab.StrideBytes(), lab.PlaneStep(), w, h);
            }
            // The switch is set back on before the asserts, because a failing ASSERT returns early
            // and would otherwise leave AVX2 disabled.
            ICPP::detail::UseAvx2ForTesting(true);
            ASSERT_TRUE(SameBits(split[0].data, split[1].data)) << m.name << " split, w=" << w;
            ASSERT_TRUE(SameBits(rebuilt[0].data, rebuilt[1].data)) << m.name << " rebuild, w=" << w;
        }
    }
}

TEST(ColorNoiseReductionVector, FilterEqualsTheBaselineBitForBit) {
    if (!ICPP::detail::CpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(4);
    for (const Model& m : kModels) {
        const CImgOpColorNoiseReduction op = Configured(m);
        // The radius comes from the parameters that SetParameters derived from the model.
        const int radius = op.mNoisePar.radius;
        for (int w = 1; w <= 70; ++w) {
            // The height is at least 2 * radius + 1, so one full window fits vertically; with
            // radius 3, w = 7 gives h = 9.
            const int h = 2 * radius + 1 + w % 5, shift = w % 8;
            Planes src(w, h, shift);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Luminance with its offset (positive), chroma ratios
                    // around neutral with some strong colours.
                    src.At(0, x, y) = RandomSample(rng, 1e-3f, 70000.0f);
                    src.At(1, x, y) = RandomSample(rng, -2.0f, 2.0f);
                    src.At(2, x, y) = RandomSample(rng, -2.0f, 2.0f);
                }
            Planes out[2] = {Planes(w, h, shift), Planes(w, h, shift)};
            for (int wide = 0; wide < 2; ++wide) {
                ICPP::detail::UseAvx2ForTesting(wide == 1);
                // Both passes use the op's own noise parameters, so only the code path differs.
                op.BilateralFilter1D(src.Base(), src.StrideBytes(), src.PlaneStep(), out[wide].Base(),
                                     out[wide].StrideBytes(), out[wide].PlaneStep(), w, h, &op.mNoisePar);
            }
            ICPP::detail::UseAvx2ForTesting(true);
            ASSERT_TRUE(SameBits(out[0].data, out[1].data)) << m.name << " w=" << w;
        }
    }
}
