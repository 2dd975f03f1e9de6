/*
 * Checks ICEHistogram end to end: a histogram is built with a bin count, and its type, channel
 * count and count table come from the first successful Initialize. Samples then go in through the
 * Count methods, each of which maps a sample to a bin of one channel. The tests pin down the bin
 * rules for 16-bit, RGB, Bayer and normalised float input. They also cover merging with Add, the
 * per-channel cumulative sums that stay stored until a recompute is asked for, and ShallowCopy,
 * which keeps the shape but not the counts.
 */
#include "engine/foundation/Histogram.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

using namespace Nv::IC;

TEST(HistogramTest, ConstructedEmpty) {
    ICEHistogram h(512);
    EXPECT_EQ(h.GetBins(), 512u);
    // The scale maps the 16-bit range onto the bins as bins / 65535, and it is compared exactly,
    // so it must be that same float quotient.
    EXPECT_EQ(h.GetScale(), 512.0f / 65535.0f);
    EXPECT_EQ(h.GetType(), ICEHistogramTypeNone);
    EXPECT_EQ(h.GetChannels(), 0u);
    EXPECT_TRUE(h.GetCounts().empty());
    // Before Initialize the table is empty, so a count must leave it empty rather than write out
    // of range.
    h.CountChannelU16(100, 0);  // not initialised: nothing to count into
    EXPECT_TRUE(h.GetCounts().empty());
}

TEST(HistogramTest, InitializeKeepsTheFirstType) {
    ICEHistogram h(8);
    // RGBL has four channels; with 8 bins the table holds 4 x 8 = 32 counts.
    ASSERT_TRUE(h.Initialize(ICEHistogramTypeRGBL));
    EXPECT_EQ(h.GetChannels(), 4u);
    EXPECT_EQ(h.GetCounts().size(), 32u);
    h.CountChannelU16(0, 2);
    // A later Initialize with another type still returns true, but it keeps RGBL and only zeroes
    // the table, which drops the count made just above.
    EXPECT_TRUE(h.Initialize(ICEHistogramTypeBayer));  // only a reset
    EXPECT_EQ(h.GetType(), ICEHistogramTypeRGBL);
    EXPECT_EQ(std::accumulate(h.GetCounts().begin(), h.GetCounts().end(), 0u), 0u);

    ICEHistogram other(8);
    // A type built from the raw value 1 is refused, and the table stays empty.
    EXPECT_FALSE(other.Initialize(ICEHistogramType(1)));
    EXPECT_TRUE(other.GetCounts().empty());
}

TEST(HistogramTest, SixteenBitBins) {
    struct Case {
        uint32_t bins;
        uint16_t value;
        uint32_t bin;
    } cases[] = {
        {512, 0, 0},       {512, 127, 0},     {512, 128, 1},     {512, 32768, 256},
        {512, 65534, 511}, {512, 65535, 511},  // scaled 512 is limited to the last bin
        {65535, 1712, 1712}, {1, 65535, 0},
    };
    // Each case follows bin = trunc(value x bins / 65535), limited to bins - 1: 128 x 512 / 65535
    // is just above 1, 127 gives 0.99, and 65535 with one bin gives 1, which is limited to 0.
    for (const Case& c : cases) {
        ICEHistogram h(c.bins);
        // Bayer is used only so that channel 1 exists.
        h.Initialize(ICEHistogramTypeBayer);
        h.CountChannelU16(c.value, 1);
        EXPECT_EQ(h.GetCount(1, c.bin), 1u) << c.bins << " " << c.value;
    }
}

TEST(HistogramTest, RgbPixelsCountTheirLuma) {
    // With 65535 bins the scale is 1: a bin is the value itself.
    ICEHistogram rgb(65535);
    rgb.Initialize(ICEHistogramTypeRGBL);
    const uint16_t pixel[3] = {1000, 2000, 3000};
    rgb.CountRGB16(pixel);
    EXPECT_EQ(rgb.GetCount(0, 1000), 1u);
    EXPECT_EQ(rgb.GetCount(1, 2000), 1u);
    EXPECT_EQ(rgb.GetCount(2, 3000), 1u);
    // 0.288047 * 1000 + 0.711861 * 2000 + 0.000092 * 3000 = 1712.045
    EXPECT_EQ(rgb.GetCount(3, 1712), 1u);

    ICEHistogram bayer(65535);
    bayer.Initialize(ICEHistogramTypeBayer);
    // A Bayer histogram takes no luma from an RGB pixel, so everything from the fourth channel's
    // start at 3 x 65535 must stay zero.
    bayer.CountRGB16(pixel);
    EXPECT_EQ(std::accumulate(bayer.GetCounts().begin() + 3 * 65535, bayer.GetCounts().end(), 0u), 0u);
}

