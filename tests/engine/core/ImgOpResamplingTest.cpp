#include "engine/core/ImgOpResampling.h"

#include "engine/core/Resampler.h"
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/Settings.h"
#include "runtime/ThreadPool.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

// --- images ---------------------------------------------------------------------------

// An image on storage of exactly its pixels (no row alignment, no rounding
// of the size), so that a read one pixel past the last row or column lands
// outside the allocation.
struct TightImage {
    std::vector<unsigned char> bytes;
    CImageBuffer buf;
    TightImage(int32_t w, int32_t h, EPixelFormat f) : bytes(size_t(w) * size_t(h) * PixelFormatByteSize(f)) {
        buf.SetReference(w, h, f, w * PixelFormatByteSize(f), bytes.data(), false);
    }
    TightImage(const TightImage&) = delete;
    TightImage& operator=(const TightImage&) = delete;
};

int32_t SampleBytes(EPixelFormat f) { return PixelFormatByteSize(f) / PixelFormatChannels(f); }

// A pattern that differs between neighbouring pixels and channels.
uint32_t Pattern(int32_t x, int32_t y, int32_t c, EPixelFormat f) {
    if (SampleBytes(f) == 2) return uint32_t(x * 131 + y * 7919 + c * 4099 + 1) & 0xFFFFu;
    return uint32_t(x * 7 + y * 61 + c * 101 + 1) & 0xFFu;
}

