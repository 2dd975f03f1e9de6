/*
 * Builds test encodings of stored sensor lines in the XRQL, XRQT and lossy formats, and computes
 * what a decoder should output for them. Each encoder splits the values into eight-sample clusters
 * with HalfOf. For each half it picks a width, either the smallest that fits or one forced through
 * ForcedChoice. It writes both width codes and then the fields, interleaved, through
 * LineBitWriter, and finally the tail samples as raw fields. Each half carries its own predecessor
 * and previous width from cluster to cluster, both starting at 0. EncodeLine chooses the encoder
 * by mode, and ExpectedSamples, JoinSequential and WordBytes build the other side of a test.
 */
#include "support/LineEncoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ostrel_test {

namespace {

// Absolute width codes, written out as bit strings by width 0..9.
const char* const kAbsoluteCode[10] = {"00010", "010", "11", "10", "011", "0011", "0010", "00011", "00001", "00000"};

// Every encoder error goes through here, so a test can expect std::invalid_argument with the "line
// encoder: " prefix.
[[noreturn]] void Fail(const std::string& what) { throw std::invalid_argument("line encoder: " + what); }

// A width of -1 means not chosen yet; the encoders overwrite it before writing anything.
struct Half {
    int width;
    uint32_t values[4];
};

// The values of half h (0 = even positions, 1 = odd) of cluster c.
Half HalfOf(const std::vector<uint32_t>& values, size_t c, int h) {
    // Picks values[8c + 2j + h], so c = 1, h = 1 takes indices 9, 11, 13 and 15; callers only pass
    // c < size / 8, which keeps all four in range.
    Half half{-1, {}};
    for (size_t j = 0; j < 4; ++j) half.values[j] = values[8 * c + 2 * j + static_cast<size_t>(h)];
    return half;
}

// Returns null when the cluster is past the list or has widthA < 0, so that cluster is chosen
// automatically; the shift is not checked here but by the XRQT encoder.
const ClusterChoice* ForcedChoice(const LineEncodeOptions& options, size_t c) {
    if (c >= options.clusters.size() || options.clusters[c].widthA < 0) return nullptr;
    const ClusterChoice& choice = options.clusters[c];
    if (choice.widthA > 9 || choice.widthB < 0 || choice.widthB > 9) Fail("forced width outside 0..9");
    return &choice;
}

// Residual of a field of `bits` bits around `offset`: r = v - p + offset,
// 0 <= r < 2^bits; -1 when it does not fit.
int64_t Residual(uint32_t value, uint32_t predecessor, int64_t offset, int bits) {
    // The arithmetic is done in int64 so that v - p cannot wrap; for example width 0 gives 5 bits
    // around 15, so v = 10, p = 12 gives r = 13, while v = 0, p = 20 gives -5 and fails.
    const int64_t r = static_cast<int64_t>(value) - static_cast<int64_t>(predecessor) + offset;
    return (r >= 0 && r < (int64_t{1} << bits)) ? r : -1;
}

// --- XRQL -----------------------------------------------------------------

bool XrqlFits(const Half& half, uint32_t predecessor, int width) {
    // Width 9 is a raw 16-bit field, and EncodeXrqlLine has already rejected values above 65535;
    // width w otherwise allows differences from -(2^(w+4) - 1) to 2^(w+4).
    if (width == 9) return true;
    for (uint32_t v : half.values) {
        // The predecessor is a by-value copy stepping through the half's own chain, so the
        // caller's state is untouched by a trial fit.
        if (Residual(v, predecessor, (1 << (width + 4)) - 1, width + 5) < 0) return false;
        predecessor = v;
    }
    return true;
}

// "1" repeats the half's previous width (never in the first cluster),
// "0" + absolute code sets it.
void PutRepeatOrAbsolute(LineBitWriter& out, size_t c, int width, int previous) {
    // In cluster 0 the absolute code is always written, even when the width equals the initial
    // previous of 0.
    if (c > 0 && width == previous) {
        out.Put(1, 1);
    } else {
        out.Put(0, 1);
        out.PutAbsoluteWidth(width);
    }
}

// --- XRQT -----------------------------------------------------------------

int64_t XrqtBias(int precision, int width) { return precision + width > 0 ? (int64_t{1} << (precision + width - 1)) - 1 : 0; }

// Fields q of a half with width b < 9 and shift s: v = p - bias + q 2^(b - s).
bool XrqtFields(const Half& half, uint32_t predecessor, int width, int shift, int precision, uint32_t q[4]) {
    // A shift above the width would make the step fractional. Each t must be a non-negative
    // multiple of step whose quotient fits the m + shift field bits. For m = 2 and b = s = 0, the
    // bias is 1, so q = v - p + 1 must lie in 0..3, which allows differences of -1..2.
    if (shift > width) return false;
    const int64_t step = int64_t{1} << (width - shift);
    for (size_t j = 0; j < 4; ++j) {
        const int64_t t = static_cast<int64_t>(half.values[j]) - predecessor + XrqtBias(precision, width);
        if (t < 0 || t % step != 0 || t / step >= (int64_t{1} << (precision + shift))) return false;
        q[j] = static_cast<uint32_t>(t / step);
        predecessor = half.values[j];
    }
    return true;
}

// Smallest k in 0..4 such that width = shift = k holds the half exactly; 9 (raw) otherwise.
int XrqtSmallestExact(const Half& half, uint32_t predecessor, int precision) {
    // With width = shift = k the step is 1 and the allowed differences grow with k, so the first k
    // that holds is the smallest; 9 tells the caller to store the half raw.
    uint32_t q[4];
    for (int k = 0; k <= 4; ++k)
        if (XrqtFields(half, predecessor, k, k, precision, q)) return k;
    return 9;
}

// The 2-bit code diff + 2 gives 1, 2 or 3 for down one, same or up one; for example, previous 3
// and width 4 write 3. Code 0 is followed by the absolute code, which cluster 0 always uses.
void PutStep(LineBitWriter& out, size_t c, int width, int previous) {
    const int diff = width - previous;
    if (c > 0 && diff >= -1 && diff <= 1) {
        out.Put(static_cast<uint32_t>(diff + 2), 2);
    } else {
        out.Put(0, 2);
        out.PutAbsoluteWidth(width);
    }
}

// --- lossy ----------------------------------------------------------------

// Field size and offset of a lossy half: mode 5 b + 5 bits around
// 2^(b + 4) - 1; mode 7 b + 1 bits around 2^b - 1 (width 0: no bits, the
// predecessor repeats); mode-7 width 9 holds the code itself.
struct LossyField {
    // A field of 0 bits writes nothing.
    int bits;
    int64_t offset;
    bool raw;
};

// For mode 7 width 0, Residual with 0 bits and offset 0 accepts only v == p. Width 1 gives 2 bits
// around 1, so differences -1..2.
LossyField LossyFieldOf(bool wide, int width) {
    if (wide) return {width + 5, (int64_t{1} << (width + 4)) - 1, false};
    if (width == 9) return {16, 0, true};
    if (width == 0) return {0, 0, false};
    return {width + 1, (int64_t{1} << width) - 1, false};
}

bool LossyFits(const Half& half, uint32_t predecessor, bool wide, int width) {
    const LossyField f = LossyFieldOf(wide, width);
    for (uint32_t v : half.values) {
        if (f.raw) {
            // A raw field takes the code whole, so only the 16-bit limit applies.
            if (v > 0xFFFF) return false;
        } else if (Residual(v, predecessor, f.offset, f.bits) < 0) {
            return false;
        }
        predecessor = v;
    }
    return true;
}

}  // namespace

