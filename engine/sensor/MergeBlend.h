#pragma once
// Turns a merge map into merged Bayer samples.
//
// The merges write a 16-bit map, not samples; the decoded frame must hold
// samples, so the decoder blends the two frames by the map:
//   out = (A x (full - w) + S x w + full / 2) / full
// with A the main frame's sample, S the second frame's sample at the main
// frame's exposure and w the weight of the second frame:
//   modes 4, 5: w = map, full = 65535; mode 6: w = min(map, 65025),
//   full = 65025 (that map's largest value); the noise-weighted merge (every
//   other mode) marks where the main frame is needed: w = 65535 - map.
// Modes 4 to 6 compare the frames at their own exposures, so S is the
// second frame's sample rescaled by 1 / ratio around the black level; the
// noise-weighted merge already works on comparable frames (mode 3 rescales
// the second frame beforehand), so S is the second frame's sample.
#include "engine/foundation/ImageBuffer.h"
#include "engine/sensor/DecodeSettings.h"

class ThreadPool;

namespace Nv::IC {

// Writes the blend into main's inner region; second and map have the same
// inner size. Runs in bands of ceil(h / threads) rows on the pool.
void BlendByMap(CImageBuffer* main, const CImageBuffer* second, const CImageBuffer* map, int32_t mode,
                const DecodeSettings& settings, ThreadPool* pool);

}  // namespace Nv::IC