uint32_t Get(const CImageBuffer& b, int32_t x, int32_t y, int32_t c) {
    const unsigned char* p = b.GetInnerTopLeft(x, y) + c * SampleBytes(b.GetPixelFormat());
    if (SampleBytes(b.GetPixelFormat()) == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    return *p;
}

void Set(CImageBuffer& b, int32_t x, int32_t y, int32_t c, uint32_t v) {
    unsigned char* p = b.GetInnerTopLeft(x, y) + c * SampleBytes(b.GetPixelFormat());
    if (SampleBytes(b.GetPixelFormat()) == 2) {
        const uint16_t s = uint16_t(v);
        std::memcpy(p, &s, 2);
    } else {
        *p = uint8_t(v);
    }
}

// Inner pixel (x, y) of the source holds Pattern(x + dx, y + dy): the raw
// position when the source region starts at (dx, dy).
void FillPattern(CImageBuffer& b, int32_t dx = 0, int32_t dy = 0) {
    const int32_t channels = PixelFormatChannels(b.GetPixelFormat());
    for (int32_t y = 0; y < b.GetInnerHeight(); ++y)
        for (int32_t x = 0; x < b.GetInnerWidth(); ++x)
            for (int32_t c = 0; c < channels; ++c) Set(b, x, y, c, Pattern(x + dx, y + dy, c, b.GetPixelFormat()));
}

// Bytes of the whole storage outside the inner region that differ from the
// canary value.
int64_t CanaryDamage(const CImageBuffer& b, unsigned char canary) {
    const SRegion in = b.GetInnerRegion();
    const int32_t bpp = b.GetPixelByteSize();
    int64_t damage = 0;
    for (int64_t i = 0; i < b.GetTotalByteSize(); ++i) {
        const int64_t row = i / b.GetStride(), col = (i % b.GetStride()) / bpp;
        const bool inside = row >= in.top && row < in.top + in.height && col >= in.left && col < in.left + in.width &&
                            (i % b.GetStride()) < int64_t(b.GetWidth()) * bpp;
        if (!inside && b.GetDataPtr()[i] != canary) ++damage;
    }
    return damage;
}

// Number of differing samples of two images' inner regions (same size).
int64_t Differences(const CImageBuffer& a, const CImageBuffer& b) {
    int64_t n = 0;
    const int32_t channels = PixelFormatChannels(a.GetPixelFormat());
    for (int32_t y = 0; y < a.GetInnerHeight(); ++y)
        for (int32_t x = 0; x < a.GetInnerWidth(); ++x)
            for (int32_t c = 0; c < channels; ++c) n += Get(a, x, y, c) != Get(b, x, y, c);
    return n;
}

// --- geometry -------------------------------------------------------------------------

Geometry MakeGeometry(int32_t w, int32_t h, float rotation, double viewScale, int32_t clip = 3) {
    Geometry g;
    g.mRawWidth = float(w);
    g.mRawHeight = float(h);
    g.mRotation = rotation;
    g.mCanvasClip = clip;
    g.mCrop = SRegion{0, 0, w, h};
    g.mOutputScale = viewScale;
    return g;
}

// A valid calibration with a small pincushion: h 0.01 mm, c 50 mm, k1 5e-4
// (corner of a 64 x 48 raw image moves by about half a pixel).
GeometricCorrection SmallDistortion() {
    GeometricCorrection c;
    c.h = 0.01;
    c.c = 50.0;
    c.k1 = 0.0005;
    return c;
}

struct Scene {
    Geometry geometry;
    Settings settings;
    CResampler resampler;
    CImgOpResampling op{&resampler, &settings};
    explicit Scene(Geometry g, double rawScale = 1.0) : geometry(g) {
        resampler.SetResamplerSettings(geometry);
        resampler.SetScaleRaw(rawScale);
        settings.mGeometry = geometry;
    }
    int32_t CanvasWidth() { return int32_t(resampler.GetCanvasWidth() + 1e-6); }
    int32_t CanvasHeight() { return int32_t(resampler.GetCanvasHeight() + 1e-6); }
};

SThreadLocalData Job(SRegion source, SRegion output) {
    SThreadLocalData d;
    d.mSourceRegion = source;
    d.mOutputRegion = output;
    return d;
}

void RunOnPool(CImgOpResampling& op, CImageBuffer& src, CImageBuffer& dst, const SThreadLocalData& data,
               unsigned threads) {
    ThreadPool pool("ResampleTest", threads);
    op.Run_tiled(&src, &dst, &data, pool);
}

// Nearest integer with halves away from zero; positions within 1e-6 of a
// half are the half (the mapping's rounding noise must not pick the side).
int32_t NearestRef(double v) {
    const double f = std::floor(v);
    if (std::fabs(v - f - 0.5) < 1e-6) return v >= 0 ? int32_t(f) + 1 : int32_t(f);
    return int32_t(std::lround(v));
}

// The bilinear sample of the generic path, computed from the geometry model
// point by point: integer view positions, samples limited to the source,
// invalid points and grid lines black, every channel of the format alike.
// With masks, each output pixel's mask byte is the source mask's byte at
// the source pixel nearest to its position (0 where the point is invalid).
template <typename T>
void GenericReference(CResampler& r, const CImageBuffer& src, SRegion source, SRegion out, bool grid,
                      CImageBuffer& expected, const CImageBuffer* maskSource = nullptr,
                      CImageBuffer* expectedMask = nullptr) {
    const int32_t channels = PixelFormatChannels(src.GetPixelFormat());
    const int32_t sw = src.GetInnerWidth(), sh = src.GetInnerHeight();
    for (int32_t j = 0; j < out.height; ++j)
        for (int32_t k = 0; k < out.width; ++k) {
            double x = out.left + k, y = out.top + j;
            const bool invalid = r.p2p(eView2Raw, &x, &y);
            const float fx = float(x - source.left), fy = float(y - source.top);
            const int32_t ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
            const float ax = fx - std::floor(fx), ay = fy - std::floor(fy);
            const bool black = invalid || (grid && (ix % 500 <= 10 || iy % 500 <= 10));
            auto s = [&](int32_t xx, int32_t yy, int32_t c) {
                return float(Get(src, std::clamp(xx, 0, sw - 1), std::clamp(yy, 0, sh - 1), c));
            };
            for (int32_t c = 0; c < channels; ++c) {
                const float v = s(ix, iy, c) * (1 - ax) * (1 - ay) + s(ix + 1, iy, c) * ax * (1 - ay) +
                                s(ix, iy + 1, c) * (1 - ax) * ay + s(ix + 1, iy + 1, c) * ax * ay;
                Set(expected, k, j, c, black ? 0u : uint32_t(T(int32_t(v))));
            }
            if (expectedMask != nullptr) {
                const int32_t nx = std::clamp(int32_t(std::floor(fx + 0.5f)), 0, sw - 1);
                const int32_t ny = std::clamp(int32_t(std::floor(fy + 0.5f)), 0, sh - 1);
                Set(*expectedMask, k, j, 0, invalid ? 0u : Get(*maskSource, nx, ny, 0));
            }
        }
}

}  // namespace

// --- fast path: scale and placement ---------------------------------------------------------

TEST(ImgOpResampling, IdentityGeometryCopiesTheSourceExactly) {
    for (EPixelFormat f : {ePixelFormat_RGB8, ePixelFormat_RGB16, ePixelFormat_RGBA8}) {
        Scene s(MakeGeometry(29, 17, 0.0f, 1.0));
        ASSERT_EQ(s.resampler.complexity(), 0);
        TightImage src(29, 17, f), dst(29, 17, f);
        FillPattern(src.buf);
        RunOnPool(s.op, src.buf, dst.buf, Job({0, 0, 29, 17}, {0, 0, 29, 17}), 3);
        EXPECT_EQ(src.bytes, dst.bytes) << "format " << int(f);
    }
}

