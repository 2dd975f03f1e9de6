// Kernel filters and the separable Gaussian: worked values, fall-backs,
// saturation, double-precision references, and the vector paths against a
// plain scalar loop over row widths 1-40 and shifted row starts.
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/foundation/icpp/ICPPFilterGauss.h"
#include "engine/foundation/icpp/ICPPFilterKernel.h"

#include "engine/foundation/ICPPTestImage.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace Nv::IC;
using namespace Nv::IC::ICPP;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

// Picks the image format for a sample type. Float gets the 32F formats and any other type gets the
// 16-bit ones. Any channel count other than 3 gives a gray format.
template <class T>
constexpr EPixelFormat FormatOf(int channels) {
    if constexpr (std::is_same_v<T, float>) return channels == 3 ? ePixelFormat_RGB32F : ePixelFormat_Gray32F;
    else return channels == 3 ? ePixelFormat_RGB16 : ePixelFormat_Gray16;  // 16s images use the 16-bit formats
}

template <class T>
T RandomSample(std::mt19937& rng) {
    // The float range reaches below zero and above 65535, so the float passes also meet negative
    // sums and values beyond the 16-bit range. The integer types draw over their whole range.
    if constexpr (std::is_same_v<T, float>) return std::uniform_real_distribution<float>(-2000.0f, 70000.0f)(rng);
    else if constexpr (std::is_same_v<T, int16_t>) return T(std::uniform_int_distribution<int>(-32768, 32767)(rng));
    else return T(std::uniform_int_distribution<int>(0, 65535)(rng));
}

// The saturation rule written out plainly.
template <class T>
T Saturate(float s) {
    // Float results never go below the smallest normal float: zero, negatives and NaN all map to
    // FLT_MIN, so a sum of -3 comes out as about 1.18e-38.
    if constexpr (std::is_same_v<T, float>) {
        if (std::isnan(s) || s < FLT_MIN) return FLT_MIN;
        return s > FLT_MAX ? FLT_MAX : s;
    } else {
        // Integer types clamp to their own range, with NaN going to the lower bound; for uint16_t
        // a sum of 70000 gives 65535 and -4.2 gives 0.
        const float lo = std::is_same_v<T, uint16_t> ? 0.0f : -32768.0f;
        const float hi = std::is_same_v<T, uint16_t> ? 65535.0f : 32767.0f;
        if (std::isnan(s) || s < lo) return T(lo);
        if (s > hi) return T(hi);
        // In-range values truncate toward zero, so 2.9 becomes 2 and, for int16_t, -2.9 becomes
        // -2.
        return T(std::trunc(s));
    }
}

// Scalar reference of the float-kernel passes: sum from 0 in kernel order.
template <class T>
void ReferencePass(TestImage& src, TestImage& dst, const float* k, int n, int first, int C, bool rows) {
    // For each inner pixel and channel it takes n taps, starting `first` samples from the pixel
    // along the row or down the column. Margin samples are read wherever the window runs past an
    // edge.
    const int w = src->GetInnerWidth(), h = src->GetInnerHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < C; ++c) {
                // The sum starts at zero and adds the taps in kernel order in float. This fixes
                // the rounding the vector code has to reproduce, because the results are compared
                // bit for bit.
                float s = 0.0f;
                for (int m = 0; m < n; ++m) {
                    const T v = rows ? src.At<T>(x + first + m, y, c) : src.At<T>(x, y + first + m, c);
                    s = s + k[m] * float(v);
                }
                dst.At<T>(x, y, c) = Saturate<T>(s);
            }
}

// Compares the inner rows byte for byte over C samples per pixel and ignores padding. Both images
// must have the same inner size, and for floats two equal values with different bit patterns count
// as different.
template <class T>
bool SameInner(TestImage& a, TestImage& b, int C) {
    for (int y = 0; y < a->GetInnerHeight(); ++y)
        if (std::memcmp(&a.At<T>(0, y), &b.At<T>(0, y), sizeof(T) * C * a->GetInnerWidth()) != 0) return false;
    return true;
}

