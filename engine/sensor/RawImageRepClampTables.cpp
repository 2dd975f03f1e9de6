// Choice of the capture's black-clamp and line-gain tables.
//
// Horizontal tables, the first present wins: 547 (whole steps, split),
// 601 (sixteenths, split), 602 (sixteenths, alternating column pairs), 543
// (one whole value per row, no split). Vertical: 549, 600, 618. A table is
// handed out only together with the black offset (541); without it the
// answer is null, but the kind and split position are still reported.
//
// Readers index the tables by frame row or column up to the active area's
// far edge, so a table too short for max(frame size, active offset + active
// size) rows or columns counts as absent. The horizontal split column is
// reported within the active columns [left, left + width] (0 still means no
// split), so that the width left of the split is never negative or wider
// than the active area.
#include "engine/sensor/RawImageRep.h"

#include <algorithm>

namespace Nv::IC {

namespace {

struct ClampCandidate {
    uint32_t tag;
    uint32_t kind;
    uint32_t valuesPerLine;  // per frame row (horizontal) or column (vertical)
    bool split;              // reports the split position
};

constexpr ClampCandidate kHorizontal[] = {
    {kTagHSplitBlackClampTable, kClampWhole, 2, true},
    {kTagHSplitBlackClampTableX16, kClampSplitX16, 2, true},
    {kTagHAltrnBlackClampTableX16, kClampAlternateX16, 2, true},
    {kTagBlackClampTable, kClampWhole, 1, false},
};

constexpr ClampCandidate kVertical[] = {
    {kTagVSplitBlackClampTable, kClampWhole, 2, true},
    {kTagVSplitBlackClampTableX16, kClampSplitX16, 2, true},
    {kTagVAltrnBlackClampTableX16, kClampAlternateX16, 2, true},
};

// Rows (or columns) a per-row (per-column) table must cover.
uint64_t LinesNeeded(uint64_t frame, uint64_t activeOffset, uint64_t activeSize) {
    return std::max(frame, activeOffset + activeSize);
}

}  // namespace

const int16_t* CRawImageRep::GetBlackClampTable(unsigned& offset, unsigned& splitPosition, unsigned& kind) const {
    offset = splitPosition = kind = 0;
    const uint64_t rows = LinesNeeded(GetFrameHeight(), GetActiveOffsetTop(), GetActiveHeight());
    for (const ClampCandidate& c : kHorizontal) {
        const CTag* t = Block(c.tag);
        if (!t || t->m_Value < rows * c.valuesPerLine * sizeof(int16_t)) continue;
        kind = c.kind;
        uint32_t split = 0;
        if (c.split && Value(kTagHorizontalSplitPos, split) && split != 0) {
            const uint64_t left = GetActiveOffsetLeft();
            split = static_cast<uint32_t>(std::clamp<uint64_t>(split, left, left + GetActiveWidth()));
        }
        splitPosition = split;
        return GetBlackClampOffset(offset) ? static_cast<const int16_t*>(t->m_Data) : nullptr;
    }
    return nullptr;
}

const int16_t* CRawImageRep::GetBlackClampTableVertical(unsigned& offset, unsigned& splitPosition,
                                                        unsigned& kind) const {
    offset = splitPosition = kind = 0;
    const uint64_t columns = LinesNeeded(GetFrameWidth(), GetActiveOffsetLeft(), GetActiveWidth());
    for (const ClampCandidate& c : kVertical) {
        const CTag* t = Block(c.tag);
        if (!t || t->m_Value < columns * c.valuesPerLine * sizeof(int16_t)) continue;
        kind = c.kind;
        uint32_t split = 0;
        Value(kTagVerticalSplitPos, split);
        splitPosition = split;
        return GetBlackClampOffset(offset) ? static_cast<const int16_t*>(t->m_Data) : nullptr;
    }
    return nullptr;
}

const int16_t* CRawImageRep::GetLineGainTable() const {
    const uint64_t rows = LinesNeeded(GetFrameHeight(), GetActiveOffsetTop(), GetActiveHeight());
    const CTag* t = Block(kTagLineGainTable);
    return t && t->m_Value >= rows * sizeof(int16_t) ? static_cast<const int16_t*>(t->m_Data) : nullptr;
}

}  // namespace Nv::IC
