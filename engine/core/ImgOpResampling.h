#pragma once
// CImgOpResampling: the last step of a processing run. It produces the output
// image from the buffer that the operation chain left behind: every output
// pixel (view coordinates) is mapped through the geometry model to the source
// buffer (raw coordinates at the raw scale) and sampled there. The work runs
// in horizontal bands on the worker pool, one job per worker.
//
// Two methods, chosen by CResampler::complexity():
//   fast     no lens correction and a rotation by a multiple of 90 degrees
//            (complexity <= 1): the map is axis-aligned and affine, so a
//            band's first pixel centre and the per-column and per-row steps
//            are enough; output pixels copy their nearest source pixel
//            through offset tables (integer additions only), walking 16 x 16
//            output blocks so that rotated reads stay local. The steps are
//            measured around the raw image's centre, where the model does
//            not limit positions to the image (interpolating between limited
//            far corners would squeeze the output). Carries the 8-bit
//            warning mask along.
//   generic  everything else: each output pixel's integer view position is
//            mapped with view-to-raw and sampled bilinearly in single
//            precision, channel by channel; pixels whose mapping is invalid
//            are 0. Carries the warning mask along too: each output pixel
//            takes the mask byte nearest to its source position (0 where
//            the mapping is invalid).
//
// Guarantees beyond the plain algorithms:
//   - nothing is written outside the destination's inner region (the output
//     region is limited to it) and nothing is read outside the source's
//     inner region: sample positions, including the bilinear neighbours of
//     the last column and row, are limited to it;
//   - source and destination must have the same pixel format, one of those
//     the output converters write (three or four channels of 8 bits, three
//     of 16 bits); otherwise the destination is left as it is;
//   - every pixel of the output region and, with masks, every byte of the
//     mask destination's output area is written, so no leftovers of the
//     work arena reach the caller;
//   - nearest-sample rounding treats positions within kTieTolerance of a
//     half as the half (rounded away from zero), so that the choice between
//     two equally near source pixels does not depend on rounding noise of
//     the mapping (and hence not on where the bands start): the output is
//     the same for every worker count.
//
// Masks (both paths): the mask source mirrors the source's pixel grid
// and the mask destination the destination's (same whole size or larger,
// one byte per pixel, format Gray8); the mask byte at a pixel's source
// position goes to the mask destination at the output pixel's position.
// Masks that do not fit are ignored.
//
// Threads: Run_tiled brings the resampler's geometry up to date on the
// calling thread before it queues the band jobs; the jobs then only read the
// resampler and the source and write their own destination rows. No lock.
// Nothing here allocates inside a pixel loop; the fast path sizes its offset
// tables once per band.
#include "engine/core/Resampler.h"
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/Region.h"
#include "engine/foundation/Settings.h"

#include <cstdint>

class ThreadPool;

namespace Nv::IC {

// What one band job (or one direct call of Run) receives.
struct SThreadLocalData {
    // Where the source's inner region lies, in raw coordinates at the raw
    // scale; top and left are subtracted from every mapped position.
    SRegion mSourceRegion;
    // The output pixels to produce, in view coordinates; written to the
    // destination's inner region starting at its top-left.
    SRegion mOutputRegion;
    CImageBuffer* mMaskSource = nullptr;       // 8-bit mask at the source's geometry, or null
    CImageBuffer* mMaskDestination = nullptr;  // 8-bit mask of the output, or null
    bool mGrid = false;  // generic path: black lines 11 samples wide every 500 source samples
};

// Per-call scratch record handed zeroed to the chosen path; unused.
struct SImgOpResamplingMembers {
    int32_t mReserved = 0;
};

class CImgOpResampling {
public:
    // Positions closer than this (in source pixels) to the midpoint of two
    // source pixels count as exactly on it.
    static constexpr double kTieTolerance = 1e-3;

    // Neither pointer is owned.
    CImgOpResampling(CResampler* resampler, Settings* settings);
    CImgOpResampling();
    ~CImgOpResampling() = default;

    // The raw region needed for the output region dst (canvas pixels), times
    // the decimation scale; widened by 2.7 pixels (rounded outward) when the
    // view scale is above 0.5. The raw size comes from the settings'
    // geometry, or from the resampler without settings. Width and height are
    // at least 0. Does nothing without a resampler.
    void CalcSrcROI(SRegion* out, SRegion* dst);

    // Resamples data->mOutputRegion into dst's inner region in bands of
    // ceil(dst inner height / threads) rows rounded up to 8, one job per
    // band, and returns when all are done. False (nothing written, a line
    // printed) when the geometry needs a distortion table that could not be
    // built, or when an argument is missing; false too (a line printed, the
    // output unfinished) when a band job could not allocate its tables.
    bool Run_tiled(CImageBuffer* src, CImageBuffer* dst, const SThreadLocalData* data, ThreadPool& pool);
    // One band on the calling thread; picks the path.
    void Run(CImageBuffer* src, CImageBuffer* dst, const SThreadLocalData* data);

    // False when the mapping is beyond its reach (complexity above 1) or
    // nothing could be copied (formats, empty regions).
    bool ResampleFast(CImageBuffer* src, CImageBuffer* dst, const SThreadLocalData* data,
                      SImgOpResamplingMembers* members);
    // T = unsigned char for RGB8 and the four-channel 8-bit formats,
    // unsigned short for RGB16. False (dst left untouched) when src and dst
    // do not share one of T's formats.
    template <typename T>
    bool ResampleGeneric(CImageBuffer* src, CImageBuffer* dst, const SThreadLocalData* data,
                         SImgOpResamplingMembers* members);

    // Rows per band: ceil(rows / threads) rounded up to a multiple of 8.
    static int32_t BandHeight(int32_t rows, unsigned threads);

    CResampler* GetResampler() const { return mResampler; }
    Settings* GetSettings() const { return mSettings; }

private:
    CResampler* mResampler = nullptr;
    Settings* mSettings = nullptr;
};

extern template bool CImgOpResampling::ResampleGeneric<unsigned char>(CImageBuffer*, CImageBuffer*,
                                                                      const SThreadLocalData*,
                                                                      SImgOpResamplingMembers*);
extern template bool CImgOpResampling::ResampleGeneric<unsigned short>(CImageBuffer*, CImageBuffer*,
                                                                       const SThreadLocalData*,
                                                                       SImgOpResamplingMembers*);

}  // namespace Nv::IC
