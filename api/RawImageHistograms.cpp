// Histograms that the processing runs count for a client: requests, and the
// counts of the last run.
#include <utility>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "Ostrel/RawImage.h"
#include "api/PublicCallGuard.h"
#include "api/RawImagePimpl.h"
#include "api/SdkExceptionLatest.h"

namespace Nv::Ostrel {
namespace Text = Nv::OstrelC::ErrorText;

void RawImage::RequestHistogram(HistogramStage stage, int bins)
{
    GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        ThrowForErrorCode(Nv::OstrelC::RawImage_RequestHistogram(handle, static_cast<int>(stage), bins));
    });
}

void RawImage::RemoveHistogram(HistogramStage stage)
{
    GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        ThrowForErrorCode(Nv::OstrelC::RawImage_RemoveHistogram(handle, static_cast<int>(stage)));
    });
}

bool RawImage::GetHistogramStage(Histogram* out, HistogramStage stage, bool cumulative)
{
    return GuardPublicCall([&] {
        void* handle = RequireCoreHandle(*this);
        if (out == nullptr)
            throw SdkException(ErrorCode::InvalidArgument, Text::kArgNull, "", -1);
        int bins = 0;
        int kind = 0;
        int channels = 0;
        ThrowForErrorCode(Nv::OstrelC::RawImage_GetHistogramInfo(handle, static_cast<int>(stage), bins, kind, channels));
        // Filled aside, so that a failure leaves the caller's histogram as it was.
        Histogram histogram(static_cast<HistogramType>(kind), bins, channels);
        std::vector<int>& counts = histogram.GetData();
        ThrowForErrorCode(Nv::OstrelC::RawImage_GetHistogramData(
            handle, static_cast<int>(stage), counts.data(), static_cast<int>(counts.size() * sizeof(int)), cumulative));
        *out = std::move(histogram);
        return true;
    });
}

} // namespace Nv::Ostrel
