#pragma once
// Steps of the frame decoder that live in their own files.
#include "engine/foundation/BitmapImageRep.h"
#include "engine/foundation/Region.h"

#include <cstdint>
#include <vector>

class ThreadPool;

namespace Nv::IC {

class CFastStaticCalibration;
class CRawImageRep;

// Mode 3: brings the second frame to the main frame's exposure. For every
// line pair r of `lines` (rows r and r + 1, those inside the frame), the
// samples of columns region.left .. region.left + region.width - 1 become
// truncate(max(v - black, 0) x factor + black) in float, clamped to 0..65535.
// One contiguous chunk of ceil(n / threads) pairs per pool thread.
void RescaleSecondFrame(NvBitmapImageRep* frame, const std::vector<uint32_t>& lines, const SRegion& region,
                        float factor, uint16_t black, ThreadPool* pool);

// The line-based calibration of the decoded pair whose first row is frame
// row r (`pair` at that row's first sample), given the calibration window
// (the frame's active area). The calibration works line by line and leaves
// a line outside its window alone, so a pair with one row inside (an odd
// window top or bottom) gets exactly that row calibrated.
struct CalibrationWindow {
    int64_t left = 0, top = 0, width = 0, height = 0;
};
CalibrationWindow GetCalibrationWindow(const CFastStaticCalibration* calibration);
void CalibratePair(const CFastStaticCalibration* calibration, const CalibrationWindow& window, uint16_t* pair,
                   uint32_t r);

// Whether decoded pairs are line-calibrated: a calibration exists and its
// line pass is enabled.
bool LinePassEnabled(const CFastStaticCalibration* calibration);

// Records the frame bitmap in the calibration (its active area and stride).
void SetCalibrationFrame(CFastStaticCalibration* calibration, NvBitmapImageRep& frame);

// The frame-wide static calibration after the pairs are in place: runs when
// a calibration exists and the table is not subsampled or the line pass is
// off; when the line pass is on, the black clamp and the gain tables were
// applied pair by pair and are skipped here.
void RunFrameCalibration(ThreadPool& pool, CRawImageRep* rep, CFastStaticCalibration* calibration,
                         NvBitmapImageRep& frame, bool subsampled);

}  // namespace Nv::IC