// Runs every kernel over widths 1 to 40 and four extra left paddings, in both directions. It stops
// at the first image where the vector pass and the reference differ.
template <class T, int C>
void CheckVectorEqualsScalar() {
    // The fixed seed keeps the random images the same from run to run, so a failure message names
    // a case that can be repeated.
    std::mt19937 rng(7);
    const float k3[] = {0.25f, 0.5f, 0.25f};
    const float k5[] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
    // The negative outer taps let sums drop below zero, which takes the outputs through the lower
    // saturation bound.
    const float k7[] = {-0.1f, 0.2f, 0.3f, 0.4f, 0.3f, 0.2f, -0.1f};
    const float k9[] = {0.01f, 0.05f, 0.1f, 0.2f, 0.28f, 0.2f, 0.1f, 0.05f, 0.01f};
    const struct {
        const float* k;
        int n;
    } kernels[] = {{k3, 3}, {k5, 5}, {k7, 7}, {k9, 9}};
    for (const auto& kn : kernels) {
        // The anchor is the kernel's centre: n = 7 gives r = 3 and a window from x - 3 to x + 3.
        const int r = kn.n / 2;
        for (int w = 1; w <= 40; ++w)
            for (int shift = 0; shift < 4; ++shift) {
                const int h = 3;
                for (bool rows : {true, false}) {
                    // Margins are left, top, right, bottom. A row pass needs r samples on each
                    // side and a column pass needs r rows above and below. The extra shift on the
                    // left moves where each inner row starts in memory.
                    const Margins m = rows ? Margins{r + shift, 0, r, 0} : Margins{shift, r, 0, r};
                    TestImage src(w, h, FormatOf<T>(C), m);
                    // The outputs get the same shifted start, so the stores also begin at each
                    // offset.
                    TestImage got(w, h, FormatOf<T>(C), Margins{shift, 0, 0, 0});
                    TestImage want(w, h, FormatOf<T>(C), Margins{shift, 0, 0, 0});
                    // The padding is filled as well, so reads into the margins meet random values
                    // rather than zeros.
                    src.FillWhole<T>([&] { return RandomSample<T>(rng); });
                    if (rows) {
                        if constexpr (C == 1) FilterRow32f_T_C1R<T>(src.cget(), got.get(), kn.k, kn.n, r);
                        else FilterRow32f_T_C3R<T>(src.cget(), got.get(), kn.k, kn.n, r);
                    } else {
                        if constexpr (C == 1) FilterCol32f_T_C1R<T>(src.cget(), got.get(), kn.k, kn.n, r);
                        else FilterCol32f_T_C3R<T>(src.cget(), got.get(), kn.k, kn.n, r);
                    }
                    // An offset of -r starts the reference window r samples before the pixel,
                    // which matches the centred anchor.
                    ReferencePass<T>(src, want, kn.k, kn.n, -r, C, rows);
                    ASSERT_TRUE(SameInner<T>(got, want, C))
                        << (rows ? "row" : "column") << " n=" << kn.n << " w=" << w << " shift=" << shift;
                }
            }
    }
}

TEST(ICPPFilter, FloatPassesEqualTheScalarLoop) {
    // Both vector copies: the wide one (where the processor has it) and the
    // baseline one.
    for (bool wide : {true, false}) {
        // Switches between the two vector copies, so every check runs under each.
        detail::UseAvx2ForTesting(wide);
        CheckVectorEqualsScalar<uint16_t, 1>();
        CheckVectorEqualsScalar<int16_t, 1>();
        CheckVectorEqualsScalar<float, 1>();
        CheckVectorEqualsScalar<uint16_t, 3>();
        CheckVectorEqualsScalar<float, 3>();
    }
    // Leaves the wide path selected for the tests that follow.
    detail::UseAvx2ForTesting(true);
}

TEST(ICPPFilter, RowFilterStartsItsWindowAtTheAnchor) {
    // Anchor 0 with a three-tap kernel reads x .. x + 2; the column filter
    // centres whatever the anchor.
    TestImage src(4, 1, ePixelFormat_Gray32F, Margins{2, 0, 2, 0}), dst(4, 1, ePixelFormat_Gray32F);
    // Each sample is 10 x (x + 3), so source x = -2 holds 10 and x = 0 holds 30. The output
    // therefore names the sample that was read.
    for (int x = -2; x < 6; ++x) src.At<float>(x, 0) = float(10 * (x + 3));
    const float k[] = {1.0f, 0.0f, 0.0f};
    // Only the first tap is nonzero, so the output is the first sample of the window.
    FilterRow32f_T_C1R<float>(src.cget(), dst.get(), k, 3, 0);
    EXPECT_EQ(dst.At<float>(0, 0), 30.0f);  // source x = 0
    FilterRow32f_T_C1R<float>(src.cget(), dst.get(), k, 3, 2);
    EXPECT_EQ(dst.At<float>(0, 0), 10.0f);  // source x = -2
    // The column image has one padding row above and one below.
    TestImage col(1, 4, ePixelFormat_Gray32F, Margins{0, 1, 0, 1}), cdst(1, 4, ePixelFormat_Gray32F);
    for (int y = -1; y < 5; ++y) col.At<float>(0, y) = float(y + 2);
    // With the same kernel and anchor 0, the first tap lands on y = -1, whose value is -1 + 2 = 1.
    FilterCol32f_T_C1R<float>(col.cget(), cdst.get(), k, 3, 0);
    EXPECT_EQ(cdst.At<float>(0, 0), 1.0f);  // source y = -1 although the anchor is 0
}

