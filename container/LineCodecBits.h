#pragma once
// Bit-level building blocks shared by the sensor-line decoders: the width
// prefix code, its lookup tables, and word loads that never read past the end
// of the input (bytes past the end read as zeros).
//
// A stored line is a sequence of 32-bit words in host byte order, read from
// the most significant bit of each word first. Words are loaded with memcpy,
// so a line may start at any byte offset and end in the middle of a word.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace linecodec {

// The absolute width code, indexed by width 0..9: code value and code length
// (most significant bit first).
inline constexpr int kWidthCodeValue[10] = {2, 2, 3, 2, 3, 3, 2, 3, 1, 0};
inline constexpr int kWidthCodeLength[10] = {5, 3, 2, 2, 3, 4, 4, 5, 5, 5};
// Decoding side: with z leading zeros (0..3) and the bit c after the first 1,
// the width is kCodeToWidth[2 z + c]; after four zeros the fifth bit gives 8
// (1) or 9 (0).
inline constexpr int kCodeToWidth[10] = {3, 2, 1, 4, 6, 5, 0, 7, 8, 9};

// Marks a width code that repeats the half's previous width.
inline constexpr uint8_t kRepeatWidth = 15;

// One table entry: code length in the high nibble, width in the low nibble.
constexpr uint8_t PackCode(int length, int width) { return static_cast<uint8_t>(length << 4 | width); }
constexpr int CodeLength(uint8_t entry) { return entry >> 4; }
constexpr int CodeWidth(uint8_t entry) { return entry & 15; }

// Fills every index of a `bits`-bit table whose top bits are `prefix`
// (`prefixBits` long) with the entry.
template <size_t N>
constexpr void FillPrefix(std::array<uint8_t, N>& table, int bits, uint32_t prefix, int prefixBits, uint8_t entry) {
    const int freeBits = bits - prefixBits;
    for (uint32_t low = 0; low < (1u << freeBits); ++low) table[(prefix << freeBits) | low] = entry;
}

// Absolute code alone (the part after the leading 0 or 00), looked up by its
// next 5 bits.
constexpr std::array<uint8_t, 32> MakeAbsoluteTable() {
    std::array<uint8_t, 32> t{};
    for (int w = 0; w < 10; ++w)
        FillPrefix(t, 5, static_cast<uint32_t>(kWidthCodeValue[w]), kWidthCodeLength[w], PackCode(kWidthCodeLength[w], w));
    return t;
}

// XRQL and lossy width code looked up by its next 6 bits: "1" repeats the
// previous width, "0" + absolute code gives the width.
constexpr std::array<uint8_t, 64> MakeRepeatOrAbsoluteTable() {
    std::array<uint8_t, 64> t{};
    FillPrefix(t, 6, 1, 1, PackCode(1, kRepeatWidth));
    for (int w = 0; w < 10; ++w)
        FillPrefix(t, 6, static_cast<uint32_t>(kWidthCodeValue[w]), kWidthCodeLength[w] + 1,
                   PackCode(kWidthCodeLength[w] + 1, w));
    return t;
}

// XRQT shift code looked up by its next 3 bits: "1" = 0, "0" + x = 1 + x.
// Entry: length in the high nibble, shift in the low nibble.
constexpr std::array<uint8_t, 8> MakeShiftTable() {
    std::array<uint8_t, 8> t{};
    FillPrefix(t, 3, 1, 1, PackCode(1, 0));
    for (int x = 0; x < 4; ++x) t[static_cast<size_t>(x)] = PackCode(3, 1 + x);
    return t;
}

inline constexpr std::array<uint8_t, 32> kAbsoluteTable = MakeAbsoluteTable();
inline constexpr std::array<uint8_t, 64> kRepeatOrAbsoluteTable = MakeRepeatOrAbsoluteTable();
inline constexpr std::array<uint8_t, 8> kShiftTable = MakeShiftTable();

static_assert(CodeWidth(kAbsoluteTable[0b00010]) == 0 && CodeLength(kAbsoluteTable[0b00010]) == 5);
static_assert(CodeWidth(kAbsoluteTable[0b11000]) == 2 && CodeLength(kAbsoluteTable[0b11000]) == 2);
static_assert(CodeWidth(kAbsoluteTable[0b00000]) == 9 && CodeWidth(kAbsoluteTable[0b00001]) == 8);
static_assert(CodeWidth(kRepeatOrAbsoluteTable[0b100000]) == kRepeatWidth);
static_assert(CodeWidth(kRepeatOrAbsoluteTable[0b001000]) == 1 && CodeLength(kRepeatOrAbsoluteTable[0b001000]) == 4);

// A field of n bits (0..32) as a 64-bit mask.
constexpr uint64_t Mask(int n) { return (uint64_t{1} << n) - 1; }

inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// The word at p, with every byte at or past `end` read as zero. Advances p by
// one word but never past `end` (p <= end on entry).
inline uint32_t LoadWordGuarded(const uint8_t*& p, const uint8_t* end) {
    const ptrdiff_t left = end - p;
    if (left >= 4) {
        const uint32_t w = LoadWord(p);
        p += 4;
        return w;
    }
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (left > 0) std::memcpy(bytes, p, static_cast<size_t>(left));
    p = end;
    return LoadWord(bytes);
}

// The same word without advancing.
inline uint32_t PeekWordGuarded(const uint8_t* p, const uint8_t* end) { return LoadWordGuarded(p, end); }

