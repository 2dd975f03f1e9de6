#pragma once
// Huffman tables of the lossless-JPEG codec: the decoder's lookup table built
// from a DHT table's 16 counts and symbol list, and the encoder's canonical
// code built from the frequencies of the difference categories.
//
// Codes are canonical (by length, then in symbol-list order). The symbols of
// a lossless scan are difference categories 0 to 16.
#include <cstdint>
#include <vector>

constexpr int kLosslessJpegCategories = 17;  // SSSS 0..16

// Lookup over the longest code length L: 2^L entries, each holding the code
// length in its low byte and the symbol in its high byte. A code of length l
// fills the 2^(L - l) entries that begin with it; entries after the last code
// hold length L and the last symbol. Decoding peeks L bits, looks them up and
// consumes only the entry's length.
struct LosslessJpegHuffmanTable {
    std::vector<uint16_t> lookup;
    int bits = 0;  // L; 0 = no table defined

    bool Defined() const { return bits > 0; }
};

// Builds the lookup table of one DHT table (a table without codes leaves it
// undefined). Refuses (false, table untouched) counts that assign more codes
// to a length than it has room for (over-subscribed) and symbols above 16.
// Throws std::bad_alloc when the table cannot be allocated.
bool BuildLosslessJpegHuffmanTable(const uint8_t counts[16], const uint8_t* symbols, LosslessJpegHuffmanTable& table);

// A length-limited (16 bits) canonical code for the categories, as the DHT
// segment writes it, with each used category's code and length.
struct LosslessJpegHuffmanCode {
    uint8_t counts[16] = {};
    std::vector<uint8_t> symbols;
    uint16_t code[kLosslessJpegCategories] = {};
    uint8_t length[kLosslessJpegCategories] = {};
};

// Makes the code from category frequencies. No code is all ones, and a
// category that never occurs gets no code; at least one category must occur.
LosslessJpegHuffmanCode MakeLosslessJpegHuffmanCode(const uint64_t frequency[kLosslessJpegCategories]);
