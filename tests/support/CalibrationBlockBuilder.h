#pragma once
// Writes calibration blocks for tests, straight from the format description
// and independently of the library's reader.
//
// A block: "IIII" or "MMMM", 4 unused bytes, u32 offset of the first
// directory; then the records; then the directories, chained by their
// next-directory offsets (each: u16 entry count, u16 unused, u32 next offset,
// 12-byte entries {u16 tag, u16 unused, u32 size, u32 offset}); then the lens
// sub-blocks and, when there are any, the trailer directory at the very end:
// entries {offset, size, flags} running from the count word towards the
// start, u32 count, u32 unused, the marker "1CvN". Values are little-endian
// whatever the mark (the mark is only recorded by readers).
//
// The record makers produce the bytes of one record; Entry adds a record to
// the current directory. Deliberate damage (sizes, offsets, chain links,
// trailer counts) is stated explicitly.
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel_test {

using Bytes = std::vector<uint8_t>;

struct DefectIn {
    uint16_t x, y, kind, value;
};

// Gain-table geometry: left, top, width, height, cell width, cell height.
struct TableGeometry {
    uint16_t left, top, width, height, cellWidth, cellHeight;
    uint32_t Cells() const;  // ceil(w / cw) x ceil(h / ch)
};

// Trailer flags: kind 1, the lens group, and which tags the sub-block supplies.
uint32_t LensEntryFlags(uint32_t group, bool supplies1082, bool supplies1083, uint32_t kind = 1);

class CalibrationBlockBuilder {
public:
    explicit CalibrationBlockBuilder(bool markBigEndian = false);

    // --- record makers ---------------------------------------------------
    static Bytes GainTableFloat(const TableGeometry& g, const std::vector<float>& cells);      // 1025
    static Bytes GainTableU16(const TableGeometry& g, const std::vector<uint16_t>& cells);     // 1040, 1046, 1083
    static Bytes GainTablePair(const TableGeometry& g, const std::vector<uint16_t>& first,
                               const std::vector<uint16_t>& second);                            // 1035, 1082
    static Bytes GainTableWide(const TableGeometry& g);                                         // 1047, 12 bytes a cell
    static Bytes Defects(const std::vector<DefectIn>& defects);                                  // 1024
    static Bytes ColorMatrix(uint16_t kind, const std::vector<float>& values);                  // 1044, 21 values
    static Bytes KindAndFloats(uint16_t kind, const std::vector<float>& values, size_t bytes);  // 1039, 1049, 1054
    static Bytes Floats(const std::vector<float>& values);                                      // 1050, 1052, 1085
    static Bytes Double(double value);                                                          // 1032, 1037, 1038
    static Bytes Ints(const std::vector<int32_t>& values, size_t bytes);                        // offsets, relations
    static Bytes Filled(size_t bytes, uint8_t first);  // bytes first, first + 1, ...

    // --- directories -----------------------------------------------------
    // Starts the next directory of the chain (the first exists from the start).
    CalibrationBlockBuilder& NewDirectory();
    // A record in the current directory; its size field is the record's size
    // unless `size` is given.
    CalibrationBlockBuilder& Entry(uint16_t tag, const Bytes& record);
    CalibrationBlockBuilder& Entry(uint16_t tag, const Bytes& record, uint32_t size);
    // An entry written as given, without a record (tag 1026's value, or an
    // offset pointing anywhere).
    CalibrationBlockBuilder& RawEntry(uint16_t tag, uint32_t size, uint32_t offset);
    // Links directory `from` to directory `to` (e.g. back to itself).
    CalibrationBlockBuilder& Link(int from, int to);
    CalibrationBlockBuilder& FirstDirectoryOffset(uint32_t offset);
    CalibrationBlockBuilder& Mark(const std::string& fourBytes);

    // --- trailer ---------------------------------------------------------
    // A lens sub-block (itself a calibration block) with its trailer flags;
    // entry k = 1 is the first added.
    CalibrationBlockBuilder& LensSubBlock(uint32_t flags, const Bytes& subBlock);
    // Overrides the trailer's count word (entries are written as added).
    CalibrationBlockBuilder& TrailerCount(uint32_t count);
    CalibrationBlockBuilder& TrailerMarker(uint32_t marker);

    Bytes Build() const;

    // Where Build placed things, valid after Build.
    struct Placement {
        std::vector<uint32_t> directories;
        std::vector<std::vector<uint32_t>> records;  // per directory, per entry (0 for raw entries)
        std::vector<uint32_t> subBlocks;
    };
    const Placement& Placed() const { return mPlaced; }

private:
    struct EntrySpec {
        uint16_t tag;
        uint32_t size;
        bool raw;
        uint32_t offset;  // raw entries
        Bytes record;
    };
    struct Directory {
        std::vector<EntrySpec> entries;
        int next = -2;  // -2: the following directory (or the end), -1: end
    };
    struct SubBlock {
        uint32_t flags;
        Bytes bytes;
    };

    std::string mMark;
    bool mFirstOverride = false;
    uint32_t mFirstOffset = 0;
    std::vector<Directory> mDirs;
    std::vector<SubBlock> mSubs;
    bool mCountOverride = false;
    uint32_t mCount = 0;
    uint32_t mMarker = 0x4E764331;  // "1CvN"
    mutable Placement mPlaced;
};

}  // namespace ostrel_test
