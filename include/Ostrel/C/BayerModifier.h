#pragma once
// Bayer-data modifiers: in-place corrections of a decoded 16-bit Bayer image
// between the decode run (RawImage_ProcessToBuffer) and the colour run
// (RawImage_IceProcessBuffer).
//
// Images: the Bayer image and the reference are format 10 (one uint16 per
// photosite), gain and offset format 11 (one float per photosite). A stride
// of 0 means packed rows. Positions are the column x and row y converted to
// float. Results are clamped: not greater than 0 (NaN included) gives 0,
// 65535 or more gives 65535, anything else is cut toward zero.
//
// Every refusal records its code as the calling thread's latest error and
// leaves the image unchanged: a null record pointer 35 ("argument cannot be
// a null pointer"), every other refusal 31 UnsupportedImageFormat (a format
// or size named per function, then a record whose pixel pointer, stride or
// byteSize does not cover its rows). Images without samples (width or
// height 0) are left alone.
//
// The transform and the gain-and-offset run on the library's worker pool and
// block until every row is done; the overwrite runs on the calling thread.
// The transform and the gain-and-offset take their turn on the pool under
// the process-wide processing lock: beside a run on another thread they wait
// until it ends; from a run's own callback, on the running thread, they go
// ahead at once. The overwrite takes no lock. None of them guards the image
// record itself: do not modify an image that a processing run is reading.
#include "Ostrel/C/BitmapImageRep.h"
#include "Ostrel/C/ErrorCode.h"
#include "Ostrel/Export.h"

namespace Nv::OstrelC {

// Every sample times a t^2 + b t + c, with t = x for axis 0 and t = y for
// axis 1. Refused: Bayer format not 10, then axis outside {0, 1}.
OSTREL_EXPORT ErrorCode BayerTransformPolynomial(BitmapImageRep* bayer, float a, float b, float c, int axis);

// Every sample times (ax x^2 + bx x + cx) (ay y^2 + by y + cy).
// Refused: Bayer format not 10.
OSTREL_EXPORT ErrorCode BayerTransformPolynomial(BitmapImageRep* bayer, float ax, float bx, float cx, float ay,
                                                 float by, float cy);

// Every sample s becomes s * gain + offset (double) at the same position.
// Refused, in order: Bayer format not 10, gain format not 11, offset format
// not 11, widths or heights of the three differ.
OSTREL_EXPORT ErrorCode BayerGainAndOffset(BitmapImageRep* bayer, BitmapImageRep* gain, BitmapImageRep* offset);

// Copies the reference's samples into the Bayer image row by row (in one
// piece when both strides are non-zero and equal); the bytes between a row's
// last sample and the next row are left alone otherwise.
// Refused, in order: Bayer format not 10, reference format not 10, width or
// height differ.
OSTREL_EXPORT ErrorCode BayerOverwriteData(BitmapImageRep* bayer, BitmapImageRep* reference);

} // namespace Nv::OstrelC
