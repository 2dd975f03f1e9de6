// Lateral chromatic aberration: red and blue resampled along the radius.
// Pixel loops are written for the vectoriser; no float reassociation is
// allowed (-ffp-contract=off, no -ffast-math), so the results stay the same.
#pragma GCC optimize("O3")
#include "engine/ops/color/ImgOpFixChromaticAberration.h"

#include "engine/foundation/Settings.h"
#include "engine/ops/color/LensCurves.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace Nv::IC {

namespace {

// Largest float below the padding: floor(d) + 1 then reaches the padding's
// last column at most.
constexpr float kLimitHigh = 16.0f - 16.0f * FLT_EPSILON / 2.0f;
// Ties kLimitHigh's literal 16 to kPadding. Changing the padding stops the build until the
// constant follows.
static_assert(CImgOpFixChromaticAberration::kPadding == 16, "kLimitHigh follows the padding");

// A NaN would pass through std::max and std::min unchanged, so it becomes 0 and the pixel reads
// its own place. Otherwise d is clamped to [-16, kLimitHigh]. For example, -20 becomes -16 and
// reads columns c - 16 and c - 15, while 16 becomes just under 16 and reads c + 15 and c + 16.
inline float LimitDisplacement(float d) {
    if (std::isnan(d)) return 0.0f;
    return std::min(std::max(d, -float(CImgOpFixChromaticAberration::kPadding)), kLimitHigh);
}

// Bilinear sample of channel `ch` at (c + dx, r + dy), tile coordinates of a
// 16-bit RGB plane; truncated toward zero.
inline uint16_t Bilinear(const uint16_t* base, ptrdiff_t stride, int32_t c, int32_t r, float dx, float dy, int ch) {
    // floor, not a cast, so negative offsets round down. For example, dx = -1.25 gives ix = -2 and
    // fx = 0.75.
    const float fxFloor = std::floor(dx), fyFloor = std::floor(dy);
    const int32_t ix = int32_t(fxFloor), iy = int32_t(fyFloor);
    const float fx = dx - fxFloor, fy = dy - fyFloor;
    // Samples are interleaved RGB, so a column is 3 elements and p0[3] is the same channel one
    // pixel right. The stride is in uint16 elements.
    const uint16_t* p0 = base + ptrdiff_t(r + iy) * stride + ptrdiff_t(c + ix) * 3 + ch;
    const uint16_t* p1 = p0 + stride;
    const float a = p0[0], b = p0[3], e = p1[0], f = p1[3];
    const float top = a + (b - a) * fx;
    const float bottom = e + (f - e) * fx;
    const float value = top + (bottom - top) * fy;
    // The value is clamped to [0, 65535] and the conversion truncates toward zero.
    return uint16_t(std::min(std::max(value, 0.0f), 65535.0f));
}

// Makes a view on rows [firstRow, firstRow + height) of a one-float plane.
void PlaneView(CImageBuffer& view, const CImageBuffer& planes, int32_t firstRow, int32_t width, int32_t height) {
    // Addresses rows from firstRow onward of the planes buffer with the planes' stride. This makes
    // three stacked w x h bands of one allocation.
    view.SetReference(width, height, ePixelFormat_Gray32F, planes.GetStride(),
                      planes.GetDataPtr() + int64_t(firstRow) * planes.GetStride(), false);
}

// Clears the scratch slots of a task on every way out of Run_tiled.
struct ScratchSlots {
    ProcessParameters* parameters;
    ScratchSlots(ProcessParameters* p, CImageBuffer* planes, CImageBuffer* vectors) : parameters(p) {
        parameters->mScratchImages[0] = planes;
        parameters->mScratchImages[1] = vectors;
    }
    ~ScratchSlots() {
        parameters->mScratchImages[0] = nullptr;
        parameters->mScratchImages[1] = nullptr;
    }
    ScratchSlots(const ScratchSlots&) = delete;
    ScratchSlots& operator=(const ScratchSlots&) = delete;
};

}  // namespace