// --- bit writer -------------------------------------------------------------

void LineBitWriter::Put(uint32_t value, int bits) {
    // Bits above `bits` in value are dropped. A word is appended whenever the bit count reaches a
    // multiple of 32, so Put(5, 3) on an empty writer gives 0xA0000000 and the unused low bits
    // stay zero.
    if (bits < 0 || bits > 32) Fail("field size outside 0..32");
    for (int i = bits - 1; i >= 0; --i) {
        const uint32_t bit = (value >> i) & 1u;
        const unsigned inWord = static_cast<unsigned>(m_Bits % 32);
        if (inWord == 0) m_Words.push_back(0);
        m_Words.back() |= bit << (31 - inWord);
        ++m_Bits;
    }
}

void LineBitWriter::PutAbsoluteWidth(int width) {
    if (width < 0 || width > 9) Fail("width outside 0..9");
    // Each character of the code string becomes one written bit.
    for (const char* p = kAbsoluteCode[width]; *p; ++p) Put(*p == '1' ? 1 : 0, 1);
}

// --- encoders -----------------------------------------------------------------

std::vector<uint32_t> EncodeXrqlLine(const std::vector<uint32_t>& values, const LineEncodeOptions& options) {
    // The tail is checked here too, because it is written raw without a fit check.
    for (uint32_t v : values)
        if (v > 0xFFFF) Fail("XRQL value above 65535");
    LineBitWriter out;
    const size_t clusters = values.size() / 8;
    uint32_t predecessor[2] = {0, 0};
    int previous[2] = {0, 0};
    for (size_t c = 0; c < clusters; ++c) {
        Half half[2] = {HalfOf(values, c, 0), HalfOf(values, c, 1)};
        const ClusterChoice* forced = ForcedChoice(options, c);
        for (int h = 0; h < 2; ++h) {
            if (forced) {
                half[h].width = h == 0 ? forced->widthA : forced->widthB;
                if (!XrqlFits(half[h], predecessor[h], half[h].width)) Fail("forced XRQL width too small");
            } else {
                half[h].width = 0;
                while (!XrqlFits(half[h], predecessor[h], half[h].width)) ++half[h].width;
            }
            // Both width codes, A then B, come before any field of the cluster.
            PutRepeatOrAbsolute(out, c, half[h].width, previous[h]);
            previous[h] = half[h].width;
        }
        // Interleaving A and B per position j writes the fields in the original sample order.
        for (size_t j = 0; j < 4; ++j) {
            for (int h = 0; h < 2; ++h) {
                const uint32_t v = half[h].values[j];
                const int w = half[h].width;
                if (w == 9)
                    out.Put(v, 16);
                else
                    out.Put(static_cast<uint32_t>(Residual(v, predecessor[h], (1 << (w + 4)) - 1, w + 5)), w + 5);
                predecessor[h] = v;
            }
        }
    }
    // Tail samples neither use nor update the predecessors.
    for (size_t i = 8 * clusters; i < values.size(); ++i) out.Put(values[i], 16);
    return out.Words();
}

