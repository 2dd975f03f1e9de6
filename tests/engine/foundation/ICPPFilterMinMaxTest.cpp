// Minimum and maximum filters: worked values, the copy fall-backs, the scan
// rule for NaN, infinities and signed zeros, and every form against a plain
// reference that scans each window sample by sample, bit for bit. Sources
// are exactly as large as the filter's reach, so any read beyond it fails
// under AddressSanitizer; scratch and destination carry a sentinel frame
// that must come back unchanged.
#include "engine/foundation/ICPPFilterMinMax.h"

#include "engine/foundation/ICPPTestImage.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

using namespace Nv::IC;
using namespace Nv::IC::ICPP;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

// Each test fills scratch and destination with this sentinel, runs a filter, and compares the
// inner region against a reference built only from Neutral and Take, the same scan rule the
// filters must follow. ReferenceSeparable and ReferenceWindowed read the source through
// TestImage::At, so they see exactly the margins the filter may use. InnerEquals compares bytes,
// and FrameIntact then confirms that nothing outside the rows a pass may write was touched. A
// reference must be computed before any in-place call, because that call overwrites the source it
// reads.
constexpr uint8_t kSentinel = 0x5A;

// Signed and unsigned 16-bit samples both map to Gray16; only the type passed to At decides how
// the two bytes are read.
template <class T>
constexpr EPixelFormat FormatOf() {
    return std::is_same_v<T, float> ? ePixelFormat_Gray32F : ePixelFormat_Gray16;
}

// Floats include NaN, both infinities and both zeros often enough that
// windows meet them together.
template <class T>
T RandomSample(std::mt19937& rng) {
    if constexpr (std::is_same_v<T, float>) {
        // Sixteen buckets: NaN, +inf and -inf one each, +0 and -0 two each, and the remaining nine
        // give finite values in (-1000, 1000).
        switch (std::uniform_int_distribution<int>(0, 15)(rng)) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return std::numeric_limits<float>::infinity();
            case 2: return -std::numeric_limits<float>::infinity();
            case 3: case 4: return 0.0f;
            case 5: case 6: return -0.0f;
            default: return std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
        }
    } else if constexpr (std::is_same_v<T, int16_t>) {
        return T(std::uniform_int_distribution<int>(-32768, 32767)(rng));
    } else {
        return T(std::uniform_int_distribution<int>(0, 65535)(rng));
    }
}

// The scan rule: start from the neutral value, replace only when strictly
// larger (smaller).
template <class T, bool Max>
T Neutral() {
    // The starting value is the largest finite value, not an infinity, so an infinity pointing the
    // losing way never replaces it and a window of only such samples returns this value.
    if constexpr (std::is_same_v<T, float>) return Max ? -FLT_MAX : FLT_MAX;
    else if constexpr (std::is_same_v<T, int16_t>) return Max ? T(-32768) : T(32767);
    else return Max ? T(0) : T(65535);
}

template <class T, bool Max>
void Take(T& run, T s) {
    // Every comparison with NaN is false, so NaN never enters the running value. Equal samples
    // such as +0 and -0 never replace each other, so the first one scanned stays.
    if (Max ? (s > run) : (s < run)) run = s;
}

// Separable reference: result[y * w + x].
template <class T, bool Max>
std::vector<T> ReferenceSeparable(TestImage& src, int rx, int ry) {
    // Pass 1 takes row extremes for rows -ry .. h-1+ry into scratch row y + ry. Pass 2 takes
    // column extremes over 2 x ry + 1 scratch rows, so every output sees the full rectangle.
    const int w = src->GetInnerWidth(), h = src->GetInnerHeight();
    std::vector<T> scratch(size_t(h + 2 * ry) * w);
    for (int y = -ry; y < h + ry; ++y)
        for (int x = 0; x < w; ++x) {
            T run = Neutral<T, Max>();
            for (int k = -rx; k <= rx; ++k) Take<T, Max>(run, src.At<T>(x + k, y));
            scratch[size_t(y + ry) * w + x] = run;
        }
    std::vector<T> result(size_t(h) * w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            T run = Neutral<T, Max>();
            for (int k = -ry; k <= ry; ++k) Take<T, Max>(run, scratch[size_t(y + ry + k) * w + x]);
            result[size_t(y) * w + x] = run;
        }
    return result;
}

