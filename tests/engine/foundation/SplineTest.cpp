/*
 * Tests a cubic spline that interpolates sorted knots under chosen end conditions, extends beyond
 * its ends either linearly or flat, and can be evaluated, inverted, fitted to data, stretched and
 * copied. Results are checked against closed forms: the identity, lines, a parabola, a cubic, and
 * a natural spline computed independently by NaturalReference. Point-list constructors choose
 * their flags from the number of points given, while the array constructors take flags explicitly;
 * the tests use this to compare merged or cleaned point lists with explicit builds. Errors surface
 * as thrown C strings, which Thrown turns into text.
 */
#include "engine/foundation/Spline.h"

#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using Nv::IC::CSpline;
using Nv::IC::Point2D;

namespace {

// Natural cubic spline through four points by the second-derivative (moment)
// formulation: a derivation independent of the Hermite form under test.
struct NaturalReference {
    // x and y hold the knots; m holds the second derivative at each knot, with both ends zero for
    // the natural condition.
    double x[4], y[4], m[4];

    NaturalReference(const double (&xs)[4], const double (&ys)[4]) {
        for (int i = 0; i < 4; ++i) {
            x[i] = xs[i];
            y[i] = ys[i];
        }
        // h0 to h2 are the segment widths. r1 and r2 are six times the change in slope at the two
        // interior knots, which forms the right-hand side of the moment equations.
        const double h0 = x[1] - x[0], h1 = x[2] - x[1], h2 = x[3] - x[2];
        const double r1 = 6.0 * ((y[2] - y[1]) / h1 - (y[1] - y[0]) / h0);
        const double r2 = 6.0 * ((y[3] - y[2]) / h2 - (y[2] - y[1]) / h1);
        // [2(h0+h1)  h1      ] [m1]   [r1]
        // [h1        2(h1+h2)] [m2] = [r2]
        const double a = 2.0 * (h0 + h1), b = h1, d = 2.0 * (h1 + h2);
        // Cramer's rule solves the 2 x 2 system. For increasing x the determinant is positive,
        // because each diagonal term exceeds the off-diagonal h1.
        const double det = a * d - b * b;
        m[0] = 0.0;
        m[1] = (r1 * d - b * r2) / det;
        m[2] = (a * r2 - b * r1) / det;
        m[3] = 0.0;
    }

    double operator()(double v) const {
        // Values below x[1] use the first segment and values from x[2] up use the last. Outside
        // [x[0], x[3]] the end cubic would be extrapolated, so the reference is compared only
        // inside the knots.
        int i = v < x[1] ? 0 : v < x[2] ? 1 : 2;
        const double h = x[i + 1] - x[i];
        const double a = x[i + 1] - v, b = v - x[i];
        // In the moment form the first two terms carry the curvature and the last two interpolate
        // linearly, so the curve equals y[i] at v = x[i] and y[i+1] at v = x[i+1].
        return m[i] * a * a * a / (6 * h) + m[i + 1] * b * b * b / (6 * h) + (y[i] / h - m[i] * h / 6) * a +
               (y[i + 1] / h - m[i + 1] * h / 6) * b;
    }
};

std::string Thrown(const std::function<void()>& f) {
    try {
        // Only const char* exceptions are caught; any other exception propagates and fails the
        // test, and no throw at all gives the empty string.
        f();
    } catch (const char* text) {
        return text;
    }
    return "";
}

}  // namespace

TEST(SplineTest, NoKnotsIsTheIdentity) {
    // An empty point list gives a no-op that maps every x to itself, with slope 1, no curvature
    // and GetX as the identity.
    CSpline s(std::vector<Point2D>{});
    EXPECT_TRUE(s.IsNoop());
    for (double x : {-3.0, 0.0, 0.25, 7.5}) {
        EXPECT_EQ(s.GetY(x), x);
        EXPECT_EQ(s.GetYp(x), 1.0);
        EXPECT_EQ(s.GetYpp(x), 0.0);
        EXPECT_EQ(s.GetX(x), x);
    }
}

