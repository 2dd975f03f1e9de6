// Frame static calibration; see ImgOpStaticCalibration.h.
#include "engine/sensor/ImgOpStaticCalibration.h"

#include "engine/sensor/AdaptiveSpotFix.h"
#include "engine/sensor/CalibrationKernels.h"
#include "engine/sensor/FixSpots.h"
#include "engine/sensor/GainTableApply.h"
#include "engine/sensor/RawImageRep.h"
#include "engine/sensor/StaticCalibrationFrame.h"
#include "engine/sensor/ZoneAdjust.h"
#include "runtime/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace Nv::IC {

// Converts the nanosecond count to milliseconds by integer division, which drops the fraction; the
// step timings in Run are differences of two such values.
int64_t GetTimeMs() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<int64_t>(ns.count() / 1000000);
}

// When the representation is null or its calibration block fails to decode, m_Calibration stays
// null and every table field keeps its default, so Run only prints an error. Otherwise the clamp
// tables are resolved once, and their values, kinds, offsets and split positions are copied into
// the public fields.
CImgOpStaticCalibration::CImgOpStaticCalibration(ThreadPool* pool, CRawImageRep* rep, unsigned char*,
                                                 unsigned long)
    : m_ThreadPool(pool), m_RawImageRep(rep) {
    if (!rep || !rep->DecodeCalibrationData(m_CalibrationData)) return;
    m_Calibration = &m_CalibrationData;
    m_Clamp = ResolveClampTables(*rep);
    m_HorizontalTable = m_Clamp.horizontal.values;
    m_HorizontalKind = m_Clamp.horizontal.kind;
    m_HorizontalOffset = m_Clamp.horizontal.offset;
    m_HorizontalSplitPos = m_Clamp.horizontal.split;
    m_VerticalTable = m_Clamp.vertical.values;
    m_VerticalKind = m_Clamp.vertical.kind;
    m_VerticalOffset = m_Clamp.vertical.offset;
    m_VerticalSplitPos = m_Clamp.vertical.split;
    m_LineGainTable = rep->GetLineGainTable();
    // The line-gain length is half the tag's value and is set only when both the tag and the table
    // exist; left at 0, it makes LineGainTable stop at its first row.
    if (const CTag* t = rep->GetTagWithIDFromMakerNoteDirectory(kTagLineGainTable); t && m_LineGainTable)
        m_LineGainValues = t->m_Value / 2;
    // Starts at 0 so the offset stays 0 if the call does not set it.
    unsigned black = 0;
    rep->GetBlackClampOffset(black);
    m_BlackClampOffset = black;
}

void CImgOpStaticCalibration::LogPerformanceData(std::string name, long milliseconds) {
    std::printf("SC [%s] : %d ms \n", name.c_str(), static_cast<int>(milliseconds));
}

void CImgOpStaticCalibration::ForRowBands(int64_t rows, const std::function<void(int64_t, int64_t)>& body) const {
    if (rows <= 0) return;
    if (!m_ThreadPool) {
        body(0, rows);
        return;
    }
    // Bands are ceil(rows / threads) long: 10 rows on 4 workers give [0,3), [3,6), [6,9) and
    // [9,10), while 5 rows on 4 workers give three bands, because the loop stops once a band would
    // start past the last row.
    const int64_t threads = std::max<unsigned>(m_ThreadPool->GetNumberOfThreads(), 1u);
    const int64_t band = (rows + threads - 1) / threads;
    for (int64_t i = 0; i < threads; ++i) {
        const int64_t first = i * band, end = std::min(first + band, rows);
        if (first >= end) break;
        // Each job holds body by reference, so all jobs must have finished when SynchRun returns,
        // before body goes out of scope.
        m_ThreadPool->Setup([&body, first, end] { body(first, end); });
    }
    m_ThreadPool->SynchRun();
}

void CImgOpStaticCalibration::Run(NvBitmapImageRep* frame, bool skipBlackClamp, bool skipGainTables) {
    if (!m_Calibration) {
        std::printf("Calibration Data error\n");
        return;
    }
    if (m_RawImageRep) {
        // The colour matrix is set or cleared before the frame is checked, so a call with a null
        // frame still updates the representation.
        if (m_Calibration->m_HasColorMatrix) {
            float values[CRawImageRep::kColorCorrectionValues] = {};
            std::copy(std::begin(m_Calibration->m_ColorMatrix.m_Values), std::end(m_Calibration->m_ColorMatrix.m_Values),
                      values);
            m_RawImageRep->SetColorMatrixCorrection(true, values);
        } else {
            m_RawImageRep->SetColorMatrixCorrection(false, nullptr);
        }
    }
    if (!frame || !m_RawImageRep) return;

    // Wraps a step so its wall-clock duration is printed under its name; the steps below run in a
    // fixed order, each on the frame the previous one left.
    auto timed = [](const char* name, const std::function<void()>& step) {
        const int64_t start = GetTimeMs();
        step();
        LogPerformanceData(name, static_cast<long>(GetTimeMs() - start));
    };
    if (!skipBlackClamp) timed("BlackClamp", [&] { BlackClamp(frame); });
    if (!skipGainTables) timed("Chroma/Luma Calibration", [&] { CalculateCalibration(frame, false); });
    timed("FixSpots", [&] { FixSpots(frame); });
    timed("ZoneAdjustment", [&] { ZoneAdjust(m_RawImageRep, frame); });
    timed("AdaptiveSpotFix", [&] { AdaptiveSpotFix(frame); });
    timed("LineGainTable", [&] { LineGainTable(frame); });
}

