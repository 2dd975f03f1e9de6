// Set-up, dispatch by coding mode, the line-index and sequential roads of the
// sensor-line codec. The decoders themselves live in LineCodecFastXRQL.cpp,
// LineCodecFastXRQT.cpp, LineCodecGeneral.cpp and LineCodecLossy.cpp.
#include "container/LineCodec.h"

#include <algorithm>

using namespace linecodec;

void LineCodecCopy::ReportOnce(Notice notice, unsigned mode) {
    std::atomic<bool>& reported = m_Reported[notice];
    if (reported.load(std::memory_order_relaxed) || reported.exchange(true)) return;
    m_Sink(notice, mode);
}

LineCodec::LineCodec(LineCodecCopy& copy) : m_pGammaLUT(copy.Gamma().Table()), m_pCopy(&copy) {}

size_t LineCodec::MaxLineBytes(int width) {
    // Line header (16), per cluster at most 12 + 3 bits of codes and eight
    // 16-bit fields, 16 bits per tail sample; plus two words of read-ahead.
    const uint64_t w = width > 0 ? static_cast<uint64_t>(width) : 0;
    const uint64_t bits = 16 + (w / 8) * (17 + 8 * 16) + (w % 8) * 16;
    return static_cast<size_t>(4 * ((bits + 31) / 32 + 2));
}

void LineCodec::SetSrc(unsigned int* image, int width, int lines) {
    m_pImage = image;
    m_nWidth = std::max(width, 0);
    m_nLines = std::max(lines, 0);
}

void LineCodec::SetCpr(unsigned int* cpr) {
    m_pCprStart = reinterpret_cast<const uint8_t*>(cpr);
    m_pCprEnd = nullptr;
    m_pEnd = nullptr;
    m_pCur = m_pCprStart;
    m_nBuffer = 0;
    m_nAvail = 0;
    m_nPhantom = 0;
}

void LineCodec::SetCpr(unsigned int* cpr, size_t bytes) {
    SetCpr(cpr);
    if (cpr) m_pCprEnd = m_pEnd = m_pCprStart + bytes;
}

void LineCodec::SetIndex(unsigned int* index) { m_pIndex = index; }

void LineCodec::InitGammaLUT() { m_pCopy->Gamma().Init(); }

const uint8_t* LineCodec::ReaderEnd() const { return m_pEnd ? m_pEnd : LineBound(m_pCur); }

uint16_t* LineCodec::ImageLine(unsigned int line) const {
    // Whole lines of samples: line x width in 64-bit arithmetic, so an odd
    // width never lets a line overlap the previous one's last sample.
    return reinterpret_cast<uint16_t*>(m_pImage) + static_cast<size_t>(line) * static_cast<size_t>(m_nWidth);
}

void LineCodec::StartReader(const uint8_t* src, const uint8_t* end) {
    m_pCur = src;
    m_pEnd = end;
    m_nPhantom = 0;
    m_nBuffer = LoadWordCounted(m_pCur, end, m_nPhantom);
    m_nAvail = 32;
}

bool LineCodec::DecodeRange(const uint8_t* src, const uint8_t* end, uint16_t* dst, Mode mode) {
    m_bOverran = false;
    switch (mode) {
    case kModeLossyWide:
    case kModeLossyNarrow:
        StartReader(src, end);
        LossyLine(dst, mode);
        return !m_bOverran;
    case kModeXRQL14: FastXRQL(src, end, dst, 14); return !m_bOverran;
    case kModeXRQL16: FastXRQL(src, end, dst, 16); return !m_bOverran;
    case kModeXRQL12: FastXRQL(src, end, dst, 12); return !m_bOverran;
    case kModeXRQT14: FastXRQT(src, end, dst, 14); return !m_bOverran;
    case kModeXRQT12: FastXRQT(src, end, dst, 12); return !m_bOverran;
    case kModeXRQT16: break;  // no fast decoder at depth 16: the general one decodes it
    default: m_pCopy->ReportOnce(LineCodecCopy::kUnknownMode, mode); break;
    }
    StartReader(src, end);
    GeneralLine(dst, mode);
    return !m_bOverran;
}

