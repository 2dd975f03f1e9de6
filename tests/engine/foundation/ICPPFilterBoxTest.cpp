// Box filters: worked values, the copy fall-back, and every form against a
// plain reference that follows the rounding rules literally (window sums in
// double, one pixel at a time), bit for bit. Source images are exactly as
// large as the filter's reach (rx columns and ry rows of margin), so any read
// beyond it fails under AddressSanitizer; scratch and destination carry a
// padding frame of a known byte that must come back unchanged.
#include "engine/foundation/ICPPFilterBox.h"

#include "engine/foundation/ICPPTestImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

using namespace Nv::IC;
using namespace Nv::IC::ICPP;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

constexpr uint8_t kSentinel = 0xA5;

template <class T>
constexpr EPixelFormat FormatOf(int channels) {
    if constexpr (std::is_same_v<T, double>) return ePixelFormat_Reserved20;  // 8 bytes per pixel
    else if constexpr (std::is_same_v<T, float>) return channels == 3 ? ePixelFormat_RGB32F : ePixelFormat_Gray32F;
    else return channels == 3 ? ePixelFormat_RGB16 : ePixelFormat_Gray16;
}

// Values over a wide range of magnitudes, so that a float sum taken in
// another order than the contract's rounds differently.
template <class T>
T RandomSample(std::mt19937& rng) {
    if constexpr (std::is_same_v<T, uint16_t>) {
        return T(std::uniform_int_distribution<int>(0, 65535)(rng));
    } else {
        const double mag = std::pow(10.0, std::uniform_real_distribution<double>(-3.0, 6.0)(rng));
        const double sign = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? -1.0 : 1.0;
        return T(sign * mag * std::uniform_real_distribution<double>(0.5, 1.0)(rng));
    }
}

// The filter's divisor-and-rounding rule for one window sum taken in double.
template <class T>
T MeanOf(double sum, int r) {
    if constexpr (std::is_same_v<T, uint16_t>) {
        if (r == 1) return T(std::trunc((sum + 1.0) / 3.0));
        return T(std::trunc(sum / double(2 * r + 1)));
    } else {
        return T(sum / double(2 * r + 1));
    }
}

// One line of means by the contract: n outputs, neighbours `step` apart in
// `in` (which is addressed from -r x step). Radius 1: ((0 + l) + c) + r.
// Larger radii: the running sum, its first value summed from the left.
template <class T>
void ReferenceLine(const std::vector<double>& in, int n, int r, std::vector<T>& out) {
    // in[k] holds the sample at position k - r.
    out.resize(n);
    if (r == 1) {
        for (int x = 0; x < n; ++x) out[x] = MeanOf<T>(((0.0 + in[x]) + in[x + 1]) + in[x + 2], 1);
        return;
    }
    double sum = 0.0;
    for (int k = 0; k <= 2 * r; ++k) sum = sum + in[k];
    out[0] = MeanOf<T>(sum, r);
    for (int x = 1; x < n; ++x) {
        sum = (sum - in[x - 1]) + in[x + 2 * r];
        out[x] = MeanOf<T>(sum, r);
    }
}

// The whole filter: result[(y * w + x) * C + c].
template <class T>
std::vector<T> ReferenceBox(TestImage& src, int C, int rx, int ry) {
    const int w = src->GetInnerWidth(), h = src->GetInnerHeight();
    const int sh = h + 2 * ry;
    std::vector<T> scratch(size_t(sh) * w * C);  // rows -ry .. h-1+ry
    std::vector<double> line;
    std::vector<T> out;
    for (int y = -ry; y < h + ry; ++y)
        for (int c = 0; c < C; ++c) {
            line.clear();
            for (int x = -rx; x < w + rx; ++x) line.push_back(double(src.At<T>(x, y, c)));
            ReferenceLine<T>(line, w, rx, out);
            for (int x = 0; x < w; ++x) scratch[(size_t(y + ry) * w + x) * C + c] = out[x];
        }
    std::vector<T> result(size_t(h) * w * C);
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < C; ++c) {
            line.clear();
            for (int y = 0; y < sh; ++y) line.push_back(double(scratch[(size_t(y) * w + x) * C + c]));
            if (ry == 0) {
                for (int y = 0; y < h; ++y) result[(size_t(y) * w + x) * C + c] = T(line[y]);
                continue;
            }
            ReferenceLine<T>(line, h, ry, out);
            for (int y = 0; y < h; ++y) result[(size_t(y) * w + x) * C + c] = out[y];
        }
    return result;
}

