// The XRQ test writer against byte strings worked out by hand from the
// format description, so that the reader tests stand on a known writer.
#include "support/XrqWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace ostrel_test;

namespace {

// Reads four bytes without a bounds check; the tests check the byte count first.
uint32_t WordAt(const std::vector<uint8_t>& b, size_t at, bool big) {
    return big ? (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3]
               : uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// A 12-byte header, an 8-byte directory head, then 16-byte entries of four words. The scalar sits
// in the fourth word, and the 6-byte half-word block goes to 12 + 8 + 32 = 52 and is padded to 8
// bytes.
TEST(XrqWriter, LittleEndianDirectoryWithScalarAndHalfWordBlock) {
    const XrqFile f = XrqWriter(false).Scalar(256, 3).Words16(547, {0x0102, 0xFFFE, 0x0003}).Build();
    const std::vector<uint8_t> expected = {
        'I', 'I', 'I', 'I', 0x54, 0x77, 0x61, 0x52, 0x0C, 0x00, 0x00, 0x00,  // header: mark, 'RawT', dir at 12
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                      // 2 entries, no next directory
        0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
        0x23, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00,
        0x02, 0x01, 0xFE, 0xFF, 0x03, 0x00, 0x00, 0x00,                      // block at 52, padded to 4
    };
    EXPECT_EQ(f.bytes, expected);
    EXPECT_EQ(f.directoryOffsets, std::vector<uint32_t>({12}));
    // valueWords holds the fourth word of each entry: the value 3 and the offset 52.
    EXPECT_EQ(f.valueWords, std::vector<std::vector<uint32_t>>({{3, 52}}));
}

TEST(XrqWriter, BigEndianTwoFramesChainedByNextOffset) {
    // The third argument puts the second scalar in frame 1, so a second directory follows the
    // first at 12 + 8 + 16 = 36, and its next offset of 0 ends the chain.
    const XrqFile f = XrqWriter(true, kXrqMagicRawB).Scalar(274, 0x11223344).Scalar(274, 0xAABBCCDD, 1).Build();
    const std::vector<uint8_t> expected = {
        'M', 'M', 'M', 'M', 0x52, 0x61, 0x77, 0x42, 0x00, 0x00, 0x00, 0x0C,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x24,  // 1 entry, next directory at 36
        0x00, 0x00, 0x01, 0x12, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // second frame: 1 entry, last directory
        0x00, 0x00, 0x01, 0x12, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0xAA, 0xBB, 0xCC, 0xDD,
    };
    EXPECT_EQ(f.bytes, expected);
    EXPECT_EQ(f.directoryOffsets, std::vector<uint32_t>({12, 36}));
}

TEST(XrqWriter, DamageOverridesReplaceTheComputedWords) {
    // Each override replaces one computed word or the mark; the layout stays the same, with one
    // real entry.
    const XrqFile f = XrqWriter(false)
                          .Mark("IIMM")
                          .FirstDirectoryOffset(0x01020304)
                          .Scalar(256, 1)
                          .DeclaredCount(0, -1)
                          .NextOffset(0, 0xFFFFFFFF)
                          .Build();
    // 12 for the header, 8 for the directory head and 16 for the one entry: the overrides add no
    // bytes.
    ASSERT_EQ(f.bytes.size(), 12u + 8 + 16);
    EXPECT_EQ(0, std::memcmp(f.bytes.data(), "IIMM", 4));
    EXPECT_EQ(WordAt(f.bytes, 8, false), 0x01020304u);
    // A declared count of -1 is stored as 0xFFFFFFFF.
    EXPECT_EQ(WordAt(f.bytes, 12, false), 0xFFFFFFFFu);  // count -1
    EXPECT_EQ(WordAt(f.bytes, 16, false), 0xFFFFFFFFu);
}

TEST(XrqWriter, TextIsZeroPaddedOrCutToItsSize) {
    // "Cam" fills its 5 bytes with two zeros, while "LongName" is cut to 4 bytes with no
    // terminator.
    const XrqFile f = XrqWriter(false).Text(1040, "Cam", 5).Text(1042, "LongName", 4).Build();
    // Blocks at 12 + 8 + 32 = 52 (5 bytes, padded to 8) and 60.
    ASSERT_EQ(f.bytes.size(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin() + 52, f.bytes.begin() + 57),
              std::vector<uint8_t>({'C', 'a', 'm', 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin() + 60, f.bytes.end()), std::vector<uint8_t>({'L', 'o', 'n', 'g'}));
    // 12 + 8 is the first entry; its third word is the data size and its fourth the offset.
    EXPECT_EQ(WordAt(f.bytes, 12 + 8 + 8, false), 5u);   // data size of 1040
    EXPECT_EQ(WordAt(f.bytes, 12 + 8 + 12, false), 52u);  // its offset
}

// A fixed 156-byte header, then the image and the calibration data; the words at 124 to 136 give
// their offsets and sizes: 156 and 6, then 162 and 2.
TEST(XrqWriter, RawHPlacesEveryFieldAtItsOffset) {
    RawHFields h;
    h.orientation = 0x0101;
    h.integrationTime = 0x0202;
    std::memcpy(h.serial, "SN-0123456789ABC", 16);
    h.sensorType = 0x0303;
    h.baseIso = 0x0404;
    h.captureIso = 0x0505;
    h.matrix[0] = 1.0f;   // 0x3F800000
    // Nine matrix floats start at 48, so matrix[8] is at 48 + 32 = 80 and the gray values start
    // right after, at 84, putting grayNorm[2] at 92.
    h.matrix[8] = -2.0f;  // 0xC0000000
    h.grayNorm[2] = 0.5f; // 0x3F000000
    h.frameWidth = 0x0606;
    h.frameHeight = 0x0707;
    h.activeLeft = 0x0808;
    h.activeTop = 0x0909;
    h.activeWidth = 0x0A0A;
    h.activeHeight = 0x0B0B;
    h.scramble = 0x0C0C;
    h.timeStamp = 0x0D0D;
    h.captureNumber = 0x0E0E;
    const std::vector<uint8_t> image = {1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> calib = {9, 9};
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        const std::vector<uint8_t> b = BuildRawH(h, big, image, calib);
        ASSERT_EQ(b.size(), 156u + 6 + 2);
        EXPECT_EQ(0, std::memcmp(b.data(), big ? "MMMM" : "IIII", 4));
        const struct { size_t at; uint32_t word; } words[] = {
            {4, 0x52617748}, {8, 0}, {12, 0x0101}, {16, 0x0202}, {36, 0x0303}, {40, 0x0404}, {44, 0x0505},
            {48, 0x3F800000}, {80, 0xC0000000}, {92, 0x3F000000}, {96, 0x0606}, {100, 0x0707}, {104, 0x0808},
            {108, 0x0909}, {112, 0x0A0A}, {116, 0x0B0B}, {120, 0x0C0C}, {124, 156}, {128, 6}, {132, 162},
            {136, 2}, {140, 0}, {144, 0}, {148, 0x0D0D}, {152, 0x0E0E},
        };
        for (const auto& w : words) EXPECT_EQ(WordAt(b, w.at, big), w.word) << "at " << w.at;
        // The serial is 16 raw bytes at offset 20 and is the same in both byte orders.
        EXPECT_EQ(0, std::memcmp(b.data() + 20, "SN-0123456789ABC", 16));
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 156, b.end()), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 9, 9}));
    }
}