// A negative count shrinks the allowed rows. With -5 and -5 on a 5-row image no row qualifies, so
// every byte must still be the sentinel.
bool FrameIntact(TestImage& img, int rowsAbove, int rowsBelow) {
    // Every byte outside the inner columns of inner rows -rowsAbove ..
    // h-1+rowsBelow still holds the sentinel.
    const int bpp = img->GetPixelByteSize(), w = img->GetInnerWidth(), h = img->GetInnerHeight();
    const Margins& m = img.margins();
    for (int y = 0; y < img.WholeHeight(); ++y)
        for (int x = 0; x < img.WholeWidth(); ++x) {
            const int iy = y - m.top, ix = x - m.left;
            if (iy >= -rowsAbove && iy < h + rowsBelow && ix >= 0 && ix < w) continue;
            const uint8_t* p = img.Raw() + (size_t(y) * img.WholeWidth() + x) * bpp;
            for (int b = 0; b < bpp; ++b)
                if (p[b] != kSentinel) return false;
        }
    return true;
}

template <class T>
::testing::AssertionResult InnerEquals(TestImage& img, const std::vector<T>& expected) {
    const int w = img->GetInnerWidth(), h = img->GetInnerHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The comparison is by bytes, so -0 and +0 differ while NaN matches a NaN with the
            // same bits, neither of which == would give.
            const T got = img.At<T>(x, y), want = expected[size_t(y) * w + x];
            if (std::memcmp(&got, &want, sizeof(T)) != 0)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << "): " << double(got)
                                                     << " != " << double(want);
        }
    return ::testing::AssertionSuccess();
}

template <class T, bool Max>
void RunSeparable(const CImageBuffer* src, CImageBuffer* dst, CImageBuffer* scratch, int rx, int ry) {
    // Both passes run through the channel-templated form with one channel; the one-radius wrappers
    // are covered by the in-place step of the test.
    if constexpr (Max) FilterMax_T_CNR<T, 1>(src, dst, scratch, rx, ry);
    else FilterMin_T_CNR<T, 1>(src, dst, scratch, rx, ry);
}

template <class T, bool M>
struct Form {
    using Sample = T;
    static constexpr bool kMax = M;
};

template <class F>
class ICPPFilterMinMaxForms : public ::testing::Test {};
using RankFormTypes =
    ::testing::Types<Form<float, true>, Form<float, false>, Form<uint16_t, true>, Form<uint16_t, false>>;
TYPED_TEST_SUITE(ICPPFilterMinMaxForms, RankFormTypes);

// shift adds that many extra source columns on the left, which moves where every row starts in
// memory.
struct RankCase {
    int w, h, rx, ry, shift;
};

// Sizes from one pixel, radius 1 (the explicit form), larger radii, radii
// beyond the image, ry = 0, and rows wider than one strip (512 samples).
const RankCase kCases[] = {
    {1, 1, 1, 1, 0}, {1, 6, 2, 3, 1},  {6, 1, 3, 1, 0},   {40, 7, 1, 1, 3},  {33, 9, 2, 2, 1},
    {4, 3, 7, 5, 2}, {25, 4, 4, 0, 0}, {700, 3, 1, 2, 1}, {600, 2, 3, 1, 2}, {13, 13, 6, 6, 0},
};

