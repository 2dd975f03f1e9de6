// Lossless-JPEG tiles: hand-assembled streams decoded to values worked out by
// hand, round trips through the encoder for every predictor, the frame-edge
// write modes, and refusal of malformed streams.
#include "container/LosslessJpeg.h"
#include "support/ByteWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

using ostrel_test::ByteWriter;

namespace {

// ---- A small assembler for test tiles ---------------------------------------

struct HuffTable {
    // Written as the DHT class/id byte, so 0 and 1 select the table a scan component names.
    int id;
    // counts[i] is the number of codes of length i + 1.
    std::vector<uint8_t> counts;  // 16 counts
    std::vector<uint8_t> symbols;
};

// Every category 0..16 with a 5-bit code: symbol k gets code k (or 16 - k
// with the list reversed), which makes the bits easy to write by hand.
HuffTable FiveBitTable(int id, bool reversed = false) {
    // 17 codes of length 5 fit, since 32 are possible. Canonical assignment in list order gives
    // the k-th symbol the code k, from 00000 to 10000.
    HuffTable t{id, std::vector<uint8_t>(16, 0), {}};
    t.counts[4] = 17;
    for (int k = 0; k <= 16; ++k) t.symbols.push_back(static_cast<uint8_t>(reversed ? 16 - k : k));
    return t;
}

// Collects bits most significant first into bytes, the way the entropy data of a scan is laid out.
class BitSink {
public:
    void Put(uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            mAcc = static_cast<uint8_t>((mAcc << 1) | ((value >> i) & 1));
            // Each full byte is flushed at once, so mAcc never holds more than 8 bits.
            if (++mCount == 8) Flush();
        }
    }
    // A difference with the five-bit table: the category's code, then its bits.
    void Diff(int diff, bool reversed = false) {
        // The category is the bit count of |diff|; for example 5 gives 3, because 5 >> 3 is the
        // first shift that reaches 0.
        int magnitude = diff < 0 ? -diff : diff, category = 0;
        while (magnitude >> category) ++category;
        if (diff == 32768) category = 16;
        // With the five-bit tables the code is the category itself, or 16 minus it for the
        // reversed table.
        Put(static_cast<uint32_t>(reversed ? 16 - category : category), 5);
        // Negative differences are stored as diff + 2^category - 1: for example -5 becomes 2, or
        // 010, whose leading 0 marks the sign. Categories 0 and 16 add no bits.
        if (category > 0 && category < 16) Put(static_cast<uint32_t>(diff > 0 ? diff : diff + (1 << category) - 1), category);
    }
    std::vector<uint8_t> Bytes() {
        while (mCount) Put(1, 1);  // pad with ones
        return mBytes;
    }

private:
    void Flush() {
        mBytes.push_back(mAcc);
        // A stuffed zero after a 0xFF data byte keeps the byte from being read as the start of a
        // marker.
        if (mAcc == 0xFF) mBytes.push_back(0);
        mCount = 0;
        mAcc = 0;
    }
    std::vector<uint8_t> mBytes;
    uint8_t mAcc = 0;
    int mCount = 0;
};

// The defaults give a valid 8-bit 2 x 2 tile with one component, predictor 1 and one five-bit
// table 0; each test changes only what it needs.
struct TileSpec {
    int precision = 8, width = 2, height = 2, components = 1;
    int predictor = 1, pointTransform = 0;
    std::vector<HuffTable> tables{FiveBitTable(0)};
    bool oneSegmentPerTable = true;
    std::vector<int> scanTables{0};
    int scanComponents = -1;  // -1: as many as the frame
    // 0xC3 is the lossless SOF3 frame; the malformed cases swap in 0xC0.
    uint8_t frameMarker = 0xC3;
    bool withFrame = true, withScan = true;
    int restartInterval = -1;  // -1: no DRI segment
    std::vector<uint8_t> entropy;
};

