// Dual-exposure merge maps and the blend of the two frames by a map, against
// values worked by hand from the merge rules (single-precision arithmetic).
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/MergeBlend.h"
#include "runtime/ThreadPool.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

// A 16-bit image on memory exactly as large as its rows (stride = 2 x width,
// no slack), so that a read or write outside it fails under the sanitizer.
struct Plane {
    int32_t width, height;
    std::unique_ptr<uint16_t[]> mem;
    CImageBuffer view;

    Plane(int32_t w, int32_t h, uint16_t fill = 0) : width(w), height(h), mem(new uint16_t[size_t(w) * h]) {
        for (size_t i = 0; i < size_t(w) * h; ++i) mem[i] = fill;
        view.SetReference(w, h, ePixelFormat_Bayer16, 2 * w, reinterpret_cast<unsigned char*>(mem.get()), false);
    }
    uint16_t& At(int32_t x, int32_t y) { return mem[size_t(y) * width + x]; }
    CImageBuffer* get() { return &view; }
};

DecodeSettings Settings(float ratio, float gain, float floor) {
    DecodeSettings s;
    s.m_ExposureRatio = ratio;
    s.m_NoiseGain = gain;
    s.m_NoiseFloor = floor;
    return s;
}

// Runs one merge over a whole image pair as a single tile.
void MergeOnce(const MergeFunction& merge, Plane& a, Plane& b, Plane& out, DecodeSettings s,
               std::vector<unsigned char>* share = nullptr) {
    std::vector<unsigned char> own(DecodeImageData::MinNoiseShareBytes() * 4);
    std::vector<unsigned char>& scratch = share ? *share : own;
    merge(a.get(), b.get(), out.get(), scratch.data(), scratch.data() + scratch.size(), &s);
}

}  // namespace

TEST(MergeTest, HdrMapFollowsTheSecondFrameAlone) {
    struct Case {
        uint16_t b;
        uint16_t expected;
    };
    // Below 45000 the second frame is trusted; a ramp from 0 at 45000
    // rises towards 65535 at 50000; from 50000 on the map is 0.
    const Case cases[] = {{0, 65535},     {44999, 65535}, {45000, 0}, {47500, 32767},
                          {49999, 65521}, {50000, 0},     {65535, 0}};
    for (const Case& c : cases) {
        Plane a(1, 1, 123), b(1, 1, c.b), out(1, 1);
        MergeOnce(DecodeImageData::CombineHDR, a, b, out, Settings(1, 1, 0));
        EXPECT_EQ(out.At(0, 0), c.expected) << "B = " << c.b;
    }
}

TEST(MergeTest, Hdr2MarksWhereTheFramesAgreeWithinTheirNoise) {
    struct Case {
        uint16_t a, b;
        float gain;
        uint16_t expected;
    };
    // ratio 1, floor 0: m = |A - B| / 5, V = (A - 1024) g + (B - 1024) g;
    // agreement when m^2 < 4 x 0.63661975 x V.
    const Case cases[] = {
        {5000, 5000, 1.0f, 65535},   // m 0
        {5000, 5500, 1.0f, 65535},   // m 100: 10000 < 21523
        {5000, 6000, 1.0f, 0},       // m 200: 40000 >= 22796
        {5000, 5750, 1.0f, 0},       // m 150: 22500 >= 22159
        {5000, 5750, 0.0f, 65535},   // gain 0 means 1.3225001: 22500 < 29305
        {65519, 65519, 1.0f, 65535}, // the second frame's last trusted value
        {65520, 65520, 1.0f, 0},     // the second frame at full scale
    };
    for (const Case& c : cases) {
        Plane a(1, 1, c.a), b(1, 1, c.b), out(1, 1);
        MergeOnce(DecodeImageData::CombineHDR2, a, b, out, Settings(1, c.gain, 0));
        EXPECT_EQ(out.At(0, 0), c.expected) << c.a << " " << c.b << " g " << c.gain;
    }
}

TEST(MergeTest, Hdr3LevelsAreCarriedOnePixelToTheRight) {
    // ratio 1, gain 1, floor 0; u = 84 log2(12 m / (2 sqrt(V) 0.7978846)).
    struct Pixel {
        uint16_t a, b, expected;
    };
    const Pixel row[] = {
        {5000, 5000, 65025},   // agreement, nothing carried at the row's start
        {5000, 5250, 21165},   // m 50, u 172.5: 255 x (255 - 172)
        {5000, 5000, 21165},   // level 0, but 172 carried
        {5000, 5000, 65025},
        {5000, 10000, 0},      // u 507.9 > 255: 0, and 255 carried
        {5000, 5000, 0},       // 255 carried
        {5000, 5000, 65025},
        {52767, 52767, 32385}, // near full scale: level ((12767 x 255) + 25534) / 25535 = 128
        {5000, 5000, 32385},   // 128 carried
    };
    const int32_t n = int32_t(std::size(row));
    Plane a(n, 1), b(n, 1), out(n, 1);
    for (int32_t x = 0; x < n; ++x) {
        a.At(x, 0) = row[x].a;
        b.At(x, 0) = row[x].b;
    }
    MergeOnce(DecodeImageData::CombineHDR3, a, b, out, Settings(1, 1, 0));
    for (int32_t x = 0; x < n; ++x) EXPECT_EQ(out.At(x, 0), row[x].expected) << "x = " << x;
}

