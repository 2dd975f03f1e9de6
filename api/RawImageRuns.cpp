// The processing runs of a raw image: decoding to Bayer data, the whole
// conversion to RGB and the colour run on Bayer data the client decoded.
//
// Every run takes the pipeline without waiting, so a run asked for while
// another holds it fails at once (33) instead of stalling the caller. The
// caller's allocator is lent to the core for the length of the call; once
// the core call is over, the outputs it made are claimed and wrapped, and
// every other block it obtained (an output of a run that failed half-way, a
// first output when the mask could not be had) goes back to the allocator
// before the exception leaves.
#include <memory>
#include <utility>

#include "C/Source/BitmapImageRep.h"
#include "C/Source/C_CaptureImage.h"
#include "C/Source/CaptureImageTypes.h"
#include "C/Source/ErrorCodesMessages.h"
#include "Ostrel/RawImage.h"
#include "api/AllocatorMaps.h"
#include "api/BitmapImagePimpl.h"
#include "api/ConvertConfigRecord.h"
#include "api/ConvertConfigToProcessSetup.h"
#include "api/DecodeConfigRecord.h"
#include "api/PublicCallGuard.h"
#include "api/RawImagePimpl.h"
#include "api/SdkExceptionLatest.h"

namespace Nv::Ostrel {
namespace {
namespace Text = Nv::OstrelC::ErrorText;
using Nv::OstrelC::BitmapImageRep;
using Nv::OstrelC::IceProcessSetup;

// The wait arguments are kept for old callers only: a run never waits.
void RefuseWaiting(bool wait, const char* text)
{
    if (wait)
        throw SdkException(ErrorCode::UnsupportedImageFormat, text, "", -1);
}

// The image a colour run handed out in rep, and its warning mask into *mask
// when one was asked for. The mask argument changes only once both images
// are wrapped, so that a failure leaves the caller's bitmap as it was.
BitmapImage ColourResults(LentAllocator<unsigned char>& lent, const BitmapImageRep& rep, BitmapImage* mask,
                          const BitmapImageRep& maskRep)
{
    const std::allocator<unsigned char> allocator = lent.Allocator();
    BitmapImage image(WrapOutput(rep, lent.Claim(rep.data), allocator));
    if (mask != nullptr) {
        BitmapImage maskImage(WrapOutput(maskRep, lent.Claim(maskRep.data), allocator));
        *mask = std::move(maskImage);
    }
    return image;
}

// Runs see no stage images: the core is handed an empty callback, which
// outlives every run.
const Nv::OstrelC::StageImageCallback* NoStageImages()
{
    static const Nv::OstrelC::StageImageCallback none;
    return &none;
}

} // namespace

SensorBayerOutput RawImage::Decode(const DecodeConfig& config, std::allocator<unsigned char> allocator,
                                   bool waitWhenBusy) const
{
    return GuardPublicCall([&] {
        RefuseWaiting(waitWhenBusy, Text::kWaitWhenBusyDeprecated);
        return DecodeBayerToBuffer(config, ConvertConfig(), allocator, false);
    });
}

SensorBayerOutput RawImage::DecodeBayerToBuffer(const DecodeConfig& config, const ConvertConfig& recipe,
                                                std::allocator<unsigned char> allocator, bool waitWhenBusy) const
{
    return GuardPublicCall([&] {
        RefuseWaiting(waitWhenBusy, Text::kWaitWhenBusyDeprecated);
        void* handle = RequireCoreHandle(*this);

        // The recipe fixes the region and scale the decoder works on.
        IceProcessSetup setup;
        ProcessSetupCurves curves(setup);
        ConvertConfigToProcessSetup(setup, &ConvertConfigAccess::Record(recipe), false);
        const Nv::OstrelC::IceDecodeSetup decode = DecodeConfigAccess::Setup(config);

        LentAllocator<unsigned char> lent(gDecodeAllocatorMap, allocator);
        BitmapImageRep rep{};
        const ErrorCode code =
            Nv::OstrelC::RawImage_ProcessToBuffer(handle, decode, setup, globalDecodeAllocator, &rep, false);
        lent.Return();
        // A decode can fail after it filled rep: the block goes back with the
        // registration, not with the record.
        ThrowForErrorCode(code);

        std::shared_ptr<BitmapImagePimpl> state = WrapOutput(rep, lent.Claim(rep.data), allocator);
        // Which calibration steps the decode did, so that a colour run on this
        // data does the others.
        state->digitalOffset = decode.digitalOffset;
        state->blackClamp = decode.blackClamp;
        int width = 0;
        int height = 0;
        int x = 0;
        int y = 0;
        ThrowForErrorCode(Nv::OstrelC::RawImage_GetDimensions(handle, &width, &height));
        ThrowForErrorCode(Nv::OstrelC::RawImage_GetExposedOffsets(handle, &x, &y));
        state->activeArea = Rect(x, y, width, height);
        return SensorBayerOutput(std::move(state));
    });
}

BitmapImage RawImage::Convert(const ConvertConfig& recipe, std::allocator<unsigned char> allocator, BitmapImage* mask,
                              bool waitForBusyICE) const
{
    return GuardPublicCall([&] {
        RefuseWaiting(waitForBusyICE, Text::kWaitForBusyIceDeprecated);
        void* handle = RequireCoreHandle(*this);

        IceProcessSetup setup;
        ProcessSetupCurves curves(setup);
        ConvertConfigToProcessSetup(setup, &ConvertConfigAccess::Record(recipe), mask != nullptr);

        LentAllocator<unsigned char> lent(gConvertAllocatorMap, allocator);
        BitmapImageRep rep{};
        BitmapImageRep maskRep{};
        const ErrorCode code = Nv::OstrelC::RawImage_IceProcessImageToRGB(
            handle, globalConvertAllocator, setup, &rep, mask != nullptr ? &maskRep : nullptr, false, NoStageImages());
        lent.Return();
        ThrowForErrorCode(code);
        return ColourResults(lent, rep, mask, maskRep);
    });
}

BitmapImage RawImage::ProcessFromBuffer(const ConvertConfig& recipe, SensorBayerOutput* bayer,
                                        std::allocator<unsigned char> allocator, BitmapImage* mask,
                                        bool waitForBusyICE) const
{
    return GuardPublicCall([&] {
        RefuseWaiting(waitForBusyICE, Text::kWaitForBusyIceDeprecated);
        void* handle = RequireCoreHandle(*this);
        if (bayer == nullptr)
            throw SdkException(ErrorCode::InvalidArgument, Text::kArgNull, "", -1);
        const std::shared_ptr<BitmapImagePimpl>& input = BitmapAccess::Pimpl(*bayer);
        if (!input)
            throw SdkException(ErrorCode::NotInitialized, Text::kBitmapNotRealImage, "", -1);

        IceProcessSetup setup;
        ProcessSetupCurves curves(setup);
        ConvertConfigToProcessSetup(setup, &ConvertConfigAccess::Record(recipe), mask != nullptr);
        // The colour run does what the decode left undone.
        setup.subtractDigitalOffset = !input->digitalOffset;
        setup.applyBlackClamp = !input->blackClamp;

        // The client's Bayer pixels, described in place (read, not changed).
        BitmapImageRep bayerRep = input->rep;
        bayerRep.bitsPerSample = 16;
        bayerRep.samplesPerPixel = 1;
        bayerRep.data = input->pixels.get();
        bayerRep.stride = uint32_t(bayer->Stride());

        LentAllocator<unsigned char> lent(gConvertAllocatorMap, allocator);
        BitmapImageRep rep{};
        BitmapImageRep maskRep{};
        const ErrorCode code =
            Nv::OstrelC::RawImage_IceProcessBuffer(handle, globalConvertAllocator, setup, &bayerRep, &rep,
                                                   mask != nullptr ? &maskRep : nullptr, false, NoStageImages());
        lent.Return();
        ThrowForErrorCode(code);
        return ColourResults(lent, rep, mask, maskRep);
    });
}

} // namespace Nv::Ostrel
