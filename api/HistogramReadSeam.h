#pragma once
// Test seam of RawImage::GetHistogramStage: called on the calling thread
// once the call has taken the stage's histogram from the image and before it
// hands it to the caller, the moment at which a run on the image may land
// beside the call. Set per thread; empty in normal use.
#include <functional>

namespace Nv::Ostrel {

void SetHistogramReadSeamForTesting(std::function<void()> call);

} // namespace Nv::Ostrel
