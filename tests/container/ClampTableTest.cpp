// The combined clamp table: which kind a capture's tables make, the buffer
// layout (vertical part always 2H values from the start), the size checks
// against the frame, and the line-gain table's size check.
#include "container/ClampTable.h"
#include "container/LineGainTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks the clamp-table helpers against a 3 x 2 frame, with every size given in bytes at two
// bytes per value. ClampTableKind and CombinedClampTableSize are compared with a table of cases.
// ReadCombinedClampTable is then driven through a FakeCapture whose reader hands out known values
// per tag and frame, so each filled buffer can be compared value by value. The kind reported by
// CombinedClampTableSize is passed back into ReadCombinedClampTable, so the two calls must agree.
// The last tests cover refused requests, ClampTableRequiredValues and LineGainTableFitsFrame.
constexpr uint32_t kW = 3, kH = 2;
// Well-formed sizes over a 3 x 2 frame.
constexpr uint32_t k1PerRow = 2 * kH, k2PerRow = 4 * kH, k2PerCol = 4 * kW;

// One row of kKinds: the sizes to test, the kind expected from them, and the combined size in
// bytes; kind 0 means no usable table.
struct KindCase {
    const char* what;
    ClampTableSizes sizes;
    unsigned kind;
    uint64_t size;
};

// Arguments follow the tag-number columns of kKinds, with t602b as the second frame's 602 table.
ClampTableSizes Sizes(uint32_t t543, uint32_t t547, uint32_t t549, uint32_t t601, uint32_t t602, uint32_t t602b,
                      uint32_t t600, uint32_t t618) {
    ClampTableSizes s;
    s.m_BlackClampTableSize = t543;
    s.m_HSplitBlackClampTableSize = t547;
    s.m_VSplitBlackClampTableSize = t549;
    s.m_HSplitBlackClampTableX16Size = t601;
    s.m_HAltrnBlackClampTableX16Size = t602;
    s.m_HAltrnBlackClampTableX16Size2 = t602b;
    s.m_VSplitBlackClampTableX16Size = t600;
    s.m_VAltrnBlackClampTableX16Size = t618;
    return s;
}

// In bytes over the 3 x 2 frame: R1 = 4 (one value per row), R2 = 8 (two per row), C2 = 12 (two
// per column).
const uint32_t R1 = k1PerRow, R2 = k2PerRow, C2 = k2PerCol;

// The rows fix precedence: 547 beats 543 and 601 beats 547/549. A second-frame 602 only adds its
// bytes when a first-frame 602 is present.
const KindCase kKinds[] = {
    //                                  543 547 549 601 602 602' 600 618
    {"only_543", Sizes(R1, 0, 0, 0, 0, 0, 0, 0), 1, R1},
    {"547_wins_over_543", Sizes(R1, R2, 0, 0, 0, 0, 0, 0), 2, R2},
    {"547_and_549", Sizes(0, R2, C2, 0, 0, 0, 0, 0), 4, R2 + C2},
    {"549_alone_is_still_kind_4", Sizes(0, 0, C2, 0, 0, 0, 0, 0), 4, C2},
    {"601_and_600", Sizes(0, 0, 0, R2, 0, 0, C2, 0), 5, R2 + C2},
    {"601_wins_over_547_549", Sizes(0, R2, C2, R2, 0, 0, C2, 0), 5, R2 + C2},
    {"602_alone", Sizes(0, 0, 0, 0, R2, 0, 0, 0), 3, R2},
    {"602_with_second_frame", Sizes(0, 0, 0, 0, R2, R2, 0, 0), 3, 2 * R2},
    {"602_and_600", Sizes(0, 0, 0, 0, R2, 0, C2, 0), 6, R2 + C2},
    {"602_600_618", Sizes(0, 0, 0, 0, R2, 0, C2, C2), 7, R2 + C2},
    {"602_618_second_frame", Sizes(0, 0, 0, 0, R2, R2, 0, C2), 7, 2 * R2 + C2},
    {"second_frame_602_alone_is_nothing", Sizes(0, 0, 0, 0, 0, R2, 0, 0), 0, 0},
    {"none", Sizes(0, 0, 0, 0, 0, 0, 0, 0), 0, 0},
};

class Kind : public testing::TestWithParam<KindCase> {};