TEST(SplineTest, DefaultIsTheZeroCurve) {
    CSpline s;
    // A default spline is not a no-op: it evaluates to 0 everywhere.
    EXPECT_FALSE(s.IsNoop());
    for (double x : {-5.0, 0.0, 0.5, 9.0}) EXPECT_EQ(s.GetY(x), 0.0);
}

TEST(SplineTest, LineAndConstant) {
    CSpline s;
    // The arguments are slope, then intercept: 2 x 3 + 1 = 7 and 2 x -3 + 1 = -5; after the second
    // call, -0.5 x 4 + 2 = 0.
    s.SetLine(2.0, 1.0);
    EXPECT_DOUBLE_EQ(s.GetY(3.0), 7.0);
    EXPECT_DOUBLE_EQ(s.GetY(-3.0), -5.0);
    EXPECT_DOUBLE_EQ(s.GetYp(10.0), 2.0);
    EXPECT_EQ(s.IsMonotonic(), 1);
    s.SetLine(-0.5, 2.0);
    EXPECT_EQ(s.IsMonotonic(), -1);
    EXPECT_DOUBLE_EQ(s.GetY(4.0), 0.0);
    s.SetConst(4.0);
    EXPECT_DOUBLE_EQ(s.GetY(-100.0), 4.0);
    EXPECT_DOUBLE_EQ(s.GetY(100.0), 4.0);
}

TEST(SplineTest, ThreePointsGiveTheParabolaWithLinearEnds) {
    // Flags 95: zero third derivative at both ends, one extension knot each.
    CSpline s(std::vector<Point2D>{{0, 0}, {1, 1}, {2, 4}});
    // Only the low byte of the flags is compared, and the flags are printed in hex on failure.
    EXPECT_EQ(s.GetFlags() & 0xFF, 95u) << std::hex << s.GetFlags();
    for (double x = 0.0; x <= 2.0; x += 0.125) {
        EXPECT_NEAR(s.GetY(x), x * x, 1e-12) << x;
        EXPECT_NEAR(s.GetYp(x), 2 * x, 1e-12) << x;
        // At x = 2 the extension's zero-length segment begins (no curvature).
        if (x < 2.0) {
            EXPECT_NEAR(s.GetYpp(x), 2.0, 1e-9) << x;
        }
    }
    // Beyond the knots: the tangent lines at the ends.
    EXPECT_NEAR(s.GetY(-1.0), 0.0, 1e-12);
    // Past x = 2 the curve follows the end tangent with slope 2 x 2 = 4, so y = 4 + 4 (x - 2).
    EXPECT_NEAR(s.GetY(3.0), 4.0 + 4.0 * 1.0, 1e-12);
    EXPECT_NEAR(s.GetY(5.0), 4.0 + 4.0 * 3.0, 1e-12);
}

TEST(SplineTest, FourPointsGiveTheNaturalSpline) {
    const double xs[4] = {0.0, 1.0, 2.5, 4.0}, ys[4] = {0.0, 2.0, 1.0, 3.0};
    NaturalReference ref(xs, ys);
    CSpline s(std::vector<Point2D>{{0, 0}, {1, 2}, {2.5, 1}, {4, 3}});
    for (double x = 0.0; x <= 4.0; x += 0.1) EXPECT_NEAR(s.GetY(x), ref(x), 1e-12) << x;
    EXPECT_NEAR(s.GetYpp(0.0), 0.0, 1e-12);
    // The end is probed just inside 4 because the extension segment starts at the last knot.
    EXPECT_NEAR(s.GetYpp(4.0 - 1e-12), 0.0, 1e-9);
    // Linear beyond the ends, with the end slopes.
    EXPECT_NEAR(s.GetY(-2.0), -2.0 * s.GetYp(0.0), 1e-12);
    EXPECT_NEAR(s.GetY(6.0), 3.0 + 2.0 * s.GetYp(4.0), 1e-12);
}