TEST(ICPPFilter, IntegerKernelWorkedValues) {
    // {1, 1, 1} / 3 on a constant 3: S = 9, f = 21845, 9 x 21845 / 65536 = 2.
    TestImage src(5, 3, ePixelFormat_Gray16, Margins::All(1)), dst(5, 3, ePixelFormat_Gray16);
    src.FillWhole<uint16_t>([] { return uint16_t(3); });
    const int32_t box[] = {1, 1, 1};
    // Kernel size is given as width then height, and the anchor as x then y. This one-row kernel
    // runs over an image with one sample of padding on every side.
    Filter_16u_C1R(src.cget(), dst.get(), box, {3, 1}, {1, 0}, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.At<uint16_t>(x, y), 2);

    // A sharpening kernel on a dark pixel saturates at 0 rather than wrapping.
    src.FillWhole<uint16_t>([] { return uint16_t(1000); });
    src.At<uint16_t>(2, 1) = 10;
    const int32_t lap[] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
    // At (2, 1) the centre is the dark pixel: 8 x 10 - 8 x 1000 = -7920, which clamps to 0.
    Filter_16u_C1R(src.cget(), dst.get(), lap, {3, 3}, {1, 1}, 1);
    EXPECT_EQ(dst.At<uint16_t>(2, 1), 0);
    EXPECT_EQ(dst.At<uint16_t>(1, 1), 990);  // 8 x 1000 - 7 x 1000 - 10
    EXPECT_EQ(dst.At<uint16_t>(0, 0), 0);     // flat area
}

TEST(ICPPFilter, OneRowAndOneColumnKernelsFilterTheirDirection) {
    TestImage src(4, 4, ePixelFormat_Gray16, Margins::All(1)), dst(4, 4, ePixelFormat_Gray16);
    for (int y = -1; y < 5; ++y)
        for (int x = -1; x < 5; ++x) src.At<uint16_t>(x, y) = uint16_t(100 * (y + 1) + (x + 1));
    const int32_t next[] = {0, 0, 1};
    // A three-wide kernel centred on tap 1, with its last tap set to 1, returns the right-hand
    // neighbour.
    Filter_16u_C1R(src.cget(), dst.get(), next, {3, 1}, {1, 0}, 1);
    EXPECT_EQ(dst.At<uint16_t>(1, 2), src.At<uint16_t>(2, 2));
    // The same taps as a three-high kernel return the sample below.
    Filter_16u_C1R(src.cget(), dst.get(), next, {1, 3}, {0, 1}, 1);
    EXPECT_EQ(dst.At<uint16_t>(1, 2), src.At<uint16_t>(1, 3));
    // An even-length row goes through the general 2-D rule, centred on kw / 2.
    const int32_t pair[] = {1, 1};
    // Here (0, 2) holds 301 and (1, 2) holds 302. The window x - 1 to x gives 603 / 2 = 301, and
    // the anchor {0, 0} has no effect.
    Filter_16u_C1R(src.cget(), dst.get(), pair, {2, 1}, {0, 0}, 2);
    EXPECT_EQ(dst.At<uint16_t>(1, 2), (src.At<uint16_t>(0, 2) + src.At<uint16_t>(1, 2)) / 2);
}

