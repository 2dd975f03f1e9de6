#pragma once
// The pixel loop of the tetrahedral 3-D table: rows of 16-bit RGB pixels
// mapped through a grid of 16-bit RGB nodes. One integer arithmetic on every
// path: position p = N v + ((N v + 32800) >> 16) on each axis (cell p >> 16,
// fraction p & 0xFFFF), the cell's tetrahedron chosen by the order of the
// fractions, result (sum of weight x node + 32767) >> 16. The AVX2 copy maps
// eight pixels at a time and gives the same bytes as the plain loop, which
// maps the rest of each row and serves processors without AVX2.
#include <cstddef>
#include <cstdint>

namespace Nv::IC::Tetrahedral {

// A table read in place, with the steps (in samples) of its three axes.
struct Grid {
    const uint16_t* table = nullptr;
    uint32_t max[3] = {0, 0, 0};  // highest node index of red, green, blue
    size_t stride[3] = {0, 0, 0};
    // The table's samples are addressable by 32-bit signed lane offsets, as
    // the vector copy reads them.
    bool fitsLanes = false;
};

// The grid of a table with maxima a (red, slowest), b, c (blue, fastest);
// each at most 65535.
Grid MakeGrid(const uint16_t* table, uint32_t a, uint32_t b, uint32_t c);

// `height` rows of `width` pixels from `in` to `out`, the rows of each
// `inStride` and `outStride` bytes apart. Each pixel's samples are read
// before its results are stored, so `out` may be `in`. The AVX2 copy runs
// where ICPP::detail::CpuHasAvx2 allows it. One call per tile: the chain's
// tiles are narrow, and the set-up is paid once for all their rows.
void MapRows(const Grid& grid, const uint16_t* in, ptrdiff_t inStride, uint16_t* out, ptrdiff_t outStride,
             int32_t width, int32_t height);

}  // namespace Nv::IC::Tetrahedral