// Writes SOI, an optional DRI, the frame, the tables, the scan header with its entropy bytes and
// EOI, in that order.
std::vector<uint8_t> Assemble(const TileSpec& s) {
    ByteWriter w(true);
    w.U8(0xFF).U8(0xD8);
    if (s.restartInterval >= 0) w.U8(0xFF).U8(0xDD).U16(4).U16(static_cast<uint16_t>(s.restartInterval));
    if (s.withFrame) {
        // The frame length is 8 plus 3 per component: 11 (0x0B) for one component, as in the hand
        // tile.
        w.U8(0xFF).U8(s.frameMarker).U16(static_cast<uint16_t>(8 + 3 * s.components));
        w.U8(static_cast<uint8_t>(s.precision)).U16(static_cast<uint16_t>(s.height)).U16(static_cast<uint16_t>(s.width));
        w.U8(static_cast<uint8_t>(s.components));
        // Component ids run from 1, each with sampling 0x11 and quantisation table 0.
        for (int c = 0; c < s.components; ++c) w.U8(static_cast<uint8_t>(c + 1)).U8(0x11).U8(0);
    }
    // 17 is the id byte plus the 16 counts.
    auto tableBytes = [](const HuffTable& t) { return 17 + t.symbols.size(); };
    if (s.oneSegmentPerTable) {
        for (const HuffTable& t : s.tables) {
            // Each table gets its own segment, whose length is 2 plus its table bytes: 36 for a
            // five-bit table.
            w.U8(0xFF).U8(0xC4).U16(static_cast<uint16_t>(2 + tableBytes(t))).U8(static_cast<uint8_t>(t.id));
            w.Raw(t.counts).Raw(t.symbols);
        }
    } else {
        // All tables share one segment, so its length sums every table.
        size_t length = 2;
        for (const HuffTable& t : s.tables) length += tableBytes(t);
        w.U8(0xFF).U8(0xC4).U16(static_cast<uint16_t>(length));
        for (const HuffTable& t : s.tables) w.U8(static_cast<uint8_t>(t.id)).Raw(t.counts).Raw(t.symbols);
    }
    if (s.withScan) {
        const int ns = s.scanComponents < 0 ? s.components : s.scanComponents;
        // The scan header length is 6 plus 2 per component: 8 for one component.
        w.U8(0xFF).U8(0xDA).U16(static_cast<uint16_t>(6 + 2 * ns)).U8(static_cast<uint8_t>(ns));
        for (int c = 0; c < ns; ++c)
            w.U8(static_cast<uint8_t>(c + 1)).U8(static_cast<uint8_t>(s.scanTables[size_t(c) % s.scanTables.size()] << 4));
        // The predictor is written as Ss, Se is 0, and the third byte carries the point transform.
        w.U8(static_cast<uint8_t>(s.predictor)).U8(0).U8(static_cast<uint8_t>(s.pointTransform));
        w.Raw(s.entropy);
    }
    w.U8(0xFF).U8(0xD9);
    return w.Take();
}

// ---- Decoding helpers ---------------------------------------------------------

struct Decoded {
    int open = 0, decode = 0;
    int width = 0, height = 0, bits = 0;
    std::vector<uint16_t> samples;
};

// Decodes a whole tile into a buffer of exactly line x height samples; the
// bytes are copied into an allocation of their exact size, so the sanitizer
// sees any read past them.
Decoded DecodeAll(const std::vector<uint8_t>& bytes) {
    Decoded d;
    const std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    lj92 h = reinterpret_cast<lj92>(&d);  // must be overwritten
    d.open = lj92_open(&h, exact.data(), static_cast<int>(exact.size()), &d.width, &d.height, &d.bits);
    if (d.open != LJ92_ERROR_NONE) {
        EXPECT_EQ(h, nullptr);
        return d;
    }
    // The 0xBEEF fill makes any sample the decoder leaves unwritten show up in the comparison.
    d.samples.assign(size_t(d.width) * d.height, 0xBEEF);
    // Writes whole lines with no gap between them, over every row, without a linearisation table.
    d.decode = lj92_decode(h, d.samples.data(), d.width, 0, d.height, nullptr, 0);
    lj92_close(h);
    return d;
}

struct Encoded {
    int code = 0;
    std::vector<uint8_t> bytes;
};

Encoded Encode(const std::vector<uint16_t>& image, int width, int height, int components, int predictor,
               int bits) {
    uint8_t* out = nullptr;
    int length = 0;
    Encoded e;
    // Reads each line as width x components interleaved samples with no skip and no
    // delinearisation table. The output buffer is released with std::free below.
    e.code = lj92_encode_with(image.data(), width, height, components, predictor, bits, width * components, 0,
                              nullptr, 0, &out, &length);
    // Bytes are copied only when an output buffer came back, so a failed encode leaves e.bytes
    // empty.
    if (out) e.bytes.assign(out, out + length);
    std::free(out);
    return e;
}

std::vector<uint16_t> NoisyImage(size_t samples, int bits, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(samples);
    // limit is 2^bits; at 16 bits it is 65536, which still fits the 32-bit arithmetic.
    const uint32_t limit = 1u << bits;
    for (size_t i = 0; i < samples; ++i) {
        // A gradient with noise, and now and then a jump to any value.
        const uint32_t base = static_cast<uint32_t>(i * 37) % limit;
        // About one draw in eight jumps to any value. The rest follow a ramp of step 37 plus noise
        // 0 to 8, wrapped into range, which gives both small and large differences.
        v[i] = static_cast<uint16_t>(rng() % 8 == 0 ? rng() % limit : (base + rng() % 9) % limit);
    }
    return v;
}

