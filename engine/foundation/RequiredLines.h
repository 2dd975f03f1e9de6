#pragma once
// The sensor line pairs a request needs, and the decimation factor that a
// reduced output scale allows (the proxy builder averages d x d Bayer quads,
// so only every d-th line pair needs decoding).

#include "engine/foundation/LineCache.h"
#include "engine/foundation/Region.h"

namespace Nv::IC {

// a = trunc(1 / scale) (double precision from the float scale); 1 when a is
// at most 3; otherwise a rounded down to a multiple of 8 when above 15,
// limited to 32, and halved: 1 above scale 0.25, 2 at 0.25, 4 at 1/8, at most
// 16. A non-positive or NaN scale answers 1.
int GetDecimationFactor(float scale);

// Rows from the region's top rounded down to even (not below 0), stepping
// by 2 d while below top + height, with d = GetDecimationFactor(scale); by 2
// when everyPair is set. Subsampled when everyPair is clear and d > 1.
LineTable GetRequiredLinesTable(const SRegion& region, float scale, bool everyPair);

}  // namespace Nv::IC
