// CResampler point maps between raw, warp, canvas and view coordinates, and
// the direction dispatch p2p. Each map works in place and returns true when
// the mapped point is invalid (outside what the distortion table covers).
#include "engine/core/Resampler.h"

#include "engine/core/GeometryModelMath.h"
#include "engine/foundation/NumUtil.h"

#include <cmath>

namespace Nv::IC {

// Centres on the raw image centre and scales by mScaleWarp, which is all it does without
// calibration: centre (2000, 1500), point (2100, 1500) and scale 0.5 give (50, 0).
void CResampler::Raw2WarpPoint(double& x, double& y) const {
    const double s = mScaleWarp;
    const double u = x - double(mRawCentreX);
    const double v = y - double(mRawCentreY);
    if (!mCorrectionValid) {
        x = u * s;
        y = v * s;
        return;
    }
    const GeometricCorrection& k = mCorrection;
    // Millimetres from the principal point, y pointing up.
    const double X = u * k.h - k.xp;
    const double Y = k.yp - v * k.h;
    const double r2 = X * X + Y * Y;
    // Radial factor as a polynomial in r2 with constant k0. Below, p1 and p2 add the tangential
    // terms and b1 and b2 an affine term on x only, and division by h returns to pixels with y
    // flipped back.
    const double R = k.k0 + k.k1 * r2 + k.k2 * r2 * r2 + k.k3 * r2 * r2 * r2;
    x = s * (X * R + k.p1 * (r2 + 2.0 * X * X) + 2.0 * k.p2 * X * Y + k.b1 * X + k.b2 * Y) / k.h;
    y = -s * (Y * R + k.p2 * (r2 + 2.0 * Y * Y) + 2.0 * k.p1 * X * Y) / k.h;
}

// Never reports invalid.
bool CResampler::raw2warp(double* x, double* y) {
    EnsureGeo();
    Raw2WarpPoint(*x, *y);
    return false;
}

bool CResampler::warp2raw(double* x, double* y) {
    EnsureGeo();
    // A NaN coordinate is invalid and leaves both values untouched.
    if (std::isnan(*x) || std::isnan(*y)) return true;
    double lx = *x - mWarpX0;
    double ly = *y - mWarpY0;
    // Upper bound first, so that an empty region gives 0.
    lx = std::fmax(std::fmin(lx, mWarpX1 - mWarpX0), 0.0);
    ly = std::fmax(std::fmin(ly, mWarpY1 - mWarpY0), 0.0);
    bool invalid = false;
    if (!mCorrectionValid) {
        // Plain centring and scaling: undo the warp scale that raw to warp
        // applied, so that the two maps stay inverse to each other.
        lx /= mScaleWarp;
        ly /= mScaleWarp;
    } else {
        // Table cells hold three floats per column: two offsets weighted by the third value, which
        // is divided out.
        const int col = int(lx), row = int(ly);
        if (!mHasTable || col > mTableWidth || row > mTableHeight) {
            invalid = true;  // no table for this calibration (refused or not built)
        } else {
            const float* cell = reinterpret_cast<const float*>(mTable.GetDataPtr() + int64_t(row) * mTable.GetStride()) +
                                3 * int64_t(col);
            const double w = cell[2];
            // A zero, negative or NaN weight marks the position as uncovered.
            if (!(w > 0.0)) {
                invalid = true;
            } else {
                lx += cell[0] / w;
                ly += cell[1] / w;
                // With mCanvasClip equal to 3, a position off the raw image is reported invalid;
                // otherwise it is clamped onto the raw bounds.
                if (mGeometry.mCanvasClip == 3) {
                    invalid = !(lx >= 0.0 && lx < mRawWidth && ly >= 0.0 && ly < mRawHeight);
                } else {
                    lx = GeometryDetail::Limit(lx, 0.0, mRawWidth);
                    ly = GeometryDetail::Limit(ly, 0.0, mRawHeight);
                }
            }
        }
    }
    *x = lx * mScaleRaw;
    *y = ly * mScaleRaw;
    // An invalid position from this path still comes back scaled by mScaleRaw.
    return invalid;
}

// Projective map: after the canvas offset, x' = (m11 X + m12 Y) / (q1 X + q2 Y + 1), and likewise
// for y'.
bool CResampler::canvas2warp(double* x, double* y) {
    EnsureGeo();
    const double X = *x + mCanvasDx, Y = *y + mCanvasDy;
    const double d = mQ1 * X + mQ2 * Y + 1.0;
    *x = (mM11 * X + mM12 * Y) / d;
    *y = (mM21 * X + mM22 * Y) / d;
    return false;
}

// Inverts canvas2warp. Multiplying out x = (m11 X + m12 Y)/(q1 X + q2 Y + 1) gives (m11 - q1 x) X
// + (m12 - q2 x) Y = x, which is linear in X and Y. The same holds for y, so one 2x2 solve finds
// the canvas point.
bool CResampler::warp2canvas(double* x, double* y) {
    EnsureGeo();
    // Column-major: rows (m[0], m[2]) and (m[1], m[3]).
    const double m[4] = {mM11 - mQ1 * *x, mM21 - mQ1 * *y, mM12 - mQ2 * *x, mM22 - mQ2 * *y};
    const double b[2] = {*x, *y};
    double X[2];
    CNumUtil::solve2x2(m, X, b);
    *x = X[0] - mCanvasDx;
    *y = X[1] - mCanvasDy;
    return false;
}

// Neither step reports invalid, so raw to canvas never does.
bool CResampler::raw2canvas(double* x, double* y) {
    raw2warp(x, y);
    return warp2canvas(x, y);
}

// Only the warp-to-raw step can flag the point.
bool CResampler::canvas2raw(double* x, double* y) {
    canvas2warp(x, y);
    return warp2raw(x, y);
}

bool CResampler::raw2view(double* x, double* y) {
    const bool invalid = raw2canvas(x, y);
    *x *= mScaleView;
    *y *= mScaleView;
    return invalid;
}

bool CResampler::view2raw(double* x, double* y) {
    EnsureGeo();
    *x *= mInvScaleView;
    *y *= mInvScaleView;
    return canvas2raw(x, y);
}

// Leaves the point as it is and reports only whether it falls outside [0, width) x [0, height) of
// the canvas.
bool CResampler::canvas2canvas(double* x, double* y) {
    EnsureGeo();
    return !(*x >= 0.0 && *y >= 0.0 && *x < mCanvasWidth && *y < mCanvasHeight);
}

bool CResampler::p2p(resampler_dir_t dir, double* x, double* y) {
    switch (dir) {
        case eRaw2Canvas:
            return raw2canvas(x, y);
        case eCanvas2Raw:
            return canvas2raw(x, y);
        case eRaw2View:
            return raw2view(x, y);
        case eView2Raw:
            return view2raw(x, y);
        // The result of view2raw, already scaled once by mScaleRaw in warp2raw, is scaled by it
        // again.
        case eView2RawScaled: {
            const bool invalid = view2raw(x, y);
            *x *= mScaleRaw;
            *y *= mScaleRaw;
            return invalid;
        }
        case eRaw2Warp:
            return raw2warp(x, y);
        case eWarp2Raw:
            return warp2raw(x, y);
        case eWarp2Canvas:
            return warp2canvas(x, y);
        case eCanvas2Warp:
            return canvas2warp(x, y);
        case eCanvas2Canvas:
            return canvas2canvas(x, y);
    }
    throw "CResampler::p2p: Unknown direction.";
}

// eView2RawScaled has no inverse and throws like any unknown value.
resampler_dir_t CResampler::InverseDir(resampler_dir_t dir) {
    switch (dir) {
        case eRaw2Canvas:
            return eCanvas2Raw;
        case eCanvas2Raw:
            return eRaw2Canvas;
        case eRaw2View:
            return eView2Raw;
        case eView2Raw:
            return eRaw2View;
        case eRaw2Warp:
            return eWarp2Raw;
        case eWarp2Raw:
            return eRaw2Warp;
        case eWarp2Canvas:
            return eCanvas2Warp;
        case eCanvas2Warp:
            return eWarp2Canvas;
        case eCanvas2Canvas:
            return eCanvas2Canvas;
        default:
            break;
    }
    throw "CResampler::InverseDir: transformation can not be inverted.";
}

}  // namespace Nv::IC