TEST_P(Kind, IsChosenWithItsSize) {
    const KindCase& c = GetParam();
    // The kind is checked both from ClampTableKind and from the out-parameter of
    // CombinedClampTableSize.
    EXPECT_EQ(ClampTableKind(c.sizes), c.kind);
    unsigned kind = 99;  // left alone when there is no table
    EXPECT_EQ(CombinedClampTableSize(c.sizes, kind), c.size);
    EXPECT_EQ(kind, c.kind == 0 ? 99u : c.kind);
}

// Each case's name comes from its `what` string, so these must stay unique and valid as test
// names.
INSTANTIATE_TEST_SUITE_P(ClampTable, Kind, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<KindCase>& i) { return std::string(i.param.what); });

// A capture's tag data: every table filled with tag * 10 + frame * 5 + index.
class FakeCapture {
public:
    // Stores one table per non-zero size, under frame 0, except the second 602 table, which goes
    // under frame 1.
    explicit FakeCapture(const ClampTableSizes& s) {
        Add(kTagBlackClampTable, 0, s.m_BlackClampTableSize);
        Add(kTagHSplitBlackClampTable, 0, s.m_HSplitBlackClampTableSize);
        Add(kTagVSplitBlackClampTable, 0, s.m_VSplitBlackClampTableSize);
        Add(kTagHSplitBlackClampTableX16, 0, s.m_HSplitBlackClampTableX16Size);
        Add(kTagHAltrnBlackClampTableX16, 0, s.m_HAltrnBlackClampTableX16Size);
        Add(kTagHAltrnBlackClampTableX16, 1, s.m_HAltrnBlackClampTableX16Size2);
        Add(kTagVSplitBlackClampTableX16, 0, s.m_VSplitBlackClampTableX16Size);
        Add(kTagVAltrnBlackClampTableX16, 0, s.m_VAltrnBlackClampTableX16Size);
    }
    // For example, tag 547, frame 0, index 1 gives 5471. A 602 table of four values gives
    // 6020..6023 for frame 0 and 6025..6028 for frame 1, so the two frames stay apart.
    static int16_t Value(uint32_t tag, int frame, size_t i) { return int16_t(tag * 10 + frame * 5 + i); }
    static std::vector<int16_t> Values(uint32_t tag, int frame, size_t count) {
        std::vector<int16_t> v;
        for (size_t i = 0; i < count; ++i) v.push_back(Value(tag, frame, i));
        return v;
    }
    // The returned reader captures this object, so the FakeCapture must outlive every call to it.
    // Passing a tag makes every read of that tag fail.
    ClampTagReader Reader(uint32_t failingTag = 0) const {
        return [this, failingTag](uint32_t tag, int frame, int16_t* dst, uint32_t bytes) {
            const auto it = mTags.find({tag, frame});
            // A read fails when the tag was not stored or the byte count asked for differs from
            // the stored table's bytes.
            if (tag == failingTag || it == mTags.end() || it->second.size() * 2 != bytes) return false;
            std::copy(it->second.begin(), it->second.end(), dst);
            return true;
        };
    }

private:
    // An odd byte count loses its last byte: 547 at 7 bytes stores 3 values, and the reader then
    // refuses the read because 6 != 7.
    void Add(uint32_t tag, int frame, uint32_t bytes) {
        if (bytes) mTags[{tag, frame}] = Values(tag, frame, bytes / 2);
    }
    std::map<std::pair<uint32_t, int>, std::vector<int16_t>> mTags;
};

