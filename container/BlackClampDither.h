#pragma once
// The 16 x 16 ordered dither that turns a clamp correction in sixteenths of a
// sample step into whole steps per pixel.
//
// Each row starts the pattern at its own phase (a permutation indexed by
// row & 15); the pixel's position in the pattern is m = (column + phase) & 15.
// A correction S adds floor(S / 16), plus 1 where (S & 15) + m >= 16: over
// the 16 positions of a row the extra step falls exactly S & 15 times, so the
// mean correction is S / 16.
#include <cstdint>

inline constexpr uint8_t kBlackClampDitherPhase[16] = {10, 3, 11, 8, 0, 12, 6, 1, 13, 4, 5, 7, 15, 2, 9, 14};

// The row's phase, to be passed to BlackClampDithered for its pixels.
inline unsigned BlackClampDitherPhase(uint64_t row) { return kBlackClampDitherPhase[row & 15]; }

// The whole-step correction of S sixteenths at column `column` of a row with
// the given phase (the floor is exact for every S: >> is arithmetic).
inline int BlackClampDithered(int sixteenths, uint64_t column, unsigned phase) {
    const unsigned m = static_cast<unsigned>((column + phase) & 15);
    return (sixteenths >> 4) + static_cast<int>(((static_cast<unsigned>(sixteenths) & 15u) + m) >> 4);
}
