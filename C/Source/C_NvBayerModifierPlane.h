#pragma once
// Internal helpers of the Bayer-data modifiers: a checked view of one image
// record's pixel block, the band split over the worker pool and the
// conversion of a result to a 16-bit sample.
//
// DescribePlane is the only place that interprets a client's record: it
// accepts a record only when every row it would touch lies inside byteSize
// bytes from data, rows start on a sample boundary and do not overlap, so the
// pixel loops need no further checks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>

#include "C/Source/BitmapImageRep.h"
#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodes.h"
#include "runtime/ThreadPool.h"

namespace Nv::OstrelC::BayerModifier {

// One image's pixels: rows of width samples, step bytes apart.
struct Plane {
    unsigned char* data = nullptr;
    std::size_t step = 0; // bytes from one row's start to the next
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    template <class T>
    T* Row(std::uint32_t y) const
    {
        return reinterpret_cast<T*>(data + std::size_t(y) * step);
    }
};

enum class PlaneFault { None, NoData, Stride, Size };

// Checks record's layout for samples of sampleBytes bytes and fills plane.
// A record without samples (width or height 0) is accepted as an empty plane.
PlaneFault DescribePlane(const BitmapImageRep& record, unsigned sampleBytes, Plane& plane);

// Records code 31 for a layout fault: "<function>:: <role> bitmap ..." and
// returns the code.
ErrorCode ReportPlaneFault(PlaneFault fault, const char* function, const char* role);

// True when every record pointer is set; otherwise records 35
// InvalidArgument "argument cannot be a null pointer" and returns false.
bool RecordsPresent(std::initializer_list<const BitmapImageRep*> records);

// Splits rows [0, height) into one band of ceil(height / threads) rows per
// worker, queues body(firstRow, endRow) for every non-empty band and waits
// for the batch. body must outlive the call (it does: the call blocks).
// The pool runs one batch at a time and the processing runs use it under
// processMutex: the batch is built and run under that lock too, so a
// modifier beside a run on another thread waits for its turn instead of
// hanging both (the lock is recursive: a run's own callback may modify).
template <class Body>
void RunInBands(ThreadPool& pool, std::uint32_t height, const Body& body)
{
    const std::lock_guard<std::recursive_mutex> turn(processMutex);
    const std::uint64_t threads = pool.GetNumberOfThreads() ? pool.GetNumberOfThreads() : 1;
    const std::uint64_t band = (std::uint64_t(height) + threads - 1) / threads;
    const Body* shared = &body;
    bool queued = false;
    for (std::uint64_t k = 0; k < threads; ++k) {
        const std::uint64_t first = k * band;
        if (first >= height)
            break;
        const std::uint64_t end = first + band < height ? first + band : height;
        const auto y0 = std::uint32_t(first);
        const auto y1 = std::uint32_t(end);
        pool.Setup([shared, y0, y1] { (*shared)(y0, y1); });
        queued = true;
    }
    if (queued)
        pool.SynchRun();
}

// Result r of a sample: not greater than 0 (NaN included) gives 0, 65535 or
// more gives 65535, otherwise r cut toward zero. Written as two selects so
// the loops that use it can be vectorised.
inline std::uint16_t ToSample(double r)
{
    r = r > 0.0 ? r : 0.0;
    r = r < 65535.0 ? r : 65535.0;
    return std::uint16_t(std::int32_t(r));
}

} // namespace Nv::OstrelC::BayerModifier
