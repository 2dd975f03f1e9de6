/*
 * Builds and evaluates a piecewise cubic Hermite curve stored as knots (x, y, slope d). SetXY
 * cleans the input points, solves the knot slopes from a tridiagonal system under the end
 * conditions chosen by flags, can add extension knots at either end and can force monotonicity.
 * Every constructor and setter reaches Adopt or SetNoop, which keep mKnots pointing into mStorage
 * with mCount entries. Evaluation finds the segment by binary search and uses either the Hermite
 * form or the same cubic in power form about the segment centre. IsMonotonic caches its verdict in
 * the flag bits, and FindSegmentY and GetX need that verdict before they can invert the curve.
 */
#include "engine/foundation/Spline.h"

#include "engine/foundation/NumMatrix.h"
#include "engine/foundation/NumUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Nv::IC {

namespace {

// Hermite value, first and second derivative of the segment k0 -> k1.
double SegmentY(const SSplinePoint& k0, const SSplinePoint& k1, double x) {
    const double h = k1.x - k0.x;
    // A zero-width segment, as SetLine, a single point or a linear extension produce, evaluates as
    // a line from k0.x through the mean of the two values with the mean slope.
    if (h == 0.0) {
        const double t = x - k0.x;
        return (t * (k0.d + k1.d) + k0.y + k1.y) / 2.0;
    }
    const double t = (x - k0.x) / h;
    // Cubic Hermite in t = (x - k0.x) / h: it takes the knot values at t = 0 and t = 1 with slopes
    // k0.d and k1.d, and t outside [0, 1] extrapolates the same cubic.
    return k0.y + (k1.y - k0.y) * t * t * (3.0 - 2.0 * t) + h * t * (t - 1.0) * (k0.d * (t - 1.0) + k1.d * t);
}

double SegmentYp(const SSplinePoint& k0, const SSplinePoint& k1, double x) {
    const double h = k1.x - k0.x;
    if (h == 0.0) return (k0.d + k1.d) / 2.0;
    const double t = (x - k0.x) / h;
    return 6.0 * (k1.y - k0.y) * t * (1.0 - t) / h + k0.d * (3.0 * t - 1.0) * (t - 1.0) + k1.d * t * (3.0 * t - 2.0);
}

double SegmentYpp(const SSplinePoint& k0, const SSplinePoint& k1, double x) {
    const double h = k1.x - k0.x;
    if (h == 0.0) return 0.0;
    const double t = (x - k0.x) / h;
    return ((12.0 * t - 6.0) * (k0.y - k1.y) / h + (6.0 * t - 4.0) * k0.d + (6.0 * t - 2.0) * k1.d) / h;
}

// Rewrites the segment's Hermite cubic as c0 + c1 u + c2 u^2 + c3 u^3 with u = x - centre; c0 is
// the value at the midpoint, so y from 0 to 1 with both slopes 0 gives c0 = 0.5.
void PowerForm(const SSplinePoint& k0, const SSplinePoint& k1, double& centre, double c[4]) {
    const double w = (k1.x - k0.x) / 2.0;
    centre = (k0.x + k1.x) / 2.0;
    if (w == 0.0) {
        c[0] = (k0.y + k1.y) / 2.0;
        c[1] = (k0.d + k1.d) / 2.0;
        c[2] = 0.0;
        c[3] = 0.0;
        return;
    }
    const double dy = k1.y - k0.y;
    c[0] = (k0.y + k1.y) / 2.0 - w * (k1.d - k0.d) / 4.0;
    c[1] = 0.75 * dy / w - (k0.d + k1.d) / 4.0;
    c[2] = (k1.d - k0.d) / (4.0 * w);
    c[3] = ((k0.d + k1.d) - dy / w) / (4.0 * w * w);
}

// Gaussian elimination with partial pivoting on a tridiagonal system (the
// interchanges fill one extra superdiagonal, kept in sub[]). sub[i] is the
// coefficient of row i + 1 on unknown i, sup[i] that of row i on unknown
// i + 1. The solution replaces rhs. False on a zero pivot.
bool SolveTridiagonal(std::vector<double>& sub, std::vector<double>& diag, std::vector<double>& sup,
                      std::vector<double>& rhs) {
    const int n = static_cast<int>(diag.size());
    for (int i = 0; i + 1 < n; ++i) {
        if (std::fabs(diag[i]) >= std::fabs(sub[i])) {
            if (diag[i] == 0.0) return false;
            const double f = sub[i] / diag[i];
            diag[i + 1] -= f * sup[i];
            rhs[i + 1] -= f * rhs[i];
            sub[i] = 0.0;
        } else {
            const double f = diag[i] / sub[i];
            diag[i] = sub[i];
            const double t = diag[i + 1];
            diag[i + 1] = sup[i] - f * t;
            if (i + 2 < n) {
                sub[i] = sup[i + 1];
                sup[i + 1] = -f * sub[i];
            } else {
                sub[i] = 0.0;
            }
            sup[i] = t;
            const double r = rhs[i];
            rhs[i] = rhs[i + 1];
            rhs[i + 1] = r - f * rhs[i + 1];
        }
    }
    if (diag[n - 1] == 0.0) return false;
    rhs[n - 1] /= diag[n - 1];
    if (n > 1) rhs[n - 2] = (rhs[n - 2] - sup[n - 2] * rhs[n - 1]) / diag[n - 2];
    // Here sub[i] is the fill-in on unknown i + 2, which stays zero for rows that were not
    // swapped.
    for (int i = n - 3; i >= 0; --i) rhs[i] = (rhs[i] - sup[i] * rhs[i + 1] - sub[i] * rhs[i + 2]) / diag[i];
    // Tiny pivots that pass the zero test can still produce infinities or NaN; these also count as
    // failure and send SolveDerivatives to its fallback.
    for (double v : rhs)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

// Default construction runs SetXY with no points, which gives the two-knot zero curve, not the
// empty identity spline.
CSpline::CSpline() { SetXY(0, 0, nullptr, nullptr, nullptr); }

CSpline::CSpline(int n, uint32_t flags, const double* x, const double* y, const double* extra) {
    SetXY(n, flags, x, y, extra);
}

CSpline::CSpline(const std::vector<Point2D>& points) {
    // An empty point list gives the empty spline, which maps x to itself.
    if (points.empty()) {
        SetNoop();
        return;
    }
    SetXY(points, points.size() == 3 ? 95u : 90u);
}

CSpline::CSpline(const CSpline& other) { Copy(&other); }

CSpline& CSpline::operator=(const CSpline& other) {
    if (this != &other) Copy(&other);
    return *this;
}

void CSpline::Copy(const CSpline* other) {
    if (other == nullptr || other == this) {
        if (other == nullptr) SetNoop();
        return;
    }
    // A fresh vector is built rather than sharing the other's storage, since mKnots must point
    // into this object's own mStorage.
    std::vector<SSplinePoint> knots(other->mKnots, other->mKnots + other->mCount);
    Adopt(std::move(knots), other->mFlags);
}

void CSpline::Adopt(std::vector<SSplinePoint>&& knots, uint32_t flags) {
    mStorage = std::move(knots);
    mFlags = flags;
    mCount = static_cast<int32_t>(mStorage.size());
    mKnots = mStorage.empty() ? nullptr : mStorage.data();
}

void CSpline::SetNoop() {
    mStorage.clear();
    mFlags = 0;
    mCount = 0;
    mKnots = nullptr;
}

void CSpline::SetXY(const std::vector<Point2D>& points, uint32_t flags) {
    std::vector<double> x(points.size()), y(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        x[i] = points[i].x;
        y[i] = points[i].y;
    }
    SetXY(static_cast<int>(points.size()), flags, x.data(), y.data(), nullptr);
}

void CSpline::SetXY(int n, uint32_t flags, const double* x, const double* y, const double* extra) {
    const bool given = (flags & kDerivativesGiven) != 0;
    // With kDerivativesGiven, extra holds one slope per point; otherwise, when present, extra[0]
    // and extra[1] are the start and end values for the end conditions.
    const double s = (extra != nullptr && !given) ? extra[0] : 0.0;
    const double e = (extra != nullptr && !given) ? extra[1] : 0.0;

    // Client curves reach this point: points that could not be ordered or
    // evaluated are dropped, and points of equal x are merged (the last one
    // given wins), so that no segment has zero width and the derivative
    // system stays regular.
    std::vector<SSplinePoint> pts;
    pts.reserve(n > 0 ? static_cast<size_t>(n) : 0u);
    // A null x or y gives no points, and so the zero curve below.
    for (int i = 0; i < n && x != nullptr && y != nullptr; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
        pts.push_back({x[i], y[i], (given && extra != nullptr) ? extra[i] : 0.0});
    }
    // The sort is stable, so points of equal x keep their input order, which the merge below needs
    // for the last one given to win.
    if (!(flags & kSorted))
        std::stable_sort(pts.begin(), pts.end(),
                         [](const SSplinePoint& a, const SSplinePoint& b) { return a.x < b.x; });
    size_t kept = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (kept > 0 && pts[kept - 1].x == pts[i].x)
            pts[kept - 1] = pts[i];
        else
            pts[kept++] = pts[i];
    }
    pts.resize(kept);
    const int count = static_cast<int>(pts.size());

    // With no usable point the result is a zero curve on two knots, unlike SetNoop's empty spline,
    // which returns x unchanged.
    if (count == 0) {
        Adopt({{-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}}, 0xC000);
        return;
    }
    if (count == 1) {
        const SSplinePoint p = pts[0];
        // Bit 0x1 makes s the slope left of the point and 0x4 makes e the slope right of it, each
        // falling back to the other. The coincident middle knots form a zero-width segment, so the
        // slope can change there. Without either bit the curve is the constant p.y.
        if (flags & 0x5) {
            const double a = (flags & 0x1) ? s : e;
            const double b = (flags & 0x4) ? e : a;
            Adopt({{p.x - 1.0, p.y - a, a}, {p.x, p.y, a}, {p.x, p.y, b}, {p.x + 1.0, p.y + b, b}}, 0xC000);
        } else {
            Adopt({{p.x - 1.0, p.y, 0.0}, {p.x + 1.0, p.y, 0.0}}, 0xC000);
        }
        return;
    }
    if (count == 2) {
        // Two points need no system: each slope is the chord slope unless a start or end value
        // replaces it, and the curve is then marked as having its slopes.
        if (!given) {
            const double c = (pts[1].y - pts[0].y) / (pts[1].x - pts[0].x);
            pts[0].d = (flags & 0x1) ? s : c;
            pts[1].d = (flags & 0x4) ? e : c;
        }
        flags |= kDerivativesGiven;
    }
    if (count == 3 && (flags & (kStartMask | kEndMask)) == 0) flags |= 0xF;

    // pre and post count extension knots. A linear extension repeats the end knot, which makes a
    // zero-width segment that continues the end slope. A flat extension adds two knots of slope 0,
    // so the curve stays at the end value.
    const int pre = (flags & kExtendStartFlat) ? 2 : (flags & kExtendStartLinear) ? 1 : 0;
    const int post = (flags & kExtendEndFlat) ? 2 : (flags & kExtendEndLinear) ? 1 : 0;
    std::vector<SSplinePoint> knots(static_cast<size_t>(pre + count + post));
    std::copy(pts.begin(), pts.end(), knots.begin() + pre);
    if (!(flags & kDerivativesGiven)) SolveDerivatives(&knots[pre], count, flags, s, e);

    const SSplinePoint first = knots[pre];
    if (pre == 1) {
        knots[0] = first;
    } else if (pre == 2) {
        // The outer knot sits at twice the end's x when that x is on the far side of 0, else at 0,
        // so it never passes the end knot; for example, first.x = -0.5 gives -1.
        const double xs = first.x < 0.0 ? double(2.0f * float(first.x)) : 0.0;
        knots[0] = {xs, first.y, 0.0};
        knots[1] = {first.x, first.y, 0.0};
    }
    const SSplinePoint last = knots[pre + count - 1];
    if (post == 1) {
        knots[pre + count] = last;
    } else if (post == 2) {
        const double xe = last.x > 0.0 ? double(2.0f * float(last.x)) : 0.0;
        knots[pre + count] = {last.x, last.y, 0.0};
        knots[pre + count + 1] = {xe, last.y, 0.0};
    }
    Adopt(std::move(knots), flags);
    if (mCount == 0) throw "CSpline::CSpline: Out of memory.";
    // This runs after Adopt because MakeMonotonic edits the stored knots and re-tests them through
    // IsMonotonic.
    if (flags & kMonotonicMask) MakeMonotonic(flags);
}

void CSpline::SetLine(double slope, double valueAt0) {
    uint32_t flags = 5;
    if (slope > 0.0) flags |= kIncreasing;
    if (slope < 0.0) flags |= kDecreasing;
    // Both knots sit at x = 0, so the single zero-width segment evaluates as valueAt0 + slope x;
    // slope 2 and value 1 give 7 at x = 3.
    Adopt({{0.0, valueAt0, slope}, {0.0, valueAt0, slope}}, flags);
}

void CSpline::UpdateDerivatives(double startValue, double endValue) {
    if (mCount < 1) throw "CSpline::UpdateDerivatives: Could not allocate temp storage.";
    // Re-solves the slopes of all stored knots in place, extension knots included, under the
    // stored end conditions with the new end values.
    SolveDerivatives(mKnots, mCount, mFlags, startValue, endValue);
}

// Derivatives of a C2 spline through k[0..n-1] under the end conditions of
// flags (start value s, end value e). Each end row with a not-a-knot
// condition is reduced to two unknowns with its neighbouring interior row.
void CSpline::SolveDerivatives(SSplinePoint* k, int n, uint32_t flags, double s, double e) {
    // With fewer than three knots every slope is the chord slope, or 0 for a single knot.
    if (n < 3) {
        const double c = n == 2 ? (k[1].y - k[0].y) / (k[1].x - k[0].x) : 0.0;
        for (int i = 0; i < n; ++i) k[i].d = c;
        return;
    }
    std::vector<double> h(n - 1), dy(n - 1);
    for (int i = 0; i + 1 < n; ++i) {
        h[i] = k[i + 1].x - k[i].x;
        dy[i] = k[i + 1].y - k[i].y;
    }
    std::vector<double> sub(n - 1, 0.0), diag(n, 0.0), sup(n - 1, 0.0), rhs(n, 0.0);
    // Interior rows ask for equal second derivatives on both sides of knot i: d(i-1)/h(i-1) + 2
    // (1/h(i-1) + 1/h(i)) d(i) + d(i+1)/h(i) = 3 (dy(i-1)/h(i-1)^2 + dy(i)/h(i)^2).
    for (int i = 1; i + 1 < n; ++i) {
        sub[i - 1] = 1.0 / h[i - 1];
        diag[i] = 2.0 * (1.0 / h[i - 1] + 1.0 / h[i]);
        sup[i] = 1.0 / h[i];
        rhs[i] = 3.0 * (dy[i - 1] / (h[i - 1] * h[i - 1]) + dy[i] / (h[i] * h[i]));
    }

    const double h0 = h[0], d0 = dy[0];
    // Start conditions: 1 fixes the first slope to s, 2 sets the second derivative at the start to
    // s, and 3 sets the first segment's third derivative to s. With h0 = 1, dy0 = 1 and s = 0,
    // condition 2 reads 2 d0 + d1 = 3.
    switch (flags & kStartMask) {
        case 1:
            diag[0] = 1.0;
            sup[0] = 0.0;
            rhs[0] = s;
            break;
        case 2:
            diag[0] = 2.0 / h0;
            sup[0] = 1.0 / h0;
            rhs[0] = 3.0 * d0 / (h0 * h0) - s / 2.0;
            break;
        case 3:
            diag[0] = 6.0 / (h0 * h0);
            sup[0] = 6.0 / (h0 * h0);
            rhs[0] = 12.0 * d0 / (h0 * h0 * h0) + s;
            break;
        default: {
            // Equal third derivatives of the first two segments; d(2) taken
            // out with interior row 1.
            const double h1 = h[1], d1 = dy[1];
            diag[0] = 6.0 / (h0 * h0) + 6.0 * sub[0] / h1;
            sup[0] = 6.0 / (h0 * h0) - 6.0 / (h1 * h1) + 6.0 * diag[1] / h1;
            rhs[0] = 12.0 * (d0 / (h0 * h0 * h0) - d1 / (h1 * h1 * h1)) + 6.0 * rhs[1] / h1;
            break;
        }
    }

    const int L = n - 1;
    const double hb = h[n - 2], db = dy[n - 2];
    // Row L's coefficients are computed before they are stored, since the
    // not-a-knot form reads interior row L - 1, whose sub entry is sub[L - 2].
    double rowSub = 0.0, rowDiag = 0.0, rowRhs = 0.0;
    // End conditions mirror the start ones with e: the last slope, the second derivative at the
    // end, or the third derivative of the last segment.
    switch ((flags & kEndMask) >> 2) {
        case 1:
            rowSub = 0.0;
            rowDiag = 1.0;
            rowRhs = e;
            break;
        case 2:
            rowSub = 1.0 / hb;
            rowDiag = 2.0 / hb;
            rowRhs = 3.0 * db / (hb * hb) + e / 2.0;
            break;
        case 3:
            rowSub = 6.0 / (hb * hb);
            rowDiag = 6.0 / (hb * hb);
            rowRhs = 12.0 * db / (hb * hb * hb) + e;
            break;
        default: {
            // Equal third derivatives of the last two segments; d(n-3) taken
            // out with interior row n-2.
            const double ha = h[n - 3], da = dy[n - 3];
            const double b = diag[n - 2], c = sup[n - 2], r = rhs[n - 2];
            // For n == 3 the interior row's diag/rhs above are the originals:
            // the start row was written into row 0 only.
            rowSub = 6.0 / (ha * ha) - 6.0 / (hb * hb) - 6.0 * b / ha;
            rowDiag = -6.0 / (hb * hb) - 6.0 * c / ha;
            rowRhs = 12.0 * (da / (ha * ha * ha) - db / (hb * hb * hb)) - 6.0 * r / ha;
            break;
        }
    }
    sub[L - 1] = rowSub;
    diag[L] = rowDiag;
    rhs[L] = rowRhs;

    if (SolveTridiagonal(sub, diag, sup, rhs)) {
        for (int i = 0; i < n; ++i) k[i].d = rhs[i];
        return;
    }
    // A singular system (conflicting end conditions): fall back to the
    // mean of the neighbouring chord slopes rather than store infinities.
    for (int i = 0; i < n; ++i) {
        // Example: chords of slope 1 and then 3 give the middle knot slope 2, while each end knot
        // takes its single chord.
        const double left = i > 0 ? dy[i - 1] / h[i - 1] : dy[0] / h[0];
        const double right = i + 1 < n ? dy[i] / h[i] : dy[n - 2] / h[n - 2];
        k[i].d = (left + right) / 2.0;
    }
}

void CSpline::StretchSpline(double x0, double y0, double x1, double y1) {
    // Affine map of every knot: x becomes x0 + x sx, y becomes y0 + y sy and slopes are scaled by
    // sy / sx, so a curve on the unit square lands on the box from (x0, y0) to (x1, y1). A span
    // under 1e-5 on either axis leaves the curve unchanged.
    if (std::fabs(x0 - x1) < 1e-5 || std::fabs(y0 - y1) < 1e-5) return;
    const double sx = x1 - x0, sy = y1 - y0, sd = sy / sx;
    for (int i = 0; i < mCount; ++i) {
        mKnots[i].x = mKnots[i].x * sx + x0;
        mKnots[i].y = mKnots[i].y * sy + y0;
        mKnots[i].d *= sd;
    }
    // A negative sx reverses the knot order; for up to 20 knots the array is reversed so that x
    // ascends again for the searches.
    if (x0 > x1 && mCount <= 20) std::reverse(mKnots, mKnots + mCount);
}

void CSpline::FitXY(int n, uint32_t flags, const double* knotX, const double* extra, int m, const double* dataX,
                    const double* dataY, const double* weights) {
    if (n <= 0 || m <= 0) throw "CSpline::FitXY: Out of memory.";
    std::vector<double> fitted(static_cast<size_t>(n));
    // Column k holds the basis spline of knot k (unit y there, 0 elsewhere)
    // at the data abscissae; the fit is linear in the knot values.
    CNumMatrix a(static_cast<unsigned>(m), static_cast<unsigned>(n), NumMatrixFormatColMajor);
    a.zeros();
    std::vector<double> unit(static_cast<size_t>(n), 0.0);
    std::vector<double> rhs(dataY, dataY + m);
    for (int k = 0; k < n; ++k) {
        std::fill(unit.begin(), unit.end(), 0.0);
        unit[k] = 1.0;
        // Each basis spline uses the same knots, flags and extra, so its column matches what the
        // final SetXY builds from those values.
        CSpline basis(n, flags, knotX, unit.data(), extra);
        double* column = a.GetColP(k);
        basis.GetY(m, dataX, column);
        if (weights != nullptr)
            for (int i = 0; i < m; ++i) column[i] *= weights[i];
    }
    if (weights != nullptr)
        for (int i = 0; i < m; ++i) rhs[i] *= weights[i];
    // The QR solve gives the knot values that minimise the weighted squared residuals; SetXY then
    // rebuilds the curve, so slopes and monotonic handling follow the same flags.
    a.FactorQR();
    CNumMatrix::solve(&a, fitted.data(), rhs.data());
    SetXY(n, flags, knotX, fitted.data(), extra);
}

void CSpline::Show() const {
    std::printf("Spline breaks:");
    for (int i = 0; i < mCount; ++i)
        std::printf("   break %i:  (x,y) = (%+12.8g, %+12.8g)   (dy/dx = %+12.8g)\n", i, mKnots[i].x, mKnots[i].y,
                    mKnots[i].d);
    std::fflush(stdout);
}

// Prints a four-knot test curve and samples it from -2 to 6 in steps of 0.5, where the end cubics
// extrapolate outside [0, 4]. It compares batch with single evaluation, then refits the first 16
// samples to the same knots.
void CSpline::SelfTest() {
    const double kx[4] = {0.0, 1.2, 3.0, 4.0};
    const double ky[4] = {0.0, 1.0, 0.5, 2.0};
    SetXY(4, 0, kx, ky, nullptr);
    Show();
    double xs[17], ys[17];
    for (int i = 0; i < 17; ++i) xs[i] = -2.0 + 0.5 * i;
    GetY(17, xs, ys);
    for (int i = 0; i < 17; ++i) std::printf("   f(%+4.2f) = %+12.8f  (%+12.8f)\n", xs[i], GetY(xs[i]), ys[i]);
    FitXY(4, 0, kx, nullptr, 16, xs, ys, nullptr);
    Show();
}

// Binary search for the segment whose left knot is at or below x; an x below the first knot yields
// segment 0, so the end segments extrapolate, and an exact hit returns that knot's index.
int CSpline::FindSegment(double x, int lo, int hi) const {
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (x == mKnots[mid].x) return mid;
        if (mKnots[mid].x <= x)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

double CSpline::GetY(double x) const {
    // The empty spline is the identity: GetY returns x, GetYp returns 1 and GetYpp returns 0.
    if (mCount == 0) return x;
    const int i = FindSegment(x);
    return SegmentY(mKnots[i], mKnots[i + 1], x);
}

double CSpline::GetYp(double x) const {
    if (mCount == 0) return 1.0;
    const int i = FindSegment(x);
    return SegmentYp(mKnots[i], mKnots[i + 1], x);
}

double CSpline::GetYpp(double x) const {
    if (mCount == 0) return 0.0;
    const int i = FindSegment(x);
    return SegmentYpp(mKnots[i], mKnots[i + 1], x);
}

void CSpline::GetPoly(int knot, double& centre, double coefficients[4]) const {
    PowerForm(mKnots[knot], mKnots[knot + 1], centre, coefficients);
}

namespace {

// Keeps the segment of the previous abscissa and moves only when the next
// one leaves it: first to the neighbour, then by binary search in the rest.
template <typename Spline>
int NextSegment(const Spline& s, const SSplinePoint* k, int count, int seg, double x) {
    const int last = count - 2;
    // Segment 0 is open to the left and the last segment is open to the right, matching
    // FindSegment's extrapolation.
    auto contains = [&](int i) { return (i == 0 || x >= k[i].x) && (i == last || x < k[i + 1].x); };
    if (seg < 0) return s.FindSegment(x);
    if (contains(seg)) return seg;
    // Moving right, the next segment is tried first; otherwise the search covers only the knots
    // from seg + 1 on.
    if (x >= k[seg + 1].x) return (seg + 1 <= last && contains(seg + 1)) ? seg + 1 : s.FindSegment(x, seg + 1, count - 1);
    return (seg > 0 && contains(seg - 1)) ? seg - 1 : s.FindSegment(x, 0, seg);
}

}  // namespace

void CSpline::GetY(int n, const double* x, double* y) const {
    if (mCount == 0) {
        std::copy(x, x + std::max(n, 0), y);
        return;
    }
    int seg = -1, polySeg = -1;
    double centre = 0.0, c[4] = {};
    // Power-form coefficients are recomputed only when the segment changes, so sorted inputs cost
    // one lookup per segment; the result equals the Hermite form of GetY(double) up to rounding.
    for (int i = 0; i < n; ++i) {
        seg = NextSegment(*this, mKnots, mCount, seg, x[i]);
        if (seg != polySeg) {
            GetPoly(seg, centre, c);
            polySeg = seg;
        }
        const double u = x[i] - centre;
        y[i] = c[0] + u * (c[1] + u * (c[2] + u * c[3]));
    }
}

void CSpline::GetYf(int n, const float* x, float* y) const {
    if (mCount == 0) {
        std::copy(x, x + std::max(n, 0), y);
        return;
    }
    int seg = -1, polySeg = -1;
    float centre = 0.0f, c[4] = {};
    // Same path in single precision: the centre and coefficients are rounded to float once per
    // segment and the polynomial is evaluated in float.
    for (int i = 0; i < n; ++i) {
        seg = NextSegment(*this, mKnots, mCount, seg, x[i]);
        if (seg != polySeg) {
            double dc[4], dcentre;
            GetPoly(seg, dcentre, dc);
            centre = float(dcentre);
            for (int j = 0; j < 4; ++j) c[j] = float(dc[j]);
            polySeg = seg;
        }
        const float u = x[i] - centre;
        y[i] = c[0] + u * (c[1] + u * (c[2] + u * c[3]));
    }
}

int CSpline::IsMonotonic() {
    // Any nonzero stored verdict answers without a re-check; the mixed, not-monotonic and
    // no-segment verdicts are stored as well and answer 0.
    const uint32_t stored = mFlags & kMonotonicMask;
    if (stored != 0) return stored == kIncreasing ? 1 : stored == kDecreasing ? -1 : 0;
    auto store = [this](uint32_t v) { mFlags = (mFlags & ~kMonotonicMask) | v; };
    if (mCount < 2) {
        store(kNoSegment);
        return 0;
    }
    bool sawUp = false, sawDown = false;
    for (int i = 0; i + 1 < mCount; ++i) {
        const SSplinePoint& a = mKnots[i];
        const SSplinePoint& b = mKnots[i + 1];
        if (!(b.x > a.x)) continue;
        // A segment counts only when the values and both knot slopes strictly agree in sign, so a
        // knot with slope 0 makes the curve not monotonic; zero-width segments are skipped above.
        const bool up = b.y > a.y && a.d > 0.0 && b.d > 0.0;
        const bool down = b.y < a.y && a.d < 0.0 && b.d < 0.0;
        if (!up && !down) {
            store(kNotMonotonic);
            return 0;
        }
        double centre, c[4];
        GetPoly(i, centre, c);
        if (c[3] != 0.0) {
            // The derivative is a parabola: its extreme at the inflection
            // point must keep the sign of the knot derivatives. The end
            // segments are checked where they extrapolate too.
            const double v = -c[2] / (3.0 * c[3]);
            const double w = (b.x - a.x) / 2.0;
            const bool examine = (v >= -w && v <= w) || (i == 0 && v < -w) || (i == mCount - 2 && v > w);
            if (examine && (c[1] + 2.0 * c[2] * v + 3.0 * c[3] * v * v) * a.d < 0.0) {
                store(kNotMonotonic);
                return 0;
            }
        }
        sawUp |= up;
        sawDown |= down;
    }
    if (sawUp && sawDown) {
        store(kMixed);
        return 0;
    }
    if (sawUp) {
        store(kIncreasing);
        return 1;
    }
    if (sawDown) {
        store(kDecreasing);
        return -1;
    }
    store(kNoSegment);
    return 0;
}

int CSpline::MakeMonotonic(uint32_t flags) {
    // Mode 1 forces an increasing curve: negative slopes become 0 and each y is raised to its
    // predecessor's, so y 0, 2, 1 becomes 0, 2, 2. Mode 2 mirrors this.
    const uint32_t mode = (flags & kMonotonicMask) >> 8;
    if (mode != 1 && mode != 2) return 0;
    for (int i = 0; i < mCount; ++i) {
        SSplinePoint& k = mKnots[i];
        if (mode == 1) {
            if (k.d < 0.0) k.d = 0.0;
            if (i > 0 && k.y < mKnots[i - 1].y) k.y = mKnots[i - 1].y;
        } else {
            if (k.d > 0.0) k.d = 0.0;
            if (i > 0 && k.y > mKnots[i - 1].y) k.y = mKnots[i - 1].y;
        }
    }
    // The cached bits are cleared so IsMonotonic re-examines the edited knots and stores its
    // verdict; on failure the previous flags, including their cache, are restored while the edited
    // knots stay.
    const uint32_t before = mFlags;
    mFlags &= ~kMonotonicMask;
    if (IsMonotonic() != 0) return 1;
    mFlags = before;
    return 0;
}

int CSpline::FindSegmentY(double y, int lo, int hi) const {
    const uint32_t dir = mFlags & kMonotonicMask;
    // Needs a cached increasing or decreasing verdict from IsMonotonic, else -1; a decreasing
    // curve is searched with the comparison reversed.
    if (dir != kIncreasing && dir != kDecreasing) return -1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        const double ym = mKnots[mid].y;
        if (y == ym) return mid;
        if (dir == kIncreasing ? ym <= y : ym >= y)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

double CSpline::GetX(double y) {
    if (mCount == 0) return y;
    // IsMonotonic sets the cache that FindSegmentY requires; a curve that is not monotonic answers
    // 0.
    const int direction = IsMonotonic();
    if (direction == 0) return 0.0;
    const int seg = FindSegmentY(y);
    if (seg < 0) return 0.0;

    SSplinePoint a = mKnots[seg], b = mKnots[seg + 1];
    // The segment is shifted by y so that the answer is a root, and flipped when falling so that
    // a.y <= b.y.
    a.y -= y;
    b.y -= y;
    if (a.y > b.y) {
        a.y = -a.y;
        b.y = -b.y;
        a.d = -a.d;
        b.d = -b.d;
    }
    double centre, c[4];
    PowerForm(a, b, centre, c);

    // Leading terms that are negligible against the segment's values at scale r are dropped, so
    // nroot never works on a near-zero top coefficient; when even the linear term is negligible
    // the segment is flat and its centre is returned.
    const double tol = (std::fabs(a.y) + std::fabs(b.y)) * 1e-8;
    const double r = std::fabs(a.d + b.d) + std::fabs(a.x - centre) + std::fabs(b.x - centre);
    int degree;
    if (tol < std::fabs(c[3]) * r * r * r)
        degree = 3;
    else if (tol < std::fabs(c[2]) * r * r)
        degree = 2;
    else if (tol < std::fabs(c[1]) * r)
        degree = 1;
    else
        return centre;

    double roots[3] = {0.0, 0.0, 0.0};
    const int found = CNumUtil::nroot(degree, c, roots);
    if (found == 0) return centre;
    if (found == 1 || found < 0) return centre + roots[0];

    // Roots are relative to the centre, and the first one inside the segment wins.
    const double lo = a.x - centre, hi = b.x - centre;
    for (int i = 0; i < found; ++i)
        if (roots[i] >= lo && roots[i] <= hi) return centre + roots[i];
    // A y equal to a knot's y puts a root on the segment's end, where
    // rounding may place it just outside; it is still the answer, not one of
    // the far roots below.
    const double slack = (hi - lo) * 1e-9;
    for (int i = 0; i < found; ++i)
        if (roots[i] >= lo - slack && roots[i] <= hi + slack) return centre + roots[i];
    // With no root on the segment, an increasing curve takes the nearest root above hi and a
    // decreasing one the nearest below lo, falling back to the largest or smallest root.
    const double* first = roots;
    const double* end = roots + found;
    if (direction > 0) {
        // Beyond the right end of an increasing curve.
        const double* best = nullptr;
        for (const double* p = first; p != end; ++p)
            if (*p > hi && (best == nullptr || *p < *best)) best = p;
        return centre + (best != nullptr ? *best : *std::max_element(first, end));
    }
    const double* best = nullptr;
    for (const double* p = first; p != end; ++p)
        if (*p < lo && (best == nullptr || *p > *best)) best = p;
    return centre + (best != nullptr ? *best : *std::min_element(first, end));
}

}  // namespace Nv::IC
