#pragma once
// CurveTableView: the lookup of a discretised curve (DiscreteSpline::GetY)
// for the per-pixel loops of the colour-management stages, kept inline so
// that a line of 512 pixels does not make 1536 out-of-line calls per curve.
// It gives exactly GetY's answers: the entry at trunc(clamp(x, 0, 1) x
// scale), the index also limited to the table, NaN reading the last entry;
// a curve without a table answers x limited to 0..1 (NaN: 1).
//
// A view refers to the curve's table: the curve must outlive it and must not
// change while it is used.

#include "engine/foundation/DiscreteSpline.h"

#include <cstddef>

namespace Nv::IC {

class CurveTableView {
public:
    // A view without a table: values limited to 0..1.
    CurveTableView() = default;
    explicit CurveTableView(const DiscreteSpline& curve)
        : mTable(curve.table.empty() ? nullptr : curve.table.data()),
          mScale(curve.scale > 0.0f ? curve.scale : 0.0f),
          mLast(curve.table.empty() ? 0 : curve.table.size() - 1) {}

    float operator()(float x) const {
        // NaN fails both tests and becomes 1, the table's last entry.
        const float c = x < 0.0f ? 0.0f : (x <= 1.0f ? x : 1.0f);
        if (mTable == nullptr) return c;
        const size_t i = size_t(c * mScale);
        return mTable[i < mLast ? i : mLast];
    }

private:
    const float* mTable = nullptr;
    float mScale = 0.0f;
    size_t mLast = 0;
};

}  // namespace Nv::IC
