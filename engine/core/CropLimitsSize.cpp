// CResampler crop limits by size: how far a mapped polygon stays inside a
// limit box, the largest factor by which a polygon may be scaled about an
// anchor and still fit, shrinking a crop box about an anchor until it fits,
// and the proposed canvas crop.
//
// A box is shrunk side by side: each side contributes the triangle from the
// anchor to that side, and each triangle gets the largest scale (found by a
// bracketed secant search) at which its mapped outline keeps the side's
// distance target. Targets are slightly negative (a few hundredths of a
// pixel outside is tolerated) except for a centred uniform fit, and a fit
// about another anchor is refined by a second, centred fit.
#include "engine/core/Resampler.h"

#include "engine/foundation/NumUtil.h"

#include <algorithm>
#include <cmath>

namespace Nv::IC {

namespace {

// LimitPolySize refuses a polygon with more points than this, the size of its scaled-point scratch
// arrays, by returning factor 0.
constexpr int kMaxPolygonPoints = 10;
constexpr int kMaxSizeTrials = 51;
constexpr double kSizePrecision = 0.01;  // pixels of the polygon's extent
constexpr double kInsideMargin = 0.02;
constexpr double kOutsideLimit = -0.05;
constexpr double kRadiansToDegrees = 57.2957795;

// Moves v towards the anchor by the factor: anchor 10, factor 0.5 and v 30 give 20, and the anchor
// itself never moves.
double ScaleAbout(double anchor, double factor, double v) { return anchor + factor * (v - anchor); }

}  // namespace

// Maps the polygon with dir and keeps only the four extreme points of the mapped outline. The
// result is the smallest boxdist of those points to the limit, so the worst extreme decides.
double CResampler::BoxPolyDist(int n, const double* xs, const double* ys, CRegionD limit, resampler_dir_t dir,
                               PolyLineExtrema_t* extrema) {
    PolyLineExtrema_t e;
    PolyLineCircum(dir, xs, ys, n < 0 ? 0ul : static_cast<unsigned long>(n), nullptr, &e);
    if (extrema) *extrema = e;
    const double l = limit.left(), r = limit.right(), t = limit.top(), b = limit.bottom();
    double d = CNumUtil::boxdist(e.minY.x, e.minY.y, l, r, t, b);
    d = std::min(d, CNumUtil::boxdist(e.maxY.x, e.maxY.y, l, r, t, b));
    d = std::min(d, CNumUtil::boxdist(e.maxX.x, e.maxX.y, l, r, t, b));
    d = std::min(d, CNumUtil::boxdist(e.minX.x, e.minX.y, l, r, t, b));
    return d;
}

// Searches for the scale about (ax, ay) in [0, 1] at which the mapped polygon's distance reaches
// target. sLo is the largest scale known to keep d >= target, and sHi the smallest known to miss
// it. The result is the next candidate, which lies inside the final bracket.
double CResampler::LimitPolySize(int n, const double* xs, const double* ys, CRegionD limit, resampler_dir_t dir,
                                 double ax, double ay, IC_ResizeCropType type, double target) {
    const resampler_dir_t inverse = InverseDir(dir);
    if (n > kMaxPolygonPoints) return 0.0;

    double extent = 0.0;
    if (n > 0) {
        const auto [x0, x1] = std::minmax_element(xs, xs + n);
        const auto [y0, y1] = std::minmax_element(ys, ys + n);
        extent = std::max(*x1 - *x0, *y1 - *y0);
    }
    // A polygon under 0.01 pixels across, one with no points, or a NaN extent needs no scaling.
    if (!(extent >= 0.01)) return 1.0;

    // Scale 0 is taken to fit without a trial, and scale 1 is tried first. While dLo is still -1,
    // the next step bisects.
    double sLo = 0.0, dLo = -1.0, sHi = 1.0, dHi = -1.0;
    double s = 1.0;
    double sx[kMaxPolygonPoints], sy[kMaxPolygonPoints];
    for (int trial = 0; trial < kMaxSizeTrials; ++trial) {
        const double fx = type == eResizeVertical ? 1.0 : s;
        const double fy = type == eResizeHorizontal ? 1.0 : s;
        for (int i = 0; i < n; ++i) {
            sx[i] = ScaleAbout(ax, fx, xs[i]);
            sy[i] = ScaleAbout(ay, fy, ys[i]);
        }
        double d = BoxPolyDist(n, sx, sy, limit, inverse, nullptr);
        if (std::isnan(d)) d = -1e300;  // a polygon that maps nowhere does not fit
        if (d < target) {
            sHi = s;
            dHi = d;
        } else {
            sLo = s;
            dLo = d;
        }
        const double mid = (sLo + sHi) / 2.0;
        // Bisects when one end's distance is over five times the other's or dLo is negative.
        // Otherwise it takes the secant through both ends: sLo 0.5, dLo 2, sHi 1, dHi -1 give s =
        // (0.5*-1 - 2*1)/(-1-2) = 0.833. The secant aims at d = 0, not at target.
        if (5.0 * std::fabs(dHi) < std::fabs(dLo) || 5.0 * std::fabs(dLo) < std::fabs(dHi) || dLo < 0.0) {
            s = mid;
        } else {
            s = (sLo * dHi - dLo * sHi) / (dHi - dLo);
            if (!(s >= sLo && s <= sHi)) s = mid;
        }
        // Stops once the bracket, multiplied by the polygon's extent, is under 0.01 pixels: an
        // extent of 1000 needs a bracket below 0.00001.
        if ((sHi - sLo) * extent < kSizePrecision) break;
    }
    return s;
}

// Shrinks box about the chosen anchor until its mapped outline fits the limit, with one factor per
// side from LimitPolySize. A non-centred fit is followed by one centred fit of its result.
CRegionD CResampler::LimitBoxSize(CRegionD box, CRegionD limit, resampler_dir_t dir, IC_AnchorPoint anchor,
                                  IC_ResizeCropType type) {
    const double x0 = box.left(), x1 = box.right(), y0 = box.top(), y1 = box.bottom();
    const double cx = box.cx, cy = box.cy;
    if (anchor < eAnchorCentre || anchor > eAnchorLeft) anchor = eAnchorCentre;
    double ax = cx, ay = cy;
    switch (anchor) {
        case eAnchorLeftTop: ax = x0, ay = y0; break;
        case eAnchorRightTop: ax = x1, ay = y0; break;
        case eAnchorLeftBottom: ax = x0, ay = y1; break;
        case eAnchorRightBottom: ax = x1, ay = y1; break;
        case eAnchorTop: ay = y0; break;
        case eAnchorBottom: ay = y1; break;
        case eAnchorRight: ax = x1; break;
        case eAnchorLeft: ax = x0; break;
        default: break;
    }
    const bool centred = anchor == eAnchorCentre;

    double mx = ax, my = ay;
    p2p(InverseDir(dir), &mx, &my);
    const double d = CNumUtil::boxdist(mx, my, limit.left(), limit.right(), limit.top(), limit.bottom());
    double target;
    // An anchor at least kInsideMargin inside gives target -kInsideMargin. An anchor at or beyond
    // kOutsideLimit, a NaN distance, or a centred anchor not strictly inside gives an empty box at
    // the anchor.
    if (d >= kInsideMargin) {
        target = -kInsideMargin;
    } else if (!(d > kOutsideLimit) || (d <= 0.0 && centred)) {
        return CRegionD{ax, ay, 0.0, 0.0};  // the anchor itself lies outside
    } else {
        // An anchor near the edge lowers the target with it: d 0.01 gives -0.03, and d -0.03 gives
        // -0.07, which is raised to -0.05.
        target = std::max(kOutsideLimit, d - 0.04);
    }

    // A one-axis resize loosens the two sides it moves to kOutsideLimit. A centred uniform,
    // each-side or best-axis fit asks every side to stay fully inside and skips the second pass.
    double tTop = target, tBottom = target, tLeft = target, tRight = target;
    bool refine = true;
    if (type == eResizeHorizontal) {
        tLeft = tRight = kOutsideLimit;
    } else if (type == eResizeVertical) {
        tTop = tBottom = kOutsideLimit;
    } else if (centred && (type == eResizeUniform || type == eResizeEachSide || type == eResizeBestAxis)) {
        tTop = tBottom = tLeft = tRight = 0.0;
        refine = false;
    }

    auto sideFactor = [&](double px0, double py0, double px1, double py1, double sideTarget) {
        const double xs[4] = {ax, px0, px1, ax};
        const double ys[4] = {ay, py0, py1, ay};
        return LimitPolySize(4, xs, ys, limit, dir, ax, ay, type, sideTarget);
    };
    // A side through the anchor does not move under scaling and keeps factor 1: anchor left-top
    // skips the top and left sides.
    const double fTop = ay > y0 ? sideFactor(x0, y0, x1, y0, tTop) : 1.0;
    const double fBottom = ay < y1 ? sideFactor(x0, y1, x1, y1, tBottom) : 1.0;
    const double fLeft = ax > x0 ? sideFactor(x0, y0, x0, y1, tLeft) : 1.0;
    const double fRight = ax < x1 ? sideFactor(x1, y0, x1, y1, tRight) : 1.0;
    const double s = std::min(std::min(fTop, fBottom), std::min(fLeft, fRight));
    if (s >= 1.0) return box;

    double nx0 = x0, nx1 = x1, ny0 = y0, ny1 = y1;
    CRegionD result;
    switch (type) {
        case eResizeUniform:
            nx0 = ScaleAbout(ax, s, x0), nx1 = ScaleAbout(ax, s, x1);
            ny0 = ScaleAbout(ay, s, y0), ny1 = ScaleAbout(ay, s, y1);
            break;
        case eResizeVertical:
            ny0 = ScaleAbout(ay, s, y0), ny1 = ScaleAbout(ay, s, y1);
            break;
        case eResizeHorizontal:
            nx0 = ScaleAbout(ax, s, x0), nx1 = ScaleAbout(ax, s, x1);
            break;
        case eResizeEachSide:
            nx0 = ScaleAbout(ax, fLeft, x0), nx1 = ScaleAbout(ax, fRight, x1);
            ny0 = ScaleAbout(ay, fTop, y0), ny1 = ScaleAbout(ay, fBottom, y1);
            break;
        default:
            break;
    }
    // Best axis first applies the top and bottom factors. It then fits that box centred, once
    // horizontally and once vertically, and keeps the larger area, taking the vertical fit on a
    // tie.
    if (type == eResizeBestAxis) {
        const CRegionD tall = CRegionD::FromSides(x0, ScaleAbout(ay, fTop, y0), x1, ScaleAbout(ay, fBottom, y1));
        const CRegionD a = LimitBoxSize(tall, limit, dir, eAnchorCentre, eResizeHorizontal);
        const CRegionD b = LimitBoxSize(tall, limit, dir, eAnchorCentre, eResizeVertical);
        result = a.width * a.height > b.width * b.height ? a : b;
    } else {
        result = CRegionD::FromSides(nx0, ny0, nx1, ny1);
    }
    if (!refine) return result;
    return LimitBoxSize(result, limit, dir, eAnchorCentre, type == eResizeUniform ? eResizeUniform : eResizeEachSide);
}

// Proposes a canvas crop inside the warp region. It starts from the whole canvas, or from a
// raw-sized box centred on the mean of the warp corners mapped to canvas, optionally grown and
// turned. LimitBoxSize then shrinks it about its centre.
CRegionD CResampler::GetCanvasCrop(IC_SetCropType kind) {
    EnsureGeo();
    const CRegionD limit = GetWarpRegion();
    CRegionD box;
    IC_ResizeCropType resize = eResizeUniform;
    if (kind == eCropWholeCanvas) {
        box = GetCanvasRegion();
    } else {
        const double cornersX[4] = {limit.left(), limit.right(), limit.right(), limit.left()};
        const double cornersY[4] = {limit.top(), limit.top(), limit.bottom(), limit.bottom()};
        double sumX = 0.0, sumY = 0.0;
        double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
        for (int i = 0; i < 4; ++i) {
            double x = cornersX[i], y = cornersY[i];
            warp2canvas(&x, &y);
            sumX += x;
            sumY += y;
            minX = i == 0 ? x : std::min(minX, x);
            maxX = i == 0 ? x : std::max(maxX, x);
            minY = i == 0 ? y : std::min(minY, y);
            maxY = i == 0 ? y : std::max(maxY, y);
        }
        double width = mRawWidth, height = mRawHeight;
        // Growing scales both sides by one factor of at least 1: raw 4000 x 3000 with mapped
        // corners spanning 4400 x 3100 gives fx 1.1, fy 1.033, f 1.1 and a box of 4400 x 3300.
        if (kind == eCropGrown || kind == eCropGrownBestAxis) {
            // An empty raw image has no aspect to grow from.
            const double fx = mRawWidth > 0 ? (maxX - minX) / mRawWidth : 0.0;
            const double fy = mRawHeight > 0 ? (maxY - minY) / mRawHeight : 0.0;
            const double f = std::max(fx, std::max(1.0, fy));
            width *= f;
            height *= f;
        }
        // Quarter turns swap the raw box's sides. fmod instead of repeated
        // steps of 360 and 180, which never end for huge angles.
        float degrees = float(mTheta * kRadiansToDegrees);
        if (std::isfinite(degrees)) {
            degrees = std::fmod(degrees, 360.0f);
            if (degrees < 0.0f) degrees += 360.0f;
            while (degrees > 180.0f) degrees -= 180.0f;
            // The angle is now in [0, 180]: -90 becomes 270 and then 90, which swaps the sides, as
            // 270 does; 180 and 0 keep them.
            if (std::fabs(degrees) > 45.0f && std::fabs(degrees) < 135.0f) std::swap(width, height);
        }
        if (kind == eCropGrownBestAxis) resize = eResizeBestAxis;
        box = CRegionD{sumX / 4.0, sumY / 4.0, width, height};
    }
    // The limit lives in warp space, and LimitBoxSize maps the canvas box with the inverse of
    // eWarp2Canvas to compare the two.
    return LimitBoxSize(box, limit, eWarp2Canvas, eAnchorCentre, resize);
}

}  // namespace Nv::IC
