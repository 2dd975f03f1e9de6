// Run and the collapse-and-rescale driver of the proxy: the reduction
// numbers of the scale, the tile's place in the collapsed grid, the scratch
// images, the kernel choice and the residual area resampling.
//
// Positions are exact 16.16 fixed point from the output origin: output row
// y starts at collapsed row y R / 65536 (R = trunc(r x 65536)), so a tile
// starting at row y0 collapses from block row floor(y0 R / 65536) on and
// resamples with the remaining fraction as its offset. Every tile so sees
// the same grid as a single tile over the whole output would. The resampler
// places its rows in single precision; a pass keeps its collapsed rows
// below 255 so that those positions are exact too (one pass per tile down to
// scale 1/32, more passes of fewer rows below that).
#include "engine/ops/bayer/ImgOpCreateBaseProxy.h"

#include "engine/foundation/RequiredLines.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPP.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace Nv::IC {

namespace {

constexpr int64_t kOne = 65536;          // 1.0 in 16.16
constexpr int64_t kMaxCollapsedRow = 254; // collapsed rows of one pass stay below this + 1

// The overlay mask is usable for the destination tile when it is an 8-bit
// image whose storage covers the tile.
bool MaskCoversTile(const CImageBuffer& mask, const CImageBuffer& destination) {
    if (mask.GetDataPtr() == nullptr) return false;
    const SRegion tile = destination.GetInnerRegion();
    if (mask.GetPixelFormat() != ePixelFormat_Gray8 || tile.left < 0 || tile.top < 0 ||
        int64_t(tile.left) + tile.width > mask.GetWidth() || int64_t(tile.top) + tile.height > mask.GetHeight()) {
        std::printf("CImgOpCreateBaseProxy: the overlay mask does not cover the tile, no clip marks\n");
        return false;
    }
    return true;
}

void FillCollapsed(CImageBuffer& collapsed, CImageBuffer& mask) {
    collapsed.FillInner(0);
    mask.FillInner(0);
}

}  // namespace

std::string CImgOpCreateBaseProxy::GetName() { return "CreateBaseProxy"; }

SRegion CImgOpCreateBaseProxy::UpdateSrcROI(SRegion first, SRegion second) {
    (void)first;
    return second;
}

SRegion CImgOpCreateBaseProxy::GetMiniTileSize() { return SRegion{0, 0, 0, 128}; }

EPixelFormat CImgOpCreateBaseProxy::GetOutputFormat() { return ePixelFormat_RGB16; }

HistogramStage CImgOpCreateBaseProxy::GetOperationalHistogram() { return HistogramStageBaseProxy; }

int CImgOpCreateBaseProxy::GetDecimationFactor(float scale) { return ::Nv::IC::GetDecimationFactor(scale); }

CImgOpCreateBaseProxy::ScalingFactors CImgOpCreateBaseProxy::GetScalingFactors(float scale) {
    ScalingFactors f;
    if (!(scale > 0.0f)) return f;
    f.inverse = 1.0 / double(scale);
    if (f.inverse > 2.0) {
        f.n = f.inverse < 2147483647.0 ? int(f.inverse) : 2147483647;
        f.decimation = GetDecimationFactor(float(1.0 / f.inverse));
    } else {
        f.n = 2;
        f.decimation = GetDecimationFactor(0.5f);
    }
    if (f.decimation <= 1)
        f.block = f.n <= 2 ? 2 : f.n == 3 ? 3 : 4;
    else
        f.block = std::clamp((f.n / f.decimation) * f.decimation, 2, 32);
    return f;
}

