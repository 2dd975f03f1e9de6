// Sharpening: configuration worked from the settings, the copy paths, flat
// fields, step edges with and without halo suppression, a double-precision
// unsharp-mask reference, coring of weak detail, scratch exhaustion, tiling
// independence on exact-size buffers, black pixels and the helper filters.
#include "engine/ops/color/ImgOpSharpening.h"

#include "engine/foundation/Settings.h"
#include "tests/engine/ops/color/DetailTestImage.h"
#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Nv::IC;
using detail_test::ExactImage;
using detail_test::Task;

namespace {

constexpr size_t kScratch = size_t(4) << 20;
using RgbImage = ExactImage<float>;

Settings MakeSettings(float amount, float radius, float threshold, float halo) {
    Settings s;
    s.mSharpenAmount = amount;
    s.mSharpenRadius = radius;
    s.mSharpenThreshold = threshold;
    s.mSharpenHaloSuppression = halo;
    return s;
}

int Padding(CImgOpSharpening& op) {
    int h = 0, v = 0;
    op.GetPadding(h, v);
    EXPECT_EQ(h, v);
    return h;
}

// Grey pixels (R = G = B) over the whole rectangle, padding included.
void Grey(RgbImage& image, float (*value)(int32_t, int32_t)) {
    image.Fill([&](int32_t x, int32_t y, float* p) { p[0] = p[1] = p[2] = value(x, y); });
}

// ---------------------------------------------------------------------------

struct ConfigCase {
    float radius, scale, amount, threshold, halo;
    int kernelSize, kernelRadius;
    float sigma;
    int coringRadius, haloRadius, padding;
};

TEST(SharpeningConfig, DerivedFromSettings) {
    const ConfigCase cases[] = {
        // radius -> kernel: integer part of 4 r + 0.5, made odd, at least 3.
        {0.8f, 1.0f, 1.0f, 0.0f, 0.0f, 3, 1, 0.8f, 0, 0, 10},
        {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 5, 2, 1.0f, 0, 0, 10},
        {2.0f, 1.0f, 1.0f, 0.0f, 0.0f, 9, 4, 2.0f, 0, 0, 10},
        {3.0f, 1.0f, 1.0f, 0.0f, 0.0f, 13, 6, 3.0f, 0, 0, 10},
        {0.3f, 1.0f, 1.0f, 0.0f, 0.0f, 3, 1, 0.3f, 0, 0, 10},
        // Radius 0, or a scale that makes it 0: 3 taps, the Gaussian's own sigma.
        {0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 3, 1, 0.0f, 0, 0, 10},
        {1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 3, 1, 0.0f, 0, 0, 10},
        // Coring and halo radii switch on above 0.01 and do not scale.
        {1.0f, 1.0f, 1.0f, 0.01f, 0.01f, 5, 2, 1.0f, 0, 0, 10},
        {1.0f, 1.0f, 1.0f, 0.02f, 0.0f, 5, 2, 1.0f, 4, 0, 10},
        {1.0f, 1.0f, 1.0f, -3.0f, -1.0f, 5, 2, 1.0f, 0, 0, 10},
        {1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 5, 2, 1.0f, 4, 4, 14},
        {3.0f, 1.0f, 1.0f, 1.0f, 1.0f, 13, 6, 3.0f, 4, 4, 18},
        // Scale 0.5 halves radius, amount, threshold and halo strength.
        {2.0f, 0.5f, 2.0f, 1.0f, 0.6f, 5, 2, 1.0f, 4, 4, 14},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " scale " << c.scale << " threshold "
                                        << c.threshold << " halo " << c.halo);
        Settings s = MakeSettings(c.amount, c.radius, c.threshold, c.halo);
        s.mScale = c.scale;
        CImgOpSharpening op(&s);
        const SharpeningConfig& cfg = op.GetConfig();
        EXPECT_EQ(cfg.kernelSize, c.kernelSize);
        EXPECT_EQ(cfg.kernelRadius, c.kernelRadius);
        EXPECT_FLOAT_EQ(cfg.sigma, c.sigma);
        EXPECT_EQ(cfg.coringRadius, c.coringRadius);
        EXPECT_EQ(cfg.haloRadius, c.haloRadius);
        EXPECT_FLOAT_EQ(cfg.amount, c.amount * c.scale);
        EXPECT_FLOAT_EQ(cfg.threshold, c.threshold * c.scale);
        EXPECT_FLOAT_EQ(cfg.haloStrength, c.halo * c.scale);
        EXPECT_EQ(Padding(op), c.padding);
    }
}

