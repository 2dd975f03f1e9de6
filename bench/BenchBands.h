#pragma once
// Runs one image operation over a whole image as the chain runner runs it on
// the worker pool: the destination's inner rows split into bands (the
// runner's own PlanBands), one job per band, each with its own views, tile
// region, ProcessParameters and share of the scratch memory. The operation
// benchmarks take their worker count from this, so a figure at 1 worker is
// the single-core figure and those at 2, 4 and 8 show how the operation
// scales. The pools and the scratch memory are made once, outside the timed
// loops.
#include "engine/core/ChainRunnerBands.h"
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ImageOperation.h"
#include "engine/foundation/ProcessParameters.h"
#include "runtime/ThreadPool.h"
#include "support/QuietStdout.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace bench {

// One pool per worker count, for the whole program.
inline ThreadPool& PoolOf(unsigned workers) {
    static std::map<unsigned, std::unique_ptr<ThreadPool>> pools;
    auto& pool = pools[workers];
    if (!pool) {
        ostrel_test::QuietStdout quiet;
        pool = std::make_unique<ThreadPool>("BenchPool", workers);
    }
    return *pool;
}

class BandRunner {
public:
    // `scratchPerTask` bytes of scratch memory for every band's task.
    BandRunner(unsigned workers, uint64_t scratchPerTask)
        : mPool(PoolOf(workers)), mWorkers(std::max(workers, 1u)), mScratchPerTask(scratchPerTask),
          mScratch(size_t(scratchPerTask) * mWorkers), mSource(mWorkers), mDestination(mWorkers), mRegions(mWorkers),
          mParameters(mWorkers) {}

    // The operation over the destination's inner region, reading the
    // source's inner region at the same places (the source keeps its own
    // padding around it); returns when every band is done.
    // With a mask, every task's overlay mask is a view of it narrowed to
    // the task's rows, as the runner hands it out.
    void Run(Nv::IC::CImageOperationBase& op, Nv::IC::CImageBuffer& source, Nv::IC::CImageBuffer& destination,
             Nv::IC::Settings* settings, const Nv::IC::CImageBuffer* mask = nullptr) {
        // An operation that writes into its source may be given no
        // destination image: its bands are the source's.
        const Nv::IC::SRegion si = source.GetInnerRegion();
        const Nv::IC::SRegion di = destination.GetDataPtr() != nullptr ? destination.GetInnerRegion() : si;
        const Nv::IC::SBandPlan plan =
            Nv::IC::PlanBands(di.height, di.height, op.GetMiniTileSize().height, mWorkers);
        for (int32_t k = 0; k < plan.tasks; ++k) {
            const int32_t first = k * plan.band, rows = std::min(di.height - first, plan.band);
            if (rows <= 0) break;
            mRegions[size_t(k)] = Nv::IC::SRegion{first, 0, di.width, rows};
            mParameters[size_t(k)].emplace(settings, &mRegions[size_t(k)], Nv::IC::HistogramMap{},
                                           mScratch.data() + size_t(k) * mScratchPerTask, mScratchPerTask);
            if (mask != nullptr) {
                const Nv::IC::SRegion mi = mask->GetInnerRegion();
                mParameters[size_t(k)]->mOverlayMask.SetReference(mask, true);
                mParameters[size_t(k)]->mOverlayMask.SetInnerRegion(
                    Nv::IC::SRegion{mi.top + first, mi.left, di.width, rows});
            }
            mSource[size_t(k)].SetReference(&source, true);
            mSource[size_t(k)].SetInnerRegion(Nv::IC::SRegion{si.top + first, si.left, di.width, rows});
            mDestination[size_t(k)].SetReference(&destination, true);
            mDestination[size_t(k)].SetInnerRegion(Nv::IC::SRegion{di.top + first, di.left, di.width, rows});
            Nv::IC::CImageBuffer* s = &mSource[size_t(k)];
            Nv::IC::CImageBuffer* d = &mDestination[size_t(k)];
            Nv::IC::ProcessParameters* p = &*mParameters[size_t(k)];
            mPool.Setup([&op, s, d, p] { op.Run_tiled(*s, *d, p); });
        }
        mPool.SynchRun();
    }

private:
    ThreadPool& mPool;
    unsigned mWorkers;
    uint64_t mScratchPerTask;
    std::vector<uint8_t> mScratch;
    std::vector<Nv::IC::CImageBuffer> mSource, mDestination;
    std::vector<Nv::IC::SRegion> mRegions;
    std::vector<std::optional<Nv::IC::ProcessParameters>> mParameters;
};

}  // namespace bench
