#pragma once
// CFastStaticCalibration: the black clamp and the gain tables of a capture's
// factory calibration, applied to each row pair as soon as it is decoded, so
// that the frame pass (CImgOpStaticCalibration) need not sweep the frame
// again for these two steps.
//
// The pass handles the alternating clamp tables only: it is enabled exactly
// when the capture has a horizontal table in sixteenths with alternating
// column pairs (602) and either no vertical table, one that is zero over the
// active columns, or an alternating one (618). Otherwise Run does nothing and
// the frame pass does both steps. Clamp and gains are computed by the same
// code as in the frame pass (StaticCalibrationClamp, GainTableApply), so a
// frame calibrated here equals one calibrated there.
//
// Building the pass also sets the sensor representation's colour-matrix
// correction (from the calibration block, when it has a matrix) and its
// Kelvin pair (the block's, or 1.0 and 1.0).
//
// SetFrame prepares the gain tables for the frame's active area and must be
// called, on one thread, before the Run calls of a frame. Run then only reads
// the object and writes the two lines it is given, so decoding jobs may call
// it concurrently on different row pairs.
#include "engine/foundation/BitmapImageRep.h"
#include "engine/sensor/CalibrationDataGainTable.h"
#include "engine/sensor/GainTableApply.h"
#include "engine/sensor/StaticCalibrationClamp.h"

#include <cstdint>
#include <vector>

namespace Nv::IC {

class CRawImageRep;

// A gain table that owns its cells.
class COwnedGainTable {
public:
    explicit COwnedGainTable(const SGainTable& source);
    COwnedGainTable(const COwnedGainTable& other);
    COwnedGainTable& operator=(const COwnedGainTable& other);
    const SGainTable& Table() const { return m_Table; }

private:
    SGainTable m_Table;
    std::vector<uint16_t> m_Cells;
};

class CFastStaticCalibration {
public:
    explicit CFastStaticCalibration(CRawImageRep* rep);
    ~CFastStaticCalibration() = default;
    CFastStaticCalibration(const CFastStaticCalibration&) = delete;
    CFastStaticCalibration& operator=(const CFastStaticCalibration&) = delete;

    // Stores the frame's active area and row stride and prepares the gain
    // tables for that area.
    void SetFrame(NvBitmapImageRep& frame);
    void GetFrame(int& left, int& top, int& width, int& height) const;
    bool IsEnabled() const { return m_Enabled; }

    // Calibrates one row pair in place: `line` is the pair's first line at
    // the active area's left edge, the second line lies m_Stride samples
    // further; `row` is the first line's active-area row; `set` picks the
    // clamp-table set (0 or 1). A line outside the active area is left alone
    // (so a pair may start one row above it).
    void Run(unsigned short* line, int row, int set) const;
    // The black clamp of one line of active row `row`.
    void BlackClampLineBased(unsigned short* line, int row, int set) const;
    // The gain tables of the pair.
    void CalculateCalibrationLineBased(unsigned short* line, int row) const;
    // One gain step on the pair: combined set `index`, or single table
    // `index` (in application order).
    void apply_multi_table_line(unsigned short* line, int row, size_t index) const;
    void apply_single_table_line(unsigned short* line, int row, size_t index) const;

    int32_t m_ActiveLeft = 0;
    int32_t m_ActiveTop = 0;
    int32_t m_ActiveWidth = 0;
    int32_t m_ActiveHeight = 0;
    int32_t m_Stride = 0;
    uint32_t m_BlackClampOffset = 0;
    uint32_t m_HorizontalOffset = 0;
    uint32_t m_HorizontalSplitPos = 0;
    const int16_t* m_HorizontalTable[2] = {nullptr, nullptr};
    uint32_t m_VerticalOffset = 0;
    uint32_t m_VerticalSplitPos = 0;
    const int16_t* m_VerticalTable[2] = {nullptr, nullptr};
    std::vector<COwnedGainTable> m_Tables1046;
    std::vector<COwnedGainTable> m_Tables1025;
    std::vector<COwnedGainTable> m_Tables1035a;
    std::vector<COwnedGainTable> m_Tables1035b;
    uint32_t m_BlackLevel = 0;
    bool m_Enabled = true;

private:
    bool InActiveArea(int64_t row) const;

    SClampTable m_Horizontal[2];
    SClampTable m_Vertical[2];          // absent when no vertical table takes part
    CVerticalClamp m_VerticalClamp[2];  // its corrections over the frame's active columns
    CGainTablePlan m_Plan;
};

}  // namespace Nv::IC
