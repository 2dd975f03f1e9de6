// Test builder of sensor colour-profile tables; see the header.
#include "support/SensorProfileWriter.h"

namespace ostrel_test {

// Three 2-byte samples per node: for a = b = c = 1 that is 6 x 2 x 2 x 2 = 48 bytes.
uint32_t SensorProfileWriter::NodeBytes(uint32_t a, uint32_t b, uint32_t c) {
    return 6u * (a + 1) * (b + 1) * (c + 1);
}

void SensorProfileWriter::PutWord(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}

// Byte i belongs to sample i / 2, low byte first; with seed 0x00FF the bytes run FF 00 00 01 01
// 01, and the sample wraps at 16 bits. An odd byteSize ends on the low byte of the last sample.
void SensorProfileWriter::PutTable(std::vector<uint8_t>& bytes, uint32_t byteSize, uint16_t seed) {
    for (uint32_t i = 0; i < byteSize; ++i) {
        const uint16_t sample = uint16_t(seed + i / 2);
        bytes.push_back(uint8_t(i % 2 == 0 ? sample & 0xFF : sample >> 8));
    }
}

std::vector<uint8_t> SensorProfileWriter::Single(uint32_t a, uint32_t b, uint32_t c, uint32_t spare, uint16_t seed) {
    std::vector<uint8_t> bytes;
    const uint32_t d = NodeBytes(a, b, c) + spare;
    // Version word 1, then A, B, C and D; Single adds no padding after the table.
    for (uint32_t w : {1u, a, b, c, d}) PutWord(bytes, w);
    PutTable(bytes, d, seed);
    return bytes;
}

SensorProfileWriter::SensorProfileWriter(uint32_t version, uint32_t count) : mVersion(version) {
    PutWord(mBytes, version);
    PutWord(mBytes, count);
}

SensorProfileWriter& SensorProfileWriter::Entry(uint32_t key, uint32_t a, uint32_t b, uint32_t c, uint32_t spare,
                                                uint16_t seed) {
    const uint32_t d = NodeBytes(a, b, c) + spare;
    // RawEntry writes the header with no table bytes, then the patterned table follows. For a = b
    // = c = 1 and spare 2, D is 50 and two zero bytes of padding bring the entry to a multiple of
    // 4.
    RawEntry(key, a, b, c, d, 0);
    PutTable(mBytes, d, seed);
    while (mBytes.size() % 4 != 0) mBytes.push_back(0);
    return *this;
}

SensorProfileWriter& SensorProfileWriter::TableEntry(uint32_t key, uint32_t a, uint32_t b, uint32_t c,
                                                     const std::vector<uint16_t>& samples) {
    // D comes from the sample count, not from a, b and c, so the two may disagree.
    RawEntry(key, a, b, c, uint32_t(2 * samples.size()), 0);
    for (uint16_t sample : samples) {
        mBytes.push_back(uint8_t(sample & 0xFF));
        mBytes.push_back(uint8_t(sample >> 8));
    }
    while (mBytes.size() % 4 != 0) mBytes.push_back(0);
    return *this;
}

SensorProfileWriter& SensorProfileWriter::RawEntry(uint32_t key, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                                   uint32_t tableBytes) {
    // mVersion is the version given to the constructor; the key word is written only above version
    // 1.
    if (mVersion > 1) PutWord(mBytes, key);
    for (uint32_t w : {a, b, c, d}) PutWord(mBytes, w);
    PutTable(mBytes, tableBytes, 0);
    return *this;
}

// Appends one word with no padding, for malformed buffers.
SensorProfileWriter& SensorProfileWriter::Word(uint32_t value) {
    PutWord(mBytes, value);
    return *this;
}

}  // namespace ostrel_test
