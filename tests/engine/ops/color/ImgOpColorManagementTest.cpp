// The colour-management operation: its per-line pipeline against references
// composed in the test, the histogram taps, the tile and band independence,
// the scratch-memory limit and the pass-through of cache-building runs.
#include "engine/ops/color/ImgOpColorManagement.h"

#include "engine/foundation/Settings.h"
#include "engine/ops/color/ColorManagementStages.h"
#include "tests/engine/ops/color/ColorManagementRecipes.h"
#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

// No value the operation produces is expected to equal this negative constant, so any float still
// holding it afterwards was never written.
constexpr float kSentinel = -12345.0f;

// An owned float RGB image: inner pixels pseudo-random on 0..70000 (a little
// beyond the 16-bit range), padding and everything else the sentinel.
void MakeImage(CImageBuffer& image, int width, int height, int padding, uint32_t seed) {
    // Every float of the allocation (padding, and any bytes past each row's pixels) is set to the
    // sentinel first, so the later byte comparisons also cover memory outside the inner region.
    image.SetFormatEx(width, height, padding, ePixelFormat_RGB32F, 32);
    auto* all = reinterpret_cast<float*>(image.GetDataPtr());
    for (int64_t i = 0; i < image.GetTotalByteSize() / 4; ++i) all[i] = kSentinel;
    uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<float*>(image.GetInnerTopLeft(0, y));
        for (int i = 0; i < 3 * width; ++i) {
            // A linear congruential step; each inner float draws from the running state, so the
            // seed fixes the whole image and different seeds give source and destination different
            // contents.
            state = state * 1664525u + 1013904223u;
            // The top 24 bits over 2^24 give a value in [0, 1), times 70000. For example, state >>
            // 8 = 2^23 gives 35000.
            row[i] = float(state >> 8) / float(1 << 24) * 70000.0f;
        }
    }
}

// Only the inner region is overwritten, so the padding keeps whatever MakeImage put there.
void FillInner(CImageBuffer& image, float value) {
    for (int y = 0; y < image.GetInnerHeight(); ++y) {
        auto* row = reinterpret_cast<float*>(image.GetInnerTopLeft(0, y));
        for (int i = 0; i < 3 * image.GetInnerWidth(); ++i) row[i] = value;
    }
}

// Compares the whole allocation, padding included, so a write outside the inner region makes two
// otherwise equal results differ.
bool SameBytes(const CImageBuffer& a, const CImageBuffer& b) {
    return a.GetTotalByteSize() == b.GetTotalByteSize() &&
           std::memcmp(a.GetDataPtr(), b.GetDataPtr(), size_t(a.GetTotalByteSize())) == 0;
}

// One task's parameters with its own scratch memory.
struct Task {
    // The vector is 16 bytes longer than the declared size plus offset, so it is never empty and
    // data() + offset points into it even when scratchBytes is 0. The parameters get only
    // scratchBytes from that pointer.
    Task(Settings* settings, const HistogramMap& requested, size_t scratchBytes = 1 << 16, size_t offset = 0)
        : scratch(scratchBytes + offset + 16),
          parameters(settings, &region, requested, scratch.data() + offset, scratchBytes) {}
    // Members are built in declaration order, so scratch and region exist before parameters takes
    // pointers to them.
    std::vector<uint8_t> scratch;
    SRegion region{};
    ProcessParameters parameters;
};

// Stages 13 to 21 inclusive, nine taps, each a new histogram with the given bin count.
HistogramMap RequestTaps(uint32_t bins) {
    HistogramMap map;
    for (int stage = 13; stage <= 21; ++stage) map[HistogramStage(stage)] = std::make_shared<ICEHistogram>(bins);
    return map;
}

// Settings in which every stage acts.
void MakeEverythingAct(Settings& s) { s = cmtest::MakeSettings(cmtest::RecipeNamed("every stage")); }

