// Sharpening's vector paths against their plain forms, bit for bit: each
// row kernel over widths 1-70 and shifted row starts on random data with
// extremes, box sums whose quotient lies exactly between two floats, and the
// whole operation (fused AVX2 tile against the filter members) for a table
// of settings.
#include "engine/ops/color/ImgOpSharpening.h"
#include "engine/ops/color/SharpeningRows.h"

#include "engine/foundation/ICPPFilterMinMax.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/foundation/icpp/ICPPFilterGauss.h"
#include "tests/engine/ops/color/DetailTestImage.h"
#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Nv::IC;
using detail_test::ExactImage;
using detail_test::Task;
using sharpening::FinishRow;
using sharpening::RowKernels;

namespace {

const RowKernels& Plain() { return sharpening::PlainRowKernels(); }
const RowKernels& Wide() { return sharpening::Avx2RowKernels(); }

#define REQUIRE_AVX2()                                                                   \
    do {                                                                                 \
        if (!ICPP::detail::CpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor"; \
    } while (0)

// Equal bits; any two NaNs count as equal (where both operands of an
// operation are NaN, which one comes out may depend on operand order).
bool Same(float a, float b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

::testing::AssertionResult SameSamples(const float* a, const float* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!Same(a[i], b[i]))
            return ::testing::AssertionFailure() << "sample " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

// Mostly image-like values, some extremes: zeros of both signs, negatives,
// subnormals, huge values, infinities and NaN when asked for.
float Sample(std::mt19937& rng, bool specials) {
    const int pick = std::uniform_int_distribution<int>(0, 99)(rng);
    if (pick < 80) return std::uniform_real_distribution<float>(-2000.0f, 70000.0f)(rng);
    const float extremes[] = {0.0f,     -0.0f,     65535.0f, -65535.0f, 1e-42f,    -3e-39f,
                              3.0e38f,  -3.0e38f,  1.0f,     0.5f,      1e-20f,    FLT_MAX};
    const float special[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    if (specials && pick >= 96) return special[pick % 3];
    return extremes[pick % 12];
}

std::vector<float> Random(std::mt19937& rng, size_t n, bool specials) {
    std::vector<float> v(n);
    for (float& x : v) x = Sample(rng, specials);
    return v;
}

// ---------------------------------------------------------------------------

TEST(SharpeningRows, LumaEqualsPlain) {
    REQUIRE_AVX2();
    std::mt19937 rng(11);
    for (int32_t n = 1; n <= 70; ++n)
        for (int32_t shift = 0; shift < 4; ++shift) {
            const std::vector<float> rgb = Random(rng, size_t(3 * (n + shift)), true);
            std::vector<float> want(size_t(n + shift)), got(size_t(n + shift));
            Plain().luma(rgb.data() + 3 * shift, want.data() + shift, n);
            Wide().luma(rgb.data() + 3 * shift, got.data() + shift, n);
            ASSERT_TRUE(SameSamples(got.data(), want.data(), got.size())) << "n=" << n << " shift=" << shift;
        }
}

// The detail row: the blur's Gaussian taps of a few radii, and taps of
// both signs so that sums fall below the blur's lower clamp; rows of
// w + 2r samples (plus the shift) packed one after the other.
TEST(SharpeningRows, DetailEqualsPlain) {
    REQUIRE_AVX2();
    std::mt19937 rng(19);
    struct TapCase {
        int32_t r;
        std::vector<float> taps;
    };
    std::vector<TapCase> cases;
    for (int32_t r : {1, 2, 3, 6}) {
        std::vector<float> taps(size_t(2 * r + 1));
        GetGaussianKernel(taps.data(), r, 0.7 * r);
        cases.push_back({r, taps});
    }
    cases.push_back({2, {-0.25f, 0.5f, 1.5f, 0.5f, -1.25f}});
    for (const TapCase& c : cases)
        for (int32_t w = 1; w <= 70; ++w)
            for (int32_t shift = 0; shift < 4; ++shift) {
                const int32_t n = 2 * c.r + 1;
                const ptrdiff_t stride = w + 2 * c.r + shift;
                const std::vector<float> luma = Random(rng, size_t(stride * n), true);
                const float* first = luma.data() + c.r * stride + c.r + shift;
                std::vector<float> want(size_t(w + shift), -1.0f), got(want);
                std::vector<float> wantColumn(size_t(w + 2 * c.r + shift), -1.0f), gotColumn(wantColumn);
                Plain().detail(first, stride, c.taps.data(), n, wantColumn.data() + shift, want.data() + shift, w);
                Wide().detail(first, stride, c.taps.data(), n, gotColumn.data() + shift, got.data() + shift, w);
                ASSERT_TRUE(SameSamples(gotColumn.data(), wantColumn.data(), gotColumn.size()))
                    << "r=" << c.r << " w=" << w << " shift=" << shift;
                ASSERT_TRUE(SameSamples(got.data(), want.data(), got.size()))
                    << "r=" << c.r << " w=" << w << " shift=" << shift;
            }
}

using RowsKernel = void (*)(const float*, ptrdiff_t, float*, ptrdiff_t, int32_t, int32_t, int32_t);

// A row kernel against the plain box over widths 1-70, shifted row starts
// and row counts that reach each grouping of rows. Rows of w + 2r samples
// (plus the shift) are packed one after the other, so a read past the last
// row's window leaves the allocation.
template <class Fill>
void CheckRowsAgainstPlainBox(RowsKernel wide, std::initializer_list<int32_t> radii, Fill fill) {
    for (int32_t r : radii)
        for (int32_t rows : {1, 3, 4, 5, 8, 9, 13})
            for (int32_t w = 1; w <= 70; ++w)
                for (int32_t shift = 0; shift < 4; shift += (w < 20 ? 1 : 3)) {
                    const ptrdiff_t stride = w + 2 * r + shift;
                    std::vector<float> in(size_t(stride * rows));
                    fill(in);
                    std::vector<float> want(size_t(stride * rows), -1.0f), got(want);
                    const float* first = in.data() + shift + r;
                    Plain().boxRows(first, stride, want.data() + shift, stride, w, rows, r);
                    wide(first, stride, got.data() + shift, stride, w, rows, r);
                    ASSERT_TRUE(SameSamples(got.data(), want.data(), got.size()))
                        << "r=" << r << " rows=" << rows << " w=" << w << " shift=" << shift;
                }
}

TEST(SharpeningRows, BoxRowsEqualPlain) {
    REQUIRE_AVX2();
    std::mt19937 rng(12);
    // Finite data: infinities would make NaN from inf - inf in both forms
    // alike; the special cases come below.
    CheckRowsAgainstPlainBox(Wide().boxRows, {2, 4, 7}, [&](std::vector<float>& in) {
        for (float& v : in) v = Sample(rng, false);
    });
}

// The coring's mask (samples 0 and 1): counted windows against the running
// sums; radius 8 is beyond the count table and takes the running sums.
TEST(SharpeningRows, MaskRowsEqualPlainBox) {
    REQUIRE_AVX2();
    std::mt19937 rng(18);
    CheckRowsAgainstPlainBox(Wide().maskRows, {2, 4, 7, 8}, [&](std::vector<float>& in) {
        // Runs of ones as well as scattered ones.
        const int density = std::uniform_int_distribution<int>(0, 100)(rng);
        for (float& v : in) v = std::uniform_int_distribution<int>(0, 99)(rng) < density ? 1.0f : 0.0f;
    });
}

TEST(SharpeningRows, BoxColumnsEqualPlain) {
    REQUIRE_AVX2();
    std::mt19937 rng(13);
    for (int32_t r : {2, 4})
        for (int32_t h : {1, 2, 7})
            for (int32_t w = 1; w <= 70; ++w)
                for (int32_t shift = 0; shift < 4; ++shift) {
                    const ptrdiff_t stride = w + shift;
                    const std::vector<float> in = Random(rng, size_t(stride * (h + 2 * r)), false);
                    std::vector<float> want(size_t(stride * h), -1.0f), got(want);
                    const float* first = in.data() + r * stride + shift;
                    Plain().boxColumns(first, stride, want.data() + shift, stride, w, h, r);
                    Wide().boxColumns(first, stride, got.data() + shift, stride, w, h, r);
                    ASSERT_TRUE(SameSamples(got.data(), want.data(), got.size()))
                        << "r=" << r << " h=" << h << " w=" << w << " shift=" << shift;
                }
}

// Infinities and NaN in the window: the chains carry them the same way.
TEST(SharpeningRows, BoxSumsCarrySpecialValuesAlike) {
    REQUIRE_AVX2();
    std::mt19937 rng(14);
    const int32_t r = 4, rows = 9, w = 37;
    const ptrdiff_t stride = w + 2 * r;
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<float> in = Random(rng, size_t(stride * rows), true);
        std::vector<float> want(size_t(stride * rows)), got(want);
        Plain().boxRows(in.data() + r, stride, want.data(), stride, w, rows, r);
        Wide().boxRows(in.data() + r, stride, got.data(), stride, w, rows, r);
        ASSERT_TRUE(SameSamples(got.data(), want.data(), got.size()));
        Plain().boxColumns(in.data() + r * stride, stride, want.data(), stride, w, 1, r);
        Wide().boxColumns(in.data() + r * stride, stride, got.data(), stride, w, 1, r);
        ASSERT_TRUE(SameSamples(got.data(), want.data(), size_t(w)));
    }
}

// Windows of nine whose exact sum is 9 + 27 u (u = 2^-24): the mean 1 + 3 u
// lies halfway between the floats 1 + 2 u and 1 + 4 u and rounds to the
// even one, 1 + 4 u. Every sum here is exact in double, so any product with
// a reciprocal that lands a hair off the halfway point would round the other
// way or not; only the true division gives the tie.
TEST(SharpeningRows, BoxMeanHalfwayBetweenFloatsRoundsToEven) {
    const float u = std::ldexp(1.0f, -24);
    const float low = 1.0f - 5.0f * u, high = 1.0f + 4.0f * u;
    const float want = 1.0f + 4.0f * u;
    const int32_t r = 4, w = 50, rows = 9;
    const ptrdiff_t stride = w + 2 * r;
    std::vector<float> in(size_t(stride * rows));
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t x = 0; x < stride; ++x) in[size_t(j * stride + x)] = (x + j) % 9 == 0 ? low : high;
    for (const RowKernels* k : {&Plain(), ICPP::detail::CpuHasAvx2() ? &Wide() : &Plain()}) {
        std::vector<float> out(size_t(stride * rows), 0.0f);
        k->boxRows(in.data() + r, stride, out.data(), stride, w, rows, r);
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t x = 0; x < w; ++x) ASSERT_EQ(out[size_t(j * stride + x)], want) << j << "," << x;
        // The same pattern down the columns: row y has the low value where
        // (x + y) % 9 == 0, so every column window of nine holds one.
        std::vector<float> colOut(size_t(stride), 0.0f);
        k->boxColumns(in.data() + r * stride, stride, colOut.data(), stride, int32_t(stride), 1, r);
        for (int32_t x = 0; x < stride; ++x) ASSERT_EQ(colOut[size_t(x)], want) << x;
    }
}

// Windows of nine summing to 9 M + 2^-49, M = f + 2^-24 halfway between
// the float f (even last bit) and f + 2^-23: the mean lies 2^-49 / 9 above
// the halfway point and rounds up to f + 2^-23. The product of the sum with
// the double nearest 1/9 lands on M itself (and would round down to f), so
// these windows show that the vector path divides where a product is in
// doubt.
TEST(SharpeningRows, BoxMeanJustAboveHalfwayRoundsUp) {
    const double tiny = std::ldexp(1.0, -49);
    std::vector<std::vector<float>> windows;
    std::vector<float> want;
    for (int32_t fm = int32_t(1.56 * 8388608.0); fm < int32_t(1.77 * 8388608.0); fm += 2 * 4099) {
        const double f = std::ldexp(double(fm & ~1), -23);
        const double M = f + std::ldexp(1.0, -24);
        const double b = 9.0 * M - 14.0;
        if (!(b >= 0.5 && b < 1.0) || double(float(b)) != b) continue;
        double s = 0.0;
        std::vector<float> window(7, 2.0f);
        window.push_back(float(b));
        window.push_back(float(tiny));
        for (float v : window) s = s + double(v);
        if (float(s * (1.0 / 9.0)) == float(s / 9.0)) continue;
        windows.push_back(window);
        want.push_back(float(f + std::ldexp(1.0, -23)));
    }
    ASSERT_GE(windows.size(), 8u);
    const int32_t r = 4, rows = int32_t(windows.size());
    // One output per row: the row kernel sees each window along a row, the
    // column kernel down a column.
    std::vector<float> across(size_t(rows * 9)), down(size_t(9 * rows));
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t k = 0; k < 9; ++k) {
            across[size_t(j * 9 + k)] = windows[size_t(j)][size_t(k)];
            down[size_t(k * rows + j)] = windows[size_t(j)][size_t(k)];
        }
    for (const RowKernels* kernels : {&Plain(), ICPP::detail::CpuHasAvx2() ? &Wide() : &Plain()}) {
        std::vector<float> outRows(static_cast<size_t>(rows)), outColumns(outRows);
        kernels->boxRows(across.data() + r, 9, outRows.data(), 1, 1, rows, r);
        kernels->boxColumns(down.data() + r * rows, rows, outColumns.data(), rows, rows, 1, r);
        for (int32_t j = 0; j < rows; ++j) {
            EXPECT_EQ(outRows[size_t(j)], want[size_t(j)]) << j;
            EXPECT_EQ(outColumns[size_t(j)], want[size_t(j)]) << j;
        }
    }
}

TEST(SharpeningRows, CoringEqualsPlain) {
    REQUIRE_AVX2();
    std::mt19937 rng(15);
    const float levels[] = {0.0f, 150.0f, 20000.0f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    for (float level : levels)
        for (int32_t n = 1; n <= 70; ++n)
            for (int32_t shift = 0; shift < 4; ++shift) {
                const size_t size = size_t(n + shift);
                const std::vector<float> d = Random(rng, size, true), mean = Random(rng, size, true);
                std::vector<float> sw(size, -1.0f), ww(size, -1.0f), sg(sw), wg(ww);
                Plain().coring(d.data() + shift, mean.data() + shift, level, sw.data() + shift, ww.data() + shift, n);
                Wide().coring(d.data() + shift, mean.data() + shift, level, sg.data() + shift, wg.data() + shift, n);
                ASSERT_TRUE(SameSamples(sg.data(), sw.data(), size)) << level << " n=" << n;
                ASSERT_TRUE(SameSamples(wg.data(), ww.data(), size)) << level << " n=" << n;
            }
}

TEST(SharpeningRows, FinishEqualsPlain) {
    REQUIRE_AVX2();
    std::mt19937 rng(16);
    struct Case {
        bool coring, halo;
        float amount, strength;
    };
    const Case cases[] = {{false, false, 1.0f, 0.0f},  {true, false, 1.0f, 0.0f},  {false, true, 2.5f, 0.5f},
                          {true, true, 1.0f, 0.7f},    {true, true, -0.8f, 1.0f},  {true, true, 3.0f, 0.0f}};
    for (const Case& c : cases)
        for (int32_t n = 1; n <= 70; ++n)
            for (int32_t shift = 0; shift < 4; ++shift) {
                const size_t size = size_t(n + shift);
                const std::vector<float> rgb = Random(rng, 3 * size, true), luma = Random(rng, size, true),
                                         detail = Random(rng, size, true), a = Random(rng, size, true),
                                         b = Random(rng, size, true), lo = Random(rng, size, true),
                                         hi = Random(rng, size, true);
                std::vector<float> want(3 * size, -1.0f), got(want);
                FinishRow row;
                row.rgb = rgb.data() + 3 * shift;
                row.luma = luma.data() + shift;
                row.detail = detail.data() + shift;
                if (c.coring) {
                    row.strong = a.data() + shift;
                    row.weak = b.data() + shift;
                }
                if (c.halo) {
                    row.lo = lo.data() + shift;
                    row.hi = hi.data() + shift;
                }
                row.amount = c.amount;
                row.strength = c.strength;
                row.out = want.data() + 3 * shift;
                Plain().finish(row, n);
                row.out = got.data() + 3 * shift;
                Wide().finish(row, n);
                ASSERT_TRUE(SameSamples(got.data(), want.data(), got.size()))
                    << "coring=" << c.coring << " halo=" << c.halo << " n=" << n << " shift=" << shift;
            }
}

// Local extremes of one plane through a row kernel table: in is a packed
// (w + 2r) x (h + 2r) plane, lo and hi come back packed w x h. The column
// pass runs in pieces of `piece` output rows (0: in one).
struct Extremes {
    std::vector<float> lo, hi;
};

Extremes RunExtremes(const RowKernels& k, const std::vector<float>& in, int32_t w, int32_t h, int32_t r,
                     int32_t shift = 0, int32_t piece = 0) {
    const ptrdiff_t is = w + 2 * r;
    // Rows of the plain planes start `shift` floats in, so the vector loads
    // and stores meet every alignment.
    const ptrdiff_t os = w + shift, rs = w + shift;
    std::vector<float> lo(size_t(os * h) + size_t(shift), -7.0f), hi(lo);
    std::vector<float> rowLo(size_t(rs * (h + 2 * r)) + size_t(shift), -7.0f), rowHi(rowLo);
    k.extremeRows(in.data() + r, is, rowLo.data() + shift, rowHi.data() + shift, rs, w, h + 2 * r, r);
    if (piece <= 0) piece = h;
    for (int32_t y = 0; y < h; y += piece)
        k.extremeColumns(rowLo.data() + shift + y * rs, rowHi.data() + shift + y * rs, rs, lo.data() + shift + y * os,
                         hi.data() + shift + y * os, os, w, std::min(piece, h - y), r);
    Extremes e;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            e.lo.push_back(lo[size_t(shift + y * os + x)]);
            e.hi.push_back(hi[size_t(shift + y * os + x)]);
        }
    return e;
}

// Windows worked by hand: the scan from the neutral value takes a sample
// only when strictly beyond the running one, so the first of +0 and -0 met
// (rows first, then columns) stays, NaN never wins, and a window with
// nothing beyond the neutral value gives that value.
TEST(SharpeningRows, ExtremesKeepTheRankFiltersChoices) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float window[9];
        float lo, hi;
    };
    const Case cases[] = {
        {"plain values", {3, 9, 1, 4, 7, 2, 8, 5, 6}, 1.0f, 9.0f},
        {"-0 met first", {-0.0f, 0.0f, -1, -2, 0.0f, -0.0f, -3, -0.0f, 0.0f}, -3.0f, -0.0f},
        {"+0 met first", {1, 0.0f, 2, 2, -0.0f, 3, 4, 5, -0.0f}, 0.0f, 5.0f},
        {"zeros by rows, then columns", {-1, -1, -0.0f, 0.0f, -1, -1, -1, -1, -1}, -1.0f, -0.0f},
        {"NaN never wins", {nan, 2, nan, nan, -4, nan, nan, 7, nan}, -4.0f, 7.0f},
        {"nothing but NaN", {nan, nan, nan, nan, nan, nan, nan, nan, nan}, FLT_MAX, -FLT_MAX},
        {"infinities", {inf, 5, -inf, 6, nan, 1, -inf, 2, inf}, -inf, inf},
        {"only +inf and NaN", {inf, inf, nan, inf, inf, inf, nan, inf, inf}, FLT_MAX, inf},
        {"only -inf", {-inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf}, -inf, -FLT_MAX},
    };
    for (const RowKernels* k : {&Plain(), ICPP::detail::CpuHasAvx2() ? &Wide() : &Plain()})
        for (const Case& c : cases) {
            const std::vector<float> in(c.window, c.window + 9);
            const Extremes e = RunExtremes(*k, in, 1, 1, 1);
            EXPECT_TRUE(Same(e.lo[0], c.lo)) << c.what << ": lo " << e.lo[0];
            EXPECT_TRUE(Same(e.hi[0], c.hi)) << c.what << ": hi " << e.hi[0];
        }
}