TEST(MergeTest, Hdr3TileRowsStartWithTheirLeftNeighboursLevel) {
    // Tiles are 64 wide: columns 64 and 128 start tile rows. A disagreement
    // just left of each must carry into them as it does inside a tile, and
    // the first column of the area (nothing to its left) is not forced to 0.
    const int32_t w = 130, h = 3;
    Plane a(w, h, 5000), b(w, h, 5000);
    for (int32_t y = 0; y < h; ++y) {
        b.At(63, y) = 5250;   // level 172
        b.At(127, y) = 10000; // u above 255
    }
    for (unsigned threads : {1u, 3u}) {
        ThreadPool pool("MergeTestPool", threads);
        std::vector<unsigned char> scratch(1 << 20);
        DecodeSettings s = Settings(1, 1, 0);
        DecodeImageData decoder;
        CImageBuffer map = decoder.Combine(a.get(), b.get(), scratch.data(), scratch.data() + scratch.size(), &s,
                                           &pool, DecodeImageData::CombineHDR3);
        ASSERT_NE(map.GetDataPtr(), nullptr);
        for (int32_t y = 0; y < h; ++y) {
            auto at = [&](int32_t x) { return reinterpret_cast<const uint16_t*>(map.GetInnerTopLeft(x, y))[0]; };
            EXPECT_EQ(at(0), 65025);
            EXPECT_EQ(at(63), 21165);
            EXPECT_EQ(at(64), 21165) << "threads " << threads;
            EXPECT_EQ(at(65), 65025);
            EXPECT_EQ(at(127), 0);
            EXPECT_EQ(at(128), 0) << "threads " << threads;
            EXPECT_EQ(at(129), 65025);
        }
    }
}

TEST(MergeTest, MinNoiseComparesTheMeanDifferenceWithTheNoise) {
    // Uniform frames A and B = A + d: Dm = d, Am = A, Bm = B and
    // T = trunc(2.828427 sqrt(g Am + f^2 + (g / ratio) Bm + (f / ratio)^2)).
    struct Case {
        float ratio, gain, floor;
        uint16_t a, d, expected;
    };
    const Case cases[] = {
        {1, 1, 0, 1000, 0, 0},       // T 126
        {1, 1, 0, 1000, 129, 0},     // T trunc(130.51) = 130
        {1, 1, 0, 1000, 130, 65535}, // T 130: Dm >= T
        {4, 4, 2, 1000, 200, 0},     // T trunc(2.828427 sqrt(4000 + 4 + 1200 + 0.25)) = 204
        {4, 4, 2, 1000, 204, 65535},
    };
    for (const Case& c : cases) {
        Plane a(9, 8, c.a), b(9, 8, uint16_t(c.a + c.d)), out(9, 8);
        MergeOnce(DecodeImageData::CombineMinNoise, a, b, out, Settings(c.ratio, c.gain, c.floor));
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 9; ++x)
                ASSERT_EQ(out.At(x, y), c.expected) << "d " << c.d << " ratio " << c.ratio << " at " << x << "," << y;
    }
}

TEST(MergeTest, MinNoiseRampsTowardsTheMainFrameNearFullScale) {
    struct Case {
        uint16_t b, expected;
    };
    // Equal frames (no difference): only the ramp ((B - 40000) x 65535 +
    // 25534) / 25535 above 40000 remains.
    const Case cases[] = {{40000, 0}, {40001, 3}, {52767, 32767}, {65535, 65535}};
    for (const Case& c : cases) {
        Plane a(4, 4, c.b), b(4, 4, c.b), out(4, 4);
        MergeOnce(DecodeImageData::CombineMinNoise, a, b, out, Settings(1, 1, 0));
        EXPECT_EQ(out.At(1, 2), c.expected) << "B = " << c.b;
    }
}