// Every byte of the whole rectangle outside the inner region still holds
// the sentinel.
bool PaddingIntact(TestImage& img) {
    const int bpp = img->GetPixelByteSize();
    const Margins& m = img.margins();
    const int w = img->GetInnerWidth(), h = img->GetInnerHeight();
    for (int y = 0; y < img.WholeHeight(); ++y)
        for (int x = 0; x < img.WholeWidth(); ++x) {
            const bool inner = y >= m.top && y < m.top + h && x >= m.left && x < m.left + w;
            if (inner) continue;
            const uint8_t* p = img.Raw() + (size_t(y) * img.WholeWidth() + x) * bpp;
            for (int b = 0; b < bpp; ++b)
                if (p[b] != kSentinel) return false;
        }
    return true;
}

template <class T>
::testing::AssertionResult InnerEquals(TestImage& img, const std::vector<T>& expected, int C) {
    const int w = img->GetInnerWidth(), h = img->GetInnerHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < C; ++c) {
                const T got = img.At<T>(x, y, c);
                const T want = expected[(size_t(y) * w + x) * C + c];
                if (std::memcmp(&got, &want, sizeof(T)) != 0)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") channel " << c << ": " << double(got) << " != "
                           << double(want);
            }
    return ::testing::AssertionSuccess();
}

// A source of w x h with exactly the filter's reach as margin (plus `shift`
// extra columns on the left, which moves every row start), a scratch image
// with ry rows above and below and a sentinel frame of 2 columns, and a
// destination with a sentinel frame of 3.
template <class T>
struct Setup {
    TestImage src, scratch, dst;
    Setup(int w, int h, int C, int rx, int ry, int shift, uint32_t seed)
        : src(w, h, FormatOf<T>(C), Margins{rx + shift, ry, rx, ry}),
          scratch(w, h, FormatOf<T>(C), Margins{2, ry + 1, 2, ry + 1}),
          dst(w, h, FormatOf<T>(C), Margins::All(3)) {
        std::mt19937 rng(seed);
        src.FillWhole<T>([&] { return RandomSample<T>(rng); });
        std::memset(scratch.Raw(), kSentinel, scratch.Bytes());
        std::memset(dst.Raw(), kSentinel, dst.Bytes());
    }
    // The scratch rows pass 1 writes: inner columns of rows -ry .. h-1+ry.
    bool ScratchFrameIntact(int ry) {
        TestImage& s = scratch;
        const int bpp = s->GetPixelByteSize(), w = s->GetInnerWidth(), h = s->GetInnerHeight();
        const Margins& m = s.margins();
        for (int y = 0; y < s.WholeHeight(); ++y)
            for (int x = 0; x < s.WholeWidth(); ++x) {
                const int iy = y - m.top, ix = x - m.left;
                if (iy >= -ry && iy < h + ry && ix >= 0 && ix < w) continue;
                const uint8_t* p = s.Raw() + (size_t(y) * s.WholeWidth() + x) * bpp;
                for (int b = 0; b < bpp; ++b)
                    if (p[b] != kSentinel) return false;
            }
        return true;
    }
};

// The public forms by sample type and channel count.
template <class T, int C>
void RunBox(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int rx, int ry) {
    if constexpr (C == 3) FilterBox_T_CNR<T, 3>(src, dst, scratch, rx, ry);
    else if constexpr (std::is_same_v<T, uint16_t>) FilterBox_16u_C1R(src, dst, scratch, rx, ry);
    else if constexpr (std::is_same_v<T, float>) FilterBox_32f_C1R(src, dst, scratch, rx);
    else FilterBox_64f_C1R(src, dst, scratch, rx);
}

template <class T, int C>
struct Form {
    using Sample = T;
    static constexpr int kChannels = C;
    // The one-radius float and double forms take a single radius.
    static constexpr bool kTwoRadii = std::is_same_v<T, uint16_t> || C == 3;
};