// The plain extremes against the rank filters themselves (their baseline
// copies), on planes with every kind of special value and on planes of
// mostly signed zeros.
TEST(SharpeningRows, ExtremesEqualTheRankFilters) {
    std::mt19937 rng(19);
    const float picks[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f, -2.0f};
    ICPP::detail::UseAvx2ForTesting(false);
    for (bool zeros : {false, true})
        for (int32_t r : {1, 4})
            for (int32_t w : {1, 5, 23})
                for (int32_t h : {1, 6}) {
                    ExactImage<float> src(w, h, r, ePixelFormat_Gray32F);
                    src.Fill([&](int32_t, int32_t, float* p) {
                        *p = zeros ? picks[std::uniform_int_distribution<int>(0, 4)(rng)] : Sample(rng, true);
                    });
                    ExactImage<float> lo(w, h, 0, ePixelFormat_Gray32F), hi(w, h, 0, ePixelFormat_Gray32F);
                    ExactImage<float> scratch(w, h, r, ePixelFormat_Gray32F);
                    ICPP::FilterMin_32f_C1R(&src.image, &lo.image, &scratch.image, uint16_t(r));
                    ICPP::FilterMax_32f_C1R(&src.image, &hi.image, &scratch.image, uint16_t(r));
                    const Extremes e = RunExtremes(Plain(), src.samples, w, h, r);
                    EXPECT_TRUE(SameSamples(e.lo.data(), lo.samples.data(), lo.samples.size()))
                        << "zeros=" << zeros << " r=" << r << " " << w << "x" << h;
                    EXPECT_TRUE(SameSamples(e.hi.data(), hi.samples.data(), hi.samples.size()))
                        << "zeros=" << zeros << " r=" << r << " " << w << "x" << h;
                }
    ICPP::detail::UseAvx2ForTesting(true);
}

