// Band split of one operation and the mirrored border of the proxy output.
#include "engine/core/ChainRunnerBands.h"

#include <algorithm>
#include <cstring>

namespace Nv::IC {

SBandPlan PlanBands(int32_t destinationRows, int32_t regionRows, int32_t tileHeight, uint32_t threads) {
    // 0 threads counts as 1, and negative destination rows count as 0.
    const int64_t T = std::max<uint32_t>(threads, 1u);
    const int64_t D = std::max<int32_t>(destinationRows, 0);
    const int64_t rows = (D + T - 1) / T;
    int64_t band = std::max<int64_t>(rows, tileHeight);
    // Rounded up to a multiple of 8, at least 8. E.g. D 1000, T 4, tile 64 gives rows 250 and band
    // 256.
    band = std::max<int64_t>((band + 7) / 8 * 8, 8);
    int64_t tasks = std::max<int64_t>(regionRows, 0) / band + 1;
    // In the same example with region 600, 600/256 + 1 = 3 tasks is raised to ceil(1000/256) = 4,
    // which stays within 1 .. 4.
    tasks = std::max(tasks, (D + band - 1) / band);
    tasks = std::clamp<int64_t>(tasks, 1, T);
    SBandPlan plan;
    plan.band = int32_t(std::min<int64_t>(band, INT32_MAX));
    plan.tasks = int32_t(tasks);
    return plan;
}

uint64_t ScratchPerTask(uint64_t freeBytes, int32_t tasks) {
    // Tasks below 1 count as 1, and the mask rounds each share down to a multiple of 32: 1000
    // bytes over 3 tasks gives 333, then 320.
    return (freeBytes / uint64_t(std::max(tasks, 1))) & ~uint64_t(31);
}

int32_t MirrorIndex(int64_t x, int32_t n) {
    const int64_t period = 2 * int64_t(n);
    int64_t m = x % period;
    // C++ % keeps the sign of x, so a negative remainder is moved into [0, period). E.g. with n 4,
    // -1 gives 7, mirrored to 0, and 9 gives 1.
    if (m < 0) m += period;
    return int32_t(m < n ? m : period - 1 - m);
}

void MirrorBorder(CImageBuffer& image, int32_t margin) {
    const int32_t W = image.GetInnerWidth(), H = image.GetInnerHeight();
    if (W <= 0 || H <= 0 || margin <= 0) return;
    const size_t pixel = size_t(image.GetPixelByteSize());
    for (int32_t y = 0; y < H; ++y) {
        unsigned char* row = image.GetInnerTopLeft(0, y);
        for (int32_t j = 0; j < margin; ++j) {
            const int64_t left = -1 - int64_t(j), right = int64_t(W) + j;
            std::memcpy(row + left * int64_t(pixel), row + int64_t(MirrorIndex(left, W)) * int64_t(pixel), pixel);
            std::memcpy(row + right * int64_t(pixel), row + int64_t(MirrorIndex(right, W)) * int64_t(pixel), pixel);
        }
    }
    // Rows above and below copy whole padded rows, including the side columns filled above, so
    // corners are mirrored both ways. For that reason the column pass must run first.
    const size_t rowBytes = size_t(W + 2 * int64_t(margin)) * pixel;
    for (int32_t k = 0; k < margin; ++k) {
        const int32_t above = -1 - k, below = H + k;
        std::memcpy(image.GetInnerTopLeft(-margin, above), image.GetInnerTopLeft(-margin, MirrorIndex(above, H)),
                    rowBytes);
        std::memcpy(image.GetInnerTopLeft(-margin, below), image.GetInnerTopLeft(-margin, MirrorIndex(below, H)),
                    rowBytes);
    }
}

}  // namespace Nv::IC
