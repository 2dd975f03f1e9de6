// The flat image functions that run the processing engine: the decode run,
// the colour run, the full conversion, the white-balance pick and the canvas
// query (see Ostrel/C/RawImage.h). Each tests its pointers in the documented
// order and forwards to the image's run with the SDK object, which brings
// the process's processing context and worker pool.
#include <cstdio>
#include <mutex>
#include <utility>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/C_CaptureImageCommon.h"
#include "C/Source/C_SdkManager.h"
#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/FlatCallGuard.h"
#include "C/Source/ProcessingRun.h"

namespace Nv::OstrelC {

using FlatImage::ArgumentNull;
using FlatImage::From;
using FlatImage::kUnit;

namespace {

// The client's stage-image callback, held by the image for one flat call.
// The client's function object need not outlive the call, so the image must
// not keep its address: it is dropped on every way out, a thrown exception
// included. The pointer belongs to the run that holds the processing lock:
// it is set only once this call holds the lock (waiting for it or trying
// it, as the call asks) and no run is going on on this thread, so that a
// call refused as busy, on this image or from a run's own callback, never
// replaces or clears the running call's callback.
class StageImagesForCall {
public:
    StageImagesForCall(CaptureImage& image, const StageImageCallback* callback, bool wait)
        : m_Image(image), m_Lock(processMutex, std::defer_lock)
    {
        if (wait)
            m_Lock.lock();
        else if (!m_Lock.try_lock())
            return;
        if (IsProcessingRunActive()) {
            m_Lock.unlock();
            return;
        }
        m_Image.SetStageImageCallback(callback);
        m_Holds = true;
    }
    ~StageImagesForCall()
    {
        if (m_Holds) m_Image.SetStageImageCallback(nullptr);
    }
    StageImagesForCall(const StageImagesForCall&) = delete;
    StageImagesForCall& operator=(const StageImagesForCall&) = delete;

    // False when the call must be refused as busy (nothing was changed).
    bool Holds() const { return m_Holds; }

private:
    CaptureImage& m_Image;
    std::unique_lock<std::recursive_mutex> m_Lock;
    bool m_Holds = false;
};

} // namespace

ErrorCode RawImage_ProcessToBuffer(void* image, IceDecodeSetup decode, IceProcessSetup setup,
                                   unsigned char* (*allocate)(unsigned), BitmapImageRep* out, bool wait)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        if (allocate == nullptr || out == nullptr)
            return ArgumentNull(ErrorText::kArgNull, __LINE__);
        // Tells a console reader which locking form the run took, also when
        // the run is then refused as busy.
        std::fputs(wait ? "#A\n" : "#B\n", stdout);
        std::fflush(stdout);
        Sdk* sdk = Sdk::Instance();
        return wait ? From(image).ProcessToBuffer(sdk, decode, setup, allocate, out)
                    : From(image).TryProcessToBuffer(sdk, decode, setup, allocate, out);
    });
}

ErrorCode RawImage_IceProcessBuffer(void* image, std::function<unsigned char*(unsigned)> allocate,
                                    IceProcessSetup setup, BitmapImageRep* bayer, BitmapImageRep* out,
                                    BitmapImageRep* mask, bool wait, const StageImageCallback* stageImages)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        if (!allocate || bayer == nullptr || out == nullptr)
            return ArgumentNull(ErrorText::kArgNull, __LINE__);
        CaptureImage& captureImage = From(image);
        Sdk* sdk = Sdk::Instance();
        const StageImagesForCall stages(captureImage, stageImages, wait);
        if (!stages.Holds()) return RecordPipelineBusy(ErrorUnit::kCaptureImage);
        return wait ? captureImage.IceProcessBuffer(sdk, std::move(allocate), setup, bayer, out, mask)
                    : captureImage.TryIceProcessBuffer(sdk, std::move(allocate), setup, bayer, out, mask);
    });
}

ErrorCode RawImage_IceProcessImageToRGB(void* image, std::function<unsigned char*(unsigned)> allocate,
                                        IceProcessSetup setup, BitmapImageRep* out, BitmapImageRep* mask,
                                        bool wait, const StageImageCallback* stageImages)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        if (!allocate || out == nullptr)
            return ArgumentNull(ErrorText::kArgNull, __LINE__);
        CaptureImage& captureImage = From(image);
        Sdk* sdk = Sdk::Instance();
        const StageImagesForCall stages(captureImage, stageImages, wait);
        if (!stages.Holds()) return RecordPipelineBusy(ErrorUnit::kCaptureImage);
        // The conversion adjusts the recipe for its two steps: on the copy
        // this call owns, never on the caller's.
        return wait ? captureImage.IceProcessToRGB(sdk, std::move(allocate), setup, out, mask)
                    : captureImage.TryIceProcessToRGB(sdk, std::move(allocate), setup, out, mask);
    });
}

ErrorCode RawImage_PickWhiteBalance(void* image, float x, float y, int sampleSize, IceProcessSetup setup,
                                    float& red, float& green, float& blue)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        return From(image).PickWhiteBalance(Sdk::Instance(), x, y, sampleSize, setup, red, green, blue);
    });
}

ErrorCode RawImage_GetCanvasSize(void* image, IceProcessSetup setup, int* width, int* height)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr || width == nullptr || height == nullptr)
            return ArgumentNull(ErrorText::kArgNull, __LINE__);
        return From(image).GetCanvasSize(Sdk::Instance(), setup, *width, *height);
    });
}

} // namespace Nv::OstrelC