TEST(ImgOpResampling, SourceRegionOriginIsSubtracted) {
    // The source holds raw columns 5..24 and rows 3..14; the output asks for
    // exactly that area.
    Scene s(MakeGeometry(40, 30, 0.0f, 1.0));
    TightImage src(20, 12, ePixelFormat_RGB16), dst(20, 12, ePixelFormat_RGB16);
    FillPattern(src.buf, 5, 3);
    RunOnPool(s.op, src.buf, dst.buf, Job({3, 5, 20, 12}, {3, 5, 20, 12}), 2);
    EXPECT_EQ(src.bytes, dst.bytes);
}

struct ScaleCase {
    double viewScale;
    double rawScale;  // the source holds the raw image at this scale
};

class ImgOpResamplingScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ImgOpResamplingScale, NearestSourcePixelOfEachOutputCentre) {
    const ScaleCase p = GetParam();
    const int32_t rw = 61, rh = 43;
    Scene s(MakeGeometry(rw, rh, 0.0f, p.viewScale), p.rawScale);
    const int32_t sw = int32_t(rw * p.rawScale), sh = int32_t(rh * p.rawScale);
    const int32_t ow = int32_t(rw * p.viewScale), oh = int32_t(rh * p.viewScale);
    TightImage src(sw, sh, ePixelFormat_RGB8), dst(ow, oh, ePixelFormat_RGB8);
    FillPattern(src.buf);
    RunOnPool(s.op, src.buf, dst.buf, Job({0, 0, sw, sh}, {0, 0, ow, oh}), 3);
    int64_t wrong = 0;
    for (int32_t j = 0; j < oh; ++j)
        for (int32_t i = 0; i < ow; ++i) {
            // Output pixel centre -> raw position -> source pixel whose centre is nearest.
            const int32_t x = std::clamp(NearestRef((i + 0.5) / p.viewScale * p.rawScale - 0.5), 0, sw - 1);
            const int32_t y = std::clamp(NearestRef((j + 0.5) / p.viewScale * p.rawScale - 0.5), 0, sh - 1);
            for (int32_t c = 0; c < 3; ++c) wrong += Get(dst.buf, i, j, c) != Pattern(x, y, c, ePixelFormat_RGB8);
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, ImgOpResamplingScale,
                         ::testing::Values(ScaleCase{0.5, 1.0}, ScaleCase{0.25, 1.0}, ScaleCase{0.3141, 1.0},
                                           ScaleCase{0.7, 1.0}, ScaleCase{0.25, 0.5}));

TEST(ImgOpResampling, HalfScalePicksTheSecondPixelOfEachPair) {
    // Worked by hand: output centre 0.5 is raw 1.0, exactly between source
    // pixels 0 and 1; the half rounds away from zero, to 1. Output i reads
    // source 2i + 1.
    Scene s(MakeGeometry(8, 4, 0.0f, 0.5));
    TightImage src(8, 4, ePixelFormat_RGB8), dst(4, 2, ePixelFormat_RGB8);
    FillPattern(src.buf);
    RunOnPool(s.op, src.buf, dst.buf, Job({0, 0, 8, 4}, {0, 0, 4, 2}), 1);
    for (int32_t j = 0; j < 2; ++j)
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Get(dst.buf, i, j, 0), Pattern(2 * i + 1, 2 * j + 1, 0, ePixelFormat_RGB8));
}

// --- fast path: rotations -------------------------------------------------------------------

struct RotationCase {
    float degrees;
    int32_t width, height;        // output size
    std::vector<int> expected;    // source pixel numbers 1..6, row by row
};

TEST(ImgOpResampling, QuarterTurnsMapPixelsAsWorkedByHand) {
    // Source 3 x 2, pixels numbered
    //   1 2 3
    //   4 5 6
    const std::vector<RotationCase> cases = {
        {90.0f, 2, 3, {4, 1, 5, 2, 6, 3}},   // turned clockwise: each output row is a source column, bottom up
        {180.0f, 3, 2, {6, 5, 4, 3, 2, 1}},
        {270.0f, 2, 3, {3, 6, 2, 5, 1, 4}},  // counter-clockwise
        {0.0f, 3, 2, {1, 2, 3, 4, 5, 6}},
    };
    for (EPixelFormat f : {ePixelFormat_RGB8, ePixelFormat_RGB16, ePixelFormat_RGBA8})
        for (const RotationCase& rc : cases) {
            Scene s(MakeGeometry(3, 2, rc.degrees, 1.0));
            ASSERT_LE(s.resampler.complexity(), 1);
            ASSERT_EQ(s.CanvasWidth(), rc.width);
            ASSERT_EQ(s.CanvasHeight(), rc.height);
            TightImage src(3, 2, f), dst(rc.width, rc.height, f);
            const int32_t channels = PixelFormatChannels(f);
            for (int32_t n = 0; n < 6; ++n)
                for (int32_t c = 0; c < channels; ++c) Set(src.buf, n % 3, n / 3, c, uint32_t(10 * (n + 1) + c));
            RunOnPool(s.op, src.buf, dst.buf, Job({0, 0, 3, 2}, {0, 0, rc.width, rc.height}), 2);
            for (int32_t n = 0; n < 6; ++n)
                for (int32_t c = 0; c < channels; ++c)
                    EXPECT_EQ(Get(dst.buf, n % rc.width, n / rc.width, c), uint32_t(10 * rc.expected[n] + c))
                        << rc.degrees << " degrees, format " << int(f) << ", output pixel " << n;
        }
}