// Samples 0x1234, 0xABCD. Little-endian unit: high 0xABCD, low 0x1234; the
// masked bits differ in (0xABCD ^ 0x1234) & 0x5AA5 = 0x18A1, so the halves
// become 0xB36C and 0x0A95. Big-endian unit: the same halves the other way.
TEST(XrqWriter, ScramblerMatchesHandWorkedUnits) {
    const struct {
        bool big;
        bool alternate;
        uint32_t key;
        std::vector<uint16_t> samples;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {false, false, 0, {0x1234, 0xABCD}, {0x95, 0x0A, 0x6C, 0xB3}},
        {false, false, 0xFFFF0000, {0x1234, 0xABCD}, {0x95, 0x0A, 0x93, 0x4C}},
        {true, false, 0, {0x1234, 0xABCD}, {0x0A, 0x95, 0xB3, 0x6C}},
        // Alternate mask 0xC33C: differing bits 0xB9F9 & 0xC33C = 0x8138.
        {false, true, 0, {0x1234, 0xABCD}, {0x0C, 0x93, 0xF5, 0x2A}},
        // An odd last sample is stored as it is, in file order.
        {true, false, 0, {0x1234, 0xABCD, 0x0102}, {0x0A, 0x95, 0xB3, 0x6C, 0x01, 0x02}},
        {false, false, 0xFFFFFFFF, {0x0102}, {0x02, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "big " << c.big << " alt " << c.alternate << " key " << c.key);
        EXPECT_EQ(ScrambleSamples(c.samples, c.key, c.big, c.alternate), c.bytes);
    }
}

}  // namespace
