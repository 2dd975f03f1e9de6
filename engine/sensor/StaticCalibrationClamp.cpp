// The engine's black clamp; see StaticCalibrationClamp.h.
#include "engine/sensor/StaticCalibrationClamp.h"

#include "engine/sensor/RawImageRep.h"

#include <algorithm>

namespace Nv::IC {

namespace {

// The tag whose data the representation answered, and its size in values.
SClampTable Describe(const CRawImageRep& rep, const int16_t* values, std::initializer_list<uint32_t> tags,
                     uint32_t kind, uint32_t split, uint32_t offset) {
    SClampTable t;
    if (!values) return t;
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
    t.shift = kind == 0 ? 0 : 4;
    return t;
}

inline unsigned short Saturate(int v) { return static_cast<unsigned short>(v <= 0 ? 0 : v >= 65535 ? 65535 : v); }

}  // namespace

SClampTables ResolveClampTables(const CRawImageRep& rep) {
    SClampTables t;
    unsigned offset = 0, split = 0, kind = 0;
    const int16_t* h = rep.GetBlackClampTable(offset, split, kind);
    t.horizontal = Describe(rep, h, {kTagHSplitBlackClampTable, kTagHSplitBlackClampTableX16,
                                     kTagHAltrnBlackClampTableX16, kTagBlackClampTable},
                            kind, split, offset);
    const int16_t* v = rep.GetBlackClampTableVertical(offset, split, kind);
    t.vertical = Describe(rep, v, {kTagVSplitBlackClampTable, kTagVSplitBlackClampTableX16, kTagVAltrnBlackClampTableX16},
                          kind, split, offset);
    return t;
}

bool VerticalClampApplies(const SClampTable& v, int64_t firstColumn, int64_t count) {
    if (!v.Present() || count <= 0 || firstColumn < 0) return false;
    if (!v.Alternating() && v.split == 0) return false;
    const uint64_t begin = 2 * uint64_t(firstColumn), end = std::min<uint64_t>(2 * uint64_t(firstColumn + count), v.count);
    for (uint64_t i = begin; i < end; ++i)
        if (v.values[i] != 0) return true;
    return false;
}

void blackClampOneRow(unsigned short* row, const short* verticalTable, int level, int first, int end, int step,
                      int /*rowIndex*/, int shift, int verticalIndex, int verticalStep) {
    const int add = level >> shift;
    if (!verticalTable) {
        for (int x = first; x < end; x += step, row += step) *row = Saturate(*row + add);
        return;
    }
    const short* v = verticalTable + verticalIndex;
    for (int x = first; x < end; x += step, row += step, v += verticalStep) *row = Saturate(*row + add + (*v >> shift));
}

bool ClampRow(uint16_t* samples, int64_t count, int64_t r, int64_t firstColumn, int64_t splitWidth,
              const SClampTable& h, const SClampTable* v) {
    if (!h.Present() || count <= 0 || r < 0 || firstColumn < 0) return false;
    const uint64_t row = uint64_t(r);
    if (h.tag == kTagBlackClampTable ? row >= h.count : 2 * row + 1 >= h.count) return false;

    const short* vt = nullptr;
    int vIndex = 0;
    if (v) {
        const uint64_t select = v->Alternating() ? (row & 1) : (row >= v->split ? 1 : 0);
        if (2 * uint64_t(firstColumn + count - 1) + 1 >= v->count) return false;
        vt = v->values;
        vIndex = static_cast<int>(2 * firstColumn + int64_t(select));
    }
    const int n = static_cast<int>(count);
    const int vShift = v ? v->shift : 0;
    if (v && vShift != h.shift) {
        // Mixed steps (a whole-step row table with a vertical table in
        // sixteenths, or the reverse): each entry keeps its own shift.
        for (int k = 0; k < n; ++k) {
            const int hEntry = h.tag == kTagBlackClampTable ? h.values[row]
                               : h.Alternating()           ? h.values[2 * row + (k & 1)]
                                                           : h.values[2 * row + (k < splitWidth ? 0 : 1)];
            samples[k] = Saturate(samples[k] + (hEntry >> h.shift) + (vt[vIndex + 2 * k] >> vShift));
        }
        return true;
    }
    const int shift = h.shift;
    if (h.tag == kTagBlackClampTable) {
        blackClampOneRow(samples, vt, h.values[row], 0, n, 1, 0, shift, vIndex, 2);
    } else if (h.Alternating()) {
        blackClampOneRow(samples, vt, h.values[2 * row], 0, n, 2, 0, shift, vIndex, 4);
        if (n > 1) blackClampOneRow(samples + 1, vt, h.values[2 * row + 1], 1, n, 2, 0, shift, vIndex + 2, 4);
    } else {
        const int w1 = static_cast<int>(std::clamp<int64_t>(splitWidth, 0, count));
        blackClampOneRow(samples, vt, h.values[2 * row], 0, w1, 1, 0, shift, vIndex, 2);
        blackClampOneRow(samples + w1, vt, h.values[2 * row + 1], w1, n, 1, 0, shift, vIndex + 2 * w1, 2);
    }
    return true;
}

}  // namespace Nv::IC
