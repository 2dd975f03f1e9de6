// CResampler boxes of mapped shapes: the edge scan (every integer position of
// a box's sides, used where the distortion table is involved and for the
// corrected raw box), and the polyline box, which maps the given points and
// then subdivides segments where the mapped curve bends away from its chord
// or reaches a new extreme.
#include "engine/core/Resampler.h"

#include "engine/core/GeometryModelMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace Nv::IC {

using GeometryDetail::TruncToInt;

namespace {

constexpr unsigned long kMaxInputPoints = 50;
constexpr unsigned long kMaxWorkingPoints = 100;
// The refinement ends by itself (each insertion halves a source segment);
// this only bounds the work for a mapping that bends at every scale.
constexpr long kMaxRefinementSteps = 1000000;
constexpr double kChordTolerance = 0.05 * 0.05;

}  // namespace

CResampler::Sides CResampler::EdgeScan(resampler_dir_t dir, const CRegionD& box, bool outer) {
    const int ix0 = TruncToInt(box.left()), ix1 = TruncToInt(box.right());
    const int iy0 = TruncToInt(box.top()), iy1 = TruncToInt(box.bottom());
    Sides s;
    s.left = s.top = outer ? DBL_MAX : -DBL_MAX;
    s.right = s.bottom = outer ? -DBL_MAX : DBL_MAX;
    // Outer keeps the outermost mapped value of each side, inner the innermost.
    auto low = [outer](double& side, double v) { side = outer ? std::min(side, v) : std::max(side, v); };
    auto high = [outer](double& side, double v) { side = outer ? std::max(side, v) : std::min(side, v); };
    for (int x = ix0; x < ix1; ++x) {
        double px = x, py = iy0;
        if (!p2p(dir, &px, &py)) low(s.top, py);
        px = x;
        py = iy1;
        if (!p2p(dir, &px, &py)) high(s.bottom, py);
    }
    for (int y = iy0; y < iy1; ++y) {
        double px = ix0, py = y;
        if (!p2p(dir, &px, &py)) low(s.left, px);
        px = ix1;
        py = y;
        if (!p2p(dir, &px, &py)) high(s.right, px);
    }
    return s;
}

bool CResampler::GetCorrectedRegion(CRegionD rawBox, bool outer, CRegionD& out) {
    EnsureGeo();
    if (TruncToInt(rawBox.left()) >= TruncToInt(rawBox.right()) ||
        TruncToInt(rawBox.top()) >= TruncToInt(rawBox.bottom())) {
        // An empty box has no side positions to scan: it corrects to its
        // mapped centre rather than to sides at +-DBL_MAX.
        double x = rawBox.cx, y = rawBox.cy;
        Raw2WarpPoint(x, y);
        out = CRegionD{x, y, 0.0, 0.0};
        return true;
    }
    if (!mCorrectionValid) {
        // Without a calibration raw to warp is a plain shift and scale: the
        // sides map from the corners alone, to the values a scan of every
        // side position gives, and the work does not grow with the raw size.
        double left = TruncToInt(rawBox.left()), top = TruncToInt(rawBox.top());
        double right = TruncToInt(rawBox.right()), bottom = TruncToInt(rawBox.bottom());
        Raw2WarpPoint(left, top);
        Raw2WarpPoint(right, bottom);
        out = CRegionD::FromSides(left, top, right, bottom);
        return true;
    }
    const Sides s = EdgeScan(eRaw2Warp, rawBox, outer);
    out = CRegionD::FromSides(s.left, s.top, s.right, s.bottom);
    return true;
}

CRegionD CResampler::BoxCircum(resampler_dir_t dir, CRegionD box, const CRegionD* clip, bool outer) {
    EnsureGeo();
    if (complexity() < 3 || (dir != eCanvas2Raw && dir != eWarp2Raw)) {
        const double l = box.left(), r = box.right(), t = box.top(), b = box.bottom();
        const double xs[5] = {l, r, r, l, l};
        const double ys[5] = {t, t, b, b, t};
        return PolyLineCircum(dir, xs, ys, 5, clip, nullptr);
    }
    if (dir == eCanvas2Raw) box = BoxCircum(eCanvas2Warp, box, nullptr, outer);
    Sides s = EdgeScan(eWarp2Raw, box, outer);
    if (clip) {
        const double cl = clip->left(), cr = clip->right(), ct = clip->top(), cb = clip->bottom();
        if (!(cl <= s.left && s.left < cr)) s.left = cl;
        if (!(ct <= s.top && s.top < cb)) s.top = ct;
        if (!(cl <= s.right && s.right < cr)) s.right = cr;
        if (!(ct <= s.bottom && s.bottom < cb)) s.bottom = cb;
    }
    return CRegionD::FromSides(s.left, s.top, s.right, s.bottom);
}

