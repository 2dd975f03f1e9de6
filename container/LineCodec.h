#pragma once
// LineCodec: the sensor-line codec. Turns one stored sensor line (XRQL,
// XRQT or lossy format, chosen by the coding mode) into `m_nWidth` unsigned
// 16-bit samples. The library carries two copies of the codec, the engine's
// and the container's (see container/SimpleCompress.h); they share this one
// implementation and differ only in the LineCodecCopy they are bound to,
// which holds their own gamma table and one-time notices.
//
// Input bounds: every decoder is given the end of its input and reads every
// byte at or past it as zero, so a truncated or corrupt line decodes to wrong
// samples but never reads outside its input. DecodeLine with a size tells
// whether the line's codes ended inside its bytes: a line whose decoding
// needed bits past its end is truncated or corrupt. The overloads that take no size
// (kept for callers that hold whole lines) bound the line by
// MaxLineBytes(width), the largest size a line of that width can have; the
// source must be readable that far. Prefer the overloads with a size.
//
// Output bounds: a line decoder writes exactly `m_nWidth` samples. The
// line-number overloads and Decode write into the image given to SetSrc, at
// sample line x width, and refuse line numbers at or past the image's lines.
//
// Not thread-safe: one object per thread (objects are cheap; nothing is
// allocated).
#include "container/GammaLUT.h"
#include "container/LineCodecBits.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Process-wide state of one codec copy: its gamma table and the flags of its
// one-time notices.
class LineCodecCopy {
public:
    enum Notice { kUnknownMode, kInvalidCode, kClampFixed, kNoticeCount };
    // Receives a notice (mode is the coding mode for kUnknownMode).
    using Sink = void (*)(Notice notice, unsigned mode);

    explicit LineCodecCopy(Sink sink) : m_Sink(sink) {}
    LineCodecCopy(const LineCodecCopy&) = delete;
    LineCodecCopy& operator=(const LineCodecCopy&) = delete;

    // Hands the notice to the sink the first time it occurs in the process.
    void ReportOnce(Notice notice, unsigned mode);
    GammaLUT& Gamma() { return m_Gamma; }

private:
    Sink m_Sink;
    GammaLUT m_Gamma;
    std::atomic<bool> m_Reported[kNoticeCount] = {};
};

class LineCodec {
public:
    // Coding modes of stored lines; any other value is decoded as XRQL at
    // depth 16 after a one-time notice.
    enum Mode : uint32_t {
        kModeXRQL14 = 3,
        kModeLossyWide = 5,
        kModeXRQT14 = 6,
        kModeLossyNarrow = 7,
        kModeXRQL16 = 8,
        kModeXRQT16 = 9,
        kModeXRQL12 = 11,
        kModeXRQT12 = 12,
    };

    // Bit of a line-index entry that marks the line as decoded.
    static constexpr uint32_t kDecodedMark = 1u << 30;

    // Largest number of bytes a stored line of this width can occupy, with
    // room for the word the decoders may load ahead.
    static size_t MaxLineBytes(int width);

    // Image (destination of Decode and of the line-number overloads; may be
    // null when only DecodeLine(src, dst, ...) is used), samples per line and
    // lines. A negative width or line count counts as 0.
    void SetSrc(unsigned int* image, int width, int lines);
    // Start of the compressed data; places the 32-bit reader there with an
    // empty buffer. Without a size each line is bounded by MaxLineBytes.
    void SetCpr(unsigned int* cpr);
    void SetCpr(unsigned int* cpr, size_t bytes);
    // Line index: one byte offset (from the compressed data's start) per line.
    void SetIndex(unsigned int* index);

    // Decodes the stored line at src into `m_nWidth` samples at dst. False
    // when the decoding ran past the srcBytes bytes (all samples are written
    // either way; those from past the end are made of zero bits).
    bool DecodeLine(const void* src, size_t srcBytes, unsigned short* dst, Mode mode);
    void DecodeLine(unsigned int* src, unsigned short* dst, Mode mode);

