/*
 * Tests a seeded random generator with 24-bit float output, integer range draws, a clock-based
 * seed, a process-wide generator reached through plain functions, a 32-bit byte hash and several
 * fixed 256-entry tables. Most cases build generators through Seeded so that two instances with
 * the same seed can be compared draw for draw. Refused seeds, block draws versus single draws and
 * the shared functions are all checked this way against a twin or reference generator. The
 * tile-table tests check only permutation and statistical properties, not exact entries.
 */
#include "engine/foundation/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

// A generator with a known state, independent of the clock.
CRandom Seeded(int32_t ij, int32_t kl) {
    // Seeded returns by value, so the tests also rely on a copied CRandom carrying the full
    // generator state; a nonzero SetSeed result is reported without aborting the test.
    CRandom r;
    EXPECT_EQ(r.SetSeed(ij, kl), 0);
    return r;
}

// Fills n floats with one block call; several tests compare this against a twin's block or single
// draws.
std::vector<float> Draw(CRandom& r, int n) {
    std::vector<float> v(static_cast<size_t>(n));
    r.Get(v.data(), n);
    return v;
}

}  // namespace

TEST(CRandom, SeedRanges) {
    struct Case {
        int32_t ij, kl, result;
    };
    // Seeds with ij above 31328 or kl above 30081, or either negative, must be refused with 1; the
    // top corner (31328, 30081), (0, 0) and the reference seed are accepted with 0.
    const Case cases[] = {
        {31329, 0, 1}, {-1, 0, 1}, {0, 30082, 1}, {0, -1, 1}, {INT_MIN, 0, 1},
        {31328, 30081, 0}, {0, 0, 0}, {1802, 9373, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ij << ", " << c.kl);
        CRandom r = Seeded(17, 42);
        // The twin is copied before the seed attempt, so a refused seed must leave r on exactly
        // the sequence the twin produces.
        CRandom twin = r;
        EXPECT_EQ(r.SetSeed(c.ij, c.kl), c.result);
        if (c.result == 1) {
            EXPECT_EQ(Draw(r, 200), Draw(twin, 200));  // refused: state unchanged
        }
    }
}

TEST(CRandom, ReproducesTheReferenceSequence) {
    // The published check values of the universal generator: after seeding
    // with (1802, 9373) and drawing 20000 values, the next six times 2^24.
    CRandom r = Seeded(1802, 9373);
    // The first 20000 values are discarded; only the draws after them are checked.
    Draw(r, 20000);
    const double expected[6] = {6533892.0, 14220222.0, 7275067.0, 6172232.0, 8354498.0, 10633180.0};
    // Multiplying by 4096 twice scales by 2^24, which turns each 24-bit fraction into an exact
    // integer that EXPECT_EQ can compare.
    for (double e : expected) EXPECT_EQ(double(r.Get()) * 4096.0 * 4096.0, e);
}

TEST(CRandom, ValuesAre24BitFractionsBelowOne) {
    CRandom r = Seeded(31328, 30081);
    double sum = 0;
    for (float v : Draw(r, 100000)) {
        // A multiple of 2^-24 becomes a whole number after scaling, so floor must leave it
        // unchanged.
        const double scaled = double(v) * 16777216.0;
        ASSERT_EQ(scaled, std::floor(scaled));
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        sum += v;
    }
    // Uniform draws in [0, 1) should average about 0.5, and 100000 draws keep the mean well within
    // 0.01.
    EXPECT_NEAR(sum / 100000, 0.5, 0.01);
}

TEST(CRandom, BlockAndSingleDrawsGiveTheSameSequence) {
    CRandom a = Seeded(1, 2), b = Seeded(1, 2);
    const std::vector<float> block = Draw(a, 300);
    for (float v : block) EXPECT_EQ(b.Get(), v);

    CRandom c = Seeded(3, 4), d = Seeded(3, 4);
    float untouched = -1.0f;
    // A count of zero or below must write nothing and draw nothing, so c afterwards still matches
    // d.
    c.Get(&untouched, 0);
    c.Get(&untouched, -5);
    EXPECT_EQ(untouched, -1.0f);
    EXPECT_EQ(Draw(c, 50), Draw(d, 50));
}