TEST(ImgOpResampling, QuarterTurnOfALargerImageReadsSourceColumns) {
    // Beyond one 16 x 16 block: output (c, r) = source (r, H - 1 - c).
    const int32_t w = 37, h = 23;
    Scene s(MakeGeometry(w, h, 90.0f, 1.0));
    TightImage src(w, h, ePixelFormat_RGB16), dst(h, w, ePixelFormat_RGB16);
    FillPattern(src.buf);
    RunOnPool(s.op, src.buf, dst.buf, Job({0, 0, w, h}, {0, 0, h, w}), 3);
    int64_t wrong = 0;
    for (int32_t r = 0; r < w; ++r)
        for (int32_t c = 0; c < h; ++c)
            for (int32_t ch = 0; ch < 3; ++ch) wrong += Get(dst.buf, c, r, ch) != Pattern(r, h - 1 - c, ch, ePixelFormat_RGB16);
    EXPECT_EQ(wrong, 0);
}

TEST(ImgOpResampling, OutputBeyondTheCanvasRepeatsTheEdgeInsteadOfReadingPastTheSource) {
    // A crop may reach past the canvas (left + width > canvas width). The
    // positions beyond are limited to the raw size and would address one
    // pixel past the last column and row; they take the edge pixels.
    Scene s(MakeGeometry(10, 6, 0.0f, 1.0));
    TightImage src(10, 6, ePixelFormat_RGB8), dst(13, 8, ePixelFormat_RGB8);
    FillPattern(src.buf);
    RunOnPool(s.op, src.buf, dst.buf, Job({0, 0, 10, 6}, {0, 0, 13, 8}), 2);
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t i = 0; i < 13; ++i)
            EXPECT_EQ(Get(dst.buf, i, j, 1), Pattern(std::min(i, 9), std::min(j, 5), 1, ePixelFormat_RGB8))
                << i << ", " << j;
}

TEST(ImgOpResampling, MaskFollowsThePixelsOnTheFastPath) {
    const int32_t w = 7, h = 5;
    Scene s(MakeGeometry(w, h, 90.0f, 1.0));
    TightImage src(w, h, ePixelFormat_RGB8), dst(h, w, ePixelFormat_RGB8);
    TightImage maskSrc(w, h, ePixelFormat_Gray8), maskDst(h, w, ePixelFormat_Gray8);
    FillPattern(src.buf);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) maskSrc.bytes[size_t(y * w + x)] = uint8_t(10 * y + x);
    SThreadLocalData job = Job({0, 0, w, h}, {0, 0, h, w});
    job.mMaskSource = &maskSrc.buf;
    job.mMaskDestination = &maskDst.buf;
    RunOnPool(s.op, src.buf, dst.buf, job, 2);
    for (int32_t r = 0; r < w; ++r)
        for (int32_t c = 0; c < h; ++c) EXPECT_EQ(maskDst.bytes[size_t(r * h + c)], uint8_t(10 * (h - 1 - c) + r));

    // A mask smaller than the image it mirrors is left alone.
    TightImage smallMask(2, 2, ePixelFormat_Gray8);
    std::fill(smallMask.bytes.begin(), smallMask.bytes.end(), uint8_t(0xCD));
    job.mMaskDestination = &smallMask.buf;
    RunOnPool(s.op, src.buf, dst.buf, job, 2);
    EXPECT_EQ(smallMask.bytes, std::vector<unsigned char>(4, 0xCD));
}