TEST(ICPPFilter, InvalidArgumentsCopyTheSource) {
    TestImage src(6, 3, ePixelFormat_Gray16, Margins::All(2)), dst(6, 3, ePixelFormat_Gray16);
    std::mt19937 rng(3);
    src.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
    const int32_t k[] = {1, 2, 1};
    const float kf[] = {0.25f, 0.5f, 0.25f};
    const float zeroSum[] = {1.0f, -2.0f, 1.0f};
    // Checks that the inner region equals the source, then clears the destination so the next call
    // has to write its copy again. Without the reset, a call that wrote nothing would still pass.
    auto check = [&](const char* what) {
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(dst.At<uint16_t>(x, y), src.At<uint16_t>(x, y)) << what;
        dst->FillInner(0);
    };
    Filter_16u_C1R(src.cget(), dst.get(), k, {3, 1}, {1, 0}, 0);
    check("divisor 0");
    // Anchor x = 3 lies outside a three-wide kernel's taps 0 to 2.
    Filter_16u_C1R(src.cget(), dst.get(), k, {3, 3}, {3, 1}, 1);
    check("anchor outside");
    Filter_16u_C1R(src.cget(), dst.get(), nullptr, {3, 3}, {1, 1}, 1);
    check("null kernel");
    // The integer row and column passes take the anchor as a tap index, so -1 and 3 are both out
    // of range for three taps.
    FilterRow_T_C1R<unsigned short>(src.cget(), dst.get(), k, 3, -1, 1);
    check("row anchor -1");
    FilterCol_T_C1R<unsigned short>(src.cget(), dst.get(), k, 3, 3, 1);
    check("column anchor 3");
    FilterRow32f_T_C1R<unsigned short>(src.cget(), dst.get(), kf, 3, 3);
    check("float row anchor 3");
    FilterCol32f_T_C1R<unsigned short>(src.cget(), dst.get(), nullptr, 3, 1);
    check("float column null kernel");

    TestImage fs(6, 3, ePixelFormat_Gray32F, Margins::All(1)), fd(6, 3, ePixelFormat_Gray32F);
    fs.FillWhole<float>([&] { return float(rng() % 1000); });
    // With divisor 0 the float filter divides by the kernel sum, and 1 - 2 + 1 = 0, so it also
    // falls back to a copy. Only row 1 is checked.
    Filter_32f_C1R(fs.cget(), fd.get(), zeroSum, {3, 1}, {1, 0}, 0.0f);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(fd.At<float>(x, 1), fs.At<float>(x, 1)) << "zero-sum kernel";
}

TEST(ICPPFilter, SignedFiveTapShiftFloorsWhereTheGeneralRuleTruncates) {
    TestImage src(3, 1, ePixelFormat_Gray16, Margins{3, 0, 3, 0}), dst(3, 1, ePixelFormat_Gray16);
    src.FillWhole<int16_t>([] { return int16_t(-1); });
    const int32_t five[] = {1, 1, 1, 1, 1};
    // Five ones at anchor 2 with divisor 4, on a field of -1, give -5 for every sum.
    FilterRow_T_C1R<short>(src.cget(), dst.get(), five, 5, 2, 4);
    EXPECT_EQ(dst.At<int16_t>(1, 0), -2);  // -5 >> 2
    const int32_t seven[] = {0, 1, 1, 1, 1, 1, 0};
    // The zero ends keep the sum at -5, while the seven-tap length sends it through the general
    // rule, which truncates toward zero instead of flooring.
    FilterRow_T_C1R<short>(src.cget(), dst.get(), seven, 7, 3, 4);
    EXPECT_EQ(dst.At<int16_t>(1, 0), -1);  // -5 x 8192 / 32768 = -1.25
    // Unsigned: both rules agree (a floor of a non-negative value).
    src.FillWhole<uint16_t>([] { return uint16_t(7); });
    // The sum is 5 x 7 = 35.
    FilterRow_T_C1R<unsigned short>(src.cget(), dst.get(), five, 5, 2, 4);
    EXPECT_EQ(dst.At<uint16_t>(1, 0), 8);  // 35 / 4
    // One tap of weight 1 at anchor 0 reads only the pixel's own row, which the image without
    // vertical padding allows. It writes back 7 over the earlier 8.
    FilterCol_T_C1R<unsigned short>(src.cget(), dst.get(), five, 1, 0, 1);
    EXPECT_EQ(dst.At<uint16_t>(1, 0), 7);
}