TEST(CRandom, IntegerRanges) {
    struct Case {
        int32_t lo, hi;
    };
    // The cases cover a single-value range, ranges crossing zero, a span of 3 x 2^22 values that
    // exceeds the 2^24 resolution of one draw, the whole int32 range, and the top two values where
    // hi + 1 would overflow int32.
    const Case cases[] = {{0, 9}, {5, 5}, {-3, 3}, {100, 101}, {0, 3 * (1 << 22) - 1}, {INT_MIN, INT_MAX},
                          {INT_MAX - 1, INT_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        CRandom r = Seeded(7, 7);
        for (int n = 0; n < 20000; ++n) {
            const int32_t v = r.Get(c.lo, c.hi);
            ASSERT_GE(v, c.lo);
            ASSERT_LE(v, c.hi);
        }
    }
    // Every value of a small range is reached.
    CRandom r = Seeded(7, 8);
    std::set<int32_t> seen;
    // With 1000 draws over ten values, the chance of missing any one of them is very small.
    for (int n = 0; n < 1000; ++n) seen.insert(r.Get(0, 9));
    EXPECT_EQ(seen.size(), 10u);
}

TEST(CRandom, FullIntegerRangeUsesSixtyFourBitArithmetic) {
    // For the whole int32 range the result is r x 2^32 - 2^31, exact in
    // single precision because r is a multiple of 2^-24.
    CRandom r = Seeded(11, 13), twin = Seeded(11, 13);
    bool sawNegative = false, sawPositive = false;
    for (int n = 0; n < 1000; ++n) {
        const int32_t v = r.Get(INT_MIN, INT_MAX);
        // Worked example: a draw of 0.5 gives 0.5 x 2^32 - 2^31 = 0. A draw of 0 gives INT_MIN,
        // and the largest draw, 1 - 2^-24, gives 2^31 - 256.
        const int64_t expected = int64_t(double(twin.Get()) * 4294967296.0) - 2147483648LL;
        ASSERT_EQ(v, expected);
        sawNegative |= v < 0;
        sawPositive |= v > 0;
    }
    EXPECT_TRUE(sawNegative && sawPositive);
}

TEST(CRandom, TimeSeedIsInRangeAndStableWithinASecond) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int32_t ij1, kl1, ij2, kl2;
        // GenSeed is called before and after the two default generators are built. If both pairs
        // agree, the clock did not move in between, so a and b must have been seeded from that
        // same pair.
        CRandom::GenSeed(&ij1, &kl1);
        CRandom a, b;
        CRandom::GenSeed(&ij2, &kl2);
        EXPECT_GE(ij1, 0);
        EXPECT_LE(ij1, 31328);
        EXPECT_GE(kl1, 0);
        EXPECT_LE(kl1, 30081);
        if (ij1 == ij2 && kl1 == kl2) {  // not across a second boundary
            CRandom c = Seeded(ij1, kl1);
            const std::vector<float> fromTime = Draw(a, 20);
            EXPECT_EQ(fromTime, Draw(b, 20));
            // A default-constructed generator must match one seeded explicitly with the GenSeed
            // pair, so default construction seeds from the clock.
            EXPECT_EQ(fromTime, Draw(c, 20));
            return;
        }
    }
    // If all three attempts cross a second boundary, the test fails rather than passing with
    // nothing checked.
    ADD_FAILURE() << "the clock moved on in every attempt";
}

