// Bayer-data modifiers: polynomial factors and clamping worked by hand (NaN
// and infinite coefficients included), gain and offset per photosite, the
// overwrite with equal and different strides, refusals in their documented
// order, layout refusals of records that point outside their pixel block,
// and results that do not depend on the worker count.
//
// Every image lives in a block of exactly the bytes its rows need (the last
// row has no padding after it), so a sanitizer build catches any read or
// write past the end; row padding is filled with a marker to catch writes
// between rows.
#include "C/Source/C_NvBayerModifier.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "runtime/ThreadPool.h"
#include "support/QuietStdout.h"

using namespace Nv::OstrelC;
namespace Text = Nv::OstrelC::ErrorText;

namespace {

// Quiet NaN and infinity serve as coefficients, gains and offsets; the cases expect a NaN product
// to give 0, plus infinity 65535 and minus infinity 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The marker byte is written over each whole block before any sample is set, so bytes outside the
// samples can be checked afterwards.
constexpr unsigned char kPadding = 0xA5;

// Keeps one pool per worker count, built on first request and held in a function-local map until
// exit, so all tests share pools. The ThreadPool constructor prints its worker count, and
// QuietStdout is held around that construction.
ThreadPool& Pool(unsigned threads)
{
    static std::map<unsigned, std::unique_ptr<ThreadPool>> pools;
    auto& pool = pools[threads];
    if (!pool) {
        ostrel_test::QuietStdout quiet;
        pool = std::make_unique<ThreadPool>("BayerModifierTest", threads);
    }
    return *pool;
}

// An image record over its own block of exactly the bytes its rows need. The
// accessors use the geometry the block was made with, so a test may damage
// the record and still read the pixels.
template <class T>
struct Image {
    // This is the record handed to the modifiers; tests may overwrite its fields to damage it.
    BitmapImageRep rep{};
    std::unique_ptr<unsigned char[]> block;
    // The geometry the block was built with; nothing in the tests changes it, so At keeps
    // addressing the real block.
    std::uint32_t width = 0, height = 0;
    std::size_t step = 0;

