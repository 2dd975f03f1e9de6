// CImgOpColorManagement: the loops of colour management. Each Run builds
// the stages from the run's Settings once for its tile. The fused form runs
// every row through all of them a group of pixels at a time; the
// stage-by-stage form passes every row through one stage after the other in
// a line buffer carved from the task's scratch memory. Nothing is allocated
// per line or per pixel.

#include "engine/ops/color/ImgOpColorManagement.h"

#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/ops/color/ColorManagementFused.h"
#include "engine/ops/color/ColorManagementStages.h"
#include "engine/ops/color/ColorManagementVector.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace Nv::IC {

const std::function<void(int count, float* line)> doGamma = [](int count, float* line) {
    ColorManagementVector::ForEachValue(3 * int64_t(count), line,
                                        [](auto x) { return ColorManagementKernels::Gamma{}.Value(x); });
};

namespace {

constexpr int kFirstTap = HistogramStageColorManagementTapFirst;
constexpr int kTapCount = HistogramStageColorManagementTapLast - HistogramStageColorManagementTapFirst + 1;
static_assert(kTapCount == kColorManagementTapCount);

}  // namespace

CImgOpColorManagement::CImgOpColorManagement(EForm form) : mForm(form) {}
CImgOpColorManagement::~CImgOpColorManagement() = default;

std::string CImgOpColorManagement::GetName() { return "ColorManagement"; }
SRegion CImgOpColorManagement::GetMiniTileSize() { return SRegion{0, 0, 512, 8}; }
EPixelFormat CImgOpColorManagement::GetOutputFormat() { return ePixelFormat_RGB32F; }
HistogramStage CImgOpColorManagement::GetOperationalHistogram() { return HistogramStageColorManagement; }

HistogramMap CImgOpColorManagement::ExtractReuestedHistogram(HistogramMap requested) {
    // The operation's own stage: refused by the base for the float output.
    HistogramMap result = CImageOperationBase::ExtractReuestedHistogram(requested);
    for (int k = 0; k < kTapCount; ++k) {
        const auto it = requested.find(HistogramStage(kFirstTap + k));
        if (it == requested.end() || !it->second) continue;
        if (it->second->Initialize(ICEHistogramTypeRGBL)) result[it->first] = it->second;
    }
    return result;
}