// ---- Hand-worked streams ------------------------------------------------------

TEST(LosslessJpeg, HandAssembledTwoByTwoTileDecodesToItsSamples) {
    // 8-bit, predictor 1, one table: "0" = SSSS 0, "10" = SSSS 1, "11" = SSSS 2.
    // 130: 128 + 2   -> 11 10      129: Ra 130 - 1 -> 10 0
    // 131: Rb 130 + 1 -> 10 1      130: Ra 131 - 1 -> 10 0
    // 1110 100 101 100 + padding 111 = E9 67.
    const std::vector<uint8_t> tile = {
        0xFF, 0xD8,                                                              // SOI
        0xFF, 0xC3, 0x00, 0x0B, 0x08, 0x00, 0x02, 0x00, 0x02, 0x01, 0x01, 0x11, 0x00,  // SOF3
        0xFF, 0xC4, 0x00, 0x16, 0x00, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x00, 0x01, 0x02,                                                        // DHT
        0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00,              // SOS
        0xE9, 0x67,                                                              // scan
        0xFF, 0xD9};                                                             // EOI
    const Decoded d = DecodeAll(tile);
    ASSERT_EQ(d.open, LJ92_ERROR_NONE);
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.bits, 8);
    EXPECT_EQ(d.decode, LJ92_ERROR_NONE);
    // The first sample is predicted as 128 (2^(8-1)); the rest follow the trace above.
    EXPECT_EQ(d.samples, (std::vector<uint16_t>{130, 129, 131, 130}));
}

// A 2 x 2 tile whose last sample has difference 0, so it decodes to the
// prediction from Ra (left), Rb (above) and Rc (above left).
struct PredictorCase {
    int predictor;
    int rc, rb, ra;  // samples (0,0), (0,1), (1,0)
    int expected;    // worked out by hand
};

class PredictorByHand : public testing::TestWithParam<PredictorCase> {};

TEST_P(PredictorByHand, LastSampleIsThePrediction) {
    const PredictorCase& p = GetParam();
    TileSpec s;
    s.predictor = p.predictor;
    BitSink bits;
    bits.Diff(p.rc - 128);   // first sample: predicted 2^(8-1)
    bits.Diff(p.rb - p.rc);  // first line: from the left
    bits.Diff(p.ra - p.rc);  // first column: from above
    // A zero difference makes the last sample equal to the predictor's value from Ra, Rb and Rc.
    bits.Diff(0);
    s.entropy = bits.Bytes();
    const Decoded d = DecodeAll(Assemble(s));
    ASSERT_EQ(d.decode, LJ92_ERROR_NONE);
    EXPECT_EQ(d.samples, (std::vector<uint16_t>{uint16_t(p.rc), uint16_t(p.rb), uint16_t(p.ra), uint16_t(p.expected)}));
}

// Predictors 1, 2 and 3 give Ra, Rb and Rc (121, 150, 100); for predictor 0 the test expects 0.
INSTANTIATE_TEST_SUITE_P(
    LosslessJpeg, PredictorByHand,
    testing::Values(
        // Rc 100, Rb 150, Ra 121.
        PredictorCase{0, 100, 150, 121, 0}, PredictorCase{1, 100, 150, 121, 121},
        PredictorCase{2, 100, 150, 121, 150}, PredictorCase{3, 100, 150, 121, 100},
        PredictorCase{4, 100, 150, 121, 171},   // 121 + 150 - 100
        PredictorCase{5, 100, 150, 121, 146},   // 121 + (50 >> 1)
        PredictorCase{6, 100, 150, 121, 160},   // 150 + (21 >> 1)
        PredictorCase{7, 100, 150, 121, 135},   // 271 / 2, truncated
        // Rc 150, Rb 100, Ra 121: negative halves shift towards minus infinity.
        PredictorCase{4, 150, 100, 121, 71},    // 121 + 100 - 150
        PredictorCase{5, 150, 100, 121, 96},    // 121 + (-50 >> 1)
        PredictorCase{6, 150, 100, 121, 85},    // 100 + (-29 >> 1) = 100 - 15
        PredictorCase{7, 150, 100, 121, 110}));  // 221 / 2

