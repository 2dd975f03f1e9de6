#pragma once
// ProcessParameters: the per-task record handed to every CImageOperationBase
// Run. One record per task of an operation's batch: its own tile region
// (which Run_tiled moves tile by tile), its share of the scratch memory, its
// views on the shared images and its private copies of the requested
// histograms, which the chain runner adds up after the batch, so counting
// needs no lock.
//
// Owns its three image records (views: destroying them frees no pixels) and
// its histogram map; not the settings, region, scratch memory or the images
// in the scratch slots.

#include "engine/foundation/Histogram.h"
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/Region.h"

#include <atomic>
#include <cstdint>

namespace Nv::IC {

struct Settings;

// A flag that only ever goes from clear to set. Its store is atomic because
// an operation may hand one record's work to several workers; moving a
// record carries the flag's value along.
class FailureFlag {
public:
    FailureFlag() = default;
    FailureFlag(FailureFlag&& other) noexcept : mSet(other.IsSet()) {}
    FailureFlag& operator=(FailureFlag&& other) noexcept {
        mSet.store(other.IsSet(), std::memory_order_relaxed);
        return *this;
    }
    void Set() { mSet.store(true, std::memory_order_relaxed); }
    bool IsSet() const { return mSet.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> mSet{false};
};

struct ProcessParameters {
    ProcessParameters(Settings* settings, SRegion* tileRegion, HistogramMap requested, uint8_t* scratch,
                      uint64_t scratchSize)
        : mSettings(settings), mTileRegion(tileRegion), mScratch(scratch), mScratchSize(scratchSize) {
        for (const auto& [stage, histogram] : requested)
            if (histogram) mHistograms[stage] = histogram->ShallowCopy();
    }
    ProcessParameters(const ProcessParameters&) = delete;
    ProcessParameters& operator=(const ProcessParameters&) = delete;
    ProcessParameters(ProcessParameters&&) = default;
    ProcessParameters& operator=(ProcessParameters&&) = default;

    Settings* mSettings;         // the run's record
    SRegion* mTileRegion;        // current tile in the coordinates of the run's output region
    uint8_t* mScratch;           // the task's share of the processing arena
    uint64_t mScratchSize;
    CImageBuffer mOverlayMask;   // view on the task's rows of the 8-bit overlay mask (format 12)
    CImageBuffer mSecondImage;   // further shared input (the proxy's 16-bit green image); empty when none
    CImageBuffer mThirdImage;
    // Scratch images of operations that override Run_tiled (slots 1 to 5 are
    // [0] to [4]); null outside such an override.
    CImageBuffer* mScratchImages[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    HistogramMap mHistograms;    // this task's own copies of the requested histograms

    // An operation that cannot finish a tile it was given (scratch too small,
    // an allocation that failed, a required input missing) prints why, leaves
    // the tile and calls SetFailed; the chain runner then fails the whole run
    // rather than hand out a partly processed image.
    void SetFailed() { mFailed.Set(); }
    bool HasFailed() const { return mFailed.IsSet(); }

private:
    FailureFlag mFailed;
};

}  // namespace Nv::IC
