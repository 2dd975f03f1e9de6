#pragma once
// Free entries on the geometry model: the calibration test that every map
// applies, and single-point conversions between raw, canvas and view
// coordinates of a Geometry, each on a private resampler.
//
// The conversions load the geometry with CResampler::SetResamplerSettings,
// which clamps geometry.mCrop against the canvas in place; that write-back
// reaches the caller. The invalid flag of a map is not reported: a point
// outside the corrected image comes back as the resampler leaves it.
#include "engine/core/Resampler.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/Spline.h"

namespace Nv::IC {

// The published calibration ranges, each value compared after narrowing to
// single precision: c in [23, 1000], h in [0.001, 0.01], xp and yp in
// [-30, 30], k1, k2, k3, p1 and p2 in [-0.001, 0.001], b1 and b2 in [-1, 1].
// k0 has no range but must be finite, since every warp position scales with
// it. NaN fails every test.
bool IsValidGeometricCorrection(const GeometricCorrection& c);

Point2D View2Raw(Geometry& geometry, Point2D view);
Point2D Raw2View(Geometry& geometry, Point2D raw);
Point2D Canvas2Raw(Geometry& geometry, Point2D canvas);
Point2D Raw2Canvas(Geometry& geometry, Point2D raw);

}  // namespace Nv::IC
