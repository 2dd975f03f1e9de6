// Tetrahedral interpolation in a 3-D colour table of 16-bit RGB nodes.
#include "engine/ops/color/ImgOpTetrahedral.h"

#include "engine/foundation/ColorProfileLUT.h"
#include "engine/foundation/Settings.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace Nv::IC {

namespace {

// Cell index and fraction (1/65536) of sample v on an axis with maximum N.
// The added term stretches 0..65535 onto 0..N exactly; with N <= 65535 no
// step leaves 32 bits.
struct AxisPosition {
    uint32_t index;
    uint32_t fraction;
};

inline AxisPosition Position(uint32_t N, uint32_t v) {
    const uint32_t nv = N * v;
    const uint32_t p = nv + ((nv + 32800u) >> 16);
    return {p >> 16, p & 0xFFFFu};
}

// Puts the larger fraction (with its step) first.
inline void CompareExchange(uint32_t& fa, size_t& sa, uint32_t& fb, size_t& sb) {
    const bool swap = fa < fb;
    const uint32_t hi = swap ? fb : fa, lo = swap ? fa : fb;
    const size_t shi = swap ? sb : sa, slo = swap ? sa : sb;
    fa = hi, fb = lo, sa = shi, sb = slo;
}

// The table read through precomputed strides (in samples) of the three
// axes, with the upper node of each axis clamped to its maximum.
struct Grid {
    const uint16_t* table;
    uint32_t max[3];
    size_t stride[3];

    inline void Map(const uint16_t* in, uint16_t* out) const {
        const AxisPosition r = Position(max[0], in[0]);
        const AxisPosition g = Position(max[1], in[1]);
        const AxisPosition b = Position(max[2], in[2]);
        const uint16_t* v0 = table + r.index * stride[0] + g.index * stride[1] + b.index * stride[2];
        // A step of 0 on an axis already at its top keeps the node inside.
        const size_t dr = r.index < max[0] ? stride[0] : 0;
        const size_t dg = g.index < max[1] ? stride[1] : 0;
        const size_t db = b.index < max[2] ? stride[2] : 0;

        // Order the fractions, largest first, each with its axis' step: V1
        // steps along the largest, V2 along the two largest, V3 along all
        // three. Ties give the tie-dependent node a weight of 0, so their
        // order does not matter. Three compare-exchanges without branches:
        // the order of a pixel's fractions is as good as random.
        uint32_t fmax = r.fraction, fmid = g.fraction, fmin = b.fraction;
        size_t smax = dr, smid = dg, smin = db;
        CompareExchange(fmax, smax, fmid, smid);
        CompareExchange(fmid, smid, fmin, smin);
        CompareExchange(fmax, smax, fmid, smid);
        const size_t d1 = smax, d2 = smax + smid;
        const uint16_t* v1 = v0 + d1;
        const uint16_t* v2 = v0 + d2;
        const uint16_t* v3 = v0 + dr + dg + db;
        const uint32_t w0 = 65536u - fmax, w1 = fmax - fmid, w2 = fmid - fmin, w3 = fmin;
        // The weights sum to 65536: at most 65536 x 65535 + 32767, inside 32
        // bits. All three results are formed before any is stored: the
        // output may be the input (or, for the compiler, the table).
        uint32_t result[3];
        for (int c = 0; c < 3; ++c) result[c] = (w0 * v0[c] + w1 * v1[c] + w2 * v2[c] + w3 * v3[c] + 32767u) >> 16;
        out[0] = static_cast<uint16_t>(result[0]);
        out[1] = static_cast<uint16_t>(result[1]);
        out[2] = static_cast<uint16_t>(result[2]);
    }
};

bool IsRgb16(const CImageBuffer& image) { return image.GetPixelFormat() == ePixelFormat_RGB16; }

}  // namespace

bool CImgOpTetrahedral::apply(const CImageBuffer& source, CImageBuffer& destination, uint32_t a, uint32_t b,
                              uint32_t c, const uint16_t* table) {
    if (table == nullptr || a > 65535u || b > 65535u || c > 65535u) return false;
    if (!IsRgb16(source) || !IsRgb16(destination)) return false;

    const Grid grid{table, {a, b, c}, {3 * size_t(b + 1) * size_t(c + 1), 3 * size_t(c + 1), 3}};
    const int32_t width = std::min(source.GetInnerWidth(), destination.GetInnerWidth());
    const int32_t height = std::min(source.GetInnerHeight(), destination.GetInnerHeight());
    for (int32_t y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const uint16_t*>(source.GetInnerTopLeft(0, y));
        auto* out = reinterpret_cast<uint16_t*>(destination.GetInnerTopLeft(0, y));
        // Map reads a pixel's three samples before writing them, so the
        // source may be the destination.
        for (int32_t x = 0; x < width; ++x) grid.Map(in + 3 * x, out + 3 * x);
    }
    return true;
}

bool CImgOpTetrahedral::TableIsUsable(const ColorProfileLUT& table) {
    if (table.mData == nullptr || table.mMaxA > 65535u || table.mMaxB > 65535u || table.mMaxC > 65535u)
        return false;
    const uint64_t nodes = (uint64_t(table.mMaxA) + 1) * (uint64_t(table.mMaxB) + 1) * (uint64_t(table.mMaxC) + 1);
    return uint64_t(table.mByteSize) >= nodes * 3 * sizeof(uint16_t);
}

void CImgOpTetrahedral::SetParameters(Settings* settings) {
    if (settings == nullptr) return;
    const ColorProfileLUT& table = settings->mColorTable;
    if (table.mData != nullptr && !TableIsUsable(table))
        std::printf("Tetrahedral: colour table of %u bytes does not hold a grid of maxima %u, %u, %u\n",
                    table.mByteSize, table.mMaxA, table.mMaxB, table.mMaxC);
}

void CImgOpTetrahedral::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    if (!IsRgb16(source) || !IsRgb16(destination)) {
        std::printf("Tetrahedral: unsupported pixel format");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const ColorProfileLUT* table =
        parameters != nullptr && parameters->mSettings != nullptr ? &parameters->mSettings->mColorTable : nullptr;
    // No usable table: the tile passes unchanged (a table that does not hold
    // its grid was reported by SetParameters).
    if (table == nullptr || !TableIsUsable(*table)) {
        if (&source != &destination) destination.CopyRect(source);
        return;
    }
    apply(source, destination, table->mMaxA, table->mMaxB, table->mMaxC, table->mData);
}

}  // namespace Nv::IC