// One pixel through the stages in the documented order, each stage built
// for a line of one pixel.
void ReferencePixel(const Settings& s, const float* in, float* out) {
    // A copy is taken so that the source pixel is untouched. Each stage function is built for a
    // line of one pixel and rewrites p in place.
    float p[3] = {in[0], in[1], in[2]};
    GetGainAndMatrixFunc(1, &s)(p);
    // The film curve and the gamma are the only stages that depend on mLinear; on the linear path
    // they are skipped.
    if (!s.mLinear) GetFilmCurveFunc(1, s.mFilmCurveTable)(p);
    // Strengths are derived from the settings. Saturation 40 gives 0.4, contrast 30 gives 30 / 50
    // = 0.6, and brightness 50 gives exp2(1.8), about 3.48.
    GetSaturationFunc(1, float(s.mSaturation) * 0.01f, s.mSaturation)(p);
    if (!s.mLinear) doGamma(1, p);
    GetContrastFunc(1, float(s.mContrast) / 50.0f, s.mContrast)(p);
    GetBrightnessFunc(1, std::exp2(float(s.mBrightness) / 50.0f * 1.8f), s.mBrightness)(p);
    // The per-channel levels run for red, green and blue in turn, before the common levels.
    for (int c = 0; c < 3; ++c) GetLevelsSeparateFunc(1, &s, c)(p);
    GetLevelsCommonFunc(1, &s)(p);
    GetClampFunc(1, &s)(p);
    GetCurveFunc(1, 0, s.mRedCurveTable)(p);
    GetCurveFunc(1, 1, s.mGreenCurveTable)(p);
    GetCurveFunc(1, 2, s.mBlueCurveTable)(p);
    GetLumaCurveFunc(1, s.mLumaCurveTable)(p, nullptr, nullptr);
    GetRGBCurveFunc(1, s.mRgbCurveTable)(p);
    GetColorBalanceFunc(1, &s)(p);
    // The stages end on a unit scale, and the operation's float output is on the 0..65535 scale.
    for (int c = 0; c < 3; ++c) out[c] = p[c] * 65535.0f;
}

// Operations with other tile sizes, for the tiling comparisons.
class TiledColorManagement : public CImgOpColorManagement {
public:
    // Only the tile size changes, so any difference in output comes from how the image is cut into
    // tiles.
    explicit TiledColorManagement(SRegion tile) : mTile(tile) {}
    SRegion GetMiniTileSize() override { return mTile; }

private:
    SRegion mTile;
};

// The curve is 1.075 sqrt(x) - 0.075 above 0.01947 and 3.8521 x below it; the two pieces meet near
// 0.075 at x = 0.01947, and x <= 0 gives 0. For example, x = 0.25 gives 1.075 * 0.5 - 0.075 =
// 0.4625.
double Gamma(double x) { return x > 0.01947 ? 1.075 * std::sqrt(x) - 0.07500005 : (x > 0.0 ? 3.8521 * x : 0.0); }

}  // namespace

TEST(ImgOpColorManagementTest, DescribesItselfToTheChain) {
    CImgOpColorManagement op;
    EXPECT_EQ(op.GetName(), "ColorManagement");
    EXPECT_EQ(op.GetMiniTileSize(), (SRegion{0, 0, 512, 8}));
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB32F);
    EXPECT_EQ(op.GetOperationalHistogram(), HistogramStageColorManagement);
    int h = -1, v = -1;
    op.GetPadding(h, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
}

TEST(ImgOpColorManagementTest, DefaultSettingsApplyFilmCurveAndWorkingGamma) {
    Settings settings;
    // The test discretises the film table itself, so the expected values below read the same table
    // the operation reads.
    settings.mFilmCurveTable.Discretize(settings.mFilmCurve, 14);
    CImageBuffer source, destination;
    MakeImage(source, 37, 5, 0, 1);
    MakeImage(destination, 37, 5, 0, 2);
    Task task(&settings, {});
    CImgOpColorManagement().Run_tiled(source, destination, &task.parameters);
    for (int y = 0; y < 5; ++y) {
        const auto* in = reinterpret_cast<const float*>(source.GetInnerTopLeft(0, y));
        const auto* out = reinterpret_cast<const float*>(destination.GetInnerTopLeft(0, y));
        for (int i = 0; i < 37 * 3; ++i) {
            // 65535 gamma(film(v / 65535)); the film table is the engine's.
            const float film = settings.mFilmCurveTable.GetY(in[i] * (1.0f / 65535.0f));
            // The tolerance of 0.02 is on the 0..65535 scale.
            ASSERT_NEAR(out[i], 65535.0 * Gamma(film), 0.02) << y << " " << i;
        }
    }
}

