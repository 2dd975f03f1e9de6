#pragma once
// Generalised Anscombe transform and its algebraic inverse, in place on
// one-channel float images (inner region only; no padding read; every sample
// independent, so any tiling works).
//
// Parameters: a the standard deviation of the signal-independent noise, b the
// gain of the signal-dependent noise, c an offset subtracted from the signal.
// The forward transform maps v to (2 / b) sqrt(b v + K), K = 3/8 b^2 + a^2 -
// c b (0 where the root's argument is negative; NaN stays NaN); the inverse
// maps u to max(0, ((max(u, 0) b / 2)^2 - K) / b) (NaN counts as 0). All in
// single precision; the constants are formed once per call.
#include "engine/foundation/ImageBuffer.h"

namespace Nv::IC::ICPP {

void anscombe_fwd_32f_C1IR(CImageBuffer* image, float a, float b, float c);
void anscombe_inv_32f_C1IR(CImageBuffer* image, float a, float b, float c);

}  // namespace Nv::IC::ICPP
