/*
 * Derives the line-pair decimation factor from the output scale and lists the even sensor rows a
 * region touches, one row per decoded pair.
 */
#include "engine/foundation/RequiredLines.h"

#include <algorithm>
#include <cstdint>

namespace Nv::IC {

int GetDecimationFactor(float scale) {
    if (!(scale > 0.0f)) return 1;
    const double inverse = 1.0 / double(scale);
    if (inverse >= 32.0) return 16;  // limited to 32 before halving
    int a = int(inverse);
    if (a <= 3) return 1;
    if (a > 15) a -= a % 8;
    return std::min(a, 32) / 2;
}

LineTable GetRequiredLinesTable(const SRegion& region, float scale, bool everyPair) {
    const int d = GetDecimationFactor(scale);
    const int64_t step = everyPair ? 2 : 2 * int64_t(d);
    const int64_t top = region.top;
    const int64_t end = top + region.height;
    LineTable table;
    table.mSubsampled = !everyPair && d > 1;
    // Example: top 5, height 10 and d = 2 start at row 4 and step by 4, giving rows 4, 8 and 12.
    for (int64_t row = std::max<int64_t>(0, top - (top & 1)); row < end; row += step)
        table.mLines.push_back(uint32_t(row));
    return table;
}

}  // namespace Nv::IC
