#pragma once
// CSpline: a piecewise cubic Hermite curve through knots ascending in x.
// The knot derivatives are either given or solved so that the curve is twice
// differentiable under chosen end conditions. The curve can be extended
// beyond its ends (linearly or flat), made monotonic, evaluated at one or at
// many abscissae, inverted (GetX) and fitted to data by least squares.
// A spline without knots is the identity. Failures throw C-string texts.
//
// Flags (see the k* constants): bits 0-1 start condition, bits 2-3 end
// condition (0 not-a-knot, 1 first, 2 second, 3 third derivative = the
// start/end value), bits 4-7 extension knots, bits 8-10 monotonicity
// (a request to SetXY, or the finding cached by IsMonotonic), 0x4000 knots
// already ascending, 0x8000 derivatives given.
//
// Evaluation is read-only and may run on several threads at once;
// IsMonotonic, MakeMonotonic and GetX cache their finding in the flags.

#include <cstdint>
#include <vector>

namespace Nv::IC {

struct Point2D {
    double x;
    double y;
};

// One knot: position and the derivative dy/dx there.
struct SSplinePoint {
    double x;
    double y;
    double d;
};

class CSpline {
public:
    static constexpr uint32_t kStartMask = 0x3;
    static constexpr uint32_t kEndMask = 0xC;
    static constexpr uint32_t kExtendStartLinear = 0x10;
    static constexpr uint32_t kExtendStartFlat = 0x20;
    static constexpr uint32_t kExtendEndLinear = 0x40;
    static constexpr uint32_t kExtendEndFlat = 0x80;
    static constexpr uint32_t kMonotonicMask = 0x700;
    static constexpr uint32_t kIncreasing = 0x100;
    static constexpr uint32_t kDecreasing = 0x200;
    static constexpr uint32_t kNoSegment = 0x300;
    static constexpr uint32_t kMixed = 0x400;
    static constexpr uint32_t kNotMonotonic = 0x500;
    static constexpr uint32_t kSorted = 0x4000;
    static constexpr uint32_t kDerivativesGiven = 0x8000;

    CSpline();  // the zero curve
    CSpline(int n, uint32_t flags, const double* x, const double* y, const double* extra);
    // Natural ends (third derivative 0 for exactly three points) and one
    // linear-extension knot at each end; an empty list is the identity.
    explicit CSpline(const std::vector<Point2D>& points);
    CSpline(const CSpline& other);
    CSpline& operator=(const CSpline& other);
    ~CSpline() = default;

    void Copy(const CSpline* other);  // null gives the identity

    void SetXY(const std::vector<Point2D>& points, uint32_t flags);
    // extra: null, or {start value, end value}; with kDerivativesGiven the n
    // knot derivatives. Points of equal x are merged, the last one kept, and
    // points with a non-finite coordinate are dropped.
    void SetXY(int n, uint32_t flags, const double* x, const double* y, const double* extra);
    void SetLine(double slope, double valueAt0);
    void SetConst(double value) { SetLine(0.0, value); }
    void SetNoop();
    bool IsNoop() const { return mCount == 0; }
    void UpdateDerivatives(double startValue, double endValue);
    void StretchSpline(double x0, double y0, double x1, double y1);
    void FitXY(int n, uint32_t flags, const double* knotX, const double* extra, int m,
               const double* dataX, const double* dataY, const double* weights);
    void Show() const;
    void SelfTest();

    int FindSegment(double x, int lo, int hi) const;
    int FindSegment(double x) const { return FindSegment(x, 0, mCount - 1); }
    double GetY(double x) const;
    double GetYp(double x) const;
    double GetYpp(double x) const;
    float GetYf(float x) const { return static_cast<float>(GetY(x)); }
    float GetYpf(float x) const { return static_cast<float>(GetYp(x)); }
    float GetYppf(float x) const { return static_cast<float>(GetYpp(x)); }
    // Power form of segment `knot` in u = x - centre.
    void GetPoly(int knot, double& centre, double coefficients[4]) const;
    // Many abscissae at once; sorted input costs one step per segment.
    void GetY(int n, const double* x, double* y) const;
    void GetYf(int n, const float* x, float* y) const;  // single precision

    int IsMonotonic();
    int MakeMonotonic(uint32_t flags);
    int FindSegmentY(double y, int lo, int hi) const;
    int FindSegmentY(double y) const { return FindSegmentY(y, 0, mCount - 1); }
    double GetX(double y);

    uint32_t GetFlags() const { return mFlags; }
    int GetCount() const { return mCount; }  // knots in use, extension knots included
    const SSplinePoint* GetKnots() const { return mKnots; }

private:
    void Adopt(std::vector<SSplinePoint>&& knots, uint32_t flags);
    static void SolveDerivatives(SSplinePoint* k, int n, uint32_t flags, double s, double e);

    uint32_t mFlags = 0;
    int32_t mCount = 0;
    SSplinePoint* mKnots = nullptr;  // null for the identity
    std::vector<SSplinePoint> mStorage;
};

}  // namespace Nv::IC
