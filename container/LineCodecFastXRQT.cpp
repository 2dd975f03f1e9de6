// The fast XRQT decoder (modes 6 and 12): a 16-bit line header whose low
// three bits are the line's precision m; per cluster a 2-bit step code per
// half (01 = -1, 10 = same, 11 = +1, 00 + absolute code) and the cluster's
// shift s ("1" = 0, "0" + x = 1 + x); then eight samples, each a raw 14-bit
// value (width 9) or a field of m + s bits scaled by 2^(b - s) around a bias;
// then 14-bit tail samples. Every value is clamped to 0..16383 before it is
// stored or serves as a predecessor; stored samples are scaled by
// 2^(16 - depth) and keep their low 16 bits.
//
// Clamping every value gives the same samples as decoding a cluster
// unclamped and repeating it clamped when a value left the range; the OR of
// the unclamped values tells whether the one-time clamp notice is due.
#include "container/LineCodec.h"

using namespace linecodec;

namespace {

constexpr int32_t kMaxValue = 16383;
constexpr int kRawBits = 14;

struct XrqtLine {
    FastReader in{};
    int widthA = 0, widthB = 0;
    int32_t valueA = 0, valueB = 0;
    int32_t unclampedOr = 0;
    unsigned outShift = 0;
    const HalfRule (*rules)[10] = nullptr;  // [shift][width] for the line's precision
};

inline __attribute__((always_inline)) int NextWidth(FastReader& in, int previous) {
    const uint32_t step = in.Take(2);
    if (step != 0) return StepWidth(step, previous);
    const uint8_t code = kAbsoluteTable[in.Peek(5)];
    in.Skip(static_cast<unsigned>(CodeLength(code)));
    return CodeWidth(code);
}

template <bool kGuarded>
inline __attribute__((always_inline)) void XrqtCluster(XrqtLine& l, uint16_t* out) {
    FastReader& in = l.in;
    in.Refill<kGuarded>();
    l.widthA = NextWidth(in, l.widthA);
    l.widthB = NextWidth(in, l.widthB);
    const uint8_t shiftCode = kShiftTable[in.Peek(3)];
    in.Skip(static_cast<unsigned>(CodeLength(shiftCode)));
    const int shift = CodeWidth(shiftCode);

    const HalfRule a = l.rules[shift][l.widthA];
    const HalfRule b = l.rules[shift][l.widthB];
    const unsigned pairBits = a.fieldBits + b.fieldBits;
    const uint32_t maskB = static_cast<uint32_t>(Mask(static_cast<int>(b.fieldBits)));
    int32_t va = l.valueA, vb = l.valueB, any = 0;
    for (int k = 0; k < 4; ++k) {
        in.Refill<kGuarded>();
        const uint32_t f = in.Take(pairBits);
        va = (va & a.predMask) - a.bias + static_cast<int32_t>((f >> b.fieldBits) << a.shift);
        vb = (vb & b.predMask) - b.bias + static_cast<int32_t>((f & maskB) << b.shift);
        any |= va | vb;
        va = Clamp(va, 0, kMaxValue);
        vb = Clamp(vb, 0, kMaxValue);
        out[2 * k] = static_cast<uint16_t>(static_cast<uint32_t>(va) << l.outShift);
        out[2 * k + 1] = static_cast<uint16_t>(static_cast<uint32_t>(vb) << l.outShift);
    }
    l.valueA = va;
    l.valueB = vb;
    l.unclampedOr |= any;
}

}  // namespace

bool LineCodec::FastXRQT(const uint8_t* src, const uint8_t* end, uint16_t* dst, int depth) {
    if (depth != 12 && depth != 14) return false;
    XrqtLine l;
    l.in = {0, 0, src, end};
    l.outShift = static_cast<unsigned>(16 - depth);
    l.in.Refill<true>();
    const int precision = static_cast<int>(l.in.Take(16) & 7);
    HalfRule rules[5][10];
    for (int s = 0; s < 5; ++s)
        for (int b = 0; b < 10; ++b) rules[s][b] = XrqtRule(b, s, precision, kRawBits);
    l.rules = rules;

    const int clusters = Clusters();
    int c = 0;
    for (; c < clusters && end - l.in.cur >= kClusterBytes; ++c) XrqtCluster<false>(l, dst + 8 * c);
    for (; c < clusters; ++c) XrqtCluster<true>(l, dst + 8 * c);
    for (int i = 8 * clusters; i < m_nWidth; ++i) {
        l.in.Refill<true>();
        dst[i] = static_cast<uint16_t>(l.in.Take(kRawBits) << l.outShift);
    }
    if (l.unclampedOr & ~kMaxValue) m_pCopy->ReportOnce(LineCodecCopy::kClampFixed, 0);
    m_nAcc = l.in.acc;
    m_nAccBits = static_cast<uint8_t>(l.in.bits);
    m_pCur64 = l.in.cur;
    m_bOverran = l.in.bits < l.in.phantom;
    return true;
}