TEST(ICPPFilter, IntegerKernelsAgainstAWideReference) {
    // Random kernels with large coefficients: the general rule in exact
    // integer arithmetic, clamped.
    std::mt19937 rng(11);
    const int w = 9, h = 7;
    TestImage src(w, h, ePixelFormat_Gray16, Margins::All(2)), dst(w, h, ePixelFormat_Gray16);
    src.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
    int32_t k[15];
    // Coefficients lie in -100000..100000, so the sums go far outside 16 bits and reach both
    // clamps.
    for (auto& v : k) v = int32_t(rng() % 200001) - 100000;
    // The integer factor 65536 / divisor is 65536, 21845, 65, 1 and 0 for these divisors, so a
    // divisor of 70000 makes every output 0.
    for (int32_t divisor : {1, 3, 1000, 65536, 70000}) {
        // As in the two-dimensional rule, the window is centred on kw / 2 and kh / 2, whatever
        // anchor is passed. It covers columns x - 2..x + 2 and rows y - 1..y + 1.
        Filter_16u_C1R(src.cget(), dst.get(), k, {5, 3}, {0, 0}, divisor);
        const int64_t f = 65536 / divisor;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int64_t s = 0;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 5; ++b) s += int64_t(k[a * 5 + b]) * src.At<uint16_t>(x - 2 + b, y - 1 + a);
                // The scaled sum is divided by 65536, truncating toward zero, and then clamped to
                // 0..65535.
                const __int128 v = __int128(s) * f / 65536;
                const int64_t want = v < 0 ? 0 : (v > 65535 ? 65535 : int64_t(v));
                ASSERT_EQ(dst.At<uint16_t>(x, y), want) << divisor << " " << x << "," << y;
            }
    }
}

TEST(ICPPFilter, FloatTwoDimensionalAgainstDoubleReference) {
    std::mt19937 rng(5);
    const int w = 11, h = 6;
    // Left and top padding of 2, and right and bottom padding of 1, cover exactly the 4 x 4
    // kernel's window.
    TestImage src(w, h, ePixelFormat_Gray32F, Margins{2, 2, 1, 1}), dst(w, h, ePixelFormat_Gray32F);
    src.FillWhole<float>([&] { return std::uniform_real_distribution<float>(-10, 10)(rng); });
    // 4 x 4 kernel: centre (2, 2), reads columns -2 .. +1 and rows -2 .. +1.
    float k[16];
    for (auto& v : k) v = std::uniform_real_distribution<float>(-1, 1)(rng);
    Filter_32f_C1R(src.cget(), dst.get(), k, {4, 4}, {3, 3}, 0.0f);  // divisor from the kernel sum
    // The divisor is the kernel sum, added in float in index order.
    float sum = 0.0f;
    for (float v : k) sum += v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) s += double(k[a * 4 + b]) * src.At<float>(x - 2 + b, y - 2 + a);
            // The output has to equal the double-precision result rounded once to float.
            EXPECT_EQ(dst.At<float>(x, y), float(s / double(sum))) << x << "," << y;
        }
}

TEST(ICPPFilter, GaussianKernel) {
    float k[3];
    // With sigma 1 the raw weights are 0.60653, 1 and 0.60653, which sum to 2.21306. Dividing
    // gives 0.27407 and 0.45186.
    GetGaussianKernel(k, 1, 1.0);
    EXPECT_NEAR(k[0], 0.27407f, 1e-5);
    EXPECT_NEAR(k[1], 0.45186f, 1e-5);
    EXPECT_EQ(k[0], k[2]);
    // Radius 0 is a single tap, and 255 is the largest radius the Gaussian filter accepts.
    for (int r : {0, 2, 5, 255}) {
        std::vector<float> g(2 * r + 1);
        GetGaussianKernel(g.data(), r, 0.3 * r + 0.5);
        double s = 0;
        for (float v : g) s += v;
        EXPECT_NEAR(s, 1.0, 1e-5) << r;
    }
    // A vanishing sigma is the limit kernel, not NaN.
    float d[5] = {9, 9, 9, 9, 9};
    // Sigma 0 must put all the weight on the centre tap and overwrite every entry.
    GetGaussianKernel(d, 2, 0.0);
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_EQ(d[2], 1.0f);
    EXPECT_EQ(d[4], 0.0f);
    float none[1] = {7.0f};
    // A negative radius leaves the buffer untouched.
    GetGaussianKernel(none, -1, 1.0);
    EXPECT_EQ(none[0], 7.0f);
}