    // A stride of 0 means packed rows: step becomes width * sizeof(T) while rep.stride stays 0.
    // The block ends right after the last row's last sample, e.g. Bayer 4 x 3 with stride 12 takes
    // 2 * 12 + 4 * 2 = 32 bytes.
    Image(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t stride = 0)
    {
        this->width = width;
        this->height = height;
        step = stride ? stride : width * sizeof(T);
        const std::size_t bytes = height ? (height - 1) * step + width * sizeof(T) : 0;
        // At least one byte is allocated so rep.data is non-null even when bytes is 0; memset
        // covers only the bytes counted in rep.byteSize.
        block = std::make_unique<unsigned char[]>(bytes ? bytes : 1);
        std::memset(block.get(), kPadding, bytes);
        rep.width = width;
        rep.height = height;
        // 16 for Bayer samples, 32 for floats.
        rep.bitsPerSample = std::uint16_t(8 * sizeof(T));
        rep.samplesPerPixel = 1;
        rep.byteSize = bytes;
        rep.format = format;
        rep.data = block.get();
        rep.stride = stride;
    }
    // Addresses rows by step, not rep.stride, so reading still works after a test damages the
    // record.
    T& At(std::uint32_t x, std::uint32_t y) { return reinterpret_cast<T*>(block.get() + y * step)[x]; }
    void Fill(T value)
    {
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                At(x, y) = value;
    }
    // Samples row by row (padding excluded).
    std::vector<T> Samples()
    {
        std::vector<T> out;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                out.push_back(At(x, y));
        return out;
    }
    // Whether every byte between a row's last sample and the next row still
    // holds the marker.
    bool PaddingIntact()
    {
        const std::size_t rowBytes = width * sizeof(T);
        // Checks rows up to the second last only, because the last row has no padding after it in
        // the block.
        for (std::uint32_t y = 0; y + 1 < height; ++y)
            for (std::size_t i = rowBytes; i < step; ++i)
                if (block[y * step + i] != kPadding)
                    return false;
        return true;
    }
};

using Bayer = Image<std::uint16_t>;
using Floats = Image<float>;

Bayer MakeBayer(std::uint32_t width, std::uint32_t height, std::uint32_t stride = 0)
{
    return Bayer(BitmapImageRepFormat_Bayer16, width, height, stride);
}

Floats MakeFloats(std::uint32_t width, std::uint32_t height, std::uint32_t stride = 0)
{
    return Floats(BitmapImageRepFormat_Float32, width, height, stride);
}

// A refusal must report UnsupportedImageFormat both as the return value and as the latest SDK
// error, with the given description and the modifier's unit as its file.
void ExpectRefused(ErrorCode code, const std::string& text)
{
    EXPECT_EQ(code, ErrorCode::UnsupportedImageFormat);
    EXPECT_EQ(LatestErrorCode(), ErrorCode::UnsupportedImageFormat);
    EXPECT_EQ(std::string(LatestErrorDescription()), text);
    EXPECT_STREQ(SdkError::Latest().GetFile(), ErrorUnit::kCNvBayerModifier);
}

// ---------------------------------------------------------------------------
// One-axis polynomial on a 4 x 3 image (stride 12: two samples of padding per
// row) filled with one value; expected samples worked by hand.

struct OneAxisCase {
    const char* name;
    float a, b, c;
    // 0 takes the column index x as the polynomial's variable and 1 the row index y, as the column
    // and row cases show.
    int axis;
    std::uint16_t sample;
    // Indexed [y][x].
    std::uint16_t expected[3][4];
};

// Expected samples follow sample * (a t^2 + b t + c), cut toward zero and clamped to 0..65535,
// with t the index on the chosen axis and NaN giving 0. For the row parabola at y = 1: (1 - 2 +
// 1.5) * 7 = 3.5, kept as 3.
const OneAxisCase kOneAxisCases[] = {
    {"identity", 0, 0, 1, 0, 12345, {{12345, 12345, 12345, 12345}, {12345, 12345, 12345, 12345},
                                     {12345, 12345, 12345, 12345}}},
    {"identity keeps 65535", 0, 0, 1, 1, 65535, {{65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535},
                                                 {65535, 65535, 65535, 65535}}},
    // 40000 * 2 saturates.
    {"doubling saturates", 0, 0, 2, 1, 40000, {{65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535},
                                               {65535, 65535, 65535, 65535}}},
    {"doubling", 0, 0, 2, 1, 32767, {{65534, 65534, 65534, 65534}, {65534, 65534, 65534, 65534},
                                     {65534, 65534, 65534, 65534}}},
    // Column 0 gets 0, the others a negative factor.
    {"negative slope zeroes", 0, -1, 0, 0, 5000, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    // x^2: 0, 1, 4, 9.
    {"square of the column", 1, 0, 0, 0, 1000, {{0, 1000, 4000, 9000}, {0, 1000, 4000, 9000},
                                                {0, 1000, 4000, 9000}}},
    // 0.5 y + 1 on 3: 3, 4.5 -> 4, 6.
    {"row slope truncates", 0, 0.5f, 1, 1, 3, {{3, 3, 3, 3}, {4, 4, 4, 4}, {6, 6, 6, 6}}},
    // y^2 - 2y + 1.5: 1.5, 0.5, 1.5 on 7: 10.5 -> 10, 3.5 -> 3, 10.
    {"row parabola", 1, -2, 1.5f, 1, 7, {{10, 10, 10, 10}, {3, 3, 3, 3}, {10, 10, 10, 10}}},
    // 0.7f is 0.699999988..., times 10 is just below 7: the factor is the
    // single-precision value widened, not 0.7 in double.
    {"single-precision factor", 0, 0, 0.7f, 0, 10, {{6, 6, 6, 6}, {6, 6, 6, 6}, {6, 6, 6, 6}}},
    {"NaN constant gives 0", 0, 0, kNaN, 0, 1000, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"NaN square term gives 0", kNaN, 0, 1, 1, 1000, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"infinite factor saturates", 0, 0, kInf, 0, 1, {{65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535},
                                                      {65535, 65535, 65535, 65535}}},
    // infinity times a sample of 0 is NaN: 0.
    {"infinite factor on 0", 0, 0, kInf, 1, 0, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"negative infinity", 0, 0, -kInf, 0, 9, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
};

TEST(BayerTransformPolynomial, OneAxisFactorsWorkedByHand)
{
    // Each case gets a fresh image, so one case's result cannot feed the next.
    for (const auto& c : kOneAxisCases) {
        SCOPED_TRACE(c.name);
        // Stride 12 bytes against 8 bytes of samples leaves two samples of padding per row, which
        // PaddingIntact watches.
        Bayer image = MakeBayer(4, 3, 12);
        image.Fill(c.sample);
        ASSERT_EQ(BayerTransformPolynomial(Pool(2), &image.rep, c.a, c.b, c.c, c.axis), 0);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(image.At(x, y), c.expected[y][x]) << "x " << x << " y " << y;
        EXPECT_TRUE(image.PaddingIntact());
    }
}

// ---------------------------------------------------------------------------
// Two-axis polynomial on 4 x 3 samples of 10000.

struct TwoAxisCase {
    const char* name;
    // The factor is the column polynomial ax x^2 + bx x + cx times the row polynomial ay y^2 + by
    // y + cy.
    float ax, bx, cx, ay, by, cy;
    std::uint16_t sample;
    std::uint16_t expected[3][4];
};

// For the product case at x = 3, y = 1: (3 + 1) * (1 + 1) * 10000 = 80000, clamped to 65535.
const TwoAxisCase kTwoAxisCases[] = {
    {"identity", 0, 0, 1, 0, 0, 1, 10000, {{10000, 10000, 10000, 10000}, {10000, 10000, 10000, 10000},
                                           {10000, 10000, 10000, 10000}}},
    // (x + 1)(y^2 + 1): row factors 1, 2, 5.
    {"product of both axes", 0, 1, 1, 1, 0, 1, 10000, {{10000, 20000, 30000, 40000}, {20000, 40000, 60000, 65535},
                                                       {50000, 65535, 65535, 65535}}},
    // (x + 1) * 0.5 on 3: 1.5 -> 1, 3, 4.5 -> 4, 6.
    {"half of the column ramp", 0, 1, 1, 0, 0, 0.5f, 3, {{1, 3, 4, 6}, {1, 3, 4, 6}, {1, 3, 4, 6}}},
    // x^2 (1 - y): row 0 x^2, row 1 zero, row 2 negative.
    {"negative row factor", 1, 0, 0, 0, -1, 1, 100, {{0, 100, 400, 900}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"NaN row coefficient", 0, 0, 1, kNaN, 0, 1, 10000, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"NaN column coefficient", 0, kNaN, 1, 0, 0, 1, 10000, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
};

TEST(BayerTransformPolynomial, TwoAxisFactorsWorkedByHand)
{
    for (const auto& c : kTwoAxisCases) {
        SCOPED_TRACE(c.name);
        // Stride 10 against 8 bytes of samples gives one sample of padding per row; three workers
        // split the three rows.
        Bayer image = MakeBayer(4, 3, 10);
        image.Fill(c.sample);
        ASSERT_EQ(BayerTransformPolynomial(Pool(3), &image.rep, c.ax, c.bx, c.cx, c.ay, c.by, c.cy), 0);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(image.At(x, y), c.expected[y][x]) << "x " << x << " y " << y;
        EXPECT_TRUE(image.PaddingIntact());
    }
}

TEST(BayerTransformPolynomial, RefusalsInOrderLeaveTheImageUnchanged)
{
    // The case order mirrors the check order: a Gray16 image with the invalid axis 7 must still
    // get the not-Bayer text, so the format is tested before the axis.
    struct Case {
        const char* name;
        std::uint32_t format;
        int axis;
        const char* text;
    } cases[] = {
        {"float image", BitmapImageRepFormat_Float32, 0, Text::kBayerTransformNotBayer},
        {"format tested before the axis", BitmapImageRepFormat_Gray16, 7, Text::kBayerTransformNotBayer},
        {"axis 2", BitmapImageRepFormat_Bayer16, 2, Text::kBayerTransformAxis},
        {"negative axis", BitmapImageRepFormat_Bayer16, -1, Text::kBayerTransformAxis},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bayer image = MakeBayer(3, 2);
        image.rep.format = c.format;
        image.Fill(100);
        // With c = 2 an accepted call would double the samples, so unchanged samples show that the
        // refusal wrote nothing.
        ExpectRefused(BayerTransformPolynomial(Pool(2), &image.rep, 0, 0, 2, c.axis), c.text);
        EXPECT_EQ(image.Samples(), std::vector<std::uint16_t>(6, 100));
    }
    // The two-axis form takes no axis, so only its format refusal is checked.
    Bayer image = MakeBayer(3, 2);
    image.rep.format = BitmapImageRepFormat_RGB16;
    image.Fill(100);
    ExpectRefused(BayerTransformPolynomial(Pool(2), &image.rep, 0, 0, 2, 0, 0, 1), Text::kBayerTransformNotBayer);
    EXPECT_EQ(image.Samples(), std::vector<std::uint16_t>(6, 100));
}

// Every row is modified when the worker count does not divide the height
// (10 rows on 4 workers: bands of 3, 3, 3, 1), and on more workers than rows.
TEST(BayerTransformPolynomial, EveryRowWhateverTheBands)
{
    // Bands are ceil(height / threads) rows, so 10 rows on 8 workers give five bands of 2 and
    // leave three workers idle, and 3 or 1 rows leave workers without a band.
    for (unsigned threads : {4u, 8u}) {
        for (std::uint32_t height : {10u, 3u, 1u}) {
            SCOPED_TRACE(std::to_string(threads) + " workers, " + std::to_string(height) + " rows");
            Bayer image = MakeBayer(5, height);
            image.Fill(21);
            // Axis 1 with only the constant 2 doubles every sample, so 21 becomes 42 wherever a
            // row was reached and a skipped row would keep 21.
            ASSERT_EQ(BayerTransformPolynomial(Pool(threads), &image.rep, 0, 0, 2, 1), 0);
            EXPECT_EQ(image.Samples(), std::vector<std::uint16_t>(5 * height, 42));
        }
    }
}

// ---------------------------------------------------------------------------
// Gain and offset per photosite, worked by hand; the three images have
// different strides.

TEST(BayerGainAndOffset, PerPhotositeWorkedByHand)
{
    // One entry per photosite in row-major order. The expected value is sample * gain + offset,
    // cut toward zero and clamped to 0..65535, with NaN giving 0.
    struct Photosite {
        std::uint16_t sample;
        float gain, offset;
        std::uint16_t expected;
    } sites[] = {
        {3, 0.5f, 0.4f, 1},          // 1.9 cut toward zero
        {100, 2, -300, 0},           // -100
        {60000, 1.5f, 0, 65535},     // 90000
        {7, kNaN, 0, 0},             // NaN
        {1000, 1, 0.999f, 1000},     // 1000.999
        {0, 3, 65535.5f, 65535},     // exactly at the top after truncation would be 65535 too
        {1, 1, -0.5f, 0},            // 0.5 -> 0
        {10, 0.7f, 0, 6},            // 6.99999988
        {65535, 1, 0, 65535},        // unchanged
        {4, -kInf, 0, 0},            // -inf
        {4, 0, kInf, 65535},         // +inf offset
        {1234, 0, 0, 0},             // zero gain
    };
    constexpr std::uint32_t kWidth = 4, kHeight = 3;
    // Three layouts: Bayer stride 12 (two samples of padding per 8-byte row), gain packed, and
    // offset stride 24 (two floats of padding per 16-byte row).
    Bayer bayer = MakeBayer(kWidth, kHeight, 12);
    Floats gain = MakeFloats(kWidth, kHeight);
    Floats offset = MakeFloats(kWidth, kHeight, 24);
    for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
        // i % kWidth is the column and i / kWidth the row, so sites[5] lands at x = 1, y = 1.
        bayer.At(i % kWidth, i / kWidth) = sites[i].sample;
        gain.At(i % kWidth, i / kWidth) = sites[i].gain;
        offset.At(i % kWidth, i / kWidth) = sites[i].offset;
    }
    ASSERT_EQ(BayerGainAndOffset(Pool(2), &bayer.rep, &gain.rep, &offset.rep), 0);
    for (std::uint32_t i = 0; i < kWidth * kHeight; ++i)
        EXPECT_EQ(bayer.At(i % kWidth, i / kWidth), sites[i].expected) << "photosite " << i;
    EXPECT_TRUE(bayer.PaddingIntact());
    // Gain and offset are only read, so their first photosite keeps its values.
    EXPECT_EQ(gain.At(0, 0), 0.5f);
    EXPECT_EQ(offset.At(0, 0), 0.4f);
}

TEST(BayerGainAndOffset, RefusalsInOrderLeaveTheImageUnchanged)
{
    // Formats are bare numbers; the case names and texts fix the order of checks: the Bayer image
    // first, then the gain's format, then the offset's format, and only then the sizes of gain and
    // offset against the Bayer image.
    struct Case {
        const char* name;
        std::uint32_t bayerFormat, gainFormat, offsetFormat;
        std::uint32_t gainWidth, gainHeight, offsetWidth, offsetHeight;
        const char* text;
    } cases[] = {
        {"Bayer not Bayer", 11, 11, 11, 4, 3, 4, 3, Text::kBayerGainOffsetNotBayer},
        {"Bayer checked first", 6, 10, 10, 1, 1, 1, 1, Text::kBayerGainOffsetNotBayer},
        {"16-bit gain before the sizes", 10, 10, 11, 2, 2, 4, 3, Text::kBayerGainOffsetGainNotFloat},
        {"gain before the offset", 10, 6, 10, 4, 3, 4, 3, Text::kBayerGainOffsetGainNotFloat},
        {"16-bit offset", 10, 11, 10, 4, 3, 4, 3, Text::kBayerGainOffsetOffsetNotFloat},
        {"gain narrower", 10, 11, 11, 3, 3, 4, 3, Text::kBayerGainOffsetDimensions},
        {"gain taller", 10, 11, 11, 4, 4, 4, 3, Text::kBayerGainOffsetDimensions},
        {"offset wider", 10, 11, 11, 4, 3, 5, 3, Text::kBayerGainOffsetDimensions},
        {"offset shorter", 10, 11, 11, 4, 3, 4, 2, Text::kBayerGainOffsetDimensions},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bayer bayer = MakeBayer(4, 3);
        bayer.rep.format = c.bayerFormat;
        bayer.Fill(100);
        // Only gain and offset sizes vary by case; the Bayer image is always 4 x 3.
        Floats gain = MakeFloats(c.gainWidth, c.gainHeight);
        gain.rep.format = c.gainFormat;
        gain.Fill(2);
        Floats offset = MakeFloats(c.offsetWidth, c.offsetHeight);
        offset.rep.format = c.offsetFormat;
        offset.Fill(1);
        ExpectRefused(BayerGainAndOffset(Pool(2), &bayer.rep, &gain.rep, &offset.rep), c.text);
        // After a refusal all twelve Bayer samples must still be 100.
        EXPECT_EQ(bayer.Samples(), std::vector<std::uint16_t>(12, 100));
    }
}

// ---------------------------------------------------------------------------
// Overwrite.

// Reference samples: a pattern that differs per row and column.
void FillPattern(Bayer& image, std::uint16_t seed)
{
    // seed + 1000 y + 7 x is distinct per photosite and below 65536 for these sizes, so a sample
    // copied from the wrong place shows up.
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            image.At(x, y) = std::uint16_t(seed + 1000 * y + 7 * x);
}

TEST(BayerOverwriteData, CopiesSamplesWithAnyStrides)
{
    struct Case {
        const char* name;
        std::uint32_t bayerStride, referenceStride;
        bool paddingKept; // the one-piece copy carries the reference's padding
    } cases[] = {
        {"equal strides, one piece", 14, 14, false},
        {"different strides", 16, 12, true},
        {"reference packed", 12, 0, true},
        {"Bayer packed", 0, 20, true},
        {"both packed", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Strides 14, 16, 12 and 20 all exceed the 10 bytes of a packed row; 0 means packed.
        Bayer bayer = MakeBayer(5, 4, c.bayerStride);
        bayer.Fill(1);
        Bayer reference = MakeBayer(5, 4, c.referenceStride);
        FillPattern(reference, 300);
        ASSERT_EQ(BayerOverwriteData(&bayer.rep, &reference.rep), 0);
        EXPECT_EQ(bayer.Samples(), reference.Samples());
        if (c.paddingKept) {
            EXPECT_TRUE(bayer.PaddingIntact());
        }
        // The reference is only read: its last sample still holds 300 + 1000 * 3 + 7 * 4 = 3328.
        EXPECT_EQ(reference.At(4, 3), 300 + 3000 + 28);
    }
}

// With equal strides the rows go as one block, but only as far as the last
// row's last sample: a reference whose block (and byte size) runs further
// than the Bayer image's must not spill past the end of the Bayer block.
TEST(BayerOverwriteData, OnePieceCopyStaysInsideTheBayerBlock)
{
    Bayer bayer = MakeBayer(5, 4, 14); // 3 * 14 + 10 = 52 bytes
    bayer.Fill(1);
    Bayer reference = MakeBayer(5, 5, 14); // 66 bytes, described as 4 rows
    FillPattern(reference, 77);
    // The record now claims 4 rows but keeps its 66-byte byteSize, 14 bytes more than the Bayer
    // block holds.
    reference.rep.height = 4;
    // This guards the premise that the reference describes more bytes than the Bayer block.
    ASSERT_GT(reference.rep.byteSize, bayer.rep.byteSize);
    ASSERT_EQ(BayerOverwriteData(&bayer.rep, &reference.rep), 0);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(bayer.At(x, y), 77 + 1000 * y + 7 * x);
}

TEST(BayerOverwriteData, RefusalsInOrderLeaveTheImageUnchanged)
{
    // Size mismatches in the overwrite report the same text constant as the gain-and-offset size
    // check.
    struct Case {
        const char* name;
        std::uint32_t bayerFormat, referenceFormat, referenceWidth, referenceHeight;
        const char* text;
    } cases[] = {
        {"Bayer not Bayer", 6, 10, 5, 4, Text::kBayerOverwriteNotBayer},
        {"Bayer checked first", 11, 11, 2, 2, Text::kBayerOverwriteNotBayer},
        {"reference grey 16", 10, 6, 5, 4, Text::kBayerOverwriteReferenceNot16},
        {"reference float", 10, 11, 5, 4, Text::kBayerOverwriteReferenceNot16},
        {"narrower", 10, 10, 4, 4, Text::kBayerGainOffsetDimensions},
        {"taller", 10, 10, 5, 5, Text::kBayerGainOffsetDimensions},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bayer bayer = MakeBayer(5, 4);
        bayer.rep.format = c.bayerFormat;
        bayer.Fill(9);
        // Only the reference's size varies; the Bayer image is always 5 x 4.
        Bayer reference = MakeBayer(c.referenceWidth, c.referenceHeight);
        reference.rep.format = c.referenceFormat;
        FillPattern(reference, 1);
        ExpectRefused(BayerOverwriteData(&bayer.rep, &reference.rep), c.text);
        EXPECT_EQ(bayer.Samples(), std::vector<std::uint16_t>(20, 9));
    }
}

// ---------------------------------------------------------------------------
// Records that would lead the loops outside their pixel block are refused
// with code 31 before any pixel is touched.

enum class Damage { NoData, OddStride, ShortStride, ShortBlock, MisalignedData };

struct DamageCase {
    const char* name;
    Damage damage;
    const char* what;
};

// Each entry holds the expected tail of the description; three damages share the stride-or-address
// text.
const DamageCase kDamage[] = {
    {"no data", Damage::NoData, "has no pixel data"},
    {"odd stride", Damage::OddStride, "stride or data address does not fit its samples"},
    {"stride shorter than a row", Damage::ShortStride, "stride or data address does not fit its samples"},
    {"byte size one short", Damage::ShortBlock, "byte size is smaller than its rows"},
    {"misaligned data", Damage::MisalignedData, "stride or data address does not fit its samples"},
};

// Damages a record of an image 5 wide with the given sample size.
template <class T>
void Apply(Damage damage, Image<T>& image)
{
    // Only the record changes; the block and the geometry kept in Image stay as built.
    switch (damage) {
    case Damage::NoData:
        image.rep.data = nullptr;
        break;
    case Damage::OddStride:
        // One byte more than a row of five samples puts row starts off the sample alignment.
        // byteSize grows to stride * height so the record is not also short.
        image.rep.stride = 5 * sizeof(T) + 1;
        image.rep.byteSize = std::uint64_t(image.rep.stride) * image.rep.height;
        break;
    case Damage::ShortStride:
        // One sample less than a row, so consecutive rows would overlap.
        image.rep.stride = 4 * sizeof(T);
        break;
    case Damage::ShortBlock:
        // The stride stays valid, but the block is one byte smaller than its rows need.
        image.rep.byteSize -= 1;
        break;
    case Damage::MisalignedData:
        // Moves the start one byte off the sample alignment, and byteSize drops by one sample so
        // the described bytes stay inside the allocation. The record is then also shorter than its
        // rows, and the expected text shows the address test is reported first.
        image.rep.data += 1;
        image.rep.byteSize -= sizeof(T);
        break;
    }
}

// Each damage is tried on every record of every modifier: both polynomial forms, the
// gain-and-offset call with the damage on its input, gain or offset record, and the overwrite with
// it on the input or the reference.
TEST(BayerModifierLayout, DamagedRecordsAreRefusedUntouched)
{
    for (const auto& d : kDamage) {
        SCOPED_TRACE(d.name);
        {
            Bayer bayer = MakeBayer(5, 3);
            bayer.Fill(50);
            Apply(d.damage, bayer);
            // The description names the function, the record's role and the damage.
            ExpectRefused(BayerTransformPolynomial(Pool(2), &bayer.rep, 0, 0, 2, 0),
                          std::string("BayerTransform:: input bitmap ") + d.what);
            ExpectRefused(BayerTransformPolynomial(Pool(2), &bayer.rep, 0, 0, 2, 0, 0, 1),
                          std::string("BayerTransform:: input bitmap ") + d.what);
            EXPECT_EQ(bayer.Samples(), std::vector<std::uint16_t>(15, 50));
        }
        // Role 0 damages the Bayer image, 1 the gain and 2 the offset; the text names the damaged
        // record.
        for (int role = 0; role < 3; ++role) {
            Bayer bayer = MakeBayer(5, 3);
            bayer.Fill(50);
            Floats gain = MakeFloats(5, 3);
            gain.Fill(2);
            Floats offset = MakeFloats(5, 3);
            offset.Fill(0);
            const char* name = role == 0 ? "input" : role == 1 ? "gain" : "offset";
            if (role == 0)
                Apply(d.damage, bayer);
            else
                Apply(d.damage, role == 1 ? gain : offset);
            ExpectRefused(BayerGainAndOffset(Pool(2), &bayer.rep, &gain.rep, &offset.rep),
                          std::string("BayerGainAndOffset:: ") + name + " bitmap " + d.what);
            EXPECT_EQ(bayer.Samples(), std::vector<std::uint16_t>(15, 50));
        }
        for (int role = 0; role < 2; ++role) {
            Bayer bayer = MakeBayer(5, 3);
            bayer.Fill(50);
            Bayer reference = MakeBayer(5, 3);
            FillPattern(reference, 1);
            Apply(d.damage, role == 0 ? bayer : reference);
            ExpectRefused(BayerOverwriteData(&bayer.rep, &reference.rep),
                          std::string("BayerOverwriteData:: ") + (role == 0 ? "input" : "reference") +
                              " bitmap " + d.what);
            EXPECT_EQ(bayer.Samples(), std::vector<std::uint16_t>(15, 50));
        }
    }
}

// A record whose byte size is exactly its rows (no padding after the last
// row) is accepted, and images without samples are left alone.
TEST(BayerModifierLayout, ExactBlocksAndEmptyImagesAreAccepted)
{
    // Stride 14 against 10 bytes of samples makes the block 2 * 14 + 10 = 38 bytes, with no
    // padding after the last row.
    Bayer bayer = MakeBayer(5, 3, 14);
    bayer.Fill(50);
    ASSERT_EQ(bayer.rep.byteSize, 2u * 14 + 10);
    // Axis 1 with constant 2 doubles 50 to 100.
    EXPECT_EQ(BayerTransformPolynomial(Pool(3), &bayer.rep, 0, 0, 2, 1), 0);
    EXPECT_EQ(bayer.Samples(), std::vector<std::uint16_t>(15, 100));

    // A zero width or height gives a 0-byte record, and the Bayer record also loses its data
    // pointer. Every modifier must still return 0 rather than the no-data refusal.
    for (auto [width, height] : {std::pair{0u, 4u}, std::pair{4u, 0u}}) {
        Bayer empty = MakeBayer(width, height);
        empty.rep.data = nullptr;
        Floats gain = MakeFloats(width, height);
        Floats offset = MakeFloats(width, height);
        Bayer reference = MakeBayer(width, height);
        EXPECT_EQ(BayerTransformPolynomial(Pool(2), &empty.rep, 0, 0, 2, 0), 0);
        EXPECT_EQ(BayerTransformPolynomial(Pool(2), &empty.rep, 1, 1, 1, 1, 1, 1), 0);
        EXPECT_EQ(BayerGainAndOffset(Pool(2), &empty.rep, &gain.rep, &offset.rep), 0);
        EXPECT_EQ(BayerOverwriteData(&empty.rep, &reference.rep), 0);
    }
}

// ---------------------------------------------------------------------------
// Worker counts 1, 2, 3 and 8 give identical results on an image whose
// height none of them divides evenly except 1, with padded rows.

TEST(BayerModifierWorkers, ResultsIndependentOfWorkerCount)
{
    // 29 rows leave a short last band for 2, 3 and 8 workers (bands of 15, 10 and 4 rows); stride
    // 80 pads each 74-byte row with 6 bytes.
    constexpr std::uint32_t kWidth = 37, kHeight = 29, kStride = 80;
    // A fixed scrambled 16-bit pattern of x and y, identical for every worker count.
    auto source = [](std::uint32_t x, std::uint32_t y) { return std::uint16_t((x * 2654435761u + y * 40503u) >> 16); };

    std::vector<std::uint16_t> first;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " workers");
        Bayer bayer = MakeBayer(kWidth, kHeight, kStride);
        Floats gain = MakeFloats(kWidth, kHeight);
        // Offset rows of 148 bytes are padded to 160.
        Floats offset = MakeFloats(kWidth, kHeight, 4 * kWidth + 12);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                bayer.At(x, y) = source(x, y);
                gain.At(x, y) = 0.25f + float((x + y) % 7) * 0.3f;
                offset.At(x, y) = float(int(x) - int(y)) * 10.5f;
            }
        // A column pass, a row pass, a two-axis pass, then gain and offset, all applied in place
        // to the same image.
        ASSERT_EQ(BayerTransformPolynomial(Pool(threads), &bayer.rep, 1e-4f, -2e-3f, 1.1f, 0), 0);
        ASSERT_EQ(BayerTransformPolynomial(Pool(threads), &bayer.rep, -3e-4f, 1e-2f, 0.9f, 1), 0);
        ASSERT_EQ(BayerTransformPolynomial(Pool(threads), &bayer.rep, 2e-4f, 0, 1, -1e-4f, 3e-3f, 1.05f), 0);
        ASSERT_EQ(BayerGainAndOffset(Pool(threads), &bayer.rep, &gain.rep, &offset.rep), 0);
        EXPECT_TRUE(bayer.PaddingIntact());
        // The one-worker result becomes the reference for the other counts.
        if (first.empty()) {
            first = bayer.Samples();
        } else {
            EXPECT_EQ(bayer.Samples(), first);
        }
    }
}

// ---------------------------------------------------------------------------
// A null record is refused before anything else is looked at, in every form.

TEST(BayerModifierArguments, NullRecordsAreRefusedFirst)
{
    Bayer bayer = MakeBayer(2, 2);
    Floats gain = MakeFloats(2, 2);
    Floats offset = MakeFloats(2, 2);
    Bayer reference = MakeBayer(2, 2);
    bayer.Fill(10);
    // A copy of the record with a non-Bayer format, for the cases where another argument is the
    // null one.
    BitmapImageRep notBayer = bayer.rep;
    notBayer.format = BitmapImageRepFormat_Gray16;  // a later refusal must not be reached
    const struct {
        const char* name;
        std::function<ErrorCode()> call;
    } cases[] = {
        {"one axis", [&] { return BayerTransformPolynomial(Pool(2), nullptr, 0, 0, 1, 7); }},
        {"two axes", [&] { return BayerTransformPolynomial(Pool(2), nullptr, 0, 0, 1, 0, 0, 1); }},
        {"gain, no Bayer", [&] { return BayerGainAndOffset(Pool(2), nullptr, &gain.rep, &offset.rep); }},
        {"gain, no gain", [&] { return BayerGainAndOffset(Pool(2), &notBayer, nullptr, &offset.rep); }},
        {"gain, no offset", [&] { return BayerGainAndOffset(Pool(2), &notBayer, &gain.rep, nullptr); }},
        {"overwrite, no Bayer", [&] { return BayerOverwriteData(nullptr, &reference.rep); }},
        {"overwrite, no reference", [&] { return BayerOverwriteData(&notBayer, nullptr); }},
        {"exported one axis", [&] { return BayerTransformPolynomial(nullptr, 0, 0, 1, 7); }},
        {"exported two axes", [&] { return BayerTransformPolynomial(nullptr, 0, 0, 1, 0, 0, 1); }},
        {"exported gain", [&] { return BayerGainAndOffset(&bayer.rep, &gain.rep, nullptr); }},
    };
    // Each call has exactly one null record; the others are valid or would hit a later refusal
    // (notBayer, axis 7). InvalidArgument with kArgNull therefore shows that the null test comes
    // first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), ErrorCode::InvalidArgument);
        EXPECT_EQ(LatestErrorCode(), ErrorCode::InvalidArgument);
        EXPECT_STREQ(LatestErrorDescription(), Text::kArgNull);
        EXPECT_STREQ(SdkError::Latest().GetFile(), ErrorUnit::kCNvBayerModifier);
    }
    // No call may have written the Bayer samples.
    EXPECT_EQ(bayer.Samples(), std::vector<std::uint16_t>(4, 10));
}

// ---------------------------------------------------------------------------
// The exported forms run on the SDK object's pool and give the bits of the
// forms that take a pool.

TEST(BayerModifierExported, SameBitsAsThePoolForms)
{
    constexpr std::uint32_t kWidth = 13, kHeight = 11, kStride = 30;
    // Both images get the same deterministic inputs; gain and offset are shared because the
    // modifiers only read them.
    auto fill = [](Bayer& bayer, Floats& gain, Floats& offset) {
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                bayer.At(x, y) = std::uint16_t(x * 997 + y * 131);
                gain.At(x, y) = 0.5f + float(x % 3) * 0.25f;
                offset.At(x, y) = float(y) * 3.5f - 2.0f;
            }
    };
    // Stride 30 against 26 bytes of samples leaves four bytes of padding per row.
    Bayer expected = MakeBayer(kWidth, kHeight, kStride), actual = MakeBayer(kWidth, kHeight, kStride);
    Floats gain = MakeFloats(kWidth, kHeight), offset = MakeFloats(kWidth, kHeight);
    fill(expected, gain, offset);
    fill(actual, gain, offset);
    ASSERT_EQ(BayerTransformPolynomial(Pool(3), &expected.rep, 1e-3f, -2e-2f, 1.2f, 0), 0);
    ASSERT_EQ(BayerTransformPolynomial(Pool(3), &expected.rep, 0, 1e-2f, 0.9f, 1e-4f, 0, 1.1f), 0);
    ASSERT_EQ(BayerGainAndOffset(Pool(3), &expected.rep, &gain.rep, &offset.rep), 0);
    // The same three steps, through the forms without a pool argument.
    ASSERT_EQ(BayerTransformPolynomial(&actual.rep, 1e-3f, -2e-2f, 1.2f, 0), 0);
    ASSERT_EQ(BayerTransformPolynomial(&actual.rep, 0, 1e-2f, 0.9f, 1e-4f, 0, 1.1f), 0);
    ASSERT_EQ(BayerGainAndOffset(&actual.rep, &gain.rep, &offset.rep), 0);
    EXPECT_EQ(actual.Samples(), expected.Samples());
    EXPECT_TRUE(actual.PaddingIntact());

    // Refusals keep their codes through the exported forms.
    actual.rep.format = BitmapImageRepFormat_Gray16;
    // Gray16 must still get the not-Bayer text through the exported one-axis form.
    ExpectRefused(BayerTransformPolynomial(&actual.rep, 0, 0, 1, 0), Text::kBayerTransformNotBayer);
}

} // namespace