// LoadWordGuarded that also counts the bits it made up past `end`. A decoder
// that loaded `phantom` such bits and leaves `unread` bits of its loads
// unused consumed input beyond its end exactly when unread < phantom.
inline uint32_t LoadWordCounted(const uint8_t*& p, const uint8_t* end, uint64_t& phantom) {
    const ptrdiff_t left = end - p;
    if (left < 4) phantom += 8 * static_cast<uint64_t>(4 - (left > 0 ? left : 0));
    return LoadWordGuarded(p, end);
}

// Clamps x into lo..hi.
constexpr int32_t Clamp(int32_t x, int32_t lo, int32_t hi) { return x < lo ? lo : (x > hi ? hi : x); }

// The fast decoders' reader: up to 63 valid bits at the low end of a 64-bit
// accumulator. One Refill before a step guarantees 32 bits, enough for the
// width codes of a cluster or for one sample pair. Unguarded refills are used
// only while the caller has checked that enough input remains.
struct FastReader {
    uint64_t acc;
    unsigned bits;
    const uint8_t* cur;
    const uint8_t* end;
    uint64_t phantom = 0;  // bits loaded from past `end` (guarded refills only)

    template <bool kGuarded>
    void Refill() {
        if (bits < 32) {
            uint32_t w;
            if constexpr (kGuarded) {
                w = LoadWordCounted(cur, end, phantom);
            } else {
                w = LoadWord(cur);
                cur += 4;
            }
            acc = (acc << 32) | w;
            bits += 32;
        }
    }
    uint32_t Peek(unsigned n) const { return static_cast<uint32_t>((acc >> (bits - n)) & Mask(static_cast<int>(n))); }
    void Skip(unsigned n) { bits -= n; }
    uint32_t Take(unsigned n) {
        bits -= n;
        return static_cast<uint32_t>((acc >> bits) & Mask(static_cast<int>(n)));
    }
};

// A cluster takes at most five refills (codes, four pairs): while this many
// bytes remain, a cluster can be decoded without bounds checks.
inline constexpr ptrdiff_t kClusterBytes = 20;

// The general decoders' 32-bit reader: `buf` holds the current word, of which
// the low `avail` bits are unread; `cur` is the next word. A field that does
// not fit takes the remaining bits and the top of the next word; a field that
// uses the remaining bits exactly loads the next word whole.
struct WordReader {
    uint32_t buf;
    int avail;
    const uint8_t* cur;
    const uint8_t* end;
    uint64_t phantom;  // bits loaded from past `end`

    // A field of n bits (0..32).
    uint32_t Read(int n) {
        if (n < avail) {
            avail -= n;
            return static_cast<uint32_t>((uint64_t{buf} >> avail) & Mask(n));
        }
        const int k = n - avail;
        const uint64_t high = (uint64_t{buf} & Mask(avail)) << k;
        buf = LoadWordCounted(cur, end, phantom);
        avail = 32 - k;
        return static_cast<uint32_t>(high | (uint64_t{buf} >> avail));
    }
    // The next n bits (0..32) without consuming them.
    uint32_t Peek(int n) const {
        if (n <= avail) return static_cast<uint32_t>((uint64_t{buf} >> (avail - n)) & Mask(n));
        const int k = n - avail;
        const uint64_t next = PeekWordGuarded(cur, end);
        return static_cast<uint32_t>(((uint64_t{buf} & Mask(avail)) << k) | (next >> (32 - k)));
    }
};

// How one half of a cluster turns its field into a value:
// value = (predecessor & predMask) - bias + (field << shift).
struct HalfRule {
    uint32_t fieldBits;
    int32_t bias;
    uint32_t shift;
    int32_t predMask;
};

// XRQL (and the unlisted modes): width 9 is a raw 16-bit value; width b < 9 a
// field of b + 5 bits around 2^(b + 4) - 1.
constexpr std::array<HalfRule, 10> MakeXrqlRules() {
    std::array<HalfRule, 10> t{};
    for (int b = 0; b < 9; ++b) t[static_cast<size_t>(b)] = {static_cast<uint32_t>(b + 5), (1 << (b + 4)) - 1, 0, -1};
    t[9] = {16, 0, 0, 0};
    return t;
}
inline constexpr std::array<HalfRule, 10> kXrqlRules = MakeXrqlRules();

// XRQT: width 9 is a raw field of rawBits; width b < 9 with line precision m
// and cluster shift s a field of m + s bits, scaled by 2^(b - s), around the
// bias 2^(m + b - 1) - 1 (0 when m + b = 0). A shift above the width (which a
// valid line never has) would scale by a negative power; it is clamped to a
// scale of 1.
constexpr HalfRule XrqtRule(int b, int s, int m, int rawBits) {
    if (b == 9) return {static_cast<uint32_t>(rawBits), 0, 0, 0};
    return {static_cast<uint32_t>(m + s), m + b > 0 ? (1 << (m + b - 1)) - 1 : 0,
            static_cast<uint32_t>(b > s ? b - s : 0), -1};
}

// XRQT width step code (2 bits): 01 = previous - 1, 10 = previous,
// 11 = previous + 1, 00 = an absolute code follows. A step outside 0..9
// (which a valid line never has) is clamped into that range.
constexpr int StepWidth(uint32_t step, int previous) { return Clamp(previous + static_cast<int>(step) - 2, 0, 9); }

}  // namespace linecodec
