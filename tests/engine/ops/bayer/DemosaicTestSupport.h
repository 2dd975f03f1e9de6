#pragma once
// Shared by the demosaicing tests: one whole run of an operation into a new
// RGB16 image (checking that it leaves no scratch image behind), and any
// operation cut into other tiles, for the tiling-independence tests.
#include "engine/foundation/ICPPTestImage.h"
#include "engine/foundation/ImageOperation.h"
#include "engine/foundation/ProcessParameters.h"

#include <gtest/gtest.h>

namespace demosaic_test {

using namespace Nv::IC;

inline icpptest::TestImage RunOp(CImageOperationBase& op, icpptest::TestImage& src) {
    icpptest::TestImage dst(src->GetInnerWidth(), src->GetInnerHeight(), ePixelFormat_RGB16);
    SRegion tile;
    ProcessParameters params(nullptr, &tile, {}, nullptr, 0);
    op.Run_tiled(*src.get(), *dst.get(), &params);
    for (CImageBuffer* slot : params.mScratchImages) EXPECT_EQ(slot, nullptr);
    return dst;
}

// The same operation cut into other tiles (0 x 0: the whole region) by the
// base's tiling, Run on each tile on its own (the passes' own Run_tiled
// hands Run the whole band).
template <class Operation>
class WithMiniTile : public Operation {
public:
    WithMiniTile(int w, int h) : mW(w), mH(h) {}
    SRegion GetMiniTileSize() override { return {0, 0, mW, mH}; }
    void Run_tiled(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override {
        CImageOperationBase::Run_tiled(source, destination, parameters);
    }

private:
    int mW, mH;
};

}  // namespace demosaic_test
