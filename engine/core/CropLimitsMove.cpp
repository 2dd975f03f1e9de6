// CResampler crop limits by movement: how far a box stays inside a limit box
// (with the shift that would bring it inside), and moving a box by at most a
// requested amount without leaving the limit.
//
// The shift comes from the box's extreme points: each one that lies beyond
// the limit on its own axis asks for the shift that puts it on the limit's
// side. Two such shifts combine into the move m with m . v = |v|^2 for both
// (the move that satisfies each exactly); a combined move is taken only when
// it serves every extreme's shift, v . m >= |v|^2, so that a box sticking out
// at a corner moves diagonally in one step. Otherwise the longest single
// shift is taken and the caller's iteration does the rest.
//
// A move first follows those shifts from the requested position; when that
// leads to a fitting position, a secant search on the line between the
// requested and the fitting position finds the point where the box just
// touches the limit.
#include "engine/core/Resampler.h"

#include "engine/core/GeometryModelMath.h"
#include "engine/foundation/NumUtil.h"

#include <cmath>
#include <limits>

namespace Nv::IC {

using GeometryDetail::Limit;

namespace {

constexpr double kPairTolerance = 1e-4;
constexpr double kServesTolerance = 0.001;
constexpr int kMoveSearchSteps = 10;
constexpr double kGoodEnough = -0.0025;
constexpr double kAcceptable = -0.01;
constexpr int kLineTrials = 128;
constexpr double kTouching = 0.01;

double Dot(const Point2D& a, const Point2D& b) { return a.x * b.x + a.y * b.y; }

CRegionD At(const CRegionD& box, double cx, double cy) { return CRegionD{cx, cy, box.width, box.height}; }

}  // namespace

double CResampler::BoxBoxDist(CRegionD box, CRegionD limit, resampler_dir_t dir, Point2D* move) {
    if (move) *move = Point2D{0.0, 0.0};
    const double l = box.left(), r = box.right(), t = box.top(), b = box.bottom();
    const double xs[5] = {l, r, r, l, l};
    const double ys[5] = {t, t, b, b, t};
    PolyLineExtrema_t e;
    const double d = BoxPolyDist(5, xs, ys, limit, dir, &e);
    if (!move || !(d < 0.0)) return d;

    const resampler_dir_t back = InverseDir(dir);
    const PolyLineExtremePoint* extremes[4] = {&e.minY, &e.maxY, &e.maxX, &e.minX};
    Point2D shifts[4];
    int count = 0;
    for (int k = 0; k < 4; ++k) {
        const PolyLineExtremePoint& p = *extremes[k];
        double x = p.x, y = p.y;
        if (k < 2)
            y = Limit(y, limit.top(), limit.bottom());
        else
            x = Limit(x, limit.left(), limit.right());
        if (x == p.x && y == p.y) continue;
        p2p(back, &x, &y);
        shifts[count++] = Point2D{x - p.srcX, y - p.srcY};
    }
    if (count == 1) {
        *move = shifts[0];
    } else if (count > 1) {
        bool accepted = false;
        double bestLength = std::numeric_limits<double>::infinity();
        for (int i = 0; i < count; ++i) {
            for (int j = i + 1; j < count; ++j) {
                const Point2D& vi = shifts[i];
                const Point2D& vj = shifts[j];
                // Rows (vi.x, vi.y) and (vj.x, vj.y), column-major.
                const double m[4] = {vi.x, vj.x, vi.y, vj.y};
                const double rhs[2] = {Dot(vi, vi), Dot(vj, vj)};
                double sol[2];
                if (CNumUtil::solve2x2(m, sol, rhs, kPairTolerance) != 0) continue;
                const Point2D candidate{sol[0], sol[1]};
                const double length = std::hypot(candidate.x, candidate.y);
                if (!(length < bestLength)) continue;
                bool servesAll = true;
                for (int k = 0; k < count; ++k)
                    if (Dot(shifts[k], candidate) < Dot(shifts[k], shifts[k]) - kServesTolerance) servesAll = false;
                if (!servesAll) continue;
                bestLength = length;
                *move = candidate;
                accepted = true;
            }
        }
        if (!accepted) {
            double longest = -1.0;
            for (int k = 0; k < count; ++k) {
                const double length2 = Dot(shifts[k], shifts[k]);
                if (length2 >= longest) {
                    longest = length2;
                    *move = shifts[k];
                }
            }
        }
    }
    return d;
}

CRegionD CResampler::LimitBoxMove(CRegionD box, CRegionD limit, resampler_dir_t dir, Point2D move,
                                  Point2D* outMove) {
    const resampler_dir_t inverse = InverseDir(dir);

    // The requested centre, pulled back into the limit when it left it.
    double c1x = box.cx + move.x, c1y = box.cy + move.y;
    {
        double mx = c1x, my = c1y;
        p2p(inverse, &mx, &my);
        double lx = Limit(mx, limit.left(), limit.right()), ly = Limit(my, limit.top(), limit.bottom());
        if (lx != mx || ly != my) {
            p2p(dir, &lx, &ly);
            c1x = lx;
            c1y = ly;
        }
    }

    Point2D shift;
    const double d0 = BoxBoxDist(At(box, c1x, c1y), limit, inverse, &shift);
    if (d0 >= 0.0) {
        // The move made, which differs from the request when the centre was
        // pulled back.
        if (outMove) *outMove = Point2D{c1x - box.cx, c1y - box.cy};
        return At(box, c1x, c1y);
    }

    double cx = c1x + shift.x, cy = c1y + shift.y;
    double bestD = -std::numeric_limits<double>::infinity();
    double bestX = cx, bestY = cy;
    for (int k = 0; k < kMoveSearchSteps; ++k) {
        Point2D next;
        const double d = BoxBoxDist(At(box, cx, cy), limit, inverse, &next);
        if (d > bestD) {
            bestD = d;
            bestX = cx;
            bestY = cy;
        }
        if (d >= kGoodEnough) break;
        cx += next.x;
        cy += next.y;
    }

    if (!(bestD >= kAcceptable)) {
        const Point2D previous = outMove ? *outMove : Point2D{0.0, 0.0};
        bestX = box.cx + previous.x;
        bestY = box.cy + previous.y;
        bestD = BoxBoxDist(At(box, bestX, bestY), limit, inverse, nullptr);
        if (!(bestD >= kAcceptable)) {
            if (outMove) *outMove = Point2D{0.0, 0.0};  // the box stays where it was
            return box;
        }
    }

    // From c1 (t = 0, outside) towards the fitting position (t = 1).
    double t0 = 0.0, dd0 = d0, t1 = 1.0, dd1 = bestD;
    double px = bestX, py = bestY;
    for (int k = 0; k < kLineTrials; ++k) {
        const double mid = (t0 + t1) / 2.0;
        double t = mid;
        if (!(dd1 < -5.0 || dd0 > 5.0 || (k + 1) % 8 == 0)) {
            t = (t0 * dd1 - dd0 * t1) / (dd1 - dd0);
            if (!(t >= std::fmin(t0, t1) && t <= std::fmax(t0, t1))) t = mid;
        }
        px = c1x * (1.0 - t) + bestX * t;
        py = c1y * (1.0 - t) + bestY * t;
        const double d = BoxBoxDist(At(box, px, py), limit, inverse, nullptr);
        if (std::fabs(d) < kTouching) break;
        if (d < 0.0) {
            t0 = t;
            dd0 = d;
        } else {
            t1 = t;
            dd1 = d;
        }
    }
    if (outMove) *outMove = Point2D{px - box.cx, py - box.cy};
    return At(box, px, py);
}

}  // namespace Nv::IC
