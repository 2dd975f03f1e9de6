// The colour run: a 16-bit Bayer image (the decode run's or the client's
// own) to an RGB output image and an optional 8-bit warning mask in the
// caller's memory.
#include <algorithm>
#include <exception>
#include <limits>

#include "C/Source/CaptureImage.h"
#include "C/Source/CaptureImageStageHandler.h"
#include "C/Source/CaptureImageWarningMask.h"
#include "C/Source/C_NvBayerModifierPlane.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/IceContext.h"
#include "C/Source/IceContextMemory.h"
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

unsigned char* Allocate(const OutputAllocator& allocate, uint64_t bytes)
{
    return bytes <= std::numeric_limits<unsigned>::max() ? allocate(unsigned(bytes)) : nullptr;
}

// The caller's block for the engine's output, which the final resampling
// writes straight into (no copy of hundreds of megabytes after the run).
// It is asked for on the calling thread, where the caller's allocator
// expects it; an allocator that throws has its exception kept for the
// caller, so that it never crosses the engine.
class OutputPlacement {
public:
    OutputPlacement(const OutputAllocator& allocate, uint32_t bytesPerPixel)
        : m_Allocate(allocate), m_BytesPerPixel(bytesPerPixel)
    {
    }

    unsigned char* Place(int32_t width, int32_t height, Nv::IC::EPixelFormat format)
    {
        // The copy-free road needs the engine's pixels in the layout's size.
        if (uint32_t(Nv::IC::CImageBuffer::GetPixelByteSize(format)) != m_BytesPerPixel || width <= 0 ||
            height <= 0) {
            return nullptr;
        }
        const uint64_t bytes = uint64_t(m_BytesPerPixel) * uint64_t(width) * uint64_t(height);
        try {
            m_Data = Allocate(m_Allocate, bytes);
        } catch (...) {
            m_Failure = std::current_exception();
            return nullptr;
        }
        if (m_Data == nullptr) {
            m_Refused = true;
            return nullptr;
        }
        m_Bytes = bytes;
        AdviseLargeBlock(m_Data, bytes);
        return m_Data;
    }

    unsigned char* Data() const { return m_Data; }
    uint64_t Bytes() const { return m_Bytes; }
    // The allocator gave no memory.
    bool Refused() const { return m_Refused; }
    // The allocator's own exception, passed on to the caller.
    void Rethrow() const
    {
        if (m_Failure) std::rethrow_exception(m_Failure);
    }

private:
    const OutputAllocator& m_Allocate;
    uint32_t m_BytesPerPixel;
    unsigned char* m_Data = nullptr;
    uint64_t m_Bytes = 0;
    bool m_Refused = false;
    std::exception_ptr m_Failure;
};

}  // namespace

ErrorCode CaptureImage::IceProcessBuffer(IceContext& context, ThreadPool& pool, const OutputAllocator& allocate,
                                         IceProcessSetup setup, BitmapImageRep* bayer, BitmapImageRep* out,
                                         BitmapImageRep* mask)
{
    ProcessingRun run(*this);
    if (!run.Started()) return RecordPipelineBusy(kUnit);
    ClearAbort();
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
    // The abort flag was cleared when the request began (a full conversion
    // clears it before its decode half): an abort that came since stands.
    for (auto& [stage, histogram] : m_HistogramRequests)
        if (histogram) histogram->Reset();
    settings.mHistograms = m_HistogramRequests;

    // The engine reads the Bayer image by the capture's frame geometry: the
    // client's record must hold a whole frame, and its pixel block must hold
    // every row at the record's stride (the Bayer modifiers' own test of a
    // record's layout).
    const uint64_t frameWidth = m_CaptureFile->m_FrameWidth, frameHeight = m_CaptureFile->m_FrameHeight;
    const uint64_t stride = bayer->stride != 0 ? bayer->stride : 2ull * bayer->width;
    BayerModifier::Plane plane;
    if (bayer->format != BitmapImageRepFormat_Bayer16 || bayer->data == nullptr || bayer->width < frameWidth ||
        bayer->height < frameHeight || stride < 2 * frameWidth ||
        BayerModifier::DescribePlane(*bayer, sizeof(uint16_t), plane) != BayerModifier::PlaneFault::None ||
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
    OutputPlacement placement(allocate, layout.bytesPerPixel);
    const bool processed = generator->ProcessBayerBuffer(
        &view, &image, &engineMask, &settings, pool, GetAbortFlag(),
        [&placement](int32_t width, int32_t height, Nv::IC::EPixelFormat format) {
            return placement.Place(width, height, format);
        });
    placement.Rethrow();
    // A block the run could not fill stays the caller's: it goes out with
    // its size, so that it can be given back.
    out->data = placement.Data();
    out->byteSize = placement.Bytes();
    if (IsAbortRequested())
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kPreviewGeneratorAborted);
    // Only the allocator's refusal is a want of memory; any other stop is a
    // failed run (an image of another pixel size is never handed out).
    if (placement.Refused())
        return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kNoMemoryForDestination);
    if (!processed || placement.Data() == nullptr || image.GetDataPtr() != placement.Data())
        return RecordRunFailed(context, kUnit, ErrorText::kRawConversionFailed);

    const uint32_t w = uint32_t(image.GetInnerWidth()), h = uint32_t(image.GetInnerHeight());
    const uint64_t rowBytes = uint64_t(layout.bytesPerPixel) * w;
    unsigned char* data = placement.Data();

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