TEST(ImgOpResampling, UnturnedFullSizeCopyCarriesPixelsAndMaskOfAPaddedSource) {
    // As at the end of a full-size conversion: the source is a padded run
    // image (inner region inset by 3 columns and 2 rows) with a mask of the
    // same layout; raw columns 5..24 and rows 3..14 are asked for, so the
    // output (and its mask) is the source's inner region (and the mask's
    // bytes at the same places), whatever the worker count.
    constexpr int32_t w = 20, h = 12, padX = 3, padY = 2;
    for (EPixelFormat f : {ePixelFormat_RGB16, ePixelFormat_RGB8}) {
        SCOPED_TRACE(int(f));
        Scene s(MakeGeometry(40, 30, 0.0f, 1.0));
        ASSERT_EQ(s.resampler.complexity(), 0);
        TightImage src(w + 2 * padX, h + 2 * padY, f), maskSrc(w + 2 * padX, h + 2 * padY, ePixelFormat_Gray8);
        std::fill(src.bytes.begin(), src.bytes.end(), uint8_t(0xEE));
        src.buf.SetInnerRegion(SRegion{padY, padX, w, h});
        FillPattern(src.buf, 5, 3);
        for (int32_t y = 0; y < h + 2 * padY; ++y)
            for (int32_t x = 0; x < w + 2 * padX; ++x)
                maskSrc.bytes[size_t(y * (w + 2 * padX) + x)] = uint8_t(y * 29 + x * 3);
        for (unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(threads);
            TightImage dst(w, h, f), maskDst(w, h, ePixelFormat_Gray8);
            SThreadLocalData job = Job({3, 5, w, h}, {3, 5, w, h});
            job.mMaskSource = &maskSrc.buf;
            job.mMaskDestination = &maskDst.buf;
            RunOnPool(s.op, src.buf, dst.buf, job, threads);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(Get(dst.buf, x, y, c), Pattern(x + 5, y + 3, c, f));
                    ASSERT_EQ(maskDst.bytes[size_t(y * w + x)], uint8_t((y + padY) * 29 + (x + padX) * 3))
                        << x << ", " << y;
                }
        }
    }
}

// --- generic path ---------------------------------------------------------------------------

struct GenericCase {
    const char* name;
    float degrees;
    bool calibrated;
    double viewScale;
    EPixelFormat format;
};

class ImgOpResamplingGeneric : public ::testing::TestWithParam<GenericCase> {};

TEST_P(ImgOpResamplingGeneric, MatchesTheModelPointByPoint) {
    const GenericCase p = GetParam();
    const int32_t rw = 64, rh = 48;
    Geometry g = MakeGeometry(rw, rh, p.degrees, p.viewScale);
    if (p.calibrated) g.mCorrection = SmallDistortion();
    Scene s(g);
    ASSERT_GE(s.resampler.complexity(), 2);
    const int32_t ow = int32_t(s.CanvasWidth() * p.viewScale), oh = int32_t(s.CanvasHeight() * p.viewScale);
    TightImage src(rw, rh, p.format), dst(ow, oh, p.format), expected(ow, oh, p.format);
    TightImage maskSrc(rw, rh, ePixelFormat_Gray8), maskDst(ow, oh, ePixelFormat_Gray8),
        expectedMask(ow, oh, ePixelFormat_Gray8);
    FillPattern(src.buf);
    for (size_t i = 0; i < maskSrc.bytes.size(); ++i) maskSrc.bytes[i] = uint8_t(1 + i % 251);
    // Leftovers in the output and its mask would show as 0xEE.
    std::fill(dst.bytes.begin(), dst.bytes.end(), uint8_t(0xEE));
    std::fill(maskDst.bytes.begin(), maskDst.bytes.end(), uint8_t(0xEE));
    const SRegion source{0, 0, rw, rh}, out{0, 0, ow, oh};
    SThreadLocalData job = Job(source, out);
    job.mMaskSource = &maskSrc.buf;
    job.mMaskDestination = &maskDst.buf;
    RunOnPool(s.op, src.buf, dst.buf, job, 3);
    if (SampleBytes(p.format) == 1)
        GenericReference<uint8_t>(s.resampler, src.buf, source, out, false, expected.buf, &maskSrc.buf,
                                  &expectedMask.buf);
    else
        GenericReference<uint16_t>(s.resampler, src.buf, source, out, false, expected.buf, &maskSrc.buf,
                                   &expectedMask.buf);
    EXPECT_EQ(Differences(dst.buf, expected.buf), 0);
    EXPECT_EQ(maskDst.bytes, expectedMask.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, ImgOpResamplingGeneric,
    ::testing::Values(GenericCase{"Distortion", 0.0f, true, 1.0, ePixelFormat_RGB16},
                      GenericCase{"DistortionTurned", 90.0f, true, 1.0, ePixelFormat_RGB8},
                      GenericCase{"DistortionHalf", 0.0f, true, 0.5, ePixelFormat_RGB16},
                      GenericCase{"Rotation30", 30.0f, false, 1.0, ePixelFormat_RGB8},
                      GenericCase{"Rotation30Scaled", 30.0f, false, 0.37, ePixelFormat_RGB16},
                      GenericCase{"Rotation7FourChannels", 7.0f, false, 1.0, ePixelFormat_RGBA8},
                      GenericCase{"DistortionFourChannels", 0.0f, true, 1.0, ePixelFormat_RGBA8}),
    [](const ::testing::TestParamInfo<GenericCase>& info) { return std::string(info.param.name); });

TEST(ImgOpResampling, GenericPathLeavesPixelsOutsideTheCorrectedImageBlack) {
    // Clip mode 3 circumscribes the corrected image. A barrel distortion
    // pulls the raw corners in by about 1.5 pixels (400 x 300 pixels of
    // 0.01 mm), so the canvas corners lie outside the image and map invalid.
    Geometry g = MakeGeometry(400, 300, 0.0f, 1.0, 3);
    g.mCorrection = SmallDistortion();
    g.mCorrection.k1 = -0.001;
    Scene s(g);
    const int32_t ow = s.CanvasWidth(), oh = s.CanvasHeight();
    TightImage src(400, 300, ePixelFormat_RGB16), dst(ow, oh, ePixelFormat_RGB16);
    std::fill(src.bytes.begin(), src.bytes.end(), uint8_t(0x40));  // every sample 0x4040
    RunOnPool(s.op, src.buf, dst.buf, Job({0, 0, 400, 300}, {0, 0, ow, oh}), 2);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{ow - 1, 0}, std::pair{0, oh - 1}, std::pair{ow - 1, oh - 1}})
        EXPECT_EQ(Get(dst.buf, x, y, 0), 0u) << x << ", " << y;
    // Inside, every weight falls on 0x4040 samples: float rounding may give
    // 0x403F after truncation, never more.
    EXPECT_GE(Get(dst.buf, ow / 2, oh / 2, 0), 0x403Fu);
    EXPECT_LE(Get(dst.buf, ow / 2, oh / 2, 0), 0x4040u);
    EXPECT_GE(Get(dst.buf, ow / 2, 1, 1), 0x403Fu);  // one row in from the middle of an edge: inside
}

