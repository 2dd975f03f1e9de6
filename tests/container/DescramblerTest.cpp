// Descrambling of plain stored image data: hand-worked units, round trips
// through the independent test scrambler for both variants and byte orders,
// and the plain byte swap.
#include "container/CaptureFormat.h"
#include "container/Descrambler.h"
#include "support/XrqWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace ostrel_test;

namespace {

// The stored bytes as the reader holds them: read straight into samples.
std::vector<unsigned short> AsRead(const std::vector<uint8_t>& bytes) {
    // Rounds up so an odd trailing byte still gets a sample: 5 bytes give 3 samples. The vector
    // starts zeroed, so the sixth byte stays 0.
    std::vector<unsigned short> s((bytes.size() + 1) / 2);
    // The guard keeps memcpy from being handed an empty vector's data pointer. The bytes land in
    // host order, just as a reader would see them before any swap.
    if (!bytes.empty()) std::memcpy(s.data(), bytes.data(), bytes.size());
    return s;
}

// Both library calls take the buffer, its sample count, the key and the stored byte order, and
// change the samples in place.
void Descramble(bool alternate, std::vector<unsigned short>& s, unsigned key, bool big) {
    if (alternate) CaptureFormat::DescrampleAltAndByteSwap(s.data(), static_cast<unsigned>(s.size()), key, big);
    else CaptureFormat::DescrampleAndByteSwap(s.data(), static_cast<unsigned>(s.size()), key, big);
}

TEST(Descrambler, UndoesHandWorkedUnits) {
    // Worked out in XrqWriterTest: 0x1234, 0xABCD scrambled with key 0.
    const struct {
        bool big, alternate;
        uint32_t key;
        // Four stored bytes are one 32-bit unit of two samples. Next to the first case, the key
        // 0xFFFF0000 leaves the first two bytes as they are and flips every bit of the last two
        // (6C to 93, B3 to 4C). The big-endian case holds the same bytes as the first, swapped in
        // pairs.
        std::vector<uint8_t> stored;
    } cases[] = {
        {false, false, 0, {0x95, 0x0A, 0x6C, 0xB3}},
        {false, false, 0xFFFF0000, {0x95, 0x0A, 0x93, 0x4C}},
        {true, false, 0, {0x0A, 0x95, 0xB3, 0x6C}},
        {false, true, 0, {0x0C, 0x93, 0xF5, 0x2A}},
    };
    for (const auto& c : cases) {
        // The loop shares one test, so the trace tags any failure with the case's flags.
        SCOPED_TRACE(testing::Message() << "big " << c.big << " alt " << c.alternate);
        std::vector<unsigned short> s = AsRead(c.stored);
        Descramble(c.alternate, s, c.key, c.big);
        EXPECT_EQ(s, std::vector<unsigned short>({0x1234, 0xABCD}));
    }
}

// The keys cover all-zero, all-ones and a mixed pattern. The counts include 0, odd counts that
// leave a lone last sample (1, 7, 1001) and several whole units.
TEST(Descrambler, RoundTripsBothVariantsAndByteOrders) {
    // A fixed seed keeps the random samples the same on every run.
    std::mt19937 rng(7);
    for (bool alternate : {false, true})
        for (bool big : {false, true})
            for (uint32_t key : {0u, 0x5F3A9C01u, 0xFFFFFFFFu})
                for (unsigned count : {0u, 1u, 2u, 7u, 64u, 1001u}) {
                    SCOPED_TRACE(testing::Message() << "alt " << alternate << " big " << big << " key " << key
                                                    << " count " << count);
                    std::vector<uint16_t> samples(count);
                    // Only the low 16 bits of each 32-bit draw are kept.
                    for (auto& v : samples) v = static_cast<uint16_t>(rng());
                    std::vector<unsigned short> s = AsRead(ScrambleSamples(samples, key, big, alternate));
                    Descramble(alternate, s, key, big);
                    // The copy turns the uint16_t samples into unsigned short so both sides
                    // compare as the same vector type.
                    EXPECT_EQ(s, std::vector<unsigned short>(samples.begin(), samples.end()));
                }
}

// The wrong variant, or a key one off, must not give back the input; otherwise a setting could be
// ignored unnoticed.
TEST(Descrambler, VariantsAndKeysAreNotInterchangeable) {
    const std::vector<uint16_t> samples = {0x0000, 0xFFFF, 0x1234, 0xABCD};
    std::vector<unsigned short> s = AsRead(ScrambleSamples(samples, 0, false, false));
    Descramble(true, s, 0, false);
    EXPECT_NE(s, std::vector<unsigned short>(samples.begin(), samples.end()));
    s = AsRead(ScrambleSamples(samples, 1234, false, false));
    Descramble(false, s, 1235, false);
    EXPECT_NE(s, std::vector<unsigned short>(samples.begin(), samples.end()));
}

// Each variant only exchanges equal bit positions between the halves, which
// makes the mapping a permutation of the 32 bits and its own inverse.
TEST(Descrambler, BitSetsPartitionTheUnitIntoAnExchange) {
    for (eScrambleVariant v : {eScrambleVariant::Standard, eScrambleVariant::Alternate}) {
        const ScrambleBitSets b = GetScrambleBitSets(v);
        // The kept bits overlap neither moving set, and the next check shows that the three sets
        // together cover all 32 bits.
        EXPECT_EQ(b.keep & b.highDown, 0u);
        EXPECT_EQ(b.keep & b.lowUp, 0u);
        EXPECT_EQ(b.keep | b.highDown | b.lowUp, 0xFFFFFFFFu);
        // Bits moved down all sit in the upper half, and bits moved up all sit in the lower half.
        EXPECT_EQ(b.highDown & 0xFFFFu, 0u);
        EXPECT_EQ(b.lowUp >> 16, 0u);
        // Each upper bit has its partner exactly 16 positions lower, so the exchange pairs equal
        // positions of the two halves.
        EXPECT_EQ(b.highDown >> 16, b.lowUp);
        // A non-empty set means the mapping really changes a unit.
        EXPECT_NE(b.lowUp, 0u);
    }
    // The two variants must move different positions, or they would be one mapping.
    EXPECT_NE(GetScrambleBitSets(eScrambleVariant::Standard).lowUp,
              GetScrambleBitSets(eScrambleVariant::Alternate).lowUp);
}

TEST(Descrambler, OddLastSampleOnlyTakesHostOrder) {
    // Stored big-endian 0x0102 after one unit: it must come out as 0x0102.
    std::vector<uint8_t> stored = ScrambleSamples({0x1111, 0x2222}, 9, true, false);
    // These two bytes are appended raw, after the scrambled unit. The expected 0x0102 shows the
    // lone last sample is only turned from big-endian to host order, not scrambled.
    stored.push_back(0x01);
    stored.push_back(0x02);
    std::vector<unsigned short> s = AsRead(stored);
    Descramble(false, s, 9, true);
    EXPECT_EQ(s, std::vector<unsigned short>({0x1111, 0x2222, 0x0102}));
}

TEST(Descrambler, ByteSwapImageDataSwapsOnlyWhenAsked) {
    std::vector<unsigned short> s = {0x0102, 0xA0B0, 0x00FF};
    // With the flag false nothing changes, even across all three samples.
    CaptureFormat::ByteSwapImageData(s.data(), 3, false);
    EXPECT_EQ(s, std::vector<unsigned short>({0x0102, 0xA0B0, 0x00FF}));
    // With the flag true, only the first two samples (the count) have their bytes swapped. The
    // third stays 0x00FF, so the count bounds the work.
    CaptureFormat::ByteSwapImageData(s.data(), 2, true);
    EXPECT_EQ(s, std::vector<unsigned short>({0x0201, 0xB0A0, 0x00FF}));
}

}  // namespace
