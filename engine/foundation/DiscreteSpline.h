#pragma once
// DiscreteSpline: a curve sampled on 0..1 into a table of 2^bits floats,
// for the per-pixel paths. The curve is the spline through the points with
// natural ends and linear extension (CSpline(points)); an empty point list
// is the identity and leaves the table disabled. Lookups take the nearest
// lower entry, without interpolation.

#include "engine/foundation/Spline.h"

#include <vector>

namespace Nv::IC {

class DiscreteSpline {
public:
    // Samples the curve into 2^bits entries (bits limited to 0..16); entry i
    // holds the curve at x = i * 2^(16 - bits) / 65535, limited to 0..1.
    // An empty point list disables the table and keeps its contents.
    void Discretize(const std::vector<Point2D>& points, int bits);

    // table[trunc(clamp(x, 0, 1) * scale)]; NaN reads the last entry. An
    // empty table answers x limited to 0..1 (NaN: 1). Callers test enabled.
    float GetY(float x) const;

    // The table of Discretize(points, bits); empty for an empty list.
    static std::vector<float> GetLUT(const std::vector<Point2D>& points, int bits);
    // pairs: count (x, y) doubles. Samples the curve (12-bit table) at
    // xOut[i] = i / (n - 1), i = 0..n - 1. False for null pairs, count < 1,
    // n < 2 or a failure inside.
    static bool GetLUT(const double* pairs, int count, double* xOut, double* yOut, int n);

    std::vector<float> table;
    bool enabled = false;
    float scale = 0.0f;  // table size - 1
};

}  // namespace Nv::IC