TEST(ImgOpResampling, GridDrawsBlackLinesEvery500SourceSamples) {
    // A wide strip turned slightly; source columns and rows 0..10 and
    // 500..510 (and any negative position) are black, the rest is the
    // bilinear sample.
    const int32_t rw = 1024, rh = 40;
    Scene s(MakeGeometry(rw, rh, 0.5f, 1.0));
    const int32_t ow = s.CanvasWidth(), oh = s.CanvasHeight();
    TightImage src(rw, rh, ePixelFormat_RGB8), dst(ow, oh, ePixelFormat_RGB8), expected(ow, oh, ePixelFormat_RGB8);
    FillPattern(src.buf);
    std::for_each(src.bytes.begin(), src.bytes.end(), [](unsigned char& b) { b = uint8_t(b | 1); });  // never 0
    SThreadLocalData job = Job({0, 0, rw, rh}, {0, 0, ow, oh});
    job.mGrid = true;
    RunOnPool(s.op, src.buf, dst.buf, job, 3);
    GenericReference<uint8_t>(s.resampler, src.buf, job.mSourceRegion, job.mOutputRegion, true, expected.buf);
    EXPECT_EQ(Differences(dst.buf, expected.buf), 0);
    // Hand check on the middle row (source rows about 18 to 22): near
    // column 505 black, near 300 not.
    const int32_t mid = oh / 2;
    EXPECT_EQ(Get(dst.buf, 505, mid, 0), 0u);
    EXPECT_NE(Get(dst.buf, 300, mid, 0), 0u);
}

// --- bands, workers and bounds ----------------------------------------------------------------

TEST(ImgOpResampling, BandHeightIsTheShareRoundedUpToEight) {
    struct Case {
        int32_t rows;
        unsigned threads;
        int32_t band;
    };
    for (const Case& c : {Case{100, 16, 8}, Case{100, 8, 16}, Case{100, 3, 40}, Case{64, 8, 8}, Case{1, 8, 8},
                          Case{0, 4, 0}, Case{17, 1, 24}})
        EXPECT_EQ(CImgOpResampling::BandHeight(c.rows, c.threads), c.band) << c.rows << " rows, " << c.threads;
}