bool LineCodec::DecodeLine(const void* src, size_t srcBytes, unsigned short* dst, Mode mode) {
    const auto* begin = static_cast<const uint8_t*>(src);
    return DecodeRange(begin, begin + srcBytes, dst, mode);
}

void LineCodec::DecodeLine(unsigned int* src, unsigned short* dst, Mode mode) {
    const auto* begin = reinterpret_cast<const uint8_t*>(src);
    DecodeRange(begin, LineBound(begin), dst, mode);
}

bool LineCodec::DecodeLine(unsigned int line, Mode mode) {
    if (!m_pIndex || !m_pCprStart || !m_pImage || line >= static_cast<unsigned>(m_nLines)) return false;
    const uint32_t entry = m_pIndex[line];
    if (entry & kDecodedMark) return false;
    m_pIndex[line] = entry | kDecodedMark;
    if (!m_pCprEnd) {
        const uint8_t* src = m_pCprStart + entry;
        DecodeRange(src, LineBound(src), ImageLine(line), mode);
        return true;
    }
    const size_t size = static_cast<size_t>(m_pCprEnd - m_pCprStart);
    DecodeRange(m_pCprStart + std::min<size_t>(entry, size), m_pCprEnd, ImageLine(line), mode);
    return true;
}

bool LineCodec::DecodeLine(unsigned int line, bool lossy) {
    return DecodeLine(line, lossy ? kModeLossyWide : kModeXRQL14);
}

bool LineCodec::DecodeLine(unsigned int line, const void* src, size_t srcBytes, Mode mode) {
    if (!src || !m_pImage || line >= static_cast<unsigned>(m_nLines)) return false;
    if (m_pIndex) {
        if (m_pIndex[line] & kDecodedMark) return false;
        m_pIndex[line] |= kDecodedMark;
    }
    const auto* begin = static_cast<const uint8_t*>(src);
    DecodeRange(begin, begin + srcBytes, ImageLine(line), mode);
    return true;
}

bool LineCodec::DecodeLine(unsigned int line, unsigned int* src, Mode mode) {
    return DecodeLine(line, src, MaxLineBytes(m_nWidth), mode);
}

void LineCodec::Decode(Mode mode) {
    if (!m_pImage || !m_pCur || m_nLines == 0) return;
    // Without a data size, bound the stream by its lines' largest size.
    if (!m_pCprEnd) m_pEnd = m_pCur + static_cast<size_t>(m_nLines) * (MaxLineBytes(m_nWidth) + 4);
    m_nBuffer = LoadWordGuarded(m_pCur, m_pEnd);
    m_nAvail = 32;
    for (int i = 0; i < m_nLines; ++i) {
        GeneralLine(ImageLine(static_cast<unsigned>(i)), mode);
        // Skip the word after the one holding the line's last bit. When the
        // line used its last word exactly, that word is already in the buffer.
        if (m_nAvail != 32) LoadWordGuarded(m_pCur, m_pEnd);
        m_nBuffer = LoadWordGuarded(m_pCur, m_pEnd);
        m_nAvail = 32;
    }
}

void LineCodec::Decode(bool lossy) { Decode(lossy ? kModeLossyWide : kModeXRQL14); }

void LineCodec::DeClusterLine(unsigned int* dst, Mode mode) {
    m_pEnd = ReaderEnd();
    GeneralLine(reinterpret_cast<uint16_t*>(dst), mode);
}

void LineCodec::DeClusterLineLossy(unsigned int* dst, Mode mode) {
    m_pEnd = ReaderEnd();
    LossyLine(reinterpret_cast<uint16_t*>(dst), mode);
}

bool LineCodec::DeClusterLineXRQL(unsigned int* src, unsigned int* dst, int depth) {
    const auto* begin = reinterpret_cast<const uint8_t*>(src);
    return FastXRQL(begin, LineBound(begin), reinterpret_cast<uint16_t*>(dst), depth);
}

bool LineCodec::DeClusterLineXRQT(unsigned int* src, unsigned int* dst, int depth) {
    const auto* begin = reinterpret_cast<const uint8_t*>(src);
    return FastXRQT(begin, LineBound(begin), reinterpret_cast<uint16_t*>(dst), depth);
}
