#include "engine/sensor/HistogramTool.h"

#include "runtime/ThreadPool.h"
#include "support/QuietStdout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace Nv::IC;

namespace {

ThreadPool& Pool(unsigned threads) {
    static std::unique_ptr<ThreadPool> pools[9];
    if (!pools[threads]) {
        ostrel_test::QuietStdout quiet;
        pools[threads] = std::make_unique<ThreadPool>("HistogramToolTest", threads);
    }
    return *pools[threads];
}

// 65535 bins: the scale is exactly 1, so bin = value (up to bin 65534).
std::shared_ptr<ICEHistogram> BayerHistogram() {
    auto h = std::make_shared<ICEHistogram>(65535);
    h->Initialize(ICEHistogramTypeBayer);
    return h;
}

// A Bayer buffer with `padding` pixels of padding on every side, all of them
// set to `padValue`.
CImageBuffer Buffer(int width, int height, int padding, uint16_t padValue) {
    CImageBuffer b;
    b.SetFormatEx(width, height, padding, ePixelFormat_Bayer16, 32);
    for (int y = 0; y < b.GetHeight(); ++y) {
        auto* row = reinterpret_cast<uint16_t*>(b.GetDataPtr() + int64_t(y) * b.GetStride());
        for (int x = 0; x < b.GetWidth(); ++x) row[x] = padValue;
    }
    return b;
}

void Set(CImageBuffer& b, int x, int y, uint16_t v) { *reinterpret_cast<uint16_t*>(b.GetInnerTopLeft(x, y)) = v; }

uint64_t Total(const ICEHistogram& h) {
    uint64_t sum = 0;
    for (uint32_t c : h.GetCounts()) sum += c;
    return sum;
}

}  // namespace

TEST(HistogramToolTest, RefusesOtherFormatsAndKeepsTheCounts) {
    CImageBuffer rgb;
    rgb.SetFormatEx(4, 4, 0, ePixelFormat_RGB16, 32);
    auto h = BayerHistogram();
    h->CountChannelU16(7, 2);
    EXPECT_FALSE(HistogramTool::ComputeHistogram(&rgb, h, Pool(2), 0));
    EXPECT_EQ(h->GetCount(2, 7), 1u);
    EXPECT_EQ(Total(*h), 1u);
}

TEST(HistogramToolTest, QuadPatternWithBlackSubtraction) {
    // One 2 x 2 quad repeated over 6 x 4 samples (six quads); the padding is
    // full of a value that must never be counted.
    struct Case {
        int black;
        uint16_t quad[4];
        uint32_t bins[4];  // the bin each channel's samples land in
    } cases[] = {
        {0, {100, 200, 300, 400}, {100, 200, 300, 400}},
        {256, {200, 256, 257, 65535}, {0, 0, 1, 65279}},
        {-10, {0, 65530, 65535, 5}, {10, 65534, 65534, 15}},  // a negative level never wraps round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.black);
        CImageBuffer b = Buffer(6, 4, 2, 12345);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) Set(b, x, y, c.quad[(y & 1) * 2 + (x & 1)]);
        auto h = BayerHistogram();
        ASSERT_TRUE(HistogramTool::ComputeHistogram(&b, h, Pool(2), c.black));
        for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(h->GetCount(ch, c.bins[ch]), 6u) << "channel " << ch;
        EXPECT_EQ(Total(*h), 24u);
    }
}

TEST(HistogramToolTest, ASecondCallGivesTheCountsOfOneCall) {
    CImageBuffer b = Buffer(4, 4, 0, 500);
    auto h = BayerHistogram();
    ASSERT_TRUE(HistogramTool::ComputeHistogram(&b, h, Pool(3), 0));
    ASSERT_TRUE(HistogramTool::ComputeHistogram(&b, h, Pool(3), 0));
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(h->GetCount(ch, 500), 4u);
    EXPECT_EQ(Total(*h), 16u);
}

TEST(HistogramToolTest, EverySampleCountedOnceInItsChannelForAnyWorkerCount) {
    // Odd sizes (a lone last row and column), bands that do not divide the
    // height evenly, and an inner region inside padding that must not be read.
    struct Size {
        int width, height;
    } sizes[] = {{37, 23}, {2, 1}, {1, 9}, {64, 16}, {5, 0}};
    std::mt19937 rng(7);
    for (const Size& s : sizes) {
        CImageBuffer b = Buffer(s.width, s.height, 3, 65535);
        std::vector<uint32_t> expected(4 * 65535, 0);
        const int black = 300;
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                const uint16_t v = uint16_t(rng() % 4000);
                Set(b, x, y, v);
                const int counted = v > black ? v - black : 0;
                ++expected[((y & 1) * 2 + (x & 1)) * 65535 + counted];
            }
        }
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " on " << threads);
            auto h = BayerHistogram();
            ASSERT_TRUE(HistogramTool::ComputeHistogram(&b, h, Pool(threads), black));
            EXPECT_EQ(h->GetCounts(), expected);
        }
    }
}
