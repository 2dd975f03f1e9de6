#pragma once
// HistogramTool: the four-channel histogram of a 16-bit Bayer buffer, one
// channel per position of the 2 x 2 colour pattern (row-major: channel 0 the
// quad's top-left sample, 1 top-right, 2 bottom-left, 3 bottom-right),
// counted after subtracting the black level.
//
// The inner region is split into bands of whole quads (an even number of
// rows), one band per worker; each band counts into its own empty copy of the
// histogram, and the copies are summed into the caller's histogram once all
// bands are done, so no two workers share a counter and the counts do not
// depend on the number of workers.
//
// Every sample of the inner region is counted exactly once: with an odd
// inner width or height the last column or row has no partner inside the
// region and its samples are counted alone, in the channel of their
// position; nothing outside the inner region is read.
#include "engine/foundation/Histogram.h"
#include "engine/foundation/ImageBuffer.h"

#include <memory>

class ThreadPool;

namespace Nv::IC {

class HistogramTool {
public:
    HistogramTool() = default;

    // False, with the histogram untouched, when the buffer is not a Bayer
    // mosaic (or the histogram is missing). Otherwise the histogram is reset
    // and then holds exactly the counts of the inner region, each sample
    // counted as max(sample - black, 0) limited to 65535.
    static bool ComputeHistogram(CImageBuffer* buffer, std::shared_ptr<ICEHistogram> histogram, ThreadPool& pool,
                                 int black);
};

}  // namespace Nv::IC
