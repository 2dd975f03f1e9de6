#pragma once
// CImgOpStaticCalibration: a capture's factory calibration applied to a whole
// decoded 16-bit Bayer frame, in place, after decoding. Steps, in order:
//   colour-matrix correction (set on the sensor representation)
//   "BlackClamp"               clamp tables added to the samples
//   "Chroma/Luma Calibration"  gain tables
//   "FixSpots"                 defect pixels
//   "ZoneAdjustment"           readout-zone seams
//   "AdaptiveSpotFix"          adaptive spots
//   "LineGainTable"            per-row gains (16384 = 1.0) around the black level
// Each step's duration is printed as "SC [<name>] : <ms> ms ".
//
// The black clamp and the gain tables are the same computations as the
// line-based pass (CFastStaticCalibration): when that pass has run while
// decoding, the caller skips these two steps. Every row of a step is
// independent of the others, so the clamp, the gain tables and the line gain
// run as bands of rows on the worker pool and give the same samples for any
// number of workers. The defect repair, the zone adjustment and the adaptive
// spots run as their own steps describe.
//
// Built, run once and destroyed for one frame; the constructor decodes the
// calibration block into the object's own record.
#include "engine/foundation/BitmapImageRep.h"
#include "engine/sensor/CalibrationData.h"
#include "engine/sensor/StaticCalibrationClamp.h"

#include <cstdint>
#include <functional>
#include <string>

class ThreadPool;

namespace Nv::IC {

class CRawImageRep;

// The system clock's time since its epoch in whole milliseconds.
int64_t GetTimeMs();

class CImgOpStaticCalibration {
public:
    // The scratch arguments are not used.
    CImgOpStaticCalibration(ThreadPool* pool, CRawImageRep* rep, unsigned char* scratch = nullptr,
                            unsigned long scratchSize = 0);
    CImgOpStaticCalibration(const CImgOpStaticCalibration&) = delete;
    CImgOpStaticCalibration& operator=(const CImgOpStaticCalibration&) = delete;

    // Runs the steps; the decoder passes the line-based pass's enabled state
    // for both flags.
    void Run(NvBitmapImageRep* frame, bool skipBlackClamp, bool skipGainTables);

    void BlackClamp(NvBitmapImageRep* frame);
    void CalculateCalibration(NvBitmapImageRep* frame, bool skipFullResolution);
    void FixSpots(NvBitmapImageRep* frame);
    void ZoneAdjust(CRawImageRep* rep, NvBitmapImageRep* frame);
    void AdaptiveSpotFix(NvBitmapImageRep* frame);
    void LineGainTable(NvBitmapImageRep* frame);

    static void LogPerformanceData(std::string name, long milliseconds);

    ThreadPool* m_ThreadPool = nullptr;
    CCalibrationData m_CalibrationData;
    CRawImageRep* m_RawImageRep = nullptr;
    CCalibrationData* m_Calibration = nullptr;  // &m_CalibrationData when the block decoded
    uint32_t m_BlackClampOffset = 0;
    uint32_t m_HorizontalKind = 0;
    uint32_t m_HorizontalOffset = 0;
    const int16_t* m_HorizontalTable = nullptr;
    uint32_t m_VerticalKind = 0;
    uint32_t m_VerticalOffset = 0;
    const int16_t* m_VerticalTable = nullptr;
    const int16_t* m_LineGainTable = nullptr;
    uint32_t m_HorizontalSplitPos = 0;
    uint32_t m_VerticalSplitPos = 0;

private:
    // Runs body(first, end) over contiguous bands of rows [0, rows), one band
    // per worker (on the calling thread without a pool).
    void ForRowBands(int64_t rows, const std::function<void(int64_t, int64_t)>& body) const;

    SClampTables m_Clamp;
    uint64_t m_LineGainValues = 0;  // values the line-gain table holds
};

}  // namespace Nv::IC
