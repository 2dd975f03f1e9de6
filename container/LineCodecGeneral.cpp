// The general decoder: one line of any mode from the 32-bit reader's current
// position (the road of Decode, of mode 9 and of the unlisted modes).
//  - Modes 6, 9, 12: XRQT (line header, step codes and shift per cluster,
//    raw and tail fields of 14 bits, 16 in mode 9), values clamped to
//    0..16383 (0..65535 in mode 9).
//  - Modes 5, 7: the lossy decoder.
//  - Every other mode: XRQL at the mode's depth (3: 14, 11: 12, otherwise 16).
//    An unlisted mode wraps its values modulo 2^16 like the listed XRQL modes.
// Both samples of a pair are read as one field of both widths.
#include "container/LineCodec.h"

using namespace linecodec;

namespace {

struct Pair {
    uint32_t a, b;
};

inline Pair ReadPair(WordReader& in, const HalfRule& a, const HalfRule& b) {
    const uint32_t f = in.Read(static_cast<int>(a.fieldBits + b.fieldBits));
    return {f >> b.fieldBits, f & static_cast<uint32_t>(Mask(static_cast<int>(b.fieldBits)))};
}

int ReadRepeatOrAbsolute(WordReader& in, int previous) {
    const uint8_t code = kRepeatOrAbsoluteTable[in.Peek(6)];
    in.Read(CodeLength(code));
    return CodeWidth(code) == kRepeatWidth ? previous : CodeWidth(code);
}

int ReadStep(WordReader& in, int previous) {
    const uint32_t step = in.Read(2);
    if (step != 0) return StepWidth(step, previous);
    const uint8_t code = kAbsoluteTable[in.Peek(5)];
    in.Read(CodeLength(code));
    return CodeWidth(code);
}

void XrqlLine(WordReader& in, uint16_t* dst, int width, int clusters, unsigned outShift) {
    int wa = 0, wb = 0;
    uint32_t va = 0, vb = 0;
    for (int c = 0; c < clusters; ++c) {
        wa = ReadRepeatOrAbsolute(in, wa);
        wb = ReadRepeatOrAbsolute(in, wb);
        const HalfRule& a = kXrqlRules[static_cast<size_t>(wa)];
        const HalfRule& b = kXrqlRules[static_cast<size_t>(wb)];
        uint16_t* out = dst + 8 * c;
        for (int k = 0; k < 4; ++k) {
            const Pair p = ReadPair(in, a, b);
            va = (va & static_cast<uint32_t>(a.predMask)) + p.a - static_cast<uint32_t>(a.bias);
            vb = (vb & static_cast<uint32_t>(b.predMask)) + p.b - static_cast<uint32_t>(b.bias);
            out[2 * k] = static_cast<uint16_t>(va << outShift);
            out[2 * k + 1] = static_cast<uint16_t>(vb << outShift);
        }
    }
    for (int i = 8 * clusters; i < width; ++i) dst[i] = static_cast<uint16_t>(in.Read(16) << outShift);
}

// Returns the OR of the unclamped values (for the clamp notice).
int32_t XrqtLine(WordReader& in, uint16_t* dst, int width, int clusters, unsigned outShift, int rawBits,
                 int32_t maxValue) {
    const int precision = static_cast<int>(in.Read(16) & 7);
    int wa = 0, wb = 0;
    int32_t va = 0, vb = 0, any = 0;
    for (int c = 0; c < clusters; ++c) {
        wa = ReadStep(in, wa);
        wb = ReadStep(in, wb);
        const uint8_t shiftCode = kShiftTable[in.Peek(3)];
        in.Read(CodeLength(shiftCode));
        const int shift = CodeWidth(shiftCode);
        const HalfRule a = XrqtRule(wa, shift, precision, rawBits);
        const HalfRule b = XrqtRule(wb, shift, precision, rawBits);
        uint16_t* out = dst + 8 * c;
        for (int k = 0; k < 4; ++k) {
            const Pair p = ReadPair(in, a, b);
            va = (va & a.predMask) - a.bias + static_cast<int32_t>(p.a << a.shift);
            vb = (vb & b.predMask) - b.bias + static_cast<int32_t>(p.b << b.shift);
            any |= va | vb;
            va = Clamp(va, 0, maxValue);
            vb = Clamp(vb, 0, maxValue);
            out[2 * k] = static_cast<uint16_t>(static_cast<uint32_t>(va) << outShift);
            out[2 * k + 1] = static_cast<uint16_t>(static_cast<uint32_t>(vb) << outShift);
        }
    }
    for (int i = 8 * clusters; i < width; ++i) dst[i] = static_cast<uint16_t>(in.Read(rawBits) << outShift);
    return any;
}

}  // namespace

void LineCodec::GeneralLine(uint16_t* dst, Mode mode) {
    if (mode == kModeLossyWide || mode == kModeLossyNarrow) {
        LossyLine(dst, mode);
        return;
    }
    WordReader in{m_nBuffer, m_nAvail, m_pCur, m_pEnd, m_nPhantom};
    if (mode == kModeXRQT14 || mode == kModeXRQT12 || mode == kModeXRQT16) {
        const bool wide = mode == kModeXRQT16;
        const int32_t maxValue = wide ? 65535 : 16383;
        const unsigned outShift = mode == kModeXRQT14 ? 2 : (mode == kModeXRQT12 ? 4 : 0);
        const int32_t any = XrqtLine(in, dst, m_nWidth, Clusters(), outShift, wide ? 16 : 14, maxValue);
        // Mode 9 clamps without a notice.
        if (!wide && (any & ~maxValue)) m_pCopy->ReportOnce(LineCodecCopy::kClampFixed, 0);
    } else {
        const unsigned outShift = mode == kModeXRQL14 ? 2 : (mode == kModeXRQL12 ? 4 : 0);
        XrqlLine(in, dst, m_nWidth, Clusters(), outShift);
    }
    m_nBuffer = in.buf;
    m_nAvail = in.avail;
    m_pCur = in.cur;
    m_nPhantom = in.phantom;
    m_bOverran = static_cast<uint64_t>(in.avail) < in.phantom;
}
