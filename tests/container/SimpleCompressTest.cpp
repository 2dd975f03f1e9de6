// Decoding of stored sensor lines by both codec copies, checked against the
// independent test encoders and against lines laid out bit by bit by hand.
#include "container/SimpleCompress.h"
#include "support/LineEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace ostrel_test {
namespace {

using EngineCodec = Nv::IC::cSimpleCompress;
using ContainerCodec = ::cSimpleCompress;
using Mode = LineCodec::Mode;

constexpr uint32_t kUnlistedMode = 42;
constexpr uint16_t kUntouched = 0xBEEF;

Mode AsMode(uint32_t mode) { return static_cast<Mode>(mode); }

// Sensor-like lines: two interleaved colour channels around slowly varying
// levels with noise, and now and then a hot pixel or an edge, so that every
// width code (and the raw fields) occurs.
std::vector<uint32_t> NoisyValues(uint32_t mode, size_t width, uint32_t seed) {
    std::mt19937 rng(seed);
    const int depth = ModeDepth(mode);
    const int64_t top = std::min<int64_t>((int64_t{1} << depth) - 1, ModeMaxValue(mode));
    std::normal_distribution<double> noise(0.0, IsLossyMode(mode) ? 2.0 : top / 400.0);
    std::uniform_int_distribution<int64_t> anywhere(0, top);
    int64_t level[2] = {anywhere(rng) / 2, anywhere(rng) / 2};
    std::vector<uint32_t> values(width);
    for (size_t i = 0; i < width; ++i) {
        int64_t& l = level[i & 1];
        const uint32_t event = rng() % 1000;
        if (event < 3) l = anywhere(rng);  // an edge
        int64_t v = l + static_cast<int64_t>(noise(rng));
        if (event >= 3 && event < 8) v = anywhere(rng);  // a hot or dead pixel
        values[i] = static_cast<uint32_t>(std::clamp<int64_t>(v, 0, top));
    }
    return values;
}

std::vector<uint16_t> Samples(const uint16_t* p, size_t n) { return std::vector<uint16_t>(p, p + n); }

// Decodes a line held in an exact-size buffer of `size` bytes (the line's
// bytes, truncated or zero-padded) into an exact-size destination that
// starts out holding kUntouched.
template <class Codec>
std::vector<uint16_t> DecodeBounded(uint32_t mode, int width, const std::vector<uint8_t>& bytes, size_t size) {
    ExactBytes src(bytes, size);
    std::unique_ptr<uint16_t[]> dst(new uint16_t[static_cast<size_t>(width)]);
    std::fill_n(dst.get(), width, kUntouched);
    Codec codec;
    codec.SetSrc(nullptr, width, 1);
    codec.DecodeLine(src.data(), src.size(), dst.get(), AsMode(mode));
    return Samples(dst.get(), static_cast<size_t>(width));
}

template <class Codec>
std::vector<uint16_t> DecodeBounded(uint32_t mode, int width, const std::vector<uint8_t>& bytes) {
    return DecodeBounded<Codec>(mode, width, bytes, bytes.size());
}

// The overload without a size, from a buffer of exactly MaxLineBytes.
std::vector<uint16_t> DecodeUnbounded(uint32_t mode, int width, const std::vector<uint8_t>& bytes) {
    ExactBytes src(bytes, LineCodec::MaxLineBytes(width));
    std::vector<uint16_t> dst(static_cast<size_t>(width), kUntouched);
    EngineCodec codec;
    codec.SetSrc(nullptr, width, 1);
    codec.DecodeLine(src.words(), dst.data(), AsMode(mode));
    return dst;
}

// The general decoder, straight from the 32-bit reader after SetCpr.
std::vector<uint16_t> DecodeGeneral(uint32_t mode, int width, const std::vector<uint8_t>& bytes) {
    ExactBytes src(bytes);
    std::vector<unsigned int> dst((static_cast<size_t>(width) + 1) / 2, 0xBEEFBEEFu);
    ContainerCodec codec;
    codec.SetSrc(nullptr, width, 1);
    codec.SetCpr(src.words(), src.size());
    codec.DeClusterLine(dst.data(), AsMode(mode));
    return Samples(reinterpret_cast<const uint16_t*>(dst.data()), static_cast<size_t>(width));
}

// --- round trips --------------------------------------------------------------

class RoundTripTest : public ::testing::TestWithParam<std::tuple<uint32_t, int>> {};

TEST_P(RoundTripTest, EveryDecoderGivesWhatTheEncoderWasGiven) {
    const auto [mode, width] = GetParam();
    const auto values = NoisyValues(mode, static_cast<size_t>(width), 1000 * mode + static_cast<uint32_t>(width));
    const auto bytes = WordBytes(EncodeLine(mode, values));
    const auto expected = ExpectedSamples(mode, values);

    EXPECT_EQ(DecodeBounded<EngineCodec>(mode, width, bytes), expected);
    EXPECT_EQ(DecodeBounded<ContainerCodec>(mode, width, bytes), expected);
    EXPECT_EQ(DecodeUnbounded(mode, width, bytes), expected);
    EXPECT_EQ(DecodeGeneral(mode, width, bytes), expected);
}

INSTANTIATE_TEST_SUITE_P(ModesAndWidths, RoundTripTest,
                         ::testing::Combine(::testing::Values(3u, 8u, 11u, 6u, 12u, 9u, 5u, 7u, kUnlistedMode),
                                            ::testing::Values(1, 7, 8, 23, 6001)),
                         [](const auto& info) {
                             return "Mode" + std::to_string(std::get<0>(info.param)) + "Width" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(FastDecoderTest, RefuseDepthsTheyDoNotHandle) {
    std::vector<unsigned int> src(16, 0x12345678u), dst(4, 0xBEEFBEEFu);
    EngineCodec codec;
    codec.SetSrc(nullptr, 8, 1);
    for (int depth : {0, 8, 13, 15, 17}) EXPECT_FALSE(codec.DeClusterLineXRQL(src.data(), dst.data(), depth)) << depth;
    for (int depth : {0, 13, 16}) EXPECT_FALSE(codec.DeClusterLineXRQT(src.data(), dst.data(), depth)) << depth;
    EXPECT_EQ(dst, std::vector<unsigned int>(4, 0xBEEFBEEFu));
}

TEST(FastDecoderTest, DecodeALineStraightFromTheSource) {
    const struct {
        uint32_t mode;
        int depth;
        bool xrqt;
    } kCases[] = {{3, 14, false}, {8, 16, false}, {11, 12, false}, {6, 14, true}, {12, 12, true}};
    for (const auto& c : kCases) {
        const auto values = NoisyValues(c.mode, 37, c.mode);
        ExactBytes src(WordBytes(EncodeLine(c.mode, values)), LineCodec::MaxLineBytes(37));
        std::vector<unsigned int> dst(19, 0);
        EngineCodec codec;
        codec.SetSrc(nullptr, 37, 1);
        EXPECT_TRUE(c.xrqt ? codec.DeClusterLineXRQT(src.words(), dst.data(), c.depth)
                           : codec.DeClusterLineXRQL(src.words(), dst.data(), c.depth));
        EXPECT_EQ(Samples(reinterpret_cast<const uint16_t*>(dst.data()), 37), ExpectedSamples(c.mode, values))
            << "mode " << c.mode;
    }
}

// --- chosen widths and shifts -------------------------------------------------

struct ChosenCase {
    const char* name;
    uint32_t mode;
    std::vector<uint32_t> values;
    LineEncodeOptions options;
};

void PrintTo(const ChosenCase& c, std::ostream* os) { *os << c.name; }

class ChosenLayoutTest : public ::testing::TestWithParam<ChosenCase> {};

TEST_P(ChosenLayoutTest, DecodesByEachHalfsOwnRule) {
    const ChosenCase& c = GetParam();
    const int width = static_cast<int>(c.values.size());
    const auto bytes = WordBytes(EncodeLine(c.mode, c.values, c.options));
    const auto expected = ExpectedSamples(c.mode, c.values);
    EXPECT_EQ(DecodeBounded<EngineCodec>(c.mode, width, bytes), expected);
    EXPECT_EQ(DecodeGeneral(c.mode, width, bytes), expected);
}

LineEncodeOptions Chosen(std::vector<ClusterChoice> clusters, int precision = 2, uint32_t high = 0) {
    return LineEncodeOptions{std::move(clusters), precision, high};
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ChosenLayoutTest,
    ::testing::Values(
        ChosenCase{"XrqlRawAThenRawB", 8, {60000, 10, 5, 40, 65535, 20, 0, 60, 7, 50000, 9, 1, 11, 2, 12, 65535},
                   Chosen({{9, 2}, {2, 9}})},
        ChosenCase{"LossyNarrowRawAThenRawB", 7, {200, 3, 0, 5, 255, 1, 17, 8, 17, 250, 17, 0, 17, 9, 17, 255},
                   Chosen({{9, 3}, {0, 9}})},
        ChosenCase{"XrqtRawAThenRawB", 6, {16383, 3, 0, 5, 9000, 1, 17, 8, 4, 12000, 9, 1, 3, 0, 4, 16000},
                   Chosen({{9, 3, 3}, {3, 9, 3}})},
        // Width 6 with shift 2: residuals quantised in steps of 16 around the
        // bias 127 (m = 2); these residuals sit on the steps.
        ChosenCase{"XrqtQuantisedSteps", 6, {1, 17, 2, 34, 3, 51, 4, 68}, Chosen({{6, 6, 2}})},
        ChosenCase{"XrqtHeaderHighBitsCarryNothing", 9, {100, 65535, 90, 0, 80, 30000, 70, 29990, 5},
                   Chosen({}, 5, 0x1FFF)},
        ChosenCase{"XrqtPrecisionZero", 6, {0, 1, 0, 1, 1, 1, 2, 0, 3, 16383, 7}, Chosen({}, 0)},
        ChosenCase{"XrqtPrecisionSeven", 9, {1000, 65000, 1100, 64000, 900, 65535, 1000, 60000, 1}, Chosen({}, 7)},
        // Mode 12: 14-bit raw values scaled by 16 keep their low 16 bits.
        ChosenCase{"XrqtTwelveBitRawAbove4095", 12, {5000, 16383, 4096, 4095, 0, 8191, 12345, 1, 5000},
                   Chosen({{9, 9, 0}})},
        // m = 0, widths 1, shift 0: fields of 0 bits; the second cluster's
        // codes end on bit 32, so its empty fields stand on the word boundary
        // and the tail field starts the next word.
        ChosenCase{"XrqtEmptyFieldsOnWordBoundary", 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1234},
                   Chosen({{1, 1, 0}, {1, 1, 0}}, 0)},
        // Half A width 0 (no bits), half B 7-bit fields: half B's third field
        // ends on bit 32, half A's last field is empty at the boundary.
        ChosenCase{"LossyEmptyFieldOnWordBoundary", 7, {0, 10, 0, 20, 0, 30, 0, 40, 77}, Chosen({{0, 6}})},
        ChosenCase{"XrqlWidthsChangeEveryCluster", 3,
                   {0, 0, 1, 1, 0, 0, 1, 1, 100, 200, 0, 400, 50, 600, 70, 800, 16383, 0, 16383, 0, 0, 16383, 0, 16383},
                   Chosen({{0, 0}, {5, 6}, {9, 9}})}),
    [](const auto& info) { return std::string(info.param.name); });

// --- lines laid out by hand ---------------------------------------------------

struct HandCase {
    const char* name;
    uint32_t mode;
    int width;
    std::vector<std::pair<uint32_t, int>> fields;  // value, bits
    std::vector<uint16_t> expected;
};

void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> Pack(const std::vector<std::pair<uint32_t, int>>& fields) {
    LineBitWriter w;
    for (const auto& [value, bits] : fields) w.Put(value, bits);
    return WordBytes(w.Words());
}

class HandLaidLineTest : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandLaidLineTest, DecodesToHandWorkedSamples) {
    const HandCase& c = GetParam();
    const auto bytes = Pack(c.fields);
    EXPECT_EQ(DecodeBounded<EngineCodec>(c.mode, c.width, bytes), c.expected);
    EXPECT_EQ(DecodeBounded<ContainerCodec>(c.mode, c.width, bytes), c.expected);
}

const uint16_t g0 = 0, g10 = GammaEntry(10), g45 = GammaEntry(45), g255 = GammaEntry(255);

INSTANTIATE_TEST_SUITE_P(
    Lines, HandLaidLineTest,
    ::testing::Values(
        // Repeat codes in the first cluster: width 0 (5-bit residuals around 15).
        HandCase{"XrqlRepeatInFirstClusterIsWidthZero", 8, 8,
                 {{1, 1}, {1, 1}, {20, 5}, {15, 5}, {10, 5}, {15, 5}, {15, 5}, {15, 5}, {16, 5}, {31, 5}},
                 {5, 0, 0, 0, 0, 0, 1, 16}},
        // m = 1; step "10" (same) and "11" (+1) from width 0; shift 0. Half A:
        // width 0, bias 0, 1-bit fields; half B: width 1, bias 1, steps of 2.
        HandCase{"XrqtStepInFirstClusterStartsFromZero", 6, 8,
                 {{1, 16}, {2, 2}, {3, 2}, {1, 1}, {1, 1}, {1, 1}, {0, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
                 {4, 4, 4, 8, 8, 12, 12, 16}},
        // Half A steps -1 from 0 twice, half B absolute 9 then +1: widths stay
        // 0 and 9. m = 0, shift 0: half A's fields are empty.
        HandCase{"XrqtStepsStayWithinZeroToNine", 6, 16,
                 {{0, 16}, {1, 2}, {0, 2}, {0, 5}, {1, 1}, {100, 14}, {200, 14}, {300, 14}, {400, 14},
                  {1, 2}, {3, 2}, {1, 1}, {500, 14}, {600, 14}, {700, 14}, {800, 14}},
                 {0, 400, 0, 800, 0, 1200, 0, 1600, 0, 2000, 0, 2400, 0, 2800, 0, 3200}},
        // m = 1, widths 0, shift 2 (above the width): 3-bit fields added
        // unscaled.
        HandCase{"XrqtShiftAboveWidthScalesByOne", 6, 8,
                 {{1, 16}, {0, 2}, {2, 5}, {0, 2}, {2, 5}, {0, 1}, {1, 2},
                  {1, 3}, {0, 3}, {2, 3}, {0, 3}, {3, 3}, {7, 3}, {4, 3}, {1, 3}},
                 {4, 0, 12, 0, 24, 28, 40, 32}},
        // m = 7; half A width 8 (bias 16383, steps of 256), half B width 0
        // (bias 63). A: -16383 -> 0, 16129, 32258 -> 16383, 0; then 16129,
        // 32512 -> 16383, 16383, 16383.
        HandCase{"XrqtClampsToFourteenBits", 6, 16,
                 {{7, 16}, {0, 2}, {1, 5}, {0, 2}, {2, 5}, {1, 1},
                  {0, 7}, {63, 7}, {127, 7}, {63, 7}, {127, 7}, {63, 7}, {0, 7}, {63, 7},
                  {2, 2}, {2, 2}, {1, 1},
                  {127, 7}, {63, 7}, {127, 7}, {63, 7}, {127, 7}, {63, 7}, {127, 7}, {63, 7}},
                 {0, 0, 64516, 0, 65532, 0, 0, 0, 64516, 0, 65532, 0, 65532, 0, 65532, 0}},
        // The same fields in mode 9: clamped to 0..65535 only.
        HandCase{"XrqtSixteenBitClampsToSixteenBits", 9, 16,
                 {{7, 16}, {0, 2}, {1, 5}, {0, 2}, {2, 5}, {1, 1},
                  {0, 7}, {63, 7}, {127, 7}, {63, 7}, {127, 7}, {63, 7}, {0, 7}, {63, 7},
                  {2, 2}, {2, 2}, {1, 1},
                  {127, 7}, {63, 7}, {127, 7}, {63, 7}, {127, 7}, {63, 7}, {127, 7}, {63, 7}},
                 {0, 0, 16129, 0, 32258, 0, 15875, 0, 32004, 0, 48133, 0, 64262, 0, 65535, 0}},
        // Mode 7: raw codes 300 and 256 and a tail code 1000 are clamped to
        // 255; running sums below 0 or above 255 are clamped too.
        HandCase{"LossyCodesOutsideRangeAreClamped", 7, 9,
                 {{0, 1}, {0, 5}, {0, 1}, {1, 5}, {300, 16}, {0, 9}, {10, 16}, {511, 9}, {255, 16}, {0, 9},
                  {256, 16}, {300, 9}, {1000, 16}},
                 {g255, g0, g10, g255, g255, g0, g255, g45, g255}},
        // Mode 5 with width 9 in the first cluster: every whole pair becomes
        // 1, the odd last sample keeps what the destination held.
        HandCase{"WideLossyInvalidWidthInFirstCluster", 5, 9, {{0, 1}, {0, 5}, {0, 1}, {2, 5}},
                 {1, 1, 1, 1, 1, 1, 1, 1, kUntouched}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LossyDecoderTest, InvalidWidthInSecondClusterOfA23SampleLine) {
    std::vector<uint32_t> codes(23, 0);
    for (uint32_t i = 0; i < 8; ++i) codes[i] = 10 + i;
    LineEncodeOptions options;
    options.clusters = {{}, {5, 2, 0}};
    const auto bytes = WordBytes(EncodeLossyLine(codes, true, options));
    std::vector<uint16_t> expected;
    for (uint32_t i = 0; i < 8; ++i) expected.push_back(GammaEntry(10 + i));
    expected.insert(expected.end(), 14, 1);  // samples 8 to 21
    expected.push_back(kUntouched);          // sample 22
    EXPECT_EQ(DecodeBounded<EngineCodec>(5, 23, bytes), expected);
    EXPECT_EQ(DecodeBounded<ContainerCodec>(5, 23, bytes), expected);
    EXPECT_EQ(DecodeGeneral(5, 23, bytes).size(), 23u);
}

// --- line index, sequential stream, tables ------------------------------------

// An image of `lines` lines of `width` samples, held in 32-bit words as the
// codec's interface has it.
struct Image {
    Image(int width, int lines) : width(width), words((static_cast<size_t>(width * lines) + 1) / 2, 0xBEEFBEEFu) {}
    const uint16_t* Line(int i) const { return reinterpret_cast<const uint16_t*>(words.data()) + i * width; }
    std::vector<uint16_t> Row(int i) const { return Samples(Line(i), static_cast<size_t>(width)); }
    int width;
    std::vector<unsigned int> words;
};

TEST(LineIndexTest, DecodesThroughTheIndexAndMarksLines) {
    constexpr int kWidth = 7, kLines = 4;  // odd width: lines must not overlap
    constexpr uint32_t kMode = 6;
    std::vector<std::vector<uint32_t>> values;
    std::vector<uint8_t> data;
    std::vector<unsigned int> index(kLines);
    for (int i = kLines - 1; i >= 0; --i) {  // stored in reverse order, two bytes apart
        values.insert(values.begin(), NoisyValues(kMode, kWidth, 77u + static_cast<uint32_t>(i)));
        data.resize(data.size() + 2, 0xEE);
        index[static_cast<size_t>(i)] = static_cast<unsigned int>(data.size());
        const auto line = WordBytes(EncodeLine(kMode, values.front()));
        data.insert(data.end(), line.begin(), line.end());
    }
    index[2] |= LineCodec::kDecodedMark;  // line 2 counts as decoded already
    ExactBytes cpr(data);
    Image image(kWidth, kLines);
    EngineCodec codec;
    codec.SetSrc(image.words.data(), kWidth, kLines);
    codec.SetCpr(cpr.words(), cpr.size());
    codec.SetIndex(index.data());

    EXPECT_TRUE(codec.DecodeLine(3u, AsMode(kMode)));
    EXPECT_TRUE(codec.DecodeLine(0u, AsMode(kMode)));
    EXPECT_TRUE(codec.DecodeLine(1u, AsMode(kMode)));
    EXPECT_FALSE(codec.DecodeLine(2u, AsMode(kMode)));
    EXPECT_FALSE(codec.DecodeLine(0u, AsMode(kMode)));       // marked by the first call
    EXPECT_FALSE(codec.DecodeLine(kLines, AsMode(kMode)));  // outside the image
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(image.Row(i), ExpectedSamples(kMode, values[static_cast<size_t>(i)])) << "line " << i;
        EXPECT_TRUE(index[static_cast<size_t>(i)] & LineCodec::kDecodedMark) << "line " << i;
    }
    EXPECT_EQ(image.Row(2), std::vector<uint16_t>(kWidth, kUntouched));
}

TEST(LineIndexTest, LossyFlagChoosesModeFiveOrThree) {
    for (bool lossy : {true, false}) {
        const uint32_t mode = lossy ? 5 : 3;
        const auto values = NoisyValues(mode, 20, mode);
        ExactBytes cpr(WordBytes(EncodeLine(mode, values)));
        unsigned int index[1] = {0};
        Image image(20, 1);
        ContainerCodec codec;
        codec.SetSrc(image.words.data(), 20, 1);
        codec.SetCpr(cpr.words(), cpr.size());
        codec.SetIndex(index);
        EXPECT_TRUE(codec.DecodeLine(0u, lossy));
        EXPECT_EQ(image.Row(0), ExpectedSamples(mode, values)) << "lossy " << lossy;
    }
}

TEST(LineIndexTest, CallersSourceUsesTheIndexOnlyForTheMark) {
    const auto values = NoisyValues(8, 12, 5);
    const auto bytes = WordBytes(EncodeLine(8, values));
    ExactBytes exact(bytes);
    ExactBytes padded(bytes, LineCodec::MaxLineBytes(12));
    unsigned int index[2] = {0xFFFFFFu, LineCodec::kDecodedMark};  // offsets that would be wrong
    Image image(12, 2);
    EngineCodec codec;
    codec.SetSrc(image.words.data(), 12, 2);
    codec.SetIndex(index);
    EXPECT_TRUE(codec.DecodeLine(0u, exact.data(), exact.size(), AsMode(8)));
    EXPECT_FALSE(codec.DecodeLine(1u, padded.words(), AsMode(8)));
    EXPECT_EQ(image.Row(0), ExpectedSamples(8, values));
    EXPECT_EQ(image.Row(1), std::vector<uint16_t>(12, kUntouched));
    EXPECT_EQ(index[0], 0xFFFFFFu | LineCodec::kDecodedMark);
    codec.SetIndex(nullptr);  // without an index the line is simply decoded
    EXPECT_TRUE(codec.DecodeLine(1u, padded.words(), AsMode(8)));
    EXPECT_EQ(image.Row(1), ExpectedSamples(8, values));
}

struct StreamCase {
    const char* name;
    uint32_t mode;
    int width;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class SequentialStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SequentialStreamTest, SkipsOneWordAfterEveryLine) {
    const StreamCase& c = GetParam();
    constexpr int kLines = 3;
    std::vector<std::vector<uint32_t>> values, lines;
    for (int i = 0; i < kLines; ++i) {
        values.push_back(NoisyValues(c.mode, static_cast<size_t>(c.width), 11u * static_cast<uint32_t>(i) + c.mode));
        lines.push_back(EncodeLine(c.mode, values.back()));
    }
    ExactBytes stream(WordBytes(JoinSequential(lines)));
    Image image(c.width, kLines);
    EngineCodec codec;
    codec.SetSrc(image.words.data(), c.width, kLines);
    codec.SetCpr(stream.words(), stream.size());
    if (c.mode == 5 || c.mode == 3)
        codec.Decode(c.mode == 5);
    else
        codec.Decode(AsMode(c.mode));
    for (int i = 0; i < kLines; ++i)
        EXPECT_EQ(image.Row(i), ExpectedSamples(c.mode, values[static_cast<size_t>(i)])) << "line " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SequentialStreamTest,
    ::testing::Values(StreamCase{"LinesOfExactlyOneWord", 8, 2},  // two 16-bit tail fields
                      StreamCase{"LinesEndingInsideAWord", 8, 3}, StreamCase{"Xrqt", 6, 19},
                      StreamCase{"XrqtSixteenBit", 9, 16}, StreamCase{"LossyFlagSet", 5, 21},
                      StreamCase{"LossyFlagClear", 3, 17}, StreamCase{"LossyNarrow", 7, 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodeTablesTest, MatchTheEncodersWidthCodes) {
    for (int w = 0; w < 10; ++w) {
        LineBitWriter code;
        code.PutAbsoluteWidth(w);
        const int bits = static_cast<int>(code.Bits());
        const uint32_t value = code.Words()[0] >> (32 - bits);
        EXPECT_EQ(EngineCodec::m_nCodeBits[w], bits) << w;
        EXPECT_EQ(static_cast<uint32_t>(EngineCodec::m_nCode[w]), value) << w;
        // Decoding side: z leading zeros, then c after the first 1.
        int zeros = 0;
        while (zeros < bits && !((value >> (bits - 1 - zeros)) & 1u)) ++zeros;
        if (zeros < 4) {
            const uint32_t c = (value >> (bits - 2 - zeros)) & 1u;
            EXPECT_EQ(EngineCodec::m_nCodeToBits[2 * zeros + c], w);
            EXPECT_EQ(ContainerCodec::m_nCodeToBits[2 * zeros + c], w);
        }
    }
}

TEST(FlushCodeTest, StoresAPendingWordOnlyWhenItHoldsBits) {
    unsigned int data[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    EngineCodec codec;
    codec.SetCpr(data, sizeof data);  // reader with an empty (not whole) word
    codec.FlushCode();                // stores the pending word (0) and advances
    codec.FlushCode();                // now empty: stores nothing
    EXPECT_EQ(data[0], 0u);
    EXPECT_EQ(data[1], 0xFFFFFFFFu);
    codec.SetCpr(data + 1, 0);  // no room: nothing is written
    codec.FlushCode();
    EXPECT_EQ(data[1], 0xFFFFFFFFu);
}

TEST(GammaTableTest, LossyCodesDecodeThroughTheTable) {
    std::vector<uint32_t> codes(256);
    for (uint32_t i = 0; i < 256; ++i) codes[i] = i;
    const auto bytes = WordBytes(EncodeLine(7, codes));
    std::vector<uint16_t> expected;
    for (uint32_t i = 0; i < 256; ++i) expected.push_back(GammaEntry(i));
    EXPECT_EQ(DecodeBounded<EngineCodec>(7, 256, bytes), expected);
    EXPECT_EQ(DecodeBounded<ContainerCodec>(7, 256, bytes), expected);
}

}  // namespace
}  // namespace ostrel_test
