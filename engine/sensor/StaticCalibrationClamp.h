#pragma once
// The engine's black clamp, shared by the line-based and the frame pass: the
// clamp tables of a capture, and the correction of one row of samples.
//
// The clamp adds the table values to the samples (the black offset of tag
// 541 stays in the data as the black level); tables in sixteenths of a step
// are shifted right by 4 (arithmetically, so -1 stays -1), each table's
// entry on its own; results are clamped to 0..65535. Every sample takes the
// entry that its table's format gives for its sensor row r and column c (see
// container/ClampTable.h):
//   543        one value per row: entry r
//   547, 601   per row, left of the split / from the split on: entry 2r for
//              columns left of the split, 2r + 1 from it on; without a split
//              position every column is "from the split on"
//   602        per row, first / second column of each pair, the pairs
//              starting at the row's first corrected sample: 2r + (k & 1)
//   549, 600   per column, above / from the split row on: 2c + (r >= split);
//              used only with a split row
//   618        per column, even / odd rows: 2c + (r & 1)
// A row whose entries lie beyond its table is left alone, so a table shorter
// than the frame it is applied to is never read past its end.
#include <cstdint>
#include <vector>

namespace Nv::IC {

class CRawImageRep;

struct SClampTable {
    const int16_t* values = nullptr;  // null: no table
    uint64_t count = 0;               // values the table holds
    uint32_t tag = 0;                 // the capture tag it came from
    uint32_t kind = 0;                // 0 whole steps, 1 split in sixteenths, 2 alternating in sixteenths
    uint32_t split = 0;               // split column (horizontal) or row (vertical); 0 = none
    uint32_t offset = 0;              // the black offset answered with it
    int shift = 0;                    // 0 or 4

    bool Present() const { return values != nullptr; }
    bool Alternating() const { return kind == 2; }
};

struct SClampTables {
    SClampTable horizontal;
    SClampTable vertical;
};

// The tables the representation answers, with the tag and size of each.
SClampTables ResolveClampTables(const CRawImageRep& rep);

// A vertical table's corrections for one run of columns, shifted into whole
// steps once for the two rows kinds it distinguishes.
class CVerticalClamp {
public:
    // Prepares the corrections of `count` columns from `firstColumn`. False
    // (and nothing to add) when the table does not take part: absent, a split
    // table without a split row, shorter than the columns, or all zero there
    // (a zero entry changes nothing).
    bool Prepare(const SClampTable& vertical, int64_t firstColumn, int64_t count);
    bool Active() const { return m_Active; }
    // The per-column corrections of sensor row r.
    const int32_t* Row(uint64_t r) const { return m_Add[m_Alternating ? (r & 1) : (r >= m_Split ? 1 : 0)].data(); }

private:
    bool m_Active = false;
    bool m_Alternating = false;
    uint64_t m_Split = 0;
    std::vector<int32_t> m_Add[2];
};

// Corrects `count` samples of sensor row `r` with the horizontal table's
// entries; samples k < splitWidth take the "left of the split" entry of a
// split table (splitWidth 0 when there is no split). `vertical` adds its
// prepared per-column corrections (null, or not active: none). False, row
// unchanged, when the row lies beyond the table.
bool blackClampOneRow(uint16_t* samples, int64_t count, int64_t r, int64_t splitWidth,
                      const SClampTable& horizontal, const CVerticalClamp* vertical);

}  // namespace Nv::IC
