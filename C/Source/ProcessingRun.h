#pragma once
// ProcessingRun: one processing run's hold on processMutex.
//
// Every run holds the process-wide recursive lock for its whole length, so
// that one run at a time uses the processing context, across images. The
// lock being recursive lets a Try form that holds it call the waiting form;
// it would equally let a run's own callbacks (allocation, stage images)
// start a second run or drop the context on the running thread, in the
// middle of the first run's use of the engine. The guard therefore counts
// the runs in progress: a run, or a context release, that finds one already
// going on its own thread is refused as busy instead.
//
// The count is guarded by processMutex itself: only the thread holding the
// lock reads or changes it.
//
// A started run also marks its image as running for its whole length, so
// that the client calls which may come beside it (histogram requests and
// reads, from another thread or from one of the run's own callbacks) are
// refused instead of meeting the histograms the run resets and fills
// (CaptureImage::LockHistogramsOutsideRuns).
#include <mutex>

#include "C/Source/CaptureImage.h"

namespace Nv::OstrelC {

class ProcessingRun {
public:
    // Waits for the lock; marks image as running when the run starts.
    explicit ProcessingRun(CaptureImage& image);
    ~ProcessingRun();
    ProcessingRun(const ProcessingRun&) = delete;
    ProcessingRun& operator=(const ProcessingRun&) = delete;

    // False when a run was already going on this thread: this one must not
    // start (records nothing; the caller reports busy).
    bool Started() const { return m_Started; }

private:
    std::unique_lock<std::recursive_mutex> m_Lock;
    CaptureImage& m_Image;
    bool m_Started = false;
};

// True while a run is in progress; only meaningful to the holder of
// processMutex.
bool IsProcessingRunActive();

// Records code 33 with the busy text and returns it.
ErrorCode RecordPipelineBusy(const char* unit);

// Records code 13 with failure, the run's own text, for an engine road that
// failed, and returns it. When the road was refused for want of work memory,
// the text says so after failure, with the bytes the road needed, the
// processing memory setting the context was built with and the bytes that
// setting left for the road, so that a client knows which setting to raise;
// a setting that leaves no work memory beside the engine's caches names the
// caches' size instead. Any other failure keeps the plain text.
ErrorCode RecordRunFailed(const IceContext& context, const char* unit, const char* failure);

}  // namespace Nv::OstrelC
