#pragma once
// CImgOpSpikeNoiseReduction: removes isolated outliers (hot and cold
// samples, and pairs of them) from the 16-bit Bayer mosaic before
// demosaicing. Each of the four positions of the 2 x 2 quad is filtered as a
// half-resolution plane of its own, the two greens (positions 01 and 10)
// together through their per-quad maximum and minimum. Two passes:
//   1. 3 x 3: a sample is pulled back to within one noise level of the range
//      of its eight plane neighbours (single-sample spikes);
//   2. 5 x 5: a sample standing out by more than the strength factor
//      against the third largest (smallest) value of its window is limited
//      to that value plus (minus) one noise level (spikes of two samples).
// The noise level sigma(v) comes from the run's noise model: the standard
// deviation sqrt(a^2 + b (v - black)) at signal v, from a table of 256
// entries, one per 256 sample values.
//
// Contract: format 1 (Bayer 16-bit) in and out, source and destination
// different images; padding 16 x 16 (the source must hold valid samples 16
// around the tile; 12 are read, 13 on the far side of a tile of odd size);
// tiles of 256 x 256. Quad positions count from the tile's inner top-left,
// so tiles start on even rows and columns of the mosaic (as the base tiling
// of a band does). Each pass chains two filter steps; every step is
// computed over as large an area as the next step reads, so every output
// sample sees the same neighbourhood whatever the tile or band boundaries.
//
// Run_tiled owns the five scratch-image slots of the processing parameters
// for its call: it puts five empty images there, which Run formats per tile
// (storage grows on the first tiles only) and which are released, and the
// slots cleared, when it returns or throws.
#include "engine/foundation/ImageOperation.h"

#include "Ostrel/Export.h"

#include <cstdint>

namespace Nv::IC {

class OSTREL_EXPORT CImgOpSpikeNoiseReduction : public CImageOperationBase {
public:
    static constexpr int32_t kPadding = 16;
    static constexpr int32_t kTileSize = 256;
    static constexpr int32_t kNoiseEntries = 256;
    static constexpr float kMaxReadNoise = 2048.0f;

    CImgOpSpikeNoiseReduction();
    ~CImgOpSpikeNoiseReduction() override;

    // One tile. Without scratch slots (Run called outside Run_tiled) or
    // without the padding in the source's storage, it prints a notice and
    // leaves the destination as it was.
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    void Run_tiled(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "SpikeNoiseReduction"; }
    void GetPadding(int& horizontal, int& vertical) override {
        horizontal = kPadding;
        vertical = kPadding;
    }
    SRegion GetMiniTileSize() override { return SRegion{0, 0, kTileSize, kTileSize}; }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_Bayer16; }
    // Black level, read noise (at most 2048), slope and the noise table.
    void SetParameters(Settings* settings) override;

    // The passes, from the source's inner region (even size) to the
    // destination's inner region (at most as large; what lies beyond it is
    // computed and dropped). Each chains two steps of its window, so it
    // reads 2 x (window / 2) quads around the region: 2 for the first pass
    // (whose 3 x 3 filter is fixed), 4 for the second with window 5.
    void RemoveIndividualChannelSpikes(CImageBuffer& source, CImageBuffer& destination,
                                       ProcessParameters* parameters, int32_t window);
    void RemoveIndividualChannelSpikes_2pix(CImageBuffer& source, CImageBuffer& destination,
                                            ProcessParameters* parameters, int32_t window, int32_t strength);

    // The four positions of the source's inner region, grown by `margin`
    // quads, into the four planes' inner regions grown by `margin` pixels
    // (plane index = 2 x row parity + column parity).
    static void ExtractColorChannels(const CImageBuffer& source, CImageBuffer* const planes[4], int32_t margin);
    // The planes' inner regions interleaved back into the destination's
    // inner region (its size decides what is written).
    static void UpdateColorChannels(const CImageBuffer* const planes[4], CImageBuffer& destination);

    // Plane filters: the destination's inner region is written from the
    // source samples at the same places (and their neighbourhoods).
    void SpikeNoiseReduction_Grey16_3x3(const CImageBuffer& source, CImageBuffer& destination) const;
    static void GetMaxGreen(const CImageBuffer& green0, const CImageBuffer& green1, CImageBuffer& destination);
    static void GetMinGreen(const CImageBuffer& green0, const CImageBuffer& green1, CImageBuffer& destination);
    // Third largest (smallest) of the 25 samples of the 5 x 5 window,
    // duplicates counted.
    static void ClampTo3rdLargest(const CImageBuffer& source, CImageBuffer& destination);
    static void ClampTo3rdSmallest(const CImageBuffer& source, CImageBuffer& destination);
    // Over the plane's inner region, against the limit plane at the same
    // places, with the strength factor k in 1/1024 (at most 2^14): where
    // 1024 (p - black) > k (L - black), p = min(p, L + sigma(L)); where
    // k (p - black) < 1024 (L - black), p = max(p, L - sigma(L)).
    void ReplaceBlendGEQ(CImageBuffer& plane, const CImageBuffer& limit, uint32_t k) const;
    void ReplaceBlendLEQ(CImageBuffer& plane, const CImageBuffer& limit, uint32_t k) const;

    // Minimum, maximum and box mean of radius `window` of a one-channel
    // 16-bit image, through a temporary image of their own.
    static void FilterMin(const CImageBuffer* source, CImageBuffer* destination, int32_t window);
    static void FilterMax(const CImageBuffer* source, CImageBuffer* destination, int32_t window);
    static void FilterAvg(const CImageBuffer* source, CImageBuffer* destination, int32_t window);

    // Replaces the samples of one quad position of the destination mosaic
    // (position = 2 x row parity + column parity, the planes' numbering),
    // every second sample of every second row, by the candidate plane's
    // sample where the mosaic's sample stands out against both neighbour
    // planes scaled by their gains (1/1024 units), all after black
    // subtraction: where 1024 (s - black) > gain1 (n1 - black) and
    // 1024 (s - black) > gain2 (n2 - black), s becomes the candidate. Plane
    // pixel (i, j) belongs to the destination's quad (i, j) of its inner
    // region; the destination's inner size decides what is visited.
    void UpdateColorChannels_Cluster(const CImageBuffer& candidate, const CImageBuffer& neighbour1,
                                     const CImageBuffer& neighbour2, uint32_t gain1, uint32_t gain2,
                                     int32_t position, CImageBuffer& destination) const;

    // Noise level at sample value v: the entry (v - black) / 256, entry 0
    // below the black level and the last entry beyond the table.
    uint16_t Sigma(uint32_t v) const {
        if (int64_t(v) < m_BlackLevel) return m_NoiseTable[0];
        const int64_t i = (int64_t(v) - m_BlackLevel) >> 8;
        return m_NoiseTable[i < kNoiseEntries ? i : kNoiseEntries - 1];
    }

    int32_t m_BlackLevel = 0;
    float m_ReadNoise = 0.0f;
    float m_ShotNoiseSlope = 0.0f;
    uint16_t m_NoiseTable[kNoiseEntries] = {};
};

}  // namespace Nv::IC
