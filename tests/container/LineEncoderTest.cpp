// The test line encoders against layouts worked out by hand: field packing,
// width codes, cluster and tail layout, and the gamma table.
#include "support/LineEncoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <vector>

namespace ostrel_test {
namespace {

// The n bits (n <= 32) starting at bit `offset`, most significant first.
uint32_t BitsAt(const std::vector<uint32_t>& words, size_t offset, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const size_t bit = offset + static_cast<size_t>(i);
        v = v << 1 | ((words.at(bit / 32) >> (31 - bit % 32)) & 1u);
    }
    return v;
}

TEST(LineBitWriterTest, PacksFieldsMostSignificantFirstAcrossWords) {
    LineBitWriter w;
    w.Put(0b101, 3);
    w.Put(0xFFFF, 16);
    w.Put(1, 13);
    w.Put(0, 0);
    w.Put(0b11, 2);
    EXPECT_EQ(w.Bits(), 34u);
    EXPECT_EQ(w.Words(), (std::vector<uint32_t>{0xBFFFE001u, 0xC0000000u}));
}

TEST(LineBitWriterTest, AbsoluteWidthCodes) {
    const struct {
        int width;
        uint32_t code;
        int bits;
    } kCases[] = {{0, 0b00010, 5}, {1, 0b010, 3}, {2, 0b11, 2},    {3, 0b10, 2},    {4, 0b011, 3},
                  {5, 0b0011, 4},  {6, 0b0010, 4}, {7, 0b00011, 5}, {8, 0b00001, 5}, {9, 0b00000, 5}};
    for (const auto& c : kCases) {
        LineBitWriter w;
        w.PutAbsoluteWidth(c.width);
        EXPECT_EQ(w.Bits(), static_cast<size_t>(c.bits)) << "width " << c.width;
        EXPECT_EQ(BitsAt(w.Words(), 0, c.bits), c.code) << "width " << c.width;
    }
    LineBitWriter w;
    EXPECT_THROW(w.PutAbsoluteWidth(10), std::invalid_argument);
}

TEST(GammaEntryTest, TableEnds) {
    const uint16_t kStart[] = {0, 0, 4, 8, 16, 28, 36, 52, 64, 84};
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(GammaEntry(i), kStart[i]) << i;
    EXPECT_EQ(GammaEntry(252), 63564);
    EXPECT_EQ(GammaEntry(253), 64068);
    EXPECT_EQ(GammaEntry(254), 64576);
    EXPECT_EQ(GammaEntry(255), 65084);
    EXPECT_THROW(GammaEntry(256), std::invalid_argument);
}

struct GoldenLine {
    const char* name;
    uint32_t mode;
    std::vector<uint32_t> values;
    LineEncodeOptions options;
    std::vector<uint32_t> words;
};

void PrintTo(const GoldenLine& c, std::ostream* os) { *os << c.name; }

class LineEncoderGoldenTest : public ::testing::TestWithParam<GoldenLine> {};

TEST_P(LineEncoderGoldenTest, MatchesHandWorkedWords) {
    const GoldenLine& g = GetParam();
    EXPECT_EQ(EncodeLine(g.mode, g.values, g.options), g.words);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, LineEncoderGoldenTest,
    ::testing::Values(
        // XRQL, eight zeros: codes 0+00010 twice, then eight 5-bit residuals 15.
        GoldenLine{"XrqlZeros", 8, std::vector<uint32_t>(8, 0), {}, {0x0827BDEFu, 0x7BDEF000u}},
        // XRQT, m = 2, eight zeros: header 2, codes 00+00010 twice, shift "1",
        // eight 2-bit fields q = bias 1.
        GoldenLine{"XrqtZeros", 6, std::vector<uint32_t>(8, 0), {}, {0x0002040Au, 0xAAAA0000u}},
        // XRQT, m = 0, sixteen zeros, widths and shifts forced 1 then 2: the
        // second cluster steps +1 ("11" "11") with shift "001"; fields of 1
        // bit (q 0) then 2 bits (q = bias 1).
        GoldenLine{"XrqtSteps", 6, std::vector<uint32_t>(16, 0),
                   LineEncodeOptions{{{1, 1, 1}, {2, 2, 2}}, 0, 0}, {0x00001080u, 0x07955550u}},
        // Mode 7, eight equal codes: width 0 takes no sample bits.
        GoldenLine{"LossyNarrowRepeat", 7, std::vector<uint32_t>(8, 0), {}, {0x08200000u}},
        // Two tail samples: two 16-bit fields fill one word exactly.
        GoldenLine{"XrqlTailOnly", 3, {0x1234, 0xABCD}, {}, {0x1234ABCDu}},
        // Mode 12 tail: header 7 (m = 7, high bits 0x155), then 14-bit fields.
        GoldenLine{"XrqtTailOnly", 12, {0x3FFF, 1}, LineEncodeOptions{{}, 7, 0x155},
                   {0x0AAFFFFCu, 0x00100000u}}),
    [](const ::testing::TestParamInfo<GoldenLine>& info) { return std::string(info.param.name); });

TEST(LineEncoderTest, Width23IsTwoClustersAndSevenTailSamples) {
    // XRQL: cluster 0 = 12 code bits + 8 x 5 bits = 52; cluster 1 repeats
    // both widths ("1" "1") = 42; then seven 16-bit tail fields: 206 bits.
    std::vector<uint32_t> values(23, 0);
    for (size_t i = 16; i < 23; ++i) values[i] = 0xF000 + static_cast<uint32_t>(i);
    const auto words = EncodeXrqlLine(values);
    ASSERT_EQ(words.size(), 7u);  // ceil(206 / 32)
    EXPECT_EQ(BitsAt(words, 52, 2), 0b11u);
    for (size_t t = 0; t < 7; ++t) EXPECT_EQ(BitsAt(words, 94 + 16 * t, 16), 0xF010u + t) << t;
    EXPECT_EQ(BitsAt(words, 206, 18), 0u);  // padding
}

TEST(LineEncoderTest, WideLossyWithInvalidWidthInSecondCluster) {
    // Mode 5, 23 codes, the second cluster's half A forced to width 5 (which
    // the decoder refuses): its code "0" + "0011" follows cluster 0 (52 bits),
    // half B repeats width 0 ("1"), and half A's fields are 10 bits wide.
    std::vector<uint32_t> codes(23, 0);
    LineEncodeOptions options;
    options.clusters = {{}, {5, 0, 0}};
    const auto words = EncodeLossyLine(codes, true, options);
    EXPECT_EQ(BitsAt(words, 52, 5), 0b00011u);
    EXPECT_EQ(BitsAt(words, 57, 1), 1u);
    EXPECT_EQ(BitsAt(words, 58, 10), 511u);  // r = 0 - 0 + 2^9 - 1
    EXPECT_EQ(BitsAt(words, 68, 5), 15u);   // half B, width 0: r = 15
}

TEST(LineEncoderTest, NarrowLossyWidthZeroFieldOnAWordBoundary) {
    // Mode 7, half A width 0 (no bits), half B width 6 (7-bit fields): codes
    // 6 + 5 bits, so half B's third field ends at bit 32 exactly and half A's
    // last (empty) field stands on the word boundary.
    LineEncodeOptions options;
    options.clusters = {{0, 6, 0}};
    const auto words = EncodeLossyLine({0, 10, 0, 20, 0, 30, 0, 40}, false, options);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(BitsAt(words, 0, 11), 0b00001000010u);
    EXPECT_EQ(BitsAt(words, 25, 7), 73u);  // 30 - 20 + 63
    EXPECT_EQ(BitsAt(words, 32, 7), 73u);  // 40 - 30 + 63
    EXPECT_EQ(BitsAt(words, 39, 25), 0u);
}

TEST(LineEncoderTest, RefusesWhatTheFormatCannotHold) {
    LineEncodeOptions tooNarrow;
    tooNarrow.clusters = {{0, 0, 0}};
    const std::vector<uint32_t> jump = {0, 0, 100, 0, 0, 0, 0, 0};
    EXPECT_THROW(EncodeXrqlLine(jump, tooNarrow), std::invalid_argument);
    EXPECT_THROW(EncodeXrqlLine({0x10000}), std::invalid_argument);
    EXPECT_THROW(EncodeXrqtLine({0x4000}, 14), std::invalid_argument);
    LineEncodeOptions shiftAboveWidth;
    shiftAboveWidth.clusters = {{1, 1, 2}};
    EXPECT_THROW(EncodeXrqtLine(std::vector<uint32_t>(8, 0), 14, shiftAboveWidth), std::invalid_argument);
    EXPECT_THROW(EncodeLossyLine({0, 300, 0, 0, 0, 0, 0, 0}, true), std::invalid_argument);
}

TEST(LineEncoderTest, ExpectedSamplesScaleByDepth) {
    EXPECT_EQ(ExpectedSamples(3, {1, 0x3FFF}), (std::vector<uint16_t>{4, 0xFFFC}));
    EXPECT_EQ(ExpectedSamples(12, {1, 5000}), (std::vector<uint16_t>{16, 14464}));
    EXPECT_EQ(ExpectedSamples(42, {0xFFFF}), (std::vector<uint16_t>{0xFFFF}));
    EXPECT_EQ(ExpectedSamples(7, {255}), (std::vector<uint16_t>{65084}));
}

}  // namespace
}  // namespace ostrel_test