TEST(LosslessJpeg, TwoComponentsPredictWithinTheirComponentAndUseTheirTable) {
    // Line layout c0 c1 c0 c1; component 1 uses table 1, whose codes are
    // reversed. Predictor 4 on the last sample pair: Ra + Rb - Rc of the
    // same component, i.e. two positions to the left.
    TileSpec s;
    s.components = 2;
    s.predictor = 4;
    s.tables = {FiveBitTable(0), FiveBitTable(1, true)};
    s.scanTables = {0, 1};
    const int c0[3] = {100, 110, 130};  // Rc, Rb, Ra of component 0
    const int c1[3] = {50, 40, 45};     // Rc, Rb, Ra of component 1
    BitSink bits;
    bits.Diff(c0[0] - 128);
    bits.Diff(c1[0] - 128, true);
    bits.Diff(c0[1] - c0[0]);
    bits.Diff(c1[1] - c1[0], true);
    bits.Diff(c0[2] - c0[0]);
    bits.Diff(c1[2] - c1[0], true);
    bits.Diff(1);
    // Component 1 is written with the reversed code table, so a decoder that mixed up the tables
    // would read other categories.
    bits.Diff(-2, true);
    s.entropy = bits.Bytes();
    const Decoded d = DecodeAll(Assemble(s));
    ASSERT_EQ(d.open, LJ92_ERROR_NONE);
    // The decoder reports interleaved components as one wider line: 2 x 2 = 4.
    EXPECT_EQ(d.width, 4);
    ASSERT_EQ(d.decode, LJ92_ERROR_NONE);
    // 130 + 110 - 100 + 1 = 141; 45 + 40 - 50 - 2 = 33.
    EXPECT_EQ(d.samples, (std::vector<uint16_t>{100, 50, 110, 40, 130, 45, 141, 33}));
}

TEST(LosslessJpeg, Category16IsADifferenceOf32768WithoutFurtherBits) {
    // 16-bit line of three: 32768 + 32768 wraps to 0; 0 + 32768; then +1,
    // whose bit directly follows the category-16 code.
    TileSpec s;
    // At 16 bits the first sample is predicted as 32768, so the first +32768 wraps to 0.
    s.precision = 16;
    s.width = 3;
    s.height = 1;
    BitSink bits;
    bits.Diff(32768);
    bits.Diff(32768);
    bits.Diff(1);
    s.entropy = bits.Bytes();
    const Decoded d = DecodeAll(Assemble(s));
    ASSERT_EQ(d.decode, LJ92_ERROR_NONE);
    EXPECT_EQ(d.samples, (std::vector<uint16_t>{0, 32768, 32769}));
}

TEST(LosslessJpeg, SixteenBitCodesMakeAFullTable) {
    // "0" = SSSS 0 and "1000000000000000" = SSSS 1: the table spans 2^16 entries.
    TileSpec s;
    s.width = 3;
    s.height = 1;
    HuffTable t{0, std::vector<uint8_t>(16, 0), {0, 1}};
    // One 1-bit code "0" for symbol 0 and one 16-bit code for symbol 1. The canonical next code
    // "1", lengthened to 16 bits, is 0x8000.
    t.counts[0] = 1;
    t.counts[15] = 1;
    s.tables = {t};
    BitSink bits;
    bits.Put(0, 1);       // 128
    bits.Put(0x8000, 16);
    bits.Put(1, 1);       // +1 -> 129
    bits.Put(0x8000, 16);
    // A 1-bit value of 0 in category 1 stands for -1.
    bits.Put(0, 1);       // -1 -> 128
    s.entropy = bits.Bytes();
    const Decoded d = DecodeAll(Assemble(s));
    ASSERT_EQ(d.decode, LJ92_ERROR_NONE);
    EXPECT_EQ(d.samples, (std::vector<uint16_t>{128, 129, 128}));
}

TEST(LosslessJpeg, ReadsEveryTableOfOneDhtSegment) {
    TileSpec s;
    s.components = 2;
    s.width = 1;
    s.height = 1;
    s.tables = {FiveBitTable(0), FiveBitTable(1, true)};
    // Both tables go into one DHT segment, so the second can only be found by reading past the
    // first.
    s.oneSegmentPerTable = false;
    s.scanTables = {0, 1};
    BitSink bits;
    bits.Diff(3);
    bits.Diff(-3, true);
    s.entropy = bits.Bytes();
    const Decoded d = DecodeAll(Assemble(s));
    ASSERT_EQ(d.decode, LJ92_ERROR_NONE);
    // Both components start from the prediction 128: 128 + 3 and 128 - 3.
    EXPECT_EQ(d.samples, (std::vector<uint16_t>{131, 125}));
}

// ---- Round trips through the encoder ---------------------------------------

struct RoundTripCase {
    int predictor, components, bits;
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodesToTheEncodedSamples) {
    const RoundTripCase& c = GetParam();
    const int width = 9, height = 6;
    // The seed mixes predictor and depth, so cases differ but stay reproducible; the two component
    // counts share a seed.
    const std::vector<uint16_t> image =
        NoisyImage(size_t(width) * c.components * height, c.bits, uint32_t(c.predictor * 100 + c.bits));
    const Encoded e = Encode(image, width, height, c.components, c.predictor, c.bits);
    ASSERT_EQ(e.code, LJ92_ERROR_NONE);
    const Decoded d = DecodeAll(e.bytes);
    ASSERT_EQ(d.open, LJ92_ERROR_NONE);
    // Two interleaved components decode as one line of 9 x 2 = 18 samples.
    EXPECT_EQ(d.width, width * c.components);
    EXPECT_EQ(d.height, height);
    EXPECT_EQ(d.bits, c.bits);
    EXPECT_EQ(d.decode, LJ92_ERROR_NONE);
    EXPECT_EQ(d.samples, image);
}