struct BoxCase {
    int w, h, rx, ry, shift;
};

// Sizes from one pixel up, radii 1 (the explicit form), 2+ (running sums)
// and larger than the image, and rows wider than one strip of the vertical
// running sums (1024 samples).
const BoxCase kCases[] = {
    {1, 1, 1, 1, 0},   {1, 7, 2, 2, 1},    {7, 1, 3, 3, 0},    {40, 5, 1, 1, 3},  {33, 17, 2, 2, 1},
    {17, 9, 5, 5, 2},  {5, 4, 9, 9, 0},    {3, 3, 4, 4, 1},    {1300, 3, 2, 2, 1}, {37, 6, 1, 2, 0},
    {21, 8, 3, 1, 2},  {64, 4, 2, 0, 1},   {9, 11, 1, 0, 0},   {1100, 2, 1, 3, 3}, {12, 5, 7, 2, 1},
};

template <class F>
class ICPPFilterBoxForms : public ::testing::Test {};
using BoxFormTypes = ::testing::Types<Form<uint16_t, 1>, Form<uint16_t, 3>, Form<float, 1>, Form<float, 3>,
                                      Form<double, 1>>;
TYPED_TEST_SUITE(ICPPFilterBoxForms, BoxFormTypes);

TYPED_TEST(ICPPFilterBoxForms, EqualTheReferenceBitForBitWithPaddingUntouched) {
    using T = typename TypeParam::Sample;
    constexpr int C = TypeParam::kChannels;
    uint32_t seed = 1;
    for (const BoxCase& k : kCases) {
        const int ry = TypeParam::kTwoRadii ? k.ry : k.rx;
        SCOPED_TRACE(::testing::Message() << "w " << k.w << " h " << k.h << " rx " << k.rx << " ry " << ry);
        Setup<T> s(k.w, k.h, C, k.rx, ry, k.shift, seed++);
        const std::vector<T> want = ReferenceBox<T>(s.src, C, k.rx, ry);
        RunBox<T, C>(s.src.cget(), s.dst.get(), s.scratch.get(), k.rx, ry);
        EXPECT_TRUE(InnerEquals<T>(s.dst, want, C));
        EXPECT_TRUE(PaddingIntact(s.dst));
        EXPECT_TRUE(s.ScratchFrameIntact(ry));
    }
}

TYPED_TEST(ICPPFilterBoxForms, InPlaceGivesTheSameResult) {
    using T = typename TypeParam::Sample;
    constexpr int C = TypeParam::kChannels;
    for (const BoxCase& k : {BoxCase{23, 9, 1, 1, 0}, BoxCase{30, 12, 3, 3, 1}, BoxCase{8, 20, 2, 2, 2}}) {
        Setup<T> s(k.w, k.h, C, k.rx, k.ry, k.shift, 99);
        const std::vector<T> want = ReferenceBox<T>(s.src, C, k.rx, k.ry);
        RunBox<T, C>(s.src.cget(), s.src.get(), s.scratch.get(), k.rx, k.ry);
        EXPECT_TRUE(InnerEquals<T>(s.src, want, C)) << "rx " << k.rx;
    }
}

// Worked values: each row of the source reads `pattern` around the centre
// pixel of a 1 x 1 image (the same five samples in every row).
TEST(ICPPFilterBox, WorkedSixteenBitValues) {
    const struct {
        int rx, ry;
        uint16_t pattern[5];
        uint16_t expected;
    } cases[] = {
        // rows 1, 2, 2 around the pixel: horizontal means (1 + 2 + 2 + 1) / 3 = 2, result 2
        {1, 1, {0, 1, 2, 2, 0}, 2},
        // constant 7 stays 7
        {2, 2, {7, 7, 7, 7, 7}, 7},
        // 8 / 5 = 1.6 truncated to 1 at radius 2; the same samples at radius 1
        // round: (1 + 2 + 2 + 1) / 3 = 2
        {2, 2, {1, 1, 2, 2, 2}, 1},
        // (1 + 1 + 2 + 1) / 3 = 1 (5 / 3 rounded), then three rows of 1: 1
        {1, 1, {0, 1, 1, 2, 0}, 1},
        // radius 1 rounds 2/3 up to 1: samples 0, 1, 1
        {1, 1, {0, 0, 1, 1, 0}, 1},
        // radius 2 truncates 4/5 to 0
        {2, 2, {0, 0, 1, 1, 2}, 0},
    };
    for (const auto& c : cases) {
        TestImage src(1, 1, ePixelFormat_Gray16, Margins{c.rx, c.ry, c.rx, c.ry});
        for (int y = -c.ry; y <= c.ry; ++y)
            for (int x = -c.rx; x <= c.rx; ++x) src.At<uint16_t>(x, y) = c.pattern[x + 2];
        TestImage scratch(1, 1, ePixelFormat_Gray16, Margins{0, c.ry, 0, c.ry});
        TestImage dst(1, 1, ePixelFormat_Gray16);
        FilterBox_16u_C1R(src.cget(), dst.get(), scratch.get(), c.rx, c.ry);
        EXPECT_EQ(dst.At<uint16_t>(0, 0), c.expected) << "pattern starting " << c.pattern[0] << " rx " << c.rx;
    }
}