TEST(SharedRandom, CFunctionsServeOneGenerator) {
    // The shared generator is reseeded here so that this test does not depend on draws made by
    // other tests.
    ASSERT_EQ(RandSetSeed(1802, 9373), 0);
    CRandom reference = Seeded(1802, 9373);

    float block[5];
    RandGetFloats(block, 5);
    for (float v : block) EXPECT_EQ(v, reference.Get());
    EXPECT_EQ(RandGetFloat(), reference.Get());
    // The reference stays in step only if each shared function consumes exactly the draws its
    // matching member call does, in the same order across float, block and integer calls.
    EXPECT_EQ(RandGetInt(0, 9), reference.Get(0, 9));
    EXPECT_EQ(RandGetInt(INT_MIN, INT_MAX), reference.Get(INT_MIN, INT_MAX));

    EXPECT_EQ(RandSetSeed(-1, 0), 1);  // refused, sequence goes on
    EXPECT_EQ(RandGetFloat(), reference.Get());
    EXPECT_EQ(RandSeed(), 0);
}

TEST(Hash32, KnownValuesAndChaining) {
    // The empty input hashes to the start value 2166136261. Each byte then applies the step shown
    // below: xor the byte in, then multiply by 16777619 modulo 2^32.
    EXPECT_EQ(hash32(std::string()), 2166136261u);
    EXPECT_EQ(hash32(std::string("a")), 3826002220u);
    EXPECT_EQ(hash32(std::string("foobar")), 0xbf9cf968u);  // FNV-1a reference value
    // A null pointer or a zero length returns the given start value unchanged, whatever the length
    // argument.
    EXPECT_EQ(hash32(nullptr, 10, 7), 7u);
    EXPECT_EQ(hash32("xyz", 0, 99), 99u);

    const std::string joined = "style-text\x01\x02\xff";
    const uint32_t first = hash32(joined.data(), 5);
    // Passing the hash of a prefix as the start value for the rest must give the hash of the
    // whole, so data can be hashed in pieces.
    EXPECT_EQ(hash32(joined.data() + 5, joined.size() - 5, first), hash32(joined));

    // Bytes are taken unsigned: 0xff and 0x7f must differ.
    const unsigned char hi = 0xff, lo = 0x7f;
    EXPECT_EQ(hash32(&hi, 1), (2166136261u ^ 0xffu) * 16777619u);
    EXPECT_NE(hash32(&hi, 1), hash32(&lo, 1));
}

TEST(TileTables, ShufflesArePermutations) {
    for (const uint8_t* table : {TileShuf1, TileShuf2, TileShuf3}) {
        // Sorting a permutation of 0..255 must give 0, 1, ..., 255 in order; any repeated or
        // missing byte breaks the match.
        std::vector<uint8_t> sorted(table, table + 256);
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[size_t(i)], i);
    }
    EXPECT_NE(std::memcmp(TileShuf1, TileShuf2, 256), 0);
    EXPECT_NE(std::memcmp(TileShuf2, TileShuf3, 256), 0);
}

TEST(TileTables, NoiseTablesHaveTheirDistributions) {
    double sum = 0, sumSq = 0;
    int withinOneSigma = 0;
    for (float v : TileRndF) {
        sum += v;
        sumSq += double(v) * v;
        EXPECT_GT(v, -2.5f);
        EXPECT_LT(v, 2.5f);
        // sqrt(0.5) is the standard deviation that matches the expected variance of 0.5.
        withinOneSigma += std::fabs(v) <= std::sqrt(0.5f);
    }
    EXPECT_NEAR(sum / 256, 0.0, 0.02);
    EXPECT_NEAR(sumSq / 256 - (sum / 256) * (sum / 256), 0.5, 0.02);
    EXPECT_NEAR(withinOneSigma / 256.0, 0.683, 0.03);  // bell-shaped (a uniform spread would give 0.58)

    std::set<uint32_t> distinct(TileRndU32, TileRndU32 + 256);
    EXPECT_EQ(distinct.size(), 256u);
    for (int bit = 0; bit < 32; ++bit) {
        int set = 0;
        // For random-looking words, each bit should be set in about half of the 256 entries; the
        // range 96 to 160 allows a wide margin.
        for (uint32_t v : TileRndU32) set += (v >> bit) & 1;
        EXPECT_GT(set, 96) << bit;
        EXPECT_LT(set, 160) << bit;
    }
}
