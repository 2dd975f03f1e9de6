#pragma once
// BlackClamp_SC: the per-line calibration hook that applies a capture's
// combined black-clamp table (see ClampTable.h) and subtracts its black
// offset (capture tag 541) with it.
//
// For a line of frame row r, every active column c gets a correction: the
// table's value for the row (and, for kinds with a vertical part, for the
// column) minus the offset, in whole steps or, for tables in sixteenths,
// spread over the pixels by the 16 x 16 ordered dither; results are clamped
// to 0..65535. Kind 0 only subtracts the offset.
//
// The table is checked against the frame on every line: a table shorter than
// its kind needs over W x H, a row outside the frame, or split positions that
// do not fit the frame make the clamp refuse the line (left unchanged), and
// the active columns are clipped to the line's W samples. Run only reads the
// object, so worker jobs may call it concurrently on different lines.
#include "container/StaticCalibration.h"

#include <cstdint>

class BlackClamp_SC : public StaticCalibration {
public:
    BlackClamp_SC() = default;

    // Keeps the table (not owned; `tableBytes` long), its kind and the black
    // offset. A kind 6 or 7 table whose vertical part is all zero is applied
    // as kind 3 (horizontal only); this needs the frame geometry set first.
    void SetBlackClampTable(short* table, unsigned int kind, unsigned short offset, uint64_t tableBytes);

    // Clamps rows of the active area; other rows are left alone (false).
    bool Run(unsigned short* line, unsigned int row) override;

    // Corrects the active columns of one line of W samples in place. True when
    // the kind was applied, false when refused (line unchanged). `tableValues`
    // is the number of 16-bit values the table holds.
    static bool ApplyBlackClamp(unsigned short* line, unsigned int row, unsigned int frameWidth,
                                unsigned int frameHeight, unsigned int activeLeft, unsigned int activeWidth,
                                unsigned int hSplit, unsigned int vSplit, const short* table, unsigned int offset,
                                unsigned int kind, uint64_t tableValues);

    const short* m_pClampTable = nullptr;
    unsigned short m_nClampOffset = 0;
    unsigned int m_nClampKind = 0;
    uint64_t m_nClampTableValues = 0;
};