std::vector<int16_t> Concat(std::initializer_list<std::vector<int16_t>> parts) {
    std::vector<int16_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The expected buffers name tags by their bare numbers, so they only match when the kTag constants
// equal those numbers.
TEST(ClampTable, CombinedBufferPutsTheVerticalPartBehindTheHorizontal) {
    using F = FakeCapture;
    struct Case {
        const char* what;
        ClampTableSizes sizes;
        std::vector<int16_t> expected;
    } cases[] = {
        {"kind 1", Sizes(R1, 0, 0, 0, 0, 0, 0, 0), F::Values(543, 0, kH)},
        {"kind 2", Sizes(0, R2, 0, 0, 0, 0, 0, 0), F::Values(547, 0, 2 * kH)},
        {"kind 3 with the second frame's table last", Sizes(0, 0, 0, 0, R2, R2, 0, 0),
         Concat({F::Values(602, 0, 2 * kH), F::Values(602, 1, 2 * kH)})},
        {"kind 4", Sizes(0, R2, C2, 0, 0, 0, 0, 0), Concat({F::Values(547, 0, 2 * kH), F::Values(549, 0, 2 * kW)})},
        {"kind 5", Sizes(0, 0, 0, R2, 0, 0, C2, 0), Concat({F::Values(601, 0, 2 * kH), F::Values(600, 0, 2 * kW)})},
        {"kind 6", Sizes(0, 0, 0, 0, R2, 0, C2, 0), Concat({F::Values(602, 0, 2 * kH), F::Values(600, 0, 2 * kW)})},
        {"kind 7 with 600 unused", Sizes(0, 0, 0, 0, R2, 0, C2, C2),
         Concat({F::Values(602, 0, 2 * kH), F::Values(618, 0, 2 * kW)})},
        {"kind 7 with the second frame's table last", Sizes(0, 0, 0, 0, R2, R2, 0, C2),
         Concat({F::Values(602, 0, 2 * kH), F::Values(618, 0, 2 * kW), F::Values(602, 1, 2 * kH)})},
    };
    for (const Case& c : cases) {
        unsigned kind = 0;
        const uint64_t size = CombinedClampTableSize(c.sizes, kind);
        ASSERT_EQ(size, c.expected.size() * 2) << c.what;
        // Filling with -1 exposes any value the read leaves unwritten.
        std::vector<int16_t> buffer(size / 2, -1);
        const FakeCapture capture(c.sizes);
        // The kind from CombinedClampTableSize is fed straight back in, as a caller would do.
        EXPECT_TRUE(ReadCombinedClampTable(buffer.data(), size, kind, c.sizes, kW, kH, capture.Reader())) << c.what;
        EXPECT_EQ(buffer, c.expected) << c.what;
    }
}

// Every case here gets a non-zero kind from the sizes, so the refusal must come from
// ReadCombinedClampTable's checks against the frame.
TEST(ClampTable, TablesThatDoNotFitTheFrameAreRefused) {
    struct Case {
        const char* what;
        ClampTableSizes sizes;
        uint32_t width, height;
    } cases[] = {
        {"543 one row short", Sizes(R1 - 2, 0, 0, 0, 0, 0, 0, 0), kW, kH},
        {"547 odd size", Sizes(0, R2 - 1, 0, 0, 0, 0, 0, 0), kW, kH},
        {"547 sized for columns", Sizes(0, C2, 0, 0, 0, 0, 0, 0), kW, kH},
        {"549 without 547", Sizes(0, 0, C2, 0, 0, 0, 0, 0), kW, kH},
        {"549 one column short", Sizes(0, R2, C2 - 4, 0, 0, 0, 0, 0), kW, kH},
        {"600 too long", Sizes(0, 0, 0, R2, 0, 0, C2 + 4, 0), kW, kH},
        {"602 sized for one value per row", Sizes(0, 0, 0, 0, R1, 0, 0, 0), kW, kH},
        {"second frame's 602 short", Sizes(0, 0, 0, 0, R2, R2 - 4, 0, 0), kW, kH},
        {"618 short", Sizes(0, 0, 0, 0, R2, 0, 0, C2 - 4), kW, kH},
        {"frame without rows", Sizes(0, R2, 0, 0, 0, 0, 0, 0), kW, 0},
        {"frame without columns", Sizes(0, R2, C2, 0, 0, 0, 0, 0), 0, kH},
    };
    for (const Case& c : cases) {
        unsigned kind = 0;
        const uint64_t size = CombinedClampTableSize(c.sizes, kind);
        // Without this assert, a case could pass just because there was no kind to read.
        ASSERT_NE(kind, 0u) << c.what;
        // The extra value covers odd sizes: for 7 bytes, 7 / 2 + 1 = 4 values, which is 8 bytes of
        // room.
        std::vector<int16_t> buffer(size / 2 + 1, 0);
        const FakeCapture capture(c.sizes);
        EXPECT_FALSE(ReadCombinedClampTable(buffer.data(), size, kind, c.sizes, c.width, c.height, capture.Reader()))
            << c.what;
    }
}

TEST(ClampTable, RequestsThatDoNotMatchAreRefused) {
    // Ten values, 20 bytes in all: 547 gives 4 and 549 gives 6.
    const ClampTableSizes sizes = Sizes(0, R2, C2, 0, 0, 0, 0, 0);  // kind 4
    const FakeCapture capture(sizes);
    // Eight spare values keep the size + 2 call inside the vector, so that refusal can only come
    // from the size mismatch.
    std::vector<int16_t> buffer((R2 + C2) / 2 + 8, 0);
    const uint64_t size = R2 + C2;
    EXPECT_TRUE(ReadCombinedClampTable(buffer.data(), size, 4, sizes, kW, kH, capture.Reader()));
    EXPECT_FALSE(ReadCombinedClampTable(nullptr, size, 4, sizes, kW, kH, capture.Reader()));
    // Kinds 0 and 8 fall outside the kinds 1 to 7 that these sizes can produce.
    EXPECT_FALSE(ReadCombinedClampTable(buffer.data(), size, 0, sizes, kW, kH, capture.Reader()));
    EXPECT_FALSE(ReadCombinedClampTable(buffer.data(), size, 8, sizes, kW, kH, capture.Reader()));
    EXPECT_FALSE(ReadCombinedClampTable(buffer.data(), size - 2, 4, sizes, kW, kH, capture.Reader()));
    EXPECT_FALSE(ReadCombinedClampTable(buffer.data(), size + 2, 4, sizes, kW, kH, capture.Reader()));
    // Kind 2 is valid in itself but does not match these sizes.
    EXPECT_FALSE(ReadCombinedClampTable(buffer.data(), size, 2, sizes, kW, kH, capture.Reader()));  // other kind
    EXPECT_FALSE(ReadCombinedClampTable(buffer.data(), size, 4, sizes, kW, kH, capture.Reader(549)));
    // A default-constructed reader must also be refused.
    EXPECT_FALSE(ReadCombinedClampTable(buffer.data(), size, 4, sizes, kW, kH, ClampTagReader{}));
}

// Arguments are kind, width, height. With W = 5 and H = 7: kind 1 needs H = 7, kinds 2 and 3 need
// 2H = 14, and kinds 4 to 7 need 2H + 2W = 24.
TEST(ClampTable, RequiredValuesPerKind) {
    EXPECT_EQ(ClampTableRequiredValues(0, 5, 7), 0u);
    EXPECT_EQ(ClampTableRequiredValues(1, 5, 7), 7u);
    EXPECT_EQ(ClampTableRequiredValues(2, 5, 7), 14u);
    EXPECT_EQ(ClampTableRequiredValues(3, 5, 7), 14u);
    // The last check needs 2 x 0xFFFFFFFF + 2 x 0xFFFFFFFF to be computed in 64 bits.
    for (unsigned kind = 4; kind <= 7; ++kind) EXPECT_EQ(ClampTableRequiredValues(kind, 5, 7), 24u);
    EXPECT_EQ(ClampTableRequiredValues(8, 5, 7), 0u);
    // No wrap for the largest frames.
    EXPECT_EQ(ClampTableRequiredValues(7, 0xFFFFFFFFu, 0xFFFFFFFFu), 4 * uint64_t{0xFFFFFFFFu});
}

TEST(LineGainTable, HoldsOneGainPerRow) {
    // Arguments are table bytes and frame height. Only exactly 2 bytes per row fits: 4 bytes fits
    // for 2 rows, while 2 or 8 bytes does not, and a frame with no rows is refused.
    EXPECT_TRUE(LineGainTableFitsFrame(2 * kH, kH));
    EXPECT_FALSE(LineGainTableFitsFrame(2 * kH - 2, kH));
    EXPECT_FALSE(LineGainTableFitsFrame(4 * kH, kH));
    EXPECT_FALSE(LineGainTableFitsFrame(0, 0));
    // 2 x H in 32 bits would wrap to 0x1FFFFFFFE & 0xFFFFFFFF.
    EXPECT_FALSE(LineGainTableFitsFrame(0xFFFFFFFEu, 0xFFFFFFFFu));
    // The byte count is taken as 64-bit, so the exact 0x1FFFFFFFE is accepted.
    EXPECT_TRUE(LineGainTableFitsFrame(2 * uint64_t{0xFFFFFFFFu}, 0xFFFFFFFFu));
    // The unit gain value is pinned at 16384.
    EXPECT_EQ(kLineGainOne, 16384);
}

}  // namespace
