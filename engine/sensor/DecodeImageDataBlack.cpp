// Black subtraction of the decode region: every sample v becomes
// max(v - black, 0), in bands of ceil(height / threads) rows on the pool.
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/DecodeImageDataLayout.h"
#include "runtime/ThreadPool.h"

#include <algorithm>

namespace Nv::IC {

void BlackSubtract(NvBitmapImageRep* frame, unsigned short black, ThreadPool* pool, SRegion region) {
    // A null frame or pool, or a black of 0, leaves the frame untouched.
    if (frame == nullptr || frame->GetBitmapData() == nullptr || pool == nullptr || black == 0) return;
    const SRegion r = ClipRegion(region, frame->GetFrameWidth(), frame->GetFrameHeight());
    if (r.width == 0) return;
    // Half the bytes per row gives the sample stride, padding included.
    const uint64_t samplesPerRow = frame->GetBytesPerRow() / 2;
    uint16_t* const origin =
        reinterpret_cast<uint16_t*>(frame->GetBitmapData()) + uint64_t(r.top) * samplesPerRow + uint32_t(r.left);
    const int32_t threads = int32_t(std::max(1u, pool->GetNumberOfThreads()));
    // The band is ceil(height / threads): a height of 10 on 4 threads gives bands of 3, 3, 3 and 1
    // rows.
    const int32_t band = (r.height + threads - 1) / threads;
    const int32_t width = r.width;
    for (int32_t i = 0; i < threads; ++i) {
        const int32_t y0 = i * band;
        // Fewer rows than threads leaves later bands empty; for a height of 2 on 4 threads, only 2
        // jobs are set up.
        if (y0 >= r.height) break;
        const int32_t y1 = std::min(r.height, y0 + band);
        // Values are captured by copy, since the jobs run after the loop has moved on; SynchRun
        // then waits for all of them.
        pool->Setup([=]() {
            for (int32_t y = y0; y < y1; ++y) {
                uint16_t* row = origin + uint64_t(y) * samplesPerRow;
                // The comparison avoids unsigned wraparound, so samples at or below black become
                // 0.
                for (int32_t x = 0; x < width; ++x) row[x] = uint16_t(row[x] > black ? row[x] - black : 0);
            }
        });
    }
    pool->SynchRun();
}

}  // namespace Nv::IC
