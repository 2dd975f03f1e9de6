// Fuzz target: the calibration block reader and the lens overlay.
// Input: one byte choosing the mounted lens (an entry of the lens table, or
// "unknown"), then the calibration block. The block is decoded directly,
// then through a sensor representation that first lays the lens tables of
// the block's trailer over it (in place, on a copy). After each decode every
// counted gain table's cells and every defect entry are read, so that a
// table whose cells do not match its header shows up under the sanitizers,
// and the counts must match the lists.
#include "FuzzTarget.h"

#include "engine/sensor/CalibrationData.h"
#include "engine/sensor/LensTable.h"
#include "engine/sensor/RawImageRepFactory.h"
#include "support/CalibrationBlockBuilder.h"
#include "support/TagMapBuilder.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Any failed check aborts the process, which the fuzzer reports as a crash, so each Check below
// marks a rule the decoder must keep on every input.
void Check(bool ok) {
    if (!ok) std::abort();
}

// Returns the sum of every cell of each counted table; with headersOnly it only indexes each table
// up to Count() and reads no cells. The count must lie within the list's slots, and every counted
// table must have a non-null cell array with at least one cell.
uint64_t ReadList(const CGainTableList& list, bool headersOnly) {
    uint64_t sum = 0;
    Check(list.Count() >= 0 && list.Count() <= list.Slots());
    for (int i = 0; i < list.Count(); ++i) {
        const SGainTable& t = list[i];
        if (headersOnly) continue;
        Check(t.m_Cells != nullptr && t.CellCount() > 0);
        for (uint64_t k = 0; k < t.CellCount(); ++k) sum += t.m_Cells[k];
    }
    return sum;
}

uint64_t ReadRecord(const CCalibrationData& d) {
    uint64_t sum = 0;
    // The tables of 1047 are read with headersOnly set, so their cells are not summed.
    sum += ReadList(d.m_Tables1025, false) + ReadList(d.m_Tables1035a, false) + ReadList(d.m_Tables1035b, false);
    sum += ReadList(d.m_Tables1046, false) + ReadList(d.m_Tables1047, true) + ReadList(d.m_Tables1082a, false);
    sum += ReadList(d.m_Tables1082b, false) + ReadList(d.m_Tables1083, false);
    // Each stored count must equal the length of its list, and the three lists together may hold
    // at most kMaxDefects entries.
    Check(d.m_SpotCount == static_cast<int32_t>(d.m_Spots.size()));
    Check(d.m_ColumnCount == static_cast<int32_t>(d.m_Columns.size()));
    Check(d.m_AdaptiveSpotCount == static_cast<int32_t>(d.m_AdaptiveSpots.size()));
    Check(d.m_Spots.size() + d.m_Columns.size() + d.m_AdaptiveSpots.size() <= CCalibrationData::kMaxDefects);
    for (const SDefect& s : d.m_Spots) sum += s.m_X + s.m_Y + s.m_Value;
    for (const SDefect& s : d.m_Columns) sum += s.m_Kind;
    for (const SDefect& s : d.m_AdaptiveSpots) sum += s.m_Value;
    return sum;
}

// A byte below kLensTableCount picks that table entry's name; any other byte gives "unknown".
std::string LensOf(uint8_t choice) {
    if (choice < Nv::IC::kLensTableCount) return Nv::IC::kLensTable[choice].m_Name;
    return "unknown";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no lens byte. Inputs above 16 MiB are dropped, which also keeps the block
    // length within the int that SetData takes.
    if (size < 1 || size > (1u << 24)) return 0;
    // The block is everything after the lens byte, copied so both decodes see the same bytes.
    const std::vector<uint8_t> block(data + 1, data + size);

    CCalibrationData direct;
    direct.SetData(block.data(), static_cast<int>(block.size()));
    // Volatile, so the sums, and with them every cell and defect read, are not optimised away.
    volatile uint64_t sink = ReadRecord(direct);

    ostrel_test::TagMapBuilder tags;
    // The representation is built from a tag map holding the value 30 in 259, the lens name in
    // 1042 with 40 as Text's length argument, and the block in 272.
    tags.Value(259, 30).Text(1042, LensOf(data[0]), 40).Block(272, block);
    const auto rep = Nv::IC::CRawImageRepFactory(tags.Map());
    CCalibrationData overlaid;
    // Decoding through the representation must succeed for any block, or the run aborts.
    Check(rep->DecodeCalibrationData(overlaid));
    sink = sink + ReadRecord(overlaid);
    (void)sink;
    return 0;
}

