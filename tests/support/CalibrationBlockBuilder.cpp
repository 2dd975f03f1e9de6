// Test calibration blocks written from the format description.
#include "support/CalibrationBlockBuilder.h"

#include "support/ByteWriter.h"

#include <algorithm>
#include <stdexcept>

namespace ostrel_test {

namespace {

// Writes the 16-byte table header: six u16 geometry fields and then a zero u32.
void TableHead(ByteWriter& w, const TableGeometry& g) {
    w.U16(g.left).U16(g.top).U16(g.width).U16(g.height).U16(g.cellWidth).U16(g.cellHeight).U32(0);
}

}  // namespace

// Rounds each side up to whole cells, so width 10, cell width 4, height 5 and cell height 5 give 3
// x 1 = 3 cells.
uint32_t TableGeometry::Cells() const {
    return ((width + cellWidth - 1u) / cellWidth) * ((height + cellHeight - 1u) / cellHeight);
}

// Group keeps only the bits in 0x7FFFF0, the two supply flags set 8 and 4, and kind keeps its low
// two bits; group 0x30 with 1082 supplied and kind 1 gives 0x39.
uint32_t LensEntryFlags(uint32_t group, bool supplies1082, bool supplies1083, uint32_t kind) {
    return (group & 0x7FFFF0) | (supplies1082 ? 8u : 0u) | (supplies1083 ? 4u : 0u) | (kind & 3);
}

// mDirs starts with one directory, so Entry always has a current directory to add to.
CalibrationBlockBuilder::CalibrationBlockBuilder(bool markBigEndian)
    : mMark(markBigEndian ? "MMMM" : "IIII"), mDirs(1) {}

// The cells are written as given, and their count is not checked against Cells(), so a table can
// be longer or shorter than its geometry.
Bytes CalibrationBlockBuilder::GainTableFloat(const TableGeometry& g, const std::vector<float>& cells) {
    ByteWriter w;
    TableHead(w, g);
    for (float c : cells) w.F32(c);
    return w.Take();
}

Bytes CalibrationBlockBuilder::GainTableU16(const TableGeometry& g, const std::vector<uint16_t>& cells) {
    ByteWriter w;
    TableHead(w, g);
    for (uint16_t c : cells) w.U16(c);
    return w.Take();
}

Bytes CalibrationBlockBuilder::GainTablePair(const TableGeometry& g, const std::vector<uint16_t>& first,
                                             const std::vector<uint16_t>& second) {
    // Cells are interleaved, first[i] then second[i], so both lists must have the same length.
    if (first.size() != second.size()) throw std::invalid_argument("GainTablePair: tables of different sizes");
    ByteWriter w;
    TableHead(w, g);
    for (size_t i = 0; i < first.size(); ++i) w.U16(first[i]).U16(second[i]);
    return w.Take();
}

Bytes CalibrationBlockBuilder::GainTableWide(const TableGeometry& g) {
    ByteWriter w;
    TableHead(w, g);
    // Only the size carries meaning here: 16 header bytes plus 12 zero bytes per cell, which is 52
    // bytes for 3 cells.
    w.Zeros(size_t(g.Cells()) * 12);
    return w.Take();
}

Bytes CalibrationBlockBuilder::Defects(const std::vector<DefectIn>& defects) {
    ByteWriter w;
    for (const DefectIn& d : defects) w.U16(d.x).U16(d.y).U16(d.kind).U16(d.value);
    return w.Take();
}

Bytes CalibrationBlockBuilder::ColorMatrix(uint16_t kind, const std::vector<float>& values) {
    // Pads the record to 92 bytes, which is the 4-byte kind prefix plus 21 floats of 4 bytes each.
    return KindAndFloats(kind, values, 92);
}

Bytes CalibrationBlockBuilder::KindAndFloats(uint16_t kind, const std::vector<float>& values, size_t bytes) {
    ByteWriter w;
    w.U16(0).U16(kind);
    for (float v : values) w.F32(v);
    // Short records are padded with zeros up to `bytes`, and longer value lists are kept whole
    // rather than truncated.
    if (w.Size() < bytes) w.Zeros(bytes - w.Size());
    return w.Take();
}

Bytes CalibrationBlockBuilder::Floats(const std::vector<float>& values) {
    ByteWriter w;
    for (float v : values) w.F32(v);
    return w.Take();
}

Bytes CalibrationBlockBuilder::Double(double value) {
    ByteWriter w;
    w.F64(value);
    return w.Take();
}

Bytes CalibrationBlockBuilder::Ints(const std::vector<int32_t>& values, size_t bytes) {
    ByteWriter w;
    for (int32_t v : values) w.S32(v);
    if (w.Size() < bytes) w.Zeros(bytes - w.Size());
    return w.Take();
}

Bytes CalibrationBlockBuilder::Filled(size_t bytes, uint8_t first) {
    Bytes b(bytes);
    // Values wrap modulo 256, so 8 bytes starting from 250 are 250 to 255, then 0 and 1.
    for (size_t i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

CalibrationBlockBuilder& CalibrationBlockBuilder::NewDirectory() {
    mDirs.emplace_back();
    return *this;
}

CalibrationBlockBuilder& CalibrationBlockBuilder::Entry(uint16_t tag, const Bytes& record) {
    return Entry(tag, record, static_cast<uint32_t>(record.size()));
}

// `size` goes into the entry unchanged, so it may differ from the record's real length.
CalibrationBlockBuilder& CalibrationBlockBuilder::Entry(uint16_t tag, const Bytes& record, uint32_t size) {
    mDirs.back().entries.push_back(EntrySpec{tag, size, false, 0, record});
    return *this;
}

CalibrationBlockBuilder& CalibrationBlockBuilder::RawEntry(uint16_t tag, uint32_t size, uint32_t offset) {
    // A raw entry places no record: Build writes `offset` verbatim and stores 0 for it in
    // Placed().
    mDirs.back().entries.push_back(EntrySpec{tag, size, true, offset, {}});
    return *this;
}

CalibrationBlockBuilder& CalibrationBlockBuilder::Link(int from, int to) {
    // at() throws std::out_of_range for a `from` directory that does not exist yet; `to` is only
    // checked when Build resolves it.
    mDirs.at(from).next = to;
    return *this;
}

CalibrationBlockBuilder& CalibrationBlockBuilder::FirstDirectoryOffset(uint32_t offset) {
    mFirstOverride = true;
    mFirstOffset = offset;
    return *this;
}

CalibrationBlockBuilder& CalibrationBlockBuilder::Mark(const std::string& fourBytes) {
    mMark = fourBytes;
    return *this;
}

CalibrationBlockBuilder& CalibrationBlockBuilder::LensSubBlock(uint32_t flags, const Bytes& subBlock) {
    mSubs.push_back(SubBlock{flags, subBlock});
    return *this;
}

CalibrationBlockBuilder& CalibrationBlockBuilder::TrailerCount(uint32_t count) {
    mCountOverride = true;
    mCount = count;
    return *this;
}

CalibrationBlockBuilder& CalibrationBlockBuilder::TrailerMarker(uint32_t marker) {
    mMarker = marker;
    return *this;
}

Bytes CalibrationBlockBuilder::Build() const {
    ByteWriter w;  // values little-endian whatever the mark
    // Writes the mark cut or zero-padded to 4 bytes, then 4 unused bytes, then a zero
    // first-directory offset at byte 8 that is patched below.
    w.Text(mMark.substr(0, 4)).Zeros(4 - std::min<size_t>(4, mMark.size())).U32(0).U32(0);

    // Reset on every call, so Placed() describes only the latest Build.
    mPlaced = Placement{};
    mPlaced.records.resize(mDirs.size());
    for (size_t d = 0; d < mDirs.size(); ++d) {
        for (const EntrySpec& e : mDirs[d].entries) {
            if (e.raw) {
                mPlaced.records[d].push_back(0);
                continue;
            }
            // Records are written first, each starting on a 4-byte boundary, so their offsets are
            // known by the time the directories are written.
            w.Align(4);
            mPlaced.records[d].push_back(static_cast<uint32_t>(w.Size()));
            w.Raw(e.record);
        }
    }

    std::vector<size_t> nextAt(mDirs.size());
    for (size_t d = 0; d < mDirs.size(); ++d) {
        w.Align(4);
        mPlaced.directories.push_back(static_cast<uint32_t>(w.Size()));
        w.U16(static_cast<uint16_t>(mDirs[d].entries.size())).U16(0);
        // Next-directory offsets are reserved as zero and patched only after every directory has a
        // position, because a link can point forward.
        nextAt[d] = w.Size();
        w.U32(0);
        for (size_t i = 0; i < mDirs[d].entries.size(); ++i) {
            const EntrySpec& e = mDirs[d].entries[i];
            w.U16(e.tag).U16(0).U32(e.size).U32(e.raw ? e.offset : mPlaced.records[d][i]);
        }
    }
    for (size_t d = 0; d < mDirs.size(); ++d) {
        const int next = mDirs[d].next;
        uint32_t target = 0;
        // An explicit link resolves by index, and at() throws for an unknown one. -2 means the
        // following directory, or 0 after the last one; -1 and other negative values give 0.
        if (next >= 0) target = mPlaced.directories.at(next);
        else if (next == -2 && d + 1 < mDirs.size()) target = mPlaced.directories[d + 1];
        w.PatchU32(nextAt[d], target);
    }
    // For example, one directory with one 8-byte record puts the record at 12 and the directory at
    // 20, with entries from 28 to 40, and writes 20 into byte 8.
    w.PatchU32(8, mFirstOverride ? mFirstOffset : mPlaced.directories[0]);

    // A trailer is written if there are sub-blocks or an overridden count; an override with no
    // sub-blocks yields only the count, a zero and the marker.
    if (!mSubs.empty() || mCountOverride) {
        for (const SubBlock& s : mSubs) {
            w.Align(4);
            mPlaced.subBlocks.push_back(static_cast<uint32_t>(w.Size()));
            w.Raw(s.bytes);
        }
        w.Align(4);
        // Entry k sits 12 k bytes before the count word: the last added first.
        for (size_t k = mSubs.size(); k-- > 0;)
            w.U32(mPlaced.subBlocks[k]).U32(static_cast<uint32_t>(mSubs[k].bytes.size())).U32(mSubs[k].flags);
        // The count defaults to the number of sub-blocks but can be overridden to disagree with
        // the entries written above it.
        w.U32(mCountOverride ? mCount : static_cast<uint32_t>(mSubs.size())).U32(0).U32(mMarker);
    }
    return w.Take();
}

}  // namespace ostrel_test
