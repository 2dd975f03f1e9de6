// The decode run: the capture's stored data to a calibrated 16-bit Bayer
// image in the caller's memory.
#include <cstring>
#include <limits>

#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/IceContext.h"
#include "C/Source/ProcessingRun.h"
#include "C/Source/SdkError.h"
#include "container/CaptureFile.h"
#include "engine/core/PreviewGenerator.h"
#include "engine/foundation/Settings.h"
#include "engine/sensor/DecodeSettings.h"

namespace Nv::OstrelC {

namespace {
// Every error recorded in this file is filed under the capture image's unit, as in the other run
// files.
constexpr const char* kUnit = ErrorUnit::kCaptureImage;
}  // namespace

ErrorCode CaptureImage::ProcessToBuffer(IceContext& context, ThreadPool& pool, const IceDecodeSetup& decode,
                                        IceProcessSetup setup, const OutputAllocator& allocate, BitmapImageRep* out)
{
    // The run guard refuses a second run on this image. The abort flag is cleared only after the
    // guard succeeds, so a refused request never wipes an abort aimed at the run already in
    // progress.
    ProcessingRun run(*this);
    if (!run.Started()) return RecordPipelineBusy(kUnit);
    ClearAbort();
    return RunDecode(context, pool, decode, setup, allocate, out);
}

// Shared by the decode run and by the full conversion. It leaves the decoded frame in the
// engine-owned image and copies nothing, so the caller decides whether the pixels are copied out
// or handed on in place.
ErrorCode CaptureImage::DecodeFrame(IceContext& context, ThreadPool& pool, const IceDecodeSetup& decode,
                                    const IceProcessSetup& setup, Nv::IC::CImageBuffer& image)
{
    Nv::IC::CPreviewGenerator* generator = context.GetPreviewGenerator();
    if (generator == nullptr)
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kRawConversionFailed);
    // A read failure returns before any settings or sensor work is done.
    if (const ErrorCode code = ReadCompressedImageData(); code != ErrorCode::Success) return code;

    Nv::IC::Settings settings;
    // The same recipe translation the colour run uses. When the recipe's subtractDigitalOffset is
    // false, it leaves mBlackLevel at 0, and that zero reaches the decoder below.
    if (const ErrorCode code = ProcessSettings(setup, *generator, settings); code != ErrorCode::Success) return code;

    // The decode setup's booleans reach the engine as 0 or 1. The black level and noise pair come
    // from the settings just built, after SetSrc inside ProcessSettings.
    Nv::IC::DecodeSettings ds;
    ds.m_DualExposureMode = decode.dualExposureOutput;
    ds.m_BlackSubtract = decode.digitalOffset ? 1 : 0;
    ds.m_EngineFlag = decode.blackClamp ? 1 : 0;
    ds.m_WholeFrame = decode.fullFrame ? 1 : 0;
    ds.m_EngineScale = setup.scale;
    ds.m_ExposureRatio = m_CaptureFile->m_DualExposureRatio;
    ds.m_BlackLevel = settings.mBlackLevel;
    ds.m_NoiseFloor = settings.mReadNoise;
    ds.m_NoiseGain = settings.mShotNoise;

    const bool decoded =
        generator->DecodeBayerBuffer(m_CompressedLines, &image, &ds, &settings, pool, GetAbortFlag());
    // A failed road leaves nothing worth copying: the caller gets no memory
    // and no record of stale pixels.
    if (IsAbortRequested())
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kPreviewGeneratorAborted);
    // The abort was checked first, so an aborted run reports the abort rather than a generic
    // conversion failure.
    if (!decoded || image.GetDataPtr() == nullptr)
        return RecordRunFailed(context, kUnit, ErrorText::kRawConversionFailed);
    return ErrorCode::Success;
}

ErrorCode CaptureImage::RunDecode(IceContext& context, ThreadPool& pool, const IceDecodeSetup& decode,
                                  const IceProcessSetup& setup, const OutputAllocator& allocate, BitmapImageRep* out)
{
    if (out == nullptr || !allocate) return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, "%s", ErrorText::kArgNull);
    Nv::IC::CImageBuffer image;
    if (const ErrorCode code = DecodeFrame(context, pool, decode, setup, image); code != ErrorCode::Success)
        return code;

    // The engine's total block size is used when it is positive; otherwise height × stride. For
    // example, 3000 rows at a stride of 8192 give 24,576,000 bytes.
    uint64_t bytes = image.GetTotalByteSize() > 0 ? uint64_t(image.GetTotalByteSize()) : 0;
    if (bytes == 0) bytes = uint64_t(image.GetHeight()) * uint64_t(image.GetStride());
    // The callback counts in 32 bits: a larger image cannot be handed out.
    unsigned char* data = bytes <= std::numeric_limits<unsigned>::max() ? allocate(unsigned(bytes)) : nullptr;
    // A null here covers both the allocator's refusal and a size beyond 32 bits (e.g.
    // 4,294,967,296 bytes never reaches the allocator).
    if (data == nullptr)
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kNoMemoryForDestination);
    std::memcpy(data, image.GetDataPtr(), bytes);

    // Width and height are the capture's frame, while the stride and byte count are the engine
    // image's, so the record can describe rows padded past the frame.
    const uint32_t frameWidth = m_CaptureFile->m_FrameWidth, frameHeight = m_CaptureFile->m_FrameHeight;
    out->width = frameWidth;
    out->height = frameHeight;
    out->bitsPerSample = 16;
    out->samplesPerPixel = 1;
    out->byteSize = bytes;
    out->format = BitmapImageRepFormat_Bayer16;
    out->colorSpace = 0;
    out->sourceCrop = BitmapImageRepCrop{0, 0, int32_t(frameWidth), int32_t(frameHeight)};
    out->data = data;
    out->stride = uint32_t(image.GetStride());

    // The block is already in out->data. On this late abort the caller still receives it with its
    // size and must give it back.
    if (IsAbortRequested())
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kPreviewGeneratorAborted);
    return ErrorCode::Success;
}

}  // namespace Nv::OstrelC
