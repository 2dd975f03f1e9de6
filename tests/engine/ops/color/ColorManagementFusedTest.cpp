// The fused loop of colour management against the stage-by-stage form:
// the same output bits and the same histogram counts for every recipe of
// the table, over tile widths 1 to 70 (every length of the short last
// group, several whole groups before it) with rows starting at shifted
// places, on random values with the awkward ones mixed in; on the
// eight-wide copy (where the processor has AVX2) and on the four-wide one.
// And the vector lookups of a curve against its scalar lookup at the
// entries' edges.
#include "engine/ops/color/ImgOpColorManagement.h"

#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/ops/color/ColorManagementCurveTable.h"
#include "tests/engine/ops/color/ColorManagementRecipes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#pragma GCC diagnostic ignored "-Wpsabi"  // eight-wide lookups in a test built for any processor

using namespace Nv::IC;

namespace {

constexpr float kSentinel = -777.0f;

// A float RGB image of `width` x `height` inner pixels starting `shift`
// pixels into its rows (and one row down), the rest the sentinel.
void MakeImage(CImageBuffer& image, int width, int height, int shift) {
    image.SetFormatEx(width + 8, height + 2, 0, ePixelFormat_RGB32F, 32);
    auto* all = reinterpret_cast<float*>(image.GetDataPtr());
    for (int64_t i = 0; i < image.GetTotalByteSize() / 4; ++i) all[i] = kSentinel;
    image.SetInnerRegion(SRegion{1, shift, width, height});
}

HistogramMap RequestTaps() {
    HistogramMap map;
    for (int stage = 13; stage <= 21; ++stage) map[HistogramStage(stage)] = std::make_shared<ICEHistogram>(97);
    return map;
}

struct Result {
    std::vector<uint8_t> bytes;  // the whole destination, the rows around the tile included
    std::vector<std::vector<uint32_t>> counts;
};

Result RunForm(CImgOpColorManagement::EForm form, Settings& settings, CImageBuffer& source, int width, int height,
           int shift, bool taps) {
    CImageBuffer destination;
    MakeImage(destination, width, height, shift);
    CImgOpColorManagement op(form);
    const HistogramMap requested = taps ? op.ExtractReuestedHistogram(RequestTaps()) : HistogramMap{};
    // The line and work arrays of the stage-by-stage form for rows of up
    // to 1100 pixels (20 bytes a pixel), made once.
    static std::vector<uint8_t> scratch(24 * 1024);
    SRegion region{};
    ProcessParameters parameters(&settings, &region, requested, scratch.data(), scratch.size());
    op.Run_tiled(source, destination, &parameters);
    EXPECT_FALSE(parameters.HasFailed());
    Result result;
    result.bytes.assign(destination.GetDataPtr(), destination.GetDataPtr() + destination.GetTotalByteSize());
    for (const auto& [stage, histogram] : parameters.mHistograms) result.counts.push_back(histogram->GetCounts());
    return result;
}

// The same bits float for float, except that any NaN equals any NaN: where
// two NaN meet in a sum or product, which of them comes out follows the
// operand order the compiler chose for that form (the processor passes on
// the first), and the stage-by-stage form itself differs there between the
// pixels of its groups and those after them. Every later reader treats all
// NaN alike.
::testing::AssertionResult SameFloats(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
    if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i + 4 <= actual.size(); i += 4) {
        float a, e;
        std::memcpy(&a, &actual[i], 4);
        std::memcpy(&e, &expected[i], 4);
        if (std::memcmp(&a, &e, 4) == 0 || (std::isnan(a) && std::isnan(e))) continue;
        return ::testing::AssertionFailure() << "float " << i / 4 << ": " << a << " instead of " << e;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ColorManagementFusedTest, SameBitsAndCountsAsStageByStage) {
    const bool haveAvx2 = ICPP::detail::CpuHasAvx2();
    cmtest::Values values(2024);
    for (const cmtest::Recipe& recipe : cmtest::Recipes()) {
        Settings settings = cmtest::MakeSettings(recipe);
        for (int width = 1; width <= 70; ++width) {
            const int height = 2;
            const int shift = width % 5;  // rows start at every offset from a group
            CImageBuffer source;
            MakeImage(source, width, height, (width * 3) % 7);
            for (int y = 0; y < height; ++y)
                values.FillPixels(reinterpret_cast<float*>(source.GetInnerTopLeft(0, y)), width);
            const bool taps = width % 3 == 0;
            const Result reference =
                RunForm(CImgOpColorManagement::EForm::StageByStage, settings, source, width, height, shift, taps);
            for (bool avx2 : {true, false}) {
                if (avx2 && !haveAvx2) continue;
                SCOPED_TRACE(::testing::Message() << recipe.name << ", width " << width << ", avx2 " << avx2);
                ICPP::detail::UseAvx2ForTesting(avx2);
                const Result fused =
                    RunForm(CImgOpColorManagement::EForm::Fused, settings, source, width, height, shift, taps);
                ICPP::detail::UseAvx2ForTesting(true);
                ASSERT_TRUE(SameFloats(fused.bytes, reference.bytes));
                ASSERT_EQ(fused.counts, reference.counts);
            }
        }
    }
}

// Several tiles of the operation's own size, a wide last one and rows of
// every stage at once: what a chain band sees.
TEST(ColorManagementFusedTest, WholeBandsAgree) {
    cmtest::Values values(77);
    for (const char* name : {"default", "every stage"}) {
        Settings settings = cmtest::MakeSettings(cmtest::RecipeNamed(name));
        CImageBuffer source;
        MakeImage(source, 1100, 19, 3);
        for (int y = 0; y < 19; ++y) values.FillPixels(reinterpret_cast<float*>(source.GetInnerTopLeft(0, y)), 1100);
        const Result reference = RunForm(CImgOpColorManagement::EForm::StageByStage, settings, source, 1100, 19, 1, true);
        const Result fused = RunForm(CImgOpColorManagement::EForm::Fused, settings, source, 1100, 19, 1, true);
        EXPECT_TRUE(SameFloats(fused.bytes, reference.bytes)) << name;
        EXPECT_TRUE(fused.counts == reference.counts) << name;
    }
}

// The vector lookups read the entry the scalar lookup reads, at the edges
// between entries, outside 0..1, for NaN and infinities, on a table whose
// scale is too large for a 32-bit index and without a table.
TEST(ColorManagementFusedTest, VectorCurveLookupsMatchTheScalarOne) {
    using ColorManagementVector::F4;
    using ColorManagementVector::F8;
    DiscreteSpline curve;
    curve.Discretize({{0.0, 0.05}, {0.3, 0.4}, {1.0, 0.9}}, 11);
    DiscreteSpline huge = curve;
    huge.scale = 3.0e9f;  // every product above 2^24 is limited by the table's end
    DiscreteSpline none;
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> xs = {0.0f, -0.0f, -1e-30f, -5.0f, 1.0f, 1.0000001f, 7.0f, inf, -inf,
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
    for (int i = 0; i <= 2047; i += 89) {
        const float edge = float(i) / 2047.0f;
        xs.push_back(edge);
        xs.push_back(std::nextafter(edge, 0.0f));
        xs.push_back(std::nextafter(edge, 1.0f));
    }
    while (xs.size() % 8 != 0) xs.push_back(0.5f);
    for (const DiscreteSpline* c : {&curve, &huge, &none}) {
        const CurveTableView view = c == &none ? CurveTableView() : CurveTableView(*c);
        for (size_t i = 0; i < xs.size(); i += 8) {
            F8 x8;
            std::memcpy(&x8, &xs[i], sizeof x8);
            const F8 y8 = view(x8);
            const F4 y4 = view(F4{xs[i], xs[i + 1], xs[i + 2], xs[i + 3]});
            for (int k = 0; k < 8; ++k) {
                const float expected = view(xs[i + size_t(k)]);
                EXPECT_EQ(std::memcmp(&y8[k], &expected, 4), 0) << xs[i + size_t(k)];
                if (k < 4) {
                    EXPECT_EQ(std::memcmp(&y4[k], &expected, 4), 0) << xs[i + size_t(k)];
                }
            }
        }
    }
}