    // Decodes line `line` through the index into the image and marks it
    // decoded. Returns false without decoding when the line is already
    // marked, lies outside the image, or image, index or data are not set.
    // An offset past the end of the compressed data decodes as all-zero input.
    bool DecodeLine(unsigned int line, Mode mode);
    bool DecodeLine(unsigned int line, bool lossy);  // mode 5 when lossy, else 3
    // The same from the caller's src; the index (if set) serves only for the mark.
    bool DecodeLine(unsigned int line, const void* src, size_t srcBytes, Mode mode);
    bool DecodeLine(unsigned int line, unsigned int* src, Mode mode);

    // Decodes all lines of a sequential stream starting at the reader
    // position: each line starts on a word boundary and is followed by one
    // skipped word.
    void Decode(Mode mode);
    void Decode(bool lossy);

    // Fast decoders of one line (dst receives 16-bit samples). They return
    // false and touch nothing for a depth they do not handle (XRQL: 12, 14,
    // 16; XRQT: 12, 14). The line is bounded by MaxLineBytes.
    bool DeClusterLineXRQL(unsigned int* src, unsigned int* dst, int depth);
    bool DeClusterLineXRQT(unsigned int* src, unsigned int* dst, int depth);
    // General decoder: one line of any mode from the 32-bit reader's position.
    void DeClusterLine(unsigned int* dst, Mode mode);
    // Lossy decoder (modes 5 and 7) from the 32-bit reader's position.
    void DeClusterLineLossy(unsigned int* dst, Mode mode);

    // Fills the copy's gamma table on the first call in the process.
    void InitGammaLUT();

protected:
    explicit LineCodec(LineCodecCopy& copy);

    // Decoders over the byte range [src, end); false when the line's codes
    // did not end inside the range.
    bool DecodeRange(const uint8_t* src, const uint8_t* end, uint16_t* dst, Mode mode);
    bool FastXRQL(const uint8_t* src, const uint8_t* end, uint16_t* dst, int depth);
    bool FastXRQT(const uint8_t* src, const uint8_t* end, uint16_t* dst, int depth);
    // From the 32-bit reader's state, reading up to m_pEnd.
    void GeneralLine(uint16_t* dst, Mode mode);
    void LossyLine(uint16_t* dst, Mode mode);

    // Loads the word at src into the 32-bit reader (bounded by end).
    void StartReader(const uint8_t* src, const uint8_t* end);
    // End of the 32-bit reader's input: the data's end, else one line's bound.
    const uint8_t* ReaderEnd() const;
    const uint8_t* LineBound(const uint8_t* src) const { return src + MaxLineBytes(m_nWidth); }
    uint16_t* ImageLine(unsigned int line) const;
    int Clusters() const { return m_nWidth >= 8 ? ((m_nWidth - 8) >> 3) + 1 : 0; }

    int m_nWidth = 0;
    int m_nLines = 0;
    unsigned int* m_pImage = nullptr;
    // Byte pointers: index offsets count in bytes and a line may end inside a word.
    const uint8_t* m_pCprStart = nullptr;
    const uint8_t* m_pCur = nullptr;  // next word of the 32-bit reader
    unsigned int* m_pIndex = nullptr;
    int m_nAvail = 0;                 // unread bits left in m_nBuffer
    uint32_t m_nBuffer = 0;
    const uint16_t* m_pGammaLUT = nullptr;
    uint64_t m_nAcc = 0;              // bit accumulator of the fast decoders
    uint8_t m_nAccBits = 0;
    const uint8_t* m_pCur64 = nullptr;
    const uint8_t* m_pCprEnd = nullptr;  // end of the compressed data; null when not given
    const uint8_t* m_pEnd = nullptr;     // end of the 32-bit reader's current input
    uint64_t m_nPhantom = 0;             // bits the 32-bit reader loaded from past m_pEnd
    bool m_bOverran = false;             // the last line decoded needed bits past its input's end
    LineCodecCopy* m_pCopy;
};