// 7 predictors x 2 component counts x 4 depths give 56 cases.
std::vector<RoundTripCase> AllRoundTrips() {
    std::vector<RoundTripCase> cases;
    for (int p = 1; p <= 7; ++p)
        for (int comps : {1, 2})
            for (int bits : {2, 8, 12, 16}) cases.push_back({p, comps, bits});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(LosslessJpeg, RoundTrip, testing::ValuesIn(AllRoundTrips()),
                         [](const testing::TestParamInfo<RoundTripCase>& i) {
                             return "P" + std::to_string(i.param.predictor) + "_C" +
                                    std::to_string(i.param.components) + "_B" + std::to_string(i.param.bits);
                         });

TEST(LosslessJpeg, ExtremeImagesRoundTrip) {
    // Differences of exactly 32768 (category 16), a constant image (a code of
    // a single category) and full-range 16-bit noise.
    std::vector<uint16_t> alternating(64), constant(64, 777);
    // Neighbours differ by exactly 32768, so every horizontal step falls in category 16.
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 32768 : 0;
    std::mt19937 rng(5);
    std::vector<uint16_t> noise(40 * 30);
    for (uint16_t& v : noise) v = static_cast<uint16_t>(rng());
    struct Case {
        const std::vector<uint16_t>* image;
        int width, height;
    } cases[] = {{&alternating, 8, 8}, {&constant, 16, 4}, {&noise, 40, 30}};
    for (const Case& c : cases) {
        for (int p = 1; p <= 7; ++p) {
            const Encoded e = Encode(*c.image, c.width, c.height, 1, p, 16);
            ASSERT_EQ(e.code, LJ92_ERROR_NONE);
            const Decoded d = DecodeAll(e.bytes);
            ASSERT_EQ(d.decode, LJ92_ERROR_NONE) << "predictor " << p;
            EXPECT_EQ(d.samples, *c.image) << "predictor " << p;
        }
    }
}

TEST(LosslessJpeg, EncodeReadsWithStrideAndDelinearises) {
    // A 5 x 3 image inside rows of 8 samples, through a table v -> 3v.
    const int width = 5, height = 3, stride = 8;
    // The padding columns hold 0xFFFF, which lies beyond the 100-entry table; the expected values
    // show the encoder skips them.
    std::vector<uint16_t> source(stride * height, 0xFFFF);
    std::vector<uint16_t> expected;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            source[size_t(r * stride + c)] = static_cast<uint16_t>(r * 10 + c);
            expected.push_back(static_cast<uint16_t>(3 * (r * 10 + c)));
        }
    std::vector<uint16_t> delinearize(100);
    for (size_t i = 0; i < delinearize.size(); ++i) delinearize[i] = static_cast<uint16_t>(3 * i);
    uint8_t* out = nullptr;
    int length = 0;
    // The call passes depth 12, a read length of the image width, a skip of the 3 padding samples
    // per row, and the 100-entry table.
    ASSERT_EQ(lj92_encode(source.data(), width, height, 12, width, stride - width, delinearize.data(), 100, &out,
                          &length),
              LJ92_ERROR_NONE);
    const std::vector<uint8_t> bytes(out, out + length);
    std::free(out);
    const Decoded d = DecodeAll(bytes);
    ASSERT_EQ(d.decode, LJ92_ERROR_NONE);
    EXPECT_EQ(d.samples, expected);

    // The stored tile says predictor 6, one component.
    const size_t sos = std::string(bytes.begin(), bytes.end()).find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    // After the length bytes at sos + 2 and sos + 3 comes Ns. One two-byte component spec follows,
    // so sos + 7 is Ss, the predictor.
    EXPECT_EQ(bytes[sos + 4], 1);  // Ns
    EXPECT_EQ(bytes[sos + 7], 6);  // Ss
}