TEST(SharpeningConfig, NoiseFactorWorkedByHand) {
    struct Case {
        float wb[3], a, b, lumaNr, expected;
    };
    // k = |(0.288047 gr, 0.711861 gg, 0.000092 gb)|, q = 1.3 ((1 - l) + 0.1 l),
    // noise = q k sqrt(a^2 + 11796.3 b); e.g. 1.3 x 0.7679370 x 108.72580.
    const Case cases[] = {
        {{1, 1, 1}, 5, 1, 0, 108.542009f},
        {{2, 1, 1.5f}, 5, 1, 0, 129.437845f},
        {{1, 1, 1}, 2, 4, 1, 21.6863541f},
        {{1, 1, 1}, 5, 1, 0.5f, 59.6981051f},
    };
    for (const Case& c : cases) {
        Settings s;
        std::copy(c.wb, c.wb + 3, s.mWhiteBalance);
        s.mReadNoise = c.a;
        s.mShotNoise = c.b;
        s.mLumaNoiseReduction = c.lumaNr;
        CImgOpSharpening op(&s);
        EXPECT_NEAR(op.GetConfig().noiseFactor, c.expected, 2e-4);
        EXPECT_EQ(op.GetConfig().readNoise, c.a);
        EXPECT_EQ(op.GetConfig().shotNoiseSlope, c.b);
    }
}

TEST(SharpeningConfig, InterfaceAndDefaultConstruction) {
    CImgOpSharpening op;
    EXPECT_EQ(op.GetName(), "Sharpening");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB32F);
    EXPECT_EQ(op.GetMiniTileSize(), (SRegion{0, 0, 128, 128}));
    EXPECT_EQ(op.GetOperationalHistogram(), HistogramStageSharpening);
    EXPECT_FALSE(op.OutputsInSrc());
    EXPECT_EQ(Padding(op), 10);
    EXPECT_EQ(op.GetConfig().haloRadius, 4);
    EXPECT_FLOAT_EQ(op.GetConfig().noiseFactor, 150.0f);
}

// ---------------------------------------------------------------------------

// Runs the operation over a w x h band through the base tiling.
struct Band {
    Settings settings;
    CImgOpSharpening op;
    RgbImage src, dst;

    Band(const Settings& s, int32_t w, int32_t h)
        : settings(s), op(&settings), src(w, h, PaddingOf(op), ePixelFormat_RGB32F),
          dst(w, h, 0, ePixelFormat_RGB32F) {
        std::fill(dst.samples.begin(), dst.samples.end(), -1.0f);
    }
    static int32_t PaddingOf(CImgOpSharpening& op) { return Padding(op); }
    std::string Run(size_t scratch = kScratch) {
        Task task(&settings, scratch);
        ostrel_test::StdoutCapture out;
        op.Run_tiled(src.image, dst.image, &task.parameters);
        failed = task.parameters.HasFailed();
        return out.Finish();
    }
    bool failed = false;  // the last Run marked its band as not finished
    bool DestinationEqualsSource() const {
        for (int32_t y = 0; y < src.height; ++y)
            if (std::memcmp(src.At(0, y), dst.At(0, y), sizeof(float) * 3 * size_t(src.width)) != 0) return false;
        return true;
    }
};

