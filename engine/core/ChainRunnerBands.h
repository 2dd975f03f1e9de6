#pragma once
// How the chain runner splits one operation over the worker pool, and the
// border the runner gives the decimated proxy's output.
//
// Bands: rows = ceil(D / T) for a destination of D rows and T workers; the
// band is max(rows, the operation's mini-tile height) rounded up to a
// multiple of 8, so that a band holds whole tiles where it can and starts on
// an even row (Bayer pattern). Tasks = min(region rows / band + 1, T), raised
// where needed to ceil(D / band) so that the tasks always cover the
// destination (an operation whose absolute region is shorter than its
// destination would otherwise leave rows unwritten); never more than T. A
// task whose rows start past D gets no job.
#include "engine/foundation/ImageBuffer.h"

#include <cstdint>

namespace Nv::IC {

struct SBandPlan {
    int32_t band = 8;   // rows per task
    int32_t tasks = 1;  // tasks of the batch, 1 .. threads
};

// destinationRows D, regionRows: height of the operation's absolute region,
// tileHeight: its mini-tile height (below 1: none), threads T (0 counts 1).
SBandPlan PlanBands(int32_t destinationRows, int32_t regionRows, int32_t tileHeight, uint32_t threads);

// Scratch bytes of each task: the free bytes shared evenly, each share a
// multiple of 32 bytes.
uint64_t ScratchPerTask(uint64_t freeBytes, int32_t tasks);

// Index of x mirrored into [0, n): -1 - j takes j and n + j takes n - 1 - j,
// repeating for margins wider than n. n must be positive.
int32_t MirrorIndex(int64_t x, int32_t n);

// Fills `margin` pixels around the inner region by mirroring it: in every
// inner row the columns left and right of it, then whole padded rows above
// and below. The storage must hold the margin on every side.
void MirrorBorder(CImageBuffer& image, int32_t margin);

}  // namespace Nv::IC
