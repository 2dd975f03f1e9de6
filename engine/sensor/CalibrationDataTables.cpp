// Decoding one gain-table record of a calibration block.
//
// Record: u16 left, top, width, height, cell width, cell height, 4 unused
// bytes, then the cells row-major. Cell encodings by tag:
//   1025        32-bit float, 1.0 = no change
//   1040, 1046, 1083   u16, 32768 = 1.0
//   1035, 1082  two u16 per cell, the cell of the pair's first and second table
//   1047        12 bytes per cell, kept as a header only
// Decoded cells use 8192 = 1.0.
#include "engine/sensor/CalibrationData.h"

#include <cmath>

namespace {

constexpr uint64_t kTableHead = 16;

uint64_t CellBytes(uint16_t tag) {
    switch (tag) {
        case 1025: case 1035: case 1082: return 4;
        case 1047: return 12;
        default: return 2;  // 1040, 1046, 1083
    }
}

// A float gain as a cell: x = gain x 8192, below 0 (or NaN) gives 0, above
// 32767 gives 32767, else truncated toward zero.
uint16_t FloatCell(float gain) {
    const float x = gain * 8192.0f;
    if (!(x >= 0.0f)) return 0;
    if (x > 32767.0f) return 32767;
    return static_cast<uint16_t>(x);
}

}  // namespace

bool CCalibrationData::DecodeGainTable(const SCafTag* e) {
    const uint16_t tag = e->m_Id;
    ByteStream head = Record(e, 12);
    SGainTable header;
    header.m_Left = head.U16();
    header.m_Top = head.U16();
    header.m_Width = head.U16();
    header.m_Height = head.U16();
    header.m_CellWidth = head.U16();
    header.m_CellHeight = head.U16();
    if (header.m_CellWidth == 0 || header.m_CellHeight == 0) {
        DecodeError(kErrorGainTable);
        return false;
    }

    CGainTableList* first = nullptr;
    CGainTableList* second = nullptr;
    switch (tag) {
        case 1025: case 1040: first = &m_Tables1025; break;
        case 1035: first = &m_Tables1035a; second = &m_Tables1035b; break;
        case 1082: first = &m_Tables1082a; second = &m_Tables1082b; break;
        case 1046: first = &m_Tables1046; break;
        case 1047: first = &m_Tables1047; break;
        case 1083: first = &m_Tables1083; break;
        default: return false;
    }
    // Tables beyond a list's slots are left out; the rest of the block is
    // still used.
    if (first->Full() || (second && second->Full())) return true;

    // A table that fails a check is not counted, so no reader ever finds a
    // header without its cells. `code` 0 leaves m_Error alone.
    auto drop = [&](uint32_t code) {
        first->DropLast();
        if (second) second->DropLast();
        if (code) DecodeError(code);
        return false;
    };

    first->Append(header);
    if (second) second->Append(header);

    // At most 65535 x 65535 cells: the count and the record size are formed
    // in 64 bits so that no large table can wrap around to a small size.
    const uint64_t cells = header.CellCount();
    const uint64_t bytes = CellBytes(tag);
    if (cells == 0 || e->m_Size != kTableHead + cells * bytes) return drop(kErrorGainTable);
    if (tag == 1047) return true;

    // The cells must lie in the block before anything is allocated for them.
    const uint64_t cellsAt = uint64_t(e->m_Offset) + kTableHead;
    if (!m_Stream.HasAt(cellsAt, cells * bytes) || !Charge(e->m_Size)) return drop(0);
    ByteStream s = m_Stream.SubStream(cellsAt, cells * bytes);

    uint16_t* a = first->ProvideCells(cells);
    uint16_t* b = second ? second->ProvideCells(cells) : nullptr;
    if (!a || (second && !b)) return drop(kErrorNoCellBuffer);

    if (tag == 1025) {
        for (uint64_t k = 0; k < cells; ++k) a[k] = FloatCell(s.F32());
    } else if (second) {
        for (uint64_t k = 0; k < cells; ++k) {
            a[k] = s.U16() >> 2;
            b[k] = s.U16() >> 2;
        }
    } else {
        for (uint64_t k = 0; k < cells; ++k) a[k] = s.U16() >> 2;
    }
    return true;
}
