// Gain-table geometry and the slot lists that hold decoded tables.
#include "engine/sensor/CalibrationDataGainTable.h"

#include <new>
#include <stdexcept>

// Ceiling division taken in 32 bits, e.g. width 100 with cell width 16 gives (100 + 15) / 16 = 7.
uint32_t SGainTable::CellsPerRow() const {
    return m_CellWidth == 0 ? 0u : (uint32_t(m_Width) + m_CellWidth - 1) / m_CellWidth;
}

uint32_t SGainTable::CellRows() const {
    return m_CellHeight == 0 ? 0u : (uint32_t(m_Height) + m_CellHeight - 1) / m_CellHeight;
}

// Product taken in 64 bits; 0 when either cell size is 0.
uint64_t SGainTable::CellCount() const { return uint64_t(CellsPerRow()) * CellRows(); }

bool SGainTable::SameGeometry(const SGainTable& o) const {
    return m_Left == o.m_Left && m_Top == o.m_Top && m_Width == o.m_Width && m_Height == o.m_Height &&
           m_CellWidth == o.m_CellWidth && m_CellHeight == o.m_CellHeight;
}

// A slot count of zero or below gives a list with no slots, which is always Full.
CGainTableList::CGainTableList(int slots) : m_Slot(slots > 0 ? slots : 0) {}

SGainTable* CGainTableList::Append(const SGainTable& header) {
    if (Full()) return nullptr;
    // The header's cell pointer is dropped, so the table has no cells until ProvideCells.
    SGainTable& t = m_Slot[m_Count++].table;
    t = header;
    t.m_Cells = nullptr;
    return &t;
}

void CGainTableList::DropLast() {
    if (m_Count > 0) m_Slot[--m_Count].table.m_Cells = nullptr;
}

uint16_t* CGainTableList::ProvideCells(uint64_t cells) {
    if (m_Count == 0) return nullptr;
    Slot& s = m_Slot[m_Count - 1];
    // Cleared first so that a failed resize leaves the table without cells. It is set again from
    // data() because resize may move the buffer.
    s.table.m_Cells = nullptr;
    try {
        s.cells.resize(cells);  // keeps the buffer when its capacity suffices
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
    s.table.m_Cells = s.cells.data();
    return s.table.m_Cells;
}