float Step(int32_t x, int32_t) { return x < 20 ? 10000.0f : 30000.0f; }

TEST(Sharpening, AmountBelowThresholdAtRunTimeCopies) {
    for (float amount : {0.0f, 0.0009f, -0.0009f}) {
        Band band(MakeSettings(2.0f, 1.0f, 1.0f, 1.0f), 40, 24);
        Grey(band.src, Step);
        band.settings.mSharpenAmount = amount;  // the run-time value decides
        EXPECT_EQ(band.Run(), "");
        EXPECT_TRUE(band.DestinationEqualsSource()) << amount;
    }
}

TEST(Sharpening, FlatFieldStaysFlat) {
    struct Case {
        float amount, threshold, halo;
    };
    const Case cases[] = {{1.0f, 0.0f, 0.0f}, {3.0f, 1.0f, 0.0f}, {2.0f, 1.0f, 1.0f}, {-1.0f, 0.0f, 0.5f}};
    for (const Case& c : cases) {
        Band band(MakeSettings(c.amount, 1.5f, c.threshold, c.halo), 37, 21);
        band.src.Fill([](int32_t, int32_t, float* p) {
            p[0] = 21000.0f;
            p[1] = 33000.0f;
            p[2] = 9000.0f;
        });
        EXPECT_EQ(band.Run(), "");
        for (int32_t y = 0; y < 21; ++y)
            for (int32_t x = 0; x < 37; ++x) {
                const float* p = band.dst.At(x, y);
                ASSERT_NEAR(p[0], 21000.0f, 0.05f);
                ASSERT_NEAR(p[1], 33000.0f, 0.05f);
                ASSERT_NEAR(p[2], 9000.0f, 0.05f);
            }
    }
}

// Grey step 10000 | 30000 at column 20: the output just beside the edge in
// row 5 (every row is the same).
struct EdgeResult {
    float dark, bright, minimum, maximum;
};

EdgeResult SharpenEdge(float amount, float halo) {
    Band band(MakeSettings(amount, 1.0f, 0.0f, halo), 40, 12);
    Grey(band.src, Step);
    EXPECT_EQ(band.Run(), "");
    EdgeResult r{band.dst.At(19, 5)[1], band.dst.At(20, 5)[1], 1e9f, -1e9f};
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const float* p = band.dst.At(x, y);
            EXPECT_EQ(p[0], p[1]);  // a grey pixel stays grey
            EXPECT_EQ(p[2], p[1]);
            r.minimum = std::min(r.minimum, p[1]);
            r.maximum = std::max(r.maximum, p[1]);
        }
    // Far from the edge nothing changes.
    EXPECT_NEAR(band.dst.At(2, 5)[1], 10000.0f, 0.02f);
    EXPECT_NEAR(band.dst.At(37, 5)[1], 30000.0f, 0.05f);
    return r;
}

TEST(Sharpening, StepEdgeGainsContrast) {
    const EdgeResult r = SharpenEdge(1.0f, 0.0f);
    // Kernel 5, sigma 1: weights (1, e^-0.5, e^-2) / 2.48373 around the
    // centre, so beside the edge the blur has 20000 x (e^-0.5 + e^-2) /
    // 2.48373 = 5973.9 of the other side: L - G = -+5973.9 at amount 1.
    EXPECT_NEAR(r.dark, 10000.0f - 5973.9f, 1.0f);
    EXPECT_NEAR(r.bright, 30000.0f + 5973.9f, 1.0f);
    // Overshoot stays within amount x step.
    EXPECT_GT(r.minimum, 10000.0f - 20000.0f);
    EXPECT_LT(r.maximum, 30000.0f + 20000.0f);
}

TEST(Sharpening, NegativeAmountSoftens) {
    const EdgeResult r = SharpenEdge(-0.5f, 0.0f);
    EXPECT_GT(r.dark, 10000.0f + 500.0f);
    EXPECT_LT(r.bright, 30000.0f - 500.0f);
}

