#pragma once
// Undoing the scrambling of plain (uncompressed) stored image data, and the
// plain byte swap of 16-bit samples.
//
// Scrambled data is processed in 32-bit units of two consecutive samples. A
// unit is the word formed by the two samples in the file's byte order (a
// little-endian file puts the first sample in the low half, a big-endian file
// in the high half). Scrambling exchanged some bits between the two halves and
// then XORed the word with a key (the frame's capture time stamp).
// Descrambling therefore XORs with the key first, then exchanges the bits
// back, and stores the two halves as host-order samples in file order.
//
// The exchange of each variant is described by three disjoint bit sets of the
// 32-bit unit: `keep` (bits that stay), `highDown` (bits of the high half that
// move down 16 places) and `lowUp` (bits of the low half that move up 16
// places). Both variants exchange bit i of the high half with bit i of the
// low half for every i set in a 16-bit mask; such an exchange is its own
// inverse, so the same bit sets scramble and descramble:
//   standard variant:  mask 0x5AA5  (keep 0xA55AA55A, highDown 0x5AA50000, lowUp 0x00005AA5)
//   alternate variant: mask 0xC33C  (keep 0x3CC33CC3, highDown 0xC33C0000, lowUp 0x0000C33C)
// An odd last sample belongs to no unit: it is only converted from the file's
// byte order to the host's.
#include <cstdint>

struct ScrambleBitSets {
    uint32_t keep;
    uint32_t highDown;
    uint32_t lowUp;
};

enum class eScrambleVariant { Standard, Alternate };

// The bit sets of a variant (see above).
ScrambleBitSets GetScrambleBitSets(eScrambleVariant variant);

// Descrambles `count` samples in place with the given bit sets and key.
void DescrambleSamples(unsigned short* samples, unsigned count, unsigned key, bool bigEndian,
                       const ScrambleBitSets& bits);

// Reverses the two bytes of each of `count` samples when `swap` is set.
void ByteSwapSamples(unsigned short* samples, unsigned count, bool swap);
