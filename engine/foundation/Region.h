#pragma once
// SRegion: a rectangle of the engine in whole pixels. It carries inner
// regions, tiles and regions of interest. The record stores the row first
// (top, left, width, height); the CImageBuffer calls that take separate
// coordinates take the column (x) before the row (y).
#include <cstdint>

namespace Nv::IC {

struct SRegion {
    int32_t top = 0;
    int32_t left = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const SRegion&) const = default;
};

}  // namespace Nv::IC