TEST(Sharpening, HaloSuppressionBoundsOvershoot) {
    const EdgeResult free = SharpenEdge(1.0f, 0.0f);
    // Strength 1 clamps the sharpened luma into the local range of the luma.
    const EdgeResult full = SharpenEdge(1.0f, 1.0f);
    EXPECT_GE(full.minimum, 10000.0f - 0.01f);
    EXPECT_LE(full.maximum, 30000.0f + 0.01f);
    // Strength 0.5 moves it half way back.
    const EdgeResult half = SharpenEdge(1.0f, 0.5f);
    EXPECT_NEAR(half.dark - 10000.0f, 0.5f * (free.dark - 10000.0f), 0.05f);
    EXPECT_NEAR(half.bright - 30000.0f, 0.5f * (free.bright - 30000.0f), 0.05f);
}

// Independent reference in double precision: direct 2-D convolution of the
// luma with the separable Gaussian, S = L + amount (L - G), out = src S / L.
TEST(Sharpening, MatchesDoublePrecisionUnsharpMask) {
    const float amount = 1.5f, radius = 1.0f;
    Band band(MakeSettings(amount, radius, 0.0f, 0.0f), 30, 18);
    band.src.Fill([](int32_t x, int32_t y, float* p) {
        p[0] = 20000.0f + 9000.0f * std::sin(0.7f * x + 0.3f * y);
        p[1] = 25000.0f + 8000.0f * std::cos(0.5f * x - 0.9f * y);
        p[2] = 15000.0f + 7000.0f * std::sin(0.2f * x * y);
    });
    EXPECT_EQ(band.Run(), "");
    const int r = 2;  // kernel 5 for radius 1
    double w[2 * r + 1], sum = 0.0;
    for (int i = -r; i <= r; ++i) sum += w[i + r] = std::exp(-i * i / (2.0 * radius * radius));
    for (double& v : w) v /= sum;
    auto luma = [&](int32_t x, int32_t y) {
        const float* p = band.src.At(x, y);
        return 0.288047 * p[0] + 0.711861 * p[1] + 0.000092 * p[2];
    };
    for (int32_t y = 0; y < 18; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            double g = 0.0;
            for (int j = -r; j <= r; ++j)
                for (int i = -r; i <= r; ++i) g += w[i + r] * w[j + r] * luma(x + i, y + j);
            const double L = luma(x, y), S = L + amount * (L - g);
            for (int ch = 0; ch < 3; ++ch) {
                const double expected = band.src.At(x, y)[ch] * S / L;
                ASSERT_NEAR(band.dst.At(x, y)[ch], expected, 1e-4 * std::fabs(expected) + 0.02)
                    << x << "," << y << " ch " << ch;
            }
        }
}

// Weak detail (a +-3 checkerboard on grey, far below the coring level of
// threshold 1 x noise factor 108.5) is not amplified; without coring it is.
TEST(Sharpening, CoringKeepsWeakDetail) {
    auto amplitude = [](float threshold) {
        Band band(MakeSettings(2.0f, 1.0f, threshold, 0.0f), 24, 20);
        Grey(band.src, [](int32_t x, int32_t y) { return 20000.0f + ((x + y) % 2 == 0 ? 3.0f : -3.0f); });
        EXPECT_EQ(band.Run(), "");
        float largest = 0.0f;
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 24; ++x) largest = std::max(largest, std::fabs(band.dst.At(x, y)[1] - 20000.0f));
        return largest;
    };
    EXPECT_GT(amplitude(0.0f), 6.0f);
    EXPECT_NEAR(amplitude(1.0f), 3.0f, 0.01f);
}

// ---------------------------------------------------------------------------

