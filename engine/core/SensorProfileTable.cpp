// The sensor colour-profile table reader: walks the buffer with every offset
// checked against its size before a word or a table is taken, and refuses
// the whole buffer at the first fault (no partial list is handed out).
#include "engine/core/SensorProfileTable.h"

#include <cstdint>
#include <string>

namespace Nv::IC {

namespace {

// A little-endian word at `offset`; the caller has checked offset + 4 <= size.
uint32_t Word(const uint8_t* bytes, uint64_t offset) {
    const uint8_t* p = bytes + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

SensorProfileTable Refuse(std::string why) {
    SensorProfileTable table;
    table.error = std::move(why);
    return table;
}

}  // namespace

SensorProfileTable ReadSensorProfileTable(const void* data, uint64_t size) {
    if (data == nullptr) return Refuse("no buffer");
    if (size < kSensorProfileMinimumSize) return Refuse("buffer of " + std::to_string(size) + " bytes");
    const auto* bytes = static_cast<const uint8_t*>(data);

    const uint32_t version = Word(bytes, 0);
    const bool single = version == 1;
    const bool keyed = version > 1;
    const uint64_t count = single ? 1 : Word(bytes, 4);
    uint64_t offset = single ? 4 : 8;

    SensorProfileTable table;
    for (uint64_t n = 0; n < count; ++n) {
        const std::string entry = "entry " + std::to_string(n);
        const uint64_t header = keyed ? 20 : 16;
        if (offset > size || size - offset < header) return Refuse(entry + ": header past the end of the buffer");
        SensorProfileEntry e;
        if (keyed) {
            e.key = Word(bytes, offset);
            offset += 4;
        }
        e.lut.mMaxA = Word(bytes, offset);
        e.lut.mMaxB = Word(bytes, offset + 4);
        e.lut.mMaxC = Word(bytes, offset + 8);
        e.lut.mByteSize = Word(bytes, offset + 12);
        offset += 16;

        const uint32_t a = e.lut.mMaxA, b = e.lut.mMaxB, c = e.lut.mMaxC;
        if (a > kSensorProfileMaximumGrid || b > kSensorProfileMaximumGrid || c > kSensorProfileMaximumGrid)
            return Refuse(entry + ": grid maximum above 65535");
        // At most 2^48 nodes of 6 bytes: no overflow in 64 bits.
        const uint64_t needed = 6 * (uint64_t(a) + 1) * (uint64_t(b) + 1) * (uint64_t(c) + 1);
        if (e.lut.mByteSize < needed)
            return Refuse(entry + ": table of " + std::to_string(e.lut.mByteSize) + " bytes for " +
                          std::to_string(needed) + " bytes of nodes");
        if (size - offset < e.lut.mByteSize) return Refuse(entry + ": table past the end of the buffer");
        if (reinterpret_cast<uintptr_t>(bytes + offset) % alignof(uint16_t) != 0)
            return Refuse(entry + ": table not on a 2-byte boundary");

        // The table stays in the caller's buffer; the handle only points at it.
        e.lut.mData = reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(bytes + offset));
        table.entries.push_back(e);
        offset += e.lut.mByteSize;
        offset = (offset + 3) & ~uint64_t(3);
    }
    table.ok = true;
    return table;
}

}  // namespace Nv::IC
