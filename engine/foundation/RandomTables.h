#pragma once
// Constant noise tables offered to clients for tiled dithering and
// shuffling; nothing inside the library reads them. They are exported with
// C linkage so a host finds them by their plain names.
//   TileRndU32  256 uniformly distributed 32-bit values
//   TileRndF    256 floats shaped like normal noise: mean 0, variance 0.5
//   TileShuf1..3  three independent permutations of 0..255
#include "Ostrel/Export.h"

#include <cstdint>

namespace Nv::IC {

extern "C" {
OSTREL_EXPORT extern const uint32_t TileRndU32[256];
OSTREL_EXPORT extern const float TileRndF[256];
OSTREL_EXPORT extern const uint8_t TileShuf1[256];
OSTREL_EXPORT extern const uint8_t TileShuf2[256];
OSTREL_EXPORT extern const uint8_t TileShuf3[256];
}

}  // namespace Nv::IC