// Rows and columns, the columns whole and in pieces; radii 1 and 4 share
// work between the outputs of a column in blocks of 2r rows (heights below,
// at and past a block), 5 scans each window.
TEST(SharpeningRows, ExtremesEqualPlain) {
    REQUIRE_AVX2();
    std::mt19937 rng(20);
    for (int32_t r : {1, 4, 5})
        for (int32_t h : {1, 9, 20})
            for (int32_t w = 1; w <= 70; ++w)
                for (int32_t shift = 0; shift < 8; shift += (w < 20 ? 1 : 3)) {
                    // Odd shifts: mostly zeros of both signs and NaN, so that
                    // which zero comes out is decided in most windows.
                    std::vector<float> in = Random(rng, size_t((w + 2 * r) * (h + 2 * r)), true);
                    if (shift % 2 == 1)
                        for (float& v : in) {
                            const float picks[] = {0.0f, -0.0f, 0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                                                   1.0f, -1.0f};
                            v = picks[std::uniform_int_distribution<int>(0, 6)(rng)];
                        }
                    const Extremes want = RunExtremes(Plain(), in, w, h, r, shift);
                    const int32_t piece = (w % 3 == 0) ? 0 : 1 + w % 7;
                    const Extremes got = RunExtremes(Wide(), in, w, h, r, shift, piece);
                    ASSERT_TRUE(SameSamples(got.lo.data(), want.lo.data(), want.lo.size()))
                        << "r=" << r << " h=" << h << " w=" << w << " shift=" << shift << " piece=" << piece;
                    ASSERT_TRUE(SameSamples(got.hi.data(), want.hi.data(), want.hi.size()))
                        << "r=" << r << " h=" << h << " w=" << w << " shift=" << shift << " piece=" << piece;
                }
}

