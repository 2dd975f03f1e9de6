#pragma once
// The sharpening of one tile in fused form: the steps of CImgOpSharpening
// (luma, blur, detail, coring, halo suppression, gain) with the same
// operations in the same order, so the same bits, but with the coring's
// product, the weighted sum, the halo step and the gain done in one pass per
// output row, and the box means and per-sample loops run by the given row
// kernels.
//
// Scratch memory: first the carves the filter members would make are tried
// in their order on the task's scratch memory, so a tile fails with the same
// exception wherever they would. Then the fused layout is carved from the
// start again; where it does not fit (it never needs more, except with a
// blur radius far above the coring and halo radii) the function returns
// false without writing anything and the caller runs the filter members.

#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ProcessParameters.h"

namespace Nv::IC {

class CImgOpSharpening;

namespace sharpening {

struct RowKernels;

// The tile is src's inner region (with the operation's neighbourhood of
// valid samples around it); dst's inner region has its size.
bool SharpenTileFused(const CImgOpSharpening& op, const RowKernels& kernels, CImageBuffer& src, CImageBuffer& dst,
                      ProcessParameters* parameters);

}  // namespace sharpening
}  // namespace Nv::IC
