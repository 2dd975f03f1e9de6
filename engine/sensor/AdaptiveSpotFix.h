#pragma once
// Adaptive-spot correction: removes the small, round, dark blemishes that the
// calibration block lists as adaptive spots from a decoded 16-bit Bayer frame.
//
// A blemish sits in front of the sensor, so where it lands in a capture moves
// radially with the lens (a per-lens coefficient in per mille of the distance
// from the active-area centre) and how soft it looks depends on the aperture.
// For each listed spot (the first 100) the correction predicts its place,
// searches a 61 x 21 grid of 8 x 8 block sums around it for a dark blob,
// accepts only a blob of the expected shape near the prediction, refines the
// centre, and pulls a disc of pixels towards robust estimates from the
// surroundings while putting the fine texture back.
//
// Nothing is printed or reported: a spot that is not found is left alone, and
// so is a spot whose correction would reach outside the bitmap. Every written
// sample is clamped to 0 .. 65535. Runs on the calling thread; corrections of
// earlier spots are seen by later ones (everything works in place).
#include "engine/foundation/BitmapImageRep.h"

#include <cstdint>
#include <string>

class CCalibrationData;
struct SDefect;

namespace Nv::IC {

class CRawImageRep;

// The lens facts the correction depends on.
struct SAdaptiveSpotLens {
    double fNumber = 1.0;           // 1.0 when the capture has no aperture
    double focalLength = 0.0;       // 0 when the capture has none
    std::string lensName = "unknown";
};

// The frame static calibration's step: the spot list of `calibration`, the
// lens facts of `rep`. Nothing happens without a frame, calibration or
// representation, or when the calibration lists no adaptive spot.
void AdaptiveSpotFix(NvBitmapImageRep* frame, const CCalibrationData* calibration, CRawImageRep* rep);

// The correction itself over an explicit spot list ({x, y, value} in frame
// coordinates; `count` entries, of which the first 100 are used).
void AdaptiveSpotFix(NvBitmapImageRep* frame, const SDefect* spots, int count, const SAdaptiveSpotLens& lens);

// Aperture index N of an f-number: (int)(f + 0.4) limited to 0 .. 13.
int AdaptiveSpotApertureIndex(double fNumber);

// Radial displacement coefficient k (per mille) of a lens: by name for a name
// of three or more characters (a prefix of a listed lens), else by focal
// length. The caller sets k = 0 when the aperture index is below 1.
float AdaptiveSpotLensCoefficient(const std::string& lensName, double focalLength);

}  // namespace Nv::IC