TEST(ImgOpColorManagementTest, ExposureScalesBeforeTheFilmCurve) {
    // On the linear path nothing but gain and matrix acts: exposure +50
    // doubles, -50 halves.
    for (const auto& [exposure, factor] : {std::pair{50, 2.0f}, std::pair{-50, 0.5f}, std::pair{0, 1.0f}}) {
        Settings settings;
        settings.mLinear = true;
        settings.mExposure = exposure;
        CImageBuffer source, destination;
        MakeImage(source, 9, 3, 1, 3);
        MakeImage(destination, 9, 3, 1, 4);
        Task task(&settings, {});
        CImgOpColorManagement().Run_tiled(source, destination, &task.parameters);
        for (int y = 0; y < 3; ++y) {
            const auto* in = reinterpret_cast<const float*>(source.GetInnerTopLeft(0, y));
            const auto* out = reinterpret_cast<const float*>(destination.GetInnerTopLeft(0, y));
            for (int i = 0; i < 27; ++i) ASSERT_NEAR(out[i], in[i] * factor, in[i] * 1e-6f) << exposure;
        }
    }
}

TEST(ImgOpColorManagementTest, StagesRunInTheDocumentedOrder) {
    for (bool linear : {false, true}) {
        Settings settings;
        MakeEverythingAct(settings);
        settings.mLinear = linear;
        CImageBuffer source, destination;
        // Source and destination use different paddings (2 and 1), so each side must be addressed
        // through its own stride.
        MakeImage(source, 23, 6, 2, 5);
        MakeImage(destination, 23, 6, 1, 6);
        Task task(&settings, {});
        CImgOpColorManagement().Run_tiled(source, destination, &task.parameters);
        for (int y = 0; y < 6; ++y) {
            const auto* in = reinterpret_cast<const float*>(source.GetInnerTopLeft(0, y));
            const auto* out = reinterpret_cast<const float*>(destination.GetInnerTopLeft(0, y));
            for (int x = 0; x < 23; ++x) {
                float expected[3];
                ReferencePixel(settings, in + 3 * x, expected);
                // Exact equality holds only if the operation applies the same stage functions in
                // the same order as ReferencePixel, for both settings of mLinear.
                for (int c = 0; c < 3; ++c) ASSERT_EQ(out[3 * x + c], expected[c]) << linear << " " << x << "," << y;
            }
        }
    }
}

TEST(ImgOpColorManagementTest, TapsCountBetweenTheStages) {
    Settings settings;
    settings.mLinear = true;  // taps 14 and 16 then see what 13 and 15 saw
    settings.mSaturation = 40;
    settings.mContrast = 30;
    CImageBuffer source, destination;
    MakeImage(source, 30, 10, 0, 7);
    MakeImage(destination, 30, 10, 0, 8);
    CImgOpColorManagement op;
    // The operation keeps all nine taps it supports; the task then counts into those objects.
    const HistogramMap taps = op.ExtractReuestedHistogram(RequestTaps(64));
    ASSERT_EQ(taps.size(), 9u);
    Task task(&settings, taps);
    op.Run_tiled(source, destination, &task.parameters);
    const auto counts = [&](int stage) { return task.parameters.mHistograms.at(HistogramStage(stage))->GetCounts(); };
    EXPECT_EQ(counts(14), counts(13));
    EXPECT_EQ(counts(16), counts(15));
    EXPECT_NE(counts(15), counts(13));  // saturation moved the values
    EXPECT_NE(counts(17), counts(16));  // and contrast
    for (int stage = 13; stage <= 21; ++stage) {
        uint64_t total = 0;
        for (uint32_t v : counts(stage)) total += v;
        // 30 x 10 = 300 pixels, counted once on each of the four channels.
        EXPECT_EQ(total, 4u * 300u) << stage;  // every pixel once, four channels
    }
}