// The separable Gaussian in double precision from the defining formula, with
// the source read straight from its padding.
std::vector<double> ReferenceGauss(TestImage& src, int rx, int ry, double sx, double sy) {
    // Builds a normalized double kernel for each axis and sums the full two-dimensional product
    // over the window. Padding samples are taken as they are, with no border rule.
    const int w = src->GetInnerWidth(), h = src->GetInnerHeight();
    auto kernel = [](int r, double s) {
        std::vector<double> k(2 * r + 1);
        double t = 0;
        // Each weight is stored and added to the total in one step, and the total then normalizes
        // the kernel.
        for (int i = -r; i <= r; ++i) t += k[i + r] = std::exp(-double(i * i) / (2 * s * s));
        for (auto& v : k) v /= t;
        return k;
    };
    const auto kx = kernel(rx, sx), ky = kernel(ry, sy);
    std::vector<double> out(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int a = -ry; a <= ry; ++a)
                for (int b = -rx; b <= rx; ++b) s += ky[a + ry] * kx[b + rx] * src.At<float>(x + b, y + a);
            out[size_t(y) * w + x] = s;
        }
    return out;
}

TEST(ICPPFilter, GaussianAgainstDoubleReferenceWithExactPadding) {
    std::mt19937 rng(21);
    const struct {
        int rx, ry;
        float sigma;
        double sx, sy;
    } cases[] = {{2, 4, 0.0f, 1.2, 2.4}, {3, 3, 1.5f, 1.5, 1.5}, {1, 0, -1.0f, 0.6, 0.0}, {6, 2, 2.0f, 2.0, 2.0}};
    for (const auto& c : cases) {
        const int w = 17, h = 9;
        // The source padding matches the radii on every side, while scratch gets only rx columns
        // on each side and no extra rows.
        TestImage src(w, h, ePixelFormat_Gray32F, Margins{c.rx, c.ry, c.rx, c.ry});
        TestImage scratch(w, h, ePixelFormat_Gray32F, Margins{c.rx, 0, c.rx, 0});
        TestImage dst(w, h, ePixelFormat_Gray32F);
        src.FillWhole<float>([&] { return std::uniform_real_distribution<float>(1, 60000)(rng); });
        FilterGauss_T_C1R<float>(src.cget(), dst.get(), scratch.get(), c.rx, c.ry, c.sigma);
        // With ry = 0 the vertical kernel is a single tap of 1, whatever its sigma; passing 1.0
        // keeps exp from evaluating 0 / 0.
        const auto ref = ReferenceGauss(src, c.rx, c.ry, c.sx, c.ry ? c.sy : 1.0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_NEAR(dst.At<float>(x, y), ref[size_t(y) * w + x], 60000 * 2e-6) << c.rx << " " << c.ry;
    }
}

TEST(ICPPFilter, GaussianSixteenBitAndInPlace) {
    std::mt19937 rng(4);
    for (int C : {1, 3}) {
        const int w = 23, h = 8, r = 3;
        const EPixelFormat f = C == 1 ? ePixelFormat_Gray16 : ePixelFormat_RGB16;
        TestImage src(w, h, f, Margins::All(r)), scratch(w, h, f, Margins{r, 0, r, 0}), dst(w, h, f);
        src.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
        if (C == 1) FilterGauss_T_C1R<unsigned short>(src.cget(), dst.get(), scratch.get(), r, r, 1.3f);
        else FilterGauss_T_C3R<unsigned short>(src.cget(), dst.get(), scratch.get(), r, r, 1.3f);
        // Against the float form on the same samples: two truncations apart.
        TestImage fs(w * C, h, ePixelFormat_Gray32F, Margins{r * C, r, r * C, r});
        for (int y = -r; y < h + r; ++y)
            for (int x = -r; x < w + r; ++x)
                for (int c = 0; c < C; ++c) fs.At<float>(x * C + c, y) = src.At<uint16_t>(x, y, c);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < C; ++c) {
                    double s = 0, kt = 0;
                    std::vector<double> k(2 * r + 1);
                    // Uses the same sigma 1.3 and radius 3 as the filter. Each 2-D weight is the
                    // product of two normalized 1-D weights.
                    for (int i = -r; i <= r; ++i) kt += k[i + r] = std::exp(-i * i / (2 * 1.3 * 1.3));
                    for (int a = -r; a <= r; ++a)
                        for (int b = -r; b <= r; ++b)
                            s += k[a + r] * k[b + r] / (kt * kt) * fs.At<float>((x + b) * C + c, y + a);
                    ASSERT_NEAR(dst.At<uint16_t>(x, y, c), s, 2.0) << C << " " << x << "," << y;
                }
        // The same image as source and destination gives the same result.
        TestImage same(w, h, f, Margins::All(r));
        // Copies the whole buffer, padding included, so the in-place run reads the same inputs as
        // the first run.
        std::memcpy(same.Raw(), src.Raw(), src.Bytes());
        if (C == 1) FilterGauss_T_C1R<unsigned short>(same.cget(), same.get(), scratch.get(), r, r, 1.3f);
        else FilterGauss_T_C3R<unsigned short>(same.cget(), same.get(), scratch.get(), r, r, 1.3f);
        // The in-place run must match the separate-destination result exactly, not just within the
        // tolerance.
        EXPECT_TRUE(SameInner<uint16_t>(same, dst, C)) << C;
    }
}

