// The sensor representation's tag accessors with their defaults, the colour
// matrix with its correction, and the choice of clamp and line-gain tables.
#include "engine/sensor/RawImageRep.h"
#include "engine/sensor/RawImageRepIMX211.h"
#include "support/TagMapBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Nv::IC;
using ostrel_test::TagMapBuilder;

namespace {

// The base behaviour, with a monochrome switch.
class BaseRep : public CRawImageRep {
public:
    // The base class constructed straight from a tag map. mono drives the monochrome paths of
    // GetMatrix.
    BaseRep(const TagMap& tags, bool mono = false) : CRawImageRep(tags), mMono(mono) {}
    bool IsMonochrome() const override { return mMono; }
    // These stubs make the base class instantiable. None of the accessors tested here depend on
    // them.
    float GetGain() const override { return 0; }
    uint32_t GetTransformHash() const override { return 0; }

private:
    bool mMono;
};

// --- accessors ------------------------------------------------------------

struct AccessorCase {
    const char* what;
    // Each getter returns a double, so one table can hold integer, float and flag accessors.
    std::function<double(const CRawImageRep&)> get;
    double absent;   // with no tags at all
    double present;  // with the tags of FullTags()
};

// Geometry's arguments run frame width and height, active left and top, active width and height,
// matching the first six accessors below. Tags 524 = 4 and 581 = 1.25 make the software gain 4 ×
// 1.25 = 5.0. Tag 1025 = 5.0 feeds the f-number.
void FullTags(TagMapBuilder& t) {
    t.Geometry(11664, 8750, 24, 20, 11608, 8708)
        .Float(559, 3.76f)
        .Value(1334, 7)
        .Value(1335, 9)
        .Value(523, 3)
        .Value(524, 4)
        .Float(581, 1.25f)
        .Value(542, 2)
        .Float(1025, 5.0f)
        .Float(1027, 80.0f)
        .Value(261, 400)
        .Value(541, 256);
}

double FNumber(const CRawImageRep& r) {
    double out = -7;
    // GetFNumber both returns the value and writes it to out. A mismatch between the two shows up
    // as -999.
    const double result = r.GetFNumber(out);
    return result == out ? result : -999;  // the result is also written out
}

double Focal(const CRawImageRep& r) {
    double out = -7;
    // Only the written value is checked. The absent default of 0.0 shows that out is overwritten
    // from -7 even with no tag.
    r.GetFocalLength(out);
    return out;
}

double Iso(const CRawImageRep& r) {
    unsigned out = 77;
    const bool ok = r.GetISOSpeedRating(out);
    // A false answer that left out at 77 would give -78. The expected -1 therefore shows both that
    // the call fails and that it writes 0.
    return ok ? out : -double(out) - 1;  // absent: false and out = 0 give -1
}

double Black(const CRawImageRep& r) {
    unsigned out = 77;
    const bool ok = r.GetBlackClampOffset(out);
    return ok ? out : -double(out) - 1;
}

// Defaults when tags are absent: pixel pitch -1, software and pre-compression gain 1, f-number 1.
// The other accessors default to 0.
const AccessorCase kAccessors[] = {
    {"frame_width", [](const CRawImageRep& r) { return r.GetFrameWidth(); }, 0, 11664},
    {"frame_height", [](const CRawImageRep& r) { return r.GetFrameHeight(); }, 0, 8750},
    {"active_left", [](const CRawImageRep& r) { return r.GetActiveOffsetLeft(); }, 0, 24},
    {"active_top", [](const CRawImageRep& r) { return r.GetActiveOffsetTop(); }, 0, 20},
    {"active_width", [](const CRawImageRep& r) { return r.GetActiveWidth(); }, 0, 11608},
    {"active_height", [](const CRawImageRep& r) { return r.GetActiveHeight(); }, 0, 8708},
    {"pixel_pitch", [](const CRawImageRep& r) { return r.GetSensorPixelPitch(); }, -1.0, double(3.76f)},
    {"lens_make", [](const CRawImageRep& r) { return r.GetLensMakeID(); }, 0, 7},
    {"lens_model", [](const CRawImageRep& r) { return r.GetLensModelID(); }, 0, 9},
    {"hardware_gain", [](const CRawImageRep& r) { return r.GetHardwareGain(); }, 0, 3},
    {"software_gain", [](const CRawImageRep& r) { return r.GetSoftwareGain(); }, 1.0, 5.0},
    {"precompression_gain", [](const CRawImageRep& r) { return r.GetPreCompressionGain(); }, 1, 2},
    {"f_number", FNumber, 1.0, 5.656854249492381},  // 2^(5 / 2)
    {"focal_length", Focal, 0.0, 80.0},
    {"iso", Iso, -1, 400},
    {"black_offset", Black, -1, 256},
};

class Accessor : public testing::TestWithParam<AccessorCase> {};

TEST_P(Accessor, AnswersTheTagOrItsDefault) {
    TagMapBuilder none, full;
    FullTags(full);
    // Each lookup gets a fresh representation built from the map, so the two expectations cannot
    // affect each other.
    EXPECT_NEAR(GetParam().get(BaseRep(none.Map())), GetParam().absent, 1e-6);
    EXPECT_NEAR(GetParam().get(BaseRep(full.Map())), GetParam().present, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(RawImageRep, Accessor, testing::ValuesIn(kAccessors),
                         [](const testing::TestParamInfo<AccessorCase>& i) { return std::string(i.param.what); });

TEST(RawImageRep, SoftwareGainWithOneOfItsTwoTags) {
    // Either software-gain tag alone gives its own value, since the missing factor counts as 1.
    TagMapBuilder t;
    t.Float(581, 2.0f);
    EXPECT_EQ(BaseRep(t.Map()).GetSoftwareGain(), 2.0f);
    t.Remove(581).Value(524, 3);
    EXPECT_EQ(BaseRep(t.Map()).GetSoftwareGain(), 3.0f);
}

TEST(RawImageRep, FNumberOfApertureValue8Is16) {
    TagMapBuilder t;
    // The f-number is 2 raised to half the tag value: 2^(8/2) = 16.
    t.Float(1025, 8.0f);
    double out = 0;
    EXPECT_EQ(BaseRep(t.Map()).GetFNumber(out), 16.0);
    EXPECT_EQ(out, 16.0);
}

TEST(RawImageRep, WhiteBalanceTakesWhatTheBlockHolds) {
    // Tag 263 holds floats. Up to three are read, and any not present stay 1.0.
    struct Case {
        std::vector<float> block;
        std::array<float, 3> expect;
    } cases[] = {
        {{2.0f, 1.0f, 1.5f}, {2.0f, 1.0f, 1.5f}},
        {{2.0f, 0.5f}, {2.0f, 0.5f, 1.0f}},             // 8 bytes: the third stays 1.0
        {{2.0f, 0.5f, 0.25f, 9.0f}, {2.0f, 0.5f, 0.25f}},  // at most three
    };
    for (const Case& c : cases) {
        TagMapBuilder t;
        t.Floats(263, c.block);
        EXPECT_EQ(BaseRep(t.Map()).GetWhiteBalance(), c.expect);
    }
    TagMapBuilder none;
    EXPECT_EQ(BaseRep(none.Map()).GetWhiteBalance(), (std::array<float, 3>{1, 1, 1}));
}

TEST(RawImageRep, LensNameEndsAtItsZeroOrTheBlock) {
    TagMapBuilder t;
    t.Text(1042, "Ostrel LS 80mm f/2.8", 40);
    EXPECT_EQ(BaseRep(t.Map()).GetCameraLensName(), "Ostrel LS 80mm f/2.8");
    // No zero byte in the block: the name ends with the block.
    std::vector<uint8_t> unterminated(40, 'A');
    // Replaces the text with 40 'A' bytes and no terminator.
    t.Block(1042, unterminated);
    EXPECT_EQ(BaseRep(t.Map()).GetCameraLensName(), std::string(40, 'A'));
    char text[] = "Something";
    // A zero size with real data, then null data with a size of 40. Both read as a missing tag.
    t.RawBlock(1042, 0, text);
    EXPECT_EQ(BaseRep(t.Map()).GetCameraLensName(), "unknown");
    t.RawBlock(1042, 40, nullptr);
    EXPECT_EQ(BaseRep(t.Map()).GetCameraLensName(), "unknown");
    t.Remove(1042);
    EXPECT_EQ(BaseRep(t.Map()).GetCameraLensName(), "unknown");
}

TEST(RawImageRep, NoiseModelNeedsBothTags) {
    TagMapBuilder t;
    t.Float(800, 0.0001f);
    // Sentinels show that a failed call writes neither output.
    float floor = -1, photon = -2;
    EXPECT_FALSE(BaseRep(t.Map()).GetNoiseModelFromTags(floor, photon));
    EXPECT_EQ(floor, -1);
    EXPECT_EQ(photon, -2);
    t.Float(801, 0.001f);
    // Both tags present: floor = sqrt(tag 800) × 65535 and photon = tag 801 × 65535.
    EXPECT_TRUE(BaseRep(t.Map()).GetNoiseModelFromTags(floor, photon));
    EXPECT_FLOAT_EQ(floor, 655.35f);   // sqrt(0.0001) x 65535
    EXPECT_FLOAT_EQ(photon, 65.535f);  // 0.001 x 65535
}

TEST(RawImageRep, ActiveAreaInsideFrame) {
    TagMapBuilder t;
    // Left 10 + width 90 = 100 and top 5 + height 45 = 50 both fit the 100 x 50 frame exactly.
    t.Geometry(100, 50, 10, 5, 90, 45);
    EXPECT_TRUE(BaseRep(t.Map()).ActiveAreaInsideFrame());
    // Raising tag 268 from 90 to 91 makes the area no longer fit.
    t.Value(268, 91);
    EXPECT_FALSE(BaseRep(t.Map()).ActiveAreaInsideFrame());
    // 0xFFFFFFFF in tag 267 must fail too, so a sum that would wrap a 32-bit value cannot pass the
    // check.
    t.Value(268, 90).Value(267, 0xFFFFFFFF);
    EXPECT_FALSE(BaseRep(t.Map()).ActiveAreaInsideFrame());
}

// --- colour matrix ------------------------------------------------------

std::vector<float> Correction(const std::vector<float>& nine) {
    // 22 floats: the first nine form the correction matrix, row by row; index 21 is only carried
    // along.
    std::vector<float> c(22, 0.0f);
    std::copy(nine.begin(), nine.end(), c.begin());
    c[21] = 123.0f;  // carried, not used
    return c;
}

void ExpectMatrix(const std::vector<float>& m, const std::vector<float>& expect) {
    ASSERT_EQ(m.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(m[i], expect[i]) << i;
}

const std::vector<float> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The tag must hold at least nine floats. Only the first nine are used, and a monochrome
// representation gets the identity whatever the tag holds.
TEST(RawImageRep, MatrixTagIsUsedWhenItHoldsNineValues) {
    const std::vector<float> tag = {1, 1, 0, 0, 1, 0, 0, 0, 1};
    TagMapBuilder t;
    t.Floats(262, tag);
    ExpectMatrix(BaseRep(t.Map()).GetMatrix(), tag);
    ExpectMatrix(BaseRep(t.Map(), true).GetMatrix(), kIdentity);  // monochrome: no matrix
    t.Floats(262, {1, 1, 0, 0, 1, 0, 0, 0});                       // 32 bytes: not a matrix
    ExpectMatrix(BaseRep(t.Map()).GetMatrix(), kIdentity);
    t.Floats(262, {1, 1, 0, 0, 1, 0, 0, 0, 1, 5});  // 40 bytes: the first nine
    ExpectMatrix(BaseRep(t.Map()).GetMatrix(), tag);
}

TEST(RawImageRep, CorrectionMultipliesFromTheRight) {
    // M = [1 1 0; 0 1 0; 0 0 1], C = [2 1 0; 1 1 0; 0 0 1]:
    // M x C = [3 2 0; 1 1 0; 0 0 1] (worked by hand).
    TagMapBuilder t;
    t.Floats(262, {1, 1, 0, 0, 1, 0, 0, 0, 1});
    BaseRep rep(t.Map());
    const std::vector<float> c = Correction({2, 1, 0, 1, 1, 0, 0, 0, 1});
    // The 22 values are stored as given, and GetMatrix applies them each time it is called.
    rep.SetColorMatrixCorrection(true, c.data());
    EXPECT_EQ(rep.m_ColorCorrection.size(), 22u);
    EXPECT_EQ(rep.m_ColorCorrection[21], 123.0f);
    ExpectMatrix(rep.GetMatrix(), {3, 2, 0, 1, 1, 0, 0, 0, 1});

    // Disabling with null keeps the stored values. Re-enabling with null reuses them, which
    // restores M × C.
    rep.SetColorMatrixCorrection(false, nullptr);
    ExpectMatrix(rep.GetMatrix(), {1, 1, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_EQ(rep.m_ColorCorrection, c);  // disabling keeps the values
    rep.SetColorMatrixCorrection(true, nullptr);
    ExpectMatrix(rep.GetMatrix(), {3, 2, 0, 1, 1, 0, 0, 0, 1});
}

TEST(RawImageRep, IdentityCorrectionChangesNothing) {
    TagMapBuilder t;
    // An empty tag map, so GetMatrix returns the built-in matrix of this class.
    CIMX211ImageRep rep(t.Map());
    const std::vector<float> before = rep.GetMatrix();
    const std::vector<float> c = Correction(kIdentity);
    rep.SetColorMatrixCorrection(true, c.data());
    ExpectMatrix(rep.GetMatrix(), before);
}

TEST(RawImageRep, BuiltInMatrixIsCorrectedToo) {
    TagMapBuilder t;
    CIMX211ImageRep rep(t.Map());
    // Entries 0, 3 and 6 of the built-in matrix double: 1.192574 → 2.385148, -0.017726 →
    // -0.035452, 0.027774 → 0.055548.
    const std::vector<float> c = Correction({2, 0, 0, 0, 1, 0, 0, 0, 1});  // doubles the first column
    rep.SetColorMatrixCorrection(true, c.data());
    ExpectMatrix(rep.GetMatrix(), {2.385148f, -0.199954f, 0.00738f, -0.035452f, 1.128646f, -0.11092f, 0.055548f,
                                   -0.172654f, 1.14488f});
}

// --- clamp and line-gain tables -----------------------------------------

// Frame 8 x 4, active area {left 2, top 1, width 4, height 2}.
constexpr uint32_t kW = 8, kH = 4;

struct ClampCase {
    const char* what;
    // Listed in no particular order. The getter's own order of preference decides which table
    // wins.
    std::vector<uint32_t> tables;  // tags present, full size
    std::vector<std::pair<uint32_t, uint32_t>> values;  // 541, 546, 548 ...
    uint32_t shortTable;  // a table one value short (0: none)
    uint32_t expectTag;   // 0: null
    // Expected outputs. Every case expects them to be written, even when no table is returned.
    unsigned kind, split, offset;
};

// Preference runs 547 (kind 0), 601 (kind 1), 602 (kind 2), then 543 (per row, split 0). The split
// comes from tag 546, and a split outside the active area moves to its nearest edge: 1 → 2 and
// 100000 → 2 + 4 = 6. With no 541, or with no usable table, the result is null; even then kind and
// split report the first table found.
const ClampCase kHorizontalCases[] = {
    {"split_whole_first", {547, 601, 602, 543}, {{541, 100}, {546, 4}}, 0, 547, 0, 4, 100},
    {"split_x16", {601, 602, 543}, {{541, 100}, {546, 4}}, 0, 601, 1, 4, 100},
    {"alternating", {602, 543}, {{541, 100}, {546, 4}}, 0, 602, 2, 4, 100},
    {"per_row_has_no_split", {543}, {{541, 7}, {546, 4}}, 0, 543, 0, 0, 7},
    {"no_offset_no_table", {602}, {{546, 4}}, 0, 0, 2, 4, 0},
    {"no_table", {}, {{541, 100}, {546, 4}}, 0, 0, 0, 0, 0},
    {"no_split", {547}, {{541, 100}}, 0, 547, 0, 0, 100},
    {"split_left_of_active_area", {547}, {{541, 1}, {546, 1}}, 0, 547, 0, 2, 1},
    {"split_right_of_active_area", {601}, {{541, 1}, {546, 100000}}, 0, 601, 1, 6, 1},
    {"short_table_is_absent", {547, 601}, {{541, 1}}, 547, 601, 1, 0, 1},
    {"short_per_row_table_is_absent", {543}, {{541, 1}}, 543, 0, 0, 0, 0},
};

// Preference runs 549, 600, 618, with the split from tag 548. Unlike the horizontal split, this
// one is kept as given, even 100000.
const ClampCase kVerticalCases[] = {
    {"split_whole_first", {549, 600, 618}, {{541, 100}, {548, 3}}, 0, 549, 0, 3, 100},
    {"split_x16", {600, 618}, {{541, 100}, {548, 3}}, 0, 600, 1, 3, 100},
    {"alternating", {618}, {{541, 100}}, 0, 618, 2, 0, 100},
    {"split_kept_as_given", {549}, {{541, 5}, {548, 100000}}, 0, 549, 0, 100000, 5},
    {"no_offset_no_table", {600}, {{548, 3}}, 0, 0, 1, 3, 0},
    {"short_table_is_absent", {549}, {{541, 5}}, 549, 0, 0, 0, 0},
};

// Full table sizes: 543 holds one value per row, 547, 601 and 602 two per row, and the vertical
// tables two per column.
uint32_t ValuesOf(uint32_t tag) {
    switch (tag) {
        case 543: return kH;
        case 547: case 601: case 602: return 2 * kH;
        default: return 2 * kW;  // vertical tables
    }
}

void BuildClampTags(TagMapBuilder& t, const ClampCase& c) {
    t.Geometry(kW, kH, 2, 1, 4, 2);
    for (uint32_t tag : c.tables) {
        const uint32_t n = ValuesOf(tag) - (tag == c.shortTable ? 1 : 0);
        // The contents never matter: the tests compare pointers, not values.
        t.Shorts(tag, std::vector<int16_t>(n, static_cast<int16_t>(tag)));
    }
    for (const auto& [id, v] : c.values) t.Value(id, v);
}

class HorizontalClamp : public testing::TestWithParam<ClampCase> {};

TEST_P(HorizontalClamp, ChoosesTheFirstUsableTable) {
    const ClampCase& c = GetParam();
    TagMapBuilder t;
    BuildClampTags(t, c);
    // 9 is never an expected output, so each check also shows that the output was written.
    unsigned offset = 9, split = 9, kind = 9;
    const int16_t* table = BaseRep(t.Map()).GetBlackClampTable(offset, split, kind);
    if (c.expectTag) {
        ASSERT_NE(table, nullptr);
        // The returned pointer is the tag's own data, not a copy.
        EXPECT_EQ(table, t.Map().at(c.expectTag).m_Data);
    } else {
        EXPECT_EQ(table, nullptr);
    }
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(split, c.split);
    EXPECT_EQ(offset, c.offset);
}

INSTANTIATE_TEST_SUITE_P(RawImageRep, HorizontalClamp, testing::ValuesIn(kHorizontalCases),
                         [](const testing::TestParamInfo<ClampCase>& i) { return std::string(i.param.what); });

class VerticalClamp : public testing::TestWithParam<ClampCase> {};

TEST_P(VerticalClamp, ChoosesTheFirstUsableTable) {
    const ClampCase& c = GetParam();
    TagMapBuilder t;
    BuildClampTags(t, c);
    unsigned offset = 9, split = 9, kind = 9;
    const int16_t* table = BaseRep(t.Map()).GetBlackClampTableVertical(offset, split, kind);
    if (c.expectTag) {
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table, t.Map().at(c.expectTag).m_Data);
    } else {
        EXPECT_EQ(table, nullptr);
    }
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(split, c.split);
    EXPECT_EQ(offset, c.offset);
}

INSTANTIATE_TEST_SUITE_P(RawImageRep, VerticalClamp, testing::ValuesIn(kVerticalCases),
                         [](const testing::TestParamInfo<ClampCase>& i) { return std::string(i.param.what); });

TEST(RawImageRep, TablesMustCoverTheActiveAreaEvenBeyondTheFrameTags) {
    // Active rows reach row 10 although the frame claims 4 rows.
    TagMapBuilder t;
    // Top 6 + height 4 reaches row 10. Eight values (2 × kH) are therefore too few, even though
    // they match the frame height of 4.
    t.Geometry(kW, kH, 0, 6, 4, 4).Value(541, 0).Shorts(547, std::vector<int16_t>(2 * kH));
    unsigned offset, split, kind;
    EXPECT_EQ(BaseRep(t.Map()).GetBlackClampTable(offset, split, kind), nullptr);
    // 2 × 10 values cover every active row, so the table is now used.
    t.Shorts(547, std::vector<int16_t>(2 * 10));
    EXPECT_NE(BaseRep(t.Map()).GetBlackClampTable(offset, split, kind), nullptr);
}

TEST(RawImageRep, LineGainTableHoldsOneValuePerRow) {
    TagMapBuilder t;
    t.Geometry(kW, kH, 2, 1, 4, 2);
    EXPECT_EQ(BaseRep(t.Map()).GetLineGainTable(), nullptr);
    // Tag 608 needs one value per frame row: kH - 1 values are refused, kH values are accepted.
    t.Shorts(608, std::vector<int16_t>(kH - 1, 16384));
    EXPECT_EQ(BaseRep(t.Map()).GetLineGainTable(), nullptr);
    t.Shorts(608, std::vector<int16_t>(kH, 16384));
    EXPECT_EQ(BaseRep(t.Map()).GetLineGainTable(), t.Map().at(608).m_Data);
}

}  // namespace