// The column pass on its own over any samples (NaN and infinities that the
// row pass would never hand it): the shared work takes them as the scan
// from the neutral value does.
TEST(SharpeningRows, ExtremeColumnsTakeAnySamplesAsThePlainScan) {
    REQUIRE_AVX2();
    std::mt19937 rng(21);
    for (int32_t r : {1, 4})
        for (int32_t h : {1, 8, 17})
            for (int32_t w = 1; w <= 70; w += (w < 20 ? 1 : 7)) {
                const std::vector<float> lowIn = Random(rng, size_t(w * (h + 2 * r)), true);
                const std::vector<float> highIn = Random(rng, size_t(w * (h + 2 * r)), true);
                std::vector<float> lo(size_t(w * h)), hi(lo), wantLo(lo), wantHi(lo);
                Plain().extremeColumns(lowIn.data(), highIn.data(), w, wantLo.data(), wantHi.data(), w, w, h, r);
                Wide().extremeColumns(lowIn.data(), highIn.data(), w, lo.data(), hi.data(), w, w, h, r);
                ASSERT_TRUE(SameSamples(lo.data(), wantLo.data(), lo.size())) << "r=" << r << " h=" << h << " w=" << w;
                ASSERT_TRUE(SameSamples(hi.data(), wantHi.data(), hi.size())) << "r=" << r << " h=" << h << " w=" << w;
            }
}