TEST(ImgOpColorManagementTest, LastTapSeesTheValuesBeforeTheColourBalance) {
    Settings settings;
    settings.mLinear = true;
    settings.mColorBalance = true;
    settings.mMidtoneColor[0] = 1.1f;
    CImageBuffer source, destination;
    MakeImage(source, 8, 4, 0, 9);
    MakeImage(destination, 8, 4, 0, 10);
    // Every inner pixel gets the same grey, so all 8 x 4 = 32 pixels land in one bin.
    FillInner(source, 0.505f * 65535.0f);  // well inside bin 50 of 101
    HistogramMap requested;
    requested[HistogramStage(13)] = std::make_shared<ICEHistogram>(101);
    requested[HistogramStage(21)] = std::make_shared<ICEHistogram>(101);
    CImgOpColorManagement op;
    Task task(&settings, op.ExtractReuestedHistogram(requested));
    op.Run_tiled(source, destination, &task.parameters);
    ASSERT_EQ(task.parameters.mHistograms.size(), 2u);
    const auto& last = *task.parameters.mHistograms.at(HistogramStage(21));
    // Tap 21 holds the unbalanced grey in bin 50 on every channel. The red midtone of 1.1 then
    // raises red and lowers green in the output checked below.
    for (uint32_t channel = 0; channel < 4; ++channel) EXPECT_EQ(last.GetCount(channel, 50), 32u) << channel;
    // The colour balance itself moved the values: (0.5923847, 0.5390313, 0.5390313).
    const auto* out = reinterpret_cast<const float*>(destination.GetInnerTopLeft(0, 0));
    EXPECT_NEAR(out[0] / 65535.0f, 0.5923847f, 3e-6f);
    EXPECT_NEAR(out[1] / 65535.0f, 0.5390313f, 3e-6f);
}

TEST(ImgOpColorManagementTest, OwnStageIsRefusedForTheFloatOutputAndTapsAreReset) {
    HistogramMap requested = RequestTaps(16);
    requested[HistogramStageColorManagement] = std::make_shared<ICEHistogram>(16);
    // This stage belongs to another operation, so it is dropped without a message.
    requested[HistogramStageSharpening] = std::make_shared<ICEHistogram>(16);  // not this operation's
    CImgOpColorManagement op;
    ostrel_test::StdoutCapture capture;
    HistogramMap result = op.ExtractReuestedHistogram(requested);
    EXPECT_EQ(capture.Finish(), "unsupported output format");
    EXPECT_EQ(result.size(), 9u);
    EXPECT_EQ(result.count(HistogramStageColorManagement), 0u);
    for (int stage = 13; stage <= 21; ++stage) {
        ASSERT_EQ(result.count(HistogramStage(stage)), 1u) << stage;
        // The returned map holds the caller's own histogram objects, so counting during a run
        // fills the histograms the caller asked for.
        EXPECT_EQ(result.at(HistogramStage(stage)), requested.at(HistogramStage(stage)));  // the same object
        EXPECT_EQ(result.at(HistogramStage(stage))->GetType(), ICEHistogramTypeRGBL);
    }
    // Only the taps asked for; a second run starts from zero counts.
    HistogramMap two{{HistogramStage(13), requested.at(HistogramStage(13))},
                     {HistogramStage(21), requested.at(HistogramStage(21))}};
    // One pixel is counted into tap 13 before the second extraction. The zero counts below show
    // that extraction clears the taps it returns.
    requested.at(HistogramStage(13))->CountRGBNormedFloat(std::vector<float>{0.5f, 0.5f, 0.5f}.data());
    ostrel_test::StdoutCapture quiet;
    result = op.ExtractReuestedHistogram(two);
    // No message is printed, because the operation's own stage is not in this request.
    EXPECT_EQ(quiet.Finish(), "");
    EXPECT_EQ(result.size(), 2u);
    for (uint32_t v : result.at(HistogramStage(13))->GetCounts()) EXPECT_EQ(v, 0u);
}

