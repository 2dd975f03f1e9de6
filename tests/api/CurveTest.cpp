// Recipe curves: storage with clamped points, reading back, and sampling
// (values worked by hand on straight lines, where the spline through two
// points is the line itself).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "Ostrel/ConvertConfig.h"
#include "Ostrel/Curve.h"
#include "Ostrel/SdkException.h"
#include "api/ConvertConfigRecord.h"

namespace {

using namespace Nv::Ostrel;
using Record = Nv::OstrelC::ConvertConfig;

// Rec reaches the core record behind the public recipe through ConvertConfigAccess. Tests use it
// to read the stored flat counts and arrays, or to plant an odd count that no setter would
// produce.
Record& Rec(ConvertConfig& c) { return ConvertConfigAccess::Record(c); }

// Runs f and returns the SdkException's code and text ({-1, ""} when none).
template <typename F> std::pair<int, std::string> Refusal(F f) {
    // Only SdkException is turned into a pair. Any other exception leaves Refusal and fails the
    // test, so a wrong exception type is never mistaken for the expected refusal.
    try {
        f();
    } catch (const SdkException& e) {
        return {static_cast<int>(e.GetErrorCode()), e.what()};
    }
    return {-1, ""};
}

// Expected refusals are compared as {numeric code, exact text}. Both sampling refusals share code
// 21 and differ only in their text, so a test has to compare the text to tell them apart.
const std::pair<int, std::string> kLutFailure{21, "Failed to generate LUT"};
const std::pair<int, std::string> kOutOfRange{21, "Input is out of range"};
const std::pair<int, std::string> kNoMemory{13, "Failed to allocate memory"};

// Curve arrays of this many bytes cannot be had while it is set.
size_t gRefusedCurveBytes = 0;
// Only a request of exactly gRefusedCurveBytes gets nullptr; every other size goes to malloc. A
// test can therefore fail one array size, such as 6 doubles (48 bytes) for a three-point curve,
// while two-point arrays of 32 bytes still allocate.
void* RefusingAllocation(size_t bytes) { return bytes == gRefusedCurveBytes ? nullptr : std::malloc(bytes); }

// Scope guard: the constructor installs the refusing hook, and the destructor passes nullptr to
// the same setter. The hook is removed even when the scope is left early.
struct RefuseCurveArrays {
    explicit RefuseCurveArrays(size_t bytes) {
        gRefusedCurveBytes = bytes;
        Nv::OstrelC::SetCurveArrayAllocation(RefusingAllocation);
    }
    ~RefuseCurveArrays() { Nv::OstrelC::SetCurveArrayAllocation(nullptr); }
};

// Curve(n) gives n zeros in both x and y, and zero gives empty vectors. A negative size is refused
// with the LUT failure, not a standard length error.
TEST(Curve, SizedCurveIsZeroed) {
    const Curve c(3);
    EXPECT_EQ(c.x, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(c.y, (std::vector<double>{0, 0, 0}));
    EXPECT_TRUE(Curve(0).x.empty());
    EXPECT_EQ(Refusal([] { Curve(-1); }), kLutFailure);
}

// Each of the five curves stores its points clamped into [0, 1], in order.
TEST(Curve, SettersClampPointsIntoTheCurveRange) {
    using Setter = ConvertConfig (ConvertConfig::*)(const std::vector<Point2D>&);
    using Getter = std::vector<Point2D> (ConvertConfig::*)() const;
    // Each Slot ties a setter to its getter and to the record's count member, held as a pointer to
    // member. One loop body then checks all five curves the same way.
    struct Slot {
        Setter set;
        Getter get;
        uint64_t Record::*count;
    };
    const Slot slots[] = {
        {&ConvertConfig::SetRedCurve, &ConvertConfig::GetRedCurve, &Record::redCurveCount},
        {&ConvertConfig::SetGreenCurve, &ConvertConfig::GetGreenCurve, &Record::greenCurveCount},
        {&ConvertConfig::SetBlueCurve, &ConvertConfig::GetBlueCurve, &Record::blueCurveCount},
        {&ConvertConfig::SetLumaCurve, &ConvertConfig::GetLumaCurve, &Record::lumaCurveCount},
        {&ConvertConfig::SetRgbCurve, &ConvertConfig::GetRgbCurve, &Record::rgbCurveCount},
    };
    for (const Slot& s : slots) {
        ConvertConfig config;
        (config.*s.set)({{1.5, -0.2}, {0.5, 0.5}, {0.25, 0.75}});
        // The count is of doubles, not points: three points are stored as 6 values.
        EXPECT_EQ(Rec(config).*s.count, 6u);
        const std::vector<Point2D> points = (config.*s.get)();
        ASSERT_EQ(points.size(), 3u);
        // Unsorted input stays unsorted: no validation takes place.
        EXPECT_EQ(points[0].x, 1.0);
        EXPECT_EQ(points[0].y, 0.0);
        EXPECT_EQ(points[1].x, 0.5);
        EXPECT_EQ(points[1].y, 0.5);
        EXPECT_EQ(points[2].x, 0.25);
        EXPECT_EQ(points[2].y, 0.75);
        (config.*s.set)({});
        EXPECT_EQ(Rec(config).*s.count, 0u);
        EXPECT_TRUE((config.*s.get)().empty());
    }
}

TEST(Curve, RedCurveStoresFlatPairs) {
    ConvertConfig config;
    config.SetRedCurve({{1.5, -0.2}, {0.5, 0.5}});
    const Record& r = Rec(config);
    // The layout is flat pairs: redCurve[2k] is the x and redCurve[2k + 1] the y of point k, so
    // two points give count 4.
    ASSERT_EQ(r.redCurveCount, 4u);
    EXPECT_EQ(r.redCurve[0], 1.0);
    EXPECT_EQ(r.redCurve[1], 0.0);
    EXPECT_EQ(r.redCurve[2], 0.5);
    EXPECT_EQ(r.redCurve[3], 0.5);
}

// A file can bring an odd count: the lone trailing value is not a point.
TEST(Curve, OddStoredCountDropsTheTrailingValue) {
    ConvertConfig config;
    Record& r = Rec(config);
    // The array comes from the library's AllocateCurveArray, as a setter's would. With count 3 the
    // getter reads 3 / 2 = 1 point, (0.25, 0.5), and ignores 0.75.
    r.blueCurveCount = 3;
    r.blueCurve = Nv::OstrelC::AllocateCurveArray(3);
    ASSERT_NE(r.blueCurve, nullptr);
    r.blueCurve[0] = 0.25;
    r.blueCurve[1] = 0.5;
    r.blueCurve[2] = 0.75;
    const std::vector<Point2D> points = config.GetBlueCurve();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 0.25);
    EXPECT_EQ(points[0].y, 0.5);
    // The copy keeps the raw count 3 and the trailing 0.75. Copying duplicates the stored array as
    // it is, rather than rebuilding it from points.
    ConvertConfig copy(config);
    EXPECT_EQ(Rec(copy).blueCurveCount, 3u);
    EXPECT_EQ(Rec(copy).blueCurve[2], 0.75);
}

// Table entry i of n bits samples the curve at i * 2^(16 - n) / 65535.
TEST(Curve, DiscretizeCurveSamplesTheLine) {
    // With 8 bits the step is 2^(16 - 8) = 256. Entry 128 samples x = 32768 / 65535, and the last
    // entry, 255, samples 65280 / 65535, short of 1.
    const std::vector<float> identity = ConvertConfig::DiscretizeCurve({{0, 0}, {1, 1}}, 8);
    ASSERT_EQ(identity.size(), 256u);
    EXPECT_FLOAT_EQ(identity[0], 0.0f);
    EXPECT_NEAR(identity[128], 32768.0 / 65535.0, 1e-6);
    EXPECT_NEAR(identity[255], 65280.0 / 65535.0, 1e-6);

    // y = 0.2 + 0.4 x
    const std::vector<float> shallow = ConvertConfig::DiscretizeCurve({{0, 0.2}, {1, 0.6}}, 4);
    ASSERT_EQ(shallow.size(), 16u);
    EXPECT_NEAR(shallow[0], 0.2, 1e-6);
    EXPECT_NEAR(shallow[8], 0.2 + 0.4 * (32768.0 / 65535.0), 1e-6);

    // y = 2x - 0.5, limited to [0, 1]
    const std::vector<float> steep = ConvertConfig::DiscretizeCurve({{0, -0.5}, {1, 1.5}}, 3);
    ASSERT_EQ(steep.size(), 8u);
    EXPECT_EQ(steep[0], 0.0f);
    EXPECT_EQ(steep[1], 0.0f); // 2 * 8192 / 65535 - 0.5 < 0
    EXPECT_NEAR(steep[3], 2.0 * 24576.0 / 65535.0 - 0.5, 1e-6);
    EXPECT_EQ(steep[7], 1.0f);

    // 0 bits gives a single entry, and 12 bits gives 4096 entries. Together with the refusal of 13
    // below, 12 is the largest accepted width.
    EXPECT_EQ(ConvertConfig::DiscretizeCurve({{0, 0}, {1, 1}}, 0).size(), 1u);
    EXPECT_EQ(ConvertConfig::DiscretizeCurve({{0, 0}, {1, 1}}, 12).size(), 4096u);
}

TEST(Curve, DiscretizeCurveRefusesTooFewPointsOrTooManyBits) {
    // A single point, no points and 13 bits all give the same out-of-range refusal, code 21.
    EXPECT_EQ(Refusal([] { ConvertConfig::DiscretizeCurve({{0.5, 0.5}}, 8); }), kOutOfRange);
    EXPECT_EQ(Refusal([] { ConvertConfig::DiscretizeCurve({}, 8); }), kOutOfRange);
    EXPECT_EQ(Refusal([] { ConvertConfig::DiscretizeCurve({{0, 0}, {1, 1}}, 13); }), kOutOfRange);
}

// x[i] = i / (n - 1); y[i] is the 12-bit table's entry int(x[i] * 4095),
// which for the identity holds entry * 16 / 65535.
TEST(Curve, DiscretizeCurve2SamplesEvenlyFromTheTwelveBitTable) {
    // xy holds two points as flat x, y pairs in four doubles, and 5 samples are asked for.
    const double xy[] = {0, 0, 1, 1};
    const Curve c = ConvertConfig::DiscretizeCurve2(xy, 2, 5);
    ASSERT_EQ(c.x.size(), 5u);
    ASSERT_EQ(c.y.size(), 5u);
    const double xs[] = {0, 0.25, 0.5, 0.75, 1};
    // Worked entry for i = 1: x = 0.25, and int(0.25 * 4095) = int(1023.75) = 1023. The 12-bit
    // step is 16, so y = 1023 * 16 / 65535.
    const int entries[] = {0, 1023, 2047, 3071, 4095};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.x[i], xs[i]);
        EXPECT_NEAR(c.y[i], entries[i] * 16.0 / 65535.0, 1e-6);
    }
}