TEST(ImgOpResampling, WorkerCountDoesNotChangeTheOutput) {
    struct Case {
        const char* name;
        float degrees;
        bool calibrated;
        double viewScale;
    };
    // The quarter turn at half scale puts every output centre exactly between
    // two source pixels, where rounding noise of the map could pick either.
    for (const Case& c : {Case{"fast, quarter turn, half scale", 90.0f, false, 0.5},
                          Case{"fast, 0.3141", 270.0f, false, 0.3141},
                          Case{"generic, distortion and 30 degrees", 30.0f, true, 0.8}}) {
        Geometry g = MakeGeometry(160, 100, c.degrees, c.viewScale);
        if (c.calibrated) g.mCorrection = SmallDistortion();
        Scene s(g);
        const int32_t ow = int32_t(s.CanvasWidth() * c.viewScale), oh = int32_t(s.CanvasHeight() * c.viewScale);
        TightImage src(160, 100, ePixelFormat_RGB16);
        FillPattern(src.buf);
        std::vector<unsigned char> first;
        for (unsigned threads : {1u, 2u, 3u, 8u, 16u}) {
            TightImage dst(ow, oh, ePixelFormat_RGB16);
            std::fill(dst.bytes.begin(), dst.bytes.end(), uint8_t(0xAB));
            RunOnPool(s.op, src.buf, dst.buf, Job({0, 0, 160, 100}, {0, 0, ow, oh}), threads);
            if (first.empty())
                first = dst.bytes;
            else
                EXPECT_TRUE(dst.bytes == first) << c.name << ", " << threads << " workers";
        }
    }
}

TEST(ImgOpResampling, HundredRowsOnSixteenWorkersFillEveryRow) {
    // Bands of 8 rows: 13 bands, three workers without rows.
    Scene s(MakeGeometry(20, 100, 0.0f, 1.0));
    TightImage src(20, 100, ePixelFormat_RGB8), dst(20, 100, ePixelFormat_RGB8);
    FillPattern(src.buf);
    std::fill(dst.bytes.begin(), dst.bytes.end(), uint8_t(0xAB));
    RunOnPool(s.op, src.buf, dst.buf, Job({0, 0, 20, 100}, {0, 0, 20, 100}), 16);
    EXPECT_EQ(src.bytes, dst.bytes);
}

TEST(ImgOpResampling, NothingIsWrittenOutsideTheDestinationsInnerRegion) {
    struct Case {
        const char* name;
        float degrees;
        bool calibrated;
        int32_t extraWidth, extraHeight;  // output region beyond the inner region
    };
    constexpr unsigned char kCanary = 0xAB;
    for (const Case& c : {Case{"fast", 90.0f, false, 0, 0}, Case{"fast, region too large", 0.0f, false, 9, 21},
                          Case{"generic", 30.0f, false, 0, 0}, Case{"generic, region too large", 0.0f, true, 9, 21}})
        for (EPixelFormat f : {ePixelFormat_RGB8, ePixelFormat_RGB16}) {
            Geometry g = MakeGeometry(40, 30, c.degrees, 1.0);
            if (c.calibrated) g.mCorrection = SmallDistortion();
            Scene s(g);
            const int32_t ow = s.CanvasWidth(), oh = s.CanvasHeight();
            TightImage src(40, 30, f);
            FillPattern(src.buf);
            CImageBuffer dst;
            dst.SetFormatEx(ow, oh, 5, f, 1);  // 5 pixels of padding all round
            dst.Fill(kCanary);
            RunOnPool(s.op, src.buf, dst, Job({0, 0, 40, 30}, {0, 0, ow + c.extraWidth, oh + c.extraHeight}), 3);
            EXPECT_EQ(CanaryDamage(dst, kCanary), 0) << c.name << ", format " << int(f);
            int64_t untouched = 0;  // every inner pixel was produced
            for (int32_t y = 0; y < oh; ++y)
                for (int32_t x = 0; x < ow; ++x) untouched += Get(dst, x, y, 0) == (SampleBytes(f) == 2 ? 0xABABu : 0xABu);
            EXPECT_LT(untouched, int64_t(ow) * oh / 50) << c.name;
        }
}

TEST(ImgOpResampling, MismatchedOrUnsupportedFormatsLeaveTheDestinationAlone) {
    struct Case {
        float degrees;  // 0: fast path, 30: generic path
        EPixelFormat src, dst;
    };
    for (const Case& c : {Case{0.0f, ePixelFormat_RGB8, ePixelFormat_RGB16}, Case{0.0f, ePixelFormat_RGB16, ePixelFormat_RGB8},
                          Case{0.0f, ePixelFormat_Gray16, ePixelFormat_Gray16}, Case{30.0f, ePixelFormat_RGB8, ePixelFormat_RGB16},
                          Case{30.0f, ePixelFormat_RGB16, ePixelFormat_RGB8}, Case{30.0f, ePixelFormat_Gray16, ePixelFormat_Gray16}}) {
        Scene s(MakeGeometry(12, 10, c.degrees, 1.0));
        TightImage src(12, 10, c.src), dst(16, 16, c.dst);
        FillPattern(src.buf);
        std::fill(dst.bytes.begin(), dst.bytes.end(), uint8_t(0xAB));
        RunOnPool(s.op, src.buf, dst.buf, Job({0, 0, 12, 10}, {0, 0, 16, 16}), 2);
        EXPECT_TRUE(std::all_of(dst.bytes.begin(), dst.bytes.end(), [](unsigned char b) { return b == 0xAB; }))
            << c.degrees << " degrees, " << int(c.src) << " -> " << int(c.dst);
    }
}

