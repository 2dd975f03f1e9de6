/*
 * Builds and reads sampled curve tables. Discretize fills table and scale from a CSpline, and GetY
 * reads an entry back by truncating the scaled x. The two static GetLUT forms each run a temporary
 * DiscreteSpline: one hands back its table, and the other resamples it at n evenly spaced points
 * into the caller's arrays.
 */
#include "engine/foundation/DiscreteSpline.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace Nv::IC {

void DiscreteSpline::Discretize(const std::vector<Point2D>& points, int bits) {
    const CSpline curve(points);
    enabled = !curve.IsNoop();
    if (!enabled) return;
    bits = std::clamp(bits, 0, 16);
    const uint32_t size = 1u << bits;
    // Example: with bits = 12, size is 4096 and step is 16, so the last entry sits at x = 65520 /
    // 65535, about 0.99977, rather than exactly at 1.
    const uint32_t step = 1u << (16 - bits);
    table.resize(size);
    for (uint32_t i = 0; i < size; ++i) {
        // Sampled on i * 2^(16 - bits) / 65535, a grid slightly finer than
        // the one GetY reads with (i / (size - 1)).
        const float x = float(i * step) / 65535.0f;
        const float y = curve.GetYf(x);
        // A NaN curve value fails both comparisons and is stored as 0.
        table[i] = y > 0.0f ? (y < 1.0f ? y : 1.0f) : 0.0f;
    }
    scale = float(size - 1);
}

float DiscreteSpline::GetY(float x) const {
    if (table.empty()) {
        if (std::isnan(x)) return 1.0f;
        return std::clamp(x, 0.0f, 1.0f);
    }
    if (std::isnan(x)) return table.back();
    const float c = std::clamp(x, 0.0f, 1.0f);
    // Example: with 4096 entries, scale is 4095, so x = 0.5 gives 2047.5, which truncates to index
    // 2047.
    const size_t i = size_t(c * scale);
    return table[std::min(i, table.size() - 1)];
}

std::vector<float> DiscreteSpline::GetLUT(const std::vector<Point2D>& points, int bits) {
    if (points.empty()) return {};
    DiscreteSpline spline;
    spline.Discretize(points, bits);
    // For a no-op curve, Discretize leaves this fresh table empty, so an empty vector comes back
    // even when points is not empty.
    return std::move(spline.table);
}

bool DiscreteSpline::GetLUT(const double* pairs, int count, double* xOut, double* yOut, int n) {
    if (pairs == nullptr || count <= 0 || n < 2) return false;
    try {
        std::vector<Point2D> points(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) points[i] = {pairs[2 * i], pairs[2 * i + 1]};
        DiscreteSpline spline;
        spline.Discretize(points, 12);
        // xOut and yOut must each hold n values. With a no-op curve the table stays empty, so
        // yOut[i] equals xOut[i].
        for (int i = 0; i < n; ++i) {
            xOut[i] = double(i) / double(n - 1);
            yOut[i] = spline.GetY(float(xOut[i]));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    } catch (const char*) {
        return false;
    }
}

}  // namespace Nv::IC