void CImgOpCreateBaseProxy::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    if (parameters == nullptr || parameters->mSettings == nullptr) {
        std::printf("CImgOpCreateBaseProxy: no settings, tile left as it was\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    if (source.GetPixelByteSize() != 2 || destination.GetPixelFormat() != ePixelFormat_RGB16) {
        std::printf("CImgOpCreateBaseProxy: needs a 16-bit mosaic and a 16-bit RGB destination, tile left as it was\n");
        parameters->SetFailed();
        return;
    }
    // The extent is the region's size from the buffer's first row and column
    // (the base tiling only moves the region's origin).
    const SRegion region =
        parameters->mTileRegion != nullptr ? *parameters->mTileRegion : SRegion{0, 0, source.GetWidth(), source.GetHeight()};
    CImageBuffer view;
    view.SetReference(&source, false);
    view.SetInnerRegion(0, 0, region.width, region.height);
    CollapseAndRescale(view, destination, parameters);
}

void CImgOpCreateBaseProxy::CollapseAndRescale(CImageBuffer& source, CImageBuffer& destination,
                                               ProcessParameters* parameters) {
    Settings* settings = parameters->mSettings;
    const float scale = settings->mScale;
    if (!(scale >= 1.0f / 65536.0f && scale <= 0.5f)) {
        std::printf("CImgOpCreateBaseProxy: processing scale %g outside 1/65536 .. 0.5, tile left as it was\n",
                    double(scale));
        parameters->SetFailed();
        return;
    }
    const ScalingFactors f = GetScalingFactors(scale);
    const int e = f.block, d = f.decimation;
    const int32_t W = destination.GetInnerWidth(), H = destination.GetInnerHeight();
    const int32_t x0 = destination.GetInnerOffsetLeft(), y0 = destination.GetInnerOffsetTop();
    if (W <= 0 || H <= 0) return;
    if (x0 < 0 || y0 < 0) {
        std::printf("CImgOpCreateBaseProxy: destination tile before the output origin, tile left as it was\n");
        parameters->SetFailed();
        return;
    }

    // Overlay mask at the destination's tile; a count that cannot mark
    // clears it.
    CImageBuffer mask;
    const bool hasMask = MaskCoversTile(parameters->mOverlayMask, destination);
    if (hasMask) {
        mask.SetReference(&parameters->mOverlayMask, false);
        mask.SetInnerRegion(destination.GetInnerRegion());
        const int32_t count = settings->mClipWarning;
        if (count < 0 || e * e < count) mask.FillInner(0);
    }

    // Residual step in 16.16 (1 .. 2048 for the accepted scales) and the
    // tile's horizontal place in the collapsed grid.
    const int64_t step = int64_t(f.inverse / e * double(kOne));
    const double stepD = double(step) / double(kOne);
    const int64_t px = int64_t(x0) * step;
    const int64_t xs = (px >> 16) * e;
    const int64_t ox = px & 0xFFFF;
    const int64_t wc = (ox + int64_t(W) * step + 0xFFFF) >> 16;
    const int32_t rowsPerPass = int32_t(std::clamp<int64_t>(kMaxCollapsedRow * kOne / step, 1, H));
    const int64_t hcMax = (0xFFFF + int64_t(rowsPerPass) * step + 0xFFFF) >> 16;
    if (wc > 65535 || xs > source.GetWidth()) {
        std::printf("CImgOpCreateBaseProxy: tile outside the collapsible width, tile left as it was\n");
        parameters->SetFailed();
        return;
    }
    const int64_t need = CImageBuffer::RequiredSize(int32_t(wc), int32_t(hcMax), ePixelFormat_RGB16, 32) +
                         CImageBuffer::RequiredSize(int32_t(wc), int32_t(hcMax), ePixelFormat_Gray8, 32);
    if (parameters->mScratch == nullptr || int64_t(parameters->mScratchSize) < need) {
        std::printf("CImgOpCreateBaseProxy:: out of memory\n");
        destination.FillInner(0);
        parameters->SetFailed();
        return;
    }

    // The source extent, from the buffer's first row and column, within the
    // buffer.
    const int32_t sourceWidth = std::clamp(source.GetInnerWidth(), 0, source.GetWidth());
    const int32_t sourceHeight = std::clamp(source.GetInnerHeight(), 0, source.GetHeight());
    for (int32_t first = 0; first < H; first += rowsPerPass) {
        const int32_t rows = std::min(rowsPerPass, H - first);
        const int64_t py = int64_t(y0 + first) * step;
        const int64_t ys = (py >> 16) * e;
        const int64_t oy = py & 0xFFFF;
        const int64_t hc = (oy + int64_t(rows) * step + 0xFFFF) >> 16;

        CImageBuffer collapsed, collapsedMask;
        collapsed.SetReferenceEx(int32_t(wc), int32_t(hc), 0, ePixelFormat_RGB16, 32, parameters->mScratch);
        collapsedMask.SetReferenceEx(int32_t(wc), int32_t(hc), 0, ePixelFormat_Gray8, 32,
                                     parameters->mScratch + collapsed.GetTotalByteSize());

        // The collapse region: from the tile's first block to the extent.
        CImageBuffer region;
        region.SetReference(&source, false);
        const int32_t top = int32_t(std::min<int64_t>(ys, 0x7FFFFFFF));
        region.SetInnerRegion(int32_t(xs), top, int32_t(sourceWidth - xs), int32_t(int64_t(sourceHeight) - top));

        if (d <= 1) {
            switch (e) {
                case 2: BayerCollapseX2(region, collapsed, collapsedMask, settings); break;
                case 3: BayerCollapseX3(region, collapsed, collapsedMask, settings); break;
                case 4: BayerCollapseX4(region, collapsed, collapsedMask, settings); break;
                default:
                    std::printf("Nv::IC::CImgOpCreateBaseProxy: unsupported scaling factor (%d)\n", e);
                    FillCollapsed(collapsed, collapsedMask);
            }
        } else {
            CImageBuffer green;
            const CImageBuffer& greenImage = parameters->mSecondImage;
            if (greenImage.GetDataPtr() != nullptr && greenImage.GetStride() >= 2) {
                green.SetReference(&greenImage, true);
                green.SetInnerRegion(int32_t(xs), top / (2 * d), greenImage.GetWidth(), greenImage.GetHeight());
            }
            // The factor rules never part e from 2 d; a pair that did would
            // have no kernel.
            switch (e == 2 * d ? d : 0) {
                case 2: BayerCollapse_subsampled<4>(region, collapsed, collapsedMask, green, settings); break;
                case 3: BayerCollapse_subsampled<6>(region, collapsed, collapsedMask, green, settings); break;
                case 4: BayerCollapse_subsampled<8>(region, collapsed, collapsedMask, green, settings); break;
                case 5: BayerCollapse_subsampled<10>(region, collapsed, collapsedMask, green, settings); break;
                case 6: BayerCollapse_subsampled<12>(region, collapsed, collapsedMask, green, settings); break;
                case 7: BayerCollapse_subsampled<14>(region, collapsed, collapsedMask, green, settings); break;
                case 8: BayerCollapse_subsampled<16>(region, collapsed, collapsedMask, green, settings); break;
                case 12: BayerCollapse_subsampled<24>(region, collapsed, collapsedMask, green, settings); break;
                case 16: BayerCollapse_subsampled<32>(region, collapsed, collapsedMask, green, settings); break;
                default:
                    std::printf("Nv::IC::CImgOpCreateBaseProxy: unsupported scaling and decimation factor (%d, %d)\n",
                                e, f.decimation);
                    FillCollapsed(collapsed, collapsedMask);
            }
        }

        CImageBuffer out;
        out.SetReference(&destination, true);
        out.SetInnerRegion(x0, y0 + first, W, rows);
        const double offsetX = double(ox) / double(kOne), offsetY = double(oy) / double(kOne);
        ICPP::Downsample_box_16u_C3R(&collapsed, &out, stepD, stepD, offsetX, offsetY);
        if (hasMask) {
            CImageBuffer marks;
            marks.SetReference(&mask, true);
            marks.SetInnerRegion(x0, y0 + first, W, rows);
            ICPP::Downsample_decimate_8u_C1R(&collapsedMask, &marks, stepD, stepD, offsetX, offsetY);
        }
    }
}

}  // namespace Nv::IC