TYPED_TEST(ICPPFilterMinMaxForms, EqualTheReferenceBitForBitWithPaddingUntouched) {
    using T = typename TypeParam::Sample;
    constexpr bool kMax = TypeParam::kMax;
    uint32_t seed = 11;
    for (const RankCase& k : kCases) {
        SCOPED_TRACE(::testing::Message() << "w " << k.w << " h " << k.h << " rx " << k.rx << " ry " << k.ry);
        std::mt19937 rng(seed++);
        // Margins are left, top, right, bottom: exactly rx columns each side (plus shift on the
        // left) and ry rows above and below.
        TestImage src(k.w, k.h, FormatOf<T>(), Margins{k.rx + k.shift, k.ry, k.rx, k.ry});
        src.FillWhole<T>([&] { return RandomSample<T>(rng); });
        // The scratch image has one spare row beyond the ry rows pass 1 writes on each side. That
        // row and the side columns must keep the sentinel.
        TestImage scratch(k.w, k.h, FormatOf<T>(), Margins{1, k.ry + 1, 2, k.ry + 1});
        TestImage dst(k.w, k.h, FormatOf<T>(), Margins::All(2));
        std::memset(scratch.Raw(), kSentinel, scratch.Bytes());
        std::memset(dst.Raw(), kSentinel, dst.Bytes());
        // The reference is taken while the source still holds its random fill; the in-place step
        // below overwrites it.
        const std::vector<T> want = ReferenceSeparable<T, kMax>(src, k.rx, k.ry);
        RunSeparable<T, kMax>(src.cget(), dst.get(), scratch.get(), k.rx, k.ry);
        EXPECT_TRUE(InnerEquals<T>(dst, want));
        EXPECT_TRUE(FrameIntact(dst, 0, 0));
        EXPECT_TRUE(FrameIntact(scratch, k.ry, k.ry));

        // In place, and through the one-radius wrapper when rx = ry.
        if (k.rx == k.ry) {
            // With rx equal to ry this matches want, but it is recomputed from the source before
            // the in-place call destroys it.
            const std::vector<T> square = ReferenceSeparable<T, kMax>(src, k.rx, k.rx);
            if constexpr (std::is_same_v<T, float>) {
                // Source and destination are the same buffer here, so each pass must finish
                // reading a region before its results land on it.
                if (kMax) FilterMax_32f_C1R(src.cget(), src.get(), scratch.get(), uint16_t(k.rx));
                else FilterMin_32f_C1R(src.cget(), src.get(), scratch.get(), uint16_t(k.rx));
            } else {
                if (kMax) FilterMax_C1R(src.cget(), src.get(), scratch.get(), uint16_t(k.rx));
                else FilterMin_C1R(src.cget(), src.get(), scratch.get(), uint16_t(k.rx));
            }
            EXPECT_TRUE(InnerEquals<T>(src, square)) << "in place";
        }
    }
}

TYPED_TEST(ICPPFilterMinMaxForms, RadiusBelowOneCopiesTheSource) {
    using T = typename TypeParam::Sample;
    // A horizontal radius below one must copy even with ry = 2, and must not touch the scratch
    // image at all.
    for (int rx : {0, -1, -7}) {
        std::mt19937 rng(3);
        TestImage src(7, 5, FormatOf<T>());
        src.FillWhole<T>([&] { return RandomSample<T>(rng); });
        TestImage scratch(7, 5, FormatOf<T>());
        std::memset(scratch.Raw(), kSentinel, scratch.Bytes());
        TestImage dst(7, 5, FormatOf<T>(), Margins::All(1));
        std::memset(dst.Raw(), kSentinel, dst.Bytes());
        RunSeparable<T, TypeParam::kMax>(src.cget(), dst.get(), scratch.get(), rx, 2);
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(std::memcmp(&dst.At<T>(0, y), &src.At<T>(0, y), 7 * sizeof(T)), 0) << "rx " << rx;
        EXPECT_TRUE(FrameIntact(dst, 0, 0));
        EXPECT_TRUE(FrameIntact(scratch, -5, -5));  // nothing written at all
    }
}

// One bright pixel under a radius-2 maximum becomes a 5 x 5 square.
TEST(ICPPFilterMinMax, BrightPixelBecomesASquare) {
    TestImage src(9, 9, ePixelFormat_Gray32F, Margins::All(2));
    src.FillWhole<float>([] { return 1.0f; });
    // The window reaches 2 each way, so the 250 spreads to columns 2 .. 6 and rows 1 .. 5, all
    // inside the 9 x 9 image.
    src.At<float>(4, 3) = 250.0f;
    TestImage scratch(9, 9, ePixelFormat_Gray32F, Margins{0, 2, 0, 2});
    TestImage dst(9, 9, ePixelFormat_Gray32F);
    FilterMax_32f_C1R(src.cget(), dst.get(), scratch.get(), 2);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool inSquare = std::abs(x - 4) <= 2 && std::abs(y - 3) <= 2;
            EXPECT_EQ(dst.At<float>(x, y), inSquare ? 250.0f : 1.0f) << x << ", " << y;
        }
}