TEST(ICPPFilterBox, FloatMeanOfOnesIsExactlyOne) {
    for (int r : {1, 2, 5}) {
        TestImage src(6, 4, ePixelFormat_Gray32F, Margins::All(r));
        src.FillWhole<float>([] { return 1.0f; });
        TestImage scratch(6, 4, ePixelFormat_Gray32F, Margins{0, r, 0, r});
        TestImage dst(6, 4, ePixelFormat_Gray32F);
        FilterBox_32f_C1R(src.cget(), dst.get(), scratch.get(), r);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.At<float>(x, y), 1.0f) << "r " << r;
    }
}

// ry = 0 smooths along rows only: rows that are constant (each with its own
// value) come back unchanged, while a step along a row is spread.
TEST(ICPPFilterBox, ZeroVerticalRadiusSmoothsRowsOnly) {
    TestImage src(6, 3, ePixelFormat_Gray16, Margins{2, 0, 2, 0});
    for (int y = 0; y < 3; ++y)
        for (int x = -2; x < 8; ++x) src.At<uint16_t>(x, y) = uint16_t(y == 1 ? (x < 3 ? 0 : 500) : 100 * (y + 1));
    TestImage scratch(6, 3, ePixelFormat_Gray16);
    TestImage dst(6, 3, ePixelFormat_Gray16);
    FilterBox_16u_C1R(src.cget(), dst.get(), scratch.get(), 2, 0);
    const uint16_t row1[6] = {0, 100, 200, 300, 400, 500};  // windows hold 0, 1, 2, 3, 4, 5 samples of 500
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(dst.At<uint16_t>(x, 0), 100);
        EXPECT_EQ(dst.At<uint16_t>(x, 1), row1[x]);
        EXPECT_EQ(dst.At<uint16_t>(x, 2), 300);
    }
}

// Radius 1 across and 2 down: pass 1 rounds, pass 2 truncates. A column of
// five rows 0, 0, 1, 1, 1 (after horizontal means of flat rows) gives 3 / 5,
// truncated to 0, although every horizontal window was exact.
TEST(ICPPFilterBox, MixedRadiiRoundAcrossAndTruncateDown) {
    TestImage src(1, 1, ePixelFormat_Gray16, Margins{1, 2, 1, 2});
    const uint16_t rows[5] = {0, 0, 1, 1, 1};
    for (int y = -2; y <= 2; ++y)
        for (int x = -1; x <= 1; ++x) src.At<uint16_t>(x, y) = rows[y + 2];
    TestImage scratch(1, 1, ePixelFormat_Gray16, Margins{0, 2, 0, 2});
    TestImage dst(1, 1, ePixelFormat_Gray16);
    FilterBox_16u_C1R(src.cget(), dst.get(), scratch.get(), 1, 2);
    EXPECT_EQ(dst.At<uint16_t>(0, 0), 0);
    FilterBox_16u_C1R(src.cget(), dst.get(), scratch.get(), 1, 1);  // 2 / 3 rounded: 1
    EXPECT_EQ(dst.At<uint16_t>(0, 0), 1);
}

