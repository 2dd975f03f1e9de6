// The colour run: a 16-bit Bayer image (the decode run's or the client's
// own) to an RGB output image and an optional 8-bit warning mask in the
// caller's memory.
#include <algorithm>
#include <cstring>
#include <limits>

#include "C/Source/CaptureImage.h"
#include "C/Source/CaptureImageStageHandler.h"
#include "C/Source/CaptureImageWarningMask.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/IceContext.h"
#include "C/Source/ProcessingRun.h"
#include "C/Source/SdkError.h"
#include "container/CaptureFile.h"
#include "engine/core/PreviewGenerator.h"
#include "engine/foundation/Settings.h"
#include "runtime/ThreadPool.h"

namespace Nv::OstrelC {

namespace {

constexpr const char* kUnit = ErrorUnit::kCaptureImage;

// An output format: the engine's converter and how its pixels are copied.
// The converter writes the samples in the record's order; 8-bit samples
// are the high bytes of the engine's 16-bit values.
struct OutputLayout {
    int32_t converter;
    uint16_t samples;
    uint16_t bits;
    uint32_t bytesPerPixel;
};

bool LayoutOf(int32_t format, OutputLayout& layout)
{
    switch (format) {
    case BitmapImageRepFormat_RGB8: layout = {2, 3, 8, 3}; return true;
    case BitmapImageRepFormat_RGB16: layout = {3, 3, 16, 6}; return true;
    case BitmapImageRepFormat_BGR8: layout = {1, 3, 8, 3}; return true;
    case BitmapImageRepFormat_RGBX8: layout = {0, 4, 8, 4}; return true;
    default: return false;  // four 16-bit samples have no converter of their own
    }
}

// The output's inner rows into the caller's packed block, in contiguous
// bands of rows on the pool: a full-size output is hundreds of megabytes.
void CopyRows(ThreadPool& pool, const Nv::IC::CImageBuffer& image, uint32_t rows, uint64_t rowBytes,
              unsigned char* out)
{
    const unsigned workers = std::max(1u, pool.GetNumberOfThreads());
    const uint32_t band = (rows + workers - 1) / workers;
    for (uint32_t first = 0; first < rows; first += band) {
        const uint32_t last = std::min(rows, first + band);
        pool.Setup([&image, rowBytes, out, first, last] {
            for (uint32_t y = first; y < last; ++y)
                std::memcpy(out + uint64_t(y) * rowBytes, image.GetInnerTopLeft(0, int32_t(y)), rowBytes);
        });
    }
    pool.SynchRun();
}

unsigned char* Allocate(const OutputAllocator& allocate, uint64_t bytes)
{
    return bytes <= std::numeric_limits<unsigned>::max() ? allocate(unsigned(bytes)) : nullptr;
}

}  // namespace

ErrorCode CaptureImage::IceProcessBuffer(IceContext& context, ThreadPool& pool, const OutputAllocator& allocate,
                                         IceProcessSetup setup, BitmapImageRep* bayer, BitmapImageRep* out,
                                         BitmapImageRep* mask)
{
    ProcessingRun run;
    if (!run.Started()) return RecordPipelineBusy(kUnit);
    return RunColour(context, pool, allocate, setup, bayer, out, mask);
}

ErrorCode CaptureImage::RunColour(IceContext& context, ThreadPool& pool, const OutputAllocator& allocate,
                                  const IceProcessSetup& setup, BitmapImageRep* bayer, BitmapImageRep* out,
                                  BitmapImageRep* mask)
{
    if (out == nullptr || bayer == nullptr || !allocate)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, "%s", ErrorText::kArgNull);
    out->width = out->height = 0;
    out->byteSize = 0;
    out->bitsPerSample = 8;
    out->samplesPerPixel = 3;
    Nv::IC::CPreviewGenerator* generator = context.GetPreviewGenerator();
    if (generator == nullptr)
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kRawConversionFailed);
    const StageImageHandlerScope stageImages(*generator, m_StageImageCallback);

    Nv::IC::Settings settings;
    if (const ErrorCode code = ProcessSettings(setup, *generator, settings); code != ErrorCode::Success) return code;
    ClearAbort();
    for (auto& [stage, histogram] : m_HistogramRequests)
        if (histogram) histogram->Reset();
    settings.mHistograms = m_HistogramRequests;

    // The engine reads the Bayer image by the capture's frame geometry: the
    // client's record must hold a whole frame.
    const uint64_t frameWidth = m_CaptureFile->m_FrameWidth, frameHeight = m_CaptureFile->m_FrameHeight;
    const uint64_t stride = bayer->stride != 0 ? bayer->stride : 2ull * bayer->width;
    if (bayer->format != BitmapImageRepFormat_Bayer16 || bayer->data == nullptr || bayer->width < frameWidth ||
        bayer->height < frameHeight || stride < 2 * frameWidth ||
        bayer->width > uint64_t(std::numeric_limits<int32_t>::max()) ||
        bayer->height > uint64_t(std::numeric_limits<int32_t>::max()) ||
        stride > uint64_t(std::numeric_limits<int32_t>::max()))
        return OSTREL_SDK_ERROR(ErrorCode::InvalidBufferSize, kUnit, "%s", ErrorText::kBufferSizeMismatch);

    OutputLayout layout;
    if (!LayoutOf(setup.outputFormat, layout))
        return OSTREL_SDK_ERROR(ErrorCode::UnsupportedParameter, kUnit, ErrorText::kOutputBitmapFormatUnsupported,
                                unsigned(setup.outputFormat));
    settings.mOutputConverter = layout.converter;

    Nv::IC::CImageBuffer view;
    view.SetReference(int32_t(bayer->width), int32_t(bayer->height), Nv::IC::ePixelFormat_Bayer16, int32_t(stride),
                      bayer->data, false);
    // The engine keeps its own images clear of the whole block when it lies
    // in the work arena (the full conversion hands over the decoded frame in
    // place).
    view.SetTotalByteSize(int64_t(std::min<uint64_t>(bayer->byteSize, uint64_t(std::numeric_limits<int64_t>::max()))));
    Nv::IC::CImageBuffer image, engineMask;
    const bool processed = generator->ProcessBayerBuffer(&view, &image, &engineMask, &settings, pool, GetAbortFlag());
    if (IsAbortRequested())
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kPreviewGeneratorAborted);
    // The copy takes the layout's bytes per pixel from the engine's rows:
    // an image of another pixel size is a failed run, never read past.
    if (!processed || image.GetDataPtr() == nullptr || uint32_t(image.GetPixelByteSize()) != layout.bytesPerPixel)
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kRawConversionFailed);

    const uint32_t w = uint32_t(image.GetInnerWidth()), h = uint32_t(image.GetInnerHeight());
    const uint64_t rowBytes = uint64_t(layout.bytesPerPixel) * w;
    unsigned char* data = Allocate(allocate, rowBytes * h);
    if (data == nullptr)
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kNoMemoryForDestination);
    CopyRows(pool, image, h, rowBytes, data);

    out->width = w;
    out->height = h;
    out->bitsPerSample = layout.bits;
    out->samplesPerPixel = layout.samples;
    out->byteSize = rowBytes * h;
    out->format = uint32_t(setup.outputFormat);
    out->colorSpace = uint32_t(setup.outputColorSpace);
    out->sourceCrop = BitmapImageRepCrop{setup.x, setup.y, setup.width, setup.height};
    out->data = data;
    out->stride = uint32_t(rowBytes);

    if (mask != nullptr) {
        unsigned char* maskData = Allocate(allocate, uint64_t(w) * 3 * h);
        if (maskData == nullptr)
            return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kNoMemoryForDestination);
        ConvertWarningMask(engineMask, w, h, maskData);
        mask->width = w;
        mask->height = h;
        mask->bitsPerSample = 8;
        mask->samplesPerPixel = 3;
        mask->byteSize = uint64_t(w) * 3 * h;
        mask->format = BitmapImageRepFormat_RGB8;
        mask->colorSpace = 1;
        mask->sourceCrop = out->sourceCrop;
        mask->data = maskData;
        mask->stride = 0;
    }
    return ErrorCode::Success;
}

}  // namespace Nv::OstrelC
