// CResampler distortion table: the inverse of the forward distortion model,
// built by splatting every raw pixel into the four warp cells around its
// forward image. Each cell sums weight x (raw x - cell-relative warp x),
// weight x (raw y - cell-relative warp y) and the weight, so that warp to raw
// is the warp position plus the weighted mean displacement of the cell.
//
// The table is laid out from the warp region's corner (x0, y0) in every clip
// mode: that is the origin warp to raw looks it up from, and the two must
// agree wherever the principal point moves the warp region off centre.
//
// A table that would be unreasonably large (a non-finite warp region, or
// more cells than four times the warp-scaled raw image) or whose storage
// cannot be allocated is not built; warp to raw then reports every point
// invalid instead of the process running out of memory.
#include "engine/core/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Nv::IC {

namespace {

constexpr double kMaxTableSide = 1073741824.0;  // 2^30
constexpr double kTableAreaFactor = 4.0;
constexpr double kMinTableCells = 1048576.0;

void AddToCell(unsigned char* base, int64_t stride, int col, int row, double weight, double du, double dv) {
    float* cell = reinterpret_cast<float*>(base + int64_t(row) * stride) + 3 * int64_t(col);
    cell[0] = float(double(cell[0]) + weight * du);
    cell[1] = float(double(cell[1]) + weight * dv);
    cell[2] = float(double(cell[2]) + weight);
}

}  // namespace

void CResampler::ReleaseTable() {
    mTable.Reset();
    mTableStorage.reset();
    mHasTable = false;
    mTableWidth = mTableHeight = 0;
}

bool CResampler::UpdateGeometricCorrectionLUT() {
    if (!mCorrectionValid || mTableCurrent) return false;
    ReleaseTable();
    // Whatever happens below, this calibration and region have been dealt
    // with; a refused table is not retried until one of them changes.
    mTableCurrent = true;

    const double spanX = std::ceil(mWarpX1 - mWarpX0);
    const double spanY = std::ceil(mWarpY1 - mWarpY0);
    if (!(spanX >= 1.0 && spanY >= 1.0 && spanX <= kMaxTableSide && spanY <= kMaxTableSide)) return false;
    const double scale2 = std::max(1.0, mScaleWarp * mScaleWarp);
    const double maxCells =
        std::max(kMinTableCells, kTableAreaFactor * double(mRawWidth) * double(mRawHeight) * scale2);
    if ((spanX + 2.0) * (spanY + 2.0) > maxCells) {
        std::printf("Distortion table of %.0f x %.0f cells refused\n", spanX, spanY);
        return false;
    }
    const int W = int(spanX), H = int(spanY);
    const int64_t bytes = CImageBuffer::RequiredSize(W + 2, H + 2, ePixelFormat_RGB32F, 0);
    auto* storage = static_cast<unsigned char*>(std::calloc(size_t(bytes), 1));
    if (!storage) {
        std::printf("Distortion table of %d x %d cells: out of memory\n", W, H);
        return false;
    }
    mTableStorage.reset(storage);
    mTable.SetReferenceEx(W, H, 1, ePixelFormat_RGB32F, 0, storage);
    mTable.SetInnerRegion(0, 0, W, H);
    mTableWidth = W;
    mTableHeight = H;
    mHasTable = true;

    const double x0 = mWarpX0, x1 = mWarpX1, y0 = mWarpY0, y1 = mWarpY1;
    const bool clipToRegion = mGeometry.mCanvasClip != 3;
    const int64_t stride = mTable.GetStride();
    for (int i = 0; i < mRawHeight; ++i) {
        for (int j = 0; j < mRawWidth; ++j) {
            double X = j, Y = i;
            Raw2WarpPoint(X, Y);
            if (clipToRegion && !(X >= x0 && X < x1 && Y >= y0 && Y < y1)) continue;
            const double u = X - x0, v = Y - y0;
            if (!(u >= 0.0 && u < W && v >= 0.0 && v < H)) continue;
            const int iu = int(std::floor(u)), iv = int(std::floor(v));
            const double fu = u - iu, fv = v - iv;
            const double du = j - u, dv = i - v;
            AddToCell(storage, stride, iu, iv, (1.0 - fu) * (1.0 - fv), du, dv);
            AddToCell(storage, stride, iu + 1, iv, fu * (1.0 - fv), du, dv);
            AddToCell(storage, stride, iu, iv + 1, (1.0 - fu) * fv, du, dv);
            AddToCell(storage, stride, iu + 1, iv + 1, fu * fv, du, dv);
        }
    }
    return true;
}

}  // namespace Nv::IC