void CImgOpStaticCalibration::BlackClamp(NvBitmapImageRep* frame) {
    const SClampTable& h = m_Clamp.horizontal;
    if (!h.Present() || !frame) return;
    if (!HasCalibrationPixels(frame)) {
        std::printf("Raw image array is not present when arriving at Black Clamp. A serious error.");
        return;
    }
    SCalibrationFrame f;
    if (!GetCalibrationFrame(frame, f) || f.activeWidth <= 0) return;
    const int64_t L = f.activeLeft, T = f.activeTop, W = f.activeWidth, H = f.activeHeight;
    // One sensor geometry starts its clamp four columns right of its active
    // area (the rows still span the active width; the split is still counted
    // from the active left edge).
    const int64_t left = (L == 22 && T == 5 && H == 2048 && W == 3072) ? 26 : L;
    // The clamp row is cut short so count never exceeds the columns from left to the frame's right
    // edge.
    const int64_t count = std::min<int64_t>(W, f.frameWidth - left);
    // The split position is in frame columns and becomes a width from the active left edge, held
    // in 0..W: split 1558 with L 22 and W 3072 gives 1536, and a split of 0 means no split.
    const int64_t splitWidth = h.split != 0 ? std::clamp<int64_t>(int64_t{h.split} - L, 0, W) : 0;
    if (count <= 0) return;
    CVerticalClamp vertical;
    // Prepared once, before the bands start, and used by every band's rows.
    vertical.Prepare(m_Clamp.vertical, left, count);

    ForRowBands(H, [&](int64_t first, int64_t end) {
        // Row i of the active area is clamped from column left, with its absolute row number T +
        // i.
        for (int64_t i = first; i < end; ++i)
            blackClampOneRow(f.At(left, T + i), count, T + i, splitWidth, h, &vertical);
    });
}

void CImgOpStaticCalibration::CalculateCalibration(NvBitmapImageRep* frame, bool skipFullResolution) {
    SCalibrationFrame f;
    if (!m_Calibration || !GetCalibrationFrame(frame, f)) return;
    // Collects pointers into the decoded lists, which m_CalibrationData keeps alive for as long as
    // the plan is used.
    auto pointers = [](const CGainTableList& list) {
        std::vector<const SGainTable*> p;
        for (int i = 0; i < list.Count(); ++i) p.push_back(&list[i]);
        return p;
    };
    const CCalibrationData& c = *m_Calibration;
    CGainTablePlan plan;
    // The plan is built once from the four table lists, the active area and the black clamp
    // offset; both options take skipFullResolution, which Run passes as false.
    plan.Build(CGainTablePlan::Lists{pointers(c.m_Tables1035a), pointers(c.m_Tables1035b), pointers(c.m_Tables1025),
                                     pointers(c.m_Tables1046)},
               f.activeLeft, f.activeTop, f.activeWidth, f.activeHeight, m_BlackClampOffset,
               CGainTablePlan::Options{skipFullResolution, skipFullResolution});
    // An empty plan means no table applies, so no rows are touched.
    if (plan.Empty()) return;
    ForRowBands(f.activeHeight, [&](int64_t first, int64_t end) {
        for (int64_t y = first; y < end; ++y) plan.ApplyRow(f.ActiveRow(y), y);
    });
}

void CImgOpStaticCalibration::FixSpots(NvBitmapImageRep* frame) {
    if (m_Calibration) Nv::IC::FixSpots(*m_Calibration, frame);
}

void CImgOpStaticCalibration::ZoneAdjust(CRawImageRep* rep, NvBitmapImageRep* frame) {
    Nv::IC::ZoneAdjust(rep, frame, m_ThreadPool);
}

void CImgOpStaticCalibration::AdaptiveSpotFix(NvBitmapImageRep* frame) {
    Nv::IC::AdaptiveSpotFix(frame, m_Calibration, m_RawImageRep);
}

void CImgOpStaticCalibration::LineGainTable(NvBitmapImageRep* frame) {
    if (!m_LineGainTable || !frame) return;
    if (!HasCalibrationPixels(frame)) {
        std::printf("Raw image array is not present when arriving at Line Gain. A serious error.");
        return;
    }
    SCalibrationFrame f;
    if (!GetCalibrationFrame(frame, f)) return;
    unsigned blackOffset = 0;
    // The offset is read again from the representation rather than taken from m_BlackClampOffset;
    // without a representation it stays 0.
    if (m_RawImageRep) m_RawImageRep->GetBlackClampOffset(blackOffset);
    const int64_t B = blackOffset;
    const int16_t* table = m_LineGainTable;
    const uint64_t values = m_LineGainValues;
    ForRowBands(f.activeHeight, [&](int64_t first, int64_t end) {
        for (int64_t y = first; y < end; ++y) {
            // The table is indexed by the absolute frame row, activeTop + y.
            const uint64_t r = uint64_t(f.activeTop + y);
            // Rows only grow within a band, so once a row is past the table the rest of the band
            // is too, and the loop ends.
            if (r >= values) break;
            // A negative gain has no meaning; it scales to the black level.
            ScaleAboveBlack(f.ActiveRow(y), f.activeWidth, std::max<int32_t>(table[r], 0), B);
        }
    });
}

}  // namespace Nv::IC
