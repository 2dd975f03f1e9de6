// The recipe's five tone curves: setting (points clamped into the curve
// range), reading back as points, and sampling through the engine's
// discrete spline.
#include "Ostrel/ConvertConfig.h"
#include "api/ConvertConfigRecord.h"
#include "api/ConvertConfigRules.h"

#include <climits>
#include <exception>

#include "C/Source/ErrorCodesMessages.h"
#include "Ostrel/SdkException.h"
#include "api/ApiErrorTexts.h"
#include "api/PublicCallGuard.h"

#include "engine/foundation/DiscreteSpline.h"

namespace Nv::Ostrel {

namespace {
namespace Text = Nv::OstrelC::ErrorText;

// Replaces a curve by the points, each coordinate clamped; an empty list
// leaves no curve. When the new array cannot be had the curve keeps its
// points and code 13 is thrown.
void StoreCurve(uint64_t& count, double*& array, const std::vector<Point2D>& points) {
    // values stays null for an empty list, so the old array is released and the curve is left with
    // no array and a count of 0.
    double* values = nullptr;
    // The count stores doubles, not points: 3 points give 6.
    const uint64_t doubles = 2 * uint64_t(points.size());
    if (!points.empty()) {
        values = Nv::OstrelC::AllocateCurveArray(doubles);
        // This throws before the old array is released, so a failed allocation leaves the curve as
        // it was.
        if (values == nullptr) throw SdkException(ErrorCode::ProcessingFailed, Text::kAllocationFailed, "", -1);
        const DoubleRange& range = ConvertConfig::CurveInOutRange;
        for (size_t i = 0; i < points.size(); ++i) {
            values[2 * i] = detail::Clamp(points[i].x, range);
            values[2 * i + 1] = detail::Clamp(points[i].y, range);
        }
    }
    // The old array is released only once the new one is filled, so no exit from this function
    // leaves the curve half written.
    Nv::OstrelC::ReleaseCurveArray(array);
    array = values;
    count = doubles;
}

// One point per stored pair; a lone trailing value (a file can hold an odd
// count) is not a point.
std::vector<Point2D> ReadCurve(uint64_t count, const double* array) {
    std::vector<Point2D> points;
    if (array == nullptr) return points;
    // The count holds count / 2 pairs. With count 5 this reserves 2, and the loop reads pairs at 0
    // and 2, then stops at 4 because 5 < 5 fails.
    points.reserve(size_t(count / 2));
    for (uint64_t i = 0; i + 1 < count; i += 2) points.push_back({array[i], array[i + 1]});
    return points;
}

// Reports failure through ok, when it is not null, and an empty Curve(0) instead of throwing. Any
// std::exception raised while sampling is turned into ok = false.
Curve SampleStored(uint64_t count, const double* array, int n, bool* ok) {
    try {
        // More pairs than an int can count cannot be handed to the sampler;
        // treat them as unsampleable instead of wrapping the count.
        if (count / 2 > uint64_t(INT_MAX)) {
            if (ok != nullptr) *ok = false;
            return Curve(0);
        }
        // count / 2 is the number of x,y pairs that DiscretizeCurve2 reads from array.
        Curve curve = ConvertConfig::DiscretizeCurve2(array, int(count / 2), n);
        if (ok != nullptr) *ok = true;
        return curve;
    } catch (const std::exception&) {
        if (ok != nullptr) *ok = false;
        return Curve(0);
    }
}

} // namespace

ConvertConfig ConvertConfig::SetRedCurve(const std::vector<Point2D>& points) {
    // Stores through mRecord inside the guard and returns the recipe by value so that setters can
    // be chained.
    return GuardPublicCall([&] {
        StoreCurve(mRecord->redCurveCount, mRecord->redCurve, points);
        return *this;
    });
}

ConvertConfig ConvertConfig::SetGreenCurve(const std::vector<Point2D>& points) {
    return GuardPublicCall([&] {
        StoreCurve(mRecord->greenCurveCount, mRecord->greenCurve, points);
        return *this;
    });
}

ConvertConfig ConvertConfig::SetBlueCurve(const std::vector<Point2D>& points) {
    return GuardPublicCall([&] {
        StoreCurve(mRecord->blueCurveCount, mRecord->blueCurve, points);
        return *this;
    });
}

ConvertConfig ConvertConfig::SetLumaCurve(const std::vector<Point2D>& points) {
    return GuardPublicCall([&] {
        StoreCurve(mRecord->lumaCurveCount, mRecord->lumaCurve, points);
        return *this;
    });
}

ConvertConfig ConvertConfig::SetRgbCurve(const std::vector<Point2D>& points) {
    return GuardPublicCall([&] {
        StoreCurve(mRecord->rgbCurveCount, mRecord->rgbCurve, points);
        return *this;
    });
}

// Builds a fresh vector each call, so the caller's points never alias the record's array.
std::vector<Point2D> ConvertConfig::GetRedCurve() const {
    return GuardPublicCall([&] {
        return ReadCurve(mRecord->redCurveCount, mRecord->redCurve);
    });
}

std::vector<Point2D> ConvertConfig::GetGreenCurve() const {
    return GuardPublicCall([&] {
        return ReadCurve(mRecord->greenCurveCount, mRecord->greenCurve);
    });
}

std::vector<Point2D> ConvertConfig::GetBlueCurve() const {
    return GuardPublicCall([&] {
        return ReadCurve(mRecord->blueCurveCount, mRecord->blueCurve);
    });
}

std::vector<Point2D> ConvertConfig::GetLumaCurve() const {
    return GuardPublicCall([&] {
        return ReadCurve(mRecord->lumaCurveCount, mRecord->lumaCurve);
    });
}

std::vector<Point2D> ConvertConfig::GetRgbCurve() const {
    return GuardPublicCall([&] {
        return ReadCurve(mRecord->rgbCurveCount, mRecord->rgbCurve);
    });
}

std::vector<float> ConvertConfig::DiscretizeCurve(const std::vector<Point2D>& points, unsigned bits) {
    return GuardPublicCall([&] {
        // Needs at least two points and at most 12 bits; anything else throws
        // InvalidConfigurationInput with kInputOutOfRange.
        if (points.size() < 2 || bits > 12)
            throw SdkException(ErrorCode::InvalidConfigurationInput, Text::kInputOutOfRange, "", -1);
        std::vector<Nv::IC::Point2D> enginePoints;
        enginePoints.reserve(points.size());
        // Copied coordinate by coordinate into the engine's own point type, which is what GetLUT
        // takes.
        for (const Point2D& p : points) enginePoints.push_back({p.x, p.y});
        // The cast to int is lossless because bits was checked to be at most 12.
        return Nv::IC::DiscreteSpline::GetLUT(enginePoints, int(bits));
    });
}

Curve ConvertConfig::DiscretizeCurve2(const double* xy, int pointCount, int n) {
    return GuardPublicCall([&] {
        Curve curve(n); // a negative n fails here with the same error
        // GetLUT fills curve.x and curve.y with n samples. When it returns false, that is reported
        // as code 21 with kFailedToGenerateLut.
        if (!Nv::IC::DiscreteSpline::GetLUT(xy, pointCount, curve.x.data(), curve.y.data(), n))
            throw SdkException(ErrorCode::InvalidConfigurationInput, ApiText::kFailedToGenerateLut, "", -1);
        return curve;
    });
}

Curve ConvertConfig::GetDiscretizedRedCurve(int n, bool* ok) const {
    // Not wrapped in the guard: SampleStored catches exceptions itself and reports them through
    // ok.
    return SampleStored(mRecord->redCurveCount, mRecord->redCurve, n, ok);
}

Curve ConvertConfig::GetDiscretizedGreenCurve(int n, bool* ok) const {
    return SampleStored(mRecord->greenCurveCount, mRecord->greenCurve, n, ok);
}

Curve ConvertConfig::GetDiscretizedBlueCurve(int n, bool* ok) const {
    return SampleStored(mRecord->blueCurveCount, mRecord->blueCurve, n, ok);
}

Curve ConvertConfig::GetDiscretizedLumaCurve(int n, bool* ok) const {
    return SampleStored(mRecord->lumaCurveCount, mRecord->lumaCurve, n, ok);
}

Curve ConvertConfig::GetDiscretizedRgbCurve(int n, bool* ok) const {
    return SampleStored(mRecord->rgbCurveCount, mRecord->rgbCurve, n, ok);
}

} // namespace Nv::Ostrel
