// The fast XRQL decoder (modes 3, 8, 11): per cluster the width codes of
// both halves ("1" repeats the half's previous width, "0" + absolute code),
// then eight samples A, B, A, B, ... each a raw 16-bit value (width 9) or a
// residual of b + 5 bits around the predecessor two positions to the left;
// then 16-bit tail samples. Values wrap modulo 2^16; each is stored as its
// low 16 bits scaled to 16 bits (x 2^(16 - depth)) right after decoding.
//
// The bulk of the line runs without bounds checks while a whole cluster's
// worth of input remains; the last clusters and the tail load guarded words
// that read as zeros past the end.
#include "container/LineCodec.h"

using namespace linecodec;

namespace {

struct XrqlLine {
    FastReader in{};
    int widthA = 0, widthB = 0;
    uint32_t valueA = 0, valueB = 0;
    unsigned outShift = 0;
};

template <bool kGuarded>
inline __attribute__((always_inline)) void XrqlCluster(XrqlLine& l, uint16_t* out) {
    FastReader& in = l.in;
    in.Refill<kGuarded>();
    uint8_t code = kRepeatOrAbsoluteTable[in.Peek(6)];
    in.Skip(static_cast<unsigned>(CodeLength(code)));
    l.widthA = CodeWidth(code) == kRepeatWidth ? l.widthA : CodeWidth(code);
    code = kRepeatOrAbsoluteTable[in.Peek(6)];
    in.Skip(static_cast<unsigned>(CodeLength(code)));
    l.widthB = CodeWidth(code) == kRepeatWidth ? l.widthB : CodeWidth(code);

    const HalfRule a = kXrqlRules[static_cast<size_t>(l.widthA)];
    const HalfRule b = kXrqlRules[static_cast<size_t>(l.widthB)];
    const unsigned pairBits = a.fieldBits + b.fieldBits;
    const uint32_t maskB = static_cast<uint32_t>(Mask(static_cast<int>(b.fieldBits)));
    uint32_t va = l.valueA, vb = l.valueB;
    for (int k = 0; k < 4; ++k) {
        in.Refill<kGuarded>();
        const uint32_t f = in.Take(pairBits);
        va = (va & static_cast<uint32_t>(a.predMask)) + (f >> b.fieldBits) - static_cast<uint32_t>(a.bias);
        vb = (vb & static_cast<uint32_t>(b.predMask)) + (f & maskB) - static_cast<uint32_t>(b.bias);
        out[2 * k] = static_cast<uint16_t>(va << l.outShift);
        out[2 * k + 1] = static_cast<uint16_t>(vb << l.outShift);
    }
    l.valueA = va;
    l.valueB = vb;
}

}  // namespace

bool LineCodec::FastXRQL(const uint8_t* src, const uint8_t* end, uint16_t* dst, int depth) {
    if (depth != 12 && depth != 14 && depth != 16) return false;
    XrqlLine l;
    l.in = {0, 0, src, end};
    l.outShift = static_cast<unsigned>(16 - depth);
    const int clusters = Clusters();
    int c = 0;
    for (; c < clusters && end - l.in.cur >= kClusterBytes; ++c) XrqlCluster<false>(l, dst + 8 * c);
    for (; c < clusters; ++c) XrqlCluster<true>(l, dst + 8 * c);
    for (int i = 8 * clusters; i < m_nWidth; ++i) {
        l.in.Refill<true>();
        dst[i] = static_cast<uint16_t>(l.in.Take(16) << l.outShift);
    }
    m_nAcc = l.in.acc;
    m_nAccBits = static_cast<uint8_t>(l.in.bits);
    m_pCur64 = l.in.cur;
    m_bOverran = l.in.bits < l.in.phantom;
    return true;
}
