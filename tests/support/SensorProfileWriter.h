#pragma once
// Writes sensor colour-profile tables for tests, in the layout the engine's
// reader accepts (engine/core/SensorProfileTable.h): little-endian 32-bit
// words, a version-1 single table or a counted list of entries (keyed for
// versions above 1), each table followed by padding to a multiple of 4.
// Tables are filled with a recognisable pattern: sample s of an entry holds
// (seed + s) & 0xFFFF.
//
// Raw words can be appended to make malformed buffers. The bytes live in a
// std::vector<uint8_t>, whose storage is suitably aligned for the tables.
#include <cstdint>
#include <vector>

namespace ostrel_test {

class SensorProfileWriter {
public:
    // Bytes of a table of (a + 1) (b + 1) (c + 1) nodes of three samples.
    static uint32_t NodeBytes(uint32_t a, uint32_t b, uint32_t c);

    // A version-1 table: A, B, C, D, then D bytes (D = the nodes' bytes plus
    // `spare`).
    static std::vector<uint8_t> Single(uint32_t a, uint32_t b, uint32_t c, uint32_t spare = 0, uint16_t seed = 0);

    // A counted list: version and N words; then Entry for each table.
    explicit SensorProfileWriter(uint32_t version, uint32_t count);
    // [key] A B C D and the table (D = nodes + spare), padded to 4 bytes; the
    // key word is written only for versions above 1.
    SensorProfileWriter& Entry(uint32_t key, uint32_t a, uint32_t b, uint32_t c, uint32_t spare = 0,
                               uint16_t seed = 0);
    // An entry stated exactly: header words as given and `tableBytes` bytes
    // of table (which may differ from d), no padding.
    // [key] A B C D and the given samples (D = 2 x their count), padded to
    // 4 bytes: a table with real colour values.
    SensorProfileWriter& TableEntry(uint32_t key, uint32_t a, uint32_t b, uint32_t c,
                                    const std::vector<uint16_t>& samples);
    SensorProfileWriter& RawEntry(uint32_t key, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t tableBytes);
    SensorProfileWriter& Word(uint32_t value);

    const std::vector<uint8_t>& Bytes() const { return mBytes; }

private:
    static void PutWord(std::vector<uint8_t>& bytes, uint32_t value);
    static void PutTable(std::vector<uint8_t>& bytes, uint32_t byteSize, uint16_t seed);

    uint32_t mVersion = 0;
    std::vector<uint8_t> mBytes;
};

}  // namespace ostrel_test