TEST(ImgOpResampling, LensCorrectionWithoutItsDistortionTableFailsInsteadOfGoingBlack) {
    // k0 1e6 throws the corrected image far beyond any table the model
    // agrees to build (clip mode 1 keeps the whole corrected image): every
    // point through it would be invalid.
    Geometry g = MakeGeometry(64, 48, 0.0f, 1.0, 1);
    g.mCorrection = SmallDistortion();
    g.mCorrection.k0 = 1e6;
    ostrel_test::StdoutCapture capture;
    Scene s(g);
    TightImage src(64, 48, ePixelFormat_RGB16), dst(64, 48, ePixelFormat_RGB16);
    FillPattern(src.buf);
    std::fill(dst.bytes.begin(), dst.bytes.end(), uint8_t(0xAB));
    ThreadPool pool("ResampleTest", 2);
    const SThreadLocalData job = Job({0, 0, 64, 48}, {0, 0, 64, 48});
    EXPECT_FALSE(s.op.Run_tiled(&src.buf, &dst.buf, &job, pool));
    const std::string log = capture.Finish();
    EXPECT_NE(log.find("Resampling: no distortion table for the lens correction\n"), std::string::npos) << log;
    EXPECT_TRUE(std::all_of(dst.bytes.begin(), dst.bytes.end(), [](unsigned char b) { return b == 0xAB; }));

    // With a table the same call succeeds.
    Geometry fine = MakeGeometry(64, 48, 0.0f, 1.0);
    fine.mCorrection = SmallDistortion();
    Scene t(fine);
    EXPECT_TRUE(t.op.Run_tiled(&src.buf, &dst.buf, &job, pool));
}

TEST(ImgOpResampling, WithoutResamplerOrJobNothingHappens) {
    TightImage src(8, 8, ePixelFormat_RGB8), dst(8, 8, ePixelFormat_RGB8);
    std::fill(dst.bytes.begin(), dst.bytes.end(), uint8_t(0xAB));
    CImgOpResampling unbound;
    SThreadLocalData job = Job({0, 0, 8, 8}, {0, 0, 8, 8});
    RunOnPool(unbound, src.buf, dst.buf, job, 2);
    SRegion out{1, 2, 3, 4}, region{0, 0, 8, 8};
    unbound.CalcSrcROI(&out, &region);
    EXPECT_EQ(out, (SRegion{1, 2, 3, 4}));

    Scene s(MakeGeometry(8, 8, 0.0f, 1.0));
    ThreadPool pool("ResampleTest", 2);
    s.op.Run_tiled(&src.buf, &dst.buf, nullptr, pool);
    EXPECT_TRUE(std::all_of(dst.bytes.begin(), dst.bytes.end(), [](unsigned char b) { return b == 0xAB; }));
}

// --- source region of an output region ------------------------------------------------------

TEST(ImgOpResampling, SourceRegionOfAnOutputRegion) {
    struct Case {
        double viewScale;
        SRegion output;  // canvas pixels
        SRegion expected;
    };
    const int32_t w = 400, h = 300;
    for (const Case& c : {// Whole canvas near full size: the raw image widened by 2.7, rounded outward.
                          Case{1.0, {0, 0, w, h}, {-3, -3, w + 6, h + 6}},
                          // Reductions to half or below need no margin.
                          Case{0.5, {0, 0, w, h}, {0, 0, w, h}},
                          // x from 20.5 to 50.5, y from 10.5 to 50.5, rounded outward.
                          Case{0.25, {10, 20, 30, 40}, {10, 20, 31, 41}},
                          // A region beyond the raw image is empty, not negative.
                          Case{0.25, {0, 900, 30, 40}, {0, 400, 0, 41}}}) {
        Scene s(MakeGeometry(w, h, 0.0f, c.viewScale));
        SRegion out, dst = c.output;
        s.op.CalcSrcROI(&out, &dst);
        EXPECT_EQ(out, c.expected) << "scale " << c.viewScale << ": {" << out.top << ", " << out.left << ", "
                                   << out.width << ", " << out.height << "}";
    }
}