CImgOpFixChromaticAberration::CImgOpFixChromaticAberration() = default;
CImgOpFixChromaticAberration::~CImgOpFixChromaticAberration() = default;

std::string CImgOpFixChromaticAberration::GetName() { return "FixChromaticAberration"; }
// Both directions use the same padding that LimitDisplacement keeps every read within.
void CImgOpFixChromaticAberration::GetPadding(int& horizontal, int& vertical) {
    horizontal = kPadding;
    vertical = kPadding;
}
SRegion CImgOpFixChromaticAberration::GetMiniTileSize() { return SRegion{0, 0, kTileSize, kTileSize}; }
EPixelFormat CImgOpFixChromaticAberration::GetOutputFormat() { return ePixelFormat_RGB16; }
HistogramStage CImgOpFixChromaticAberration::GetOperationalHistogram() { return HistogramStageChromaticAberration; }
const CSpline& CImgOpFixChromaticAberration::GetRedSpline() const { return mRedShift; }
const CSpline& CImgOpFixChromaticAberration::GetBlueSpline() const { return mBlueShift; }
Point2D CImgOpFixChromaticAberration::GetCentre() const { return Point2D{mCentreX, mCentreY}; }
float CImgOpFixChromaticAberration::GetScale() const { return mScale; }

// Both conversions always run, with no short-circuit, so both outputs are filled even if one
// fails. The result is true only when both succeed.
bool CImgOpFixChromaticAberration::ChromaticAberrationModel(const std::vector<Point2D>& profileRedShift,
                                                            const std::vector<Point2D>& profileBlueShift,
                                                            double pixelPitch, std::vector<Point2D>& redShift,
                                                            std::vector<Point2D>& blueShift) {
    const bool red = LensShiftCurveToPixels(profileRedShift, pixelPitch, redShift);
    const bool blue = LensShiftCurveToPixels(profileBlueShift, pixelPitch, blueShift);
    return red && blue;
}

// A null settings keeps the previously loaded curves, centre and scale.
void CImgOpFixChromaticAberration::SetParameters(Settings* settings) {
    if (settings == nullptr) return;
    mRedShift.SetXY(settings->mRedShiftCurve, kLensCurveSplineFlags);
    mBlueShift.SetXY(settings->mBlueShiftCurve, kLensCurveSplineFlags);
    const Point2D centre = LensOpticalCentre(*settings);
    mCentreX = centre.x;
    mCentreY = centre.y;
    mScale = settings->mScale;
}

// The flag and the emptiness test read settings, but the size test reads the splines loaded by
// SetParameters, so that call must come first. For example, a largest knot of 0.05 at scale 2
// gives 0.1, which is not above 0.1, so the operation does not run.
bool CImgOpFixChromaticAberration::MustRun(const Settings* settings) const {
    if (settings == nullptr || !settings->mChromaticAberration) return false;
    if (settings->mRedShiftCurve.empty() && settings->mBlueShiftCurve.empty()) return false;
    double largest = 0.0;
    for (const CSpline* spline : {&mRedShift, &mBlueShift}) {
        const SSplinePoint* knots = spline->GetKnots();
        for (int i = 0; i < spline->GetCount(); ++i) largest = std::max(largest, std::fabs(knots[i].y));
    }
    return largest * double(mScale) > 0.1;
}

