// Gain-table plan and row kernels; see GainTableApply.h.
#include "engine/sensor/GainTableApply.h"

#include "engine/sensor/CalibrationKernels.h"

#include <algorithm>

namespace Nv::IC {

SGainGeometry GainTableGeometry(const SGainTable& t, int64_t activeLeft, int64_t activeTop, int64_t activeWidth,
                                int64_t activeHeight) {
    SGainGeometry g;
    g.x0 = int64_t{t.m_Left} - activeLeft;
    g.y0 = int64_t{t.m_Top} - activeTop;
    g.cw = t.m_CellWidth;
    g.ch = t.m_CellHeight;
    if (g.cw == 0 || g.ch == 0) return g;
    g.nc = (int64_t{t.m_Width} + g.cw - 1) / g.cw;
    g.nr = (int64_t{t.m_Height} + g.ch - 1) / g.ch;
    g.xEnd = std::min(activeWidth, g.x0 + t.m_Width - g.cw + (g.cw == 1 ? 1 : 0));
    g.yEnd = std::min(activeHeight, g.y0 + t.m_Height - g.ch + (g.ch == 1 ? 1 : 0));
    g.valid = g.nc > 0 && g.nr > 0 && t.m_Cells != nullptr && t.CellCount() == uint64_t(g.nc * g.nr);
    return g;
}

bool IsFullResolutionGainTable(const SGainTable& t) {
    return t.m_CellWidth == 1 && t.m_CellHeight == 1 && t.m_Width > 2 && t.m_Height > 2;
}

void CGainTablePlan::Build(const Lists& lists, int64_t activeLeft, int64_t activeTop, int64_t activeWidth,
                           int64_t activeHeight, int64_t black, Options options) {
    m_Sets.clear();
    m_Singles.clear();
    m_ActiveLeft = activeLeft;
    m_ActiveTop = activeTop;
    m_ActiveWidth = activeWidth;
    m_ActiveHeight = activeHeight;
    m_Black = black;

    const auto& a = lists.a;
    const auto& bt = lists.bt;
    const auto& g = lists.g;
    const auto& d = lists.d;
    size_t m = 0, nextD = 0;
    if (!a.empty() && !bt.empty() && !g.empty()) {
        for (; m < a.size() && m < bt.size() && m < g.size(); ++m) {
            if (!a[m]->SameGeometry(*bt[m]) || !a[m]->SameGeometry(*g[m])) break;
            const SGainTable* dm = m < d.size() && d[m]->SameGeometry(*a[m]) ? d[m] : nullptr;
            if (dm) nextD = m + 1;
            if (options.skipFullResolutionSets && IsFullResolutionGainTable(*a[m])) continue;
            AddSet(*a[m], *bt[m], *g[m], dm);
        }
    }
    auto singles = [&](const std::vector<const SGainTable*>& list, size_t from, int type) {
        for (size_t i = from; i < list.size(); ++i) {
            if (options.skipFullResolutionSingles && IsFullResolutionGainTable(*list[i])) continue;
            AddSingle(*list[i], type);
        }
    };
    singles(a, m, kGainTable1035a);
    singles(bt, m, kGainTable1035b);
    singles(d, nextD, kGainTable1046);
    singles(g, m, kGainTable1025);
}

void CGainTablePlan::AddSet(const SGainTable& a, const SGainTable& bt, const SGainTable& g, const SGainTable* d) {
    Set set;
    set.geo = GainTableGeometry(a, m_ActiveLeft, m_ActiveTop, m_ActiveWidth, m_ActiveHeight);
    if (!set.geo.valid || !bt.m_Cells || !g.m_Cells || (d && !d->m_Cells)) return;
    if (set.geo.xEnd <= std::max<int64_t>(set.geo.x0, 0) || set.geo.yEnd <= std::max<int64_t>(set.geo.y0, 0)) return;
    const int64_t nc = set.geo.nc, nr = set.geo.nr, cw = set.geo.cw, ch = set.geo.ch;
    const size_t cells = size_t(nc * nr);

    // The three colour gains at every cell.
    std::vector<int64_t> node[3];
    for (auto& n : node) n.resize(cells);
    for (size_t k = 0; k < cells; ++k) {
        const int64_t gg = g.m_Cells[k];
        int64_t r = (int64_t{a.m_Cells[k]} * gg) >> 13;
        int64_t b = (int64_t{bt.m_Cells[k]} * gg) >> 13;
        if (d) {
            r = (r << 14) / (int64_t{d->m_Cells[k]} + 8192);
            b = (b << 14) / (int64_t{d->m_Cells[k]} + 8192);
        }
        node[0][k] = r;
        node[1][k] = gg;
        node[2][k] = b;
    }
    for (int p = 0; p < 3; ++p) {
        set.planes[p].resize(cells);
        for (int64_t ky = 0; ky < nr; ++ky) {
            const int64_t ky1 = ky + 1 < nr ? ky + 1 : ky;
            for (int64_t kx = 0; kx < nc; ++kx) {
                const int64_t kx1 = kx + 1 < nc ? kx + 1 : kx;
                const int64_t tl = node[p][ky * nc + kx], tr = node[p][ky * nc + kx1];
                const int64_t bl = node[p][ky1 * nc + kx], br = node[p][ky1 * nc + kx1];
                set.planes[p][ky * nc + kx] =
                    PlaneCell{tl, ((bl - tl) * 2048) / ch, ((tr - tl) * 2048) / cw, ((br - tr - bl + tl) * 4096) / (cw * ch)};
            }
        }
    }
    m_Sets.push_back(std::move(set));
}

void CGainTablePlan::AddSingle(const SGainTable& t, int type) {
    Single s;
    s.geo = GainTableGeometry(t, m_ActiveLeft, m_ActiveTop, m_ActiveWidth, m_ActiveHeight);
    if (!s.geo.valid) return;
    if (s.geo.xEnd <= std::max<int64_t>(s.geo.x0, 0) || s.geo.yEnd <= std::max<int64_t>(s.geo.y0, 0)) return;
    s.type = type;
    const size_t cells = size_t(s.geo.nc * s.geo.nr);
    s.nodes.resize(cells);
    for (size_t k = 0; k < cells; ++k) {
        // A 1046 cell of 8192 is neutral, 0 doubles and 24576 halves.
        s.nodes[k] = type == kGainTable1046 ? 134217728 / (int64_t{t.m_Cells[k]} + 8192) : int64_t{t.m_Cells[k]};
    }
    s.fx.resize(size_t(s.geo.cw));
    for (int64_t i = 0; i < s.geo.cw; ++i) s.fx[size_t(i)] = (i * 8192) / s.geo.cw;
    m_Singles.push_back(std::move(s));
}

void CGainTablePlan::ApplyRow(uint16_t* row, int64_t y) const {
    for (size_t i = 0; i < m_Sets.size(); ++i) ApplySetRow(i, row, y);
    for (size_t i = 0; i < m_Singles.size(); ++i) ApplySingleRow(i, row, y);
}

namespace {

// Gains are gathered for runs of this many samples and then applied in one
// vector loop.
constexpr int64_t kRun = 512;

}  // namespace

void CGainTablePlan::ApplySetRow(size_t index, uint16_t* row, int64_t y) const {
    const Set& s = m_Sets[index];
    const SGainGeometry& g = s.geo;
    if (y < 0 || y < g.y0 || y >= g.yEnd) return;

    const int64_t j = y - g.y0;
    const int64_t jq = j & ~int64_t{1};  // the quad's top row, from y0
    const int64_t ky = std::min(jq / g.ch, g.nr - 1);
    const int64_t v = jq - ky * g.ch;
    // Top row of a quad: A x G, then G; bottom row: G, then Bt x G.
    const PlaneCell* first = s.planes[(j & 1) ? 1 : 0].data() + ky * g.nc;
    const PlaneCell* second = s.planes[(j & 1) ? 2 : 1].data() + ky * g.nc;

    // Quads by their left column's offset q from x0; the gains of a run of
    // quads are gathered (gains[0] is the left pixel of the run's first quad,
    // which may lie left of the row), then applied to the row's pixels.
    const int64_t xBegin = std::max<int64_t>(g.x0, 0);
    const int64_t qLimit = g.xEnd - g.x0;  // pixel offsets below this are covered
    int32_t gains[kRun];
    int64_t q = (xBegin - g.x0) & ~int64_t{1};
    while (q < qLimit) {
        const int64_t runStart = q, runEnd = std::min(q + kRun, qLimit + (qLimit & 1));
        bool narrow = true;
        while (q < runEnd) {
            const int64_t kx = std::min(q / g.cw, g.nc - 1);
            const PlaneCell& c0 = first[kx];
            const PlaneCell& c1 = second[kx];
            const int64_t start0 = c0.tl + ((c0.dy * v) >> 11), step0 = c0.dx + ((c0.inc * v) >> 1);
            const int64_t start1 = c1.tl + ((c1.dy * v) >> 11), step1 = c1.dx + ((c1.inc * v) >> 1);
            const int64_t stop = kx == g.nc - 1 ? runEnd : std::min(runEnd, (kx + 1) * g.cw);
            // Inside a cell the gains run linearly from the cell's left edge
            // towards its right neighbour (the last cell is its own neighbour,
            // step 0), so they stay between the node values: the first and
            // last quad tell whether they all fit the 32-bit sample loop.
            const int64_t u = q - kx * g.cw, uLast = u + ((stop - 1 - q) & ~int64_t{1});
            for (int64_t e : {start0 + ((u * step0) >> 11), start0 + ((uLast * step0) >> 11),
                              start1 + ((u * step1) >> 11), start1 + ((uLast * step1) >> 11)})
                narrow &= e >= -32767 && e <= 32767;
            int32_t* out = gains + (q - runStart);
            int64_t acc0 = u * step0, acc1 = u * step1;
            for (; q < stop; q += 2, out += 2, acc0 += 2 * step0, acc1 += 2 * step1) {
                out[0] = int32_t(start0 + (acc0 >> 11));
                out[1] = int32_t(start1 + (acc1 >> 11));
            }
        }
        const int64_t from = std::max(g.x0 + runStart, xBegin), to = std::min(g.x0 + runEnd, g.xEnd);
        ApplyGains(row + from, gains + (from - g.x0 - runStart), to - from, m_Black, narrow);
    }
}

void CGainTablePlan::ApplySingleRow(size_t index, uint16_t* row, int64_t y) const {
    const Single& s = m_Singles[index];
    const SGainGeometry& g = s.geo;
    if (y < 0 || y < g.y0 || y >= g.yEnd) return;
    const int64_t j = y - g.y0;

    // The first pixel the table corrects and the step to the next.
    int64_t x = std::max<int64_t>(g.x0, 0), step = 2;
    switch (s.type) {
    case kGainTable1035a:  // rows and columns at even offsets from the table's origin
        if (j & 1) return;
        x += (x - g.x0) & 1;
        break;
    case kGainTable1035b:  // odd active rows and columns
        if (!(y & 1)) return;
        x += !(x & 1);
        break;
    case kGainTable1046:  // columns whose offset has the row's parity
        x += ((x - g.x0) & 1) != (y & 1);
        break;
    default:
        step = 1;
        break;
    }

    const int64_t ky = std::min(j / g.ch, g.nr - 1);
    const int64_t ky1 = ky + 1 < g.nr ? ky + 1 : ky;
    const int64_t fy = ((j - ky * g.ch) * 8192) / g.ch;
    const int64_t* top = s.nodes.data() + ky * g.nc;
    const int64_t* bottom = s.nodes.data() + ky1 * g.nc;

    // Runs of pixels starting at a corrected one; the pixels between take
    // 8192, which leaves a sample exactly as it is.
    int32_t gains[kRun];
    while (x < g.xEnd) {
        const int64_t n = std::min(kRun, g.xEnd - x);
        if (step != 1) std::fill(gains, gains + n, 8192);
        bool narrow = true;
        for (int64_t k = 0; k < n;) {
            // The pixels of one cell: the four nodes are fixed, fx runs
            // over the offsets inside the cell.
            const int64_t i = x + k - g.x0;
            const int64_t kx = std::min(i / g.cw, g.nc - 1);
            const int64_t kx1 = kx + 1 < g.nc ? kx + 1 : kx;
            const int64_t t0 = top[kx], dt = top[kx1] - top[kx], b0 = bottom[kx], db = bottom[kx1] - bottom[kx];
            const int64_t cellStart = kx * g.cw;  // offsets from x0
            const int64_t cellEnd = kx == g.nc - 1 ? n : std::min(n, cellStart + g.cw - (x - g.x0));
            for (; k < cellEnd; k += step) {
                const int64_t f = s.fx[size_t(std::min(x + k - g.x0 - cellStart, g.cw - 1))];
                const int64_t t = t0 + ((dt * f) >> 13), b = b0 + ((db * f) >> 13);
                const int64_t gain = t + (((b - t) * fy) >> 13);
                narrow &= gain >= -32767 && gain <= 32767;
                gains[k] = int32_t(gain);
            }
        }
        ApplyGains(row + x, gains, n, m_Black, narrow);
        x += n;
    }
}

}  // namespace Nv::IC
