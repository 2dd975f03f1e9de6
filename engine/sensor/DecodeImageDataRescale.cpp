// Mode 3's rescale of the second frame to the main frame's exposure (see
// DecodeImageDataSteps.h).
#include "engine/sensor/DecodeImageDataSteps.h"
#include "engine/sensor/DecodeImageDataLayout.h"
#include "engine/sensor/MergeSupport.h"
#include "runtime/ThreadPool.h"

#include <algorithm>

namespace Nv::IC {

void RescaleSecondFrame(NvBitmapImageRep* frame, const std::vector<uint32_t>& lines, const SRegion& region,
                        float factor, uint16_t black, ThreadPool* pool) {
    // The region is clipped first, so each row write stays within the frame's columns.
    const SRegion r = ClipRegion(region, frame->GetFrameWidth(), frame->GetFrameHeight());
    if (r.width == 0 || lines.empty() || frame->GetBitmapData() == nullptr) return;
    const uint64_t samplesPerRow = frame->GetBytesPerRow() / 2;
    uint16_t* const data = reinterpret_cast<uint16_t*>(frame->GetBitmapData());
    const uint32_t height = frame->GetFrameHeight();
    const uint64_t n = lines.size();
    // There is at least one thread, and each job gets ceil(n / threads) pairs. With 10 pairs and 4
    // threads the chunk is 3, giving ranges [0,3), [3,6), [6,9) and [9,10). With 2 pairs and 4
    // threads, the last two ranges are empty.
    const uint64_t threads = std::max(1u, pool->GetNumberOfThreads());
    const uint64_t chunk = (n + threads - 1) / threads;
    const uint32_t* const list = lines.data();
    for (uint64_t i = 0; i < threads; ++i) {
        const uint64_t begin = std::min(n, i * chunk), end = std::min(n, (i + 1) * chunk);
        // `list` and `data` are captured as raw pointers, so `lines` and the bitmap must stay
        // valid while the jobs run.
        pool->Setup([=]() {
            for (uint64_t k = begin; k < end; ++k) {
                // The bound is compared in 64 bits so a pair at UINT32_MAX stops. A second row at
                // or past the height is skipped.
                for (uint32_t row = list[k]; row < uint64_t(list[k]) + 2 && row < height; ++row) {
                    uint16_t* p = data + uint64_t(row) * samplesPerRow + uint32_t(r.left);
                    for (int32_t x = 0; x < r.width; ++x) p[x] = merge::RescaleSample(p[x], black, factor);
                }
            }
        });
    }
    pool->SynchRun();
}

}  // namespace Nv::IC
