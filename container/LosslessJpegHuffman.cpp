// Huffman tables of the lossless-JPEG codec; see LosslessJpegHuffman.h.
#include "container/LosslessJpegHuffman.h"

#include <algorithm>

bool BuildLosslessJpegHuffmanTable(const uint8_t counts[16], const uint8_t* symbols, LosslessJpegHuffmanTable& table) {
    int total = 0, longest = 0;
    for (int l = 1; l <= 16; ++l) {
        total += counts[l - 1];
        if (counts[l - 1]) longest = l;
    }
    if (total == 0) {  // a table without codes leaves the identifier undefined
        table = LosslessJpegHuffmanTable{};
        return true;
    }
    for (int i = 0; i < total; ++i)
        if (symbols[i] >= kLosslessJpegCategories) return false;

    // Canonical codes: consecutive within a length, doubled between lengths.
    // A length whose codes would run past 2^l is over-subscribed.
    uint32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        code += counts[l - 1];
        if (code > (1u << l)) return false;
        code <<= 1;
    }

    std::vector<uint16_t> lookup(size_t{1} << longest);
    size_t entry = 0;
    int k = 0;
    for (int l = 1; l <= longest; ++l) {
        const size_t span = size_t{1} << (longest - l);
        for (int i = 0; i < counts[l - 1]; ++i, ++k) {
            const uint16_t value = static_cast<uint16_t>(l | (symbols[k] << 8));
            std::fill_n(lookup.begin() + entry, span, value);
            entry += span;
        }
    }
    const uint16_t rest = static_cast<uint16_t>(longest | (symbols[total - 1] << 8));
    std::fill(lookup.begin() + entry, lookup.end(), rest);

    table.lookup = std::move(lookup);
    table.bits = longest;
    return true;
}

LosslessJpegHuffmanCode MakeLosslessJpegHuffmanCode(const uint64_t frequency[kLosslessJpegCategories]) {
    // Code lengths by repeated merging of the two rarest entries, with one
    // extra entry of frequency 1 that reserves the all-ones code; then the
    // lengths are limited to 16 bits and the reserved code is dropped.
    constexpr int kReserved = kLosslessJpegCategories;
    constexpr int n = kLosslessJpegCategories + 1;
    uint64_t freq[n];
    int codeSize[n] = {}, others[n];
    for (int i = 0; i < kLosslessJpegCategories; ++i) freq[i] = frequency[i];
    freq[kReserved] = 1;
    std::fill_n(others, n, -1);

    for (;;) {
        int v1 = -1, v2 = -1;
        for (int i = 0; i < n; ++i) {  // rarest, ties to the larger index
            if (freq[i] && (v1 < 0 || freq[i] <= freq[v1])) v1 = i;
        }
        for (int i = 0; i < n; ++i) {
            if (i != v1 && freq[i] && (v2 < 0 || freq[i] <= freq[v2])) v2 = i;
        }
        if (v2 < 0) break;
        freq[v1] += freq[v2];
        freq[v2] = 0;
        for (++codeSize[v1]; others[v1] >= 0;) ++codeSize[v1 = others[v1]];
        others[v1] = v2;
        for (++codeSize[v2]; others[v2] >= 0;) ++codeSize[v2 = others[v2]];
    }

    int bits[33] = {};
    for (int i = 0; i < n; ++i)
        if (codeSize[i]) ++bits[codeSize[i]];
    for (int i = 32; i > 16; --i) {
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0) --j;
            bits[i] -= 2;
            bits[i - 1] += 1;
            bits[j + 1] += 2;
            bits[j] -= 1;
        }
    }
    int longest = 16;
    while (bits[longest] == 0) --longest;
    --bits[longest];  // the reserved all-ones code

    LosslessJpegHuffmanCode out;
    for (int l = 1; l <= 16; ++l) out.counts[l - 1] = static_cast<uint8_t>(bits[l]);

    // Symbols by rising code size; the reserved entry, rarest of all, sorts
    // last among its size and so falls off the end.
    for (int size = 1; size <= 32; ++size)
        for (int i = 0; i < kLosslessJpegCategories; ++i)
            if (codeSize[i] == size) out.symbols.push_back(static_cast<uint8_t>(i));
    int total = 0;
    for (int l = 1; l <= 16; ++l) total += bits[l];
    out.symbols.resize(static_cast<size_t>(total));

    uint32_t code = 0;
    int k = 0;
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < bits[l]; ++i, ++k) {
            out.code[out.symbols[k]] = static_cast<uint16_t>(code++);
            out.length[out.symbols[k]] = static_cast<uint8_t>(l);
        }
        code <<= 1;
    }
    return out;
}
