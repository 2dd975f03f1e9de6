#pragma once
// CNumUtil: stateless numeric helpers of the engine - the error function
// family and a Gaussian integral, 2 x 2 and 3 x 3 linear algebra, plane
// geometry of lines, points and boxes, the simplest fraction in a range,
// closed-form roots of polynomials up to degree 3, and colour-space
// conversions between CIELAB, LCh, XYZ, ProPhoto RGB and Adobe RGB (1998)
// for the D50 and D65 white points. The free functions RGBtoHSV and
// HSVtoRGB convert between RGB and HSV.
//
// Conventions: 3 x 3 matrices are nine values row-major; the 2 x 2 matrix of
// solve2x2 is column-major (m[0] = A(0,0), m[1] = A(1,0), m[2] = A(0,1),
// m[3] = A(1,1)); polynomials are coefficients in ascending order. RGB is
// 0..255 for the HSV functions, the Adobe RGB outputs of the Lab
// conversions and the ProPhoto output of the SLAB overload; 0..1 for the
// ProPhoto array functions and the Adobe RGB inputs. HSV: hue in degrees,
// saturation and value in percent. XYZ is relative to the white point.
// Colour conversions work in single precision with the constants exactly as
// the colour pipeline expects them, and clamp nothing above range.
//
// Nothing here reports errors: singular inputs give infinite or NaN values
// (the tolerance forms of solve2x2 and invert3x3 flag them with -1).
// Every function is reentrant.

namespace Nv::IC {

struct SLAB {
    float L;
    float a;
    float b;
};

struct IC_RGB32F {
    float R;
    float G;
    float B;
};

// CIELAB in polar form: lightness, chroma, hue angle in degrees [0, 360).
struct SLCh {
    float L;
    float C;
    float h;
};

void RGBtoHSV(float r, float g, float b, float& h, float& s, float& v);
void HSVtoRGB(float h, float s, float v, float& r, float& g, float& b);

class CNumUtil {
public:
    // --- error functions -------------------------------------------------
    static double erfcx(double x);  // exp(x^2) erfc(x)
    static double erfc(double x);
    static double erf(double x);
    // Integral of exp(-(t/s)^2) from a to b.
    static double gaussi(double a, double b, double s);

    // --- small linear algebra --------------------------------------------
    static void cross(const double a[3], const double b[3], double out[3]);
    // Cramer's rule, x always written; -1 when near-singular, else 0.
    static int solve2x2(const double m[4], double x[2], const double b[2]);
    static int solve2x2(const double m[4], double x[2], const double b[2], double tolerance);
    static void solve3x3(const double m[9], double x[3], const double b[3]);
    static void invert3x3(const double m[9], double out[9]);
    // -1 when near-singular (the inverse is written anyway), else 0.
    static int invert3x3(const double m[9], double out[9], double tolerance);
    static void mult3x3(const float a[9], const float b[9], float out[9]);
    static void mult3x3(const double a[9], const double b[9], double out[9]);

    // --- geometry ------------------------------------------------------------
    // p becomes the point of the line p + t d nearest to the origin.
    static void linepoint(double p[2], const double d[2]);
    // Signed distance of (px, py) to the box: positive inside, 0 on the
    // boundary, negative outside.
    static double boxdist(double px, double py, double x0, double x1, double y0, double y1);
    // Segments (x[0], y[0])-(x[1], y[1]) and (x[2], y[2])-(x[3], y[3]):
    // -1 same line, -2 parallel, else the intersection of the lines is
    // written and the result is 1 when it lies outside a segment's box, 0
    // when inside both.
    static int lineintersect(const double x[4], const double y[4], double* ix, double* iy);
    // Simplest fraction num / den in [lo, hi]; maxDen 0 means no limit, a
    // negative maxDen limits without semiconvergents. 1 when the limit
    // applied, else 0.
    static int RangeToFraction(double lo, double hi, double maxDen, int& num, int& den);

    // --- roots -------------------------------------------------------------------
    static int qroot(const double c[3], double roots[2]);  // 0 or 2 real roots
    static int croot(const double c[4], double roots[3]);  // 1 or 3 real roots
    // Degrees 1 to 3; -1 for any other degree.
    static int nroot(int degree, const double* c, double* roots);

    // --- colour --------------------------------------------------------------------
    static void ColorConversion_RGBtoHSVF(float r, float g, float b, float& h, float& s, float& v);
    static void ColorConversion_HSVtoRGBF(float h, float s, float v, float& r, float& g, float& b);
    static void Lab_to_XYZ(const float lab[3], float xyz[3]);
    static void Lab_to_ProPhoto(const float lab[3], float rgb[3]);  // 0..1
    static IC_RGB32F Lab_to_ProPhoto(const SLAB& lab);              // 0..255
    static void ProPhoto_to_XYZ(const float rgb[3], float xyz[3]);
    static void ProPhoto_to_Lab(const float rgb[3], float lab[3]);
    static IC_RGB32F Lab_D50_to_Adobe98RGB(const SLAB& lab);
    static IC_RGB32F Lab_D65_to_Adobe98RGB(const SLAB& lab);
    static SLAB Adobe98RGB_to_Lab_D50(const IC_RGB32F& rgb);
    static SLAB Adobe98RGB_to_Lab_D65(const IC_RGB32F& rgb);
    static SLCh Lab_to_LCh(const SLAB& lab);
    static SLCh Adobe98HSV_to_LCh_D50(float h, float s, float v);
    static SLCh Adobe98HSV_to_LCh_D65(float h, float s, float v);
};

}  // namespace Nv::IC