void CImgOpColorManagement::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    if (parameters == nullptr || parameters->mSettings == nullptr) {
        std::printf("Color management: no settings\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const Settings* settings = parameters->mSettings;
    const int32_t tileWidth = destination.GetInnerWidth(), tileHeight = destination.GetInnerHeight();
    if (tileWidth <= 0 || tileHeight <= 0) return;
    // Rows are read as float RGB for the destination's whole tile.
    if (source.GetPixelFormat() != ePixelFormat_RGB32F || destination.GetPixelFormat() != ePixelFormat_RGB32F ||
        source.GetInnerWidth() < tileWidth || source.GetInnerHeight() < tileHeight) {
        std::printf("Color management: unsupported tile\n");
        parameters->SetFailed();
        return;
    }
    if (settings->mCacheBuildingRun) {
        destination.CopyRect(source, SRegion{0, 0, tileWidth, tileHeight});
        return;
    }

    // The line is processed in groups of four pixels; the pixels past the
    // tile width are zeroed at every load and never stored or counted.
    const int32_t lineWidth = int32_t((int64_t(tileWidth) + 3) / 4 * 4);
    const int32_t alignedWidth = tileWidth / 4 * 4;
    const int32_t padding = lineWidth - tileWidth;

    // Scratch: the line (12 bytes per pixel), then the luma curve's two work
    // arrays (4 bytes per pixel each), on float alignment.
    uint8_t* scratch = parameters->mScratch;
    const uint64_t misalignment =
        scratch == nullptr ? 0 : (alignof(float) - reinterpret_cast<uintptr_t>(scratch) % alignof(float)) % alignof(float);
    if (scratch == nullptr || parameters->mScratchSize < misalignment + 20 * uint64_t(lineWidth)) {
        std::printf("Color management: out of memory\n");
        parameters->SetFailed();
        return;
    }
    // The fused form keeps its pixels in registers and leaves the scratch
    // unused; it asks for the same scratch all the same, so that a task is
    // refused or served alike whichever form runs it.
    if (mForm == EForm::Fused) {
        ICEHistogram* taps[kTapCount];
        for (int k = 0; k < kTapCount; ++k) {
            const auto it = parameters->mHistograms.find(HistogramStage(kFirstTap + k));
            taps[k] = it != parameters->mHistograms.end() ? it->second.get() : nullptr;
        }
        const ColorManagementPlan plan = MakeColorManagementPlan(settings, taps);
        const ColorManagementRowFunc row = SelectColorManagementRow(plan, ICPP::detail::CpuHasAvx2());
        for (int32_t y = 0; y < tileHeight; ++y)
            row(plan, reinterpret_cast<const float*>(source.GetInnerTopLeft(0, y)),
                reinterpret_cast<float*>(destination.GetInnerTopLeft(0, y)), tileWidth);
        return;
    }

    float* line = reinterpret_cast<float*>(scratch + misalignment);
    float* work0 = line + 3 * int64_t(lineWidth);
    float* work1 = work0 + lineWidth;

    const LoadLineStage load = GetLoadLineFunc(tileWidth, alignedWidth, padding);
    const LineStage gainAndMatrix = GetGainAndMatrixFunc(lineWidth, settings);
    const LineStage filmCurve = GetFilmCurveFunc(lineWidth, settings->mFilmCurveTable);
    const LineStage saturation =
        GetSaturationFunc(lineWidth, float(settings->mSaturation) * 0.01f, settings->mSaturation);
    const LineStage contrast = GetContrastFunc(lineWidth, float(settings->mContrast) / 50.0f, settings->mContrast);
    const LineStage brightness = GetBrightnessFunc(
        lineWidth, std::exp2(float(settings->mBrightness) / 50.0f * 1.8f), settings->mBrightness);
    const LineStage levelsRed = GetLevelsSeparateFunc(lineWidth, settings, 0);
    const LineStage levelsGreen = GetLevelsSeparateFunc(lineWidth, settings, 1);
    const LineStage levelsBlue = GetLevelsSeparateFunc(lineWidth, settings, 2);
    const LineStage levelsCommon = GetLevelsCommonFunc(lineWidth, settings);
    const LineStage clamp = GetClampFunc(lineWidth, settings);
    const LineStage curveRed = GetCurveFunc(lineWidth, 0, settings->mRedCurveTable);
    const LineStage curveGreen = GetCurveFunc(lineWidth, 1, settings->mGreenCurveTable);
    const LineStage curveBlue = GetCurveFunc(lineWidth, 2, settings->mBlueCurveTable);
    const LumaCurveStage lumaCurve = GetLumaCurveFunc(lineWidth, settings->mLumaCurveTable);
    const LineStage rgbCurve = GetRGBCurveFunc(lineWidth, settings->mRgbCurveTable);
    const LineStage colorBalance = GetColorBalanceFunc(lineWidth, settings);
    const StoreLineStage store = GetStoreLineFunc(tileWidth, alignedWidth, padding);

    // Taps count the tile's pixels only.
    LineStage taps[kTapCount];
    for (int k = 0; k < kTapCount; ++k) {
        const auto it = parameters->mHistograms.find(HistogramStage(kFirstTap + k));
        taps[k] = GetHistogramFunc(tileWidth, it != parameters->mHistograms.end() ? it->second : nullptr);
    }
    const bool linear = settings->mLinear;

    for (int32_t y = 0; y < tileHeight; ++y) {
        load(reinterpret_cast<const float*>(source.GetInnerTopLeft(0, y)), line);
        gainAndMatrix(line);
        taps[0](line);  // 13
        if (!linear) filmCurve(line);
        taps[1](line);  // 14
        saturation(line);
        taps[2](line);  // 15
        if (!linear) doGamma(lineWidth, line);
        taps[3](line);  // 16
        contrast(line);
        taps[4](line);  // 17
        brightness(line);
        taps[5](line);  // 18
        levelsRed(line);
        levelsGreen(line);
        levelsBlue(line);
        levelsCommon(line);
        taps[6](line);  // 19
        clamp(line);
        taps[7](line);  // 20
        curveRed(line);
        curveGreen(line);
        curveBlue(line);
        lumaCurve(line, work0, work1);
        rgbCurve(line);
        taps[8](line);  // 21
        colorBalance(line);
        store(line, reinterpret_cast<float*>(destination.GetInnerTopLeft(0, y)));
    }
}

}  // namespace Nv::IC
