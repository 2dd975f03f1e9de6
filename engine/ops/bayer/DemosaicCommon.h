#pragma once
// Helpers shared by the two demosaicing passes.
//
// The per-site formulas of the passes are written once, as templates over an
// accessor that returns the sample (dy, dx) away from the site. The same
// template serves the scalar members of the operations (accessor: a centre
// pointer and an SDemosaicDirs table on an interleaved image) and the plane
// loops of Run (accessor: a pointer into parity planes with offsets known at
// compile time, so that a loop over the sites of a plane row vectorises across
// output sites). Everything here is therefore forced inline. On processors
// with AVX2 the heaviest plane loops run the same formulas spelled out on
// lanes of eight sites instead (DemosaicLanes.h), with identical results.
//
// Parity planes. A chunk of at most kChunk x kChunkWidth pixels (its top-left on
// even coordinates, so that red lies at even rows and columns) is held as four
// planes, one per position class 2 x (row parity) + (column parity): class 0
// red sites, 1 greens of the red rows, 2 greens of the blue rows, 3 blue sites.
// Chunk pixel (y, x), y and x possibly negative in the apron, lies in plane
// class(y, x) at row (y >> 1) + Origin and column (x >> 1) + Origin. A "set"
// is four such planes (one quantity at every pixel); sets follow one another.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#define DEMOSAIC_INLINE inline __attribute__((always_inline))

namespace Nv::IC::Demosaic {

// Chunks of the region that Run processes at a time: kChunk rows of
// kChunkWidth pixels. Every chunk recomputes the apron its steps read
// around it (up to 8 pixels on each side), and every plane row ends with a
// lane block that overlaps the one before it; a chunk wider than it is high
// spends less on both, while its working planes still fit the second cache
// level.
inline constexpr int kChunk = 64;
inline constexpr int kChunkWidth = 128;

DEMOSAIC_INLINE int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

DEMOSAIC_INLINE float MaxF(float a, float b) { return a < b ? b : a; }
DEMOSAIC_INLINE float MinF(float a, float b) { return b < a ? b : a; }

// Branch-free selections c ? a : b. Written as mask arithmetic so that the
// compiler has no branch to thread or to sink work into: the per-site loops
// stay straight-line code and vectorise.
DEMOSAIC_INLINE int32_t Select(bool c, int32_t a, int32_t b) {
    const int32_t m = -int32_t(c);
    return (a & m) | (b & ~m);
}

DEMOSAIC_INLINE float Select(bool c, float a, float b) {
    const uint32_t m = 0u - uint32_t(c);
    return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & m) | (std::bit_cast<uint32_t>(b) & ~m));
}

// float -> 16 bits: below 0 (and NaN) gives 0, above 65535 gives 65535,
// otherwise truncation toward zero. Two selects, so loops over it vectorise.
DEMOSAIC_INLINE uint16_t SaturateU16(float v) {
    float c = v > 65535.0f ? 65535.0f : v;
    c = c > 0.0f ? c : 0.0f;
    return uint16_t(int32_t(c));
}

// ceil(v / 2) for any sign (arithmetic shift).
DEMOSAIC_INLINE constexpr int CeilHalf(int v) { return (v + 1) >> 1; }

template <int Stride, int Rows, int Origin>
struct ParityLayout {
    static constexpr int kStride = Stride;
    static constexpr int kRows = Rows;
    static constexpr int kOrigin = Origin;
    static constexpr ptrdiff_t kPlane = ptrdiff_t(Stride) * Rows;
    static constexpr ptrdiff_t kSet = 4 * kPlane;

    DEMOSAIC_INLINE static constexpr int Class(int y, int x) { return (y & 1) * 2 + (x & 1); }
    // Index of chunk pixel (y, x) inside its plane.
    DEMOSAIC_INLINE static constexpr ptrdiff_t Index(int y, int x) {
        return ptrdiff_t((y >> 1) + Origin) * Stride + ((x >> 1) + Origin);
    }
    // Plane rows (or columns) holding the chunk rows (columns) of parity p in
    // [lo, hi): [First(lo, p), First(hi, p)).
    DEMOSAIC_INLINE static constexpr int First(int lo, int p) { return CeilHalf(lo - p) + Origin; }
    // From the sample of a site of class (PR, PC) in set 0 to the sample
    // (dy, dx) away in set `set`.
    DEMOSAIC_INLINE static constexpr ptrdiff_t Neighbour(int pr, int pc, int set, int dy, int dx) {
        const int cls = ((pr + dy) & 1) * 2 + ((pc + dx) & 1);
        return ptrdiff_t(set) * kSet + ptrdiff_t(cls - (pr * 2 + pc)) * kPlane +
               ptrdiff_t((pr + dy) >> 1) * Stride + ((pc + dx) >> 1);
    }
    // Start of plane row i of class cls in set `set`.
    template <class T>
    static T* Row(T* base, int set, int cls, int i) {
        return base + set * kSet + cls * kPlane + ptrdiff_t(i) * Stride;
    }
};

}  // namespace Nv::IC::Demosaic