// Window sums just below and at a multiple of the divisor, for every
// divisor the radius reaches from 5 to the largest (65535): the floored mean
// of 65535 x d - 1 is 65534, of 65535 x d it is 65535.
TEST(ICPPFilterBox, SixteenBitMeansAreExactForEveryDivisor) {
    std::vector<int> radii;
    for (int r = 2; r < 1200; ++r) radii.push_back(r);
    for (int r : {4095, 8191, 16383, 20000, 32766, 32767}) radii.push_back(r);
    for (int r : radii) {
        TestImage src(2, 1, ePixelFormat_Gray16, Margins{r, 0, r, 0});
        src.FillWhole<uint16_t>([] { return uint16_t(65535); });
        src.At<uint16_t>(-r, 0) = 65534;  // only in pixel 0's window
        TestImage scratch(2, 1, ePixelFormat_Gray16);
        TestImage dst(2, 1, ePixelFormat_Gray16);
        FilterBox_16u_C1R(src.cget(), dst.get(), scratch.get(), r, 0);
        ASSERT_EQ(dst.At<uint16_t>(0, 0), 65534) << "r " << r;
        ASSERT_EQ(dst.At<uint16_t>(1, 0), 65535) << "r " << r;
    }
}

// Radii outside 1 .. 32767 copy the source's inner region (and nothing
// else: the destination's padding and the scratch image stay as they were).
TEST(ICPPFilterBox, RadiiOutsideTheRangeCopyTheSource) {
    const struct {
        int rx, ry;
    } cases[] = {{0, 0}, {0, 3}, {-1, -1}, {-5, 2}, {32768, 1}, {2, 32768}};
    for (const auto& c : cases) {
        TestImage src(5, 4, ePixelFormat_Gray16);
        uint16_t v = 1;
        src.FillWhole<uint16_t>([&] { return v++; });
        TestImage scratch(5, 4, ePixelFormat_Gray16);
        std::memset(scratch.Raw(), kSentinel, scratch.Bytes());
        TestImage dst(5, 4, ePixelFormat_Gray16, Margins::All(1));
        std::memset(dst.Raw(), kSentinel, dst.Bytes());
        FilterBox_16u_C1R(src.cget(), dst.get(), scratch.get(), c.rx, c.ry);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.At<uint16_t>(x, y), src.At<uint16_t>(x, y));
        EXPECT_TRUE(PaddingIntact(dst));
        for (size_t i = 0; i < scratch.Bytes(); ++i) ASSERT_EQ(scratch.Raw()[i], kSentinel);
    }
    // The one-radius forms: radius 0 copies.
    TestImage src(3, 2, ePixelFormat_RGB32F);
    float f = 0.5f;
    src.FillWhole<float>([&] { return f += 1.0f; });
    TestImage scratch(3, 2, ePixelFormat_RGB32F), dst(3, 2, ePixelFormat_RGB32F);
    FilterBox_32f_C3R(src.cget(), dst.get(), scratch.get(), 0);
    EXPECT_EQ(std::memcmp(src.Raw(), dst.Raw(), src.Bytes()), 0);
}

// The three-channel wrappers filter with ry = rx; channels stay apart.
TEST(ICPPFilterBox, ThreeChannelWrappersUseOneRadiusAndKeepChannelsApart) {
    TestImage src(4, 3, ePixelFormat_RGB16, Margins::All(2));
    for (int y = -2; y < 5; ++y)
        for (int x = -2; x < 6; ++x) {
            src.At<uint16_t>(x, y, 0) = 10;
            src.At<uint16_t>(x, y, 1) = uint16_t((x + 2) * 100);  // a ramp along rows
            src.At<uint16_t>(x, y, 2) = 60000;
        }
    TestImage scratch(4, 3, ePixelFormat_RGB16, Margins{0, 2, 0, 2});
    TestImage dst(4, 3, ePixelFormat_RGB16);
    FilterBox_16u_C3R(src.cget(), dst.get(), scratch.get(), 2);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(dst.At<uint16_t>(x, y, 0), 10);
            EXPECT_EQ(dst.At<uint16_t>(x, y, 1), (x + 2) * 100);  // a ramp's mean is its centre
            EXPECT_EQ(dst.At<uint16_t>(x, y, 2), 60000);
        }
}

}  // namespace
