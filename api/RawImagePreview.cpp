// Blocks a raw image stores ready-made: the preview and the camera's raw
// histogram.
#include <memory>

#include "C/Source/BitmapImageRep.h"
#include "C/Source/C_CaptureImage.h"
#include "Ostrel/RawImage.h"
#include "api/AllocatorMaps.h"
#include "api/BitmapImagePimpl.h"
#include "api/PublicCallGuard.h"
#include "api/RawImagePimpl.h"
#include "api/SdkExceptionLatest.h"

namespace Nv::Ostrel {

namespace {

// The capture tag that holds the camera's histogram: 512 bins of each of
// the four Bayer positions, 32 bits per count.
constexpr unsigned short kRawHistogramTag = 626;
constexpr int kRawHistogramBins = 512;
constexpr int kRawHistogramChannels = 4;

} // namespace

BitmapImage RawImage::GetPreview(std::allocator<unsigned char> allocator)
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        LentAllocator<unsigned char> lent(gThumbnailAllocatorMap, allocator);
        Nv::OstrelC::BitmapImageRep rep{};
        const ErrorCode code = Nv::OstrelC::RawImage_GetPreview(handle, globalThumbAllocator, &rep);
        lent.Return();
        // On failure the block the core may have obtained goes back as the
        // registration ends, before the exception leaves.
        ThrowForErrorCode(code);
        // The preview's rows are packed (the record's stride stays 0).
        const std::size_t bytes = lent.Claim(rep.data);
        return BitmapImage(WrapOutput(rep, bytes, allocator));
    });
}

bool RawImage::GetRawHistogram(Histogram* out)
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        *out = Histogram(HistogramType::RgbLuma, kRawHistogramBins, kRawHistogramChannels);
        std::vector<int>& counts = out->GetData();
        return Nv::OstrelC::RawImage_GetCaptureTagData(handle, kRawHistogramTag, counts.data(),
                                                       static_cast<unsigned>(counts.size() * sizeof(int))) ==
               ErrorCode::Success;
    });
}

} // namespace Nv::Ostrel
