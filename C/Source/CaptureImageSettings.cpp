// Preparing an engine run for one image: the engine tag map, the histogram
// requests and the translation of a flat processing recipe into the engine's
// per-run settings. Diagnostics go to standard output.
#include <cmath>
#include <cstdio>
#include <limits>

#include "C/Source/CaptureImage.h"
#include "C/Source/CaptureImageTagMap.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "container/CaptureFile.h"
#include "engine/core/PreviewGenerator.h"
#include "engine/foundation/Settings.h"
#include "engine/sensor/RawImageRep.h"

namespace Nv::OstrelC {

namespace {

// Errors from tag building, histogram edits and the recipe translation are filed under the capture
// image's unit.
constexpr const char* kUnit = ErrorUnit::kCaptureImage;

using Nv::IC::Point2D;
using Nv::IC::Settings;

// Recipe values reach int settings rounded half away from zero; a value
// beyond the int range saturates and NaN counts as 0, so that no recipe can
// make the conversion undefined.
int32_t RoundToInt(double v)
{
    // Example: 25.5 → 26, -50.5 → -51, 3e9 → INT32_MAX, NaN → 0.
    if (std::isnan(v)) return 0;
    v = std::round(v);
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

// The same, cut toward zero.
int32_t TruncateToInt(double v)
{
    // Example: 242.25 → 242, -0.7 → 0. Same saturation and NaN rule as RoundToInt.
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

// Levels groups hold {common, red, green, blue}.
void SetChannels(float* group, float r, float g, float b, const char* line)
{
    // Index 0, the common value, is left as the style set it.
    group[1] = r;
    group[2] = g;
    group[3] = b;
    std::printf(line, double(r), double(g), double(b));
}

// Writes all three components, unlike SetChannels, which skips the common slot.
void SetColor(float* color, float r, float g, float b, const char* line)
{
    color[0] = r;
    color[1] = g;
    color[2] = b;
    std::printf(line, double(r), double(g), double(b));
}

// Appends the recipe's (x, y) pairs to a curve after the style's points and
// samples it into its 11-bit table. An odd count has a last x without its y:
// only whole pairs are read.
void AppendCurve(uint64_t count, const double* values, std::vector<Point2D>& points, Nv::IC::DiscreteSpline& table)
{
    // A zero count or null array leaves both the style's points and its table as they were.
    // Example: count 5 reads (v0, v1) and (v2, v3) and ignores v4.
    if (count == 0 || values == nullptr) return;
    for (uint64_t i = 0; i + 1 < count; i += 2) points.push_back(Point2D{values[i], values[i + 1]});
    table.Discretize(points, 11);
}

float TagFloat(const Nv::IC::TagMap& tags, uint32_t id)
{
    const auto it = tags.find(id);
    // A missing tag gives 0. The stored value passes through int32, so an unsigned pattern such as
    // 4294967206 becomes -90.0.
    return it == tags.end() ? 0.0f : float(int32_t(it->second.m_Value));
}

}  // namespace

ErrorCode CaptureImage::BuildIceTagsFromCaptureFile(Nv::IC::TagMap& tags, int orientationMode)
{
    CaptureFile& file = *m_CaptureFile;
    std::printf("SensorType: %d\n", int(file.m_SensorType));
    IceTagSources sources;
    // An empty clamp table goes out as a null pointer with 0 bytes. Otherwise the byte count is
    // two per entry, so 1024 entries give 2048 bytes.
    sources.clampTable = m_ClampTable.empty() ? nullptr : m_ClampTable.data();
    sources.clampBytes = 2ull * m_ClampTable.size();
    sources.clampLayout = m_ClampLayout;
    sources.calibration = m_CalibrationBuffer.get();
    sources.calibrationCapacity = kCalibrationBufferSize;
    // The tag map is filled whatever the report says. Only an oversized calibration block turns
    // into an error below.
    const IceTagReport report = BuildIceTagMap(file, sources, orientationMode, tags);
    if (report.forced) std::printf("Forced mode: %d\n", orientationMode);
    std::printf("ImageFormat: %d\n", int(file.m_ImageFormat));
    if (report.calibrationCopied) std::printf("Found calibration data\n");
    // The block is copied whole or not at all: one that does not fit the
    // buffer would otherwise be written past its end.
    if (report.calibrationTooLarge)
        return OSTREL_SDK_ERROR(ErrorCode::ReadFailed, kUnit, ErrorText::kCalibrationBlockTooLarge,
                                static_cast<unsigned long long>(report.calibrationSize),
                                static_cast<unsigned long long>(kCalibrationBufferSize));
    return ErrorCode::Success;
}

// An existing request keeps its bin count. To change size, the stage must be removed first, as the
// automatic white balance does in ProcessSettings.
ErrorCode CaptureImage::RequestIceHistogram(Nv::IC::HistogramStage stage, unsigned long bins)
{
    if (m_HistogramRequests.count(stage) == 0)
        m_HistogramRequests[stage] = std::make_shared<Nv::IC::ICEHistogram>(uint32_t(bins));
    return ErrorCode::Success;
}

ErrorCode CaptureImage::RemoveIceHistogram(Nv::IC::HistogramStage stage)
{
    // Erasing a stage that was never requested is a no-op and still succeeds.
    m_HistogramRequests.erase(stage);
    return ErrorCode::Success;
}

ErrorCode CaptureImage::GetIceHistogram(Nv::IC::HistogramStage stage, std::shared_ptr<Nv::IC::ICEHistogram>* out)
{
    const auto it = m_HistogramRequests.find(stage);
    // A missing stage returns UnsupportedParameter without recording an error. A null out only
    // tests whether the stage exists.
    if (it == m_HistogramRequests.end()) return ErrorCode::UnsupportedParameter;
    if (out) *out = it->second;
    return ErrorCode::Success;
}

std::unique_lock<std::mutex> CaptureImage::LockHistogramsOutsideRuns()
{
    // The returned lock owns the mutex only while no run is counted. During a run it comes back
    // unlocked, so the caller must check owns_lock() before touching histograms.
    std::unique_lock<std::mutex> lock(m_HistogramMutex);
    if (m_RunsOnImage > 0) lock.unlock();
    return lock;
}

void CaptureImage::MarkRun(bool begins)
{
    // Begin and end calls must pair; the counter is guarded by the same mutex the histogram lock
    // uses.
    const std::lock_guard<std::mutex> lock(m_HistogramMutex);
    m_RunsOnImage += begins ? 1 : -1;
}

// Later steps override earlier ones. The style comes first, then the sensor values, grey factors
// and recipe fields. Geometry is set last, and the black level is settled at the very end.
ErrorCode CaptureImage::ProcessSettings(IceProcessSetup setup, Nv::IC::CPreviewGenerator& generator, Settings& settings)
{
    CaptureFile& file = *m_CaptureFile;
    Nv::IC::TagMap tags;
    if (const ErrorCode code = BuildIceTagsFromCaptureFile(tags, setup.orientation); code != ErrorCode::Success)
        return code;
    // SetSrc must precede the style and Kelvin steps, which rely on the source it installs.
    if (!generator.SetSrc(m_SourceIds, tags))
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kUnsupportedSensor);

    // Only recipe spaces 1 and 2 are accepted; they map to engine values 0 and 1.
    if (setup.outputColorSpace == 1) settings.mOutputColorSpace = 0;
    else if (setup.outputColorSpace == 2) settings.mOutputColorSpace = 1;
    else return OSTREL_SDK_ERROR(ErrorCode::UnsupportedParameter, kUnit, "%s", ErrorText::kOutputColorSpaceUnsupported);

    // Every recipe field written below takes precedence over the style's value.
    generator.SetSettingsFromStyle(settings, uint32_t(m_StyleId));

    // The automatic white balance reads these; the style step resets the
    // record's sensor values, so they are written after it. The Kelvin pair
    // exists once SetSrc has built the line-based calibration.
    settings.mSensorType = file.m_SensorType;
    settings.mCameraCaptureISO = file.m_CameraCaptureISO;
    settings.mApertureValue = file.m_ApertureValue;
    settings.mIntegrationTime = file.m_IntegrationTime;
    // Without a raw image representation, the Kelvin pair keeps the style's values.
    if (const auto& rep = generator.GetRawImageRep()) {
        settings.mKelvinCalibration[0] = rep->m_KelvinCalibration[0];
        settings.mKelvinCalibration[1] = rep->m_KelvinCalibration[1];
    }

    // The capture's grey normalisation factors, when it has them; otherwise
    // the sensor's as-shot gains that the style step took.
    if (const auto grey = tags.find(263); grey != tags.end() && grey->second.m_Data != nullptr) {
        // Three floats are read from the tag's data as red, green and blue gains.
        const float* factors = static_cast<const float*>(grey->second.m_Data);
        for (int i = 0; i < 3; ++i) settings.mWhiteBalance[i] = factors[i];
    }

    if (setup.noiseModelEnabled) {
        settings.mReadNoise = setup.noiseModelReadNoise;
        settings.mShotNoise = setup.noiseModelSlope;
    }

    // Each levels group is written only when its flag is set; otherwise the style's values stand.
    if (setup.blackLevelEnabled)
        SetChannels(settings.mShadow, setup.blackLevelRed, setup.blackLevelGreen, setup.blackLevelBlue,
                    "Setting ShadowColor: %f %f %f\n");
    if (setup.midtoneLevelEnabled)
        SetChannels(settings.mMidtone, setup.midtoneLevelRed, setup.midtoneLevelGreen, setup.midtoneLevelBlue,
                    "Setting MidToneColor: %f %f %f\n");
    if (setup.whiteLevelEnabled)
        SetChannels(settings.mHighlight, setup.whiteLevelRed, setup.whiteLevelGreen, setup.whiteLevelBlue,
                    "Setting HighlightColor: %f %f %f\n");
    if (setup.blackLevelTargetEnabled)
        SetChannels(settings.mTargetShadow, setup.blackLevelTargetRed, setup.blackLevelTargetGreen,
                    setup.blackLevelTargetBlue, "Setting TargetShadowColor: %f %f %f\n");
    if (setup.whiteLevelTargetEnabled)
        SetChannels(settings.mTargetHighlight, setup.whiteLevelTargetRed, setup.whiteLevelTargetGreen,
                    setup.whiteLevelTargetBlue, "Setting TargetHighlightColor: %f %f %f\n");
    // Colour balance is switched on if any one of the three ranges is enabled.
    if (setup.colorBalanceShadowEnabled) {
        SetColor(settings.mShadowColor, setup.colorBalanceShadowRed, setup.colorBalanceShadowGreen,
                 setup.colorBalanceShadowBlue, "Setting CbShadowColor: %f %f %f\n");
        settings.mColorBalance = true;
    }
    if (setup.colorBalanceMidtoneEnabled) {
        SetColor(settings.mMidtoneColor, setup.colorBalanceMidtoneRed, setup.colorBalanceMidtoneGreen,
                 setup.colorBalanceMidtoneBlue, "Setting CbMidToneColor: %f %f %f\n");
        settings.mColorBalance = true;
    }
    if (setup.colorBalanceHighlightEnabled) {
        SetColor(settings.mHighlightColor, setup.colorBalanceHighlightRed, setup.colorBalanceHighlightGreen,
                 setup.colorBalanceHighlightBlue, "Setting CbHighlightColor: %f %f %f\n");
        settings.mColorBalance = true;
    }

    // The recipe's gain is the user's own factor; the sensor gain stays the
    // sensor's, and colour management multiplies both.
    if (setup.gainEnabled) {
        settings.mGain = setup.gain;
        std::printf("gain: %f\n", double(setup.gain));
    }
    if (setup.contrastEnabled) {
        // Recipe values are scaled to the engine's integer steps. Contrast 0.5 → 25; -1.01 → -50.5
        // → -51.
        settings.mContrast = RoundToInt(double(setup.contrast) * 50.0);
        std::printf("contrast: %d\n", settings.mContrast);
    }
    if (setup.exposureEnabled) {
        settings.mExposure = RoundToInt(double(setup.exposure) * 50.0);
        std::printf("exposure: %d\n", settings.mExposure);
    }
    if (setup.brightnessEnabled) {
        settings.mBrightness = RoundToInt(double(setup.brightness) * 50.0);
        std::printf("brightness: %d\n", settings.mBrightness);
    }
    if (setup.saturationEnabled) {
        // Saturation uses a factor of 100: 1.2 → 120.
        settings.mSaturation = RoundToInt(double(setup.saturation) * 100.0);
        std::printf("saturation: %d\n", settings.mSaturation);
    }
    if (setup.shadowRecoveryEnabled) {
        // The recovery values stay floats but are rounded to whole steps: 0.333 → 33.0.
        settings.mShadowRecovery = float(std::round(double(setup.shadowRecovery) * 100.0));
        std::printf("shadow rec: %f\n", double(settings.mShadowRecovery));
    }
    if (setup.highlightRecoveryEnabled) {
        settings.mHighlightRecovery = float(std::round(double(setup.highlightRecovery) * 100.0));
        std::printf("highlight rec: %f\n", double(settings.mHighlightRecovery));
    }

    if (setup.sharpeningEnabled) {
        std::printf("Sharpening: amount=%f radius=%f threshold=%f halosuppress=%f\n", double(setup.sharpeningAmount),
                    double(setup.sharpeningRadius), double(setup.sharpeningThreshold),
                    double(setup.haloSuppressionAmount));
        double amount = setup.sharpeningAmount;
        // The geometric correction resamples every pixel and softens the
        // image; the sharpening makes up for it.
        if (setup.geometricCorrectionEnabled) amount *= 1.3333;
        settings.mSharpenAmount = float(amount);
        settings.mSharpenRadius = setup.sharpeningRadius;
        settings.mSharpenThreshold = setup.sharpeningThreshold;
        settings.mSharpenHaloSuppression = setup.haloSuppressionAmount;
    } else {
        // Disabled sharpening forces 0 rather than keeping the style's amount.
        settings.mSharpenAmount = 0.0f;
    }

    if (setup.noiseReductionEnabled) {
        settings.mLumaNoiseReduction = setup.luminanceNoiseReductionAmount;
        settings.mColorNoiseReduction = setup.colorNoiseReductionAmount;
        settings.mSpikeNoiseReduction = setup.noiseReductionSinglePixelEnabled;
    }
    if (setup.clarityEnabled) {
        settings.mClarity = setup.clarityFactor;
        settings.mClarityMethod = setup.clarityMethod;
        std::printf("Clarity: %d %f\n", setup.clarityMethod, double(setup.clarityFactor));
    }

    // This can override the grey factors in any mode. Recipe mode then writes the same gains
    // again.
    if (setup.whiteBalanceGainEnabled) {
        settings.mWhiteBalance[0] = setup.whiteBalanceGainRed;
        settings.mWhiteBalance[1] = setup.whiteBalanceGainGreen;
        settings.mWhiteBalance[2] = setup.whiteBalanceGainBlue;
    }
    settings.mWhiteBalanceMode = Nv::IC::WhiteBalanceMode(setup.whiteBalanceMode);
    if (setup.whiteBalanceMode == Nv::IC::WhiteBalanceRecipe) {
        settings.mWhiteBalance[0] = setup.whiteBalanceGainRed;
        settings.mWhiteBalance[1] = setup.whiteBalanceGainGreen;
        settings.mWhiteBalance[2] = setup.whiteBalanceGainBlue;
    } else if (setup.whiteBalanceMode != Nv::IC::WhiteBalanceAsShot) {
        // The automatic modes estimate from the raw histogram at its own size.
        if (const ErrorCode code = RemoveIceHistogram(Nv::IC::HistogramStageRaw); code != ErrorCode::Success)
            return OSTREL_SDK_ERROR(code, kUnit, "%s", ErrorText::kRawHistogramRemoveFailed);
        if (const ErrorCode code = RequestIceHistogram(Nv::IC::HistogramStageRaw, 512); code != ErrorCode::Success)
            return OSTREL_SDK_ERROR(code, kUnit, "%s", ErrorText::kRawHistogramRequestFailed);
    }

    float scale = 1.0f;
    if (const ErrorCode code = CollectGeometricCorrection(setup, settings, scale); code != ErrorCode::Success)
        return OSTREL_SDK_ERROR(code, kUnit, "%s", ErrorText::kGeometricCorrectionUnavailable);

    // Thresholds map from 0–1 to 0–255, cut toward zero: 0.95 → 242.
    if (setup.exposureWarningMaskEnabled) {
        settings.mOverLevel = TruncateToInt(double(setup.exposureWarningThresholdOver) * 255.0);
        settings.mUnderLevel = TruncateToInt(double(setup.exposureWarningThresholdUnder) * 255.0);
    }
    if (setup.clipWarningMaskEnabled) settings.mClipWarning = setup.clipWarningCount;

    // Each channel's recipe points are added after the style's own, then sampled into that
    // channel's table.
    AppendCurve(setup.redCurveCount, setup.redCurve, settings.mRedCurve, settings.mRedCurveTable);
    AppendCurve(setup.greenCurveCount, setup.greenCurve, settings.mGreenCurve, settings.mGreenCurveTable);
    AppendCurve(setup.blueCurveCount, setup.blueCurve, settings.mBlueCurve, settings.mBlueCurveTable);
    AppendCurve(setup.lumaCurveCount, setup.lumaCurve, settings.mLumaCurve, settings.mLumaCurveTable);
    AppendCurve(setup.rgbCurveCount, setup.rgbCurve, settings.mRgbCurve, settings.mRgbCurveTable);

    settings.mLightFalloff = setup.lightFalloffCorrectionEnabled;
    settings.mChromaticAberration = setup.chromaticAberrationCorrectionEnabled;
    settings.mLinear = setup.enableLinearPath;
    settings.mPolynomial = setup.polynomialTransformEnabled;
    settings.mPolynomialNormalized = setup.polynomialTransformNormalized;
    settings.mPolynomialCoefficients = {setup.polynomial_ax, setup.polynomial_bx, setup.polynomial_cx,
                                        setup.polynomial_ay, setup.polynomial_by, setup.polynomial_cy};

    // The crop and output size come straight from the recipe; the clip mode is applied only for
    // values 1 to 3.
    SetGeometryFromTags(tags, setup, settings);
    if (setup.canvasClip >= 1 && setup.canvasClip <= 3) settings.mGeometry.mCanvasClip = setup.canvasClip;

    // The decode run passes this mBlackLevel to the decoder, so a false flag means no black
    // subtraction there.
    if (!setup.subtractDigitalOffset) settings.mBlackLevel = 0;
    settings.mBlackClamp = setup.applyBlackClamp;
    return ErrorCode::Success;
}

void CaptureImage::SetGeometryFromTags(const Nv::IC::TagMap& tags, const IceProcessSetup& setup, Settings& settings)
{
    Nv::IC::Geometry& g = settings.mGeometry;
    // A missing raw-size tag gives a size of 0.
    g.mRawWidth = float(tags.count(268) ? tags.at(268).m_Value : 0u);
    g.mRawHeight = float(tags.count(269) ? tags.at(269).m_Value : 0u);
    g.mRotation = TagFloat(tags, 256);
    g.mOutputScale = double(setup.scale);
    g.mOutputWidth = setup.dstWidth;
    g.mOutputHeight = setup.dstHeight;
    // The region takes y before x, followed by width and height.
    g.mCrop = Nv::IC::SRegion{setup.y, setup.x, setup.width, setup.height};
}

}  // namespace Nv::OstrelC