std::vector<std::vector<uint8_t>> OstrelFuzzSeeds() {
    using namespace ostrel_test;
    using B = CalibrationBlockBuilder;
    const TableGeometry g{8, 4, 6, 4, 2, 2};  // 3 x 2 cells
    // Six values, one per cell of g.
    const std::vector<uint16_t> six = {32768, 30000, 36000, 32768, 33000, 31000};

    auto mainBlock = [&](bool big) {
        B b(big);
        b.Entry(1025, B::GainTableFloat(g, {1.0f, 1.1f, 0.9f, 1.0f, 1.2f, 0.8f}))
            .Entry(1040, B::GainTableU16(g, six))
            .Entry(1035, B::GainTablePair(g, six, six))
            .Entry(1046, B::GainTableU16(g, six))
            .Entry(1047, B::GainTableWide(g))
            .Entry(1082, B::GainTablePair(g, six, six))
            .Entry(1083, B::GainTableU16(g, six))
            .Entry(1024, B::Defects({{1, 2, 129, 7}, {10, 20, 132, 3}, {3, 4, 134, 100}, {7, 8, 131, 9},
                                     {15, 16, 139, 4}, {17, 18, 130, 5}}))
            .NewDirectory()
            .Entry(1044, B::ColorMatrix(4, {1.1f, -0.1f, 0, 0, 1, 0, 0, 0.05f, 0.95f}))
            .Entry(1052, B::Floats({5200, 1.02f}))
            .Entry(1050, B::Floats({1, 2, 3, 4}))
            .Entry(1085, B::Floats({0.1f, 0.2f, 0.3f, 0.4f}))
            .Entry(1032, B::Double(0.98))
            .Entry(1037, B::Double(1.5))
            .Entry(1039, B::KindAndFloats(1, {1, 2, 3, 4, 5, 6}, 128))
            .Entry(1049, B::KindAndFloats(2, {1, 2}, 36))
            .Entry(1051, B::Ints({1, 2, 3}, 116))
            .Entry(1055, B::Ints({4, 5}, 260))
            .Entry(1058, B::Ints({6}, 260))
            .Entry(1064, B::Ints({7}, 200))
            .Entry(1067, B::Ints({8}, 224))
            .Entry(1073, B::Ints({9}, 144))
            .Entry(1075, B::Ints({1}, 1028))
            .Entry(1080, B::Ints({2}, 284))
            .Entry(1031, B::Filled(20, 1))
            .Entry(1084, B::Filled(40, 2))
            .RawEntry(1026, 0, 123456);
        return b;
    };
    const Bytes sub = B().Entry(1083, B::GainTableU16(g, {16384, 16384, 16384, 16384, 16384, 16384}))
                          .Entry(1082, B::GainTablePair(g, six, {16384, 16384, 16384, 16384, 16384, 16384}))
                          .Build();

    std::vector<std::vector<uint8_t>> seeds;
    auto add = [&](uint8_t lens, const Bytes& block) {
        std::vector<uint8_t> s(1, lens);
        s.insert(s.end(), block.begin(), block.end());
        seeds.push_back(std::move(s));
    };
    // The lens byte of the 80 mm camera-line lens, and its group.
    const Nv::IC::SLensEntry* lens = Nv::IC::CameraLineLens(80);
    // The entry's offset in kLensTable is the lens byte, so LensOf maps it back to this lens as
    // long as the offset is below 256.
    const uint8_t lensByte = static_cast<uint8_t>(lens - Nv::IC::kLensTable);
    const uint32_t group = lens->m_Group;
    // First seed: one lens sub-block carrying this lens's group with both flags set.
    add(lensByte, mainBlock(false).LensSubBlock(LensEntryFlags(group, true, true), sub).Build());
    // Second seed: the big builder with two sub-blocks, the first for group 0x800 with the third
    // flag cleared, the second for the lens's group with the second flag cleared.
    add(lensByte, mainBlock(true)
               .LensSubBlock(LensEntryFlags(0x800, true, false), sub)
               .LensSubBlock(LensEntryFlags(group, false, true), sub)
               .Build());
    // Lens byte 255 with no sub-block; LensOf gives "unknown" for it whenever the table has at
    // most 255 entries.
    add(255, mainBlock(false).Build());
    // Two defect entries under the same tag 1024, one of them a spot with Y at 65534.
    add(0, B().Entry(1024, B::Defects({{5, 65534, 132, 5}, {1, 1, 139, 1}}))
               .Entry(1024, B::Defects({{2, 2, 139, 2}}))
               .Build());
    return seeds;
}
