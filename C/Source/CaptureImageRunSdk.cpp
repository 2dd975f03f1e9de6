// The runs as the flat interface calls them: with the SDK object, whose
// processing context and worker pool they use, in waiting and Try forms;
// and the full conversion that chains the decode and the colour run.

#include <algorithm>

#include "C/Source/C_SdkManager.h"
#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/IceContext.h"
#include "C/Source/ProcessingRun.h"
#include "C/Source/SdkError.h"
#include "engine/foundation/ImageBuffer.h"

namespace Nv::OstrelC {

namespace {

constexpr const char* kUnit = ErrorUnit::kCaptureImage;

ErrorCode NullSdk()
{
    return OSTREL_SDK_ERROR(ErrorCode::SdkInstanceMissing, kUnit, "%s", ErrorText::kSdkInstanceNull);
}

// Holds the lock when it is free; false (33 recorded) while another thread
// runs.
bool TryLock(std::unique_lock<std::recursive_mutex>& lock)
{
    lock = std::unique_lock<std::recursive_mutex>(processMutex, std::try_to_lock);
    if (lock.owns_lock()) return true;
    RecordPipelineBusy(kUnit);
    return false;
}

}  // namespace

ErrorCode CaptureImage::ProcessToBuffer(Sdk* sdk, const IceDecodeSetup& decode, IceProcessSetup setup,
                                        unsigned char* (*allocate)(unsigned), BitmapImageRep* out)
{
    if (sdk == nullptr) return NullSdk();
    if (allocate == nullptr) return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, "%s", ErrorText::kArgNull);
    // The context is fetched under the lock, so that no release drops it
    // between the fetch and the run.
    std::lock_guard<std::recursive_mutex> lock(processMutex);
    return ProcessToBuffer(*sdk->GetIceContext(), *sdk->GetThreadPool(), decode, setup, OutputAllocator(allocate),
                           out);
}

ErrorCode CaptureImage::TryProcessToBuffer(Sdk* sdk, const IceDecodeSetup& decode, IceProcessSetup setup,
                                           unsigned char* (*allocate)(unsigned), BitmapImageRep* out)
{
    std::unique_lock<std::recursive_mutex> lock;
    if (!TryLock(lock)) return ErrorCode::PipelineBusy;
    return ProcessToBuffer(sdk, decode, setup, allocate, out);
}

ErrorCode CaptureImage::IceProcessBuffer(Sdk* sdk, OutputAllocator allocate, IceProcessSetup setup,
                                         BitmapImageRep* bayer, BitmapImageRep* out, BitmapImageRep* mask)
{
    if (sdk == nullptr) return NullSdk();
    std::lock_guard<std::recursive_mutex> lock(processMutex);
    return IceProcessBuffer(*sdk->GetIceContext(), *sdk->GetThreadPool(), allocate, setup, bayer, out, mask);
}

ErrorCode CaptureImage::TryIceProcessBuffer(Sdk* sdk, OutputAllocator allocate, IceProcessSetup setup,
                                            BitmapImageRep* bayer, BitmapImageRep* out, BitmapImageRep* mask)
{
    std::unique_lock<std::recursive_mutex> lock;
    if (!TryLock(lock)) return ErrorCode::PipelineBusy;
    return IceProcessBuffer(sdk, std::move(allocate), setup, bayer, out, mask);
}

ErrorCode CaptureImage::IceProcessToRGB(Sdk* sdk, OutputAllocator allocate, IceProcessSetup& setup,
                                        BitmapImageRep* out, BitmapImageRep* mask)
{
    if (sdk == nullptr) return NullSdk();
    std::lock_guard<std::recursive_mutex> lock(processMutex);
    return IceProcessToRGB(*sdk->GetIceContext(), *sdk->GetThreadPool(), allocate, setup, out, mask);
}

ErrorCode CaptureImage::TryIceProcessToRGB(Sdk* sdk, OutputAllocator allocate, IceProcessSetup& setup,
                                           BitmapImageRep* out, BitmapImageRep* mask)
{
    std::unique_lock<std::recursive_mutex> lock;
    if (!TryLock(lock)) return ErrorCode::PipelineBusy;
    return IceProcessToRGB(sdk, std::move(allocate), setup, out, mask);
}

ErrorCode CaptureImage::IceProcessToRGB(IceContext& context, ThreadPool& pool, const OutputAllocator& allocate,
                                        IceProcessSetup& setup, BitmapImageRep* out, BitmapImageRep* mask)
{
    ProcessingRun run(*this);
    if (!run.Started()) return RecordPipelineBusy(kUnit);
    // Cleared once for both halves, so that an abort landing after the
    // decode half's last look and before the colour half still stops it.
    ClearAbort();
    // The decode applies the clamp; the colour run subtracts the black level.
    setup.subtractDigitalOffset = true;
    setup.applyBlackClamp = false;
    IceDecodeSetup decode;
    decode.dualExposureOutput = setup.dualExposureOutput;
    decode.digitalOffset = false;
    decode.blackClamp = true;
    decode.fullFrame = false;

    // The colour run reads the decoded frame where the decode road left it,
    // in the work arena: the engine places the colour road's images behind
    // it, so the frame needs no copy of its own between the two runs.
    Nv::IC::CImageBuffer frame;
    if (const ErrorCode code = DecodeFrame(context, pool, decode, setup, frame); code != ErrorCode::Success)
        return code;
    if (m_BetweenRunHalves) m_BetweenRunHalves();
    BitmapImageRep bayer;
    bayer.width = uint32_t(frame.GetWidth());
    bayer.height = uint32_t(frame.GetHeight());
    bayer.bitsPerSample = 16;
    bayer.samplesPerPixel = 1;
    bayer.format = BitmapImageRepFormat_Bayer16;
    bayer.data = frame.GetDataPtr();
    bayer.stride = uint32_t(frame.GetStride());
    // With the zeroed rows the decoder keeps below the frame.
    bayer.byteSize = std::max<uint64_t>(uint64_t(std::max<int64_t>(frame.GetTotalByteSize(), 0)),
                                        uint64_t(bayer.stride) * bayer.height);
    return RunColour(context, pool, allocate, setup, &bayer, out, mask);
}

ErrorCode CaptureImage::PickWhiteBalance(Sdk* sdk, float x, float y, int sampleSize, IceProcessSetup setup,
                                         float& red, float& green, float& blue)
{
    if (sdk == nullptr) return NullSdk();
    std::lock_guard<std::recursive_mutex> lock(processMutex);
    return PickWhiteBalance(*sdk->GetIceContext(), *sdk->GetThreadPool(), x, y, sampleSize, setup, red, green, blue);
}

ErrorCode CaptureImage::GetCanvasSize(Sdk* sdk, IceProcessSetup setup, int& width, int& height)
{
    if (sdk == nullptr) return NullSdk();
    std::lock_guard<std::recursive_mutex> lock(processMutex);
    return GetCanvasSize(*sdk->GetIceContext(), setup, width, height);
}

}  // namespace Nv::OstrelC
