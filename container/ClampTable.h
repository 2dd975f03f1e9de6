#pragma once
// Black-clamp tables of a capture and the combined clamp table built from
// them.
//
// Each clamp table is the data block of one capture tag, signed 16-bit values
// over the sensor frame (W columns, H rows):
//   543  one whole-step value per row                         H values
//   547  per row: left of the horizontal split, from it on    2H, whole steps
//   549  per column: above the vertical split, from it on     2W, whole steps
//   601  as 547, in sixteenths of a step                      2H
//   600  as 549, in sixteenths                                2W
//   602  per row: first and second column of each pair        2H, sixteenths
//   618  per column: even rows, odd rows                      2W, sixteenths
// A second (dual-exposure) frame may carry its own 602.
//
// The combined table joins the tables of one kind into one buffer: the
// horizontal (per-row) part first, the vertical (per-column) part directly
// behind it, 2H values from the start, which is where every consumer looks
// for it; the second frame's 602, when present, is appended last so that it
// never displaces the vertical part.
//
//   kind 1: 543            kind 4: 547, 549
//   kind 2: 547            kind 5: 601, 600
//   kind 3: 602 [, 602']   kind 6: 602, 600 [, 602']
//                          kind 7: 602, 618 [, 602']
//
// Every table's size is checked against the frame before it is used, so a
// table too short for the frame can never be indexed past its end.
#include <cstdint>
#include <functional>

// Capture tags of the clamp tables.
enum : uint32_t {
    kTagBlackClampTable = 543,
    kTagHSplitBlackClampTable = 547,
    kTagVSplitBlackClampTable = 549,
    kTagVSplitBlackClampTableX16 = 600,
    kTagHSplitBlackClampTableX16 = 601,
    kTagHAltrnBlackClampTableX16 = 602,
    kTagVAltrnBlackClampTableX16 = 618,
};

// Data sizes in bytes of the clamp tags as the capture directories give them
// (0 = absent).
struct ClampTableSizes {
    uint32_t m_BlackClampTableSize = 0;            // 543
    uint32_t m_HSplitBlackClampTableSize = 0;      // 547
    uint32_t m_VSplitBlackClampTableSize = 0;      // 549
    uint32_t m_HSplitBlackClampTableX16Size = 0;   // 601
    uint32_t m_HAltrnBlackClampTableX16Size = 0;   // 602, first frame
    uint32_t m_HAltrnBlackClampTableX16Size2 = 0;  // 602, second frame
    uint32_t m_VSplitBlackClampTableX16Size = 0;   // 600
    uint32_t m_VAltrnBlackClampTableX16Size = 0;   // 618
};

// What one table must hold: one value per row, two per row, two per column.
enum class ClampTableShape { OnePerRow, TwoPerRow, TwoPerColumn };

struct ClampTablePart {
    uint32_t tag;
    int frame;       // 0 first frame, 1 second frame
    uint32_t bytes;  // the tag's data size
    ClampTableShape shape;
};

struct ClampTableLayout {
    int count = 0;
    ClampTablePart parts[3] = {};
};

// The kind of the capture's combined table: of the tests 543 (1), 547 (2),
// 549 (4), 601 (5), 602 of the first frame (7 with 618, else 6 with 600, else
// 3) the last that finds its table wins; 0 when there is none.
unsigned ClampTableKind(const ClampTableSizes& sizes);

// The tables of a kind in buffer order (count 0 for kind 0 or above 7).
ClampTableLayout ClampTableLayoutOf(const ClampTableSizes& sizes, unsigned kind);

// Size in bytes of the combined table and its kind; 0 with the kind left
// unchanged when the capture has no clamp table.
uint64_t CombinedClampTableSize(const ClampTableSizes& sizes, unsigned& kind);

// Bytes a table of this shape holds over a W x H frame.
uint64_t ClampTableShapeBytes(ClampTableShape shape, uint32_t frameWidth, uint32_t frameHeight);

// True when every table of the layout holds exactly what its shape needs
// over the frame (and the frame is not empty).
bool ClampTableFitsFrame(const ClampTableLayout& layout, uint32_t frameWidth, uint32_t frameHeight);

// Values a combined table of a kind must hold at least for the black clamp
// to index it: H (kind 1), 2H (kinds 2, 3), 2H + 2W (kinds 4 to 7), 0 else.
uint64_t ClampTableRequiredValues(unsigned kind, uint32_t frameWidth, uint32_t frameHeight);

// Reads one tag's data block, converted to host byte order, into dst.
using ClampTagReader = std::function<bool(uint32_t tag, int frame, int16_t* dst, uint32_t bytes)>;

// Fills the caller's buffer with the combined table of a kind. False for a
// null buffer, a kind outside 1 to 7, a size other than the kind's combined
// size, a table whose size does not fit the frame, or a failed read.
bool ReadCombinedClampTable(int16_t* buffer, uint64_t bufferBytes, unsigned kind, const ClampTableSizes& sizes,
                            uint32_t frameWidth, uint32_t frameHeight, const ClampTagReader& read);
