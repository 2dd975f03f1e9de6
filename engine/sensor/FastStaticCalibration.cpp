// Line-based black clamp and gain tables; see FastStaticCalibration.h.
#include "engine/sensor/FastStaticCalibration.h"

#include "engine/sensor/CalibrationData.h"
#include "engine/sensor/RawImageRep.h"

#include <algorithm>

namespace Nv::IC {

// The cells are copied into m_Cells and m_Table is pointed at that copy, so the table no longer
// refers to the source's memory. A source without cells leaves the pointer null.
COwnedGainTable::COwnedGainTable(const SGainTable& source) : m_Table(source) {
    if (source.m_Cells) m_Cells.assign(source.m_Cells, source.m_Cells + source.CellCount());
    m_Table.m_Cells = m_Cells.empty() ? nullptr : m_Cells.data();
}

// The cell pointer must be re-aimed after copying. Otherwise it would still point into `other`'s
// vector and dangle once `other` is destroyed.
COwnedGainTable::COwnedGainTable(const COwnedGainTable& other) : m_Table(other.m_Table), m_Cells(other.m_Cells) {
    m_Table.m_Cells = m_Cells.empty() ? nullptr : m_Cells.data();
}

// The cell pointer is re-aimed here for the same reason. Self-assignment copies the vector onto
// itself and then points at it again.
COwnedGainTable& COwnedGainTable::operator=(const COwnedGainTable& other) {
    m_Table = other.m_Table;
    m_Cells = other.m_Cells;
    m_Table.m_Cells = m_Cells.empty() ? nullptr : m_Cells.data();
    return *this;
}

namespace {

// Any earlier content is cleared first, and one owned table is made per list entry, in list order.
void CopyList(const CGainTableList& list, std::vector<COwnedGainTable>& out) {
    out.clear();
    for (int i = 0; i < list.Count(); ++i) out.emplace_back(list[i]);
}

// The pointers refer to elements of `tables` and stay valid only while that vector is not resized.
std::vector<const SGainTable*> Pointers(const std::vector<COwnedGainTable>& tables) {
    std::vector<const SGainTable*> p;
    for (const COwnedGainTable& t : tables) p.push_back(&t.Table());
    return p;
}

}  // namespace

// A null representation leaves the pass disabled with empty tables and no clamp tables, and
// touches nothing else.
CFastStaticCalibration::CFastStaticCalibration(CRawImageRep* rep) {
    if (!rep) {
        m_Enabled = false;
        return;
    }
    {
        CCalibrationData calibration;
        // If the calibration block cannot be decoded, the Kelvin pair becomes 1.0 and 1.0, the
        // colour matrix is left untouched, and the gain-table lists stay empty.
        if (rep->DecodeCalibrationData(calibration)) {
            if (calibration.m_HasColorMatrix) {
                float values[CRawImageRep::kColorCorrectionValues] = {};
                std::copy(std::begin(calibration.m_ColorMatrix.m_Values), std::end(calibration.m_ColorMatrix.m_Values),
                          values);
                rep->SetColorMatrixCorrection(true, values);
            } else {
                rep->SetColorMatrixCorrection(false, nullptr);
            }
            rep->m_KelvinCalibration[0] = calibration.m_HasKelvin ? calibration.m_Kelvin[0] : 1.0f;
            rep->m_KelvinCalibration[1] = calibration.m_HasKelvin ? calibration.m_Kelvin[1] : 1.0f;
            CopyList(calibration.m_Tables1046, m_Tables1046);
            CopyList(calibration.m_Tables1025, m_Tables1025);
            CopyList(calibration.m_Tables1035a, m_Tables1035a);
            CopyList(calibration.m_Tables1035b, m_Tables1035b);
        } else {
            rep->m_KelvinCalibration[0] = rep->m_KelvinCalibration[1] = 1.0f;
        }
    }

    const SClampTables clamp = ResolveClampTables(*rep);
    unsigned offset = 0, split = 0, kind = 0;
    // The kind is answered even without the black offset (when the table
    // itself is withheld): a 602 capture stays enabled, with gains only.
    rep->GetBlackClampTable(offset, split, kind);
    // Any clamp kind other than the alternating sixteenths one disables the pass. The table values
    // are still recorded.
    if (kind != kClampAlternateX16) m_Enabled = false;  // also without any horizontal table
    m_Horizontal[0] = m_Horizontal[1] = clamp.horizontal;
    m_HorizontalOffset = clamp.horizontal.offset;
    m_HorizontalSplitPos = clamp.horizontal.split;
    m_HorizontalTable[0] = m_HorizontalTable[1] = clamp.horizontal.values;

    // A vertical table counts when it has a non-zero entry for the active
    // columns; only an alternating one can be applied here.
    const int64_t activeWidth = rep->GetActiveWidth(), activeLeft = rep->GetActiveOffsetLeft();
    SClampTable vertical = clamp.vertical;
    bool verticalUsed = false;
    if (vertical.Present() && activeWidth > 0) {
        // There are two table entries per active column. The end is capped at the table's length,
        // and `min(begin, end)` keeps the range from running backwards when the table ends before
        // the active area. For example, left 10, width 100 and count 150 scan entries 20 to 149.
        const uint64_t begin = 2 * uint64_t(activeLeft);
        const uint64_t end = std::min<uint64_t>(2 * uint64_t(activeLeft + activeWidth), vertical.count);
        verticalUsed = std::any_of(vertical.values + std::min(begin, end), vertical.values + end,
                                   [](int16_t v) { return v != 0; });
    }
    if (verticalUsed && !vertical.Alternating()) m_Enabled = false;
    // An unused vertical table is replaced by an empty one, so the vertical clamp prepared in
    // SetFrame has nothing to apply.
    if (!verticalUsed) vertical = SClampTable{};
    m_Vertical[0] = m_Vertical[1] = vertical;
    m_VerticalOffset = vertical.offset;
    m_VerticalSplitPos = vertical.split;
    m_VerticalTable[0] = m_VerticalTable[1] = vertical.values;

    unsigned black = 0;
    rep->GetBlackClampOffset(black);
    // One value serves as both the clamp offset and the black level passed to the gain plan in
    // SetFrame.
    m_BlackClampOffset = m_BlackLevel = black;
}

void CFastStaticCalibration::SetFrame(NvBitmapImageRep& frame) {
    m_ActiveLeft = static_cast<int32_t>(frame.GetActiveOffsetLeft());
    m_ActiveTop = static_cast<int32_t>(frame.GetActiveOffsetTop());
    m_ActiveWidth = static_cast<int32_t>(frame.GetActiveWidth());
    m_ActiveHeight = static_cast<int32_t>(frame.GetActiveHeight());
    // The stride is measured in 16-bit samples, which is why the bytes are halved. Run steps to
    // the second line by this amount.
    m_Stride = static_cast<int32_t>(frame.GetBytesPerRow() / 2);

    // Full-resolution single tables are left to no pass here: they would
    // cost a division per pixel inside the decoding jobs.
    CGainTablePlan::Lists lists{Pointers(m_Tables1035a), Pointers(m_Tables1035b), Pointers(m_Tables1025),
                                Pointers(m_Tables1046)};
    m_Plan.Build(lists, m_ActiveLeft, m_ActiveTop, m_ActiveWidth, m_ActiveHeight, m_BlackLevel,
                 CGainTablePlan::Options{false, true});
    // Both clamp sets hold the same tables here, and each is prepared for the active columns.
    for (int set = 0; set < 2; ++set) m_VerticalClamp[set].Prepare(m_Vertical[set], m_ActiveLeft, m_ActiveWidth);
}

void CFastStaticCalibration::GetFrame(int& left, int& top, int& width, int& height) const {
    left = m_ActiveLeft;
    top = m_ActiveTop;
    width = m_ActiveWidth;
    height = m_ActiveHeight;
}

// The row is relative to the active area: rows 0 to height - 1 are inside.
bool CFastStaticCalibration::InActiveArea(int64_t row) const { return row >= 0 && row < m_ActiveHeight; }

// The clamp and the gains each check every line. With `row` = -1 only the second line (active row
// 0) is calibrated. The check is done in 64 bits so row + 1 cannot overflow.
void CFastStaticCalibration::Run(unsigned short* line, int row, int set) const {
    if (!m_Enabled || !line) return;
    for (int i = 0; i < 2; ++i)
        if (InActiveArea(int64_t{row} + i)) BlackClampLineBased(line + ptrdiff_t(i) * m_Stride, row + i, set);
    CalculateCalibrationLineBased(line, row);
}

void CFastStaticCalibration::BlackClampLineBased(unsigned short* line, int row, int set) const {
    if (set < 0 || set > 1 || !line || row < 0 || row >= m_ActiveHeight || m_ActiveWidth <= 0) return;
    // The clamp is given the absolute frame row, which is the active top plus the active-area row.
    blackClampOneRow(line, m_ActiveWidth, int64_t{m_ActiveTop} + row, 0, m_Horizontal[set], &m_VerticalClamp[set]);
}

void CFastStaticCalibration::CalculateCalibrationLineBased(unsigned short* line, int row) const {
    for (int i = 0; i < 2; ++i)
        if (InActiveArea(int64_t{row} + i)) m_Plan.ApplyRow(line + ptrdiff_t(i) * m_Stride, row + i);
}

void CFastStaticCalibration::apply_multi_table_line(unsigned short* line, int row, size_t index) const {
    // An index past the plan's set count is ignored.
    if (index >= m_Plan.SetCount()) return;
    for (int i = 0; i < 2; ++i)
        if (InActiveArea(int64_t{row} + i)) m_Plan.ApplySetRow(index, line + ptrdiff_t(i) * m_Stride, row + i);
}

void CFastStaticCalibration::apply_single_table_line(unsigned short* line, int row, size_t index) const {
    // An index past the plan's single-table count is ignored.
    if (index >= m_Plan.SingleCount()) return;
    for (int i = 0; i < 2; ++i)
        if (InActiveArea(int64_t{row} + i)) m_Plan.ApplySingleRow(index, line + ptrdiff_t(i) * m_Stride, row + i);
}

}  // namespace Nv::IC