TEST(ICPPFilter, GaussianSaturationAndRadiusLimits) {
    const int w = 5, h = 4;
    {
        // All -1 in float: every sum is negative and lands on the smallest
        // normal float.
        TestImage src(w, h, ePixelFormat_Gray32F, Margins::All(2)), scratch(w, h, ePixelFormat_Gray32F, Margins{2, 0, 2, 0});
        TestImage dst(w, h, ePixelFormat_Gray32F);
        src.FillWhole<float>([] { return -1.0f; });
        // Sigma 0 with radius 2; every weighted sum is -1.
        FilterGauss_T_C1R<float>(src.cget(), dst.get(), scratch.get(), 2, 2, 0.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(dst.At<float>(x, y), 1.17549435e-38f);
    }
    std::mt19937 rng(8);
    // Radius 0 and the out-of-range radii run on images with no padding at all.
    for (int radius : {0, 256, -1, 1000}) {
        // Radius 0 is the identity kernel (even with sigma 0); radii outside
        // 0..255 copy. No padding is read in either case.
        TestImage src(w, h, ePixelFormat_Gray16), scratch(w, h, ePixelFormat_Gray16), dst(w, h, ePixelFormat_Gray16);
        src.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
        FilterGauss_T_C1R<unsigned short>(src.cget(), dst.get(), scratch.get(), radius, radius, 0.0f);
        EXPECT_TRUE(SameInner<uint16_t>(dst, src, 1)) << radius;
    }
}

TEST(ICPPFilter, Binomial3x3RoundsOnlyInOneChannel) {
    TestImage c1(3, 3, ePixelFormat_Gray16, Margins::All(1)), d1(3, 3, ePixelFormat_Gray16);
    TestImage c3(3, 3, ePixelFormat_RGB16, Margins::All(1)), d3(3, 3, ePixelFormat_RGB16);
    // Only the centre sample is 2; the padding and all other samples stay 0.
    c1.At<uint16_t>(1, 1) = 2;
    for (int c = 0; c < 3; ++c) c3.At<uint16_t>(1, 1, c) = 2;
    // The centre weight of the 1-2-1 by 1-2-1 kernel is 4, so the sum at (1, 1) is 8. One channel
    // adds 8 before shifting by 4, while three channels do not.
    FilterGauss3x3_16u_C1R(c1.cget(), d1.get());
    FilterGauss3x3_16u_C3R(c3.cget(), d3.get());
    EXPECT_EQ(d1.At<uint16_t>(1, 1), 1);  // (8 + 8) >> 4
    EXPECT_EQ(d3.At<uint16_t>(1, 1, 1), 0);  // 8 >> 4

    std::mt19937 rng(2);
    // Three-channel images of widths 1 to 20 are compared with a reference that truncates.
    for (int w = 1; w <= 20; ++w) {
        TestImage s(w, 2, ePixelFormat_RGB16, Margins::All(1)), d(w, 2, ePixelFormat_RGB16);
        s.FillWhole<uint16_t>([&] { return uint16_t(rng()); });
        FilterGauss3x3_16u_C3R(s.cget(), d.get());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int wts[3] = {1, 2, 1};
                    uint32_t sum = 0;
                    for (int a = -1; a <= 1; ++a)
                        for (int b = -1; b <= 1; ++b) sum += wts[a + 1] * wts[b + 1] * s.At<uint16_t>(x + b, y + a, c);
                    // The largest sum is 16 x 65535, which fits in 32 bits. The shift drops the
                    // low four bits with no rounding term.
                    ASSERT_EQ(d.At<uint16_t>(x, y, c), sum >> 4);
                }
    }
}

}  // namespace