TEST(LosslessJpeg, EncodeRefusesSamplesThatDoNotFit) {
    const std::vector<uint16_t> image = {1, 2, 300, 4};
    const std::vector<uint16_t> table = {0, 1, 2};
    struct Case {
        const char* what;
        int bits;
        const uint16_t* delinearize;
        int tableLength;
    } cases[] = {
        {"above the bit depth", 8, nullptr, 0},
        {"beyond the delinearisation table", 16, table.data(), 3},
    };
    for (const Case& c : cases) {
        // Junk starting values let the test check that a refused encode sets the output to null
        // and the length to 0.
        uint8_t* out = reinterpret_cast<uint8_t*>(1);
        int length = 7;
        // 300 exceeds 8 bits in the first case. In the second, 300 and 4 lie past a 3-entry table
        // while 16 bits would hold them; both cases expect LJ92_ERROR_TOO_WIDE.
        EXPECT_EQ(lj92_encode(image.data(), 2, 2, c.bits, 2, 0, c.delinearize, c.tableLength, &out, &length),
                  LJ92_ERROR_TOO_WIDE)
            << c.what;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0);
    }
}

// ---- Writing into a frame -----------------------------------------------------

constexpr uint16_t kUntouched = 0xABCD;

TEST(LosslessJpeg, RightEdgeTileWritesOnlyTheFramesColumnsForEveryPredictor) {
    // A 7 x 4 tile at column 6 of a 10-wide frame: 4 columns are written.
    const int tw = 7, th = 4, fw = 10, c0 = 6;
    const std::vector<uint16_t> image = NoisyImage(tw * th, 12, 11);
    for (int p = 1; p <= 7; ++p) {
        const Encoded e = Encode(image, tw, th, 1, p, 12);
        lj92 h = nullptr;
        ASSERT_EQ(lj92_open(&h, e.bytes.data(), int(e.bytes.size()), nullptr, nullptr, nullptr), LJ92_ERROR_NONE);
        std::vector<uint16_t> frame(fw * th, kUntouched);
        // Only min(7, 10 - 6) = 4 tile columns fit; tile columns 4 to 6 are dropped.
        const int write = std::min(tw, fw - c0);
        // Starting at column 6 and skipping 10 - 4 = 6 samples after each 4 written brings every
        // row back to column 6.
        EXPECT_EQ(lj92_decode(h, frame.data() + c0, write, fw - write, th, nullptr, 0), LJ92_ERROR_NONE);
        lj92_close(h);
        for (int r = 0; r < th; ++r)
            for (int c = 0; c < fw; ++c) {
                // Frame columns 6 to 9 take tile columns 0 to 3; everything left of c0 must stay
                // untouched.
                const uint16_t want = c >= c0 ? image[size_t(r * tw + c - c0)] : kUntouched;
                ASSERT_EQ(frame[size_t(r * fw + c)], want) << "predictor " << p << " row " << r << " col " << c;
            }
    }
}

TEST(LosslessJpeg, BottomEdgeTileStopsAtTheRowLimit) {
    // Five rows, of which the frame takes two; the second half of the scan is
    // cut off, which only the full decode notices.
    const int w = 16, h = 5;
    const std::vector<uint16_t> image = NoisyImage(w * h, 16, 3);
    const Encoded e = Encode(image, w, h, 1, 1, 16);
    // The scan data starts 10 bytes after the SOS marker: 2 marker bytes and 8 header bytes for
    // one component.
    const size_t header = std::string(e.bytes.begin(), e.bytes.end()).find("\xFF\xDA") + 10;
    // Keeps the headers and about half of the entropy bytes, which hold a little over two of the
    // five rows.
    const std::vector<uint8_t> cut(e.bytes.begin(), e.bytes.begin() + long(header + (e.bytes.size() - header) / 2));

    lj92 handle = nullptr;
    ASSERT_EQ(lj92_open(&handle, cut.data(), int(cut.size()), nullptr, nullptr, nullptr), LJ92_ERROR_NONE);
    // Three extra samples past the two rows detect any write beyond the row limit.
    std::vector<uint16_t> frame(w * 2 + 3, kUntouched);
    EXPECT_EQ(lj92_decode(handle, frame.data(), w, 0, 2, nullptr, 0), LJ92_ERROR_NONE);
    lj92_close(handle);
    EXPECT_EQ(std::vector<uint16_t>(frame.begin(), frame.begin() + 2 * w),
              std::vector<uint16_t>(image.begin(), image.begin() + 2 * w));
    EXPECT_EQ(frame[2 * w], kUntouched);

    // Decoding the same cut bytes over all five rows runs out of data and is refused.
    EXPECT_EQ(DecodeAll(cut).decode, LJ92_ERROR_CORRUPT);
}

