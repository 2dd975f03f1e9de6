// BayerTransformPolynomial: every sample of a Bayer image scaled by a
// polynomial of its column, its row, or both (see C_NvBayerModifier.h and Ostrel/C/BayerModifier.h).
//
// The factors are evaluated in single precision in a fixed order of
// operations, widened to double and multiplied by the sample, so results do
// not depend on the compiler contracting or reordering them (the library is
// built without fused multiply-add contraction). A factor that is constant
// over a row is computed once per row.
// The sample loops are vectorised only at O3 (the widening to double and
// the clamp); the arithmetic is exact IEEE either way.
#pragma GCC optimize("O3")

#include "C/Source/C_NvBayerModifier.h"

#include "C/Source/C_NvBayerModifierPlane.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"

namespace Nv::OstrelC {

using BayerModifier::Plane;
using BayerModifier::ToSample;

namespace {

constexpr char kFunction[] = "BayerTransform";

// Format test shared by both forms.
bool IsBayer(const BitmapImageRep& image) { return image.format == BitmapImageRepFormat_Bayer16; }

void ScaleRow(std::uint16_t* row, std::uint32_t width, float factor)
{
    const double f = factor;
    for (std::uint32_t x = 0; x < width; ++x)
        row[x] = ToSample(f * double(row[x]));
}

} // namespace

ErrorCode BayerTransformPolynomial(ThreadPool& pool, BitmapImageRep* bayer, float a, float b, float c, int axis)
{
    if (!BayerModifier::RecordsPresent({bayer}))
        return ErrorCode::InvalidArgument;
    if (!IsBayer(*bayer))
        return OSTREL_SDK_ERROR(ErrorCode::UnsupportedImageFormat, ErrorUnit::kCNvBayerModifier,
                                ErrorText::kBayerTransformNotBayer);
    if (unsigned(axis) > 1u)
        return OSTREL_SDK_ERROR(ErrorCode::UnsupportedImageFormat, ErrorUnit::kCNvBayerModifier,
                                ErrorText::kBayerTransformAxis);
    Plane plane;
    if (auto fault = BayerModifier::DescribePlane(*bayer, 2, plane); fault != BayerModifier::PlaneFault::None)
        return BayerModifier::ReportPlaneFault(fault, kFunction, "input");

    if (axis == 0) {
        BayerModifier::RunInBands(pool, plane.height, [&plane, a, b, c](std::uint32_t y0, std::uint32_t y1) {
            for (std::uint32_t y = y0; y < y1; ++y) {
                auto* row = plane.Row<std::uint16_t>(y);
                for (std::uint32_t x = 0; x < plane.width; ++x) {
                    const float t = float(x);
                    const float p = ((a * t) * t + b * t) + c;
                    row[x] = ToSample(double(p) * double(row[x]));
                }
            }
        });
    } else {
        BayerModifier::RunInBands(pool, plane.height, [&plane, a, b, c](std::uint32_t y0, std::uint32_t y1) {
            for (std::uint32_t y = y0; y < y1; ++y) {
                const float t = float(y);
                ScaleRow(plane.Row<std::uint16_t>(y), plane.width, ((a * t) * t + b * t) + c);
            }
        });
    }
    return ErrorCode::Success;
}

ErrorCode BayerTransformPolynomial(ThreadPool& pool, BitmapImageRep* bayer, float ax, float bx, float cx, float ay,
                                   float by, float cy)
{
    if (!BayerModifier::RecordsPresent({bayer}))
        return ErrorCode::InvalidArgument;
    if (!IsBayer(*bayer))
        return OSTREL_SDK_ERROR(ErrorCode::UnsupportedImageFormat, ErrorUnit::kCNvBayerModifier,
                                ErrorText::kBayerTransformNotBayer);
    Plane plane;
    if (auto fault = BayerModifier::DescribePlane(*bayer, 2, plane); fault != BayerModifier::PlaneFault::None)
        return BayerModifier::ReportPlaneFault(fault, kFunction, "input");

    BayerModifier::RunInBands(pool, plane.height,
                              [&plane, ax, bx, cx, ay, by, cy](std::uint32_t y0, std::uint32_t y1) {
                                  for (std::uint32_t y = y0; y < y1; ++y) {
                                      const float fy = float(y);
                                      const float py = ((ay * fy) * fy + fy * by) + cy;
                                      auto* row = plane.Row<std::uint16_t>(y);
                                      for (std::uint32_t x = 0; x < plane.width; ++x) {
                                          const float fx = float(x);
                                          const float px = ((fx * ax) * fx + fx * bx) + cx;
                                          row[x] = ToSample(double(px * py) * double(row[x]));
                                      }
                                  }
                              });
    return ErrorCode::Success;
}

} // namespace Nv::OstrelC
