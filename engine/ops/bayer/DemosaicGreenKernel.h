#pragma once
// Plane kernels of the green pass for one chunk of at most kChunk x kChunkWidth
// pixels whose top-left lies on even coordinates (red at even rows and
// columns).
//
// The chunk is split into parity planes (DemosaicCommon.h) of four sets:
// the raw mosaic, the black-subtracted mosaic (M's samples at their own
// sites), M's estimated greens at red and blue sites, and the refined greens.
// Beside them, 32-bit planes hold each red and blue site's colour and green
// differences (SSiteDifferences), which the classifier reads for 25 sites
// around every site, and (on the AVX2 path) each site's sums of the green
// differences around it, formed once per plane row. Working on planes lets
// every per-site loop run over consecutive sites of one colour, so the loops
// vectorise across output sites; the chunk's workspace (315 KiB) stays in
// the second cache level.
//
// Contract: the source chunk is readable 8 pixels around it (the pass reads
// 7: 2 for M's border, 5 for the classifier). The destination chunk is
// written completely (three 16-bit samples per pixel) and nothing outside it.
// Results depend only on the samples read, never on the chunk position.
#include "engine/ops/bayer/DemosaicCommon.h"
#include "engine/ops/bayer/DemosaicGreenSite.h"

#include <cstddef>
#include <cstdint>

namespace Nv::IC::Demosaic {

inline constexpr int kGreenApron = 8;
using GreenLayout =
    ParityLayout<(kChunkWidth + 2 * kGreenApron) / 2, (kChunk + 2 * kGreenApron) / 2, kGreenApron / 2>;
enum : int { kGreenRaw = 0, kGreenSub = 1, kGreenEst = 2, kGreenRefined = 3, kGreenSets = 4 };
enum : int {
    kDiffLeft = 0, kDiffRight, kDiffUp, kDiffDown, kDiffAcrossH, kDiffAcrossV,
    kDiffHSum, kDiffVSum, kDiffHB, kDiffVB,  // the classifier's green-difference sums (AVX2 path)
    kDiffKinds
};
// Workspace of one chunk: the 16-bit sets, then the difference planes (one
// per kind and site colour, red then blue).
inline constexpr size_t kGreenPlaneBytes = size_t(kGreenSets) * size_t(GreenLayout::kSet) * sizeof(uint16_t);
inline constexpr size_t kGreenDiffBytes = size_t(kDiffKinds) * 2 * size_t(GreenLayout::kPlane) * sizeof(int32_t);
inline constexpr size_t kGreenWorkspaceBytes = kGreenPlaneBytes + kGreenDiffBytes;

struct SGreenParams {
    SClassifierFactors red, blue;  // classifier factors for red and blue sites
    float zRed = 1.0f;             // white-balance ratios red / green, blue / green
    float zBlue = 1.0f;
    float T = 1.0f;                // 20 dB signal level
    float K = 0.0f;                // black level
};

// Splits the source chunk (w x h at src, row stride in samples) into the raw
// and black-subtracted planes and estimates M's green at every red and blue
// site of the chunk grown by 2. workspace: kGreenWorkspaceBytes, aligned to 4.
void DemosaicGreenChunk(const uint16_t* src, ptrdiff_t srcStride, int w, int h, unsigned char* workspace,
                        const SGreenParams& p);

// Refines the greens of the red and blue sites inside the chunk from M and
// writes the RGB chunk (dst: three samples per pixel, row stride in samples).
void ImproveGreenChunk(unsigned char* workspace, int w, int h, uint16_t* dst, ptrdiff_t dstStride);

}  // namespace Nv::IC::Demosaic