// ---------------------------------------------------------------------------
// The whole operation: the fused tile with the AVX2 kernels against the
// filter members with every primitive on its baseline copy.

struct OpCase {
    float amount, radius, threshold, halo, scale;
};

Settings MakeSettings(const OpCase& c) {
    Settings s;
    s.mSharpenAmount = c.amount;
    s.mSharpenRadius = c.radius;
    s.mSharpenThreshold = c.threshold;
    s.mSharpenHaloSuppression = c.halo;
    s.mScale = c.scale;
    return s;
}

TEST(SharpeningFused, EqualsFilterMembersBitForBit) {
    REQUIRE_AVX2();
    const OpCase cases[] = {
        {1.0f, 1.0f, 1.0f, 0.0f, 1.0f},    // recipe defaults: coring on, no halo step
        {1.0f, 1.0f, 1.0f, 0.5f, 1.0f},    // with halo suppression
        {2.0f, 0.5f, 0.0f, 0.0f, 1.0f},    // no coring, no halo
        {0.7f, 3.0f, 0.3f, 0.9f, 1.0f},    // wide blur
        {-0.6f, 0.0f, 0.02f, 0.02f, 1.0f}, // softening, default sigma
        {1.5f, 2.0f, 4.0f, 1.0f, 0.5f},    // processing scale
    };
    std::mt19937 rng(17);
    for (const OpCase& c : cases) {
        Settings s = MakeSettings(c);
        CImgOpSharpening fused(&s);
        ICPP::detail::UseAvx2ForTesting(false);
        CImgOpSharpening members(&s);
        ICPP::detail::UseAvx2ForTesting(true);
        int m = 0, v = 0;
        fused.GetPadding(m, v);
        Task taskA(&s, size_t(1) << 20), taskB(&s, size_t(1) << 20);
        for (int32_t w = 1; w <= 70; ++w) {
            const int32_t h = 1 + (w * 7) % 23;
            const int32_t shift = w % 4;
            ExactImage<float> src(w, h, m + shift, ePixelFormat_RGB32F);
            ExactImage<float> got(w, h, shift, ePixelFormat_RGB32F), want(w, h, 3 - shift, ePixelFormat_RGB32F);
            // Smooth texture with noise, black pixels and a few extremes.
            src.Fill([&](int32_t x, int32_t y, float* p) {
                for (int ch = 0; ch < 3; ++ch) {
                    const int pick = std::uniform_int_distribution<int>(0, 99)(rng);
                    float value = 30000.0f + 20000.0f * std::sin(0.3f * float(x) + float(ch)) * std::cos(0.2f * float(y)) +
                                  std::uniform_real_distribution<float>(-3000.0f, 3000.0f)(rng);
                    if (pick < 3) value = 0.0f;
                    else if (pick < 4) value = 65535.0f;
                    else if (pick < 5) value = 1e-41f;
                    else if (pick < 6) value = 3e38f;
                    p[ch] = value;
                }
            });
            fused.Run(src.image, got.image, &taskA.parameters);
            ICPP::detail::UseAvx2ForTesting(false);
            members.Run(src.image, want.image, &taskB.parameters);
            ICPP::detail::UseAvx2ForTesting(true);
            ASSERT_FALSE(taskA.parameters.HasFailed());
            ASSERT_FALSE(taskB.parameters.HasFailed());
            for (int32_t y = 0; y < h; ++y)
                ASSERT_TRUE(SameSamples(got.At(0, y), want.At(0, y), size_t(3 * w)))
                    << "amount=" << c.amount << " radius=" << c.radius << " threshold=" << c.threshold
                    << " halo=" << c.halo << " scale=" << c.scale << " w=" << w << " row " << y;
        }
    }
}