// Radius 1 in both passes over a 1 x 1 image with a 3 x 3 window.
TEST(ICPPFilterMinMax, FloatScanRule) {
    // First case traced: the row maxima are 2, the neutral -FLT_MAX (all NaN) and -3, and the
    // column maximum of those is 2. For the minimum, the same rows give 2, FLT_MAX and -3, so the
    // result is -3.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        bool max;
        float rows[3][3];
        float expected;
    } cases[] = {
        {"NaN never wins a maximum", true, {{nan, 2, nan}, {nan, nan, nan}, {-3, nan, nan}}, 2.0f},
        {"NaN never wins a minimum", false, {{nan, 2, nan}, {nan, nan, nan}, {-3, nan, nan}}, -3.0f},
        {"all NaN gives the neutral maximum", true, {{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}}, -FLT_MAX},
        {"-inf never beats the neutral maximum", true, {{-inf, -inf, -inf}, {-inf, -inf, -inf}, {-inf, -inf, -inf}},
         -FLT_MAX},
        {"+inf never beats the neutral minimum", false, {{inf, inf, inf}, {inf, inf, inf}, {inf, inf, inf}}, FLT_MAX},
        {"+inf wins a maximum", true, {{1, 1, 1}, {1, inf, 1}, {1, 1, 1}}, inf},
    };
    for (const auto& c : cases) {
        TestImage src(1, 1, ePixelFormat_Gray32F, Margins::All(1));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) src.At<float>(x - 1, y - 1) = c.rows[y][x];
        TestImage scratch(1, 1, ePixelFormat_Gray32F, Margins{0, 1, 0, 1});
        TestImage dst(1, 1, ePixelFormat_Gray32F);
        if (c.max) FilterMax_32f_C1R(src.cget(), dst.get(), scratch.get(), 1);
        else FilterMin_32f_C1R(src.cget(), dst.get(), scratch.get(), 1);
        EXPECT_EQ(dst.At<float>(0, 0), c.expected) << c.what;
    }
}

// Between +0 and -0 (equal under comparison) the first one scanned stays:
// rows give -0, +0, +0 from the left; the column then keeps the top one.
TEST(ICPPFilterMinMax, FirstOfEqualZerosStays) {
    for (int r : {1, 2}) {
        TestImage src(1, 1, ePixelFormat_Gray32F, Margins::All(r));
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x) src.At<float>(x, y) = (x == -r && y == -r) ? -0.0f : 0.0f;
        TestImage scratch(1, 1, ePixelFormat_Gray32F, Margins{0, r, 0, r});
        TestImage dst(1, 1, ePixelFormat_Gray32F);
        FilterMax_32f_C1R(src.cget(), dst.get(), scratch.get(), uint16_t(r));
        EXPECT_TRUE(std::signbit(dst.At<float>(0, 0))) << "max, r " << r;
        FilterMin_32f_C1R(src.cget(), dst.get(), scratch.get(), uint16_t(r));
        EXPECT_TRUE(std::signbit(dst.At<float>(0, 0))) << "min, r " << r;
        // After the swap, the bottom row scans +0 first, so its -0 at the far end never replaces
        // it.
        src.At<float>(-r, -r) = 0.0f;
        src.At<float>(r, r) = -0.0f;  // last scanned: loses to the +0 before it
        FilterMax_32f_C1R(src.cget(), dst.get(), scratch.get(), uint16_t(r));
        EXPECT_FALSE(std::signbit(dst.At<float>(0, 0))) << "max, r " << r;
    }
}

// --- windowed signed 16-bit filters ----------------------------------------

template <bool Max>
std::vector<int16_t> ReferenceWindowed(TestImage& src, IppiSize mask, IppiPoint anchor) {
    // The window spans columns x - anchor.x .. x - anchor.x + width - 1 and the matching rows, so
    // the anchor is the window cell that lands on the output pixel.
    const int w = src->GetInnerWidth(), h = src->GetInnerHeight();
    std::vector<int16_t> result(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int16_t run = Neutral<int16_t, Max>();
            for (int j = 0; j < mask.height; ++j)
                for (int i = 0; i < mask.width; ++i) Take<int16_t, Max>(run, src.At<int16_t>(x - anchor.x + i, y - anchor.y + j));
            result[size_t(y) * w + x] = run;
        }
    return result;
}