TEST(SplineTest, NotAKnotReproducesACubic) {
    auto f = [](double x) { return x * x * x - 2 * x + 1; };
    const double xs[5] = {0.0, 0.5, 1.5, 2.0, 3.0};
    double ys[5];
    for (int i = 0; i < 5; ++i) ys[i] = f(xs[i]);
    // With explicit flags 0 and five knots, the test expects not-a-knot ends, which reproduce a
    // cubic exactly. This also holds outside the knots at -1 and 4, so the extrapolation must
    // follow the end cubic there.
    CSpline s(5, 0, xs, ys, nullptr);
    for (double x = -1.0; x <= 4.0; x += 0.25) EXPECT_NEAR(s.GetY(x), f(x), 1e-10) << x;
}

TEST(SplineTest, EndConditionsHoldTheGivenValues) {
    const double xs[4] = {0.0, 1.0, 2.0, 3.5}, ys[4] = {1.0, 0.0, 2.0, 2.5};
    struct Case {
        uint32_t flags;
        double (CSpline::*measure)(double) const;
    } cases[] = {{1 | 4, &CSpline::GetYp}, {2 | 8, &CSpline::GetYpp}};
    const double extra[2] = {0.75, -1.25};
    for (const Case& c : cases) {
        CSpline s(4, c.flags, xs, ys, extra);
        EXPECT_NEAR((s.*c.measure)(0.0), 0.75, 1e-9) << c.flags;
        // The end is probed just inside the last knot, where the last real segment still applies;
        // the looser tolerance allows for that offset.
        EXPECT_NEAR((s.*c.measure)(3.5 - 1e-12), -1.25, 1e-6) << c.flags;
        // Whatever the end condition, the spline must still pass through every knot.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.GetY(xs[i]), ys[i], 1e-12);
    }
    // Third derivative: the first segment's cubic has 6 c3 = start value.
    CSpline s(4, 3 | 12, xs, ys, extra);
    double centre, c[4];
    // GetPoly returns a segment's cubic as coefficients about centre, so 6 c[3] is its constant
    // third derivative; index GetCount() - 2 selects the last segment.
    s.GetPoly(0, centre, c);
    EXPECT_NEAR(6 * c[3], 0.75, 1e-9);
    s.GetPoly(s.GetCount() - 2, centre, c);
    EXPECT_NEAR(6 * c[3], -1.25, 1e-9);
}

TEST(SplineTest, SmallPointCounts) {
    CSpline two(std::vector<Point2D>{{0, 0}, {1, 1}});
    // Two points give the straight line through them, continued on both sides.
    for (double x : {-2.0, 0.0, 0.3, 1.0, 5.0}) EXPECT_NEAR(two.GetY(x), x, 1e-15);

    const double x1[1] = {0.5}, y1[1] = {0.2};
    CSpline one(1, 0, x1, y1, nullptr);
    // One point with no end condition gives a constant at its y.
    for (double x : {-10.0, 0.5, 10.0}) EXPECT_DOUBLE_EQ(one.GetY(x), 0.2);

    // One point with a start slope: a line of that slope through it.
    const double slopes[2] = {2.0, 0.0};
    CSpline sloped(1, 1, x1, y1, slopes);
    // Worked example: 0.2 + 2.0 x (1.5 - 0.5) = 2.2, and at x = -0.5 the value is 0.2 - 2.0.
    EXPECT_DOUBLE_EQ(sloped.GetY(1.5), 0.2 + 2.0);
    EXPECT_DOUBLE_EQ(sloped.GetY(-0.5), 0.2 - 2.0);
}