TEST(HistogramTest, BayerQuadsFillTheFourPositions) {
    ICEHistogram h(65535);
    h.Initialize(ICEHistogramTypeBayer);
    const uint16_t row[2] = {10, 20}, next[2] = {30, 40};
    // The first row fills positions 0 and 1, and the next row fills positions 2 and 3.
    h.CountBayer(row, next);
    EXPECT_EQ(h.GetCount(0, 10), 1u);
    EXPECT_EQ(h.GetCount(1, 20), 1u);
    EXPECT_EQ(h.GetCount(2, 30), 1u);
    EXPECT_EQ(h.GetCount(3, 40), 1u);
}

TEST(HistogramTest, NormalisedFloatBinsStayInTheTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        uint32_t bin;  // of 1024: trunc(v * 1023), limited
    } cases[] = {{0.0f, 0}, {0.5f, 511}, {0.999f, 1021}, {1.0f, 1023}, {1.5f, 1023}, {inf, 1023},
                 {-0.2f, 0}, {-inf, 0},  {nan, 0}};
    // Float samples in 0..1 use trunc(v x (bins - 1)); NaN and negatives land in bin 0, and values
    // of 1 or more land in the last bin.
    for (const Case& c : cases) {
        ICEHistogram h(1024);
        h.Initialize(ICEHistogramTypeRGBL);
        const float pixel[3] = {c.value, 0.25f, 0.75f};
        h.CountRGBNormedFloat(pixel);
        EXPECT_EQ(h.GetCount(0, c.bin), 1u) << c.value;
        EXPECT_EQ(h.GetCount(1, 255), 1u);  // 0.25 * 1023 = 255.75
        EXPECT_EQ(h.GetCount(2, 767), 1u);  // 0.75 * 1023 = 767.25
    }
    ICEHistogram h(1024);
    h.Initialize(ICEHistogramTypeRGBL);
    const float pixel[3] = {0.5f, 0.25f, 0.0f};
    h.CountRGBNormedFloat(pixel);
    // luma 0.1440235 + 0.17796525 = 0.32198875; x 1023 = 329.39
    EXPECT_EQ(h.GetCount(3, 329), 1u);
}

TEST(HistogramTest, AddAndCumulativeCounts) {
    ICEHistogram a(4), b(4);
    a.Initialize(ICEHistogramTypeBayer);
    b.Initialize(ICEHistogramTypeBayer);
    for (uint16_t v : {0, 20000, 20000, 65535}) a.CountChannelU16(v, 0);
    auto shared = std::make_shared<ICEHistogram>(4);
    shared->Initialize(ICEHistogramTypeBayer);
    shared->CountChannelU16(40000, 0);
    // Add sums the shared histogram's counts into a, bin by bin.
    a.Add(shared);
    // bins of 0, 20000, 20000, 65535, 40000 with 4 bins: 0, 1, 1, 3, 2
    const uint32_t* cumulative = a.GetCummulativeData(false);
    // The cumulative counts run within channel 0: bin 0 holds 1, bin 1 adds 2 to give 3, and bins
    // 2 and 3 add 1 each.
    EXPECT_EQ(cumulative[0], 1u);
    EXPECT_EQ(cumulative[1], 3u);
    EXPECT_EQ(cumulative[2], 4u);
    EXPECT_EQ(cumulative[3], 5u);
    EXPECT_EQ(cumulative[4], 0u);  // channel 1 starts again at 0

    a.CountChannelU16(0, 0);
    // With false the stored sums come back as they are, so the new count shows only after true
    // recomputes them.
    EXPECT_EQ(a.GetCummulativeData(false)[3], 5u);  // kept until recomputed
    EXPECT_EQ(a.GetCummulativeData(true)[3], 6u);
    a.Reset();
    // Reset clears the stored sums along with the counts.
    EXPECT_EQ(a.GetCummulativeData(false)[3], 0u);
}

TEST(HistogramTest, ShallowCopyHasTheShapeButNoCounts) {
    ICEHistogram h(256);
    h.Initialize(ICEHistogramTypeRGBL);
    h.CountChannelU16(5, 0);
    auto copy = h.ShallowCopy();
    EXPECT_EQ(copy->GetBins(), 256u);
    EXPECT_EQ(copy->GetType(), ICEHistogramTypeRGBL);
    EXPECT_EQ(copy->GetCounts().size(), 1024u);
    EXPECT_EQ(std::accumulate(copy->GetCounts().begin(), copy->GetCounts().end(), 0u), 0u);
    // An uninitialised histogram copies to one with no table.
    EXPECT_TRUE(ICEHistogram(16).ShallowCopy()->GetCounts().empty());
}
