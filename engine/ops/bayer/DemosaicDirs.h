#pragma once
// SDemosaicDirs: index offsets from a centre sample to its neighbours (dy, dx)
// in an interleaved engine image, so that one entry addresses the same channel
// in the neighbouring pixel. Built from the row stride and the samples per
// pixel (1 for a Bayer mosaic, 3 for RGB). The reach is 5 in both directions:
// the edge-direction classifier of the green pass reads that far.
#include "Ostrel/Export.h"

#include <cstddef>
#include <cstdint>

namespace Nv::IC {

struct OSTREL_EXPORT SDemosaicDirs {
    static constexpr int kReach = 5;

    // rowStride in samples (byte stride / sample size).
    void InitializeDirections(ptrdiff_t rowStride, int32_t samplesPerPixel) {
        for (int dy = -kReach; dy <= kReach; ++dy)
            for (int dx = -kReach; dx <= kReach; ++dx)
                offsets[dy + kReach][dx + kReach] = dy * rowStride + ptrdiff_t(dx) * samplesPerPixel;
    }
    ptrdiff_t operator()(int dy, int dx) const { return offsets[dy + kReach][dx + kReach]; }

    ptrdiff_t offsets[2 * kReach + 1][2 * kReach + 1] = {};
};

}  // namespace Nv::IC
