// The lossy decoder (modes 5 and 7): XRQL-style width codes per cluster,
// then 8-bit codes that decode through the copy's gamma table.
//  - Mode 5: width b is a field of b + 5 bits, code = predecessor + r -
//    (2^(b + 4) - 1); widths above 4 are invalid: from that cluster on every
//    whole sample pair of the line becomes 1, once-per-process notice.
//  - Mode 7: width 0 repeats the predecessor without bits, width 1..8 is a
//    field of b + 1 bits, code = predecessor + r - (2^b - 1), width 9 a 16-bit
//    field holding the code.
//  - Tail samples: 16-bit fields holding the code.
// A code outside 0..255 (raw or tail field, or a running sum that leaves the
// range, which a valid line never has) is clamped into 0..255 before it is
// looked up or serves as a predecessor: the table has 256 entries only.
#include "container/LineCodec.h"

using namespace linecodec;

namespace {

constexpr int32_t kMaxCode = 255;
constexpr int kMaxWideWidth = 4;

constexpr std::array<HalfRule, 10> MakeWideRules() {
    std::array<HalfRule, 10> t{};
    for (int b = 0; b <= kMaxWideWidth; ++b)
        t[static_cast<size_t>(b)] = {static_cast<uint32_t>(b + 5), (1 << (b + 4)) - 1, 0, -1};
    return t;
}

constexpr std::array<HalfRule, 10> MakeNarrowRules() {
    std::array<HalfRule, 10> t{};
    t[0] = {0, 0, 0, -1};
    for (int b = 1; b < 9; ++b) t[static_cast<size_t>(b)] = {static_cast<uint32_t>(b + 1), (1 << b) - 1, 0, -1};
    t[9] = {16, 0, 0, 0};
    return t;
}

constexpr std::array<HalfRule, 10> kWideRules = MakeWideRules();
constexpr std::array<HalfRule, 10> kNarrowRules = MakeNarrowRules();

int ReadWidth(WordReader& in, int previous) {
    const uint8_t code = kRepeatOrAbsoluteTable[in.Peek(6)];
    in.Read(CodeLength(code));
    return CodeWidth(code) == kRepeatWidth ? previous : CodeWidth(code);
}

}  // namespace

void LineCodec::LossyLine(uint16_t* dst, Mode mode) {
    m_pCopy->Gamma().Init();
    const uint16_t* gamma = m_pGammaLUT;
    const bool wide = mode == kModeLossyWide;
    const std::array<HalfRule, 10>& rules = wide ? kWideRules : kNarrowRules;
    WordReader in{m_nBuffer, m_nAvail, m_pCur, m_pEnd, m_nPhantom};
    const int clusters = Clusters();
    int wa = 0, wb = 0;
    int32_t ca = 0, cb = 0;
    for (int c = 0; c < clusters; ++c) {
        wa = ReadWidth(in, wa);
        wb = ReadWidth(in, wb);
        if (wide && (wa > kMaxWideWidth || wb > kMaxWideWidth)) {
            m_pCopy->ReportOnce(LineCodecCopy::kInvalidCode, mode);
            for (int i = 8 * c; i + 1 < m_nWidth; i += 2) dst[i] = dst[i + 1] = 1;
            m_nBuffer = in.buf;
            m_nAvail = in.avail;
            m_pCur = in.cur;
            m_nPhantom = in.phantom;
            m_bOverran = static_cast<uint64_t>(in.avail) < in.phantom;
            return;
        }
        const HalfRule& a = rules[static_cast<size_t>(wa)];
        const HalfRule& b = rules[static_cast<size_t>(wb)];
        const uint32_t maskB = static_cast<uint32_t>(Mask(static_cast<int>(b.fieldBits)));
        uint16_t* out = dst + 8 * c;
        for (int k = 0; k < 4; ++k) {
            const uint32_t f = in.Read(static_cast<int>(a.fieldBits + b.fieldBits));
            ca = Clamp((ca & a.predMask) - a.bias + static_cast<int32_t>(f >> b.fieldBits), 0, kMaxCode);
            cb = Clamp((cb & b.predMask) - b.bias + static_cast<int32_t>(f & maskB), 0, kMaxCode);
            out[2 * k] = gamma[ca];
            out[2 * k + 1] = gamma[cb];
        }
    }
    for (int i = 8 * clusters; i < m_nWidth; ++i) dst[i] = gamma[Clamp(static_cast<int32_t>(in.Read(16)), 0, kMaxCode)];
    m_nBuffer = in.buf;
    m_nAvail = in.avail;
    m_pCur = in.cur;
    m_nPhantom = in.phantom;
    m_bOverran = static_cast<uint64_t>(in.avail) < in.phantom;
}
