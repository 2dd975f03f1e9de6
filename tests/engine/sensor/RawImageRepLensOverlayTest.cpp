// The lens overlay of DecodeCalibrationData: gain tables of the mounted lens
// copied from the block's trailer sub-blocks over the block's own, in place,
// and every malformed trailer leaving the block as it was.
#include "engine/sensor/CalibrationData.h"
#include "engine/sensor/RawImageRepFactory.h"
#include "support/CalibrationBlockBuilder.h"
#include "support/TagMapBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Nv::IC;
using ostrel_test::Bytes;
using ostrel_test::CalibrationBlockBuilder;
using ostrel_test::LensEntryFlags;
using ostrel_test::TableGeometry;
using ostrel_test::TagMapBuilder;
using B = CalibrationBlockBuilder;

namespace {

// Unless a test says otherwise, every table in this file uses this geometry, so each table holds
// exactly two cells.
constexpr TableGeometry kGeom{0, 0, 4, 2, 2, 2};  // two cells
constexpr uint32_t kGroup80 = 0x400;
// Stored in tag 1042, padded to 40 bytes. A near-identical name ("81mm") gets no overlay.
const char* const kLens80 = "Ostrel LS 80mm f/2.8";

// Copies a decoded table's cells into a vector so whole tables can be compared with EXPECT_EQ.
std::vector<uint16_t> Cells(const SGainTable& t) { return std::vector<uint16_t>(t.m_Cells, t.m_Cells + t.CellCount()); }

// Cells are stored shifted left by two, and the tests expect them read back unshifted.
// SubBlock(4096, ...) stores 16384 and decodes to 4096.
Bytes Table(uint16_t a, uint16_t b) { return B::GainTableU16(kGeom, {uint16_t(a << 2), uint16_t(b << 2)}); }
// Both cells of the first table hold a, which lands in m_Tables1082a; both cells of the second
// hold b (m_Tables1082b).
Bytes Pair(uint16_t a, uint16_t b) {
    return B::GainTablePair(kGeom, {uint16_t(a << 2), uint16_t(a << 2)}, {uint16_t(b << 2), uint16_t(b << 2)});
}

// The capture: the block with a 1040 table (to be refined), its default
// 1083 table and a 1082 pair, and a trailer sub-block for the 80 mm lens.
struct Capture {
    // The rep shares its data blocks with this map, so edits the decoder makes to the block show
    // up through Block().
    TagMapBuilder tags;
    std::shared_ptr<CRawImageRep> rep;
    // A copy of the block taken before any decode, used to detect changes made in place.
    Bytes original;