TEST(SplineTest, KnotsAreSortedUnlessGivenAscending) {
    const double xs[4] = {2.0, 0.0, 3.0, 1.0}, ys[4] = {4.0, 0.0, 9.0, 1.0};
    CSpline unsorted(4, 0, xs, ys, nullptr);
    const double sx[4] = {0.0, 1.0, 2.0, 3.0}, sy[4] = {0.0, 1.0, 4.0, 9.0};
    CSpline sorted(4, 0, sx, sy, nullptr);
    ASSERT_EQ(unsorted.GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        // Knots are reordered by x, with each y kept beside its x, so their derivatives equal
        // those of the same points given in order.
        EXPECT_EQ(unsorted.GetKnots()[i].x, sx[i]);
        EXPECT_DOUBLE_EQ(unsorted.GetKnots()[i].d, sorted.GetKnots()[i].d);
    }
    // Flag 0x4000 keeps the first two points in the given order, (2, 4) then (0, 0), without
    // sorting.
    CSpline asGiven(2, 0x4000, xs, ys, nullptr);
    EXPECT_EQ(asGiven.GetKnots()[0].x, 2.0);
    EXPECT_EQ(asGiven.GetKnots()[1].x, 0.0);
}

TEST(SplineTest, PointsOfEqualXAreMergedKeepingTheLast) {
    // Two points share x = 0.5, and the later y, 0.8, replaces the earlier 0.2.
    CSpline merged(std::vector<Point2D>{{0, 0}, {0.5, 0.2}, {1, 1}, {0.5, 0.8}});
    // Four points were given, so the flags are those of four (90).
    const double ex[3] = {0, 0.5, 1}, ey[3] = {0, 0.8, 1};
    CSpline expected(3, 90, ex, ey, nullptr);
    for (double x = -0.5; x <= 1.5; x += 0.05) {
        EXPECT_TRUE(std::isfinite(merged.GetY(x)));
        EXPECT_DOUBLE_EQ(merged.GetY(x), expected.GetY(x)) << x;
    }
    // Two points at one x leave one point: a constant, not a division by 0.
    const double xs[2] = {0.3, 0.3}, ys[2] = {0.1, 0.6};
    CSpline single(2, 0, xs, ys, nullptr);
    EXPECT_DOUBLE_EQ(single.GetY(0.0), 0.6);
    EXPECT_DOUBLE_EQ(single.GetY(0.9), 0.6);
}

TEST(SplineTest, NonFinitePointsAreDropped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Points with a NaN x or y are removed, which leaves (0, 0) and (1, 1): the identity line,
    // extended both ways.
    CSpline s(std::vector<Point2D>{{0, 0}, {nan, 0.5}, {0.5, nan}, {1, 1}});
    for (double x : {-1.0, 0.25, 2.0}) EXPECT_NEAR(s.GetY(x), x, 1e-15);
}

TEST(SplineTest, FlatExtensionsHoldTheEndValues) {
    const double xs[3] = {0.2, 0.5, 0.9}, ys[3] = {0.1, 0.7, 0.8};
    // With both flags set, values below 0.2 stay at 0.1 and values above 0.9 stay at 0.8, instead
    // of continuing the end slopes.
    CSpline s(3, 0x20 | 0x80, xs, ys, nullptr);
    EXPECT_DOUBLE_EQ(s.GetY(-3.0), 0.1);
    EXPECT_DOUBLE_EQ(s.GetY(0.1), 0.1);
    EXPECT_DOUBLE_EQ(s.GetY(1.5), 0.8);
    EXPECT_DOUBLE_EQ(s.GetY(40.0), 0.8);
}

TEST(SplineTest, ManyPointEvaluationMatchesSinglePoints) {
    CSpline s(std::vector<Point2D>{{0, 0.1}, {0.2, 0.5}, {0.45, 0.4}, {0.7, 0.9}, {1, 0.95}});
    // Unsorted, repeated and out-of-range abscissae.
    std::vector<double> xs = {0.5, -0.3, 0.0, 0.99, 0.2, 0.2, 1.7, 0.45, 0.1, 0.71, -2.0, 0.69};
    std::vector<double> ys(xs.size());
    // The batch overloads take a count plus input and output arrays, and the inputs need not be
    // sorted or inside the knots.
    s.GetY(int(xs.size()), xs.data(), ys.data());
    std::vector<float> xf(xs.begin(), xs.end()), yf(xs.size());
    s.GetYf(int(xf.size()), xf.data(), yf.data());
    for (size_t i = 0; i < xs.size(); ++i) {
        EXPECT_NEAR(ys[i], s.GetY(xs[i]), 1e-12) << xs[i];
        // The float path is compared only to about single precision.
        EXPECT_NEAR(yf[i], s.GetYf(xf[i]), 2e-6) << xs[i];
    }
}

