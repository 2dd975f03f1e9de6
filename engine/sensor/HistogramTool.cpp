// Raw histogram of a Bayer buffer on the worker pool; see HistogramTool.h.
#include "engine/sensor/HistogramTool.h"

#include "runtime/ThreadPool.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Nv::IC {

namespace {

// The value a sample is counted as. The level is a signed 32-bit number; a
// negative one must not push bright samples past 65535 and wrap them round.
inline uint16_t BlackSubtracted(uint16_t sample, int64_t black) {
    return static_cast<uint16_t>(std::clamp<int64_t>(int64_t{sample} - black, 0, 65535));
}

// Counts `rows` rows of `width` samples starting at `top` (the first row of a
// quad) into the histogram. `stride` is in samples.
void CountBand(const uint16_t* top, int64_t stride, int width, int rows, int64_t black, ICEHistogram& histogram) {
    const int pairWidth = width & ~1;
    for (int y = 0; y < rows; y += 2) {
        const uint16_t* r0 = top + y * stride;
        const bool hasSecondRow = y + 1 < rows;
        const uint16_t* r1 = r0 + stride;
        for (int x = 0; x < pairWidth; x += 2) {
            histogram.CountChannelU16(BlackSubtracted(r0[x], black), 0);
            histogram.CountChannelU16(BlackSubtracted(r0[x + 1], black), 1);
            if (hasSecondRow) {
                histogram.CountChannelU16(BlackSubtracted(r1[x], black), 2);
                histogram.CountChannelU16(BlackSubtracted(r1[x + 1], black), 3);
            }
        }
        if (pairWidth < width) {  // the lone last column
            histogram.CountChannelU16(BlackSubtracted(r0[pairWidth], black), 0);
            if (hasSecondRow) histogram.CountChannelU16(BlackSubtracted(r1[pairWidth], black), 2);
        }
    }
}

}  // namespace

bool HistogramTool::ComputeHistogram(CImageBuffer* buffer, std::shared_ptr<ICEHistogram> histogram,
                                     ThreadPool& pool, int black) {
    if (!buffer || !histogram || buffer->GetPixelFormat() != ePixelFormat_Bayer16) return false;

    const int width = std::max(buffer->GetInnerWidth(), 0);
    const int height = std::max(buffer->GetInnerHeight(), 0);
    const unsigned threads = std::max(pool.GetNumberOfThreads(), 1u);
    // Bands of whole quads, so that both rows of a quad land in one band and
    // every band starts on the pattern's first row.
    int64_t band = (int64_t{height} + threads - 1) / threads;
    band += band & 1;

    std::vector<std::shared_ptr<ICEHistogram>> parts;
    parts.reserve(threads);
    const int64_t stride = buffer->GetStride() / 2;
    const uint16_t* origin = width > 0 && height > 0
                                 ? reinterpret_cast<const uint16_t*>(buffer->GetInnerTopLeft())
                                 : nullptr;
    for (unsigned i = 0; i < threads; ++i) {
        const int64_t first = std::min<int64_t>(i * band, height);
        const int64_t end = std::min<int64_t>(first + band, height);
        parts.push_back(histogram->ShallowCopy());
        if (end <= first) continue;
        ICEHistogram* part = parts.back().get();
        const uint16_t* top = origin + first * stride;
        const int rows = static_cast<int>(end - first);
        const int64_t level = black;
        pool.Setup([top, stride, width, rows, level, part] { CountBand(top, stride, width, rows, level, *part); });
    }
    pool.SynchRun();

    histogram->Reset();
    for (const auto& part : parts) histogram->Add(part);
    return true;
}

}  // namespace Nv::IC
