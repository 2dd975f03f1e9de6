// Runs a merge function over two views in bands and tiles on the pool, and
// the small per-pixel helpers of the merges.
//
// The map is laid at the scratch start; the rest of the scratch is cut into
// one share per pool thread (rounded down to 256 bytes, so every share and
// every temporary carved from it stays aligned). Bands are contiguous row
// ranges of ceil(h / threads); a job walks its band in 64 x 64 tiles, rows of
// tiles outer. Tile columns start at the merged area's left edge whatever the
// band, so a merge that reads across tile columns sees the same neighbours
// with any number of threads.
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/MergeSupport.h"
#include "runtime/ThreadPool.h"

#include <algorithm>

namespace Nv::IC {

namespace {

constexpr int64_t kShareGranule = 256;

}  // namespace

CImageBuffer DecodeImageData::Combine(CImageBuffer* main, CImageBuffer* second, unsigned char* scratch,
                                      const unsigned char* scratchEnd, DecodeSettings* settings, ThreadPool* pool,
                                      MergeFunction merge) {
    CImageBuffer output;
    const int32_t w = main->GetInnerWidth(), h = main->GetInnerHeight();
    if (pool == nullptr || !merge || w <= 0 || h <= 0 || second->GetInnerWidth() != w ||
        second->GetInnerHeight() != h)
        return output;
    const int64_t outputBytes = CImageBuffer::RequiredSize(w, h, ePixelFormat_Bayer16, 32);
    if (scratch == nullptr || scratchEnd < scratch || scratchEnd - scratch < outputBytes) return output;

    output.SetReferenceEx(w, h, 0, ePixelFormat_Bayer16, 32, scratch);
    const int32_t threads = int32_t(std::max(1u, pool->GetNumberOfThreads()));
    const int64_t rest = (scratchEnd - scratch) - outputBytes;
    const int64_t share = (rest / threads) / kShareGranule * kShareGranule;
    unsigned char* shares = scratch + outputBytes;

    const int32_t band = (h + threads - 1) / threads;
    for (int32_t i = 0; i < threads; ++i) {
        const int32_t y0 = i * band;
        if (y0 >= h) break;
        const int32_t rows = std::min(band, h - y0);
        CImageBuffer bandMain, bandSecond, bandOut;
        bandMain.SetReference(main, true);
        bandSecond.SetReference(second, true);
        bandOut.SetReference(&output, true);
        for (CImageBuffer* v : {&bandMain, &bandSecond, &bandOut}) {
            v->SetInnerDim(w, rows);
            v->ShiftInnerRegion(0, y0);
        }
        unsigned char* shareBegin = shares + i * share;
        const unsigned char* shareEnd = shareBegin + share;
        pool->Setup([bandMain, bandSecond, bandOut, shareBegin, shareEnd, settings, merge]() mutable {
            const SRegion m = bandMain.GetInnerRegion(), s = bandSecond.GetInnerRegion(),
                          o = bandOut.GetInnerRegion();
            for (int32_t ty = 0; ty < m.height; ty += kMergeTile) {
                const int32_t th = std::min(kMergeTile, m.height - ty);
                for (int32_t tx = 0; tx < m.width; tx += kMergeTile) {
                    const int32_t tw = std::min(kMergeTile, m.width - tx);
                    CImageBuffer* tiles[] = {&bandMain, &bandSecond, &bandOut};
                    const SRegion* parents[] = {&m, &s, &o};
                    for (int k = 0; k < 3; ++k)
                        tiles[k]->SetInnerRegion(parents[k]->left + tx, parents[k]->top + ty, tw, th);
                    merge(&bandMain, &bandSecond, &bandOut, shareBegin, shareEnd, settings);
                }
            }
        });
    }
    pool->SynchRun();
    return output;
}

void DecodeImageData::AtomicOperator3_U16(CImageBuffer* a, CImageBuffer* b, CImageBuffer* c, int margin,
                                          std::function<void(unsigned short*, unsigned short*, unsigned short*)> f) {
    const int32_t w = a->GetInnerWidth(), h = a->GetInnerHeight();
    for (int32_t y = -margin; y < h + margin; ++y) {
        uint16_t* ra = merge::InnerRow16(a, y);
        uint16_t* rb = merge::InnerRow16(b, y);
        uint16_t* rc = merge::InnerRow16(c, y);
        for (int32_t x = -margin; x < w + margin; ++x) f(ra + x, rb + x, rc + x);
    }
}

bool DecodeImageData::IsSameDimension(CImageBuffer* a, CImageBuffer* b) {
    return a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight() &&
           a->GetInnerRegion() == b->GetInnerRegion();
}

}  // namespace Nv::IC