TEST(Sharpening, ScratchTooSmallCopiesReportsAndFails) {
    // Recipe defaults (radius 1, threshold 1, no halo) on a 16 x 16 tile:
    // m = 2 + 8 = 10. Carves, each rounded up to 256 bytes: L 36 x 36 floats
    // (5376), the blur G with padding 2 (5376) and its temporary (5376,
    // given back), D 32 x 32 (4096), the cored E 16 x 16 (1024) while its
    // A, B and four temporaries of 32 x 32 floats (6 x 4096) are held, then
    // S (1024). The peak is 2 x 5376 + 4096 + 1024 + 6 x 4096 = 40448.
    const Settings s = MakeSettings(1.0f, 1.0f, 1.0f, 0.0f);
    struct Case {
        size_t bytes;
        const char* text;
    };
    // Each failure happens inside a filter member, which reports a plain
    // exception; an exact fit is enough.
    const Case cases[] = {{0, "std::exception"},
                          {5376 - 1, "std::exception"},
                          {3 * 5376 - 1, "std::exception"},
                          {40448 - 1, "std::exception"},
                          {40448, ""}};
    for (const Case& c : cases) {
        Band band(s, 16, 16);
        Grey(band.src, Step);
        EXPECT_EQ(band.Run(c.bytes), c.text) << c.bytes;
        // The copy keeps the band readable, but it is no sharpened result.
        EXPECT_EQ(band.DestinationEqualsSource(), *c.text != 0) << c.bytes;
        EXPECT_EQ(band.failed, *c.text != 0) << c.bytes;
        // The same operation succeeds on the next run with enough memory.
        EXPECT_EQ(band.Run(), "");
        EXPECT_FALSE(band.failed);
        EXPECT_FALSE(band.DestinationEqualsSource());
    }
}

TEST(Sharpening, WrongFormatsReported) {
    Settings s = MakeSettings(1.0f, 1.0f, 0.0f, 0.0f);
    CImgOpSharpening op(&s);
    ExactImage<uint16_t> src(8, 8, 10, ePixelFormat_RGB16), dst(8, 8, 0, ePixelFormat_RGB16);
    src.Fill([](int32_t x, int32_t, uint16_t* p) { p[0] = p[1] = p[2] = uint16_t(x * 100 + 1000); });
    Task task(&s, kScratch);
    ostrel_test::StdoutCapture out;
    op.Run(src.image, dst.image, &task.parameters);
    EXPECT_NE(out.Finish(), "");
    EXPECT_EQ(dst.At(3, 3)[0], 1300);  // same formats: the tile is copied
}

// Every output pixel depends only on its neighbourhood: bands cut into
// 128 x 128 tiles and into odd small tiles give the same bits. The source
// has exactly the reported padding (18 with radius 3, coring and halo).
TEST(Sharpening, TilingIndependentOnExactPadding) {
    const Settings s = MakeSettings(1.2f, 3.0f, 0.3f, 0.7f);
    Band whole(s, 150, 70);
    ASSERT_EQ(whole.src.pad, 18);
    whole.src.Fill([](int32_t x, int32_t y, float* p) {
        p[0] = 30000.0f + 20000.0f * std::sin(0.37f * x) * std::cos(0.21f * y);
        p[1] = 30000.0f + (((x / 7) + (y / 5)) % 2 ? 15000.0f : -15000.0f);
        p[2] = 100.0f * float((x * 13 + y * 7) % 97);
    });
    EXPECT_EQ(whole.Run(), "");

    RgbImage tiled(150, 70, 0, ePixelFormat_RGB32F);
    Task task(&whole.settings, kScratch);
    const int32_t tw = 37, th = 23;
    for (int32_t y = 0; y < 70; y += th)
        for (int32_t x = 0; x < 150; x += tw) {
            const int32_t w = std::min(tw, 150 - x), h = std::min(th, 70 - y);
            whole.src.image.SetInnerRegion(18 + x, 18 + y, w, h);
            tiled.image.SetInnerRegion(x, y, w, h);
            task.region = SRegion{y, x, 0, 0};
            whole.op.Run(whole.src.image, tiled.image, &task.parameters);
        }
    EXPECT_EQ(std::memcmp(tiled.samples.data(), whole.dst.samples.data(), tiled.samples.size() * sizeof(float)), 0);
}

