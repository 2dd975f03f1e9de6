// Histograms that the processing runs count for a client: requests, and the
// counts of the last run.
#include <functional>
#include <utility>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "Ostrel/RawImage.h"
#include "api/HistogramReadSeam.h"
#include "api/PublicCallGuard.h"
#include "api/RawImagePimpl.h"
#include "api/SdkExceptionLatest.h"

namespace Nv::Ostrel {
namespace Text = Nv::OstrelC::ErrorText;

namespace {
thread_local std::function<void()> tHistogramReadSeam;
} // namespace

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
        // Shape and counts in one read: a run landing between a shape read
        // and a counts read could change the shape (the automatic white
        // balance asks the raw stage for 512 bins) and the counts would be
        // laid out in the wrong bins.
        Nv::OstrelC::HistogramCopy copy;
        ThrowForErrorCode(Nv::OstrelC::CopyHistogram(handle, static_cast<int>(stage), cumulative, copy));
        if (tHistogramReadSeam) tHistogramReadSeam();
        // Filled aside, so that a failure leaves the caller's histogram as it was.
        Histogram histogram(static_cast<HistogramType>(copy.kind), copy.bins, copy.channels);
        histogram.GetData() = std::move(copy.counts);
        *out = std::move(histogram);
        return true;
    });
}

void SetHistogramReadSeamForTesting(std::function<void()> call)
{
    tHistogramReadSeam = std::move(call);
}

} // namespace Nv::Ostrel