TEST(MergeTest, MinNoiseMeansCoverSevenBySevenAcrossTiles) {
    // One pixel of B = 8000 in frames of 1000: every 7 x 7 window holding it
    // sees Dm = trunc(trunc(7000 / 7) / 7) = 142 and Bm = trunc((trunc(13000
    // / 7) ... ) = 1142, so T = trunc(2.828427 sqrt(2142)) = 130 and the map is
    // 65535 on the 7 x 7 square around the pixel, 0 elsewhere. The square
    // straddles the tile corner at (64, 64).
    const int32_t n = 100;
    Plane a(n, n, 1000), b(n, n, 1000);
    b.At(62, 65) = 8000;
    for (unsigned threads : {1u, 2u, 8u}) {
        ThreadPool pool("MergeTestPool", threads);
        std::vector<unsigned char> scratch(1 << 20);
        DecodeSettings s = Settings(1, 1, 0);
        DecodeImageData decoder;
        CImageBuffer map = decoder.Combine(a.get(), b.get(), scratch.data(), scratch.data() + scratch.size(), &s,
                                           &pool, DecodeImageData::CombineMinNoise);
        ASSERT_NE(map.GetDataPtr(), nullptr);
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                const bool inSquare = std::abs(x - 62) <= 3 && std::abs(y - 65) <= 3;
                ASSERT_EQ(reinterpret_cast<const uint16_t*>(map.GetInnerTopLeft(x, y))[0], inSquare ? 65535 : 0)
                    << x << "," << y << " threads " << threads;
            }
    }
}

TEST(MergeTest, MinNoiseRepeatsTheMergedAreasEdgesInsteadOfReadingAroundIt) {
    // The same 20 x 12 area inside two frames whose surroundings differ
    // wildly gives the same map: nothing outside the area is read.
    const int32_t fw = 40, fh = 30, left = 7, top = 9, w = 20, h = 12;
    std::vector<uint16_t> maps[2];
    for (int variant = 0; variant < 2; ++variant) {
        Plane fa(fw, fh, variant ? 65535 : 0), fb(fw, fh, variant ? 0 : 65535);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                fa.At(left + x, top + y) = uint16_t(2000 + 37 * x + 11 * y);
                fb.At(left + x, top + y) = uint16_t(2000 + 37 * x + 11 * y + ((x * y) % 7) * 40);
            }
        auto areaView = [&](Plane& p) {
            CImageBuffer v;
            v.SetReference(w, h, ePixelFormat_Bayer16, 2 * fw,
                           reinterpret_cast<unsigned char*>(&p.At(left, top)), false);
            return v;
        };
        CImageBuffer va = areaView(fa), vb = areaView(fb);
        ThreadPool pool("MergeTestPool", 2);
        std::vector<unsigned char> scratch(1 << 20);
        DecodeSettings s = Settings(1, 1, 0);
        DecodeImageData decoder;
        CImageBuffer map = decoder.Combine(&va, &vb, scratch.data(), scratch.data() + scratch.size(), &s, &pool,
                                           DecodeImageData::CombineMinNoise);
        ASSERT_NE(map.GetDataPtr(), nullptr);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                maps[variant].push_back(reinterpret_cast<const uint16_t*>(map.GetInnerTopLeft(x, y))[0]);
    }
    EXPECT_EQ(maps[0], maps[1]);
}

TEST(MergeTest, MinNoiseShortOfScratchKeepsTheMainFrameAndSaysSo) {
    Plane a(16, 16, 1000), b(16, 16, 3000);
    // The map lies inside a larger image so that its padding can be checked.
    Plane outer(20, 18, 0xABCD);
    CImageBuffer out;
    out.SetReference(outer.get(), false);
    out.SetInnerRegion(2, 1, 16, 16);
    std::vector<unsigned char> share(1000);
    DecodeSettings s = Settings(1, 1, 0);
    ostrel_test::StdoutCapture capture;
    DecodeImageData::CombineMinNoise(a.get(), b.get(), &out, share.data(), share.data() + share.size(), &s);
    EXPECT_EQ(capture.Finish(), "Dual exposure merging: memory over flow!\n");
    for (int32_t y = 0; y < 18; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const bool inner = x >= 2 && x < 18 && y >= 1 && y < 17;
            EXPECT_EQ(outer.At(x, y), inner ? 65535 : 0xABCD) << x << "," << y;
        }
}

