#pragma once
// CResampler: the geometry model of one capture. It relates four coordinate
// spaces and maps points between them:
//
//   raw     the sensor's active image; origin at the top-left pixel corner,
//           raw pixels;
//   warp    the image after lens-distortion correction; origin at the
//           calibration's principal point (the raw centre without one), raw
//           pixels times the warp scale;
//   canvas  the warp image turned by the rotation and moved so that the whole
//           result fits; origin at the top-left corner of the circumscribed
//           box, warp pixels;
//   view    the output image: canvas times the view scale.
//
// Raw to warp evaluates the camera calibration's photogrammetric distortion
// model forwards. That model has no closed-form inverse, so warp to raw goes
// through a table with one cell per warp pixel that is built from the forward
// model by splatting every raw pixel into its four neighbouring cells; a warp
// point then costs one cell lookup and two divisions. Warp to canvas is the
// rotation, canvas to view a uniform scale. On top of the maps the model
// computes the canvas size, the box that encloses (or is enclosed by) any
// rectangle or polyline after mapping, and the crop limits of the
// interactive crop tool (shrink a box about an anchor until it fits the
// image, move a box without leaving it, propose a canvas crop).
//
// A calibration is used only when it is valid (IsValidGeometricCorrection);
// otherwise every map falls back to plain centring and scaling. Derived state
// (canvas transform, warp region, canvas size, distortion table) is brought
// up to date by UpdateGeo, which every map and query runs first when a setter
// has changed the geometry. The table is rebuilt only when the calibration or
// the warp region changed.
//
// Failures: p2p with an unknown direction, InverseDir of a direction without
// an inverse and PolyLineCircum with fewer than two points throw C-string
// texts. Points that the table does not cover come back marked invalid.
//
// No lock: UpdateGeo and the table build change the state; once the geometry
// is current, the maps only read it and may run on several threads.
#include "Ostrel/Export.h"
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/Spline.h"

#include <cstdint>
#include <memory>

namespace Nv::IC {

// A rectangle of doubles given by its centre and size; its sides are the
// centre minus and plus half the size.
struct CRegionD {
    double cx = 0.0;
    double cy = 0.0;
    double width = 0.0;
    double height = 0.0;

    double left() const { return cx - 0.5 * width; }
    double right() const { return cx + 0.5 * width; }
    double top() const { return cy - 0.5 * height; }
    double bottom() const { return cy + 0.5 * height; }
    static CRegionD FromSides(double left, double top, double right, double bottom) {
        return CRegionD{(left + right) / 2.0, (top + bottom) / 2.0, right - left, bottom - top};
    }
};

struct Line2D {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

// One extreme point of a mapped polyline: where it came from and where it
// went.
struct PolyLineExtremePoint {
    double srcX = 0.0;
    double srcY = 0.0;
    double x = 0.0;
    double y = 0.0;
};

// The points of a mapped polyline that gave its smallest y, largest y,
// largest x and smallest x (sixteen doubles in this order).
struct PolyLineExtrema_t {
    PolyLineExtremePoint minY;
    PolyLineExtremePoint maxY;
    PolyLineExtremePoint maxX;
    PolyLineExtremePoint minX;
};

// Mapping directions of p2p.
enum resampler_dir_t : int32_t {
    eRaw2Canvas = 1,
    eCanvas2Raw = 2,
    eRaw2View = 3,
    eView2Raw = 4,
    eView2RawScaled = 5,  // view to raw, then times the raw scale once more
    eRaw2Warp = 6,
    eWarp2Raw = 7,
    eWarp2Canvas = 8,
    eCanvas2Warp = 9,
    eCanvas2Canvas = 10,  // unchanged; invalid outside the canvas
};

// The point of a box that stays fixed while the box shrinks. Other values act
// as the centre.
enum IC_AnchorPoint : int32_t {
    eAnchorCentre = 0,
    eAnchorLeftTop = 1,
    eAnchorRightTop = 2,
    eAnchorLeftBottom = 3,
    eAnchorRightBottom = 4,
    eAnchorTop = 5,     // middle of the top side
    eAnchorBottom = 6,  // middle of the bottom side
    eAnchorRight = 7,   // middle of the right side
    eAnchorLeft = 8,    // middle of the left side
};

// How a box may shrink. Other values leave the box as it is before the final
// fit.
enum IC_ResizeCropType : int32_t {
    eResizeUniform = 0,     // both axes by one factor
    eResizeVertical = 1,    // the vertical extent only
    eResizeHorizontal = 2,  // the horizontal extent only
    eResizeEachSide = 3,    // each side by its own factor
    eResizeBestAxis = 4,    // top and bottom by their own factors, then the
                            // better of a horizontal-only and a vertical-only fit
};

// The canvas crop that GetCanvasCrop proposes; other values act as
// eCropRawSize.
enum IC_SetCropType : int32_t {
    eCropRawSize = 0,        // a raw-sized box
    eCropWholeCanvas = 1,    // the whole canvas
    eCropGrown = 102,        // raw-sized, grown to the rotated warp region
    eCropGrownBestAxis = 103,  // as eCropGrown, fitted with eResizeBestAxis
};

class OSTREL_EXPORT CResampler {
public:
    // Loaded with SetResamplerSettings (or Reset and the setters) before use;
    // until then it describes an empty raw image.
    CResampler();
    CResampler(int width, int height);
    ~CResampler();
    CResampler(const CResampler&) = delete;
    CResampler& operator=(const CResampler&) = delete;

