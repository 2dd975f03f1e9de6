// The fast resampling path: nearest-sample copying for maps without lens
// correction and with a rotation by a multiple of 90 degrees.
//
// Such a map is affine and axis-aligned, so the source position of output
// pixel (i, j) of a band is the band's first source position plus a column
// part that depends only on i and a row part that depends only on j. The
// two parts are kept in offset tables, after which every pixel costs two
// table reads and an addition; no pixel is mapped through the model. The
// copy walks 16 x 16 output blocks so that rotated reads (one source column
// per output row) stay within a few cache lines.
//
// The offset tables are range-checked once per band against the source's
// inner region; only a band that would reach outside it (an output region
// beyond the canvas, a source region that does not cover the map) takes the
// per-pixel clamped copy, which repeats the edge pixels. A band whose rows
// are runs of consecutive source pixels (no turn, the source's own scale)
// is copied row by row, its mask included.
#include "engine/core/ImgOpResampling.h"

#include "engine/core/ImgOpResamplingDetail.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Nv::IC {
namespace {

constexpr int32_t kBlock = 16;

// Bytes per pixel of the formats the fast path copies (three or four
// channels of 8 or 16 bits); 0 for the others.
int32_t FastPixelBytes(EPixelFormat format) {
    switch (format) {
        case ePixelFormat_RGB8:
            return 3;
        case ePixelFormat_RGB16:
            return 6;
        case ePixelFormat_RGBA8:
        case ePixelFormat_Reserved19:
            return 4;
        default:
            return 0;
    }
}

struct Point {
    double x, y;
};

// The source pixel of output pixel (i, j): (c0 + colDx[i] + rowDx[j],
// r0 + colDy[i] + rowDy[j]), relative to the source's inner region.
struct OffsetTables {
    int32_t c0 = 0, r0 = 0;
    const int32_t* colDx = nullptr;
    const int32_t* colDy = nullptr;
    const int32_t* rowDx = nullptr;
    const int32_t* rowDy = nullptr;
};

// Unclamped copy through byte offsets; the caller has checked that every
// position lies inside the source.
template <int32_t Bytes>
void CopyByOffsets(const CImageBuffer& src, CImageBuffer& dst, const OffsetTables& t, int32_t width, int32_t height,
                   int64_t* colOff, int64_t* rowOff) {
    const int64_t stride = src.GetStride();
    for (int32_t i = 0; i < width; ++i) colOff[i] = int64_t(t.colDx[i]) * Bytes + int64_t(t.colDy[i]) * stride;
    for (int32_t j = 0; j < height; ++j) rowOff[j] = int64_t(t.rowDx[j]) * Bytes + int64_t(t.rowDy[j]) * stride;
    const unsigned char* base = src.GetInnerTopLeft(t.c0, t.r0);
    for (int32_t jb = 0; jb < height; jb += kBlock) {
        const int32_t je = std::min(jb + kBlock, height);
        for (int32_t ib = 0; ib < width; ib += kBlock) {
            const int32_t ie = std::min(ib + kBlock, width);
            for (int32_t j = jb; j < je; ++j) {
                const unsigned char* s = base + rowOff[j];
                unsigned char* d = dst.GetInnerTopLeft(0, j);
                for (int32_t i = ib; i < ie; ++i) std::memcpy(d + int64_t(i) * Bytes, s + colOff[i], Bytes);
            }
        }
    }
}

// Per-pixel clamped copy, also carrying the mask when one is given.
template <int32_t Bytes>
void CopyClamped(const CImageBuffer& src, CImageBuffer& dst, const OffsetTables& t, int32_t width, int32_t height,
                 const CImageBuffer* maskSrc, CImageBuffer* maskDst) {
    const int32_t sw = src.GetInnerWidth(), sh = src.GetInnerHeight();
    const int64_t stride = src.GetStride();
    const unsigned char* origin = src.GetInnerTopLeft();
    const int32_t maskLeft = src.GetInnerOffsetLeft(), maskTop = src.GetInnerOffsetTop();
    const int32_t outLeft = dst.GetInnerOffsetLeft(), outTop = dst.GetInnerOffsetTop();
    for (int32_t jb = 0; jb < height; jb += kBlock) {
        const int32_t je = std::min(jb + kBlock, height);
        for (int32_t ib = 0; ib < width; ib += kBlock) {
            const int32_t ie = std::min(ib + kBlock, width);
            for (int32_t j = jb; j < je; ++j) {
                const int32_t bx = t.c0 + t.rowDx[j], by = t.r0 + t.rowDy[j];
                unsigned char* d = dst.GetInnerTopLeft(0, j);
                unsigned char* m = maskDst ? maskDst->GetDataPtr() + int64_t(outTop + j) * maskDst->GetStride() + outLeft
                                           : nullptr;
                for (int32_t i = ib; i < ie; ++i) {
                    const int32_t x = std::clamp(bx + t.colDx[i], 0, sw - 1);
                    const int32_t y = std::clamp(by + t.colDy[i], 0, sh - 1);
                    std::memcpy(d + int64_t(i) * Bytes, origin + int64_t(y) * stride + int64_t(x) * Bytes, Bytes);
                    if (m)
                        m[i] = maskSrc->GetDataPtr()[int64_t(maskTop + y) * maskSrc->GetStride() + maskLeft + x];
                }
            }
        }
    }
}

// Whether each output row reads one run of consecutive source pixels of
// one source row: an unturned map at the source's own scale, the common
// final step of a full-size conversion.
bool RowRuns(const OffsetTables& t, int32_t width) {
    for (int32_t i = 0; i < width; ++i)
        if (t.colDx[i] != t.colDx[0] + i || t.colDy[i] != t.colDy[0]) return false;
    return true;
}

// The copy of such a map, one memcpy per row for the pixels and one for the
// mask, reading exactly the bytes the per-pixel copies read; the caller has
// checked that every position lies inside the source.
template <int32_t Bytes>
void CopyRowRuns(const CImageBuffer& src, CImageBuffer& dst, const OffsetTables& t, int32_t width, int32_t height,
                 const CImageBuffer* maskSrc, CImageBuffer* maskDst) {
    const int32_t maskLeft = src.GetInnerOffsetLeft(), maskTop = src.GetInnerOffsetTop();
    const int32_t outLeft = dst.GetInnerOffsetLeft(), outTop = dst.GetInnerOffsetTop();
    for (int32_t j = 0; j < height; ++j) {
        const int32_t x = t.c0 + t.colDx[0] + t.rowDx[j], y = t.r0 + t.colDy[0] + t.rowDy[j];
        std::memcpy(dst.GetInnerTopLeft(0, j), src.GetInnerTopLeft(x, y), size_t(width) * Bytes);
        if (maskDst != nullptr)
            std::memcpy(maskDst->GetDataPtr() + int64_t(outTop + j) * maskDst->GetStride() + outLeft,
                        maskSrc->GetDataPtr() + int64_t(maskTop + y) * maskSrc->GetStride() + maskLeft + x,
                        size_t(width));
    }
}

template <int32_t Bytes>
void Copy(const CImageBuffer& src, CImageBuffer& dst, const OffsetTables& t, int32_t width, int32_t height,
          bool inside, const CImageBuffer* maskSrc, CImageBuffer* maskDst, std::vector<int64_t>& offsets) {
    if (inside && RowRuns(t, width)) {
        CopyRowRuns<Bytes>(src, dst, t, width, height, maskSrc, maskDst);
    } else if (inside && maskDst == nullptr) {
        offsets.resize(size_t(width) + size_t(height));
        CopyByOffsets<Bytes>(src, dst, t, width, height, offsets.data(), offsets.data() + width);
    } else {
        CopyClamped<Bytes>(src, dst, t, width, height, maskSrc, maskDst);
    }
}

}  // namespace

