#pragma once
// Application of a calibration's gain tables to the active area of a 16-bit
// Bayer frame, shared by the line-based pass (one row pair at a time while
// decoding) and the frame pass (the whole frame afterwards). Both build the
// same plan and run the same row kernel, so they give identical samples.
//
// Gains are integers with 8192 = 1.0 acting around the black level B:
//   v' = clamp((((v - B) x g + 4096) >> 13) + B, 0, 65535)
// Cells reach 65535 and the products of two tables far beyond what 32 bits
// hold, so table products are formed in 64 bits and samples take the 32-bit
// vector loop only where their gains cannot overflow it.
//
// A table covers, in active-area coordinates, columns x0 <= x < xEnd and rows
// y0 <= y < yEnd with x0 = left - active left, y0 = top - active top,
// xEnd = min(active width, x0 + width - cw + (cw = 1)), and likewise yEnd;
// pixels left of or above the active area are never touched. Its cells hold
// the gain at the top-left pixel of each cw x ch cell; between cells the
// gain is interpolated in fixed point towards the right and lower
// neighbours (the last cell column / row is its own neighbour).
//
// The lists are combined as follows. With tables in all of A (first of each
// 1035 pair), Bt (second of each pair) and G (1025 / 1040), sets n = 0, 1, ...
// of equal geometry (A[n], Bt[n], G[n], and D[n] of the 1046 list when it
// shares the geometry) are applied together: per 2 x 2 quad of the covered
// area (quads aligned to x0 and y0) the top-left pixel takes the gain A x G,
// the top-right and bottom-left pixels G, the bottom-right pixel Bt x G;
// with D both colour gains are multiplied by 2 / (1 + D / 8192). The gains
// are evaluated once per quad at its top-left pixel. The sets stop at the
// first index whose geometry differs or where a list ends. The remaining
// tables are then applied one by one: A from the first unused index on
// (rows and columns at even offsets from y0 / x0), Bt (odd active rows and
// columns), D from the index after the last one that joined a set (every
// row, the columns whose offset from x0 has the parity of the active row;
// node value 2^27 / (cell + 8192)), G (every covered pixel). A D table that
// is skipped over while later ones join sets is applied by no step.
//
// A full-resolution table (1 x 1 cells, at least 3 x 3 pixels) can be left
// out, in sets or as a single table, as the caller asks.
//
// Each pixel goes through the same gains in the same order (sets, then the
// single tables in list order) whatever the rows the kernel is given, so
// rows may be processed in any bands or order on any number of threads.
#include "engine/sensor/CalibrationDataGainTable.h"
#include "engine/sensor/CalibrationKernels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Nv::IC {

// The covered area of a table over an active area.
struct SGainGeometry {
    int64_t x0 = 0, y0 = 0;      // first covered pixel (active-area coordinates)
    int64_t xEnd = 0, yEnd = 0;  // one past the last covered column / row
    int64_t cw = 0, ch = 0;      // cell size
    int64_t nc = 0, nr = 0;      // cells per row, cell rows
    bool valid = false;          // cell size and count are usable
};
SGainGeometry GainTableGeometry(const SGainTable& table, int64_t activeLeft, int64_t activeTop, int64_t activeWidth,
                                int64_t activeHeight);

// 1 x 1 cells over at least 3 x 3 pixels.
bool IsFullResolutionGainTable(const SGainTable& table);

// How a single table picks its pixels and its node values.
enum EGainTableType : int {
    kGainTable1035a = 1,
    kGainTable1035b = 2,
    kGainTable1046 = 3,
    kGainTable1025 = 4,
};

class CGainTablePlan {
public:
    struct Lists {
        std::vector<const SGainTable*> a, bt, g, d;  // 1035 first, 1035 second, 1025 / 1040, 1046
    };
    struct Options {
        bool skipFullResolutionSets = false;
        bool skipFullResolutionSingles = false;
    };

    // Prepares the tables for an active area; nothing references the lists
    // afterwards. Tables without usable cells are left out.
    void Build(const Lists& lists, int64_t activeLeft, int64_t activeTop, int64_t activeWidth, int64_t activeHeight,
               int64_t black, Options options);

    bool Empty() const { return m_Sets.empty() && m_Singles.empty(); }
    size_t SetCount() const { return m_Sets.size(); }
    size_t SingleCount() const { return m_Singles.size(); }
    int SingleType(size_t i) const { return m_Singles[i].type; }

    // Applies every set and single table to active row y, whose samples
    // start at `row` (active column 0) and run for the active width.
    void ApplyRow(uint16_t* row, int64_t y) const;
    // One step only: set i, or single table i.
    void ApplySetRow(size_t i, uint16_t* row, int64_t y) const;
    void ApplySingleRow(size_t i, uint16_t* row, int64_t y) const;

private:
    // Interpolation of one colour plane inside one cell (10-bit fixed point):
    // at a quad whose top row lies v rows and whose left column lies u
    // columns into the cell, the gain is
    //   start + ((u x step) >> 11), start = tl + ((dy x v) >> 11),
    //   step = dx + ((inc x v) >> 1),
    // which for the even offsets of cells of even size is the row-pair and
    // quad stepping of the tables' 2 x 2 quads.
    struct PlaneCell {
        int64_t tl, dy, dx, inc;
    };
    struct Set {
        SGainGeometry geo;
        std::vector<PlaneCell> planes[3];  // 0: A x G (top-left), 1: G, 2: Bt x G (bottom-right); per cell
    };
    struct Single {
        SGainGeometry geo;
        int type;
        std::vector<int64_t> nodes;  // per cell
        std::vector<int64_t> fx;     // (i mod cw) x 8192 / cw for i mod cw = 0 .. cw - 1
    };

    void AddSet(const SGainTable& a, const SGainTable& bt, const SGainTable& g, const SGainTable* d);
    void AddSingle(const SGainTable& table, int type);

    std::vector<Set> m_Sets;
    std::vector<Single> m_Singles;
    int64_t m_ActiveLeft = 0, m_ActiveTop = 0, m_ActiveWidth = 0, m_ActiveHeight = 0;
    int64_t m_Black = 0;
};

}  // namespace Nv::IC