CRegionD CResampler::PolyLineCircum(resampler_dir_t dir, const double* xs, const double* ys, unsigned long n,
                                    const CRegionD* clip, PolyLineExtrema_t* extrema) {
    if (n < 2) throw "CResampler::PolyCircum: Not enough input points.";
    if (n > kMaxInputPoints) {
        std::printf("Too many points (%lu); only the first 50 are used.", n);
        n = kMaxInputPoints;
    }
    PolyLineExtremePoint list[kMaxWorkingPoints];
    unsigned long count = n;
    for (unsigned long i = 0; i < n; ++i) {
        list[i] = PolyLineExtremePoint{xs[i], ys[i], xs[i], ys[i]};
        p2p(dir, &list[i].x, &list[i].y);
    }

    PolyLineExtremePoint pMinX = list[0], pMaxX = list[0], pMinY = list[0], pMaxY = list[0];
    double minX = list[0].x, maxX = list[0].x, minY = list[0].y, maxY = list[0].y;
    // Strict comparisons: on a tie the earlier point stays the extreme.
    auto takeExtremes = [&](const PolyLineExtremePoint& p) {
        bool changed = false;
        if (p.x < minX) {
            minX = p.x;
            pMinX = p;
            changed = true;
        } else if (p.x > maxX) {
            maxX = p.x;
            pMaxX = p;
            changed = true;
        }
        if (p.y < minY) {
            minY = p.y;
            pMinY = p;
            changed = true;
        } else if (p.y > maxY) {
            maxY = p.y;
            pMaxY = p;
            changed = true;
        }
        return changed;
    };
    for (unsigned long i = 1; i < n; ++i) takeExtremes(list[i]);

    // Work from the end of the list: refine the last segment until it is
    // straight enough (or clipped), then drop its end point.
    for (long steps = 0; count > 1 && steps < kMaxRefinementSteps; ++steps) {
        const PolyLineExtremePoint a = list[count - 2], b = list[count - 1];
        PolyLineExtremePoint m{(a.srcX + b.srcX) / 2.0, (a.srcY + b.srcY) / 2.0, 0.0, 0.0};
        m.x = m.srcX;
        m.y = m.srcY;
        p2p(dir, &m.x, &m.y);
        if (!std::isfinite(m.x) || !std::isfinite(m.y)) {
            --count;  // nothing to learn from a point that maps nowhere
            continue;
        }
        const bool newExtreme = takeExtremes(m);
        if (!newExtreme) {
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double cross = (m.y - a.y) * dx - (m.x - a.x) * dy;
            const double margin = std::min(std::min(m.x - minX, maxX - m.x), std::min(m.y - minY, maxY - m.y));
            double tolerance = kChordTolerance * (dx * dx + dy * dy);
            if (margin >= 1.0) tolerance *= margin * margin;
            if (cross * cross <= tolerance) {
                --count;
                continue;
            }
        }
        if (clip) {
            const double cl = clip->left(), cr = clip->right(), ct = clip->top(), cb = clip->bottom();
            if (m.x < cl || m.x > cr || m.y < ct || m.y > cb) {
                if (m.x <= cl) minX = cl;
                if (m.x >= cr) maxX = cr;
                if (m.y <= ct) minY = ct;
                if (m.y >= cb) maxY = cb;
                --count;
                continue;
            }
        }
        if (count + 1 <= kMaxWorkingPoints) {
            list[count - 1] = m;
            list[count] = b;
            ++count;
        } else {
            --count;
        }
    }

    if (extrema) *extrema = PolyLineExtrema_t{pMinY, pMaxY, pMaxX, pMinX};
    return CRegionD::FromSides(minX, minY, maxX, maxY);
}

CRegionD CResampler::PolyCircum(resampler_dir_t dir, const double* xs, const double* ys, unsigned long n,
                                const CRegionD* clip) {
    return PolyLineCircum(dir, xs, ys, n, clip, nullptr);
}

CRegionD CResampler::LineCircum(resampler_dir_t dir, const Line2D& line, const CRegionD* clip) {
    const double xs[2] = {line.x0, line.x1};
    const double ys[2] = {line.y0, line.y1};
    return PolyLineCircum(dir, xs, ys, 2, clip, nullptr);
}

}  // namespace Nv::IC
