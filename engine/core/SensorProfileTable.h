#pragma once
// Reading a sensor colour-profile table: the 3-D colour tables (16-bit RGB
// nodes in ProPhoto RGB) that turn a sensor's camera RGB into a rendering,
// keyed by the sensor's colour-profile id. A profile file is read whole
// into memory and handed over as one buffer; the tables found are handed
// out as ColorProfileLUT handles that point into that buffer (nothing is
// copied, so the buffer must outlive every handle).
//
// Layout: unsigned 32-bit little-endian words, offsets in bytes.
//   0  version   1: a single table; any other value: a counted list
//   version 1:   4 A, 8 B, 12 C (grid maxima), 16 D (table bytes),
//                20 the D bytes of the table; key 0
//   otherwise:   4 N (entry count), entries from offset 8; each entry is
//                [key] A B C D, then the D bytes of its table. Versions above
//                1 carry the key word, version 0 does not (every key is 0).
//                The next entry starts after the table, at the next multiple
//                of 4 bytes from the buffer's start (so its words stay
//                aligned); the last entry needs no padding.
// Bytes after the last entry are ignored.
//
// The buffer is outside input and is checked whole before anything is
// handed out: a buffer under 28 bytes, a count or a table that reaches past
// the buffer's end, a grid maximum above 65535, a table smaller than its
// (A + 1) (B + 1) (C + 1) nodes of three samples, or table data that does
// not start on a 2-byte boundary in memory refuse the whole buffer. Nothing
// is ever read beyond the buffer's size.
#include "engine/foundation/ColorProfileLUT.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Nv::IC {

// The smallest buffer the reader looks at: the version-1 header of 20 bytes
// and one node with its spare bytes.
constexpr uint64_t kSensorProfileMinimumSize = 28;
// A grid maximum above this would overflow the tetrahedral lookup's
// fixed-point positions.
constexpr uint32_t kSensorProfileMaximumGrid = 65535;

struct SensorProfileEntry {
    uint32_t key = 0;     // sensor colour-profile id
    ColorProfileLUT lut;  // points into the buffer read
};

struct SensorProfileTable {
    bool ok = false;
    std::string error;                       // why the buffer was refused (empty when ok)
    std::vector<SensorProfileEntry> entries;  // in buffer order; empty unless ok
};

// Reads the buffer; see the layout above. A well-formed counted list with
// N = 0 is ok with no entries.
SensorProfileTable ReadSensorProfileTable(const void* data, uint64_t size);

}  // namespace Nv::IC