    // --- setup ----------------------------------------------------------------

    // Raw size (negative sizes count as 0), raw centre, all scales 1,
    // rotation 0, no keystone, canvas empty.
    void Reset(int width, int height);
    void ResetKeystone();
    void SetTheta(double radians);
    // Factor from full-resolution raw coordinates to the pixels of the buffer
    // being sampled; warp to raw multiplies its result by it.
    void SetScaleRaw(double scale);
    void SetScaleView(double scale);
    void SetScaleDecimate(double scale);
    void SetRawPixelSize(float width, float height);
    // Stores the calibration unless every value is within 1e-14 of the
    // stored one; a change makes geometry and table stale.
    void SetGeometricCorrection(const GeometricCorrection& correction);
    // Loads a whole geometry: raw size, calibration, rotation; clamps
    // g.mCrop against the canvas (left and top at least 0, width and height
    // at most the canvas size) and derives the view scale when g asks for
    // one; the warp scale is applied last.
    void SetResamplerSettings(Geometry& g);

    // --- queries ----------------------------------------------------------------

    double GetCanvasWidth();
    double GetCanvasHeight();
    CRegionD GetCanvasRegion();
    CRegionD GetWarpRegion();
    CRegionD GetRawRegion() const;
    int GetRawWidth() const { return mRawWidth; }
    int GetRawHeight() const { return mRawHeight; }
    double GetTheta() const { return mTheta; }
    double GetScaleRaw() const { return mScaleRaw; }
    double GetScaleWarp() const { return mScaleWarp; }
    double GetScaleView() const { return mScaleView; }
    double GetScaleDecimate() const { return mScaleDecimate; }
    const Geometry& GetGeometry() const { return mGeometry; }
    const GeometricCorrection& GetGeometricCorrection() const { return mCorrection; }
    // 3 with a valid calibration; else 0 without rotation, 1 for a multiple
    // of 90 degrees, 2 for any other rotation.
    int complexity() const;

    // --- point maps (in place; true when the mapped point is invalid) ---------

    bool p2p(resampler_dir_t dir, double* x, double* y);
    bool raw2warp(double* x, double* y);
    bool warp2raw(double* x, double* y);
    bool warp2canvas(double* x, double* y);
    bool canvas2warp(double* x, double* y);
    bool raw2canvas(double* x, double* y);
    bool canvas2raw(double* x, double* y);
    bool raw2view(double* x, double* y);
    bool view2raw(double* x, double* y);
    bool canvas2canvas(double* x, double* y);
    // 1 <-> 2, 3 <-> 4, 6 <-> 7, 8 <-> 9, 10 -> 10; throws for the others.
    static resampler_dir_t InverseDir(resampler_dir_t dir);

    // --- boxes --------------------------------------------------------------------

    // Box of the corrected raw box in warp space: circumscribed (outer) or
    // inscribed, from every integer position of its four sides (with a valid
    // calibration; without one, from the corners, which give the same box).
    // Returns true.
    bool GetCorrectedRegion(CRegionD rawBox, bool outer, CRegionD& out);
    // Box of a mapped box. Where the distortion table is involved (valid
    // calibration, directions 2 and 7) every integer position of the sides is
    // mapped, invalid points are skipped and the result is limited to the
    // clip; otherwise the box's outline is mapped as a polyline.
    CRegionD BoxCircum(resampler_dir_t dir, CRegionD box, const CRegionD* clip, bool outer);
    // Box of a mapped polyline (at most 50 points used), refined where the
    // mapping bends it. Throws for fewer than two points.
    CRegionD PolyLineCircum(resampler_dir_t dir, const double* xs, const double* ys, unsigned long n,
                            const CRegionD* clip, PolyLineExtrema_t* extrema);
    CRegionD PolyCircum(resampler_dir_t dir, const double* xs, const double* ys, unsigned long n,
                        const CRegionD* clip);
    CRegionD LineCircum(resampler_dir_t dir, const Line2D& line, const CRegionD* clip);