void CImgOpFixChromaticAberration::Run_tiled(CImageBuffer& source, CImageBuffer& destination,
                                             ProcessParameters* parameters) {
    // With nothing to do, the base tiling runs without scratch and Run copies each tile.
    if (parameters == nullptr || !MustRun(parameters->mSettings)) {
        CImageOperationBase::Run_tiled(source, destination, parameters);
        return;
    }
    // Sized once for the band's largest tile; Run only reshapes them.
    CImageBuffer planes, vectors;
    // Clamped to [1, kTileSize], so an empty band still gets a valid size and no tile exceeds it.
    const int32_t tw = std::clamp(source.GetInnerWidth(), 1, kTileSize);
    const int32_t th = std::clamp(source.GetInnerHeight(), 1, kTileSize);
    try {
        vectors.SetFormatEx(tw, th, 0, ePixelFormat_RGB32F, 32);
        // 3 * th rows hold the distance plane and the two shift planes stacked.
        planes.SetFormatEx(tw, 3 * th, 0, ePixelFormat_Gray32F, 0);
    } catch (const char* text) {
        // Run reports the failure again per tile and copies those tiles.
        std::printf("FixChromaticAberration: %s\n", text);
    }
    // Declared after planes and vectors, so it is destroyed first and the slots are cleared before
    // the images go.
    ScratchSlots slots(parameters, &planes, &vectors);
    CImageOperationBase::Run_tiled(source, destination, parameters);
}