TEST(SplineTest, MonotonicityFindings) {
    struct Case {
        std::vector<Point2D> points;
        int expected;
    } cases[] = {
        {{{0, 0}, {0.3, 0.5}, {0.7, 0.8}, {1, 1}}, 1},
        {{{0, 1}, {0.4, 0.6}, {1, 0}}, -1},
        {{{0, 0}, {1, 1}, {2, 0}}, 0},
    };
    for (const Case& c : cases) {
        CSpline s(c.points);
        EXPECT_EQ(s.IsMonotonic(), c.expected);
    }
}

TEST(SplineTest, MonotonicRequestLevelsTheKnots) {
    const double xs[4] = {0, 1, 2, 3}, ys[4] = {0.0, 1.0, 0.8, 2.0};
    // The data dip from 1.0 to 0.8, yet with flag 0x100 the knots must come out non-decreasing
    // with non-negative derivatives.
    CSpline s(4, 0x100, xs, ys, nullptr);
    for (int i = 1; i < s.GetCount(); ++i) {
        EXPECT_GE(s.GetKnots()[i].y, s.GetKnots()[i - 1].y);
        EXPECT_GE(s.GetKnots()[i].d, 0.0);
    }
}

TEST(SplineTest, GetXInvertsGetY) {
    CSpline s(std::vector<Point2D>{{0, 0}, {0.3, 0.5}, {0.7, 0.8}, {1, 1}});
    ASSERT_EQ(s.IsMonotonic(), 1);
    // The x values include points outside the knots, where the linear extensions must also be
    // inverted.
    for (double x = -0.5; x <= 1.5; x += 0.0625) EXPECT_NEAR(s.GetX(s.GetY(x)), x, 1e-9) << x;
    // At a knot the root lies on a segment end.
    EXPECT_NEAR(s.GetX(0.5), 0.3, 1e-12);
    EXPECT_NEAR(s.GetX(0.0), 0.0, 1e-12);

    CSpline falling(std::vector<Point2D>{{0, 1}, {0.4, 0.6}, {1, 0}});
    ASSERT_EQ(falling.IsMonotonic(), -1);
    for (double x = -0.25; x <= 1.25; x += 0.125) EXPECT_NEAR(falling.GetX(falling.GetY(x)), x, 1e-9) << x;

    CSpline bump(std::vector<Point2D>{{0, 0}, {1, 1}, {2, 0}});
    // For a curve that is not monotonic, GetX returns 0.0 rather than a root.
    EXPECT_EQ(bump.GetX(0.5), 0.0);  // not invertible
}

TEST(SplineTest, FitXYRecoversTheKnots) {
    const double kx[5] = {0.0, 0.25, 0.5, 0.8, 1.0}, ky[5] = {0.1, 0.6, 0.4, 0.9, 0.7};
    const uint32_t flags = 0x5A;
    CSpline source(5, flags, kx, ky, nullptr);
    std::vector<double> dx, dy, w;
    for (int i = 0; i <= 40; ++i) {
        // The 41 samples run from -0.1 to 1.1, past both end knots into the extensions; the
        // weights cycle through 1, 2, 3.
        dx.push_back(-0.1 + 1.2 * i / 40.0);
        dy.push_back(source.GetY(dx.back()));
        w.push_back(1.0 + (i % 3));
    }
    // The fit runs once without weights and once with them. The data lie exactly on the source
    // spline, so both fits must give back its knot values.
    for (const double* weights : {static_cast<const double*>(nullptr), static_cast<const double*>(w.data())}) {
        CSpline fit;
        // The fit uses the source's knot x positions and flags, so the knot counts can be compared
        // directly.
        fit.FitXY(5, flags, kx, nullptr, int(dx.size()), dx.data(), dy.data(), weights);
        ASSERT_EQ(fit.GetCount(), source.GetCount());
        for (int i = 0; i < fit.GetCount(); ++i) EXPECT_NEAR(fit.GetKnots()[i].y, source.GetKnots()[i].y, 1e-10);
    }
}

