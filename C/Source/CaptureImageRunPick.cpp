// The white-balance pick around an output point and the canvas-size query:
// both need only the capture's geometry, not a processing run.
#include <cmath>
#include <cstdio>
#include <limits>

#include "C/Source/CaptureImage.h"
#include "C/Source/CaptureImageTagMap.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/IceContext.h"
#include "C/Source/ProcessingRun.h"
#include "C/Source/SdkError.h"
#include "engine/core/GeometryModel.h"
#include "engine/core/PreviewGenerator.h"
#include "engine/foundation/NumUtil.h"
#include "engine/foundation/Settings.h"

namespace Nv::OstrelC {

namespace {

// Errors from the pick and the canvas query are filed under the capture image's unit.
constexpr const char* kUnit = ErrorUnit::kCaptureImage;

// Converts an engine size to int by cutting toward zero. Zero, negatives and NaN all fail the test
// and give 0; oversized values saturate. For example, 1919.7 → 1919, -3 → 0.
int32_t SizeToInt(float v)
{
    if (!(v > 0.0f)) return 0;
    if (v >= float(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

}  // namespace

// Order matters. The run guard comes first, then the sample-size check (1 to 10), the abort reset,
// the stored data, tags, geometry and source. The output floats are written only when the pick
// succeeds.
ErrorCode CaptureImage::PickWhiteBalance(IceContext& context, ThreadPool& pool, float x, float y, int sampleSize,
                                         IceProcessSetup setup, float& red, float& green, float& blue)
{
    ProcessingRun run(*this);
    if (!run.Started()) return RecordPipelineBusy(kUnit);
    if (sampleSize < 1 || sampleSize > 10)
        return OSTREL_SDK_ERROR(ErrorCode::UnsupportedParameter, kUnit, "%s", ErrorText::kWhiteBalanceSampleSize);
    Nv::IC::CPreviewGenerator* generator = context.GetPreviewGenerator();
    if (generator == nullptr)
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kWhiteBalancePickFailed);
    ClearAbort();
    // The pick reads the same stored lines the decoder uses, so they must be loaded first.
    if (const ErrorCode code = ReadCompressedImageData(); code != ErrorCode::Success) return code;

    Nv::IC::TagMap tags;
    // A calibration block too large for its buffer stops the pick here.
    if (const ErrorCode code = BuildIceTagsFromCaptureFile(tags, setup.orientation); code != ErrorCode::Success)
        return code;
    Nv::IC::Settings settings;
    // Only the geometry is taken from the recipe; no colour or tone settings are translated for a
    // pick.
    SetGeometryFromTags(tags, setup, settings);
    std::printf("Wish for output [W, H, S]: %d %d %f\n", setup.dstWidth, setup.dstHeight, double(setup.scale));

    // The same sensor check ProcessSettings makes: an unsupported sensor is rejected before any
    // geometry is handed to the engine.
    if (!generator->SetSrc(m_SourceIds, tags))
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kUnsupportedSensor);
    generator->SettingsToSettings(settings);
    // The point is given in the cropped output; the crop's corner is in
    // canvas pixels at the processing scale.
    const double s = settings.mScale;
    // Example: x = 100 with crop.left = 200 at scale 0.5 gives 100 + 100 = 200 in view
    // coordinates, which View2Raw maps back to sensor pixels.
    const Nv::IC::Point2D raw = Nv::IC::View2Raw(
        settings.mGeometry, Nv::IC::Point2D{double(x) + settings.mGeometry.mCrop.left * s,
                                            double(y) + settings.mGeometry.mCrop.top * s});

    Nv::IC::IC_RGB32F colour{1.0f, 1.0f, 1.0f};
    const bool picked = generator->PickWhiteBalance(m_CompressedLines, raw, sampleSize, &colour, pool, GetAbortFlag());
    // Abort is checked before the result, so an aborted pick reports the abort and leaves red,
    // green and blue untouched.
    if (IsAbortRequested())
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kPreviewGeneratorAborted);
    if (!picked) return RecordRunFailed(context, kUnit, ErrorText::kWhiteBalancePickFailed);
    red = colour.R;
    green = colour.G;
    blue = colour.B;
    return ErrorCode::Success;
}

// The query reads no stored image data and does not clear the abort flag. It needs only the raw
// size, rotation, clip mode and geometric correction.
ErrorCode CaptureImage::GetCanvasSize(IceContext& context, IceProcessSetup setup, int& width, int& height)
{
    ProcessingRun run(*this);
    if (!run.Started()) return RecordPipelineBusy(kUnit);
    Nv::IC::CPreviewGenerator* generator = context.GetPreviewGenerator();
    if (generator == nullptr)
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kRawConversionFailed);
    Nv::IC::Settings settings;
    // Clip modes outside 1 to 3 keep the engine's default.
    if (setup.canvasClip >= 1 && setup.canvasClip <= 3) settings.mGeometry.mCanvasClip = setup.canvasClip;
    float scale = 1.0f;
    // The correction's own code is kept and paired with the geometric-correction message.
    if (const ErrorCode code = CollectGeometricCorrection(setup, settings, scale); code != ErrorCode::Success)
        return OSTREL_SDK_ERROR(code, kUnit, "%s", ErrorText::kGeometricCorrectionUnavailable);

    // Only the rotation of the tag map is needed here: no clamp table and no
    // calibration block are handed to it.
    Nv::IC::TagMap tags;
    BuildIceTagMap(*m_CaptureFile, IceTagSources{}, setup.orientation, tags);
    Nv::IC::Geometry& geometry = settings.mGeometry;
    // The raw size comes from the image itself here, not from the tag map as in
    // SetGeometryFromTags.
    geometry.mRawWidth = float(IceImageWidth());
    geometry.mRawHeight = float(IceImageHeight());
    // The rotation is read as signed int through float, matching TagFloat in the settings file.
    geometry.mRotation = float(int32_t(tags[256].m_Value));
    const std::pair<float, float> size = generator->CanvasSize(geometry);
    // A non-positive or NaN engine size is reported as 0 rather than as an error.
    width = SizeToInt(size.first);
    height = SizeToInt(size.second);
    return ErrorCode::Success;
}

}  // namespace Nv::OstrelC
