#pragma once
// Plane kernels of the red/blue pass for one chunk of at most kChunk x kChunkWidth
// pixels whose top-left lies on even coordinates (red at even rows and
// columns).
//
// The chunk with room for 10 pixels around it is held as the white-balanced
// float image F in parity planes (DemosaicCommon.h): three sets, red, green and blue. The
// compensation works from two further sets in a separate block: the sum
// image and the black-subtracted mosaic read back from F (the signal).
// Before that, the AVX2 estimates keep two further sets there: the ratio
// weights of red and of blue at every red and blue site, which four green
// sites each would otherwise compute again. Both blocks together take
// 349 KiB per chunk.
//
// Contract: the source chunk (three 16-bit samples per pixel, the green
// pass's output) is readable 10 pixels around it (the pass reads 4). Each
// step reads only what the previous ones completed: F is loaded over the
// chunk grown by 4, the red/blue-site estimates cover the chunk grown by 2
// and read 2 further, the green-site estimates cover it grown by 1 and read
// 2 further, the compensation covers the chunk and reads 1 further from the
// sum and signal images, which cover the chunk grown by 1. Only these
// regions of F and of the auxiliary block are written or read. The
// destination chunk is written completely and nothing outside it.
#include "engine/ops/bayer/DemosaicCommon.h"
#include "engine/ops/bayer/DemosaicRedBlueSite.h"

#include <cstddef>
#include <cstdint>

namespace Nv::IC::Demosaic {

inline constexpr int kRedBlueApron = 10;
// Plane rows of 76 floats (74 needed): 16-byte multiples.
using RedBlueLayout = ParityLayout<76, (kChunk + 2 * kRedBlueApron) / 2, kRedBlueApron / 2>;
enum : int { kRed = 0, kGreen = 1, kBlue = 2, kColourSets = 3 };
enum : int { kSum = 0, kSignal = 1, kRatioRed = 2, kRatioBlue = 3, kAuxSets = 4 };
inline constexpr size_t kColourWorkspaceFloats = size_t(kColourSets) * size_t(RedBlueLayout::kSet);
inline constexpr size_t kAuxWorkspaceFloats = size_t(kAuxSets) * size_t(RedBlueLayout::kSet);

struct SRedBlueParams {
    float gain[3] = {1.0f, 1.0f, 1.0f};     // white-balance gains red, green, blue
    float sumFactor[3] = {1.0f, 2.0f, 1.0f};  // 1 / red gain, 2 / green gain, 1 / blue gain (0 for a gain not above 0)
    float T = 1.0f;                          // 20 dB signal level
    float weightOffset = 1.0f;               // added to the gradients of the red/blue-site estimate
    SCompensation compensation;
};

// F over the chunk grown by 4: float of each source sample times its
// channel's gain.
void LoadRedBlueChunk(const uint16_t* src, ptrdiff_t srcStride, int w, int h, float* F, const SRedBlueParams& p);
// Blue at red sites and red at blue sites, then red and blue at green sites
// (aux: the auxiliary block, used as working space).
void EstimateRedBlueChunk(float* F, float* aux, int w, int h, const SRedBlueParams& p);
// Low-signal detail compensation of the chunk's pixels in F.
void CompensateRedBlueChunk(float* F, float* aux, int w, int h, const SRedBlueParams& p);
// F's chunk into the destination (three samples per pixel, row stride in
// samples): below 0 gives 0, above 65535 gives 65535, otherwise truncated.
void StoreRedBlueChunk(const float* F, int w, int h, uint16_t* dst, ptrdiff_t dstStride);

}  // namespace Nv::IC::Demosaic
