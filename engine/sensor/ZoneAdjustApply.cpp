// Application of the readout-zone gains to one zone: every pixel p becomes
// p + (p - black) * value, where value (gain - 1) is the bilinear
// interpolation of its colour class's four corner values over the zone,
// clamped to 0 .. 65535.
//
// The bulk runs over 2 x 2 Bayer quads in fixed point (values in units of
// 2^-30, advanced by a per-quad increment along the row pair), so the
// interpolation costs one addition per quad and class. A zone edge at an odd
// row or column leaves a row or column without its quad partner; those are
// done one by one in single precision. The pair rows of a zone may be split
// into bands for different workers: each row pair depends only on its row.
#include "engine/sensor/ZoneAdjustInternal.h"

#include <algorithm>

namespace Nv::IC::ZoneAdjustDetail {

namespace {

enum { kTL = 0, kTR = 1, kBL = 2, kBR = 3 };

inline uint16_t ApplyFloat(uint16_t p, int32_t black, float value) {
    const float v = float(p) + float(int32_t(p) - black) * value;
    return static_cast<uint16_t>(static_cast<int32_t>(std::clamp(v, 0.0f, 65535.0f)));
}

inline uint16_t ApplyFixed(uint16_t p, int32_t black, int64_t value) {
    const int64_t v = ((int64_t(p) - black) * (value >> 16) >> 14) + p;
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
}

}  // namespace

// The zone's extent and the part of it done in pairs.
struct SZoneBox {
    int x0, x1, y0, y1;
    int xe0, xe1, ye0, ye1;
    SZoneBox(const SZoneGrid& grid, int k) {
        const int zx = k % (grid.nx - 1), zy = k / (grid.nx - 1);
        x0 = grid.xs[zx];
        x1 = grid.xs[zx + 1];
        y0 = grid.ys[zy];
        y1 = grid.ys[zy + 1];
        ye0 = y0 + (y0 & 1);
        ye1 = y1 - (y1 & 1);
        xe0 = x0 + (x0 & 1);
        xe1 = x1 - (x1 & 1);
    }
};

void ApplyZonePairs(const SZoneGrid& grid, int k, const SZoneCorners& corner, uint16_t* origin, int64_t stride,
                    int32_t black, int rowBegin, int rowEnd) {
    const SZoneBox z(grid, k);
    const float fw = float(z.x1 - z.x0), fh = float(z.y1 - z.y0);
    const int first = std::max(z.ye0, rowBegin), end = std::min(z.ye1, rowEnd);
    for (int r = first; r < end; r += 2) {
        const float u = (float(r - z.y0) + 0.5f) / fh;
        int64_t value[3], inc[3];
        for (int c = 0; c < 3; ++c) {
            const float left = corner[c][kTL] * (1.0f - u) + corner[c][kBL] * u;
            const float right = corner[c][kTR] * (1.0f - u) + corner[c][kBR] * u;
            const float start = left + (right - left) * float(z.xe0 - z.x0) / fw;
            value[c] = static_cast<int64_t>(start * 1073741824.0f);
            inc[c] = static_cast<int64_t>((right - left) / fw * 2147483648.0f);
        }
        uint16_t* even = origin + int64_t(r) * stride;
        uint16_t* odd = even + stride;
        for (int x = z.xe0; x < z.xe1; x += 2) {
            even[x] = ApplyFixed(even[x], black, value[0]);
            even[x + 1] = ApplyFixed(even[x + 1], black, value[1]);
            odd[x] = ApplyFixed(odd[x], black, value[1]);
            odd[x + 1] = ApplyFixed(odd[x + 1], black, value[2]);
            for (int c = 0; c < 3; ++c) value[c] += inc[c];
        }
    }
}

void ApplyZoneEdges(const SZoneGrid& grid, int k, const SZoneCorners& corner, uint16_t* origin, int64_t stride,
                    int32_t black) {
    const SZoneBox z(grid, k);
    const int x0 = z.x0, x1 = z.x1, y0 = z.y0, y1 = z.y1;
    const float fw = float(x1 - x0), fh = float(y1 - y0);
    auto at = [&](int x, int y) -> uint16_t& { return origin[int64_t(y) * stride + x]; };

    // A row without its pair partner, all columns of the zone.
    auto singleRow = [&](int y) {
        float value[2], step[2];
        for (int h = 0; h < 2; ++h) {
            const float* g = corner[(y & 1) + h];
            const float left = (g[kTL] * float(y1 - y) + g[kBL] * float(y - y0)) / fh;
            const float right = (g[kTR] * float(y1 - y) + g[kBR] * float(y - y0)) / fh;
            value[h] = left;
            step[h] = (right - left) * 2.0f / fw;
        }
        for (int x = x0; x < x1; ++x) {
            const int h = x & 1;
            at(x, y) = ApplyFloat(at(x, y), black, value[h]);
            value[h] += step[h];
        }
    };
    // A column without its pair partner, over the rows done in pairs.
    auto singleColumn = [&](int x) {
        float value[2], step[2];
        for (int h = 0; h < 2; ++h) {
            const float* g = corner[(x & 1) + h];
            const float top = (g[kTL] * float(x1 - x) + g[kTR] * float(x - x0)) / fw;
            const float bottom = (g[kBL] * float(x1 - x) + g[kBR] * float(x - x0)) / fw;
            value[h] = top;
            step[h] = (bottom - top) * 2.0f / fh;
        }
        for (int y = z.ye0; y < z.ye1; ++y) {
            const int h = y & 1;
            at(x, y) = ApplyFloat(at(x, y), black, value[h]);
            value[h] += step[h];
        }
    };

    if (y0 & 1) singleRow(y0);
    if (y1 & 1) singleRow(y1 - 1);
    if (x0 & 1) singleColumn(x0);
    if (x1 & 1) singleColumn(x1 - 1);
}

}  // namespace Nv::IC::ZoneAdjustDetail