TEST(ImgOpColorManagementTest, TileOfWidthFiveWritesAndCountsFivePixelsPerRow) {
    Settings settings;
    settings.mFilmCurveTable.Discretize(settings.mFilmCurve, 14);
    CImageBuffer source, destination;
    MakeImage(source, 5, 3, 2, 11);
    MakeImage(destination, 5, 3, 3, 12);
    // MakeImage already set the padding to the sentinel; with the inner region filled too, every
    // destination float starts as the sentinel.
    FillInner(destination, kSentinel);  // sentinels inside and around the tile
    CImgOpColorManagement op;
    // 20 * 8 = 160 bytes, which the scratch test below shows to be exactly enough for a tile five
    // pixels wide.
    Task task(&settings, op.ExtractReuestedHistogram(RequestTaps(32)), 20 * 8);
    // Run handles the whole image as one tile, without the tiling that Run_tiled does.
    op.Run(source, destination, &task.parameters);
    const auto* all = reinterpret_cast<const float*>(destination.GetDataPtr());
    const int64_t floats = destination.GetTotalByteSize() / 4;
    int64_t written = 0;
    for (int64_t i = 0; i < floats; ++i) written += all[i] != kSentinel;
    // 5 x 3 pixels of 3 floats give 45 changed floats. Since the loop below finds all 45 inside
    // the tile, nothing in the padding was written.
    EXPECT_EQ(written, 5 * 3 * 3);  // all of them inside the tile:
    for (int y = 0; y < 3; ++y) {
        const auto* row = reinterpret_cast<const float*>(destination.GetInnerTopLeft(0, y));
        for (int i = 0; i < 15; ++i) EXPECT_NE(row[i], kSentinel) << y << " " << i;
    }
    for (const auto& [stage, histogram] : task.parameters.mHistograms) {
        uint64_t total = 0;
        for (uint32_t v : histogram->GetCounts()) total += v;
        // 15 pixels, four channels each, for every requested tap.
        EXPECT_EQ(total, 4u * 15u) << stage;
    }
}

TEST(ImgOpColorManagementTest, TooLittleScratchLeavesTheTileSaysSoAndFailsIt) {
    // A tile of width 5 works on lines of 8 pixels: 160 bytes of scratch.
    const struct {
        size_t bytes, offset;
        bool enough;
    } cases[] = {
        {160, 0, true},
        {159, 0, false},
        {0, 0, false},
        {163, 1, true},   // an odd start is moved to float alignment
        {162, 1, false},
    };
    for (const auto& c : cases) {
        Settings settings;
        CImageBuffer source, destination;
        MakeImage(source, 5, 2, 0, 13);
        MakeImage(destination, 5, 2, 1, 14);
        Task task(&settings, {}, c.bytes, c.offset);
        ostrel_test::StdoutCapture capture;
        // The snapshot covers the whole allocation, so a failed tile must leave the padding
        // untouched as well.
        std::vector<uint8_t> saved(destination.GetDataPtr(), destination.GetDataPtr() + destination.GetTotalByteSize());
        CImgOpColorManagement().Run(source, destination, &task.parameters);
        const std::string printed = capture.Finish();
        const bool untouched = std::memcmp(saved.data(), destination.GetDataPtr(), saved.size()) == 0;
        // The failure flag is set exactly when the scratch memory is too small.
        EXPECT_EQ(task.parameters.HasFailed(), !c.enough) << c.bytes;
        if (c.enough) {
            EXPECT_EQ(printed, "") << c.bytes;
            EXPECT_FALSE(untouched) << c.bytes;
        } else {
            EXPECT_EQ(printed, "Color management: out of memory\n") << c.bytes;
            EXPECT_TRUE(untouched) << c.bytes;
        }
    }
}

TEST(ImgOpColorManagementTest, CacheBuildingRunCopiesTheTile) {
    Settings settings;
    MakeEverythingAct(settings);
    settings.mCacheBuildingRun = true;
    CImageBuffer source, destination;
    MakeImage(source, 13, 9, 0, 15);
    MakeImage(destination, 13, 9, 0, 16);
    Task task(&settings, {});
    CImgOpColorManagement().Run_tiled(source, destination, &task.parameters);
    // Both images have the same size, padding and format, so equal bytes mean the tile was copied
    // unchanged, padding included, even though every stage is set to act.
    EXPECT_TRUE(SameBytes(source, destination));
}

