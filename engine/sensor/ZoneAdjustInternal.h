#pragma once
// Parts of the readout-zone adjustment shared by its files (not a public
// interface): the layout of the unknowns, the per-zone equation systems, the
// seam measurement that fills them and the gain application.
//
// Unknowns: per colour class, four log-gains per zone (its corners), laid
// out on a grid of cells W = 2 (nx - 1) wide and 2 (ny - 1) high; zone
// (zx, zy) owns the cells in columns 2zx, 2zx + 1 and rows 2zy, 2zy + 1.
// The unknown of class c at cell (cx, cy) is c * C + cy * W + cx, with C the
// cells per class, and there are n = 3 C unknowns.
#include "engine/sensor/ZoneAdjust.h"

#include <cstdint>
#include <string>

namespace Nv::IC::ZoneAdjustDetail {

struct SCells {
    int32_t W = 0;  // cell columns
    int32_t C = 0;  // cells per class
    int32_t n = 0;  // unknowns
    int32_t Index(int cls, int cx, int cy) const { return cls * C + cy * W + cx; }
};

// The equations one zone contributes, over the at most 24 unknowns it
// touches (its own four cells and the two cells of the zone below and of the
// zone to the right, three classes each). Rows are added as normal
// equations: A += r^T r, B += v r.
class CLocalSystem {
public:
    static constexpr int kMaxUnknowns = 24;

    void Clear();
    // Adds the row sum_k coef[k] x[index[k]] = value (global indices).
    void AddRow(const int32_t* index, const double* coef, int count, double value);
    // Adds this system into the global n x n row-major matrix and B.
    void AddTo(double* A, double* B, int n) const;

private:
    int Slot(int32_t global);

    int m_Count = 0;
    int32_t m_Index[kMaxUnknowns] = {};
    double m_A[kMaxUnknowns][kMaxUnknowns] = {};
    double m_B[kMaxUnknowns] = {};
};

// Scratch of one worker for measuring seams of up to maxSegments segments.
struct SSeamScratch {
    float* profile = nullptr;   // 3 classes x 80 bands x segments
    float* samples = nullptr;   // one line's samples (4 per segment)
    float* forward = nullptr;   // their forward-smoothed copy
    float* backward = nullptr;  // their backward-smoothed copy
    float* level = nullptr;     // per class and segment
    float* slope = nullptr;
    float* halfStep = nullptr;
    float* weight = nullptr;
    float* quality = nullptr;   // per segment

    // Floats one worker needs for seams of up to `maxSegments` segments.
    static int64_t FloatsFor(int64_t maxSegments) { return (240 + 3 * 4 + 12 + 1) * maxSegments; }
    // Lays the arrays out in `memory` (FloatsFor floats).
    void Carve(float* memory, int64_t maxSegments);
};

// Everything a seam job needs, fixed for one call.
struct SZoneJobSetup {
    SZoneGrid grid;
    SCells cells;
    const uint16_t* origin = nullptr;  // active column 0, row 0
    int64_t stride = 0;                // samples per row
    int32_t activeWidth = 0;
    int32_t activeHeight = 0;
    int32_t black = 0;
    float stepTolerance = 0.05f;  // largest relative step taken at face value
    bool monochrome = false;
    // Switches as read at the start of the call.
    int32_t adjustSwitch = 0;
    int32_t showSwitch = 0;
    int32_t darkSetSwitch = 0;
};

// Steps of one zone k: the twist prior and the seams under and to the right
// of it, into `local`; printed lines (when asked for) go to `log`.
void MeasureZone(const SZoneJobSetup& setup, int k, SSeamScratch& scratch, CLocalSystem& local, std::string& log);

// Multiplies zone k of the active area by its gain surface: `corner` holds
// gain - 1 per class for TL, TR, BL, BR (corner[class][corner]).
// ApplyZonePairs does the zone's rows that come in even/odd pairs, limited
// to rows [rowBegin, rowEnd) (rowBegin even), so that row bands can be done
// by different workers with the same result; ApplyZoneEdges does the rows
// and columns left without a pair partner by odd zone edges. Together they
// cover every pixel of the zone once.
using SZoneCorners = float[3][4];
void ApplyZonePairs(const SZoneGrid& grid, int k, const SZoneCorners& corner, uint16_t* origin, int64_t stride,
                    int32_t black, int rowBegin, int rowEnd);
void ApplyZoneEdges(const SZoneGrid& grid, int k, const SZoneCorners& corner, uint16_t* origin, int64_t stride,
                    int32_t black);

}  // namespace Nv::IC::ZoneAdjustDetail
