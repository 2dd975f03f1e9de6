/*
 * Tests the CNumUtil numeric helpers and the free HSV functions. They cover error functions and a
 * Gaussian integral checked against the C library, small dense linear algebra, plane geometry,
 * simplest fractions, real polynomial roots, and HSV and CIELAB colour conversions. Most tests
 * walk a local table of cases, call one helper per case and compare the result with a reference
 * that is either a library value or worked by hand in the comments. SCOPED_TRACE or streamed
 * values name the failing case. The Lab tests share one file-local table of Adobe RGB references
 * and a helper that compares all three Lab components, and no test depends on another.
 */
#include "engine/foundation/NumUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Nv::IC;

// --- error functions (against the C library as reference) ----------------------

TEST(CNumUtil, ErrorFunctionsFollowTheLibraryReference) {
    // The rational approximation is good to 1.5e-7 absolute.
    for (double x : {-3.5, -2.0, -0.7, -0.1, -0.05, 0.0, 0.02, 0.1, 0.100001, 0.4, 1.0, 2.2, 2.999, 3.0, 4.5}) {
        SCOPED_TRACE(x);
        // The bound 2e-7 leaves a little room over the 1.5e-7 accuracy of the approximation.
        EXPECT_NEAR(CNumUtil::erf(x), std::erf(x), 2e-7);
        EXPECT_NEAR(CNumUtil::erfc(x), std::erfc(x), 2e-7);
        if (x != 0.0) {
            // A 1e-15 bound, far below the approximation error, holds only if erfc of a negative
            // argument is derived from the positive one by this reflection.
            EXPECT_NEAR(CNumUtil::erfc(-x), 2.0 - CNumUtil::erfc(x), 1e-15);
        }
        // Exact equality: erf must be odd to the last bit, not just within the tolerance.
        EXPECT_EQ(CNumUtil::erf(-x), -CNumUtil::erf(x));
    }
    EXPECT_EQ(CNumUtil::erf(0.0), 0.0);
    // The series near 0 is far better than the approximation.
    EXPECT_NEAR(CNumUtil::erf(0.05), std::erf(0.05), 1e-9);
    // The scaled form keeps its relative accuracy far into the tail (the
    // continued-fraction tail from 3 on is good to about 1e-3).
    for (double x : {0.5, 2.0, 3.0, 6.0, 20.0}) {
        SCOPED_TRACE(x);
        // The ratio is compared instead of a difference because erfcx falls roughly like 1/(x
        // sqrt(pi)), to about 0.028 at x = 20, while exp(400) times erfc(20) still stays finite in
        // double.
        const double reference = std::exp(x * x) * std::erfc(x);
        EXPECT_NEAR(CNumUtil::erfcx(x) / reference, 1.0, 1e-3);
    }
}

TEST(CNumUtil, GaussianIntegral) {
    // Over -10..10 with s = 1 the tails are negligible, so the result is the full integral
    // sqrt(pi) = 1.7724538509...
    EXPECT_NEAR(CNumUtil::gaussi(-10, 10, 1), 1.77245385090552, 1e-14);
    struct Case {
        double a, b, s;
    };
    const Case cases[] = {{0, 1, 1}, {-1, 2, 1}, {1, 2, 1}, {-3, -1, 2}, {4, 6, 1}, {0.5, 0.6, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.s);
        // Integral of exp(-(t/s)^2) = s sqrt(pi) / 2 (erf(b/s) - erf(a/s)).
        const double reference = c.s * 0.88622692545276 * (std::erf(c.b / c.s) - std::erf(c.a / c.s));
        // 0.88622692545276 is sqrt(pi) / 2. This erfc form is the reference for intervals lying
        // wholly above 0, such as 4..6, where subtracting two erf values near 1 would lose digits.
        const double tailReference = c.s * 0.88622692545276 * (std::erfc(c.a / c.s) - std::erfc(c.b / c.s));
        const double v = CNumUtil::gaussi(c.a, c.b, c.s);
        // The tolerance is 1e-3 relative plus 2e-7 absolute, so small intervals such as 0.5..0.6
        // at s = 0.25, which is erf(2.4) - erf(2), still get a meaningful bound.
        EXPECT_NEAR(v, c.a > 0 ? tailReference : reference, std::fabs(reference) * 1e-3 + 2e-7);
        // Swapping the limits must negate the result exactly.
        EXPECT_EQ(CNumUtil::gaussi(c.b, c.a, c.s), -v);
    }
    // Far in the tail the erfc difference keeps relative accuracy.
    const double tail = CNumUtil::gaussi(5, 6, 1);
    const double tailReference = 0.88622692545276 * (std::erfc(5.0) - std::erfc(6.0));
    // Here the result is about 0.886 x 1.54e-12 = 1.36e-12, so an erf difference carrying 1.5e-7
    // absolute error would be useless; only a relative check shows the erfc path is taken.
    EXPECT_NEAR(tail / tailReference, 1.0, 1e-3);
}

