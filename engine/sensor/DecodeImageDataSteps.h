#pragma once
// Steps of the frame decoder that live in their own files.
#include "engine/foundation/BitmapImageRep.h"
#include "engine/foundation/Region.h"

#include <cstdint>
#include <vector>

class ThreadPool;

namespace Nv::IC {

class CFastStaticCalibration;

// Mode 3: brings the second frame to the main frame's exposure. For every
// line pair r of `lines` (rows r and r + 1, those inside the frame), the
// samples of columns region.left .. region.left + region.width - 1 become
// truncate(max(v - black, 0) x factor + black) in float, clamped to 0..65535.
// One contiguous chunk of ceil(n / threads) pairs per pool thread.
void RescaleSecondFrame(NvBitmapImageRep* frame, const std::vector<uint32_t>& lines, const SRegion& region,
                        float factor, uint16_t black, ThreadPool* pool);

// The line-based calibration of one decoded pair (rows r and r + 1 of the
// frame, `pair` at row r's first sample): both rows inside the calibration
// window go through Run; a pair with only one row inside (an odd window top
// or bottom), or with one row that could not be decoded, gets that row alone
// calibrated through a copy of the pair in `scratch` (two rows of the
// frame's stride), so the other row is never changed.
struct PairCalibration {
    CFastStaticCalibration* calibration = nullptr;
    int32_t left = 0, top = 0, width = 0, height = 0;  // the calibration window
    uint32_t stride = 0;                               // samples per frame row

    void Apply(uint16_t* pair, uint32_t r, bool rowGood0, bool rowGood1, uint16_t* scratch) const;
};

// Reads the window of a calibration whose frame has been set.
PairCalibration MakePairCalibration(CFastStaticCalibration* calibration, uint32_t stride);

}  // namespace Nv::IC