    // Recomputes everything derived from the geometry.
    void UpdateGeo();
    // Builds the distortion table when the calibration is valid and the table
    // is stale; true when it built one.
    bool UpdateGeometricCorrectionLUT();
    // True when the geometry maps through the distortion table (a valid
    // calibration) but no table could be built: every warp-to-raw lookup then
    // reports an invalid point, so an image resampled now would be black.
    bool CorrectionTableMissing() const { return mCorrectionValid && !mHasTable; }

    // --- crop limits ----------------------------------------------------------------
    // The limit box lies in dir's source space, the crop box in its target
    // space; distances are signed (positive inside the limit).

    // Smallest distance of the mapped polygon's extreme points from the
    // limit's sides.
    double BoxPolyDist(int n, const double* xs, const double* ys, CRegionD limit, resampler_dir_t dir,
                       PolyLineExtrema_t* extrema);
    // Largest factor in [0, 1] by which the polygon (scaled about (ax, ay))
    // still keeps the distance target; 0 for 11 or more points.
    double LimitPolySize(int n, const double* xs, const double* ys, CRegionD limit, resampler_dir_t dir, double ax,
                         double ay, IC_ResizeCropType type, double target);
    // How far the box stays inside the limit; with move, the shift that would
    // bring it inside when it does not fit (zero otherwise).
    double BoxBoxDist(CRegionD box, CRegionD limit, resampler_dir_t dir, Point2D* move);
    CRegionD LimitBoxSize(CRegionD box, CRegionD limit, resampler_dir_t dir, IC_AnchorPoint anchor,
                          IC_ResizeCropType type);
    // The box moved by at most move without leaving the limit; outMove (in:
    // the previous move, tried when nothing else fits; out: the move made).
    CRegionD LimitBoxMove(CRegionD box, CRegionD limit, resampler_dir_t dir, Point2D move, Point2D* outMove);
    CRegionD GetCanvasCrop(IC_SetCropType kind);

private:
    struct FreeDeleter {
        void operator()(unsigned char* p) const;
    };

    void UpdateGeoImpl(bool buildTable);
    void EnsureGeo() {
        if (!mGeoCurrent) UpdateGeo();
    }
    void ReleaseTable();
    // Raw to warp without the currency check (the table build calls it for
    // every raw pixel).
    void Raw2WarpPoint(double& x, double& y) const;
    // The four sides found by mapping every integer position of a box's
    // sides; a side without a valid point keeps +-DBL_MAX.
    struct Sides {
        double left, top, right, bottom;
    };
    Sides EdgeScan(resampler_dir_t dir, const CRegionD& box, bool outer);

    Geometry mGeometry;  // last loaded geometry
    int mRawWidth = 0;
    int mRawHeight = 0;
    float mRawCentreX = 0.0f;
    float mRawCentreY = 0.0f;
    float mRawPixelWidth = 0.0f;
    float mRawPixelHeight = 0.0f;

    double mScaleRaw = 1.0;
    double mScaleWarp = 1.0;
    double mScaleView = 1.0;
    double mScaleDecimate = 1.0;
    double mTheta = 0.0;

    // Keystone terms: carried at zero, so the canvas map is the plain rotation.
    double mKeystoneH = 0.0;
    double mKeystoneV = 0.0;
    double mKeystoneStretch = 0.0;
    double mKeystoneSensorScale = 0.0;

    GeometricCorrection mCorrection;  // the calibration the table is built for
    bool mCorrectionValid = false;

    // Distortion table: (W + 2) x (H + 2) cells of three floats (sum of
    // weight x dx, sum of weight x dy, sum of weights), inner region W x H
    // at the origin.
    CImageBuffer mTable;
    std::unique_ptr<unsigned char, FreeDeleter> mTableStorage;
    bool mHasTable = false;
    int mTableWidth = 0;  // W and H of the table proper
    int mTableHeight = 0;

    // Canvas transform.
    double mM11 = 1.0, mM12 = 0.0, mM21 = 0.0, mM22 = 1.0;
    double mQ1 = 0.0, mQ2 = 0.0;
    double mCanvasDx = 0.0, mCanvasDy = 0.0;
    double mCanvasWidth = 0.0, mCanvasHeight = 0.0;
    double mInvScaleView = 1.0;

    // Warp region [x0, x1] x [y0, y1].
    double mWarpX0 = 0.0, mWarpX1 = 0.0, mWarpY0 = 0.0, mWarpY1 = 0.0;

    bool mGeoCurrent = false;
    bool mTableCurrent = false;
};

}  // namespace Nv::IC