TEST(LosslessJpeg, WriteLengthBeyondTheLineRunsLinesTogether) {
    // Lines of 3, write length 5, skip 2: samples 0..4 at 0..4, then a gap of
    // two, samples 5..8 at 7..10.
    const std::vector<uint16_t> image = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Encoded e = Encode(image, 3, 3, 1, 1, 8);
    lj92 h = nullptr;
    ASSERT_EQ(lj92_open(&h, e.bytes.data(), int(e.bytes.size()), nullptr, nullptr, nullptr), LJ92_ERROR_NONE);
    std::vector<uint16_t> target(12, kUntouched);
    // The 9 decoded samples go out in runs of 5 with a gap of 2: positions 0 to 4, then 7 to 10,
    // and the last target sample stays untouched.
    EXPECT_EQ(lj92_decode(h, target.data(), 5, 2, 3, nullptr, 0), LJ92_ERROR_NONE);
    lj92_close(h);
    EXPECT_EQ(target, (std::vector<uint16_t>{1, 2, 3, 4, 5, kUntouched, kUntouched, 6, 7, 8, 9, kUntouched}));
}

TEST(LosslessJpeg, LinearisationTableMapsSamplesAndRefusesIndicesBeyondIt) {
    const std::vector<uint16_t> image = {0, 5, 9, 2};
    const Encoded e = Encode(image, 2, 2, 1, 1, 8);
    std::vector<uint16_t> table(10);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(1000 + i);
    struct Case {
        // lastIndex is the highest valid table index, 9 for ten entries.
        int lastIndex, code;
        std::vector<uint16_t> written;
    } cases[] = {
        {9, LJ92_ERROR_NONE, {1000, 1005, 1009, 1002}},
        {8, LJ92_ERROR_CORRUPT, {1000, 1005, kUntouched, kUntouched}},  // 9 is beyond
    };
    for (const Case& c : cases) {
        lj92 h = nullptr;
        ASSERT_EQ(lj92_open(&h, e.bytes.data(), int(e.bytes.size()), nullptr, nullptr, nullptr), LJ92_ERROR_NONE);
        std::vector<uint16_t> target(4, kUntouched);
        EXPECT_EQ(lj92_decode(h, target.data(), 2, 0, 2, table.data(), c.lastIndex), c.code);
        lj92_close(h);
        EXPECT_EQ(target, c.written);
    }
}

TEST(LosslessJpeg, HandlesAreChecked) {
    uint16_t target[4];
    // A null handle is refused with its own code, both when decoding and as the output of open;
    // closing null is called only to show it returns.
    EXPECT_EQ(lj92_decode(nullptr, target, 2, 0, 2, nullptr, 0), LJ92_ERROR_BAD_HANDLE);
    const uint8_t data[2] = {0xFF, 0xD8};
    EXPECT_EQ(lj92_open(nullptr, data, 2, nullptr, nullptr, nullptr), LJ92_ERROR_BAD_HANDLE);
    lj92_close(nullptr);
}

// ---- Malformed streams ----------------------------------------------------------

// A valid 4 x 4 tile of differences +-5 (one byte per sample), then mutated.
TileSpec ValidTile() {
    TileSpec s;
    s.width = 4;
    s.height = 4;
    BitSink bits;
    // Each ±5 is a 5-bit category-3 code plus 3 value bits, one byte per sample, so the scan holds
    // 16 bytes.
    for (int i = 0; i < 16; ++i) bits.Diff(i % 2 ? 5 : -5);
    s.entropy = bits.Bytes();
    return s;
}

struct MalformedCase {
    const char* what;
    std::function<void(TileSpec&)> editSpec;
    std::function<void(std::vector<uint8_t>&)> editBytes;
    int openCode;
    // Checked only when the open succeeds; open-time failures leave it at 0.
    int decodeCode;  // when the open succeeds
};

class Malformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, IsRefused) {
    const MalformedCase& c = GetParam();
    TileSpec s = ValidTile();
    // Spec edits change what Assemble writes, and byte edits corrupt the finished stream
    // afterwards.
    if (c.editSpec) c.editSpec(s);
    std::vector<uint8_t> bytes = Assemble(s);
    if (c.editBytes) c.editBytes(bytes);
    const Decoded d = DecodeAll(bytes);
    EXPECT_EQ(d.open, c.openCode);
    if (d.open == LJ92_ERROR_NONE) {
        EXPECT_EQ(d.decode, c.decodeCode);
    }
}

// Returns the offset of the first 0xFF followed by the marker; if there is none it records a
// failure and returns 0.
size_t Find(const std::vector<uint8_t>& b, uint8_t marker) {
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == marker) return i;
    ADD_FAILURE() << "marker not found";
    return 0;
}

