#pragma once
// Bayer-data modifiers: in-place corrections of a decoded 16-bit Bayer image
// between the decode run and the colour run.
//
// - BayerTransformPolynomial scales every sample by a polynomial of its
//   column or row (vignetting or gradient correction), or by the product of
//   one polynomial of the column and one of the row.
// - BayerGainAndOffset applies a per-photosite gain and offset taken from two
//   float images (flat field and dark frame).
// - BayerOverwriteData replaces the samples with a reference image's.
//
// Images: the Bayer image and the reference are format 10 (one uint16 per
// photosite), gain and offset format 11 (one float per photosite). A stride
// of 0 means packed rows. Positions are the column x and row y converted to
// float. Results are clamped: not greater than 0 (NaN included) gives 0,
// 65535 or more gives 65535, anything else is cut toward zero.
//
// Every refusal records its code as the calling thread's latest error with
// the unit C_NvBayerModifier and leaves the image unchanged. A null record
// pointer comes first (35 InvalidArgument "argument cannot be a null
// pointer"); every other refusal is code 31 (UnsupportedImageFormat). The
// format and size tests come next, in the order the flat interface documents; then each record's layout is checked (pixel pointer
// present and aligned, stride a whole number of samples and at least one row,
// byte size covering every row) so that no client record can make the loops
// read or write outside its pixel block. Images without samples (width or
// height 0) pass the layout test and are left alone.
//
// The transform and the gain-and-offset run on the given worker pool in
// contiguous bands of ceil(height / threads) rows, one job per band, and
// block until the batch is done; each sample's result depends only on its own
// inputs, so the result is the same for any worker count. The overwrite runs
// on the calling thread. The banded forms run their batch under
// processMutex (C_NvBayerModifierPlane.h), so beside a run on another thread
// they wait for it; the overwrite takes no lock. The caller must not modify
// an image that a processing run is reading.
//
// The forms that take the pool explicitly are internal to the library; the
// flat interface's exported forms (Ostrel/C/BayerModifier.h, with the
// overwrite, which needs no pool) fetch the SDK object's pool and forward,
// inside the flat exception boundary, so they give the same bits.
#include "C/Source/BitmapImageRep.h"
#include "C/Source/ErrorCodes.h"
#include "Ostrel/C/BayerModifier.h"

class ThreadPool;

namespace Nv::OstrelC {

// Every sample times a t^2 + b t + c, with t = x for axis 0 and t = y for
// axis 1. Refused: Bayer format not 10, then axis outside {0, 1}.
ErrorCode BayerTransformPolynomial(ThreadPool& pool, BitmapImageRep* bayer, float a, float b, float c, int axis);

// Every sample times (ax x^2 + bx x + cx) (ay y^2 + by y + cy).
// Refused: Bayer format not 10.
ErrorCode BayerTransformPolynomial(ThreadPool& pool, BitmapImageRep* bayer, float ax, float bx, float cx, float ay,
                                   float by, float cy);

// Every sample s becomes s * gain + offset (double) at the same position.
// Refused, in order: Bayer format not 10, gain format not 11, offset format
// not 11, widths or heights of the three differ.
ErrorCode BayerGainAndOffset(ThreadPool& pool, BitmapImageRep* bayer, BitmapImageRep* gain, BitmapImageRep* offset);

} // namespace Nv::OstrelC
