// Descrambling of plain stored image data; see Descrambler.h for the unit
// layout and the bit sets.
#include "container/Descrambler.h"

#include "runtime/ByteStream.h"

#include <cstring>

namespace {

constexpr ScrambleBitSets ExchangeMask(uint32_t mask16) {
    return ScrambleBitSets{~(mask16 | (mask16 << 16)), mask16 << 16, mask16};
}

constexpr ScrambleBitSets kStandardBits = ExchangeMask(0x5AA5);
constexpr ScrambleBitSets kAlternateBits = ExchangeMask(0xC33C);

}  // namespace

ScrambleBitSets GetScrambleBitSets(eScrambleVariant variant) {
    return variant == eScrambleVariant::Alternate ? kAlternateBits : kStandardBits;
}

void DescrambleSamples(unsigned short* samples, unsigned count, unsigned key, bool bigEndian,
                       const ScrambleBitSets& bits) {
    if (!samples) return;
    const Endian fileOrder = bigEndian ? Endian::Big : Endian::Little;
    const unsigned units = count / 2;
    for (unsigned i = 0; i < units; ++i) {
        unsigned short* pair = samples + 2 * size_t(i);
        uint8_t raw[4];
        std::memcpy(raw, pair, sizeof raw);
        uint32_t w = LoadU32(raw, fileOrder) ^ key;
        w = (w & bits.keep) | ((w & bits.highDown) >> 16) | ((w & bits.lowUp) << 16);
        const uint16_t high = static_cast<uint16_t>(w >> 16), low = static_cast<uint16_t>(w);
        pair[0] = bigEndian ? high : low;
        pair[1] = bigEndian ? low : high;
    }
    if (count % 2) {
        // Not part of any unit, hence not scrambled; it still arrives in file
        // byte order and must end up in host order like every other sample.
        unsigned short* last = samples + (count - 1);
        uint8_t raw[2];
        std::memcpy(raw, last, sizeof raw);
        *last = LoadU16(raw, fileOrder);
    }
}

void ByteSwapSamples(unsigned short* samples, unsigned count, bool swap) {
    if (!swap || !samples) return;
    for (unsigned i = 0; i < count; ++i) samples[i] = static_cast<unsigned short>((samples[i] >> 8) | (samples[i] << 8));
}
