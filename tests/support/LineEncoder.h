#pragma once
// Encoders for the stored sensor-line formats (XRQL, XRQT, lossy), written
// from the format description alone and independently of the library's
// decoder, so that a misreading of the format is not mirrored on both sides.
//
// A line of W samples is C = W / 8 clusters of eight samples (even positions
// form half A, odd positions half B, each half with its own width per
// cluster) followed by W % 8 tail samples. Fields are packed most significant
// bit first into 32-bit words; the last word is padded with zeros at its low
// end. Words are returned as numbers (the decoder reads them in host order).
//
// Each encoder chooses the smallest widths that hold the line exactly, or
// takes the widths (and XRQT shift) a test forces per cluster; a value the
// format (or the forced choice) cannot hold throws std::invalid_argument.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ostrel_test {

// Packs fields most significant bit first into 32-bit words.
class LineBitWriter {
public:
    // The low `bits` bits (0..32) of value.
    void Put(uint32_t value, int bits);
    // The absolute width code of width 0..9 (without the leading 0 or 00).
    void PutAbsoluteWidth(int width);
    size_t Bits() const { return m_Bits; }
    const std::vector<uint32_t>& Words() const { return m_Words; }

private:
    std::vector<uint32_t> m_Words;
    size_t m_Bits = 0;
};

// The choice for one cluster: widths 0..9 of both halves and, for XRQT, the
// shift 0..4. A cluster without a choice (or with widthA < 0) is chosen by
// the encoder.
struct ClusterChoice {
    int widthA = -1;
    int widthB = -1;
    int shift = 0;
};

struct LineEncodeOptions {
    std::vector<ClusterChoice> clusters;  // by cluster index; missing ones are automatic
    int precision = 2;                    // XRQT line precision m, 0..7
    uint32_t headerHighBits = 0;          // XRQT: the 13 header bits above m
};

// XRQL: values below 2^16.
std::vector<uint32_t> EncodeXrqlLine(const std::vector<uint32_t>& values, const LineEncodeOptions& options = {});
// XRQT with raw and tail fields of rawBits (14 or 16): values below 2^rawBits.
std::vector<uint32_t> EncodeXrqtLine(const std::vector<uint32_t>& values, int rawBits,
                                     const LineEncodeOptions& options = {});
// Lossy: mode 5 (wide residuals) when wide, else mode 7. Codes are 0..255
// except where a whole 16-bit field holds them (mode-7 width 9, tail).
std::vector<uint32_t> EncodeLossyLine(const std::vector<uint32_t>& codes, bool wide,
                                      const LineEncodeOptions& options = {});

// Encodes a line in the format of a coding mode: 3, 8, 11 and unlisted modes
// XRQL; 6, 12 XRQT with 14-bit raw fields; 9 XRQT with 16-bit raw fields;
// 5, 7 lossy.
std::vector<uint32_t> EncodeLine(uint32_t mode, const std::vector<uint32_t>& values,
                                 const LineEncodeOptions& options = {});

// Sample depth of a coding mode (lossy modes: 8, the code size).
int ModeDepth(uint32_t mode);
bool IsLossyMode(uint32_t mode);
// Largest value a line of the mode can hold exactly.
uint32_t ModeMaxValue(uint32_t mode);

// Gamma-table entry of code 0..255: 4 x round(((64 i + 7) / 16383)^2 x 16383),
// halves rounded up, in exact integer arithmetic.
uint16_t GammaEntry(uint32_t code);
// The 16-bit samples a decoder gives for a line of these values: the low 16
// bits of value x 2^(16 - depth), or the gamma entry of each code.
std::vector<uint16_t> ExpectedSamples(uint32_t mode, const std::vector<uint32_t>& values);

// A sequential stream: the lines in order, each followed by one skipped word.
std::vector<uint32_t> JoinSequential(const std::vector<std::vector<uint32_t>>& lines);
// The words' bytes in host order, as the decoder reads them from memory.
std::vector<uint8_t> WordBytes(const std::vector<uint32_t>& words);

// An exact-size heap copy of some bytes, so that AddressSanitizer reports
// any read past their end.
class ExactBytes {
public:
    explicit ExactBytes(const std::vector<uint8_t>& bytes, size_t size) : m_Size(size), m_Data(new uint8_t[size]) {
        std::memset(m_Data.get(), 0, m_Size);
        const size_t copied = bytes.size() < size ? bytes.size() : size;
        if (copied) std::memcpy(m_Data.get(), bytes.data(), copied);
    }
    explicit ExactBytes(const std::vector<uint8_t>& bytes) : ExactBytes(bytes, bytes.size()) {}
    uint8_t* data() { return m_Data.get(); }
    unsigned int* words() { return reinterpret_cast<unsigned int*>(m_Data.get()); }
    size_t size() const { return m_Size; }

private:
    size_t m_Size;
    std::unique_ptr<uint8_t[]> m_Data;
};

}  // namespace ostrel_test
