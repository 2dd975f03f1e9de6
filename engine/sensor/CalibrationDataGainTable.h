#pragma once
// Gain tables of a calibration block and the fixed-size lists that hold them.
//
// A gain table covers a rectangle of the sensor frame with a coarse grid of
// cells; each cell is the gain at the top-left pixel of its cell, 8192 = 1.0.
// The grid has ceil(width / cell width) cells per row and
// ceil(height / cell height) rows of cells, stored row-major.
//
// A list has a fixed number of slots. Each slot keeps its cell buffer across
// decodes so that decoding the same capture again allocates nothing; a
// buffer grows when a larger table arrives. Every table counted in a list
// has cells matching its header (or, for header-only lists, none at all).
#include <cstdint>
#include <vector>

struct SGainTable {
    uint16_t m_Left = 0;        // first sensor-frame column covered
    uint16_t m_Top = 0;         // first sensor-frame row covered
    uint16_t m_Width = 0;       // covered width in pixels
    uint16_t m_Height = 0;      // covered height in pixels
    uint16_t m_CellWidth = 0;   // cell width in pixels
    uint16_t m_CellHeight = 0;  // cell height in pixels
    uint16_t* m_Cells = nullptr;  // CellCount() cells, row-major; owned by the list slot

    uint32_t CellsPerRow() const;  // 0 when the cell width is 0
    uint32_t CellRows() const;     // 0 when the cell height is 0
    uint64_t CellCount() const;    // CellsPerRow() x CellRows()
    // Equal left, top, width, height, cell width and cell height.
    bool SameGeometry(const SGainTable& other) const;
};

class CGainTableList {
public:
    explicit CGainTableList(int slots);
    CGainTableList(const CGainTableList&) = delete;
    CGainTableList& operator=(const CGainTableList&) = delete;

    int Count() const { return m_Count; }
    int Slots() const { return static_cast<int>(m_Slot.size()); }
    // Table i of the list, 0 <= i < Count().
    const SGainTable& operator[](int i) const { return m_Slot[i].table; }
    SGainTable& operator[](int i) { return m_Slot[i].table; }
    // Cells a slot's buffer can hold without growing.
    uint64_t Capacity(int slot) const { return m_Slot[slot].cells.capacity(); }

    // Forgets every table; the slots keep their buffers.
    void Clear() { m_Count = 0; }
    bool Full() const { return m_Count >= Slots(); }
    // Counts one more table with the given header and no cells; null when
    // every slot is taken.
    SGainTable* Append(const SGainTable& header);
    // Uncounts the last table (one that turned out to be unusable).
    void DropLast();
    // Gives the last table a buffer of `cells` cells; null when no memory
    // can be had (the table then has no cells).
    uint16_t* ProvideCells(uint64_t cells);

private:
    struct Slot {
        SGainTable table;
        std::vector<uint16_t> cells;
    };
    int m_Count = 0;
    std::vector<Slot> m_Slot;  // sized once; slot addresses never change
};
