#pragma once
// CurveTableView: the lookup of a discretised curve (DiscreteSpline::GetY)
// for the per-pixel loops of the colour-management stages, kept inline so
// that a line of 512 pixels does not make 1536 out-of-line calls per curve.
// It gives exactly GetY's answers: the entry at trunc(clamp(x, 0, 1) x
// scale), the index also limited to the table, NaN reading the last entry;
// a curve without a table answers x limited to 0..1 (NaN: 1).
//
// The vector forms give the same entries lane by lane: the limiting and the
// product are the same float operations, and with a scale up to 2^24 the
// product converts to the same index in a 32-bit lane as in a size_t (a
// larger scale, which no sampled curve has, is looked up lane by lane with
// the plain form).
//
// A view refers to the curve's table: the curve must outlive it and must not
// change while it is used.

#include "engine/foundation/DiscreteSpline.h"
#include "engine/ops/color/ColorManagementVector.h"

#include <cstddef>
#include <cstdint>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // as in ColorManagementVector.h

namespace Nv::IC {

class CurveTableView {
public:
    // A view without a table: values limited to 0..1.
    CurveTableView() = default;
    explicit CurveTableView(const DiscreteSpline& curve)
        : mTable(curve.table.empty() ? nullptr : curve.table.data()),
          mScale(curve.scale > 0.0f ? curve.scale : 0.0f),
          mLast(curve.table.empty() ? 0 : curve.table.size() - 1),
          mLaneIndex(mScale <= 16777216.0f),
          mLast32(int32_t(mLast < size_t(INT32_MAX) ? mLast : size_t(INT32_MAX))) {}

    float operator()(float x) const {
        // NaN fails both tests and becomes 1, the table's last entry.
        const float c = x < 0.0f ? 0.0f : (x <= 1.0f ? x : 1.0f);
        if (mTable == nullptr) return c;
        const size_t i = size_t(c * mScale);
        return mTable[i < mLast ? i : mLast];
    }
    __attribute__((always_inline)) ColorManagementVector::F4 operator()(const ColorManagementVector::F4& x) const {
        return Lanes<ColorManagementVector::I4>(x);
    }
    __attribute__((always_inline)) ColorManagementVector::F8 operator()(const ColorManagementVector::F8& x) const {
        return Lanes<ColorManagementVector::I8>(x);
    }

private:
    template <class I, class V>
    __attribute__((always_inline)) V Lanes(const V& x) const {
        constexpr int kLanes = int(sizeof(V) / sizeof(float));
        const V c = x < 0.0f ? 0.0f : (x <= 1.0f ? x : 1.0f);
        if (mTable == nullptr) return c;
        V out;
        if (!mLaneIndex) {
            for (int k = 0; k < kLanes; ++k) out[k] = (*this)(x[k]);
            return out;
        }
        I i = __builtin_convertvector(c * mScale, I);
        i = i < mLast32 ? i : mLast32;
        for (int k = 0; k < kLanes; ++k) out[k] = mTable[i[k]];
        return out;
    }

    const float* mTable = nullptr;
    float mScale = 0.0f;
    size_t mLast = 0;
    bool mLaneIndex = true;  // the index fits a 32-bit lane exactly
    int32_t mLast32 = 0;
};

}  // namespace Nv::IC

#pragma GCC diagnostic pop