TEST(Curve, DiscretizeCurve2Failures) {
    const double xy[] = {0, 0, 1, 1};
    // Every bad argument here, including the null pointer, returns the LUT failure text rather
    // than the out-of-range one.
    const auto lutFailure = [](const double* pairs, int count, int n) {
        return Refusal([&] { ConvertConfig::DiscretizeCurve2(pairs, count, n); });
    };
    EXPECT_EQ(lutFailure(nullptr, 2, 8), kLutFailure);
    EXPECT_EQ(lutFailure(xy, 0, 8), kLutFailure);
    EXPECT_EQ(lutFailure(xy, -1, 8), kLutFailure);
    // n of 1 is refused. Two or more samples are needed for x[i] = i / (n - 1).
    EXPECT_EQ(lutFailure(xy, 2, 1), kLutFailure);
    EXPECT_EQ(lutFailure(xy, 2, 0), kLutFailure);
    EXPECT_EQ(lutFailure(xy, 2, -1), kLutFailure);
}

TEST(Curve, StoredCurveSamplingReportsThroughOk) {
    ConvertConfig config;
    bool ok = true;
    // With no red curve stored, sampling does not throw. It writes false to ok and returns an
    // empty Curve.
    Curve none = config.GetDiscretizedRedCurve(16, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(none.x.empty());
    EXPECT_TRUE(none.y.empty());

    config.SetRedCurve({{0, 0}, {1, 1}});
    ok = true;
    // n of 1 or a negative n fails the same way, even with a valid curve stored.
    EXPECT_TRUE(config.GetDiscretizedRedCurve(1, &ok).x.empty());
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_TRUE(config.GetDiscretizedRedCurve(-4, &ok).x.empty());
    EXPECT_FALSE(ok);

    config.SetLumaCurve({{0, 0.2}, {1, 0.6}});
    // ok is preset to false, so reading true proves that the call wrote it.
    ok = false;
    const Curve luma = config.GetDiscretizedLumaCurve(3, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(luma.y.size(), 3u);
    EXPECT_NEAR(luma.y[0], 0.2, 1e-6);
    // With n = 3, x[1] = 0.5 and the entry is int(0.5 * 4095) = 2047. The sampled x is 2047 * 16 /
    // 65535, and y = 0.2 + 0.4 * that.
    EXPECT_NEAR(luma.y[1], 0.2 + 0.4 * (2047.0 * 16.0 / 65535.0), 1e-6);
    // A null ok is simply not written.
    EXPECT_EQ(config.GetDiscretizedLumaCurve(3, nullptr).y.size(), 3u);
    // Curves that were never set give empty results, and a null ok still causes no throw.
    EXPECT_TRUE(config.GetDiscretizedGreenCurve(3, nullptr).y.empty());
    EXPECT_TRUE(config.GetDiscretizedBlueCurve(3, nullptr).y.empty());
    EXPECT_TRUE(config.GetDiscretizedRgbCurve(3, nullptr).y.empty());
}

// An odd stored count samples the complete pairs only.
TEST(Curve, StoredCurveSamplingUsesCompletePairs) {
    ConvertConfig config;
    Record& r = Rec(config);
    // Count 5 holds two complete pairs, (0, 0.2) and (1, 0.6); the fifth value, 123.0, is not
    // used. With n = 2, x[1] = 1 maps to entry 4095, and 4095 * 16 = 65520.
    r.rgbCurveCount = 5;
    r.rgbCurve = Nv::OstrelC::AllocateCurveArray(5);
    ASSERT_NE(r.rgbCurve, nullptr);
    const double values[] = {0, 0.2, 1, 0.6, 123.0};
    for (int i = 0; i < 5; ++i) r.rgbCurve[i] = values[i];
    bool ok = false;
    const Curve c = config.GetDiscretizedRgbCurve(2, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(c.y.size(), 2u);
    EXPECT_NEAR(c.y[0], 0.2, 1e-6);
    EXPECT_NEAR(c.y[1], 0.2 + 0.4 * (65520.0 / 65535.0), 1e-6);
}

// A curve whose array cannot be had: the setter throws and the recipe keeps
// the curve it had.
TEST(Curve, SetterWithoutMemoryKeepsTheCurve) {
    ConvertConfig config;
    config.SetGreenCurve({{0, 0.25}, {1, 0.75}});
    {
        // 6 doubles is the new three-point array, the only size refused here. The existing
        // 4-double array is untouched.
        const RefuseCurveArrays refuse(6 * sizeof(double));
        EXPECT_EQ(Refusal([&] { config.SetGreenCurve({{0, 0}, {0.5, 0.5}, {1, 1}}); }), kNoMemory);
    }
    const std::vector<Point2D> kept = config.GetGreenCurve();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].y, 0.25);
    EXPECT_EQ(kept[1].y, 0.75);
    // Count 4 with the old y values shows that the old array was kept when the new one could not
    // be had.
    EXPECT_EQ(Rec(config).greenCurveCount, 4u);
}

// A copy whose curves cannot be had fails as a whole: no half copy, and an
// assignment leaves its target as it was.
TEST(Curve, CopyWithoutMemoryFailsWhole) {
    ConvertConfig source;
    source.SetRedCurve({{0, 0}, {1, 1}});
    source.SetLumaCurve({{0, 0.1}, {0.5, 0.4}, {1, 0.9}});
    source.SetContrast(0.5f);
    ConvertConfig target;
    target.SetBlueCurve({{0.2, 0.3}, {0.8, 0.7}});
    {
        // The red curve's 4-double copy is not refused, so the refusal falls on the luma array
        // while the red curve is copyable.
        const RefuseCurveArrays refuse(6 * sizeof(double)); // the luma curve's copy
        EXPECT_EQ(Refusal([&] { ConvertConfig copy(source); }), kNoMemory);
        EXPECT_EQ(Refusal([&] { target = source; }), kNoMemory);
    }
    // Contrast still 0 and an empty red curve show that nothing from the source reached the
    // target. Its own blue curve survives.
    EXPECT_EQ(target.GetContrast(), 0.0f);
    EXPECT_TRUE(target.GetRedCurve().empty());
    ASSERT_EQ(target.GetBlueCurve().size(), 2u);
    EXPECT_EQ(target.GetBlueCurve()[1].x, 0.8);
    // With the hook gone, assignment replaces everything, including clearing the blue curve the
    // source lacks.
    target = source;
    EXPECT_EQ(target.GetLumaCurve().size(), 3u);
    EXPECT_TRUE(target.GetBlueCurve().empty());
}

} // namespace
