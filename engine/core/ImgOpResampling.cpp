// CImgOpResampling: construction, the source region an output region needs,
// the band split over the worker pool and the choice of path per band.
#include "engine/core/ImgOpResampling.h"

#include "engine/core/GeometryModelMath.h"
#include "engine/core/ImgOpResamplingDetail.h"
#include "runtime/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace Nv::IC {

CImgOpResampling::CImgOpResampling(CResampler* resampler, Settings* settings)
    : mResampler(resampler), mSettings(settings) {}

CImgOpResampling::CImgOpResampling() = default;

int32_t CImgOpResampling::BandHeight(int32_t rows, unsigned threads) {
    if (rows <= 0) return 0;
    const int64_t n = threads == 0 ? 1 : int64_t(threads);
    return int32_t(((n - 1 + rows) / n + 7) & ~int64_t(7));
}

void CImgOpResampling::CalcSrcROI(SRegion* out, SRegion* dst) {
    if (out == nullptr || dst == nullptr || mResampler == nullptr) return;
    const int32_t wr = mSettings ? GeometryDetail::TruncToInt(mSettings->mGeometry.mRawWidth) : mResampler->GetRawWidth();
    const int32_t hr = mSettings ? GeometryDetail::TruncToInt(mSettings->mGeometry.mRawHeight) : mResampler->GetRawHeight();

    // The output pixels' area; positions are pixel centres of the canvas.
    const CRegionD box = CRegionD::FromSides(dst->left + 0.5, dst->top + 0.5, double(dst->left) + dst->width + 0.5,
                                             double(dst->top) + dst->height + 0.5);
    const CRegionD clip{wr / 2.0, hr / 2.0, double(wr), double(hr)};
    const CRegionD b = mResampler->BoxCircum(eCanvas2Raw, box, &clip, true);
    const double bx0 = b.left(), bx1 = b.right(), by0 = b.top(), by1 = b.bottom();

    const double d = mResampler->GetScaleDecimate();
    double l = std::max(0.0, std::min(bx0, 2.0 * wr - bx1)) * d;
    double r = std::min(std::max(-bx0, bx1), double(wr)) * d;
    double t = std::max(0.0, std::min(by0, 2.0 * hr - by1)) * d;
    double bo = std::min(std::max(-by0, by1), double(hr)) * d;
    // Interpolating kernels need a few pixels beyond the area; strong
    // reductions sample well inside it.
    if (mResampler->GetScaleView() > 0.5) {
        constexpr double kKernelMargin = 2.7;
        l -= kKernelMargin;
        t -= kKernelMargin;
        r += kKernelMargin;
        bo += kKernelMargin;
    }
    const int32_t left = GeometryDetail::TruncToInt(std::floor(l));
    const int32_t top = GeometryDetail::TruncToInt(std::floor(t));
    out->left = left;
    out->top = top;
    // A box that maps outside the raw image gives an empty region rather
    // than a negative size.
    out->width = std::max(0, GeometryDetail::TruncToInt(std::ceil(r)) - left);
    out->height = std::max(0, GeometryDetail::TruncToInt(std::ceil(bo)) - top);
}

bool CImgOpResampling::Run_tiled(CImageBuffer* src, CImageBuffer* dst, const SThreadLocalData* data,
                                 ThreadPool& pool) {
    if (mResampler == nullptr || src == nullptr || dst == nullptr || data == nullptr) return false;
    // The jobs only read the geometry; it must be current before they start.
    mResampler->UpdateGeo();
    if (mResampler->CorrectionTableMissing()) {
        // Without its table the lens correction maps nothing: the image
        // would come out black.
        std::printf("Resampling: no distortion table for the lens correction\n");
        return false;
    }

    const unsigned n = std::max(1u, pool.GetNumberOfThreads());
    const int32_t band = BandHeight(dst->GetInnerHeight(), n);
    const SRegion region = ResamplingDetail::FitOutputRegion(data->mOutputRegion, *dst);
    if (band <= 0 || region.width <= 0 || region.height <= 0) return true;

    // Set-up: one destination view and one job record per band.
    std::vector<CImageBuffer> views(n);
    std::vector<SThreadLocalData> bands(n, *data);
    // The fast path sizes its offset tables inside the job: a failed
    // allocation fails the resampling instead of ending the process.
    std::atomic<bool> failed{false};
    const SRegion inner = dst->GetInnerRegion();
    for (unsigned k = 0; k < n; ++k) {
        const int64_t first = int64_t(k) * band;
        if (first >= region.height) break;  // later workers get no rows
        const int32_t rows = int32_t(std::min<int64_t>(band, region.height - first));
        views[k].SetReference(dst, true);
        views[k].SetInnerRegion(SRegion{inner.top + int32_t(first), inner.left, inner.width, rows});
        bands[k].mOutputRegion = SRegion{region.top + int32_t(first), region.left, region.width, rows};
        CImageBuffer* view = &views[k];
        const SThreadLocalData* job = &bands[k];
        pool.Setup([this, src, view, job, &failed] {
            try {
                Run(src, view, job);
            } catch (...) {
                failed.store(true, std::memory_order_relaxed);
            }
        });
    }
    pool.SynchRun();
    if (failed.load(std::memory_order_relaxed)) {
        std::printf("Resampling: out of memory\n");
        return false;
    }
    return true;
}

void CImgOpResampling::Run(CImageBuffer* src, CImageBuffer* dst, const SThreadLocalData* data) {
    if (mResampler == nullptr || src == nullptr || dst == nullptr || data == nullptr) return;
    SImgOpResamplingMembers members{};
    if (mResampler->complexity() <= 1) {
        ResampleFast(src, dst, data, &members);
        return;
    }
    switch (dst->GetPixelFormat()) {
        case ePixelFormat_RGB8:
        case ePixelFormat_RGBA8:
        case ePixelFormat_Reserved19:
            ResampleGeneric<unsigned char>(src, dst, data, &members);
            break;
        case ePixelFormat_RGB16:
            ResampleGeneric<unsigned short>(src, dst, data, &members);
            break;
        default:
            break;  // other formats are not resampled
    }
}

}  // namespace Nv::IC