// --- small linear algebra -----------------------------------------------------------

TEST(CNumUtil, TwoByTwoSystems) {
    // Column-major [[2 1] [1 3]], b = (3, 5): x = (0.8, 1.4).
    const double m[4] = {2, 1, 1, 3}, b[2] = {3, 5};
    double x[2];
    // A return of 0 means solved: det = 2 x 3 - 1 x 1 = 5, x0 = (3 x 3 - 1 x 5) / 5 = 0.8 and x1 =
    // (2 x 5 - 1 x 3) / 5 = 1.4.
    EXPECT_EQ(CNumUtil::solve2x2(m, x, b), 0);
    EXPECT_NEAR(x[0], 0.8, 1e-15);
    EXPECT_NEAR(x[1], 1.4, 1e-15);
    // det 5 against (|6| + |1|) x tolerance.
    EXPECT_EQ(CNumUtil::solve2x2(m, x, b, 0.5), 0);
    // The singularity test compares |det| with the tolerance times the summed magnitudes of its
    // two products: 5 > 0.5 x 7 passes, but 5 <= 1.0 x 7 returns -1.
    EXPECT_EQ(CNumUtil::solve2x2(m, x, b, 1.0), -1);

    const double singular[4] = {1, 2, 2, 4};
    // det = 1 x 4 - 2 x 2 = 0 fails under the default tolerance, yet the solution is still
    // written, as the non-finite x[0] shows.
    EXPECT_EQ(CNumUtil::solve2x2(singular, x, b), -1);
    EXPECT_FALSE(std::isfinite(x[0]));
}