TEST(ImgOpColorManagementTest, ResultsDoNotDependOnTileSizeOrBands) {
    Settings settings;
    MakeEverythingAct(settings);
    CImageBuffer source, whole, small, banded;
    // At 700 pixels wide, the default 512 x 8 tiles split each row into 512 and 188 pixels, and
    // the 19 rows into 8, 8 and 3.
    MakeImage(source, 700, 19, 2, 17);
    for (CImageBuffer* d : {&whole, &small, &banded}) MakeImage(*d, 700, 19, 2, 18);
    CImgOpColorManagement op;
    const HistogramMap requested = op.ExtractReuestedHistogram(RequestTaps(128));

    // One task with the operation's own 512 x 8 tiles.
    Task one(&settings, requested);
    op.Run_tiled(source, whole, &one.parameters);
    // Odd little tiles: lines of 3 pixels (padded to 4) and single pixels.
    Task two(&settings, requested);
    // Tiles 3 x 5 split the rows differently again, so equal bytes show that no pixel depends on
    // where a tile begins.
    TiledColorManagement(SRegion{0, 0, 3, 5}).Run_tiled(source, small, &two.parameters);
    EXPECT_TRUE(SameBytes(whole, small));
    // Two bands on two tasks, as two workers would run them.
    Task top(&settings, requested), bottom(&settings, requested);
    // With padding 2, the inner rows 0 to 10 start at y = 2. Eleven rows is not a multiple of the
    // tile height of 8, so the band border falls inside a tile row.
    source.SetInnerRegion(2, 2, 700, 11);
    banded.SetInnerRegion(2, 2, 700, 11);
    op.Run_tiled(source, banded, &top.parameters);
    // The second band holds the remaining inner rows 11 to 18. Source and destination get the same
    // region, so the two bands line up.
    source.SetInnerRegion(2, 13, 700, 8);
    banded.SetInnerRegion(2, 13, 700, 8);
    op.Run_tiled(source, banded, &bottom.parameters);
    EXPECT_TRUE(SameBytes(whole, banded));

    // The counts do not depend on tiling, and the counts of the two bands, added bin by bin, equal
    // those of the single run.
    for (const auto& [stage, histogram] : one.parameters.mHistograms) {
        EXPECT_EQ(histogram->GetCounts(), two.parameters.mHistograms.at(stage)->GetCounts()) << stage;
        std::vector<uint32_t> sum = top.parameters.mHistograms.at(stage)->GetCounts();
        const auto& lower = bottom.parameters.mHistograms.at(stage)->GetCounts();
        for (size_t i = 0; i < sum.size(); ++i) sum[i] += lower[i];
        EXPECT_EQ(histogram->GetCounts(), sum) << stage;
    }
}

TEST(ImgOpColorManagementTest, RefusesTilesItCannotRead) {
    Settings settings;
    CImageBuffer rgb16, source, destination;
    rgb16.SetFormatEx(6, 4, 0, ePixelFormat_RGB16, 32);
    rgb16.Fill(0);
    // A source only 4 pixels wide cannot fill the 6-pixel-wide destination tile. The 16-bit source
    // is refused for its format.
    MakeImage(source, 4, 4, 0, 19);  // narrower than the destination
    MakeImage(destination, 6, 4, 0, 20);
    std::vector<uint8_t> saved(destination.GetDataPtr(), destination.GetDataPtr() + destination.GetTotalByteSize());
    for (CImageBuffer* from : {&rgb16, &source}) {
        Task task(&settings, {});
        ostrel_test::StdoutCapture capture;
        CImgOpColorManagement().Run(*from, destination, &task.parameters);
        EXPECT_EQ(capture.Finish(), "Color management: unsupported tile\n");
        // The destination is compared against one snapshot across both refusals, so neither run
        // may write any byte of it.
        EXPECT_EQ(std::memcmp(saved.data(), destination.GetDataPtr(), saved.size()), 0);
    }
}