// Scratch memory: the fused tile succeeds and fails at the same sizes as the
// filter members, with the same report and the same destination. The
// smallest size that works is found on the members; the wide blur is the
// case where the fused layout itself does not fit there and the members run.
TEST(SharpeningFused, FailsExactlyWhereTheFilterMembersFail) {
    REQUIRE_AVX2();
    const OpCase cases[] = {
        {1.0f, 1.0f, 1.0f, 0.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 0.5f, 1.0f},
        {2.0f, 0.5f, 0.0f, 0.7f, 1.0f},
        {1.0f, 10.0f, 0.0f, 0.0f, 1.0f},  // blur radius 20, no coring, no halo step
    };
    for (const OpCase& c : cases) {
        Settings s = MakeSettings(c);
        CImgOpSharpening fused(&s);
        ICPP::detail::UseAvx2ForTesting(false);
        CImgOpSharpening members(&s);
        ICPP::detail::UseAvx2ForTesting(true);
        int m = 0, v = 0;
        fused.GetPadding(m, v);
        const int32_t w = 19, h = 13;
        ExactImage<float> src(w, h, m, ePixelFormat_RGB32F);
        src.Fill([](int32_t x, int32_t y, float* p) {
            p[0] = 20000.0f + 900.0f * float((x * 7 + y * 3) % 11);
            p[1] = x < 9 ? 8000.0f : 41000.0f;
            p[2] = 1000.0f * float(y % 5);
        });
        struct Outcome {
            std::string text;
            bool failed;
            std::vector<float> out;
        };
        auto run = [&](CImgOpSharpening& op, size_t bytes, bool wide) {
            ExactImage<float> dst(w, h, 0, ePixelFormat_RGB32F);
            Task task(&s, bytes);
            ICPP::detail::UseAvx2ForTesting(wide);
            ostrel_test::StdoutCapture out;
            op.Run(src.image, dst.image, &task.parameters);
            Outcome o{out.Finish(), task.parameters.HasFailed(), dst.samples};
            ICPP::detail::UseAvx2ForTesting(true);
            return o;
        };
        size_t lo = 0, hi = size_t(1) << 20;  // members fail at lo, work at hi
        ASSERT_TRUE(run(members, lo, false).failed);
        ASSERT_FALSE(run(members, hi, false).failed);
        while (hi - lo > 1) {
            const size_t mid = (lo + hi) / 2;
            (run(members, mid, false).failed ? lo : hi) = mid;
        }
        for (size_t bytes : {size_t(0), lo / 2, lo, hi, hi + 256}) {
            const Outcome want = run(members, bytes, false), got = run(fused, bytes, true);
            EXPECT_EQ(got.text, want.text) << "radius " << c.radius << ", " << bytes << " bytes";
            EXPECT_EQ(got.failed, want.failed) << "radius " << c.radius << ", " << bytes << " bytes";
            EXPECT_TRUE(SameSamples(got.out.data(), want.out.data(), want.out.size()))
                << "radius " << c.radius << ", " << bytes << " bytes";
        }
    }
}

}  // namespace