std::vector<uint32_t> EncodeXrqtLine(const std::vector<uint32_t>& values, int rawBits, const LineEncodeOptions& options) {
    if (rawBits != 14 && rawBits != 16) Fail("XRQT raw fields are 14 or 16 bits");
    if (options.precision < 0 || options.precision > 7) Fail("XRQT precision outside 0..7");
    for (uint32_t v : values)
        if (v >= (1u << rawBits)) Fail("XRQT value above its raw field");
    const int m = options.precision;
    LineBitWriter out;
    // The 16-bit header holds m in its low 3 bits and headerHighBits above them; Put drops any
    // bits of headerHighBits beyond 13.
    out.Put((options.headerHighBits << 3) | static_cast<uint32_t>(m), 16);
    const size_t clusters = values.size() / 8;
    uint32_t predecessor[2] = {0, 0};
    int previous[2] = {0, 0};
    for (size_t c = 0; c < clusters; ++c) {
        Half half[2] = {HalfOf(values, c, 0), HalfOf(values, c, 1)};
        int shift = 0;
        if (const ClusterChoice* forced = ForcedChoice(options, c)) {
            half[0].width = forced->widthA;
            half[1].width = forced->widthB;
            shift = forced->shift;
            if (shift < 0 || shift > 4) Fail("XRQT shift outside 0..4");
        } else {
            // Exact choices only: both non-raw halves share width = shift.
            const int k0 = XrqtSmallestExact(half[0], predecessor[0], m);
            const int k1 = XrqtSmallestExact(half[1], predecessor[1], m);
            // Both halves raw gives shift 0. One half raw gives the other half's k. Otherwise the
            // larger k is taken, because raising k only widens the allowed differences. For
            // example, m = 2, k0 = 0 and k1 = 2 give 4-bit fields in both halves.
            const int k = k0 == 9 ? (k1 == 9 ? 0 : k1) : (k1 == 9 ? k0 : std::max(k0, k1));
            half[0].width = k0 == 9 ? 9 : k;
            half[1].width = k1 == 9 ? 9 : k;
            shift = k;
        }
        uint32_t q[2][4];
        for (int h = 0; h < 2; ++h) {
            // Raw halves leave q[h] unset, and their fields never read it.
            if (half[h].width != 9 && !XrqtFields(half[h], predecessor[h], half[h].width, shift, m, q[h]))
                Fail("values do not fit the XRQT width and shift");
            PutStep(out, c, half[h].width, previous[h]);
            previous[h] = half[h].width;
        }
        // The shift is written once per cluster, after both width codes: "1" for 0, or "0"
        // followed by shift - 1 in 2 bits for 1..4.
        if (shift == 0) {
            out.Put(1, 1);
        } else {
            out.Put(0, 1);
            out.Put(static_cast<uint32_t>(shift - 1), 2);
        }
        for (size_t j = 0; j < 4; ++j) {
            for (int h = 0; h < 2; ++h) {
                if (half[h].width == 9)
                    out.Put(half[h].values[j], rawBits);
                else
                    out.Put(q[h][j], m + shift);
                // Raw halves advance the predecessor as well, so the next cluster's differences
                // start from the actual value.
                predecessor[h] = half[h].values[j];
            }
        }
    }
    // XRQT tails use the raw field size, 14 or 16 bits.
    for (size_t i = 8 * clusters; i < values.size(); ++i) out.Put(values[i], rawBits);
    return out.Words();
}

