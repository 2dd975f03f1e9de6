#pragma once
// CRawProcessor: runs one operation chain over a memory arena that the
// caller owns.
//
// Run builds the chain of the settings and the input, lays every image the
// run needs into the arena (in this order: the overlay mask, the proxy's
// green image, two ping-pong buffers of three floats per pixel, the widest
// format of any step; the output lies inside the ping-pong buffer that the
// last operation does not read, and only a chain of one operation gives it
// room of its own, in front), checks the budget, then runs the operations
// one after another. Each operation is one batch of jobs on the worker pool,
// one job per horizontal band of its destination (see ChainRunnerBands.h);
// ThreadPool::SynchRun is the barrier between operations. Every job gets its
// own views, its own share of the scratch memory (all of the arena behind
// the images) and its own copies of the requested histograms, which the
// runner adds into the caller's histograms after the batch, so the result
// does not depend on the number of workers. Nothing is allocated for pixels:
// images are views into the arena, rows aligned to 32 bytes, images starting
// at multiples of 256 bytes from the arena start.
//
// Buffer layout: every working image is (W + 2P) x (H + 2P) pixels with the
// output W x H at (P, P), P the larger of the chain's total horizontal and
// vertical padding; operation i writes its region GetRelROI(i) of it.
// Operations whose result stays in their source (OutputsInSrc) need no swap.
// The decimated proxy writes the W x H output area at (P, P) whatever came
// before it, and the runner mirrors that area into the padding, so the
// operations after it read a bordered image.
//
// Clarity and local tone mapping get the pyramid item's images through the
// Settings pyramid slots, for the run only; a mis-sized pyramid is printed
// and the run goes on, a missing one fails the run.
//
// Abort: the caller's flag is read on the calling thread before each
// operation and before each task is queued; queued jobs finish, no further
// operation starts, "Aborted! --------------------" is printed and the run
// fails (the output holds an unfinished image).
//
// Failures are printed on standard output and leave the output's pixels
// unwritten: a null arena, abort flag, settings, input or output; an arena
// not 4-byte aligned; an empty output region; images that would not fit the
// arena ("... Out of memory: used size"), checked before any image is bound
// to the arena, so nothing is ever placed or written past its end; a mask
// used in place, an input used as the output or the caller's output block
// that cannot hold the run's layout. Operations report their own failures
// through their task's flag, which fails the run after their batch.
//
// Run is called on one thread; the runner itself is not shared. The class is
// internal to the engine (its interface names the worker pool) and is not
// exported from the shared library.
#include "engine/core/OperationChain.h"
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/PyramidCache.h"
#include "engine/foundation/Region.h"

#include <cstdint>
#include <functional>
#include <string>

class ThreadPool;

namespace Nv::IC {

struct Settings;

class CRawProcessor {
public:
    using ImageWriter = std::function<int(CImageBuffer&, const std::string&)>;

    // No arena (size 0); the default image writer writes nothing and
    // answers -1.
    CRawProcessor();
    CRawProcessor(void* arena, unsigned long size);
    CRawProcessor(void* arena, unsigned long size, const ImageWriter& writer);
    virtual ~CRawProcessor();

    // Milliseconds of the system clock.
    static int64_t GetTimeMs();

    // Runs the chain of the settings and the input. Mask, green, extra and
    // pyramid may be null. The input's inner region must hold the data of
    // the chain's first source region (GetAbsROI(0)). Afterwards the output
    // is a view into the arena whose inner region holds the result, unless
    // it is the input or a view the caller made on memory outside the arena:
    // those are written where they are and must hold the run's padded
    // layout (refused otherwise). A mask without memory becomes a view of
    // the run's overlay mask, a mask with memory is written in place; the
    // green image becomes a view of the proxy's green image. The extra image
    // is handed to every task as its third shared image. The arena's
    // contents outside the output and the mask are left unspecified.
    //
    // True when every operation finished its whole image. False when the run
    // was refused (its line printed, the output not written), when clarity
    // or local tone mapping found no pyramid item, when the pyramid to build
    // could not be built, when an operation could not finish a tile (its
    // failure flag; the run stops after that operation's batch) and when the
    // run was aborted. The pyramid images the run lends to the settings are
    // taken back on every way out.
    bool Run(CImageBuffer* input, CImageBuffer* output, CImageBuffer* mask, CImageBuffer* green, CImageBuffer* extra,
             Settings* settings, ThreadPool& pool, bool* abort, CPyramidCacheItem* pyramid);
    // The same with a chain the caller built.
    bool Run(COperationChain& chain, CImageBuffer* input, CImageBuffer* output, CImageBuffer* mask,
             CImageBuffer* green, CImageBuffer* extra, Settings* settings, ThreadPool& pool, bool* abort,
             CPyramidCacheItem* pyramid);

    // After a run: the chain scale (1 before any run) and the output region
    // of the last operation in output coordinates (zero before any run).
    double GetResultScale() const { return mResultScale; }
    SRegion GetResultRegion() const { return mResultRegion; }
    // After a run refused because its images do not fit the arena: the
    // bytes they need (more than the arena size); 0 after any other run.
    uint64_t GetNeededBytes() const { return mNeededBytes; }

private:
    bool Refuses(const CImageBuffer* input, const CImageBuffer* output, const Settings* settings,
                 const bool* abort) const;
    bool RunChecked(COperationChain& chain, CImageBuffer* input, CImageBuffer* output, CImageBuffer* mask,
                    CImageBuffer* green, CImageBuffer* extra, Settings* settings, ThreadPool& pool, bool* abort,
                    CPyramidCacheItem* pyramid, int64_t start);

    unsigned char* mArena = nullptr;
    uint64_t mArenaSize = 0;
    ImageWriter mImageWriter;
    double mResultScale = 1.0;
    SRegion mResultRegion{};
    uint64_t mNeededBytes = 0;
};

}  // namespace Nv::IC
