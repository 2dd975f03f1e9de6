// The engine's black clamp; see StaticCalibrationClamp.h.
#include "engine/sensor/StaticCalibrationClamp.h"

#include "engine/sensor/CalibrationKernels.h"
#include "engine/sensor/RawImageRep.h"

#include <algorithm>
#include <initializer_list>

namespace Nv::IC {

namespace {

// The tag whose data the representation answered, and its size in values.
SClampTable Describe(const CRawImageRep& rep, const int16_t* values, std::initializer_list<uint32_t> tags,
                     uint32_t kind, uint32_t split, uint32_t offset) {
    SClampTable t;
    if (!values) return t;
    // The table is named by pointer identity, after whichever listed tag holds exactly the
    // returned block; count is its byte size over 2, so 4000 bytes give 2000 values.
    for (uint32_t tag : tags) {
        const CTag* entry = rep.GetTagWithIDFromMakerNoteDirectory(tag);
        if (entry && entry->m_Kind == kTagKindData && entry->m_Data == values) {
            t.values = values;
            t.count = entry->m_Value / 2;
            t.tag = tag;
            break;
        }
    }
    if (!t.values) return t;  // not one of the tags: unknown layout
    t.kind = kind;
    t.split = split;
    t.offset = offset;
    // Kinds 1 and 2 hold sixteenths: an entry of 40 becomes 2 steps, and -1 stays -1.
    t.shift = kind == 0 ? 0 : 4;
    return t;
}

}  // namespace

SClampTables ResolveClampTables(const CRawImageRep& rep) {
    SClampTables t;
    unsigned offset = 0, split = 0, kind = 0;
    const int16_t* h = rep.GetBlackClampTable(offset, split, kind);
    t.horizontal = Describe(rep, h, {kTagHSplitBlackClampTable, kTagHSplitBlackClampTableX16,
                                     kTagHAltrnBlackClampTableX16, kTagBlackClampTable},
                            kind, split, offset);
    // The out-variables are reused, so the horizontal table was described from their values before
    // this call overwrites them.
    const int16_t* v = rep.GetBlackClampTableVertical(offset, split, kind);
    t.vertical = Describe(rep, v, {kTagVSplitBlackClampTable, kTagVSplitBlackClampTableX16, kTagVAltrnBlackClampTableX16},
                          kind, split, offset);
    return t;
}

bool CVerticalClamp::Prepare(const SClampTable& v, int64_t firstColumn, int64_t count) {
    m_Active = false;
    if (!v.Present() || count <= 0 || firstColumn < 0) return false;
    if (!v.Alternating() && v.split == 0) return false;
    // Each column owns two entries, 2c and 2c + 1; 100 columns from column 50 need 300 values.
    if (2 * uint64_t(firstColumn + count) > v.count) return false;
    bool any = false;
    for (int s = 0; s < 2; ++s) {
        m_Add[s].resize(size_t(count));
        for (int64_t k = 0; k < count; ++k) {
            // Slot s 0 serves rows above the split or even rows, and slot 1 rows from the split on
            // or odd rows, as Row() selects.
            const int16_t e = v.values[2 * (firstColumn + k) + s];
            any = any || e != 0;
            m_Add[s][size_t(k)] = e >> v.shift;
        }
    }
    m_Alternating = v.Alternating();
    m_Split = v.split;
    // An all-zero run reports inactive, letting rows skip the per-column addition.
    m_Active = any;
    return m_Active;
}

bool blackClampOneRow(uint16_t* samples, int64_t count, int64_t r, int64_t splitWidth, const SClampTable& h,
                      const CVerticalClamp* vertical) {
    if (!h.Present() || count <= 0 || r < 0) return false;
    const uint64_t row = uint64_t(r);
    const bool oneValue = h.tag == kTagBlackClampTable;
    // A paired table of 8 values covers rows 0 to 3; row 4 needs entry 9 and is left unchanged.
    if (oneValue ? row >= h.count : 2 * row + 1 >= h.count) return false;

    const int32_t* v = vertical && vertical->Active() ? vertical->Row(row) : nullptr;
    if (oneValue) {
        const int32_t level = h.values[row] >> h.shift;
        AddClamp(samples, count, level, level, v);
    } else if (h.Alternating()) {
        AddClamp(samples, count, h.values[2 * row] >> h.shift, h.values[2 * row + 1] >> h.shift, v);
    } else {
        // Clamping keeps both runs inside the row: a split width beyond count sends every sample
        // left, and a negative one every sample right.
        const int64_t w1 = std::clamp<int64_t>(splitWidth, 0, count);
        const int32_t left = h.values[2 * row] >> h.shift, right = h.values[2 * row + 1] >> h.shift;
        AddClamp(samples, w1, left, left, v);
        // The vertical corrections are advanced by w1 so each stays with its column.
        AddClamp(samples + w1, count - w1, right, right, v ? v + w1 : nullptr);
    }
    return true;
}

}  // namespace Nv::IC
