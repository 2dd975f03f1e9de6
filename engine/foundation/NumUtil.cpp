// Numeric and geometric parts of CNumUtil; the colour conversions live in
// NumUtilColor.cpp.
#include "engine/foundation/NumUtil.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Nv::IC {

namespace {

constexpr double kSqrtPi = 1.77245385090552;
constexpr double kHalfSqrtPi = 0.88622692545276;
constexpr double kTwoOverSqrtPi = 1.12837916709551;
constexpr double kSolve2x2Tolerance = 1.1102230246251565e-14;  // 50 x the double epsilon
constexpr double kSameLineTolerance = 2.220446049250313e-15;
constexpr double kThirdOfCircle = 2.094395102393193;  // 2 pi / 3

// Truncation to int that stays defined for NaN and out-of-range values.
int TruncateToInt(double v) {
    // NaN is the only value that compares unequal to itself, so a NaN input yields 0 here.
    if (!(v == v)) return 0;
    // Converting a double outside int's range to int is undefined, so the value is clamped first;
    // 1e12 becomes 2147483647 and -1e12 becomes -2147483648.
    return int(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

// --- error functions -----------------------------------------------------------

double CNumUtil::erfcx(double x) {
    // For negative x the scaled value is rebuilt from erfc, which in turn calls erfcx only with
    // |x|, so the two functions never recurse into each other more than once.
    if (x < 0.0) return std::exp(x * x) * erfc(x);
    if (x < 3.0) {
        // Abramowitz and Stegun 7.1.26: erfc(x) = exp(-x^2) P(t).
        const double t = 1.0 / (1.0 + 0.3275911 * x);
        // The polynomial P(t) is itself exp(x^2) erfc(x), which is why no exponential appears. At
        // x = 0, t = 1 and the coefficients sum to about 0.999999999, so erfcx(0) is close to 1.
        return 0.254829592 * t - 0.284496736 * t * t + 1.421413741 * t * t * t - 1.453152027 * t * t * t * t +
               1.061405429 * t * t * t * t * t;
    }
    // Continued-fraction tail for large x, where the polynomial loses accuracy.
    return 1.0 / (kSqrtPi * x + 1.0 / (1.0 / (0.879249 * x) + 1.128379 * x));
}

// Works on |x| through the scaled function and uses erfc(-x) = 2 - erfc(x) for negative arguments.
double CNumUtil::erfc(double x) {
    const double v = std::exp(-x * x) * erfcx(std::fabs(x));
    return x < 0.0 ? 2.0 - v : v;
}

double CNumUtil::erf(double x) {
    const double ax = std::fabs(x);
    double v;
    if (ax <= 0.1) {
        // Near 0, 1 - erfc cancels; the series is exact to double here.
        const double ax3 = ax * ax * ax;
        // This is x - x^3/3 + x^5/10 times 2/sqrt(pi), the series truncated after three terms.
        v = (ax - ax3 / 3.0 + ax3 * ax * ax / 10.0) * kTwoOverSqrtPi;
    } else {
        v = 1.0 - erfc(ax);
    }
    return x < 0.0 ? -v : v;
}

// Returns the integral of exp(-(t/s)^2) for t from a to b, which is s sqrt(pi)/2 (erf(b/s) -
// erf(a/s)). Swapping reversed limits flips the sign of the result.
double CNumUtil::gaussi(double a, double b, double s) {
    double u = a / s, v = b / s;
    bool negate = false;
    if (u > v) {
        std::swap(u, v);
        negate = true;
    }
    // With both ends at or below zero, [u, v] is mapped to [-v, -u]. Since erf is odd, the
    // difference is unchanged.
    if (v <= 0.0) {  // mirror into the positive half
        const double t = u;
        u = -v;
        v = -t;
    }
    double d;
    if (u <= 0.0) {
        d = erf(v) - erf(u);
    } else {
        // Both ends positive: subtract whichever pair of values is smaller,
        // which loses less precision in the tail.
        const double eu = erf(u), ev = erf(v), cu = erfc(u), cv = erfc(v);
        // For example, with u = 3 and v = 4 both erf values are near 0.99998 and both erfc values
        // are below 3e-5. The erfc pair is then used, which avoids 1 - 1 cancellation.
        d = (std::fabs(cu) + std::fabs(cv) > std::fabs(eu) + std::fabs(ev)) ? ev - eu : cu - cv;
    }
    const double result = d * s * kHalfSqrtPi;
    return negate ? -result : result;
}

// --- small linear algebra --------------------------------------------------------

void CNumUtil::cross(const double a[3], const double b[3], double out[3]) {
    // All three components are computed before any store, so out may be the same array as a or b.
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

int CNumUtil::solve2x2(const double m[4], double x[2], const double b[2]) {
    return solve2x2(m, x, b, kSolve2x2Tolerance);
}

// The matrix m is column-major, with the first column in m[0] and m[1], and x may be the same
// array as b. x is always written, even when the result is -1. For a zero determinant, x holds
// infinities or NaN.
int CNumUtil::solve2x2(const double m[4], double x[2], const double b[2], double tolerance) {
    const double p = m[0] * m[3], q = m[1] * m[2];
    const double det = p - q;
    const double b0 = b[0], b1 = b[1];
    x[0] = (m[3] * b0 - m[2] * b1) / det;
    x[1] = (b1 * m[0] - b0 * m[1]) / det;
    // Flags the system as near-singular relative to the size of the two products. For m = {1, 2,
    // 2, 4}, p = q = 4 and det = 0, so the result is -1.
    return tolerance * (std::fabs(p) + std::fabs(q)) >= std::fabs(det) ? -1 : 0;
}

// m is row-major. cIJ is the cofactor of element (I, J), and the divisor expands the determinant
// down the first column. The solution is adj(m) b / det by Cramer's rule; no singularity test is
// made. Because b is copied first, x may be b.
void CNumUtil::solve3x3(const double m[9], double x[3], const double b[3]) {
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c10 = m[2] * m[7] - m[1] * m[8];
    const double c20 = m[1] * m[5] - m[2] * m[4];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c11 = m[0] * m[8] - m[2] * m[6];
    const double c21 = m[2] * m[3] - m[0] * m[5];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double c12 = m[1] * m[6] - m[0] * m[7];
    const double c22 = m[0] * m[4] - m[1] * m[3];
    const double r = 1.0 / (c00 * m[0] + c10 * m[3] + c20 * m[6]);
    const double b0 = b[0], b1 = b[1], b2 = b[2];
    x[0] = (c00 * b0 + c10 * b1 + c20 * b2) * r;
    x[1] = (c01 * b0 + c11 * b1 + c21 * b2) * r;
    x[2] = (c02 * b0 + c12 * b1 + c22 * b2) * r;
}

namespace {

// Adjugate (transposed cofactors) of a row-major 3 x 3 matrix.
void Adjugate3x3(const double m[9], double adj[9]) {
    adj[0] = m[4] * m[8] - m[5] * m[7];
    adj[1] = m[2] * m[7] - m[1] * m[8];
    adj[2] = m[1] * m[5] - m[2] * m[4];
    adj[3] = m[5] * m[6] - m[3] * m[8];
    adj[4] = m[0] * m[8] - m[2] * m[6];
    adj[5] = m[2] * m[3] - m[0] * m[5];
    adj[6] = m[3] * m[7] - m[4] * m[6];
    adj[7] = m[1] * m[6] - m[0] * m[7];
    adj[8] = m[0] * m[4] - m[1] * m[3];
}

}  // namespace

void CNumUtil::invert3x3(const double m[9], double out[9]) {
    double adj[9];
    Adjugate3x3(m, adj);
    // First-row expansion: the first column of the adjugate holds the
    // cofactors of the first row.
    const double r = 1.0 / (m[0] * adj[0] + m[1] * adj[3] + m[2] * adj[6]);
    for (int k = 0; k < 9; ++k) out[k] = adj[k] * r;
}

// Computes the determinant from the six triple products of the rule of Sarrus. out is filled even
// when the result is -1. A tolerance of 0 or less selects the default. For the identity, det = 1
// and magnitude = 1, so the result is 0.
int CNumUtil::invert3x3(const double m[9], double out[9], double tolerance) {
    const double p1 = m[0] * m[4] * m[8], p2 = m[1] * m[5] * m[6], p3 = m[2] * m[3] * m[7];
    const double n1 = m[2] * m[4] * m[6], n2 = m[0] * m[5] * m[7], n3 = m[1] * m[3] * m[8];
    const double det = p1 + p2 + p3 - n1 - n2 - n3;
    double adj[9];
    Adjugate3x3(m, adj);
    for (int k = 0; k < 9; ++k) out[k] = adj[k] / det;
    const double tol = tolerance > 0.0 ? tolerance : kSolve2x2Tolerance;
    const double magnitude =
        std::fabs(p1) + std::fabs(p2) + std::fabs(p3) + std::fabs(n1) + std::fabs(n2) + std::fabs(n3);
    return std::fabs(det) <= tol * magnitude ? -1 : 0;
}

// Both operands are row-major. The product is built in r first, so out may alias a or b.
void CNumUtil::mult3x3(const float a[9], const float b[9], float out[9]) {
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    std::copy(r, r + 9, out);
}

void CNumUtil::mult3x3(const double a[9], const double b[9], double out[9]) {
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    std::copy(r, r + 9, out);
}

// --- geometry ------------------------------------------------------------------------

void CNumUtil::linepoint(double p[2], const double d[2]) {
    // Moves p to the foot of the perpendicular from the origin onto the line through p with
    // direction d. For p = (2, 1) and d = (1, 0), e = 2 and p becomes (0, 1).
    const double e = (d[0] * p[0] + d[1] * p[1]) / (d[0] * d[0] + d[1] * d[1]);
    p[0] -= e * d[0];
    p[1] -= e * d[1];
}

// Returns a signed distance. Inside the box it is the positive distance to the nearest edge;
// outside it is the negated distance to the box; on the boundary it is 0. For the box [0,2]x[0,2],
// the point (1, 0.5) gives 0.5 and (3, 3) gives -1.414.
double CNumUtil::boxdist(double px, double py, double x0, double x1, double y0, double y1) {
    const double xmin = std::min(x0, x1), xmax = std::max(x0, x1);
    const double ymin = std::min(y0, y1), ymax = std::max(y0, y1);
    if (px <= xmin || px >= xmax) {
        const double edge = px <= xmin ? xmin : xmax;
        if (py < ymin) return -std::hypot(px - edge, py - ymin);
        if (py > ymax) return -std::hypot(px - edge, py - ymax);
        return px <= xmin ? px - xmin : xmax - px;
    }
    if (py <= ymin) return py - ymin;
    if (py >= ymax) return ymax - py;
    return std::min(std::min(xmax - px, px - xmin), std::min(ymax - py, py - ymin));
}

// x[0..1], y[0..1] are the ends of segment 1 and x[2..3], y[2..3] those of segment 2. The result
// is -1 for one common line, -2 for distinct parallel lines, 1 when the crossing lies outside
// either segment's box, and 0 otherwise. ix and iy are written only when the lines cross.
int CNumUtil::lineintersect(const double x[4], const double y[4], double* ix, double* iy) {
    double b1[2] = {x[0], y[0]}, b2[2] = {x[2], y[2]};
    const double d1[2] = {x[1] - x[0], y[1] - y[0]}, d2[2] = {x[3] - x[2], y[3] - y[2]};
    // Base points nearest to the origin keep the system well scaled.
    linepoint(b1, d1);
    linepoint(b2, d2);
    // Columns d1 and d2 give t d1 + s d2 = b2 - b1, so the crossing is b1 + t d1, which equals b2
    // - s d2.
    const double m[4] = {d1[0], d1[1], d2[0], d2[1]};
    const double rhs[2] = {b2[0] - b1[0], b2[1] - b1[1]};
    double ts[2];
    if (solve2x2(m, ts, rhs) != 0) {
        // On parallel lines, the feet of the perpendiculars from the origin coincide exactly when
        // the lines are the same. This makes base-point separation a test for a shared line.
        const double apart = std::fabs(b1[0] - b2[0]) + std::fabs(b1[1] - b2[1]);
        const double scale = std::fabs(b1[0]) + std::fabs(b2[0]) + std::fabs(b1[1]) + std::fabs(b2[1]);
        return apart <= scale * kSameLineTolerance ? -1 : -2;
    }
    const double t = ts[0], s = ts[1];
    double px, py;
    // Both formulas give the same point in exact arithmetic; the line whose parameter is smaller
    // in magnitude is used.
    if (std::fabs(t) <= std::fabs(s)) {
        px = b1[0] + t * d1[0];
        py = b1[1] + t * d1[1];
    } else {
        px = b2[0] - s * d2[0];
        py = b2[1] - s * d2[1];
    }
    if (ix != nullptr) *ix = px;
    if (iy != nullptr) *iy = py;
    if (boxdist(px, py, x[0], x[1], y[0], y[1]) < 0.0) return 1;
    if (boxdist(px, py, x[2], x[3], y[2], y[3]) < 0.0) return 1;
    return 0;
}

// Returns 0/1 when the range contains zero. A negative range is mirrored and the sign restored at
// the end. The result is 1 when the denominator limit stopped the search, else 0. For [0.3, 0.35]
// the search gives 1/3.
int CNumUtil::RangeToFraction(double lo, double hi, double maxDen, int& num, int& den) {
    if (lo > hi) std::swap(lo, hi);
    if (lo <= 0.0 && hi >= 0.0) {
        num = 0;
        den = 1;
        return 0;
    }
    const bool negative = hi < 0.0;
    if (negative) {
        const double t = lo;
        lo = -hi;
        hi = -t;
    }
    // A negative maxDen limits by its magnitude, and 0 means no practical limit. Only a positive
    // maxDen allows the semiconvergent fallback below.
    const double limit = maxDen < 0.0 ? -maxDen : (maxDen == 0.0 ? 2147483647.0 : maxDen);

    // Expand both ends as continued fractions while their partial quotients
    // agree; p1/q1 and p2/q2 are the two previous convergents.
    const double x = lo, y = hi;
    double xc = x, yc = y;
    double p1 = 1, p2 = 0, q1 = 0, q2 = 1;
    double p = 0, q = 1, a = 0;
    bool limited = false;
    for (int step = 1;; ++step) {
        const double ax = std::floor(xc), ay = std::floor(yc);
        // When the integer parts differ, min + 1 is the smallest integer above the lower quotient.
        // For [0.3, 0.35], the second step sees 3 and 2, so a = 3 and p/q = 1/3.
        if (ax != ay) {
            a = std::min(ax, ay) + 1;
            p = a * p1 + p2;
            q = a * q1 + q2;
            limited = q > limit;
            break;
        }
        a = ax;
        p = a * p1 + p2;
        q = a * q1 + q2;
        if (q > limit) {
            limited = true;
            break;
        }
        const double ex = p - q * x, ey = p - q * y;
        // The loop stops when a convergent hits an end exactly or after 50 steps, keeping p/q as
        // the answer.
        if (ex == 0.0 || ey == 0.0 || step >= 50) break;
        xc = (x * q1 - p1) / ex;
        yc = (y * q1 - p1) / ey;
        p2 = p1;
        p1 = p;
        q2 = q1;
        q1 = q;
    }
    int result = 0;
    if (limited) {
        result = 1;
        // Fall back to the best fraction within the limit: the
        // semiconvergent (t p1 + p2) / (t q1 + q2) when it is admissible,
        // else the last convergent.
        bool semi = false;
        if (maxDen > 0.0) {
            // t becomes the largest multiplier with t q1 + q2 <= maxDen. For [0.3, 0.35] with
            // maxDen = 2, q = 3 is too large, t = 2, and a = 3 < 4 gives 1/2.
            double t = std::ceil((maxDen - q2) / q1);
            while (t * q1 + q2 > maxDen) t -= 1;
            if (a < 2 * t) {
                p = t * p1 + p2;
                q = t * q1 + q2;
                semi = true;
            }
        }
        if (!semi) {
            p = p1;
            q = q1;
        }
    }
    num = TruncateToInt(negative ? -p : p);
    den = TruncateToInt(q);
    return result;
}

// --- roots ------------------------------------------------------------------------------

int CNumUtil::qroot(const double c[3], double roots[2]) {
    // Uses c[2] x^2 + c[1] x + c[0]. A negative discriminant returns 0 and leaves roots untouched.
    // For {2, -3, 1}, q = 2 gives roots 2 and 1.
    const double disc = c[1] * c[1] - 4.0 * c[0] * c[2];
    if (disc < 0.0) return 0;
    // The sign choice avoids cancellation; the second root comes from
    // Vieta's product.
    const double q = c[1] < 0.0 ? -0.5 * (c[1] - std::sqrt(disc)) : -0.5 * (c[1] + std::sqrt(disc));
    roots[0] = q / c[2];
    roots[1] = c[0] / q;
    return 2;
}

int CNumUtil::croot(const double c[4], double roots[3]) {
    // Dividing by c[3] makes the cubic monic, x^3 + A x^2 + B x + C.
    const double A = c[2] / c[3], B = c[1] / c[3], C = c[0] / c[3];
    const double Q = (A * A - 3.0 * B) / 9.0;
    const double R = (2.0 * A * A * A - 9.0 * A * B + 27.0 * C) / 54.0;
    const double Q3 = Q * Q * Q;
    // Q^3 > R^2 means three distinct real roots, found by the trigonometric form. Equality falls
    // to the one-root branch. For x^3 - x, theta = pi/2 and the roots come out unsorted as -1, 1,
    // 0.
    if (Q3 > R * R) {
        const double theta = std::acos(R / std::sqrt(Q3));
        const double m = -2.0 * std::sqrt(Q);
        roots[0] = m * std::cos(theta / 3.0) - A / 3.0;
        roots[1] = m * std::cos(theta / 3.0 + kThirdOfCircle) - A / 3.0;
        roots[2] = m * std::cos(theta / 3.0 - kThirdOfCircle) - A / 3.0;
        return 3;
    }
    // S takes the sign opposite to R, and T is set to 0 when S is 0 to avoid dividing by zero.
    double S = std::cbrt(std::fabs(R) + std::sqrt(R * R - Q3));
    if (R > 0.0) S = -S;
    const double T = S == 0.0 ? 0.0 : Q / S;
    roots[0] = S + T - A / 3.0;
    return 1;
}

// c holds degree + 1 coefficients, lowest power first. Any degree other than 1, 2 or 3 returns -1
// without writing roots.
int CNumUtil::nroot(int degree, const double* c, double* roots) {
    switch (degree) {
        case 1: roots[0] = -c[0] / c[1]; return 1;
        case 2: return qroot(c, roots);
        case 3: return croot(c, roots);
        default: return -1;
    }
}

}  // namespace Nv::IC