// Codes are not range-checked up front; an oversized code fails the fit tests instead, and the
// tail is checked separately below.
std::vector<uint32_t> EncodeLossyLine(const std::vector<uint32_t>& codes, bool wide, const LineEncodeOptions& options) {
    LineBitWriter out;
    const size_t clusters = codes.size() / 8;
    uint32_t predecessor[2] = {0, 0};
    int previous[2] = {0, 0};
    for (size_t c = 0; c < clusters; ++c) {
        Half half[2] = {HalfOf(codes, c, 0), HalfOf(codes, c, 1)};
        const ClusterChoice* forced = ForcedChoice(options, c);
        for (int h = 0; h < 2; ++h) {
            if (forced) {
                half[h].width = h == 0 ? forced->widthA : forced->widthB;
                if (!LossyFits(half[h], predecessor[h], wide, half[h].width)) Fail("forced lossy width too small");
            } else {
                // Mode 5 stops at width 4, which gives 9 bits around 255 and so covers any step
                // between codes 0..255; mode 7 may reach width 9, which is raw.
                const int widest = wide ? 4 : 9;
                half[h].width = 0;
                while (half[h].width <= widest && !LossyFits(half[h], predecessor[h], wide, half[h].width))
                    ++half[h].width;
                if (half[h].width > widest) Fail("lossy codes do not fit");
            }
            PutRepeatOrAbsolute(out, c, half[h].width, previous[h]);
            previous[h] = half[h].width;
        }
        for (size_t j = 0; j < 4; ++j) {
            for (int h = 0; h < 2; ++h) {
                const uint32_t v = half[h].values[j];
                const LossyField f = LossyFieldOf(wide, half[h].width);
                // Mode-7 width 0 writes no bits here, and raw width 9 writes the code in 16 bits.
                out.Put(f.raw ? v : static_cast<uint32_t>(Residual(v, predecessor[h], f.offset, f.bits)), f.bits);
                predecessor[h] = v;
            }
        }
    }
    for (size_t i = 8 * clusters; i < codes.size(); ++i) {
        // Tail codes bypass LossyFits, so this is their only check.
        if (codes[i] > 0xFFFF) Fail("tail code above 16 bits");
        out.Put(codes[i], 16);
    }
    return out.Words();
}

// Any mode not listed falls through to XRQL.
std::vector<uint32_t> EncodeLine(uint32_t mode, const std::vector<uint32_t>& values, const LineEncodeOptions& options) {
    switch (mode) {
    case 5: return EncodeLossyLine(values, true, options);
    case 7: return EncodeLossyLine(values, false, options);
    case 6:
    case 12: return EncodeXrqtLine(values, 14, options);
    case 9: return EncodeXrqtLine(values, 16, options);
    default: return EncodeXrqlLine(values, options);
    }
}

// --- expectations -------------------------------------------------------------

int ModeDepth(uint32_t mode) {
    // The depth sets the left shift in ExpectedSamples.
    switch (mode) {
    case 3:
    case 6: return 14;
    case 11:
    case 12: return 12;
    case 5:
    case 7: return 8;
    default: return 16;
    }
}

bool IsLossyMode(uint32_t mode) { return mode == 5 || mode == 7; }

uint32_t ModeMaxValue(uint32_t mode) {
    if (IsLossyMode(mode)) return 255;
    if (mode == 6 || mode == 12) return 16383;  // 14-bit raw fields and range
    return 65535;
}

// For example, code 2 gives x = 135 and x^2 / 16383 ≈ 1.11, which rounds to 1, so the entry is 4.
// Code 255 gives 65084, which still fits 16 bits. 64-bit arithmetic keeps 2 x^2 from overflowing.
uint16_t GammaEntry(uint32_t code) {
    if (code > 255) Fail("gamma code above 255");
    // round(x^2 / 16383) with halves up, x = 64 i + 7: floor((2 x^2 + 16383) / 32766).
    const uint64_t x = 64 * code + 7;
    return static_cast<uint16_t>(4 * ((2 * x * x + 16383) / 32766));
}

std::vector<uint16_t> ExpectedSamples(uint32_t mode, const std::vector<uint32_t>& values) {
    std::vector<uint16_t> out;
    out.reserve(values.size());
    const int depth = ModeDepth(mode);
    for (uint32_t v : values)
        out.push_back(IsLossyMode(mode) ? GammaEntry(v) : static_cast<uint16_t>(v << (16 - depth)));
    return out;
}

// The filler word follows every line, the last one included.
std::vector<uint32_t> JoinSequential(const std::vector<std::vector<uint32_t>>& lines) {
    std::vector<uint32_t> out;
    for (const auto& line : lines) {
        out.insert(out.end(), line.begin(), line.end());
        out.push_back(0xA5A5A5A5u);  // the skipped word: anything
    }
    return out;
}

// memcpy gives the words' host byte order; the empty check avoids copying from the data() of an
// empty vector.
std::vector<uint8_t> WordBytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out(4 * words.size());
    if (!words.empty()) std::memcpy(out.data(), words.data(), out.size());
    return out;
}

}  // namespace ostrel_test
