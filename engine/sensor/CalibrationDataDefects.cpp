// Decoding the calibration block's defect list (tag 1024).
//
// The record is a sequence of 8-byte entries {u16 x, u16 y, u16 kind,
// u16 value}:
//   129         one defect pixel                    -> spot {x, y, value}
//   132         a vertical run of `value` pixels    -> spots {x, y + j, value}
//   134         an exposure-dependent defect pixel  -> spot, when value <= the
//                                                      capture integration time
//   131, 137, 138, 140  a defect column             -> column {x, y, value, kind}
//   139         an adaptive defect pixel            -> adaptive spot {x, y, value}
//   any other   ignored
// Each defect record replaces all three lists, so that every count always
// matches its list. A run stops at the last row a 16-bit coordinate can name,
// and one decode produces at most kMaxDefects entries over all its records.
#include "engine/sensor/CalibrationData.h"

#include <algorithm>
#include <new>

namespace {

constexpr uint64_t kDefectBytes = 8;

// Spots a run of `value` pixels from row y may produce without its rows
// wrapping past 65535.
uint64_t RunLength(uint16_t y, uint16_t value) { return std::min<uint64_t>(value, 65536u - y); }

bool IsColumnKind(uint16_t kind) { return kind == 131 || kind == 137 || kind == 138 || kind == 140; }

bool StoreAt(std::vector<SDefect>& list, int32_t count, int index, const SDefect& d) {
    if (index < 0 || index >= count || static_cast<size_t>(index) >= list.size()) return false;
    list[static_cast<size_t>(index)] = d;
    return true;
}

}  // namespace

bool CCalibrationData::DecodeSpotDefect(const SCafTag* e) {
    const uint64_t n = e->m_Size / kDefectBytes;  // a partial last entry is ignored
    if (!m_Stream.HasAt(e->m_Offset, n * kDefectBytes) || !Charge(n * kDefectBytes)) return false;
    const ByteStream record = m_Stream.SubStream(e->m_Offset, n * kDefectBytes);

    // Counting pass.
    uint64_t spots = 0, columns = 0, adaptive = 0;
    {
        ByteStream s = record;
        for (uint64_t i = 0; i < n; ++i) {
            s.Skip(2);
            const uint16_t y = s.U16(), kind = s.U16(), value = s.U16();
            if (kind == 129) ++spots;
            else if (kind == 132) spots += RunLength(y, value);
            else if (kind == 134) spots += value <= m_CaptureIntegrationTime ? 1 : 0;
            else if (IsColumnKind(kind)) ++columns;
            else if (kind == 139) ++adaptive;
        }
    }
    const uint64_t total = spots + columns + adaptive;
    if (total > m_DefectAllowance) return false;
    m_DefectAllowance -= total;

    m_Spots.clear();
    m_Columns.clear();
    m_AdaptiveSpots.clear();
    m_SpotCount = m_ColumnCount = m_AdaptiveSpotCount = 0;
    try {
        m_Spots.resize(spots);
        m_Columns.resize(columns);
        m_AdaptiveSpots.resize(adaptive);
    } catch (const std::bad_alloc&) {
        m_Spots.clear();
        m_Columns.clear();
        m_AdaptiveSpots.clear();
        return false;
    }
    m_SpotCount = static_cast<int32_t>(spots);
    m_ColumnCount = static_cast<int32_t>(columns);
    m_AdaptiveSpotCount = static_cast<int32_t>(adaptive);

    // Filling pass, in file order.
    int spot = 0, column = 0, adaptiveSpot = 0;
    ByteStream s = record;
    for (uint64_t i = 0; i < n; ++i) {
        const uint16_t x = s.U16(), y = s.U16(), kind = s.U16(), value = s.U16();
        if (kind == 129 || (kind == 134 && value <= m_CaptureIntegrationTime)) {
            AddSpot(spot++, x, y, value);
        } else if (kind == 132) {
            const uint64_t run = RunLength(y, value);
            for (uint64_t j = 0; j < run; ++j) AddSpot(spot++, x, static_cast<uint16_t>(y + j), value);
        } else if (IsColumnKind(kind)) {
            AddColumn(column++, x, y, value, kind);
        } else if (kind == 139) {
            AddAdaptiveSpot(adaptiveSpot++, x, y, value);
        }
    }
    return true;
}

bool CCalibrationData::AddSpot(int index, uint16_t x, uint16_t y, uint16_t value) {
    return StoreAt(m_Spots, m_SpotCount, index, SDefect{x, y, value, 0});
}

bool CCalibrationData::AddAdaptiveSpot(int index, uint16_t x, uint16_t y, uint16_t value) {
    return StoreAt(m_AdaptiveSpots, m_AdaptiveSpotCount, index, SDefect{x, y, value, 0});
}

bool CCalibrationData::AddColumn(int index, uint16_t x, uint16_t y, uint16_t value, uint16_t kind) {
    return StoreAt(m_Columns, m_ColumnCount, index, SDefect{x, y, value, kind});
}
