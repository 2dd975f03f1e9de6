// The full-read collapse kernels of the proxy: 2 x 2, 3 x 3 and 4 x 4
// blocks, every sample of the region read (scales 1/4 .. 1/2, where the
// decoder delivers every row).
//
// Each kernel runs a fast loop over the collapsed columns whose taps all lie
// inside the source extent and takes the edge columns (and every row) through
// the same-colour mapping of ImgOpCreateBaseProxyKernels.h; both give the
// same values where they overlap.
#include "engine/ops/bayer/ImgOpCreateBaseProxy.h"
#include "engine/ops/bayer/ImgOpCreateBaseProxyKernels.h"

#include "engine/foundation/Settings.h"

#include <algorithm>
#include <cstdint>

#pragma GCC optimize("O3")

namespace Nv::IC {

using proxy::ClipRule;
using proxy::kSaturated;
using proxy::Levels;
using proxy::Mosaic;

namespace {

// Collapsed columns [first, end) whose block and taps lie inside
// 0 .. width - 1: blocks of `block` samples starting at column
// origin + block X, taps reaching `before` columns before the block's first
// sample and `after` columns after its last.
void InteriorColumns(const Mosaic& m, int32_t wc, int32_t block, int32_t before, int32_t after, int32_t& first,
                     int32_t& end) {
    // X >= (before - origin) / block, rounded up; block end + after <= width - 1.
    const int64_t lo = std::max<int64_t>(0, (before - m.left + block - 1) / block);
    const int64_t hiEx = (m.width - after - m.left) / block;  // blocks with origin + block (X+1) - 1 + after < width
    first = int32_t(std::min<int64_t>(lo, wc));
    end = int32_t(std::clamp<int64_t>(hiEx, first, wc));
}

// The interior of one collapsed row of the 2 x 2 kernel in 32-bit
// arithmetic, as straight loops the compiler turns into vector code. Pointers
// are at the first quad's column; n quads. Valid when the black level is
// not negative and every scaled gain is at most 65536 (gain 64), so that
// every product fits 32 bits.
void QuadRowNarrow(const uint16_t* __restrict a, const uint16_t* __restrict r0, const uint16_t* __restrict r1,
                   const uint16_t* __restrict b, int32_t n, const Levels& lv, uint16_t* __restrict out) {
    const uint32_t black = uint32_t(lv.black), gr = lv.red, gg = lv.green, gb = lv.blue;
    auto apply = [black](uint32_t v, uint32_t gain) {
        const uint32_t x = v > black ? v - black : 0u;
        const uint32_t y = (x * gain) >> 10;
        return uint16_t(y < 65535u ? y : 65535u);
    };
    // Channels in strips of planar arrays (contiguous stores vectorise), then
    // interleaved.
    constexpr int32_t kStrip = 256;
    uint16_t red[kStrip], green[kStrip], blue[kStrip];
    for (int32_t x0 = 0; x0 < n; x0 += kStrip) {
        const int32_t m = n - x0 < kStrip ? n - x0 : kStrip;
        const uint16_t* __restrict pa = a + 2 * x0;
        const uint16_t* __restrict p0 = r0 + 2 * x0;
        const uint16_t* __restrict p1 = r1 + 2 * x0;
        const uint16_t* __restrict pb = b + 2 * x0;
        for (int32_t i = 0; i < m; ++i) {
            const int32_t c = 2 * i;
            red[i] = apply((25u * p0[c] + 3u * p0[c + 2] + 3u * pb[c] + pb[c + 2]) >> 5, gr);
            green[i] = apply((uint32_t(p0[c + 1]) + p1[c]) >> 1, gg);
            blue[i] = apply((25u * p1[c + 1] + 3u * p1[c - 1] + 3u * pa[c + 1] + pa[c - 1]) >> 5, gb);
        }
        uint16_t* __restrict o = out + 3 * x0;
        for (int32_t i = 0; i < m; ++i) {
            o[3 * i] = red[i];
            o[3 * i + 1] = green[i];
            o[3 * i + 2] = blue[i];
        }
    }
}

void QuadMarks(const uint16_t* __restrict r0, const uint16_t* __restrict r1, int32_t n, const ClipRule& clip,
               uint8_t* __restrict mk) {
    const int32_t limit = clip.active ? clip.limit : 4;
    for (int32_t x = 0; x < n; ++x) {
        const int32_t c = 2 * x;
        const int32_t count = (r0[c] == kSaturated) + (r0[c + 1] == kSaturated) + (r1[c] == kSaturated) +
                              (r1[c + 1] == kSaturated);
        mk[x] = count > limit ? 8 : 0;
    }
}

}  // namespace

// e = 2: one pixel per quad. Red and blue are moved a quarter of a sample
// toward the quad's centre by a 25:3:3:1 blend of their four nearest
// same-colour samples; green is the mean of the quad's two greens. At the
// frame's edges the taps beyond fold onto the edge samples (first column:
// blue (7 s(r1, 1) + s(a, 1)) >> 3; last column: red (7 s(r0, c) +
// s(b, c)) >> 3), which is what the same-colour mapping gives.
void CImgOpCreateBaseProxy::BayerCollapseX2(const CImageBuffer& source, CImageBuffer& collapsed, CImageBuffer& mask,
                                            const Settings* settings) {
    const Mosaic m(source);
    const Levels lv(*settings);
    const ClipRule clip(*settings, 4);
    const int32_t wc = collapsed.GetInnerWidth(), hc = collapsed.GetInnerHeight();
    int32_t fastFirst = 0, fastEnd = 0;
    InteriorColumns(m, wc, 2, 1, 1, fastFirst, fastEnd);
    const bool narrow = lv.black >= 0 && lv.red <= 65536u && lv.green <= 65536u && lv.blue <= 65536u;

    for (int32_t y = 0; y < hc; ++y) {
        const int64_t r = m.top + 2 * int64_t(y);
        const uint16_t* a = m.Row(r - 1);
        const uint16_t* r0 = m.Row(r);
        const uint16_t* r1 = m.Row(r + 1);
        const uint16_t* b = m.Row(r + 2);
        uint16_t* out = proxy::CollapsedRow(collapsed, y);
        uint8_t* mk = proxy::MaskRow(mask, y);

        auto pixel = [&](int32_t x, int64_t cm1, int64_t c, int64_t c1, int64_t c2) {
            const uint32_t red = (25u * r0[c] + 3u * r0[c2] + 3u * b[c] + b[c2]) >> 5;
            const uint32_t green = (uint32_t(r0[c1]) + r1[c]) >> 1;
            const uint32_t blue = (25u * r1[c1] + 3u * r1[cm1] + 3u * a[c1] + a[cm1]) >> 5;
            lv.Store(out + 3 * x, red, green, blue);
            if (mk != nullptr)
                mk[x] = clip.Mark((r0[c] == kSaturated) + (r0[c1] == kSaturated) + (r1[c] == kSaturated) +
                                  (r1[c1] == kSaturated));
        };
        auto edge = [&](int32_t x) {
            const int64_t c = m.left + 2 * int64_t(x);
            pixel(x, m.Col(c - 1), m.Col(c), m.Col(c + 1), m.Col(c + 2));
        };
        for (int32_t x = 0; x < fastFirst; ++x) edge(x);
        if (narrow) {
            const int64_t c = m.left + 2 * int64_t(fastFirst);
            QuadRowNarrow(a + c, r0 + c, r1 + c, b + c, fastEnd - fastFirst, lv, out + 3 * fastFirst);
            if (mk != nullptr) QuadMarks(r0 + c, r1 + c, fastEnd - fastFirst, clip, mk + fastFirst);
        } else {
            for (int32_t x = fastFirst; x < fastEnd; ++x) {
                const int64_t c = m.left + 2 * int64_t(x);
                pixel(x, c - 1, c, c + 1, c + 2);
            }
        }
        for (int32_t x = fastEnd; x < wc; ++x) edge(x);
    }
}

namespace {

// The 3 x 3 estimate at a block's centre. R[i] is the row at offset i - 2
// from the centre, c[j] the column at offset j - 2; redRow and redCol give
// the centre's site.
struct X3Estimate {
    uint32_t red, green, blue;
};

inline X3Estimate EstimateX3(const uint16_t* const* R, const int64_t* c, bool redRow, bool redCol) {
    // Same-colour plane around a red or blue centre: rows and columns -2, 0,
    // +2 weighted (1, 2, 1) x (1, 2, 1).
    auto plane121 = [&]() {
        auto row = [&](const uint16_t* p) { return uint32_t(p[c[0]]) + 2u * p[c[2]] + p[c[4]]; };
        return (row(R[0]) + 2u * row(R[2]) + row(R[4])) >> 4;
    };
    auto diagonals = [&]() { return uint32_t(R[1][c[1]]) + R[1][c[3]] + R[3][c[1]] + R[3][c[3]]; };
    auto cross = [&]() { return uint32_t(R[1][c[2]]) + R[3][c[2]] + R[2][c[1]] + R[2][c[3]]; };
    // Columns -1 and +1 of rows -2, 0, +2, weighted 1, 4, 1 by row.
    auto sideColumns = [&]() {
        return uint32_t(R[0][c[1]]) + R[0][c[3]] + 4u * (uint32_t(R[2][c[1]]) + R[2][c[3]]) + R[4][c[1]] + R[4][c[3]];
    };
    // Rows -1 and +1 of columns -2, 0, +2, weighted 1, 4, 1 by column.
    auto sideRows = [&]() {
        return uint32_t(R[1][c[0]]) + 4u * R[1][c[2]] + R[1][c[4]] + R[3][c[0]] + 4u * R[3][c[2]] + R[3][c[4]];
    };
    if (redRow && redCol) return {plane121(), cross() >> 2, diagonals() >> 2};
    if (!redRow && !redCol) return {diagonals() >> 2, cross() >> 2, plane121()};
    const uint32_t green = (2u * R[2][c[2]] + diagonals()) / 6u;
    if (redRow) return {sideColumns() / 12u, green, sideRows() / 12u};
    return {sideRows() / 12u, green, sideColumns() / 12u};
}

}  // namespace

// e = 3: the block's centre sample changes its Bayer site from block to
// block, so each channel is estimated at the centre by a small filter on its
// own colour plane chosen by the site (parities counted in the buffer). The
// first two blocks of a row fold the taps two columns to the left onto the
// centre column.
void CImgOpCreateBaseProxy::BayerCollapseX3(const CImageBuffer& source, CImageBuffer& collapsed, CImageBuffer& mask,
                                            const Settings* settings) {
    const Mosaic m(source);
    const Levels lv(*settings);
    const ClipRule clip(*settings, 9);
    const int32_t wc = collapsed.GetInnerWidth(), hc = collapsed.GetInnerHeight();
    int32_t fastFirst = 0, fastEnd = 0;
    InteriorColumns(m, wc, 3, 1, 1, fastFirst, fastEnd);
    // Absolute blocks 0 and 1 take the fold; keep them off the fast path.
    const int64_t foldEnd = std::clamp<int64_t>(2 - m.left / 3, 0, wc);
    fastFirst = std::max<int32_t>(fastFirst, int32_t(foldEnd));
    fastEnd = std::max(fastEnd, fastFirst);

    for (int32_t y = 0; y < hc; ++y) {
        const int64_t cy = m.top + 3 * int64_t(y) + 1;
        const uint16_t* R[5];
        for (int i = 0; i < 5; ++i) R[i] = m.Row(cy + i - 2);
        const bool redRow = (cy & 1) == 0;
        uint16_t* out = proxy::CollapsedRow(collapsed, y);
        uint8_t* mk = proxy::MaskRow(mask, y);

        auto pixel = [&](int32_t x, const int64_t* c, int64_t cx) {
            const X3Estimate v = EstimateX3(R, c, redRow, (cx & 1) == 0);
            lv.Store(out + 3 * x, v.red, v.green, v.blue);
            if (mk != nullptr) {
                int32_t count = 0;
                for (int i = 1; i <= 3; ++i)
                    for (int j = 1; j <= 3; ++j) count += R[i][c[j]] == kSaturated;
                mk[x] = clip.Mark(count);
            }
        };
        auto edge = [&](int32_t x) {
            const int64_t cx = m.left + 3 * int64_t(x) + 1;
            int64_t c[5];
            for (int j = 0; j < 5; ++j) c[j] = m.Col(cx + j - 2);
            if (cx / 3 < 2) c[0] = c[2];
            pixel(x, c, cx);
        };
        for (int32_t x = 0; x < fastFirst; ++x) edge(x);
        for (int32_t x = fastFirst; x < fastEnd; ++x) {
            const int64_t cx = m.left + 3 * int64_t(x) + 1;
            const int64_t c[5] = {cx - 2, cx - 1, cx, cx + 1, cx + 2};
            pixel(x, c, cx);
        }
        for (int32_t x = fastEnd; x < wc; ++x) edge(x);
    }
}

// e = 4: plain sums of the block's four reds, eight greens and four blues.
void CImgOpCreateBaseProxy::BayerCollapseX4(const CImageBuffer& source, CImageBuffer& collapsed, CImageBuffer& mask,
                                            const Settings* settings) {
    if (collapsed.GetInnerWidth() > 7)
        BayerCollapseX4_SIMD(source, collapsed, mask, settings);
    else
        BayerCollapseX4_REF(source, collapsed, mask, settings);
}

// The loop below is written for the compiler's vector code; the wide form
// has nothing of its own.
void CImgOpCreateBaseProxy::BayerCollapseX4_SIMD(const CImageBuffer& source, CImageBuffer& collapsed,
                                                 CImageBuffer& mask, const Settings* settings) {
    BayerCollapseX4_REF(source, collapsed, mask, settings);
}

void CImgOpCreateBaseProxy::BayerCollapseX4_REF(const CImageBuffer& source, CImageBuffer& collapsed,
                                                CImageBuffer& mask, const Settings* settings) {
    const Mosaic m(source);
    const Levels lv(*settings);
    const ClipRule clip(*settings, 16);
    const int32_t wc = collapsed.GetInnerWidth(), hc = collapsed.GetInnerHeight();
    int32_t fastFirst = 0, fastEnd = 0;
    InteriorColumns(m, wc, 4, 0, 0, fastFirst, fastEnd);

    for (int32_t y = 0; y < hc; ++y) {
        const int64_t r = m.top + 4 * int64_t(y);
        const uint16_t* R[4];
        for (int i = 0; i < 4; ++i) R[i] = m.Row(r + i);
        uint16_t* out = proxy::CollapsedRow(collapsed, y);
        uint8_t* mk = proxy::MaskRow(mask, y);

        auto pixel = [&](int32_t x, const int64_t* c) {
            const uint32_t red = (uint32_t(R[0][c[0]]) + R[0][c[2]] + R[2][c[0]] + R[2][c[2]]) >> 2;
            const uint32_t green = (uint32_t(R[0][c[1]]) + R[0][c[3]] + R[1][c[0]] + R[1][c[2]] + R[2][c[1]] +
                                    R[2][c[3]] + R[3][c[0]] + R[3][c[2]]) >>
                                   3;
            const uint32_t blue = (uint32_t(R[1][c[1]]) + R[1][c[3]] + R[3][c[1]] + R[3][c[3]]) >> 2;
            lv.Store(out + 3 * x, red, green, blue);
            if (mk != nullptr) {
                int32_t count = 0;
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) count += R[i][c[j]] == kSaturated;
                mk[x] = clip.Mark(count);
            }
        };
        for (int32_t x = 0; x < wc; ++x) {
            const int64_t c0 = m.left + 4 * int64_t(x);
            int64_t c[4];
            if (x >= fastFirst && x < fastEnd) {
                for (int j = 0; j < 4; ++j) c[j] = c0 + j;
            } else {
                for (int j = 0; j < 4; ++j) c[j] = m.Col(c0 + j);
            }
            pixel(x, c);
        }
    }
}

}  // namespace Nv::IC