// Header faults are expected to fail lossless open. An undefined or empty table, a mismatched
// component count, predictor 8, a point transform, and a scan that ends early are expected to pass
// open and fail at decode. A DRI interval of 0 passes both.
const MalformedCase kMalformed[] = {
    {"valid", nullptr, nullptr, LJ92_ERROR_NONE, LJ92_ERROR_NONE},
    {"no_start_of_image", nullptr, [](auto& b) { b[1] = 0xC0; }, LJ92_ERROR_CORRUPT, 0},
    {"no_marker_at_all", nullptr, [](auto& b) { b.assign(40, 0x12); }, LJ92_ERROR_CORRUPT, 0},
    {"no_frame_header", [](TileSpec& s) { s.withFrame = false; }, nullptr, LJ92_ERROR_CORRUPT, 0},
    {"baseline_frame_instead_of_lossless", [](TileSpec& s) { s.frameMarker = 0xC0; }, nullptr, LJ92_ERROR_CORRUPT, 0},
    {"no_scan", [](TileSpec& s) { s.withScan = false; }, nullptr, LJ92_ERROR_CORRUPT, 0},
    {"data_ends_before_scan", [](TileSpec& s) { s.withScan = false; }, [](auto& b) { b.resize(b.size() - 2); },
     LJ92_ERROR_CORRUPT, 0},
    {"three_components", [](TileSpec& s) { s.components = 3; }, nullptr, LJ92_ERROR_CORRUPT, 0},
    {"precision_1", [](TileSpec& s) { s.precision = 1; }, nullptr, LJ92_ERROR_CORRUPT, 0},
    {"precision_17", [](TileSpec& s) { s.precision = 17; }, nullptr, LJ92_ERROR_CORRUPT, 0},
    {"width_0", [](TileSpec& s) { s.width = 0; }, nullptr, LJ92_ERROR_CORRUPT, 0},
    {"frame_header_cut_short", nullptr, [](auto& b) { b.resize(Find(b, 0xC3) + 6); }, LJ92_ERROR_CORRUPT, 0},
    {"over_subscribed_counts", [](TileSpec& s) { s.tables[0].counts[0] = 3; }, nullptr, LJ92_ERROR_CORRUPT, 0},
    {"over_subscribed_at_length_5",
     [](TileSpec& s) {
         // 33 codes of length 5 exceed the 32 possible; the symbols are padded so the segment
         // length still matches the counts.
         s.tables[0].counts[4] = 33;
         s.tables[0].symbols.resize(33, 0);
     },
     nullptr, LJ92_ERROR_CORRUPT, 0},
    {"symbols_longer_than_segment", [](TileSpec& s) { s.tables[0].symbols.resize(10); }, nullptr,
     LJ92_ERROR_CORRUPT, 0},
    {"category_above_16", [](TileSpec& s) { s.tables[0].symbols[3] = 17; }, nullptr, LJ92_ERROR_CORRUPT, 0},
    {"segment_length_below_2", nullptr, [](auto& b) { b[Find(b, 0xC4) + 3] = 1, b[Find(b, 0xC4) + 2] = 0; },
     LJ92_ERROR_CORRUPT, 0},
    {"segment_past_the_data", nullptr, [](auto& b) { b[Find(b, 0xDA) + 2] = 0x40; }, LJ92_ERROR_CORRUPT, 0},
    {"restart_interval", [](TileSpec& s) { s.restartInterval = 4; }, nullptr, LJ92_ERROR_CORRUPT, 0},
    {"restart_interval_0_is_harmless", [](TileSpec& s) { s.restartInterval = 0; }, nullptr, LJ92_ERROR_NONE,
     LJ92_ERROR_NONE},
    {"undefined_table", [](TileSpec& s) { s.scanTables = {1}; }, nullptr, LJ92_ERROR_NONE, LJ92_ERROR_CORRUPT},
    {"table_without_codes",
     [](TileSpec& s) { s.tables.push_back(HuffTable{0, std::vector<uint8_t>(16, 0), {}}); }, nullptr,
     LJ92_ERROR_NONE, LJ92_ERROR_CORRUPT},
    {"scan_components_differ", [](TileSpec& s) { s.scanComponents = 2; }, nullptr, LJ92_ERROR_NONE,
     LJ92_ERROR_CORRUPT},
    {"predictor_8", [](TileSpec& s) { s.predictor = 8; }, nullptr, LJ92_ERROR_NONE, LJ92_ERROR_CORRUPT},
    {"point_transform", [](TileSpec& s) { s.pointTransform = 1; }, nullptr, LJ92_ERROR_NONE, LJ92_ERROR_CORRUPT},
    {"scan_ends_early", [](TileSpec& s) { s.entropy.resize(4); }, nullptr, LJ92_ERROR_NONE, LJ92_ERROR_CORRUPT},
    {"scan_without_eoi_ends_early", [](TileSpec& s) { s.entropy.resize(4); }, [](auto& b) { b.resize(b.size() - 2); },
     LJ92_ERROR_NONE, LJ92_ERROR_CORRUPT},
};

// Each case is named by its what string.
INSTANTIATE_TEST_SUITE_P(LosslessJpeg, Malformed, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<MalformedCase>& i) { return std::string(i.param.what); });

}  // namespace