void CImgOpFixChromaticAberration::Run(CImageBuffer& source, CImageBuffer& destination,
                                       ProcessParameters* parameters) {
    // Any other format fails the tile without writing destination.
    const bool rgb16 = source.GetPixelFormat() == ePixelFormat_RGB16 &&
                       destination.GetPixelFormat() == ePixelFormat_RGB16;
    if (!rgb16) {
        std::printf("FixChromaticAberration: unsupported pixel format\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    // Without a tile region the pixel positions are unknown, so the tile is copied.
    if (parameters == nullptr || parameters->mTileRegion == nullptr) {
        std::printf("FixChromaticAberration: no processing parameters\n");
        if (parameters != nullptr) parameters->SetFailed();
        destination.CopyRect(source);
        return;
    }
    if (!MustRun(parameters->mSettings)) {
        destination.CopyRect(source);
        return;
    }
    // The destination's inner size drives every plane; the source is read with its padding around
    // it.
    const int32_t w = destination.GetInnerWidth(), h = destination.GetInnerHeight();
    if (w <= 0 || h <= 0) return;

    CImageBuffer ownPlanes, ownVectors;
    // The band's scratch from Run_tiled is used when present, otherwise this call's own images.
    CImageBuffer* planes = parameters->mScratchImages[0] != nullptr ? parameters->mScratchImages[0] : &ownPlanes;
    CImageBuffer* vectors = parameters->mScratchImages[1] != nullptr ? parameters->mScratchImages[1] : &ownVectors;
    try {
        // Reshapes to this tile. A failure, thrown as a C string, copies the tile and marks the
        // task failed.
        vectors->SetFormatEx(w, h, 0, ePixelFormat_RGB32F, 32);
        planes->SetFormatEx(w, 3 * h, 0, ePixelFormat_Gray32F, 0);
    } catch (const char* text) {
        std::printf("FixChromaticAberration: %s\n", text);
        if (parameters != nullptr) parameters->SetFailed();
        destination.CopyRect(source);
        return;
    }
    CImageBuffer distances, redShift, blueShift;
    // Rows [0, h) hold distances, [h, 2h) the red shift and [2h, 3h) the blue shift.
    PlaneView(distances, *planes, 0, w, h);
    PlaneView(redShift, *planes, h, w, h);
    PlaneView(blueShift, *planes, 2 * h, w, h);

    // The tile region's origin turns tile columns and rows into whole-image positions.
    ComputeUnitVectorAndDistance(*vectors, distances, parameters->mTileRegion->left, parameters->mTileRegion->top);
    // Rows of the planes are exactly w floats apart: one batch per curve.
    const auto* d = reinterpret_cast<const float*>(distances.GetDataPtr());
    // Each curve is evaluated at every pixel's distance, giving that channel's shift.
    mRedShift.GetYf(w * h, d, reinterpret_cast<float*>(redShift.GetDataPtr()));
    mBlueShift.GetYf(w * h, d, reinterpret_cast<float*>(blueShift.GetDataPtr()));
    AlignChannels(source, destination, *vectors, redShift, blueShift);
}

void CImgOpFixChromaticAberration::ComputeUnitVectorAndDistance(CImageBuffer& unitVectors, CImageBuffer& distances,
                                                                int32_t left, int32_t top) const {
    // g converts processed coordinates to full-resolution ones. For example, scale 0.5, left 100
    // and c = 0 give dx = 100.5 · 2 - cx.
    const float g = 1.0f / mScale;
    const float cx = float(mCentreX), cy = float(mCentreY);
    const float x0 = float(left) + 0.5f, y0 = float(top) + 0.5f;
    const int32_t w = distances.GetInnerWidth(), h = distances.GetInnerHeight();
    for (int32_t r = 0; r < h; ++r) {
        const float dy = (float(r) + y0) * g - cy;
        auto* u = reinterpret_cast<float*>(unitVectors.GetInnerTopLeft(0, r));
        auto* dist = reinterpret_cast<float*>(distances.GetInnerTopLeft(0, r));
        for (int32_t c = 0; c < w; ++c) {
            const float dx = (float(c) + x0) * g - cx;
            // For example, dx = 3 and dy = 4 give length 5 and a unit vector of (0.6, 0.8).
            const float length = std::sqrt(dx * dx + dy * dy);
            // At (or next to) the centre there is no direction worth
            // normalising: the offset itself, scaled up, and the smallest
            // normal distance.
            const bool tiny = length < FLT_MIN;
            // 0x1p126f is 2^126, the reciprocal of FLT_MIN. The vector is therefore the offset
            // divided by the same FLT_MIN stored as the distance.
            const float inv = tiny ? 0x1p126f : 1.0f / length;
            // Only channels 0 and 1 are written; channel 2 is left as it was.
            u[3 * c] = dx * inv;
            u[3 * c + 1] = dy * inv;
            dist[c] = tiny ? FLT_MIN : length;
        }
    }
}

void CImgOpFixChromaticAberration::AlignChannels(const CImageBuffer& source, CImageBuffer& destination,
                                                 const CImageBuffer& unitVectors, const CImageBuffer& redShift,
                                                 const CImageBuffer& blueShift) const {
    // s turns a full-resolution shift back into processed pixels, the inverse of
    // ComputeUnitVectorAndDistance's 1/s.
    const float s = mScale;
    const int32_t w = destination.GetInnerWidth(), h = destination.GetInnerHeight();
    const auto* base = reinterpret_cast<const uint16_t*>(source.GetInnerTopLeft());
    // The byte stride becomes a stride in uint16 elements.
    const ptrdiff_t stride = source.GetStride() / 2;
    for (int32_t r = 0; r < h; ++r) {
        const auto* u = reinterpret_cast<const float*>(unitVectors.GetInnerTopLeft(0, r));
        const auto* sr = reinterpret_cast<const float*>(redShift.GetInnerTopLeft(0, r));
        const auto* sb = reinterpret_cast<const float*>(blueShift.GetInnerTopLeft(0, r));
        const uint16_t* in = base + ptrdiff_t(r) * stride;
        auto* out = reinterpret_cast<uint16_t*>(destination.GetInnerTopLeft(0, r));
        for (int32_t c = 0; c < w; ++c) {
            const float ux = u[3 * c], uy = u[3 * c + 1];
            // The displacement is unit vector × shift × scale, clamped per component. For example,
            // (0.6, 0.8) with shift 10 at s = 0.5 gives (3, 4).
            const float rx = LimitDisplacement(ux * sr[c] * s), ry = LimitDisplacement(uy * sr[c] * s);
            const float bx = LimitDisplacement(ux * sb[c] * s), by = LimitDisplacement(uy * sb[c] * s);
            // Sampling is relative to the source's inner top-left at (c, r) and may reach up to 16
            // pixels into the padding; red is channel 0 and blue channel 2.
            out[3 * c] = Bilinear(base, stride, c, r, rx, ry, 0);
            // Green comes straight from the same pixel.
            out[3 * c + 1] = in[3 * c + 1];
            out[3 * c + 2] = Bilinear(base, stride, c, r, bx, by, 2);
        }
    }
}

}  // namespace Nv::IC