TEST(Sharpening, BlackPixelsStayBlack) {
    Band band(MakeSettings(2.0f, 1.0f, 0.0f, 0.0f), 20, 12);
    Grey(band.src, [](int32_t x, int32_t) { return x < 10 ? 0.0f : 40000.0f; });
    EXPECT_EQ(band.Run(), "");
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 10; ++x)
            for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(band.dst.At(x, y)[ch], 0.0f) << x << "," << y;
    EXPECT_GT(band.dst.At(10, 4)[1], 40000.0f);
}

// ---------------------------------------------------------------------------
// The filter members on small images carved from a local scratch block.

struct Carver {
    CImgOpSharpening op;
    std::vector<uint8_t> memory = std::vector<uint8_t>(size_t(1) << 20);
    uint8_t* cursor = memory.data();
    uint8_t* end = memory.data() + memory.size();

    CImageBuffer Image(int32_t w, int32_t h, int32_t pad, float (*value)(int32_t, int32_t)) {
        CImageBuffer im = op.AllocateCImageFromMemPool(w, h, pad, ePixelFormat_Gray32F, cursor, end);
        for (int32_t y = -pad; y < h + pad; ++y)
            for (int32_t x = -pad; x < w + pad; ++x) *At(im, x, y) = value(x, y);
        return im;
    }
    static float* At(const CImageBuffer& im, int32_t x, int32_t y) {
        return reinterpret_cast<float*>(im.GetInnerTopLeft(x, y));
    }
};

TEST(SharpeningFilters, CarvesAdvanceTheCursorAndRefuseOverflow) {
    Carver c;
    uint8_t* start = c.cursor;
    const CImageBuffer a = c.op.AllocateCImageFromMemPool(10, 3, 2, ePixelFormat_Gray32F, c.cursor, c.end);
    EXPECT_EQ(a.GetDataPtr(), start);
    EXPECT_EQ(a.GetStride(), 14 * 4);  // packed rows
    EXPECT_EQ(c.cursor - start, 512);  // 14 x 7 floats = 392 bytes, rounded up to 256s
    uint8_t* before = c.cursor;
    uint8_t* tightEnd = c.cursor + 256;
    EXPECT_NO_THROW(c.op.AllocateCImageFromMemPool(8, 8, 0, ePixelFormat_Gray32F, c.cursor, tightEnd));
    EXPECT_EQ(c.cursor, tightEnd);  // an exact fit is accepted
    c.cursor = before;
    try {
        c.op.AllocateCImageFromMemPool(9, 8, 0, ePixelFormat_Gray32F, c.cursor, tightEnd);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Sharpening: Out of memory");
    }
}

TEST(SharpeningFilters, GuidedFilterPassesStrongAndSmoothsWeakDetail) {
    struct Case {
        float amplitude, level, expectedFactor;
    };
    // Checkerboard +-amplitude. All strong: A = 1, B = 0, the detail passes.
    // All weak: A = 0 and B = box(box(D)); a 9 x 9 box over a checkerboard
    // keeps 41 - 40 = 1 cell of 81, twice: D / 6561.
    const Case cases[] = {{1000.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 1.0f / 6561.0f}, {0.5f, 0.5f, 1.0f}, {0.5f, 0.0f, 1.0f}};
    for (const Case& k : cases) {
        Carver c;
        static float amplitude;
        amplitude = k.amplitude;
        const CImageBuffer d =
            c.Image(12, 10, 8, [](int32_t x, int32_t y) { return ((x + y) & 1) == 0 ? amplitude : -amplitude; });
        const CImageBuffer e = c.op.GuidedFilterF32(d, 4, k.level, c.cursor, c.end);
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 12; ++x)
                ASSERT_NEAR(*Carver::At(e, x, y), *Carver::At(d, x, y) * k.expectedFactor, 1e-6f * k.amplitude)
                    << k.amplitude << " level " << k.level;
    }
}