bool CImgOpResampling::ResampleFast(CImageBuffer* src, CImageBuffer* dst, const SThreadLocalData* data,
                                    SImgOpResamplingMembers* members) {
    (void)members;
    using ResamplingDetail::NearestHalfAway;
    if (mResampler == nullptr || src == nullptr || dst == nullptr || data == nullptr) return false;
    if (mResampler->complexity() > 1) return false;
    const int32_t bytes = FastPixelBytes(src->GetPixelFormat());
    if (bytes == 0 || dst->GetPixelFormat() != src->GetPixelFormat()) return false;
    const SRegion out = ResamplingDetail::FitOutputRegion(data->mOutputRegion, *dst);
    const int32_t sw = src->GetInnerWidth(), sh = src->GetInnerHeight();
    if (out.width <= 0 || out.height <= 0 || sw <= 0 || sh <= 0 || src->GetDataPtr() == nullptr) return false;

    const double scaleRaw = mResampler->GetScaleRaw();
    const double wq = std::trunc(double(mResampler->GetRawWidth()) * scaleRaw);
    const double hq = std::trunc(double(mResampler->GetRawHeight()) * scaleRaw);
    const double d = mResampler->GetScaleDecimate();
    const double sx = data->mSourceRegion.left + 0.5, sy = data->mSourceRegion.top + 0.5;

    auto mapped = [this](double x, double y) {
        mResampler->view2raw(&x, &y);
        return Point{x, y};
    };
    auto limit = [wq, hq](Point p) {
        if (p.x < 0.0) p.x = 0.0;
        if (p.x >= wq) p.x = wq;
        if (p.y < 0.0) p.y = 0.0;
        if (p.y >= hq) p.y = hq;
        return p;
    };
    // The map is affine, but the model limits raw positions to the raw
    // image, and a band's far corners (half an output pixel beyond its last
    // pixel centres) lie on or beyond the image edge whenever the output
    // reaches it. Interpolating between limited corners would squeeze the
    // whole band, so the per-pixel steps are taken where nothing is
    // limited: around the raw image's centre, over a step that stays well
    // inside the image. Each interpolated position is limited afterwards.
    double vcx = mResampler->GetRawWidth() * 0.5, vcy = mResampler->GetRawHeight() * 0.5;
    mResampler->raw2view(&vcx, &vcy);
    const double extent = std::min(mResampler->GetRawWidth(), mResampler->GetRawHeight());
    const double step = std::clamp(0.25 * mResampler->GetScaleView() * extent, 1e-6, 1.0);
    const Point a = mapped(vcx, vcy);
    const Point ax = mapped(vcx + step, vcy);
    const Point ay = mapped(vcx, vcy + step);
    const Point dx{(ax.x - a.x) / step, (ax.y - a.y) / step};  // per output column
    const Point dy{(ay.x - a.x) / step, (ay.y - a.y) / step};  // per output row
    const double ox = out.left + 0.5 - vcx, oy = out.top + 0.5 - vcy;
    const Point c0p{a.x + ox * dx.x + oy * dy.x, a.y + ox * dx.y + oy * dy.y};  // first pixel centre
    const Point c0l = limit(c0p);

    auto column = [&](double v) { return NearestHalfAway(v * d - sx, kTieTolerance); };
    auto row = [&](double v) { return NearestHalfAway(v * d - sy, kTieTolerance); };

    // One block: colDx, colDy (width each), rowDx, rowDy (height each).
    const size_t w = size_t(out.width), h = size_t(out.height);
    std::vector<int32_t> tables(2 * (w + h));
    OffsetTables t;
    t.c0 = std::min(column(c0l.x), sw - 1);
    t.r0 = std::min(row(c0l.y), sh - 1);
    int32_t* colDx = tables.data();
    int32_t* colDy = colDx + w;
    int32_t* rowDx = colDy + w;
    int32_t* rowDy = rowDx + h;
    for (size_t i = 0; i < w; ++i) {
        const double k = double(i);
        const Point q = limit(Point{c0p.x + k * dx.x, c0p.y + k * dx.y});
        colDx[i] = column(q.x) - t.c0;
        colDy[i] = row(q.y) - t.r0;
    }
    for (size_t j = 0; j < h; ++j) {
        const double k = double(j);
        const Point q = limit(Point{c0p.x + k * dy.x, c0p.y + k * dy.y});
        rowDx[j] = column(q.x) - t.c0;
        rowDy[j] = row(q.y) - t.r0;
    }
    t.colDx = colDx;
    t.colDy = colDy;
    t.rowDx = rowDx;
    t.rowDy = rowDy;

    // The sums of the smallest and largest entries bound every position.
    const auto [cxMin, cxMax] = std::minmax_element(colDx, colDx + w);
    const auto [cyMin, cyMax] = std::minmax_element(colDy, colDy + w);
    const auto [rxMin, rxMax] = std::minmax_element(rowDx, rowDx + h);
    const auto [ryMin, ryMax] = std::minmax_element(rowDy, rowDy + h);
    const bool inside = int64_t(t.c0) + *cxMin + *rxMin >= 0 && int64_t(t.c0) + *cxMax + *rxMax <= sw - 1 &&
                        int64_t(t.r0) + *cyMin + *ryMin >= 0 && int64_t(t.r0) + *cyMax + *ryMax <= sh - 1;

    const bool masks = ResamplingDetail::MaskCovers(data->mMaskSource, src->GetWidth(), src->GetHeight()) &&
                       ResamplingDetail::MaskCovers(data->mMaskDestination, dst->GetWidth(), dst->GetHeight());
    const CImageBuffer* maskSrc = masks ? data->mMaskSource : nullptr;
    CImageBuffer* maskDst = masks ? data->mMaskDestination : nullptr;

    std::vector<int64_t> offsets;
    switch (bytes) {
        case 3:
            Copy<3>(*src, *dst, t, out.width, out.height, inside, maskSrc, maskDst, offsets);
            break;
        case 4:
            Copy<4>(*src, *dst, t, out.width, out.height, inside, maskSrc, maskDst, offsets);
            break;
        default:
            Copy<6>(*src, *dst, t, out.width, out.height, inside, maskSrc, maskDst, offsets);
            break;
    }
    return true;
}

}  // namespace Nv::IC