TEST(ICPPFilterMinMax, WindowedSignedAgainstTheReference) {
    const struct {
        int w, h;
        IppiSize mask;
        IppiPoint anchor;
    } cases[] = {
        {9, 4, {1, 1}, {0, 0}},  {20, 6, {3, 3}, {1, 1}}, {7, 7, {5, 2}, {4, 1}},  {1, 1, {2, 4}, {0, 3}},
        {600, 3, {3, 1}, {0, 0}}, {11, 5, {4, 4}, {2, 0}}, {3, 9, {1, 6}, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mask " << c.mask.width << "x" << c.mask.height << " anchor "
                                          << c.anchor.x << "," << c.anchor.y);
        // The margin is exactly the window's reach. Mask {5, 2} with anchor {4, 1}, for example,
        // gives 4 left, 1 top, 0 right, 0 bottom.
        const Margins reach{c.anchor.x, c.anchor.y, c.mask.width - 1 - c.anchor.x, c.mask.height - 1 - c.anchor.y};
        // The seed depends on the case's size, so each case is reproducible.
        std::mt19937 rng(c.w * 31 + c.h);
        TestImage src(c.w, c.h, ePixelFormat_Gray16, reach);
        src.FillWhole<int16_t>([&] { return RandomSample<int16_t>(rng); });
        TestImage dst(c.w, c.h, ePixelFormat_Gray16, Margins::All(2));
        std::memset(dst.Raw(), kSentinel, dst.Bytes());
        // These windowed forms take no scratch image.
        FilterMin_16s_C1R(src.get(), dst.get(), c.mask, c.anchor);
        EXPECT_TRUE(InnerEquals<int16_t>(dst, ReferenceWindowed<false>(src, c.mask, c.anchor)));
        FilterMax_16s_C1R(src.get(), dst.get(), c.mask, c.anchor);
        EXPECT_TRUE(InnerEquals<int16_t>(dst, ReferenceWindowed<true>(src, c.mask, c.anchor)));
        // The frame check runs after both calls, so it covers writes by either filter.
        EXPECT_TRUE(FrameIntact(dst, 0, 0));
    }
}

// Mask {3, 1} with anchor {0, 0}: the minimum of x, x + 1, x + 2 in the row.
TEST(ICPPFilterMinMax, WindowedAnchorPlacesTheWindow) {
    // Worked minima: x = 2 sees 7, 9, -30 and gives -30, and x = 5 sees 4, 4, 100 and gives 4.
    // Nothing extends to the left because the anchor is 0.
    const int16_t row[8] = {5, -2, 7, 9, -30, 4, 4, 100};  // 6 inner + 2 on the right
    TestImage src(6, 1, ePixelFormat_Gray16, Margins{0, 0, 2, 0});
    for (int x = 0; x < 8; ++x) src.At<int16_t>(x, 0) = row[x];
    TestImage dst(6, 1, ePixelFormat_Gray16);
    FilterMin_16s_C1R(src.get(), dst.get(), IppiSize{3, 1}, IppiPoint{0, 0});
    const int16_t mins[6] = {-2, -2, -30, -30, -30, 4};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.At<int16_t>(x, 0), mins[x]) << x;
    FilterMax_16s_C1R(src.get(), dst.get(), IppiSize{3, 1}, IppiPoint{0, 0});
    const int16_t maxs[6] = {7, 9, 9, 9, 4, 100};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.At<int16_t>(x, 0), maxs[x]) << x;
}

TEST(ICPPFilterMinMax, WindowedAnchorOutsideTheMaskCopies) {
    const struct {
        IppiSize mask;
        IppiPoint anchor;
    } cases[] = {{{3, 1}, {3, 0}}, {{3, 1}, {-1, 0}}, {{2, 2}, {0, 2}}, {{2, 2}, {1, -1}}, {{0, 0}, {0, 0}}};
    for (const auto& c : cases) {
        TestImage src(5, 3, ePixelFormat_Gray16);
        int16_t v = -7;
        src.FillWhole<int16_t>([&] { return v = int16_t(v * 3 + 1); });
        TestImage dst(5, 3, ePixelFormat_Gray16, Margins::All(1));
        std::memset(dst.Raw(), kSentinel, dst.Bytes());
        FilterMin_16s_C1R(src.get(), dst.get(), c.mask, c.anchor);
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(&dst.At<int16_t>(0, y), &src.At<int16_t>(0, y), 5 * sizeof(int16_t)), 0);
        EXPECT_TRUE(FrameIntact(dst, 0, 0));
    }
}

}  // namespace