TEST(SharpeningFilters, BoxAndGaussianKeepLinearRamps) {
    Carver c;
    const CImageBuffer ramp = c.Image(9, 7, 4, [](int32_t x, int32_t y) { return 3.0f * x - 2.0f * y + 50.0f; });
    const CImageBuffer box = c.op.BoxFilter(ramp, 4, c.cursor, c.end);
    const CImageBuffer gauss = c.op.GaussianFilterF32(ramp, 3, 1.2f, c.cursor, c.end);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            EXPECT_NEAR(*Carver::At(box, x, y), 3.0f * x - 2.0f * y + 50.0f, 1e-4f);
            EXPECT_NEAR(*Carver::At(gauss, x, y), 3.0f * x - 2.0f * y + 50.0f, 1e-4f);
        }
}

TEST(SharpeningFilters, WeightSumAndProduct) {
    Carver c;
    const CImageBuffer a = c.Image(4, 3, 0, [](int32_t x, int32_t y) { return float(x + 10 * y); });
    const CImageBuffer b = c.Image(4, 3, 0, [](int32_t x, int32_t) { return float(x) - 1.5f; });
    const CImageBuffer sum = c.op.WeightSum(a, 2.0f, b, -4.0f, c.cursor, c.end);
    CImageBuffer product = c.Image(4, 3, 0, [](int32_t, int32_t) { return 0.0f; });
    c.op.ElementwiseMultiplyC1F32(a, b, product);
    EXPECT_EQ(*Carver::At(sum, 3, 2), 2.0f * 23.0f - 4.0f * 1.5f);
    EXPECT_EQ(*Carver::At(product, 0, 1), 10.0f * -1.5f);
}

TEST(SharpeningFilters, DownAndUpSampling) {
    Carver c;
    const CImageBuffer big = c.Image(5, 4, 0, [](int32_t x, int32_t y) { return float(10 * y + x); });
    const CImageBuffer half = c.op.DownSampleX2C1F32(big, 1, c.cursor, c.end);
    ASSERT_EQ(half.GetInnerWidth(), 2);
    ASSERT_EQ(half.GetInnerHeight(), 2);
    EXPECT_EQ(*Carver::At(half, 0, 0), 0.0f);
    EXPECT_EQ(*Carver::At(half, 1, 0), 2.0f);
    EXPECT_EQ(*Carver::At(half, 0, 1), 20.0f);
    EXPECT_EQ(*Carver::At(half, 1, 1), 22.0f);

    // Small 3 x 2: s(r, c) = 100 r + 10 c, doubled onto an odd 5 x 3 grid.
    const CImageBuffer small = c.Image(3, 2, 0, [](int32_t x, int32_t y) { return float(100 * y + 10 * x); });
    const CImageBuffer reference = c.Image(5, 3, 0, [](int32_t, int32_t) { return 0.0f; });
    const CImageBuffer up = c.op.UpSampleX2C1F32WithRef(small, reference, c.cursor, c.end);
    const float expected[3][5] = {{0, 5, 10, 15, 10}, {50, 55, 60, 65, 60}, {0, 5, 10, 15, 10}};
    // Row 2 is block row 1, which reads rows min(1, 0) = 0 and 1 again.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(*Carver::At(up, x, y), expected[y][x]) << x << "," << y;

    // One sample: every output repeats it.
    const CImageBuffer one = c.Image(1, 1, 0, [](int32_t, int32_t) { return 7.0f; });
    const CImageBuffer flat = c.op.UpSampleX2C1F32WithRef(one, reference, c.cursor, c.end);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(*Carver::At(flat, x, y), 7.0f);
}

}  // namespace