TEST(CNumUtil, ThreeByThreeAlgebra) {
    const double m[9] = {2, 0, 1, 1, 3, 2, 1, 1, 2};  // det 6
    double inv[9], inv2[9], product[9];
    CNumUtil::invert3x3(m, inv);
    // With tolerance 0.0 only an exactly zero determinant would fail, so this inverse must match
    // the default call.
    EXPECT_EQ(CNumUtil::invert3x3(m, inv2, 0.0), 0);
    CNumUtil::mult3x3(m, inv, product);
    for (int k = 0; k < 9; ++k) {
        // k % 4 == 0 picks indices 0, 4 and 8, the diagonal of a 3 x 3 array, which must be 1;
        // every other entry must be 0.
        EXPECT_NEAR(product[k], k % 4 == 0 ? 1.0 : 0.0, 1e-15) << k;
        EXPECT_NEAR(inv2[k], inv[k], 1e-15) << k;
    }
    EXPECT_NEAR(inv[0], 4.0 / 6.0, 1e-15);  // cofactor 3 x 2 - 2 x 1

    // Each entry of b is the sum of one consecutive triple of m (2 + 0 + 1, 1 + 3 + 2, 1 + 1 + 2),
    // so the solution is (1, 1, 1).
    const double b[3] = {3, 6, 4};  // m (1, 1, 1)
    double x[3];
    CNumUtil::solve3x3(m, x, b);
    for (double v : x) EXPECT_NEAR(v, 1.0, 1e-15);

    const double singular[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The rows of 1..9 are linearly dependent, so the determinant is 0 and even a zero tolerance
    // rejects it.
    EXPECT_EQ(CNumUtil::invert3x3(singular, inv2, 0.0), -1);
    EXPECT_EQ(CNumUtil::invert3x3(m, inv2, 0.5), -1);  // |6| <= 0.5 x (12 + 0 + 1 + 3 + 4 + 0)

    const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    float aa[9];
    // The float overload is checked too: entry 0 is 1 x 1 + 2 x 4 + 3 x 7 = 30.
    CNumUtil::mult3x3(a, a, aa);
    const float expected[9] = {30, 36, 42, 66, 81, 96, 102, 126, 150};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(aa[k], expected[k]) << k;
    const double da[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    double dout[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The output aliases the second input; the last entry, 7 x 3 + 8 x 6 + 9 x 9 = 150, is the one
    // checked.
    CNumUtil::mult3x3(da, dout, dout);
    EXPECT_EQ(dout[8], 150.0);

    const double u[3] = {1, 2, 3}, v[3] = {4, 5, 6};
    double w[3];
    CNumUtil::cross(u, v, w);
    // (2 x 6 - 3 x 5, 3 x 4 - 1 x 6, 1 x 5 - 2 x 4) = (-3, 6, -3).
    EXPECT_EQ(w[0], -3.0);
    EXPECT_EQ(w[1], 6.0);
    EXPECT_EQ(w[2], -3.0);
}

// --- geometry --------------------------------------------------------------------------

TEST(CNumUtil, LinePointIsTheFootOfThePerpendicular) {
    double p[2] = {0, 2};
    const double d[2] = {1, -1};
    // p is overwritten with the point of the line through p along d that is closest to the origin:
    // for x + y = 2 that is (1, 1).
    CNumUtil::linepoint(p, d);  // the line x + y = 2
    EXPECT_DOUBLE_EQ(p[0], 1.0);
    EXPECT_DOUBLE_EQ(p[1], 1.0);
}

TEST(CNumUtil, BoxDistance) {
    struct Case {
        double px, py, x0, x1, y0, y1, expected;
    };
    const Case cases[] = {
        {0.5, 0.5, 0, 1, 0, 1, 0.5},            // centre
        {0.2, 0.5, 1, 0, 1, 0, 0.2},            // ends in either order
        {0.5, 0.9, 0, 1, 0, 1, 0.1},            // nearest side above
        {2, 2, 0, 1, 0, 1, -std::sqrt(2.0)},    // beyond a corner
        {-1, -1, 0, 1, 0, 1, -std::sqrt(2.0)},
        {3, 0.5, 0, 1, 0, 1, -2},               // beside a side
        {0.5, -0.25, 0, 1, 0, 1, -0.25},
        {1, 0.5, 0, 1, 0, 1, 0},                // on an edge
        {0.5, 0, 0, 1, 0, 1, 0},
        {0, 0, 0, 1, 0, 1, 0},                  // a corner
    };
    // Inside the box the result is the positive distance to the nearest side. Outside it is the
    // negated distance to the box, measured to a corner when beyond one, and on the boundary it is
    // 0.
    for (const Case& c : cases)
        EXPECT_NEAR(CNumUtil::boxdist(c.px, c.py, c.x0, c.x1, c.y0, c.y1), c.expected, 1e-15)
            << c.px << "," << c.py;
}

TEST(CNumUtil, SegmentIntersection) {
    struct Case {
        const char* name;
        double x[4], y[4];
        int result;
        double ix, iy;
    };
    const Case cases[] = {
        {"crossing diagonals", {0, 2, 0, 2}, {0, 2, 2, 0}, 0, 1, 1},
        {"parallel", {0, 1, 0, 1}, {0, 0, 1, 1}, -2, 0, 0},
        {"same line", {0, 1, 2, 3}, {0, 0, 0, 0}, -1, 0, 0},
        {"lines meet outside both", {0, 1, 3, 2}, {0, 1, 0, 1}, 1, 1.5, 1.5},
        {"T junction inside", {0, 4, 2, 2}, {1, 1, 0, 3}, 0, 2, 1},
        {"outside the second only", {0, 4, 2, 2}, {1, 1, 2, 3}, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double ix = -99, iy = -99;
        // The result is 0 when the crossing lies on both segments, 1 when the lines cross outside
        // at least one segment, -1 for segments on one line and -2 for parallel lines. The point
        // is written whenever the result is 0 or 1.
        EXPECT_EQ(CNumUtil::lineintersect(c.x, c.y, &ix, &iy), c.result);
        if (c.result >= 0) {
            EXPECT_NEAR(ix, c.ix, 1e-14);
            EXPECT_NEAR(iy, c.iy, 1e-14);
        } else {
            EXPECT_EQ(ix, -99.0);  // not written for parallel lines
        }
    }
    const double x[4] = {0, 2, 0, 2}, y[4] = {0, 2, 2, 0};
    // Null output pointers are accepted when only the classification is wanted.
    EXPECT_EQ(CNumUtil::lineintersect(x, y, nullptr, nullptr), 0);
}

TEST(CNumUtil, SimplestFractionInARange) {
    struct Case {
        double lo, hi, maxDen;
        int num, den, result;
    };
    const Case cases[] = {
        {0.3, 0.35, 0, 1, 3, 0},
        {0.35, 0.3, 0, 1, 3, 0},          // ends in either order
        {-0.35, -0.3, 0, -1, 3, 0},
        {-1, 1, 5, 0, 1, 0},
        {3.14159, 3.1416, 0, 355, 113, 0},
        {3.14159, 3.1416, 100, 311, 99, 1},  // semiconvergent 14 x 22 + 3 over 14 x 7 + 1
        {3.14159, 3.1416, -100, 22, 7, 1},   // negative limit: last convergent only
        {2, 2, 0, 2, 1, 0},                  // exact integer
        {0.5, 0.5, 0, 1, 2, 0},
        {1.0 / 7, 1.0 / 7, 5, 1, 5, 1},      // 1/7 needs denominator 7: best within 5 is 1/5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " max " << c.maxDen);
        int num = -1, den = -1;
        // maxDen 0 means no limit. A result of 1 means the limit cut the search short, and the
        // fraction returned may lie outside the range, as 311/99 = 3.14141... does for
        // 3.14159..3.1416. A negative limit returns the last convergent 22/7.
        EXPECT_EQ(CNumUtil::RangeToFraction(c.lo, c.hi, c.maxDen, num, den), c.result);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
    }
}

// --- roots --------------------------------------------------------------------------------

TEST(CNumUtil, PolynomialRoots) {
    struct Case {
        int degree;
        double c[4];
        int count;
        double roots[3];
    };
    // Coefficients run from the constant term up; the expected roots are listed in the order nroot
    // returns them.
    const Case cases[] = {
        {1, {-4, 2}, 1, {2}},
        {2, {2, -3, 1}, 2, {2, 1}},          // x^2 - 3x + 2
        {2, {1, 0, 1}, 0, {}},               // x^2 + 1
        {2, {-6, -1, 1}, 2, {3, -2}},        // x^2 - x - 6
        {3, {-6, 11, -6, 1}, 3, {1, 3, 2}},  // (x - 1)(x - 2)(x - 3)
        {3, {-1, 0, 0, 1}, 1, {1}},
        {3, {16, 0, 0, 2}, 1, {-2}},         // 2x^3 + 16
        {0, {1}, -1, {}},
        {4, {1, 1, 1, 1}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "degree " << c.degree << " c0 " << c.c[0]);
        double roots[3] = {-99, -99, -99};
        // Degrees outside 1..3 return -1; the ASSERT ends the test on a count mismatch before any
        // root is read.
        ASSERT_EQ(CNumUtil::nroot(c.degree, c.c, roots), c.count);
        for (int k = 0; k < c.count; ++k) EXPECT_NEAR(roots[k], c.roots[k], 1e-12) << k;
        if (c.count == 0) {
            // With no real roots the output array is left untouched.
            EXPECT_EQ(roots[0], -99.0);
        }
    }
}

// --- HSV ------------------------------------------------------------------------------------

TEST(HSV, RGBToHSV) {
    struct Case {
        float r, g, b, h, s, v;
    };
    // Channels are 0..255, hue is in degrees, and saturation and value are in percent. Grey 128
    // gives v = 128 / 255 x 100 = 50.19608, and orange (255, 128, 0) gives h = 60 x 128 / 255 =
    // 30.117647.
    const Case cases[] = {
        {255, 0, 0, 0, 100, 100},   {0, 0, 255, 240, 100, 100}, {0, 255, 0, 120, 100, 100},
        {255, 0, 255, 300, 100, 100}, {128, 128, 128, 0, 0, 50.19608f}, {0, 0, 0, 0, 0, 0},
        {255, 128, 0, 30.117647f, 100, 100},
    };
    for (const Case& c : cases) {
        float h, s, v;
        CNumUtil::ColorConversion_RGBtoHSVF(c.r, c.g, c.b, h, s, v);
        EXPECT_NEAR(h, c.h, 1e-4) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(s, c.s, 1e-4);
        EXPECT_NEAR(v, c.v, 1e-4);
    }
}

TEST(HSV, HSVToRGB) {
    struct Case {
        float h, s, v, r, g, b;
    };
    // A hue of 360 wraps to red, while -10 and 370 give black. Saturation 0 yields grey 0.4 x 255
    // = 102 at any hue, and 50 % saturation at hue 300 puts green at 127.5.
    const Case cases[] = {
        {360, 100, 100, 255, 0, 0}, {-10, 50, 50, 0, 0, 0}, {370, 50, 50, 0, 0, 0},
        {120, 0, 40, 102, 102, 102}, {0, 100, 100, 255, 0, 0}, {240, 100, 100, 0, 0, 255},
        {60, 100, 100, 255, 255, 0}, {300, 50, 100, 255, 127.5f, 255},
    };
    for (const Case& c : cases) {
        float r, g, b;
        CNumUtil::ColorConversion_HSVtoRGBF(c.h, c.s, c.v, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-3) << c.h << " " << c.s << " " << c.v;
        EXPECT_NEAR(g, c.g, 1e-3);
        EXPECT_NEAR(b, c.b, 1e-3);
    }
    // Round trip through both directions.
    for (float hue = 0; hue < 360; hue += 17) {
        float r, g, b, h, s, v;
        // The unqualified free functions take the same ranges; hues 0, 17, ... 357 with s = 70 and
        // v = 80 must survive the round trip within 1e-3.
        HSVtoRGB(hue, 70, 80, r, g, b);
        RGBtoHSV(r, g, b, h, s, v);
        EXPECT_NEAR(h, hue, 1e-3);
        EXPECT_NEAR(s, 70, 1e-3);
        EXPECT_NEAR(v, 80, 1e-3);
    }
}

// --- CIELAB -----------------------------------------------------------------------------------
// References derived independently from the standard primaries and white
// points (Adobe RGB (1998) red at xy 0.64, 0.33; Bradford adaptation to D50).

namespace {

// rgb holds encoded components in 0..1; labD50 and labD65 are the expected Lab values under each
// white point.
struct LabReference {
    const char* name;
    IC_RGB32F rgb;  // encoded, 0..1
    SLAB labD50, labD65;
};

const LabReference kAdobeReferences[] = {
    {"white", {1, 1, 1}, {100, 0, 0}, {100, 0, 0}},
    {"red", {1, 0, 0}, {62.602f, 90.367f, 78.148f}, {61.427f, 89.562f, 75.149f}},
    {"green", {0, 1, 0}, {83.213f, -129.106f, 87.171f}, {83.303f, -137.974f, 90.830f}},
    {"black", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
};

void ExpectLabNear(const SLAB& got, const SLAB& want, float tol) {
    EXPECT_NEAR(got.L, want.L, tol);
    EXPECT_NEAR(got.a, want.a, tol);
    EXPECT_NEAR(got.b, want.b, tol);
}

}  // namespace

TEST(Lab, AdobeRGBToLabMatchesTheStandard) {
    for (const LabReference& r : kAdobeReferences) {
        SCOPED_TRACE(r.name);
        // Both white points are checked for each reference within 0.05 Lab units.
        ExpectLabNear(CNumUtil::Adobe98RGB_to_Lab_D50(r.rgb), r.labD50, 0.05f);
        ExpectLabNear(CNumUtil::Adobe98RGB_to_Lab_D65(r.rgb), r.labD65, 0.05f);
    }
}

TEST(Lab, LabToAdobeRGBInvertsTheForwardConversion) {
    for (const LabReference& r : kAdobeReferences) {
        SCOPED_TRACE(r.name);
        // The inverse returns components scaled to 0..255, hence the factor 255 below; a margin of
        // 0.3 is allowed after the round trip.
        const IC_RGB32F d50 = CNumUtil::Lab_D50_to_Adobe98RGB(CNumUtil::Adobe98RGB_to_Lab_D50(r.rgb));
        const IC_RGB32F d65 = CNumUtil::Lab_D65_to_Adobe98RGB(CNumUtil::Adobe98RGB_to_Lab_D65(r.rgb));
        for (const IC_RGB32F& got : {d50, d65}) {
            EXPECT_NEAR(got.R, 255 * r.rgb.R, 0.3f);
            EXPECT_NEAR(got.G, 255 * r.rgb.G, 0.3f);
            EXPECT_NEAR(got.B, 255 * r.rgb.B, 0.3f);
        }
    }
    // Out of gamut: negatives become 0, values above 255 stay.
    const IC_RGB32F vivid = CNumUtil::Lab_D50_to_Adobe98RGB(SLAB{50, 120, 0});
    EXPECT_GE(vivid.G, 0.0f);
    const IC_RGB32F bright = CNumUtil::Lab_D50_to_Adobe98RGB(SLAB{110, 0, 0});
    EXPECT_GT(bright.G, 255.0f);
}

TEST(Lab, ProPhotoConversions) {
    struct Case {
        const char* name;
        float rgb[3];
        float lab[3];
    };
    // ProPhoto red from its primary at xy 0.7347, 0.2653 under D50.
    const Case cases[] = {
        {"white", {1, 1, 1}, {100, 0, 0}},
        {"red", {1, 0, 0}, {60.608f, 139.167f, 104.497f}},
        {"grey", {0.5f, 0.5f, 0.5f}, {0, 0, 0}},  // L checked below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float lab[3], back[3];
        CNumUtil::ProPhoto_to_Lab(c.rgb, lab);
        // The grey row marks its L with 0 in the table, and that marker selects the computed check
        // below.
        if (c.lab[0] != 0) {
            EXPECT_NEAR(lab[0], c.lab[0], 0.1f);
            EXPECT_NEAR(lab[1], c.lab[1], 0.1f);
            EXPECT_NEAR(lab[2], c.lab[2], 0.1f);
        } else {
            // Y = 0.5^1.8 = 0.287; L = 116 cbrt(Y) - 16 = 60.64, neutral.
            EXPECT_NEAR(lab[0], 116 * std::cbrt(std::pow(0.5, 1.80078125)) - 16, 0.05);
            EXPECT_NEAR(lab[1], 0.0f, 0.05f);
            EXPECT_NEAR(lab[2], 0.0f, 0.05f);
        }
        CNumUtil::Lab_to_ProPhoto(lab, back);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], c.rgb[k], 1e-3f) << k;
        // The SLAB overload gives the same colour scaled to 0..255; only R and B are compared.
        const IC_RGB32F scaled = CNumUtil::Lab_to_ProPhoto(SLAB{lab[0], lab[1], lab[2]});
        EXPECT_NEAR(scaled.R, 255 * back[0], 1e-3f);
        EXPECT_NEAR(scaled.B, 255 * back[2], 1e-3f);
    }
    float xyz[3];
    const float white[3] = {1, 1, 1};
    // ProPhoto white must land on the D50 white point in XYZ.
    CNumUtil::ProPhoto_to_XYZ(white, xyz);  // the D50 white point
    EXPECT_NEAR(xyz[0], 0.9642f, 1e-4f);
    EXPECT_NEAR(xyz[1], 1.0f, 1e-4f);
    EXPECT_NEAR(xyz[2], 0.8249f, 1e-4f);
}

TEST(Lab, LabToXYZBothSidesOfTheKnee) {
    struct Case {
        float lab[3];
        float xyz[3];
    };
    // For neutral Lab all three XYZ components equal Y relative to white. L = 50 lies on the cube
    // branch, (66 / 116)^3 = 0.184187, and L = 5, below the knee, uses the linear branch.
    const Case cases[] = {
        {{100, 0, 0}, {1, 1, 1}},
        {{50, 0, 0}, {0.184187f, 0.184187f, 0.184187f}},  // ((50 + 16) / 116)^3
        {{5, 0, 0}, {0.0055351f, 0.0055351f, 0.0055351f}},  // 5 / 903.3: linear part
    };
    for (const Case& c : cases) {
        float xyz[3];
        CNumUtil::Lab_to_XYZ(c.lab, xyz);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(xyz[k], c.xyz[k], 2e-6f) << c.lab[0] << " " << k;
    }
}

TEST(Lab, PolarForm) {
    struct Case {
        SLAB lab;
        SLCh lch;
    };
    // C is hypot(a, b) and h is the angle of (a, b) in degrees within 0..360, so (0, -10) gives
    // 270 and (3, 4) gives C 5, h 53.13. A chroma as small as 5e-7 gets hue 0 rather than 90.
    const Case cases[] = {
        {{50, 0, 0}, {50, 0, 0}},      {{50, 0, -10}, {50, 10, 270}}, {{60, 3, 4}, {60, 5, 53.130102f}},
        {{20, -1, 0}, {20, 1, 180}},   {{70, 0, 5e-7f}, {70, 5e-7f, 0}},
    };
    for (const Case& c : cases) {
        const SLCh got = CNumUtil::Lab_to_LCh(c.lab);
        // L passes through unchanged, so equality is exact.
        EXPECT_EQ(got.L, c.lch.L);
        EXPECT_NEAR(got.C, c.lch.C, 1e-5f);
        EXPECT_NEAR(got.h, c.lch.h, 1e-3f) << c.lab.a << " " << c.lab.b;
    }
    // HSV of Adobe RGB red: its polar Lab from the reference above.
    const SLCh red50 = CNumUtil::Adobe98HSV_to_LCh_D50(0, 100, 100);
    EXPECT_NEAR(red50.L, 62.602f, 0.05f);
    EXPECT_NEAR(red50.C, std::hypot(90.367f, 78.148f), 0.05f);
    EXPECT_NEAR(red50.h, std::atan2(78.148, 90.367) * 180 / M_PI, 0.05f);
    // With saturation 0 the hue 123 has no effect: the colour is white, with L 100 and chroma 0.
    const SLCh white65 = CNumUtil::Adobe98HSV_to_LCh_D65(123, 0, 100);
    EXPECT_NEAR(white65.L, 100.0f, 0.05f);
    EXPECT_NEAR(white65.C, 0.0f, 0.05f);
}