TEST(MergeTest, CombineGivesTheSameMapWithAnyNumberOfThreads) {
    const int32_t w = 157, h = 203;
    Plane a(w, h), b(w, h);
    uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t base = uint16_t(3000 + ((x * 97 + y * 31) % 20000) + (next() >> 26));
            a.At(x, y) = base;
            b.At(x, y) = uint16_t(base + ((next() >> 28) == 0 ? 3000 : (next() >> 27)));
        }
    const MergeFunction merges[] = {DecodeImageData::CombineHDR, DecodeImageData::CombineHDR2,
                                    DecodeImageData::CombineHDR3, DecodeImageData::CombineMinNoise};
    for (size_t m = 0; m < std::size(merges); ++m) {
        std::vector<uint16_t> reference;
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            ThreadPool pool("MergeTestPool", threads);
            std::vector<unsigned char> scratch(1 << 20);
            DecodeSettings s = Settings(1.0f, 1.3f, 3.0f);
            DecodeImageData decoder;
            CImageBuffer map = decoder.Combine(a.get(), b.get(), scratch.data(), scratch.data() + scratch.size(),
                                               &s, &pool, merges[m]);
            ASSERT_NE(map.GetDataPtr(), nullptr);
            std::vector<uint16_t> values;
            for (int32_t y = 0; y < h; ++y) {
                const uint16_t* row = reinterpret_cast<const uint16_t*>(map.GetInnerTopLeft(0, y));
                values.insert(values.end(), row, row + w);
            }
            if (reference.empty())
                reference = values;
            else
                EXPECT_EQ(values, reference) << "merge " << m << " threads " << threads;
        }
    }
}

TEST(MergeTest, CombineRefusesAScratchThatCannotHoldTheMap) {
    Plane a(64, 64), b(64, 64);
    ThreadPool pool("MergeTestPool", 2);
    std::vector<unsigned char> scratch(64 * 64 * 2 - 2);
    DecodeSettings s = Settings(1, 1, 0);
    DecodeImageData decoder;
    CImageBuffer map = decoder.Combine(a.get(), b.get(), scratch.data(), scratch.data() + scratch.size(), &s, &pool,
                                       DecodeImageData::CombineHDR);
    EXPECT_EQ(map.GetDataPtr(), nullptr);
}

TEST(MergeTest, BlendMixesTheFramesByTheMapsWeight) {
    // Ratio 4, black 1024: the HDR modes bring B to the main frame's
    // exposure first, (B - 1024) / 4 + 1024 (5120 -> 2048); the noise-weighted
    // merge's map weighs the main frame and takes B as it is.
    struct Case {
        int32_t mode;
        uint16_t a, b, map, expected;
    };
    const Case cases[] = {
        {4, 1000, 5120, 65535, 2048},
        {4, 1000, 5120, 0, 1000},
        {5, 1000, 5120, 32767, 1524},  // (1000 x 32768 + 2048 x 32767 + 32767) / 65535
        {6, 1000, 5120, 65025, 2048},  // mode 6's full weight is 255 x 255
        {6, 1000, 5120, 65535, 2048},
        {6, 1000, 5120, 255, 1004},    // (1000 x 64770 + 2048 x 255 + 32512) / 65025
        {3, 1000, 5120, 65535, 1000},
        {3, 1000, 5120, 0, 5120},
        {-1, 1000, 3000, 16384, 2500}, // (1000 x 16384 + 3000 x 49151 + 32767) / 65535
        {4, 1000, 800, 65535, 1024},   // B below black: max(B - black, 0) = 0
    };
    ThreadPool pool("MergeTestPool", 3);
    for (const Case& c : cases) {
        Plane a(5, 7, c.a), b(5, 7, c.b), map(5, 7, c.map);
        DecodeSettings s = Settings(4, 1, 0);
        s.m_BlackLevel = 1024;
        BlendByMap(a.get(), b.get(), map.get(), c.mode, s, &pool);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 5; ++x)
                ASSERT_EQ(a.At(x, y), c.expected) << "mode " << c.mode << " map " << c.map;
    }
}

TEST(MergeTest, AtomicOperatorVisitsTheInnerRegionAndItsMargin) {
    Plane a(6, 5, 1), b(6, 5, 2), c(6, 5, 0);
    for (Plane* p : {&a, &b, &c}) p->view.SetInnerRegion(2, 1, 2, 2);
    int visits = 0;
    DecodeImageData::AtomicOperator3_U16(a.get(), b.get(), c.get(), 1,
                                         [&visits](unsigned short* pa, unsigned short* pb, unsigned short* pc) {
                                             *pc = uint16_t(*pa + *pb + visits++);
                                         });
    EXPECT_EQ(visits, 16);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x <= 4 && y <= 3;
            EXPECT_EQ(c.At(x, y), inside ? 3 + (y * 4 + x - 1) : 0) << x << "," << y;
        }
    EXPECT_TRUE(DecodeImageData::IsSameDimension(a.get(), b.get()));
    b.view.SetInnerRegion(2, 1, 2, 3);
    EXPECT_FALSE(DecodeImageData::IsSameDimension(a.get(), b.get()));
}