TEST(SplineTest, FitXYWithoutKnotsOrDataThrows) {
    const double x[2] = {0, 1};
    CSpline s;
    // Zero knots and zero data points both throw the same message, which the test requires word
    // for word.
    EXPECT_EQ(Thrown([&] { s.FitXY(0, 0, x, nullptr, 2, x, x, nullptr); }), "CSpline::FitXY: Out of memory.");
    EXPECT_EQ(Thrown([&] { s.FitXY(2, 0, x, nullptr, 0, x, x, nullptr); }), "CSpline::FitXY: Out of memory.");
    CSpline empty(std::vector<Point2D>{});
    // An empty spline throws when asked to recompute its derivatives.
    EXPECT_EQ(Thrown([&] { empty.UpdateDerivatives(0, 0); }),
              "CSpline::UpdateDerivatives: Could not allocate temp storage.");
}

TEST(SplineTest, StretchMapsTheUnitSquare) {
    CSpline s(std::vector<Point2D>{{0, 0}, {1, 1}});
    // The arguments map x from 0..1 onto 2..4 and y from 0..1 onto 10..20, so x = 3 gives 15 on
    // the stretched identity.
    s.StretchSpline(2.0, 10.0, 4.0, 20.0);
    EXPECT_DOUBLE_EQ(s.GetY(2.0), 10.0);
    EXPECT_DOUBLE_EQ(s.GetY(3.0), 15.0);
    EXPECT_DOUBLE_EQ(s.GetY(4.0), 20.0);

    CSpline reversed(std::vector<Point2D>{{0, 0}, {0.5, 0.7}, {1, 1}});
    // With the first x above the second, the x axis is flipped: the knots must be re-sorted
    // ascending, and (0.5, 0.7) maps to itself.
    reversed.StretchSpline(1.0, 0.0, 0.0, 1.0);  // x runs backwards
    for (int i = 1; i < reversed.GetCount(); ++i)
        EXPECT_LE(reversed.GetKnots()[i - 1].x, reversed.GetKnots()[i].x);
    EXPECT_NEAR(reversed.GetY(0.5), 0.7, 1e-12);

    CSpline flat(std::vector<Point2D>{{0, 0}, {1, 1}});
    flat.StretchSpline(0.0, 3.0, 1.0, 3.0);  // degenerate: unchanged
    EXPECT_DOUBLE_EQ(flat.GetY(0.25), 0.25);
}

TEST(SplineTest, CopiesAreIndependent) {
    CSpline a(std::vector<Point2D>{{0, 0}, {0.5, 0.8}, {1, 1}});
    CSpline b(a);
    CSpline c;
    c = a;
    // Changing the source after copy construction and after assignment must affect neither copy.
    a.SetConst(3.0);
    EXPECT_NEAR(b.GetY(0.5), 0.8, 1e-12);
    EXPECT_NEAR(c.GetY(0.5), 0.8, 1e-12);
    // Copying from null resets the spline to the identity no-op.
    c.Copy(nullptr);
    EXPECT_TRUE(c.IsNoop());
}

TEST(SplineTest, SelfTestPrintsTheCurveAndItsFit) {
    // Standard output is captured until Finish, so the printed report can be inspected.
    ostrel_test::StdoutCapture capture;
    CSpline s;
    s.SelfTest();
    const std::string out = capture.Finish();
    // rfind at position 0 checks that the output begins with this header.
    EXPECT_EQ(out.rfind("Spline breaks:", 0), 0u);
    EXPECT_NE(out.find("   f(-2.00) = "), std::string::npos);
    EXPECT_NE(out.find("   f(+6.00) = "), std::string::npos);
    EXPECT_EQ(s.GetCount(), 4);  // the fitted four-knot spline
}
