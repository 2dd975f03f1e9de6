// Black clamp per line; see BlackClamp_SC.h for the contract and ClampTable.h
// for the table kinds.
#include "container/BlackClamp_SC.h"

#include "container/BlackClampDither.h"
#include "container/ClampTable.h"

#include <algorithm>

namespace {

inline unsigned short Clamp16(int v) { return static_cast<unsigned short>(std::clamp(v, 0, 65535)); }

// Whole-step correction of a run of columns [begin, end); a plain loop over
// saturating adds, which the compiler turns into vector code.
void AddToRun(unsigned short* line, uint64_t begin, uint64_t end, int add) {
    for (uint64_t c = begin; c < end; ++c) line[c] = Clamp16(line[c] + add);
}

}  // namespace

void BlackClamp_SC::SetBlackClampTable(short* table, unsigned int kind, unsigned short offset, uint64_t tableBytes) {
    m_pClampTable = table;
    m_nClampKind = kind;
    m_nClampOffset = offset;
    m_nClampTableValues = tableBytes / 2;

    // A capture may carry a vertical table of zeros: then only the
    // horizontal part matters.
    if ((kind == 6 || kind == 7) && table && m_nFrameWidth != 0 &&
        m_nClampTableValues >= ClampTableRequiredValues(kind, m_nFrameWidth, m_nFrameHeight)) {
        const short* v = table + 2 * uint64_t{m_nFrameHeight};
        if (std::all_of(v, v + 2 * uint64_t{m_nFrameWidth}, [](short x) { return x == 0; })) m_nClampKind = 3;
    }
}

bool BlackClamp_SC::Run(unsigned short* line, unsigned int row) {
    if (row < m_nActiveTop || uint64_t{row} >= uint64_t{m_nActiveTop} + m_nActiveHeight) return false;
    return ApplyBlackClamp(line, row, m_nFrameWidth, m_nFrameHeight, m_nActiveLeft, m_nActiveWidth, m_nHSplit,
                           m_nVSplit, m_pClampTable, m_nClampOffset, m_nClampKind, m_nClampTableValues);
}

bool BlackClamp_SC::ApplyBlackClamp(unsigned short* line, unsigned int row, unsigned int frameWidth,
                                    unsigned int frameHeight, unsigned int activeLeft, unsigned int activeWidth,
                                    unsigned int hSplit, unsigned int vSplit, const short* table,
                                    unsigned int offset, unsigned int kind, uint64_t tableValues) {
    if (!line || kind > 7) return false;
    // The line holds W samples: the active columns are clipped to it.
    const uint64_t left = activeLeft;
    const uint64_t right = std::min<uint64_t>(uint64_t{activeLeft} + activeWidth, frameWidth);
    const int o = static_cast<int>(std::min(offset, 65535u));

    if (kind == 0) {
        if (o != 0) AddToRun(line, left, right, -o);
        return true;
    }
    if (!table || row >= frameHeight) return false;
    if (tableValues < ClampTableRequiredValues(kind, frameWidth, frameHeight)) return false;

    const uint64_t r = row;
    const short* t = table;
    const short* v = table + 2 * uint64_t{frameHeight};  // vertical part: two values per column
    const unsigned phase = BlackClampDitherPhase(r);
    const int o16 = 16 * o;

    switch (kind) {
    case 1:
        if (hSplit != 0) return false;
        AddToRun(line, left, right, t[r] - o);
        return true;
    case 2:
        if (hSplit >= frameWidth) return false;
        // The left run reaches the split even beyond the active right edge.
        AddToRun(line, left, hSplit, t[2 * r] - o);
        AddToRun(line, std::max<uint64_t>(hSplit, left), right, t[2 * r + 1] - o);
        return true;
    case 3:
        // Column pairs from the active left edge; an odd last column stays.
        for (uint64_t c = left; c + 1 < right; c += 2) {
            line[c] = Clamp16(line[c] + BlackClampDithered(t[2 * r] - o16, c, phase));
            line[c + 1] = Clamp16(line[c + 1] + BlackClampDithered(t[2 * r + 1] - o16, c + 1, phase));
        }
        return true;
    case 4:
    case 5: {
        if (vSplit >= frameHeight || hSplit >= frameWidth || vSplit == 0 || hSplit == 0) return false;
        const uint64_t below = r >= vSplit ? 1 : 0;
        auto correct = [&](uint64_t begin, uint64_t end, int horizontal) {
            for (uint64_t c = begin; c < end; ++c) {
                const int s = horizontal + v[2 * c + below];
                line[c] = Clamp16(line[c] + (kind == 4 ? s - o : BlackClampDithered(s - o16, c, phase)));
            }
        };
        correct(left, hSplit, t[2 * r]);
        correct(std::max<uint64_t>(hSplit, left), right, t[2 * r + 1]);
        return true;
    }
    case 6:
    case 7: {
        if (kind == 6 && (vSplit >= frameHeight || vSplit == 0)) return false;
        const uint64_t select = kind == 6 ? (r >= vSplit ? 1 : 0) : (r & 1);
        for (uint64_t c = left; c + 1 < right; c += 2) {
            const int s0 = t[2 * r] + v[2 * c + select] - o16;
            const int s1 = t[2 * r + 1] + v[2 * (c + 1) + select] - o16;
            line[c] = Clamp16(line[c] + BlackClampDithered(s0, c, phase));
            line[c + 1] = Clamp16(line[c + 1] + BlackClampDithered(s1, c + 1, phase));
        }
        return true;
    }
    default:
        return false;
    }
}