    Capture(const std::string& lens, const Bytes& block) {
        // Type 27, the lens name in tag 1042, and the calibration block under tag 272. The rep is
        // created after these tags are set, so it sees the block.
        tags.Value(259, 27).Text(1042, lens, 40).Block(272, block);
        rep = CRawImageRepFactory(tags.Map());
        original = block;
    }
    const Bytes& Block() { return tags.Bytes(272); }
};

// A sub-block that supplies one 1083 table and one 1082 pair. Whether each is applied depends on
// the flags of its trailer entry.
Bytes SubBlock(uint16_t cell1083, uint16_t cell1082) {
    return B().Entry(1083, Table(cell1083, cell1083)).Entry(1082, Pair(cell1082, cell1082)).Build();
}

// Every default table holds 8192, so any other decoded value must have come from a sub-block. The
// builder is returned so callers can append trailer entries.
B MainBlock() {
    B b;
    b.Entry(1040, Table(8192, 8192)).Entry(1083, Table(8192, 8192)).Entry(1082, Pair(8192, 8192));
    return b;
}

TEST(LensOverlay, TablesOfTheLensReplaceTheDefaults) {
    // The two booleans pick which tags the entry supplies. As the next tests show, the first one
    // enables 1082 and the second one 1083.
    const Bytes block = MainBlock().LensSubBlock(LensEntryFlags(kGroup80, true, true), SubBlock(4096, 2048)).Build();
    Capture c(kLens80, block);
    CCalibrationData d;
    ASSERT_TRUE(c.rep->DecodeCalibrationData(d));
    EXPECT_EQ(Cells(d.m_Tables1083[0]), (std::vector<uint16_t>{4096, 4096}));
    // 1025 is derived from the 1040 table, which is not overlaid. It still changes, because the
    // lens's 1083 table feeds into it.
    EXPECT_EQ(Cells(d.m_Tables1025[0]), (std::vector<uint16_t>{4096, 4096}));  // refined by it
    EXPECT_EQ(Cells(d.m_Tables1082a[0]), (std::vector<uint16_t>{2048, 2048}));
    EXPECT_EQ(Cells(d.m_Tables1082b[0]), (std::vector<uint16_t>{2048, 2048}));
    // DecodeCalibrationData writes the overlay into the block bytes themselves.
    EXPECT_NE(c.Block(), c.original);  // changed in place

    // A second run copies the same bytes again.
    const Bytes once = c.Block();
    CCalibrationData again;
    // Decoding an already-overlaid block is idempotent: the bytes and the tables come out the
    // same.
    ASSERT_TRUE(c.rep->DecodeCalibrationData(again));
    EXPECT_EQ(c.Block(), once);
    EXPECT_EQ(Cells(again.m_Tables1083[0]), (std::vector<uint16_t>{4096, 4096}));
}

// The first entry supplies only 1083 (4096), the second only 1082 (512). The result merges both,
// and each ignores the other's tables.
TEST(LensOverlay, EachSubBlockSuppliesOnlyItsTags) {
    const Bytes block = MainBlock()
                            .LensSubBlock(LensEntryFlags(kGroup80, false, true), SubBlock(4096, 2048))
                            .LensSubBlock(LensEntryFlags(kGroup80, true, false), SubBlock(1024, 512))
                            .Build();
    Capture c(kLens80, block);
    CCalibrationData d;
    ASSERT_TRUE(c.rep->DecodeCalibrationData(d));
    EXPECT_EQ(Cells(d.m_Tables1083[0]), (std::vector<uint16_t>{4096, 4096}));
    EXPECT_EQ(Cells(d.m_Tables1082a[0]), (std::vector<uint16_t>{512, 512}));
}

TEST(LensOverlay, EntryNearestTheBlockStartWins) {
    // Entry 1 sits next to the count word, entry 2 before it.
    const Bytes block = MainBlock()
                            .LensSubBlock(LensEntryFlags(kGroup80, true, false), SubBlock(0, 1000))
                            .LensSubBlock(LensEntryFlags(kGroup80, true, false), SubBlock(0, 3000))
                            .Build();
    Capture c(kLens80, block);
    CCalibrationData d;
    ASSERT_TRUE(c.rep->DecodeCalibrationData(d));
    // 3000 comes from the entry added second, which sits nearer the block start.
    EXPECT_EQ(Cells(d.m_Tables1082a[0]), (std::vector<uint16_t>{3000, 3000}));
}

TEST(LensOverlay, TablesArePairedInDirectoryOrderWhenTheirSizesAgree) {
    // Width 6 gives three cells, so this table's size differs from every main-block 1082 pair.
    const TableGeometry wide{0, 0, 6, 2, 2, 2};  // three cells: a different size
    const Bytes sub = B().Entry(1082, Pair(100, 100)).Entry(1082, B::GainTablePair(wide, {400, 400, 400}, {400, 400, 400})).Build();
    // The main block has three 1082 pairs with a 1083 in between. Pairing counts only 1082
    // entries, so main pair i meets sub pair i.
    const Bytes block = B()
                            .Entry(1082, Pair(1, 1))
                            .Entry(1083, Table(8192, 8192))
                            .Entry(1082, Pair(2, 2))
                            .Entry(1082, Pair(3, 3))
                            .LensSubBlock(LensEntryFlags(kGroup80, true, false), sub)
                            .Build();
    Capture c(kLens80, block);
    CCalibrationData d;
    ASSERT_TRUE(c.rep->DecodeCalibrationData(d));
    ASSERT_EQ(d.m_Tables1082a.Count(), 3);
    EXPECT_EQ(Cells(d.m_Tables1082a[0]), (std::vector<uint16_t>{100, 100}));  // replaced
    EXPECT_EQ(Cells(d.m_Tables1082a[1]), (std::vector<uint16_t>{2, 2}));      // sizes differ
    EXPECT_EQ(Cells(d.m_Tables1082a[2]), (std::vector<uint16_t>{3, 3}));      // no third in the sub-block
}

// A case name, the lens text for tag 1042, and a function that builds the defective block.
struct NoOverlayCase {
    const char* what;
    std::string lens;
    std::function<Bytes()> block;
};

// Patches the u32 at `offset` from the end.
Bytes PatchFromEnd(Bytes b, size_t offset, uint32_t value) {
    // Little-endian write of four bytes starting offset bytes before the end. With one trailer
    // entry, offset 4 is the marker, 12 the count, 16 the entry's flags, 20 its sub-block length
    // and 24 its sub-block position.
    for (int i = 0; i < 4; ++i) b[b.size() - offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return b;
}

Bytes WithSub(uint32_t flags) { return MainBlock().LensSubBlock(flags, SubBlock(4096, 2048)).Build(); }

// Each case breaks exactly one condition of an otherwise working overlay.
const NoOverlayCase kNoOverlay[] = {
    {"unknown_lens", "unknown", [] { return WithSub(LensEntryFlags(kGroup80, true, true)); }},
    {"unlisted_lens_of_the_family", "Ostrel LS 81mm", [] { return WithSub(LensEntryFlags(kGroup80, true, true)); }},
    {"other_group", kLens80, [] { return WithSub(LensEntryFlags(0x800, true, true)); }},
    {"entry_kind_2", kLens80, [] { return WithSub(LensEntryFlags(kGroup80, true, true, 2)); }},
    {"supplies_nothing", kLens80, [] { return WithSub(LensEntryFlags(kGroup80, false, false)); }},
    {"count_0", kLens80, [] { return PatchFromEnd(WithSub(LensEntryFlags(kGroup80, true, true)), 12, 0); }},
    {"count_15", kLens80, [] { return PatchFromEnd(WithSub(LensEntryFlags(kGroup80, true, true)), 12, 15); }},
    {"count_beyond_block", kLens80,
     [] {
         // 100 bytes cannot hold 14 trailer entries; every entry word would match.
         Bytes b(100, 0);
         // Writes the matching flags word into each 12-byte slot from byte 16 to byte 87: six
         // slots at 16, 28, ..., 76, each with its flags at slot + 8. A count of 14 claims 168
         // bytes, more than the block holds.
         for (size_t at = 16; at + 12 <= 88; at += 12) b = PatchFromEnd(b, 100 - at - 8, LensEntryFlags(kGroup80, true, true));
         b = PatchFromEnd(b, 12, 14);
         // Ends the block with the same marker word the other cases keep. no_marker shows that
         // changing this word disables the overlay.
         return PatchFromEnd(b, 4, 0x4E764331);
     }},
    {"no_marker", kLens80, [] { return PatchFromEnd(WithSub(LensEntryFlags(kGroup80, true, true)), 4, 0x4E764332); }},
    {"sub_block_past_the_end", kLens80,
     [] { return PatchFromEnd(WithSub(LensEntryFlags(kGroup80, true, true)), 24, 0x7FFFFF00); }},
    {"sub_block_too_long", kLens80,
     [] { return PatchFromEnd(WithSub(LensEntryFlags(kGroup80, true, true)), 20, 0x100000); }},
    {"sub_block_empty", kLens80, [] { return PatchFromEnd(WithSub(LensEntryFlags(kGroup80, true, true)), 20, 0); }},
    {"main_directory_beyond_limit", kLens80,
     [] {
         Bytes b = WithSub(LensEntryFlags(kGroup80, true, true));
         // Bytes 8 to 11 of the main block hold its directory position, little-endian, here far
         // past the block's end.
         b[8] = 0x80, b[9] = 0x96, b[10] = 0x98, b[11] = 0;  // 10,000,000
         return b;
     }},
};

class NoOverlay : public testing::TestWithParam<NoOverlayCase> {};

TEST_P(NoOverlay, LeavesTheBlockAsItWas) {
    // Each case gets a fresh capture, so original reflects the block exactly as that case built
    // it.
    Capture c(GetParam().lens, GetParam().block());
    CCalibrationData d;
    // A refused overlay is not an error: decoding still answers true.
    EXPECT_TRUE(c.rep->DecodeCalibrationData(d));
    EXPECT_EQ(c.Block(), c.original);
}

INSTANTIATE_TEST_SUITE_P(LensOverlay, NoOverlay, testing::ValuesIn(kNoOverlay),
                         [](const testing::TestParamInfo<NoOverlayCase>& i) { return std::string(i.param.what); });

TEST(LensOverlay, SubBlockDirectoryOutsideItsSubBlockIsIgnored) {
    Bytes sub = SubBlock(4096, 2048);
    // Bytes 8 and 9 of the sub-block give its directory position. Setting them to the sub-block's
    // own length puts the directory just outside it.
    sub[8] = static_cast<uint8_t>(sub.size());  // the directory lies at the sub-block's end
    sub[9] = static_cast<uint8_t>(sub.size() >> 8);
    Capture c(kLens80, MainBlock().LensSubBlock(LensEntryFlags(kGroup80, true, true), sub).Build());
    CCalibrationData d;
    EXPECT_TRUE(c.rep->DecodeCalibrationData(d));
    EXPECT_EQ(c.Block(), c.original);
}

TEST(LensOverlay, WithoutABlockNothingIsDecoded) {
    TagMapBuilder tags;
    tags.Value(259, 27);
    auto rep = CRawImageRepFactory(tags.Map());
    CCalibrationData d;
    const Bytes kelvin = B().Entry(1052, B::Floats({5000, 1})).Build();
    ASSERT_TRUE(d.SetData(kelvin.data(), static_cast<int>(kelvin.size())));
    // With no tag 272, decoding answers false and leaves d as it was.
    EXPECT_FALSE(rep->DecodeCalibrationData(d));
    EXPECT_TRUE(d.m_HasKelvin);  // untouched
}

TEST(LensOverlay, BlockThatCannotBeReadStillAnswersTrue) {
    uint8_t small[16] = {};
    struct Case {
        uint32_t size;
        void* data;
    } cases[] = {{40, nullptr}, {0xFFFFFFF0u, small}, {16, small}};
    for (const Case& k : cases) {
        TagMapBuilder tags;
        tags.Value(259, 27).RawBlock(272, k.size, k.data);
        auto rep = CRawImageRepFactory(tags.Map());
        CCalibrationData d;
        // Each unreadable block still answers true, while no 1025 table is decoded.
        EXPECT_TRUE(rep->DecodeCalibrationData(d)) << k.size;
        EXPECT_EQ(d.m_Tables1025.Count(), 0);
    }
}

TEST(LensOverlay, CorruptMainBlockIsStillHandedOver) {
    // An overlay that succeeds, then a record the reader refuses: what was
    // decoded stays, and the answer is still true.
    Bytes block = MainBlock()
                      .Entry(1055, B::Ints({}, 260), 260)
                      .LensSubBlock(LensEntryFlags(kGroup80, false, true), SubBlock(4096, 0))
                      .Build();
    Capture c(kLens80, block);
    CCalibrationData d;
    EXPECT_TRUE(c.rep->DecodeCalibrationData(d));
    // The 1083 overlay survives even though the later 1055 record is refused.
    EXPECT_EQ(Cells(d.m_Tables1083[0]), (std::vector<uint16_t>{4096, 4096}));
}

}  // namespace
