// The flat image functions for histograms: requests that the next runs
// count, and what a run counted (see Ostrel/C/RawImage.h).
//
// Each works under the image's histogram lock and is refused with 33 while
// a run on that image is going on: the run resets the requested histograms,
// hands them to the engine and fills them, so a request or removal then
// would free what the run walks, and a read would see half-counted data.
// The shape and the counts are two calls, so a run may land between them
// and change the shape; CopyHistogram takes both under one hold of the lock.
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/C_CaptureImageCommon.h"
#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/FlatCallGuard.h"
#include "C/Source/ProcessingRun.h"
#include "C/Source/SdkError.h"
#include "engine/foundation/Histogram.h"

namespace Nv::OstrelC {

using FlatImage::ArgumentNull;
using FlatImage::From;
using FlatImage::kUnit;

namespace {

constexpr int kMinimumBins = 10;
constexpr int kMaximumBins = 10000;

using HistogramPtr = std::shared_ptr<Nv::IC::ICEHistogram>;

// The image's histogram lock for a client call; empty, with 33 recorded,
// while a run on the image is going on.
std::unique_lock<std::mutex> HistogramLock(CaptureImage& image)
{
    std::unique_lock<std::mutex> lock = image.LockHistogramsOutsideRuns();
    if (!lock.owns_lock()) RecordPipelineBusy(kUnit);
    return lock;
}

// The stage's histogram once a run has counted it; otherwise records why not
// (3: never requested, 36: requested but no run filled it yet) and returns
// that code. The caller holds the image's histogram lock.
ErrorCode CountedHistogram(CaptureImage& image, int stage, HistogramPtr& out, int line)
{
    HistogramPtr histogram;
    if (image.GetIceHistogram(Nv::IC::HistogramStage(stage), &histogram) != ErrorCode::Success || !histogram)
        return SdkError::SetText(ErrorCode::HistogramNotRequested, kUnit, line, ErrorText::kHistogramNotRequested);
    if (histogram->GetType() == Nv::IC::ICEHistogramTypeNone || histogram->GetCounts().empty())
        return SdkError::SetText(ErrorCode::HistogramStageNotIncluded, kUnit, line,
                                 ErrorText::kHistogramStageNotIncluded);
    out = std::move(histogram);
    return ErrorCode::Success;
}

// Runs read on the stage's counted histogram of the flat handle (null: 35)
// with the image's histogram lock held, and returns read's code; otherwise
// the code of why there is none to read (33 during a run, 3, 36).
template <class Read>
ErrorCode ReadCountedHistogram(void* image, int stage, int line, Read read)
{
    if (image == nullptr)
        return ArgumentNull(ErrorText::kImageArgNull, line);
    const std::unique_lock<std::mutex> lock = HistogramLock(From(image));
    if (!lock.owns_lock()) return ErrorCode::PipelineBusy;
    HistogramPtr histogram;
    if (const ErrorCode code = CountedHistogram(From(image), stage, histogram, line); code != ErrorCode::Success)
        return code;
    return read(*histogram);
}

void ShapeOf(const Nv::IC::ICEHistogram& histogram, int& bins, int& kind, int& channels)
{
    bins = static_cast<int>(histogram.GetBins());
    kind = static_cast<int>(histogram.GetType());
    channels = static_cast<int>(histogram.GetChannels());
}

// The counts a read copies: the running sums per channel, or the counts.
const uint32_t* CountsToCopy(Nv::IC::ICEHistogram& histogram, bool cumulative)
{
    return cumulative ? histogram.GetCummulativeData(false) : histogram.GetCounts().data();
}

} // namespace

ErrorCode RawImage_RequestHistogram(void* image, int stage, int bins)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (bins < kMinimumBins || bins > kMaximumBins)
            return SdkError::SetText(ErrorCode::InvalidArgument, kUnit, __LINE__, ErrorText::kHistogramRequestTooSmall);
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        const std::unique_lock<std::mutex> lock = HistogramLock(From(image));
        if (!lock.owns_lock()) return ErrorCode::PipelineBusy;
        return From(image).RequestIceHistogram(Nv::IC::HistogramStage(stage), static_cast<unsigned long>(bins));
    });
}

ErrorCode RawImage_RemoveHistogram(void* image, int stage)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (image == nullptr)
            return ArgumentNull(ErrorText::kImageArgNull, __LINE__);
        const std::unique_lock<std::mutex> lock = HistogramLock(From(image));
        if (!lock.owns_lock()) return ErrorCode::PipelineBusy;
        return From(image).RemoveIceHistogram(Nv::IC::HistogramStage(stage));
    });
}

ErrorCode RawImage_GetHistogramInfo(void* image, int stage, int& bins, int& kind, int& channels)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        return ReadCountedHistogram(image, stage, __LINE__, [&](Nv::IC::ICEHistogram& histogram) {
            ShapeOf(histogram, bins, kind, channels);
            return ErrorCode::Success;
        });
    });
}

ErrorCode RawImage_GetHistogramData(void* image, int stage, int* buffer, int bufferBytes, bool cumulative)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        return ReadCountedHistogram(image, stage, __LINE__, [&](Nv::IC::ICEHistogram& histogram) {
            const uint64_t bytes = uint64_t(histogram.GetCounts().size()) * sizeof(uint32_t);
            // A negative size is no room at all, however its bits read unsigned.
            if (buffer == nullptr || bufferBytes < 0 || uint64_t(bufferBytes) < bytes)
                return SdkError::SetText(ErrorCode::BufferTooSmall, kUnit, __LINE__,
                                         ErrorText::kHistogramBufferTooSmall);
            std::memcpy(buffer, CountsToCopy(histogram, cumulative), bytes);
            return ErrorCode::Success;
        });
    });
}

ErrorCode CopyHistogram(void* image, int stage, bool cumulative, HistogramCopy& out)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        return ReadCountedHistogram(image, stage, __LINE__, [&](Nv::IC::ICEHistogram& histogram) {
            HistogramCopy copy;
            ShapeOf(histogram, copy.bins, copy.kind, copy.channels);
            const uint32_t* counts = CountsToCopy(histogram, cumulative);
            copy.counts.assign(counts, counts + histogram.GetCounts().size());
            out = std::move(copy);
            return ErrorCode::Success;
        });
    });
}

} // namespace Nv::OstrelC
